#pragma once
// A vehicle kind for the tests: a trivial driving step, no kick, and the operations the base
// calls on its kinds noted in order.
#include "Game/Varkon/Vehicle/Vehicle.h"

#include "quarra/scene/CEmptySceneNode.h"
#include "quarra/scene/IMeshSceneNode.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

class TestVehicle : public Vehicle {
public:
    explicit TestVehicle(bool deleteOnUnload = false) : Vehicle(deleteOnUnload) {}

    const char* GetExplodeAnimFile() const override { return "./car_explode.bdae"; }
    void Simulate(float) override { ++steps; }
    void ApplyImpulseAt(const quarra::vector3d&, float) override {}

    void Init() override {
        calls.push_back("Init");
        Vehicle::Init();
    }
    void Reset() override {
        calls.push_back("Reset");
        Vehicle::Reset();
    }
    void ReleaseBody() override {
        calls.push_back("ReleaseBody");
        Vehicle::ReleaseBody();
    }
    void StopEffects(bool all) override {
        calls.push_back(all ? "StopEffects 1" : "StopEffects 0");
        Vehicle::StopEffects(all);
    }
    void ResetBodyPosition() override { calls.push_back("ResetBodyPosition"); }
    void SetFade(bool on, float alpha) override {
        calls.push_back(std::string("SetFade ") + (on ? "1 " : "0 ") + std::to_string(int(alpha * 10.0f)));
        Vehicle::SetFade(on, alpha);
    }
    void StopEngine() override {
        calls.push_back("StopEngine");
        Vehicle::StopEngine();
    }
    void Crush(Vehicle* by) override {
        calls.push_back("Crush");
        Vehicle::Crush(by);
    }
    void ComputeWheelBase() override { calls.push_back("ComputeWheelBase"); }

    // The collision mesh, as a collision node would give it.
    void GiveMesh(const CollisionMesh& mesh) {
        m_collisionMesh = mesh;
        if (!meshNode) meshNode = quarra::RefPtr<quarra::ISceneNode>(new quarra::CEmptySceneNode(0));
        m_collisionNode = meshNode.get();
    }

    // The calls since the last take.
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }

    std::vector<std::string> calls;
    int steps = 0;
    quarra::RefPtr<quarra::ISceneNode> meshNode;
};

// The names of the model's drawn parts that show (every node above them visible too), sorted:
// what a level of detail leaves on screen. A model's mesh is an unnamed node under the node
// that places it, and goes by that node's name.
inline std::vector<std::string> ShownMeshes(const quarra::ISceneNode* root) {
    std::vector<std::string> out;
    std::function<void(const quarra::ISceneNode*)> walk = [&](const quarra::ISceneNode* node) {
        if (!node || !node->isVisible()) return;
        if (dynamic_cast<const quarra::IMeshSceneNode*>(node))
            out.push_back(*node->getName() || !node->getParent() ? node->getName() : node->getParent()->getName());
        for (const quarra::ISceneNode* child : node->getChildren()) walk(child);
    };
    walk(root);
    std::sort(out.begin(), out.end());
    return out;
}

// Whether the part of that name shows (as ShownMeshes names parts).
inline bool ShowsMesh(const quarra::ISceneNode* root, const std::string& name) {
    const std::vector<std::string> shown = ShownMeshes(root);
    return std::find(shown.begin(), shown.end(), name) != shown.end();
}
