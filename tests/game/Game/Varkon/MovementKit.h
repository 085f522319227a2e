#pragma once
// Characters, vehicles and paths for the movement-order, path-following and driving tests:
// walkers with physics attributes, vehicles of a car and a boat metatype, plain objects, script
// paths, and a chase (a driver in its car behind a target seated in another).
#include "Game/Varkon/Character.h"
#include "Game/Varkon/CharacterValues.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/World/Path.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"
#include "Game/World/Transformation.h"

#include "quarra/scene/CEmptySceneNode.h"

#include "../World/LevelObjectKit.h"
#include "CharacterRigKit.h"
#include "GameClockKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace movekit {

using quarra::vector3d;

// A character that notes its exit requests.
class Actor : public Character {
public:
    Actor() : Character(false) { sceneNode = new quarra::CEmptySceneNode(-1); }
    void requestVehicleExit(bool closeDoor, bool atOnce) override {
        exits.push_back(std::string(closeDoor ? "close" : "keep") + (atOnce ? " now" : ""));
    }
    std::vector<std::string> exits;
};

class Movement : public leveltest::LevelObjects {
public:
    Movement() : clock_(100000) {
        ped_ = AddMetaType("ped", 0);
        car_ = AddMetaType("car", 4, {}, true);
        boat_ = AddMetaType("boat", 6, {}, true);
        plain_ = AddMetaType("crate", 43);
    }
    ~Movement() override {
        SetPlayerObject(nullptr);
        vehicles_.clear();
        for (auto& c : actors_) {
            if (c->physicAttributes) DestroyPhysicAttributes(c->physicAttributes);
            c->physicAttributes = nullptr;
            c->m_currentVehicle = nullptr;
        }
        actors_.clear();
    }

    Actor* Make(const char* label, int32_t metaType = -1, vector3d at = {}) {
        actors_.push_back(std::make_unique<Actor>());
        Actor* c = actors_.back().get();
        c->name = label;
        c->SetMetaType(metaType < 0 ? ped_ : metaType);
        c->SetPosition(at);
        return c;
    }
    // A character with physics attributes (one ground part), where its route lives.
    Actor* MakeWalker(const char* label, vector3d at) {
        Actor* c = Make(label, -1, at);
        c->physicAttributes = new PhysicAttributes(1, nullptr, false);
        return c;
    }
    // A vehicle of the metatype with a spawn radius of 250 and no doors.
    TestVehicle* MakeVehicle(int32_t metaType, vector3d at, int32_t seats = 2) {
        TestVehicle* v = characterkit::AddVehicle(vehicles_, "vehicle", metaType, at, seats, 0);
        v->m_spawnSquare = 250 * 250;
        return v;
    }
    LevelObject* MakePlain(vector3d at) {
        plains_.push_back(std::make_unique<Transformation>(false));
        Transformation* t = plains_.back().get();
        t->SetMetaType(plain_);
        t->SetPosition(at);
        return t;
    }
    Path* MakePath(const std::vector<vector3d>& points) {
        paths_.push_back(std::make_unique<Path>(false));
        for (const vector3d& p : points) paths_.back()->AddPoint(p);
        return paths_.back().get();
    }

    // A driver (with its route) seated in its car, and a target seated in its own car at the
    // origin facing -y.
    struct Chase {
        Actor* driver = nullptr;
        TestVehicle* car = nullptr;
        Actor* target = nullptr;
        TestVehicle* targetCar = nullptr;
        void MoveDriver(const vector3d& at) { car->SetPosition(at); }
    };
    Chase MakeChase(const vector3d& driverAt, bool boat = false) {
        Chase c;
        c.targetCar = MakeVehicle(car_, {0, 0, 0});
        c.target = Make("target");
        characterkit::Seat(c.target, c.targetCar, 0);
        c.car = MakeVehicle(boat ? boat_ : car_, driverAt);
        c.driver = MakeWalker("driver", driverAt);
        characterkit::Seat(c.driver, c.car, 0);
        c.driver->m_stateFlags |= Character::kStateWantToDrive;
        c.driver->m_target = c.target;
        return c;
    }

    gameclock::ScopedClock clock_;
    std::vector<std::unique_ptr<TestVehicle>> vehicles_;
    std::vector<std::unique_ptr<Actor>> actors_;
    std::vector<std::unique_ptr<Transformation>> plains_;
    std::vector<std::unique_ptr<Path>> paths_;
    int32_t ped_ = -1, car_ = -1, boat_ = -1, plain_ = -1;
};

} // namespace movekit
