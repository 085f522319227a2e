#include "Game/Scripts/ScriptManager.h"

#include "Core/StandInCalls.h"
#include "Game/Scripts/ScriptCommands.h"
#include "Game/World/GameObjectManager.h"

#include <cstring>
#include <string>
#include <zlib.h>

ScriptManager* ScriptManager::GetInstance() {
    static ScriptManager instance;
    return &instance;
}

namespace {
const std::string kNoName;
} // namespace

ScriptManager::ScriptManager() {
    RegisterScriptCommands(creators);
}

Script* ScriptManager::GetScriptByName(const char* name, int category) {
    if (!name) return nullptr;
    std::lock_guard<std::mutex> guard(mutex_);
    for (size_t i = 0; i < scripts_.size(); ++i)
        if (scripts_[i]->category == category && names_[i] == name) return scripts_[i].get();
    return nullptr;
}

Script* ScriptManager::AddScript(const char* name, int category) {
    return AddScript(std::make_unique<Script>(0, category), name);
}

Script* ScriptManager::AddScript(std::unique_ptr<Script> script, const char* name) {
    std::lock_guard<std::mutex> guard(mutex_);
    scripts_.push_back(std::move(script));
    names_.emplace_back(name ? name : "");
    return scripts_.back().get();
}

void ScriptManager::Clear() {
    std::lock_guard<std::mutex> guard(mutex_);
    // Objects still naming a script as their owner would point at freed memory.
    for (const std::unique_ptr<Script>& s : scripts_) GameObjectManager::GetInstance()->ReleaseScriptObjects(s.get());
    scripts_.clear();
    names_.clear();
    saveOnFinishScript_ = nullptr;
    holdsPlayer_ = false;
    nameTable.clear();
    for (int32_t& v : vars) v = 0;
}

const std::string& ScriptManager::GetScriptName(const Script* script) const {
    std::lock_guard<std::mutex> guard(mutex_);
    for (size_t i = 0; i < scripts_.size(); ++i)
        if (scripts_[i].get() == script) return script->category == kStoryScript ? names_[i] : kNoName;
    return kNoName;
}

uint32_t ScriptManager::GetScriptNameHash(const Script* script) const {
    const std::string& name = GetScriptName(script);
    return uint32_t(adler32(0, reinterpret_cast<const Bytef*>(name.data()), uInt(name.size())));
}

Script* ScriptManager::GetScriptById(uint32_t id) {
    for (const std::unique_ptr<Script>& s : scripts_)
        if (s->category == kStoryScript && GetScriptNameHash(s.get()) == id) return s.get();
    return nullptr;
}

Script* ScriptManager::GetScriptByNameIndex(int32_t index) {
    if (index < 0 || index >= int32_t(nameTable.size())) return nullptr;
    return GetScriptByName(nameTable[size_t(index)].c_str(), kStoryScript);
}

void ScriptManager::SuspendCharacterScripts() {
    RecordStandInCall("ScriptManager::SuspendCharacterScripts");
}

void ScriptManager::SetVariable(int32_t index, int32_t value) {
    if (index >= 0 && index < kVariableCount) vars[index] = value;
}

bool ScriptManager::HoldsPlayer() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return holdsPlayer_;
}

void ScriptManager::SetHoldsPlayer(bool held) {
    std::lock_guard<std::mutex> guard(mutex_);
    holdsPlayer_ = held;
}

bool ScriptManager::IsCinematicPlaying() const {
    return cinematicPlaying_.load(std::memory_order_relaxed);
}

void ScriptManager::OnTrackedObjectRemoved() {
    --trackedObjects;
    RecordStandInCall("scripts tracked object removed");
}

void ScriptManager::SetCinematicPlaying(bool playing) {
    cinematicPlaying_.store(playing, std::memory_order_relaxed);
}

Script* ScriptManager::GetScript(int32_t index, int category) {
    if (index < 0) return nullptr;
    std::lock_guard<std::mutex> guard(mutex_);
    for (const std::unique_ptr<Script>& s : scripts_)
        if (s->category == category && index-- == 0) return s.get();
    return nullptr;
}

void ScriptManager::SkipCinematic() {
    RecordStandInCall("ScriptManager::SkipCinematic");
}

void ScriptManager::RestartCharacterScripts(int32_t character) {
    RecordStandInCall("ScriptManager::RestartCharacterScripts " + std::to_string(character));
}

bool ScriptManager::IsScriptRunning(const char* name) {
    Script* script = GetScriptByName(name, kStoryScripts);
    return script && script->state == 2;
}

void ScriptManager::RunScript(const char* name) {
    if (Script* script = GetScriptByName(name, kStoryScripts)) script->Start();
}

void ScriptManager::NotifyWorldTransitionOver() {
    RecordStandInCall("ScriptManager::NotifyWorldTransitionOver");
}

void ScriptManager::NotifyLongWorldWait() {
    RecordStandInCall("ScriptManager::NotifyLongWorldWait");
}

LevelObject* ScriptManager::FindObjectByName(const char* name) {
    return GameObjectManager::GetInstance()->FindObject(name, false);
}

void ScriptManager::SetMenuFlag(bool on) {
    menuFlag_.store(on);
    RecordStandInCall(std::string("scripts menu flag ") + (on ? "1" : "0"));
}

void ScriptManager::SetCityLoading(bool on) {
    cityLoading_.store(on);
    RecordStandInCall(std::string("scripts city loading ") + (on ? "1" : "0"));
}

void ScriptManager::ResumeCharacterScripts() {
    RecordStandInCall("ScriptManager::ResumeCharacterScripts");
}

void ScriptManager::Update(float ms) {
    RecordStandInCall("ScriptManager::Update " + std::to_string(ms));
}

void ScriptManager::RunPendingWork() {
    RecordStandInCall("ScriptManager::RunPendingWork");
    pendingWork = false;
}
