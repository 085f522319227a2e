// The character's debugger page: its content, group by group, and what each change does.
#include "Game/Varkon/CharacterDebugPage.h"

#include "Core/Application.h"
#include "Core/StandInCalls.h"
#include "Game/AI/BehaviorController.h"
#include "Game/AI/BehaviorManager.h"
#include "Game/AI/WantedLevelManager.h"
#include "Game/Camera/CameraManager.h"
#include "Game/HUD/HudManager.h"
#include "Game/Menus/ShopManager.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Story/StoryManager.h"
#include "Game/Varkon/AnimationIndex.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/CharacterShading.h"
#include "Game/Varkon/CharacterValues.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/PlayerPower.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/Weapon/Weapon.h"
#include "Game/Weapon/WeaponManager.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/Path.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"
#include "Game/World/Teleport.h"
#include "Game/World/Transformation.h"

#include "kzf/console/Console.h"

#include "quarra/scene/ISceneNode.h"
#include "quarra/video/IVideoDriver.h"

#include <cmath>
#include <cstdio>
#include <limits>

// Builds the debugger page of one character and carries out what its entries change. The
// constructor copies the character's values into page fields, then build registers entries by name
// with the address of the value they edit. Some addresses lie in the character or in globals and
// take effect at once; others are page fields that a handler must pass on. onChanged gets the
// entry's name and offers it to the apply methods until one returns true, so the names in the
// build and apply halves must match. The last functions create and delete the pages.
bool gDebugAnimationTree = false;
bool gOnScreenTargetDebug = false;
bool g_oldCalculateRotation = false;
bool gDisableCarButtonWhenPassenger = false;
bool gAddTabOnSpawn = false;

using quarra::vector3d;

// The list is created on the first call and shared by reference, so callers can fill it in place.
// A page takes its entries from what the list holds while the page is built; parts added later do
// not show up on it.
std::vector<CustomizationPart>& CustomizationParts() {
    static std::vector<CustomizationPart> parts;
    return parts;
}

namespace {

// The pages' button names by what they do.
const char* const kTeleportButtons[8] = {
    "Teleport to road",         "Teleport to sidewalk",           "Teleport to park",  "Teleport to building",
    "Teleport to intersection", "Teleport to intersection center", "Teleport to water", "Teleport to death water",
};
// Keys into the player's upgrade levels, in the same order as the labels in kSkillEntries: index 2
// is "driving" here and "Driving Level" there.
const char* const kSkillNames[4] = {"health", "strength", "driving", "shooting"};
const char* const kSkillEntries[4] = {"Health Level", "Strength Level", "Driving Level", "Shooting Level"};
// The improvements and the skill each belongs to.
const char* const kImprovementEntries[6] = {
    "Improve sprint duration",      "Improve HP capacity",          "Improve striking damage",
    "Improve damage absorption",    "Improve vehicule acceleration", "Improve firing weapons accuracy and damage",
};
// Indexed like kImprovementEntries, with values that index kSkillNames: improvement 4, vehicle
// acceleration, gives 2, which is "driving".
const int32_t kImprovementSkill[6] = {0, 0, 1, 1, 2, 3};

// The want flags and other properties the Properties group mirrors in page bytes.
struct MirroredProperty {
    // Serves both as the label on the page and as the key by which applyPropertyChange finds the
    // row.
    const char* name;
    // The property's number on the character and also the index into propertyMirror, which must
    // therefore reach past the highest id, 160.
    int32_t id;
};
// The order here does not matter to the page: buildBehavior asks for the rows by name. A new row
// needs a mirror call there before it can be seen.
const MirroredProperty kMirrored[] = {
    {"WantToRun", 153},
    {"WantToFollowTarget", 159},
    {"WantToAttack", 146},
    {"WantToUseDeadlyForce", 145},
    {"WantToFlee", 160},
    {"WantToEnterVehicle", 138},
    {"WantToHijackVehicle", 140},
    {"WantToExitVehicle", 139},
    {"WantToEjectFromVehicle", 141},
    {"WantToDrive", 155},
    {"WantToCloseVehicleDoor", 142},
    {"DriveReckless", 83},
    {"PerformingOvertakeManeuver", 85},
    {"PerformingBumpManeuver", 87},
    {"PerformingPitManeuver", 84},
    {"PerformingCutoffManeuver", 86},
    {"PerformingLayBackManeuver", 88},
    {"PerformingCopStop", 89},
    {"WantToTakeCover", 147},
    {"WantToCover", 152},
    {"IsScripted", 120},
};
// These ids repeat numbers from kMirrored because the handlers do more for them than store a
// value. A number changed in one place must change in the other.
constexpr int32_t kWantToAttack = 146;
constexpr int32_t kWantToFlee = 160;
constexpr int32_t kWantToFollowTarget = 159;
constexpr int32_t kWantToExitVehicle = 139;
constexpr int32_t kWantToEjectFromVehicle = 141;
constexpr int32_t kWantToCloseVehicleDoor = 142;

// The object flag bits the page switches.
constexpr uint32_t kFlagCanDespawn = 1u << 7;
constexpr uint32_t kFlagReleased = 1u << 11;

const vector3d kSandbox(-120000.0f, 30000.0f, 511.0f);

// "id=name;" for the logical animations 1..234.
std::string AnimationList() {
    std::string list;
    // Starts at 1 because the "Next action" list uses 0 for no animation.
    for (int32_t i = 1; i <= CharacterDebugPage::kLastAnimation; ++i) {
        list += std::to_string(i);
        list += '=';
        // An id without a name keeps its place with an empty label, such as "12=;", and can still
        // be chosen.
        list += Anim::kAnimationNames[i] ? Anim::kAnimationNames[i] : "";
        list += ';';
    }
    return list;
}

// Finds the number the "AI" entry shows for the running behavior. A missing controller, an empty
// one and an unknown behavior all give 2, the shutdown choice. The test on root keeps a null
// behavior from matching a manager pointer that is itself null.
int32_t BehaviorIndex(const BehaviorController* controller) {
    const Behavior* root = controller ? controller->GetBehavior() : nullptr;
    if (root && root == BehaviorManager::playerBehavior) return 0;
    if (root && root == BehaviorManager::dieBehavior) return 1;
    if (root && root == BehaviorManager::characterBehavior) return 3;
    return 2;
}

// The reverse of BehaviorIndex. A number outside 0 to 3 gives null, which the "AI" handler takes
// as nothing to do.
const Behavior* BehaviorOf(int32_t index) {
    switch (index) {
    case 0: return BehaviorManager::playerBehavior;
    case 1: return BehaviorManager::dieBehavior;
    case 2: return BehaviorManager::shutdownBehavior;
    case 3: return BehaviorManager::characterBehavior;
    default: return nullptr;
    }
}

quarra::CGlobalMaterialParameterManager* GlobalParameters() {
    quarra::IVideoDriver* driver = Application::GetVideoDriver();
    // Null without a video driver; the "Lambert power" handler passes the result on as it comes.
    return driver ? driver->getGlobalMaterialParameterManager() : nullptr;
}

} // namespace

// --- the content ---------------------------------------------------------------------------------

namespace {

// Builds the page's name: a target page for a character called Bob becomes ">Bob<", while the
// player is titled "Player" whatever its own name is. Null prefixes and suffixes turn into empty
// strings first, because %s must not get a null pointer. Names too long for the buffer are cut by
// snprintf.
std::string PageTitle(Character* character, const char* prefix, const char* suffix) {
    char title[256];
    if (!prefix) prefix = "";
    if (!suffix) suffix = "";
    if (IsPlayer(character))
        std::snprintf(title, sizeof title, "%sPlayer%s", prefix, suffix);
    else
        std::snprintf(title, sizeof title, "%s%s%s", prefix, character ? character->name.c_str() : "", suffix);
    return title;
}

} // namespace

// Needs a real character, since the body reads it at once. The page fields are filled before build
// runs, so that the entries are bound to values that already agree with the character.
CharacterDebugPage::CharacterDebugPage(Character* character, const char* prefix, const char* suffix)
    : Tweakable(PageTitle(character, prefix, suffix).c_str()), character(character) {
    Character& c = *character;
    unlimitedAmmo = c.m_weapons && WeaponManager::HasUnlimitedAmmo(*c.m_weapons);
    canDespawn = (c.flags & kFlagCanDespawn) != 0;
    guardZoneRadius = c.m_guardZoneRadius;
    // The character keeps this radius as an integer, while the page edits a float; the handler
    // converts it back.
    guardProximityRadius = float(c.m_guardProximityRadius);
    guardDetectionRadius = c.m_guardDetectionRadius;
    guardDetectionAngle = c.m_guardDetectionAngle;
    mass = c.m_mass;
    aiBehavior = BehaviorIndex(c.getBehavior());
    armorAbsorb = int32_t(c.m_armorAbsorbPercent);
    // The reputation level comes from the current player, even if the page belongs to another
    // character.
    if (Player* p = Player::GetCurrent()) repLevel = p->getLevel();
    animationTransition = kDefaultTransition;
    build();
}

CharacterDebugPage::~CharacterDebugPage() {
    // A list still playing must not call back into a page that went.
    animationList.clear();
}

// The order of these calls is the order of the groups on the page. The player flag is worked out
// once and passed down, as many entries exist for just one of the two kinds of character.
void CharacterDebugPage::build() {
    const bool player = IsPlayer(character);
    buildGeneral(player);
    buildMisc(player);
    buildWeapons(player);
    buildTargetingGuardPath(player);
    buildAnimation();
    buildBehavior();
    buildSkillsAndCustom(player);
}

void CharacterDebugPage::buildGeneral(bool player) {
    Character& c = *character;
    BeginGroup("General");
    // The buttons share one field, because a press is told apart by the name that reaches
    // onChanged and not by the value.
    AddButton("Print", &button);
    AddInt("Health percent", &healthPercent);
    // A range is either limits in brackets or a list of "value=label;" pairs; the last argument is
    // the description.
    SetRangeAndDesc("Health percent", "[0,100]", "");
    if (player) {
        AddInt("Armor percent", &armorPercent);
        SetRangeAndDesc("Armor percent", "[0,100]", "");
        AddInt("Armor absorb", &armorAbsorb);
        SetRangeAndDesc("Armor absorb", "[0,100]", "");
        char range[32];
        std::snprintf(range, sizeof range, "[0,%d]", 5);
        AddInt("Wanted level", &wantedLevel);
        SetRangeAndDesc("Wanted level", range, "");
    }
    AddFloat("Movement scale", &movementScale);
    SetRangeAndDesc("Movement scale", "[1,50]", "");
    // Groups nest, so each BeginGroup needs its own EndGroup. With one missing, the entries that
    // follow would land in the wrong group.
    BeginGroup("Gravity");
    AddFloat("Vertical", &vertical);
    SetRangeAndDesc("Vertical", "[-1,1]", "Amplified by movement scale. Wiggle it!");
    AddButton("Reset", &button);
    EndGroup();
    // Bound straight to the character's own field, which changes without a handler. The page holds
    // raw addresses into the character and so must be gone before the character is deleted.
    AddBool("Invulnerable", &c.m_invulnerable);
    AddBool("Poll for cover", &c.m_pollForCover);
    AddBool("Debug", &c.m_debugSwitches[kSwitchGeneral]);
    AddBool("Debug AI", &c.m_debugSwitches[kSwitchAI]);
    AddBool("Debug animation", &c.m_debugSwitches[kSwitchAnimation]);
    AddBool("gDebugAnimationTree", &gDebugAnimationTree);
    AddBool("Debug sound", &c.m_debugSwitches[kSwitchSound]);
    AddBool("Debug cover", &c.m_debugSwitches[kSwitchCover]);
    AddBool("Debug damage", &c.m_debugSwitches[kSwitchDamage]);
    AddBool("Debug path finding", &c.m_debugSwitches[kSwitchPathFinding]);
    if (player) {
        AddBool("On screen target debug", &gOnScreenTargetDebug);
    } else {
        AddButton("Target player", &button);
        AddButton("Target player target", &button);
        AddButton("Destination player", &button);
    }
    AddButton("Debug camera", &button);
    if (!player) {
        AddButton("Make actor", &button);
        AddButton("Release", &button);
    }
    // The real value is one bit in the character's flags and has no address of its own, so the
    // page edits a bool that the handler copies into the bit.
    AddBool("Can despawn", &canDespawn);
    // The label is chosen while the page is built: a character that gets an alias afterwards keeps
    // "Despawn". Both labels lead to the same handler.
    if (player)
        AddButton("Respawn", &button);
    else
        AddButton(c.IsNamedOrAliased() ? "Disable" : "Despawn", &button);
    EndGroup();
}

void CharacterDebugPage::buildMisc(bool player) {
    Character& c = *character;
    BeginGroup("Misc");
    if (player) {
        std::string list;
        const std::vector<Teleport*>& teleports = Teleport::GetAll();
        // The numbers are positions in the level's teleporter list, as in "0=Dock;1=Park;". The
        // handler uses the chosen number as an index into the same list.
        for (size_t i = 0; i < teleports.size(); ++i) list += std::to_string(i) + "=" + teleports[i]->name + ";";
        teleporter = 0;
        AddInt("Teleporters", &teleporter);
        SetRangeAndDesc("Teleporters", list.c_str(), "");
        AddButton("To teleporter", &button);
    }
    BeginGroup("Unstuck");
    // The same array names the buttons and decides their meaning: applyMovementChange uses the
    // position of the name as the kind of ground to look for.
    for (const char* name : kTeleportButtons) AddButton(name, &button);
    EndGroup();
    AddFloat("X", &x);
    AddFloat("Y", &y);
    AddFloat("Z", &z);
    AddButton("Set position", &button);
    AddButton("Get position", &button);
    AddString("Marker", &marker);
    for (const char* name : {"Go to marker", "Add Marker_test_00", "Add Marker_test_01", "Sandbox", "Swap seat",
                             "Set on fire", "Move to Player targeted vehicle", "Move player out of vehicle"})
        AddButton(name, &button);
    AddBool("Toggle collisions", &toggleCollisions);
    AddBool("debug under vehicle", &Character::s_drawUnderVehicle);
    AddBool("stealthed", &c.m_stealthed);
    AddButton("Rotate", &button);
    AddBool("g_oldCalculateRotation", &g_oldCalculateRotation);
    AddFloat("Mass", &mass);
    SetRangeAndDesc("Mass", "[0,2]", "");
    if (player) {
        AddBool("gDebugAim", &Character::s_aimDebug);
        AddBool("Disable Car Button when passenger", &gDisableCarButtonWhenPassenger);
        // This address lies inside the weapon manager, so the page also relies on the manager
        // staying in place.
        AddBool("Grenades In Selector", &WeaponManager::GetInstance()->grenadesInSelector);
        AddInt("Rep level", &repLevel);
        SetRangeAndDesc("Rep level", "[0,19]", "");
        AddButton("Followers", &button);
        AddButton("Add medkit", &button);
        AddButton("Sub medkit", &button);
        BeginGroup("Cash");
        AddInt("Cash", &cash);
        AddButton("Add cash", &button);
        AddButton("Sub cash", &button);
        EndGroup();
    }
    BeginGroup("Scale");
    AddButton("Inflate", &button);
    AddButton("Deflate", &button);
    AddButton("Reflate", &button);
    EndGroup();
    EndGroup();
}

void CharacterDebugPage::buildWeapons(bool player) {
    Character& c = *character;
    BeginGroup("Weapons");
    AddBool("Debug weapon", &c.m_debugSwitches[kSwitchWeapon]);
    if (!player) AddBool("Debug sweet spot", &c.m_debugSwitches[kSwitchSweetSpot]);
    AddBool("Unlimited ammo", &unlimitedAmmo);
    AddInt("Weapon accuracy", &weaponAccuracy);
    SetRangeAndDesc("Weapon accuracy", "[0,100]", "");
    AddFloat("Firing rate", &c.m_firingRate);
    SetRangeAndDesc("Firing rate", "[0,1]", "");
    if (!player) {
        AddFloat("Min sweet spot", &c.m_engageFactorNear);
        SetRangeAndDesc("Min sweet spot", "[0,1]", "");
        AddFloat("Max sweet spot", &c.m_engageFactorFar);
        SetRangeAndDesc("Max sweet spot", "[0,1]", "");
    }
    if (player) {
        AddButton("Unlock All Weapons", &button);
        AddButton("Lock All Weapons", &button);
        AddInt("min cone", &Character::s_minCone);
        SetRangeAndDesc("min cone", "[0,180]", "");
        AddInt("max cone", &Character::s_maxCone);
        SetRangeAndDesc("max cone", "[0,180]", "");
    }
    BeginGroup("Burst");
    AddBool("Debug burst", &c.m_debugSwitches[kSwitchBurst]);
    // Names and addresses are paired in a local table so that the four entries get the same range.
    // The values belong to the character and need no handler.
    const struct {
        const char* name;
        int32_t* value;
    } bursts[] = {{"Min burst length", &c.m_burstLengthMin},
                  {"Max burst length", &c.m_burstLengthMax},
                  {"Min burst wait", &c.m_burstWaitMin},
                  {"Max burst wait", &c.m_burstWaitMax}};
    for (const auto& b : bursts) {
        AddInt(b.name, b.value);
        SetRangeAndDesc(b.name, "[0,5000]", "");
    }
    EndGroup();
    BeginGroup("Weapon");
    // The weapons the player holds: the list the buttons act on.
    std::string list;
    // The first weapon found becomes the selection, so the entry starts on an id that is in the
    // list. With no weapons the field keeps its value, and selectedWeapon checks it when a button
    // is pressed.
    bool first = true;
    Player* p = Player::GetCurrent();
    if (p && p->m_weapons) {
        // The inventory is indexed by weapon id and has gaps, which are skipped. Holding ids 2 and
        // 5 gives a list of two pairs, numbered 2 and 5, with 2 selected. The list is made once,
        // so it does not follow later changes to the inventory.
        for (int32_t id = 0; id < kWeaponIds; ++id) {
            const ::Weapon* w = p->m_weapons->weapons[id];
            if (!w) continue;
            if (first) weapon = id;
            first = false;
            list += std::to_string(id) + "=" + w->name + ";";
        }
    }
    AddInt("Weapons", &weapon);
    SetRangeAndDesc("Weapons", list.c_str(), "");
    if (player) {
        AddButton("Unlock Weapon", &button);
        AddButton("Lock Weapon", &button);
        AddButton("Add Ammo", &button);
    } else {
        AddButton("Set Weapon", &button);
    }
    AddInt("Set Dammage", &damage);
    SetRangeAndDesc("Set Dammage", "[0,500]", "");
    EndGroup();
    EndGroup();
}

void CharacterDebugPage::buildTargetingGuardPath(bool player) {
    Character& c = *character;
    BeginGroup("Targeting");
    AddBool("Debug target", &c.m_debugSwitches[kSwitchTarget]);
    AddBool("Debug notify attacked", &c.m_debugSwitches[kSwitchNotifyAttacked]);
    const char* factors[4] = {"Range factor", "Camera factor", "Angle factor", "Threat factor"};
    for (int32_t i = 0; i < 4; ++i) {
        // The position of a label is the index into m_targetFactors; moving a label would bind it
        // to another factor.
        AddFloat(factors[i], &c.m_targetFactors[i]);
        SetRangeAndDesc(factors[i], "[0,10]", "");
    }
    AddButton("Targets", &button);
    EndGroup();

    BeginGroup("Guard");
    AddBool("Debug guard", &c.m_debugSwitches[kSwitchGuard]);
    AddBool("Stay within zone", &c.m_stayWithinZone);
    // The guard numbers go through page fields because setting them has side effects, such as
    // moving the post or widening the detection radius.
    AddFloat("Guard zone radius", &guardZoneRadius);
    SetRangeAndDesc("Guard zone radius", "[0,5000]", "");
    AddFloat("Guard detection radius", &guardDetectionRadius);
    SetRangeAndDesc("Guard detection radius", "[0,5000]", "");
    AddFloat("Guard proximity radius", &guardProximityRadius);
    SetRangeAndDesc("Guard proximity radius", "[0,5000]", "");
    AddFloat("Guard detection angle", &guardDetectionAngle);
    SetRangeAndDesc("Guard detection angle", "[0,180]", "");
    AddButton("Go back to post", &button);
    EndGroup();

    BeginGroup("Path");
    AddBool("Debug path", &c.m_debugSwitches[kSwitchPath]);
    // These three options and the wait timer live on the page, since "Set player path" hands them
    // over together with the path.
    AddBool("Loop path", &loopPath);
    AddBool("Reverse path", &reversePath);
    AddBool("Combat path", &combatPath);
    AddInt("Wait timer", &waitTimer);
    SetRangeAndDesc("Wait timer", "[0,5000]", "in ms");
    // Waypoints are collected from the player's position, so the buttons for making a path are on
    // the player's page. Other characters take that path over with "Set player path".
    if (player) {
        AddButton("Add waypoint", &button);
        AddButton("Delete path", &button);
    }
    AddButton("Set player path", &button);
    AddButton("Remove path", &button);
    AddButton("Print path", &button);
    BeginGroup("Path finding");
    AddBool("Triangles", &c.m_debugSwitches[kSwitchTriangles]);
    EndGroup();
    EndGroup();
}

void CharacterDebugPage::buildAnimation() {
    // Built once and reused for the ranges below, as it walks through the whole table of names.
    const std::string list = AnimationList();
    BeginGroup("Animation");
    AddButton("Print animators", &button);
    AddFloat("Animation scale", &animationScale);
    SetRangeAndDesc("Animation scale", "[0.0f,10.0f]", "");
    AddButton("Reset animation scale", &button);
    AddInt("Animation transition", &animationTransition);
    SetRangeAndDesc("Animation transition", "[0,1000]", "Some actions (like moving) will reset this value.");
    AddButton("Reset animation transition", &button);
    AddBool("Use Animation Motion", &useAnimationMotion);
    AddInt("Action", &action);
    SetRangeAndDesc("Action", list.c_str(), "");
    AddInt("Next action", &nextAction);
    // The extra pair in front adds a choice of no follow-up, which the "Action" handler recognises
    // by testing for a number above 0.
    SetRangeAndDesc("Next action", ("0=None;" + list).c_str(), "");
    BeginGroup("AnimPlayer");
    AddInt("Animation", &animPlayerAnimation);
    SetRangeAndDesc("Animation", list.c_str(), "");
    AddButton("Add animation", &button);
    AddButton("Clear animations", &button);
    AddButton("Play animations", &button);
    EndGroup();
    BeginGroup("Blender");
    AddInt("Animation1", &blenderAnimation1);
    SetRangeAndDesc("Animation1", list.c_str(), "");
    AddInt("Animation2", &blenderAnimation2);
    // Choosing -1 leaves the second track of the blend without a clip.
    SetRangeAndDesc("Animation2", ("-1=\"NONE\";" + list).c_str(), "");
    AddButton("Set animation", &button);
    AddFloat("Lean1", &lean1);
    SetRangeAndDesc("Lean1", "[-1.0f,1.0f]", "");
    AddFloat("Lean2", &lean2);
    SetRangeAndDesc("Lean2", "[-1.0f,1.0f]", "");
    // Only the first element spells out its type; the other brace pairs convert to it. The three
    // share a range of 0 to 1, unlike the lean values, which run from -1 to 1.
    for (auto entry : {std::pair<const char*, float*>{"Frame1", &frame1}, {"Frame2", &frame2}, {"Balance", &balance}}) {
        AddFloat(entry.first, entry.second);
        SetRangeAndDesc(entry.first, "[0.0f,1.0f]", "");
    }
    EndGroup();
    EndGroup();
}

void CharacterDebugPage::buildBehavior() {
    Character& c = *character;
    BeginGroup("Behavior");
    AddInt("AI", &aiBehavior);
    SetRangeAndDesc("AI", "0=PLAYER;1=DIE;2=SHUTDOWN;3=CHARACTER;", "");
    AddButton("Current behavior state", &button);
    AddBool("Debug properties", &c.m_debugProperties);
    BeginGroup("Properties");
    // Adds a checkbox bound to the page byte of the named property. A name that is not in
    // kMirrored adds nothing and gives no message, so spelling matters here.
    auto mirror = [this](const char* name) {
        for (const MirroredProperty& m : kMirrored)
            if (std::string(m.name) == name) AddBool(name, &propertyMirror[m.id]);
    };
    mirror("WantToRun");
    mirror("WantToFollowTarget");
    // Plain bools of the character, bound directly. They need no row in kMirrored and no handler.
    const struct {
        const char* name;
        bool* flag;
    } fights[] = {{"CanFight", &c.m_canFight},
                  {"CanFightPlayer", &c.m_canFightPlayer},
                  {"CanCombatMove", &c.m_canCombatMove},
                  {"CanUseVehiclesInCombat", &c.m_canUseVehiclesInCombat},
                  {"CanUseCoversInCombat", &c.m_canUseCoversInCombat},
                  {"CanGetOutOfVehicle", &c.m_canGetOutOfVehicle},
                  {"CanBeArrested", &c.m_canBeArrested}};
    for (const auto& f : fights) AddBool(f.name, f.flag);
    mirror("WantToAttack");
    mirror("WantToUseDeadlyForce");
    AddBool("IsScared", &c.m_isScared);
    for (const char* name : {"WantToFlee", "WantToEnterVehicle", "WantToHijackVehicle"}) mirror(name);
    AddBool("CannotLoseTarget", &c.m_cannotLoseTarget);
    AddColumn();
    // The list fixes the order in the second column, which is independent of the order in
    // kMirrored.
    for (const char* name : {"WantToExitVehicle", "WantToEjectFromVehicle", "WantToDrive", "WantToCloseVehicleDoor",
                             "DriveReckless", "PerformingOvertakeManeuver", "PerformingBumpManeuver",
                             "PerformingPitManeuver", "PerformingCutoffManeuver", "PerformingLayBackManeuver",
                             "PerformingCopStop"})
        mirror(name);
    AddColumn();
    for (const char* name : {"WantToTakeCover", "WantToCover", "IsScripted"}) mirror(name);
    const struct {
        const char* name;
        bool* flag;
    } flags[] = {{"ForceScripted", &c.m_forceScripted},
                 {"DesignatedDriver", &c.m_designatedDriver},
                 {"IsHijackable", &c.m_isHijackable},
                 {"IsThrowableOutOfVehicle", &c.m_isThrowableOutOfVehicle},
                 {"CanFlinch", &c.m_canFlinch},
                 {"IsKnockOut", &c.m_isKnockOut},
                 {"IsFallingDown", &c.m_isFallingDown},
                 // Bound a second time: the knock-down switch is the one the entry edits.
                 {"IsFallingDown", &c.m_canBeKnockedDown},
                 {"IsGettingUp", &c.m_isGettingUp},
                 {"IsBusted", &c.m_isBusted},
                 {"AttackPlayerOnSight", &c.m_attackPlayerOnSight},
                 {"IsWaitinForABeatin", &c.m_isWaitingForABeating}};
    for (const auto& f : flags) AddBool(f.name, f.flag);
    // A slider whose exact values 0 and 2 are commands; applyPropertyChange turns it into a
    // request.
    AddFloat("WantToMoveInCover", &moveInCover);
    SetRangeAndDesc("WantToMoveInCover", "[0,2]", "0 left; 2 right; else stop");
    EndGroup();
    AddButton("Flee", &button);
    EndGroup();
}

void CharacterDebugPage::buildSkillsAndCustom(bool player) {
    BeginGroup("Skills");
    for (int32_t i = 0; i < 4; ++i) {
        AddInt(kSkillEntries[i], &skillLevels[i]);
        SetRangeAndDesc(kSkillEntries[i], "[0,10]", "");
    }
    // The position is the improvement's number, which must agree with kImprovementEntries and
    // kImprovementSkill.
    for (int32_t i = 0; i < 6; ++i) {
        AddInt(kImprovementEntries[i], &improvements[i]);
        SetRangeAndDesc(kImprovementEntries[i], "[0,100]", "");
    }
    EndGroup();
    // The skill entries above are on every character's page, though their handlers act on the
    // player. What follows belongs to the player's page alone.
    if (!player) return;
    BeginGroup("Custom");
    const std::vector<CustomizationPart>& parts = CustomizationParts();
    customParts.reserve(parts.size());   // bound by address: no growth after the first binding
    for (const CustomizationPart& part : parts) {
        // Each pair holds the part's name and the chosen option's index; the entry edits the index
        // in place, and onChanged later finds the pair by its name.
        customParts.emplace_back(part.name, part.current);
        std::string list;
        for (size_t i = 0; i < part.options.size(); ++i) list += std::to_string(i) + "=" + part.options[i] + ";";
        AddInt(part.name.c_str(), &customParts.back().second);
        SetRangeAndDesc(part.name.c_str(), list.c_str(), "");
    }
    EndGroup();
    BeginGroup("Shaders");
    AddFloat("Lambert power", &charactershading::g_lambertPower);
    SetRangeAndDesc("Lambert power", "[-32,32]", "");
    EndGroup();
}

// --- the changes ---------------------------------------------------------------------------------

::Weapon* CharacterDebugPage::selectedWeapon(const char* what) const {
    // "Set Weapon" looks in the inventory of the page's character, the other buttons in the
    // player's. The same id can therefore be found for one button and refused for another.
    Character* owner = std::string(what) == "Set Weapon" ? character : static_cast<Character*>(Player::GetCurrent());
    // Checked before the id is used as an index, because the field may hold a number that never
    // came from the list.
    if (weapon < 0 || weapon >= kWeaponIds) {
        kzf::Println("%s: %d is no weapon id", what, int(weapon));
        return nullptr;
    }
    ::Weapon* w = owner && owner->m_weapons ? owner->m_weapons->weapons[weapon] : nullptr;
    if (!w) kzf::Println("%s: weapon %d is not in the inventory", what, int(weapon));
    return w;
}

void CharacterDebugPage::onChanged(const char* text) {
    if (!text || !character) return;
    // A copy on this call's own stack stays valid even when a handler deletes the page.
    const std::string name = text;
    if (IsPlayer(character)) {
        for (const auto& part : customParts) {
            // Customization parts come from data and not from fixed names, so they are searched
            // first. The break leaves just this loop: the name still goes on to the handlers
            // below.
            if (part.first != name) continue;
            RecordStandInCall("Customization::Apply " + part.first + " " + std::to_string(part.second));
            RecordStandInCall("Character::ApplyZoneMultilight");
            break;
        }
    }
    // A handler that knows the name ends the search. This one may have deleted the page, so after
    // a true result nothing here may touch a member.
    if (applyCharacterChange(name)) return;
    if (applyPlayerChange(name)) return;
    if (applyWeaponChange(name)) return;
    if (applyMovementChange(name)) return;
    if (applyAnimationChange(name)) return;
    // The last handler's answer is not needed. Entries bound directly to a value with no further
    // effect pass through the whole chain and end here with nothing done.
    applyPropertyChange(name);
}

// Handles the entries that act on the character as a whole. Like the other apply methods it
// returns true for a name it knows, even if it could do nothing, and false only to let the next
// method try.
bool CharacterDebugPage::applyCharacterChange(const std::string& name) {
    Character& c = *character;
    Player* p = Player::GetCurrent();
    if (name == "Invulnerable") {
        // The entry has already written m_invulnerable. For the player the two reactions follow
        // it: invulnerable on means no knock-down and no flinching, off allows both again.
        if (IsPlayer(&c)) c.m_canBeKnockedDown = c.m_canFlinch = !c.m_invulnerable;
    } else if (name == "Can despawn") {
        // Sets or clears the one bit and leaves the rest of the flags as they are.
        c.flags = canDespawn ? (c.flags | kFlagCanDespawn) : (c.flags & ~kFlagCanDespawn);
    } else if (name == "Lambert power") {
        // g_lambertPower already holds the new value through the binding; this call is given the
        // driver's parameter manager to apply it with.
        charactershading::SetLambertPower(GlobalParameters());
    } else if (name == "Print" || name == "Current behavior state") {
        if (name == "Print") {
            // The switches on for the print and off again afterwards.
            c.m_debugSwitches[kSwitchAI] = c.m_debugProperties = true;
            c.m_debugSwitches[kSwitchAI] = c.m_debugProperties = false;
        }
        RecordStandInCall("BehaviorController::RequestPrint " + std::string(getName().c_str()));
    } else if (name == "Targets") {
        RecordStandInCall("Character::RequestTargetsPrint " + std::string(getName().c_str()));
    } else if (name == "Print animators") {
        RecordStandInCall("CharacterAnimator::RequestPrint " + std::string(getName().c_str()));
    } else if (name == "Respawn") {
        if (p) p->respawn(kRespawnKind, true);
    } else if (name == "Disable" || name == "Despawn") {
        // The player is never removed from here, but the name still counts as handled.
        if (IsPlayer(&c)) return true;
        // The object goes at the next purge; the page goes now, and with it this object.
        GameObjectManager::GetInstance()->DestroyObject(&c, false);
        // When this is the character's own page, the call deletes the object whose method is
        // running. From here to the end of onChanged no member may be used; returning true makes
        // sure of that.
        c.ReleaseDebugPage();
    } else if (name == "Make actor") {
        char alias[32];
        std::snprintf(alias, sizeof alias, "actor_%d", 0);
        GameObjectManager::GetInstance()->SetAlias(alias, &c);
    } else if (name == "Release") {
        c.flags |= kFlagReleased;
    } else if (name == "Set on fire") {
        c.onBecameVisible();
    } else if (name == "Health percent") {
        // The percentage is taken of the maximum and the fraction cut off: 33 percent of 250 is
        // 82.5 and sets 82.
        c.setHealth(int32_t(float(c.m_maxHealth) * float(healthPercent) / 100.0f));
        if (IsPlayer(&c)) CHudManager::GetInstance()->FlashHealthBar(true);
    } else if (name == "Armor absorb") {
        c.m_armorAbsorbPercent = float(armorAbsorb);
    } else if (name == "Flee") {
        c.m_isScared = true;
        c.SetProperty(kWantToFlee, 1);
        // The page byte does not follow the property by itself, so it is set along with it to keep
        // the "WantToFlee" box in agreement.
        propertyMirror[kWantToFlee] = true;
    } else if (name == "Debug camera") {
        CameraManager* cameras = CameraManager::GetInstance();
        // One button switches both ways: while camera kind 5 is active it goes back to kind 0 on
        // the player, otherwise to kind 5 on this character.
        if (cameras->GetActiveKind() == 5)
            cameras->SetCamera(0, p, 0.0f);
        else
            cameras->SetCamera(5, &c, 0.0f);
    } else if (name == "Mass") {
        c.setMass(mass);
    } else if (name == "Toggle collisions") {
        // The entry has already flipped the field, so it holds the wanted state and not the old
        // one.
        if (toggleCollisions)
            c.enableBody();
        else
            c.disableCollisions(false);
    } else if (name == "Inflate" || name == "Deflate" || name == "Reflate") {
        // Without a scene node there is no model to resize; the press is still consumed.
        if (!c.sceneNode) return true;
        if (name == "Reflate") {
            c.sceneNode->setScale(vector3d(1.0f, 1.0f, 1.0f));
            // The identity rotation undoes the two other buttons, and any turn the node had is
            // lost with it.
            c.sceneNode->setRotation(quarra::quaternion(0.0f, 0.0f, 0.0f, 1.0f));
        } else {
            // Not unit quaternions: the node's matrix scales the model with them.
            const float v = name == "Inflate" ? 1.0f : 0.1f;
            // Four components of 1 give a quaternion of length 2 and four of 0.1 one of length
            // 0.2, where a pure rotation has length 1.
            c.sceneNode->setRotation(quarra::quaternion(v, v, v, v));
        }
    } else {
        return false;
    }
    return true;
}

// Handles the entries that change the current player, whichever character the page belongs to.
// Without a player most of them do nothing but still count as handled.
bool CharacterDebugPage::applyPlayerChange(const std::string& name) {
    Player* p = Player::GetCurrent();
    if (name == "Armor percent") {
        // Works like the health entry: 25 percent of a maximum of 200 sets 50.
        if (p) p->setArmor(int32_t(float(p->m_armorMax) * float(armorPercent) / 100.0f));
    } else if (name == "Wanted level") {
        WantedLevelManager::GetInstance()->SetWantedLevel(wantedLevel);
    } else if (name == "Rep level") {
        if (!p) return true;
        // The chosen level is not set directly. The level goes to 0 first, and then respect is set
        // to the amount the story manager gives for that level.
        p->setLevel(0, false);
        p->setRespect(StoryManager::GetInstance()->GetLevelValue(repLevel));
    } else if (name == "Add medkit" || name == "Sub medkit") {
        PlayerPower* medkit = p ? p->getPower(0) : nullptr;
        if (!medkit) return true;
        if (name == "Add medkit") {
            medkit->AddCharge();
            CHudManager::GetInstance()->FlashHealthBar(true);
        } else if (!medkit->IsEmpty()) {
            medkit->RemoveCharge();
        }
    } else if (name == "Add cash") {
        if (p) p->addCash(cash);
    } else if (name == "Sub cash") {
        if (p) p->spendCash(cash);
    } else {
        for (int32_t i = 0; i < 4; ++i) {
            if (name != kSkillEntries[i]) continue;
            if (Upgrades* skills = p ? p->m_upgrades : nullptr) {
                // The level is stored before Apply is called with the same key, so that the call
                // finds the new value.
                skills->levels[kSkillNames[i]] = skillLevels[i];
                skills->Apply(kSkillNames[i]);
            }
            // A changed skill also applies the improvements that belong to it: "health" takes in 0
            // and 1, "driving" just 4.
            for (int32_t k = 0; k < 6; ++k)
                if (kImprovementSkill[k] == i)
                    RecordStandInCall(std::string("Upgrades::ApplyImprovement ") + kSkillNames[i] + " " +
                                      std::to_string(k) + " " + std::to_string(improvements[k]));
            return true;
        }
        // Changing a single improvement applies that one alone, under the skill it belongs to:
        // number 5 goes with "shooting".
        for (int32_t k = 0; k < 6; ++k) {
            if (name != kImprovementEntries[k]) continue;
            RecordStandInCall(std::string("Upgrades::ApplyImprovement ") + kSkillNames[kImprovementSkill[k]] + " " +
                              std::to_string(k) + " " + std::to_string(improvements[k]));
            return true;
        }
        return false;
    }
    return true;
}

bool CharacterDebugPage::applyWeaponChange(const std::string& name) {
    Character& c = *character;
    Player* p = Player::GetCurrent();
    WeaponManager* weapons = WeaponManager::GetInstance();
    if (name == "Unlock Weapon" || name == "Lock Weapon" || name == "Add Ammo" || name == "Set Dammage") {
        ::Weapon* w = selectedWeapon(name.c_str());
        // selectedWeapon has already printed why there is no weapon, so the handler just stops.
        if (!w || !p || !p->m_weapons) return true;
        // The weapon was looked up in the player's inventory, and these actions change that same
        // inventory. "Add Ammo" adds one clip of the weapon's own ammunition type; the remaining
        // case writes the damage into the weapon object itself.
        if (name == "Unlock Weapon")
            weapons->GiveWeapon(*p->m_weapons, weapon, false);
        else if (name == "Lock Weapon")
            weapons->LockWeapon(weapon, *p->m_weapons);
        else if (name == "Add Ammo")
            weapons->AddAmmo(w->ammoType, w->clipSize, *p->m_weapons);
        else
            w->pelletDamage = damage;
    } else if (name == "Set Weapon") {
        if (!selectedWeapon(name.c_str()) || !c.m_weapons) return true;
        // The weapon in use is remembered only if none is saved yet, which -1 stands for. Going
        // from 3 to 5 and then to 7 still leaves 3 saved. This has to come before SelectWeapon,
        // which may change the current index.
        if (c.m_savedWeaponId == -1) c.m_savedWeaponId = c.m_weaponIndex;
        weapons->SelectWeapon(&c, weapon, *c.m_weapons);
    } else if (name == "Unlock All Weapons" || name == "Lock All Weapons") {
        if (!p || !p->m_weapons) return true;
        if (name == "Unlock All Weapons")
            weapons->UnlockAllWeapons(*p->m_weapons);
        else
            weapons->LockAllWeapons(*p->m_weapons);
        weapons->GetCurrentWeapon(p->m_weapons);
    } else if (name == "Unlimited ammo") {
        if (c.m_weapons) WeaponManager::SetUnlimitedAmmo(*c.m_weapons, unlimitedAmmo);
    } else if (name == "Weapon accuracy") {
        // The character stores the inverse of what the page shows: 100 percent gives 0, 75 gives
        // 0.25 and 0 gives 1.
        c.m_accuracyScale = 1.0f - float(weaponAccuracy) / 100.0f;
    } else if (name == "Debug weapon") {
        // Done whichever way the switch was flipped, since the entry has already changed the
        // switch itself.
        c.clearDebugShots();
    } else {
        return false;
    }
    return true;
}

bool CharacterDebugPage::applyMovementChange(const std::string& name) {
    Character& c = *character;
    Player* p = Player::GetCurrent();
    GameObjectManager* objects = GameObjectManager::GetInstance();
    for (int32_t kind = 0; kind < 8; ++kind) {
        // The index that matches is also the kind passed to the search, so the order of
        // kTeleportButtons must not change on its own.
        if (name != kTeleportButtons[kind]) continue;
        // A seated character leaves the vehicle before the search, so it ends up on foot even if
        // no place is found.
        if (c.isSeated()) c.leaveVehicleAtOnce();
        // The nearest triangle's centre of that kind: on the ground.
        vector3d point;
        // Starts as the "none" value, and the character moves only if the search has replaced it.
        // Otherwise the point is not used.
        uint32_t triangle = kNoTriangle;
        GetRandomDestination(point, kind, triangle, c.GetPosition(), 0.0f, 0.0f, false);
        if (triangle != kNoTriangle) c.SetPosition(point);
        return true;
    }
    if (name == "To teleporter") {
        const std::vector<Teleport*>& teleports = Teleport::GetAll();
        // The negative test comes first because the cast would turn -1 into a huge number. The
        // list is fetched anew, so the choice is checked against the level's present teleporters.
        if (teleporter < 0 || size_t(teleporter) >= teleports.size()) {
            kzf::Println("To teleporter: %d is no teleporter of the level", int(teleporter));
            return true;
        }
        c.SetPosition(teleports[size_t(teleporter)]->GetPosition());
    } else if (name == "Set position") {
        c.SetPosition(vector3d(x, y, z));
    } else if (name == "Get position") {
        const vector3d at = c.GetPosition();
        // The result goes into the fields that "Set position" reads, so a place can be stored with
        // one button and returned to with the other.
        x = at.X;
        y = at.Y;
        z = at.Z;
    } else if (name == "Go to marker") {
        LevelObject* target = ScriptManager::GetInstance()->FindObjectByName(marker.c_str());
        // An unknown marker name leaves the present move target alone.
        if (target) c.setMoveTarget(target);
    } else if (name == "Add Marker_test_00" || name == "Add Marker_test_01") {
        LevelObject* object = objects->CreateFromMetaType(kMarkerMetaType);
        if (!object) {
            kzf::Println("%s: no marker template", name.c_str());
            return true;
        }
        object->SetPosition(c.GetPosition());
        objects->AddToList(object, 2);
        // Skipping the four characters of "Add " leaves the alias, for example "Marker_test_00".
        objects->SetAlias(name.c_str() + 4, object);
    } else if (name == "Sandbox") {
        c.SetPosition(kSandbox);
    } else if (name == "Swap seat") {
        Vehicle* vehicle = c.m_currentVehicle;
        // A swap needs a second seat: with one seat the sum below would wrap round to the seat
        // already taken.
        if (!c.isSeated() || !vehicle || vehicle->GetSeatCount() < 2) return true;
        // The next seat, wrapping at the end: in a vehicle with four seats, seat 3 goes to seat 0.
        vehicle->swapSeats(c.m_seat, (c.m_seat + 1) % vehicle->GetSeatCount(), false);
    } else if (name == "Destination player") {
        c.setMoveTarget(p);
    } else if (name == "Target player") {
        c.m_target = p;
    } else if (name == "Target player target") {
        // Copies the player's target at this moment; a later change of the player's target is not
        // followed.
        c.m_target = p ? p->m_target : nullptr;
    } else if (name == "Move to Player targeted vehicle") {
        // The cast gives null when the player has no target or the target is no vehicle, and then
        // the button does nothing.
        Vehicle* vehicle = p ? dynamic_cast<Vehicle*>(p->m_target) : nullptr;
        if (vehicle) c.requestVehicleEntry(false, vehicle, false);
    } else if (name == "Move player out of vehicle") {
        if (c.m_currentVehicle) c.leaveVehicleAtOnce();
    } else if (name == "Guard zone radius") {
        // A positive radius makes the character guard the spot where it stands: its post is moved
        // there with its rotation. A character with a path keeps its post.
        if (guardZoneRadius > 0.0f && !c.m_path) {
            if (Transformation* post = c.GetPost()) {
                post->SetPosition(c.GetPosition());
                post->SetRotation(c.GetRotation());
            }
            c.m_stayWithinZone = false;
        }
        c.m_guardZoneRadius = guardZoneRadius;
        // A zone wider than the default detection radius widens detection to match: with a default
        // of 1000, a zone of 1500 sets 1500. A zone of 800 leaves the current detection radius
        // unchanged.
        if (c.m_defaultGuardDetectionRadius < guardZoneRadius) c.m_guardDetectionRadius = guardZoneRadius;
    } else if (name == "Guard proximity radius") {
        // Cut to a whole number: 12.7 becomes 12.
        c.m_guardProximityRadius = int32_t(guardProximityRadius);
    } else if (name == "Guard detection radius") {
        c.m_guardDetectionRadius = guardDetectionRadius;
    } else if (name == "Guard detection angle") {
        c.m_guardDetectionAngle = guardDetectionAngle;
    } else if (name == "Go back to post") {
        // The character is sent back by taking away its wish to attack; the page byte is cleared
        // too, so that the "WantToAttack" box agrees.
        c.SetProperty(kWantToAttack, 0);
        propertyMirror[kWantToAttack] = false;
    } else if (name == "Set player path") {
        // Uses the options as they stand on the page at the moment of the press.
        if (p && p->m_path) c.setPath(p->m_path, loopPath, reversePath, combatPath, 0, waitTimer);
    } else if (name == "Remove path") {
        c.clearPath();
    } else if (name == "Add waypoint") {
        // The test path is found by its alias, so the first press creates it and later presses add
        // points to the same one.
        Path* path = dynamic_cast<Path*>(objects->FindObject(kTestPathAlias, false));
        if (!path) {
            LevelObject* made = objects->CreateFromMetaType(kTestPathMetaType);
            path = dynamic_cast<Path*>(made);
            // An object made from the template that turns out not to be a path is unloaded here,
            // as nothing else would hold on to it.
            if (made && !path) made->Unload();
            // Without the template a bare path serves: what matters is the points it collects.
            if (!path) path = new Path(true);
            objects->AddToList(path, 2);
            objects->SetAlias(kTestPathAlias, path);
        }
        // The path is attached even before it has a point; the point added is the player's
        // position.
        c.m_path = path;
        if (p) path->AddPoint(p->GetPosition());
    } else if (name == "Delete path") {
        LevelObject* path = objects->FindObject(kTestPathAlias, false);
        c.clearPath();
        // The character lets go of the path before it is deleted, so no pointer to freed memory
        // stays behind.
        c.m_path = nullptr;
        // The alias named the path, and a named object would only be switched off: it goes
        // from its list and is unloaded (which deletes it) here.
        if (path && path->list) {
            objects->RemoveAliases(path);
            objects->DestroyInList(path);
        }
    } else if (name == "Loop path") {
        // The three path options act on the path already being followed as well as on the next one
        // that is set.
        c.m_pathLoop = loopPath;
    } else if (name == "Reverse path") {
        c.m_pathPingPong = reversePath;
    } else if (name == "Combat path") {
        c.m_pathKeepAtEnd = combatPath;
    } else if (name == "Movement scale") {
        // The scale counts only while animation motion is in use, and is 0 otherwise. "Use
        // Animation Motion" applies the same formula, so the two entries give the same result in
        // either order.
        c.m_animator.m_rootMotionScale = useAnimationMotion ? movementScale : 0.0f;
    } else if (name == "Vertical") {
        // Snapping to the ground goes off so that it does not work against the lift. It stays off,
        // even with the slider back at 0, until "Reset" turns it on.
        c.m_snapToGround = false;
        if (vertical != 0.0f && c.sceneNode) {
            vector3d at = c.sceneNode->getPosition();
            // Each change moves the node one step, and just the sign of the slider counts: at a
            // movement scale of 5, both 0.2 and 1 lift it by 50.
            at.Z += (vertical > 0.0f ? 10.0f : -10.0f) * movementScale;
            c.sceneNode->setPosition(at);
        }
    } else if (name == "Reset") {
        vertical = 0.0f;
        c.m_snapToGround = true;
    } else if (name == "Rotate") {
        // Seats hold their occupants' facing: only a character on foot turns.
        if (!c.isSeated()) c.turnBody(float(M_PI), false);
    } else {
        return false;
    }
    return true;
}

// Plays the animation list one entry per call, with the end of each clip calling back for the
// next. A list of 12 and 40 plays 12, then 40, and the third call finds the end, rewinds and
// returns to the idle.
void CharacterDebugPage::playListEntry() {
    Character& c = *character;
    if (animationListNext >= animationList.size()) {
        // The list played out: back to the idle.
        animationListNext = 0;
        // The idle gets no callback, which is what ends the chain.
        c.setAnimation(Character::kAnimIdle, c.m_animator.m_speedFactor, c.m_animator.m_defaultBlend, nullptr, true);
        return;
    }
    // The position moves on before the clip starts, so it is above 0 while a list plays and names
    // the next entry when the callback comes.
    const int32_t index = animationList[animationListNext++];
    c.setAnimation(index, c.m_animator.m_speedFactor, c.m_animator.m_defaultBlend, &onListAnimationEnd, true);
}

// A static callback that knows only the animator's owner, so it reaches the page through the
// character. ReleaseDebugPage clears that pointer, and a clip that ends afterwards finds no page
// and does nothing.
int32_t CharacterDebugPage::onListAnimationEnd(AnimatorOwner* owner, const AnimationChannel&) {
    Character* c = dynamic_cast<Character*>(owner);
    CharacterDebugPage* page = c ? c->m_debuggerPage : nullptr;
    // A position of 0 means the list was cleared or has played out, so no further clip is started.
    if (page && page->animationListNext > 0) page->playListEntry();
    return 0;
}

bool CharacterDebugPage::applyAnimationChange(const std::string& name) {
    Character& c = *character;
    CharacterAnimator& animator = c.m_animator;
    if (name == "Set animation") {
        animator.setTrackClips(animator.getClip(blenderAnimation1),
                               blenderAnimation2 >= 0 ? animator.getClip(blenderAnimation2) : -1);
        // With both speeds at 0 the tracks stand still, and the lean and frame sliders alone
        // decide the pose.
        animator.setTrackSpeeds(0.0f, 0.0f);
    } else if (name == "Lean1" || name == "Lean2") {
        animator.setTrackSpeeds(0.0f, 0.0f);
        // The second value is turned from the range -1 to 1 into a phase from 1 down to 0: -1
        // gives 1, 0 gives 0.5 and 1 gives 0.
        animator.setTrackPhases(lean1, (1.0f - lean2) / 2.0f);
    } else if (name == "Frame1" || name == "Frame2") {
        animator.setTrackSpeeds(0.0f, 0.0f);
        // The frame values already lie between 0 and 1 and are used as phases directly.
        animator.setTrackPhases(frame1, frame2);
    } else if (name == "Balance") {
        // The two weights add up to 1: a balance of 0.25 gives 0.75 to the first and 0.25 to the
        // second.
        animator.setLeanWeights(1.0f - balance, balance);
    } else if (name == "Reset animation scale") {
        // Sets the page's field together with the animator's, so that the slider shows the value
        // in force.
        animationScale = animator.m_speedFactor = 1.0f;
    } else if (name == "Reset animation transition") {
        animationTransition = animator.m_defaultBlend = kDefaultTransition;
    } else if (name == "Animation scale") {
        animator.m_speedFactor = animationScale;
    } else if (name == "Animation transition") {
        animator.m_defaultBlend = animationTransition;
    } else if (name == "Use Animation Motion") {
        animator.m_rootMotionScale = useAnimationMotion ? movementScale : 0.0f;
    } else if (name == "Action") {
        // The range is tested before the clip is looked up, and an animation for which this
        // character has no clip is ignored.
        if (action <= 0 || action > kLastAnimation || animator.getClip(action) < 0) return true;
        c.setAnimation(action, 1.0f, animationTransition, nullptr, true);
        // The follow-up goes on a layer with the default transition, while the action itself uses
        // the transition from the page. The choice of 0 starts no layer.
        if (nextAction > 0 && nextAction <= kLastAnimation && animator.getClip(nextAction) >= 0)
            c.setLayerAnimation(nextAction, 1.0f, kDefaultTransition, nullptr);
    } else if (name == "Add animation") {
        // Checked while the list is filled, because playListEntry plays its entries without
        // testing them again.
        if (animPlayerAnimation > 0 && animPlayerAnimation <= kLastAnimation &&
            animator.getClip(animPlayerAnimation) >= 0)
            animationList.push_back(animPlayerAnimation);
    } else if (name == "Clear animations") {
        animationList.clear();
        // A clip from the list that is still running plays to its end; the position of 0 keeps its
        // callback from going on.
        animationListNext = 0;
    } else if (name == "Play animations") {
        animationListNext = 0;
        // An empty list must not reach playListEntry, which would take it as played out and switch
        // to the idle.
        if (!animationList.empty()) playListEntry();
    } else if (name == "AI") {
        BehaviorController* controller = c.getBehavior();
        const Behavior* wanted = BehaviorOf(aiBehavior);
        // Choosing the behavior that already runs does not set it again, and an unknown choice
        // leaves the controller as it is.
        if (controller && wanted && controller->GetBehavior() != wanted) controller->SetBehavior(wanted);
    } else {
        return false;
    }
    return true;
}

bool CharacterDebugPage::applyPropertyChange(const std::string& name) {
    Character& c = *character;
    if (name == "WantToMoveInCover") {
        // Exactly 0 requests 1 (left), exactly 2 requests 2 (right), and anything between, such as
        // 1 or 1.9, requests 0, which stops.
        c.m_coverMoveRequest = moveInCover == 0.0f ? 1 : (moveInCover == 2.0f ? 2 : 0);
        return true;
    }
    for (const MirroredProperty& m : kMirrored) {
        if (name != m.name) continue;
        // The entry has already written the new state into the page byte; the handler carries it
        // over to the character's property.
        const bool on = propertyMirror[m.id];
        c.SetProperty(m.id, on ? 1 : 0);
        if (m.id == kWantToFollowTarget) {
            // Switching on follows the current target if it is a character; switching off passes
            // null to end the following.
            c.follow(on ? AsCharacter(c.m_target) : nullptr);
        } else if (m.id == kWantToExitVehicle) {
            // Acts on switching on, and only inside a vehicle. The "WantToCloseVehicleDoor" box is
            // read here, so it must be set before this one.
            if (on && c.m_currentVehicle) c.requestVehicleExit(propertyMirror[kWantToCloseVehicleDoor], false);
        } else if (m.id == kWantToEjectFromVehicle) {
            if (on && c.m_currentVehicle) c.ejectFromVehicle(c.m_currentVehicle);
        }
        return true;
    }
    return false;
}

// --- the pages' owners ---------------------------------------------------------------------------

void Character::CreateDebugPage() {
    // A second call keeps the page that exists, so a character has one page of its own at most.
    if (!m_debuggerPage) m_debuggerPage = new CharacterDebugPage(this, "", "");
}

void Character::ReleaseDebugPage() {
    CharacterDebugPage* page = m_debuggerPage;
    // The pointer is cleared before the page is deleted, so nothing that runs meanwhile can reach
    // a half-destroyed page through the character. With no page the delete does nothing.
    m_debuggerPage = nullptr;
    delete page;
}

CharacterDebugPage* CreateTargetDebugPage(LevelObject* target) {
    Character* c = AsCharacter(target);
    // The page is not stored in the character, so it does not replace the character's own page and
    // the caller has to delete it. A target that is no character gives null.
    return c ? new CharacterDebugPage(c, ">", "<") : nullptr;
}

void CreateDebugPageOnSpawn(Character* character) {
    // The player is left out, and the switch is read at the moment of the spawn: turning it on
    // gives no pages to characters already there.
    if (gAddTabOnSpawn && character && !IsPlayer(character)) character->CreateDebugPage();
}
