#pragma once
// A portable radio (kind 37): within 5000 units of the camera it plays its station's tracks,
// one after the other, from where it stands; it turns down to its record's gain while the
// player sits in a vehicle (not on a motorbike), and scripts can lock it to one tune.
#include "Game/Varkon/GameObject/GameObject.h"
#include "IO/Audio/RadioStationController.h"
#include "IO/Audio/SoundManager.h"

#include <string>

class GhettoBlaster : public GameObject {
public:
    static const RttiRecord kTypeRecord;
    static constexpr int32_t kTypeId = 37;
    using Record = GameObjectData;
    // The only metatype whose tune scripts lock and unlock.
    static constexpr int32_t kLockableMetaType = 266;
    // The player's character state bits that, both set, say it sits in a vehicle.
    static constexpr uint32_t kInVehicleFlags = 0x800100;

    explicit GhettoBlaster(bool deleteOnUnload);

    const RttiRecord* GetTypeRecord() const override { return &kTypeRecord; }
    // Each stops the emitter first.
    void Unload() override;
    void Deactivate() override;
    void OnDespawn() override;
    // The prop's, then the station (extra item 10, clamped to the station table) and the
    // in-vehicle gain (factor0).
    void ApplySpawnRecord(const GameObjectData& record) override;
    // The prop's update, then the radio: silent when wrecked or beyond 5000 units, else playing
    // and following the radio, with the vehicle gain.
    float UpdateBy(int32_t elapsedMs) override;
    // Kind 4: the "explosion" clip, the wreck sound, tracking off, the emitter stopped.
    void OnEvent(int32_t kind, LevelObject* other) override;

    // Script commands, only on radios of metatype 266: play this label instead of the station
    // (the current track stops), and back to the station.
    void LockTune(const std::string& label);
    void UnlockTune();

    RadioStationController radio;
    EmitterHandle emitter;
    float savedGain = 1.0f;
    float vehicleGain = 1.0f;
    bool gainLowered = false;
    bool tuneLocked = false;
    std::string lockedTune;
};
