#pragma once
// The root node of every item model: each frame it turns about the vertical axis to face the
// active camera, follows its anchor node (at a height offset) when it has one, and plays its
// own animation freely, once for a duration, or in a loop. The item writes the members
// directly.
#include "Game/Render/CGameFactory.h"

#include "quarra/scene/CRootSceneNode.h"

#include <cstdint>

class CustomBillboardSceneNode : public quarra::CRootSceneNode {
public:
    // Hidden until its item shows it.
    CustomBillboardSceneNode();
    explicit CustomBillboardSceneNode(const quarra::CColladaDatabase& database);

    // Faces the active camera, follows the anchor and advances the animation (see the members).
    void onAnimate(float timeMs) override;
    // Turns about the vertical axis towards a camera at `position` looking at `target`; a camera
    // straight above its target gives no direction and the rotation stays as it was.
    void faceCamera(const quarra::vector3d& position, const quarra::vector3d& target);

    // When set, the node stays at the anchor's absolute position, heightOffset higher.
    quarra::ISceneNode* anchor = nullptr;
    // With an anchor: the animation advances while set; a play ends once elapsed passes
    // duration, unless looping. Without an anchor the tree always animates.
    uint8_t animating = 0;
    uint8_t looping = 0;
    uint32_t elapsed = 0;
    uint32_t duration = 0;
    int32_t heightOffset = 0;
};

// The items' scene-file factory: the game's, whose scene roots are camera-facing item nodes.
class CItemFactory : public CGameFactory {
public:
    static CItemFactory* GetInstance();

    quarra::RefPtr<quarra::CRootSceneNode> createRootSceneNode(quarra::CColladaDatabase& db) override;
};
