#pragma once
// A parrot (kind 38), a collectible: perched, it chirps now and then near the player; when the
// player comes within its flight radius, or shoots it, it flies away. Flown away by the player's
// doing it counts as collected (saved in the progress file by its collectible index); shot by
// anyone else it is gone uncollected for good.
#include "Game/Varkon/GameObject/GameObject.h"
#include "IO/Audio/SoundManager.h"

#include <vector>

class Parrot : public GameObject {
public:
    static const RttiRecord kTypeRecord;
    static constexpr int32_t kTypeId = 38;
    using Record = GameObjectData;
    // The squared distance (20000 units) within which a perched parrot chirps.
    static constexpr float kChirpDistanceSq = 400000000.0f;

    explicit Parrot(bool deleteOnUnload) : GameObject(deleteOnUnload) {}
    // Out of the parrot list.
    ~Parrot() override;

    const RttiRecord* GetTypeRecord() const override { return &kTypeRecord; }
    // Each stops the idle emitter first; Unload also takes the parrot out of the list.
    void Unload() override;
    void Deactivate() override;
    void OnDespawn() override;
    void DestroyPhysics() override;
    // The prop's, then the flight radius (the common record's param1), the next collectible
    // index (the numbering starts again when no parrot is loaded) with its saved state, and
    // the parrot list.
    void ApplySpawnRecord(const GameObjectData& record) override;
    // The prop's update, then the chirps and the flight when the player comes near.
    float UpdateBy(int32_t elapsedMs) override;
    // The prop's damage; a killing hit makes it fly (collected only when the player shot it).
    int32_t TakeDamage(float amount, int32_t kind, LevelObject* source, int32_t value) override;
    // Kind 3: flies away: the "flyaway" clip, tracking off, marked and collected.
    void OnEvent(int32_t kind, LevelObject* other) override;

    // The loaded parrots in creation order (the progress file's parrot records).
    static const std::vector<Parrot*>& GetParrots();

    int32_t flightRadius = 200;
    EmitterHandle idleEmitter;
    float idleTimer = 0.0f;

private:
    void LeaveList();
};
