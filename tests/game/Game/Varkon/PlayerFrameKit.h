#pragma once
// The player on a bound model over a writer-made level (flat ground around the origin, the water
// far below), current and in the level's list, with the foes it may lock on, the camera and its
// view, its weapons and the achievement statistics; what a test changes is put back.
#include "CharacterRigKit.h"
#include "GameClockKit.h"

#include "Core/StandInCalls.h"
#include "Game/Achievements/Achievements.h"
#include "Game/AI/WantedLevelManager.h"
#include "Game/Camera/CameraManager.h"
#include "Game/ControlHandlers/ControlManager.h"
#include "Game/HUD/HudControls.h"
#include "Game/HUD/HudManager.h"
#include "Game/Varkon/FactionsManager.h"
#include "Game/Varkon/Lock.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Weapon/Projectile.h"
#include "Game/Weapon/Weapon.h"
#include "Game/Weapon/WeaponManager.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"

#include "../../LogCapture.h"
#include "../World/LevelTestKit.h"

#include "physics/Body.h"
#include "quarra/scene/CEmptySceneNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace playerkit {

using namespace animatorkit;
using leveltest::Builder;
using levelfile::Level;
using quarra::vector3d;

inline constexpr float kPi = 3.14159265358979f;
inline constexpr int32_t kGrenadeAmmo = 9;

class Hero : public Player {
public:
    Hero() : Player(false) {}
    // The vehicle entry withdrawn by the stick (its own part is elsewhere).
    void requestVehicleEntry(bool enter, Vehicle* vehicle, bool) override {
        if (!enter) ++withdrawals;
        else entered = vehicle;
        m_wantFlags &= ~uint32_t(kWantEnterVehicle);
    }
    int withdrawals = 0;
    Vehicle* entered = nullptr;
};

// Someone the player can lock on: an ordinary character with a node of its own.
class Foe : public Character {
public:
    Foe() : Character(false) {
        sceneNode = new quarra::CEmptySceneNode(-1);
        flags |= kObjectTargetable;
    }
};

inline int Count(const std::vector<std::string>& calls, const std::string& prefix) {
    return int(std::count_if(calls.begin(), calls.end(),
                             [&](const std::string& c) { return c.compare(0, prefix.size(), prefix) == 0; }));
}

class PlayerFrame : public CharacterRig<Hero> {
public:
    // Every logical animation has a clip (the close-range grenade blow and the victim's fall).
    std::string Tables() const override { return EveryIndexTablesJson(); }
    void SetUp() override {
        CharacterRig::SetUp();
        if (HasFatalFailure()) return;
        Player::GetInstance()->Reset();
        CControlManager::GetInstance()->Reset();
        // The controls at rest on foot, as between the game's transitions.
        CControlManager::GetInstance()->SetResting(CControlManager::kOnFoot);
        CHudManager::GetInstance()->Reset();
        HudControls::GetInstance()->Reset();
        CameraManager::GetInstance()->Reset();
        WantedLevelManager::GetInstance()->Reset();
        FactionsManager::GetInstance()->SetDefaults();
        Achievements::GetInstance()->statistics.assign(Achievements::kStatistics, Statistic());
        gAutoDestinationCancelDot = 0.0f;
        gAutoDestinationCancelTimer = 500;
        // Flat ground around the origin, the water far below.
        Level level;
        Builder b(level);
        b.Sector();
        b.Square(levelfile::kRoad, -3000, -3000, 3000, 3000, 0);
        levelfile::FindNeighbours(level);
        levelfile::BuildKdTree(level);
        ASSERT_TRUE(leveltest::Read(mgr_, level));
        // A world an earlier test left behind gave the player its body when it was made: the
        // body goes before that world does.
        if (c_.m_body) {
            if (c_.physicAttributes) c_.physicAttributes->body = nullptr;
            PhysicMgr::DestroyBody(c_.m_body->GetWorld(), &c_.m_body, 1);
        }
        CreatePhysicsWorld();
        c_.createBody();
        ASSERT_NE(c_.m_body, nullptr);
        c_.physicAttributes->waterLevel = -100000.0f;
        c_.flags |= LevelObject::kFlagActive;
        WeaponManager::SetUnlimitedAmmo(*c_.m_weapons, false);
        SetPlayerObject(&c_);
        Place(vector3d(0, 0, 0));
        c_.m_lastPosition = c_.GetPosition();
        TakeStandInCalls();
    }
    void TearDown() override {
        for (auto& f : foes_)
            if (f->list) GameObjectManager::GetInstance()->RemoveFromList(f.get());
        foes_.clear();
        Achievements::GetInstance()->statistics.clear();
        CControlManager::GetInstance()->Reset();
        HudControls::GetInstance()->Reset();
        CHudManager::GetInstance()->Reset();
        CameraManager::GetInstance()->Reset();
        gAutoDestinationCancelDot = 0.0f;
        gAutoDestinationCancelTimer = 500;
        CharacterRig::TearDown();
    }
    void Place(const vector3d& at) {
        c_.LevelObject::SetPosition(at);
        c_.sceneNode->updateAbsoluteTransformation(0);
        if (c_.m_body) c_.m_body->SetTransform(ph::Vec2(at.X / 100.0f, at.Y / 100.0f), 0.0f);
    }
    // A camera at `eye` looking at `at`, and everything within 20000 units in its view.
    static void Camera(const vector3d& eye, const vector3d& at) {
        CameraManager* camera = CameraManager::GetInstance();
        camera->SetPosition(eye);
        camera->SetTarget(at);
        CameraFrustum f;
        const float r = 20000.0f;
        const vector3d normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
        for (int i = 0; i < 6; ++i) f.planes[i] = quarra::plane3d(normals[i], -r);
        f.box = quarra::box3d(vector3d(-r, -r, -r), vector3d(r, r, r));
        camera->SetFrustum(f);
    }
    Weapon* Arm(int32_t kind, int32_t weaponFlags, int32_t range) {
        Weapon* w = WeaponManager::GetInstance()->GetWeapon(kind, *c_.m_weapons);
        w->weaponKind = kind;
        w->weaponFlags = weaponFlags;
        w->range = range;
        w->meleeDistance = 150;
        c_.m_weapons->selectByIndex = true;
        c_.m_weapons->selection = kind;
        c_.m_weaponIndex = kind;
        return w;
    }
    // A hostile character at the point, in the level's list, tapped by the user.
    Foe* MakeFoe(const vector3d& at) {
        foes_.push_back(std::make_unique<Foe>());
        Foe* f = foes_.back().get();
        f->name = "foe";
        f->m_faction = FactionsManager::kDisciples;
        f->flags |= LevelObject::kFlagActive;
        f->SetPosition(at);
        f->sceneNode->updateAbsoluteTransformation(0);
        GameObjectManager::GetInstance()->AddToList(f, 0);
        CHudManager::GetInstance()->SetTappedObject(f);
        return f;
    }
    int32_t Stat(int32_t index) const { return Achievements::GetInstance()->GetCounter(index); }

    gameclock::ScopedClock clock_{100000};
    PhysicMgr mgr_;
    leveltest::ScopedInstance scoped_{mgr_};
    std::vector<std::unique_ptr<Foe>> foes_;
};

} // namespace playerkit
