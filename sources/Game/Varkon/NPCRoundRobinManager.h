#pragma once
// STAND-IN: the scheduler of non-player character updates as the performance tweak page and
// the object lists meet it: its two budget values, and characters entering and leaving its
// rotation (recorded as "RoundRobin::Add <name>" and "RoundRobin::Remove <name>"). The scheduler
// itself (its character list, rotation and flags) replaces this file.
#include <cstdint>

class LevelObject;

class NPCRoundRobinManager {
public:
    // Made on first use with the current performance profile's values.
    static NPCRoundRobinManager* GetInstance();

    // Characters beyond the near distance that run their full update in a frame.
    int32_t npcsPerFrame = 0;
    // Metres beyond which characters may skip animation updates.
    float skipDistance = 0.0f;

    void Register(LevelObject* object);
    void Unregister(LevelObject* object);
    // Moves the rotating update budget on by one frame (recorded "RoundRobin::Advance").
    void Advance();

private:
    NPCRoundRobinManager();
};
