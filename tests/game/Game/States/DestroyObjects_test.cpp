// Removing the objects of a kind (which objects qualify, the player's held objects spared), and
// the point a camera aims at for a target.
#include "Game/States/GS3DStuff.h"
#include "Game/States/SceneUtilities.h"
#include "quarra/scene/CEmptySceneNode.h"

#include <cmath>

#include "Game/Varkon/Player.h"

#include "../World/LevelObjectKit.h"

namespace {

// Both tests leave raw object pointers in state that outlives them: the player singleton and the
// ground state table. This destructor body runs before the base fixture's, so those entries are
// gone before the base class is torn down.
class DestroyObjects : public leveltest::LevelObjects {
protected:
    ~DestroyObjects() override {
        Player::GetInstance()->Reset();
        GroundStateTable().clear();
    }
};

TEST_F(DestroyObjects, QualificationTable) {
    // Objects carry the value AddMetaType returns, while DestroyObjectsOfType below is given the
    // kind number 7, so a match goes through the meta type's kind.
    const int32_t kind7 = AddMetaType("crate", 7), kind8 = AddMetaType("barrel", 8);
    struct Case {
        const char* what;
        int32_t metaType;
        const char* name;
        uint32_t flags;
        bool held;
        bool removed;
    };
    // A named object goes only with 0x0800; an unnamed one goes with 0x0010, 0x0080 or 0x0800. The
    // held row has 0x0810, which would qualify twice over, so only the player's reference can
    // spare it. Rows 1 and 7 are used by index after the loop, so keep the order.
    const Case cases[] = {
        {"named with 0x0800", kind7, "crate1", 0x0800, false, true},
        {"named with 0x0010 only", kind7, "crate2", 0x0010, false, false},
        {"named with 0x0080 only", kind7, "crate3", 0x0080, false, false},
        {"unnamed with 0x0010", kind7, "", 0x0010, false, true},
        {"unnamed with 0x0080", kind7, "", 0x0080, false, true},
        {"unnamed with 0x0800", kind7, "", 0x0800, false, true},
        {"unnamed without the flags", kind7, "", 0x0001 | 0x0100, false, false},
        {"another kind", kind8, "", 0x0010, false, false},
        {"held by the player", kind7, "", 0x0810, true, false},
    };
    // The current player's three vehicle references (its rented vehicles) are spared.
    Player player(false);
    std::vector<LevelObject*> objects;
    int held = 0;
    for (const Case& c : cases) {
        auto* o = new LevelObject(true);
        o->SetMetaType(c.metaType);
        o->name = c.name;
        o->flags = c.flags;
        manager->AddToList(o, 0);
        // Held rows fill the slots from 0 upward, and there are three, so the table can hold at
        // most three such rows.
        if (c.held) player.m_rentalVehicle[held++] = o;
        objects.push_back(o);
    }
    DestroyObjectsOfType(7);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(manager->IsPendingDeletion(objects[i]), cases[i].removed);
    }
    // A kind no object has removes nothing.
    DestroyObjectsOfType(99);
    EXPECT_EQ(manager->IsPendingDeletion(objects[1]), false);
    // The barrel survived both calls by kind; removing it directly asks for no matching kind.
    RemoveGameObject(objects[7]);
    EXPECT_TRUE(manager->IsPendingDeletion(objects[7]));
}

TEST_F(DestroyObjects, CameraTargetPoint) {
    auto placed = [&](const quarra::vector3d& position, const quarra::quaternion& rotation) {
        auto* o = new LevelObject(true);
        o->sceneNode = quarra::RefPtr<quarra::ISceneNode>(new quarra::CEmptySceneNode(0));
        o->sceneNode->setPosition(position);
        o->sceneNode->setRotation(rotation);
        // No frame is drawn here, so the absolute transform is refreshed by hand after the
        // setters.
        o->sceneNode->updateAbsoluteTransformation(0);
        manager->AddToList(o, 0);
        return o;
    };
    // A car pitched by 30 degrees about x: its facing (0, -cos, -sin) is brought onto (0, -1, 0)
    // by the opposite pitch, which turns an anchor straight up to (0, sin, cos).
    const float a = 30.0f * float(M_PI) / 180.0f;
    // A quaternion takes half the angle: sin 15° and cos 15° give the 30° pitch.
    LevelObject* car = placed({1000, 2000, 300}, quarra::quaternion(std::sin(a / 2), 0, 0, std::cos(a / 2)));
    LevelObject* driver = placed({5, 6, 7}, quarra::quaternion());
    LevelObject* playerCar = placed({0, 0, 0}, quarra::quaternion());
    // This must stay a reference, so that setting vehicleFlags later changes the table's own
    // entry.
    GroundOwnerState& state = GroundStateTable()[driver];
    state.vehicle = car;
    state.anchor = quarra::vector3d(0, 0, 100);

    // The nonzero start shows that a null target really writes zeros.
    quarra::vector3d out(9, 9, 9);
    GetCameraTargetPoint(out, nullptr);
    EXPECT_EQ(out, quarra::vector3d(0, 0, 0)) << "no target";
    GetCameraTargetPoint(out, driver);
    EXPECT_EQ(out, quarra::vector3d(5, 6, 7)) << "not inside its vehicle";
    state.vehicleFlags = 1;
    GetCameraTargetPoint(out, driver);
    EXPECT_EQ(out, quarra::vector3d(5, 6, 7)) << "the player has no vehicle";
    // This car stands at the origin, so a result near (1000, 2050, 386.6) must be based on the
    // driver's own car.
    GetPlayerState().currentVehicle = playerCar;
    GetCameraTargetPoint(out, driver);
    EXPECT_NEAR(out.X, 1000.0f, 1e-3f);
    EXPECT_NEAR(out.Y, 2000.0f + 100.0f * std::sin(a), 1e-3f);
    EXPECT_NEAR(out.Z, 300.0f + 100.0f * std::cos(a), 1e-3f);
    // A level car leaves the anchor as it is.
    car->sceneNode->setRotation(quarra::quaternion());
    car->sceneNode->updateAbsoluteTransformation(0);
    GetCameraTargetPoint(out, driver);
    EXPECT_EQ(out, quarra::vector3d(1000, 2000, 400));
    SetPlayerObject(nullptr);

    int value = 0;
    // The first argument comes back unchanged, with or without a second one.
    EXPECT_EQ(EmptyFunction(&value), &value);
    EXPECT_EQ(EmptyFunction(&value, 7), &value);
}

} // namespace
