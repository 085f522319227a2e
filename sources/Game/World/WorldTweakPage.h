#pragma once
// The debugger's "World" page: the switches that let the loading screens stop waiting for
// geometry, textures or collision, the city's visibility, the factor on the streaming radius
// beyond which every LOD object takes its lowest level, and the LOD groups' distance tables
// (one group shown at a time, chosen by "lod names"). One page, made by World::Init.
#include "quarra/debugger/Tweakable.h"

#include <cstdint>
#include <string>
#include <vector>

struct LodGroup;

class WorldTweakPage : public quarra::Tweakable {
public:
    WorldTweakPage();

    bool GetOverrideGeometryLoading() const { return overrideGeometry_; }
    bool GetOverrideTextureLoading() const { return overrideTexture_; }
    bool GetOverrideCollisionLoading() const { return overrideCollision_; }
    bool GetShowCity() const { return showCity_; }
    // Values above 1 count as 1: the lowest level never begins beyond the streaming radius.
    float GetForceLowestLod() const { return forceLowestLod_ > 1.0f ? 1.0f : forceLowestLod_; }

    // The world's groups in name order become the choice "lod names" (range "0=name;1=...;"),
    // and the first is shown. Nothing without groups.
    void BuildLodNames();
    // Shows the index-th group: its tables, limited to the render distance, bound as "lod%d"
    // and "lod%d(driving)" (range "[0,N]", N the render distance / 100), then applied. An index
    // outside the names changes nothing (logged).
    void SelectLodGroup(int32_t index);
    // The group's table of the world's driving mode into its selectors.
    void ApplyLodGroup(LodGroup& group);
    // After the debugger set a value: "lod names" shows its group, another "lod..." applies the
    // shown group; the shown tables are made increasing (a value below its predecessor becomes
    // the predecessor + 10, which the selectors take at the next apply), the world's LOD
    // distances count as changed and the values go back to the debugger.
    void OnValueChanged(const char* name);

    const std::vector<std::string>& GetLodNames() const { return lodNames_; }
    int32_t GetSelectedLodGroup() const { return selectedLodGroup_; }
    LodGroup* GetShownLodGroup() const { return shownLodGroup_; }

protected:
    void onValueChanged(const char* name) override { OnValueChanged(name); }

private:
    bool overrideGeometry_ = false;
    bool overrideTexture_ = false;
    bool overrideCollision_ = false;
    bool showCity_ = true;
    float forceLowestLod_ = 1.0f;
    std::vector<std::string> lodNames_;
    // Bound to "lod names": the debugger writes it before the page hears of it.
    int32_t selectedLodGroup_ = 0;
    int32_t shownIndex_ = 0;
    LodGroup* shownLodGroup_ = nullptr;
};
