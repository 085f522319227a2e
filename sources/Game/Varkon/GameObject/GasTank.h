#pragma once
// A gas tank (kind 36): destroyed, it bursts with a blast of its record's value and radius and
// then leaks, its fume sound looping while the player is within 2000 units.
#include "Game/Varkon/GameObject/GameObject.h"
#include "IO/Audio/SoundManager.h"

class GasTank : public GameObject {
public:
    static const RttiRecord kTypeRecord;
    static constexpr int32_t kTypeId = 36;
    using Record = GameObjectData;
    // The squared player distance (2000 units) within which a wrecked tank's fume is heard.
    static constexpr float kFumeDistanceSq = 4000000.0f;

    explicit GasTank(bool deleteOnUnload) : GameObject(deleteOnUnload) {}

    const RttiRecord* GetTypeRecord() const override { return &kTypeRecord; }
    // The fume stops with the tank.
    void Unload() override;
    // The prop's, then the blast value (value2) and radius (value3).
    void ApplySpawnRecord(const GameObjectData& record) override;
    // The prop's update; a wrecked tank's own fume emitter starts once when the player comes
    // within 2000 units and stops at 2000 or more.
    float UpdateBy(int32_t elapsedMs) override;
    // Kind 4: the "explosion" clip, tracking off, the burst sound and the blast.
    void OnEvent(int32_t kind, LevelObject* other) override;
    // The prop's reset; a tank that is intact afterwards stops its fume.
    void ResetState(bool force) override;

    int32_t blastRadius = 0;
    int32_t blastValue = 0;
    EmitterHandle fume;
};
