#pragma once
// STAND-IN: the bone-mask set-up of the game's rendering extensions as the character blend tree
// uses it: a mask over the tracks of a blend tree's animator, weight 1 for every track whose
// target's name contains one of the named bones, 0 for the others. The rendering extensions'
// own set-up replaces this file and its source.
#include "quarra/collada/CColladaAnimationTrackWeights.h"
#include "quarra/core/IRefCounted.h"

#include <cstddef>

namespace quarra {
class IColladaSceneNodeAnimator;
}

// Null when the animator is not bound to a scene yet (it has no tracks to weigh).
quarra::RefPtr<quarra::CColladaAnimationTrackWeights> BuildBoneMask(const quarra::IColladaSceneNodeAnimator* animator,
                                                                    const char* const* bones, size_t count);
