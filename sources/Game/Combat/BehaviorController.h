#pragma once
// STAND-IN: a character's behaviour controller as the character meets it: a root behaviour,
// the behaviour running now, the shared behaviours every character may be given (the player's,
// death, shutdown, the plain character's and the in-vehicle one), a per-frame update that counts
// the time run and a reset that puts the root behaviour back. The behaviour tables and their
// actions come with the AI itself, which replaces this file and its source.
#include <cstdint>

struct Behavior {
    const char* name;
};

class BehaviorController {
public:
    static const Behavior kPlayer;
    static const Behavior kDie;
    static const Behavior kShutdown;
    static const Behavior kCharacter;
    static const Behavior kInVehicle;

    // The plain character's behaviour is the root until someone sets another.
    BehaviorController() = default;

    // The root behaviour, and the running one with it.
    void SetBehavior(const Behavior* behavior) {
        root_ = behavior;
        current_ = behavior;
        elapsedMs_ = 0;
    }
    // The root behaviour.
    const Behavior* GetBehavior() const { return root_; }
    // Runs another behaviour over the root until the next reset.
    void Push(const Behavior* behavior) {
        current_ = behavior;
        elapsedMs_ = 0;
    }
    const Behavior* GetCurrent() const { return current_; }
    void Update(int32_t ms) { elapsedMs_ += ms > 0 ? uint32_t(ms) : 0u; }
    // The root runs again from its start.
    void Reset() {
        current_ = root_;
        elapsedMs_ = 0;
    }
    uint32_t GetElapsedMs() const { return elapsedMs_; }

private:
    const Behavior* root_ = &kCharacter;
    const Behavior* current_ = &kCharacter;
    uint32_t elapsedMs_ = 0;
};
