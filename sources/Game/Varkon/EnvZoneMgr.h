#pragma once
// Environment zones: boxes of the city, each with an ambient sound for the day and one for the
// night and the light zone that lights the city while the camera is inside. The manager finds
// every frame the zone around the camera (or the level's default zone), cross-fades the
// ambience of the zone just left into the new one's over the first 3000 units away from the old
// box, hands the new zone's light zone to the day cycle and switches the objects' lighting
// techniques to the zone's static flag.
#include "Game/World/LevelObject.h"
#include "IO/Audio/SoundManager.h"
#include "quarra/core/IRefCounted.h"
#include "quarra/core/Vector.h"
#include "quarra/core/Color.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class LightZone;
namespace quarra {
class ISceneNode;
class Tweakable;
} // namespace quarra

// The spawn record of an "EnvZone": the common record, then the zone's own fields.
struct EnvZoneData : LevelObjectData {
    // Colours 0, 1 and 2 (opaque black in the record reads as opaque white).
    quarra::color colors[3];
    std::string label, lightZoneName, altLightZoneName, unusedText;
    int32_t boxMax[3] = {}, boxMin[3] = {};
    std::string dayAmbience, nightAmbience;
    float wantedFactor = 1.0f;

    // Reads the common record and the zone's fields; a cut record leaves zeros and empty
    // strings in what did not come. True when the whole record came.
    bool Read(DataStream& stream);
};

class EnvZone : public LevelObject {
public:
    static const RttiRecord kTypeRecord;
    static constexpr int32_t kTypeId = 27;
    using Record = EnvZoneData;

    // Joins the manager's zones (when there is a manager).
    explicit EnvZone(bool deleteOnUnload);
    ~EnvZone() override;

    const RttiRecord* GetTypeRecord() const override { return &kTypeRecord; }
    // The common load, then the zone's fields; the light zones are looked up by name (an
    // unknown name leaves the pointer null).
    void Load(const EnvZoneData& record);
    // Leaves the manager's zones (the last zone takes its place), stops its ambience, then the
    // level object's unload (which may delete the zone).
    void Unload() override;
    // lightZone with post effects or without an alternative, else lightZoneNoPost.
    const LightZone* SelectLightZone(bool usePostEffects) const;
    // Inclusive on every face.
    bool Contains(const quarra::vector3d& p) const;
    // 0 inside the box.
    float DistanceTo(const quarra::vector3d& p) const;
    // The label for the time of day.
    const std::string& AmbienceFor(bool night) const { return night ? nightAmbience : dayAmbience; }

    quarra::vector3d boxMin{3.402823466e+38f, 3.402823466e+38f, 3.402823466e+38f};
    quarra::vector3d boxMax{-3.402823466e+38f, -3.402823466e+38f, -3.402823466e+38f};
    quarra::color colors[3];
    std::string dayAmbience, nightAmbience, playingAmbience;
    EmitterHandle ambienceEmitter;
    std::string label;
    const LightZone* lightZone = nullptr;
    const LightZone* lightZoneNoPost = nullptr;
    float wantedFactor = 1.0f;
};

class EnvZoneMgr {
public:
    static constexpr float kFadeDistance = 3000.0f;
    static constexpr float kStopFade = 0.2f;
    static constexpr const char* kSkyScene = "tarsa_lights.bdae";
    static constexpr const char* kDefaultZoneName = "EnvZoneDefault";

    // The process-wide instance from now on; makes the "EnvZone" page and takes the sky-light
    // scene (the day cycle's, when it has one, else loaded from tarsa_lights.bdae).
    EnvZoneMgr();
    ~EnvZoneMgr();
    EnvZoneMgr(const EnvZoneMgr&) = delete;
    EnvZoneMgr& operator=(const EnvZoneMgr&) = delete;

    static EnvZoneMgr* GetInstance();
    // The in-game state's manager: made (again) by its load, destroyed with the city.
    static EnvZoneMgr* Create();
    static void Destroy();

    // The frame's update with the camera's position (dtMs is not used).
    void Update(int32_t dtMs, const quarra::vector3d& camera);
    // The current zone's ambience, whatever the player sits in.
    void PlayCurrentAmbience();
    // The previous and the current zone's ambience stop.
    void StopAllAmbience();

    EnvZone* GetCurrentZone() const { return currentZone; }
    // The zone that holds wherever no box does (its name holds kDefaultZoneName), or null.
    EnvZone* GetDefaultZone() const { return defaultZone_; }
    // A zone named (loaded) or gone: the default zone is looked for here, at the changes of the
    // zone list, not by every frame's update outside the boxes.
    void ZoneLoaded(EnvZone* zone);
    void ZoneGone(EnvZone* zone);
    // Tests: a zone as the current one, nothing else changed.
    void SetCurrentZone(EnvZone* zone) { currentZone = zone; }

    // The page's values: night from nightStart to dayStart (hours).
    static int32_t transitionTimeInMs;
    static float nightStart, dayStart;
    // Logs every frame of a cross-fade: the camera's place and the sound output's frame count,
    // which place the fade in the output stream (off unless asked for, as the page's value).
    static bool logCrossFade;

    EnvZone* previousZone = nullptr;
    EnvZone* currentZone = nullptr;
    bool isNight = false;
    float previousStartGain = 0.0f;
    float currentStartGain = 0.0f;
    // The gains the last update gave the new and the old zone's ambience.
    float newGain = 1.0f, oldGain = 0.0f;
    quarra::RefPtr<quarra::ISceneNode> skyLightScene;
    std::vector<EnvZone*> zones;

    // Starting and stopping a zone's ambience (the vehicle check: not while the player sits in
    // a vehicle whose ambience flag is clear). The sound starts at the gain given, the one the
    // cross-fade has for it where the camera is.
    void StartAmbience(EnvZone* zone, bool vehicleCheck, float gain = 1.0f);
    void StopAmbience(EnvZone* zone);

private:
    bool IsNightNow() const;
    void ChangeZone(EnvZone* candidate, bool night, const quarra::vector3d& camera);
    // The current zone's gain at the camera while the previous zone's sound, another, fades out.
    float FadingInGain(const quarra::vector3d& camera, bool night) const;
    // The new zone's gain that far out of the previous zone's box, rising from its start to full.
    float RisingGain(float distance) const;

    std::unique_ptr<quarra::Tweakable> page_;
    EnvZone* defaultZone_ = nullptr;
};

// The vehicle's ambience flag: whether the zones' ambience plays while the player sits in it.
// A vehicle with its own seat animations has it; one without suspends the ambience on entry.
bool VehicleHasAmbience(const class Vehicle* vehicle);

// 1 when the current zone's light zone is static (the objects take their two-light
// techniques), else 0.
int32_t GetCurrentZoneMultilightLevel();
