// The character debugger pages: the content of the player's and a non-player's page against the
// table they are built from, the titles, the page's lifetime, the changes a client makes through
// the change notice (and the indices it may set freely), and the overlays the switches draw.
#include "Game/Varkon/CharacterDebugPage.h"

#include "Core/StandInCalls.h"
#include "Game/AI/BehaviorController.h"
#include "Game/AI/BehaviorManager.h"
#include "Game/AI/WantedLevelManager.h"
#include "Game/States/DebugDraw.h"
#include "Game/Menus/ShopManager.h"
#include "Game/Story/StoryManager.h"
#include "Game/Varkon/AnimationIndex.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/CharacterValues.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/PlayerPower.h"
#include "Game/Weapon/Weapon.h"
#include "Game/Weapon/WeaponManager.h"
#include "Game/World/Path.h"
#include "Game/World/PhysicMgr.h"
#include "Game/World/Teleport.h"
#include "Game/World/Transformation.h"

#include "quarra/scene/CEmptySceneNode.h"

#include "../../DeviceApplication.h"
#include "../../GameDataKit.h"
#include "../../LogCapture.h"
#include "../World/LevelObjectKit.h"
#include "../World/LevelTestKit.h"
#include "CharacterRigKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using quarra::vector3d;
using Group = quarra::Tweakable::TweakGroup;

// --- the golden content ----------------------------------------------------------------------

// One row per cell of the page's table: P only on the player's page, N only on the others';
// names separated by '|' share the row's kind, range and description. A range in angle
// brackets names a list the test fills in.
struct Row {
    // An empty string puts the cell on both pages. The letters are compared through std::string in
    // Golden, because == on two char pointers would compare addresses, not text.
    const char* only;
    // The path of nested group names joined with '/', in the form Walk builds from the page. A
    // group's rows need not be adjacent: "Misc" resumes after "Misc/Unstuck", and Golden gathers
    // the pieces again.
    const char* group;
    const char* names;
    // One of the words KindOf returns. Any other spelling can never match a line read from the
    // page.
    const char* kind;
    // Compared with getRange as plain text, not as numbers, so "[0.0f,10.0f]" and "[0,10]" count
    // as different ranges and the spelling here has to be the page's own.
    const char* range;
    const char* description;
};

// Row order is part of the expectation. Names of one group are expected in the order they stand
// here, and a group's first row fixes its place among the groups, so moving a row can fail the
// test even though the set of entries is the same.
const Row kContent[] = {
    {"", "General", "Print", "button", "", ""},
    {"", "General", "Health percent", "int", "[0,100]", ""},
    {"P", "General", "Armor percent", "int", "[0,100]", ""},
    {"P", "General", "Armor absorb", "int", "[0,100]", ""},
    {"P", "General", "Wanted level", "int", "[0,5]", ""},
    {"", "General", "Movement scale", "float", "[1,50]", ""},
    {"", "General/Gravity", "Vertical", "float", "[-1,1]", "Amplified by movement scale. Wiggle it!"},
    {"", "General/Gravity", "Reset", "button", "", ""},
    {"", "General", "Invulnerable|Poll for cover|Debug|Debug AI|Debug animation|gDebugAnimationTree", "bool", "", ""},
    {"", "General", "Debug sound|Debug cover|Debug damage|Debug path finding", "bool", "", ""},
    {"P", "General", "On screen target debug", "bool", "", ""},
    {"N", "General", "Target player|Target player target|Destination player", "button", "", ""},
    {"", "General", "Debug camera", "button", "", ""},
    {"N", "General", "Make actor|Release", "button", "", ""},
    {"", "General", "Can despawn", "bool", "", ""},
    {"P", "General", "Respawn", "button", "", ""},
    {"N", "General", "Disable", "button", "", ""},
    {"P", "Misc", "Teleporters", "int", "<teleporters>", ""},
    {"P", "Misc", "To teleporter", "button", "", ""},
    {"", "Misc/Unstuck",
     "Teleport to road|Teleport to sidewalk|Teleport to park|Teleport to building|Teleport to intersection|"
     "Teleport to intersection center|Teleport to water|Teleport to death water",
     "button", "", ""},
    {"", "Misc", "X|Y|Z", "float", "", ""},
    {"", "Misc", "Set position|Get position", "button", "", ""},
    {"", "Misc", "Marker", "string", "", ""},
    {"", "Misc",
     "Go to marker|Add Marker_test_00|Add Marker_test_01|Sandbox|Swap seat|Set on fire|"
     "Move to Player targeted vehicle|Move player out of vehicle",
     "button", "", ""},
    {"", "Misc", "Toggle collisions|debug under vehicle|stealthed", "bool", "", ""},
    {"", "Misc", "Rotate", "button", "", ""},
    {"", "Misc", "g_oldCalculateRotation", "bool", "", ""},
    {"", "Misc", "Mass", "float", "[0,2]", ""},
    {"P", "Misc", "gDebugAim|Disable Car Button when passenger|Grenades In Selector", "bool", "", ""},
    {"P", "Misc", "Rep level", "int", "[0,19]", ""},
    {"P", "Misc", "Followers|Add medkit|Sub medkit", "button", "", ""},
    {"P", "Misc/Cash", "Cash", "int", "", ""},
    {"P", "Misc/Cash", "Add cash|Sub cash", "button", "", ""},
    {"", "Misc/Scale", "Inflate|Deflate|Reflate", "button", "", ""},
    {"", "Weapons", "Debug weapon", "bool", "", ""},
    {"N", "Weapons", "Debug sweet spot", "bool", "", ""},
    {"", "Weapons", "Unlimited ammo", "bool", "", ""},
    {"", "Weapons", "Weapon accuracy", "int", "[0,100]", ""},
    {"", "Weapons", "Firing rate", "float", "[0,1]", ""},
    {"N", "Weapons", "Min sweet spot|Max sweet spot", "float", "[0,1]", ""},
    {"P", "Weapons", "Unlock All Weapons|Lock All Weapons", "button", "", ""},
    {"P", "Weapons", "min cone|max cone", "int", "[0,180]", ""},
    {"", "Weapons/Burst", "Debug burst", "bool", "", ""},
    {"", "Weapons/Burst", "Min burst length|Max burst length|Min burst wait|Max burst wait", "int", "[0,5000]", ""},
    {"", "Weapons/Weapon", "Weapons", "int", "<weapons>", ""},
    {"P", "Weapons/Weapon", "Unlock Weapon|Lock Weapon", "button", "", ""},
    {"N", "Weapons/Weapon", "Set Weapon", "button", "", ""},
    {"P", "Weapons/Weapon", "Add Ammo", "button", "", ""},
    {"", "Weapons/Weapon", "Set Dammage", "int", "[0,500]", ""},
    {"", "Targeting", "Debug target|Debug notify attacked", "bool", "", ""},
    {"", "Targeting", "Range factor|Camera factor|Angle factor|Threat factor", "float", "[0,10]", ""},
    {"", "Targeting", "Targets", "button", "", ""},
    {"", "Guard", "Debug guard|Stay within zone", "bool", "", ""},
    {"", "Guard", "Guard zone radius|Guard detection radius|Guard proximity radius", "float", "[0,5000]", ""},
    {"", "Guard", "Guard detection angle", "float", "[0,180]", ""},
    {"", "Guard", "Go back to post", "button", "", ""},
    {"", "Path", "Debug path|Loop path|Reverse path|Combat path", "bool", "", ""},
    {"", "Path", "Wait timer", "int", "[0,5000]", "in ms"},
    {"P", "Path", "Add waypoint|Delete path", "button", "", ""},
    {"", "Path", "Set player path|Remove path|Print path", "button", "", ""},
    {"", "Path/Path finding", "Triangles", "bool", "", ""},
    {"", "Animation", "Print animators", "button", "", ""},
    {"", "Animation", "Animation scale", "float", "[0.0f,10.0f]", ""},
    {"", "Animation", "Reset animation scale", "button", "", ""},
    {"", "Animation", "Animation transition", "int", "[0,1000]", "Some actions (like moving) will reset this value."},
    {"", "Animation", "Reset animation transition", "button", "", ""},
    {"", "Animation", "Use Animation Motion", "bool", "", ""},
    {"", "Animation", "Action", "int", "<animations>", ""},
    {"", "Animation", "Next action", "int", "0=None;<animations>", ""},
    {"", "Animation/AnimPlayer", "Animation", "int", "<animations>", ""},
    {"", "Animation/AnimPlayer", "Add animation|Clear animations|Play animations", "button", "", ""},
    {"", "Animation/Blender", "Animation1", "int", "<animations>", ""},
    {"", "Animation/Blender", "Animation2", "int", "-1=\"NONE\";<animations>", ""},
    {"", "Animation/Blender", "Set animation", "button", "", ""},
    {"", "Animation/Blender", "Lean1|Lean2", "float", "[-1.0f,1.0f]", ""},
    {"", "Animation/Blender", "Frame1|Frame2|Balance", "float", "[0.0f,1.0f]", ""},
    {"", "Behavior", "AI", "int", "0=PLAYER;1=DIE;2=SHUTDOWN;3=CHARACTER;", ""},
    {"", "Behavior", "Current behavior state", "button", "", ""},
    {"", "Behavior", "Debug properties", "bool", "", ""},
    {"", "Behavior/Properties",
     "WantToRun|WantToFollowTarget|CanFight|CanFightPlayer|CanCombatMove|CanUseVehiclesInCombat|"
     "CanUseCoversInCombat|CanGetOutOfVehicle|CanBeArrested|WantToAttack|WantToUseDeadlyForce|IsScared|WantToFlee|"
     "WantToEnterVehicle|WantToHijackVehicle|CannotLoseTarget",
     "bool", "", ""},
    {"", "Behavior/Properties", "column_16", "int", "", ""},
    {"", "Behavior/Properties",
     "WantToExitVehicle|WantToEjectFromVehicle|WantToDrive|WantToCloseVehicleDoor|DriveReckless|"
     "PerformingOvertakeManeuver|PerformingBumpManeuver|PerformingPitManeuver|PerformingCutoffManeuver|"
     "PerformingLayBackManeuver|PerformingCopStop",
     "bool", "", ""},
    {"", "Behavior/Properties", "column_28", "int", "", ""},
    {"", "Behavior/Properties",
     "WantToTakeCover|WantToCover|IsScripted|ForceScripted|DesignatedDriver|IsHijackable|IsThrowableOutOfVehicle|"
     "CanFlinch|IsKnockOut|IsFallingDown|IsGettingUp|IsBusted|AttackPlayerOnSight|IsWaitinForABeatin",
     "bool", "", ""},
    {"", "Behavior/Properties", "WantToMoveInCover", "float", "[0,2]", "0 left; 2 right; else stop"},
    {"", "Behavior", "Flee", "button", "", ""},
    {"", "Skills", "Health Level|Strength Level|Driving Level|Shooting Level", "int", "[0,10]", ""},
    {"", "Skills",
     "Improve sprint duration|Improve HP capacity|Improve striking damage|Improve damage absorption|"
     "Improve vehicule acceleration|Improve firing weapons accuracy and damage",
     "int", "[0,100]", ""},
    {"P", "Custom", "Hair", "int", "0=short;1=long;", ""},
    {"P", "Shaders", "Lambert power", "float", "[-32,32]", ""},
};

// "X|Y|Z" gives three parts. An empty text gives none, so a row with no names would add no line at
// all rather than a line with an empty name.
std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, '|')) parts.push_back(part);
    return parts;
}

// Only the first occurrence is replaced, which is enough as a range holds a token at most once.
// The npos check is needed because replace throws out_of_range for a position past the end.
std::string Replace(std::string text, const std::string& what, const std::string& with) {
    const size_t at = text.find(what);
    return at == std::string::npos ? text : text.replace(at, what.size(), with);
}

// The golden lines of one page, "group | name | kind | range | description", grouped as the
// page's groups come depth first.
std::vector<std::string> Golden(bool player, const std::map<std::string, std::string>& lists) {
    // The groups in the order the table opens them (a parent before its children).
    std::vector<std::string> order;
    // The order is taken from every row, including those the page at hand leaves out. The first
    // "Misc" row is for the player only; if the guard's order came from its own rows alone,
    // "Misc/Unstuck" would come up before "Misc" and the parent would no longer precede its child.
    for (const Row& row : kContent)
        if (std::find(order.begin(), order.end(), row.group) == order.end()) order.push_back(row.group);
    // The map only collects. It iterates its keys alphabetically, which is not the order of the
    // page, so the lines are read back through the order list below.
    std::map<std::string, std::vector<std::string>> byGroup;
    for (const Row& row : kContent) {
        if ((player && std::string(row.only) == "N") || (!player && std::string(row.only) == "P")) continue;
        std::string range = row.range;
        // The tokens are replaced inside the range, so text around them stays:
        // "0=None;<animations>" becomes "0=None;" followed by the full animation list. A range
        // without a token passes through unchanged.
        for (const auto& [token, text] : lists) range = Replace(range, token, text);
        for (const std::string& name : Split(row.names))
            byGroup[row.group].push_back(std::string(row.group) + " | " + name + " | " + row.kind + " | " + range +
                                         " | " + row.description);
    }
    std::vector<std::string> lines;
    // A group with no row for this page, such as "Misc/Cash" for the guard, gets an empty entry
    // from operator[] here and so adds nothing.
    for (const std::string& group : order) lines.insert(lines.end(), byGroup[group].begin(), byGroup[group].end());
    return lines;
}

// The result is matched against the kind column of the table. A kind outside the four listed comes
// back as "none", which no row uses, so such an entry shows up as a mismatch instead of passing
// unnoticed.
std::string KindOf(const quarra::Tweakable& page, const std::string& name) {
    if (page.isButton(name.c_str())) return "button";
    switch (page.getKind(name.c_str())) {
    case quarra::Tweakable::EK_INT: return "int";
    case quarra::Tweakable::EK_FLOAT: return "float";
    case quarra::Tweakable::EK_BOOL: return "bool";
    case quarra::Tweakable::EK_STRING: return "string";
    default: return "none";
    }
}

// The page's lines in the same form, its groups depth first.
void Walk(const quarra::Tweakable& page, const Group& group, const std::string& path, std::vector<std::string>& out) {
    // A group's own names are written before its children are entered. That is why all of
    // "General" is expected ahead of "General/Gravity", although the table opens Gravity between
    // two General rows.
    for (const auto& name : group.variableNames) {
        const std::string n = name.c_str();
        out.push_back(path + " | " + n + " | " + KindOf(page, n) + " | " + page.getRange(n.c_str()) + " | " +
                      page.getDescription(n.c_str()));
    }
    // The root is walked with an empty path, and the test for it keeps a leading '/' off the top
    // groups: they read "Misc", and their children "Misc/Cash".
    for (const Group& child : group.children)
        Walk(page, child, path.empty() ? std::string(child.name.c_str()) : path + "/" + child.name.c_str(), out);
}

std::vector<std::string> Lines(const quarra::Tweakable& page) {
    std::vector<std::string> lines;
    Walk(page, page.getRoot(), "", lines);
    return lines;
}

// Numbers start at 1 and the entry at index 0 is left out. The lists that offer "nothing" put
// their own choice in front, 0 for "Next action" and -1 for "Animation2", and neither number
// clashes with an animation here.
std::string AnimationPairs() {
    std::string list;
    for (int32_t i = 1; i <= 234; ++i) list += std::to_string(i) + "=" + Anim::kAnimationNames[i] + ";";
    return list;
}

// --- the surroundings ----------------------------------------------------------------------------

// A player, a named guard and two teleports, in a world of object lists.
class DebugPageTest : public leveltest::LevelObjects {
protected:
    DebugPageTest() {
        TakeStandInCalls();
        // One part with two options and option 1 selected. It is the source of the range
        // "0=short;1=long;" in the table and of the pair {"Hair", 1} expected in customParts.
        CustomizationParts() = {{"Hair", {"short", "long"}, 1}};
        player_ = std::make_unique<Player>(false);
        player_->sceneNode = new quarra::CEmptySceneNode(-1);
        player_->flags |= LevelObject::kFlagActive;
        WeaponManager* weapons = WeaponManager::GetInstance();
        weapons->GiveWeapon(*player_->m_weapons, 5, false);
        // The name is what the weapon list shows for the slot, so the player's list is sure to
        // contain "5=Pistol;".
        player_->m_weapons->weapons[5]->name = "Pistol";
        guard_ = MakeCharacter("Guard01");
        // The creation order decides the numbers in the teleporter list: ShopEnter is 0 and
        // ShopExit is 1.
        for (const char* name : {"ShopEnter", "ShopExit"}) {
            teleports_.push_back(std::make_unique<Teleport>(false));
            teleports_.back()->name = name;
            teleports_.back()->sceneNode = new quarra::CEmptySceneNode(-1);
        }
        // Only the second teleport gets a position of its own, so arriving at (700, 800, 9) proves
        // that index 1 was used.
        teleports_[1]->SetPosition(vector3d(700, 800, 9));
        // The player's page comes with the inventory and teleports in place.
        player_->CreateDebugPage();
        TakeStandInCalls();
    }
    // The body empties the objects before it resets the managers and globals the tests have
    // changed. These are shared by the whole process, so whatever stays set here would be seen by
    // the next test.
    ~DebugPageTest() override {
        // A character still on one of the manager's lists has to leave it before it is destroyed,
        // or the list would keep a pointer to a dead object. Those never added have no list and
        // are skipped.
        for (auto& c : characters_)
            if (c->list) manager->RemoveFromList(c.get());
        characters_.clear();
        teleports_.clear();
        player_.reset();
        CustomizationParts().clear();
        // The change test points these at plain integers that only serve as distinct addresses.
        // They must not stay in place for code that would use them as real behaviours.
        BehaviorManager::playerBehavior = BehaviorManager::dieBehavior = nullptr;
        BehaviorManager::shutdownBehavior = BehaviorManager::characterBehavior = nullptr;
        StoryManager::GetInstance()->Reset();
        Player::GetInstance()->Reset();
        WantedLevelManager::GetInstance()->Reset();
        DebugDraw::Clear();
        TakeStandInCalls();
    }

    // The fixture owns the character and the returned pointer stays good until the fixture is
    // destroyed: when the vector grows it moves the unique_ptrs, not the characters. The character
    // is not put on a manager list; a test that needs that adds it itself.
    Character* MakeCharacter(const char* name) {
        characters_.push_back(std::make_unique<Character>(false));
        Character* c = characters_.back().get();
        c->name = name;
        c->sceneNode = new quarra::CEmptySceneNode(-1);
        c->flags |= LevelObject::kFlagActive;
        c->m_weapons = WeaponManager::GetInstance()->AcquireInventory();
        // A behaviour controller is made only if the character came without one, so an existing
        // one is not overwritten.
        if (!c->m_behavior) c->m_behavior = new BehaviorController(c);
        return c;
    }
    // Creates the page on the first call and hands back the same one afterwards. To get a page
    // with fresh starting values, call ReleaseDebugPage first; pointers from earlier calls are
    // then no longer usable.
    CharacterDebugPage* PageOf(Character* c) {
        c->CreateDebugPage();
        return c->m_debuggerPage;
    }

    // Declared first, so it exists before the constructor body makes any scene node and is
    // destroyed after all the other members.
    gametest::DeviceApplication app_;
    std::unique_ptr<Player> player_;
    Character* guard_ = nullptr;
    std::vector<std::unique_ptr<Character>> characters_;
    std::vector<std::unique_ptr<Teleport>> teleports_;
};

// --- content, titles and lifetime ----------------------------------------------------------------

TEST_F(DebugPageTest, ThePlayersAndAnotherCharactersPagesListTheTablesEntriesInOrder) {
    // The weapons the player's inventory holds instances of (a pooled record may hold more
    // than the test gave it), the given one among them.
    std::string weapons;
    // Builds the text the page should show, ids ascending over the 44 slots and empty slots
    // skipped. It reads the real inventory instead of a fixed list because the contents beyond
    // weapon 5 can differ between runs of the fixture.
    for (int32_t id = 0; id < 44; ++id)
        if (const ::Weapon* w = player_->m_weapons->weapons[id]) weapons += std::to_string(id) + "=" + w->name + ";";
    // Guards against an empty comparison: without it, an inventory with no weapons and a page with
    // no choices would agree with each other.
    EXPECT_NE(weapons.find("5=Pistol;"), std::string::npos);
    // One set of lists serves both pages. The guard's weapon choices are thus expected to be the
    // player's weapons too, whereas pressing "Set Weapon" looks in the guard's own inventory, as a
    // later test shows.
    const std::map<std::string, std::string> lists = {
        {"<teleporters>", "0=ShopEnter;1=ShopExit;"},
        {"<weapons>", weapons},
        {"<animations>", AnimationPairs()},
    };
    for (bool player : {true, false}) {
        const std::vector<std::string> got = Lines(*PageOf(player ? player_.get() : guard_));
        const std::vector<std::string> want = Golden(player, lists);
        // The sizes are checked without stopping, and the loop runs to the shorter list, so a
        // missing or extra entry still shows the first line at which the two drift apart.
        EXPECT_EQ(got.size(), want.size()) << (player ? "player" : "guard");
        for (size_t i = 0; i < std::min(got.size(), want.size()); ++i)
            EXPECT_EQ(got[i], want[i]) << (player ? "player" : "guard");
    }

    // The lists the client shows as choices.
    CharacterDebugPage* page = PageOf(guard_);
    const std::string action = page->getRange("Action");
    EXPECT_EQ(std::count(action.begin(), action.end(), ';'), 234);
    // rfind with start position 0 can match only at the very beginning, which makes it a test for
    // a prefix.
    EXPECT_EQ(action.rfind("1=", 0), 0u);
    EXPECT_NE(action.find("234=" + std::string(Anim::kAnimationNames[234]) + ";"), std::string::npos);
    EXPECT_EQ(std::string(page->getRange("Animation2")).rfind("-1=\"NONE\";1=", 0), 0u);
    // stoi reads up to the first character that is no digit, so a text starting "5=Pistol;" gives
    // 5, the id of the first entry.
    EXPECT_EQ(page->weapon, std::stoi(weapons)) << "the first weapon of the list";
    EXPECT_EQ(page->blenderAnimation2, -1);
    EXPECT_EQ(page->healthPercent, 100);
    // The amount the cash buttons add or take away, not the money the player has.
    EXPECT_EQ(page->cash, 15);
    EXPECT_EQ(page->animationTransition, 125);
    EXPECT_EQ(PageOf(player_.get())->customParts,
              (std::vector<std::pair<std::string, int32_t>>{{"Hair", 1}}));
}

TEST_F(DebugPageTest, TitlesAndThePagesLifetime) {
    EXPECT_EQ(PageOf(player_.get())->getName(), "Player");
    EXPECT_EQ(PageOf(guard_)->getName(), "Guard01");
    // The caller owns a target page, while the page from CreateDebugPage is held by the character.
    // Both can exist for one character at the same time, as they do from here on.
    std::unique_ptr<CharacterDebugPage> target(CreateTargetDebugPage(guard_));
    ASSERT_TRUE(target);
    EXPECT_EQ(target->getName(), ">Guard01<");
    std::unique_ptr<CharacterDebugPage> targetPlayer(CreateTargetDebugPage(player_.get()));
    EXPECT_EQ(targetPlayer->getName(), ">Player<");
    Transformation crate(false);
    // Something that is a level object but not a character yields null, the same answer as a null
    // target, so callers need just one check.
    EXPECT_EQ(CreateTargetDebugPage(&crate), nullptr) << "only characters have pages";
    EXPECT_EQ(CreateTargetDebugPage(nullptr), nullptr);

    // An unnamed character is despawned rather than disabled.
    Character* extra = MakeCharacter("");
    EXPECT_TRUE(PageOf(extra)->isButton("Despawn"));
    EXPECT_FALSE(PageOf(extra)->isButton("Disable"));

    // "IsFallingDown" is bound twice: listed once, the second binding edited.
    EXPECT_EQ(PageOf(guard_)->getBinding("IsFallingDown"), &guard_->m_canBeKnockedDown);
    CharacterDebugPage* first = PageOf(guard_);
    EXPECT_EQ(PageOf(guard_), first) << "creating twice keeps the first page";
    // The target page for the same guard is still alive here. The lookup finds the character's own
    // page because the other one is registered with the angle brackets in its title.
    EXPECT_EQ(quarra::Tweakable::find("Guard01"), first);
    guard_->ReleaseDebugPage();
    // Releasing has two effects that belong together: the character's pointer is cleared and the
    // title can no longer be found.
    EXPECT_EQ(guard_->m_debuggerPage, nullptr);
    EXPECT_EQ(quarra::Tweakable::find("Guard01"), nullptr);
    guard_->ReleaseDebugPage();   // twice: harmless
    EXPECT_EQ(guard_->m_debuggerPage, nullptr);

    // "Add tab on spawn": off by default, and never for the player.
    Character* spawned = MakeCharacter("Spawned");
    CreateDebugPageOnSpawn(spawned);
    EXPECT_EQ(spawned->m_debuggerPage, nullptr);
    // This switch is global to the program, so it is put back right after the two calls. Left on,
    // later tests would get pages for characters they spawn.
    gAddTabOnSpawn = true;
    CreateDebugPageOnSpawn(spawned);
    // The fixture gave the player a page already. It is released first, so that the null found at
    // the end means the spawn call made none.
    player_->ReleaseDebugPage();
    CreateDebugPageOnSpawn(player_.get());
    gAddTabOnSpawn = false;
    EXPECT_NE(spawned->m_debuggerPage, nullptr);
    EXPECT_EQ(player_->m_debuggerPage, nullptr);
}

// --- changes -------------------------------------------------------------------------------------

// One change the client makes, on a fresh page of a fresh character (the player's with player).
struct Change {
    // Shown by SCOPED_TRACE with each failure, which is how a failed check inside a lambda is
    // traced to its row.
    const char* what;
    // With true, run receives the fixture's one player, whose state carries over from row to row.
    // With false it receives a newly made character.
    bool player;
    // The fixture is passed by its base type; rows that need more cast it to DebugPageChanges,
    // which holds because the test passes itself.
    std::function<void(DebugPageTest&, Character&, CharacterDebugPage&)> run;
};

// The lambdas reach the fixture through a reference to this class, and C++ does not let a derived
// test use protected members that way. The using-declarations make the few that are needed public.
class DebugPageChanges : public DebugPageTest {
public:
    using DebugPageTest::MakeCharacter;
    using DebugPageTest::player_;
    using DebugPageTest::teleports_;
    // Finds an object by name through the level's object manager. Null means there is none, which
    // is what the rows expect once the test path has been deleted.
    LevelObject* FindAlias(const char* name) { return manager->FindObject(name, false); }
};

TEST_F(DebugPageChanges, EachEntryAppliesItsChangeThroughTheChangeNotice) {
    // Only the addresses matter: four distinct pointers that can be told apart when compared. They
    // are static so the addresses stay good after the test body, until the fixture clears the
    // globals. Nothing may call through them, as there is no Behavior behind them.
    static int tags[4];
    const Behavior* behaviours[4] = {reinterpret_cast<const Behavior*>(&tags[0]),
                                     reinterpret_cast<const Behavior*>(&tags[1]),
                                     reinterpret_cast<const Behavior*>(&tags[2]),
                                     reinterpret_cast<const Behavior*>(&tags[3])};
    // The rows run from top to bottom. Those on the player share one object, so they set what they
    // depend on first or compare with a value read beforehand, as the cash row does.
    const Change changes[] = {
        {"Health percent 0 empties the damage pool too", false,
         [](DebugPageTest&, Character& c, CharacterDebugPage& page) {
             c.m_damagePool = 40;
             EXPECT_TRUE(page.setValue("Health percent", "0"));
             EXPECT_EQ(c.m_health, 0);
             EXPECT_EQ(c.m_damagePool, 0);
         }},
        {"Health percent 50 of 150 gives 75, the pool kept", false,
         [](DebugPageTest&, Character& c, CharacterDebugPage& page) {
             // The percentage applies to the character's own maximum: 150 * 50 / 100 = 75. A
             // maximum other than 100 is what tells this apart from storing the percentage itself.
             c.m_maxHealth = 150;
             c.m_damagePool = 40;
             page.setValue("Health percent", "50");
             EXPECT_EQ(c.m_health, 75);
             EXPECT_EQ(c.m_damagePool, 40);
             EXPECT_TRUE(TakeStandInCalls().empty()) << "only the player's bar blinks";
         }},
        {"the player's health bar blinks", true,
         [](DebugPageTest&, Character& c, CharacterDebugPage& page) {
             page.setValue("Health percent", "50");
             // Half gives 150, so the player's maximum at this point is 300.
             EXPECT_EQ(c.m_health, 150);
             EXPECT_EQ(TakeStandInCalls(), std::vector<std::string>{"CHudManager::FlashHealthBar 1"});
         }},
        {"Can despawn sets and clears object flag bit 7", false,
         [](DebugPageTest&, Character& c, CharacterDebugPage& page) {
             // Read before the change, so the two checks also prove that no other bit moves. Bit 7
             // is 0x80.
             const uint32_t others = c.flags;
             page.setValue("Can despawn", "true");
             EXPECT_EQ(c.flags, others | 0x80u);
             page.setValue("Can despawn", "false");
             EXPECT_EQ(c.flags, others);
         }},
        {"Guard zone radius without a path posts the guard where it stands", false,
         [](DebugPageTest&, Character& c, CharacterDebugPage& page) {
             if (!c.m_post) c.m_post = new Transformation(true);
             c.SetPosition(vector3d(300, 400, 5));
             c.m_stayWithinZone = true;
             // Both radii matter. For a zone of 1500 the default of 1000 is too short, so
             // detection goes from 900 to 1500. For a zone of 500 the default is long enough and
             // detection is left alone; it stays at 1500 and does not drop back to 1000 or 900.
             c.m_defaultGuardDetectionRadius = 1000.0f;
             c.m_guardDetectionRadius = 900.0f;
             page.setValue("Guard zone radius", "1500");
             EXPECT_EQ(c.m_post->GetPosition(), vector3d(300, 400, 5));
             EXPECT_FALSE(c.m_stayWithinZone);
             EXPECT_EQ(c.m_guardZoneRadius, 1500.0f);
             EXPECT_EQ(c.m_guardDetectionRadius, 1500.0f) << "the default detection is below the zone";
             page.setValue("Guard zone radius", "500");
             EXPECT_EQ(c.m_guardDetectionRadius, 1500.0f) << "the default reaches past 500: kept";
         }},
        {"Guard zone radius with a path leaves the post", false,
         [](DebugPageTest&, Character& c, CharacterDebugPage& page) {
             if (!c.m_post) c.m_post = new Transformation(true);
             Path path(false);
             path.AddPoint(vector3d(1, 2, 3));
             c.m_path = &path;
             // The post is put somewhere other than the character, so it would show if the change
             // moved it there.
             c.m_post->SetPosition(vector3d(9, 9, 9));
             c.SetPosition(vector3d(300, 400, 5));
             c.m_stayWithinZone = true;
             page.setValue("Guard zone radius", "1500");
             EXPECT_EQ(c.m_post->GetPosition(), vector3d(9, 9, 9));
             EXPECT_TRUE(c.m_stayWithinZone);
             EXPECT_EQ(c.m_guardZoneRadius, 1500.0f);
             // The path lives on this lambda's stack while the character lives until the fixture
             // ends, so the pointer has to be taken back before returning.
             c.m_path = nullptr;
         }},
        {"Set position and Get position", false,
         [](DebugPageTest&, Character& c, CharacterDebugPage& page) {
             // Writing the fields directly does not move the character; the coordinates take
             // effect when "Set position" is pressed.
             page.x = 10;
             page.y = -20;
             page.z = 30;
             EXPECT_TRUE(page.press("Set position"));
             EXPECT_EQ(c.GetPosition(), vector3d(10, -20, 30));
             c.SetPosition(vector3d(4, 5, 6));
             page.press("Get position");
             EXPECT_EQ(vector3d(page.x, page.y, page.z), vector3d(4, 5, 6));
         }},
        {"Set player path with loop, reverse and wait", false,
         [](DebugPageTest& t, Character& c, CharacterDebugPage& page) {
             Path path(false);
             for (int i = 0; i < 3; ++i) path.AddPoint(vector3d(float(100 * i), 0, 0));
             static_cast<DebugPageChanges&>(t).player_->m_path = &path;
             page.setValue("Loop path", "true");
             page.setValue("Reverse path", "true");
             page.setValue("Wait timer", "500");
             page.press("Set player path");
             EXPECT_EQ(c.m_path, &path);
             EXPECT_TRUE(c.m_pathLoop);
             EXPECT_TRUE(c.m_pathPingPong);
             EXPECT_EQ(c.m_pathWait, 500);
             // Written straight to the field, with reverse still on. The next press reads both
             // fields anew, and with loop off the back-and-forth flag goes off as well.
             page.loopPath = false;
             page.press("Set player path");
             EXPECT_FALSE(c.m_pathPingPong) << "reverse only with loop";
             // With loop switched on again, only the number of points is left as a reason for
             // m_pathLoop to be false.
             Path one(false);
             one.AddPoint(vector3d(1, 1, 1));
             static_cast<DebugPageChanges&>(t).player_->m_path = &one;
             page.loopPath = true;
             page.press("Set player path");
             EXPECT_FALSE(c.m_pathLoop) << "a one-point path never loops";
             page.press("Remove path");
             EXPECT_EQ(c.m_path, nullptr);
             static_cast<DebugPageChanges&>(t).player_->m_path = nullptr;
         }},
        {"WantToMoveInCover at 0, 2 and 1", false,
         [](DebugPageTest&, Character& c, CharacterDebugPage& page) {
             const struct {
                 const char* value;
                 // The expected code is not the value itself: 0 gives 1, 2 gives 2, and anything
                 // between gives 0, the stop. The row with 0.5 shows that values are not rounded
                 // to the nearest end.
                 int32_t request;
             } moves[] = {{"0", 1}, {"2", 2}, {"1", 0}, {"0.5", 0}};
             for (const auto& m : moves) {
                 page.setValue("WantToMoveInCover", m.value);
                 EXPECT_EQ(c.m_coverMoveRequest, m.request) << m.value;
             }
         }},
        {"mirrored want flags go through SetProperty", false,
         [](DebugPageTest&, Character& c, CharacterDebugPage& page) {
             const struct {
                 const char* name;
                 // The property id under which the same wish is read back with GetValue. Going
                 // through the id proves that the change reached the property and not just the
                 // bound flag.
                 int32_t id;
             } flags[] = {{"WantToAttack", 146}, {"WantToTakeCover", 147}, {"WantToCover", 152},
                          {"WantToUseDeadlyForce", 145}, {"WantToFlee", 160}, {"WantToDrive", 155}};
             for (const auto& f : flags) {
                 page.setValue(f.name, "true");
                 EXPECT_EQ(c.GetValue(f.id), 1) << f.name;
                 page.setValue(f.name, "false");
                 EXPECT_EQ(c.GetValue(f.id), 0) << f.name;
             }
         }},
        {"AI switches to each behaviour", false,
         [&behaviours](DebugPageTest&, Character& c, CharacterDebugPage& page) {
             // Counts down so that the loop ends on behaviour 0. The value 7 afterwards matches no
             // behaviour, and index 0 still being active shows it changed nothing.
             for (int32_t i = 3; i >= 0; --i) {
                 page.setValue("AI", std::to_string(i).c_str());
                 EXPECT_EQ(c.getBehavior()->GetBehavior(), behaviours[i]) << i;
             }
             page.setValue("AI", "7");
             EXPECT_EQ(c.getBehavior()->GetBehavior(), behaviours[0]) << "no behaviour of that index";
         }},
        {"Inflate, Deflate and Reflate", false,
         [](DebugPageTest&, Character& c, CharacterDebugPage& page) {
             const struct {
                 const char* button;
                 quarra::quaternion rotation;
             } scales[] = {{"Inflate", quarra::quaternion(1, 1, 1, 1)},
                           {"Deflate", quarra::quaternion(0.1f, 0.1f, 0.1f, 0.1f)},
                           {"Reflate", quarra::quaternion(0, 0, 0, 1)}};
             for (const auto& s : scales) {
                 page.press(s.button);
                 const quarra::quaternion& q = c.sceneNode->getRotation();
                 EXPECT_EQ(vector3d(q.X, q.Y, q.Z), vector3d(s.rotation.X, s.rotation.Y, s.rotation.Z)) << s.button;
                 EXPECT_EQ(q.W, s.rotation.W) << s.button;
             }
             // The three buttons act through the node's rotation, so the scale is still one after
             // all of them.
             EXPECT_EQ(c.sceneNode->getScale(), vector3d(1, 1, 1));
         }},
        {"Rep level takes the level's respect", true,
         [](DebugPageTest& t, Character&, CharacterDebugPage& page) {
             Player* p = static_cast<DebugPageChanges&>(t).player_.get();
             // Starts from another level, so that taking the respect of level 3 is a real change.
             p->setLevel(7, false);
             page.setValue("Rep level", "3");
             EXPECT_EQ(p->getRespect(), StoryManager::GetInstance()->GetLevelValue(3));
         }},
        {"the cash and medkit buttons", true,
         [](DebugPageTest& t, Character&, CharacterDebugPage& page) {
             Player* p = static_cast<DebugPageChanges&>(t).player_.get();
             // The starting sum is read because earlier rows may have altered it. Setting "Cash"
             // to 40 only sets the amount; the player's money moves when a button is pressed.
             const int32_t cash = p->getCash();
             page.setValue("Cash", "40");
             page.press("Add cash");
             EXPECT_EQ(p->getCash(), cash + 40);
             page.press("Sub cash");
             EXPECT_EQ(p->getCash(), cash);
             PlayerPower* medkit = p->getPower(0);
             const int32_t charges = medkit->charges;
             TakeStandInCalls();
             page.press("Add medkit");
             EXPECT_EQ(medkit->charges, charges + 1);
             EXPECT_EQ(TakeStandInCalls(), std::vector<std::string>{"CHudManager::FlashHealthBar 1"});
             // Pressed twice to reach the floor. From 0 charges the sequence is 1, 0, 0, and from
             // 3 it is 4, 3, 2, which is max(0, charges - 1) in both cases.
             page.press("Sub medkit");
             page.press("Sub medkit");
             EXPECT_EQ(medkit->charges, std::max(0, charges - 1));
         }},
        {"Flee scares and wants to flee", false,
         [](DebugPageTest&, Character& c, CharacterDebugPage& page) {
             page.press("Flee");
             EXPECT_TRUE(c.m_isScared);
             EXPECT_EQ(c.GetValue(160), 1);
             // Property 146 is "WantToAttack" in the flags row above. It is set here so that going
             // back to the post has something to clear.
             c.SetProperty(146, 1);
             page.press("Go back to post");
             EXPECT_EQ(c.GetValue(146), 0);
         }},
        {"the small buttons: actor alias, release, sandbox and the print requests", false,
         [](DebugPageTest& t, Character& c, CharacterDebugPage& page) {
             page.press("Make actor");
             EXPECT_EQ(static_cast<DebugPageChanges&>(t).FindAlias("actor_0"), &c);
             page.press("Release");
             EXPECT_NE(c.flags & 0x800u, 0u);
             page.press("Sandbox");
             EXPECT_EQ(c.GetPosition(), vector3d(-120000, 30000, 511));
             TakeStandInCalls();
             page.press("Print");
             page.press("Targets");
             EXPECT_EQ(TakeStandInCalls(), (std::vector<std::string>{"BehaviorController::RequestPrint Case",
                                                                     "Character::RequestTargetsPrint Case"}));
             EXPECT_FALSE(c.m_debugSwitches[CharacterDebugPage::kSwitchAI]) << "switched back off";
             EXPECT_FALSE(c.m_debugProperties);
         }},
        {"Invulnerable keeps only the player from falls and flinches", false,
         [](DebugPageTest& t, Character& c, CharacterDebugPage& page) {
             page.setValue("Invulnerable", "true");
             EXPECT_TRUE(c.m_invulnerable);
             EXPECT_TRUE(c.m_canBeKnockedDown);
             EXPECT_TRUE(c.m_canFlinch);
             // The row's own character is an ordinary one and keeps both abilities. The player is
             // then fetched separately, and CreateDebugPage makes sure it has a page, doing
             // nothing if there is one.
             Player& p = *static_cast<DebugPageChanges&>(t).player_;
             p.CreateDebugPage();
             p.m_debuggerPage->setValue("Invulnerable", "true");
             EXPECT_FALSE(p.m_canBeKnockedDown);
             EXPECT_FALSE(p.m_canFlinch);
             p.m_debuggerPage->setValue("Invulnerable", "false");
             EXPECT_TRUE(p.m_canBeKnockedDown);
             EXPECT_TRUE(p.m_canFlinch);
         }},
        {"a skill level and its improvements", true,
         [](DebugPageTest& t, Character&, CharacterDebugPage& page) {
             Player& p = *static_cast<DebugPageChanges&>(t).player_;
             // The index is the improvement's place in the "Skills" list, counted from 0: 2 is
             // striking damage and 3 damage absorption. Both belong to strength, so changing that
             // level must apply them again with the values kept on the page.
             page.improvements[2] = 30;
             page.improvements[3] = 60;
             TakeStandInCalls();
             page.setValue("Strength Level", "4");
             EXPECT_EQ(p.m_upgrades->levels["strength"], 4);
             EXPECT_EQ(TakeStandInCalls(), (std::vector<std::string>{"Upgrades::Apply strength",
                                                                     "Upgrades::ApplyImprovement strength 2 30",
                                                                     "Upgrades::ApplyImprovement strength 3 60"}));
             // An improvement changed by itself applies only itself: index 4 goes to driving with
             // 45, and the level is not applied again.
             page.setValue("Improve vehicule acceleration", "45");
             EXPECT_EQ(TakeStandInCalls(), std::vector<std::string>{"Upgrades::ApplyImprovement driving 4 45"});
         }},
        {"a custom part applies its option and the zone's light again", true,
         [](DebugPageTest&, Character&, CharacterDebugPage& page) {
             // The part starts on option 1, so 0 is a real change. The order of the two calls is
             // checked as well: the option first, then the light.
             page.setValue("Hair", "0");
             EXPECT_EQ(TakeStandInCalls(),
                       (std::vector<std::string>{"Customization::Apply Hair 0", "Character::ApplyZoneMultilight"}));
         }},
        {"wanted level, unlimited ammunition, accuracy and mass", true,
         [](DebugPageTest&, Character& c, CharacterDebugPage& page) {
             page.setValue("Wanted level", "3");
             EXPECT_EQ(WantedLevelManager::GetInstance()->GetLevel(), 3);
             page.setValue("Unlimited ammo", "true");
             EXPECT_TRUE(WeaponManager::HasUnlimitedAmmo(*c.m_weapons));
             page.setValue("Unlimited ammo", "false");
             EXPECT_FALSE(WeaponManager::HasUnlimitedAmmo(*c.m_weapons));
             page.setValue("Weapon accuracy", "75");
             // The entry is a percentage of accuracy while the character stores a spread that
             // shrinks as accuracy grows: 1 - 75 / 100 = 0.25.
             EXPECT_FLOAT_EQ(c.m_accuracyScale, 0.25f);
             page.setValue("Mass", "1.5");
             EXPECT_EQ(c.m_mass, 1.5f);
             EXPECT_TRUE(c.m_massDirty);
         }},
        {"Vertical lifts or lowers the node by ten times the movement scale, Reset snaps again", false,
         [](DebugPageTest&, Character& c, CharacterDebugPage& page) {
             c.sceneNode->setPosition(vector3d(0, 0, 100));
             page.setValue("Movement scale", "3");
             // Only the sign of the value counts, not its size. With a scale of 3 each change
             // moves the node by 10 * 3 = 30, so 0.2 lifts it from 100 to 130, then -1 and -0.5
             // lower it to 100 and 70.
             page.setValue("Vertical", "0.2");
             EXPECT_EQ(c.sceneNode->getPosition().Z, 130.0f);
             EXPECT_FALSE(c.m_snapToGround);
             page.setValue("Vertical", "-1");
             page.setValue("Vertical", "-0.5");
             EXPECT_EQ(c.sceneNode->getPosition().Z, 70.0f);
             page.setValue("Vertical", "0");
             EXPECT_EQ(c.sceneNode->getPosition().Z, 70.0f) << "0 only stops the snapping";
             page.press("Reset");
             EXPECT_EQ(page.vertical, 0.0f);
             EXPECT_TRUE(c.m_snapToGround);
         }},
        {"Add waypoint collects the player's places on one shared test path, Delete path removes it", true,
         [](DebugPageTest& t, Character& c, CharacterDebugPage& page) {
             auto& test = static_cast<DebugPageChanges&>(t);
             // Two presses at different places. The second must extend the path made by the first,
             // so two points are expected, and the one at index 1 has X = 20.
             for (float x : {10.0f, 20.0f}) {
                 c.SetPosition(vector3d(x, 0, 0));
                 page.press("Add waypoint");
             }
             Path* path = dynamic_cast<Path*>(test.FindAlias("TestPath"));
             ASSERT_NE(path, nullptr);
             EXPECT_EQ(c.m_path, path);
             ASSERT_EQ(path->GetPointCount(), 2);
             vector3d second;
             path->GetPoint(1, second);
             EXPECT_EQ(second.X, 20.0f);
             page.press("Delete path");
             EXPECT_EQ(c.m_path, nullptr);
             EXPECT_EQ(test.FindAlias("TestPath"), nullptr);
             page.press("Delete path");   // nothing left to delete
         }},
        {"Set Weapon keeps the weapon held before the first choice", false,
         [](DebugPageTest&, Character& c, CharacterDebugPage& page) {
             WeaponManager::GetInstance()->GiveWeapon(*c.m_weapons, 5, false);
             // Weapon 1 is in hand, and -1 below means that nothing has been saved yet. The first
             // press saves 1. By the second press weapon 5 is in hand, but the saved id is taken
             // already and must stay 1.
             c.m_weaponIndex = 1;
             c.m_savedWeaponId = -1;
             page.weapon = 5;
             page.press("Set Weapon");
             EXPECT_EQ(c.m_savedWeaponId, 1);
             c.m_weaponIndex = 5;
             page.press("Set Weapon");
             EXPECT_EQ(c.m_savedWeaponId, 1) << "only the first time";
         }},
        {"the animation scale and transition reach the animator", false,
         [](DebugPageTest&, Character& c, CharacterDebugPage& page) {
             page.setValue("Animation scale", "2.5");
             page.setValue("Animation transition", "300");
             EXPECT_EQ(c.m_animator.m_speedFactor, 2.5f);
             EXPECT_EQ(c.m_animator.m_defaultBlend, 300);
             // A reset has to restore both sides, the animator and the number shown on the page,
             // or the page would show a value that is no longer in force.
             page.press("Reset animation scale");
             page.press("Reset animation transition");
             EXPECT_EQ(c.m_animator.m_speedFactor, 1.0f);
             EXPECT_EQ(c.m_animator.m_defaultBlend, 125);
             EXPECT_EQ(page.animationScale, 1.0f);
             EXPECT_EQ(page.animationTransition, 125);
         }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        // The pointers are put back before every row. Their order is that of the "AI" choices, 0
        // player, 1 die, 2 shutdown, 3 character, which lets the AI row use its index for both.
        for (int32_t i = 0; i < 4; ++i) {
            Behavior** slot[4] = {&BehaviorManager::playerBehavior, &BehaviorManager::dieBehavior,
                                        &BehaviorManager::shutdownBehavior, &BehaviorManager::characterBehavior};
            *slot[i] = const_cast<Behavior*>(behaviours[i]);
        }
        Character* c = change.player ? static_cast<Character*>(player_.get()) : MakeCharacter("Case");
        // The player still has the page of the fixture or of an earlier row. Releasing it makes
        // PageOf build a new one whose values start from the character's present state.
        c->ReleaseDebugPage();
        CharacterDebugPage* page = PageOf(c);
        // Drops what making the character and its page recorded, so a row that checks the recorded
        // calls sees only those of its own change.
        TakeStandInCalls();
        change.run(*this, *c, *page);
    }
}

TEST_F(DebugPageChanges, DisableAndDespawnTakeTheCharacterAwayAndReleaseItsPage) {
    // The empty name picks the other wording of the same button: *name is the terminating zero
    // then, and "Despawn" is pressed.
    for (const char* name : {"Guard02", ""}) {
        Character* c = MakeCharacter(name);
        manager->AddToList(c, 0);
        CharacterDebugPage* page = PageOf(c);
        ASSERT_TRUE(page->press(*name ? "Disable" : "Despawn"));
        // The press released the page, so the local pointer is no longer usable from here on and
        // the check goes through the character.
        EXPECT_EQ(c->m_debuggerPage, nullptr) << name;
        // The removal is only pending. The character itself still exists, is owned by the fixture
        // and can be looked at.
        EXPECT_TRUE(manager->IsPendingDeletion(c)) << name;
    }
}

TEST_F(DebugPageChanges, WeaponAndTeleporterIndicesOutsideTheirListsAreIgnored) {
    CharacterDebugPage* page = PageOf(player_.get());
    WeaponInventory& inventory = *player_->m_weapons;
    ::Weapon* held = inventory.weapons[5];
    ASSERT_NE(held, nullptr);
    // A known starting value, so that an ignored change (still 7) can be told from an applied one
    // (321).
    held->pelletDamage = 7;
    // A weapon the inventory does not hold (the pooled inventory may keep others from earlier
    // holders).
    int32_t absent = -1;
    for (int32_t i = 0; i < 44 && absent < 0; ++i)
        if (i != 5 && !inventory.weapons[i]) absent = i;
    ASSERT_GE(absent, 0);
    // The valid ids are 0 to 43, so 44 is the first one past the end. The valid case comes last on
    // purpose: it changes the damage to 321, and every case before it relies on still finding 7.
    const struct {
        int32_t weapon;
        bool applies;
    } cases[] = {{-1, false}, {44, false}, {1000000, false}, {absent, false}, {5, true}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.weapon);
        // Assigned directly, since the point is a number that is not among the choices of the
        // list.
        page->weapon = k.weapon;
        // Made anew for each case, so that the message looked for below can only come from this
        // case's presses.
        gametest::LogCapture log;
        page->setValue("Set Dammage", "321");
        page->press("Add Ammo");
        page->press("Unlock Weapon");
        page->press("Lock Weapon");
        EXPECT_EQ(held->pelletDamage, k.applies ? 321 : 7);
        // The log must mention a weapon exactly when the index is refused: silence for an ignored
        // index fails, and so does a complaint about weapon 5.
        EXPECT_EQ(log.text().find("weapon") != std::string::npos, !k.applies) << log.text();
    }
    // An NPC's page selects from its own inventory.
    CharacterDebugPage* guardPage = PageOf(guard_);
    // Weapon 5 is on offer in the list but was given to the player alone, so this is a choice the
    // guard cannot carry out.
    guardPage->weapon = 5;
    gametest::LogCapture log;
    guardPage->press("Set Weapon");
    EXPECT_NE(log.text().find("Set Weapon: weapon 5 is not in the inventory"), std::string::npos) << log.text();

    // The teleporter list: the second teleport, then indices past either end.
    player_->SetPosition(vector3d(1, 2, 3));
    // With two teleports the valid numbers are 0 and 1, so 2 is the first one past the end. The
    // player must stay exactly where it was put.
    for (int32_t index : {-1, 2, 100}) {
        page->teleporter = index;
        page->press("To teleporter");
        EXPECT_EQ(player_->GetPosition(), vector3d(1, 2, 3)) << index;
    }
    page->setValue("Teleporters", "1");
    page->press("To teleporter");
    EXPECT_EQ(player_->GetPosition(), vector3d(700, 800, 9));
}

TEST_F(DebugPageChanges, TheUnstuckButtonsTakeTheNearestPlaceOfTheirKind) {
    // One triangle per kind along x, and a second road triangle nearer the character.
    leveltest::Level level;
    leveltest::Builder b(level);
    b.Sector();
    // The loop number serves as the triangle's kind, its distance along x and its height, so a
    // wrong choice shows in both X and Z.
    for (int kind = 0; kind < 8; ++kind) {
        const int x = 1000 * (kind + 1);
        // The centre of these corners is (x + 100, 100, 10 * kind), as (x + x + 300 + x) / 3 = x +
        // 100 and (0 + 0 + 300) / 3 = 100. For the park, kind 2, that is (3100, 100, 20).
        const int p0[3] = {x, 0, 10 * kind}, p1[3] = {x + 300, 0, 10 * kind}, p2[3] = {x, 300, 10 * kind};
        b.Triangle(kind, p0, p1, p2);
    }
    // Its centre is (-500, 100, 0), about 510 from the origin, against about 1105 for the first
    // road triangle. It is added last, so taking the first match instead of the nearest would
    // fail.
    const int n0[3] = {-600, 0, 0}, n1[3] = {-300, 0, 0}, n2[3] = {-600, 300, 0};
    b.Triangle(0, n0, n1, n2);
    b.OneLeaf();
    PhysicMgr nav;
    ASSERT_TRUE(leveltest::Read(nav, level));
    leveltest::ScopedInstance scoped(nav);

    Character* c = MakeCharacter("Stuck");
    CharacterDebugPage* page = PageOf(c);
    // The position in this array is the kind given to the triangles above, so the order must not
    // change on its own.
    const char* buttons[8] = {"Teleport to road",         "Teleport to sidewalk",
                              "Teleport to park",         "Teleport to building",
                              "Teleport to intersection", "Teleport to intersection center",
                              "Teleport to water",        "Teleport to death water"};
    for (int kind = 0; kind < 8; ++kind) {
        // Each press moves the character, and the nearest place depends on where it stands.
        // Without this the later buttons would be measured from the previous target.
        c->SetPosition(vector3d(0, 0, 0));
        ASSERT_TRUE(page->press(buttons[kind]));
        const float x = 1000.0f * float(kind + 1);
        const vector3d want = kind == 0 ? vector3d(-500, 100, 0) : vector3d(x + 100, 100, 10.0f * float(kind));
        EXPECT_NEAR(c->GetPosition().X, want.X, 1.0f) << buttons[kind];
        EXPECT_NEAR(c->GetPosition().Y, want.Y, 1.0f) << buttons[kind];
        EXPECT_NEAR(c->GetPosition().Z, want.Z, 1.0f) << buttons[kind];
    }

    // A seated character leaves its vehicle first.
    TestVehicle car;
    car.SetSeatCount(1);
    characterkit::Seat(c, &car, 0);
    page->press("Teleport to park");
    EXPECT_FALSE(c->isSeated());
    // Both ends of the link must be cleared. A seat that still named the character would count as
    // taken.
    EXPECT_EQ(car.GetSeat(0)->occupant, nullptr);
    EXPECT_NEAR(c->GetPosition().X, 3100.0f, 1.0f);
    // The vehicle is a local and is gone before the fixture destroys the character, so no pointer
    // to it may remain.
    c->m_currentVehicle = nullptr;
}

// --- animation buttons on a bound character -------------------------------------------------------

class Walker : public Character {
public:
    // Lets the rig template build its character without arguments.
    Walker() : Character(false) {}
};

class DebugPageAnimation : public animatorkit::CharacterRig<Walker> {
protected:
    // The page goes first because its bindings point into the character, which the base class then
    // takes apart.
    void TearDown() override {
        c_.ReleaseDebugPage();
        animatorkit::CharacterRig<Walker>::TearDown();
    }
    // Ends the whole-body animation as the animator does when its clip runs out.
    void EndWholeBody() {
        // Taken as a copy, because the handler may start the next animation on this same channel
        // while it is still reading the one that ended.
        const AnimationChannel channel = c_.m_animator.m_channel[0];
        // A null handler would crash on the call. The assertion only leaves this helper, so the
        // test goes on and its next check fails as well.
        ASSERT_NE(channel.endHandler, nullptr);
        channel.endHandler(&c_, channel);
    }
};

TEST_F(DebugPageAnimation, ActionsAndThePlayersListPlayWhatTheSetMaps) {
    c_.CreateDebugPage();
    CharacterDebugPage& page = *c_.m_debuggerPage;
    // The set has to map Walk and Run, or the checks below would prove nothing. A negative clip
    // number means the action is not mapped.
    ASSERT_GE(c_.m_animator.getClip(Anim::Walk), 0);
    ASSERT_GE(c_.m_animator.getClip(Anim::Run), 0);

    // "Action" with a "Next action" queued on its layer.
    page.setValue("Next action", std::to_string(Anim::Reload).c_str());
    page.setValue("Action", std::to_string(Anim::Walk).c_str());
    EXPECT_TRUE(c_.m_animator.isPlaying(Anim::Walk));
    // Both outcomes are accepted: the queued action may have started already, or it may still wait
    // in slot 1.
    EXPECT_TRUE(c_.m_animator.isPlaying(Anim::Reload) || c_.m_animator.m_queued[1].logical == Anim::Reload);
    // An action the set does not map plays nothing.
    page.setValue("Action", std::to_string(Anim::Climb).c_str());
    EXPECT_TRUE(c_.m_animator.isPlaying(Anim::Walk));

    // The AnimPlayer's list: unmapped entries are not added; each end starts the next, the idle
    // after the last.
    for (int32_t index : {Anim::Run, Anim::Climb, Anim::Walk}) {
        page.setValue("Animation", std::to_string(index).c_str());
        page.press("Add animation");
    }
    // The unmapped Climb was dropped when it was added, so playing the list never meets an entry
    // without a clip, and the order of the others is kept.
    EXPECT_EQ(page.animationList, (std::vector<int32_t>{Anim::Run, Anim::Walk}));
    page.press("Play animations");
    EXPECT_TRUE(c_.m_animator.isPlaying(Anim::Run));
    // No time passes in this test, so the end of each clip is triggered by hand. Two ends lead
    // from Run to Walk and from Walk to the idle.
    EndWholeBody();
    EXPECT_TRUE(c_.m_animator.isPlaying(Anim::Walk));
    EndWholeBody();
    EXPECT_TRUE(c_.m_animator.isPlaying(Anim::Idle));
    page.press("Clear animations");
    EXPECT_TRUE(page.animationList.empty());
}

// --- overlays -------------------------------------------------------------------------------------

class DebugOverlays : public DebugPageTest {};

// A line is stored as two points, so the number of points is twice the number of lines.
size_t LineCount() {
    return DebugDraw::GetPointCount() / 2;
}

TEST_F(DebugOverlays, EachSwitchDrawsItsLinesAndNoneDrawsNothing) {
    Character* c = MakeCharacter("Drawn");
    Character* other = MakeCharacter("Other");
    c->SetPosition(vector3d(100, 200, 0));
    other->SetPosition(vector3d(900, 200, 0));
    c->m_moveTarget = other;
    c->m_followTarget = other;
    c->m_hasDestination = true;
    c->m_destination = vector3d(500, 500, 0);
    c->m_weaponUseTime = 1;
    c->m_aimAngles[2] = 1.0f;
    c->m_aimAngles[6] = 1.0f;
    c->m_guardZoneRadius = 800;
    c->m_guardDetectionRadius = 600;
    c->m_guardProximityRadius = 200;
    c->m_guardDetectionAngle = 45;
    c->m_target = other;
    player_->SetPosition(vector3d(50000, 0, 0));   // far out of the guard's sight
    // The last argument says whether the shot hit. One of each is recorded, the miss first, and
    // the colours and end points checked below rely on that order.
    c->addDebugShot(vector3d(0, 0, 0), vector3d(10, 0, 0), false);
    c->addDebugShot(vector3d(0, 0, 0), vector3d(0, 30, 0), true);
    // The bytes run alpha, blue, green, red from the highest down, which is why red ends in ff.
    // ToColour converts them before the comparison.
    const uint32_t white = 0xffffffffu, red = 0xff0000ffu, green = 0xff00ff00u, blue = 0xffff0000u;
    const struct {
        int32_t sw;
        // The sums spell out the parts, with a circle counting as 360 lines. The general switch
        // gives 3 + 2 + 360 + 2 = 367 and the guard switch 1080 + 2 + 1 = 1083.
        size_t lines;
        // The colours of the leading lines only, in drawing order. An empty list leaves the
        // colours of that switch unchecked.
        std::vector<uint32_t> firstColours;
    } cases[] = {
        // Three axes, the move and follow targets, the destination's circle, the two aim lines.
        {CharacterDebugPage::kSwitchGeneral, 3 + 2 + 360 + 2, {red, green, blue, white, white}},
        // The shots: a miss in white, a hit in red.
        {CharacterDebugPage::kSwitchWeapon, 2, {white, red}},
        {CharacterDebugPage::kSwitchSweetSpot, 2 * 360, {}},
        // Zone, detection and proximity circles, the cone's two sides and the line to the target.
        {CharacterDebugPage::kSwitchGuard, 3 * 360 + 2 + 1, {green}},
    };
    // A switch left on from the character's setup would add lines to every count below.
    for (bool& on : c->m_debugSwitches) on = false;
    DebugDraw::Clear();
    c->refreshState();
    EXPECT_EQ(LineCount(), 0u) << "every switch off";
    // The followed path, drawn only while there is one.
    c->m_debugSwitches[CharacterDebugPage::kSwitchPath] = true;
    c->refreshState();
    EXPECT_EQ(LineCount(), 0u) << "no path";
    Path path(false);
    path.AddPoint(vector3d(0, 0, 0));
    path.AddPoint(vector3d(100, 0, 0));
    c->m_path = &path;
    // The drawing was empty before this call, so any line now comes from the path.
    c->refreshState();
    EXPECT_GT(LineCount(), 0u) << "a path";
    // Removed before the other switches are tried, and because the path is a local that is gone
    // before the character is.
    c->m_path = nullptr;
    c->m_debugSwitches[CharacterDebugPage::kSwitchPath] = false;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.sw);
        // Switched on for a single refresh and off again below, with the drawing cleared in
        // between, so the counts of the cases do not add up.
        c->m_debugSwitches[k.sw] = true;
        DebugDraw::Clear();
        c->refreshState();
        c->m_debugSwitches[k.sw] = false;
        EXPECT_EQ(LineCount(), k.lines);
        const auto& colours = DebugDraw::GetColours();
        // Colours are stored per point, so line i starts at 2 * i. The second condition keeps the
        // loop inside the array when fewer lines than expected were drawn.
        for (size_t i = 0; i < k.firstColours.size() && 2 * i < colours.size(); ++i)
            EXPECT_EQ(colours[2 * i], DebugDraw::ToColour(k.firstColours[i])) << i;
    }
    // The miss drawn 5000 long, the hit to where it hit.
    EXPECT_EQ(c->m_debugLines[1][0], vector3d(5000, 0, 0));
    // Index 1 holds the end points, one per shot in the order recorded. The miss given as (10, 0,
    // 0) is stretched to 5000 along its direction, while the hit keeps the point it was given.
    EXPECT_EQ(c->m_debugLines[1][1], vector3d(0, 30, 0));
    // "Debug weapon" switched on at the page clears the recorded shots.
    CharacterDebugPage* page = PageOf(c);
    page->setValue("Debug weapon", "true");
    // The lines and the hit flags describe the same shots by position, so they have to be emptied
    // together.
    EXPECT_TRUE(c->m_debugLines[0].empty());
    EXPECT_TRUE(c->m_debugShotHits.empty());
}

}  // namespace
