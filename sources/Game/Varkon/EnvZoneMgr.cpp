/*
 * Follows which zone box holds the camera and steers ambience, sky light and multilight level from
 * it. Zones add themselves to the manager's list when built and leave it on unload or deletion, so
 * its pointers do not outlive them. Update picks a candidate, ChangeZone makes it current and the
 * old one previous, and the camera's distance to the old box then sets both gains. The
 * playingAmbience names tell whether two zones share a sound, and so whether the old emitter may
 * be stopped.
 */
#include "Game/Varkon/EnvZoneMgr.h"

#include "Core/Application.h"
#include "Core/GameQueries.h"
#include "Core/PerformanceProfile.h"
#include "Core/tweak/TweakRegistry.h"
#include "Game/Lights/LightsManager.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/States/GS3DStuff.h"
#include "Game/Varkon/DayTime.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/ObjectTypeRegistry.h"
#include "Game/World/RecordInput.h"
#include "StateMachine/StateMachine.h"
#include "kzf/console/Console.h"
#include "quarra/debugger/Tweakable.h"
#include "quarra/scene/ISceneNode.h"
#include "sonra/SonraEngine.h"

#include <algorithm>
#include <cmath>

constinit const RttiRecord EnvZone::kTypeRecord = {kRttiMagic, &LevelObject::kTypeRecord, "EnvZone"};

int32_t EnvZoneMgr::transitionTimeInMs = 4000;
float EnvZoneMgr::nightStart = 18.0f;
float EnvZoneMgr::dayStart = 5.0f;
bool EnvZoneMgr::logCrossFade = false;

namespace {

const ObjectTypeAutoReg g_envZoneType(EnvZone::kTypeId, "EnvZone", CreateObjectOf<EnvZone>, CreateObjectFromStream<EnvZone>);

EnvZoneMgr* g_envZoneMgr = nullptr;
std::unique_ptr<EnvZoneMgr> g_ownedEnvZoneMgr;

// The page's colours, kept with it: nothing in the zones reads them.
bool g_overrideColors = false;
float g_topBottomRatio = 40.0f;
float g_pageColours[3][3] = {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}};

// Four integers, alpha first and red last.
template <class In>
quarra::color ReadColour(In& in) {
    // The values go through an array because C++ leaves open the order in which call arguments are
    // evaluated, so four reads inside the call could be mixed up. Reading 255, 10, 20, 30 builds
    // the colour from 30, 20, 10, 255.
    int32_t v[4];
    for (int32_t& x : v) x = in.Int();
    return quarra::color(uint8_t(v[3]), uint8_t(v[2]), uint8_t(v[1]), uint8_t(v[0]));
}

bool IsOpaqueBlack(const quarra::color& c) {
    return c.R == 0 && c.G == 0 && c.B == 0 && c.A == 255;
}

// Both bits of the in-vehicle mask of the player's state flags.
constexpr uint32_t kInVehicleMask = 0x800100u;

bool PlayerSitsWithoutAmbience() {
    const Player* player = Player::GetCurrent();
    // Both bits must be set: 0x100 alone does not count as sitting. With both set and a null
    // vehicle the result is true, as VehicleHasAmbience gives false for null.
    return player && (player->m_stateFlags & kInVehicleMask) == kInVehicleMask &&
           !VehicleHasAmbience(player->m_currentVehicle);
}

} // namespace

bool VehicleHasAmbience(const Vehicle* vehicle) {
    return vehicle && vehicle->m_animationSetIndex >= 0;
}

int32_t GetCurrentZoneMultilightLevel() {
    const EnvZoneMgr* manager = EnvZoneMgr::GetInstance();
    const EnvZone* zone = manager ? manager->currentZone : nullptr;
    return zone && zone->lightZone && zone->lightZone->isStatic ? 1 : 0;
}

// --- the record ------------------------------------------------------------------------------------

bool EnvZoneData::Read(DataStream& stream) {
    return record_input::ReadWith(stream, [this](auto& in) {
        // The reads follow the record's layout, so their order is part of the format: colour 2
        // comes first, colour 0 near the end, and the box's maximum before its minimum.
        record_input::ReadCommon(*this, in);
        colors[2] = ReadColour(in);
        in.String(label);
        in.String(lightZoneName);
        in.String(altLightZoneName);
        colors[1] = ReadColour(in);
        in.String(unusedText);
        for (int32_t& v : boxMax) v = in.Int();
        for (int32_t& v : boxMin) v = in.Int();
        in.String(dayAmbience);
        in.String(nightAmbience);
        colors[0] = ReadColour(in);
        wantedFactor = in.Float();
    });
}

// --- the zone --------------------------------------------------------------------------------------

EnvZone::EnvZone(bool deleteOnUnload) : LevelObject(deleteOnUnload) {
    // The box is still inverted here, minimum above maximum, so Contains is false until Load fills
    // it in. Load does not add the zone, so one built without a manager stays out of the list.
    if (EnvZoneMgr* manager = EnvZoneMgr::GetInstance()) manager->zones.push_back(this);
}

EnvZone::~EnvZone() {
    // A zone deleted without its unload (a test's, the manager's end) leaves no pointer behind.
    if (EnvZoneMgr* manager = EnvZoneMgr::GetInstance()) {
        std::erase(manager->zones, this);
        if (manager->currentZone == this) manager->currentZone = nullptr;
        if (manager->previousZone == this) manager->previousZone = nullptr;
        manager->ZoneGone(this);
    }
}

void EnvZone::Load(const EnvZoneData& record) {
    LevelObject::Load(record);
    for (int i = 0; i < 3; ++i) colors[i] = IsOpaqueBlack(record.colors[i]) ? quarra::color(255, 255, 255, 255) : record.colors[i];
    label = record.label;
    LightsManager* lights = LightsManager::GetInstance();
    lightZone = lights->FindZone(record.lightZoneName);
    lightZoneNoPost = lights->FindZone(record.altLightZoneName);
    boxMax = quarra::vector3d(float(record.boxMax[0]), float(record.boxMax[1]), float(record.boxMax[2]));
    boxMin = quarra::vector3d(float(record.boxMin[0]), float(record.boxMin[1]), float(record.boxMin[2]));
    dayAmbience = record.dayAmbience;
    // An empty night label takes the day's, so the two names match and Update does not restart the
    // sound at dusk and dawn.
    nightAmbience = record.nightAmbience.empty() ? record.dayAmbience : record.nightAmbience;
    wantedFactor = record.wantedFactor;
    if (EnvZoneMgr* manager = EnvZoneMgr::GetInstance()) manager->ZoneLoaded(this);
}

void EnvZone::Unload() {
    if (EnvZoneMgr* manager = EnvZoneMgr::GetInstance()) {
        std::vector<EnvZone*>& zones = manager->zones;
        auto it = std::find(zones.begin(), zones.end(), this);
        // Swapping with the last entry avoids shifting the rest but changes the list's order, and
        // where boxes overlap Update takes the first match in that order.
        if (it != zones.end()) {
            *it = zones.back();
            zones.pop_back();
        }
        manager->StopAmbience(this);
        if (manager->currentZone == this) manager->currentZone = nullptr;
        if (manager->previousZone == this) manager->previousZone = nullptr;
        manager->ZoneGone(this);
    }
    // Must stay last: the base may delete the zone, after which no member can be touched.
    LevelObject::Unload();
}

const LightZone* EnvZone::SelectLightZone(bool usePostEffects) const {
    return usePostEffects || !lightZoneNoPost ? lightZone : lightZoneNoPost;
}

bool EnvZone::Contains(const quarra::vector3d& p) const {
    return p.X >= boxMin.X && p.X <= boxMax.X && p.Y >= boxMin.Y && p.Y <= boxMax.Y && p.Z >= boxMin.Z && p.Z <= boxMax.Z;
}

float EnvZone::DistanceTo(const quarra::vector3d& p) const {
    // Per axis this is the gap below the box, the gap above it, or 0 between the faces. For a box
    // from 0 to 100 on each axis, the point (103, -4, 50) gives 3, 4 and 0, so a distance of 5.
    const double dx = std::max({double(boxMin.X) - p.X, 0.0, double(p.X) - boxMax.X});
    const double dy = std::max({double(boxMin.Y) - p.Y, 0.0, double(p.Y) - boxMax.Y});
    const double dz = std::max({double(boxMin.Z) - p.Z, 0.0, double(p.Z) - boxMax.Z});
    return float(std::sqrt(dx * dx + dy * dy + dz * dz));
}

// --- the manager -----------------------------------------------------------------------------------

EnvZoneMgr::EnvZoneMgr() {
    g_envZoneMgr = this;
    page_ = std::make_unique<quarra::Tweakable>("EnvZone");
    page_->AddInt("transitionTimeInMs", &transitionTimeInMs);
    page_->AddFloat("nightStart", &nightStart);
    page_->AddFloat("dayStart", &dayStart);
    page_->AddBool("overrideColors", &g_overrideColors);
    page_->AddFloat("topBottomRatio", &g_topBottomRatio);
    static const char* const kColours[3] = {"top", "middle", "bottom"};
    static const char* const kChannels[3] = {".r", ".g", ".b"};
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 3; ++c)
            page_->AddFloat((std::string(kColours[i]) + kChannels[c]).c_str(), &g_pageColours[i][c]);
    page_->AddBool("logCrossFade", &logCrossFade);
    TweakRegistry::ApplyOnCreation(*page_);
    // The day cycle keeps the one it was given first, for as long as the process runs: a scene
    // loaded again for it would never be attached.
    DayTime* day = DayTime::Exists() ? DayTime::GetInstance() : nullptr;
    skyLightScene = day && day->skyLightScene ? day->skyLightScene : Application::LoadScene(kSkyScene, true);
}

EnvZoneMgr::~EnvZoneMgr() {
    // Leaving the city silences its ambience (not at the process's end, past the sound manager).
    if (SoundManager::Exists()) StopAllAmbience();
    previousZone = currentZone = nullptr;
    zones.clear();
    // A manager constructed since may have taken the pointer over, and it must keep it.
    if (g_envZoneMgr == this) g_envZoneMgr = nullptr;
}

EnvZoneMgr* EnvZoneMgr::GetInstance() {
    return g_envZoneMgr;
}

EnvZoneMgr* EnvZoneMgr::Create() {
    // The old manager goes first, so its destructor stops its ambience and clears the pointer
    // before the new constructor sets it. The old list of zones is not carried over.
    g_ownedEnvZoneMgr.reset();
    g_ownedEnvZoneMgr = std::make_unique<EnvZoneMgr>();
    return g_ownedEnvZoneMgr.get();
}

void EnvZoneMgr::Destroy() {
    g_ownedEnvZoneMgr.reset();
}

void EnvZoneMgr::ZoneLoaded(EnvZone* zone) {
    kzf::Println("EnvZone: %s over (%.0f, %.0f, %.0f) - (%.0f, %.0f, %.0f)", zone->name.c_str(), zone->boxMin.X, zone->boxMin.Y,
                 zone->boxMin.Z, zone->boxMax.X, zone->boxMax.Y, zone->boxMax.Z);
    // A substring match, so a name such as EnvZoneDefault_2 counts too; the first zone to match
    // keeps the role until ZoneGone.
    if (!defaultZone_ && zone->name.find(kDefaultZoneName) != std::string::npos) defaultZone_ = zone;
}

void EnvZoneMgr::ZoneGone(EnvZone* zone) {
    if (zone != defaultZone_) return;
    // Another zone of the name, if the level has one, takes over.
    defaultZone_ = nullptr;
    for (EnvZone* other : zones)
        if (other != zone && other->name.find(kDefaultZoneName) != std::string::npos) {
            defaultZone_ = other;
            break;
        }
}

bool EnvZoneMgr::IsNightNow() const {
    const float hour = DayTime::GetInstance()->GetHourFloat();
    // Night wraps past midnight, hence the or: with 18 and 5, hours 23.5 and 4.9 are night and 5.0
    // is day. With nightStart below dayStart every hour would count as night.
    return hour >= nightStart || hour < dayStart;
}

void EnvZoneMgr::StartAmbience(EnvZone* zone, bool vehicleCheck, float gain) {
    if (!zone) return;
    if (!IsGameplayInteractive() && !ScriptManager::GetInstance()->IsCinematicPlaying()) return;
    const std::string& wanted = zone->AmbienceFor(IsNightNow());
    SoundManager* sound = SoundManager::GetInstance();
    if (wanted.empty() || sound->isEmitterPlaying(zone->ambienceEmitter)) return;
    // Recorded before the next two returns, so the zone has its sound's name even while the menu
    // or the vehicle keeps it silent; ChangeZone and Update compare these names.
    zone->playingAmbience = wanted;
    if (GetStateStackFlags().mainMenuOverCity) return;
    if (vehicleCheck && PlayerSitsWithoutAmbience()) return;
    sound->playAtGain(&zone->ambienceEmitter, wanted, nullptr, true, 0.0f, gain);
}

void EnvZoneMgr::StopAmbience(EnvZone* zone) {
    if (!zone) return;
    SoundManager* sound = SoundManager::GetInstance();
    if (!zone->playingAmbience.empty() &&
        (sound->isEmitterPlaying(zone->ambienceEmitter) || sound->isEmitterPaused(zone->ambienceEmitter)))
        sound->stopEmitter(zone->ambienceEmitter, kStopFade);
    // The handle is reset even when nothing was playing, while playingAmbience keeps its name.
    // Update's day and night switch calls StartAmbience right after this, and that returns early
    // for a handle that still counts as playing.
    sound->resetEmitter(zone->ambienceEmitter);
}

void EnvZoneMgr::PlayCurrentAmbience() {
    StartAmbience(currentZone, false);
}

void EnvZoneMgr::StopAllAmbience() {
    StopAmbience(previousZone);
    StopAmbience(currentZone);
}

void EnvZoneMgr::ChangeZone(EnvZone* candidate, bool night, const quarra::vector3d& camera) {
    SoundManager* sound = SoundManager::GetInstance();
    // Read before the zones shift, so the old sound fades from the gain it has now. Left at 0.4 in
    // the middle of an earlier fade, it is at 0.2 when the camera is 1500 units out.
    previousStartGain = currentZone ? sound->getEmitterGain(currentZone->ambienceEmitter) : 0.0f;
    // Makes room for the zone being left, so that no third sound lingers. With equal names the two
    // may share one emitter, and stopping it would silence both.
    if (previousZone && currentZone && previousZone->playingAmbience != currentZone->playingAmbience)
        StopAmbience(previousZone);
    previousZone = currentZone;
    currentZone = candidate;
    // A neighbour with the same sound for this time of day takes the playing emitter over, so
    // the sound goes on without a break.
    if (previousZone && previousZone->AmbienceFor(night) == candidate->AmbienceFor(night)) {
        candidate->ambienceEmitter = previousZone->ambienceEmitter;
        candidate->playingAmbience = previousZone->playingAmbience;
    }
    // After a takeover this is the running sound's gain, so RisingGain goes on from there; a zone
    // with no playing emitter starts from 0.
    currentStartGain = sound->isEmitterPlaying(candidate->ambienceEmitter) ? sound->getEmitterGain(candidate->ambienceEmitter) : 0.0f;
    // FadingInGain reads previousZone, currentZone and currentStartGain, so all three must be set
    // by now.
    StartAmbience(candidate, true, FadingInGain(camera, night));
    kzf::Println("EnvZone: %s at (%.0f, %.0f, %.0f) (ambience %s, light zone %s)", candidate->name.c_str(), camera.X, camera.Y, camera.Z,
                 candidate->AmbienceFor(night).empty() ? "none" : candidate->AmbienceFor(night).c_str(),
                 candidate->lightZone ? candidate->lightZone->name.c_str() : "unknown");
    // A zone whose light zones the lights manager does not know keeps the lighting and the
    // techniques as they are.
    const PerformanceProfile* profile = GetPerformanceProfile();
    if (const LightZone* light = candidate->SelectLightZone(profile && profile->usePostEffects))
        DayTime::GetInstance()->AttachSkyScene(skyLightScene.get(), light);
    if (candidate->lightZone) GameObjectManager::GetInstance()->ApplyMultilightToAll(candidate->lightZone->isStatic ? 1 : 0);
}

float EnvZoneMgr::FadingInGain(const quarra::vector3d& camera, bool night) const {
    if (!previousZone || !currentZone || previousZone->playingAmbience == currentZone->AmbienceFor(night)) return 1.0f;
    const float d = previousZone->DistanceTo(camera);
    return d < kFadeDistance ? RisingGain(d) : 1.0f;
}

float EnvZoneMgr::RisingGain(float distance) const {
    // Linear from currentStartGain at the box's face to 1 at kFadeDistance: from 0.2, a distance
    // of 1500 gives 0.2 + 0.5 * 0.8 = 0.6. Callers pass only distances below kFadeDistance.
    return currentStartGain + distance / kFadeDistance * (1.0f - currentStartGain);
}

void EnvZoneMgr::Update(int32_t, const quarra::vector3d& camera) {
    // 1. The zone around the camera, or the default zone.
    EnvZone* candidate = nullptr;
    // The current zone is kept while it still holds the camera, so overlapping boxes do not make
    // the zones flip back and forth. With no matching box and no default zone, the current zone
    // stays as well.
    if (!currentZone || !currentZone->Contains(camera)) {
        for (EnvZone* zone : zones)
            if (zone->Contains(camera)) {
                candidate = zone;
                break;
            }
        if (!candidate) candidate = defaultZone_;
    }
    // 2. The time of day.
    const bool night = IsNightNow();
    // 3. A new zone.
    if (candidate && candidate != currentZone) ChangeZone(candidate, night, camera);
    // 4. The cross-fade over the first kFadeDistance units away from the old box.
    SoundManager* sound = SoundManager::GetInstance();
    newGain = 1.0f;
    oldGain = 0.0f;
    if (previousZone) {
        // Distance rather than time moves the fade, so a camera that stops holds the mix. At 750
        // units, with start gains of 0 and 1, the new sound is at 0.25 and the old at 0.75.
        const float d = previousZone->DistanceTo(camera);
        if (d < kFadeDistance) {
            newGain = RisingGain(d);
            oldGain = previousStartGain - d / kFadeDistance * previousStartGain;
        } else {
            // Equal names can mean a shared emitter, which must go on for the current zone.
            if (!currentZone || previousZone->playingAmbience != currentZone->playingAmbience) StopAmbience(previousZone);
            previousZone = nullptr;
        }
    }
    // 5. The current zone's sound.
    if (!currentZone) return;
    if (IsInMapMode()) {
        StopAmbience(currentZone);
    } else if (!sound->isEmitterPlaying(currentZone->ambienceEmitter) && !sound->isEmitterPaused(currentZone->ambienceEmitter)) {
        const Player* player = Player::GetCurrent();
        // The vehicle is judged here, so StartAmbience is told to skip its own check. Being tried
        // again on each frame without a playing or paused emitter, a sound held back earlier can
        // start later.
        if (player && (!player->m_currentVehicle || VehicleHasAmbience(player->m_currentVehicle)))
            StartAmbience(currentZone, false, FadingInGain(camera, night));
    }
    if (previousZone && previousZone->playingAmbience != currentZone->playingAmbience) {
        sound->setEmitterGain(previousZone->ambienceEmitter, oldGain);
        sound->setEmitterGain(currentZone->ambienceEmitter, newGain);
        if (logCrossFade) {
            const long long output = static_cast<long long>(sonra::SonraEngine::GetInstance()->GetFramesOut());
            kzf::Println("EnvZone: cross-fade from %s to %s at (%.1f, %.1f, %.1f), output frame %lld", previousZone->name.c_str(),
                         currentZone->name.c_str(), camera.X, camera.Y, camera.Z, output);
        }
    } else if (previousZone) {
        // Both zones have the same sound, perhaps on one emitter, so the gain must not follow the
        // fade.
        sound->setEmitterGain(previousZone->ambienceEmitter, 1.0f);
        sound->setEmitterGain(currentZone->ambienceEmitter, 1.0f);
    } else {
        sound->setEmitterGain(currentZone->ambienceEmitter, newGain);
    }
    // Reached only with a current zone; without one, a change of the time of day stays pending.
    // The restart takes the fade's gain, so a switch in mid-fade does not jump to full.
    if (night != isNight) {
        isNight = night;
        if (currentZone->dayAmbience != currentZone->nightAmbience) {
            StopAmbience(currentZone);
            StartAmbience(currentZone, true, FadingInGain(camera, night));
        }
    }
}
