#pragma once
// A helicopter model built as a node tree for the tests: the body's box as the root (2 m wide,
// 8 m long with its front at negative y, 3 m high), the main rotor "Helis_00-node" 300 above
// the origin with a radius of 500, the tail rotor "Helis_01-node" at the back, the four skid
// nodes at (±80, ±150, 0), and, for the winged model, the eight wing points.
#include "Game/Varkon/Vehicle/Helicopter.h"

#include "quarra/scene/CEmptySceneNode.h"

#include <cstdio>

namespace helikit {

using quarra::vector3d;

constexpr float kRotorRadius = 500.0f;
constexpr float kRotorHeight = 300.0f;
constexpr float kSkidX = 80.0f, kSkidY = 150.0f;

// A named node of a local box (centimetres) at a place under its parent.
class PartNode : public quarra::CEmptySceneNode {
public:
    PartNode(const char* name, const quarra::box3d& box, const vector3d& at = vector3d()) : CEmptySceneNode(-1) {
        Box = box;
        setName(name);
        setPosition(at);
    }
};

inline quarra::RefPtr<quarra::ISceneNode> Model(bool winged = false) {
    quarra::RefPtr<quarra::ISceneNode> root(
        new PartNode("heli-node", quarra::box3d(vector3d(-100, -400, 0), vector3d(100, 400, 300))));
    auto add = [&](const char* name, const quarra::box3d& box, const vector3d& at) {
        quarra::RefPtr<quarra::ISceneNode> child(new PartNode(name, box, at));
        root->addChild(child.get());
    };
    add("Helis_00-node", quarra::box3d(vector3d(-kRotorRadius, -kRotorRadius, 0), vector3d(kRotorRadius, kRotorRadius, 5)),
        vector3d(0, 0, kRotorHeight));
    add("Helis_01-node", quarra::box3d(vector3d(-5, -60, -60), vector3d(5, 60, 60)), vector3d(20, 380, 200));
    const char* wheels[4] = {"wheel_front_left-node", "wheel_front_right-node", "wheel_back_left-node",
                             "wheel_back_right-node"};
    for (int i = 0; i < 4; ++i) {
        const float x = (i % 2 == 0) ? -kSkidX : kSkidX, y = i < 2 ? -kSkidY : kSkidY;
        add(wheels[i], quarra::box3d(vector3d(-5, -20, 0), vector3d(5, 20, 10)), vector3d(x, y, 0));
    }
    add("interior-node", quarra::box3d(vector3d(-80, -200, 50), vector3d(80, 100, 250)), vector3d());
    if (winged) {
        // Two wings from x ±100 to ±600 between y -50 and 50.
        for (int side = 0; side < 2; ++side) {
            const float s = side == 0 ? -1.0f : 1.0f;
            const vector3d points[4] = {{s * 100, -50, 150}, {s * 600, -50, 150}, {s * 600, 50, 150}, {s * 100, 50, 150}};
            for (int i = 0; i < 4; ++i) {
                char name[40];
                std::snprintf(name, sizeof name, "point_wing%s_%02d-node", side == 0 ? "left" : "right", i);
                add(name, quarra::box3d(vector3d(-1, -1, -1), vector3d(1, 1, 1)), points[i]);
            }
        }
    }
    root->updateAbsoluteTransformation(1);
    return root;
}

// A helicopter on the model at a place, its parts taken (the body made when it is active and a
// world exists).
inline void Build(Helicopter& heli, const vector3d& at, bool winged = false, int32_t mass = 1500) {
    heli.sceneNode = Model(winged);
    heli.m_mass = mass;
    heli.sceneNode->setPosition(at);
    heli.sceneNode->updateAbsoluteTransformation(1);
    heli.TakeParts();
}

} // namespace helikit
