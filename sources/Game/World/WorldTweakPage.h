#pragma once
// The debugger's "World" page: the switches that let the loading screens stop waiting for
// geometry, textures or collision, the city's visibility, and the factor on the streaming radius
// beyond which every LOD object takes its lowest level. One page, made by World::Init.
#include "quarra/debugger/Tweakable.h"

class WorldTweakPage : public quarra::Tweakable {
public:
    WorldTweakPage();

    bool GetOverrideGeometryLoading() const { return overrideGeometry_; }
    bool GetOverrideTextureLoading() const { return overrideTexture_; }
    bool GetOverrideCollisionLoading() const { return overrideCollision_; }
    bool GetShowCity() const { return showCity_; }
    // Values above 1 count as 1: the lowest level never begins beyond the streaming radius.
    float GetForceLowestLod() const { return forceLowestLod_ > 1.0f ? 1.0f : forceLowestLod_; }

private:
    bool overrideGeometry_ = false;
    bool overrideTexture_ = false;
    bool overrideCollision_ = false;
    bool showCity_ = true;
    float forceLowestLod_ = 1.0f;
};
