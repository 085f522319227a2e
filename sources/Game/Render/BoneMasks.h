#pragma once
// Track weights that pick bones: weight 1 for every track of an animator whose target's name
// contains one of the named bones, 0 for the others. The character code builds them once per
// body part into the process-wide table below and hands them to weighted blenders, which then
// blend those bones (a character's upper body, say) apart from the rest.
#include "quarra/collada/CColladaAnimationTrackWeights.h"
#include "quarra/core/IRefCounted.h"

#include <cstddef>
#include <cstdint>

namespace quarra {
class CColladaSceneNodeAnimatorWeightedBlender;
class IColladaSceneNodeAnimator;
}

// Null when the animator is not bound to a scene yet (it has no tracks to weigh).
quarra::RefPtr<quarra::CColladaAnimationTrackWeights> BuildBoneMask(const quarra::IColladaSceneNodeAnimator* animator,
                                                                    const char* const* bones, size_t count);

// The table: 12 entries, index = part slot | (category x 4), where part bits 1, 2, 4 and 8 give
// slots 0 to 3 and any other value slot 0; categories 0 to 2. -1 for another category.
int32_t TrackWeightIndex(int32_t category, int32_t partBit);
// Builds the entry's weights from the animator set's tracks, once: an entry that holds weights
// stays as it is.
void buildTrackWeights(const quarra::IColladaSceneNodeAnimator* animatorSet, int32_t category,
                       const char* const* boneNames, size_t count, int32_t partBit);
// Hands the entry's weights (possibly none) to the blender.
void applyTrackWeights(quarra::CColladaSceneNodeAnimatorWeightedBlender* blender, int32_t category, int32_t partBit);
// The entry's weights, or null.
quarra::CColladaAnimationTrackWeights* GetTrackWeights(int32_t category, int32_t partBit);
// Empties the table (at exit, and tests).
void ReleaseTrackWeights();
