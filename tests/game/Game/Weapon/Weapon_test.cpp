// The weapon object: its record as tools/level_data.py writes it, the values worked out at
// load, ammunition, heat, the constant tables, the arsenal locks, its model's nodes, the
// prepared projectile and its sounds.
#include "../World/LevelObjectKit.h"
#include "../World/PhysicsSceneKit.h"
#include "../World/PresentationKit.h"
#include "../../../Quarra/core/EngineTestSupport.h"
#include "../../../Quarra/video/MaterialRendererTestKit.h"
#include "../../GameDataKit.h"
#include "../../LogCapture.h"

#include "Core/SceneLoading.h"
#include "Game/Achievements/Achievements.h"
#include "Game/Camera/CameraManager.h"
#include "Game/Varkon/Character.h"
#include "Game/Weapon/Projectile.h"
#include "Game/Weapon/Weapon.h"
#include "Game/Weapon/WeaponManager.h"
#include "Game/World/ObjectTypeRegistry.h"
#include "IO/Audio/SoundManager.h"

#include "quarra/core/Timer.h"
#include "quarra/video/CMaterial.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using quarra::ISceneNode;
using quarra::RefPtr;
using quarra::vector3d;

// Copying the common part through a base reference leaves the weapon's own fields at their
// defaults, so a test sets only what it looks at. The flags go into weaponFlags, which is separate
// from the 0 handed to Common.
WeaponData Rec(const std::string& name, int32_t kind, int32_t flags = 0, const std::string& model = "") {
    WeaponData r;
    static_cast<LevelObjectData&>(r) = leveltest::Common(name, Weapon::kTypeId, 0, model);
    r.weaponKind = kind;
    r.weaponFlags = flags;
    return r;
}

// Reads count records one after another from a single stream, so a record that takes too many or
// too few bytes also spoils the one after it. The &= does not short-circuit: later records are
// still read once one has failed, and whole reports true only if no read failed.
std::vector<WeaponData> ReadAll(const std::vector<uint8_t>& bytes, size_t count, bool* whole = nullptr) {
    leveltest::ByteStream source(bytes);
    DataStream stream(&source, 0);
    std::vector<WeaponData> out(count);
    bool all = true;
    for (WeaponData& r : out) all &= r.Read(stream);
    if (whole) *whole = all;
    return out;
}

// A scene node found by its id.
class IdNode : public LoadedModelNode {
public:
    explicit IdNode(const char* id) : LoadedModelNode(id), id_(id) {}
    // The pointer refers to id_, so it stays good as long as the node lives.
    const char* getUID() const override { return id_.c_str(); }
    uint32_t getMaterialCount() const override { return uint32_t(materials.size()); }
    // An index past the end gives null instead of reading outside the vector. Nodes that were
    // given no materials therefore answer null for index 0.
    RefPtr<quarra::CMaterial> getMaterial(uint32_t index) const override {
        return index < materials.size() ? materials[index] : nullptr;
    }
    std::vector<RefPtr<quarra::CMaterial>> materials;

private:
    std::string id_;
};

// The fixture for the tests that need no model nodes, and the base of the one that does. Weapons
// made through Load are kept as raw pointers and unloaded in TearDown, which gtest runs before the
// destructor, so they are gone by the time Clean is called.
class Weapons : public leveltest::LevelObjects {
protected:
    // The capacity reserved in the constructor. Template refuses an index at or above it, so its
    // resize stays within the reserved memory and does not move entries set earlier.
    static constexpr size_t kMetaTypes = 600;
    Weapons() {
        manager->metaTypes.reserve(kMetaTypes);
        Achievements::GetInstance()->statistics.resize(Achievements::kStatistics);
        // The emitters belong to a shared manager and outlive a test, so they are reset before and
        // after each one.
        SoundManager::GetInstance()->ResetEmitters();
    }
    ~Weapons() override {
        // WeaponModels installs a maker that captures its own this. Its members are already
        // destroyed when this destructor runs, so the maker is dropped before Clean can do
        // anything else.
        SetSceneNodeMaker(nullptr);
        Clean();
        SoundManager::GetInstance()->ResetEmitters();
    }
    // The template of that metatype index (nameless templates below it).
    template <class R>
    void Template(const R& r, int32_t metaType) {
        // ASSERT returns from this function only, which is why Template has to be void. The
        // calling test carries on without the template.
        ASSERT_LT(size_t(metaType), kMetaTypes);
        // The table only grows. Setting index 500 first creates 0 to 499 as entries without a
        // template, and a later, smaller index leaves the size alone.
        if (manager->metaTypes.size() <= size_t(metaType)) manager->metaTypes.resize(size_t(metaType) + 1);
        const std::vector<uint8_t> bytes = leveltest::BytesOf(r);
        manager->metaTypes[size_t(metaType)].SetTemplate(bytes.data(), int32_t(bytes.size()));
        // Weapons find their metatype by the record's name, so the index has to be rebuilt before
        // the next Load.
        manager->IndexMetaTypes();
    }
    // A weapon loaded from the record (no model unless the record names one and a metatype of its
    // name exists).
    Weapon* Load(const WeaponData& r) {
        // Heap weapons made here are constructed with true and end through Unload, not delete.
        // Objects that the tests put on the stack pass false.
        auto* w = new Weapon(true);
        w->Load(r);
        made_.push_back(w);
        return w;
    }
    // Unloads what Load made (each weapon frees itself).
    void UnloadAll() {
        for (Weapon* w : made_) w->Unload();
        // Clearing the list lets a test unload early: the second call from TearDown then finds
        // nothing and cannot unload a freed weapon.
        made_.clear();
    }
    void TearDown() override { UnloadAll(); }

    std::vector<Weapon*> made_;
};

TEST_F(Weapons, TheWriterPutsEveryValueWhereTheReaderTakesItAndTwoRecordsReadInARow) {
    kztest::TempDir dir;
    std::string printed;
    // Every value distinct; strings of different lengths, the dropped one included.
    const std::string first = R"({"type": "weapon", "name": "Weapon_AK47", "flags": 3, "modelFile": "ak.bdae",
        "weapon": {"ammoType": 5, "attackAngle": 2, "clipSize": 30, "heatRecoveryTime": 4, "looping": true,
                   "value6": 6, "value7": 7, "shotDamage": 8, "damageType": 9, "partnerIndex": 10,
                   "value11": 11, "value12": 12, "dropped": "thirteen", "value14": 14, "value15": 15,
                   "maxAmmo": 16, "maxCone": 17, "meleeDamage": 18, "meleeDamageType": 19, "meleeReach": 20,
                   "meleeDistance": 21, "minCone": 22, "npcReloadSound": "n23", "npcFireSound": "n-24",
                   "npcReleaseSound": "n--25", "pellets": 26, "value27": 27, "value28": 28, "value29": 29,
                   "range": 30, "playerReloadSound": "p31", "value32": 32, "playerFireSound": "p-33",
                   "fireRate": 34, "heatPerShot": 35, "playerReleaseSound": "p--36", "traceWidth": 37,
                   "classSlot": 38, "flags": 39, "throwCooldown": 40, "kind": 41, "value42": 42}})";
    // Sets just a few fields, so the rest must come from the tool's defaults; looping, for one,
    // has to read back false. The negative numbers check that the sign survives.
    const std::string second = R"({"type": "weapon", "name": "Weapon_Fists",
        "weapon": {"ammoType": -1, "dropped": "x", "kind": 1, "value42": -42}})";
    ASSERT_TRUE(gametest::RunTool("level_data.py", "record " + kztest::shellQuote(dir.file("a")) + " -", first,
                                  &printed))
        << printed;
    ASSERT_TRUE(gametest::RunTool("level_data.py", "record " + kztest::shellQuote(dir.file("b")) + " -", second,
                                  &printed))
        << printed;
    std::vector<uint8_t> bytes = kztest::readFile(dir.file("a"));
    const std::vector<uint8_t> b = kztest::readFile(dir.file("b"));
    // With both files joined, the second record reads correctly only if the first consumed exactly
    // its own bytes, the dropped string among them.
    bytes.insert(bytes.end(), b.begin(), b.end());

    bool whole = false;
    const std::vector<WeaponData> r = ReadAll(bytes, 2, &whole);
    ASSERT_TRUE(whole);
    const WeaponData& a = r[0];
    // This is the object type, 9 for a weapon as in the type registry. The 41 given as kind in the
    // JSON arrives in weaponKind.
    EXPECT_EQ(a.kind, 9);
    EXPECT_EQ(a.name, "Weapon_AK47");
    EXPECT_EQ(a.modelFile, "ak.bdae");
    // This list and the next are matched by position: maxAmmo is the 14th entry here and 16 is the
    // 14th there. A new field has to go into both at the same place.
    const int32_t ints[] = {a.ammoType,       a.attackAngle, a.clipSize,   a.heatRecoveryTime, a.value6,
                            a.value7,         a.shotDamage,  a.damageType, a.partnerIndex,     a.value11,
                            a.value12,        a.value14,     a.value15,    a.maxAmmo,          a.maxCone,
                            a.meleeDamage,    a.meleeDamageType, a.meleeReach, a.meleeDistance, a.minCone,
                            a.pellets,        a.value27,     a.value28,    a.value29,          a.range,
                            a.value32,        a.fireRate,    a.heatPerShot, a.traceWidth,      a.classSlot,
                            a.weaponFlags,    a.throwCooldown, a.weaponKind, a.value42};
    const int32_t expected[] = {5,  2,  30, 4,  6,  7,  8,  9,  10, 11, 12, 14, 15, 16, 17, 18, 19,
                                20, 21, 22, 26, 27, 28, 29, 30, 32, 34, 35, 37, 38, 39, 40, 41, 42};
    // The form of std::equal that takes both ends also fails when the lists differ in length, so
    // an entry added to one of them alone is noticed.
    EXPECT_TRUE(std::equal(std::begin(ints), std::end(ints), std::begin(expected), std::end(expected)));
    EXPECT_TRUE(a.looping);
    EXPECT_EQ(a.npcReloadSound, "n23");
    EXPECT_EQ(a.npcFireSound, "n-24");
    EXPECT_EQ(a.npcReleaseSound, "n--25");
    EXPECT_EQ(a.playerReloadSound, "p31");
    EXPECT_EQ(a.playerFireSound, "p-33");
    EXPECT_EQ(a.playerReleaseSound, "p--36");
    // The second record starts right after the first.
    EXPECT_EQ(r[1].name, "Weapon_Fists");
    EXPECT_EQ(r[1].ammoType, -1);
    EXPECT_EQ(r[1].weaponKind, 1);
    EXPECT_EQ(r[1].value42, -42);
    EXPECT_FALSE(r[1].looping);

    // The game's own writer writes the same bytes (the dropped string is written empty).
    std::vector<uint8_t> tool = kztest::readFile(dir.file("a"));
    const std::string dropped = "thirteen";
    const auto at = std::search(tool.begin(), tool.end(), dropped.begin(), dropped.end());
    // Stops the test if the text is not there, because the next step writes to the four bytes in
    // front of it.
    ASSERT_NE(at, tool.end());
    // A string is stored as a four-byte length followed by its characters. Zeroing the length and
    // removing the 8 letters of "thirteen" turns it into an empty string. The fill comes first
    // because erase invalidates the iterator.
    std::fill(at - 4, at, uint8_t(0));
    tool.erase(at, at + std::ptrdiff_t(dropped.size()));
    EXPECT_EQ(leveltest::BytesOf(a), tool);
}

TEST_F(Weapons, ValuesWorkedOutAtLoad) {
    struct Case {
        const char* what;
        // The inputs as the record holds them. A name that starts with "no" stands for a zero in
        // that field, and in the melee column -1 and -2 are told apart.
        int32_t minCone, maxCone, heatPerShot, recovery, pellets, shotDamage, meleeDistance;
        // The heat fraction is heatPerShot over the cone span: 5 / (12 - 2) = 0.5. With 20 above 5
        // the maximum is raised to 20, the span is 0 and the fraction is 0 instead of a division
        // by zero. Recovery is one over the time: 1 / 500 = 0.002 per millisecond, and 0 for a
        // time of 0.
        float wantMax, wantFraction, wantRecovery;
        // Pellet damage is an integer division, 100 / 3 = 33, and 0 when there are no pellets. The
        // divisor is the bounded count: 6400 / 64 = 100 for the two thousand million pellets. A
        // melee distance of -1 becomes the default 125, while -2 is kept as it is.
        int32_t wantPelletDamage, wantMeleeDistance;
    } cases[] = {
        {"ordinary", 2, 12, 5, 500, 4, 100, 90, 12, 0.5f, 0.002f, 25, 90},
        {"min above max", 20, 5, 5, 500, 1, 30, 0, 20, 0.0f, 0.002f, 30, 0},
        {"no recovery", 2, 12, 5, 0, 3, 100, -1, 12, 0.5f, 0.0f, 33, 125},
        {"no pellets", 2, 12, 5, 500, 0, 100, -2, 12, 0.5f, 0.002f, 0, -2},
        {"equal cones", 7, 7, 5, 250, 1, 9, 1, 7, 0.0f, 0.004f, 9, 1},
        // A shot's ray count is bounded whatever the record says.
        {"pellets past the bound", 2, 12, 5, 500, 2000000000, 6400, 0, 12, 0.5f, 0.002f, 100, 0},
        {"negative pellets", 2, 12, 5, 500, -4, 100, 0, 12, 0.5f, 0.002f, 0, 0},
    };
    for (const Case& c : cases) {
        // The case's text doubles as the record's name. Kind 22 is not a projectile kind, so no
        // projectile may be prepared at load, as the last check in the loop confirms.
        WeaponData r = Rec(c.what, 22);
        r.minCone = c.minCone;
        r.maxCone = c.maxCone;
        r.heatPerShot = c.heatPerShot;
        r.heatRecoveryTime = c.recovery;
        r.pellets = c.pellets;
        r.shotDamage = c.shotDamage;
        r.meleeDistance = c.meleeDistance;
        r.clipSize = 17;
        Weapon* w = Load(r);
        EXPECT_FLOAT_EQ(w->minCone, float(c.minCone)) << c.what;
        // The current cone starts at the minimum, also when the record's minimum lies above its
        // maximum.
        EXPECT_FLOAT_EQ(w->cone, float(c.minCone)) << c.what;
        EXPECT_FLOAT_EQ(w->maxCone, c.wantMax) << c.what;
        EXPECT_FLOAT_EQ(w->heatPerShotFraction, c.wantFraction) << c.what;
        EXPECT_FLOAT_EQ(w->heatRecoveryPerMs, c.wantRecovery) << c.what;
        EXPECT_EQ(w->pelletDamage, c.wantPelletDamage) << c.what;
        // The count is held between 0 and the bound, so -4 becomes 0 and an ordinary 4 stays 4.
        EXPECT_EQ(w->pellets, std::clamp(c.pellets, 0, Weapon::kMaxPellets)) << c.what;
        EXPECT_EQ(w->GetMeleeDistance(), c.wantMeleeDistance) << c.what;
        // A loaded weapon starts with a full clip, taken from clipSize.
        EXPECT_EQ(w->clip, 17) << c.what;
        EXPECT_EQ(w->heat, 0.0f) << c.what;
        EXPECT_EQ(w->projectile, nullptr) << c.what;
    }
}

TEST_F(Weapons, HeatRisesWithShotsUpToOneAndFallsBackToZero) {
    WeaponData r = Rec("gun", 14);
    r.minCone = 10;
    r.maxCone = 30;
    r.heatPerShot = 5;          // a quarter of the span a shot
    r.heatRecoveryTime = 400;   // a quarter every 100 ms
    Weapon* w = Load(r);
    // The fourth shot reaches 1 and the fifth must not go past it. An update that counts a shot
    // does not cool as well: 16 ms at 1/400 per ms would take 0.04 off and miss these values.
    for (float want : {0.25f, 0.5f, 0.75f, 1.0f, 1.0f}) {
        w->firedThisFrame = true;
        w->Update(16);
        EXPECT_FLOAT_EQ(w->heat, want);
        // Update consumes the flag. If it stayed set, a single shot would go on heating the weapon
        // in later frames.
        EXPECT_FALSE(w->firedThisFrame);
    }
    // Full heat gives the widest cone, 30, and zero heat gives the narrowest, 10.
    EXPECT_FLOAT_EQ(w->GetHeatCone(), 30.0f);
    // Each update takes 100 / 400 = 0.25 off. The fifth one starts from zero and must not go below
    // it. The comparison has a tolerance because rounding adds up over the subtractions.
    for (float want : {0.75f, 0.5f, 0.25f, 0.0f, 0.0f}) {
        w->Update(100);
        EXPECT_NEAR(w->heat, want, 1e-6f);
    }
    EXPECT_FLOAT_EQ(w->GetHeatCone(), 10.0f);

    // Cones the wrong way round never heat; no recovery time never cools.
    r.maxCone = 5;
    // The maximum of 5 lies below the minimum of 10, so the span and the heat per shot are both 0.
    Weapon* cold = Load(r);
    cold->firedThisFrame = true;
    cold->Update(16);
    EXPECT_EQ(cold->heat, 0.0f);
    // Puts the cones back in order, so the heat that stays below is due to the missing recovery
    // time alone.
    r.maxCone = 30;
    r.heatRecoveryTime = 0;
    Weapon* stuck = Load(r);
    stuck->firedThisFrame = true;
    stuck->Update(16);
    // Even 100 seconds take nothing off, since the recovery per millisecond is 0.
    stuck->Update(100000);
    EXPECT_FLOAT_EQ(stuck->heat, 0.25f);
}

TEST_F(Weapons, AmmunitionReloadAndTrigger) {
    WeaponInventory inventory;
    struct Case {
        const char* what;
        bool withInventory, unlimited;
        // The inventory's count includes the rounds already in the clip: with 7 in all and 2
        // loaded, a reload ends at 7 and not at 9.
        int32_t count, clip, clipSize;
        // The clip after a reload. It is the smaller of count and clip size, but a reload does not
        // take rounds out: with a count of 3 and 5 loaded it stays 5. Without an inventory, or
        // with unlimited ammunition, it is the clip size, which may be 0.
        int32_t wantReload;
        // Full means that the count has reached maxAmmo: 50 of 50 is full and 40 is not. A missing
        // or unlimited inventory counts as both having ammunition and being full.
        bool wantHasAmmo, wantFull;
    } cases[] = {
        {"no inventory", false, false, 0, 3, 10, 10, true, true},
        {"unlimited", true, true, 0, 3, 10, 10, true, true},
        {"unlimited, clip size 0", true, true, 0, 0, 0, 0, true, true},
        {"count below the clip", true, false, 3, 5, 10, 5, true, false},
        {"count fills the clip", true, false, 40, 2, 10, 10, true, false},
        {"count tops up part", true, false, 7, 2, 10, 7, true, false},
        {"nothing left", true, false, 0, 0, 10, 0, false, false},
        {"full", true, false, 50, 10, 10, 10, true, true},
    };
    for (const Case& c : cases) {
        WeaponData r = Rec(c.what, 8);
        r.ammoType = 0;
        r.clipSize = c.clipSize;
        r.maxAmmo = 50;
        Weapon* w = Load(r);
        // Set after Load, which fills the clip from the clip size.
        w->clip = c.clip;
        inventory.unlimitedAmmo = c.unlimited;
        inventory.ammo[0] = c.count;
        WeaponInventory* given = c.withInventory ? &inventory : nullptr;
        EXPECT_EQ(w->HasAmmo(given), c.wantHasAmmo) << c.what;
        EXPECT_EQ(w->IsAmmoFull(given), c.wantFull) << c.what;
        // The reload comes after the two queries because it changes the clip.
        EXPECT_EQ(w->Reload(given), c.wantReload) << c.what;
        EXPECT_EQ(w->clip, c.wantReload) << c.what;
    }
    // The ammunition bonus raises the capacity; a type outside the table counts nothing.
    Weapon* w = Load(Rec("bonus", 8));
    w->ammoType = 0;
    w->maxAmmo = 50;
    // The bonus makes the capacity 60. Without it the 55 rounds would already count as full
    // against 50.
    w->ammoBonus = 10;
    inventory.unlimitedAmmo = false;
    inventory.ammo[0] = 55;
    EXPECT_FALSE(w->IsAmmoFull(&inventory));
    // The types run from 0 to 22, so 23 is the first one outside. It has to answer that there is
    // no ammunition, although slot 0 still holds 55.
    w->ammoType = 23;
    EXPECT_FALSE(w->HasAmmo(&inventory));

    // The trigger: dry only when not melee, the clip empty, a limited inventory and no rounds.
    Character owner(false);
    owner.m_weapons = &inventory;
    struct Pull {
        const char* what;
        int32_t flags, clip, count;
        // dry is the expected result: the pull is refused and the click is heard. Each of the
        // other rows changes one condition of the empty case and thereby lets the pull through.
        bool unlimited, withInventory, dry;
    } pulls[] = {
        {"empty", 0, 0, 0, false, true, true},
        {"negative count", 0, 0, -3, false, true, true},
        {"melee", Weapon::kFlagMelee, 0, 0, false, true, false},
        {"rounds loaded", 0, 1, 0, false, true, false},
        {"rounds left", 0, 0, 1, false, true, false},
        {"unlimited", 0, 0, 0, true, true, false},
        {"no inventory", 0, 0, 0, false, false, false},
    };
    for (const Pull& p : pulls) {
        WeaponData r = Rec(p.what, 8, p.flags);
        r.ammoType = 0;
        Weapon* g = Load(r);
        g->clip = p.clip;
        inventory.ammo[0] = p.count;
        inventory.unlimitedAmmo = p.unlimited;
        owner.m_weapons = p.withInventory ? &inventory : nullptr;
        // Discards the calls recorded so far, so the count below covers this pull alone.
        TakeStandInCalls();
        g->PullTrigger(&owner);
        // A dry pull leaves triggerPulled false, so the click and a pulled trigger exclude each
        // other.
        EXPECT_EQ(g->triggerPulled, !p.dry) << p.what;
        EXPECT_EQ(Calls("sound play weapon_dry").size(), p.dry ? 1u : 0u) << p.what;
    }
    // The inventory is a local of this test, so the owner gives up its pointer before both go out
    // of scope.
    owner.m_weapons = nullptr;
}

TEST_F(Weapons, RateOfFire) {
    // The clock is stopped so that the times set below stay exact to the millisecond. It is
    // started again at the end for the tests that follow.
    quarra::Timer::stop();
    WeaponData r = Rec("uzi", 14);
    r.fireRate = 4;
    Weapon* w = Load(r);
    w->lastShotTime = 1000;
    // Factor 2 at 4 a second: one shot every 125 ms.
    struct Case {
        // The wait is 1000 / (fireRate * factor). Factor 2 gives 125 ms, so 1124 is one
        // millisecond early and 1125 is due. Factor 1 gives 250 ms, with the same edge at 1249 and
        // 1250. A factor of zero or below means no shot however long the wait.
        uint32_t now;
        float factor;
        bool want;
    } cases[] = {{1124, 2.0f, false}, {1125, 2.0f, true}, {1249, 1.0f, false},
                 {1250, 1.0f, true},  {5000, 0.0f, false}, {5000, -1.0f, false}};
    for (const Case& c : cases) {
        quarra::Timer::setTime(c.now);
        EXPECT_EQ(w->CanFireNow(c.factor), c.want) << c.now << " " << c.factor;
    }
    // A projectile weapon fires only with a projectile prepared.
    WeaponData rpg = Rec("rpg", 33);
    rpg.fireRate = 1;
    rpg.ammoType = 15;   // no projectile metatype
    Weapon* launcher = Load(rpg);
    EXPECT_EQ(launcher->projectile, nullptr);
    // Far past the one second that this rate asks for, so the refusal comes from the missing
    // projectile and not from the wait.
    quarra::Timer::setTime(100000);
    EXPECT_FALSE(launcher->CanFireNow(1.0f));
    quarra::Timer::start();
}

TEST_F(Weapons, TablesWhole) {
    const char* names[] = {"Unarmed",      "Fists",          "AluBat",         "NailBat",          "Machete",
                           "PoliceBaton",  "Chainsaw",       "INVALID",        "Beretta",          "DoubleBeretta",
                           "DEagle",       "DoubleDEagle",   "DEagleGold",     "DoubleDEagleGold", "Uzi",
                           "DoubleUzi",    "UziGold",        "DoubleUziGold",  "INVALID",          "Shotgun",
                           "SawedShotgun", "DoubleSawedShotgun", "AK47",       "AK47Gold",         "LAPA",
                           "M16",          "Sniper",         "INVALID",        "GrenadeLauncher",  "MolotovCocktail",
                           "Football",     "AntiTankSniper", "FlameThrower",   "RPG",              "RPGGold",
                           "Minigun",      "Gatling",        "PlaneGatling",   "BoatGatling",      "SwatGatling",
                           "TankCannon",   "TankCannonAssn", "HeliCannon"};
    // Kinds run from 0 to 42. Three of them, 7, 18 and 27, are gaps that are named INVALID like a
    // kind outside the table.
    for (int32_t k = 0; k < 43; ++k) EXPECT_STREQ(Weapon::GetKindName(k), names[k]) << k;
    for (int32_t k : {-1, 43, 44, INT32_MIN, INT32_MAX}) EXPECT_STREQ(Weapon::GetKindName(k), "INVALID") << k;
    const int32_t metaTypes[] = {-1,  244, 8,   333, 309, 368, 80,  398, 51,  194, 176, 196, 177, 197, 506,
                                 202, 507, 203, 519, 410, 401, 200, 1,   2,   294, 301, 416, 174, 268, 326,
                                 248, 15,  245, 379, 380, 321, 265, 364, 55,  477, 493, 494, 274, 521};
    // This table is one entry longer than the names: kind 43 has no name but does have metatype
    // 521.
    for (int32_t k = 0; k <= 43; ++k) EXPECT_EQ(Weapon::GetKindMetaType(k), metaTypes[k]) << k;
    EXPECT_EQ(Weapon::GetKindMetaType(44), -1);
    EXPECT_EQ(Weapon::GetKindMetaType(-1), -1);

    const char* slots[] = {"BareHands", "Melee", "SideArm", "LongArm", "Throwable", "Heavy"};
    for (int32_t s = 0; s < 6; ++s) EXPECT_STREQ(Weapon::GetClassSlotName(s), slots[s]);
    for (int32_t s : {-1, 6, 100}) EXPECT_STREQ(Weapon::GetClassSlotName(s), "INVALID");

    // Every throwable and every launcher is also a projectile kind, and together they make up that
    // whole set. A new kind in either group belongs in the projectile set too.
    const std::set<int32_t> throwable = {28, 29, 30}, projectile = {28, 29, 30, 33, 34, 40, 41, 42},
                            launcher = {33, 34, 40, 41, 42}, sniper = {26, 27, 31}, blunt = {2, 3, 5};
    // Starts below 0 and ends above the last kind, so each test is also seen to refuse numbers
    // outside the tables.
    for (int32_t k = -2; k <= 45; ++k) {
        EXPECT_EQ(Weapon::IsThrowableKind(k), throwable.count(k) == 1) << k;
        EXPECT_EQ(Weapon::IsProjectileKind(k), projectile.count(k) == 1) << k;
        EXPECT_EQ(Weapon::IsLauncherKind(k), launcher.count(k) == 1) << k;
        EXPECT_EQ(Weapon::IsSniperKind(k), sniper.count(k) == 1) << k;
        EXPECT_EQ(Weapon::IsBluntKind(k), blunt.count(k) == 1) << k;
        // Two ranges with the throwables 28 to 30 cut out. The gaps 18 and 27 count as firearms,
        // and so do the launchers 33 and 34.
        EXPECT_EQ(Weapon::IsFirearmKind(k), (k >= 8 && k <= 27) || (k >= 31 && k <= 35)) << k;
        // The two-handed version follows directly after its single one, as with Beretta 8 and
        // DoubleBeretta 9. Other kinds answer -1, and that includes the double versions
        // themselves.
        const int32_t twin = k == 8 || k == 10 || k == 12 || k == 14 || k == 16 || k == 20 ? k + 1 : -1;
        EXPECT_EQ(Weapon::GetDoubleVersionOf(k), twin) << k;
    }

    const int32_t capping[] = {51, 176, 506, 410, 401, 1,  294, 268, 326, 416, 245, 379,
                               321, 248, 380, -1, -1,  -1, -1,  15,  301, 519, 174};
    // Indexed by ammunition type, not by weapon kind. Types 15 to 18 have no such weapon and
    // answer -1, as do the types on either side of the table.
    for (int32_t t = 0; t < 23; ++t) EXPECT_EQ(Weapon::GetCappingWeaponMetaType(t), capping[t]) << t;
    EXPECT_EQ(Weapon::GetCappingWeaponMetaType(23), -1);
    EXPECT_EQ(Weapon::GetCappingWeaponMetaType(-1), -1);
    // The first entry belongs to ammunition type 7, so type 8 is 325, type 11 is 389 and type 13
    // is 37. Types from 7 to 18 without a projectile hold -1.
    const int32_t projectiles[] = {267, 325, -1, -1, 389, 319, 37, 270, -1, -1, 68, 67};
    for (int32_t t = -3; t <= 25; ++t)
        EXPECT_EQ(Weapon::GetProjectileMetaType(t), t >= 7 && t <= 18 ? projectiles[t - 7] : -1) << t;

    // A weapon's own kind tests use the same tables, whatever its record held.
    Weapon* w = Load(Rec("odd", 99));
    EXPECT_STREQ(w->GetKindName(), "INVALID");
    EXPECT_FALSE(w->IsFirearm());
    EXPECT_FALSE(w->HasDoubleVersion());
}

TEST_F(Weapons, RegisteredByNameItMakesAnEmptyWeaponOrOneLoadedFromItsRecord) {
    const ObjectTypeEntry* entry = nullptr;
    for (int32_t i = 0; i < GetObjectTypes().Count(); ++i)
        if (std::string(GetObjectTypes().At(i)->name) == "Weapon") entry = GetObjectTypes().At(i);
    ASSERT_NE(entry, nullptr);
    // The same number that the written records carry in their kind field.
    EXPECT_EQ(entry->typeId, 9);
    LevelObject* empty = entry->create(1);
    auto* w = dynamic_cast<Weapon*>(empty);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->fireLoopIdle);
    EXPECT_FALSE(w->chainsawSoundOn);
    EXPECT_EQ(w->heat, 0.0f);
    EXPECT_EQ(w->projectile, nullptr);
    EXPECT_EQ(w->sceneNode, nullptr);
    // Load did not make this weapon, so TearDown does not know it and the test unloads it itself.
    w->Unload();

    // From a stream: the record applied, the derived values worked out, the stream left at the
    // record's end.
    WeaponData r = Rec("Weapon_Uzi", 14);
    r.clipSize = 25;
    r.minCone = 2;
    r.maxCone = 6;
    r.heatPerShot = 1;
    std::vector<uint8_t> bytes = leveltest::BytesOf(r);
    const size_t size = bytes.size();
    // Four extra bytes after the record show a reader that goes too far: the stream has to stop at
    // size, in front of them. The resize comes before the buffer takes the data pointer, which it
    // could otherwise invalidate.
    bytes.resize(size + 4, 0x7f);
    BufferStream buffer(0, int32_t(bytes.size()), bytes.data());
    DataStream stream(&buffer, 0);
    auto* loaded = dynamic_cast<Weapon*>(entry->createFromStream(stream, 1));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(stream.Tell(), int32_t(size));
    EXPECT_EQ(loaded->name, "Weapon_Uzi");
    EXPECT_EQ(loaded->GetWeaponId(), 14);
    EXPECT_EQ(loaded->clip, 25);
    // One heat per shot over a span of 6 - 2 gives 0.25, so the derived values are worked out on
    // this path too.
    EXPECT_FLOAT_EQ(loaded->heatPerShotFraction, 0.25f);
    loaded->Unload();
}

TEST_F(Weapons, ArsenalLocks) {
    Achievements* stats = Achievements::GetInstance();
    stats->SetCounter(49, 0);
    // Kinds below 32 keep a bit in the statistics; higher kinds only their own lock bit.
    for (int32_t kind : {1, 5, 31, 32, 35, 43}) {
        Weapon* w = Load(Rec("w", kind));
        // Cleared again after loading, so what is read below comes from the unlock alone.
        stats->SetCounter(49, 0);
        w->UnlockInArsenal();
        EXPECT_FALSE(w->IsLocked()) << kind;
        // Kind 5 sets the value 32. Kind 31 uses the sign bit, which is why the shift is done
        // unsigned before the cast. Kind 32 would shift past the width of the counter, so it
        // leaves the counter at 0.
        EXPECT_EQ(stats->GetCounter(49), kind < 32 ? int32_t(1u << kind) : 0) << kind;
        w->LockInArsenal();
        EXPECT_TRUE(w->IsLocked()) << kind;
        // Locking again takes the bit back out of the statistics.
        EXPECT_EQ(stats->GetCounter(49), 0) << kind;
    }
    // A mounted weapon stays locked.
    Weapon* mounted = Load(Rec("turret", 36, Weapon::kFlagMounted | Weapon::kFlagLocked));
    // The locked flag comes from the record, and for a mounted weapon the unlock leaves it
    // standing.
    mounted->UnlockInArsenal();
    EXPECT_TRUE(mounted->IsLocked());
    EXPECT_TRUE(mounted->IsExcludedFromArsenal());
}

} // namespace

namespace {

// The models the weapons load: the generator's nodes by id, a muzzle-flash mesh whose material
// has the techniques "lit" and "default", a first animator, and for "bare.bdae" nothing but the
// animator.
class WeaponModels : public Weapons {
protected:
    // Runs after the base has prepared the metatype table and after this class's own members
    // exist, so the maker may use the renderer and the list of models.
    WeaponModels() {
        SetSceneNodeMaker([this](const std::string& file) { return Make(file); });
        SceneNodeManager::GetInstance()->SetModelMaker([](const std::string& file) {
            return presenttest::AnimatedNode(file);
        });
        // The projectiles of ammunition types 8 (Molotov), 11 (rocket) and 13 (football).
        for (int32_t metaType : {325, 389, 37}) {
            // Just these three ammunition types have a projectile template, so a test that expects
            // a projectile has to use 8, 11 or 13.
            ProjectileData p;
            static_cast<LevelObjectData&>(p) = leveltest::Common("Projectile" + std::to_string(metaType),
                                                                 Projectile::kTypeId, 0, "projectile.bdae");
            // The value that GetProjectileFuse has to return later.
            p.fuse = 2500;
            Template(p, metaType);
        }
    }

    // Stands in for loading a model file. "gun.bdae" gets the full set of named nodes under its
    // root, while other files, the projectile's among them, get the animated root alone.
    RefPtr<quarra::ISceneNode> Make(const std::string& file) {
        RefPtr<quarra::ISceneNode> root = presenttest::AnimatedNode(file);
        // Holds a reference to every root made, so nodes that a test compares by address outlive
        // the weapon that asked for them.
        made.push_back(root);
        if (file != "gun.bdae") return root;
        for (const char* id : {"hand_dummy-node", "rocket_dummy_gun-node", "flash_dummy_gun-node", "pos",
                               "muzzle_flash-mesh", "p_bloodsplatter_00-node", "p_smokesparks_00-node"}) {
            RefPtr<IdNode> part(new IdNode(id));
            if (std::strcmp(id, "muzzle_flash-mesh") == 0)
                part->materials.push_back(quarra::CMaterial::allocate(renderer.get(), id));
            // An unusual scale, so the projectile test can see that a launcher sets its rocket
            // dummy back to 1.
            if (std::strcmp(id, "rocket_dummy_gun-node") == 0) part->setScale(vector3d(3, 3, 3));
            root->addChild(part.get());
        }
        return root;
    }
    // A weapon of its own metatype (index given) loaded from its template.
    Weapon* Loaded(int32_t metaType, int32_t kind, int32_t flags, const std::string& model, int32_t ammoType = -1) {
        // The name is derived from the metatype index, so each index gives a name of its own and
        // Load finds the template written just before it. Two weapons in one test need different
        // indexes.
        WeaponData r = Rec("Weapon" + std::to_string(metaType), kind, flags, model);
        r.ammoType = ammoType;
        // One round in the clip. The projectile test empties it again to see a refusal.
        r.clipSize = 1;
        Template(r, metaType);
        Weapon* w = Load(r);
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        EXPECT_EQ(w->metaTypeIndex, metaType);
        return w;
    }
    // Works on gun models only: a model without the flash mesh would give a null node here.
    static uint8_t Technique(quarra::ISceneNode* model) {
        return model->findNodeByUID("muzzle_flash-mesh")->getMaterial(0)->getBaseTechnique();
    }
    static quarra::ISceneNode* Node(quarra::ISceneNode* model, const char* id) {
        return model->findNodeByUID(id).get();
    }

    // Declared first, so the engine exists before the renderer and the models and is destroyed
    // after them.
    kztest::ScopedEngine engine_;
    RefPtr<quarra::CMaterialRenderer> renderer = [] {
        mrtest::RendererBuilder b;
        // The order fixes the indexes: "lit" is 0 and "default" is 1. A material that had merely
        // kept the first technique would therefore be noticed.
        for (const char* technique : {"lit", "default"}) {
            b.beginTechnique(technique);
            b.addPass(nullptr, {});
        }
        return b.build(nullptr, "flash");
    }();
    std::vector<RefPtr<quarra::ISceneNode>> made;
};

TEST_F(WeaponModels, DummiesSecondModelAndTheMuzzleFlash) {
    // A hand gun: hand and rocket dummies, no flash dummy (not mounted), no second model.
    Weapon* pistol = Loaded(500, 8, 0, "gun.bdae");
    ISceneNode* model = pistol->sceneNode.get();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->getParent(), nullptr) << "the model waits off the world's tree until drawn";
    EXPECT_EQ(pistol->handDummy, Node(model, "hand_dummy-node"));
    EXPECT_EQ(pistol->rocketDummy, Node(model, "rocket_dummy_gun-node"));
    // The model does have the flash node; the field is empty because the weapon is not mounted.
    EXPECT_EQ(pistol->flashDummy, nullptr);
    EXPECT_EQ(pistol->shootAnimator, FirstClipController(model));
    EXPECT_EQ(pistol->secondModel.get(), nullptr);
    EXPECT_EQ(Technique(model), 1) << "the muzzle flash draws with its \"default\" technique";

    // Mounted: the flash dummy is its muzzle. Two-handed: a second model of the same file.
    Weapon* turret = Loaded(501, 36, Weapon::kFlagMounted, "gun.bdae");
    EXPECT_EQ(turret->flashDummy, Node(turret->sceneNode.get(), "flash_dummy_gun-node"));
    // With a flash dummy the muzzle is that node's absolute position.
    EXPECT_EQ(turret->GetMuzzle(false), turret->flashDummy->getAbsolutePosition());
    Weapon* pair = Loaded(502, 9, Weapon::kFlagSecondModel, "gun.bdae");
    ASSERT_NE(pair->secondModel.get(), nullptr);
    // The two models come from separate calls of the maker, so each has nodes and an animator of
    // its own and can move apart from the other.
    EXPECT_NE(pair->secondModel.get(), pair->sceneNode.get());
    EXPECT_EQ(pair->secondHandDummy, Node(pair->secondModel.get(), "hand_dummy-node"));
    EXPECT_EQ(pair->secondShootAnimator, FirstClipController(pair->secondModel.get()));
    EXPECT_EQ(Technique(pair->secondModel.get()), 1);

    // Drawn: the model shows, its "pos" node does not; fists never show.
    pair->flags |= Weapon::kFlagDrawn;
    // The drawn flag is set by hand beforehand; Show then makes both models visible together, and
    // Hide takes both away.
    pair->Show();
    EXPECT_TRUE(pair->sceneNode->isVisible());
    EXPECT_TRUE(pair->secondModel->isVisible());
    EXPECT_FALSE(Node(pair->sceneNode.get(), "pos")->isVisible());
    pair->Hide();
    EXPECT_FALSE(pair->sceneNode->isVisible());
    EXPECT_FALSE(pair->secondModel->isVisible());

    // A model without the nodes: every field empty, the muzzle falls back to the weapon.
    Weapon* bare = Loaded(503, 9, Weapon::kFlagSecondModel | Weapon::kFlagMounted, "bare.bdae");
    EXPECT_EQ(bare->handDummy, nullptr);
    EXPECT_EQ(bare->rocketDummy, nullptr);
    EXPECT_EQ(bare->flashDummy, nullptr);
    EXPECT_EQ(bare->secondHandDummy, nullptr);
    EXPECT_EQ(bare->GetMuzzle(false), bare->GetPosition());
    // Nothing is checked afterwards: the call has to get through with a null argument and a weapon
    // that has none of its dummies.
    bare->DrawDebug(nullptr);
    UnloadAll();
}

TEST_F(WeaponModels, ChainsawEffectsWaitHiddenAndStoppedUnderTheirDummies) {
    // The effects are tied to the chainsaw's metatype, so the template has to sit at exactly that
    // index.
    Weapon* saw = Loaded(Weapon::kChainsawMetaType, 6, 0, "gun.bdae");
    ASSERT_NE(saw->bloodEffect.get(), nullptr);
    ASSERT_NE(saw->smokeEffect.get(), nullptr);
    EXPECT_EQ(saw->bloodDummy, Node(saw->sceneNode.get(), "p_bloodsplatter_00-node"));
    EXPECT_EQ(saw->smokeDummy, Node(saw->sceneNode.get(), "p_smokesparks_00-node"));
    for (auto [effect, dummy] : {std::pair{saw->bloodEffect.get(), saw->bloodDummy},
                                 std::pair{saw->smokeEffect.get(), saw->smokeDummy}}) {
        EXPECT_EQ(effect->getParent(), dummy);
        EXPECT_FALSE(effect->isVisible());
        // The effect's clip runs from 10 to 90. Waiting at 90 with speed 0 means that it has ended
        // and does not advance.
        EXPECT_EQ(presenttest::ClipOf(effect)->Time, 90.0f) << "stopped at its end";
        EXPECT_EQ(presenttest::ClipOf(effect)->getSpeed(), 0.0f);
    }
    saw->StartChainsawBlood();
    EXPECT_TRUE(saw->bloodEffect->isVisible());
    // Starting rewinds to the clip's first time, 10, and sets normal speed. Without the rewind it
    // would begin at its end and show nothing of the clip.
    EXPECT_EQ(presenttest::ClipOf(saw->bloodEffect.get())->Time, 10.0f);
    EXPECT_EQ(presenttest::ClipOf(saw->bloodEffect.get())->getSpeed(), 1.0f);
    saw->OnHolster();
    EXPECT_TRUE(saw->bloodEffect->isVisible()) << "a stopped effect stays shown";
    EXPECT_EQ(presenttest::ClipOf(saw->bloodEffect.get())->getSpeed(), 0.0f);

    // Its sound starts with the first update and again only after a stop.
    TakeStandInCalls();
    saw->Update(16);
    saw->Update(16);
    // Two updates but one play call: the first update sets chainsawSoundOn, and that keeps the
    // second from starting the sound again.
    EXPECT_EQ(Calls("sound play sfx_chainsaw"), std::vector<std::string>{"sound play sfx_chainsaw 0 0 0"});
    saw->StopSound();
    EXPECT_FALSE(saw->chainsawSoundOn);
    // Shown, it selects the idle item once.
    saw->flags |= Weapon::kFlagDrawn;
    saw->Show();
    EXPECT_EQ(SoundManager::GetInstance()->GetEmitter(saw->soundEmitter)->item, "idle");
    UnloadAll();
}

TEST_F(WeaponModels, ProjectilesSitOnTheDummyOfTheirFamily) {
    struct Case {
        const char* what;
        int32_t kind, flags, ammoType;
        const char* dummy;
        // The scale expected on the projectile's node: 1 on a launcher and 0.01 for the thrown
        // kinds, whether or not there is a dummy to hang it on.
        float scale;
    } cases[] = {
        {"launcher on the rocket dummy", 33, 0, 11, "rocket_dummy_gun-node", 1.0f},
        {"thrown from the flash dummy", 29, Weapon::kFlagMounted, 8, "flash_dummy_gun-node", 0.01f},
        {"football in the hand", 30, 0, 13, "hand_dummy-node", 0.01f},
        {"thrown, no flash dummy", 29, 0, 8, nullptr, 0.01f},
    };
    // Counts up so that every case gets a metatype and a name of its own. The cases use 510 to
    // 513, clear of the 520 and up used further down.
    int32_t metaType = 510;
    for (const Case& c : cases) {
        Weapon* w = Loaded(metaType++, c.kind, c.flags, "gun.bdae", c.ammoType);
        ASSERT_NE(w->projectile, nullptr) << c.what;
        // Ammunition type 11, for example, has to give the projectile of metatype 389.
        EXPECT_EQ(w->projectile->metaTypeIndex, Weapon::GetProjectileMetaType(c.ammoType)) << c.what;
        ISceneNode* node = w->projectile->sceneNode.get();
        ASSERT_NE(node, nullptr) << c.what;
        // Without a matching dummy the projectile is still made and shown, but its node has no
        // parent.
        EXPECT_EQ(node->getParent(), c.dummy ? Node(w->sceneNode.get(), c.dummy) : nullptr) << c.what;
        EXPECT_TRUE(node->isVisible()) << c.what;
        EXPECT_FLOAT_EQ(node->getScale().X, c.scale) << c.what;
        EXPECT_TRUE(w->flags & Weapon::kFlagDrawn) << c.what;
        EXPECT_EQ(w->GetProjectileFuse(), 2500) << c.what;
        // The model was built with this dummy at scale 3, so a 1 here shows that preparing the
        // projectile reset it.
        if (c.kind == 33) {
            EXPECT_FLOAT_EQ(w->rocketDummy->getScale().X, 1.0f);
        }
        // A projectile was already prepared during loading, so another request is refused until
        // that one is gone.
        EXPECT_FALSE(w->PrepareProjectile(nullptr)) << "one at a time";
    }
    // Only the grenade launcher starts its fuse before the throw.
    quarra::Timer::stop();
    quarra::Timer::setTime(4321);
    // Both weapons use ammunition type 11 and so hold the same kind of projectile. What differs is
    // the weapon's kind, 28 against 33, and that decides whether the fuse starts early.
    Weapon* grenades = Loaded(520, 28, 0, "gun.bdae", 11);
    Weapon* rockets = Loaded(521, 33, 0, "gun.bdae", 11);
    grenades->StartProjectileFuse();
    rockets->StartProjectileFuse();
    // The fuse takes the stopped clock's time as launch time; on the rocket it stays at 0.
    EXPECT_EQ(grenades->projectile->launchTime, 4321u);
    EXPECT_EQ(rockets->projectile->launchTime, 0u);
    quarra::Timer::start();
    // A throwable with an empty clip is refused only with a limited inventory.
    Weapon* empty = Loaded(522, 33, 0, "gun.bdae", 11);
    // Unload ends the projectile, so the pointer has to be cleared right after it. A stale one
    // would count as a projectile already prepared.
    empty->projectile->Unload();
    empty->projectile = nullptr;
    empty->clip = 0;
    WeaponInventory inventory;
    EXPECT_FALSE(empty->PrepareProjectile(&inventory));
    inventory.unlimitedAmmo = true;
    EXPECT_TRUE(empty->PrepareProjectile(&inventory));
    // Unload frees the second model and the prepared projectiles (the sanitiser checks).
    UnloadAll();
}

TEST_F(Weapons, SoundsForThePlayerAndOthers) {
    SoundManager* sound = SoundManager::GetInstance();
    Character player(false), npc(false);
    // The sounds depend on whether the owner is the registered player, so one of the two otherwise
    // equal characters is made the player.
    SetPlayerObject(&player);
    WeaponData r = Rec("gun", 22);
    r.playerFireSound = "pfire";
    r.npcFireSound = "nfire";
    r.playerReleaseSound = "prelease";
    r.npcReleaseSound = "nrelease";
    r.playerReloadSound = "preload";
    r.npcReloadSound = "nreload";
    Weapon* single = Load(r);
    TakeStandInCalls();
    single->PlayFireSound(&player);
    single->PlayFireSound(&npc);
    single->PlayReloadSound(&player);
    single->PlayReloadSound(&npc);
    single->PlayReloadSound(nullptr);
    // Five calls give four sounds: a reload without an owner plays nothing.
    EXPECT_EQ(Calls("sound play"), (std::vector<std::string>{"sound play pfire 0 0 0", "sound play nfire 0 0 0",
                                                              "sound play preload 0 0 0", "sound play nreload 0 0 0"}));
    EXPECT_FALSE(single->StopFireSound(&player)) << "nothing loops";

    // An empty player label silences everyone.
    r.playerFireSound.clear();
    Weapon* silent = Load(r);
    silent->PlayFireSound(&player);
    silent->PlayFireSound(&npc);
    // The record still has its "nfire" label, yet the other character is silent too. The list can
    // be empty because the earlier Calls took out the plays it returned.
    EXPECT_TRUE(Calls("sound play").empty());

    // A loop starts once while idle and is released with the owner's fade.
    struct Release {
        const char* what;
        Character* owner;
        std::string releaseLabel;
        float fade;
        const char* released;
    } releases[] = {
        {"player with a release", &player, "prelease", 0.1f, "sound play prelease 0 0 0"},
        {"player without", &player, "", 1.0f, nullptr},
        {"other with a release", &npc, "nrelease", 0.0f, "sound play nrelease 0 0 0"},
        {"other without", &npc, "", 0.0f, nullptr},
    };
    for (const Release& c : releases) {
        WeaponData l = r;
        l.playerFireSound = "pfire";
        l.looping = true;
        // The label for the other sort of owner is set to "x", so a release picked from the wrong
        // side would show up as a sound named x.
        l.playerReleaseSound = c.owner == &player ? c.releaseLabel : "x";
        l.npcReleaseSound = c.owner == &npc ? c.releaseLabel : "x";
        Weapon* w = Load(l);
        TakeStandInCalls();
        w->PlayFireSound(c.owner);
        // The second call arrives while the loop is running and must not start it again, hence the
        // single play call below.
        w->PlayFireSound(c.owner);
        EXPECT_EQ(Calls("sound play").size(), 1u) << c.what;
        EXPECT_FALSE(w->fireLoopIdle) << c.what;
        EXPECT_TRUE(w->StopFireSound(c.owner)) << c.what;
        // The loop plays on the owner's emitter, not on one of the weapon's, so the fade has to be
        // looked up there.
        const SoundManager::Emitter* e = sound->GetEmitter(c.owner->m_emitter);
        ASSERT_NE(e, nullptr) << c.what;
        EXPECT_FALSE(e->playing) << c.what;
        // The player's loop fades over 0.1 when a release sound covers the end and over 1.0 when
        // none does. Others stop with a fade of 0 either way.
        EXPECT_FLOAT_EQ(e->stopFade, c.fade) << c.what;
        EXPECT_EQ(Calls("sound play"), c.released ? std::vector<std::string>{c.released} : std::vector<std::string>{})
            << c.what;
        // Idle again, so the next shot can start the loop anew.
        EXPECT_TRUE(w->fireLoopIdle) << c.what;
    }

    // The flamethrower's loop ends with its "stop" item, never a release.
    WeaponData f = r;
    f.playerFireSound = "flame";
    f.looping = true;
    // The name has to be set before Template, since that is how the loaded weapon finds the
    // flamethrower's metatype.
    f.name = "Weapon_FlameThrower";
    Template(f, Weapon::kFlamethrowerMetaType);
    Weapon* flame = Load(f);
    ASSERT_EQ(flame->metaTypeIndex, Weapon::kFlamethrowerMetaType);
    flame->PlayFireSound(&player);
    // Drops the play call of the loop itself, so the last check sees just what stopping adds.
    TakeStandInCalls();
    EXPECT_TRUE(flame->StopFireSound(&player));
    EXPECT_EQ(sound->GetEmitter(player.m_emitter)->item, "stop");
    EXPECT_TRUE(sound->isEmitterPlaying(player.m_emitter)) << "the item plays the loop out";
    EXPECT_TRUE(Calls("sound play").empty());

    // Dry: a loop still playing stops first; kind 18 never clicks.
    WeaponData d = r;
    d.playerFireSound = "pfire";
    d.looping = true;
    Weapon* dry = Load(d);
    dry->PlayFireSound(&player);
    TakeStandInCalls();
    dry->PlayDrySound(&player);
    EXPECT_FALSE(sound->isEmitterPlaying(player.m_emitter));
    // The order matters: the running loop is released first and the dry click comes after it.
    EXPECT_EQ(Calls("sound play"),
              (std::vector<std::string>{"sound play prelease 0 0 0", "sound play weapon_dry 0 0 0"}));
    Weapon* silentDry = Load(Rec("kind18", 18));
    silentDry->PlayDrySound(&player);
    EXPECT_TRUE(Calls("sound play").empty());
    sound->resetEmitter(player.m_emitter);
    sound->resetEmitter(npc.m_emitter);
    // The player is a local of this test, and the registered pointer must not outlive it.
    SetPlayerObject(nullptr);
}

TEST_F(Weapons, RecordsThatDoNotFitFailWithoutReadingOn) {
    WeaponData r = Rec("Weapon_Cut", 22);
    r.npcFireSound = "bang";
    r.playerFireSound = "boom";
    const std::vector<uint8_t> good = leveltest::BytesOf(r);
    std::vector<uint8_t> followed = good;
    // Two valid records in a row, the starting point for the mutations further down. The second
    // one shows how a reader copes after the first has gone wrong.
    followed.insert(followed.end(), good.begin(), good.end());
    {
        // A string length reaching past the record's end: no string, a line naming the weapon.
        std::vector<uint8_t> bytes = good;
        const std::string label = "bang";
        const auto at = std::search(bytes.begin(), bytes.end(), label.begin(), label.end());
        ASSERT_NE(at, bytes.end());
        const int32_t huge = 1 << 20;
        // The four bytes before the text are its length. 1 << 20 is 1048576, far more than the
        // record holds, so the reader has to notice it before it takes the characters.
        std::memcpy(&*(at - 4), &huge, 4);
        gametest::LogCapture log;
        bool whole = true;
        const WeaponData bad = ReadAll(bytes, 1, &whole)[0];
        EXPECT_FALSE(whole);
        EXPECT_TRUE(bad.npcFireSound.empty());
        // This string is intact in the bytes but comes after the broken one. It stays empty
        // because reading ends at the first failure.
        EXPECT_TRUE(bad.playerFireSound.empty());
        EXPECT_TRUE(log.contains("Weapon Weapon_Cut: a string of")) << log.text();
        // The manager's loader makes no weapon of it.
        BufferStream buffer(0, int32_t(bytes.size()), bytes.data());
        DataStream stream(&buffer, 0);
        EXPECT_EQ(manager->LoadGameObject(stream), nullptr);
    }
    // Cut anywhere: not whole, never a crash.
    for (size_t n = 0; n < good.size(); n += 3) {
        // n begins at 0, an empty buffer, and stays below the full size, so every cut lacks at
        // least one byte and has to be reported.
        std::vector<uint8_t> cut(good.begin(), good.begin() + std::ptrdiff_t(n));
        bool whole = true;
        ReadAll(cut, 1, &whole);
        EXPECT_FALSE(whole) << n;
    }
    // Mutations of two records in a row, read through the buffer and field by field.
    std::mt19937 random(144);
    // Holds back the log lines that the thousands of broken records produce.
    gametest::LogCapture quiet;
    // The generator has a fixed seed, so a failing round comes back the same on the next run.
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> bytes = followed;
        const int changes = 1 + int(random() % 4);
        for (int i = 0; i < changes; ++i) bytes[random() % bytes.size()] = uint8_t(random());
        // About one round in four is also cut short, possibly to nothing. Each round starts from a
        // new copy, so the modulo above does not meet an empty buffer.
        if (random() % 4 == 0) bytes.resize(random() % bytes.size());
        ReadAll(bytes, 2);
        BufferStream buffer(0, int32_t(bytes.size()), bytes.data());
        DataStream stream(&buffer, 0);
        for (int i = 0; i < 2; ++i) {
            WeaponData d;
            // The result is ignored on purpose: a mutated record may still be whole. What has to
            // hold is that the position does not pass the end, even for the second read after a
            // failed first.
            d.Read(stream);
            ASSERT_LE(stream.Tell(), int32_t(bytes.size()));
        }
    }
}

} // namespace

namespace {

class CrosshairScene : public physkit::PhysicsScene {
protected:
    // The camera manager is shared, so the position and target set here must not reach other
    // tests.
    ~CrosshairScene() override { CameraManager::GetInstance()->Reset(); }
};

TEST_F(CrosshairScene, TheTargetUnderTheCrosshairIsWhatTheCameraRayTouchesWithinRange) {
    // The camera looks over the shooter's shoulder, the shooter 500 units ahead of it, a man
    // 1000 units ahead.
    physkit::Actor shooter("shooter", physkit::Class::Character, {0, 500, 0});
    physkit::AddCircle(shooter.body, 30, 0, 180);
    physkit::Actor man("man", physkit::Class::Character, {0, 1000, 0});
    physkit::AddCircle(man.body, 30, 0, 180);
    CameraManager::GetInstance()->SetPosition({0, 0, 100});
    // The target only gives the direction. It lies 10 units ahead, yet the ray goes on along y for
    // the weapon's whole range, at the height of 100.
    CameraManager::GetInstance()->SetTarget({0, 10, 100});
    Weapon sniper(false);
    // The weapon is on the stack and loads no record; the test sets the kind and the range by
    // hand.
    sniper.weaponKind = 26;
    struct Case {
        // The range counts from the camera, not from the shooter: the man stands 500 from the
        // shooter and 1000 from the camera, and 900 does not reach him. The shooter at 500 is
        // within that range but is skipped, so the answer is null.
        int32_t range;
        LevelObject* want;
    } cases[] = {{2000, &man}, {1100, &man}, {900, nullptr}, {0, nullptr}};
    for (const Case& c : cases) {
        sniper.range = c.range;
        EXPECT_EQ(sniper.GetTargetUnderCrosshair(&shooter), c.want) << c.range;
    }
    // Without a shooter to skip, the shooter is what the ray touches.
    sniper.range = 2000;
    // The ray stops at what it touches first: the shooter at 500, in front of the man at 1000.
    EXPECT_EQ(sniper.GetTargetUnderCrosshair(nullptr), &shooter);
}

} // namespace
