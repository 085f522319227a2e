#pragma once
// The prop tests' surroundings: the level-object fixture with the game's physics world, the
// camera, the player and the services the props call back at their starting state, and props
// made over a model node of a known box with a clip controller that notes what it plays.
#include "../World/LevelObjectKit.h"

#include "Core/SceneLoading.h"
#include "Game/Camera/CameraManager.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Story/StoryManager.h"
#include "Game/Varkon/GameObject/GameObject.h"
#include "Game/Varkon/Player.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"
#include "StateMachine/StateMachine.h"

#include "physics/Body.h"
#include "physics/Fixture.h"
#include "physics/Shape.h"
#include "physics/World.h"
#include "quarra/gui/ITimelineController.h"
#include "quarra/scene/ISceneNodeAnimator.h"

#include <string>
#include <vector>

namespace propkit {

using quarra::RefPtr;
using quarra::vector3d;

// A clip controller that notes every clip asked for ("name", with "~" after a clip asked for
// with looping off).
class NotingClip : public quarra::IClipTimelineController {
public:
    void setClip(int32_t) override {}
    int32_t setClipByName(const char* name) override {
        played.push_back(std::string(name) + (loop_ ? "" : "~"));
        return 0;
    }
    int32_t findClip(const char*) const override { return 0; }
    int32_t getClipCount() const override { return 1; }
    float getClipStart(int32_t) const override { return 0; }
    float getClipEnd(int32_t) const override { return 1; }
    float getClipLength(int32_t) const override { return 1; }
    float getCurrentClipStart() const override { return 0; }
    float getCurrentClipEnd() const override { return 1; }
    float getCurrentClipLength() const override { return 1; }
    int32_t getCurrentClip() const override { return 0; }
    const char* getClipName(int32_t) const override { return "clip"; }
    void setLoop(bool loop) override { loop_ = loop; }
    bool getLoop() const override { return loop_; }
    void setSpeed(float speed) override { speed_ = speed; }
    float getSpeed() const override { return speed_; }
    std::string Last() const { return played.empty() ? "" : played.back(); }

    std::vector<std::string> played;
    bool loop_ = true;
    float speed_ = 0.0f;
};

class NoAnimation : public quarra::ISceneNodeAnimator {
public:
    void animateNode(quarra::ISceneNode*, float) override {}
    RefPtr<quarra::ISceneNodeAnimator> createClone() override { return RefPtr<quarra::ISceneNodeAnimator>(new NoAnimation); }
};

// A part of a model: a node of a type and UID with a box of its own.
class PartNode : public LoadedModelNode {
public:
    PartNode(uint32_t type, const char* uid, const quarra::box3d& box) : LoadedModelNode("part"), type_(type), uid_(uid) {
        setBox(box);
    }
    uint32_t getType() const override { return type_; }
    const char* getUID() const override { return uid_.c_str(); }

private:
    uint32_t type_;
    std::string uid_;
};

// A model node of that box, with a noting clip controller when asked.
inline RefPtr<LoadedModelNode> Model(const quarra::box3d& box, NotingClip** clip = nullptr) {
    RefPtr<LoadedModelNode> node(new LoadedModelNode("prop"));
    node->setBox(box);
    if (clip) {
        RefPtr<NotingClip> controller(new NotingClip);
        RefPtr<NoAnimation> animator(new NoAnimation);
        animator->setController(controller.get());
        node->addAnimator(animator.get());
        *clip = controller.get();
    }
    return node;
}

// The prop record of a kind with the prop fields most tests want.
inline GameObjectData PropRecord(const std::string& name, int32_t kind, int32_t health = 100) {
    GameObjectData r;
    static_cast<LevelObjectData&>(r) = leveltest::Common(name, kind, LevelObject::kFlagActive);
    r.physicsEnabled = true;
    r.health = health;
    r.markerHeight = 250;
    r.factorA = 2.0f;
    r.factorB = 50.0f;
    return r;
}

class GameProps : public leveltest::LevelObjects {
protected:
    GameProps() {
        Reset();
        CreatePhysicsWorld();
    }
    ~GameProps() override {
        // The props' bodies go with the props, before their world.
        Clean();
        DestroyPhysicsWorld();
        Reset();
    }
    static void Reset() {
        CameraManager::GetInstance()->Reset();
        GetStateStackFlags().mainMenuOverCity = false;
        // One tracked object, so that a removal shows (the count does not go below 0).
        ScriptManager::GetInstance()->trackedObjectCount = 1;
        ScriptManager::GetInstance()->SetCinematicPlaying(false);
        NativeMenuMgr::GetInstance()->mapPoints.clear();
        NativeMenuMgr::GetInstance()->nextMapPointId = 0;
        Player::GetInstance()->Reset();
        StoryManager::GetInstance()->tutorialsEnabled = 1;
        StateMachine::GetInstance()->Clear();
    }

    // A prop of class T over a model of that box at a place, managed by the manager (list 2
    // until it is shown), initialised as a spawn would.
    template <class T = GameObject>
    T* Make(const quarra::box3d& box, const vector3d& at, NotingClip** clip = nullptr, int32_t health = 100) {
        T* prop = new T(true);
        prop->name = "prop";
        prop->sceneNode = Model(box, clip);
        prop->flags |= LevelObject::kFlagActive;
        prop->health = prop->maxHealth = prop->spawnHealth = health;
        prop->SetPosition(at);
        prop->clipController = FirstClipController(prop->sceneNode.get());
        prop->Init();
        manager->AddToList(prop, 2);
        return prop;
    }

    ph::phWorld* world() { return PhysicMgr::GetWorld(); }
};

} // namespace propkit
