#pragma once
// The story's goals and limits: waits until listed targets are beaten up or killed, until the
// objects to escape from are left behind, until a condition holds on some objects, until the
// player has a level, until a script has run or for a time; the objects to escape from and to
// protect; the mission's countdown and failure; and the wanted level raised, dropped, waited for,
// held and bounded.
//
// A reference that names nothing is left out (logged once with its script); a target or object
// that is deleted while a command holds it is let go.
#include "Game/Scripts/HeldObjectWatch.h"
#include "Game/Scripts/ScriptCommand.h"

#include <cstdint>
#include <vector>

class LevelObject;

// Done when every target is beaten up (a knocked-out character is healed), out of the world or,
// for a vehicle, wrecked or sunk. The targets are mission targets with their marks meanwhile.
class StoryWaitBeaten : public ScriptCommandOf<StoryWaitBeatenParams>, public HeldObjectWatch {
public:
    explicit StoryWaitBeaten(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    int32_t Update(int32_t elapsedMs) override;
    void Rewind() override;
    void ForgetObject(const LevelObject* object) override;

    std::vector<LevelObject*> targets;

private:
    uint32_t reported_ = 0;
};

// Done when every target is dead, out of the world or, for a vehicle, wrecked or sunk. The
// targets are taken in the order 1, 3 ... 10, 2; with mark they show their marks meanwhile.
class StoryWaitKilled : public ScriptCommandOf<StoryWaitKilledParams>, public HeldObjectWatch {
public:
    explicit StoryWaitKilled(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    int32_t Update(int32_t elapsedMs) override;
    void Rewind() override;
    void ForgetObject(const LevelObject* object) override;

    std::vector<LevelObject*> targets;
    bool marked = false;

private:
    uint32_t reported_ = 0;
};

// Adds the object, with its distance, to the story's objects to escape from (marked with variant
// 2 unless it shows a marker already).
class ObjectToEscape : public ScriptCommandOf<ObjectToEscapeParams> {
public:
    explicit ObjectToEscape(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    void Rewind() override;
};

// Done when every object to escape from is farther from the player than its distance, or is a
// wrecked vehicle or a dead character (at once for an empty list); never during a stunt jump.
class StoryWaitEscape : public ScriptCommandOf<StoryWaitEscapeParams> {
public:
    explicit StoryWaitEscape(Script* owner) : ScriptCommandOf(owner) {}
    int32_t Update(int32_t elapsedMs) override;
};

// Adds the object to the story's objects to protect (its loss fails the mission with the text),
// or takes it off; the rewind does the opposite.
class ObjectToProtect : public ScriptCommandOf<ObjectToProtectParams> {
public:
    explicit ObjectToProtect(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    void Rewind() override;
};

// The mission's conditions and the objects to protect are dropped.
class StoryRemAllFail : public ScriptCommandOf<StoryRemAllFailParams> {
public:
    explicit StoryRemAllFail(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// Done when one of the objects (1, 3 ... 10, 2; an unresolved one ends the list) has a non-zero
// property among the interrupt condition set's ids. A set the scripts do not have holds nothing.
class StoryWaitCondition : public ScriptCommandOf<StoryWaitConditionParams>, public HeldObjectWatch {
public:
    static constexpr int32_t kMaxObjects = 10;

    explicit StoryWaitCondition(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    int32_t Update(int32_t elapsedMs) override;
    void ForgetObject(const LevelObject* object) override;

    LevelObject* objects[kMaxObjects] = {};
    int32_t objectCount = 0;

private:
    bool reported_ = false;
};

// Done once the duration has run out: the first update only loads it.
class StoryWait : public ScriptCommandOf<StoryWaitParams> {
public:
    explicit StoryWait(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override { remaining = -1; }
    int32_t Update(int32_t elapsedMs) override;

    int32_t remaining = 0;
};

// Done when the player's level is at least the parameter, or is -1.
class StoryWaitLevel : public ScriptCommandOf<StoryWaitLevelParams> {
public:
    explicit StoryWaitLevel(Script* owner) : ScriptCommandOf(owner) {}
    int32_t Update(int32_t elapsedMs) override;
};

// Done when the named object is gone, inactive or released to the object manager.
class StoryWaitObjectRelease : public ScriptCommandOf<StoryWaitObjectReleaseParams>, public HeldObjectWatch {
public:
    explicit StoryWaitObjectRelease(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    int32_t Update(int32_t elapsedMs) override;
    void ForgetObject(const LevelObject* object) override;

    LevelObject* object = nullptr;
};

// Done when the story script has finished once more than at the start.
class StoryWaitScript : public ScriptCommandOf<StoryWaitScriptParams> {
public:
    explicit StoryWaitScript(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    int32_t Update(int32_t elapsedMs) override;

    int32_t runs = 0;
};

// Arms the player's detection flags; done at once. Nothing in the runner calls
// ConsumeDetection: a mission that wants to know reads it.
class StoryWaitDetected : public ScriptCommandOf<StoryWaitDetectedParams> {
public:
    explicit StoryWaitDetected(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    void Rewind() override;
    // True once, when the player was seen; both flags are cleared then.
    static bool ConsumeDetection();
};

// The mission gets a countdown that runs the fail script when it runs out.
class StoryTimer : public ScriptCommandOf<StoryTimerParams> {
public:
    explicit StoryTimer(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// Fails the mission with the text (not while a mission is being skipped); never done itself.
class StoryFail : public ScriptCommandOf<StoryFailParams> {
public:
    explicit StoryFail(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    int32_t Update(int32_t) override { return 0; }
};

class StoryEnableWantedForActors : public ScriptCommandOf<StoryEnableWantedForActorsParams> {
public:
    explicit StoryEnableWantedForActors(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    void Rewind() override;
};

class StorySetWanted : public ScriptCommandOf<StorySetWantedParams> {
public:
    explicit StorySetWanted(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// Only ever raises the level.
class StoryRaiseWanted : public ScriptCommandOf<StoryRaiseWantedParams> {
public:
    explicit StoryRaiseWanted(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// Only ever drops the level.
class StoryDropWanted : public ScriptCommandOf<StoryDropWantedParams> {
public:
    explicit StoryDropWanted(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// Waits for the level to reach the parameter (at least) or to fall to it; not during a stunt jump.
class StoryWaitWantedLevel : public ScriptCommandOf<StoryWaitWantedLevelParams> {
public:
    explicit StoryWaitWantedLevel(Script* owner) : ScriptCommandOf(owner) {}
    int32_t Update(int32_t elapsedMs) override;
};

class StoryLockWantedLevel : public ScriptCommandOf<StoryLockWantedLevelParams> {
public:
    explicit StoryLockWantedLevel(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    void Rewind() override;
};

// -1 for a bound gives its default (0, 5).
class StorySetWantedLevelRange : public ScriptCommandOf<StorySetWantedLevelRangeParams> {
public:
    explicit StorySetWantedLevelRange(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    void Rewind() override;
};

void RegisterStoryTargetCommands(ScriptCommandCreator (&creators)[kScriptCommandIds]);
