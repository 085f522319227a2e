// The player object: its record, registration, construction and destruction, the hand-over of
// the current player, the model switch and the small operations of its slot table. The career
// is in PlayerProgress.cpp, death, respawn and mission preparation in PlayerRespawn.cpp.
#include "Game/Varkon/Player.h"

#include "Core/Application.h"
#include "Core/StandInCalls.h"
#include "Game/AI/BehaviorController.h"
#include "Game/AI/BehaviorManager.h"
#include "Game/AI/WantedLevelManager.h"
#include "Game/Camera/CameraManager.h"
#include "Game/ControlHandlers/ControlManager.h"
#include "Game/HUD/HudManager.h"
#include "Game/Menus/ShopManager.h"
#include "Game/Persistence/SaveFile.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Story/StoryManager.h"
#include "Game/Varkon/AnimationManager.h"
#include "Game/Varkon/CharacterModels.h"
#include "Game/Varkon/Lock.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Varkon/SpawnPoint.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/Weapon/WeaponManager.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"
#include "IO/DataStream/DataStream.h"

#include "kzf/console/Console.h"
#include "physics/Body.h"
#include "physics/Fixture.h"
#include "physics/Shape.h"
#include "physics/World.h"

#include <cstring>

using namespace quarra;

// Builds, swaps and tears down player objects around two process-wide pointers: the current
// player, and the main player, the first one made from a record while none was set. Construction
// makes the new object current at once, and loading from a record then adds the model, animation
// set and health. makeCurrent turns the previous player into an ordinary character before
// switching another one in, so several players can exist side by side. Skills and outfit belong to
// each player and are copied to the saved instances when the current player goes. Destructor,
// Unload and releaseCurrent each clear the pointers, so their order of steps matters.
constinit const RttiRecord Player::kTypeRecord = {kRttiMagic, &Character::kTypeRecord, "Player"};

bool Player::s_followerTutorialShown = false;
bool Player::s_doubleReward = false;
bool Player::s_presetRewardTaken[8] = {};

namespace {

// Runs during static initialization and registers both factories under the type id: Create makes a
// bare player, CreateFromStream one filled from its spawn record.
const ObjectTypeAutoReg g_register(Player::kTypeId, "Player", Player::Create, Player::CreateFromStream);

// Neither pointer owns its player. The two can differ: makeCurrent changes only this one and
// leaves the main player as it was.
Player* g_current = nullptr;
Player* g_mainPlayer = nullptr;

} // namespace

// --- record ----------------------------------------------------------------------------------

bool PlayerRecord::Read(DataStream& stream) {
    bool whole = common.Read(stream);
    for (int32_t& v : values) {
        // A short stream still leaves every value defined. With 10 bytes left, two values are
        // read, the remaining 2 bytes are left alone, the rest of the values become 0 and the
        // result is false.
        if (BytesLeft(stream) < 4) {
            v = 0;
            whole = false;
            continue;
        }
        v = stream.ReadInt();
    }
    return whole;
}

void PlayerRecord::Write(DataStream& stream) const {
    common.Write(stream);
    for (int32_t v : values) stream.WriteInt(v);
}

// The values are kept as raw int32, and a float entry is its bit pattern, not a number to convert:
// 0x3F800000 comes back as 1.0. The memcpy reinterprets the bits without breaking the aliasing
// rules. An index outside the table gives 0.
float PlayerRecord::GetFloat(int32_t index) const {
    if (index < 0 || index >= kValueCount) return 0.0f;
    float f;
    std::memcpy(&f, &values[index], sizeof f);
    return f;
}

// --- the current player ----------------------------------------------------------------------

Player* Player::GetCurrent() {
    return g_current;
}

Player* Player::GetMainPlayer() {
    return g_mainPlayer;
}

void Player::releaseCurrent() {
    Player* old = g_current;
    // Copied out before the unload. The pointers are then cleared first, so the block for the
    // current player in Unload is skipped and the values are not copied a second time.
    if (old) old->leaveOwnValues();
    g_current = nullptr;
    g_mainPlayer = nullptr;
    if (GetPlayerObject() == old) SetPlayerObject(nullptr);
    // Last, with no use of the pointer after it, since unloading may delete the object.
    if (old) old->Unload();
}

// --- registration ----------------------------------------------------------------------------

LevelObject* Player::Create(int32_t deleteOnUnload) {
    return new Player(deleteOnUnload != 0);
}

LevelObject* Player::CreateFromStream(DataStream& stream, int32_t deleteOnUnload) {
    PlayerRecord record;
    // Checked before the player is constructed, because the constructor already makes the new
    // object current. A damaged record therefore leaves the current player in place.
    if (!record.Read(stream)) {
        kzf::Println("Player: the spawn record of \"%s\" is cut short or damaged; no player", record.common.name.c_str());
        return nullptr;
    }
    auto* player = new Player(deleteOnUnload != 0);
    player->LoadFromRecord(record);
    player->PostLoad();
    // Only the first player made this way becomes the main one; later ones leave the pointer alone
    // until it has been cleared.
    if (!g_mainPlayer) g_mainPlayer = player;
    return player;
}

// --- construction ----------------------------------------------------------------------------

Player::Player(bool deleteOnUnload) : Character(deleteOnUnload) {
    // The player's own skills and outfit, starting from those of the player before it (the saved
    // ones without one).
    m_upgrades = new Upgrades(*Upgrades::GetInstance());
    // A copy owned by this player and freed in the destructor, like the skills, so changes made by
    // one player do not show in another.
    m_outfit = new OutfitManager(*OutfitManager::GetInstance());
    for (int32_t kind = 0; kind < kPowerCount; ++kind) m_powers[kind] = PlayerPower::Create(kind, this);
    m_weapons = WeaponManager::GetInstance()->AcquireInventory();
    sizeModelCache();

    // The constructor takes over the current pointers directly. It does not run the hand-over of
    // makeCurrent, so the previous player is not turned into an ordinary character here.
    g_current = this;
    SetPlayerObject(this);
    // Replaces the lowest byte of the flags with 1 and keeps the other 24 bits: 0x1234 becomes
    // 0x1201.
    m_stateFlags = (m_stateFlags & ~0xFFu) | 1u;

    physicAttributes = new PhysicAttributes(1, nullptr, true);
    releaseLock();
    // Needs the attributes made just above: without them it returns with no body, and their slot
    // gives the collision group.
    createPlayerBody();

    m_spawnTimeMs = Application::GetDeviceTimeMs();
    m_health = m_maxHealth = m_baseMaxHealth = kStartHealth;
    m_kindValue = 3;
    m_pollForCover = true;
    if (m_behavior) m_behavior->SetBehavior(BehaviorManager::playerBehavior);
    m_defaultBehavior = BehaviorManager::playerBehavior;
    m_faction = 0;
    // Has to follow the creation of the powers, because it writes the saved charges into them.
    takePendingValues();
}

Player::~Player() {
    for (std::vector<Character*>& list : m_followers) list.clear();
    m_nearbyObjects.clear();
    m_modelCache.clear();
    for (PlayerPower*& power : m_powers) {
        delete power;
        power = nullptr;
    }
    if (m_body) {
        // The attributes share the body pointer with the player. Clearing it first keeps them from
        // pointing at a destroyed body when they are destroyed in turn.
        if (physicAttributes && physicAttributes->body == m_body) physicAttributes->body = nullptr;
        PhysicMgr::DestroyBody(m_body->GetWorld(), &m_body, 1);
    }
    if (physicAttributes) DestroyPhysicAttributes(physicAttributes);
    physicAttributes = nullptr;
    if (g_mainPlayer == this) g_mainPlayer = nullptr;
    // Only the current player writes its skills and outfit back; a player that was handed over
    // must not overwrite the saved ones.
    if (g_current == this) {
        leaveOwnValues();
        g_current = nullptr;
        if (GetPlayerObject() == this) SetPlayerObject(nullptr);
    }
    // Freed after leaveOwnValues has copied from them. Unload keeps both alive, so they exist for
    // as long as the object does.
    delete m_upgrades;
    m_upgrades = nullptr;
    delete m_outfit;
    m_outfit = nullptr;
}

// Assigns the contents, not the pointers, so the saved instances stay valid after this player's
// own copies are deleted.
void Player::leaveOwnValues() {
    if (m_upgrades) *Upgrades::GetSaved() = *m_upgrades;
    if (m_outfit) *OutfitManager::GetSaved() = *m_outfit;
}

// One entry per character model, each empty until its model is first shown. The size is also the
// limit switchModel checks an index against.
void Player::sizeModelCache() {
    m_modelCache.resize(size_t(kCharacterModelCount));
}

void Player::createPlayerBody() {
    ph::phWorld* world = PhysicMgr::GetWorld();
    if (!world || !physicAttributes) return;
    // Reached from the body only through its untyped user data. It is freed here if no body comes
    // back, and switchModel later replaces it with a new one.
    auto* user = new BodyUserRecord();
    user->owner = this;
    ph::BodyDef def;
    def.type = ph::kDynamicBody;
    def.awake = true;
    def.allowSleep = true;
    def.active = true;
    def.fixedRotation = false;
    def.bullet = false;
    def.upper = kHeight;
    def.userData = user;
    m_body = world->CreateBody(&def);
    if (!m_body) {
        delete user;
        kzf::Println("Player: the physics world made no body");
        return;
    }
    ph::phCircleShape circle;
    circle.radius = kRadius;
    circle.SetTop(kHeight);
    ph::FixtureDef fixture;
    fixture.shape = &circle;
    fixture.friction = 0.3f;
    fixture.restitution = 0.0f;
    fixture.density = 1.0f;
    m_collisionFilter.category = kCategory;
    m_collisionFilter.mask = 0xFFFF;
    // One more than the slot, so that slot 0 still gives a group other than 0: slot 0 gives 1,
    // slot 4 gives 5.
    m_collisionFilter.group = int16_t(physicAttributes->slot + 1);
    fixture.filter.categoryBits = m_collisionFilter.category;
    fixture.filter.maskBits = m_collisionFilter.mask;
    fixture.filter.groupIndex = m_collisionFilter.group;
    m_body->CreateFixture(&fixture);
    // The inertia moved to the shape's centre, with the mass made nearly nothing: the animation
    // moves the player and cars push it aside.
    const ph::MassData mass{kMass, circle.p, m_body->I};
    m_body->SetMassData(&mass);
    // From here on the player and its attributes name the same body, so whoever destroys it has to
    // clear this pointer too.
    physicAttributes->body = m_body;
}

// Copies plain values, so later changes to the pending ones do not reach this player. The power
// kinds and the saved consumables share one index.
void Player::takePendingValues() {
    // What the progress file read before this player existed.
    const PlayerStandIn* pending = PlayerStandIn::GetInstance();
    m_infiniteMoney = pending->infiniteMoney;
    m_cash = pending->cash;
    m_level = pending->level;
    m_levelShown = pending->displayLevel;
    m_respect = pending->respectPoints;
    m_earnedSkillPoints = pending->earnedSkillPoints;
    m_nitroCharges = pending->nitroPurchases;
    for (int32_t k = 0; k < kPowerCount; ++k)
        if (m_powers[k]) m_powers[k]->charges = pending->consumables[k];
}

// --- loading ---------------------------------------------------------------------------------

void Player::LoadFromRecord(const PlayerRecord& record) {
    m_voiceIndex = record.values[PlayerRecord::kVoiceSet];
    m_factionGroup = record.values[PlayerRecord::kFactionGroup];
    // The record's name still finds the player's metatype (its kind and model) as the record
    // loads; the player itself goes unnamed.
    Character::Load(record.common);
    name.clear();
    // The hand nodes are searched in the node that the load above has set up; without a scene node
    // both pointers stay as they were.
    if (sceneNode) {
        m_leftHandNode = sceneNode->findNodeByName("l_h_weapon-node").get();
        m_rightHandNode = sceneNode->findNodeByName("r_h_weapon-node").get();
    }
    m_modelIndex = record.values[PlayerRecord::kModelIndex];
    m_animator.m_baseSet = record.values[PlayerRecord::kAnimationSet];
    // The row is copied into the animator. If the manager or the set is missing, the animator
    // keeps the set it had.
    if (const AnimationManager* animations = AnimationManager::GetInstance())
        if (const AnimationSet* row = animations->getSet(m_animator.m_baseSet)) m_animator.m_set = *row;
    for (int32_t k = 0; k < 3; ++k) {
        // Three consecutive entries starting at kWalkFactor. 0.8 is kept; 0, -2 and 2000000 become
        // 1, and so does NaN, since it fails every comparison.
        const float factor = record.GetFloat(PlayerRecord::kWalkFactor + k);
        // Not finite or not above 0 keeps the neutral factor.
        m_recordValues[k] = factor > 0.0f && factor < 1e6f ? factor : 1.0f;
    }
    // The cache entry of model 0 starts out empty, so this switch files the node just loaded under
    // it. It follows the choice of the animation set because it also starts the idle animations.
    switchModel(0, false);
    // Overrides the starting health given by the constructor; a record value of 0 or below leaves
    // the health alone.
    if (record.values[PlayerRecord::kHealth] > 0)
        m_health = m_maxHealth = m_baseMaxHealth = record.values[PlayerRecord::kHealth];
    Init();
    m_nameId = record.values[PlayerRecord::kNameId];
    disableCollisions(false);
    ApplySunOcclusion();
}

// --- the hand-over ---------------------------------------------------------------------------

void Player::becomeOrdinaryCharacter() {
    ReleaseDebugPage();
    Reset();
    if (GameObjectManager* objects = GameObjectManager::GetInstance()) objects->AddToList(this, 0);
    // The vehicle's position is read before leaving it, then given to the player, who so ends up
    // where the vehicle stands.
    if (Vehicle* vehicle = m_currentVehicle) {
        const vector3d at = vehicle->GetPosition();
        leaveVehicleAtOnce();
        SetPosition(at);
    }
    m_pollForCover = false;
    m_wantFlags &= ~uint32_t(kWantAttack);
    m_targetIsEnemy = false;
    m_property42 = false;
    m_meleeHitCount = -1;
    m_defaultBehavior = BehaviorManager::characterBehavior;
    // Set along with the default behaviour, so the change takes effect at once and also holds when
    // the default is next applied.
    if (m_behavior) m_behavior->SetBehavior(BehaviorManager::characterBehavior);
    // An ordinary character fires without using up ammunition; makeCurrent switches this off again
    // for whoever takes over.
    if (m_weapons) WeaponManager::SetUnlimitedAmmo(*m_weapons, true);
}

void Player::makeCurrent() {
    // For a player who is already current, only the behaviour is applied again; model, controls
    // and animation stay untouched.
    if (g_current == this) {
        if (m_behavior) m_behavior->SetBehavior(BehaviorManager::playerBehavior);
        return;
    }
    // Runs while the old player is still the current one, since the pointer moves only on the next
    // line. The old player is not unloaded and stays in object list 0.
    if (Player* old = g_current) old->becomeOrdinaryCharacter();
    g_current = this;
    SetPlayerObject(this);
    Init();
    CreateDebugPage();
    m_defaultBehavior = BehaviorManager::playerBehavior;
    if (m_behavior) m_behavior->SetBehavior(BehaviorManager::playerBehavior);
    // Forces the switch that follows: with the index still at 0, switchModel would return at once
    // and skip the idle animations, the body and the control layout.
    m_playerModelIndex = -1;
    switchModel(0, false);
    // In a vehicle, the player is moved to it again, which also brings the followers along. On
    // foot, the default controls and the idle animations are set instead.
    if (m_currentVehicle) {
        MoveTo(m_currentVehicle);
    } else {
        updateAbsolutePosition(false);
        CControlManager::GetInstance()->SwitchToDefault(false);
        playAnimation(kAnimIdle, 1.0f, 125, &Character::onAnimationEnd);
        playAnimation(kAnimIdleSub, 1.0f, 125, &Character::onAnimationEnd);
    }
    m_pollForCover = true;
    CControlManager::GetInstance()->ForceReset();
    CHudManager::GetInstance()->SetObjectOnMiniMap(this, true, 0);
    if (const AnimationManager* animations = AnimationManager::GetInstance())
        animations->applyWeaponSet(animationOwner(), getCurrentWeapon());
    if (m_weapons) WeaponManager::SetUnlimitedAmmo(*m_weapons, false);
}

// --- model -----------------------------------------------------------------------------------

void Player::switchModel(int32_t index, bool save) {
    // Asking for the model already shown does nothing at all, so it neither resets the wanted
    // level nor saves.
    if (index == m_playerModelIndex) return;
    if (index < 0 || size_t(index) >= m_modelCache.size()) {
        kzf::Println("Player: model %d is outside the model table (%d models); kept model %d", index,
                     int32_t(m_modelCache.size()), m_playerModelIndex);
        return;
    }
    const int32_t old = m_playerModelIndex;
    const Mission* mission = StoryManager::GetInstance()->GetMission();
    // Unless a mission is running, the index changes between suspending and resuming the character
    // scripts, so they are suspended under the old model and resumed under the new one. During a
    // running mission only the assignment below takes place.
    if (!mission || mission->GetState() != kMissionRunning) {
        ScriptManager* scripts = ScriptManager::GetInstance();
        scripts->SuspendCharacterScripts();
        m_playerModelIndex = index;
        scripts->ResumeCharacterScripts();
    }
    m_playerModelIndex = index;

    vector3d position;
    quaternion rotation(0, 0, 0, 1);
    // Taken from the outgoing node before it is replaced, so the new model appears in the same
    // place and facing the same way. Without a node, the origin and the identity rotation are
    // used.
    if (sceneNode) {
        position = sceneNode->getPosition();
        rotation = GetRotation();
    }
    if (WantedLevelManager* wanted = WantedLevelManager::GetInstance()) wanted->Reset();

    CachedModel& entry = m_modelCache[size_t(index)];
    // A model shown before brings back its own node and binding. For an empty entry the node in
    // use is filed under the new index and bound once, so the next switch to that index takes this
    // first branch.
    if (entry.node) {
        sceneNode = entry.node;
        m_animator.setBinding(entry.binding);
    } else if (sceneNode) {
        entry.node = sceneNode;
        SkeletonBinding binding;
        bindAnimation(binding, sceneNode.get(), true);
        m_animator.setBinding(binding);
        entry.binding = m_animator.getBinding();
    }

    if (sceneNode) {
        sceneNode->setPosition(position);
        SetRotation(rotation);
        // The levels of detail are the new model's: those of the model left would go on being
        // switched while the new one showed all of its levels at once.
        BuildNodeGroups();
    }
    if (m_body) {
        // A fresh user record owned by the player: the old one may name the model just left.
        auto* user = new BodyUserRecord();
        user->owner = this;
        // The user data is an untyped pointer, so the old record must be deleted through its real
        // type, and before the pointer to it is overwritten.
        delete static_cast<BodyUserRecord*>(m_body->userData);
        m_body->userData = user;
    }
    playAnimation(kAnimIdle, 1.0f, 125, &Character::onAnimationEnd);
    enableBody();
    // Model 0 uses the first control layout, every other model the second.
    CHudManager::GetInstance()->SelectControlsLayout(index == 0 ? 0 : 1);
    // The first model a player gets is never saved, even when asked: going from -1 to 0 writes
    // nothing, going from 0 to 2 with save set writes the file.
    if (old != -1 && save) SaveFile().Save(GetSaveFileName());
}

// --- slot table ------------------------------------------------------------------------------

void Player::Activate() {
    // The current player ignores activation and deactivation, so these calls take effect only on
    // players that are not in control.
    if (g_current == this) return;
    enableBody();
    Character::Activate();
    clearHoldFlag(false);
}

void Player::Deactivate() {
    if (g_current == this || !IsActive()) return;
    // The seat is given up while the player is still active, before the base class deactivates it.
    if (m_currentVehicle) leaveVehicleAtOnce();
    setHoldFlag(false);
    Character::Deactivate();
}

void Player::Unload() {
    setupMaterials();
    // The animator lets go of its binding before the nodes it may refer to are removed below.
    m_animator.setBinding(SkeletonBinding());
    // Nodes kept for other models than the one shown leave the scene with the player.
    for (size_t k = 0; k < m_modelCache.size(); ++k) {
        CachedModel& entry = m_modelCache[k];
        // The node being shown is left in place here, because the base Unload still works with it.
        if (entry.node && entry.node != sceneNode) entry.node->remove();
        entry.node = nullptr;
        entry.binding = SkeletonBinding();
    }
    if (m_body) {
        if (physicAttributes && physicAttributes->body == m_body) physicAttributes->body = nullptr;
        PhysicMgr::DestroyBody(m_body->GetWorld(), &m_body, 1);
    }
    if (physicAttributes) DestroyPhysicAttributes(physicAttributes);
    physicAttributes = nullptr;
    for (PlayerPower*& power : m_powers) {
        delete power;
        power = nullptr;
    }
    if (g_current == this) {
        // Works at this point because Unload does not delete the skills and outfit. Clearing the
        // pointer afterwards keeps the destructor from copying them again.
        leaveOwnValues();
        g_current = nullptr;
        if (GetPlayerObject() == this) SetPlayerObject(nullptr);
    }
    if (g_mainPlayer == this) g_mainPlayer = nullptr;
    // Must stay last: the base Unload may delete the object, after which no member can be touched.
    Character::Unload();
}

void Player::MoveTo(LevelObject* other) {
    Character::MoveTo(other);
    clearMovement();
    // The population may fill the new surroundings at once, inside its inner circles too.
    if (g_current == this) SpawnMgr::GetInstance()->SetSpawnTimer(0.25f);
    // The type record is tested before the cast, so any other kind of target gives null and the
    // seat check below is skipped.
    Vehicle* vehicle = other && IsOfType(other->GetTypeRecord(), &Vehicle::kTypeRecord) ? static_cast<Vehicle*>(other)
                                                                                          : nullptr;
    for (std::vector<Character*>& list : m_followers)
        for (Character* follower : list) {
            if (!follower || follower->IsDead()) continue;
            // The seats are looked up anew for each follower, as one moved in just before may have
            // taken the last. With one free seat and two living followers, the second stays
            // behind.
            if (vehicle && vehicle->firstFreeSeat(nullptr) < 0) continue;
            follower->MoveTo(other);
        }
}

// Gives null while a cinematic plays, unless it is being skipped or the vehicle is allowed in it.
// Code that needs the real vehicle regardless, such as Deactivate and restorePosition, reads the
// member directly.
Vehicle* Player::getCurrentVehicle() const {
    const ScriptManager* scripts = ScriptManager::GetInstance();
    if (scripts->IsCinematicPlaying() && !scripts->IsSkippingCinematic() && !m_vehicleInCinematics) return nullptr;
    return m_currentVehicle;
}

void Player::stopAction() {
    releaseLock();
    m_weaponUseTime = 0;
    Character::stopAction();
}

void Player::releaseLock() {
    // The target is told before the pointer to it is cleared. Only an automatic lock restarts the
    // action time; a manual lock with a target does not.
    if (m_manualLock && m_target) {
        m_target->SetProperty(45, 0);
    } else if (m_autoLock) {
        m_actionTime = Application::GetDeviceTimeMs();
    }
    m_target = nullptr;
    m_autoLock = m_manualLock = false;
    // The lock object may not exist yet, as the constructor calls this method too.
    if (Lock* lock = Lock::GetInstance()) lock->SetTarget(nullptr, 1);
    m_faceTowards = true;
}

bool Player::holdsFreeCover() const {
    if (!m_coverFixture) return false;
    const auto* user = static_cast<const BodyUserRecord*>(m_coverFixture->GetBody()->userData);
    // Cover whose body has no user record, or a record without a character, counts as free.
    // Without any cover the answer is false.
    return !user || !user->coverCharacter;
}

void Player::enterCover(bool withState) {
    // 0xFFFB is every category except the bit of value 4. leaveCover restores 0xFFFF, the mask the
    // body was created with.
    if (withState) setCollisionMask(0xFFFB);
    Character::enterCover(withState);
}

void Player::leaveCover(bool withState) {
    if (withState) setCollisionMask(0xFFFF);
    Character::leaveCover(withState);
}

bool Player::hasFirearm() const {
    return WeaponManager::HasUnlockedFirearm(m_weapons);
}

void Player::snapToMeleeRange() {
    if (m_target && m_coverFixture) {
        const auto* user = static_cast<const BodyUserRecord*>(m_coverFixture->GetBody()->userData);
        // When the cover being held is the target itself, the player only turns towards it; in
        // every other case the base class does the snapping.
        if (user && user->coverCharacter == m_target) {
            lookAt(m_target->GetPosition());
            return;
        }
    }
    Character::snapToMeleeRange();
}

// --- small setters ---------------------------------------------------------------------------

void Player::setActiveVehicle(Vehicle* vehicle) {
    // Returning early for the same vehicle keeps its engine sound from being released and set up
    // again. Otherwise the old sound goes first, and null only releases.
    if (m_soundVehicle == vehicle) return;
    if (m_soundVehicle) m_soundVehicle->releaseEngineSound();
    m_soundVehicle = vehicle;
    if (vehicle) vehicle->setupEngineSound();
}

void Player::setMarkerObject(LevelObject* object) {
    m_markerObject = object;
}

// There is one stored place: a second call overwrites the first, and restorePosition uses it up.
int32_t Player::storePosition() {
    m_storedPosition = GetPosition();
    m_storedGroundId = GetGroundTriangle();
    m_storedPositionValid = true;
    return 1;
}

namespace {

// Places the object at the point, then on the ground found below it within the window above the
// point (where none is found it stays at the point), and lets its ground records start afresh.
void PlaceAndDrop(LevelObject* object, const vector3d& at, int32_t groundId, float window) {
    object->SetPosition(at);
    PhysicAttributes* a = object->physicAttributes;
    PhysicPart* part = a ? a->GetCurrentPart() : nullptr;
    // An object without physics, or without a current part, simply stays at the point.
    if (!part) return;
    // A negative id means no known triangle. Set before the search, which is given this part.
    part->triangle = groundId < 0 ? kNoTriangle : uint32_t(groundId);
    const float ground = a->FindGround(at, *part, window);
    // Moves the object down only: from a point at 500, ground at 480 puts it at 480, while a
    // result of 500 or more leaves it at the point.
    if (ground < at.Z) object->SetPosition(vector3d(at.X, at.Y, ground));
    a->ResetParts();
}

} // namespace

int32_t Player::restorePosition() {
    if (!m_storedPositionValid) return 0;
    // A seated player is put back by moving the vehicle, which starts 500 above the stored place
    // and is then lowered: a stored height of 1200 starts the vehicle at 1700. Otherwise the
    // player is placed at the stored point itself.
    if (Vehicle* vehicle = m_currentVehicle; vehicle && (m_stateFlags & kStateSeated))
        PlaceAndDrop(vehicle, m_storedPosition + vector3d(0.0f, 0.0f, 500.0f), m_storedGroundId,
                     vehicle->GetBoundingBox().getExtent().Z);
    else
        PlaceAndDrop(this, m_storedPosition, m_storedGroundId, kHeight * 100.0f);
    m_storedPositionValid = false;
    return 0;
}

// Empties the charges but keeps the power objects. Nitro has its own counter outside the powers,
// so it is cleared separately.
void Player::clearPowerCharges() {
    for (PlayerPower* power : m_powers)
        if (power) power->charges = 0;
    m_nitroCharges = 0;
}
