// The city's level-of-detail distances: the LOD classes' tables into the parts' range selectors,
// the groups of selectors by name with their on-foot and driving tables, and the switch between
// the two tables when the player starts or stops driving.
#include "Game/World/World.h"

#include "Batching/LODStreaming.h"
#include "Batching/StreamedBatchMesh.h"
#include "Game/World/GameObjectManager.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kTableSize = 10;
constexpr float kHundreds = 100.f;

// A selector's group: its name up to the first '#'.
std::string GroupName(const quarra::ILODSelector& selector) {
    const char* name = selector.getName();
    const char* hash = std::strchr(name, '#');
    return hash ? std::string(name, hash) : std::string(name);
}

// The range selectors of a LOD streaming; the world's tables are distances, which only they have.
template <class F>
void ForEachRangeSelector(LODStreaming* streaming, F f) {
    if (!streaming) return;
    for (const auto& selector : streaming->getSelectors())
        if (auto* range = dynamic_cast<quarra::CDistanceLODSelector*>(selector.get())) f(*range);
}

} // namespace

void CityPart::ApplyLodTable() {
    const std::vector<LodClass>& classes = GameObjectManager::GetInstance()->lodClasses;
    ForEachRangeSelector(lodStreaming.get(), [&](quarra::CDistanceLODSelector& selector) {
        const std::string name = GroupName(selector);
        auto it = std::find_if(classes.begin(), classes.end(), [&](const LodClass& c) { return c.name == name; });
        if (it == classes.end()) return;
        const LodClass& c = *it;
        const size_t n = std::min(selector.getDistances().size(), c.switchDistances.size());
        std::vector<float> distances(n), driving(n), margins(n, 1.f);
        for (size_t i = 0; i < n; ++i) {
            distances[i] = c.switchDistances[i];
            // A class whose driving table is the shorter drives with its on-foot distances.
            driving[i] = i < c.switchDistances2.size() ? c.switchDistances2[i] : c.switchDistances[i];
            // Margins from the class's first table, at most ten of them, 1 for the rest.
            if (i < kTableSize && i < c.distances0.size()) margins[i] = c.distances0[i];
        }
        selector.setScaledDistances(distances.data(), driving.data(), margins.data(), uint32_t(n), kHundreds);
    });
}

void CityPart::BuildLodGroups() {
    auto& groups = World::GetInstance()->GetLodGroups();
    ForEachRangeSelector(lodStreaming.get(), [&](quarra::CDistanceLODSelector& selector) {
        const std::string name = GroupName(selector);
        LodGroup& group = groups[name];
        group.name = name;
        group.selectors.push_back({quarra::RefPtr<quarra::CDistanceLODSelector>(&selector), this});
        const uint32_t boundaries = selector.getLevelCount() - 1;
        for (uint32_t i = 0; i < kTableSize && i < boundaries; ++i) {
            float nearDistance, farDistance;
            selector.getLevelRange(i, nearDistance, farDistance);
            group.normal[i] = std::max(group.normal[i], farDistance / kHundreds);
            selector.getLevelReferenceRange(i, nearDistance, farDistance);
            group.driving[i] = std::max(group.driving[i], farDistance / kHundreds);
        }
    });
}

void World::WriteLodMember(const LodGroup& group, LodGroup::Member& member, bool driving) {
    quarra::CDistanceLODSelector& selector = *member.selector;
    const uint32_t boundaries = selector.getLevelCount() - 1;
    if (boundaries == 0) return;
    // A pass reads the distances on the streaming task: they change between passes only.
    const StreamedBatchMesh* mesh = member.part ? member.part->batchMesh.get() : nullptr;
    if (mesh && !mesh->isPassDone()) {
        member.pending = true;
        member.pendingDriving = driving;
        lodWritePending_ = true;
        return;
    }
    member.pending = false;
    const float* table = driving ? group.driving : group.normal;
    for (uint32_t i = 0; i < boundaries && i < kTableSize; ++i) selector.setDistance(i, kHundreds * table[i]);
}

void World::WritePendingLodMembers() {
    lodWritePending_ = false;
    for (auto& [name, group] : lodGroups_)
        for (LodGroup::Member& member : group.selectors)
            if (member.pending) WriteLodMember(group, member, member.pendingDriving);
}

void World::ApplyLodTables(bool driving) {
    for (auto& [name, group] : lodGroups_)
        for (LodGroup::Member& member : group.selectors) WriteLodMember(group, member, driving);
}

void World::SetDrivingMode(bool driving) {
    drivingMode_ = driving;
    if (driving == appliedDrivingMode_) return;
    ApplyLodTables(driving);
    appliedDrivingMode_ = driving;
}

void World::ApplyLodGroup(LodGroup& group) {
    for (LodGroup::Member& member : group.selectors) WriteLodMember(group, member, drivingMode_);
}
