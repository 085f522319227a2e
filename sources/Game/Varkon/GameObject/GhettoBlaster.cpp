/*
 * Plays radio tracks from a prop, one emitter at a time. UpdateBy starts the next track when none
 * is playing or paused, moves the emitter with the prop and lowers its gain while the player rides
 * in a vehicle. LockTune and UnlockTune only change the choice and stop the emitter, leaving the
 * next update to start the new sound.
 */
#include "Game/Varkon/GameObject/GhettoBlaster.h"

#include "Game/Camera/CameraManager.h"
#include "Game/Varkon/PlayerObject.h"

constinit const RttiRecord GhettoBlaster::kTypeRecord = {kRttiMagic, &GameObject::kTypeRecord, "GhettoBlaster"};

namespace {

const ObjectTypeAutoReg g_register(GhettoBlaster::kTypeId, "GhettoBlaster", CreateObjectOf<GhettoBlaster>,
                                   CreateObjectFromStream<GhettoBlaster>);

constexpr int32_t kMotorbikeKind = 5;

} // namespace

GhettoBlaster::GhettoBlaster(bool deleteOnUnload)
    : GameObject(deleteOnUnload), radio("./RadioBlasterStation.gmap", "./RadioBlasterAds.array") {}

void GhettoBlaster::Unload() {
    StopEmitter(emitter);
    GameObject::Unload();
}

void GhettoBlaster::Deactivate() {
    StopEmitter(emitter);
    GameObject::Deactivate();
}

void GhettoBlaster::OnDespawn() {
    StopEmitter(emitter);
    GameObject::OnDespawn();
}

void GhettoBlaster::ApplySpawnRecord(const GameObjectData& record) {
    GameObject::ApplySpawnRecord(record);
    int32_t station = record.extra[10];
    if (station < 0) station = 0;
    // An empty table leaves station -1, which plays nothing.
    if (station > radio.GetStationCount() - 1) station = radio.GetStationCount() - 1;
    radio.SetCurrentStation(station);
    vehicleGain = record.factor0;
}

float GhettoBlaster::UpdateBy(int32_t elapsedMs) {
    const float result = GameObject::UpdateBy(elapsedMs);
    SoundManager* sound = SoundManager::GetInstance();
    const bool playing = sound->isEmitterPlaying(emitter);
    if (destroyed) {
        if (playing) StopEmitter(emitter);
        return result;
    }
    const quarra::vector3d p = GetPosition();
    if ((p - CameraManager::GetInstance()->GetPosition()).getLengthSQ() >= kShowDistanceSq) {
        if (playing) StopEmitter(emitter);
        return result;
    }
    // A paused emitter counts as present; otherwise a new track would start over it on the next
    // update.
    if (playing || sound->isEmitterPaused(emitter)) {
        const float at[3] = {p.X, p.Y, p.Z};
        sound->setEmitterPosition(emitter, at);
    } else {
        std::string label;
        if (tuneLocked) label = lockedTune;
        else if (radio.GetCurrentStation() >= 0) label = radio.nextItem();
        if (!label.empty()) {
            PlaySound3D(label.c_str(), false, 0.0f, &emitter);
            // The next track of a radio turned down for the vehicle stays down.
            if (gainLowered) sound->setEmitterGain(emitter, vehicleGain);
        }
    }

    // All bits of the mask must be set; a partial match counts as being on foot and restores the
    // gain.
    if ((PlayerStateFlags() & kInVehicleFlags) != kInVehicleFlags) {
        if (gainLowered) {
            sound->setEmitterGain(emitter, savedGain);
            gainLowered = false;
        }
        return result;
    }
    const LevelObject* vehicle = PlayerVehicle();
    // On a motorbike the gain is not lowered, but a gain lowered earlier is not restored here
    // either.
    if (vehicle && (vehicle->GetKind() == kMotorbikeKind || vehicle->metaTypeIndex == kMotorbikeKind)) return result;
    if (!gainLowered) {
        // Taken once, on entering the lowered state. The value is the interface group's gain, not
        // one read from the emitter.
        savedGain = sound->getInterfaceGroupGain();
        sound->setEmitterGain(emitter, vehicleGain);
        gainLowered = true;
    }
    return result;
}

void GhettoBlaster::OnEvent(int32_t kind, LevelObject*) {
    if (kind != kEventDestroyed) return;
    PlayClipOnce("explosion");
    PlaySound3D("blaster_destroyed", false, 0.0f);
    StopTracking();
    StopEmitter(emitter);
}

void GhettoBlaster::LockTune(const std::string& label) {
    if (metaTypeIndex != kLockableMetaType) return;
    // Silencing the current track makes the next update pick the locked label. It is played
    // without looping, so UpdateBy starts it again each time it ends.
    StopEmitter(emitter);
    tuneLocked = true;
    lockedTune = label;
}

void GhettoBlaster::UnlockTune() {
    if (metaTypeIndex != kLockableMetaType) return;
    // Ends the locked tune at once, so the next update returns to the station's items.
    StopEmitter(emitter);
    tuneLocked = false;
}
