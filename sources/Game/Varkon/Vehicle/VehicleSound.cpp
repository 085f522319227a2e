// The vehicle's engine start and stop and its sounds: the engine value from the gearbox, the
// player's layered engine sound fed through the engine-sound controller, the two-loop engine of
// the other vehicles, the radio, the delivery mark and the stopping of every vehicle sound.
#include "Game/Varkon/Vehicle/Vehicle.h"

#include "Core/StandInCalls.h"
#include "Game/HUD/Minimap.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Vehicles/Gearbox.h"
#include "Game/Vehicles/SkidMarks.h"
#include "Game/Weapon/Weapon.h"
#include "IO/Audio/VehicleSoundPacks.h"

#include <algorithm>
#include <cmath>

// Counts the idle and drive loops of all vehicles together. Each vehicle records its share in
// m_idleCounted and m_driveCounted, and every decrement goes with one of those flags; breaking the
// pairing would make the cap in UpdateNpcEngineSound drift.
int32_t Vehicle::s_npcLoopsPlaying = 0;
// One controller for all vehicles of kSharedEngineSoundMetaType, made by the first that needs it.
// releaseEngineSound silences it instead of deleting it, as others may still point to it.
EngineSoundController* Vehicle::s_sharedEngineSound = nullptr;

namespace {

// a / b, or 0 when b is 0: a vehicle without a top speed has no ratios.
float ratio(float a, float b) {
    return b != 0.0f ? a / b : 0.0f;
}

// A gearbox entry may lack a curve; its values then read as 0.
float at(const float* values, int32_t i) {
    return values ? values[i] : 0.0f;
}

constexpr float kHalfPi = 1.57079632679f;
// The metatype whose pitch word reads 0.8 of the target while it does not shift.
constexpr int32_t kLowPitchMetaType = 292;
// The non-player loops' variation cycle and fade-in (ms), and how many may play while the
// player drives.
constexpr int32_t kNpcCycleMs = 8000;
constexpr int32_t kNpcFadeMs = 2000;
constexpr int32_t kNpcLoopCap = 4;
// The map icon and the marker variant of a delivery mark.
constexpr uint8_t kDeliveryIcon = 32;
constexpr int32_t kDeliveryMarker = 3;

// The player drives some vehicle.
bool PlayerInSeatZero() {
    const Vehicle* v = AsVehicle(PlayerVehicle());
    const LevelObject* player = GetPlayerObject();
    return v && player && v->getOccupant(0) == player;
}

} // namespace

// --- engine value ---------------------------------------------------------------------------------

void Vehicle::updateEngineRevs(float speedKmh) {
    updateEngineValue(speedKmh);
}

// Turns speed and gear into m_bandPosition, the place within the gear's speed band, and
// m_engineValue, which UpdateEngineSound maps to a pitch.
void Vehicle::updateEngineValue(float speedKmh) {
    const GearboxEntry& box = gearboxEntry();
    const float f = ratio(speedKmh, m_gearTopSpeed);
    const float* a = box.curveA;
    const float* b = box.curveB;
    const float* up = box.upShift;
    float t = 0.0f, curve = 0.0f;
    if (box.gearCount < 2 || !up) {
        const float v2 = m_velocity.X * m_velocity.X + m_velocity.Y * m_velocity.Y + m_velocity.Z * m_velocity.Z;
        // A box with fewer than two gears uses squared speed, so at half the top speed t is 0.25
        // and the value climbs slowly at first.
        t = ratio(v2, m_maxSpeed * m_maxSpeed);
        curve = at(a, 0) + t * (at(b, 0) - at(a, 0));
    } else if (m_gear == -1 || m_gear == 1) {
        t = ratio(f, up[0]);
        curve = at(a, 0) + t * (at(b, 0) - at(a, 0));
        // Backing up past the first gear's band holds its top.
        if (m_gear == -1 && f > up[0]) curve = at(b, 0);
    } else {
        const int32_t g = std::clamp(m_gear, 2, box.gearCount);
        // A higher gear's band starts at the previous gear's upshift point. With upshifts at 0.3
        // and 0.5 of top speed, second gear at 0.4 gives t = 0.1 / 0.2 = 0.5.
        t = ratio(f - up[g - 2], up[g - 1] - up[g - 2]);
        curve = at(a, g - 1) + t * (at(b, g - 1) - at(a, g - 1));
    }
    // Only the stored position is clamped; the curve above uses t as it is and can run past its
    // end points.
    m_bandPosition = std::clamp(t, 0.0f, 1.0f);
    // At 60 km/h with a gear top speed of 120 and a curve value of 0.5 this is 12 + 36 = 48. The
    // floor keeps a negative curve from giving a negative value.
    m_engineValue = std::max(0.0f, 0.2f * speedKmh + 0.6f * m_gearTopSpeed * curve);
}

// --- the player's engine sound --------------------------------------------------------------------

void Vehicle::setupEngineSound() {
    // Does nothing when a controller exists, so every engine start may call it. Without a sound
    // pack no controller or input is made, and UpdateEngineSound returns early.
    if (m_engineSoundController) return;
    const auto* pack = static_cast<const VehicleSoundPack*>(m_soundProfile);
    if (!pack) return;
    const bool shared = metaTypeIndex == kSharedEngineSoundMetaType;
    m_topPitch = pack->values14[0];
    m_idlePitch = pack->values14[1];
    m_pitchRange = pack->values14[2];
    m_currentPitch = pack->values14[3];
    const std::vector<int32_t>* lists[6] = {&pack->listAValues[0], &pack->listAValues[1], &pack->listAValues[2],
                                            &pack->listBValues[0], &pack->listBValues[1], &pack->listBValues[2]};
    for (int i = 0; i < 6; ++i) m_soundCurves[i].assign(lists[i]->begin(), lists[i]->end());
    // The input is per vehicle even when the controller is shared, so it is made before the shared
    // controller is picked up and the setup below skipped.
    m_engineSoundInput = new EngineSoundInput;
    if (shared && s_sharedEngineSound) {
        m_engineSoundController = s_sharedEngineSound;
        return;
    }
    SoundManager* sound = SoundManager::GetInstance();
    EngineSoundConfig c;
    c.pitchRamp = pack->pitchRamp;
    c.positional = pack->positional;
    c.priority = pack->priority;
    c.intensityScale = pack->intensityScale;
    c.smoothing = pack->switches[0];
    c.cutoff = pack->cutoff;
    c.minRpm = pack->ranges[0];
    c.maxRpm = pack->ranges[1];
    c.margin = pack->ranges[5];
    auto bank = [&](EngineSoundBankConfig& to, const std::vector<std::string>& labels, const std::vector<int32_t>* v,
                    float gain) {
        // A layer needs a label and all three curve values. Five labels with lists of 4, 4 and 3
        // entries give three layers, provided the layer limit allows it.
        size_t n = std::min(labels.size(), size_t(kEngineSoundLayers));
        for (int i = 0; i < 3; ++i) n = std::min(n, v[i].size());
        to.layerCount = int32_t(n);
        to.gain = gain;
        for (size_t i = 0; i < n; ++i) {
            to.data[i] = sound->getDataHandle(labels[i]);
            to.reference[i] = v[0][i];
            to.lower[i] = v[1][i];
            to.upper[i] = v[2][i];
        }
    };
    bank(c.onBank, pack->listA, pack->listAValues, pack->gainA);
    bank(c.offBank, pack->listB, pack->listBValues, pack->gainB);
    c.change.on = pack->switches[1];
    c.change.pitchFollow = pack->switches[2];
    c.change.data = sound->getDataHandle(pack->changeSound);
    c.change.gain = pack->changeGain;
    c.change.reference = pack->changeReference;
    c.change.lower = pack->changeBounds[0];
    c.change.upper = pack->changeBounds[1];
    c.change.fadeInStart = pack->values26[0];
    // The pack stores these thresholds in thousandths, so 250 becomes 0.25; the shot gains below
    // are in hundredths, so 80 becomes 0.8.
    c.change.lowThreshold = float(pack->values26[1]) / 1000.0f;
    c.change.highThreshold = float(pack->values26[2]) / 1000.0f;
    c.shots[0].on = pack->switches[3];
    c.shots[0].data = sound->getDataHandle(pack->startSound);
    c.shots[0].gain = float(pack->values29[0]) / 100.0f;
    c.shots[1].on = pack->switches[4];
    c.shots[1].data = sound->getDataHandle(pack->shiftSound);
    c.shots[1].gain = float(pack->values29[1]) / 100.0f;
    auto* controller = new EngineSoundController;
    controller->Setup(c);
    // The whine and its pops are set up only when the pack switches them on, and the second loop
    // only when it has a label.
    if (pack->switches[8]) {
        EngineWhineConfig w;
        w.loop = sound->getDataHandle(pack->whineSound);
        w.gain = pack->whineGain;
        w.pitchDrop = pack->values28[0];
        if (!pack->whineSound2.empty()) w.second = sound->getDataHandle(pack->whineSound2);
        w.secondGain = pack->values28[1];
        w.popCount = int32_t(std::min(pack->pops.size(), size_t(kEngineSoundPops)));
        for (int32_t i = 0; i < w.popCount; ++i) w.pops[i] = sound->getDataHandle(pack->pops[size_t(i)]);
        w.popGain = pack->popGain;
        controller->SetupWhine(w);
    }
    m_engineSoundController = controller;
    if (shared) s_sharedEngineSound = controller;
}

// Called when the player is no longer aboard. The input is always deleted, as it belongs to this
// vehicle alone, and clearing both pointers lets setupEngineSound start again.
void Vehicle::releaseEngineSound() {
    if (m_engineSoundController) {
        if (metaTypeIndex == kSharedEngineSoundMetaType) {
            // The others of the metatype keep it; it falls silent with the engine off.
            EngineSoundInput off;
            m_engineSoundController->Update(off);
        } else {
            delete m_engineSoundController;
        }
    }
    m_engineSoundController = nullptr;
    delete m_engineSoundInput;
    m_engineSoundInput = nullptr;
}

// Feeds the controller one update. Only state 2 computes a new pitch; any other state is just
// passed on, with the rest of the input as it was last time.
void Vehicle::UpdateEngineSound() {
    if (!m_engineSoundController || !m_engineSoundInput) return;
    EngineSoundInput& in = *m_engineSoundInput;
    in.m_state = m_engineState;
    if (m_engineState == 2) {
        int32_t target;
        if (m_burnout) {
            target = m_topPitch;
            m_shifting = true;
        } else {
            // With an idle pitch of 1000, a range of 6000 and an engine value of 60 against a top
            // speed of 120, the target is 1000 + 3000 = 4000.
            target = m_idlePitch + int32_t(ratio(m_engineValue, m_gearTopSpeed) * float(m_pitchRange));
        }
        in.m_trigger = m_engineStarting ? 1 : 0;
        // Reverse is not passed on: the input keeps the last other gear it was given.
        if (m_gear != -1) in.m_gear = m_gear;
        if (!m_burnout && m_shiftHold <= 0) {
            // m_shifting is true while the throttle is held and the gear stays the same as at the
            // last update, and it becomes the load flag below. A gear change, a released throttle
            // or a starting engine clears it.
            const bool shift = m_gear == m_lastGear && target != 0 && (m_driveFlags & kDriveThrottle) && !m_engineStarting;
            if (shift != m_shifting) {
                m_shifting = shift;
                // After each change the flag is held for the gearbox's shiftMs, so it cannot flip
                // back and forth from frame to frame.
                m_shiftHold = gearboxEntry().shiftMs;
            }
        }
        m_shiftHold = std::max(0, m_shiftHold - int32_t(m_soundDt));
        if (m_gear == -1) m_shifting = false;
        in.m_load = m_shifting ? 1 : 0;
        in.m_gain = 1.0f;
        in.m_rpm = target;
        in.m_pitch[0] = in.m_pitch[1] = float(target);
        if (metaTypeIndex == kLowPitchMetaType && !m_shifting) in.m_pitch[0] = 0.8f * float(target);
        m_currentPitch = target;
    }
    m_engineSoundController->Update(in);
    // Stored after the comparison above, so that the next update can notice a gear change.
    m_lastGear = m_gear;
    m_lastPitch = m_currentPitch;
    // Cleared after the update, so the start trigger reaches the controller once per start.
    m_engineStarting = false;
}

// --- start and stop -------------------------------------------------------------------------------

void Vehicle::StartEngine() {
    // Only the player's vehicle gets the layered engine sound; any other just gets its flags and
    // skid state set below.
    if (isPlayerAboard()) {
        setupEngineSound();
        m_engineState = 2;
        m_currentPitch = m_topPitch;
        m_engineStarting = true;
        // Lets UpdateNpcEngineSound play the loops even when no driver is seated.
        m_startCheck = true;
        if (isPlayerDriving() && SoundManager::GetInstance()->radioEnabled &&
            !ScriptManager::GetInstance()->IsCinematicPlaying())
            startVehicleRadio();
    }
    // A vehicle marked for delivery loses its marker, minimap entry and map points once its engine
    // starts.
    if (m_driveFlags & kDriveDeliveryMark) {
        SetMarker(-1);
        if (Minimap* minimap = GetHudMinimap()) minimap->RemoveObjectMarker(this);
        NativeMenuMgr::GetInstance()->RemoveMapPoints(this);
    }
    m_driveFlags |= kDriveEngineOn;
    m_freeTumble = 0;
    m_skid = 0.0f;
}

void Vehicle::StopEngine() {
    // The fire sound goes on, since a burning vehicle keeps burning with its engine off.
    StopEffects(false);
    if (IsAtRest() && isPlayerAboard())
        m_startCheck = false;
    else
        UpdateNpcEngineSound(0.0f);
    for (int32_t i = 0; i < m_wheelCount; ++i) {
        PooledNode* smoke = m_wheels[i].m_smokeNode;
        if (smoke && smoke->node) smoke->node->setVisible(false);
        if (m_wheels[i].m_skidTrail) SkidMarkManager::GetInstance()->CloseTrail(m_wheels[i].m_skidTrail);
        // The trail is closed first and then forgotten, so the next skid starts a new one.
        m_wheels[i].m_skidTrail = nullptr;
    }
    m_driveFlags &= ~uint32_t(kDriveEngineOn);
    m_driveInput[0] = m_driveInput[1] = 0.0f;
    m_steerAmount = 0.0f;
    m_lean = 0.0f;
}

void Vehicle::StopSounds() {
    SoundManager* sound = SoundManager::GetInstance();
    sound->stopEmitter(m_engineSound, 0.0f);
    sound->stopEmitter(m_engineSound2, 0.0f);
    // Engine value and flags are reset before the update, so a running engine's final input is the
    // idle pitch without load, unless a burnout is on.
    m_engineValue = 0.0f;
    m_skid = 0.0f;
    m_driveFlags &= ~uint32_t(kDriveThrottle | kDriveBrake);
    UpdateEngineSound();
}

void Vehicle::StopEffects(bool all) {
    SoundManager* sound = SoundManager::GetInstance();
    // Firing is tied to the driver in seat 0, so both the mounted weapon and the character are
    // told to stop.
    if (Character* driver = getOccupant(0)) {
        if (m_mountedWeapon) m_mountedWeapon->StopFireSound(GetPosition(), driver);
        driver->stopShooting();
    }
    if (isPlayerAboard()) {
        // Remembers what the player was listening to; startVehicleRadio resumes it the next time.
        // A negative station is not stored.
        if (sound->radioStation >= 0) m_radioStation = sound->radioStation;
        sound->stopEmitter(m_engineSound, 0.0f);
        sound->stopEmitter(m_engineSound2, 0.0f);
        m_shifting = false;
        m_engineStarting = false;
    } else {
        sound->stopEmitter(m_idleLoop, 1.0f);
        sound->stopEmitter(m_driveLoop, 1.0f);
    }
    // Set before the update, so that the controller sees the engine as off.
    m_engineState = 0;
    UpdateEngineSound();
    if (all) {
        sound->stopEmitter(m_fireSound, 0.0f);
        sound->resetEmitter(m_fireSound);
        m_fireSoundOn = false;
    }
    if (sound->isEmitterPlaying(m_siren)) {
        sound->stopEmitter(m_siren, 1.0f);
        // With the flag gone, updateLights also hides the light bar.
        m_driveFlags &= ~uint32_t(kDriveSiren);
    }
    for (EmitterHandle* h : {&m_engineSound, &m_engineSound2, &m_idleLoop, &m_driveLoop, &m_siren, &m_turretSound})
        sound->resetEmitter(*h);
    // The loops were stopped above, so their shares leave the common count here.
    if (m_idleCounted) --s_npcLoopsPlaying;
    if (m_driveCounted) --s_npcLoopsPlaying;
    m_idleCounted = m_driveCounted = false;
}

// --- the other vehicles' engine -------------------------------------------------------------------

void Vehicle::UpdateNpcEngineSound(float dt) {
    m_soundDt = dt;
    // Once the player has left, the layered sound is dropped and this two-loop engine takes over.
    if (m_engineSoundController && !isPlayerAboard()) releaseEngineSound();
    SoundManager* sound = SoundManager::GetInstance();
    // A loop that ended by itself (or was let go of) leaves the count.
    auto recount = [&](EmitterHandle& h, bool& counted) {
        // A paused loop still counts, because it can resume.
        if (counted && !sound->isEmitterPlaying(h) && !sound->isEmitterPaused(h)) {
            counted = false;
            --s_npcLoopsPlaying;
        }
    };
    recount(m_idleLoop, m_idleCounted);
    recount(m_driveLoop, m_driveCounted);
    auto stop = [&](EmitterHandle& h, bool& counted, float fade) {
        // A loop never started (most vehicles' every frame) has nothing to stop or count.
        if (h.IsEmpty() && !counted) return;
        if (sound->isEmitterPlaying(h) || sound->isEmitterPaused(h)) sound->stopEmitter(h, fade);
        sound->resetEmitter(h);
        if (counted) --s_npcLoopsPlaying;
        counted = false;
    };

    const Vehicle* playerVehicle = AsVehicle(PlayerVehicle());
    // While the player sits in a vehicle, the loops of all vehicles are muted unless that vehicle
    // has m_spawnByte2 set.
    const bool silenced = playerVehicle && GetPlayerObject() && playerVehicle->isPlayerAboard() && !playerVehicle->m_spawnByte2;
    Character* driver = getOccupant(0);
    if (m_idleLoopName.empty() || m_driveLoopName.empty() || silenced || !(driver || m_startCheck)) {
        stop(m_idleLoop, m_idleCounted, 0.5f);
        stop(m_driveLoop, m_driveCounted, 0.5f);
        // Zero makes the next run start with a full cycle.
        m_npcEngineCycle = 0;
        return;
    }
    const float g = sound->getInterfaceGroupGain();
    const float s = m_speed * 0.3f;
    // 1. The pitch.
    float base = 1.0f, part = 0.0f;
    if (s > 0.0f) {
        // The pitch rises up to 35% of top speed and then holds. With a top speed of 40 the limit
        // is 14; at speed 7, base is 1.1 and part 0.25, and from 14 on they are 1.7 and 0.5.
        const float limit = 0.35f * m_maxSpeed;
        const float v = std::min(m_speed, limit);
        base = 0.5f + 1.2f * ratio(v, limit);
        part = 0.5f * ratio(v, limit);
    }
    // 2. The variation over the cycle.
    m_npcEngineCycle -= int32_t(dt);
    if (m_npcEngineCycle <= 0) m_npcEngineCycle = kNpcCycleMs;
    const float clock = float(m_npcEngineCycle);
    // The clock counts down from 8000. The variation climbs from 0.658 to 1 at 1600, drops to 0
    // and follows a sine back to about 0.658, where the next cycle begins. The constant is that
    // sine's end value, so changing 1600 or 3500 needs a new one to keep the seam smooth.
    float variation = clock > 1600.0f ? 0.65793872f + 0.34206128f * (1.0f - (clock - 1600.0f) / 6400.0f)
                                      : std::sin((1600.0f - clock) / 3500.0f * kHalfPi);
    if (gearboxEntry().gearCount < 2) variation = 1.0f;
    const float pitch = base + part * variation;
    // 3. The fade-in.
    const bool idlePlays = sound->isEmitterPlaying(m_idleLoop), drivePlays = sound->isEmitterPlaying(m_driveLoop);
    // While neither loop plays, the fade is held at its full 2000 ms, so a new loop starts silent.
    // With 1500 ms left the volume is 0.25.
    if (!idlePlays && !drivePlays)
        m_npcEngineFade = kNpcFadeMs;
    else
        m_npcEngineFade = std::clamp(m_npcEngineFade - int32_t(dt), 0, kNpcFadeMs);
    float volume = 1.0f - float(m_npcEngineFade) / float(kNpcFadeMs);
    float gain = g;
    // A vehicle started without a driver or without seats skips the fade and plays at five times
    // the group gain.
    if ((!driver || m_seatCount == 0) && m_startCheck) {
        volume = 1.0f;
        gain = 5.0f * g;
        m_npcEngineFade = 0;
    }
    // 4. and 5. The loops, started at the vehicle, at most four while the player drives.
    const quarra::vector3d p = GetPosition();
    const float position[3] = {p.X, p.Y, p.Z};
    auto run = [&](EmitterHandle& h, bool& counted, const std::string& label, float loopGain, bool pitched) {
        if (!sound->isEmitterPlaying(h) && !sound->isEmitterPaused(h)) {
            // A loop refused by the cap is tried again on the next call, once others have ended.
            if (PlayerInSeatZero() && s_npcLoopsPlaying >= kNpcLoopCap) return;
            sound->resetEmitter(h);
            // Gives back an old share before the new loop is counted, so one loop never counts
            // twice.
            if (counted) --s_npcLoopsPlaying;
            sound->playEx(&h, label, position, true, 0.0f);
            counted = true;
            ++s_npcLoopsPlaying;
        } else {
            sound->setEmitterPosition(h, position);
        }
        if (pitched) sound->setEmitterPitch(h, pitch);
        sound->setEmitterGain(h, loopGain);
    };
    // Between standing still and a speed of about 3.3 both loops play. At speed 2, s is 0.6: the
    // idle loop keeps its gain and the drive loop gets 60% of it.
    if (s >= 1.0f) {
        stop(m_idleLoop, m_idleCounted, 0.0f);
        run(m_driveLoop, m_driveCounted, m_driveLoopName, gain * volume, true);
    } else if (s <= 0.0f) {
        stop(m_driveLoop, m_driveCounted, 0.0f);
        run(m_idleLoop, m_idleCounted, m_idleLoopName, gain * volume, true);
    } else {
        run(m_idleLoop, m_idleCounted, m_idleLoopName, gain * volume, false);
        run(m_driveLoop, m_driveCounted, m_driveLoopName, gain * s * volume, true);
    }
}

// --- radio and delivery mark ----------------------------------------------------------------------

void Vehicle::startVehicleRadio() {
    SoundManager* sound = SoundManager::GetInstance();
    if (!sound->radioEnabled) return;
    // The first use takes the station from the spawn data; afterwards m_radioStation holds
    // whatever StopEffects saved.
    if (!(m_driveFlags & kDriveRadioUsed)) {
        m_radioStation = m_spawnRadioStation;
        m_driveFlags |= kDriveRadioUsed;
    }
    sound->startRadio(m_radioStation);
    const bool banner = !ScriptManager::GetInstance()->IsCinematicPlaying();
    RecordStandInCall("hud radio station " + std::to_string(m_radioStation) + (banner ? " banner" : ""));
}

void Vehicle::setDeliveryMark(bool on) {
    m_driveFlags |= kDriveDeliveryMark;
    // The icon is set before the entries are added, because both are created from mapIcon.
    SetMapIcon(kDeliveryIcon);
    SetMarker(on ? kDeliveryMarker : -1);
    Minimap* minimap = GetHudMinimap();
    NativeMenuMgr* menus = NativeMenuMgr::GetInstance();
    if (on) {
        if (minimap) minimap->AddObjectMarker(this, mapIcon);
        // Checked first, so that marking a vehicle twice does not add a second map point.
        if (!menus->HasMapPoint(this)) menus->AddMapPoint(this, mapIcon);
    } else {
        if (minimap) minimap->RemoveObjectMarker(this);
        menus->RemoveMapPoints(this);
    }
}
