// The vehicle's doors and seats on doors-and-seats tables written by tools/vehicle_tables.py:
// the layout a vehicle takes, damaged tables, the animated doors and their sounds, the door
// choice for characters (the usability rules, reservation, reaching a door past a wall of a
// writer-made level), passengers, seat changes and the seat animations.
#include "Game/Varkon/Vehicle/VehicleDoorsAndSeats.h"

#include "Core/SceneLoading.h"
#include "Game/Achievements/Achievements.h"
#include "Core/StandInCalls.h"
#include "Game/Varkon/FactionsManager.h"
#include "Game/Render/SceneNodeManager.h"
#include "Game/Render/ShadowManager.h"
#include "Game/Varkon/Vehicle/VehicleEffects.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Weapon/WeaponManager.h"
#include "Game/World/PhysicMgr.h"
#include "IO/FileSystem/FileSystemBase.h"

#include "quarra/scene/CEmptySceneNode.h"

#include "DoorClipsKit.h"
#include "VehicleKit.h"
#include "../World/LevelObjectKit.h"
#include "../World/LevelTestKit.h"

#include "../../DeviceApplication.h"
#include "../../GameDataKit.h"
#include "../../LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

using quarra::vector3d;

namespace {

using doorkit::DoorAnimator;

// A character with a node of its own (for its position) whose TakeDamage is noted.
class Occupant : public Character {
public:
    // The label becomes the character's name, which the recorded calls carry, as in "selectWeapon
    // who 3". A test that compares those strings depends on the label it passes here.
    explicit Occupant(const char* label) : Character(false) {
        name = label;
        sceneNode = new quarra::CEmptySceneNode(-1);
    }
    // Stands in for real damage: the hit is noted as whole amount and kind, so 12.7 of kind 4
    // becomes "12/4". This body leaves the character's health alone and ignores the object that
    // caused the hit.
    int32_t TakeDamage(float amount, int32_t kind, LevelObject*, int32_t) override {
        hits.push_back(std::to_string(int(amount)) + "/" + std::to_string(kind));
        return 0;
    }
    void selectWeapon(int32_t index) override { RecordStandInCall("selectWeapon " + name + " " + std::to_string(index)); }
    // Hits in order of arrival. The list is not emptied between calls, so a comparison covers
    // every hit since the character was made.
    std::vector<std::string> hits;
};

// A car: four seats (0 and 1 in front with doors 0 and 1, 2 and 3 behind with doors 2 and 3),
// the front doors animated; a bike: two seats without doors; a van whose rear seat has no door
// and whose last seat names a door past its doors.
const char* kLayouts = R"([
  {"doors": [{"node": "door_fl-node", "anim": "car_door_fl.bdae", "seats": [0, 7, 9]},
             {"node": "door_fr-node", "anim": "car_door_fr.bdae", "seats": [1]},
             {"node": "door_rl-node", "seats": [2]},
             {"node": "door_rr-node", "seats": [3]}],
   "seats": [{"node": "seat_0-node", "doors": [0, 0]}, {"node": "seat_1-node", "doors": [1, 1]},
             {"node": "seat_2-node", "doors": [2, 2]}, {"node": "seat_3-node", "doors": [3, 3]}],
   "openSound": "door_open", "closeSound": "door_close", "spare": "x"},
  {"seats": [{"node": "bike_0-node", "doors": [-1, -1]}, {"node": "bike_1-node"}]},
  {"doors": [{"node": "van_door-node", "seats": [0]}],
   "seats": [{"node": "van_0-node", "doors": [0, 0]}, {"node": "van_1-node", "doors": [-1, -1]},
             {"node": "van_2-node", "doors": [5, 5]}]}
])";

// Fixture for the door and seat tests. The table, the factions, the animation maker, the player
// object and s_playerLeftDriverSeat are shared by the whole process, so they are put back around
// each test. A test writes a table first, then makes vehicles from its layouts, then sets
// occupants and door states by hand.
class VehicleDoors : public leveltest::LevelObjects {
protected:
    VehicleDoors() {
        VehicleDoorsAndSeats::Free();
        FactionsManager::GetInstance()->SetDefaults();
        // Door animations come from this maker, so the tests need no animation files. A name
        // containing "broken" plays the part of a file that fails to load; any other name gives a
        // new DoorAnimator, so no two doors share clip progress.
        SetSceneAnimationMaker(
            [](const std::string& file) -> quarra::RefPtr<quarra::ISceneNodeAnimator> {
                if (file.find("broken") != std::string::npos) return nullptr;
                return quarra::RefPtr<quarra::ISceneNodeAnimator>(new DoorAnimator);
            });
        // A static of Vehicle that the destructor below does not reset, so each test has to start
        // it from false here.
        Vehicle::s_playerLeftDriverSeat = false;
    }
    // This body runs before the members are destroyed. The player object may still point at a
    // character owned by people_, so it is cleared while that character exists.
    ~VehicleDoors() override {
        SetSceneAnimationMaker(nullptr);
        VehicleDoorsAndSeats::Free();
        FactionsManager::GetInstance()->SetDefaults();
        SetPlayerObject(nullptr);
    }

    // Turns the JSON into the table file with the tool, then frees the table in memory. The table
    // is read on first use and kept, so without Free a second Write in the same test would have no
    // effect on the vehicles made after it.
    void Write(const std::string& json) {
        ASSERT_TRUE(gametest::RunTool("vehicle_tables.py",
                                      "doors-and-seats " + kztest::shellQuote(app_.data() + "/VehicleDoorsAndSeats.gmap") +
                                          " -",
                                      json));
        VehicleDoorsAndSeats::Free();
    }
    // Puts raw bytes in place of the tool's output, so a test can choose each count in the file
    // itself. The table in memory is freed for the same reason as in Write.
    void WriteBytes(const std::vector<uint8_t>& bytes) {
        ASSERT_TRUE(kztest::writeFile(app_.data() + "/VehicleDoorsAndSeats.gmap", bytes.data(), bytes.size()));
        VehicleDoorsAndSeats::Free();
    }

    // A vehicle of the layout with its own node holding the layout's door and seat nodes; door
    // i stands at x = 100 + 10 i on the side of its number (even left, odd right).
    TestVehicle* Make(int32_t layout, int32_t kind = 1) {
        // The vehicle is held through a unique_ptr, so the returned pointer stays valid when made_
        // grows. The size after this push also numbers the metatype, which gives each vehicle a
        // type name of its own.
        made_.push_back(std::make_unique<TestVehicle>());
        TestVehicle* v = made_.back().get();
        v->SetMetaType(AddMetaType("vehicle" + std::to_string(made_.size()), kind, {}, true));
        v->sceneNode = new quarra::CEmptySceneNode(-1);
        const char* names[] = {"door_fl-node", "door_fr-node", "door_rl-node", "door_rr-node", "seat_0-node",
                               "seat_1-node",  "seat_2-node",  "seat_3-node",  "van_door-node"};
        // The index gives the place of each node: even ones at x = -100, odd ones at x = 100, with
        // y rising by 40 for each pair through the integer division. Door 3 is at (100, 40, 50),
        // door 1 at (100, 0, 50) and seat_0-node, index 4, at (-100, 80, 50). The distance and
        // wall tests rely on these places.
        int32_t i = 0;
        for (const char* n : names) {
            quarra::RefPtr<quarra::ISceneNode> child(new quarra::CEmptySceneNode(-1));
            child->setName(n);
            child->setPosition(vector3d(i % 2 == 0 ? -100.0f : 100.0f, 40.0f * float(i / 2), 50.0f));
            v->sceneNode->addChild(child.get());
            ++i;
        }
        // No frame is drawn here, so the absolute transforms of the new children are brought up to
        // date by hand before doors are asked for their positions.
        v->sceneNode->updateAbsoluteTransformation(true);
        // The layout has to come first: it creates the seats and doors, and the binding after it
        // attaches the nodes to them by name. With the steps exchanged there would be no seats or
        // doors to bind.
        v->BuildSeatsAndDoors(layout);
        v->BindDoorAndSeatNodes(v->sceneNode.get());
        return v;
    }
    // The character belongs to people_ and lives until the fixture ends. The faction matters to
    // tests that set relations, where 1 and 2 are made friends and 3 is the outsider.
    Occupant* MakeCharacter(const char* label, int32_t faction = 0) {
        people_.push_back(std::make_unique<Occupant>(label));
        people_.back()->m_faction = faction;
        return people_.back().get();
    }
    // Sets the seat's pointer and nothing else: the character's own m_seat and flags stay as they
    // were, and none of the effects of changeSeat happen. Passing nullptr empties the seat, and
    // one character may be put in several seats at once.
    static void Seat(Vehicle* v, int32_t seat, Character* c) { v->GetSeat(seat)->occupant = c; }
    // Runs the door's clip past its end in a single step instead of over many frames, which takes
    // an opening door to open or a closing one to closed. The door must have an animator, because
    // the pointer is used unchecked.
    static void Finish(Vehicle* v, int32_t door) { v->GetDoor(door)->animator->getController()->advance(1000.0f); }

    gametest::DeviceApplication app_;
    DataFileSystem fileSystem_;
    // The vehicles go first: their seats still name the characters.
    std::vector<std::unique_ptr<Occupant>> people_;
    // Members are destroyed in reverse order of declaration, so this has to stay declared after
    // people_ for the vehicles to go first.
    std::vector<std::unique_ptr<TestVehicle>> made_;
};

} // namespace

// Layout 0 covers the full case and layout 1 the vehicle without doors. Door 0 lists seats 0, 7
// and 9 although the car has four seats, and the layout is still accepted: the first value is the
// one held against the seat count.
TEST_F(VehicleDoors, ALayoutGivesItsSeatsDoorsAndNodes) {
    Write(kLayouts);
    TestVehicle* car = Make(0);
    ASSERT_EQ(car->GetSeatCount(), 4);
    ASSERT_EQ(car->GetDoorCount(), 4);
    // One door naming an animation is enough for this flag; doors 2 and 3 of the same car have
    // none.
    EXPECT_TRUE(car->m_hasDoorAnims);
    EXPECT_EQ(car->m_doorOpenSound, "door_open");
    EXPECT_EQ(car->m_doorCloseSound, "door_close");
    // A door keeps the first two values of its list, -1 for what the list lacks.
    EXPECT_EQ(car->GetDoor(0)->values[0], 0);
    EXPECT_EQ(car->GetDoor(0)->values[1], 7);
    EXPECT_EQ(car->GetDoor(1)->values[1], -1);
    EXPECT_EQ(car->GetSeat(3)->door1, 3);
    EXPECT_FALSE(car->GetSeat(3)->noDoor);
    EXPECT_STREQ(car->GetSeat(2)->dummy->getName(), "seat_2-node");
    EXPECT_STREQ(car->getDoorNode(1)->getName(), "door_fr-node");
    // The animated doors have their animator on the door node with both clips; the others none.
    EXPECT_NE(car->GetDoor(0)->animator, nullptr);
    // The clips are kept by index, so 0 is a real clip and -1 is the value for a door without one.
    EXPECT_EQ(car->GetDoor(0)->openClip, 0);
    EXPECT_EQ(car->GetDoor(0)->closeClip, 1);
    // A looping clip would have no end, and the change from opening to open depends on the clip
    // ending.
    EXPECT_FALSE(car->GetDoor(0)->animator->getController()->getLoop());
    EXPECT_EQ(car->GetDoor(2)->animator, nullptr);
    EXPECT_EQ(car->GetDoor(2)->openClip, -1);

    TestVehicle* bike = Make(1);
    EXPECT_EQ(bike->GetSeatCount(), 2);
    EXPECT_EQ(bike->GetDoorCount(), 0);
    EXPECT_FALSE(bike->m_hasDoorAnims);
    // The two bike seats say it differently, seat 0 with the pair -1, -1 and seat 1 by leaving the
    // list out. Both must come out as seats without a door.
    EXPECT_TRUE(bike->GetSeat(0)->noDoor);
    EXPECT_TRUE(bike->GetSeat(1)->noDoor);
    // Other tests in the same process may have raised the count already, so a lower bound is all
    // that can be checked here.
    EXPECT_EQ(VehicleDoorsAndSeats::GetReadCount() >= 1, true);
}

TEST_F(VehicleDoors, DamagedTablesAndLayoutsGiveNoDoorsOrSeatsAndALine) {
    // A valid one-record head for the cases that damage the rest.
    auto ints = [](std::initializer_list<int32_t> values) {
        std::vector<uint8_t> out;
        // Writes each number as four bytes, the lowest first: 1 becomes 01 00 00 00 and -3 becomes
        // FD FF FF FF. The cast to unsigned keeps the shifts free of the sign.
        for (int32_t v : values)
            for (int b = 0; b < 4; ++b) out.push_back(uint8_t(uint32_t(v) >> (8 * b)));
        return out;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int32_t layout;
        const char* line;
    };
    // The place of a number decides which count it damages. After the record count at index 0,
    // each empty list takes a single integer, so index 1 is the door animation count, 7 the seat
    // door count and 8 the seat node count. In the last case index 5 announces one door seat list,
    // so index 6 is read as the length of that list.
    const Case cases[] = {
        {"negative record count", ints({-1}), 0, "record count -1"},
        {"oversized record count", ints({100000}), 0, "record count 100000"},
        {"negative door count", ints({1, -3, 0, 0, 0, 0, 0, 0, 0, 0}), 0, "door animation count -3"},
        {"oversized seat count", ints({1, 0, 0, 0, 0, 0, 0, 0, 0x7FFFFFFF}), 0, "seat node count 2147483647"},
        {"oversized seat door count", ints({1, 0, 0, 0, 0, 0, 0, 100, 0}), 0, "seat door count 100"},
        {"oversized value list", ints({1, 0, 0, 0, 0, 1, 0x10000000, 0, 0, 0, 0, 0, 0}), 0, "door seat count"},
    };
    for (const Case& c : cases) {
        WriteBytes(c.bytes);
        // The capture has to start before Make. The file is not read when it is written but when
        // the first vehicle asks for its layout, and the expected line is logged then.
        gametest::LogCapture log;
        TestVehicle* v = Make(c.layout);
        EXPECT_EQ(v->GetSeatCount(), 0) << c.what;
        EXPECT_EQ(v->GetDoorCount(), 0) << c.what;
        EXPECT_TRUE(log.contains(c.line)) << c.what << ": " << log.text();
    }

    // A door leading to a seat past the seats ends the table before its record.
    Write(R"([{"seats": [{"node": "a"}]}, {"doors": [{"node": "d", "seats": [2]}], "seats": [{"node": "s"}]}])");
    {
        gametest::LogCapture log;
        // Record 0 stands before the damaged one and stays usable. Record 1 has a single seat, so
        // seat 0 is its one valid target and its door to seat 2 is refused, which leaves layout 1
        // without a record.
        EXPECT_EQ(Make(0)->GetSeatCount(), 1);
        TestVehicle* v = Make(1);
        EXPECT_EQ(v->GetSeatCount(), 0);
        EXPECT_EQ(v->GetDoorCount(), 0);
        EXPECT_TRUE(log.contains("door 0 leads to seat 2 of 1")) << log.text();
    }
    // Layouts outside the table.
    Write(kLayouts);
    // The table holds records 0 to 2, so 3 is the first index past the end and -1 the last one
    // before the start.
    for (int32_t layout : {-1, 3, 1000}) {
        gametest::LogCapture log;
        TestVehicle* v = Make(layout);
        EXPECT_EQ(v->GetSeatCount(), 0) << layout;
        EXPECT_TRUE(log.contains("layout " + std::to_string(layout) + " is outside its 3 records")) << log.text();
    }
}

TEST_F(VehicleDoors, DamagedCopiesOfATableReadWithinTheirBounds) {
    Write(kLayouts);
    const std::vector<uint8_t> good = kztest::readFile(app_.data() + "/VehicleDoorsAndSeats.gmap");
    ASSERT_FALSE(good.empty());
    // The seed is fixed and the sequence of mt19937 is laid down by the standard, so a failing
    // round comes back the same on each run.
    std::mt19937 random(121);
    gametest::LogCapture quiet;
    for (int round = 0; round < 2000; ++round) {
        std::vector<uint8_t> bytes = good;
        // One to four bytes are overwritten. The same place may be drawn twice, and the new value
        // may equal the old, so a round can also leave the table intact.
        const int changes = 1 + int(random() % 4);
        for (int i = 0; i < changes; ++i) bytes[random() % bytes.size()] = uint8_t(random());
        // About one round in four also cuts the file short, to anything from no bytes at all up to
        // one less than its full length.
        if (random() % 4 == 0) bytes.resize(random() % bytes.size());
        // Reads straight from memory without touching the shared table, and the caller owns the
        // result. Even for damaged or empty bytes a table must come back, since it is used without
        // a null check; it then holds fewer records.
        std::unique_ptr<VehicleDoorsAndSeats> table(
            VehicleDoorsAndSeats::Read(bytes.data(), int32_t(bytes.size()), "fuzz"));
        ASSERT_LE(table->GetCount(), 3);
        for (int32_t r = 0; r < table->GetCount(); ++r) {
            const DoorsAndSeatsRecord* record = table->GetRecord(r);
            // The first seat a door leads to must lie below the seat count. A door with an empty
            // list has -1 there, which passes too.
            for (const auto& seats : record->doorSeats) ASSERT_LT(seats[0], record->GetSeatCount());
            // Doors take up bytes in the file, so a count above the file's length would show that
            // a damaged count had been believed.
            ASSERT_LE(record->GetDoorCount(), int32_t(bytes.size()));
        }
    }
}

TEST_F(VehicleDoors, DoorsOpenAndCloseThroughTheirClipsWithTheirSounds) {
    Write(kLayouts);
    TestVehicle* car = Make(0);
    // Taking the calls also empties the record. Doing it here drops what making the vehicle
    // recorded, so the sounds counted below come from openDoor alone.
    TakeStandInCalls();
    car->openDoor(0);
    EXPECT_TRUE(car->isDoorOpening(0));
    // The flag is set as soon as a door begins to open, without waiting for the end of its clip.
    EXPECT_TRUE(car->m_bodyDoorsOpen);
    const vector3d door = car->getDoorPosition(0);
    EXPECT_FLOAT_EQ(door.X, -100.0f);
    std::vector<std::string> sounds;
    for (const std::string& c : TakeStandInCalls())
        if (c.rfind("sound play", 0) == 0) sounds.push_back(c);
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_NE(sounds[0].find("door_open"), std::string::npos);
    // Opening an opening or open door plays nothing.
    car->openDoor(0);
    Finish(car, 0);
    EXPECT_TRUE(car->isDoorOpen(0));
    car->openDoor(0);
    for (const std::string& c : TakeStandInCalls()) EXPECT_EQ(c.rfind("sound play", 0), std::string::npos) << c;
    // Door 1 is left in the middle of opening while door 0 is fully open, so closeAllDoors meets
    // both states.
    car->openDoor(1);
    EXPECT_FALSE(car->allDoorsClosed());

    // Closing every door: the notice comes once, when the last one has closed.
    car->closeAllDoors();
    // A closing door answers yes to both questions: it counts as closed from the moment it starts
    // to close. The notice is tied to the end of the clips instead, which is why
    // m_lastDoorClosedCount is still 0 after door 0 has finished and becomes 1 after door 1.
    EXPECT_TRUE(car->isDoorClosing(0));
    EXPECT_TRUE(car->isDoorClosed(0));
    Finish(car, 0);
    EXPECT_EQ(car->m_lastDoorClosedCount, 0);
    Finish(car, 1);
    EXPECT_TRUE(car->allDoorsClosed());
    EXPECT_FALSE(car->m_bodyDoorsOpen);
    EXPECT_EQ(car->m_lastDoorClosedCount, 1);
    // Doors without animation (2, 3) and indices outside the doors never move.
    for (int32_t i : {2, 3, 4, -1}) {
        car->openDoor(i);
        EXPECT_FALSE(car->isDoorOpening(i)) << i;
    }
    EXPECT_TRUE(car->allDoorsClosed());
    // Reset puts an opened door back at once.
    car->openDoor(1);
    // No Finish follows: the reset does not wait for a clip, and the body flag goes with it.
    car->resetDoors();
    EXPECT_TRUE(car->allDoorsClosed());
    EXPECT_FALSE(car->m_bodyDoorsOpen);
}

TEST_F(VehicleDoors, OpenDoorsCloseByThemselvesAbove10Kmh) {
    Write(kLayouts);
    TestVehicle* car = Make(0);
    car->openDoor(0);
    Finish(car, 0);
    car->openDoor(1);
    ASSERT_TRUE(car->isDoorOpen(0));
    // Speeds here are in metres per second, so dividing by 3.6 converts from km/h: 9.9 km/h is
    // 2.75 and 10.5 km/h about 2.92, one on each side of the limit.
    car->m_velocity = vector3d(0.0f, 9.9f / 3.6f, 0.0f);
    car->Update(16.0f);
    EXPECT_TRUE(car->isDoorOpen(0)) << "not yet under way";
    car->m_velocity = vector3d(0.0f, 10.5f / 3.6f, 0.0f);
    car->Update(16.0f);
    EXPECT_TRUE(car->isDoorClosing(0));
    EXPECT_TRUE(car->isDoorOpening(1)) << "only an open door closes";
}

TEST_F(VehicleDoors, DoorsWithoutAnimationsOrWithAFileThatFailsHaveNoStates) {
    Write(R"([{"doors": [{"node": "door_fl-node", "seats": [0]}], "seats": [{"node": "seat_0-node", "doors": [0, 0]}]},
              {"doors": [{"node": "door_fl-node", "anim": "broken.bdae", "seats": [0]}],
               "seats": [{"node": "seat_0-node", "doors": [0, 0]}]}])");
    for (int32_t layout : {0, 1}) {
        TestVehicle* v = Make(layout);
        // The flag follows what the record names, not what was loaded. Layout 1 names a file, so
        // the flag is true although the maker returned nothing and the door has no animator. Code
        // that needs a moving door must look at the animator.
        EXPECT_EQ(v->m_hasDoorAnims, layout == 1);
        EXPECT_EQ(v->GetDoor(0)->animator, nullptr);
        v->openDoor(0);
        EXPECT_FALSE(v->isDoorOpening(0)) << layout;
        EXPECT_FALSE(v->isDoorOpen(0)) << layout;
        EXPECT_FALSE(v->m_bodyDoorsOpen) << layout;
        v->closeDoor(0);
        EXPECT_FALSE(v->isDoorClosing(0)) << layout;
        EXPECT_TRUE(v->allDoorsClosed());
    }
}

TEST_F(VehicleDoors, CanUseDoorFollowsItsRulesInOrder) {
    Write(kLayouts);
    // A relation has a direction, so the friendship of factions 1 and 2 is set both ways. The
    // character who asks is of faction 1; the other one starts in faction 3, for which no relation
    // is set.
    FactionsManager::GetInstance()->SetRelation(1, 2, 1);
    FactionsManager::GetInstance()->SetRelation(2, 1, 1);
    struct Case {
        const char* what;
        std::function<void(TestVehicle*, Occupant*, Occupant*)> setUp;
        int32_t door;
        bool usable;
    };
    // Each case changes what it needs on an otherwise untouched car and asks once. Neighbouring
    // cases often differ in one condition, such as a wheel's contact or a faction, so that the
    // answer can be traced to that condition.
    const Case cases[] = {
        {"a free door", [](TestVehicle*, Occupant*, Occupant*) {}, 2, true},
        {"reserved by script", [](TestVehicle* v, Occupant*, Occupant*) { v->GetDoor(2)->reserved = true; }, 2, false},
        {"the player at door 2", [](TestVehicle*, Occupant* c, Occupant*) { SetPlayerObject(c); }, 2, false},
        {"the player at door 1", [](TestVehicle*, Occupant* c, Occupant*) { SetPlayerObject(c); }, 1, true},
        {"wanting to drive, a rear door",
         [](TestVehicle*, Occupant* c, Occupant*) { c->m_stateFlags |= Character::kStateWantToDrive; }, 2, false},
        {"wanting to drive, the driver's door",
         [](TestVehicle*, Occupant* c, Occupant*) { c->m_stateFlags |= Character::kStateWantToDrive; }, 0, true},
        {"hijacking at door 1",
         [](TestVehicle*, Occupant* c, Occupant*) { c->m_wantFlags |= Character::kWantHijackVehicle; }, 1, false},
        {"hijacking at door 0 without ground",
         [](TestVehicle* v, Occupant* c, Occupant*) {
             c->m_wantFlags |= Character::kWantHijackVehicle;
             // A wheel without contact leaves the vehicle off the ground. The next case adds the
             // contact and the same request is granted.
             v->SetWheelCount(1);
         },
         0, false},
        {"hijacking at door 0 on the ground",
         [](TestVehicle* v, Occupant* c, Occupant*) {
             c->m_wantFlags |= Character::kWantHijackVehicle;
             v->SetWheelCount(1);
             v->getWheel(0)->m_contact = true;
         },
         0, true},
        {"a seat held, not allowed to take it", [](TestVehicle* v, Occupant*, Occupant* o) { Seat(v, 2, o); }, 2,
         false},
        {"a seat held, the player entering",
         [](TestVehicle* v, Occupant* c, Occupant* o) {
             Seat(v, 1, o);
             SetPlayerObject(c);
             c->m_wantFlags |= Character::kWantEnterVehicle;
         },
         1, true},
        {"a seat held by one not hijackable and hostile",
         [](TestVehicle* v, Occupant* c, Occupant* o) {
             Seat(v, 1, o);
             o->m_isHijackable = false;
             // This is already the faction the character was made with; it is set again to show
             // which condition the case turns on, as opposed to faction 2 in the next one.
             o->m_faction = 3;
             SetPlayerObject(c);
             c->m_wantFlags |= Character::kWantEnterVehicle;
         },
         1, false},
        {"a seat held by one not hijackable but friendly",
         [](TestVehicle* v, Occupant* c, Occupant* o) {
             Seat(v, 1, o);
             o->m_isHijackable = false;
             o->m_faction = 2;
             SetPlayerObject(c);
             c->m_wantFlags |= Character::kWantEnterVehicle;
         },
         1, true},
        {"reserved by another, moving",
         [](TestVehicle* v, Occupant*, Occupant* o) {
             v->GetDoor(1)->reservedBy = o;
             // The state is set by hand, so the door counts as moving without a clip being played.
             v->GetDoor(1)->state = 1;
         },
         1, false},
        {"reserved by another, a friendly designated driver at door 0",
         [](TestVehicle* v, Occupant* c, Occupant* o) {
             // The same character holds the reservation of door 0 and sits behind it. Wheel
             // contact and m_isHijackable are given, so neither the ground nor the occupant's
             // hijackable flag can be the reason for the refusal.
             v->GetDoor(0)->reservedBy = o;
             Occupant* driver = o;
             driver->m_designatedDriver = true;
             driver->m_faction = 2;
             Seat(v, 0, driver);
             c->m_wantFlags |= Character::kWantHijackVehicle;
             v->SetWheelCount(1);
             v->getWheel(0)->m_contact = true;
             driver->m_isHijackable = true;
         },
         0, false},
        {"reserved by another heading here, active",
         [](TestVehicle* v, Occupant*, Occupant* o) {
             v->GetDoor(3)->reservedBy = o;
             o->m_targetVehicle = v;
             o->flags |= LevelObject::kFlagActive;
         },
         3, false},
        {"reserved by another heading elsewhere",
         [](TestVehicle* v, Occupant*, Occupant* o) {
             // This character is active like the one before but has no target vehicle set to this
             // car, and its reservation no longer blocks the door.
             v->GetDoor(3)->reservedBy = o;
             o->flags |= LevelObject::kFlagActive;
         },
         3, true},
    };
    for (const Case& c : cases) {
        // New objects for each case keep seats, flags and reservations of one case out of the
        // next. The player object is shared, so it is cleared before the setup and again after the
        // check.
        TestVehicle* v = Make(0);
        Occupant* who = MakeCharacter("who", 1);
        Occupant* other = MakeCharacter("other", 3);
        SetPlayerObject(nullptr);
        c.setUp(v, who, other);
        EXPECT_EQ(v->canUseDoor(who, c.door), c.usable) << c.what;
        SetPlayerObject(nullptr);
    }
}

TEST_F(VehicleDoors, ReserveDoorFallsBackToTheNearestThenAnyUsableDoor) {
    Write(kLayouts);
    TestVehicle* v = Make(0);
    Occupant* c = MakeCharacter("c");
    // Leaving z out, the distances are 10 to door 3, 41 to door 1, 210 to door 2 and 214 to door
    // 0. The expected answers 3, 1 and 2 below follow this order as doors are taken away.
    c->SetPosition(vector3d(110.0f, 40.0f, 0.0f));   // beside door 3
    // The value -2 names no particular door and leaves the choice to the distance. A successful
    // call writes both sides, the door's reservation and the character's m_doorIndex.
    EXPECT_EQ(v->reserveDoor(c, -2), 3);
    EXPECT_EQ(v->getDoorReservation(3), c);
    EXPECT_EQ(c->m_doorIndex, 3);
    // Door 3 reserved by script: the nearest other usable one (door 1, at y = 0).
    v->GetDoor(3)->reservedBy = nullptr;
    // Two separate marks: reservedBy holds the character, reserved is the script's. The
    // character's own reservation is removed first, so that the script's mark alone decides.
    v->GetDoor(3)->reserved = true;
    EXPECT_EQ(v->reserveDoor(c, -2), 1);
    // A door asked for that cannot be used: the nearest usable.
    v->GetDoor(1)->reservedBy = nullptr;
    v->GetDoor(1)->reserved = true;
    EXPECT_EQ(v->reserveDoor(c, 3), 2);
    // None usable: nothing reserved.
    for (int32_t i = 0; i < 4; ++i) v->GetDoor(i)->reserved = true;
    // Cleared beforehand so that the next check can show that a failed reservation writes no door
    // into the character.
    c->m_doorIndex = -1;
    EXPECT_EQ(v->reserveDoor(c, -2), -1);
    EXPECT_EQ(c->m_doorIndex, -1);
    // The player is never offered doors 2 and 3.
    TestVehicle* w = Make(0);
    SetPlayerObject(c);
    EXPECT_EQ(w->nearestDoorFor(c), 1);
    EXPECT_EQ(w->reserveDoor(c, -2), 1);
    w->GetDoor(1)->reserved = true;
    EXPECT_EQ(w->reserveDoor(c, -2), 0);
    w->GetDoor(0)->reserved = true;
    // Doors 2 and 3 are still free on this vehicle, yet the player gets -1 rather than one of
    // them.
    EXPECT_EQ(w->reserveDoor(c, -2), -1);
}

TEST_F(VehicleDoors, AWallOfTheLevelKeepsADoorOutOfReach) {
    Write(kLayouts);
    PhysicMgr mgr;
    // Declared after mgr, so it is undone before mgr is destroyed.
    leveltest::ScopedInstance scoped(mgr);
    levelfile::Level level;
    leveltest::Builder b(level);
    b.Sector();
    b.Square(levelfile::kRoad, -4000, -4000, 4000, 4000, 0);
    // A wall at x = -60 along the car's left side, 500 high, facing both ways.
    b.Wall(levelfile::kBuildingBase, -60, 400, -60, -400, 0, 500);
    b.Wall(levelfile::kBuildingBase, -60, -400, -60, 400, 0, 500);
    // Neighbours and the tree are worked out from the finished geometry, so every square and wall
    // has to be added before these two calls, and both come before the level is read.
    levelfile::FindNeighbours(level);
    levelfile::BuildKdTree(level);
    ASSERT_TRUE(leveltest::Read(mgr, level));
    TestVehicle* v = Make(0);
    Occupant* c = MakeCharacter("c");
    // Left doors (0, 2) are behind the wall as seen from the vehicle's centre, right ones clear.
    EXPECT_FALSE(v->CanEnterByDoor(0, c, nullptr, false));
    EXPECT_TRUE(v->CanEnterByDoor(1, c, nullptr, false));
    // One reachable door is enough for the vehicle as a whole.
    EXPECT_TRUE(v->CanEnter(c));
    // With the check, the ray from the character must be clear too: from beyond the wall on
    // the left it is not.
    c->SetPosition(vector3d(-2000.0f, 0.0f, 0.0f));
    // With the last argument false the character's own place does not count. With it true, the
    // line from x = -2000 to door 1 at x = 100 has to cross x = -60, where the wall spans y from
    // -400 to 400, and the door is refused.
    EXPECT_TRUE(v->CanEnterByDoor(1, c, nullptr, false));
    EXPECT_FALSE(v->CanEnterByDoor(1, c, nullptr, true));
    c->SetPosition(vector3d(2000.0f, 0.0f, 0.0f));
    EXPECT_TRUE(v->CanEnterByDoor(1, c, nullptr, true));
    EXPECT_FALSE(v->CanEnterByDoor(7, c, nullptr, false));
    // Rule 7 of the door choice is this test.
    EXPECT_FALSE(v->canUseDoor(c, 0));
    EXPECT_TRUE(v->canUseDoor(c, 1));
}

TEST_F(VehicleDoors, AcceptsPassengerWeighsTheVehicleAndItsOccupants) {
    Write(kLayouts);
    // One direction is enough for this test: faction 1, the one asking, towards faction 2.
    FactionsManager::GetInstance()->SetRelation(1, 2, 1);
    struct Case {
        const char* what;
        int32_t kind;
        std::function<void(TestVehicle*, Occupant*, std::vector<Occupant*>&)> setUp;
        bool accepted;
    };
    const Case cases[] = {
        {"an empty car", 1, [](TestVehicle*, Occupant*, std::vector<Occupant*>&) {}, true},
        {"flag 0x20000", 1, [](TestVehicle* v, Occupant*, std::vector<Occupant*>&) { v->flags |= 0x20000; }, false},
        {"destroyed", 1, [](TestVehicle* v, Occupant*, std::vector<Occupant*>&) { v->m_health = 0; }, false},
        {"crushed", 1, [](TestVehicle* v, Occupant*, std::vector<Occupant*>&) { v->m_crushState = 3; }, false},
        {"in water", 1, [](TestVehicle* v, Occupant*, std::vector<Occupant*>&) { v->m_inWater = true; }, false},
        {"a boat in water", 6, [](TestVehicle* v, Occupant*, std::vector<Occupant*>&) { v->m_inWater = true; },
         true},
        {"31 km/h", 1,
         [](TestVehicle* v, Occupant*, std::vector<Occupant*>&) { v->m_speed = 31.0f / 3.6f; }, false},
        {"29 km/h", 1,
         [](TestVehicle* v, Occupant*, std::vector<Occupant*>&) { v->m_speed = 29.0f / 3.6f; }, true},
        {"a hostile boat crew", 6,
         [](TestVehicle* v, Occupant*, std::vector<Occupant*>& o) { Seat(v, 0, o[0]); }, false},
        {"every seat hostile and not hijackable", 1,
         [](TestVehicle* v, Occupant*, std::vector<Occupant*>& o) {
             // All four seats have to be filled, because a single free seat would be reason enough
             // to accept a passenger.
             for (int32_t i = 0; i < 4; ++i) {
                 o[size_t(i)]->m_isHijackable = false;
                 Seat(v, i, o[size_t(i)]);
             }
         },
         false},
        {"full of friends", 1,
         [](TestVehicle* v, Occupant*, std::vector<Occupant*>& o) {
             for (int32_t i = 0; i < 4; ++i) {
                 o[size_t(i)]->m_faction = 2;
                 Seat(v, i, o[size_t(i)]);
             }
         },
         false},
        {"full of friends, the player", 1,
         [](TestVehicle* v, Occupant* c, std::vector<Occupant*>& o) {
             for (int32_t i = 0; i < 4; ++i) {
                 o[size_t(i)]->m_faction = 2;
                 Seat(v, i, o[size_t(i)]);
             }
             // The car is as full of friends as in the case before; being the player is the one
             // difference, and it turns the answer round.
             SetPlayerObject(c);
         },
         true},
        {"already inside a full car", 1,
         [](TestVehicle* v, Occupant* c, std::vector<Occupant*>& o) {
             // The other three are of faction 3 and no seat is free. The car still accepts the
             // character because the last seat already holds it.
             for (int32_t i = 0; i < 3; ++i) Seat(v, i, o[size_t(i)]);
             Seat(v, 3, c);
         },
         true},
    };
    for (const Case& c : cases) {
        TestVehicle* v = Make(0, c.kind);
        Occupant* who = MakeCharacter("who", 1);
        std::vector<Occupant*> others;
        for (int i = 0; i < 4; ++i) others.push_back(MakeCharacter("other", 3));
        c.setUp(v, who, others);
        EXPECT_EQ(v->acceptsPassenger(who), c.accepted) << c.what;
        SetPlayerObject(nullptr);
    }
}

TEST_F(VehicleDoors, SeatsChangeSwapAndAreFoundFree) {
    Write(kLayouts);
    TestVehicle* v = Make(0);
    Occupant* a = MakeCharacter("a");
    Occupant* b = MakeCharacter("b");
    Seat(v, 0, a);
    Seat(v, 2, b);
    EXPECT_EQ(v->firstFreeSeat(nullptr), 1);
    // A seat held by the character passed in counts as free for that character, so a gets its own
    // seat 0 where nullptr gets seat 1.
    EXPECT_EQ(v->firstFreeSeat(a), 0);
    // Seat 1 is free and its door leads to itself.
    EXPECT_EQ(v->firstEnterableSeat(), 1);
    v->swapSeats(0, 2, true);
    EXPECT_EQ(v->getOccupant(0), b);
    EXPECT_EQ(v->getOccupant(2), a);
    // Seat left m_seat untouched, so this value was written by the swap. As both seats were held,
    // the pair is also kept as pending in m_swapSeatA and m_swapSeatB.
    EXPECT_EQ(a->m_seat, 2);
    EXPECT_EQ(v->m_swapSeatA, 0);
    EXPECT_EQ(v->m_swapSeatB, 2);
    // An empty seat in the swap keeps nothing pending; an index past the seats does nothing.
    v->m_swapSeatA = v->m_swapSeatB = -1;
    // Seat 3 is empty, so this amounts to moving a from 2 to 3. Both marks were set to -1 just
    // before, to show that such a swap leaves them alone.
    v->swapSeats(2, 3, true);
    EXPECT_EQ(v->getOccupant(3), a);
    EXPECT_EQ(v->m_swapSeatA, -1);
    v->swapSeats(3, 4, true);
    EXPECT_EQ(v->getOccupant(3), a);
    // Seat 0 holds b, so the lowest free seat is 1 and a goes there. The second call finds seat 3
    // empty, has nobody to move and returns false.
    EXPECT_TRUE(v->moveToFreeSeat(3));
    EXPECT_EQ(v->getOccupant(1), a);
    EXPECT_FALSE(v->moveToFreeSeat(3));

    // The player leaving the driver's seat stops the engine; arriving starts it at full target
    // speed without the speed lock.
    Occupant* p = MakeCharacter("p");
    SetPlayerObject(p);
    TestVehicle* w = Make(0);
    w->m_maxSpeed = 20.0f;
    Seat(w, 0, p);
    p->m_stateFlags |= Character::kStateWantToDrive;
    // Both flags are on before the change, so the checks can tell switching off from never having
    // been on. Leaving seat 0 takes the engine flag away, coming back sets it again and drops the
    // speed lock.
    w->m_driveFlags |= Vehicle::kDriveEngineOn | Vehicle::kDriveSpeedLocked;
    w->changeSeat(p, 0, 1);
    EXPECT_FALSE(p->m_stateFlags & Character::kStateWantToDrive);
    EXPECT_FALSE(w->m_driveFlags & Vehicle::kDriveEngineOn);
    EXPECT_TRUE(Vehicle::s_playerLeftDriverSeat);
    w->changeSeat(p, 1, 0);
    EXPECT_TRUE(w->m_driveFlags & Vehicle::kDriveEngineOn);
    EXPECT_FALSE(w->m_driveFlags & Vehicle::kDriveSpeedLocked);
    // The target speed is taken from m_maxSpeed, set to 20 above.
    EXPECT_FLOAT_EQ(w->m_targetSpeed, 20.0f);
    EXPECT_FALSE(Vehicle::s_playerLeftDriverSeat);
    EXPECT_EQ(w->getOccupant(1), nullptr);
}

TEST_F(VehicleDoors, SeatChangesTurnThePlayersCameraAndTakeUpTheWeaponAgain) {
    Write(kLayouts);
    // Metatype kinds: 1 a car, 7 a helicopter, 41 the jetpack. The occupants hold weapon 3.
    struct Case {
        const char* what;
        int32_t kind;
        bool player;
        int32_t from, to;
        bool armed;
        std::vector<std::string> calls;
    };
    // The last two values of each recorded camera call, kept in one place because every camera
    // case ends with them.
    const std::string none = " 0 0";
    // Seat 0 is the driver's, so a move to or from it is what turns the camera: to the vehicle
    // "ride" when the player takes it, back to "who" when the player leaves it. Between seats 1
    // and 2 no camera call is expected. For other characters the list has an equipWeapon call in
    // place of selectWeapon.
    const Case cases[] = {
        {"the player takes a car's wheel", 1, true, 1, 0, true, {"camera set 1 ride" + none, "selectWeapon who 3"}},
        {"the player takes a helicopter's controls", 7, true, 1, 0, true,
         {"camera set 2 ride" + none, "selectWeapon who 3"}},
        {"the player takes an airplane's controls", 8, true, 1, 0, true, {"camera set 2 ride" + none, "selectWeapon who 3"}},
        {"the player straps on the jetpack", 41, true, 1, 0, true, {"camera set 7 ride" + none, "selectWeapon who 3"}},
        {"the player leaves the wheel", 1, true, 0, 1, true, {"camera set 0 who" + none, "selectWeapon who 3"}},
        {"the player between passenger seats", 1, true, 1, 2, true, {"selectWeapon who 3"}},
        {"the player without an inventory", 1, true, 1, 2, false, {}},
        {"a passenger takes the wheel", 1, false, 1, 0, true, {"Character::equipWeapon who 1 0"}},
        {"a driver leaves the wheel", 7, false, 0, 1, true, {"Character::equipWeapon who 1 0"}},
        {"a passenger without a weapon", 1, false, 1, 0, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestVehicle* v = Make(0, c.kind);
        v->name = "ride";
        Occupant* who = MakeCharacter("who");
        if (c.armed) {
            // An unarmed case skips this block and keeps m_weapons as the character was made with,
            // which is how the cases without a weapon arise.
            who->m_weapons = WeaponManager::GetInstance()->AcquireInventory();
            ASSERT_NE(WeaponManager::GetInstance()->GetWeapon(3, *who->m_weapons), nullptr);
            who->m_weapons->selectByIndex = true;
            who->m_weapons->selection = 3;
            // A value easy to recognise afterwards: it shows whether the seat change kept the time
            // of the last use or set it back to 0.
            who->m_weaponUseTime = 1234;
        }
        SetPlayerObject(c.player ? who : nullptr);
        Seat(v, c.from, who);
        TakeStandInCalls();
        v->changeSeat(who, c.from, c.to);
        std::vector<std::string> calls;
        for (const std::string& call : TakeStandInCalls())
            if (call.rfind("camera set", 0) == 0 || call.rfind("selectWeapon", 0) == 0 ||
                call.rfind("Character::equipWeapon", 0) == 0)
                calls.push_back(call);
        // The whole list is compared, so the camera has to come before the weapon, and a further
        // call of these three kinds would fail the case.
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(v->getOccupant(c.to), who);
        // The player's weapon is only selected again and keeps its last use; another occupant
        // takes its weapon up on a seat without a door, which lowers it and forgets the use.
        EXPECT_EQ(who->m_weaponEquipped, !c.player && c.armed);
        // Three ways lead to the result: an armed player keeps 1234, an armed passenger or driver
        // is set back to 0, and an unarmed character was at 0 from the start.
        EXPECT_EQ(who->m_weaponUseTime, c.armed && c.player ? 1234u : 0u);
        SetPlayerObject(nullptr);
    }
}

TEST_F(VehicleDoors, ASeatWithoutADoorOnlyNeedsToBeFree) {
    Write(kLayouts);
    TestVehicle* van = Make(2);
    Occupant* a = MakeCharacter("a");
    Seat(van, 0, a);
    // Seat 1 has no door, seat 2 names door 5 of 1: both are enterable while free.
    EXPECT_EQ(van->firstEnterableSeat(), 1);
    // The same character may fill several seats here, because Seat writes just the pointer and the
    // free seat search looks at whether a seat is held.
    Seat(van, 1, a);
    EXPECT_EQ(van->firstEnterableSeat(), 2);
    Seat(van, 2, a);
    EXPECT_FALSE(van->hasEnterableSeat());
    // A car's seat reached through a door whose seat is held is not.
    TestVehicle* car = Make(0);
    Seat(car, 0, a);
    Seat(car, 2, a);
    Seat(car, 3, a);
    EXPECT_EQ(car->firstEnterableSeat(), 1);
}

TEST_F(VehicleDoors, OccupantsAreHurtAndThePlayersHudFlashes) {
    Write(kLayouts);
    TestVehicle* v = Make(0);
    Occupant* a = MakeCharacter("a");
    Occupant* p = MakeCharacter("p");
    Seat(v, 1, a);
    Seat(v, 3, p);
    SetPlayerObject(p);
    // The player's largest hit is statistic 38.
    Achievements* achievements = Achievements::GetInstance();
    // The statistics are shared by the process. Releasing them and sizing the list again makes
    // counter 38 exist and keeps maxima of earlier tests out of this one.
    achievements->Release();
    achievements->statistics.resize(Achievements::kStatistics);
    TakeStandInCalls();
    v->notifyOccupants(12.7f, 4, nullptr);
    EXPECT_EQ(a->hits, std::vector<std::string>({"12/4"}));
    EXPECT_EQ(p->hits, std::vector<std::string>({"12/4"}));
    // The statistic is kept as a whole number, so 12.7 is stored as 12, and the hit of 3 that
    // follows leaves it there.
    EXPECT_EQ(achievements->GetCounter(38), 12);
    v->m_spawnFlag12 = true;
    v->notifyOccupants(3.0f, 1, nullptr);
    std::vector<std::string> hud;
    // The record has not been taken since before the first hit, so it covers both hits. One pair
    // of flashes is expected for the two, which ties them to m_spawnFlag12, set between the hits.
    for (const std::string& c : TakeStandInCalls())
        if (c.rfind("CHudManager", 0) == 0) hud.push_back(c);
    EXPECT_EQ(hud, std::vector<std::string>({"CHudManager::FlashHitIndicator 0", "CHudManager::FlashHealthBar 0"}));
    EXPECT_EQ(achievements->GetCounter(38), 12) << "a smaller hit is no new maximum";
    // A larger hit of the passengers alone is not the player's.
    Seat(v, 3, nullptr);
    // Seat 3 is empty now, so the hit of 40 reaches a alone and the maximum stays at 12 until the
    // player is back in the seat.
    v->notifyOccupants(40.0f, 1, nullptr);
    EXPECT_EQ(achievements->GetCounter(38), 12);
    Seat(v, 3, p);
    v->notifyOccupants(40.0f, 1, nullptr);
    EXPECT_EQ(achievements->GetCounter(38), 40);
    achievements->Release();
    v->setSeatClaimant(a);
    // The claimant is told to the other occupants. It sits in seat 1 itself, and its own field
    // stays null.
    EXPECT_EQ(p->m_seatClaimant, a);
    EXPECT_TRUE(p->m_stateFlags2 & Character::kState2Property79);
    EXPECT_EQ(a->m_seatClaimant, nullptr);
}

TEST(VehicleSeatAnimations, EachSelectorMapsTheFourSeats) {
    // Rows follow the numeric order of SeatAction and columns the seat index, so a change to that
    // enumeration has to be matched here. Seats 2 and 3 repeat the values of 0 and 1. The last row
    // runs the other way, 201 for seat 0 and 200 for seat 1.
    const int32_t want[Vehicle::kSeatActionCount][4] = {
        {197, 198, 197, 198}, {173, 174, 173, 174}, {175, 176, 175, 176}, {185, 186, 185, 186},
        {188, 189, 188, 189}, {182, 183, 182, 183}, {179, 180, 179, 180}, {202, 203, 202, 203},
        {207, 208, 207, 208}, {201, 200, 201, 200},
    };
    for (int32_t a = 0; a < Vehicle::kSeatActionCount; ++a) {
        for (int32_t seat = 0; seat < 4; ++seat)
            EXPECT_EQ(Vehicle::GetSeatAnimation(Vehicle::SeatAction(a), seat), want[a][seat]) << a << " " << seat;
        // Seats outside 0 to 3 give -1, tested on both sides of the range.
        EXPECT_EQ(Vehicle::GetSeatAnimation(Vehicle::SeatAction(a), 4), -1);
        EXPECT_EQ(Vehicle::GetSeatAnimation(Vehicle::SeatAction(a), -1), -1);
    }
}

// Follows one pooled model through two vehicles: the first take builds the cache entry, giving the
// node back unbinds it, and the second take binds the same node from the entry already there.
TEST_F(VehicleDoors, APooledNodeIsCachedOnceAndAppliedAtEveryTake) {
    Write(kLayouts);
    SceneNodeManager* pool = SceneNodeManager::GetInstance();
    const uint8_t carSlot = pool->RegisterFile("car_sedan.bdae", 2, nullptr);
    for (const char* file : {"light_car_light_00.bdae", "light_car_headlight_00.bdae", "light_car_light_01.bdae"})
        pool->RegisterFile(file, 2, nullptr);
    // The pool keeps its car instances: one given back (hidden) is handed out again.
    std::vector<quarra::RefPtr<quarra::ISceneNode>> cars;
    pool->SetModelMaker([&cars](const std::string& file) -> quarra::RefPtr<quarra::ISceneNode> {
        if (file != "car_sedan.bdae") return quarra::RefPtr<quarra::ISceneNode>(new quarra::CEmptySceneNode(-1));
        // Visibility is the sign that an instance is free. When a car node has been given back and
        // hidden, the next request returns that same node, which the second half of the test
        // depends on.
        for (auto& car : cars)
            if (!car->isVisible()) return car;
        quarra::RefPtr<quarra::ISceneNode> car(new quarra::CEmptySceneNode(-1));
        // The children carry the names looked up when the node is bound. There is one headlight
        // dummy and no second, which is why m_headLights.attach1 is expected to be null further
        // down.
        for (const char* n : {"door_fl-node", "door_fr-node", "door_rl-node", "door_rr-node", "seat_0-node",
                              "seat_1-node", "seat_2-node", "seat_3-node", "car_body-node",
                              "car_body-mesh-morpher-skin", "shadow-node", "dummy_p_smoke_00-node",
                              "dummy_light_01-node", "dummy_light_02-node", "dummy_headlight_01-node"}) {
            quarra::RefPtr<quarra::ISceneNode> child(new quarra::CEmptySceneNode(-1));
            child->setName(n);
            car->addChild(child.get());
        }
        cars.push_back(car);
        return car;
    });
    auto pooledCar = [&]() {
        made_.push_back(std::make_unique<TestVehicle>());
        TestVehicle* v = made_.back().get();
        const int32_t type = AddMetaType("pooled" + std::to_string(made_.size()), 1, {}, true);
        // Each vehicle gets a metatype of its own, but all of them point to the same pool slot.
        // The two cars therefore share a model and not a type.
        manager->metaTypes[size_t(type)].poolSlot = carSlot;
        v->SetMetaType(type);
        // The doors and seats must exist before CreateSceneNode, which binds them to the nodes of
        // the pooled model.
        v->BuildSeatsAndDoors(0);
        return v;
    };
    // Entries of earlier tests would spoil the count of one that is checked after the second take.
    Vehicle::ForgetNodeCaches();
    TestVehicle* a = pooledCar();
    ASSERT_NE(a->CreateSceneNode(0, nullptr, 1), nullptr);
    // The pointer is still compared after the vehicle has let the node go. That is valid because
    // the cars list above holds a reference to it.
    quarra::ISceneNode* node = a->getSceneNode();
    EXPECT_STREQ(a->getDoorNode(3)->getName(), "door_rr-node");
    ASSERT_NE(a->GetDoor(0)->animator, nullptr);
    EXPECT_EQ(a->GetDoor(0)->closeClip, 1);
    EXPECT_EQ(a->GetDoor(2)->animator, nullptr);
    EXPECT_STREQ(a->GetSeat(1)->dummy->getName(), "seat_1-node");
    EXPECT_STREQ(a->m_bodyMeshNode->getName(), "car_body-mesh-morpher-skin");
    EXPECT_STREQ(a->m_particleAttachNode->getName(), "dummy_p_smoke_00-node");
    EXPECT_STREQ(a->m_lodNodes[0]->getName(), "car_body-node");
    // The shadow node left the model for the shadow root.
    ASSERT_NE(a->m_shadowProjector, nullptr);
    EXPECT_EQ(a->m_shadowProjector->getParent(), ShadowManager::GetInstance()->GetShadowRoot());
    EXPECT_NE(a->m_brakeLights.attach0, nullptr);
    EXPECT_EQ(a->m_headLights.attach1, nullptr);
    EXPECT_TRUE(Vehicle::IsNodeCacheApplied(node));
    quarra::ISceneNodeAnimator* doorAnimator = a->GetDoor(0)->animator;

    // Giving the node back returns the lamps with it and clears every pointer into it.
    a->m_brakeLights.on();
    EXPECT_TRUE(a->m_brakeLights.isOn());
    a->ReleaseSceneNode();
    EXPECT_EQ(a->getSceneNode(), nullptr);
    EXPECT_FALSE(a->m_brakeLights.isOn());
    // The lamps are pooled nodes as well, so the two totals agree only if they went back along
    // with the car.
    EXPECT_EQ(pool->GetTakes(), pool->GetGiveBacks());
    EXPECT_EQ(a->getDoorNode(0), nullptr);
    EXPECT_EQ(a->GetDoor(0)->animator, nullptr);
    EXPECT_EQ(a->GetSeat(1)->dummy, nullptr);
    EXPECT_EQ(a->m_bodyMeshNode, nullptr);
    EXPECT_EQ(a->m_shadowProjector, nullptr);
    EXPECT_FALSE(Vehicle::IsNodeCacheApplied(node));

    // A second car of the model gets the same node and entry, applied again without loading.
    TakeStandInCalls();
    // Another vehicle with another metatype. The count of one entry afterwards shows that the
    // cache goes by the model and not by the vehicle or its type.
    TestVehicle* b = pooledCar();
    ASSERT_EQ(b->CreateSceneNode(0, nullptr, 1), node);
    EXPECT_EQ(Vehicle::GetNodeCacheCount(), 1);
    EXPECT_TRUE(Vehicle::IsNodeCacheApplied(node));
    // The animator is the very object the first car used, kept with the node rather than made
    // again, and the loop below confirms that no animation was loaded.
    EXPECT_EQ(b->GetDoor(0)->animator, doorAnimator);
    EXPECT_STREQ(b->getDoorNode(0)->getName(), "door_fl-node");
    for (const std::string& c : TakeStandInCalls())
        EXPECT_EQ(c.rfind("LoadSceneAnimation", 0), std::string::npos) << "the door animation loaded again: " << c;
    b->ReleaseSceneNode();
    // Comes after the node has been given back, and empties the node caches too, as the last check
    // shows.
    ReleaseVehicleEffects();
    EXPECT_EQ(Vehicle::GetNodeCacheCount(), 0);
}
