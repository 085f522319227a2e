#pragma once
// STAND-IN: the combat effects that the in-game state's loading makes and keeps: the bullet-trace
// manager (a scene node of muzzle-flash scenes under the world's root) and the trail set with its
// four trails. Only what the state does with them exists here; the combat code replaces this file.
#include "quarra/scene/CEmptySceneNode.h"

#include <cstdint>

class BulletTraceManager : public quarra::CEmptySceneNode {
public:
    BulletTraceManager() : CEmptySceneNode(-1) {}
};

class TrailSet {
public:
    static constexpr int32_t kTrailCount = 4;
    // The five values each trail is configured with, in the order given.
    struct Trail {
        float values[5] = {};
    };
    void Configure(float a, float b, float c, float d, float e) {
        for (Trail& t : trails) {
            t.values[0] = a;
            t.values[1] = b;
            t.values[2] = c;
            t.values[3] = d;
            t.values[4] = e;
        }
    }
    // The trails' frame (counted).
    void Update() { ++updates; }
    Trail trails[kTrailCount];
    int32_t updates = 0;
};
