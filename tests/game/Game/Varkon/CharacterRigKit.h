#pragma once
// A character of the tests' own class bound to the rig's animator (its set, binding and model),
// named "walker", with what a test gives it (weapons, a vehicle, a body and ground state, the
// player's place) taken back after the test; and the seats and vehicles the character tests
// put their characters in.
#include "AnimatorKit.h"
#include "../Vehicles/VehicleKit.h"

#include "Core/StandInCalls.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Weapon/WeaponManager.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"

#include "quarra/scene/CEmptySceneNode.h"

#include <memory>
#include <string>
#include <vector>

namespace animatorkit {

template <class C>
class CharacterRig : public Rig {
protected:
    void SetUp() override {
        Rig::SetUp();
        if (HasFatalFailure()) return;
        c_.name = "walker";
        c_.m_animator.setBinding(animator_.getBinding());
        c_.m_animator.m_set = animator_.m_set;
        c_.sceneNode = quarra::RefPtr<quarra::ISceneNode>(model_.get());
        TakeStandInCalls();
    }
    void TearDown() override {
        SetPlayerObject(nullptr);
        c_.releaseBody();
        if (c_.m_weapons) WeaponManager::GetInstance()->ReleaseInventory(c_.m_weapons);
        c_.m_weapons = nullptr;
        // A released inventory waits in the pool with the weapons this test gave and changed; the
        // next test's character would be handed them.
        WeaponManager::GetInstance()->DestroyFreeInventories();
        c_.m_currentVehicle = nullptr;
        if (c_.physicAttributes) DestroyPhysicAttributes(c_.physicAttributes);
        c_.physicAttributes = nullptr;
        if (PhysicMgr::GetWorld()) DestroyPhysicsWorld();
        c_.sceneNode = nullptr;
        Rig::TearDown();
    }

public:
    C c_;
};

} // namespace animatorkit

namespace characterkit {

// A character that notes the player's cover operations it is handed and aims a grenade when
// told to.
class CoverTaker : public Character {
public:
    CoverTaker() : Character(false) {}
    bool isAimingGrenade() const override { return aimingGrenade; }
    void cancelGrenade() override { calls.push_back("cancelGrenade"); }
    void releaseCover() override { calls.push_back("releaseCover"); }
    bool aimingGrenade = false;
    std::vector<std::string> calls;
};

// Seats the character: the vehicle, the seat index and the seated bit on its side, the occupant
// on the vehicle's.
inline void Seat(Character* c, Vehicle* v, int32_t seat) {
    c->m_currentVehicle = v;
    c->m_seat = seat;
    c->m_stateFlags |= Character::kStateSeated;
    v->GetSeat(seat)->occupant = c;
}

// A test vehicle of the metatype at the point, kept by `owner`, with its seats; the first
// `doors` seats lie behind the door of their own index (with door animations), the others have
// none.
inline TestVehicle* AddVehicle(std::vector<std::unique_ptr<TestVehicle>>& owner, const char* name, int32_t metaType,
                               const quarra::vector3d& at, int32_t seats, int32_t doors) {
    owner.push_back(std::make_unique<TestVehicle>());
    TestVehicle* v = owner.back().get();
    v->name = name;
    v->SetMetaType(metaType);
    v->sceneNode = new quarra::CEmptySceneNode(-1);
    v->SetPosition(at);
    v->SetSeatCount(seats);
    for (int32_t s = 0; s < seats; ++s) v->GetSeat(s)->door0 = v->GetSeat(s)->door1 = s < doors ? s : -1;
    v->m_doorCount = doors;
    v->m_doors = doors ? new VehicleDoor[size_t(doors)] : nullptr;
    v->m_hasDoorAnims = doors > 0;
    return v;
}

} // namespace characterkit
