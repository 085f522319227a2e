#pragma once
// The one marker that shows which object the player has locked on: the small scene
// "./sfx_lock.bdae" hung under the target's node. Its size follows the distance to the player,
// its colour the target's health (blinking white), its shoot ring the heat of the player's
// weapon; it hides while the player aims and during cinematics. The player's targeting sets the
// target, vehicles clear it when they blow up, the in-game state updates it every frame and
// destroys it when the city goes. Game thread only.
#include "quarra/core/Color.h"
#include "quarra/core/IRefCounted.h"
#include "quarra/core/Vector.h"
#include "quarra/scene/ISceneNode.h"
#include "quarra/video/CMaterial.h"

#include <cstdint>

class LevelObject;

class Lock {
public:
    static constexpr const char* kModelFile = "./sfx_lock.bdae";
    static constexpr float kFarDistance = 15000.0f;
    static constexpr uint32_t kHealthColourMs = 250;
    static constexpr uint32_t kBlinkCycleMs = 375;
    static constexpr uint8_t kSoftAlpha = 80;
    static constexpr uint8_t kHardAlpha = 255;

    // The marker, made on first use (hidden, unattached).
    static Lock* GetInstance();
    // Releases the material, the nodes and the scene and frees the marker; nothing without one.
    static void Destroy();

    // Locks on the target (none: hides and detaches the marker); the hard node shows for a hard
    // lock only. Placement and ring size by the target's class; an object of no lockable class
    // leaves the marker where it was.
    void SetTarget(LevelObject* target, bool hardLock = false);
    LevelObject* GetTarget() const { return target; }
    // White, or the health colour: green at full health to red at none (red for a knocked-out
    // character and for a target without a positive maximum); alpha by the player's lock.
    void SetColor(bool white);
    // Once a frame: the cinematic and the dead target, the size, the ring, the re-parenting of a
    // character target, the blink and the visibility.
    void Update();

    // Whether the scene file gave the marker all it needs; without it the marker does nothing.
    bool IsUsable() const { return usable_; }
    quarra::color GetColor() const { return colour_; }

    uint32_t blinkStart = 0;
    LevelObject* target = nullptr;
    quarra::RefPtr<quarra::ISceneNode> marker;
    quarra::RefPtr<quarra::ISceneNode> softNode, hardNode, shootNode;
    // The marker mesh's own copy of its material, and the mesh node that draws with it.
    quarra::RefPtr<quarra::CMaterial> material;
    quarra::RefPtr<quarra::ISceneNode> meshNode;
    float shootScale = 0.0f;
    float baseScale = 1.0f;
    float heatScale = 1.0f;

private:
    explicit Lock(const char* file);
    ~Lock();
    bool Build(const char* file);
    void HideAndDetach();
    // Hangs the marker under the parent at the position (a new parent only when it differs).
    void AttachTo(quarra::ISceneNode* parent, const quarra::vector3d& at);

    bool usable_ = false;
    uint16_t colourParameter_ = 0xFFFF;
    quarra::color colour_;
};
