#pragma once
// The game clock and the outdoor lighting. The clock counts milliseconds of game time, twenty
// times faster than real time, and divides the day into dawn, day, dusk and night after the
// lengths of the sky-light scene's four clips. Once a frame the lighting update drives from the
// time of day the main light and the light that fades the previous phase out, the sky-light
// scene that carries the sun and moon, the sky box, the fog, cube-map, specular, water and
// lightmap parameters, the bloom and character values, the irradiance set and the cars'
// reflection map, from the light zone in force (a script's, else the environment zone's).
//
// One per process, made on first use; game thread only.
#include "Core/Updatable.h"
#include "Game/Render/CustomSkyBoxSceneNode.h"
#include "Game/Lights/LightsManager.h"
#include "Game/Varkon/CharacterShading.h"

#include "quarra/core/Matrix4.h"
#include "quarra/core/IRefCounted.h"
#include "quarra/core/Vector.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quarra {
class CBillboardSceneNode;
class CLightSceneNode;
class CSceneManager;
class IClipTimelineController;
class ISceneNode;
class ISceneNodeRegistrar;
class Tweakable;
} // namespace quarra

enum DayPhase : int32_t { Dawn = 0, Day = 1, Dusk = 2, Night = 3 };

// The phase table: starts and lengths in milliseconds of the day (lengths 1 and starts 0 until
// an update with a sky-light scene computes them), and the hour at which dawn begins.
struct DayPhaseTable {
    int32_t dawnStart = 0, dawnLength = 1;
    int32_t dayStart = 0, dayLength = 1;
    int32_t duskStart = 0, duskLength = 1;
    int32_t nightStart = 0, nightLength = 1;
};
extern DayPhaseTable g_dayPhases;
extern float g_dayStartTime;
// The night's cube-map colour factor at its height.
constexpr float cubeMapColorFactorMax = 1.5f;

// The lightmap vector (tint red, green, blue, boost) and the two lightmap weights the lighting
// update leaves for the renderers.
extern float g_lightmapVector[4];
extern float g_lightmapWeights[2];
// Set while the car-rental and the weapon-shop menus show their lit scenes.
extern bool g_carShopLighting;
extern bool g_gunShopLighting;
// The water tweak's specular factor.
extern float g_waterSpecularFactor;

class DayTime : public Updatable {
public:
    static DayTime* GetInstance();
    // Whether GetInstance made the object.
    static bool Exists();

    ~DayTime() override;

    // The frame: the phase table from the sky-light scene, the clock advanced by min(ms, 100)
    // × 20 × speed unless stopped, then the lighting update.
    void Update(double ms) override;
    // The per-frame lighting from the clock, the phases and the light zone in force (also while
    // the clock stands).
    void UpdateLighting();

    // The clock at (hour mod 24):(minute mod 60); negative values wrap into the day.
    void SetTime(int32_t hour, int32_t minute);
    int32_t GetHour() const;
    int32_t GetMinute() const;
    float GetHourFloat() const;
    // Sets the hour and keeps the minute.
    void SetHour(int32_t hour) { SetTime(hour, GetMinute()); }
    // Between the start of dawn and the start of night.
    bool IsDaylight() const;
    // From the day's start to the night's start (the population's day limits).
    bool IsDay() const;
    // A night's sleep: by day to the same share of the night, by night to the same share of the
    // day, ten minutes past the hour.
    void Sleep();
    // The next full hour.
    void AddHour();

    // A script's light zone (by name; null when there is none of that name) and forced key
    // (-1: by time); reset gives the environment zone back.
    void SetLightZone(const std::string& name, int32_t key);
    void ResetLightZone();
    // The zone the lighting update evaluates: the script's, else the environment zone's.
    const LightZone* GetLightZone() const { return scriptLightZone ? scriptLightZone : envLightZone; }
    // Called at every environment-zone change: the zone, and the first time the sky-light scene
    // (its lights other than the sun, moon and ambient ones kept for rendering, its sun and moon
    // dummies carrying the holders).
    void AttachSkyScene(quarra::ISceneNode* root, const LightZone* zone);
    // Lets the sky-light scene and the sky box go (the in-game state's end: its world goes
    // with them).
    void DetachSkyScene();
    // The environment zone's light zone as the in-game load selects it.
    void SelectEnvLightZone(const LightZone* zone) { envLightZone = zone; }
    void AddExtraLight(quarra::ISceneNode* node);
    void ClearExtraLights();
    // The light pass: the main light (with a sun dummy), the fading light (with a moon dummy),
    // the sky-light scene's lights and the extra lights.
    void RegisterLights(quarra::ISceneNodeRegistrar* sceneManager);
    // The nodes that hang in the scene (lights, holders, glows, lens flare, sky box), made
    // once a scene manager exists; the in-game load calls it, Update too.
    void CreateNodes(quarra::CSceneManager* sceneManager);
    // The lens flare ("./lensflare.bdae" under the active camera, layer -2) and the sun's and
    // moon's glows; once until DetachSkyScene.
    void CreateSkyNodes(quarra::CSceneManager* sceneManager);
    // The sky box over "./skybox_skinned.bdae" (an empty sky without it) with its sun and moon,
    // in the world and handed to the game scene manager to render; once.
    void CreateSkyBox(quarra::CSceneManager* sceneManager);

    // A glow billboard (2048 × 2048, white, layer -1, shown) 1000 units from the camera along
    // the holder's direction, drawn with the sky's "Ndt" technique and the texture, a child of
    // the active camera (when there is one; PlaceSkyBody takes it there later otherwise).
    static quarra::RefPtr<quarra::CBillboardSceneNode> CreateGlow(quarra::CSceneManager* sceneManager,
                                                                  quarra::ISceneNode* holder, const char* texture);
    // Places a body 1000 units from the camera along its holder's dummy, its glow with it and,
    // for the sun, the lens flare's elements on the line from the view's centre through it;
    // nothing while the holder hangs on no dummy. Any of body, glow and flare may be null.
    void PlaceSkyBody(quarra::CSceneManager* sceneManager, SkyBodyNode* body, quarra::ISceneNode* holder,
                      quarra::ISceneNode* glow, quarra::ISceneNode* flare);
    // Billboards at half size while the cinematic camera looks, whole again after.
    void ScaleBillboardsForCinematic(quarra::CSceneManager* sceneManager, bool cinematic);

    // The "Daytweak" page (made once; the in-game state's start and end).
    void CreateDebugPage();
    void DestroyDebugPage();
    quarra::Tweakable* GetDebugPage() const { return debugPage_.get(); }

    // Writes the cycle's current lighting settings to the shaders again (post effects switched).
    void ReapplySettings();
    int32_t GetReapplyCount() const { return reapplied_; }

    // The night level, which level objects take as their least sun-occlusion factor.
    float GetMinOcclusion() const { return nightLevel; }
    void SetMinOcclusion(float value) { nightLevel = value; }

    // Sun visibility and glare (the lighting update's last steps).
    // The moon's alpha at the millisecond of the day.
    float MoonAlpha(int64_t t) const;
    // One step of the visibility fade: the frame time counted down, a change of visibility
    // starting a fade; the fade factor k (1 when no fade runs).
    float StepVisibility(bool visible, int32_t frameMs);
    // The glow factor and the lens flare's alpha byte at an angle (degrees) to the body and an
    // elevation e (0 to 1).
    float GlowFactor(float angle) const;
    int32_t FlareAlpha(float angle, float elevation) const;

    // --- fields other code reads and writes ---------------------------------------------------
    float nightLevel = 0.0f;
    DayPhase phase = Dawn;
    int64_t clockMs = 27000000;
    int64_t previousClockMs = 26999999;
    int64_t lastAdvanceMs = 0;
    int64_t lastDtMs = 0;
    float speed = 1.0f;
    bool clockStopped = false;
    bool phaseChanged = false;
    bool cinematicBillboardsScaled = false;
    bool tweakTime = false;
    float time = 0.0f;
    float lightmapTransitionLength = 1.0f;
    float lightmapDawnStart = 4.5f, lightmapDayStart = 9.5f, lightmapDuskStart = 14.0f, lightmapNightStart = 19.0f;

    // Glare and glow settings.
    int32_t hideFadeMs = 140;
    int32_t revealFadeMs = 140;
    int32_t moonFadeOutStart = 7200000;
    int32_t moonFadeOutEnd = 10800000;
    int32_t moonFadeOutLength = 3600000;
    int32_t moonFadeInStart = 64800000;
    int32_t moonFadeInLength = 3600000;
    float sunGlowMinAngle = 10.0f, sunGlowMaxAngle = 90.0f;
    float lensFlareMinAngle = 5.0f, lensFlareMaxAngle = 40.0f, lensFlareMaxScale = 1.0f;
    float flareOffsets[4] = {0.0f, 100.0f, 200.0f, 350.0f};
    float sunIntensityMinAngle = 20.0f, sunIntensityMaxAngle = 50.0f;
    float sunIntensityColor[3] = {0.106f, 0.082f, 0.075f};
    float sunDarkeningColor[3] = {0.0f, 0.078f, 0.078f};
    bool sunVisible = false;
    bool previousSunVisible = false;
    int32_t visibilityFadeMs = 0;
    int32_t visibilityTestCounter = 0;

    float skyboxIntensityFactor = 1.3f;
    float skyboxMtColorBlend = 0.4f, skyboxMbColorBlend = 0.6f, skyboxBColorBlend = 0.6f;
    float sunGlare = 0.0f;
    bool dayReflectionMap = false;

    quarra::color savedDiffuse{0, 0, 0, 0}, savedAmbient{0, 0, 0, 0}, savedSpecular{0, 0, 0, 0};
    quarra::color carShopDiffuse{25, 25, 25, 255}, carShopAmbient{204, 204, 204, 255};
    quarra::color gunShopDiffuse{204, 204, 204, 255}, gunShopAmbient{255, 255, 255, 255};
    quarra::matrix4 shopLightTransform;

    quarra::RefPtr<quarra::CLightSceneNode> mainLight;
    quarra::RefPtr<quarra::CLightSceneNode> fadingLight;
    quarra::RefPtr<quarra::ISceneNode> sunHolder, moonHolder;
    // The glow billboards and the lens flare (null until made; the flare without its file).
    quarra::RefPtr<quarra::CBillboardSceneNode> sunGlow, moonGlow;
    quarra::RefPtr<quarra::ISceneNode> lensFlare;
    quarra::RefPtr<quarra::ISceneNode> skyLightScene;
    quarra::ISceneNode* sunDummy = nullptr;
    quarra::ISceneNode* moonDummy = nullptr;
    // The sky-light scene's clip timeline (the first animator's), null without one.
    quarra::RefPtr<quarra::IClipTimelineController> skyTimeline;
    // The sky box (null until CreateSkyBox).
    quarra::RefPtr<CustomSkyBoxSceneNode> skyBox;
    const LightZone* envLightZone = nullptr;
    const LightZone* scriptLightZone = nullptr;
    int32_t scriptLightKey = -1;
    std::vector<quarra::ISceneNode*> sceneLights;
    std::vector<quarra::RefPtr<quarra::ISceneNode>> extraLights;

    // The last values of the zone: the post-effect values and the character record.
    float postEffectValues[10] = {};
    CharacterSpecRecord characterSpec;
    // The character values as the shaders got them.
    charactershading::DayShading shading;
    // Set while a world preset of an enclosed area is active.
    bool areaFlag = false;

    // Debug page values nothing else reads.
    float skyboxOffsetZ = -110.0f;
    float neonStartShowing = 18.0f, neonStartHiding = 5.0f, neonDuration = 1.0f;


private:
    DayTime();
    void RecomputePhases();
    void FreezeMainLight();
    void UpdateLightmaps(const LightZone* zone, int64_t t);

    int32_t reapplied_ = 0;
    bool nodesMade_ = false;
    bool skyNodesMade_ = false;
    std::unique_ptr<quarra::Tweakable> debugPage_;
};
