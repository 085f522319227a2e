/*
 * Keeps the loaded birds in one list, g_parrots, and takes each from perched to flown, either when
 * the player comes close in UpdateBy or by a killing hit in TakeDamage. Both set the destroyed
 * flag and, when the player is the cause, go through OnEvent, which marks the bird collected.
 * Spawning numbers the birds from g_parrotCounter, and that number is the key to the saved state,
 * so the spawn order has to stay the same from one load to the next.
 */
#include "Game/Varkon/GameObject/Parrot.h"

#include "Game/Achievements/Achievements.h"
#include "Game/Persistence/SaveFile.h"
#include "Game/Varkon/PlayerObject.h"

#include <algorithm>
#include <cstdlib>

constinit const RttiRecord Parrot::kTypeRecord = {kRttiMagic, &GameObject::kTypeRecord, "Parrot"};

namespace {

const ObjectTypeAutoReg g_register(Parrot::kTypeId, "Parrot", CreateObjectOf<Parrot>, CreateObjectFromStream<Parrot>);

// The parrots' list in the progress file's taken bits.
constexpr int32_t kSavedParrotList = 3;

std::vector<Parrot*> g_parrots;
int32_t g_parrotCounter = 0;

} // namespace

const std::vector<Parrot*>& Parrot::GetParrots() {
    return g_parrots;
}

Parrot::~Parrot() {
    LeaveList();
}

void Parrot::LeaveList() {
    g_parrots.erase(std::remove(g_parrots.begin(), g_parrots.end(), this), g_parrots.end());
}

void Parrot::Unload() {
    StopEmitter(idleEmitter);
    // An unloaded parrot is no longer saved; the next load numbers its parrots afresh.
    LeaveList();
    GameObject::Unload();
}

void Parrot::Deactivate() {
    StopEmitter(idleEmitter);
    GameObject::Deactivate();
}

void Parrot::OnDespawn() {
    StopEmitter(idleEmitter);
    GameObject::OnDespawn();
}

void Parrot::DestroyPhysics() {
    StopEmitter(idleEmitter);
    GameObject::DestroyPhysics();
}

void Parrot::ApplySpawnRecord(const GameObjectData& record) {
    GameObject::ApplySpawnRecord(record);
    flightRadius = record.param1;
    // The count restarts when the list is empty, so the first parrot of a fresh load gets 0 and
    // the next 1. While any parrot remains the numbers run on: with 0, 1 and 2 given out,
    // unloading 1 and spawning another gives 3.
    if (g_parrots.empty()) g_parrotCounter = 0;
    collectibleIndex = g_parrotCounter++;
    collected = IsSavedCollectibleTaken(kSavedParrotList, collectibleIndex);
    g_parrots.push_back(this);
}

float Parrot::UpdateBy(int32_t elapsedMs) {
    const float result = GameObject::UpdateBy(elapsedMs);
    SoundManager* sound = SoundManager::GetInstance();
    const bool shown = (flags & kFlagNodeWanted) != 0;
    LevelObject* player = GetPlayerObject();
    if (!destroyed && shown) {
        // Stops at exactly 0, the value the chirp test below compares with.
        idleTimer = std::max(0.0f, idleTimer - float(elapsedMs) / 1000.0f);
        if (player) {
            // Whole units, in 64 bits: the squares of city-wide distances do not fit 32.
            const quarra::vector3d d = player->GetPosition() - GetPosition();
            const int64_t dx = int64_t(d.X), dy = int64_t(d.Y), dz = int64_t(d.Z);
            const float distanceSq = float(dx * dx + dy * dy + dz * dz);
            if (distanceSq < float(flightRadius) * float(flightRadius)) {
                PlayerUsableObject() = this;
                flags &= ~kFlagObjective;
                if (PlayerInteractionObject() == this) PlayerInteractionObject() = nullptr;
                // Set before the event, so that later updates skip this branch and the parrot
                // flies off once.
                destroyed = true;
                StopEmitter(idleEmitter);
                PlaySound3D("sfx_parrot_fly", false, 0.0f);
                idleTimer = 0.0f;
                OnEvent(kEventUsed, player);
            } else if (distanceSq < kChirpDistanceSq && !sound->isEmitterPlaying(idleEmitter) && idleTimer == 0.0f) {
                PlaySound3D("env_parrot_idle", false, 0.0f, &idleEmitter);
                // A pause of 2 to 7 seconds: a remainder of 0 gives 2, one of 5 gives 7.
                idleTimer = float(std::rand() % 6 + 2);
            }
        }
    }
    if (!shown && sound->isEmitterPlaying(idleEmitter)) {
        StopEmitter(idleEmitter);
        idleTimer = 0.0f;
    }
    return result;
}

int32_t Parrot::TakeDamage(float amount, int32_t kind, LevelObject* source, int32_t) {
    ApplyDamage(amount, kind, source);
    // The destroyed flag lets just the first killing hit through. When someone other than the
    // player shot the bird, OnEvent is not called and collected stays as it was.
    if (IsDestroyed() && !destroyed) {
        PlaySound3D("sfx_parrot_fly", false, 0.0f, &idleEmitter);
        idleTimer = 0.0f;
        destroyed = true;
        if (source && source == GetPlayerObject()) OnEvent(kEventUsed, source);
    }
    return 1;
}

void Parrot::OnEvent(int32_t kind, LevelObject*) {
    if (kind != kEventUsed) return;
    PlayClipOnce("flyaway");
    StopTracking();
    if (Achievements* achievements = Achievements::GetInstance()) achievements->MarkParrot(collectibleIndex);
    collected = true;
}
