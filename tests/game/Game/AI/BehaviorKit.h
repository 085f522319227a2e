#pragma once
// What the behaviour tests share: a character whose property reads are recorded and whose
// properties are set by the test, and AI scripts whose one command records "<text> @<subject>"
// when it starts.
#include "Game/AI/Behavior.h"
#include "Game/Scripts/Script.h"
#include "Game/Scripts/ScriptCommand.h"
#include "Game/Varkon/Character.h"
#include "Game/World/LevelObject.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace behaviortest {

class RecordingCharacter : public Character {
public:
    explicit RecordingCharacter(const char* n) : Character(false) { name = n; }
    int32_t GetProperty(int32_t id) const override {
        reads.push_back(id);
        const auto it = properties.find(id);
        return it == properties.end() ? 0 : it->second;
    }
    std::map<int32_t, int32_t> properties;
    mutable std::vector<int32_t> reads;
};

class RecordCommand : public ScriptCommandOf<SystemDebugParams> {
public:
    RecordCommand(Script* owner, std::string text, std::vector<std::string>* log)
        : ScriptCommandOf(owner), text_(std::move(text)), log_(log) {}
    void Start() override { log_->push_back(text_ + " @" + (owner->subject ? owner->subject->name : "none")); }

private:
    std::string text_;
    std::vector<std::string>* log_;
};

// An AI script of one recording command; the caller owns it.
inline std::unique_ptr<Script> MakeRecordingScript(const std::string& text, std::vector<std::string>* log) {
    auto script = std::make_unique<Script>(1, kAIScript);
    script->AddCommand(new RecordCommand(script.get(), text, log));
    return script;
}

} // namespace behaviortest
