// The vehicle object: a new one's values, Load of a record written by tools/level_data.py, the
// lifecycle around its occupants, the queries, the body on the real solver (shape, filters,
// mass, placement, freezing), the crush test through the game's contact listener and the wheel
// marks.
#include "Game/Vehicles/SkidMarks.h"
#include "Game/Combat/SpawnManager.h"
#include "Game/HUD/Minimap.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Vehicles/VehicleSpawnRecord.h"
#include "Game/Vehicles/VehicleLinks.h"
#include "Game/Vehicles/VehicleState.h"
#include "Game/Weapon/Weapon.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"

#include "physics/Body.h"
#include "physics/Fixture.h"
#include "physics/Joints.h"
#include "physics/Shape.h"
#include "physics/World.h"
#include "quarra/scene/CEmptySceneNode.h"

#include "VehicleKit.h"
#include "../World/LevelObjectKit.h"

#include "../../GameDataKit.h"
#include "../../LogCapture.h"

#include <cmath>
#include <functional>
#include <memory>

using namespace leveltest;
using quarra::vector3d;

namespace {

constexpr float kPi = 3.14159265358979f;

// A node of a given local box (centimetres).
class BoxNode : public quarra::CEmptySceneNode {
public:
    // Passes -1 to the base and sets the box directly, so each test chooses the size its vehicle's
    // body is built from.
    BoxNode(const vector3d& minimum, const vector3d& maximum) : CEmptySceneNode(-1) {
        Box = quarra::box3d(minimum, maximum);
    }
};

// A character that notes what the vehicle asks of it.
class Rider : public Character {
public:
    // The overrides write to one list shared by all riders of a test, so the order of calls across
    // several riders can be checked. The list is borrowed and must outlive the rider.
    Rider(const char* label, std::vector<std::string>* told) : Character(false), told_(told) { name = label; }
    // Only notes the request and does not run the character's own leaving. A seat or vehicle
    // reference that is cleared afterwards was therefore cleared by the vehicle's code.
    void leaveVehicleAtOnce() override { told_->push_back(name + " leaves"); }
    void hideWithVehicle() override { told_->push_back(name + " hides"); }
    // Unlike the other overrides this one goes on to the base, so a removed rider really becomes
    // inactive. The note is made first and so stands ahead of whatever the base causes.
    void Deactivate() override {
        told_->push_back(name + " removed");
        Character::Deactivate();
    }
    void OnDespawn() override { told_->push_back(name + " despawned"); }

private:
    std::vector<std::string>* told_;
};

// Owns the vehicles and riders of a test and undoes the shared state they touch. Tests get plain
// pointers from Make and MakeRider, which stay valid until the fixture is destroyed.
class VehicleTest : public LevelObjects {
protected:
    // The mark manager, the menu manager and the script manager are singletons that outlive a
    // test, so they are emptied before it as well as after it. A test can then count marks and map
    // points from zero.
    VehicleTest() {
        SkidMarkManager::GetInstance()->Clear();
        NativeMenuMgr::GetInstance()->mapPoints.clear();
        ScriptManager::GetInstance()->SetSkippingCinematic(false);
    }
    ~VehicleTest() override {
        // Out of the manager's lists before they go.
        for (auto& v : made_)
            if (v->list) manager->RemoveFromList(v.get());
        for (auto& r : riders_)
            if (r->list) manager->RemoveFromList(r.get());
        // Cleared by hand because members are destroyed in reverse order of declaration: told_
        // would go before the riders that hold a pointer to it. The riders also go before the
        // vehicles, so a test that seats one directly should empty the seat again.
        riders_.clear();
        made_.clear();
        // Comes after the vehicles are gone, since a vehicle that is still active owns a body in
        // this world. Tests that made no world skip it.
        if (PhysicMgr::GetWorld()) DestroyPhysicsWorld();
        SkidMarkManager::GetInstance()->Clear();
        NativeMenuMgr::GetInstance()->mapPoints.clear();
        ScriptManager::GetInstance()->SetSkippingCinematic(false);
    }

    // A vehicle of the car metatype with a scene node whose box is the shape (2 m × 4.5 m,
    // 1.5 m high by default) at a position.
    TestVehicle* Make(const char* label, const vector3d& at = vector3d(),
                      const quarra::box3d& box = quarra::box3d(vector3d(-100, -225, 0), vector3d(100, 225, 150))) {
        // The car metatype is added on first use and then shared by the later vehicles of the same
        // test.
        if (carType_ < 0) carType_ = AddMetaType("car", vehicle_kind::kCar, {}, true);
        made_.push_back(std::make_unique<TestVehicle>());
        TestVehicle* v = made_.back().get();
        v->name = label;
        v->SetMetaType(carType_);
        v->sceneNode = new BoxNode(box.MinEdge, box.MaxEdge);
        // Collision and drawing use the same node here. The pointer does not own it, so sceneNode
        // must stay set as long as the vehicle is used.
        v->m_collisionNode = v->sceneNode.get();
        v->m_mass = 1200;
        v->SetPosition(at);
        // Brings the node's absolute transform in line with the position just set, as no scene
        // update has run between the two.
        v->sceneNode->updateAbsoluteTransformation(0);
        // Drops the calls made while setting up, so that the first Take() of a test returns only
        // what the test itself caused.
        v->calls.clear();
        return v;
    }
    Rider* MakeRider(const char* label) {
        riders_.push_back(std::make_unique<Rider>(label, &told_));
        return riders_.back().get();
    }
    // Makes the world only if there is none, so it can be called more than once in a test. The
    // fixture's destructor removes it.
    static void WithWorld() {
        if (!PhysicMgr::GetWorld()) CreatePhysicsWorld();
    }

    std::vector<std::unique_ptr<Rider>> riders_;
    std::vector<std::unique_ptr<TestVehicle>> made_;
    // The one log that every rider made by MakeRider writes to, in the order of the calls.
    std::vector<std::string> told_;
    // Index of the shared car metatype; -1 until the first Make adds it.
    int32_t carType_ = -1;
};

// Uses a bare TestVehicle and not Make, because Make already sets the mass, the metatype, the
// nodes and the position.
TEST_F(VehicleTest, ANewVehicleHoldsItsStartingValues) {
    TestVehicle v;
    struct Case {
        const char* field;
        double got;
        double want;
    };
    // The values are compared exactly, so fractions are written as float literals. A float member
    // of 0.6f widened to double equals 0.6f widened the same way, but not the double 0.6.
    const Case cases[] = {
        {"m_steerLimit", v.m_steerLimit, 1.5707964f},
        {"m_smokeMinSpeed", v.m_smokeMinSpeed, 5.5555553f},
        {"m_fadeTime", double(v.m_fadeTime), -5000},
        {"m_fadeInTime", double(v.m_fadeInTime), 1000},
        {"m_gear", double(v.m_gear), 1},
        {"m_gearbox", double(v.m_gearbox), -1},
        {"m_heading.X", v.m_heading.X, 0},
        {"m_heading.Y", v.m_heading.Y, 1},
        {"m_heading.Z", v.m_heading.Z, 0},
        {"m_animationSetIndex", double(v.m_animationSetIndex), -1},
        {"m_scriptedSpeed", v.m_scriptedSpeed, -1},
        {"m_kindValue", double(v.m_kindValue), -1},
        {"m_windowMode", double(v.m_windowMode), 1},
        {"m_useSecondAxis", double(v.m_useSecondAxis), 1},
        {"m_lodDistanceA", v.m_lodDistanceA, 0.5f},
        {"m_rearLiftRatio", v.m_rearLiftRatio, 0.6f},
        {"m_ramDamageFactor", v.m_ramDamageFactor, 1},
        {"m_crushTimer", double(v.m_crushTimer), 1000},
        {"m_crushState", double(v.m_crushState), 0},
        {"m_spawnInt48", double(v.m_spawnInt48), -1},
        {"m_kindFlag", double(v.m_kindFlag), 1},
        {"m_steerScale", v.m_steerScale, 1},
        {"m_steerRight", double(v.m_steerRight), 1},
        {"m_parkTime", double(v.m_parkTime), -1},
        {"m_snapToWater", double(v.m_snapToWater), 1},
        {"m_spawnInt8a", double(v.m_spawnInt8a), -1},
        {"m_spawnInt8b", double(v.m_spawnInt8b), -1},
        {"m_rpmBlend", v.m_rpmBlend, 1},
        {"m_maxHealth", double(v.m_maxHealth), 100},
        {"m_health", double(v.m_health), 100},
        {"m_nodesReady", double(v.m_nodesReady), 1},
        {"m_settleTimer", v.m_settleTimer, 1000},
        {"m_cacheMorphTarget", double(v.m_cacheMorphTarget), 1},
        {"m_swapSeatA", double(v.m_swapSeatA), -1},
        {"m_swapSeatB", double(v.m_swapSeatB), -1},
        {"m_speed", v.m_speed, 0},
        {"m_driveFlags", double(v.m_driveFlags), 0},
        {"m_seatCount", double(v.m_seatCount), 0},
        {"m_wheelCount", double(v.m_wheelCount), 0},
        {"light blink phase", double(v.m_headLights.blinkPhase), 1},
        {"light blink bit", double(v.m_headLights.blinkBit), 4},
        {"light pool kind", double(v.m_brakeLights.poolKind), -1},
    };
    // One loop over the table, with the field's name in the message, so a failure names the member
    // and the remaining rows are still checked.
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.field;
    EXPECT_EQ(v.GetBody(), nullptr);
    EXPECT_EQ(v.m_mountedWeapon, nullptr);
    EXPECT_EQ(AsVehicle(&v), &v);
    // The type record leads from the vehicle to its parent class, so a wrong parent would break
    // type checks that walk up the chain.
    EXPECT_EQ(v.GetTypeRecord()->parent, &LevelObject::kTypeRecord);
    EXPECT_STREQ(v.GetTypeRecord()->name, "Vehicle");
    // The two pooled effect handles are the level object's to release.
    EXPECT_EQ(std::count(v.effectNodes.begin(), v.effectNodes.end(), &v.m_nitroEffect), 1);
    EXPECT_EQ(std::count(v.effectNodes.begin(), v.effectNodes.end(), &v.m_extraEffect), 1);
    // The kind drives the base.
    v.Simulate(16.0f);
    EXPECT_EQ(v.steps, 1);
}

// --- Load -------------------------------------------------------------------------------------

// A car record written by the level data tool with a value of its own per item, read back.
VehicleSpawnRecord WrittenCar(const std::string& items, int32_t param0 = 7) {
    // Runs the real tool on a JSON text with one car and parses the file it writes, so the tool
    // and ReadVehicleSpawnRecord are held to the same layout. The items argument goes inside the
    // braces of the vehicle object and param0 beside it.
    kztest::TempDir dir;
    const std::string out = dir.file("objects.bin");
    const std::string json = R"({"records": [{"type": "car", "name": "car", "param0": )" + std::to_string(param0) +
                             R"(, "flags": 1, "rotation": [2147483647, 0, 0, 0], "vehicle": {)" + items + "}}]}";
    std::string printed;
    // EXPECT and not ASSERT, because the fatal form of the macro cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(gametest::RunTool("level_data.py", "objects " + kztest::shellQuote(out) + " -", json, &printed))
        << printed;
    const std::vector<uint8_t> file = kztest::readFile(out);
    VehicleSpawnRecord r;
    // A file shorter than 8 bytes gives a default record. Without this check begin() + 8 would lie
    // beyond the end of the vector.
    if (file.size() < 8) return r;
    // The record starts after the first 8 bytes of the file, so the stream is given only what
    // follows them.
    ByteStream bytes(std::vector<uint8_t>(file.begin() + 8, file.end()));
    DataStream stream(&bytes, 0);
    EXPECT_TRUE(ReadVehicleSpawnRecord(r, stream));
    return r;
}

// The body of a JSON object without its braces. The numbers differ from one another so that two
// swapped items show up, and the fractions are sums of powers of two such as 46.0625, which a
// float holds exactly. cacheMorphTarget is written as false because a new vehicle already has it
// set.
const char* kDistinctItems =
    R"("interiorAtLod1": true, "animationSetIndex": 2, "brakingBase": 3, "brakingFactor": 4.5,)"
    R"( "burnoutAllowed": true, "spawnByte2": true, "fullWheelPhysics": true, "spawnInt8a": 81, "spawnInt8b": 82,)"
    R"( "dragForce": 83, "ramDamageFactor": 84, "spawnInt8e": 85, "crushHeight": 9.5, "spawnRadioStation": 10,)"
    R"( "skidDecaySpeed": 11.5, "spawnFlag12": true, "spawnInts": [131, 132], "turretLimitB": 3,)"
    R"( "enginePower": 15, "tuning16": 16.5, "spawnValue17": 17, "tuning18": 18.5, "explosionKind": 19,)"
    R"( "floatDepth": 20, "frontRearRatio": 21.25, "frontRearRatioBraking": 21.5, "brakeRatioReturnTime": 21.75,)"
    R"( "gearbox": 22, "impactSoundBig": "big", "cacheMorphTarget": false, "riderHeight": 25, "spawnKind": 26,)"
    R"( "crushable": true, "canCrush": true, "turretValue29": 29, "turretValue30": 30, "spawnByte31": true,)"
    R"( "mass": 32, "turretLimitA": 5, "health": 34, "topSpeedKmh": 36, "impactSoundMedium": "medium",)"
    R"( "turretValue37": 37, "weaponId": 7, "engineSoundEntry": 39, "fixedDriverPose": true, "driverLean": true,)"
    R"( "brakePower": 41, "layout": 42, "spawnValue43": 43, "impactSoundSmall": "small",)"
    R"( "engineSoundProfile": 45, "spawnTuning46": 46.125, "springDamping": 46.25, "springLengthOver": 46.375,)"
    R"( "springLengthUnder": 46.5, "springStiffness": 46.625, "steerSpeedFalloff": 46.75, "steerScale": 46.875,)"
    R"( "tireGrip": 46.0625, "tireGripBrakingFactor": 46.1875, "crashFactor": 47.5, "spawnInt48": 48,)"
    R"( "maxSteerAngle": 49, "weightTransfer": 50.5, "skidWidth": 51, "liftScale": 52.5)";

TEST_F(VehicleTest, LoadTakesEveryItemOfAWrittenRecord) {
    // 50000 is chosen for its square: 2500000000 is more than the 2147483647 a signed 32-bit
    // integer can hold, so the check of m_spawnSquare fails if the product is formed in 32 bits.
    const VehicleSpawnRecord r = WrittenCar(kDistinctItems, 50000);
    // The metatype has to exist before Load, which finds it by the record's name.
    AddMetaType("car", vehicle_kind::kCar, {}, true);
    TestVehicle v;
    // Empties the record of calls, so that the list compared further down holds only what Load
    // caused.
    TakeStandInCalls();
    v.Load(r);
    struct Case {
        const char* field;
        double got;
        double want;
    };
    // Some rows are derived and not copied: braking is 3 x 4.5 = 13.5, the weight is 32 x 9.80665,
    // about 313.8, and 36 km/h becomes 36 x 1000 / 3600 = 10 m/s. The expected products are formed
    // in float and then widened, so they round the way float code does.
    const Case cases[] = {
        {"m_interiorAtLod1", double(v.m_interiorAtLod1), 1},
        {"m_animationSetIndex", double(v.m_animationSetIndex), 2},
        {"m_braking (item 3 x item 4)", v.m_braking, 3 * 4.5},
        {"m_burnoutAllowed", double(v.m_burnoutAllowed), 1},
        {"m_spawnByte2", double(v.m_spawnByte2), 1},
        {"m_fullWheelPhysics", double(v.m_fullWheelPhysics), 1},
        {"m_spawnInt8a", double(v.m_spawnInt8a), 81},
        {"m_spawnInt8b", double(v.m_spawnInt8b), 82},
        {"m_dragForce", v.m_dragForce, 83},
        {"m_ramDamageFactor", v.m_ramDamageFactor, 84},
        {"m_spawnInt8e", double(v.m_spawnInt8e), 85},
        {"m_crushHeight", v.m_crushHeight, 9.5},
        {"m_spawnRadioStation", double(v.m_spawnRadioStation), 10},
        {"m_skidDecaySpeed", v.m_skidDecaySpeed, 11.5},
        {"m_spawnFlag12", double(v.m_spawnFlag12), 1},
        {"m_spawnInts size", double(v.m_spawnInts.size()), 2},
        {"m_spawnInts[1]", double(v.m_spawnInts.at(1)), 132},
        {"m_turretLimitB", double(v.m_turretLimitB), 3},
        {"m_enginePower", v.m_enginePower, 15},
        {"m_tuning16", v.m_tuning16, 16.5},
        {"m_spawnValue17", v.m_spawnValue17, 17},
        {"m_tuning18", v.m_tuning18, 18.5},
        {"m_explosionKind", double(v.m_explosionKind), 19},
        {"m_floatDepth", v.m_floatDepth, 20},
        {"m_frontRearRatio", v.m_frontRearRatio, 21.25},
        {"m_frontRearRatioBraking", v.m_frontRearRatioBraking, 21.5},
        {"m_brakeRatioReturnTime", v.m_brakeRatioReturnTime, 21.75},
        {"m_gearbox", double(v.m_gearbox), 22},
        {"m_cacheMorphTarget", double(v.m_cacheMorphTarget), 0},
        {"m_riderHeight", v.m_riderHeight, 25},
        {"m_spawnKind (slot 21)", double(v.GetAuxValue()), 26},
        {"m_crushable", double(v.m_crushable), 1},
        {"m_canCrush", double(v.m_canCrush), 1},
        {"m_turretValue29", double(v.m_turretValue29), 29},
        {"m_turretValue30", double(v.m_turretValue30), 30},
        {"m_spawnByte31", double(v.m_spawnByte31), 1},
        {"m_mass", double(v.m_mass), 32},
        {"m_weight (mass x g)", v.m_weight, double(32.0f * 9.80665f)},
        {"m_turretLimitA", double(v.m_turretLimitA), 5},
        {"m_initialHealth", double(v.m_initialHealth), 34},
        {"m_maxHealth", double(v.m_maxHealth), 34},
        {"m_health", double(v.m_health), 34},
        {"m_maxSpeed (/ 3.6)", v.m_maxSpeed, double(36.0f * 1000.0f / 3600.0f)},
        {"m_roadSpeed", v.m_roadSpeed, double(36.0f * 1000.0f / 3600.0f)},
        {"m_gearTopSpeed", v.m_gearTopSpeed, 36},
        {"m_gearTopSpeedBase", v.m_gearTopSpeedBase, 36},
        {"m_turretValue37", double(v.m_turretValue37), 37},
        {"m_fixedDriverPose", double(v.m_fixedDriverPose), 1},
        {"m_driverLean", double(v.m_driverLean), 1},
        {"m_brakePower", v.m_brakePower, 41},
        {"m_layout", double(v.m_layout), 42},
        {"m_spawnValue43", v.m_spawnValue43, 43},
        {"m_spawnTuning46", v.m_spawnTuning46, 46.125},
        {"m_springDamping", v.m_springDamping, 46.25},
        {"m_springLengthOver", v.m_springLengthOver, 46.375},
        {"m_springLengthUnder", v.m_springLengthUnder, 46.5},
        {"m_springStiffness", v.m_springStiffness, 46.625},
        {"m_steerSpeedFalloff", v.m_steerSpeedFalloff, 46.75},
        {"m_steerScale", v.m_steerScale, 46.875},
        {"m_tireGrip", v.m_tireGrip, 46.0625},
        {"m_tireGripBrakingFactor", v.m_tireGripBrakingFactor, 46.1875},
        {"m_crashFactor", v.m_crashFactor, 47.5},
        {"m_spawnInt48", double(v.m_spawnInt48), 48},
        {"m_maxSteerAngle", v.m_maxSteerAngle, 49},
        {"m_weightTransfer", v.m_weightTransfer, 50.5},
        {"m_skidWidth", double(v.m_skidWidth), 51},
        {"m_liftScale", v.m_liftScale, 52.5},
        {"m_spawnSquare (64 bits)", double(v.m_spawnSquare), 2500000000.0},
        {"m_kindFlag (car)", double(v.m_kindFlag), 1},
        {"m_hitThisFrame", double(v.m_hitThisFrame), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.field;
    EXPECT_EQ(v.m_impactSoundBig, "big");
    EXPECT_EQ(v.m_impactSoundMedium, "medium");
    EXPECT_EQ(v.m_impactSoundSmall, "small");
    EXPECT_EQ(v.m_explodeAnim, "./car_explode.bdae") << "the kind's file, through slot 98";
    EXPECT_TRUE(v.flags & Vehicle::kFlagVehicleRecord);
    // Fatal, since the next line reads the weapon through this pointer.
    ASSERT_NE(v.m_mountedWeapon, nullptr);
    EXPECT_EQ(v.m_mountedWeapon->GetWeaponId(), 7);
    // Compares the whole list, which also fixes the order: the weapon is made before the animation
    // is loaded, and Load makes no other recorded call.
    EXPECT_EQ(TakeStandInCalls(),
              std::vector<std::string>({"WeaponFactory::Create 7", "LoadSceneAnimation ./car_explode.bdae"}));
    // The weapon goes back to its factory exactly once, and the vehicle drops its pointer so that
    // a second Unload cannot release it again.
    v.Unload();
    EXPECT_EQ(v.m_mountedWeapon, nullptr);
    EXPECT_EQ(TakeStandInCalls(), std::vector<std::string>{"WeaponFactory::Release 7"});
}

// Load forms a vector from the two turret limits and takes the angle to the x axis. For 5 and 3
// the root of 25 - 9 is 4, the vector (4, 3) has length 5, the cosine is 0.8 and the angle about
// 0.6435 radians.
TEST_F(VehicleTest, LoadDerivesTheTurretConeAndMendsMassAndHealthOfNoneAtAll) {
    struct Case {
        int32_t a, b;
        float angle;
    };
    // (5, 3): (4, 3) / 5 against x. (3, 5): a² - b² below 0 is taken as 0, straight up.
    // (0, 0): a vector of no length stays zero, so its cosine is 0 as well.
    const Case cases[] = {{5, 3, std::acos(0.8f)}, {3, 5, kPi / 2}, {0, 0, kPi / 2}};
    for (const Case& c : cases) {
        VehicleSpawnRecord r;
        r.turretLimitA = c.a;
        r.turretLimitB = c.b;
        // Mass and health are set to usable values so that these cases do not also go through the
        // mending checked below.
        r.mass = 1000;
        r.health = 50;
        TestVehicle v;
        v.Load(r);
        EXPECT_NEAR(v.m_turretConeAngle, c.angle, 1e-5f) << c.a << ", " << c.b;
        // For (3, 5) the difference is 9 - 25 = -16, whose root would be NaN; for (0, 0) dividing
        // by the length would give NaN as well. Either would spread into whatever uses the angle.
        EXPECT_FALSE(std::isnan(v.m_turretConeAngle));
    }
    // Zero and a negative number are both raised to 1. The weight is computed from the mended
    // mass, hence 1 x 9.80665.
    for (const int32_t bad : {0, -5}) {
        VehicleSpawnRecord r;
        r.name = "wreck";
        r.mass = bad;
        r.health = bad;
        TestVehicle v;
        // Must exist before Load runs, because it has to catch the message Load writes. The
        // message is expected to name the vehicle.
        gametest::LogCapture log;
        v.Load(r);
        EXPECT_EQ(v.m_mass, 1);
        EXPECT_EQ(v.m_weight, 9.80665f);
        EXPECT_EQ(v.m_health, 1);
        EXPECT_EQ(v.m_maxHealth, 1);
        EXPECT_NE(log.text().find("Vehicle wreck"), std::string::npos) << log.text();
    }
}

TEST_F(VehicleTest, FourMetatypesLoadWithoutTheKindFlag) {
    // Metatypes up to index 525, each named by its index.
    for (int32_t i = 0; i <= 525; ++i) {
        // The name carries the index, so loading a record called type160 has to end at metatype
        // 160.
        const std::vector<uint8_t> bytes = BytesOf(Common("type" + std::to_string(i), vehicle_kind::kCar));
        manager->metaTypes.emplace_back();
        manager->metaTypes.back().SetTemplate(bytes.data(), int32_t(bytes.size()));
    }
    // These metatypes were put straight into the manager's vector, so the index by name has to be
    // built before Load can find them.
    manager->IndexMetaTypes();
    // The indices without the flag are tested together with their neighbours: 159 and 493 must
    // still have it, which catches a range that is one too wide.
    for (const int32_t index : {159, 160, 491, 492, 493, 525}) {
        VehicleSpawnRecord r;
        r.name = "type" + std::to_string(index);
        // A mass and health of 1 are the smallest values Load accepts as they are, so nothing is
        // mended here.
        r.mass = r.health = 1;
        TestVehicle v;
        v.Load(r);
        // Fatal, because the flag says nothing about this index if the name led to another
        // metatype.
        ASSERT_EQ(v.metaTypeIndex, index);
        const bool plain = index == 160 || index == 491 || index == 492 || index == 525;
        EXPECT_EQ(v.m_kindFlag, !plain) << index;
    }
}

// --- lifecycle --------------------------------------------------------------------------------

TEST_F(VehicleTest, ActivationInitsOnceAndDeactivationOnlyWhenActive) {
    TestVehicle* v = Make("car_1");
    // Set beforehand to show that activation clears the bit; a new vehicle has no drive flags, so
    // the check would pass without this.
    v->m_driveFlags = Vehicle::kDriveActivated;
    v->Activate();
    // Init and Activate both repair the vehicle, which puts the body back in place.
    EXPECT_EQ(v->Take(), (std::vector<std::string>{"Init", "ResetBodyPosition", "ResetBodyPosition"}));
    EXPECT_TRUE(v->flags & Vehicle::kFlagInWorld);
    EXPECT_FALSE(v->m_driveFlags & Vehicle::kDriveActivated);
    v->Activate();
    EXPECT_EQ(v->Take(), std::vector<std::string>{"ResetBodyPosition"}) << "a second Activate does not Init again";
    // The order is part of the check: effects stop first and the body is released last, after it
    // has been reset.
    v->Deactivate();
    EXPECT_EQ(v->Take(), (std::vector<std::string>{"StopEffects 1", "ResetBodyPosition", "Reset", "ReleaseBody"}));
    // The second call finds the vehicle inactive and returns early, so nothing is stopped or
    // released twice.
    v->Deactivate();
    EXPECT_EQ(v->Take(), std::vector<std::string>{}) << "an inactive vehicle does nothing";

    Vehicle::s_enableVehicles = false;
    v->Activate();
    // The switch is static and shared by all vehicles, so it is turned back on straight after the
    // one call that needs it off.
    Vehicle::s_enableVehicles = true;
    EXPECT_FALSE(v->IsActive()) << "vehicles switched off";
}

// Each driver is told to leave, but only the ordinary one is deactivated too. The player and
// scripted characters are needed after the vehicle has gone and stay active.
TEST_F(VehicleTest, DeactivationLetsTheDriverLeaveAndRemovesAnOrdinaryOne) {
    struct Case {
        const char* who;
        bool player, scripted, removed;
    };
    const Case cases[] = {{"player", true, false, false}, {"scripted", false, true, false}, {"ped", false, false, true}};
    for (const Case& c : cases) {
        TestVehicle* v = Make("car_1");
        Rider* rider = MakeRider(c.who);
        // The rider was never activated, so the flag is set by hand to make it count as a
        // character in the world.
        rider->flags |= LevelObject::kFlagActive;
        rider->m_isScripted = c.scripted;
        if (c.player) SetPlayerObject(rider);
        v->SetSeatCount(2);
        v->m_seats[0].occupant = rider;
        // The link runs both ways: the seat points to the rider and the rider to the vehicle. The
        // test sets both sides and later checks that both are cleared.
        rider->setVehicle(v);
        v->Activate();
        // Throws away anything noted during activation, so told_ holds only what Deactivate asked
        // of the rider.
        told_.clear();
        v->Deactivate();
        std::vector<std::string> want = {std::string(c.who) + " leaves"};
        if (c.removed) want.push_back(std::string(c.who) + " removed");
        EXPECT_EQ(told_, want) << c.who;
        EXPECT_EQ(v->getOccupant(0), nullptr) << "the body's release empties every seat";
        EXPECT_EQ(rider->getCurrentVehicle(), nullptr) << c.who << ": and lets go of the seated";
        // The player object is global. It has to be cleared for the next case and before the rider
        // is destroyed with the fixture.
        SetPlayerObject(nullptr);
        rider->setVehicle(nullptr);
    }
}

TEST_F(VehicleTest, SpawnAndDespawnRunTheirStepsInOrder) {
    WithWorld();
    TestVehicle* v = Make("car_1", vector3d(500, 600, 0));
    Rider* driver = MakeRider("driver");
    Rider* passenger = MakeRider("passenger");
    v->SetSeatCount(2);
    v->m_seats[0].occupant = driver;
    v->m_seats[1].occupant = passenger;
    driver->setVehicle(v);
    passenger->setVehicle(v);
    // The crush state, the timer and the brake bit are given stale values, as a vehicle taken from
    // a pool may carry them. onspawn has to bring them back to 0, 1000 and clear.
    v->m_crushState = 3;
    v->m_crushTimer = 5;
    v->m_driveFlags = Vehicle::kDriveBrake;
    v->onspawn();
    EXPECT_EQ(v->Take(), (std::vector<std::string>{"Init", "ComputeWheelBase", "ResetBodyPosition", "ResetBodyPosition",
                                                   "SetFade 1 0"}));
    EXPECT_NE(v->GetBody(), nullptr);
    EXPECT_TRUE(v->IsActive());
    EXPECT_EQ(v->m_crushState, 0);
    EXPECT_EQ(v->m_crushTimer, 1000);
    EXPECT_TRUE(v->m_fadingIn);
    EXPECT_FALSE(v->m_driveFlags & Vehicle::kDriveBrake);

    // What its sensor last met and what it last hit go with the body: spawned again from its
    // pool the vehicle starts without them.
    Rider* seen = MakeRider("seen");
    // Set by hand to stand for contacts made while driving. Left in place they would point to an
    // object that may be gone when the vehicle is spawned again.
    v->m_sensorOther = seen;
    v->m_impactObject = seen;
    TakeStandInCalls();
    // Here the body is released before the effects stop and the fade runs, whereas Deactivate
    // stops the effects first.
    v->OnDespawn();
    EXPECT_EQ(v->m_sensorOther, nullptr);
    EXPECT_EQ(v->m_impactObject, nullptr);
    EXPECT_EQ(v->Take(), (std::vector<std::string>{"ResetBodyPosition", "Reset", "ReleaseBody", "StopEffects 1", "SetFade 0 10"}));
    EXPECT_EQ(v->GetBody(), nullptr);
    EXPECT_EQ(v->physicAttributes, nullptr);
    // Back to the value a new vehicle has, so an old fade does not carry on in the next life.
    EXPECT_EQ(v->m_fadeTime, -5000);
    // The occupants go before the body's release empties the seats: the driver is marked for
    // the in-game despawn check, which hands it back to the spawn manager on its next pass.
    EXPECT_EQ(told_, (std::vector<std::string>{"passenger hides"}));
    EXPECT_EQ(passenger->getCurrentVehicle(), nullptr);
    EXPECT_TRUE(driver->flags & LevelObject::kFlagSpawned);
    EXPECT_TRUE(driver->flags & LevelObject::kFlagSpawnClear);
    EXPECT_EQ(driver->getCurrentVehicle(), nullptr);
    EXPECT_EQ(v->getOccupant(0), nullptr);
    EXPECT_EQ(v->getOccupant(1), nullptr);
}

TEST_F(VehicleTest, UnloadFreesEverythingButTheSharedEngineSoundController) {
    WithWorld();
    struct Case {
        int32_t metaType;
        bool deleted;
    };
    // Both cases differ only in the metatype index at the time of Unload. With the shared one the
    // engine sound controller belongs to someone else and must survive.
    for (const Case c : {Case{10, true}, Case{Vehicle::kSharedEngineSoundMetaType, false}}) {
        TestVehicle* v = Make("car_1");
        v->SetWheelCount(4);
        v->SetSeatCount(2);
        v->m_spawnInts = {1, 2, 3};
        v->m_mountedWeapon = Weapon::CreateMountedWeapon(3);
        v->Activate();
        ASSERT_NE(v->GetBody(), nullptr);
        // Its destructor writes to a flag owned by the test, so the test can tell whether the
        // controller was deleted without touching memory that may be freed.
        struct Controller : EngineSoundController {
            explicit Controller(bool* gone) : gone_(gone) {}
            ~Controller() override { *gone_ = true; }
            bool* gone_;
        };
        bool gone = false;
        auto* controller = new Controller(&gone);
        v->m_engineSoundController = controller;
        v->m_engineSoundInput = new EngineSoundInput;
        // Replaced only after activation, so the index affects nothing but Unload.
        v->metaTypeIndex = c.metaType;
        v->Unload();
        EXPECT_EQ(gone, c.deleted) << c.metaType;
        // When Unload leaves the controller alone, the test still owns it and has to delete it.
        if (!c.deleted) delete controller;
        EXPECT_EQ(v->GetBody(), nullptr);
        EXPECT_EQ(v->physicAttributes, nullptr);
        EXPECT_EQ(v->m_wheels, nullptr);
        EXPECT_EQ(v->m_seats, nullptr);
        EXPECT_TRUE(v->m_spawnInts.empty());
        EXPECT_EQ(v->m_mountedWeapon, nullptr);
        // The engine stops (with its effects) before the body goes.
        const std::vector<std::string> calls = v->Take();
        // Guards the index below: the size is unsigned, so with fewer than two calls size() - 2
        // would wrap round to a huge number.
        ASSERT_GE(calls.size(), 2u);
        EXPECT_EQ(calls[calls.size() - 2], "StopEngine");
        EXPECT_EQ(calls.back(), "StopEffects 0");
        // Puts the real metatype back, because the vehicle lives on in the fixture until teardown.
        v->metaTypeIndex = carType_;
    }
}

TEST_F(VehicleTest, UnloadMakesThePlayerDrivingItLeave) {
    TestVehicle* v = Make("car_1");
    Rider* player = MakeRider("player");
    Rider* passenger = MakeRider("passenger");
    SetPlayerObject(player);
    v->SetSeatCount(2);
    v->m_seats[0].occupant = player;
    player->setVehicle(v);
    v->m_seats[1].occupant = passenger;
    passenger->setVehicle(v);
    // The player's state keeps its own pointer to the vehicle besides the one in the character,
    // and Unload has to clear both.
    GetPlayerState().currentVehicle = v;
    v->Unload();
    // The passenger is not asked anything. Its link to the vehicle is cut silently, which the last
    // check of this test confirms.
    EXPECT_EQ(told_, std::vector<std::string>{"player leaves"});
    // The rider's leaveVehicleAtOnce only writes a note, so the link must have been cleared by
    // Unload itself.
    EXPECT_EQ(player->getCurrentVehicle(), nullptr);
    EXPECT_EQ(GetPlayerState().currentVehicle, nullptr);
    // Whoever else sat in it keeps no vehicle that is unloaded (and may be deleted with it).
    EXPECT_EQ(passenger->getCurrentVehicle(), nullptr);
    SetPlayerObject(nullptr);
}

// --- queries ----------------------------------------------------------------------------------

TEST_F(VehicleTest, ValuesByKind) {
    WithWorld();
    TestVehicle* v = Make("car_1");
    Rider* aimer = MakeRider("aimer");
    // One seat is enough for the driver row and is needed before it, as that row writes to
    // m_seats[0].
    v->SetSeatCount(1);
    struct Case {
        const char* what;
        std::function<void(TestVehicle&)> set;
        int32_t kind;
        int32_t want;
    };
    PooledNode fire;
    // The rows run in order on one vehicle and build on each other: the row that lets go needs the
    // aim set by the row before, and the whole car keeps the fire node of the burning wreck and
    // only gets its health back. The speed row expects 10 m/s x 3.6 = 36.
    const Case cases[] = {
        {"hit this frame", [](TestVehicle& x) { x.m_hitThisFrame = true; }, 5, 1},
        {"aimed at", [&](TestVehicle& x) { x.setAimedAt(true, aimer); }, 6, 1},
        {"aimed at, then let go", [&](TestVehicle& x) { x.setAimedAt(false, aimer); }, 6, 0},
        {"siren", [](TestVehicle& x) { x.SetProperty(63, 1); }, 63, 1},
        {"siren off", [](TestVehicle& x) { x.SetProperty(63, 0); }, 63, 0},
        {"destroyed", [](TestVehicle& x) { x.m_health = 0; }, 121, 1},
        {"not destroyed", [](TestVehicle& x) { x.m_health = 1; }, 121, 0},
        {"door animations", [](TestVehicle& x) { x.m_hasDoorAnims = true; }, 162, 1},
        {"doors locked", [](TestVehicle& x) { x.m_doorsLocked = true; }, 163, 1},
        {"driver seated", [&](TestVehicle& x) { x.m_seats[0].occupant = aimer; }, 165, 1},
        {"speed km/h", [](TestVehicle& x) { x.m_speed = 10.0f; }, 166, 36},
        {"burning wreck", [&](TestVehicle& x) { x.m_fireNode = &fire, x.m_health = 0; }, 167, 1},
        {"fire on a whole car", [&](TestVehicle& x) { x.m_health = 5; }, 167, 0},
        {"168", [](TestVehicle&) {}, 168, 0},
        {"no body, so not moving", [](TestVehicle& x) { x.m_speed = 3.0f; }, 170, 0},
        {"the level object's answer", [](TestVehicle&) {}, 12345, 0},
    };
    // GetValue and GetProperty are two ways to the same answer, so both are asked for each row.
    for (const Case& c : cases) {
        c.set(*v);
        EXPECT_EQ(v->GetValue(c.kind), c.want) << c.what;
        EXPECT_EQ(v->GetProperty(c.kind), c.want) << c.what;
    }
    // The aimer was put into the seat without being given the vehicle in return, so the seat is
    // emptied before the vehicle is activated.
    v->m_seats[0].occupant = nullptr;
    v->Activate();
    v->m_speed = 3.0f;
    EXPECT_EQ(v->GetValue(170), 1) << "active, dynamic and moving";
    v->makeKinematic();
    // Set again after the freeze, so the 0 that follows comes from the frozen body and not from a
    // speed that was reset.
    v->m_speed = 3.0f;
    EXPECT_EQ(v->GetValue(170), 0) << "frozen";

    // Without door animations the lock stays as it is.
    TestVehicle* plain = Make("car_2");
    // The lock takes effect only on a vehicle with door animations. The same call is repeated
    // after m_hasDoorAnims is set to show that this flag alone makes the difference.
    plain->SetProperty(163, 1);
    EXPECT_FALSE(plain->m_doorsLocked);
    plain->m_hasDoorAnims = true;
    plain->SetProperty(163, 1);
    EXPECT_TRUE(plain->m_doorsLocked);
    // This vehicle was never given seats, so the query for a driver must check the count before it
    // looks at seat 0.
    EXPECT_EQ(plain->GetValue(165), 0) << "no seats";
}

TEST_F(VehicleTest, InTheWorldInWaterOnlyWhileMovingAndIndicesAreBounded) {
    TestVehicle* v = Make("car_1");
    // Sets the active flag directly, since this test needs neither a body nor the rest of the
    // activation.
    v->flags |= LevelObject::kFlagActive;
    EXPECT_TRUE(v->IsInWorld());
    v->m_inWater = true;
    // The limit is exclusive: in water exactly 0.1 m/s counts as standing, and 0.11 is the first
    // value tested that counts as moving.
    v->m_speed = 0.1f;
    EXPECT_FALSE(v->IsInWorld()) << "0.1 m/s in water";
    v->m_speed = 0.11f;
    EXPECT_TRUE(v->IsInWorld()) << "0.11 m/s in water";
    v->m_crushState = 2;
    EXPECT_FALSE(v->IsInWorld()) << "being crushed";
    // Undone before the next check, so that m_destroyed alone has to take the vehicle out of the
    // world.
    v->m_crushState = 0;
    v->m_destroyed = true;
    EXPECT_FALSE(v->IsInWorld());

    v->SetSeatCount(2);
    v->SetWheelCount(4);
    // With two seats the valid indices are 0 and 1, so -1 and 2 are the nearest ones outside. Each
    // getter answers null and does not read past the array.
    for (const int32_t i : {-1, 2}) {
        EXPECT_EQ(v->GetSeat(i), nullptr) << i;
        EXPECT_EQ(v->getOccupant(i), nullptr) << i;
        EXPECT_EQ(v->GetDoor(i), nullptr) << i;
    }
    EXPECT_EQ(v->getWheel(-1), nullptr);
    EXPECT_EQ(v->getWheel(4), nullptr);
    EXPECT_NE(v->getWheel(3), nullptr);
    // Both seats are empty and therefore hold null, so a plain comparison would find null in seat
    // 0. The null argument has to be refused first.
    EXPECT_EQ(v->removeOccupant(nullptr), -1);
    // One entry per wheel, including those that have no trail or smoke, so the position in the
    // list is the wheel's index.
    EXPECT_EQ(v->GetWheelValues().size(), 4u);
    EXPECT_EQ(v->GetWheelSmokeNodes().size(), 4u);
    EXPECT_TRUE(v->isAirborne());
    // One wheel of four is enough to end the airborne state, while allWheelsTouching still needs
    // the other three.
    v->m_wheels[2].m_contact = true;
    EXPECT_FALSE(v->isAirborne());
    EXPECT_TRUE(v->anyWheelTouching());
    EXPECT_FALSE(v->allWheelsTouching());
}

TEST_F(VehicleTest, TheMissionMarkIsListedOnceAndDroppedEverywhere) {
    TestVehicle* a = Make("car_1");
    TestVehicle* b = Make("car_2");
    NativeMenuMgr* menus = NativeMenuMgr::GetInstance();
    // The serial lives in a singleton and is not reset by the fixture, so the expected ids are
    // counted from its current value and not from a fixed number.
    const int32_t first = menus->nextMapPointId;
    TakeStandInCalls();
    a->setMissionVehicle(true, true);
    a->setMissionVehicle(true, true);
    b->setMissionVehicle(true, true);
    EXPECT_TRUE(a->IsMissionVehicle());
    EXPECT_TRUE(a->flags & Vehicle::kFlagInWorld);
    ASSERT_EQ(menus->mapPoints.size(), 2u) << "one entry per vehicle";
    EXPECT_EQ(menus->mapPoints[0].object, a);
    EXPECT_EQ(menus->mapPoints[0].id, first);
    EXPECT_EQ(menus->mapPoints[1].object, b);
    EXPECT_EQ(menus->mapPoints[1].id, first + 1) << "serials count up across vehicles";
    // The minimap is told on both calls for the first vehicle, although the map list keeps a
    // single entry for it.
    EXPECT_EQ(Calls("Minimap::Add car_1").size(), 2u);

    // A second entry for the same vehicle is added by hand, to show that removing the mark goes
    // through the whole list and does not stop at the first match.
    menus->mapPoints.push_back({a, 0, 99, 0});
    a->setMissionVehicle(false, false);
    EXPECT_FALSE(a->IsMissionVehicle());
    // The marker variant goes back to -1 along with the mark.
    EXPECT_EQ(a->markerVariant, -1);
    ASSERT_EQ(menus->mapPoints.size(), 1u) << "every entry of the vehicle goes";
    EXPECT_EQ(menus->mapPoints[0].object, b);

    // Without a marker only the mark is set.
    TestVehicle* c = Make("car_3");
    // The second argument asks for the marker. With false the vehicle is a mission vehicle but
    // gets no entry on the map.
    c->setMissionVehicle(true, false);
    EXPECT_TRUE(c->IsMissionVehicle());
    EXPECT_FALSE(menus->HasMapPoint(c));
}

// --- the body -----------------------------------------------------------------------------------

const ph::phFixture* NthFixture(const ph::phBody* body, int n) {
    // The world prepends fixtures: count from the end of the list.
    std::vector<const ph::phFixture*> all;
    for (const ph::phFixture* f = body->GetFixtureList(); f; f = f->GetNext()) all.push_back(f);
    // n = 0 gives the fixture made first: with four in the list that is all[3]. An n beyond the
    // last returns null, which the body test uses to show there is no fifth fixture. n must be 0
    // or more.
    return n < int(all.size()) ? all[all.size() - 1 - size_t(n)] : nullptr;
}

TEST_F(VehicleTest, TheBodyIsACapsuleWithASensorAheadOnTheRealSolver) {
    WithWorld();
    // Game positions are in centimetres and the solver works in metres, so (1000, -2000) is
    // expected as (10, -20) in the body.
    TestVehicle* v = Make("car_1", vector3d(1000, -2000, 300));
    // The yaw and the wheel count are set before activation because the body and its ground probes
    // are made from them there.
    v->m_bodyYawDeg = 90.0f;
    v->SetWheelCount(4);
    v->Activate();
    ph::phBody* body = v->GetBody();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->GetType(), ph::kDynamicBody);
    EXPECT_TRUE(body->IsBullet());
    EXPECT_TRUE(body->IsAwake());
    EXPECT_TRUE(body->IsActive());
    // The user data leads from a body back to the object that owns it. The other words of the
    // record must start at zero.
    const BodyUserRecord* record = static_cast<const BodyUserRecord*>(body->userData);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->owner, v);
    EXPECT_EQ(record->words[0] | record->words[1] | record->words[2], 0u);
    EXPECT_EQ(record->coverCharacter, nullptr);
    EXPECT_NEAR(body->GetPosition().x, 10.0f, 1e-5f);
    EXPECT_NEAR(body->GetPosition().y, -20.0f, 1e-5f);
    EXPECT_NEAR(body->GetAngle(), 90.0f * 0.017453292f, 1e-6f);
    // Length first, then width: 450 along y and 200 along x, both in centimetres.
    EXPECT_FLOAT_EQ(v->m_bodyExtent[0], 450.0f);
    EXPECT_FLOAT_EQ(v->m_bodyExtent[1], 200.0f);
    ASSERT_NE(v->physicAttributes, nullptr);
    // Four wheels plus the body itself make five.
    EXPECT_EQ(v->physicAttributes->partCount, 5) << "a probe per wheel and one for the body";

    // 2 m × 4.5 m: circles of 1 m at y ±1.25, the box between, the sensor 3 m ahead of -y.
    struct FixtureCase {
        const char* what;
        ph::Shape::Type type;
        bool sensor;
        uint16_t category;
        float radius;
        float yLow, yHigh;
    };
    // The radius is half the width, 1 m, and the circle centres sit at 4.5 / 2 - 1 = 1.25 m from
    // the middle, so the rounded ends reach exactly the box's 2.25 m. The sensor runs from -5.25
    // to -1.25 and thus overlaps the last metre of the body.
    const FixtureCase fixtures[] = {
        {"front circle", ph::Shape::kCircle, false, 8, 1.0f, 1.25f, 1.25f},
        {"rear circle", ph::Shape::kCircle, false, 8, 1.0f, -1.25f, -1.25f},
        {"sensor", ph::Shape::kPolygon, true, 1, 0.01f, -2.25f - 3.0f, -2.25f + 1.0f},
        {"box", ph::Shape::kPolygon, false, 8, 0.01f, -1.25f, 1.25f},
    };
    for (int i = 0; i < 4; ++i) {
        const FixtureCase& c = fixtures[i];
        const ph::phFixture* f = NthFixture(body, i);
        // Fatal, because each line below reads through the pointer.
        ASSERT_NE(f, nullptr) << c.what;
        EXPECT_EQ(f->GetType(), c.type) << c.what;
        EXPECT_EQ(f->IsSensor(), c.sensor) << c.what;
        EXPECT_EQ(f->filter.categoryBits, c.category) << c.what;
        EXPECT_EQ(f->filter.maskBits, 0xFFFF) << c.what;
        EXPECT_EQ(f->filter.groupIndex, c.sensor ? 0 : 0) << c.what << ": the new attributes' first value + 1";
        EXPECT_FLOAT_EQ(f->friction, 0.2f) << c.what;
        EXPECT_FLOAT_EQ(f->restitution, 0.0f) << c.what;
        // The sensor has no density, so it cannot add to the mass of the body.
        EXPECT_FLOAT_EQ(f->density, c.sensor ? 0.0f : 1.0f) << c.what;
        EXPECT_FLOAT_EQ(f->GetShape()->radius, c.radius) << c.what;
        if (c.type == ph::Shape::kCircle) {
            const auto* circle = static_cast<const ph::phCircleShape*>(f->GetShape());
            EXPECT_FLOAT_EQ(circle->p.x, 0.0f) << c.what;
            EXPECT_FLOAT_EQ(circle->p.y, c.yLow) << c.what;
            EXPECT_FLOAT_EQ(circle->bottom, 0.0f) << c.what;
            EXPECT_FLOAT_EQ(circle->top, 1.5f) << c.what;
        } else {
            const auto* box = static_cast<const ph::phPolygonShape*>(f->GetShape());
            ASSERT_EQ(box->vertexCount, 4) << c.what;
            // The limits start far outside any real vertex, so the first vertex replaces them.
            // Only the extent is checked and the order of the vertices does not matter.
            float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
            for (int k = 0; k < 4; ++k) {
                x0 = std::min(x0, box->vertices[k].x), x1 = std::max(x1, box->vertices[k].x);
                y0 = std::min(y0, box->vertices[k].y), y1 = std::max(y1, box->vertices[k].y);
                // Shapes here also carry a lower and an upper height. The box's 150 cm become 1.5
                // m, with the bottom at 0.
                EXPECT_FLOAT_EQ(box->UpperHeight(k), 1.5f) << c.what;
                EXPECT_FLOAT_EQ(box->LowerHeight(k), 0.0f) << c.what;
            }
            EXPECT_FLOAT_EQ(x0, -1.0f) << c.what;
            EXPECT_FLOAT_EQ(x1, 1.0f) << c.what;
            EXPECT_FLOAT_EQ(y0, c.yLow) << c.what;
            EXPECT_FLOAT_EQ(y1, c.yHigh) << c.what;
        }
    }
    EXPECT_EQ(NthFixture(body, 4), nullptr);
    // Mass and inertia: 1200 × (4.5² + 2²) / 12.
    EXPECT_FLOAT_EQ(body->mass, 1200.0f);
    // 4.5² + 2² = 24.25, and 1200 x 24.25 / 12 = 2425.
    EXPECT_FLOAT_EQ(body->I, 1200.0f * 24.25f / 12.0f);
    // The vehicle keeps its own copy of the mass data, mass at index 0 and inertia at index 3.
    EXPECT_FLOAT_EQ(v->m_bodyMassData[0], 1200.0f);
    EXPECT_FLOAT_EQ(v->m_bodyMassData[3], 1200.0f * 24.25f / 12.0f);
    // 1 / 2.5 x 0.5 = 0.2, whose arc sine is about 0.2014 radians.
    EXPECT_FLOAT_EQ(v->m_attitudeAngle, std::asin(1.0f / 2.5f * 0.5f));
    // The mass is shared equally: 1200 over four wheels gives 300 each.
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(v->m_wheels[i].m_load, 300.0f) << i;

    // The footprint: the box's corners in centimetres, turned by the yaw.
    vector3d corners[4];
    // The footprint covers only the box between the circles, 250 by 200 cm. Turned by 90 degrees
    // its long side lies along X, hence 125 there and 100 along Y.
    ASSERT_TRUE(v->GetFootprint(corners));
    for (const vector3d& c : corners) {
        // Measured as a distance from the centre, so the check holds for any order of the four
        // corners.
        EXPECT_NEAR(std::fabs(c.X - 1000.0f), 125.0f, 0.01f);
        EXPECT_NEAR(std::fabs(c.Y + 2000.0f), 100.0f, 0.01f);
    }
    v->Deactivate();
    // Without a body there is no footprint, and the call reports this by returning false.
    EXPECT_FALSE(v->GetFootprint(corners));
    EXPECT_EQ(v->GetBody(), nullptr);
}

TEST_F(VehicleTest, MovingResetsTheProbesAndFreezingIsKeptOnce) {
    WithWorld();
    TestVehicle* v = Make("car_1");
    v->Activate();
    ph::phBody* body = v->GetBody();
    ASSERT_NE(body, nullptr);
    PhysicPart& probe = v->physicAttributes->parts[0];
    // The probe is given an old triangle and position, as if it had just stood on the ground.
    // Moving the vehicle has to forget both, or the next step would test against a triangle at the
    // old place.
    probe.triangle = 5;
    probe.position = vector3d(1, 2, 3);
    v->Take();
    v->SetPosition(vector3d(300, 400, 250));
    EXPECT_EQ(v->Take(), std::vector<std::string>{"ResetBodyPosition"});
    EXPECT_EQ(probe.triangle, kNoTriangle) << "the next step looks the ground up afresh";
    EXPECT_EQ(probe.position.Z, kNoGround);
    EXPECT_NEAR(body->GetPosition().x, 3.0f, 1e-5f);
    EXPECT_NEAR(body->GetPosition().y, 4.0f, 1e-5f);
    // The height is kept in the body's transform as well and follows the position: 250 cm become
    // 2.5 m.
    EXPECT_NEAR(body->xf.z, 2.5f, 1e-5f);
    // The next ground update is a fresh lookup, counted by the world.
    const uint64_t before = PhysicAttributes::GetKdFallbackCount();
    // A probe that still held a triangle could answer without a search, so the counter going up by
    // one proves that the old result was dropped.
    v->physicAttributes->UpdateGround(vector3d(300, 400, 250), 100.0f, 0, 0);
    EXPECT_EQ(PhysicAttributes::GetKdFallbackCount(), before + 1);

    v->makeKinematic();
    // The second call finds the body already frozen and leaves it alone, so only one Reset is
    // recorded. The same holds below for setting it free twice.
    v->makeKinematic();
    EXPECT_EQ(v->Take(), std::vector<std::string>{"Reset"}) << "freezing twice freezes once";
    EXPECT_EQ(body->GetType(), ph::kKinematicBody);
    EXPECT_TRUE(v->m_kinematic);
    v->makeDynamic();
    v->makeDynamic();
    EXPECT_EQ(v->Take(), std::vector<std::string>{"Reset"});
    EXPECT_EQ(body->GetType(), ph::kDynamicBody);
    // The mass was set by hand and must be restored from the vehicle's own copy. A sum over the
    // fixtures at density 1 would give only about 11: 5 for the box and 3.14 for each circle.
    EXPECT_FLOAT_EQ(body->mass, 1200.0f) << "the mass data comes back";
    EXPECT_FLOAT_EQ(body->I, 1200.0f * 24.25f / 12.0f);

    // Left on until the end of the test; the fixture's destructor turns it off again.
    ScriptManager::GetInstance()->SetSkippingCinematic(true);
    v->makeKinematic();
    EXPECT_FALSE(v->m_kinematic) << "a cinematic skip keeps the body moving";
    EXPECT_EQ(body->GetType(), ph::kDynamicBody);

    // Switching the body off differs from freezing and from releasing: the body stays in the world
    // with its type and can be switched on again.
    v->deactivateBody();
    EXPECT_FALSE(body->IsActive());
    v->activateBody();
    EXPECT_TRUE(body->IsActive());

    // A turn of 30 degrees about Z goes through a quaternion and back into the yaw, so a small
    // rounding error is allowed.
    v->SetRotation(QuaternionFromEulerDegrees(vector3d(0, 0, 30)));
    EXPECT_NEAR(v->m_bodyYawDeg, 30.0f, 1e-3f);
}

TEST_F(VehicleTest, ApproachMovesWithoutPassingTheTarget) {
    struct Case {
        float value, target, rate, step, want;
    };
    // The way covered is rate times step. From 0 towards 10 at rate 2 a step of 3 gives 6, while a
    // step of 30 would give 60 and stops at 10. The two rows from 10 to 0 show the same downwards,
    // and the last that a value at its target stays.
    const Case cases[] = {{0, 10, 2, 3, 6}, {0, 10, 2, 30, 10}, {10, 0, 2, 3, 4}, {10, 0, 2, 30, 0}, {5, 5, 2, 3, 5}};
    for (const Case& c : cases) {
        // The fourth argument is 1 in each row, so this table does not show what it changes.
        const Approached a = Vehicle::approach(c.value, c.target, c.rate, 1.0f, c.step);
        EXPECT_FLOAT_EQ(a.value, c.want) << c.value << " -> " << c.target;
        EXPECT_FLOAT_EQ(a.target, c.target);
    }
}

// --- the crush test -------------------------------------------------------------------------------

TEST_F(VehicleTest, ACrusherDrivenOverACrushableCarCrushesItOnce) {
    WithWorld();
    TestVehicle* car = Make("car", vector3d(0, 0, 0));
    car->m_crushable = true;
    car->m_crushHeight = 40.0f;
    // A tank of 3 m × 9 m with its wheels close to its middle line, 3.5 m ahead and behind.
    TestVehicle* tank =
        Make("tank", vector3d(0, 1200, 0), quarra::box3d(vector3d(-150, -450, 0), vector3d(150, 450, 250)));
    tank->m_canCrush = true;
    tank->SetWheelCount(4);
    // Wheel places in metres relative to the tank's middle. With the tank centred on the car they
    // are 3.5 m from the car's middle, outside its half length of 2.25 m, which is what later lets
    // the crushed bit clear.
    const ph::Vec2 wheelAt[4] = {{-0.5f, -3.5f}, {0.5f, -3.5f}, {-0.5f, 3.5f}, {0.5f, 3.5f}};
    car->Activate();
    tank->Activate();
    // Frozen so that the tank cannot push it away. The car stays at the origin, and the checks
    // below rely on that when they test the point (0, 0).
    car->makeKinematic();
    ASSERT_NE(car->GetBody(), nullptr);
    ASSERT_NE(tank->GetBody(), nullptr);
    // Drops the calls of activation and freezing, so that each Take in the loop covers one step.
    car->Take();

    // The tank drives along -y over the car, 25 cm a step.
    bool underBefore = false;
    int crushesSeen = 0;
    bool wheelsStood = false, bitCleared = false;
    // From 1200 down to -200 in steps of 25 makes 57 positions. Each is exact in a float, so y
    // reaches 0 exactly.
    for (float y = 1200.0f; y >= -200.0f; y -= 25.0f) {
        ph::phBody* body = tank->GetBody();
        // Placed anew each step and with its speed cleared, because the solver pushes the
        // overlapping tank off the car and would otherwise change the path.
        body->SetTransform(ph::Vec2(0.0f, y / 100.0f), 0.0f);
        body->linearVelocity = ph::Vec2(0.0f, 0.0f);
        // Keeps the solver from passing over the tank's contacts should the body have fallen
        // asleep.
        body->SetAwake(true);
        // The node is moved directly, as SetPosition would also reset the body and its probes.
        tank->sceneNode->setPosition(vector3d(0, y, 0));
        for (int i = 0; i < 4; ++i) {
            const ph::Vec2 p = body->GetWorldPoint(wheelAt[i]);
            // The wheel positions are not simulated here and are derived from the body, back in
            // centimetres. With the tank at y 300 a leading wheel is at 3 - 3.5 = -0.5 m, so at
            // -50 cm and on the car.
            tank->m_wheels[i].m_worldPos = vector3d(p.x * 100.0f, p.y * 100.0f, 0.0f);
        }
        // Whether the car's position lies in the tank's solid fixtures as placed (the step then
        // pushes the tank off the car).
        bool under = false;
        for (const ph::phFixture* f = body->GetFixtureList(); f; f = f->GetNext())
            if (!f->IsSensor() && f->GetShape()->TestPoint(body->xf, ph::Vec2(0.0f, 0.0f))) under = true;
        // Clears what the previous step left on the wheels, so that the flags checked below come
        // from this step's contacts.
        tank->ResetContacts();
        PhysicMgr::GetWorld()->Step(1.0f / 60.0f, 8, 3);
        const std::vector<std::string> calls = car->Take();
        const int crushes = int(std::count(calls.begin(), calls.end(), "Crush"));
        // The expected step is found by testing the point against the fixtures and not fixed as a
        // number. crushesSeen limits it to the first entry, so any later crush fails the test.
        if (under && !underBefore && crushesSeen == 0) {
            EXPECT_EQ(crushes, 1) << "crushed when its position first lies in the tank, at y " << y;
        } else {
            EXPECT_EQ(crushes, 0) << "at y " << y;
        }
        crushesSeen += crushes;
        underBefore = under;
        // Wheels standing on the car: its flag and crush height.
        for (int i = 0; i < 4; ++i) {
            const VehicleWheel& w = tank->m_wheels[i];
            const ph::Vec2 p(w.m_worldPos.X / 100.0f, w.m_worldPos.Y / 100.0f);
            bool onCar = false;
            // The car's sensor is left out, since it reaches 3 m beyond the body and a wheel
            // inside it does not stand on the car.
            for (const ph::phFixture* f = car->GetBody()->GetFixtureList(); f; f = f->GetNext())
                if (!f->IsSensor() && f->GetShape()->TestPoint(car->GetBody()->xf, p)) onCar = true;
            EXPECT_EQ(w.m_onCrushedVehicle, onCar) << "wheel " << i << " at y " << y;
            if (onCar) {
                // The wheel takes over the crush height of the car below it, 40 as set above, and
                // not a value of the tank.
                EXPECT_FLOAT_EQ(w.m_crushRestOffset, 40.0f);
                wheelsStood = true;
            }
        }
        // Centred over the car no wheel stands on it: bit 30 clears.
        if (crushesSeen && std::fabs(y) < 1.0f) {
            EXPECT_FALSE(car->m_driveFlags & Vehicle::kDriveCrushed);
            bitCleared = true;
        }
    }
    EXPECT_EQ(crushesSeen, 1);
    // This flag and bitCleared show that the checks inside the conditions were reached at all;
    // without them the loop could pass by never getting there.
    EXPECT_TRUE(wheelsStood);
    EXPECT_TRUE(bitCleared);
    EXPECT_NE(car->m_contactTime, 0u);
}

// --- wheel marks ----------------------------------------------------------------------------------

TEST_F(VehicleTest, WheelMarksForBrakingSkidAndNitro) {
    struct Case {
        const char* what;
        int32_t wheels;
        std::function<void(TestVehicle&)> set;
        std::vector<int> marked;
        uint32_t colour;
        int32_t alpha;
    };
    // The rows give the wheels that should leave marks. Nitro wins over skidding and marks only
    // the last two of four wheels, or wheel 0 of two, in its own colour. The alpha follows the
    // throttle: 0.8 gives 40 and 0.5 gives 25, so a factor of 50, while 0.01 leaves no mark.
    const Case cases[] = {
        {"braking forward", 4, [](TestVehicle& v) { v.brake(1.0f), v.m_motionState = 1; }, {0, 1, 2, 3}, 0x202020, 0},
        {"braking backward", 4, [](TestVehicle& v) { v.brake(1.0f), v.m_motionState = 3; }, {}, 0, 0},
        {"skid", 4, [](TestVehicle& v) { v.m_skid = 0.5f; }, {0, 1, 2, 3}, 0x202020, 0},
        {"nitro", 4, [](TestVehicle& v) { v.m_nitroThrottle = 0.8f, v.m_skid = 0.5f; }, {2, 3}, 0xFF0000, 40},
        {"nitro of a motorbike", 2, [](TestVehicle& v) { v.m_nitroThrottle = 0.5f; }, {0}, 0xFF0000, 25},
        {"a little nitro", 4, [](TestVehicle& v) { v.m_nitroThrottle = 0.01f; }, {}, 0, 0},
        {"nothing", 4, [](TestVehicle&) {}, {}, 0, 0},
    };
    for (const Case& c : cases) {
        // Emptied for each row, so the number of trails counted at the end belongs to this row
        // alone.
        SkidMarkManager::GetInstance()->Clear();
        TestVehicle v;
        v.m_skidWidth = 30;
        v.SetWheelCount(c.wheels);
        // Each wheel stands 100 further along X, so a point stored for the wrong wheel is noticed.
        for (int i = 0; i < c.wheels; ++i) v.m_wheels[i].m_worldPos = vector3d(float(i) * 100.0f, 50.0f, 10.0f);
        c.set(v);
        v.DrawWheelMarks(0x202020);
        // The second call must add a point to the open trail of each wheel and not start a new
        // one, even though the wheel has not moved.
        v.DrawWheelMarks(0x202020);
        // A copy of the pointers, taken before StopEngine empties the vehicle's own list. The
        // trails belong to the mark manager and can still be read afterwards.
        const std::vector<SkidTrail*> trails = v.GetWheelValues();
        for (int i = 0; i < c.wheels; ++i) {
            const bool want = std::find(c.marked.begin(), c.marked.end(), i) != c.marked.end();
            // Fatal, because a missing trail would be read through a null pointer just below.
            ASSERT_EQ(trails[size_t(i)] != nullptr, want) << c.what << ", wheel " << i;
            if (!want) continue;
            const SkidTrail& t = *trails[size_t(i)];
            EXPECT_EQ(t.width, 30);
            ASSERT_EQ(t.points.size(), 2u) << c.what << ": one trail a wheel, extended";
            // The mark lies 3 above the wheel's position: 10 + 3 = 13.
            EXPECT_EQ(t.points[0].position, vector3d(float(i) * 100.0f, 50.0f, 13.0f)) << c.what;
            EXPECT_EQ(t.points[0].up, vector3d(0, 0, 1));
            EXPECT_EQ(t.points[0].colour, c.colour) << c.what;
            EXPECT_EQ(t.points[0].alpha, c.alpha) << c.what;
        }
        // No trail may exist beyond those of the marked wheels, which rules out a trail that is
        // made and then lost by the vehicle.
        EXPECT_EQ(SkidMarkManager::GetInstance()->trails.size(), c.marked.size()) << c.what;
        v.StopEngine();
        for (SkidTrail* t : trails)
            if (t) {
                EXPECT_FALSE(t->open) << c.what << ": the engine's stop closes the trails";
            }
        EXPECT_EQ(v.GetWheelValues(), std::vector<SkidTrail*>(size_t(c.wheels), nullptr));
    }
}

} // namespace

namespace {

// The race, the stunt jumps, the garage and the physics frame read and write a Vehicle's own
// fields; other objects keep their table state.
TEST_F(VehicleTest, TheRaceJumpsAndGarageUseTheVehiclesOwnFields) {
    TestVehicle* v = Make("car_1");
    v->SetWheelCount(2);
    // Drops the table state left by earlier tests, so that what is read below was written here.
    vehicle::ForgetAll();
    TakeStandInCalls();

    vehicle::setRaceSpeedLock(v, true);
    // The last argument forces the speed. While the lock is on, only a forced call gets through,
    // as the second call shows.
    vehicle::setTargetSpeed(v, 12.0f, false);
    EXPECT_EQ(v->m_targetSpeed, 0.0f) << "locked: an unforced speed is ignored";
    vehicle::setTargetSpeed(v, 12.0f, true);
    EXPECT_EQ(v->m_targetSpeed, 12.0f);
    // The flags asked for through the link are the vehicle's own drive flags and not an entry in
    // the table.
    EXPECT_TRUE(vehicle::getAiFlags(v) & Vehicle::kDriveSpeedLocked);
    vehicle::setRaceSpeedLock(v, false);
    EXPECT_FALSE(v->m_driveFlags & Vehicle::kDriveSpeedLocked);
    vehicle::setRaceSpeed(v, 20.0f);
    EXPECT_EQ(v->m_scriptedSpeed, 20.0f);
    EXPECT_EQ(vehicle::getRaceSpeed(v), 20.0f);

    EXPECT_TRUE(vehicle::isAirborne(v));
    // One of the two wheels touches the ground, and the link gives the same answer as the vehicle
    // itself.
    v->m_wheels[1].m_contact = true;
    EXPECT_FALSE(vehicle::isAirborne(v));

    v->m_health = 40;
    v->m_maxHealth = 80;
    v->m_repairPrice = 900;
    EXPECT_EQ(vehicle::getHealth(v), 40);
    EXPECT_EQ(vehicle::getMaxHealth(v), 80);
    EXPECT_EQ(vehicle::getRepairPrice(v), 900);

    v->m_skid = 1.0f;
    // Resetting the sounds also ends the skid, since the vehicle's m_skid goes back to 0.
    vehicle::ResetSounds(v);
    EXPECT_EQ(v->m_skid, 0.0f) << "StopSounds";
    // Marked by hand to show that the step's preparation clears the wheel's flag before new
    // contacts can set it.
    v->m_wheels[0].m_onCrushedVehicle = true;
    vehicle::PhysicsPreStep(v, 0.016f);
    EXPECT_FALSE(v->m_wheels[0].m_onCrushedVehicle);
    // Both calls are recorded, including the one that the lock made ineffective.
    EXPECT_EQ(Calls("Vehicle::setTargetSpeed").size(), 2u);

    // A plain object keeps its table state.
    LevelObject other(false);
    vehicle::setRaceSpeedLock(&other, true);
    vehicle::setRaceSpeed(&other, 5.0f);
    EXPECT_EQ(vehicle::State(&other).aiFlags, vehicle::kAiFlagRaceSpeed);
    EXPECT_EQ(vehicle::getRaceSpeed(&other), 5.0f);
    // The object is local to this test, so its table entry is removed before it goes out of scope.
    vehicle::ForgetAll();
}

// The physics frame's calls record the same lines the concatenation with std::to_string made,
// whatever the step (the text of a repeated step is kept, so a change must make it again) and
// whatever the name's length.
TEST_F(VehicleTest, ThePhysicsFrameRecordsItsCallsWithTheStepsText) {
    // A name of 200 characters shows that a line is not cut at some fixed length.
    const std::string longName(200, 'n');
    TestVehicle* v = Make("car_1");
    TestVehicle* w = Make(longName.c_str());
    TakeStandInCalls();
    // The first two steps are equal and use the kept text again; the return to 1/60 at the end
    // needs it made anew. With six decimals 1e-9 is written as 0.000000 and 1/60 as 0.016667. The
    // large and the negative step test the length and the sign.
    const float steps[] = {1.0f / 60.0f, 1.0f / 60.0f, 1.0f / 120.0f, 0.016f, 1e-9f, 123456.789f, -0.5f, 1.0f / 60.0f};
    std::vector<std::string> expected;
    for (const float step : steps) {
        // Two vehicles take the same step one after the other, so the second has to get the kept
        // text together with its own name.
        for (TestVehicle* x : {v, w}) {
            vehicle::PhysicsPreStep(x, step);
            expected.push_back("Vehicle::PreStep " + x->name + " " + std::to_string(step));
        }
        vehicle::PhysicsPostStep(w);
        expected.push_back("Vehicle::PostStep " + w->name);
        vehicle::PostPhysicsUpdate(v);
        expected.push_back("Vehicle::PostPhysics " + v->name);
    }
    // The complete list is compared, so a missing, additional or reordered line fails as well.
    EXPECT_EQ(TakeStandInCalls(), expected);
}

} // namespace

namespace {

// The contact listener, the physics queries, the ground contact and the object manager reach a
// Vehicle itself through the links: its driver seat, mass, wide-gap flag, collision mesh, body
// switch and contact record.
TEST_F(VehicleTest, TheLinksReachTheVehicleItself) {
    WithWorld();
    TestVehicle* v = Make("car_1");
    Rider* driver = MakeRider("driver");
    v->SetSeatCount(1);
    // An empty driver seat gives null and not an error.
    EXPECT_EQ(VehicleDriverOf(v), nullptr);
    v->m_seats[0].occupant = driver;
    EXPECT_EQ(VehicleDriverOf(v), driver);
    // The driver was seated without being given the vehicle, so the seat is emptied again before
    // activation.
    v->m_seats[0].occupant = nullptr;
    EXPECT_EQ(VehicleMassValue(v), 1200);
    EXPECT_FALSE(VehicleWideGroundGap(v));
    v->m_wideGroundGap = true;
    EXPECT_TRUE(VehicleWideGroundGap(v));
    EXPECT_EQ(VehicleCollisionMesh(v), &v->m_collisionMesh);
    // Without a collision node there is no mesh to offer, although the member itself still exists.
    // Activation below still makes a body.
    v->m_collisionNode = nullptr;
    EXPECT_EQ(VehicleCollisionMesh(v), nullptr);

    v->Activate();
    ASSERT_NE(v->GetBody(), nullptr);
    // The body is switched off but not released, so GetBody stays valid for the next line.
    SwitchOffVehicleBody(v);
    EXPECT_FALSE(v->GetBody()->IsActive());
    TestVehicle* other = Make("car_2");
    // Velocity, normal, value and the other object are stored as the last impact, and the contact
    // count goes up from 0 to 1.
    VehicleRegisterCollision(v, vector3d(1, 2, 0), vector3d(0, 1, 0), 4, other);
    EXPECT_EQ(v->GetContactCount(), 1);
    EXPECT_EQ(v->m_impactVelocity, vector3d(1, 2, 0));
    EXPECT_EQ(v->m_impactNormal, vector3d(0, 1, 0));
    EXPECT_EQ(v->m_impactValue, 4);
    EXPECT_EQ(v->m_impactObject, other);
    EXPECT_EQ(Calls("Vehicle::").size(), 2u) << "still recorded";
}

TEST_F(VehicleTest, AnObjectLeavingTheWorldIsForgottenEverywhereTheVehicleKeepsIt) {
    TestVehicle* v = Make("car_1");
    Rider* gone = MakeRider("gone");
    Rider* stays = MakeRider("stays");
    // Puts the same object in each place where a vehicle keeps a reference: seat, impact, aim,
    // linked character and sensor. A new reference of this kind needs a line here and in
    // ForgetObject.
    v->SetSeatCount(2);
    v->m_seats[0].occupant = gone;
    v->m_seats[1].occupant = stays;
    v->m_impactObject = gone;
    v->setAimedAt(true, gone);
    v->m_linkedCharacter = gone;
    // The last object its sensor met (the contact listener reads it on the next contact).
    v->m_sensorOther = gone;
    v->ForgetObject(stays);
    EXPECT_EQ(v->m_linkedCharacter, gone) << "another object leaves the references alone";
    EXPECT_EQ(v->m_sensorOther, gone);
    // The first call took this rider out of its seat, so it is put back to show that forgetting
    // the other one empties only that one's seat.
    v->m_seats[1].occupant = stays;
    v->ForgetObject(gone);
    EXPECT_EQ(v->m_seats[0].occupant, nullptr);
    EXPECT_EQ(v->m_seats[1].occupant, stays);
    EXPECT_EQ(v->m_impactObject, nullptr);
    EXPECT_EQ(v->m_aimedAtBy, nullptr);
    EXPECT_EQ(v->m_linkedCharacter, nullptr);
    EXPECT_EQ(v->m_sensorOther, nullptr);
    // Riders are destroyed before vehicles at teardown, so the seat must not keep pointing to one.
    v->m_seats[1].occupant = nullptr;
}

} // namespace

// The joint belongs to the physics world and the vehicle keeps only a pointer to it, so the number
// of joints and the pointer are checked together.
TEST_F(VehicleTest, BurnoutPinsTheBodyToTheGroundOnce) {
    WithWorld();
    TestVehicle* v = Make("car_1", vector3d(500, 600, 0));
    v->onspawn();
    ASSERT_NE(v->GetBody(), nullptr);
    ph::phWorld* world = PhysicMgr::GetWorld();
    // Counted after spawning and used as the base, so the checks do not depend on what else the
    // world holds.
    const int32_t joints = world->GetJointCount();

    // Not allowed: nothing, even while a burnout runs.
    v->m_burnout = true;
    v->updateBurnoutAnchor(true, vector3d(500, 400, 0));
    EXPECT_EQ(world->GetJointCount(), joints);
    EXPECT_TRUE(v->m_burnout);

    v->m_burnoutAllowed = true;
    v->updateBurnoutAnchor(true, vector3d(500, 400, 0));
    v->updateBurnoutAnchor(true, vector3d(500, 400, 0));
    EXPECT_EQ(world->GetJointCount(), joints + 1) << "one pin however long the burnout holds";
    ASSERT_NE(v->getBurnoutJoint(), nullptr);
    // The anchor is given in centimetres and stored in metres: (500, 400) becomes (5, 4). It is
    // the given point that is pinned and not the car's own position at (500, 600).
    EXPECT_EQ(v->getBurnoutJoint()->GetAnchorA().x, 5.0f);
    EXPECT_EQ(v->getBurnoutJoint()->GetAnchorA().y, 4.0f);

    // Ending the burnout removes the joint and clears the flag, which is why the flag is set again
    // for the next part.
    v->updateBurnoutAnchor(false, vector3d(500, 400, 0));
    EXPECT_FALSE(v->m_burnout);
    EXPECT_EQ(v->getBurnoutJoint(), nullptr);
    EXPECT_EQ(world->GetJointCount(), joints);

    // A body released while pinned takes the pin along; the vehicle forgets it.
    v->m_burnout = true;
    v->updateBurnoutAnchor(true, vector3d(500, 400, 0));
    EXPECT_EQ(world->GetJointCount(), joints + 1);
    // Released while the pin still holds. A pointer kept beyond this would lead to a joint that no
    // longer exists.
    v->ReleaseBody();
    EXPECT_EQ(v->getBurnoutJoint(), nullptr);
    EXPECT_EQ(world->GetJointCount(), joints);
}
