// The city's level-of-detail distances: the LOD classes' tables in the range selectors, the
// groups by name with their on-foot and driving tables, the switch between them with the
// player's driving, and the "World" page's choice of group, tables and repair.
#include "WorldStreamingKit.h"

#include "Batching/LODStreaming.h"
#include "Game/States/GS3DStuff.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/WorldTweakPage.h"

#include "../../LogCapture.h"

#include <string>
#include <vector>

using namespace worldtest;

namespace {

// Only the first part gets selectors. The text before '#' is the group name, so tree#1 and tree#2
// share a group. Their different distances, 3000 and 4500, let a test tell whether a selector
// still has its loaded value or the group's.
std::string LodCity() {
    const std::string lod = R"(, "lod": {"selectors": [
        {"kind": "rang", "first": [3000], "second": [10], "name": "tree#1"},
        {"kind": "rang", "first": [4500], "second": [10], "name": "tree#2"},
        {"kind": "rang", "first": [], "second": [], "name": "bush"},
        {"kind": "rang", "first": [1000, 2000, 3000, 4000, 5000], "second": [1, 1, 1, 1, 1], "name": "house#a"},
        {"kind": "rang", "first": [100], "second": [100], "name": "bad#margin"},
        {"kind": "proj", "first": [0.5], "second": [0.1], "name": "tree#p"}]})";
    return R"({"archives": {"city_in": {"streams": )" + PartStreams(1, 0, lod) + R"(}, "city_out": {"streams": )" +
           PartStreams(2, 150000) + "}}}";
}

// Looks in the first part only. A missing name or a selector of another kind gives {-1}, which
// keeps it apart from the empty list of a selector with a single level.
std::vector<float> Distances(const char* name) {
    const auto* s = dynamic_cast<const quarra::CDistanceLODSelector*>(
        World::GetInstance()->GetParts()[0].lodStreaming->findSelector(name));
    return s ? s->getDistances() : std::vector<float>{-1};
}

class LodWorlds : public StreamingWorlds {
protected:
    // The classes must be in the manager before Load, because loading the world is what matches
    // them with the selectors. Class tables are in hundreds of units: a switch distance of 10
    // becomes 1000 in the selector.
    void LoadLodCity() {
        LodClass house;
        house.name = "house";
        // Three entries for five levels, so the last two levels show the default hysteresis.
        house.distances0 = {2, 3, 4};
        house.switchDistances = {10, 20, 30, 40, 50};
        house.switchDistances2 = {15};  // shorter: the rest drive with the on-foot distances
        manager->lodClasses.push_back(house);
        LodClass other;
        other.name = "house#a";  // by the group name only
        // If this class were matched by the full selector name, house#a would start at 100 instead
        // of 1000.
        other.switchDistances = {1};
        manager->lodClasses.push_back(other);
        Load(LodCity());
    }
};

} // namespace

TEST_F(LodWorlds, ClassesFillTheSelectorsAndGroupsJoinThemByName) {
    LoadLodCity();
    World* world = World::GetInstance();
    const auto* house = dynamic_cast<const quarra::CDistanceLODSelector*>(Part(0).lodStreaming->findSelector("house#a"));
    ASSERT_NE(house, nullptr);
    EXPECT_EQ(house->getDistances(), (std::vector<float>{1000, 2000, 3000, 4000, 5000}));
    // The reference distances come from the driving table: 15 x 100, then the on-foot 20 to 50 x
    // 100 where switchDistances2 has no entry.
    EXPECT_EQ(house->getReferenceDistances(), (std::vector<float>{1500, 2000, 3000, 4000, 5000}));
    EXPECT_EQ(house->getHysteresis(), (std::vector<float>{200, 300, 400, 100, 100})) << "100 x distances0, then 100";
    EXPECT_EQ(Distances("tree#1"), std::vector<float>{3000}) << "no class named tree: as loaded";

    auto& groups = world->GetLodGroups();
    std::vector<std::string> names;
    for (const auto& [name, group] : groups) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"bad", "bush", "house", "tree"})) << "range selectors only";
    // tree#p is a "proj" selector and does not count, although its name has the same prefix.
    EXPECT_EQ(groups["tree"].selectors.size(), 2u);
    // One table serves both tree selectors, here tree#2's 4500 / 100. With no class to give
    // driving distances, the driving table holds the same value.
    EXPECT_EQ(groups["tree"].normal[0], 45.f);
    EXPECT_EQ(groups["tree"].driving[0], 45.f);
    EXPECT_EQ(groups["tree"].normal[1], 0.f);
    EXPECT_EQ(groups["bush"].selectors.size(), 1u) << "a single level joins";
    EXPECT_EQ(groups["bush"].normal[0], 0.f) << "and brings no distances";
    // The record's margin equals its distance of 100; had that distance been accepted, this would
    // be 1.
    EXPECT_EQ(groups["bad"].normal[0], 0.f) << "an invalid record has one level";
    // Six entries cover the five levels and the first unused slot, which stays 0.
    const std::vector<float> normal(groups["house"].normal, groups["house"].normal + 6);
    const std::vector<float> driving(groups["house"].driving, groups["house"].driving + 6);
    EXPECT_EQ(normal, (std::vector<float>{10, 20, 30, 40, 50, 0}));
    EXPECT_EQ(driving, (std::vector<float>{15, 20, 30, 40, 50, 0}));

    WorldTweakPage* page = world->GetTweakPage();
    EXPECT_EQ(page->getKind("lod names"), quarra::Tweakable::EK_INT);
    // The number is the group's position in name order, so a new group in LodCity shifts the
    // indices that the page test passes to "lod names".
    EXPECT_STREQ(page->getRange("lod names"), "0=bad;1=bush;2=house;3=tree;");
    EXPECT_STREQ(page->getDescription("lod names"), "");
    EXPECT_EQ(page->GetShownLodGroup(), &groups["bad"]);
    // The render distance is the in-game state's, computed by whatever ran before in this process.
    const std::string range = "[0," + std::to_string(int(GetRenderDistanceSetting() / 100.f)) + "]";
    EXPECT_EQ(page->getRange("lod9(driving)"), range) << "the render distance / 100";
    // The page's variable is the group's own storage, not a copy, so an edit on the page changes
    // the table directly.
    EXPECT_EQ(page->GetVar("lod0"), &groups["bad"].normal[0]);
}

TEST_F(LodWorlds, DrivingSwitchesTheTablesAndAGameStartedDrivingKeepsTheLoadedOnes) {
    LoadLodCity();
    World* world = World::GetInstance();
    world->SetDrivingMode(true);
    EXPECT_EQ(Distances("tree#1"), std::vector<float>{3000}) << "started in a vehicle: as loaded";
    EXPECT_EQ(Distances("tree#2"), std::vector<float>{4500});
    // Repeating the current mode is no switch, so nothing is written.
    world->SetDrivingMode(true);
    EXPECT_EQ(Distances("tree#1"), std::vector<float>{3000});
    // The first real change writes the group's table to each tree selector: 45 x 100 replaces
    // tree#1's loaded 3000.
    world->SetDrivingMode(false);
    EXPECT_EQ(Distances("tree#1"), std::vector<float>{4500}) << "the group's table: both 4500";
    EXPECT_EQ(Distances("tree#2"), std::vector<float>{4500});
    EXPECT_EQ(Distances("house#a"), (std::vector<float>{1000, 2000, 3000, 4000, 5000}));
    world->SetDrivingMode(true);
    EXPECT_EQ(Distances("house#a"), (std::vector<float>{1500, 2000, 3000, 4000, 5000}));
    EXPECT_TRUE(Distances("bush").empty()) << "a single level is never written";

    // A selector whose part runs a pass is written once the pass is over.
    Update({0, 0, 0});
    ASSERT_FALSE(Part(0).batchMesh->isPassDone()) << "the first update starts a pass";
    // The selector holds the driving 1500 at this point, so finding 1000 after the wait and one
    // more update shows that the postponed write arrived.
    world->SetDrivingMode(false);
    WaitForPasses();
    Update({0, 0, 0});
    EXPECT_EQ(Distances("house#a"), (std::vector<float>{1000, 2000, 3000, 4000, 5000}));
}

TEST_F(LodWorlds, ThePageShowsAGroupAndRepairsItsTablesForTheNextChange) {
    LoadLodCity();
    World* world = World::GetInstance();
    // Sets the mode first, so that the edits below act on the on-foot table.
    world->SetDrivingMode(false);
    WorldTweakPage* page = world->GetTweakPage();
    LodGroup& house = world->GetLodGroups()["house"];
    ASSERT_TRUE(page->setInt("lod names", 2));
    EXPECT_EQ(page->GetShownLodGroup(), &house);
    EXPECT_EQ(page->getFloat("lod4"), 50.f);
    EXPECT_EQ(page->getFloat("lod0(driving)"), 15.f);
    EXPECT_TRUE(world->GetLodChanged());

    const int32_t notified = page->getNotifyCount();
    // The selectors receive the table as entered, 5 x 100 = 500, and the repair comes after that.
    // lod3 becomes 30 + 10 = 40, lod4 stays at 50 because it is already larger, and the empty lod5
    // becomes 50 + 10 = 60.
    ASSERT_TRUE(page->setFloat("lod3", 5.f));
    EXPECT_EQ(page->getFloat("lod3"), 40.f) << "below lod2: lod2 + 10 on the page";
    EXPECT_EQ(page->getFloat("lod5"), 60.f) << "the table is made increasing";
    EXPECT_EQ(Distances("house#a"), (std::vector<float>{1000, 2000, 3000, 500, 5000})) << "unchanged until the next";
    // The repair changes further entries but adds no notification of its own.
    EXPECT_EQ(page->getNotifyCount(), notified + 1);
    // Any later edit sends the whole table, so this one also brings the repaired lod3 to the
    // selector as 4000.
    ASSERT_TRUE(page->setFloat("lod0", 11.f));
    EXPECT_EQ(Distances("house#a"), (std::vector<float>{1100, 2000, 3000, 4000, 5000}));
    // The driving table goes to the selectors only while driving.
    ASSERT_TRUE(page->setFloat("lod0(driving)", 12.f));
    EXPECT_EQ(Distances("house#a")[0], 1100.f);
    world->SetDrivingMode(true);
    EXPECT_EQ(Distances("house#a")[0], 1200.f);

    // A choice past the groups leaves the shown one.
    gametest::LogCapture log;
    // setInt still succeeds for an index without a group; the refusal shows in the log and in the
    // value going back to 2.
    ASSERT_TRUE(page->setInt("lod names", 9));
    EXPECT_EQ(page->GetShownLodGroup(), &house);
    EXPECT_EQ(page->getInt("lod names"), 2);
    EXPECT_TRUE(log.contains("LOD group 9"));
    ASSERT_TRUE(page->setInt("lod names", 3));
    EXPECT_EQ(page->GetVar("lod0"), &world->GetLodGroups()["tree"].normal[0]);
    EXPECT_EQ(Distances("tree#1"), std::vector<float>{4500}) << "showing a group applies it";
}
