// World presets over a test-filled location table and object list.
#include "Game/States/GS3DStuff.h"

#include "Game/Menus/FlashMenuBridge.h"
#include "Game/Varkon/DayTime.h"
#include "Game/Varkon/Player.h"
#include "Game/World/World.h"
#include "Game/HUD/MapView.h"

#include "../../DeviceApplication.h"
#include "../../GameDataKit.h"

#include "../../LogCapture.h"
#include "../World/LevelObjectKit.h"

namespace {

// The least that can be instantiated as a scene node: it draws nothing, has a default box and
// clones to null, so it suits an object that just needs some node to hold.
class PlainNode : public quarra::ISceneNode {
public:
    PlainNode() : ISceneNode(-1, {}, {}, {1, 1, 1}) {}
    void render(uint32_t) override {}
    const quarra::box3d& getBoundingBox() const override { return box_; }
    quarra::RefPtr<quarra::ISceneNode> clone() override { return nullptr; }

private:
    quarra::box3d box_;
};

// The preset, menus, player and locations live in singletons that outlast a test, so they are put
// back both before and after it.
class WorldPresets : public leveltest::LevelObjects {
protected:
    WorldPresets() {
        ResetWorldPreset();
        FlashMenuBridge::GetInstance()->Reset();
        Player::GetInstance()->Reset();
        // Locations written by the city data writer: a beach, a mall entered through its door,
        // the city, a tunnel whose anchor does not exist.
        std::string out;
        // app_ is declared further down but is already built here, as members are constructed
        // before the constructor's body runs.
        const std::string file = app_.data() + "/Locations.gmap";
        // The order of the JSON entries gives the indices used by the test: 0 beach, 1 mall, 2
        // city, 3 tunnel.
        EXPECT_TRUE(gametest::RunTool("city_data.py", "locations " + kztest::shellQuote(file) + " -",
                                      R"({"locations": [{"player": true, "anchor": "", "texture": "map_beach"},
                                          {"anchor": "mall_door", "interior": true, "texture": "map_mall"},
                                          {"player": true, "anchor": "", "texture": "map_city"},
                                          {"anchor": "nowhere", "interior": true, "texture": "map_tunnel"}]})",
                                      &out))
            << out;
        World::GetInstance()->LoadLocations(file.c_str());
        // Index 1 finds its anchor through this name, and the x of 10 set below is the map centre
        // Table expects.
        auto* door = new LevelObject(true);
        door->name = "mall_door";
        door->sceneNode = quarra::RefPtr<quarra::ISceneNode>(new PlainNode);
        manager->AddToList(door, 0);
        door->SetPosition(quarra::vector3d(10, 20, 30));
        TakeStandInCalls();
    }
    gametest::DeviceApplication app_;

    ~WorldPresets() override {
        ResetWorldPreset();
        World::GetInstance()->LoadLocations("");
        FlashMenuBridge::GetInstance()->Reset();
        Player::GetInstance()->Reset();
        DayTime::GetInstance()->areaFlag = false;
    }
};

TEST_F(WorldPresets, Table) {
    FlashMenuBridge* menus = FlashMenuBridge::GetInstance();
    struct Case {
        const char* what;
        int32_t index;
        std::vector<std::string> calls;
        bool areaMap;
        float centreX;
        bool dayArea;
        int32_t active;
        // The player's follower, held in enclosed areas and brought along into the city (-1:
        // unchanged).
        int32_t followerActive;
    };
    // The rows run in order on the same state, so each one depends on those before it. Row three
    // still expects a centre of 10 because the missing anchor leaves what the mall set, and the
    // last two keep index 2 active from the city row.
    const Case cases[] = {
        {"an enclosed area with its anchor", 1,
         {"map record 1", "map record 2", "map current 1", "camera mode 1"}, true, 10, true, 1, 0},
        {"the active index changes nothing", 1, {}, true, 10, true, 1, -1},
        {"an area whose anchor is missing leaves the menus' map as it was", 3,
         {"map record 3", "map record 2", "map current 3", "camera mode 1"}, true, 10, true, 3, 0},
        {"a city location", 2, {"map record 2", "map record 2", "map current 2", "camera mode 0"},
         false, 0, false, 2, 1},
        {"an index outside the table", 4, {}, false, 0, false, 2, -1},
        {"a negative index", -5, {}, false, 0, false, 2, -1},
    };
    Player player(false);
    Character follower(false);
    player.m_followers[0].push_back(&follower);
    follower.flags |= LevelObject::kFlagActive;
    TakeStandInCalls();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gametest::LogCapture log;
        // Read before the call, since a followerActive of -1 is compared with the state the
        // previous row left.
        const bool wasActive = follower.IsActive();
        SelectWorldPreset(c.index);
        EXPECT_EQ(Calls(""), c.calls);
        EXPECT_EQ(menus->areaMap[0] && menus->areaMap[1], c.areaMap);
        EXPECT_EQ(menus->areaMapCentre[0], c.centreX);
        EXPECT_EQ(DayTime::GetInstance()->areaFlag, c.dayArea);
        EXPECT_EQ(GetWorldPreset(), c.active);
        EXPECT_EQ(log.contains("SelectWorldPreset: no location"), c.index < 0 || c.index >= 4);
        EXPECT_EQ(follower.IsActive(), c.followerActive < 0 ? wasActive : c.followerActive == 1);
        // Holding and being active must stay opposites after every row, including those that
        // change nothing.
        EXPECT_EQ((follower.m_stateFlags & Character::kStateHold) != 0, !follower.IsActive());
    }
    // The list holds a bare pointer, and follower, declared after player, is destroyed first.
    // Emptying it here keeps player's destructor from meeting a dead follower.
    player.m_followers[0].clear();
}

} // namespace
