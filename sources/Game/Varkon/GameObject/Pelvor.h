#pragma once
// The city's landmark statue (kind 39), seen from very far, whose far-distance model stands and
// falls with it, and the tomb door (kind 42), which opens when used or triggered.
#include "Game/Varkon/GameObject/GameObject.h"

class Pelvor : public GameObject {
public:
    static const RttiRecord kTypeRecord;
    static constexpr int32_t kTypeId = 39;
    using Record = GameObjectData;
    // The squared camera distance within which the statue is shown (about 158,114 units).
    static constexpr float kShowDistanceSq = 2.5e10f;

    explicit Pelvor(bool deleteOnUnload) : GameObject(deleteOnUnload) {}

    const RttiRecord* GetTypeRecord() const override { return &kTypeRecord; }
    // The level object's update, the body's height, and the show and hide rule of the prop at
    // the statue's distance from the active camera.
    float UpdateBy(int32_t elapsedMs) override;
    // Kind 4: the "destroy" clip, the far model hidden, the body off, tracking off.
    void OnEvent(int32_t kind, LevelObject* other) override;
    // Destroyed, the statue leaves the world with its far model and body; restored, they come
    // back.
    void SetDestroyed(bool on) override;
    // The prop's reset; when it takes effect, the statue stands again.
    void ResetState(bool force) override;
};

class TombDoor : public GameObject {
public:
    static const RttiRecord kTypeRecord;
    static constexpr int32_t kTypeId = 42;
    using Record = GameObjectData;

    explicit TombDoor(bool deleteOnUnload) : GameObject(deleteOnUnload) {}

    const RttiRecord* GetTypeRecord() const override { return &kTypeRecord; }
    // Kind 3 opens the door: its clip and sound, tracking off, and the body off so that the
    // doorway is passable. A reset leaves the body off until the door is initialised again.
    void OnEvent(int32_t kind, LevelObject* other) override;
};
