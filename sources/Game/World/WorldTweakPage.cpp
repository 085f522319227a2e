#include "Game/World/WorldTweakPage.h"

WorldTweakPage::WorldTweakPage() : Tweakable("World") {
    AddBool("override geometry loading", &overrideGeometry_);
    AddBool("override texture loading", &overrideTexture_);
    AddBool("override collision loading", &overrideCollision_);
    AddBool("showCity", &showCity_);
    AddFloat("ForceLowestLod", &forceLowestLod_);
    SetRangeAndDesc("ForceLowestLod", "[0.0,1.0]", "");
}
