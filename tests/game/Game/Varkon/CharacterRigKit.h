#pragma once
// A character of the tests' own class bound to the rig's animator (its set, binding and model),
// named "walker", with what a test gives it (weapons, a vehicle, a body and ground state, the
// player's place) taken back after the test.
#include "AnimatorKit.h"

#include "Core/StandInCalls.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Weapon/WeaponManager.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"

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
