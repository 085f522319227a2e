/*
 * Turns a weapon's spawn record into a working weapon: it reads the record, loads the models,
 * keeps the clip and heat, and drives the sounds and effects. CreateFromStream takes the path of
 * Read, Load, then PostLoad, and nothing is built from a record that did not read. Load works out
 * the values that later steps rely on and looks up the model nodes before it attaches a first
 * projectile to them. While the weapon is held, Update turns firedThisFrame into heat or cooling
 * and moves the weapon's emitter. Two flags carry the sound state between calls: fireLoopIdle for
 * the looping fire sound on the owner's emitter, chainsawSoundOn for the one on the weapon's own.
 */
#include "Game/Weapon/Weapon.h"

#include "Core/Application.h"
#include "Core/SceneLoading.h"
#include "Core/StandInCalls.h"
#include "Game/Achievements/Achievements.h"
#include "Game/Camera/CameraManager.h"
#include "Game/Render/CGameFactory.h"
#include "Game/States/DebugDraw.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/Weapon/Projectile.h"
#include "Game/Weapon/WeaponManager.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/Item.h"
#include "Game/World/PhysicQueries.h"
#include "Game/World/World.h"
#include "IO/DataStream/DataStream.h"
#include "kzf/console/Console.h"

#include "quarra/core/Timer.h"

#include <algorithm>
#include <iterator>

using namespace quarra;

// Constant initialisation makes the record ready before any dynamic initialiser runs, so other
// static objects can use it whatever the order of translation units.
constinit const RttiRecord Weapon::kTypeRecord = {kRttiMagic, &LevelObject::kTypeRecord, "Weapon"};

namespace {

const ObjectTypeAutoReg g_register(Weapon::kTypeId, "Weapon", Weapon::Create, Weapon::CreateFromStream);

constexpr const char* kKindNames[Weapon::kKindCount] = {
    "Unarmed",      "Fists",         "AluBat",          "NailBat",         "Machete",        "PoliceBaton",
    "Chainsaw",     "INVALID",       "Beretta",         "DoubleBeretta",   "DEagle",         "DoubleDEagle",
    "DEagleGold",   "DoubleDEagleGold", "Uzi",          "DoubleUzi",       "UziGold",        "DoubleUziGold",
    "INVALID",      "Shotgun",       "SawedShotgun",    "DoubleSawedShotgun", "AK47",        "AK47Gold",
    "LAPA",         "M16",           "Sniper",          "INVALID",         "GrenadeLauncher", "MolotovCocktail",
    "Football",     "AntiTankSniper", "FlameThrower",   "RPG",             "RPGGold",        "Minigun",
    "Gatling",      "PlaneGatling",  "BoatGatling",     "SwatGatling",     "TankCannon",     "TankCannonAssn",
    "HeliCannon"};

// Kinds 0..43 (43 has a metatype but no name).
constexpr int32_t kKindMetaTypes[Weapon::kKindCount + 1] = {
    -1,  244, 8,   333, 309, 368, 80,  398, 51,  194, 176, 196, 177, 197, 506, 202, 507, 203, 519, 410, 401, 200,
    1,   2,   294, 301, 416, 174, 268, 326, 248, 15,  245, 379, 380, 321, 265, 364, 55,  477, 493, 494, 274, 521};

constexpr const char* kClassSlotNames[Weapon::kClassSlotCount] = {"BareHands", "Melee",     "SideArm",
                                                                  "LongArm",   "Throwable", "Heavy"};

// Indexed by ammunition type. Type 0 gives metatype 51, which is also what kKindMetaTypes holds
// for kind 8, the Beretta; types 15 to 18 have no capping weapon.
constexpr int32_t kCappingWeaponMetaTypes[Weapon::kAmmoTypeCount] = {
    51, 176, 506, 410, 401, 1, 294, 268, 326, 416, 245, 379, 321, 248, 380, -1, -1, -1, -1, 15, 301, 519, 174};

// Ammunition types 7..18.
constexpr int32_t kFirstProjectileAmmo = 7;
// Starts at type 7, so an entry's type is its index plus 7: index 4, metatype 389, belongs to type
// 11.
constexpr int32_t kProjectileMetaTypes[12] = {267, 325, -1, -1, 389, 319, 37, 270, -1, -1, 68, 67};

constexpr int32_t kFootball = 30;
constexpr int32_t kFists = 1;
constexpr int32_t kChainsaw = 6;
constexpr int32_t kGrenadeLauncher = 28;
constexpr int32_t kSilentDryKind = 18;
constexpr float kDebugLineLength = 200.0f;
constexpr uint32_t kDebugGreen = 0xff00ff00u;

template <size_t N>
bool In(int32_t kind, const int32_t (&set)[N]) {
    return std::find(set, set + N, kind) != set + N;
}

// The throwable kinds 28 to 30 followed by the launcher kinds. A kind added to either of those
// groups has to be added here too, or FiresProjectiles stays false for it and Load prepares no
// projectile.
constexpr int32_t kProjectileKinds[] = {28, 29, 30, 33, 34, 40, 41, 42};
constexpr int32_t kLauncherKinds[] = {33, 34, 40, 41, 42};
constexpr int32_t kSniperKinds[] = {26, 27, 31};
constexpr int32_t kBluntKinds[] = {2, 3, 5};

// Reads one record's values in order and stops at the first that is not there: a value cut off
// or a string longer than the bytes left ends the read, so that nothing of what follows the
// record is taken for it.
struct CheckedReader {
    DataStream& s;
    const std::string& name;
    // Goes from true to false once and never back. From then on the readers return zero, false or
    // an empty string and leave the stream where it stands.
    bool whole;

    // Logs the first failure alone, because whole is already false for later ones.
    void Fail(const char* what, int64_t wanted) {
        if (whole)
            kzf::Println("Weapon %s: %s of %lld bytes does not fit the %lld bytes left of its record", name.c_str(),
                         what, static_cast<long long>(wanted), static_cast<long long>(BytesLeft(s)));
        whole = false;
    }
    int32_t Int() {
        if (whole && BytesLeft(s) < 4) Fail("a value", 4);
        return whole ? s.ReadInt() : 0;
    }
    bool Bool() {
        if (whole && BytesLeft(s) < 1) Fail("a value", 1);
        return whole && s.ReadBool();
    }
    void String(std::string& out) {
        out.clear();
        if (whole && BytesLeft(s) < 4) Fail("a string length", 4);
        if (!whole) return;
        // Peeked, not read, so that the length is still in the stream for ReadString, and a string
        // that does not fit is left untouched.
        const int32_t length = s.PeekInt();
        // The 4 bytes of the length itself count as part of what is left. With 12 bytes left a
        // length of 8 passes, while a length of 10 fails and is logged as 14 bytes. The 64-bit
        // sums keep a huge length from overflowing.
        if (length < 0 || int64_t(length) > BytesLeft(s) - 4) {
            Fail("a string", int64_t(length) + 4);
            return;
        }
        s.ReadString(out);
    }
};

// The layout CheckedReader::String expects: a 32-bit length, then the bytes with no terminator.
void WriteString(DataStream& s, const std::string& text) {
    s.WriteInt(int32_t(text.size()));
    for (char c : text) s.WriteByte(int8_t(c));
}

// The pointer returned holds no reference of its own, so it is good only as long as the model
// keeps the node.
ISceneNode* FindById(ISceneNode* model, const char* id) {
    return model ? model->findNodeByUID(id).get() : nullptr;
}

// A NaN also gives zero, since it fails the comparison.
float PositiveOrZero(float value) {
    return value > 0.0f ? value : 0.0f;
}

// A particle effect's emitter: its first clip restarted and running, or stopped at its end.
void StartEffect(ISceneNode* node) {
    if (!node) return;
    node->setVisible(true);
    RestartFirstClip(node, true, 1.0f, nullptr, nullptr);
}

// Jumps to the end of the clip and freezes it there. The node's visibility is left alone;
// StartEffect rewinds the clip when the effect is wanted again.
void StopEffect(ISceneNode* node) {
    if (IClipTimelineController* clip = FirstClipController(node)) {
        clip->setTime(clip->End);
        clip->setSpeed(0.0f);
    }
}

void Place(const vector3d& v, float out[3]) {
    out[0] = v.X;
    out[1] = v.Y;
    out[2] = v.Z;
}

} // namespace

// --- record -------------------------------------------------------------------------------------

bool WeaponData::Read(DataStream& s) {
    // The common record comes first and fills in name, which the failure log prints. If it does
    // not read, whole starts out false, and the calls below return zeros without logging or
    // reading more.
    CheckedReader r{s, name, LevelObjectData::Read(s)};
    // The calls from here on are the stream format, so their order must match Write. After a
    // failure the remaining fields are zeroed instead of keeping their defaults (ammoType becomes
    // 0, not -1), so a record that returned false must be thrown away.
    ammoType = r.Int();
    attackAngle = r.Int();
    clipSize = r.Int();
    heatRecoveryTime = r.Int();
    looping = r.Bool();
    value6 = r.Int();
    value7 = r.Int();
    shotDamage = r.Int();
    damageType = r.Int();
    partnerIndex = r.Int();
    value11 = r.Int();
    value12 = r.Int();
    std::string dropped;
    r.String(dropped);
    value14 = r.Int();
    value15 = r.Int();
    maxAmmo = r.Int();
    maxCone = r.Int();
    meleeDamage = r.Int();
    meleeDamageType = r.Int();
    meleeReach = r.Int();
    meleeDistance = r.Int();
    minCone = r.Int();
    r.String(npcReloadSound);
    r.String(npcFireSound);
    r.String(npcReleaseSound);
    pellets = r.Int();
    value27 = r.Int();
    value28 = r.Int();
    value29 = r.Int();
    range = r.Int();
    r.String(playerReloadSound);
    value32 = r.Int();
    r.String(playerFireSound);
    fireRate = r.Int();
    heatPerShot = r.Int();
    r.String(playerReleaseSound);
    traceWidth = r.Int();
    classSlot = r.Int();
    weaponFlags = r.Int();
    throwCooldown = r.Int();
    weaponKind = r.Int();
    value42 = r.Int();
    return r.whole;
}

void WeaponData::Write(DataStream& s) const {
    LevelObjectData::Write(s);
    for (int32_t v : {ammoType, attackAngle, clipSize, heatRecoveryTime}) s.WriteInt(v);
    s.WriteBool(looping);
    for (int32_t v : {value6, value7, shotDamage, damageType, partnerIndex, value11, value12}) s.WriteInt(v);
    // Holds the place of the string that Read drops, so the values after it stay aligned. Reading
    // a record and writing it back therefore loses that text.
    WriteString(s, "");
    for (int32_t v : {value14, value15, maxAmmo, maxCone, meleeDamage, meleeDamageType, meleeReach, meleeDistance,
                      minCone})
        s.WriteInt(v);
    for (const std::string* text : {&npcReloadSound, &npcFireSound, &npcReleaseSound}) WriteString(s, *text);
    for (int32_t v : {pellets, value27, value28, value29, range}) s.WriteInt(v);
    WriteString(s, playerReloadSound);
    s.WriteInt(value32);
    WriteString(s, playerFireSound);
    s.WriteInt(fireRate);
    s.WriteInt(heatPerShot);
    WriteString(s, playerReleaseSound);
    for (int32_t v : {traceWidth, classSlot, weaponFlags, throwCooldown, weaponKind, value42}) s.WriteInt(v);
}

// --- creation -----------------------------------------------------------------------------------

Weapon::Weapon(bool deleteOnUnload) : LevelObject(deleteOnUnload) {}

Weapon::~Weapon() {
    // A weapon deleted without Unload still lets go of what it owns.
    if (projectile) {
        projectile->Unload();
        projectile = nullptr;
    }
    // Dropping our reference alone would not take the node out of the scene while a parent still
    // holds it, hence the explicit remove.
    if (secondModel) secondModel->remove();
    StopChainsawBlood();
    StopChainsawSmoke();
    if (!soundEmitter.IsEmpty()) SoundManager::GetInstance()->resetEmitter(soundEmitter);
}

LevelObject* Weapon::Create(int32_t deleteOnUnload) {
    return new Weapon(deleteOnUnload != 0);
}

LevelObject* Weapon::CreateFromStream(DataStream& stream, int32_t deleteOnUnload) {
    WeaponData record;
    if (!record.Read(stream)) {
        kzf::Println("Weapon %s: the record did not read; no weapon", record.name.c_str());
        return nullptr;
    }
    auto* weapon = new Weapon(deleteOnUnload != 0);
    weapon->Load(record);
    weapon->PostLoad();
    return weapon;
}

// The result is null only for an index out of range, which lets CreateMountedWeapon use it
// unchecked after making the same range test.
Weapon* Weapon::CreateOfKind(int32_t index, uint32_t bareFlags) {
    if (index < 1 || index > kKindCount) return nullptr;
    const int32_t metatype = GetKindMetaType(index);
    LevelObject* made = GameObjectManager::GetInstance()->CreateFromMetaType(metatype);
    // The cast gives null both when nothing was made and when the object is of another class, so
    // one branch handles both.
    auto* weapon = dynamic_cast<Weapon*>(made);
    if (!weapon) {
        // Another class made from that metatype is no weapon; without the template the kind
        // still has a weapon, with no model or tuning.
        if (made) made->Unload();
        weapon = new Weapon(true);
        weapon->weaponKind = index;
        weapon->metaTypeIndex = metatype;
        weapon->weaponFlags = bareFlags;
    }
    return weapon;
}

Weapon* Weapon::CreateMountedWeapon(int32_t index) {
    if (index < 1 || index > kKindCount) return nullptr;
    RecordStandInCall("WeaponFactory::Create " + std::to_string(index));
    Weapon* weapon = CreateOfKind(index, 0);
    weapon->weaponFlags |= kFlagMounted;
    return weapon;
}

void Weapon::ReleaseMountedWeapon(Weapon* weapon) {
    if (!weapon) return;
    RecordStandInCall("WeaponFactory::Release " + std::to_string(weapon->GetWeaponId()));
    weapon->Unload();
}

void Weapon::Load(const WeaponData& record) {
    LevelObject::Load(record);
    // Taken out of its parent but still referenced by sceneNode, which the lookups below search.
    if (sceneNode) sceneNode->remove();

    value12 = record.value12;
    value15 = record.value15;
    value6 = record.value6;
    value7 = record.value7;
    value14 = record.value14;
    weaponKind = record.weaponKind;
    classSlot = record.classSlot;
    clipSize = record.clipSize;
    maxAmmo = record.maxAmmo;
    traceWidth = float(record.traceWidth);
    attackAngle = record.attackAngle;
    range = record.range;
    // A shot casts one ray per pellet: a count from the record outside what any gun fires would
    // make every trigger pull loop for as long as the count says (and a negative one would share
    // the damage out negatively).
    pellets = std::clamp(record.pellets, 0, kMaxPellets);
    if (pellets != record.pellets)
        kzf::Println("Weapon %s: %d pellets a shot; %d used", record.name.c_str(), int(record.pellets), int(pellets));
    fireRate = record.fireRate;
    value11 = record.value11;
    ammoType = record.ammoType;
    weaponFlags = record.weaponFlags;
    damageType = record.damageType;
    meleeDamageType = record.meleeDamageType;
    meleeDamage = record.meleeDamage;
    meleeReach = record.meleeReach;
    meleeDistance = record.meleeDistance;
    throwCooldown = record.throwCooldown;
    playerFireSound = record.playerFireSound;
    playerReleaseSound = record.playerReleaseSound;
    playerReloadSound = record.playerReloadSound;
    npcReloadSound = record.npcReloadSound;
    npcFireSound = record.npcFireSound;
    npcReleaseSound = record.npcReleaseSound;
    looping = record.looping;
    partnerIndex = record.partnerIndex;
    value42 = float(record.value42);
    value28 = float(record.value28);
    value27 = float(record.value27);
    value32 = float(record.value32);
    value29 = float(record.value29);

    // Worked out once here: firing and the frame's update divide by no record value.
    minCone = float(record.minCone);
    cone = minCone;
    // A maximum below the minimum is raised to it. The range is then empty, and heat leaves the
    // cone at minCone instead of narrowing it.
    maxCone = float(std::max(record.maxCone, record.minCone));
    // The share of full heat that one shot adds. With cones from 10 to 50 and 8 per shot this is 8
    // / 40 = 0.2, so five shots without a pause reach full heat. An empty range gives 0 and avoids
    // the division by zero.
    heatPerShotFraction = maxCone > minCone ? float(record.heatPerShot) / (maxCone - minCone) : 0.0f;
    // A recovery time of 2000 ms gives 0.0005 per ms, so full heat takes those 2000 ms to cool. A
    // time of 0 means that heat never falls.
    heatRecoveryPerMs = record.heatRecoveryTime != 0 ? 1.0f / float(record.heatRecoveryTime) : 0.0f;
    // No pellets fires nothing: no damage to share.
    pelletDamage = pellets != 0 ? record.shotDamage / pellets : 0;
    clip = clipSize;
    // Cleared first, because the lookups below are skipped when a model is absent and would leave
    // pointers from an earlier load.
    shootAnimator = nullptr;
    secondShootAnimator = nullptr;

    if (sceneNode) FindModelNodes(sceneNode.get(), false);
    if (sceneNode && metaTypeIndex == kChainsawMetaType) LoadChainsawEffects();
    if (HasSecondModel()) {
        // The same model file is loaded a second time, for the other hand.
        secondModel = LoadSceneNode(record.modelFile, CGameFactory::GetInstance());
        if (sceneNode && (flags & kFlagDrawn)) sceneNode->setVisible(true);
        if (secondModel) {
            secondModel->updateAbsoluteTransformation(1);
            FindModelNodes(secondModel.get(), true);
            Item::SetDefaultTechnique(secondModel.get(), "muzzle_flash-mesh");
        }
    }
    if (sceneNode) Item::SetDefaultTechnique(sceneNode.get(), "muzzle_flash-mesh");
    // Must follow FindModelNodes, since the projectile's node is hung on one of the dummies found
    // there. Passing no inventory skips the check for an empty clip.
    if (FiresProjectiles()) PrepareProjectile(nullptr);
}

// Stores bare pointers into the model. They must not be used once that model is gone, which is why
// Unload clears the second model's pointers together with it.
void Weapon::FindModelNodes(ISceneNode* model, bool second) {
    if (second) {
        secondShootAnimator = FirstClipController(model);
        secondHandDummy = FindById(model, "hand_dummy-node");
        return;
    }
    shootAnimator = FirstClipController(model);
    handDummy = FindById(model, "hand_dummy-node");
    rocketDummy = FindById(model, "rocket_dummy_gun-node");
    // Looked up for mounted weapons alone. GetMuzzle and GetAimDirection prefer this node when it
    // is set, so a hand weapon falls through to its other dummies.
    flashDummy = (weaponFlags & kFlagMounted) ? FindById(model, "flash_dummy_gun-node") : nullptr;
}

void Weapon::LoadChainsawEffects() {
    bloodDummy = FindById(sceneNode.get(), "p_bloodsplatter_00-node");
    smokeDummy = FindById(sceneNode.get(), "p_smokesparks_00-node");
    SceneNodeManager* pool = SceneNodeManager::GetInstance();
    const auto take = [&](const char* file, ISceneNode* dummy) {
        // Slot 255 stands for a file that could not be registered. The effect is then null, and
        // the chainsaw works without it.
        const uint8_t slot = pool->RegisterFile(file, 1, nullptr);
        RefPtr<ISceneNode> effect = slot != 255 ? pool->Take(slot, this, 0, nullptr, 0, nullptr) : nullptr;
        if (!effect) return effect;
        // Hidden and frozen until StartEffect shows it, so that a freshly loaded chainsaw gives
        // off neither blood nor smoke.
        effect->setVisible(false);
        StopEffect(effect.get());
        if (dummy) dummy->addChild(effect.get());
        return effect;
    };
    bloodEffect = take("./p_chainsaw_bloodsplatter_00.bdae", bloodDummy);
    smokeEffect = take("./p_chainsaw_smoke_00.bdae", smokeDummy);
}

void Weapon::Unload() {
    if (secondModel) {
        secondModel->remove();
        secondModel = nullptr;
        secondShootAnimator = nullptr;
        secondHandDummy = nullptr;
    }
    if (projectile) {
        projectile->Unload();
        projectile = nullptr;
    }
    for (RefPtr<ISceneNode>* effect : {&bloodEffect, &smokeEffect})
        if (*effect) {
            (*effect)->remove();
            *effect = nullptr;
        }
    // Has to stay last: no member may be touched after it.
    LevelObject::Unload();
}

// --- tables -------------------------------------------------------------------------------------

const char* Weapon::GetKindName(int32_t kind) {
    return kind >= 0 && kind < kKindCount ? kKindNames[kind] : "INVALID";
}

const char* Weapon::GetClassSlotName(int32_t slot) {
    return slot >= 0 && slot < kClassSlotCount ? kClassSlotNames[slot] : "INVALID";
}

int32_t Weapon::GetProjectileMetaType(int32_t type) {
    const int32_t at = type - kFirstProjectileAmmo;
    return at >= 0 && at < int32_t(std::size(kProjectileMetaTypes)) ? kProjectileMetaTypes[at] : -1;
}

int32_t Weapon::GetCappingWeaponMetaType(int32_t type) {
    return type >= 0 && type < kAmmoTypeCount ? kCappingWeaponMetaTypes[type] : -1;
}

// The upper bound is inclusive, unlike that of GetKindName, because this table is one entry
// longer: kind 43 gives metatype 521 but the name "INVALID".
int32_t Weapon::GetKindMetaType(int32_t kind) {
    return kind >= 0 && kind <= kKindCount ? kKindMetaTypes[kind] : -1;
}

bool Weapon::IsThrowableKind(int32_t kind) {
    return kind >= 28 && kind <= 30;
}

bool Weapon::IsProjectileKind(int32_t kind) {
    return In(kind, kProjectileKinds);
}

bool Weapon::IsLauncherKind(int32_t kind) {
    return In(kind, kLauncherKinds);
}

bool Weapon::IsSniperKind(int32_t kind) {
    return In(kind, kSniperKinds);
}

// Wider than guns that fire bullets: 31 to 35 takes in the flamethrower, both RPGs and the
// minigun. Kinds 28 to 30 and the guns from 36 up are left out.
bool Weapon::IsFirearmKind(int32_t kind) {
    return (kind >= 8 && kind <= 27) || (kind >= 31 && kind <= 35);
}

bool Weapon::IsBluntKind(int32_t kind) {
    return In(kind, kBluntKinds);
}

// For the six kinds that have one, the double version is the next kind: 8 (Beretta) gives 9
// (DoubleBeretta).
int32_t Weapon::GetDoubleVersionOf(int32_t kind) {
    switch (kind) {
    case 8:
    case 10:
    case 12:
    case 14:
    case 16:
    case 20:
        return kind + 1;
    default:
        return -1;
    }
}

// --- ammunition ---------------------------------------------------------------------------------

namespace {

// A type outside the table, such as the default -1, counts as zero rounds instead of indexing out
// of bounds.
int32_t CountOf(const WeaponInventory& inventory, int32_t type) {
    return type >= 0 && type < Weapon::kAmmoTypeCount ? inventory.ammo[type] : 0;
}

} // namespace

// No inventory means no limit on ammunition, the same as unlimitedAmmo. IsAmmoFull, Reload and
// PullTrigger follow this rule too.
bool Weapon::HasAmmo(const WeaponInventory* inventory) const {
    if (!inventory || inventory->unlimitedAmmo) return true;
    return CountOf(*inventory, ammoType) > 0;
}

// With maxAmmo 120 and ammoBonus 30 the weapon is full at 150 rounds. The sum is made in 64 bits
// so that a large bonus cannot overflow it.
bool Weapon::IsAmmoFull(const WeaponInventory* inventory) const {
    if (!inventory || inventory->unlimitedAmmo) return true;
    return int64_t(CountOf(*inventory, ammoType)) >= int64_t(maxAmmo) + ammoBonus;
}

// Changes the clip and leaves the inventory's count alone: loading moves rounds that the count
// already covers.
int32_t Weapon::Reload(WeaponInventory* inventory) {
    if (!inventory || inventory->unlimitedAmmo) {
        clip = clipSize;
        return clip;
    }
    // The count includes the rounds already loaded.
    const int64_t spare = std::max<int64_t>(int64_t(CountOf(*inventory, ammoType)) - clip, 0);
    // Adds the smaller of the spare rounds and the free room. With 40 rounds counted, 10 loaded
    // and a clip size of 30, the spare is 30 and the room 20, so the clip becomes 30; with 15
    // counted the spare is 5 and the clip becomes 15. A clip already above clipSize is not cut
    // down.
    clip += int32_t(std::min<int64_t>(spare, std::max<int64_t>(int64_t(clipSize) - clip, 0)));
    return clip;
}

// Fires nothing itself: it either notes the pull in triggerPulled or plays the dry sound. An empty
// clip with rounds still in the inventory counts as a pull, and melee weapons skip the ammunition
// test.
void Weapon::PullTrigger(Character* owner) {
    const WeaponInventory* inventory = owner ? owner->m_weapons : nullptr;
    if (!IsMelee() && clip <= 0 && inventory && !inventory->unlimitedAmmo && CountOf(*inventory, ammoType) <= 0) {
        PlayDrySound(owner);
        return;
    }
    triggerPulled = true;
}

// The wait between shots is 1000 / (rateFactor * fireRate) ms: a fireRate of 5 with a factor of 2
// allows a shot every 100 ms. A bare weapon from CreateOfKind has a fireRate of 0, which makes the
// wait infinite, so it is never ready.
bool Weapon::CanFireNow(float rateFactor) const {
    if (rateFactor <= 0.0f) return false;
    if (FiresProjectiles() && !projectile) return false;
    // Unsigned subtraction gives the right elapsed time even after the millisecond counter has
    // wrapped round.
    const uint32_t since = Timer::getTime() - lastShotTime;
    return float(since) >= 1000.0f / (rateFactor * float(fireRate));
}

// --- drawing and effects ------------------------------------------------------------------------

void Weapon::Show() {
    // Without kFlagDrawn a call has no effect, which is why PrepareProjectile sets the flag before
    // it calls Show. Fists are left out here and in Hide.
    if (!(flags & kFlagDrawn) || weaponKind == kFists) return;
    if (sceneNode) {
        sceneNode->setVisible(true);
        if (ISceneNode* pos = FindById(sceneNode.get(), "pos")) pos->setVisible(false);
    }
    if (secondModel) secondModel->setVisible(true);
    if (weaponKind == kChainsaw) SetSoundEvent("idle");
}

void Weapon::Hide() {
    if (weaponKind == kFists) return;
    if (sceneNode) sceneNode->setVisible(false);
    if (secondModel) secondModel->setVisible(false);
    if (weaponKind == kChainsaw) {
        SoundManager::GetInstance()->stopEmitter(soundEmitter, 0.0f);
        // Lets Update start the sound again; with the flag still set, the chainsaw would stay
        // silent after being hidden.
        chainsawSoundOn = false;
    }
}

// True only when this call made a new projectile. False therefore also covers a weapon that
// already holds one, so it does not by itself mean that there is nothing to fire.
bool Weapon::PrepareProjectile(WeaponInventory* inventory) {
    if (projectile) return false;
    // Thrown kinds are let through with an empty clip; the other kinds need a loaded round unless
    // ammunition is unlimited.
    if (!IsThrowable() && clip <= 0 && inventory && !inventory->unlimitedAmmo) return false;
    flags |= kFlagDrawn;
    Show();
    LevelObject* made = GameObjectManager::GetInstance()->CreateFromMetaType(GetProjectileMetaType(ammoType));
    projectile = dynamic_cast<Projectile*>(made);
    if (!projectile) {
        // Another class made from that metatype is no projectile of this weapon.
        if (made) made->Unload();
        return false;
    }
    // Without a model there is nothing to hang the projectile on, but it exists and can be fired,
    // so this still counts as success.
    if (!sceneNode) return true;
    // Launchers carry it on the rocket dummy and the football on the hand dummy; the remaining
    // kinds use the flash dummy, which is set for mounted weapons only. With no dummy the node is
    // shown but not attached.
    ISceneNode* at = IsLauncherKind(weaponKind) ? rocketDummy : weaponKind == kFootball ? handDummy : flashDummy;
    if (IsLauncherKind(weaponKind) && rocketDummy) rocketDummy->setScale(vector3d(1, 1, 1));
    if (ISceneNode* node = projectile->sceneNode.get()) {
        if (at) at->addChild(node);
        node->setVisible(true);
        if (IsThrowable()) node->setScale(vector3d(0.01f, 0.01f, 0.01f));
    }
    return true;
}

void Weapon::StartProjectileFuse() {
    if (weaponKind == kGrenadeLauncher && projectile) projectile->StartFuse();
}

int32_t Weapon::GetProjectileFuse() const {
    return FiresProjectiles() && projectile ? projectile->GetFuse() : 0;
}

void Weapon::Update(int32_t elapsedMs) {
    LevelObject::Update();
    // A frame either heats or cools, never both, and several shots within one frame add a single
    // step. With a step of 0.2, heat 0.9 stops at 1.0; with 0.0005 per ms, a 16 ms frame without a
    // shot takes off 0.008.
    if (firedThisFrame)
        heat = std::min(heat + heatPerShotFraction, 1.0f);
    else
        heat = PositiveOrZero(heat - float(elapsedMs) * heatRecoveryPerMs);
    // Cleared after use, so the firing code has to set it again for the next frame to heat.
    firedThisFrame = false;
    if (sceneNode && !soundEmitter.IsEmpty()) {
        float at[3];
        Place(GetPosition(), at);
        SoundManager::GetInstance()->setEmitterPosition(soundEmitter, at);
    }
    if (metaTypeIndex == kChainsawMetaType && !chainsawSoundOn) StartChainsawSound();
}

void Weapon::OnHolster() {
    // Without this the next PlayFireSound would take the loop for running and only move the
    // emitter, starting no sound.
    fireLoopIdle = true;
    if (metaTypeIndex == kChainsawMetaType) {
        StopChainsawBlood();
        StopChainsawSmoke();
    }
}

void Weapon::StartChainsawBlood() {
    StartEffect(bloodEffect.get());
}

void Weapon::StopChainsawBlood() {
    StopEffect(bloodEffect.get());
}

void Weapon::StartChainsawSmoke() {
    StartEffect(smokeEffect.get());
}

void Weapon::StopChainsawSmoke() {
    StopEffect(smokeEffect.get());
}

void Weapon::LockInArsenal() {
    Achievements::GetInstance()->SetWeaponBit(weaponKind, true);
    weaponFlags |= kFlagLocked;
}

void Weapon::UnlockInArsenal() {
    // Mounted weapons are refused, so one that was locked keeps both its flag and its achievement
    // bit. LockInArsenal makes no such exception.
    if (weaponFlags & kFlagMounted) return;
    Achievements::GetInstance()->SetWeaponBit(weaponKind, false);
    weaponFlags &= ~kFlagLocked;
}

LevelObject* Weapon::GetTargetUnderCrosshair(LevelObject* owner) const {
    const CameraManager* camera = CameraManager::GetInstance();
    const vector3d from = camera->GetPosition();
    vector3d ray = camera->GetTarget() - from;
    const float length = ray.getLength();
    // Camera and target at the same point give no direction, and the division below would be by
    // zero.
    if (length <= 0.0f) return nullptr;
    // Normalises and stretches the ray in one step: at length 10 and range 500 it is scaled by 50.
    ray *= float(range) / length;
    ph::phFixture* fixture = nullptr;
    // A true result means that there is no target; otherwise the fixture it filled in leads to the
    // object.
    if (TestRay(owner, from, ray, false, true, false, true, nullptr, nullptr, &fixture, nullptr)) return nullptr;
    return GetFixtureOwner(fixture);
}

void Weapon::PlayClip(const char* name) {
    if (!shootAnimator || !name) return;
    // Returns before the rewind, so an unknown clip name leaves the current clip playing
    // undisturbed.
    if (shootAnimator->setClipByName(name) < 0) return;
    shootAnimator->setTime(shootAnimator->Start);
    shootAnimator->setSpeed(1.0f);
}

vector3d Weapon::GetMuzzle(bool second) const {
    if (second) {
        if (secondHandDummy) return secondHandDummy->getAbsolutePosition();
        return secondModel ? secondModel->getAbsolutePosition() : GetPosition();
    }
    for (ISceneNode* node : {flashDummy, rocketDummy, handDummy})
        if (node) return node->getAbsolutePosition();
    return GetPosition();
}

vector3d Weapon::GetAimDirection(bool second) const {
    // For an untransformed node this gives (0, -1, 0), the same negative Y convention as the
    // GetNegYAxis fallback.
    const auto along = [](ISceneNode* node) {
        const matrix4& m = node->getAbsoluteTransformation();
        return vector3d(-m[4], -m[5], -m[6]);
    };
    if (second) {
        if (secondHandDummy) return along(secondHandDummy);
        return secondModel ? along(secondModel.get()) : GetNegYAxis();
    }
    if (flashDummy) return along(flashDummy);
    // Unlike GetMuzzle, which tries the rocket dummy for any kind, only kind 35, the minigun, aims
    // along it. A launcher's muzzle and direction can therefore come from different nodes.
    if (ISceneNode* node = weaponKind == 35 ? rocketDummy : handDummy) return along(node);
    return GetNegYAxis();
}

void Weapon::DrawDebug(void*) {
    if (weaponKind == kFists) return;
    const vector3d muzzle = GetMuzzle(false);
    DebugDraw::AddLine(muzzle, muzzle + GetAimDirection(false) * kDebugLineLength, kDebugGreen);
    if (secondModel) {
        const vector3d from = GetMuzzle(true);
        DebugDraw::AddLine(from, from + GetAimDirection(true) * kDebugLineLength, kDebugGreen);
    }
}

// --- sounds -------------------------------------------------------------------------------------

vector3d Weapon::SoundPosition(const Character* owner, const vector3d& fallback) {
    if (owner && owner->m_currentVehicle) return owner->m_currentVehicle->GetPosition();
    return fallback;
}

void Weapon::PlayFireSound(Character* owner) {
    if (playerFireSound.empty() || !owner) return;
    float at[3];
    Place(SoundPosition(owner, owner->GetPosition()), at);
    const std::string& label = IsPlayer(owner) ? playerFireSound : npcFireSound;
    SoundManager* sound = SoundManager::GetInstance();
    // A single shot is played without keeping a handle, so shots may overlap and cannot be stopped
    // later. A loop needs the owner's emitter for StopFireSound to find it.
    if (!looping) {
        sound->playEx(nullptr, label, at, false, 0.0f);
        return;
    }
    // Started once per burst; the following calls only move the emitter along with the owner.
    if (fireLoopIdle) {
        sound->playEx(&owner->m_emitter, label, at, true, 0.0f);
        fireLoopIdle = false;
    }
    sound->setEmitterPosition(owner->m_emitter, at);
}

// The result tells whether the weapon has a looping sound, not whether one was playing. A looping
// weapon is marked idle either way, so its next shot starts the loop again.
bool Weapon::StopFireSound(const vector3d& position, Character* owner) {
    if (!looping) return false;
    SoundManager* sound = SoundManager::GetInstance();
    if (owner && sound->isEmitterPlaying(owner->m_emitter)) {
        float at[3];
        Place(position, at);
        // The flamethrower's sound is not cut off: it is switched to its "stop" item, and no
        // release sound is played.
        if (metaTypeIndex == kFlamethrowerMetaType) {
            sound->selectEventItem(owner->m_emitter, "stop");
        } else if (IsPlayer(owner)) {
            sound->stopEmitter(owner->m_emitter, playerReleaseSound.empty() ? 1.0f : 0.1f);
            if (!playerReleaseSound.empty()) sound->playEx(nullptr, playerReleaseSound, at, false, 0.0f);
        } else {
            sound->stopEmitter(owner->m_emitter, 0.0f);
            if (!npcReleaseSound.empty()) sound->playEx(nullptr, npcReleaseSound, at, false, 0.0f);
        }
    }
    fireLoopIdle = true;
    return true;
}

bool Weapon::StopFireSound(Character* owner) {
    return StopFireSound(owner ? owner->GetPosition() : GetPosition(), owner);
}

void Weapon::PlayReloadSound(Character* owner) {
    if (!owner) return;
    const vector3d position = SoundPosition(owner, GetPosition());
    // The loop has to end before the reload is heard, and it does so even when there is no reload
    // sound to play.
    if (looping) StopFireSound(position, owner);
    const std::string& label = IsPlayer(owner) ? playerReloadSound : npcReloadSound;
    if (label.empty()) return;
    float at[3];
    Place(position, at);
    SoundManager::GetInstance()->playEx(nullptr, label, at, false, 0.0f);
}

// Works without an owner, playing at the weapon's own place. It also ends a fire loop that is
// still running, as when the last round goes while the trigger is held.
void Weapon::PlayDrySound(Character* owner) {
    if (weaponKind == kSilentDryKind) return;
    const vector3d position = SoundPosition(owner, GetPosition());
    SoundManager* sound = SoundManager::GetInstance();
    if (looping && owner && sound->isEmitterPlaying(owner->m_emitter)) StopFireSound(position, owner);
    float at[3];
    Place(position, at);
    sound->playEx(nullptr, "weapon_dry", at, false, 0.0f);
}

void Weapon::SetSoundEvent(const char* name) {
    // Selecting the current item again is skipped, so callers may ask for the same event
    // repeatedly without disturbing it.
    if (!name || currentSoundEvent == name) return;
    SoundManager::GetInstance()->selectEventItem(soundEmitter, name);
    currentSoundEvent = name;
}

void Weapon::StartChainsawSound() {
    if (metaTypeIndex != kChainsawMetaType) return;
    float at[3];
    Place(GetPosition(), at);
    SoundManager::GetInstance()->playEx(&soundEmitter, "sfx_chainsaw", at, false, 0.0f);
    chainsawSoundOn = true;
}

// For a chainsaw the silence lasts until the next Update, which finds the flag cleared and starts
// the sound again.
void Weapon::StopSound() {
    SoundManager::GetInstance()->stopEmitter(soundEmitter, 0.0f);
    chainsawSoundOn = false;
}
