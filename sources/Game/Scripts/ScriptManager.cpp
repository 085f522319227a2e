#include "Game/Scripts/ScriptManager.h"

#include "Core/StandInCalls.h"
#include "Game/World/GameObjectManager.h"

#include <cstring>
#include <string>
#include <zlib.h>

void Script::Start() {
    RecordStandInCall("Script::Start " + name_);
    std::lock_guard<std::mutex> guard(mutex_);
    running_ = true;
    state = 2;
    ++starts_;
}

void Script::Update(int elapsed) {
    RecordStandInCall("Script::Update " + name_ + " " + std::to_string(elapsed));
    std::lock_guard<std::mutex> guard(mutex_);
    if (running_) ++updates_;
}

uint32_t Script::GetId() const {
    return uint32_t(adler32(0, reinterpret_cast<const Bytef*>(name_.data()), uInt(name_.size())));
}

void Script::SetState(int32_t newState, int32_t character) {
    RecordStandInCall("Script::SetState " + name_ + " " + std::to_string(newState) + " " + std::to_string(character));
    state = newState;
    boundCharacter = character;
    std::lock_guard<std::mutex> guard(mutex_);
    running_ = newState == 2;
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
    nameTable.clear();
    for (int32_t& v : savedValues) v = 0;
}

Script* ScriptManager::GetScriptById(uint32_t id) {
    for (const std::unique_ptr<Script>& s : scripts_)
        if (s->GetId() == id) return s.get();
    return nullptr;
}

Script* ScriptManager::GetScriptByNameIndex(int32_t index) {
    if (index < 0 || index >= int32_t(nameTable.size())) return nullptr;
    for (const std::unique_ptr<Script>& s : scripts_)
        if (s->GetName() == nameTable[size_t(index)]) return s.get();
    return nullptr;
}

void ScriptManager::SuspendCharacterScripts() {
    RecordStandInCall("ScriptManager::SuspendCharacterScripts");
}

void ScriptManager::SetSavedValue(int32_t index, int32_t value) {
    if (index < 0 || index >= kSavedValues) return;
    RecordStandInCall("ScriptManager::SetSavedValue " + std::to_string(index) + " " + std::to_string(value));
    savedValues[index] = value;
}

bool ScriptManager::HoldsPlayer() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return holdsPlayer_;
}

void ScriptManager::SetHoldsPlayer(bool held) {
    std::lock_guard<std::mutex> guard(mutex_);
    holdsPlayer_ = held;
}

bool ScriptManager::IsCinematicSceneLoaded() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return cinematicSceneLoaded_;
}

void ScriptManager::SetCinematicSceneLoaded(bool loaded) {
    std::lock_guard<std::mutex> guard(mutex_);
    cinematicSceneLoaded_ = loaded;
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
        if (s->GetCategory() == category && index-- == 0) return s.get();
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
