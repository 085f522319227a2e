#pragma once
// The explosions of combat: six kinds of particle models played from a pool of three instances a
// kind (a fourth explosion of a kind restarts its oldest), the blast that damages and pushes what
// lies around a point, and the camera shake that explosions and damage start and the camera
// consumes. The instances are loaded on first use under the world's root and released with the
// world (ReleaseAll), never by a static destructor after the engine is gone. Game thread only.
#include "quarra/core/Vector.h"

#include <cstdint>

class LevelObject;

namespace quarra {
class ISceneNode;
}

class ExplosionEffects {
public:
    static constexpr int32_t kKindCount = 6;
    static constexpr int32_t kInstancesPerKind = 3;
    static constexpr float kShakeMs = 1000.0f;

    // The model file of a kind; kinds outside 1 to 5 play the regular explosion.
    static const char* ModelFile(int32_t kind);
    // Advances the kind's rotating instance and loads it when it is not loaded yet. Kinds
    // outside 0 to 5 use kind 0's instances.
    static void PrepareEffect(int32_t kind);
    // Plays the kind's next instance at the position; `shake` starts a shake of one second.
    // `scale` is not used.
    static void Spawn(int32_t kind, const quarra::vector3d& position, const quarra::vector3d& scale, bool shake);
    // Damages and pushes the objects whose fixtures overlap the box of `radius` round the
    // centre on the game's physics world (not `source` itself); the fall-off is the target
    // query's.
    static void ApplyBlast(LevelObject* source, LevelObject* attacker, const quarra::vector3d& centre, float radius,
                           int32_t damage, int32_t weaponId);
    // Takes the frame's time off the shake and answers this frame's camera offset: each axis a
    // random step of 0.01 x amplitude within +-amplitude, the amplitude 0.025 x the shake left.
    static quarra::vector3d GetCameraShakeOffset(int32_t elapsedMs);

    static float GetCameraShake() { return cameraShake_; }
    static void SetCameraShake(float ms) { cameraShake_ = ms; }
    // The instance the kind plays next (0 to 2) and an instance's node (null before it loaded
    // or when its file did not load).
    static int32_t GetNextInstance(int32_t kind);
    static quarra::ISceneNode* GetInstance(int32_t kind, int32_t index);
    // Takes the instances off the world and frees them, and starts every kind's rotation again.
    static void ReleaseAll();

private:
    static int32_t Slot(int32_t kind) { return kind >= 0 && kind < kKindCount ? kind : 0; }

    // Held (one reference each); plain pointers, so that nothing is released at process exit.
    static quarra::ISceneNode* instances_[kKindCount][kInstancesPerKind];
    static int32_t nextInstance_[kKindCount];
    static float cameraShake_;
};
