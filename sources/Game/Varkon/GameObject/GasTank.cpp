/*
 * Adds a blast and a looping leak sound to the common prop. The spawn record supplies the blast
 * figures, the destroyed event spends them, and UpdateBy then runs the fume while health is 0. The
 * fume handle carries the loop between frames and must be released on reset and unload.
 */
#include "Game/Varkon/GameObject/GasTank.h"

#include "Game/Combat/ExplosionEffects.h"
#include "Game/Varkon/PlayerObject.h"

constinit const RttiRecord GasTank::kTypeRecord = {kRttiMagic, &GameObject::kTypeRecord, "GasTank"};

namespace {

const ObjectTypeAutoReg g_register(GasTank::kTypeId, "GasTank", CreateObjectOf<GasTank>,
                                   CreateObjectFromStream<GasTank>);

constexpr const char* kFumeLabel = "sfx_propane_fume_loop";

} // namespace

void GasTank::ApplySpawnRecord(const GameObjectData& record) {
    GameObject::ApplySpawnRecord(record);
    blastValue = record.value2;
    blastRadius = record.value3;
}

void GasTank::Unload() {
    // Has to come before the base call, which may delete the tank and its handle.
    StopEmitter(fume);
    GameObject::Unload();
}

float GasTank::UpdateBy(int32_t elapsedMs) {
    const float result = GameObject::UpdateBy(elapsedMs);
    if (health != 0) return result;
    const LevelObject* player = GetPlayerObject();
    const bool near = player && (player->GetPosition() - GetPosition()).getLengthSQ() < kFumeDistanceSq;
    // One fume voice per tank: started once, not every frame, and stopped by its own handle, so
    // that a far tank does not silence a near one and no voices pile up.
    if (near) {
        if (!SoundManager::GetInstance()->isEmitterPlaying(fume)) PlaySound3D(kFumeLabel, true, 1.0f, &fume);
    } else if (!fume.IsEmpty()) {
        // Walking away fades the fume out over 1.0, whereas StopEmitter would cut it at once.
        SoundManager::GetInstance()->stopEmitter(fume, 1.0f);
        SoundManager::GetInstance()->resetEmitter(fume);
    }
    return result;
}

void GasTank::OnEvent(int32_t kind, LevelObject*) {
    // Replaces the base handler without calling it, so the clip and the tracking stop are repeated
    // here.
    if (kind != kEventDestroyed) return;
    PlayClipOnce("explosion");
    StopTracking();
    PlaySound3D("sfx_propane_explosion", false, 0.0f);
    ExplosionEffects::ApplyBlast(this, this, GetPosition(), float(blastRadius), blastValue, -1);
}

void GasTank::ResetState(bool force) {
    GameObject::ResetState(force);
    // A tank that keeps its destroyed state is still destroyed after a non-forced reset, so its
    // fume goes on.
    if (!destroyed) StopEmitter(fume);
}
