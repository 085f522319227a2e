// Parent markers and jump markers: children taken over with their offsets and relative
// rotations (against GLM), moved and turned with the marker, enabled and deactivated with it;
// the jump's names, set-up and count, arming and its lapse, the start, the first and later
// completions and a missed landing; markers and jump ids the data gets wrong; the loader rows,
// the writer's records and bounded damage to both readers.
#include "../Scripts/ScriptKit.h"
#include "../World/PresentationKit.h"

#include "Game/Achievements/Achievements.h"
#include "Game/HUD/HudManager.h"
#include "Game/Persistence/SaveFile.h"
#include "Game/States/GS3DStuff.h"
#include "Game/Varkon/ParentMarker.h"
#include "Game/Varkon/Player.h"
#include "Game/Vehicles/VehicleState.h"

#include "../../GameDataKit.h"
#include "../../LogCapture.h"

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <random>
#include <sys/stat.h>
#include <unistd.h>

using quarra::quaternion;
using quarra::vector3d;

namespace {

// glm's constructor takes w first, while the game's quaternion is read here by its X, Y, Z and W
// fields. Passing the fields in X, Y, Z, W order would compile just as well and give a different
// turn.
glm::quat Glm(const quaternion& q) {
    return glm::quat(q.W, q.X, q.Y, q.Z);
}

// The four-component dot product is negative when the two quaternions lie on opposite sides, and g
// is then negated before the comparison. For q = (0, 0, 0, 1) and g = (0, 0, 0, -1) the dot
// product is -1, sign becomes -1, and the W check compares 1 with 1.
void ExpectNear(const quaternion& q, const glm::quat& g, float tolerance = 1e-5f) {
    // q and -q are the same turn.
    const float sign = q.X * g.x + q.Y * g.y + q.Z * g.z + q.W * g.w < 0 ? -1.0f : 1.0f;
    EXPECT_NEAR(q.X, sign * g.x, tolerance);
    EXPECT_NEAR(q.Y, sign * g.y, tolerance);
    EXPECT_NEAR(q.Z, sign * g.z, tolerance);
    EXPECT_NEAR(q.W, sign * g.w, tolerance);
}

// The tolerance is absolute and applies per axis. It is wider than the one for rotations because
// the positions compared here run into the hundreds, where float rounding is coarser.
void ExpectNear(const vector3d& v, const glm::vec3& g, float tolerance = 1e-2f) {
    EXPECT_NEAR(v.X, g.x, tolerance);
    EXPECT_NEAR(v.Y, g.y, tolerance);
    EXPECT_NEAR(v.Z, g.z, tolerance);
}

quaternion Turn(float degreesX, float degreesY, float degreesZ) {
    return QuaternionFromEulerDegrees({degreesX, degreesY, degreesZ});
}

// The child names are filler: a jump builds its children's names from its own name, so just their
// count matters to these tests. Note the argument order, max before min.
JumpMarkerData JumpRecord(const std::string& name, int32_t childCount, const int32_t max[3], const int32_t min[3]) {
    JumpMarkerData r;
    // The cast assigns the common part of the record alone, so the child names and the box are
    // still to be filled in below.
    static_cast<LevelObjectData&>(r) = leveltest::Common(name, JumpParentMarker::kTypeId, 0x1);
    r.childNames.assign(size_t(childCount), "unused");
    for (int i = 0; i < 3; ++i) {
        r.triggerMax[i] = max[i];
        r.triggerMin[i] = min[i];
    }
    return r;
}

class Markers : public presenttest::Presentation {
protected:
    Markers() {
        Clear();
        // Jump markers are of metatype 291; 7 is a helicopter, 8 an aeroplane.
        manager->metaTypes.reserve(300);
        while (manager->metaTypes.size() <= size_t(JumpParentMarker::kMetaType)) AddMetaType("filler");
        // These come after the filler types. The loop above stops once the table holds 292
        // entries, so index 291 exists before Jump() gives it to a marker, and the vehicle types
        // do not take that place.
        heliType = AddMetaType("heli_a", 7);
        planeType = AddMetaType("plane_a", 8);
        carType = AddMetaType("car_a", 4);
        player = new Transformation(true);
        player->name = "player";
        manager->AddToList(player, 0);
        SetPlayerObject(player);
    }
    ~Markers() override {
        Clean();
        Clear();
    }
    // Puts back state that lives outside the fixture and would otherwise carry over from one test
    // to the next, so it runs both before and after a test. Saving is switched off here; a test
    // that wants a save file has to switch it on itself.
    void Clear() {
        GetJumpState() = JumpState();
        SetTimeDivisor(1.0f);
        vehicle::ForgetAll();
        Player::GetInstance()->Reset();
        CHudManager::GetInstance()->Reset();
        ScriptManager::GetInstance()->Clear();
        SetDataSaveEnabled(false);
        Achievements::GetInstance()->Release();
    }

    // Turns the record into bytes and loads it through the manager, so markers in these tests pass
    // through the game's own reader instead of being filled in by hand. The object joins a list
    // here, not in the load call, and null is returned when nothing was loaded.
    template <class R>
    LevelObject* LoadRecord(const R& record, int list) {
        // The stream reads straight from this vector's storage, so the vector has to stay alive
        // and unchanged until the load is done.
        const std::vector<uint8_t> bytes = leveltest::BytesOf(record);
        BufferStream buffer(0, int32_t(bytes.size()), const_cast<uint8_t*>(bytes.data()));
        DataStream stream(&buffer, 0);
        LevelObject* o = manager->LoadGameObject(stream);
        if (o) manager->AddToList(o, list);
        return o;
    }
    Transformation* Object(const std::string& name, const vector3d& at, const quaternion& turn = {}, int list = 1) {
        auto* o = new Transformation(true);
        o->name = name;
        o->position = at;
        o->rotation = turn;
        manager->AddToList(o, list);
        return o;
    }
    ParentMarker* Parent(const std::string& name, const std::vector<std::string>& children, const vector3d& at,
                         const quaternion& turn = {}) {
        ParentMarkerData r;
        static_cast<LevelObjectData&>(r) = leveltest::Common(name, ParentMarker::kTypeId);
        r.childNames = children;
        auto* m = static_cast<ParentMarker*>(LoadRecord(r, 2));
        // Position and rotation are written to the fields, not through SetPosition and
        // SetRotation. The children are still bare names at this point; their offsets are taken
        // from these values when ResolveChildren runs.
        m->position = at;
        m->rotation = turn;
        return m;
    }
    // A jump marker of metatype 291 in list 2 whose box is centre ± half.
    JumpParentMarker* Jump(const std::string& name, int32_t childCount, const vector3d& centre, float half = 100) {
        // The record holds the box in whole numbers, so fractions are cut off. A centre Y of 500
        // with the default half of 100 gives 400 to 600.
        const int32_t max[3] = {int32_t(centre.X + half), int32_t(centre.Y + half), int32_t(centre.Z + half)};
        const int32_t min[3] = {int32_t(centre.X - half), int32_t(centre.Y - half), int32_t(centre.Z - half)};
        auto* m = static_cast<JumpParentMarker*>(LoadRecord(JumpRecord(name, childCount, max, min), 2));
        m->SetMetaType(JumpParentMarker::kMetaType);
        return m;
    }
    // Jump `id` (two digits) with its camera, its box at `trigger`, its start zone at `start`
    // and one landing zone per entry of `landings`.
    JumpParentMarker* WholeJump(const std::string& id, const vector3d& trigger, const vector3d& start,
                                const std::vector<vector3d>& landings) {
        Object("SceneCamera_Jump_" + id, {});
        Jump("JumpParentMarker_Start_" + id, 0, start);
        for (size_t i = 0; i < landings.size(); ++i)
            Jump("JumpParentMarker_End" + std::to_string(i) + "_" + id, 0, landings[i]);
        // The count is the camera, the start zone and the landing zones: two landings give 4. The
        // children are looked up in that same order, so children[0] is the camera.
        return Jump("JumpParentMarker_" + id, int32_t(2 + landings.size()), trigger);
    }
    // The player driving a car of that metatype at `at`.
    LevelObject* DriveTo(const vector3d& at, int32_t type = -1) {
        // The car is made on the first call and reused. Its vehicle state, such as the airborne
        // flag, therefore survives later calls until a test changes it.
        if (!car) {
            car = Object("playerCar", {}, {}, 0);
            GetPlayerState().currentVehicle = car;
        }
        car->SetMetaType(type < 0 ? carType : type);
        GetPlayerState().stateFlags = 0x100 | 0x800000;
        // It is the player that is moved; the car's own position stays as it was created.
        static_cast<Transformation*>(player)->position = at;
        return car;
    }
    // Tells where an object is by comparing its list pointer with each of the manager's lists; -1
    // means it is in none of them.
    int ListOf(const LevelObject* o) const {
        for (int i = 0; i < GameObjectManager::kListCount; ++i)
            if (o->list == manager->GetList(i)) return i;
        return -1;
    }

    int32_t heliType = -1, planeType = -1, carType = -1;
    LevelObject* player = nullptr;
    LevelObject* car = nullptr;
};

// --- parent markers ---------------------------------------------------------------------------

TEST_F(Markers, ResolveTakesOffsetsInWorldAxesAndRelativeRotations) {
    const quaternion markerTurn = Turn(10, 20, 130);
    ParentMarker* m = Parent("group", {"a", "b", "ghost"}, {100, 200, 30}, markerTurn);
    // The two children start in different lists, 0 and 4, to show that resolving gathers both into
    // list 3 wherever they were.
    Transformation* a = Object("a", {150, 180, 40}, Turn(0, 0, 45), 0);
    Transformation* b = Object("b", {90, 260, 30}, Turn(30, -60, 200), 4);
    EXPECT_EQ(m->childCount, 3);
    gametest::LogCapture log;
    m->ResolveChildren();
    EXPECT_EQ(log.count("ParentMarker group: no child named ghost; left out"), 1u) << log.text();
    ASSERT_EQ(m->children.size(), 2u);
    EXPECT_TRUE(m->childNames.empty());
    EXPECT_EQ(m->children[0].object, a);
    // The offset is child minus marker with the marker's turn left out: (150, 180, 40) - (100,
    // 200, 30) = (50, -20, 10).
    EXPECT_EQ(m->children[0].offset, vector3d(50, -20, 10));
    EXPECT_EQ(m->children[1].offset, vector3d(-10, 60, 0));
    // The relative rotation is the inverse of the marker's turn times the child's. Multiplying it
    // by the marker's turn again gives back the child's own rotation.
    ExpectNear(m->children[0].rotation, glm::conjugate(Glm(markerTurn)) * Glm(a->rotation));
    ExpectNear(m->children[1].rotation, glm::conjugate(Glm(markerTurn)) * Glm(b->rotation));
    EXPECT_EQ(ListOf(a), 3);
    EXPECT_EQ(ListOf(b), 3);
    // A second resolve keeps the children.
    m->ResolveChildren();
    // The names were emptied by the first call, so a resolve that started over from them would
    // leave no children here.
    EXPECT_EQ(m->children.size(), 2u);
}

TEST_F(Markers, MovesCarryTheChildrenAndTurnsPlaceThemByTheWorldAxisOffset) {
    const quaternion markerTurn = Turn(0, 0, 90);
    ParentMarker* m = Parent("group", {"a", "b"}, {100, 0, 0}, markerTurn);
    Transformation* a = Object("a", {110, 0, 0}, Turn(0, 0, 30));
    Transformation* b = Object("b", {100, 50, 20}, Turn(15, 0, 0));
    m->ResolveChildren();

    // The marker goes from x = 100 to 110 and both children shift by the same 10. Its 90 degree
    // turn plays no part in a plain move.
    m->SetPosition({110, 0, 0});
    EXPECT_EQ(a->position, vector3d(120, 0, 0));
    EXPECT_EQ(b->position, vector3d(110, 50, 20));

    // Turning to the marker's own rotation does not put the children back: their offsets were
    // taken in world axes, and the turn applies them in the marker's axes.
    const glm::quat q = Glm(markerTurn);
    m->SetRotation(markerTurn);
    ExpectNear(a->position, glm::vec3(110, 0, 0) + q * glm::vec3(10, 0, 0));
    // The offset (10, 0, 0) turned 90 degrees about Z becomes (0, 10, 0), so the child lands at
    // (110, 10, 0) and not at (120, 0, 0), where the move had left it.
    ExpectNear(a->position, glm::vec3(110, 10, 0));
    ExpectNear(b->position, glm::vec3(110, 0, 0) + q * glm::vec3(0, 50, 20));
    // The rotation, unlike the position, does come back: marker times (inverse marker times child)
    // is the child's first rotation of 30 degrees.
    ExpectNear(a->rotation, Glm(Turn(0, 0, 30)));

    // A fixed seed gives the same turns on each run, so a failure can be repeated.
    std::mt19937 random(116);
    std::uniform_real_distribution<float> angle(-180.0f, 180.0f);
    for (int i = 0; i < 50; ++i) {
        const quaternion turn = Turn(angle(random), angle(random), angle(random));
        m->SetRotation(turn);
        const glm::quat g = Glm(turn);
        ExpectNear(a->position, glm::vec3(110, 0, 0) + g * glm::vec3(10, 0, 0));
        ExpectNear(b->position, glm::vec3(110, 0, 0) + g * glm::vec3(0, 50, 20));
        // The expected value starts from the stored relative rotation, not from the child's last
        // one, so errors must not build up over the 50 turns. The tolerance is wider than the
        // default because two rotations are multiplied and normalised.
        ExpectNear(a->rotation, glm::normalize(g * Glm(m->children[0].rotation)), 1e-4f);
        ExpectNear(b->rotation, glm::normalize(g * Glm(m->children[1].rotation)), 1e-4f);
    }

    // Snapping takes the object's rotation, then its position.
    Transformation* target = Object("target", {-500, 40, 0}, Turn(0, 0, 180));
    m->SnapTo(target);
    EXPECT_EQ(m->rotation, target->rotation);
    EXPECT_EQ(m->position, target->position);
    // With the target turned 180 degrees about Z the offset becomes (-10, 0, 0), which puts the
    // child at about (-510, 40, 0).
    ExpectNear(a->position, glm::vec3(-500, 40, 0) + Glm(target->rotation) * glm::vec3(10, 0, 0));
}

TEST_F(Markers, ActivateEnablesAndDeactivateDeactivatesTheChildrenAndParksTheMarker) {
    ParentMarker* m = Parent("group", {"a", "b"}, {});
    Transformation* a = Object("a", {});
    Transformation* b = Object("b", {});
    m->ResolveChildren();
    m->Activate();
    EXPECT_TRUE(m->IsActive() && a->IsActive() && b->IsActive());
    EXPECT_EQ(ListOf(a), 0);
    m->Deactivate();
    EXPECT_FALSE(a->IsActive() || b->IsActive() || m->IsActive());
    // The marker and its children part ways on deactivation: the marker goes to list 3, the
    // children to list 2. Activation had brought the children to list 0.
    EXPECT_EQ(ListOf(m), 3);
    EXPECT_EQ(ListOf(a), 2);
    // Off and on again within one frame: the purge takes nothing away.
    m->Activate();
    m->Deactivate();
    m->Activate();
    manager->PurgeDeleted();
    EXPECT_TRUE(a->IsActive() && b->IsActive());
    EXPECT_EQ(ListOf(a), 0);
}

TEST_F(Markers, MarkersNamingEachOtherDoNotPassOperationsRoundForever) {
    // This marker names itself as well as the other one. The entry for itself is dropped on
    // resolving, which leaves a loop of two markers.
    ParentMarker* first = Parent("first", {"second", "first"}, {});
    ParentMarker* second = Parent("second", {"first"}, {10, 0, 0});
    first->ResolveChildren();
    second->ResolveChildren();
    EXPECT_EQ(first->children.size(), 1u) << "a marker is not its own child";
    first->SetPosition({5, 0, 0});
    // The marker moved by 5, so its child goes from 10 to 15 once. The child has the first marker
    // as its own child, and a move handed back without a stop would never end.
    EXPECT_EQ(second->position, vector3d(15, 0, 0));
    // The turn and the activation have no expectation of their own; that these calls return at all
    // is what is tested.
    first->SetRotation(Turn(0, 0, 90));
    first->Activate();
    first->Deactivate();
    EXPECT_FALSE(second->IsActive());
}

// --- jumps ------------------------------------------------------------------------------------

TEST_F(Markers, AJumpFindsItsChildrenByTheLastTwoCharactersOfItsName) {
    const std::vector<std::string> names = {"SceneCamera_Jump_07", "JumpParentMarker_Start_07",
                                            "JumpParentMarker_End0_07", "JumpParentMarker_End1_07",
                                            "JumpParentMarker_End2_07"};
    Object(names[0], {}, {}, 0);
    // The zones start in list 2 and the camera in list 0, so the list check further down shows
    // that the camera is moved as well.
    for (size_t i = 1; i < names.size(); ++i) Jump(names[i], 0, {});
    // A fourth landing zone exists but the jump's count is 5: camera, start and three landings.
    // The count sets where the search stops, so this zone must not appear among the children.
    Jump("JumpParentMarker_End3_07", 0, {});
    JumpParentMarker* m = Jump("JumpParentMarker_07", 5, {});
    m->ResolveChildren();
    EXPECT_EQ(m->jumpId, 7);
    ASSERT_EQ(m->children.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(m->children[i].object->name, names[i]);
        EXPECT_EQ(ListOf(m->children[i].object), 2);
    }
    EXPECT_TRUE(m->IsSceneNodeVisible());
}

TEST_F(Markers, SetUpCountsTheJumpsWithChildrenAndSkipsWhatTheDataGetsWrong) {
    WholeJump("00", {0, 0, 0}, {0, 500, 0}, {{0, 1000, 0}});
    WholeJump("01", {5000, 0, 0}, {5000, 500, 0}, {{5000, 1000, 0}, {5000, 1500, 0}});
    Jump("JumpParentMarker_Plain", 0, {});
    // Missing landing zone: left out; missing camera or start zone, no number, an id beyond
    // the jumps: skipped.
    JumpParentMarker* partial = WholeJump("02", {9000, 0, 0}, {9000, 500, 0}, {{9000, 1000, 0}});
    // The count now asks for a second landing zone that was never made. The jump keeps its other
    // three children and still counts as a jump.
    partial->childCount = 4;
    Jump("JumpParentMarker_03", 0, {});
    JumpParentMarker* noCamera = Jump("JumpParentMarker_04", 3, {});
    Jump("JumpParentMarker_Start_04", 0, {});
    Jump("JumpParentMarker_End0_04", 0, {});
    Object("SceneCamera_Jump_05", {});
    JumpParentMarker* noStart = Jump("JumpParentMarker_05", 3, {});
    JumpParentMarker* noNumber = Jump("JumpParentMarker_x7", 2, {});
    // Camera and start zone are both there for this one, so its number is the sole reason to skip
    // it.
    JumpParentMarker* beyond = WholeJump("40", {}, {}, {});

    gametest::LogCapture log;
    JumpParentMarker::SetUpAll();
    // Seven markers have a child count above zero: 00, 01, 02, 04, 05, x7 and 40. Four of them are
    // skipped, which leaves 3. The 4 in the message for jump 40 fits the count after the other
    // three were taken off.
    EXPECT_EQ(GetJumpState().jumpCount, 3);
    EXPECT_EQ(GetJumpState().doneFlags, (std::vector<uint8_t>(3, 0)));
    EXPECT_TRUE(log.contains("JumpParentMarker JumpParentMarker_02: no landing zone JumpParentMarker_End1_02; left out"))
        << log.text();
    EXPECT_TRUE(log.contains("JumpParentMarker JumpParentMarker_04: no jump camera; skipped"));
    EXPECT_TRUE(log.contains("JumpParentMarker JumpParentMarker_05: no start zone; skipped"));
    EXPECT_TRUE(log.contains("JumpParentMarker JumpParentMarker_x7: the name does not end in a two-digit jump number"));
    EXPECT_TRUE(log.contains("JumpParentMarker JumpParentMarker_40: jump 40 is not below the 4 jumps; skipped"));
    EXPECT_EQ(partial->children.size(), 3u);
    // A skipped marker ends up without a child table, even where some of its children could be
    // found.
    for (JumpParentMarker* skipped : {noCamera, noStart, noNumber, beyond}) EXPECT_FALSE(skipped->HasChildTable());
    // Jumps run from list 0; their zones and cameras wait in list 2.
    EXPECT_EQ(ListOf(partial), 0);
    EXPECT_EQ(ListOf(manager->FindObject("JumpParentMarker_Start_01", false)), 2);
    EXPECT_EQ(ListOf(manager->FindObject("SceneCamera_Jump_01", false)), 2);
    EXPECT_EQ(ListOf(manager->FindObject("JumpParentMarker_Plain", false)), 0);

    // A marker without children never runs.
    auto* plain = static_cast<JumpParentMarker*>(manager->FindObject("JumpParentMarker_Plain", false));
    DriveTo({0, 0, 0});
    // The player is driving a car inside this marker's box, so the lack of children is all that
    // keeps it from arming.
    plain->UpdateBy(16);
    EXPECT_EQ(GetJumpState().armedJumpId, -1);
}

TEST_F(Markers, ArmingWaitsForTheMarkerOfJumpZeroToLapse) {
    JumpParentMarker* one = WholeJump("01", {0, 0, 0}, {0, 500, 0}, {{0, 1000, 0}});
    one->ResolveChildren();
    // This test does not go through SetUpAll, so the count is set by hand. It has to be 2 for jump
    // id 1 to be in range.
    GetJumpState().SetJumpCount(2);

    struct Case {
        const char* what;
        uint32_t flags;
        int32_t type;
        bool arms;
    };
    const Case cases[] = {
        {"driving a car", 0x100 | 0x800000, carType, true},
        {"a helicopter", 0x100 | 0x800000, heliType, false},
        {"an aeroplane", 0x100 | 0x800000, planeType, false},
        {"not both flags", 0x100, carType, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GetJumpState().armedJumpId = -1;
        // The box runs from -100 to 100 on each axis, so this point shows that its bounds count as
        // inside.
        DriveTo({100, -100, 100}, c.type);   // on the box's corner
        // DriveTo sets both flags, so the case's own value has to be written after it.
        GetPlayerState().stateFlags = c.flags;
        one->UpdateBy(16);
        EXPECT_EQ(GetJumpState().armedJumpId, c.arms ? 1 : -1);
    }

    // Armed, then driven out of the box: without a marker of jump 0 the arming never lapses.
    DriveTo({0, 0, 0});
    // The last case left the jump unarmed, so it is armed afresh here.
    one->UpdateBy(16);
    DriveTo({0, 3000, 0});
    // Ten updates of 1000 ms are twice the 5000 ms limit, yet the timer stays at 0: a marker of
    // another jump does not advance it.
    for (int i = 0; i < 10; ++i) one->UpdateBy(1000);
    EXPECT_EQ(GetJumpState().armedJumpId, 1);
    EXPECT_EQ(GetJumpState().armTimer, 0.0f);

    // This jump lies far from the player, who is at y = 3000, so its updates run the timer down
    // without arming a jump of its own.
    JumpParentMarker* zero = WholeJump("00", {0, -5000, 0}, {0, -4500, 0}, {{0, -4000, 0}});
    zero->ResolveChildren();
    zero->UpdateBy(3000);
    // 3000 + 2000 is exactly 5000. The limit has to be passed, not just reached, so the extra
    // millisecond below is what ends the arming and clears the timer.
    zero->UpdateBy(2000);
    EXPECT_EQ(GetJumpState().armedJumpId, 1) << "5000 ms are not past 5000";
    zero->UpdateBy(1);
    EXPECT_EQ(GetJumpState().armedJumpId, -1);
    EXPECT_EQ(GetJumpState().armTimer, 0.0f);
}

class Jumps : public Markers {
protected:
    Jumps() {
        script = scripttest::AddHeldScript(JumpParentMarker::kScriptName);
        // The landing boxes span y 2900 to 3100 and 3900 to 4100. The gap between them is what the
        // missed landing uses.
        jump = WholeJump("00", {0, 0, 0}, {0, 500, 0}, {{0, 3000, 0}, {0, 4000, 0}});
        JumpParentMarker::SetUpAll();
        // Takes away the calls recorded during set-up, so that a test sees just those it causes.
        TakeStandInCalls();
    }
    // Armed in the trigger box, then airborne through the start zone.
    void TakeOff() {
        // Takes two updates, since arming and starting are separate steps: the first arms in the
        // trigger box, the second starts the jump from the start zone. A failed ASSERT leaves this
        // helper but not the test that called it.
        DriveTo({0, 0, 0});
        jump->UpdateBy(16);
        ASSERT_EQ(GetJumpState().armedJumpId, 0);
        DriveTo({0, 500, 0});
        vehicle::State(car).airborne = true;
        jump->UpdateBy(16);
        ASSERT_TRUE(GetJumpState().jumpInProgress);
    }
    // The script ends with the player at `at`.
    void Land(const vector3d& at) {
        DriveTo(at);
        // The player is already at the landing point here, but the result is not judged while the
        // script runs. Ending the script and updating once more is what settles it.
        jump->UpdateBy(16);
        EXPECT_TRUE(GetJumpState().jumpInProgress) << "the script still runs";
        script->SetState(0, 0);
        jump->UpdateBy(16);
        EXPECT_FALSE(GetJumpState().jumpInProgress);
        // These checks hold for a hit and a miss alike: the jump is disarmed and time is back to
        // normal. Whether it was awarded is left to the caller.
        EXPECT_EQ(GetJumpState().armedJumpId, -1);
        EXPECT_EQ(GetTimeDivisor(), 1.0f);
    }
    std::string SaveFileName() const { return app_.documents() + "/" + GetSaveFileName(); }

    Script* script = nullptr;
    JumpParentMarker* jump = nullptr;
};

TEST_F(Jumps, LeavingTheStartZoneAirborneStartsTheScriptInSlowMotion) {
    DriveTo({0, 0, 0});
    jump->UpdateBy(16);
    DriveTo({0, 500, 0});
    vehicle::State(car).airborne = true;
    vehicle::State(car).blockingState = 1;
    jump->UpdateBy(16);
    EXPECT_FALSE(GetJumpState().jumpInProgress) << "a blocked vehicle does not start";
    vehicle::State(car).blockingState = 0;
    TakeStandInCalls();
    // The timer gets a value other than 0 so that the reset at the start of the jump can be seen.
    GetJumpState().armTimer = 300;
    jump->UpdateBy(16);
    EXPECT_TRUE(GetJumpState().jumpInProgress);
    EXPECT_EQ(GetTimeDivisor(), 3.0f);
    EXPECT_EQ(GetJumpState().armTimer, 0.0f);
    // Once the jump starts, the shared camera name leads to this jump's own camera, its first
    // child.
    EXPECT_EQ(manager->FindObject(JumpParentMarker::kCameraAlias, false), jump->children[0].object);
    EXPECT_FALSE(CHudManager::GetInstance()->IsLayoutShown());
    EXPECT_EQ(script->state, kScriptRunning);
    EXPECT_EQ(scripttest::HeldBy(script)->starts, 1);
    EXPECT_EQ(scripttest::HeldBy(script)->updates, 1) << "started and run through its first frame";
}

TEST_F(Jumps, TheFirstCompletionIsShownSavedAndCountedOnceButEveryOneIsAwarded) {
    SetDataSaveEnabled(true);
    TakeOff();
    TakeStandInCalls();
    Land({0, 4000, 0});   // the second landing zone
    EXPECT_EQ(Player::GetInstance()->jumpsAwarded, 1);
    EXPECT_EQ(Calls("CHudManager::ShowText"), std::vector<std::string>{"CHudManager::ShowText 12865"});
    EXPECT_TRUE(GetJumpState().IsDone(0));
    EXPECT_EQ(Achievements::GetInstance()->GetJumpsDone(), 1);
    // The file written at the completion holds it.
    ASSERT_EQ(access(SaveFileName().c_str(), F_OK), 0);
    // The flag is cleared in memory first, so finding it set after the load proves that it came
    // from the file. The load also puts back the state the second jump needs in order not to count
    // as a first completion.
    GetJumpState().doneFlags[0] = 0;
    ASSERT_TRUE(SaveFile().Load(GetSaveFileName()));
    EXPECT_TRUE(GetJumpState().IsDone(0));
    // Removing the file lets the check at the end tell whether the second completion wrote a new
    // one.
    ASSERT_EQ(unlink(SaveFileName().c_str()), 0);
    // Drops the achievement count as well, so that 0 after the second jump means it was not
    // counted again.
    Achievements::GetInstance()->Release();

    TakeOff();
    TakeStandInCalls();
    Land({0, 3000, 0});
    EXPECT_EQ(Player::GetInstance()->jumpsAwarded, 2);
    EXPECT_TRUE(Calls("CHudManager::ShowText").empty());
    EXPECT_NE(access(SaveFileName().c_str(), F_OK), 0) << "no second save";
    EXPECT_EQ(Achievements::GetInstance()->GetJumpsDone(), 0);
}

TEST_F(Jumps, AMissedLandingRestoresTheTimeAndAwardsNothing) {
    TakeOff();
    EXPECT_EQ(GetTimeDivisor(), 3.0f);
    // y = 3500 lies between the two landing boxes, 400 past the end of the first and 400 short of
    // the second.
    Land({0, 3500, 0});
    EXPECT_EQ(Player::GetInstance()->jumpsAwarded, 0);
    EXPECT_FALSE(GetJumpState().IsDone(0));
    // With the script gone the jump ends at the next update too.
    TakeOff();
    // Land() cannot be used after this, because it works on the script that has just been removed;
    // the landing is written out by hand instead.
    ScriptManager::GetInstance()->Clear();
    DriveTo({0, 3000, 0});
    jump->UpdateBy(16);
    EXPECT_FALSE(GetJumpState().jumpInProgress);
    // The one award is for this landing in the first zone; the miss before it gave none.
    EXPECT_EQ(Player::GetInstance()->jumpsAwarded, 1);
    EXPECT_EQ(GetTimeDivisor(), 1.0f);
}

// --- records ----------------------------------------------------------------------------------

class MarkerFiles : public Markers {
protected:
    void Write(const std::string& command, const std::string& file, const std::string& json) {
        std::string out;
        // The path is quoted so that a space in it does not split the command. The tool's output
        // becomes the failure text.
        ASSERT_TRUE(gametest::RunTool("level_data.py",
                                      command + " " + kztest::shellQuote(app_.data() + "/" + file) + " -", json, &out))
            << out;
    }
    std::vector<uint8_t> Read(const std::string& file) { return kztest::readFile(app_.data() + "/" + file); }
};

TEST_F(MarkerFiles, TheWriterAndTheLoaderAgreeOnBothRecords) {
    Write("objects", "markers.bin", R"({"records": [
        {"type": "parent", "name": "group", "flags": 1, "listIndex": 2, "children": ["a", "b", ""]},
        {"type": "jump", "name": "JumpParentMarker_03", "listIndex": 2, "children": ["c", "s"],
         "boxMax": [100, 200, 300], "boxMin": [-100, -200, -300]},
        {"type": "jump", "name": "cut", "children": ["c"], "truncate": 140}]})");
    manager->LoadLevelObjects("./markers.bin");
    auto* group = manager->FindObject("group", false);
    ASSERT_TRUE(group);
    ASSERT_EQ(group->GetTypeRecord(), &ParentMarker::kTypeRecord);
    // The empty name is kept and counted, because the loader does not look the children up; that
    // waits for ResolveChildren.
    EXPECT_EQ(static_cast<ParentMarker*>(group)->childNames, (std::vector<std::string>{"a", "b", ""}));
    EXPECT_EQ(static_cast<ParentMarker*>(group)->childCount, 3);
    auto* jump = manager->FindObject("JumpParentMarker_03", false);
    ASSERT_TRUE(jump);
    ASSERT_EQ(jump->GetTypeRecord(), &JumpParentMarker::kTypeRecord);
    // The box is built from min and then max, the reverse of the order in which the JSON gives
    // them.
    EXPECT_EQ(static_cast<JumpParentMarker*>(jump)->triggerBox,
              quarra::box3d(vector3d(-100, -200, -300), vector3d(100, 200, 300)));
    EXPECT_EQ(static_cast<JumpParentMarker*>(jump)->childCount, 2);
    EXPECT_TRUE(manager->FindObject("cut", false)) << "a cut record reads as what came";

    // The writer's bytes are the game's.
    JumpMarkerData r;
    static_cast<LevelObjectData&>(r) = leveltest::Common("JumpParentMarker_03", JumpParentMarker::kTypeId);
    r.childNames = {"c", "s"};
    const int32_t max[3] = {100, 200, 300}, min[3] = {-100, -200, -300};
    for (int i = 0; i < 3; ++i) {
        r.triggerMax[i] = max[i];
        r.triggerMin[i] = min[i];
    }
    Write("record", "jump.bin", R"({"type": "jump", "name": "JumpParentMarker_03", "children": ["c", "s"],
        "rotation": [2147483647, 0, 0, 0], "boxMax": [100, 200, 300], "boxMin": [-100, -200, -300]})");
    // Comparing whole byte arrays also catches a field in the wrong place or of the wrong size,
    // which reading single values back could miss.
    EXPECT_EQ(Read("jump.bin"), leveltest::BytesOf(r));
}

TEST_F(Markers, DamagedMarkerRecordsNeverCrashTheReaders) {
    const int32_t max[3] = {10, 20, 30}, min[3] = {-10, -20, -30};
    JumpMarkerData jumpRecord = JumpRecord("JumpParentMarker_12", 0, max, min);
    // Names of different lengths shift what follows them, so cuts and changed bytes fall inside
    // lengths, texts and the fields behind them.
    jumpRecord.childNames = {"first", "second child", "third"};
    jumpRecord.blips = {4};
    const std::vector<uint8_t> bytes = leveltest::BytesOf(jumpRecord);

    std::vector<std::vector<uint8_t>> inputs;
    // The cuts run from empty up to the full length, so the last of these inputs is the undamaged
    // record.
    for (size_t cut = 0; cut <= bytes.size(); ++cut) inputs.emplace_back(bytes.begin(), bytes.begin() + long(cut));
    std::mt19937 random(40);
    for (int i = 0; i < 600; ++i) {
        std::vector<uint8_t> m = bytes;
        const int changes = 1 + int(random() % 4);
        for (int k = 0; k < changes; ++k) {
            const size_t at = random() % m.size();
            // About a third of the changes each are 0xFF, 0x7F and a random byte. The first two
            // can turn a count or a length into a negative or a very large number.
            m[at] = (random() % 3 == 0) ? 0xFF : (random() % 2 ? 0x7F : uint8_t(random()));
        }
        inputs.push_back(std::move(m));
    }
    for (const std::vector<uint8_t>& input : inputs) {
        {
            JumpMarkerData read;
            BufferStream buffer(0, int32_t(input.size()), const_cast<uint8_t*>(input.data()));
            DataStream stream(&buffer, 0);
            const bool whole = read.Read(stream);
            // A short input has to be reported as incomplete. One of full length with changed
            // bytes may read either way, so nothing is asked of its result.
            if (input.size() < bytes.size()) {
                EXPECT_FALSE(whole) << input.size();
            }
            // A damaged count must not produce names the input has no room for. At four bytes or
            // more per name, 140 bytes can give at most 35.
            EXPECT_LE(read.childNames.size(), input.size() / 4);
        }
        // Both kinds read the same jump record, so the plain parent marker is also tried on bytes
        // laid out for the other type. Each gets a fresh stream that starts at the first byte.
        for (int32_t kind : {ParentMarker::kTypeId, JumpParentMarker::kTypeId}) {
            BufferStream buffer(0, int32_t(input.size()), const_cast<uint8_t*>(input.data()));
            DataStream s(&buffer, 0);
            LevelObject* o = kind == ParentMarker::kTypeId ? CreateObjectFromStream<ParentMarker>(s, 1)
                                                           : CreateObjectFromStream<JumpParentMarker>(s, 1);
            // An object is expected even from empty input: damage costs it its data, not its
            // existence.
            ASSERT_TRUE(o);
            o->Unload();
        }
    }
    JumpMarkerData whole;
    BufferStream buffer(0, int32_t(bytes.size()), const_cast<uint8_t*>(bytes.data()));
    DataStream stream(&buffer, 0);
    // The control case: the same bytes undamaged must read as whole, with names and box intact.
    // Without it a reader that rejected everything could pass the loop above.
    EXPECT_TRUE(whole.Read(stream));
    EXPECT_EQ(whole.childNames, jumpRecord.childNames);
    EXPECT_EQ(whole.triggerMin[2], -30);
    EXPECT_EQ(whole.triggerMax[0], 10);
}

} // namespace
