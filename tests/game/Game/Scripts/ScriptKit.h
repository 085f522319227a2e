#pragma once
// Scripts for tests: a command that holds its script (it never finishes by itself) and counts
// what the runner does to it, and scripts built from such commands or from records.
#include "Game/Scripts/Script.h"
#include "Game/Scripts/ScriptManager.h"

#include <memory>
#include <string>
#include <vector>

namespace scripttest {

// Holds its script on itself until done is set; counts its starts and updates.
class HoldCommand : public ScriptCommandOf<StoryWaitParams> {
public:
    explicit HoldCommand(Script* owner) : ScriptCommandOf(owner) { id = kId; }
    void Start() override { ++starts; }
    int32_t Update(int32_t) override {
        ++updates;
        return done ? 1 : 0;
    }
    int32_t starts = 0;
    int32_t updates = 0;
    bool done = false;
};

// A story script of that name, held by one HoldCommand (HeldBy gives it back).
inline Script* AddHeldScript(const char* name, int32_t category = kStoryScript) {
    auto script = std::make_unique<Script>(1, category);
    script->AddCommand(new HoldCommand(script.get()));
    return ScriptManager::GetInstance()->AddScript(std::move(script), name);
}

inline HoldCommand* HeldBy(const Script* script) {
    return static_cast<HoldCommand*>(script->GetCommandAt(0));
}

// Whether Script::Start ran on a script that had never been started (Start gives it to the
// current character; before, it belongs to none).
inline bool WasStarted(const Script* script) {
    return script->state == kScriptRunning && script->ownerCharacter == GetCurrentCharacter();
}

// A command of the record type with its id set, the fields left to the caller.
template <class Params>
ScriptCommandOf<Params>* MakeCommand(Script* owner) {
    auto* command = new ScriptCommandOf<Params>(owner);
    command->id = Params::kId;
    return command;
}

// A story script of that name whose only command starts mission `missionId`.
inline Script* AddMissionScript(const char* name, int32_t missionId) {
    auto script = std::make_unique<Script>(1, kStoryScript);
    auto* start = MakeCommand<MissionStartParams>(script.get());
    start->missionIndex = missionId;
    script->AddCommand(start);
    return ScriptManager::GetInstance()->AddScript(std::move(script), name);
}

// The commands a test makes for its script `owner`, deleted with the fixture (or when the
// fixture clears commands_).
class CommandMaker {
protected:
    template <class C>
    C* Cmd() {
        auto* command = new C(owner);
        command->id = C::kId;
        commands_.emplace_back(command);
        return command;
    }
    static ScriptText T(const std::string& text) {
        ScriptText t;
        t.Assign(text.data(), text.size());
        return t;
    }
    Script* owner = nullptr;
    std::vector<std::unique_ptr<ScriptCommand>> commands_;
};

} // namespace scripttest
