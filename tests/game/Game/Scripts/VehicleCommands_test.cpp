// The Vehicle commands over test vehicles: the cruise speed lock, the wheel bounce, the explosion
// and its skip, the radio, the mission vehicle and the doors, and names that resolve to nothing.
#include "Game/Scripts/VehicleCommands.h"
#include "Game/Scripts/CinematicServices.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Story/StoryManager.h"
#include "Game/Varkon/CharacterState.h"
#include "Game/Varkon/PlayerObject.h"
#include "IO/Audio/SoundManager.h"

#include "ScriptKit.h"
#include "../Varkon/MovementKit.h"
#include "../Vehicles/VehicleKit.h"
#include "../../LogCapture.h"

#include <memory>
#include <string>
#include <vector>

namespace {

// A vehicle that notes its explosions instead of running them.
class Wreck : public TestVehicle {
public:
    // Each call adds one entry holding both arguments, so a test can check how often the vehicle
    // blew up as well as how; Explode(true, false) is kept as "sound 1 effect 0".
    void Explode(bool playSound, bool withEffect) override {
        explosions.push_back(std::string("sound ") + (playSound ? "1" : "0") + " effect " + (withEffect ? "1" : "0"));
    }
    std::vector<std::string> explosions;
};

// Fixture that ties script commands to vehicles in the movement world. Commands find their vehicle
// by name, so a test first puts the object in the world with Car or List, then makes the command
// with Cmd and gives it the same name through T.
class VehicleCommands : public movekit::Movement, protected scripttest::CommandMaker {
protected:
    // Reset has to come first: it clears the ScriptManager, and a held script added before it
    // would be cleared too.
    VehicleCommands() {
        Reset();
        owner = scripttest::AddHeldScript("owner");
    }
    // The body runs while wrecks_ and the Movement base still exist, so seats and the manager's
    // lists can be cleaned here. Commands go first, while the vehicles they may refer to are
    // alive.
    ~VehicleCommands() override {
        commands_.clear();
        for (auto& v : wrecks_)
            for (int32_t i = 0; i < v->GetSeatCount(); ++i) v->GetSeat(i)->occupant = nullptr;
        // An object may have left its list during the test, as the chaser does on rewind, so those
        // with no list are passed over. The others must leave the manager before the wrecks are
        // destroyed, or it would keep dangling pointers.
        for (LevelObject* o : listed_)
            if (o->list) manager->RemoveFromList(o);
        SetPlayerObject(nullptr);
        cine::SetRadioElementOff(false);
        SoundManager::GetInstance()->radioEnabled = true;
        Reset();
    }
    // Runs at both ends of a test because these managers are singletons that outlive the fixture;
    // taking the noted calls here drops any left from before.
    static void Reset() {
        ScriptManager::GetInstance()->Clear();
        StoryManager::GetInstance()->Reset();
        character::ForgetAll();
        TakeStandInCalls();
    }
    // Makes an object findable by name. It also sets the active flag, so a test that wants an
    // inactive object must deactivate it after this call.
    void List(LevelObject* o, const char* name) {
        o->name = name;
        o->flags |= LevelObject::kFlagActive;
        manager->AddToList(o, 0);
        listed_.push_back(o);
    }
    // The returned pointer stays good when more cars are added: the vector may move its
    // unique_ptrs, but not the vehicles they own.
    Wreck* Car(const char* name, int32_t wheels = 4) {
        wrecks_.push_back(std::make_unique<Wreck>());
        Wreck* v = wrecks_.back().get();
        v->SetMetaType(car_);
        v->sceneNode = new quarra::CEmptySceneNode(-1);
        v->SetSeatCount(2);
        v->SetWheelCount(wheels);
        List(v, name);
        return v;
    }

    std::vector<std::unique_ptr<Wreck>> wrecks_;
    std::vector<LevelObject*> listed_;
};

TEST_F(VehicleCommands, SpeedLockBounceExplosionDoorsAndMissionVehicle) {
    Wreck* car = Car("car", 3);
    Wreck* bare = Car("bare", 0);

    // 36 km/h is 10 m/s, held by the lock against unforced changes; a forced one still goes.
    auto* speed = Cmd<VehicleSetSpeed>();
    speed->speedKmh = 36;
    speed->vehicle = T("car");
    // The unforced 3 m/s goes in before any lock, so the 10 read below can only come from the
    // command.
    car->setTargetSpeed(3.0f, false);
    speed->Start();
    EXPECT_FLOAT_EQ(car->m_targetSpeed, 10.0f);
    EXPECT_FLOAT_EQ(car->m_scriptedSpeed, 10.0f);
    EXPECT_TRUE(car->m_driveFlags & Vehicle::kDriveSpeedLocked);
    car->setTargetSpeed(25.0f, false);
    EXPECT_FLOAT_EQ(car->m_targetSpeed, 10.0f);
    // A second command replaces a locked speed.
    speed->speedKmh = 72;
    // 72 km/h is 20 m/s. The lock from the first Start still holds here, so reaching 20 shows that
    // the command gets past its own lock.
    speed->Start();
    EXPECT_FLOAT_EQ(car->m_targetSpeed, 20.0f);
    car->setTargetSpeed(25.0f, true);
    EXPECT_FLOAT_EQ(car->m_targetSpeed, 25.0f);

    struct Bounce {
        const char* what;
        Wreck* vehicle;
        int32_t front, rear;
        std::vector<float> wheels;
    };
    // With three wheels, wheel 0 takes the front value 4 and wheels 1 and 2 take the rear value
    // -7. With none, the reading loop below never runs and the empty lists match.
    const std::vector<Bounce> bounces = {
        {"three wheels: one front, two rear", car, 4, -7, {4.0f, -7.0f, -7.0f}},
        {"no wheels: nothing", bare, 4, -7, {}},
    };
    for (const Bounce& b : bounces) {
        SCOPED_TRACE(b.what);
        auto* bounce = Cmd<VehicleBounce>();
        bounce->frontValue = b.front;
        bounce->rearValue = b.rear;
        bounce->vehicle = T(b.vehicle->name);
        bounce->Start();
        std::vector<float> got;
        for (int32_t i = 0; i < b.vehicle->m_wheelCount; ++i) got.push_back(b.vehicle->getWheel(i)->bounce);
        EXPECT_EQ(got, b.wheels);
    }

    // The explosion waits for the first update; a skipped one is silent and without an effect.
    struct Blast {
        const char* what;
        bool skip;
        uint8_t sound, effect;
        std::vector<std::string> explosions;
    };
    // The first row asks for different values, so swapped arguments would show. The second asks
    // for both, so its two zeros must come from the skip.
    const std::vector<Blast> blasts = {
        {"updated: sound and effect as asked", false, 1, 0, {"sound 1 effect 0"}},
        {"skipped: neither", true, 1, 1, {"sound 0 effect 0"}},
    };
    for (const Blast& b : blasts) {
        SCOPED_TRACE(b.what);
        // Cleared for each row, so the subject seen after Start was set by this row's command and
        // not left by the one before.
        owner->subject = nullptr;
        auto* destroy = Cmd<VehicleDestroy>();
        destroy->playSound = b.sound;
        destroy->showEffect = b.effect;
        destroy->vehicle = T("car");
        destroy->Start();
        EXPECT_EQ(owner->subject, car);
        EXPECT_TRUE(car->explosions.empty());
        if (b.skip)
            destroy->Skip();
        else
            EXPECT_EQ(destroy->Update(16), 1);
        // The exchange empties the car's list as it compares, which lets the next row again expect
        // no explosions after Start.
        EXPECT_EQ(std::exchange(car->explosions, {}), b.explosions);
    }

    // Doors: locked keeps passengers out; the rewind and the unlock open them again.
    auto* lockDoors = Cmd<VehicleLockDoors>();
    lockDoors->vehicle = T("car");
    lockDoors->Start();
    EXPECT_TRUE(car->flags & 0x20000u);
    lockDoors->Rewind();
    EXPECT_FALSE(car->flags & 0x20000u);
    // The rewind has just cleared the flag, so the doors are locked again to give the unlock
    // command something to undo.
    lockDoors->Start();
    auto* unlockDoors = Cmd<VehicleUnlockDoors>();
    unlockDoors->vehicle = T("car");
    unlockDoors->Start();
    EXPECT_FALSE(car->flags & 0x20000u);

    // The mission vehicle: set, cleared by lock 0, and cleared by the rewind.
    ScriptManager* scripts = ScriptManager::GetInstance();
    auto* lock = Cmd<VehicleSetLock>();
    lock->lock = 1;
    lock->vehicle = T("car");
    lock->Start();
    EXPECT_EQ(scripts->GetMissionVehicle(), car);
    lock->Rewind();
    EXPECT_EQ(scripts->GetMissionVehicle(), nullptr);
    // Set once more after the rewind, so the null expected below comes from the command with lock
    // 0.
    lock->Start();
    auto* unlock = Cmd<VehicleSetLock>();
    unlock->lock = 0;
    unlock->vehicle = T("car");
    unlock->Start();
    EXPECT_EQ(scripts->GetMissionVehicle(), nullptr);
}

TEST_F(VehicleCommands, RadioFollowsOnlyASeatedPlayerWithTheSelectorOn) {
    Wreck* car = Car("car");
    movekit::Actor* player = Make("player");
    List(player, "player");
    SoundManager* sound = SoundManager::GetInstance();
    struct Case {
        const char* what;
        bool seated, selectorOff;
        uint8_t enable;
        bool rewind;
        std::vector<std::string> calls;
        bool flagAfter;
    };
    const std::vector<Case> cases = {
        {"on", true, false, 1, false, {"sound radio start -1"}, true},
        {"off keeps the radio-on flag", true, false, 0, false, {"sound radio stop"}, false},
        {"rewound on: off", true, false, 1, true, {"sound radio stop"}, false},
        {"rewound off: on", true, false, 0, true, {"sound radio start -1"}, true},
        {"on foot: nothing", false, false, 1, false, {}, false},
        {"selector off: nothing", true, true, 1, false, {}, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        SetPlayerObject(player);
        player->m_currentVehicle = nullptr;
        if (k.seated) characterkit::Seat(player, car, 0);
        cine::SetRadioElementOff(k.selectorOff);
        // Lowered before each row, so a true flag afterwards can only have been raised by the
        // command.
        sound->radioEnabled = false;
        // Drops calls noted during the setup above, leaving only those the command makes.
        TakeStandInCalls();
        auto* radio = Cmd<VehicleEnableRadio>();
        radio->enable = k.enable;
        // Rewind runs here without a Start before it, so the result follows from enable alone: 1
        // stops the radio and 0 starts it.
        if (k.rewind)
            radio->Rewind();
        else
            radio->Start();
        EXPECT_EQ(Calls("sound radio"), k.calls);
        EXPECT_EQ(sound->radioEnabled, k.flagAfter);
        // Seating is undone by hand on both sides, seat and player, and the state flag too, so the
        // on-foot row does not inherit a seated player.
        car->GetSeat(0)->occupant = nullptr;
        player->m_currentVehicle = nullptr;
        player->m_stateFlags &= ~Character::kStateSeated;
    }
}

TEST_F(VehicleCommands, NamesThatResolveToNothingDoNothingWithALogLine) {
    Wreck* car = Car("car", 2);
    // A listed object that is no vehicle reaches the second kind of failure: "nobody" gives "names
    // no object", while "crate" is found and gives "names no vehicle".
    LevelObject* crate = MakePlain({});
    List(crate, "crate");
    gametest::LogCapture log;
    auto* speed = Cmd<VehicleSetSpeed>();
    speed->speedKmh = 36;
    speed->vehicle = T("nobody");
    speed->Start();
    auto* bounce = Cmd<VehicleBounce>();
    bounce->frontValue = 5;
    bounce->vehicle = T("crate");
    bounce->Start();
    auto* doors = Cmd<VehicleLockDoors>();
    doors->vehicle = T("nobody");
    doors->Start();
    auto* destroy = Cmd<VehicleDestroy>();
    destroy->vehicle = T("crate");
    destroy->Start();
    // The update returns 1 just as it does with a real vehicle, so a bad name does not change how
    // the command ends.
    EXPECT_EQ(destroy->Update(16), 1);
    EXPECT_EQ(owner->subject, nullptr);
    EXPECT_FALSE(car->m_driveFlags & Vehicle::kDriveSpeedLocked);
    EXPECT_FALSE(crate->flags & 0x20000u);
    EXPECT_TRUE(car->explosions.empty());
    EXPECT_EQ(log.count("VehicleSetSpeed: \"nobody\" names no object"), 1u);
    EXPECT_EQ(log.count("VehicleBounce: \"crate\" names no vehicle"), 1u);
    EXPECT_EQ(log.count("VehicleLockDoors: \"nobody\" names no object"), 1u);
    // Both Start and Update ran on this command, yet the count must be one: the failure is logged
    // once, not again on the update.
    EXPECT_EQ(log.count("VehicleDestroy: \"crate\" names no vehicle"), 1u);
}

// The chase: a driver not in the world comes into it seated in the car at once, turns on the
// player and drives recklessly; the rewind takes it out of the world at once, not at the next
// purge.
TEST_F(VehicleCommands, AChasingDriverIsSeatedAtOnceAndTheRewindRemovesItAtOnce) {
    Wreck* car = Car("car");
    movekit::Actor* player = Make("player");
    List(player, "player");
    SetPlayerObject(player);
    movekit::Actor* chaser = Make("chaser");
    List(chaser, "chaser");
    // Must follow List, which sets the active flag; the chase has to begin with the driver out of
    // the world.
    chaser->Deactivate();
    ASSERT_FALSE(chaser->IsActive());
    auto* chase = Cmd<VehicleChasePlayer>();
    chase->driver = T("chaser");
    chase->vehicle = T("car");
    chase->Start();
    EXPECT_TRUE(chaser->IsActive());
    EXPECT_EQ(chaser->m_currentVehicle, car);
    EXPECT_EQ(car->GetSeat(0)->occupant, chaser);
    EXPECT_EQ(character::getTarget(chaser), player);
    EXPECT_EQ(chaser->GetProperty(155), 1);
    EXPECT_EQ(Calls("Character::setHostileTo"), (std::vector<std::string>{"Character::setHostileTo chaser player 1"}));
    EXPECT_TRUE(chaser->m_stateFlags & Character::kStateDriveReckless);

    chase->Rewind();
    EXPECT_FALSE(chaser->IsActive());
    EXPECT_NE(chaser->list, manager->GetList(4)) << "not left for the next purge";
    // The links between seat and driver are cut by hand here. The fixture's destructor empties
    // seats, but does not touch the driver's m_currentVehicle.
    car->GetSeat(0)->occupant = nullptr;
    chaser->m_currentVehicle = nullptr;
}

} // namespace
