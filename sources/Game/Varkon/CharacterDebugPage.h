#pragma once
// The character's debugger page: a tweak page that shows a character's state, switches its
// debug overlays and offers buttons for test actions. A character makes its own on demand
// (Character::CreateDebugPage, titled "Player" for the player, else by the object name); the
// HUD makes one for the object the player targets, titled ">name<". Values that are not bound
// straight to the character live in the page and are applied by onChanged when the client
// changes them. Game thread only.
//
// The pages act only through the debugger module that carries them: whoever the debugger lets
// connect can hand out cash, weapons, levels and teleports. Keeping that link to trusted
// clients is the debugger's business.
#include "quarra/core/Vector.h"
#include "quarra/debugger/Tweakable.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class AnimatorOwner;
class Character;
class LevelObject;
class Player;
class Weapon;
struct AnimationChannel;

// Switches of the character pages that are process-wide.
extern bool gDebugAnimationTree;
extern bool gOnScreenTargetDebug;
extern bool g_oldCalculateRotation;
extern bool gDisableCarButtonWhenPassenger;
// "Add tab on spawn": a non-player character gets its page when it spawns (off by default).
extern bool gAddTabOnSpawn;

// STAND-IN until the model customization lands: the customization parts of the player's model,
// each with its option names and the option shown. Empty until something registers them.
struct CustomizationPart {
    std::string name;
    std::vector<std::string> options;
    int32_t current = 0;
};
std::vector<CustomizationPart>& CustomizationParts();

class CharacterDebugPage : public quarra::Tweakable {
public:
    // The debug switches of Character::m_debugSwitches that the page names.
    enum DebugSwitch : int32_t {
        kSwitchAnimation = 0,
        kSwitchTarget = 1,
        kSwitchNotifyAttacked = 2,
        kSwitchAI = 3,
        kSwitchCover = 4,
        kSwitchDamage = 5,
        kSwitchWeapon = 6,
        kSwitchBurst = 7,
        kSwitchSweetSpot = 8,
        kSwitchPath = 9,
        kSwitchTriangles = 10,
        kSwitchGuard = 11,
        kSwitchPathFinding = 12,
        kSwitchSound = 13,
        kSwitchGeneral = 14,
    };
    static constexpr int32_t kPropertyCount = 171;
    static constexpr int32_t kWeaponIds = 44;
    static constexpr int32_t kLastAnimation = 234;
    static constexpr int32_t kDefaultTransition = 125;
    static constexpr int32_t kRespawnKind = 386;
    static constexpr int32_t kMarkerMetaType = 316;
    static constexpr int32_t kTestPathMetaType = 345;
    static constexpr const char* kTestPathAlias = "TestPath";

    // Builds the page for the character; the title is prefix + ("Player" or the object name)
    // + suffix.
    CharacterDebugPage(Character* character, const char* prefix, const char* suffix);
    ~CharacterDebugPage() override;

    Character* getCharacter() const { return character; }
    // Applies the client's change of one variable. "Disable" and "Despawn" release the page:
    // nothing of it may be touched after them.
    void onChanged(const char* name);

    // The page's own values, in the order the page keeps them.
    std::vector<std::pair<std::string, int32_t>> customParts;
    Character* character = nullptr;
    bool propertyMirror[kPropertyCount] = {};
    bool loopPath = false, reversePath = false, combatPath = false, toggleCollisions = false;
    bool unlimitedAmmo = false, canDespawn = false;
    float moveInCover = 1.0f;
    float x = 0.0f, y = 0.0f, z = 0.0f;
    float guardZoneRadius = 0.0f, guardProximityRadius = 0.0f, guardDetectionRadius = 0.0f;
    float guardDetectionAngle = 0.0f;
    float movementScale = 1.0f;
    float mass = 0.0f;
    float animationScale = 1.0f;
    float vertical = 0.0f;
    float lean1 = 0.0f, lean2 = 0.0f, frame1 = 0.0f, frame2 = 0.0f, balance = 0.0f;
    int32_t aiBehavior = 2;
    int32_t action = 0, nextAction = 0;
    int32_t animPlayerAnimation = 1, blenderAnimation1 = 1, blenderAnimation2 = -1;
    int32_t weapon = 0;
    int32_t healthPercent = 100, armorPercent = 0, weaponAccuracy = 1, wantedLevel = 0;
    int32_t armorAbsorb = 0;
    int32_t skillLevels[4] = {};
    int32_t improvements[6] = {};
    int32_t repLevel = 0;
    int32_t teleporter = 0;
    int32_t cash = 15;
    int32_t animationTransition = kDefaultTransition;
    int32_t waitTimer = 0, damage = 0;
    bool useAnimationMotion = true;
    quarra::EngineString button;
    quarra::EngineString marker;
    // The AnimPlayer's list ("Add animation"), played by "Play animations" one after another.
    std::vector<int32_t> animationList;
    size_t animationListNext = 0;

protected:
    void onValueChanged(const char* name) override { onChanged(name); }

private:
    void build();
    void buildGeneral(bool player);
    void buildMisc(bool player);
    void buildWeapons(bool player);
    void buildTargetingGuardPath(bool player);
    void buildAnimation();
    void buildBehavior();
    void buildSkillsAndCustom(bool player);
    bool applyCharacterChange(const std::string& name);
    bool applyPlayerChange(const std::string& name);
    bool applyWeaponChange(const std::string& name);
    bool applyMovementChange(const std::string& name);
    bool applyAnimationChange(const std::string& name);
    bool applyPropertyChange(const std::string& name);
    // The weapon the page selects in the inventory, or null (logged) when the value is no
    // weapon id or the inventory lacks it.
    Weapon* selectedWeapon(const char* what) const;
    void playListEntry();
    static int32_t onListAnimationEnd(AnimatorOwner* owner, const AnimationChannel& channel);
};

// The HUD's page for the object the player targets: a character's page titled ">name<"; null
// for anything else.
CharacterDebugPage* CreateTargetDebugPage(LevelObject* target);
// A non-player character's spawn: its page when "Add tab on spawn" is on.
void CreateDebugPageOnSpawn(Character* character);
