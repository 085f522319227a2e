#pragma once
// A jetpack model built as a node tree for the tests: the pack's box as the root (60 wide, 40
// deep, 80 high about its origin), the point's "wheel-node" at the origin, the two nozzles
// below the pack's back, the two engine-light dummies and the body mesh node.
#include "Game/Varkon/Vehicle/Jetpack.h"

#include "quarra/scene/CEmptySceneNode.h"

namespace jetkit {

using quarra::vector3d;

class PartNode : public quarra::CEmptySceneNode {
public:
    PartNode(const char* name, const quarra::box3d& box, const vector3d& at = vector3d()) : CEmptySceneNode(-1) {
        Box = box;
        setName(name);
        setPosition(at);
    }
};

inline quarra::RefPtr<quarra::ISceneNode> Model() {
    quarra::RefPtr<quarra::ISceneNode> root(
        new PartNode("jetpack-node", quarra::box3d(vector3d(-30, -20, -40), vector3d(30, 20, 40))));
    auto add = [&](const char* name, const vector3d& at) {
        quarra::RefPtr<quarra::ISceneNode> child(
            new PartNode(name, quarra::box3d(vector3d(-2, -2, -2), vector3d(2, 2, 2)), at));
        root->addChild(child.get());
    };
    add("wheel-node", vector3d(0, 0, 0));
    add("p_firejetpack_00-node", vector3d(-15, 15, -40));
    add("p_firejetpack_01-node", vector3d(15, 15, -40));
    add("dummy_enginelight_01-node", vector3d(-15, 20, 0));
    add("dummy_enginelight_02-node", vector3d(15, 20, 0));
    add("car_body-mesh-morpher-skin", vector3d(0, 0, 0));
    root->updateAbsoluteTransformation(1);
    return root;
}

// A pack on the model at a place, its parts taken (the body made when a world exists).
inline void Build(Jetpack& pack, const vector3d& at, int32_t mass = 120) {
    pack.sceneNode = Model();
    pack.m_mass = mass;
    pack.sceneNode->setPosition(at);
    pack.sceneNode->updateAbsoluteTransformation(1);
    pack.TakeParts();
}

} // namespace jetkit
