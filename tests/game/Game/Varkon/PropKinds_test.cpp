// The six prop kinds: the vending machine's sales, refills, tutorial and wreck; the gas tank's
// burst and fume; the radio's station, emitter, range, vehicle gain and tune lock; the parrot's
// flight, collection and numbering; the statue's far model; the tomb door; the loader rows.
#include "PropKit.h"

#include "Game/Achievements/Achievements.h"
#include "Game/States/StatueFarModel.h"
#include "Game/Varkon/GameObject/GasTank.h"
#include "Game/Varkon/GameObject/GhettoBlaster.h"
#include "Game/Varkon/GameObject/Parrot.h"
#include "Game/Varkon/GameObject/Pelvor.h"
#include "Game/Varkon/GameObject/VendingMachine.h"
#include "Game/Varkon/Player.h"
#include "Game/World/Item.h"
#include "IO/Audio/RadioStationController.h"
#include "IO/Audio/SoundManager.h"
#include "IO/DataStream/BufferStream.h"
#include "IO/DataStream/DataStream.h"

#include "../../DeviceApplication.h"
#include "../../GameDataKit.h"
#include "../../LogCapture.h"

#include <cmath>
#include <cstdlib>
#include <limits>

using propkit::NotingClip;
using quarra::box3d;
using quarra::vector3d;

namespace {

// Every prop made by Load gets this extent: 100 units square, centred on the prop's X and Y, 200
// high, with its base at the prop's own Z.
const box3d kBox(vector3d(-50, -50, 0), vector3d(50, 50, 200));

// The player: a level object of the player class at a place.
class PlayerActor : public LevelObject {
public:
    // The metatype is a member, so each actor carries its own record of kind 13 and needs no entry
    // in the manager's metatype table.
    PlayerActor() : LevelObject(true) {
        name = "player";
        type.kind = 13;
        metaType = &type;
    }
    // Members die before the base destructor runs, so the pointer is cleared first; otherwise the
    // base part would be left pointing into the destroyed type.
    ~PlayerActor() override { metaType = nullptr; }
    // Tests move the player by assigning at; overriding the getter makes distance checks see the
    // new place without moving any node or body.
    vector3d GetPosition() const override { return at; }
    MetaType type;
    vector3d at;
};

// Anyone who is not the player: the tests use it as a refused buyer, as the one who shoots a
// parrot and as the car the player sits in.
class Bystander : public LevelObject {
public:
    Bystander() : LevelObject(true) { name = "npc"; }
};

class PropKinds : public propkit::GameProps {
protected:
    // Emitters, the tutorial's shown mark and the far model outlive a single test, so they are put
    // back to a known state before each one. The recorded calls are drained last, so a test reads
    // only what it caused itself.
    PropKinds() {
        SoundManager::GetInstance()->ResetEmitters();
        VendingMachine::ResetTutorialForTests();
        StatueFarModel() = nullptr;
        player = new PlayerActor;
        manager->AddToList(player, 2);
        SetPlayerObject(player);
        TakeStandInCalls();
    }
    // Runs before the base fixture's destructor, so the global player pointer, the voices and the
    // far model are let go while the manager still exists.
    ~PropKinds() override {
        SetPlayerObject(nullptr);
        SoundManager::GetInstance()->ResetEmitters();
        StatueFarModel() = nullptr;
    }

    // A prop of class T loaded from its record (as the level loader does), shown, in list 0.
    template <class T>
    T* Load(GameObjectData r, const vector3d& at = {}) {
        // The kind is forced to T's own, so the caller's record cannot pick another class. The
        // record holds whole units, so a fraction in the place is cut off here; SetPosition below
        // applies the exact value.
        r.kind = T::kTypeId;
        r.position[0] = int32_t(at.X);
        r.position[1] = int32_t(at.Y);
        r.position[2] = int32_t(at.Z);
        const std::vector<uint8_t> bytes = leveltest::BytesOf(r);
        BufferStream buffer(0, int32_t(bytes.size()), const_cast<uint8_t*>(bytes.data()));
        DataStream stream(&buffer, 0);
        LevelObject* o = manager->LoadGameObject(stream);
        // The type record is compared before the downcast below relies on it. It is an EXPECT
        // because gtest's ASSERT macros return without a value and cannot be used in a function
        // that returns a pointer.
        EXPECT_TRUE(o && o->GetTypeRecord() == &T::kTypeRecord);
        T* prop = static_cast<T*>(o);
        manager->AddToList(prop, 2);
        // A model of the test's box with a noting clip, as the prop's own.
        prop->sceneNode = propkit::Model(kBox, &clip);
        // The member clip is overwritten by each Load, so clip->Last() in a test speaks for the
        // prop loaded last and not for earlier ones.
        prop->clipController = clip;
        prop->SetPosition(at);
        // The physics left from loading is dropped before Init, so what Init sets up follows the
        // test's model and place given just above.
        prop->DestroyPhysics();
        prop->Init();
        prop->Show();
        return prop;
    }

    static int32_t Playing(const std::string& label) { return SoundManager::GetInstance()->PlayingCount(label); }
    // Sums the voices over several labels. The radio tests need this: they accept any item of a
    // station or the advertisement, as long as exactly one is playing.
    static int32_t Playing(std::initializer_list<const char*> labels) {
        int32_t n = 0;
        for (const char* label : labels) n += Playing(label);
        return n;
    }
    // The portable radios' tables in the data folder: per station its labels as main and
    // secondary items, and one advertisement, "ad".
    static void WriteBlasterTables(const std::string& folder, const std::vector<std::vector<std::string>>& stations) {
        // The table is a flat array: the station count first, then one record per station. Two
        // stations give a 2 followed by two records, each holding its label list twice, as main
        // and as secondary items.
        std::string json = "[{\"int\": " + std::to_string(stations.size()) + "}";
        for (const std::vector<std::string>& labels : stations) {
            std::string list;
            // The first label only opens a quote and later ones put a comma before it, so a1 and
            // a2 become "a1", "a2" and an empty station leaves an empty list.
            for (const std::string& label : labels) list += (list.empty() ? "\"" : ", \"") + label + "\"";
            json += R"(, {"record": [{"strings": [)" + list + R"(]}, {"strings": [)" + list +
                    R"(]}, {"string": "s"}, {"int": 0}]})";
        }
        std::string out;
        // A failed ASSERT leaves only this helper, not the calling test; the tool's output is
        // printed with the failure to show why the table is absent.
        ASSERT_TRUE(gametest::RunTool("table_file.py", "write " + kztest::shellQuote(folder + "/RadioBlasterStation.gmap") + " -",
                                      json + "]", &out))
            << out;
        ASSERT_TRUE(gametest::RunTool("table_file.py", "write " + kztest::shellQuote(folder + "/RadioBlasterAds.array") + " -",
                                      R"({"strings": ["ad"]})", &out))
            << out;
    }

    // Item templates of the metatypes the machine scatters.
    void ItemTemplates() {
        // Metatypes are found by index, and the highest one used here is cash at 320, so the table
        // needs 321 entries. Drinks are at 206.
        manager->metaTypes.resize(321);
        for (int32_t m : {VendingMachine::kDrinkMetaType, VendingMachine::kCashMetaType}) {
            ItemData r;
            // Assigns only the common base part of the record, so the fields ItemData adds keep
            // their own defaults apart from the amount set below.
            static_cast<LevelObjectData&>(r) = leveltest::Common("it" + std::to_string(m), Item::kTypeId, 0x3);
            r.amount = 5;
            const std::vector<uint8_t> bytes = leveltest::BytesOf(r);
            manager->metaTypes[size_t(m)].SetTemplate(bytes.data(), int32_t(bytes.size()));
        }
        // Indexing comes after both templates are set, so it sees the finished entries.
        manager->IndexMetaTypes();
    }

    PlayerActor* player = nullptr;
    NotingClip* clip = nullptr;
};

// The order of the extra slots is uses, cash pickups, drink pickups and refill time. The refill is
// given in seconds and kept in milliseconds: 15 here means 15000 ms in the machine.
GameObjectData Machine(int32_t price = 20, int32_t uses = 5, int32_t cash = 2, int32_t drinks = 1, int32_t refill = 15) {
    GameObjectData r = propkit::PropRecord("vending", VendingMachine::kTypeId);
    r.value0 = price;
    r.extra[0] = uses;
    r.extra[1] = cash;
    r.extra[2] = drinks;
    r.extra[3] = refill;
    return r;
}

} // namespace

TEST_F(PropKinds, AMachineSellsOnlyForMoreThanItsPriceAndRefillsOneUseAtATime) {
    ItemTemplates();
    VendingMachine* machine = Load<VendingMachine>(Machine());
    // No Player is constructed in this test, so the sale is decided and paid from this record. The
    // next test covers the case where a current player exists.
    PlayerStandIn* wallet = Player::GetInstance();
    // Cash not above the price: no sale, no charge, no use gone.
    wallet->cash = 20;
    machine->Use(player);
    EXPECT_EQ(wallet->cash, 20);
    EXPECT_EQ(machine->usesLeft, 5);
    EXPECT_EQ(Playing("sfx_vending_machine"), 0);
    // Only the player buys.
    Bystander* npc = new Bystander;
    manager->AddToList(npc, 2);
    wallet->cash = 1000;
    machine->Use(npc);
    EXPECT_EQ(wallet->cash, 1000);

    // Each sale costs 20, so five take 1000 down to 900. The sixth call finds no use left and must
    // not charge, although there is plenty of cash.
    for (int i = 0; i < 6; ++i) machine->Use(player);
    EXPECT_EQ(machine->usesLeft, 0);
    EXPECT_EQ(wallet->cash, 900) << "five sales, the sixth refused";
    int32_t drinks = 0;
    // Sold drinks are looked up in list 1, and each successful sale must have put exactly one
    // there.
    for (LevelObject* o = manager->GetListHead(1); o; o = o->next) drinks += o->metaTypeIndex == 206;
    EXPECT_EQ(drinks, 5);

    // 15 s of updates bring one use back, the next 15 s the next.
    auto run = [&](int32_t ms) {
        // Time passes in steps of 100 ms. The bound is strict: 150 steps make exactly 15000 ms and
        // bring nothing back, and step 151 brings the first use. The second is still absent at
        // 30000 ms in all and there by 30200 ms.
        for (int32_t t = 0; t < ms; t += 100) machine->UpdateBy(100);
    };
    run(15000);
    EXPECT_EQ(machine->usesLeft, 0);
    run(100);
    EXPECT_EQ(machine->usesLeft, 1);
    run(14900);
    EXPECT_EQ(machine->usesLeft, 1);
    run(200);
    EXPECT_EQ(machine->usesLeft, 2);
    // A wrecked machine neither refills nor sells.
    machine->SetDestroyed(true);
    // A minute would be enough for several refills, so an unchanged count shows that the timer has
    // no effect on a wreck.
    run(60000);
    EXPECT_EQ(machine->usesLeft, 2);
}

// With a current player its own cash decides and pays; the saved record says the opposite.
TEST_F(PropKinds, AMachineSellsFromTheCurrentPlayersCash) {
    ItemTemplates();
    VendingMachine* machine = Load<VendingMachine>(Machine());
    Player current(false);
    // Set again after the Player is constructed, so that the level's player object is this actor
    // when Use compares the buyer.
    SetPlayerObject(player);
    // The price is 20. Cash of 20 is refused although the record holds 1000, and cash of 21 buys
    // and leaves 1 although the record holds 0, so reading the wrong purse fails both rows.
    const struct {
        int32_t cash, record;
        bool sold;
        int32_t after;
    } rows[] = {{20, 1000, false, 20}, {21, 0, true, 1}};
    for (const auto& r : rows) {
        current.setCash(r.cash);
        Player::GetInstance()->cash = r.record;
        const int32_t uses = machine->usesLeft;
        machine->Use(player);
        EXPECT_EQ(current.getCash(), r.after) << r.cash;
        EXPECT_EQ(machine->usesLeft, uses - (r.sold ? 1 : 0)) << r.cash;
    }
}

TEST_F(PropKinds, TheVendingTutorialShowsOncePerRunAcrossMachines) {
    VendingMachine* first = Load<VendingMachine>(Machine(), {0, 0, 0});
    // Placed 10000 units from the first machine, so the player is never in range of both.
    VendingMachine* second = Load<VendingMachine>(Machine(), {10000, 0, 0});
    // Reading calls also removes them, so each use of this lambda returns only the tutorials shown
    // since the last one. That is why the later checks can expect an empty list.
    auto tutorials = [] { return Calls("menu tutorial"); };
    // The range is strict: at 249 units the machine becomes the usable object and shows the
    // tutorial, at 250 it closes it again.
    player->at = {0, 249, 0};
    first->UpdateBy(16);
    EXPECT_EQ(GetPlayerState().usableObject, first);
    EXPECT_EQ(tutorials(), (std::vector<std::string>{"menu tutorial 12600 12601 0"}));
    player->at = {0, 250, 0};
    first->UpdateBy(16);
    EXPECT_EQ(Calls("menu close tutorials").size(), 1u);
    player->at = {0, 0, 0};
    first->UpdateBy(16);
    player->at = {10000, 0, 0};
    second->UpdateBy(16);
    EXPECT_TRUE(tutorials().empty());
    EXPECT_EQ(GetPlayerState().usableObject, second);
    // Off with the story's tutorials switch, and during a cinematic.
    VendingMachine::ResetTutorialForTests();
    StoryManager::GetInstance()->tutorialsEnabled = 0;
    second->UpdateBy(16);
    StoryManager::GetInstance()->tutorialsEnabled = 1;
    ScriptManager::GetInstance()->SetCinematicPlaying(true);
    second->UpdateBy(16);
    EXPECT_TRUE(tutorials().empty());
    ScriptManager::GetInstance()->SetCinematicPlaying(false);
    // Neither blocked update may use up the single showing: once the switch is on and the
    // cinematic over, the tutorial still appears.
    second->UpdateBy(16);
    EXPECT_EQ(tutorials().size(), 1u);
}

TEST_F(PropKinds, AWreckedMachineScattersCashAndDrinksAtItsAnglesAndDistances) {
    ItemTemplates();
    struct Case {
        int32_t cash, drinks;
    } cases[] = {{3, 2}, {0, 4}, {-1, 0}};
    // The rows cover both kinds, no cash at all, and a negative count, which must count as none
    // and leave an empty scatter.
    for (const Case& c : cases) {
        manager->ClearAll();
        VendingMachine* machine = Load<VendingMachine>(Machine(20, 5, c.cash, c.drinks), {1000, 2000, 0});
        // The machine is turned so that its forward axis, the negative Y axis, differs from the
        // unrotated one. Scattering along a world axis would then miss the expected places.
        machine->SetRotationEuler({0, 0, 90});
        machine->SetPosition({1000, 2000, 0});
        const vector3d forward = machine->GetNegYAxis();
        // The draws the wreck makes, in order: per kind its count, then per pickup the turn, the
        // distance and the two scatter draws.
        std::srand(95);
        struct Want {
            int32_t meta;
            vector3d at;
        };
        std::vector<Want> want;
        // Mirrors the machine's own sequence of draws. A count of zero or less returns before
        // drawing, which avoids a modulo by zero and also leaves the random sequence untouched for
        // the next kind.
        auto pickups = [&](int32_t count, int32_t meta) {
            if (count <= 0) return;
            // Gives 1 up to count pickups: with a count of 3 the remainder is 0 to 2, so one to
            // three fall.
            for (int32_t n = std::rand() % count + 1; n > 0; --n) {
                // The turn is -45 to 44 whole degrees from forward, and the distance drawn next is
                // 100 to 299 units.
                const double a = (std::rand() % 90 - 45) * 3.14159265358979 / 180.0;
                const float d = float(std::rand() % 200 + 100);
                // Each declarator is evaluated in turn, so sx always takes the earlier draw. Both
                // lie between -1 and 1 and are scaled to a unit vector; if both are zero they stay
                // zero, since there is no length to divide by.
                float sx = float(std::rand() % 201 - 100) * 0.01f, sy = float(std::rand() % 201 - 100) * 0.01f;
                const float l = std::sqrt(sx * sx + sy * sy);
                if (l > 0) sx /= l, sy /= l;
                // Turns the forward axis about Z by the drawn angle and keeps its Z.
                const vector3d dir(float(forward.X * std::cos(a) - forward.Y * std::sin(a)),
                                   float(forward.X * std::sin(a) + forward.Y * std::cos(a)), forward.Z);
                // The pickup lies along the turned direction, shifted 30 units sideways by the
                // scatter and raised by 75.
                want.push_back({meta, vector3d(1000, 2000, 0) + dir * d + vector3d(30 * sx, 30 * sy, 75)});
            }
        };
        // Cash is drawn before drinks. Swapping the two would hand each kind the other's random
        // numbers and move every expected place.
        pickups(c.cash, 320);
        pickups(c.drinks, 206);
        // The same seed again makes the machine draw the very numbers used above. This holds only
        // while nothing between here and the scatter calls rand.
        std::srand(95);
        machine->TakeDamage(1000, 0, player, 0);
        EXPECT_EQ(clip->Last(), "explosion~");
        std::vector<LevelObject*> made;
        for (LevelObject* o = manager->GetListHead(1); o; o = o->next)
            if (o->GetTypeRecord() == &Item::kTypeRecord) made.push_back(o);
        ASSERT_EQ(made.size(), want.size()) << c.cash << " " << c.drinks;
        // Compared index by index, so the list must keep the pickups in the order they were made,
        // cash first.
        for (size_t i = 0; i < want.size(); ++i) {
            const LevelObject* item = made[i];
            EXPECT_EQ(item->metaTypeIndex, want[i].meta);
            EXPECT_NEAR(item->GetPosition().X, want[i].at.X, 0.01f);
            EXPECT_NEAR(item->GetPosition().Y, want[i].at.Y, 0.01f);
            EXPECT_NEAR(item->GetPosition().Z, want[i].at.Z, 0.01f);
        }
    }
}

// A record's pickup counts are bounded: a wreck asking for a million (or a fuzzed record for
// billions) scatters a handful, and the load says so.
TEST_F(PropKinds, AWreckScattersABoundedNumberOfPickups) {
    ItemTemplates();
    // The bound is 16, so 17 is the smallest count that gets cut; the largest int32 checks the far
    // end of the range.
    for (int32_t asked : {VendingMachine::kMaxPickups + 1, 1000000, std::numeric_limits<int32_t>::max()}) {
        SCOPED_TRACE(asked);
        manager->ClearAll();
        // The capture must exist before Load, because the cut is reported while the record is read
        // and not when the machine is wrecked.
        gametest::LogCapture log;
        VendingMachine* machine = Load<VendingMachine>(Machine(20, 5, asked, asked), {1000, 2000, 0});
        EXPECT_EQ(machine->cashPickups, VendingMachine::kMaxPickups);
        EXPECT_EQ(machine->drinkPickups, VendingMachine::kMaxPickups);
        EXPECT_TRUE(log.contains(std::to_string(asked) + " cash pickups taken as 16")) << log.text();
        machine->TakeDamage(1000, 0, player, 0);
        int32_t made = 0;
        for (LevelObject* o = manager->GetListHead(1); o; o = o->next) made += o->GetTypeRecord() == &Item::kTypeRecord;
        // Each kind drops at least one pickup and at most 16, so the two together make 2 to 32.
        EXPECT_GE(made, 2);
        EXPECT_LE(made, 2 * VendingMachine::kMaxPickups);
    }
}

TEST_F(PropKinds, AWreckedGasTankBurstsOnceAndLeaksOneVoiceNearThePlayer) {
    GameObjectData r = propkit::PropRecord("tank", GasTank::kTypeId);
    r.value2 = 300;
    r.value3 = 450;
    GasTank* near = Load<GasTank>(r, {0, 0, 0});
    // At 9000 units this tank stays out of the other's blast radius of 450, and when the player
    // stands at 1999 it is still 7001 away, outside fume range.
    GasTank* far = Load<GasTank>(r, {9000, 0, 0});
    near->name = "near";
    far->name = "far";
    TakeStandInCalls();
    near->TakeDamage(100, 0, player, 0);
    near->TakeDamage(100, 0, player, 0);
    EXPECT_EQ(Calls("sound play sfx_propane_explosion").size(), 1u) << "one burst";
    far->TakeDamage(100, 0, nullptr, 0);
    TakeStandInCalls();

    player->at = {1999, 0, 0};
    // The far tank updates first in each frame. If it stopped the shared voice for being out of
    // range, the near tank would start it again and more than one start would be recorded.
    for (int frame = 0; frame < 30; ++frame) {
        far->UpdateBy(16);
        near->UpdateBy(16);
    }
    EXPECT_EQ(Playing("sfx_propane_fume_loop"), 1) << "one voice, started once, not stopped by the far tank";
    EXPECT_EQ(Calls("sound play sfx_propane_fume_loop"), (std::vector<std::string>{"sound play sfx_propane_fume_loop 1 1 1"}));
    // At 2000 units or more it stops; back near, it starts again; a reset stops it.
    player->at = {-1000, 0, 0};
    near->UpdateBy(16);
    EXPECT_EQ(Playing("sfx_propane_fume_loop"), 1);
    player->at = {2000, 0, 0};
    near->UpdateBy(16);
    EXPECT_EQ(Playing("sfx_propane_fume_loop"), 0);
    player->at = {0, 0, 0};
    near->UpdateBy(16);
    EXPECT_EQ(Playing("sfx_propane_fume_loop"), 1);
    // The player still stands at the tank, so the silence after the next update comes from the
    // tank being intact and not from range.
    near->ResetState(true);
    EXPECT_EQ(Playing("sfx_propane_fume_loop"), 0);
    near->UpdateBy(16);
    EXPECT_EQ(Playing("sfx_propane_fume_loop"), 0) << "an intact tank does not leak";
}

namespace {

// Props with an application: the data folder holds their files.
class PropFiles : public PropKinds {
protected:
    // As a member of the derived fixture it is built after the PropKinds constructor has finished
    // and destroyed before that fixture's destructor runs.
    gametest::DeviceApplication app_;
};

} // namespace

TEST_F(PropFiles, TheRadioPlaysItsStationNearTheCameraAndLowersItsGainInAVehicle) {
    WriteBlasterTables(app_.data(), {{"a1", "a2"}, {"b1", "b2", "b3"}});
    GameObjectData r = propkit::PropRecord("radio", GhettoBlaster::kTypeId);
    r.extra[10] = 7;   // past the table: the last station
    r.factor0 = 0.25f;
    GhettoBlaster* radio = Load<GhettoBlaster>(r, {0, 0, 0});
    EXPECT_EQ(radio->radio.GetCurrentStation(), 1);
    EXPECT_EQ(radio->radio.GetStationTable(), "./RadioBlasterStation.gmap");
    SoundManager* sound = SoundManager::GetInstance();
    CameraManager* camera = CameraManager::GetInstance();

    // One unit inside the range of 5000, so a single update must start one item, and only from the
    // last station.
    camera->SetPosition({0, 4999, 0});
    radio->UpdateBy(16);
    EXPECT_EQ(Playing({"b1", "b2", "b3", "ad"}), 1);
    EXPECT_EQ(Playing({"a1", "a2"}), 0);
    const EmitterHandle first = radio->emitter;
    // It follows the radio while it plays; the next track comes when one ends.
    radio->SetPosition({10, 20, 30});
    radio->UpdateBy(16);
    ASSERT_NE(sound->GetEmitter(first), nullptr);
    EXPECT_EQ(sound->GetEmitter(first)->position[0], 10.0f);
    EXPECT_EQ(sound->GetEmitter(first)->position[2], 30.0f);
    // Ends the track as if it had played out, so the next update must start another item on a new
    // emitter.
    sound->FinishEmitter(first);
    radio->UpdateBy(16);
    EXPECT_EQ(Playing({"b1", "b2", "b3", "ad"}), 1);
    EXPECT_FALSE(radio->emitter == first) << "the next item";
    // Beyond 5000 units it stops.
    camera->SetPosition({0, 5020, 30});
    radio->UpdateBy(16);
    EXPECT_EQ(Playing({"b1", "b2", "b3", "ad"}), 0);
    EXPECT_TRUE(radio->emitter.IsEmpty());

    // In a car: the record's gain, the interface group's restored on leaving; a motorbike
    // changes nothing.
    camera->SetPosition({0, 0, 0});
    sound->interfaceGroupGain = 0.8f;
    Bystander* car = new Bystander;
    manager->AddToList(car, 2);
    PlayerState& state = GetPlayerState();
    state.currentVehicle = car;
    state.stateFlags = GhettoBlaster::kInVehicleFlags;
    radio->UpdateBy(16);
    EXPECT_EQ(sound->GetEmitter(radio->emitter)->gain, 0.25f);
    // A new track gets a new emitter, so the lowered gain has to be applied again and not just
    // once on entering the car.
    sound->FinishEmitter(radio->emitter);
    radio->UpdateBy(16);
    EXPECT_EQ(sound->GetEmitter(radio->emitter)->gain, 0.25f) << "the next track stays down";
    // Only the flags change and the car stays the current vehicle, so the flags alone must bring
    // the gain back to the interface group's 0.8.
    state.stateFlags = 0x100;
    radio->UpdateBy(16);
    EXPECT_EQ(sound->GetEmitter(radio->emitter)->gain, 0.8f);
    EXPECT_FALSE(radio->gainLowered);
    // Kind 5 marks the motorbike. The record is a local and the car outlives it, so the car's
    // pointer is cleared again below.
    MetaType bike;
    bike.kind = 5;
    car->metaType = &bike;
    state.stateFlags = GhettoBlaster::kInVehicleFlags;
    radio->UpdateBy(16);
    EXPECT_FALSE(radio->gainLowered);
    car->metaType = nullptr;

    // Wrecked: silent.
    radio->TakeDamage(1000, 0, nullptr, 0);
    EXPECT_EQ(Calls("sound play blaster_destroyed").size(), 1u);
    radio->UpdateBy(16);
    EXPECT_EQ(Playing({"b1", "b2", "b3", "ad"}), 0);
}

TEST_F(PropFiles, ARadioWithoutStationsPlaysNothingAndScriptsLockOnlyMetatype266) {
    GameObjectData r = propkit::PropRecord("radio", GhettoBlaster::kTypeId);
    r.extra[10] = 3;
    // Loaded before any table is written, so there is no station to choose and the index is -1
    // whatever the record asks for.
    GhettoBlaster* silent = Load<GhettoBlaster>(r);
    EXPECT_EQ(silent->radio.GetCurrentStation(), -1);
    silent->UpdateBy(16);
    EXPECT_TRUE(silent->emitter.IsEmpty());
    EXPECT_TRUE(Calls("sound play").empty());

    WriteBlasterTables(app_.data(), {{"s1"}});
    // A station below zero is taken as the first one, just as one past the end is taken as the
    // last.
    r.extra[10] = -4;
    GhettoBlaster* radio = Load<GhettoBlaster>(r);
    EXPECT_EQ(radio->radio.GetCurrentStation(), 0);
    radio->LockTune("theme");
    EXPECT_FALSE(radio->tuneLocked) << "not metatype 266";
    radio->metaTypeIndex = GhettoBlaster::kLockableMetaType;
    radio->UpdateBy(16);
    EXPECT_EQ(Playing({"s1", "ad"}), 1);
    // Locking stops the station's item at once, but the locked tune starts only with the next
    // update. Unlocking works the same way round, so each switch has a silent moment.
    radio->LockTune("theme");
    EXPECT_EQ(Playing({"s1", "ad"}), 0);
    radio->UpdateBy(16);
    EXPECT_EQ(Playing("theme"), 1);
    radio->UnlockTune();
    EXPECT_EQ(Playing("theme"), 0);
    radio->UpdateBy(16);
    EXPECT_EQ(Playing({"s1", "ad"}), 1);
    radio->metaTypeIndex = -1;
    // Deactivating must stop the voice itself, since no update follows that could do it.
    radio->Deactivate();
    EXPECT_EQ(Playing({"s1", "ad"}), 0);
}

TEST_F(PropKinds, AParrotShotByAnotherFliesUncollectedForGoodApproachedItIsCollected) {
    GameObjectData r = propkit::PropRecord("parrot", Parrot::kTypeId, 10);
    // This parameter is the flight radius, so the tests below stand at 301 and 299 units on either
    // side of 300.
    r.param1 = 300;
    Parrot* shot = Load<Parrot>(r, {0, 0, 0});
    Parrot* perched = Load<Parrot>(r, {5000, 0, 0});
    EXPECT_EQ(shot->collectibleIndex, 0);
    EXPECT_EQ(perched->collectibleIndex, 1);
    EXPECT_EQ(shot->flightRadius, 300);
    EXPECT_EQ(Parrot::GetParrots(), (std::vector<Parrot*>{shot, perched}));

    Bystander* npc = new Bystander;
    manager->AddToList(npc, 2);
    // Far out of the flight radius, so only the shot can make this parrot fly.
    player->at = {100000, 0, 0};
    shot->TakeDamage(50, 0, npc, 0);
    EXPECT_TRUE(shot->destroyed);
    EXPECT_FALSE(shot->collected);
    EXPECT_EQ(Calls("sound play sfx_parrot_fly").size(), 1u);
    // Neither the player standing on the spot nor a later hit by the player may turn a parrot lost
    // to someone else into a collected one.
    player->at = {0, 0, 0};
    shot->UpdateBy(16);
    shot->TakeDamage(50, 0, player, 0);
    EXPECT_FALSE(shot->collected) << "never collected afterwards";

    // Near the camera and the player it chirps, then flies when the player comes into range.
    CameraManager::GetInstance()->SetPosition({5000, 0, 0});
    player->at = {5000, 301, 0};
    // The interaction object and the objective flag set further down are planted so that the
    // flight has something to clear.
    GetPlayerState().interactionObject = perched;
    // The seed makes the drawn pause repeatable; the check itself accepts anything from 2 to 7.
    std::srand(7);
    perched->UpdateBy(16);
    EXPECT_EQ(Playing("env_parrot_idle"), 1);
    EXPECT_GE(perched->idleTimer, 2.0f);
    EXPECT_LE(perched->idleTimer, 7.0f);
    player->at = {5000, 299, 0};
    perched->flags |= GameObject::kFlagObjective;
    perched->UpdateBy(16);
    EXPECT_TRUE(perched->destroyed);
    EXPECT_TRUE(perched->collected);
    EXPECT_EQ(Playing("env_parrot_idle"), 0);
    EXPECT_EQ(clip->Last(), "flyaway~");
    EXPECT_EQ(GetPlayerState().usableObject, perched);
    EXPECT_EQ(GetPlayerState().interactionObject, nullptr);
    EXPECT_FALSE(perched->flags & GameObject::kFlagObjective);
    // It flies once.
    perched->UpdateBy(16);
    // The first parrot's flight sound was already read above, so the one call found here is this
    // parrot's, and its second update added none.
    EXPECT_EQ(Calls("sound play sfx_parrot_fly").size(), 1u);
}

TEST_F(PropKinds, UnloadedParrotsLeaveTheListAndTheNextLoadNumbersAfresh) {
    GameObjectData r = propkit::PropRecord("parrot", Parrot::kTypeId);
    Parrot* a = Load<Parrot>(r);
    Parrot* b = Load<Parrot>(r);
    EXPECT_EQ(b->collectibleIndex, 1);
    manager->RemoveFromList(a);
    a->Unload();
    EXPECT_EQ(Parrot::GetParrots(), (std::vector<Parrot*>{b}));
    Parrot* c = Load<Parrot>(r);
    // Only one parrot is left at this point, so an index taken from the list's size would be 1 and
    // clash with the one still loaded. The counter goes on to 2 and starts over only once the list
    // is empty.
    EXPECT_EQ(c->collectibleIndex, 2) << "numbering goes on while parrots are loaded";
    manager->ClearAll();
    EXPECT_TRUE(Parrot::GetParrots().empty());
    Parrot* again = Load<Parrot>(r);
    EXPECT_EQ(again->collectibleIndex, 0) << "a second load numbers from 0";
    EXPECT_FALSE(again->collected) << "no saved bit: not collected";
}

TEST_F(PropKinds, TheStatuesFarModelFollowsDestroyAndResetAndTheTombDoorOpens) {
    quarra::RefPtr<LoadedModelNode> far(new LoadedModelNode("statue_far"));
    StatueFarModel() = far;
    GameObjectData r = propkit::PropRecord("statue", Pelvor::kTypeId);
    Pelvor* statue = Load<Pelvor>(r, {0, 0, 0});
    // The pointer is kept across the destroy and the reset: the body is switched off and on again
    // and not replaced.
    ph::phBody* body = statue->body;
    ASSERT_NE(body, nullptr);
    statue->TakeDamage(1000, 0, nullptr, 0);
    EXPECT_FALSE(far->isVisible());
    EXPECT_FALSE(body->IsActive());
    EXPECT_EQ(clip->Last(), "destroy~");
    statue->ResetState(true);
    EXPECT_TRUE(far->isVisible());
    EXPECT_TRUE(body->IsActive());
    EXPECT_EQ(statue->health, 100);
    // Kept destroyed: a plain reset leaves it down; the progress file's destroy takes it out.
    statue->keepDestroyed = true;
    statue->SetDestroyed(true);
    EXPECT_FALSE(far->isVisible());
    EXPECT_FALSE(statue->IsActive());
    EXPECT_TRUE(statue->destroyed);
    statue->ResetState(false);
    EXPECT_FALSE(far->isVisible());
    // Shown as far as 158,114 units.
    CameraManager::GetInstance()->SetPosition({150000, 0, 0});
    // Hidden first, so the wanted flag can only come from the update. The camera at 150000 units
    // is still inside the statue's range.
    statue->Hide();
    statue->UpdateBy(16);
    EXPECT_TRUE(statue->flags & LevelObject::kFlagNodeWanted);

    GameObjectData d = propkit::PropRecord("door", TombDoor::kTypeId);
    TombDoor* door = Load<TombDoor>(d, {0, 0, 0});
    ASSERT_NE(door->body, nullptr);
    // The hit destroys the door but leaves its body blocking the way; only Use switches the body
    // off.
    door->TakeDamage(1000, 0, nullptr, 0);
    EXPECT_TRUE(door->body->IsActive()) << "destruction does not open it";
    door->Use(player);
    EXPECT_FALSE(door->body->IsActive());
    EXPECT_EQ(clip->Last(), "explosion~");
    EXPECT_EQ(Calls("sound play env_tomb_door_opening").size(), 1u);
    door->ResetState(true);
    EXPECT_FALSE(door->body->IsActive()) << "the doorway stays open until the door is initialised";
}

TEST_F(PropKinds, TheRegistryAndTheLoaderKnowEveryKind) {
    struct Case {
        int32_t kind;
        const char* name;
        const RttiRecord* type;
    } cases[] = {
        {3, "GameObject", &GameObject::kTypeRecord},        {35, "VendingMachine", &VendingMachine::kTypeRecord},
        {36, "GasTank", &GasTank::kTypeRecord},             {37, "GhettoBlaster", &GhettoBlaster::kTypeRecord},
        {38, "Parrot", &Parrot::kTypeRecord},               {39, "Pelvor", &Pelvor::kTypeRecord},
        {42, "TombDoor", &TombDoor::kTypeRecord},
    };
    int32_t statue = -1, door = -1;
    for (const Case& c : cases) {
        const ObjectTypeEntry* entry = nullptr;
        for (int32_t i = 0; i < GetObjectTypes().Count(); ++i)
            if (GetObjectTypes().At(i)->typeId == c.kind) {
                entry = GetObjectTypes().At(i);
                if (c.kind == 39) statue = i;
                if (c.kind == 42) door = i;
            }
        ASSERT_NE(entry, nullptr) << c.name;
        EXPECT_STREQ(entry->name, c.name);
        // The plain prop derives from the level object and every other kind directly from the
        // plain prop.
        EXPECT_EQ(c.type->parent, c.kind == 3 ? &LevelObject::kTypeRecord : &GameObject::kTypeRecord);
        GameObjectData r = propkit::PropRecord(c.name, c.kind);
        const std::vector<uint8_t> bytes = leveltest::BytesOf(r);
        BufferStream buffer(0, int32_t(bytes.size()), const_cast<uint8_t*>(bytes.data()));
        DataStream stream(&buffer, 0);
        LevelObject* o = manager->LoadGameObject(stream);
        ASSERT_NE(o, nullptr) << c.name;
        manager->AddToList(o, 2);
        EXPECT_EQ(o->GetTypeRecord(), c.type) << c.name;
        // A loader that reads too little or too much of its record would make whatever follows it
        // in a stream start at the wrong byte.
        EXPECT_EQ(stream.Tell(), int32_t(bytes.size())) << c.name;
    }
    // The two kinds must sit next to each other in the registry, statue first.
    EXPECT_EQ(door, statue + 1) << "the statue registers first";
}

TEST_F(PropFiles, TheWriterScriptsPropRecordsLoadAsTheirKindsWithTheirFields) {
    std::string out;
    ASSERT_TRUE(gametest::RunTool("level_data.py", "objects " + kztest::shellQuote(app_.data() + "/props.bin") + " -",
                                  R"({"records": [
              {"type": "vending", "name": "machine", "flags": 1, "prop": {"value0": 35, "extra": [3, 4, 5, 6]}},
              {"type": "gastank", "name": "tank", "flags": 1, "prop": {"value2": 70, "value3": 800, "health": 40}},
              {"type": "radio", "name": "radio", "flags": 1, "prop": {"factor0": 0.5, "extra": [0,0,0,0,0,0,0,0,0,0,2,99]}},
              {"type": "parrot", "name": "parrot", "flags": 1, "param1": 450},
              {"type": "statue", "name": "statue", "flags": 1, "prop": {"keepDestroyed": true, "markerHeight": 900}},
              {"type": "tombdoor", "name": "door", "flags": 1, "prop": {"physicsEnabled": false}},
              {"type": "prop", "name": "crate", "flags": 1, "prop": {"factorA": 3.0, "factorB": 7.0}},
              {"type": "prop", "kind": 33, "name": "wagon", "flags": 1}]})",
                                  &out))
        << out;
    // Four stations are written before the load, so the radio's station 2 is a real one and the
    // test would notice if it were moved to either end.
    WriteBlasterTables(app_.data(), {{"x"}, {"y"}, {"z"}, {"w"}});
    manager->LoadLevelObjects("./props.bin");
    std::vector<LevelObject*> loaded;
    // The player is in this list as well and is skipped; the other entries must come in the order
    // of the script's records, as the checks below go by index.
    for (LevelObject* o = manager->GetListHead(0); o; o = o->next)
        if (o != player) loaded.push_back(o);
    ASSERT_EQ(loaded.size(), 8u);
    // The cast comes before the type check, but the ASSERT ends the test before any member of a
    // wrong type is read.
    auto* machine = static_cast<VendingMachine*>(loaded[0]);
    ASSERT_EQ(machine->GetTypeRecord(), &VendingMachine::kTypeRecord);
    EXPECT_EQ(machine->price, 35);
    EXPECT_EQ(machine->usesLeft, 3);
    EXPECT_EQ(machine->cashPickups, 4);
    EXPECT_EQ(machine->drinkPickups, 5);
    // The record's extras 3, 4, 5 and 6 arrive in slot order, and the last one, 6 seconds, becomes
    // 6000 ms.
    EXPECT_EQ(machine->refillMs, 6000);
    auto* tank = static_cast<GasTank*>(loaded[1]);
    ASSERT_EQ(tank->GetTypeRecord(), &GasTank::kTypeRecord);
    EXPECT_EQ(tank->blastValue, 70);
    EXPECT_EQ(tank->blastRadius, 800);
    EXPECT_EQ(tank->GetHealth(), 40);
    auto* radio = static_cast<GhettoBlaster*>(loaded[2]);
    ASSERT_EQ(radio->GetTypeRecord(), &GhettoBlaster::kTypeRecord);
    // Slot 10 of the extras is the station and slot 11 the spawn tag, hence 2 here and 99 below.
    EXPECT_EQ(radio->radio.GetCurrentStation(), 2);
    EXPECT_EQ(radio->vehicleGain, 0.5f);
    EXPECT_EQ(radio->GetSpawnTag(), 99);
    auto* parrot = static_cast<Parrot*>(loaded[3]);
    ASSERT_EQ(parrot->GetTypeRecord(), &Parrot::kTypeRecord);
    EXPECT_EQ(parrot->flightRadius, 450);
    auto* statue = static_cast<Pelvor*>(loaded[4]);
    ASSERT_EQ(statue->GetTypeRecord(), &Pelvor::kTypeRecord);
    EXPECT_TRUE(statue->keepDestroyed);
    EXPECT_EQ(statue->GetMarkerHeight(), 900.0f);
    auto* door = static_cast<TombDoor*>(loaded[5]);
    ASSERT_EQ(door->GetTypeRecord(), &TombDoor::kTypeRecord);
    EXPECT_FALSE(door->physicsEnabled);
    auto* crate = static_cast<GameObject*>(loaded[6]);
    ASSERT_EQ(crate->GetTypeRecord(), &GameObject::kTypeRecord);
    EXPECT_EQ(crate->GetFactorA(), 3.0f);
    EXPECT_EQ(crate->GetFactorB(), 7.0f);
    // The crate's record gives no health, so 100 is the default, while the tank above carries its
    // own 40.
    EXPECT_EQ(crate->GetHealth(), 100);
    EXPECT_EQ(loaded[7]->name, "wagon") << "a train car's kind reads the prop record to its end";
}
