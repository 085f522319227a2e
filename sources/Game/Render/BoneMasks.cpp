// STAND-IN for the rendering extensions' bone masks: see the header.
#include "Game/Render/BoneMasks.h"

#include "quarra/collada/IColladaSceneNodeAnimator.h"

#include <cstring>

quarra::RefPtr<quarra::CColladaAnimationTrackWeights> BuildBoneMask(const quarra::IColladaSceneNodeAnimator* animator,
                                                                    const char* const* bones, size_t count) {
    if (!animator || !animator->getCookie()) return nullptr;
    quarra::RefPtr<quarra::CColladaAnimationTrackWeights> mask(new quarra::CColladaAnimationTrackWeights(animator));
    mask->setAllWeights(0.0f);
    const int32_t tracks = animator->getTrackCount();
    for (int32_t t = 0; t < tracks; ++t) {
        const char* target = animator->getTrackTargetName(t);
        if (!target) continue;
        // A plain substring test: the bone names carry their "-node" suffix.
        for (size_t b = 0; b < count; ++b)
            if (bones[b] && std::strstr(target, bones[b])) {
                mask->setWeight(uint32_t(t), 1.0f);
                break;
            }
    }
    return mask;
}
