#pragma once
// Small measures the character's and the player's target scores both read.
#include "Game/Varkon/AnimationIndex.h"
#include "Game/Varkon/Character.h"
#include "Game/World/GameObjectManager.h"

namespace targeting {

inline float DistSq(const quarra::vector3d& a, const quarra::vector3d& b) {
    const float dx = a.X - b.X, dy = a.Y - b.Y, dz = a.Z - b.Z;
    return dx * dx + dy * dy + dz * dz;
}

inline bool IsDestructible(const LevelObject* object) {
    return object->metaType && object->metaType->HasKind(3);
}

// The whole-body channel plays nothing, or plays the lying idle.
inline bool DownOrStill(const Character& c) {
    const AnimationChannel& whole = c.m_animator.m_channel[0];
    const bool nothing = whole.clip == AnimationChannel::kNoClip || whole.clip == AnimationChannel::kStopped;
    return nothing || whole.logical == Anim::DownIdle;
}

} // namespace targeting
