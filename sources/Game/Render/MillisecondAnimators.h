#pragma once
// The game's set animator and weighted blender: the engine's, whose time-taking operations also
// accept a whole count of milliseconds, which the game's clocks give, and pass it on as a float.
// An int argument would be ambiguous between the two forms: callers pass uint32_t or float.
#include "quarra/collada/CColladaSceneNodeAnimatorSet.h"
#include "quarra/collada/CColladaSceneNodeAnimatorWeightedBlender.h"

#include <cstdint>

class CCustomSceneNodeAnimatorSet : public quarra::CColladaSceneNodeAnimatorSet {
public:
    using quarra::CColladaSceneNodeAnimatorSet::CColladaSceneNodeAnimatorSet;
    using quarra::CColladaSceneNodeAnimatorSet::animateNode;
    using quarra::CColladaSceneNodeAnimatorSet::apply;

    void animateNode(quarra::ISceneNode* node, uint32_t timeMs) { animateNode(node, float(timeMs)); }
    void apply(uint32_t timeMs, const quarra::RefPtr<quarra::CColladaAnimationTreeCookie>& cookie) {
        apply(float(timeMs), cookie);
    }
};

class CCustomSceneNodeAnimatorBlender : public quarra::CColladaSceneNodeAnimatorWeightedBlender {
public:
    using quarra::CColladaSceneNodeAnimatorWeightedBlender::animateNode;
    using quarra::CColladaSceneNodeAnimatorWeightedBlender::apply;

    void animateNode(quarra::ISceneNode* node, uint32_t timeMs) { animateNode(node, float(timeMs)); }
    void apply(uint32_t timeMs, const quarra::RefPtr<quarra::CColladaAnimationTreeCookie>& cookie) {
        apply(float(timeMs), cookie);
    }
};
