#pragma once
// Model parts for the presentation tests: mesh nodes of the three mesh types under named
// parents, nodes carrying materials, a clip controller and an animator that hold what they are
// told, and renderers with named techniques and parameters.
#include "LevelObjectKit.h"

#include "Core/SceneLoading.h"
#include "Game/Camera/CameraManager.h"
#include "Game/Render/SunOcclusionManager.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Varkon/DayTime.h"

#include "../../../Quarra/video/MaterialRendererTestKit.h"
#include "../../DeviceApplication.h"

#include "quarra/scene/ISceneNodeAnimator.h"
#include "quarra/video/CMaterial.h"

#include <string>
#include <vector>

namespace presenttest {

using quarra::RefPtr;

// A model part: a node of a given type with materials of its own.
class PartNode : public LoadedModelNode {
public:
    PartNode(const char* name, uint32_t type = quarra::ESNT_EMPTY) : LoadedModelNode(name), type_(type) {}
    uint32_t getType() const override { return type_; }
    uint32_t getMaterialCount() const override { return uint32_t(materials.size()); }
    RefPtr<quarra::CMaterial> getMaterial(uint32_t index) const override {
        return index < materials.size() ? materials[index] : nullptr;
    }
    std::vector<RefPtr<quarra::CMaterial>> materials;

private:
    uint32_t type_;
};

// Adds a parent of that name under `model` with one mesh child of that mesh type; returns the
// parent.
inline PartNode* AddMeshPart(quarra::ISceneNode* model, const char* parentName, uint32_t meshType = kMeshNodeTypes[0]) {
    RefPtr<PartNode> parent(new PartNode(parentName));
    RefPtr<PartNode> mesh(new PartNode((std::string(parentName) + "_mesh").c_str(), meshType));
    parent->addChild(mesh.get());
    model->addChild(parent.get());
    return parent.get();
}

class TestClip : public quarra::IClipTimelineController {
public:
    void setClip(int32_t) override {}
    int32_t setClipByName(const char*) override { return -1; }
    int32_t findClip(const char*) const override { return -1; }
    int32_t getClipCount() const override { return 1; }
    float getClipStart(int32_t) const override { return Start; }
    float getClipEnd(int32_t) const override { return End; }
    float getClipLength(int32_t) const override { return End - Start; }
    float getCurrentClipStart() const override { return Start; }
    float getCurrentClipEnd() const override { return End; }
    float getCurrentClipLength() const override { return End - Start; }
    int32_t getCurrentClip() const override { return 0; }
    const char* getClipName(int32_t) const override { return "clip"; }
    void setLoop(bool loop) override { loop_ = loop; }
    bool getLoop() const override { return loop_; }
    void setSpeed(float speed) override { speed_ = speed; }
    float getSpeed() const override { return speed_; }
    // What the animation code does when the clip runs past its end.
    void RunToEnd() {
        Time = End;
        if (EndCallback) EndCallback(this, EndCallbackUserData);
    }

private:
    bool loop_ = false;
    float speed_ = 1.0f;
};

class TestAnimator : public quarra::ISceneNodeAnimator {
public:
    void animateNode(quarra::ISceneNode*, float) override {}
    RefPtr<quarra::ISceneNodeAnimator> createClone() override { return RefPtr<quarra::ISceneNodeAnimator>(new TestAnimator); }
};

// A node with an animator whose clip runs from 10 to 90 (time somewhere in between).
inline RefPtr<quarra::ISceneNode> AnimatedNode(const std::string& name) {
    RefPtr<PartNode> node(new PartNode(name.c_str()));
    RefPtr<TestClip> clip(new TestClip);
    clip->Start = 10;
    clip->End = 90;
    clip->Time = 37;
    RefPtr<TestAnimator> animator(new TestAnimator);
    animator->setController(clip.get());
    node->addAnimator(animator.get());
    return node;
}

inline TestClip* ClipOf(quarra::ISceneNode* node) {
    return static_cast<TestClip*>(FirstClipController(node));
}

// A renderer of that name with the techniques named and float parameters of those names.
inline RefPtr<quarra::CMaterialRenderer> Renderer(const char* name, const std::vector<const char*>& techniques,
                                                 const std::vector<const char*>& parameters) {
    mrtest::RendererBuilder builder;
    for (const char* p : parameters) builder.addParameter(p, quarra::ESPT_CONSTANT, quarra::ESPVT_FLOAT);
    for (const char* t : techniques) builder.beginTechnique(t);
    return builder.build(nullptr, name);
}

inline float FloatOf(quarra::CMaterial* material, const char* parameter) {
    float value = -1.0f;
    material->getParameterFloat(material->getRenderer()->getParameterID(parameter), 0, value);
    return value;
}

// The level-object fixture with the presentation's services back at their starting state, and
// an engine device for the interned names of renderers and materials.
class Presentation : public leveltest::LevelObjects {
protected:
    Presentation() { Reset(); }
    ~Presentation() override {
        // The objects' materials go while the device that interned their names lives.
        Clean();
        Reset();
    }
    void Reset() {
        CameraManager::GetInstance()->Reset();
        SunOcclusionManager::GetInstance()->Reset();
        DayTime::GetInstance()->SetMinOcclusion(0.0f);
        ScriptManager::GetInstance()->SetCinematicPlaying(false);
        ScriptManager::GetInstance()->SetCinematicSceneLoaded(false);
        SetCullCharacterParticles(true);
    }

    gametest::DeviceApplication app_;
};

} // namespace presenttest
