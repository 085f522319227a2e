/*
 * Binds the world's debug switches and level-of-detail distances to named tweak values.
 * BuildLodNames lists the world's LOD groups and selects the first, and SelectLodGroup binds that
 * group's normal and driving tables. The entries point straight into the world's group, so an edit
 * changes the table itself. OnValueChanged then selects or applies the group, keeps its tables
 * ascending and marks the levels of detail as changed, which CityPart::UpdateStreaming takes as a
 * reason for a new pass.
 */
#include "Game/World/WorldTweakPage.h"

#include "Game/States/GS3DStuff.h"
#include "Game/World/World.h"

#include "kzf/console/Console.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {
constexpr int kTableSize = 10;
}

WorldTweakPage::WorldTweakPage() : Tweakable("World") {
    AddBool("override geometry loading", &overrideGeometry_);
    AddBool("override texture loading", &overrideTexture_);
    AddBool("override collision loading", &overrideCollision_);
    AddBool("showCity", &showCity_);
    AddFloat("ForceLowestLod", &forceLowestLod_);
    SetRangeAndDesc("ForceLowestLod", "[0.0,1.0]", "");
}

void WorldTweakPage::BuildLodNames() {
    auto& groups = World::GetInstance()->GetLodGroups();
    if (!groups.empty()) {
        lodNames_.clear();
        std::string range;
        int32_t i = 0;
        for (const auto& [name, group] : groups) {
            lodNames_.push_back(name);
            // Two groups named a and b give "0=a;1=b;".
            range += std::to_string(i++) + "=" + name + ";";
        }
        AddInt("lod names", &selectedLodGroup_);
        SetRangeAndDesc("lod names", range.c_str(), "");
    }
    SelectLodGroup(0);
}

void WorldTweakPage::SelectLodGroup(int32_t index) {
    if (lodNames_.empty()) return;
    if (index < 0 || size_t(index) >= lodNames_.size()) {
        kzf::Println("World page: LOD group %d asked for, there are %zu; the shown group stays", int(index),
                     lodNames_.size());
        // Puts the edited value back to the group still shown, so the page does not display an
        // index that was refused.
        selectedLodGroup_ = shownIndex_;
        return;
    }
    auto& groups = World::GetInstance()->GetLodGroups();
    auto it = groups.find(lodNames_[size_t(index)]);
    if (it == groups.end()) return;
    selectedLodGroup_ = shownIndex_ = index;
    shownLodGroup_ = &it->second;
    const float limit = GetRenderDistanceSetting();
    char range[64];
    std::snprintf(range, sizeof range, "[%d,%d]", 0, int(limit / 100.f));
    for (int i = 0; i < kTableSize; ++i) {
        char name[32];
        shownLodGroup_->normal[i] = std::min(shownLodGroup_->normal[i], limit);
        std::snprintf(name, sizeof name, "lod%d", i);
        AddFloat(name, &shownLodGroup_->normal[i]);
        SetRangeAndDesc(name, range, "");
        shownLodGroup_->driving[i] = std::min(shownLodGroup_->driving[i], limit);
        std::snprintf(name, sizeof name, "lod%d(driving)", i);
        AddFloat(name, &shownLodGroup_->driving[i]);
        SetRangeAndDesc(name, range, "");
    }
    ApplyLodGroup(*shownLodGroup_);
}

void WorldTweakPage::ApplyLodGroup(LodGroup& group) {
    World::GetInstance()->ApplyLodGroup(group);
}

void WorldTweakPage::OnValueChanged(const char* name) {
    // Tested before the prefix, because "lod names" also begins with "lod".
    if (std::strcmp(name, "lod names") == 0)
        SelectLodGroup(selectedLodGroup_);
    else if (std::strncmp(name, "lod", 3) == 0 && shownLodGroup_)
        ApplyLodGroup(*shownLodGroup_);
    if (shownLodGroup_) {
        // Each entry below its predecessor is raised to 10 above it, and the repair carries on
        // down the table: 100, 50, 40 becomes 100, 110, 120.
        for (float* table : {shownLodGroup_->normal, shownLodGroup_->driving})
            for (int i = 1; i < kTableSize; ++i)
                if (table[i] < table[i - 1]) table[i] = table[i - 1] + 10.f;
    }
    World::GetInstance()->SetLodChanged();
    NotifyChanged();
}
