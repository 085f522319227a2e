// The level-of-detail node a character shows, its fright, what it says when annoyed or when it
// comes into view (each within the speech gap), and a follower's line about its leader's vehicle.
#include "Game/Varkon/Character.h"
#include "Game/Varkon/CharacterValues.h"
#include "Game/Varkon/Player.h"
#include "Game/World/GameObjectManager.h"
#include "Core/StandInCalls.h"
#include "IO/Audio/CharacterSFXManager.h"

#include "quarra/scene/CEmptySceneNode.h"

#include "../Vehicles/VehicleKit.h"
#include "../World/LevelObjectKit.h"
#include "GameClockKit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using quarra::CEmptySceneNode;

namespace {

// A character with a node of its own whose PlaySound only notes the sound number and reports
// success. What reaches the list has passed the character's own checks on when to speak, and no
// sound table is needed.
class Talker : public Character {
public:
    Talker() : Character(false) {
        name = "talker";
        sceneNode = new CEmptySceneNode(-1);
    }
    int32_t PlaySound(int32_t sound, int32_t, int32_t) override {
        sounds.push_back(sound);
        return 1;
    }
    std::vector<int32_t> sounds;
};

class SmallReactions : public leveltest::LevelObjects {
protected:
    // Starts well above zero, so a fire start time of 0 can only mean that the character never
    // caught fire.
    gameclock::ScopedClock clock_{50000};
};

} // namespace

TEST_F(SmallReactions, TheNodeShownIsTheFirstPresentAtOrBelowTheLevelAsked) {
    // Groups 0, 2 and 3 have nodes; 1, 4 and 5 none.
    struct Case {
        // Level 1 has no node and falls back to 0; 4 and 5 fall back to 3. A level past the last
        // group, such as 9, gives 3 as well, and -1 has nothing at or below it.
        int32_t asked, shown;
    } cases[] = {{0, 0}, {1, 0}, {2, 2}, {3, 3}, {4, 3}, {5, 3}, {9, 3}, {-1, Character::kNoNodeGroup}};
    Talker t;
    CEmptySceneNode nodes[3] = {CEmptySceneNode(-1), CEmptySceneNode(-1), CEmptySceneNode(-1)};
    const int32_t groupOf[3] = {0, 2, 3};
    t.lodGroups = new std::vector<quarra::ISceneNode*>[kLodGroupCount];
    for (int32_t i = 0; i < 3; ++i) t.lodGroups[groupOf[i]].push_back(&nodes[i]);
    // A group holding only an empty slot counts as none.
    t.lodGroups[4].push_back(nullptr);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.asked);
        EXPECT_EQ(t.SelectNodeGroup(k.asked), k.shown);
        // Choosing a group also hides the others. For -1 no group matches, so all three nodes must
        // be hidden.
        for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(nodes[i].isVisible(), groupOf[i] == k.shown) << groupOf[i];
    }
    Talker bare;
    EXPECT_EQ(bare.SelectNodeGroup(2), Character::kNoNodeGroup) << "no groups at all";
    // The test allocated the array, so it frees it, and clears the pointer so that the character
    // is not left with a dangling one.
    delete[] t.lodGroups;
    t.lodGroups = nullptr;
}

TEST_F(SmallReactions, FrightIsMirroredInItsScriptProperty) {
    Talker t;
    // True comes first, so the second pass shows the property being cleared and not merely still
    // at its starting value.
    for (bool scared : {true, false}) {
        t.setScared(scared);
        EXPECT_EQ(t.m_isScared, scared);
        EXPECT_EQ(t.GetProperty(160), scared ? 1 : 0);
    }
}

// Both lines share one gap. Sound 5 is said at 50000; at 51999 a second annoyance and the scream
// are both swallowed; at 52000, exactly 2000 ms later, sound 29 gets through. Catching fire does
// not depend on the gap, so the burning state and start time change even in silence.
TEST_F(SmallReactions, AnnoyanceAndTheScreamOnCatchingFireSpeakWithinTheSpeechGap) {
    Talker t;
    t.sceneNode->setVisible(true);
    t.sayAnnoyed();
    clock_.now += 1999;
    t.sayAnnoyed();
    t.onBecameVisible();
    EXPECT_EQ(t.sounds, std::vector<int32_t>({5})) << "within 2000 ms nothing more is said";
    EXPECT_TRUE(t.m_onFire) << "it burns though it stays silent";
    EXPECT_TRUE(t.m_burnMarked);
    EXPECT_EQ(t.m_fireStartTime, clock_.now);
    clock_.now += 1;
    t.onBecameVisible();
    EXPECT_EQ(t.sounds, std::vector<int32_t>({5, 29}));
    EXPECT_EQ(t.m_fireStartTime, clock_.now) << "shown again, the fire starts again";
    // Well past the gap, so only being dead can explain the silence that follows.
    clock_.now += 5000;
    t.m_stateFlags |= Character::kStateDead;
    t.onBecameVisible();
    EXPECT_EQ(t.sounds.size(), 2u) << "the dead do not scream";
    EXPECT_EQ(t.m_fireStartTime, clock_.now) << "but burn";
    // A hidden node catches nothing.
    Talker hidden;
    hidden.sceneNode->setVisible(false);
    hidden.onBecameVisible();
    EXPECT_FALSE(hidden.m_onFire);
    EXPECT_FALSE(hidden.m_burnMarked);
    EXPECT_EQ(hidden.m_fireStartTime, 0u);
    EXPECT_TRUE(hidden.sounds.empty());
}

namespace {

// Unlike Talker it keeps the real PlaySound, so the event passes through the sound-set table and
// the conditions on the leader.
class Follower : public Character {
public:
    Follower() : Character(false) { name = "follower"; }
};

// A sound-set table of one set whose event 37 (column 25) has the line "follow_line".
std::vector<uint8_t> FollowerSets() {
    std::vector<uint8_t> bytes;
    // Writes a 32-bit number lowest byte first, whatever the byte order of the machine.
    auto put = [&](int32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(uint32_t(v) >> (8 * i)));
    };
    // A text is its length followed by its characters, with no terminator, so an empty one still
    // takes four bytes.
    auto text = [&](const std::string& s) {
        put(int32_t(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
    };
    put(1);
    // Every column is written, the empty ones too; leaving one out would shift column 25 and the
    // name column out of place.
    for (int column = 0; column < CharacterSFXManager::kColumns; ++column)
        text(column == 25 ? "follow_line" : column == CharacterSFXManager::kNameColumn ? "Follower" : "");
    put(0);
    text("shared");
    text("");
    return bytes;
}

} // namespace

// Event 37, a follower's line about its leader's vehicle, is said only while its linked
// character (the leader it follows, else the player it is linked to) is the living player, with
// its node wanted, in a vehicle.
TEST_F(SmallReactions, AFollowersVehicleLineWaitsForItsLeaderThePlayerToDrive) {
    // Declared before the manager is made and alive until after it is destroyed at the end, so the
    // bytes outlast their reader.
    const std::vector<uint8_t> sets = FollowerSets();
    CharacterSFXManager::SetInstance(new CharacterSFXManager(sets.data(), int32_t(sets.size()), nullptr, 0));
    Player player(false);
    Follower other;
    TestVehicle car;
    // The first two rows reach the player by the two possible links and are heard. Each later row
    // spoils one condition of the first and must stay silent.
    struct Case {
        const char* what;
        bool leaderIsPlayer, node, inVehicle, dead, byLink, said;
    } cases[] = {
        {"the player follows, driving", true, true, true, false, false, true},
        {"linked to the player, not following", true, true, true, false, true, true},
        {"the player on foot", true, true, false, false, false, false},
        {"the player without its node", true, false, true, false, false, false},
        {"the player dead", true, true, true, true, false, false},
        {"another character driving", false, true, true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Follower follower;
        follower.m_soundSet = 0;
        Character* leader = c.leaderIsPlayer ? static_cast<Character*>(&player) : &other;
        if (c.byLink)
            follower.m_playerLink = leader;
        else
            follower.m_followTarget = leader;
        // The player and the other character are used again in the next rows, so each bit is set
        // or cleared outright; only setting it would carry a state over.
        leader->flags = c.node ? leader->flags | LevelObject::kFlagNodeWanted : leader->flags & ~LevelObject::kFlagNodeWanted;
        leader->m_currentVehicle = c.inVehicle ? &car : nullptr;
        leader->m_stateFlags = c.dead ? leader->m_stateFlags | Character::kStateDead : leader->m_stateFlags & ~Character::kStateDead;
        // With the stamp at zero and the clock 10 seconds on, no earlier line can be what keeps
        // this one back.
        CharacterSFXManager::IdleStamp() = 0;
        clock_.now += 10000;
        // Empties the record of calls, so that what is found below comes from this PlaySound
        // alone.
        TakeStandInCalls();
        EXPECT_EQ(follower.PlaySound(37, 0, 0), c.said ? 1 : 0);
        bool heard = false;
        for (const std::string& call : TakeStandInCalls()) heard |= call.rfind("sound play follow_line", 0) == 0;
        EXPECT_EQ(heard, c.said);
        leader->m_currentVehicle = nullptr;
        leader->m_stateFlags &= ~Character::kStateDead;
    }
    {
        SCOPED_TRACE("a character whose name has no set speaks with its template's (the player's is unnamed)");
        MetaType followers;
        followers.name = "Follower";
        followers.nameLength = 8;
        // Has no name and no sound set assigned. The line can only come from finding the set
        // through the template's name, and the index found, 0, is kept in m_soundSet.
        Follower unnamed;
        unnamed.name = "";
        unnamed.metaType = &followers;
        unnamed.m_followTarget = &player;
        player.flags |= LevelObject::kFlagNodeWanted;
        player.m_currentVehicle = &car;
        CharacterSFXManager::IdleStamp() = 0;
        clock_.now += 10000;
        EXPECT_EQ(unnamed.PlaySound(37, 0, 0), 1);
        EXPECT_EQ(unnamed.m_soundSet, 0);
        unnamed.metaType = nullptr;
        player.m_currentVehicle = nullptr;
    }
    // The manager is global, so it is removed with its one-set table before another test can use
    // it.
    CharacterSFXManager::destroyInstance();
}
