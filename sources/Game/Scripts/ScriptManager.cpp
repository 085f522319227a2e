#include "Game/Scripts/ScriptManager.h"

#include <cstring>

void Script::Start() {
    std::lock_guard<std::mutex> guard(mutex_);
    running_ = true;
    ++starts_;
}

void Script::Update(int) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (running_) ++updates_;
}

bool Script::IsRunning() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return running_;
}

int32_t Script::StartCount() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return starts_;
}

int32_t Script::UpdateCount() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return updates_;
}

ScriptManager* ScriptManager::GetInstance() {
    static ScriptManager instance;
    return &instance;
}

Script* ScriptManager::GetScriptByName(const char* name, int category) {
    if (!name) return nullptr;
    std::lock_guard<std::mutex> guard(mutex_);
    for (const std::unique_ptr<Script>& s : scripts_)
        if (s->GetCategory() == category && s->GetName() == name) return s.get();
    return nullptr;
}

Script* ScriptManager::AddScript(const char* name, int category) {
    std::lock_guard<std::mutex> guard(mutex_);
    scripts_.push_back(std::make_unique<Script>(name ? name : "", category));
    return scripts_.back().get();
}

void ScriptManager::Clear() {
    std::lock_guard<std::mutex> guard(mutex_);
    scripts_.clear();
    holdsPlayer_ = false;
}

bool ScriptManager::HoldsPlayer() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return holdsPlayer_;
}

void ScriptManager::SetHoldsPlayer(bool held) {
    std::lock_guard<std::mutex> guard(mutex_);
    holdsPlayer_ = held;
}
