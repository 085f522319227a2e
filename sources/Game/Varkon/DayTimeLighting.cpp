// The day cycle's per-frame lighting: phases, main and fading light, the sky-light scene, fog,
// cube map, specular, water and lightmap parameters, the zone's post-effect and character
// values, and the sun's visibility and glare.
#include "Game/Varkon/DayTime.h"

#include "Core/Application.h"
#include "Game/PostEffects/PostEffects.h"
#include "Core/PerformanceProfile.h"
#include "Game/Camera/CameraManager.h"
#include "Game/Render/CStreamTextureManager.h"
#include "Game/Render/SunOcclusionManager.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/World/LevelObject.h"
#include "kzf/debugger/Profiler.h"

#include "quarra/IDevice.h"
#include "quarra/gui/ITimelineController.h"
#include "quarra/irradiance/CIrradianceManager.h"
#include "quarra/scene/CLightSceneNode.h"
#include "quarra/scene/ICameraSceneNode.h"
#include "quarra/video/CGlobalMaterialParameterManager.h"
#include "quarra/video/CProgrammableGLDriver.h"
#include "quarra/video/EShaderParameterType.h"

#include <algorithm>
#include <cmath>
#include <utility>

using quarra::color;
using quarra::colorf;
using quarra::vector3d;

namespace {

// The length of a day in milliseconds: 24 × 60 × 60 × 1000. Clock values are reduced by it, and it
// is added to times after midnight that still belong to the night.
constexpr int64_t kDayMs = 86400000;
constexpr uint16_t kNoParameter = 0xffff;
constexpr int32_t kCinematicCameraKind = 6;
constexpr float kDegreesPerRadian = 57.2957763671875f;

// Null while there is no video driver. The setters below test for that, so a lighting update
// without a driver leaves the shader values alone.
quarra::CGlobalMaterialParameterManager* Globals() {
    quarra::IVideoDriver* driver = Application::GetVideoDriver();
    return driver ? driver->getGlobalMaterialParameterManager() : nullptr;
}

// The parameter of that name, registered with the value type when no shader has yet.
uint16_t Parameter(quarra::CGlobalMaterialParameterManager* globals, const char* name, uint8_t valueType) {
    const uint16_t id = globals->getParameterID(name);
    // Registering on a miss lets a value be written before any shader asks for it. Registration
    // can still yield kNoParameter, which is why each setter tests the id again before writing.
    return id != kNoParameter ? id : globals->addParameter(name, quarra::ESPT_CONSTANT, valueType, 1, 255);
}

void SetFloat(const char* name, float value) {
    if (auto* g = Globals())
        if (const uint16_t id = Parameter(g, name, quarra::ESPVT_FLOAT); id != kNoParameter) g->setParameterFloat(id, 0, value);
}

void SetFloat2(const char* name, float a, float b) {
    if (auto* g = Globals())
        if (const uint16_t id = Parameter(g, name, quarra::ESPVT_FLOAT2); id != kNoParameter)
            g->setParameterFloat2(id, 0, quarra::TVector2<float>(a, b));
}

// A shader that reads the colour first registers it as its vec4: the colour goes in as four floats.
void SetColorf(const char* name, const colorf& value) {
    if (auto* g = Globals())
        if (const uint16_t id = Parameter(g, name, quarra::ESPVT_COLORF); id != kNoParameter)
            if (!g->setParameterColorf(id, 0, value))
                g->setParameterFloat4(id, 0, quarra::vector4d(value.R, value.G, value.B, value.A));
}

colorf ToColorf(const color& c) {
    return colorf(c.R / 255.0f, c.G / 255.0f, c.B / 255.0f, c.A / 255.0f);
}

// Truncates and does not clamp: 0.5 gives 127. The value has to lie between 0 and 1 to fit the
// byte.
uint8_t ToByte(float v) {
    return uint8_t(int32_t(v * 255.0f));
}

color Packed(const colorf& c) {
    return color(ToByte(c.R), ToByte(c.G), ToByte(c.B), ToByte(c.A));
}

float Clamp01(float v) {
    return v > 1.0f ? 1.0f : v < 0.0f ? 0.0f : v;
}

// The remainder of a negative number is negative in C++, so the day is added back: a clock of -1
// becomes 86399999, the last millisecond of the day. The phase tests rely on a result from 0 to
// 86399999.
int64_t DayMs(int64_t clock) {
    const int64_t r = clock % kDayMs;
    return r < 0 ? r + kDayMs : r;
}

// The irradiance manager belongs to the programmable GL driver; with another driver, or none, the
// cast gives null and nothing happens.
void SetIrradianceSet(int32_t set) {
    if (auto* driver = dynamic_cast<quarra::CProgrammableGLDriver*>(Application::GetVideoDriver()))
        if (quarra::CIrradianceManager* irradiance = driver->getIrradianceManager()) irradiance->setLayer(set);
}

// A colour channel scaled by the fade: truncated, capped at 255.
uint8_t Faded(uint8_t channel, float fade) {
    const int32_t v = int32_t(float(channel) * fade);
    return uint8_t(std::clamp(v, 0, 255));
}

} // namespace

// Keeps the outgoing phase's light so that the fading light can carry it while the main light
// takes on the new one. It has to run before the main light is rewritten in the same update,
// otherwise the new colours would be saved and the change would show as a jump. Step 10 scales the
// saved colours down.
void DayTime::FreezeMainLight() {
    const quarra::CLight* light = mainLight->getLight();
    if (!light) return;
    savedDiffuse = Packed(light->DiffuseColor);
    savedAmbient = Packed(light->AmbientColor);
    savedSpecular = Packed(light->SpecularColor);
    fadingLight->setAbsoluteTransformation(mainLight->getAbsoluteTransformation());
    if (quarra::CLight* fading = fadingLight->getLight()) fading->Type = light->Type;
}

// With the defaults the moon is full until 02:00, fades out by 03:00, is absent by day and fades
// in from 18:00 to 19:00. At 02:30 (9000000) it is 1 - 1800000 / 3600000 = 0.5. Before 02:00 the
// formula exceeds 1 (3 at midnight) and relies on the final clamp.
float DayTime::MoonAlpha(int64_t t) const {
    float a = t < moonFadeOutEnd ? 1.0f - float(t - moonFadeOutStart) / float(moonFadeOutLength) : 0.0f;
    if (t > moonFadeInStart) a = float(t - moonFadeInStart) / float(moonFadeInLength);
    return Clamp01(a);
}

// The countdown comes before the test for a change, so a new fade starts at its full length. With
// 140 ms, a reveal starts at 0 and has reached 0.25 after 35 ms; a hide starts at 1 and falls. A
// change in mid-fade starts the other fade from its beginning.
float DayTime::StepVisibility(bool visible, int32_t frameMs) {
    if (visibilityFadeMs >= 1) visibilityFadeMs -= frameMs;
    sunVisible = visible;
    if (sunVisible != previousSunVisible) {
        visibilityFadeMs = sunVisible ? revealFadeMs : hideFadeMs;
        previousSunVisible = sunVisible;
    }
    // 1 means that no fade runs, not that the body is visible: a body hidden for long gives 1 too,
    // so the caller must also look at sunVisible. Leaving here also avoids a division by zero when
    // a fade length is set to 0.
    if (visibilityFadeMs <= 0) return 1.0f;
    return sunVisible ? 1.0f - float(visibilityFadeMs) / float(revealFadeMs) : float(visibilityFadeMs) / float(hideFadeMs);
}

// Falls in a straight line from 1 at the least angle to 0 at the greatest: with 10 and 90 degrees,
// 50 gives 0.5. Beyond the greatest angle it turns negative, so callers test the angle against
// sunGlowMaxAngle first.
float DayTime::GlowFactor(float angle) const {
    if (angle <= sunGlowMinAngle) return 1.0f;
    return 1.0f - (angle - sunGlowMinAngle) / (sunGlowMaxAngle - sunGlowMinAngle);
}

// Example with the defaults: 22.5 degrees lies halfway between 5 and 40 and gives 0.5; an
// elevation of 0.75 halves that to 0.25, and the result is truncated to 63.
int32_t DayTime::FlareAlpha(float angle, float e) const {
    float f;
    if (angle >= lensFlareMaxAngle)
        f = 0.0f;
    else if (angle <= lensFlareMinAngle)
        f = 1.0f;
    else
        f = (1.0f - (angle - lensFlareMinAngle) / (lensFlareMaxAngle - lensFlareMinAngle)) * lensFlareMaxScale;
    // A low body loses its flare: nothing below an elevation of 0.5, then a rise from 0 to the
    // full value at 1, without a jump at either end.
    if (e < 1.0f) f = e < 0.5f ? 0.0f : f * (e - 0.5f) * 2.0f;
    return int32_t(f * 255.0f);
}

// The phase is settled first, because the fade, the clip, the choice of sun or moon, the zone's
// light and the static lightmaps all depend on it. The lights must have been made before the first
// call: mainLight is dereferenced here and both lights in FreezeMainLight.
void DayTime::UpdateLighting() {
    const int64_t t = DayMs(clockMs);
    // With the table's initial values (starts 0, lengths 1) every time but millisecond 0 falls
    // through to Night.
    const DayPhaseTable& p = g_dayPhases;
    const DayPhase before = phase;

    // 1-2. The phase.
    SkyColorRecord sky;
    CubeMapRecord cube;
    // The ranges include their start and exclude their end, so a boundary belongs to the later
    // phase. Night has no test of its own: it runs past midnight, and it also takes any gap the
    // other three leave.
    if (t >= p.dawnStart && t < int64_t(p.dawnStart) + p.dawnLength) {
        if (phase != Dawn) {
            // The main light still holds the night's colours here, since step 8 has not run yet;
            // they fade out during dawn.
            FreezeMainLight();
            SetIrradianceSet(0);
            SetFloat("cubeMapColorFactor", 0.0f);
            phase = Dawn;
        }
    } else if (t >= p.dayStart && t < int64_t(p.dayStart) + p.dayLength) {
        if (phase != Day) {
            SetFloat("cubeMapColorFactor", 0.0f);
            SetIrradianceSet(0);
            phase = Day;
        }
    } else if (t >= p.duskStart && t < int64_t(p.duskStart) + p.duskLength) {
        if (phase != Dusk) {
            SetFloat("cubeMapColorFactor", 0.0f);
            SetIrradianceSet(0);
            phase = Dusk;
        }
    } else {
        // Times after midnight are moved one day on so that they lie behind the night's start.
        // With a night from 20:00 lasting ten hours, 01:00 becomes 90000000, which is 18000000
        // after the start, and f is 0.5.
        const int64_t tn = t < p.nightStart ? t + kDayMs : t;
        const int64_t length = p.nightLength > 0 ? p.nightLength : 1;
        const float f = float(((tn - p.nightStart + length) % length)) / float(length);
        if (phase != Night) {
            FreezeMainLight();
            SetIrradianceSet(1);
            phase = Night;
        }
        // Rises over the first tenth of the night and falls over the last: f = 0.05 and f = 0.95
        // both give 0.5, hence a factor of 0.75. It meets 0 at both ends, the value the other
        // phases write once on entry, while the night writes its factor at every update.
        const float ramp = f < 0.1f ? 10.0f * f : f > 0.9f ? 1.0f - 10.0f * (f - 0.9f) : 1.0f;
        SetFloat("cubeMapColorFactor", cubeMapColorFactorMax * ramp);
    }

    // 3. The zone's sky and cube map.
    const LightZone* zone = GetLightZone();
    if (zone) {
        zone->EvaluateSky(t, &sky, scriptLightKey);
        zone->EvaluateCubeMap(t, &cube, scriptLightKey);
        SetColorf("cubeMapMinRef", ToColorf(cube.minRef));
        SetColorf("cubeMapMaxRef", ToColorf(cube.maxRef));
        SetFloat("cubeMapFresnelPower", cube.fresnelPower);
        SetFloat("cubeMapGlareFactor", cube.glareFactor);
    }
    // 4-5.
    phaseChanged = phase != before;
    if (skyBox) skyBox->setNight(phase == Night);
    // Written with or without a zone; without one the fog comes from the record's initial values.
    SetColorf("FogColor", ToColorf(sky.colors[10]));
    SetFloat2("FogStartEnd", sky.fogStart, sky.fogEnd);

    // 6-12 need the sky-light scene and a zone: without either the lights, the zone's values
    // and the water keep what they had.
    quarra::CLight* light = mainLight->getLight();
    if (skyLightScene && zone && light) {
        kzf::ProfileScope scope("dyn light");
        // 6. The sky-light animation.
        static const char* const kClips[4] = {"dawn", "day", "dusk", "night"};
        // The main light's share of its colours; the fading light gets the rest. Dawn brings it up
        // over the first two thirds of its length, night over the first hundredth: a night of
        // 36000000 ms needs 360000, six minutes of game time. Day and dusk, and the night after
        // midnight, keep 1.
        float fade = 1.0f;
        if (phase == Dawn) fade = Clamp01(float(t - p.dawnStart) / (float(p.dawnLength) / 1.5f));
        if (phase == Night && t >= p.nightStart) fade = Clamp01(float(t - p.nightStart) / (float(p.nightLength) / 100.0f));
        // These arrays and the clip names are indexed by the phase, so their order must follow the
        // DayPhase values.
        const int32_t starts[4] = {p.dawnStart, p.dayStart, p.duskStart, p.nightStart};
        const int32_t lengths[4] = {p.dawnLength, p.dayLength, p.duskLength, p.nightLength};
        // The night's hours after midnight are moved on by a day, as in the phase test; otherwise
        // the difference would be negative and the clip time would lie before the clip.
        const int64_t into = phase == Night && t < p.nightStart ? t + kDayMs - p.nightStart : t - starts[phase];
        const float frac = float(into) / float(lengths[phase] > 0 ? lengths[phase] : 1);
        if (skyTimeline) {
            const int32_t clip = skyTimeline->setClipByName(kClips[phase]);
            if (clip >= 0) {
                const int32_t start = int32_t(skyTimeline->getClipStart(clip));
                const int32_t length = int32_t(skyTimeline->getClipLength(clip));
                // The speed is zero because the clock alone sets the position. A clip starting at
                // 1000 with length 3000 stands at 2500 when half the phase has passed.
                skyTimeline->setSpeed(0.0f);
                skyTimeline->setTime(float(start + int32_t(float(length) * frac)));
            }
        }
        if (skyBox) skyBox->setTimeOfDay(t);
        // This local hides the member of the same name: it is a node of the sky-light scene, while
        // this->moonGlow below is the billboard.
        quarra::ISceneNode* moonGlow = skyLightScene->findNodeByUID("sunny-light").get();
        quarra::ISceneNode* bodyLight = phase == Night ? skyLightScene->findNodeByUID("moon-light").get() : nullptr;
        // Stands in at night too when the scene has no moon light.
        if (!bodyLight) bodyLight = skyLightScene->findNodeByUID("sun-light").get();

        // 7-8. The main light.
        light->Type = bodyLight ? quarra::ELT_DIRECTIONAL : quarra::ELT_AMBIENT;
        // Shop lighting replaces the diffuse and ambient colours and the transform; the car shop
        // wins if both flags are set. The specular colour keeps its last value meanwhile. The
        // direction and the zone's ambient colour further down are skipped, or they would
        // overwrite the shop's.
        const bool shop = g_carShopLighting || g_gunShopLighting;
        if (g_carShopLighting || g_gunShopLighting) {
            light->DiffuseColor = ToColorf(g_carShopLighting ? carShopDiffuse : gunShopDiffuse);
            light->AmbientColor = ToColorf(g_carShopLighting ? carShopAmbient : gunShopAmbient);
            mainLight->setAbsoluteTransformation(shopLightTransform);
        } else if (!zone->isStatic) {
            // A static zone skips this and keeps the main light's diffuse and specular colours;
            // its ambient colour still comes from EvaluateKey. The fade scales red, green and blue
            // but not alpha.
            color diffuse, specular, specColor;
            float extra[3];
            zone->EvaluateLight(phase == Night ? 1 : 0, t, &diffuse, &specular, &specColor, extra, scriptLightKey);
            const color d(Faded(diffuse.R, fade), Faded(diffuse.G, fade), Faded(diffuse.B, fade), diffuse.A);
            const color s(Faded(specular.R, fade), Faded(specular.G, fade), Faded(specular.B, fade), specular.A);
            light->DiffuseColor = ToColorf(d);
            light->SpecularColor = ToColorf(s);
            SetColorf("SpecColor", ToColorf(specColor));
        }
        if (bodyLight && !shop && bodyLight->getParent()) {
            // The direction runs from the world origin to the parent's position and becomes the
            // matrix's third axis. A position at the origin is not normalised, as it has no
            // direction.
            vector3d direction = bodyLight->getParent()->getAbsolutePosition();
            if (direction.getLengthSQ() > 0.0f) direction.normalize();
            quarra::matrix4 m;
            m.makeIdentity();
            m[8] = direction.X;
            m[9] = direction.Y;
            m[10] = direction.Z;
            m.setDefinitelyIdentityMatrix(false);
            mainLight->setAbsoluteTransformation(m);
        }

        // 9. The zone's values at the glare of the last update.
        color ambient;
        // The glare is computed only in step 12, so this uses the one left by an earlier update.
        // The call also fills the ambient colour that the water averages and the lightmap vector
        // that step 13 writes, so it has to stay ahead of both.
        zone->EvaluateKey(t, &ambient, g_lightmapVector, postEffectValues, &characterSpec, sunGlare, scriptLightKey);
        if (!shop) light->AmbientColor = ToColorf(ambient);
        if (PostEffects* effects = PostEffects::GetInstance()) effects->SetZoneValues(postEffectValues);
        shading.characterSpecFactor = characterSpec.characterSpecFactor;
        shading.characterGlossiness = characterSpec.characterGlossiness;
        shading.cameraSpecFactor = characterSpec.cameraSpecFactor;
        shading.cameraSpecGlossiness = characterSpec.cameraSpecGlossiness;
        shading.yawOffset = characterSpec.cameraSpecYawOffset;
        shading.pitchOffset = characterSpec.cameraSpecPitchOffset;
        const color& c = characterSpec.cameraSpecColor;
        shading.cameraSpecColor[0] = c.R;
        shading.cameraSpecColor[1] = c.G;
        shading.cameraSpecColor[2] = c.B;
        shading.cameraSpecColor[3] = c.A;
        charactershading::ApplyDayShading(Globals(), shading, CameraManager::GetInstance()->GetDirection());

        // 10. The fading light.
        if (!zone->isStatic)
            if (quarra::CLight* fading = fadingLight->getLight()) {
                // The counterpart of the main light's fade: a saved 200 at a fade of 0.25 gives
                // 150, or about 0.59. At a fade of 1 the light is black.
                auto channel = [fade](uint8_t v) {
                    const int32_t x = int32_t(float(v) * (1.0f - fade));
                    return x >= 255 ? 1.0f : float(x) / 255.0f;
                };
                fading->DiffuseColor = colorf(channel(savedDiffuse.R), channel(savedDiffuse.G), channel(savedDiffuse.B), 1.0f);
                fading->SpecularColor =
                    colorf(channel(savedSpecular.R), channel(savedSpecular.G), channel(savedSpecular.B), 1.0f);
                // No ambient part here, because the main light already carries the zone's whole
                // ambient colour and a second one would be added to it.
                fading->AmbientColor = colorf(0, 0, 0, 0);
            }

        // 11. Water.
        const PerformanceProfile* profile = GetPerformanceProfile();
        if (profile && profile->useHDWaterShaders) {
            const float a = float(double(light->AmbientColor.R + light->AmbientColor.G + light->AmbientColor.B) * 0.3333);
            SetColorf("WaterAverageAmbient", colorf(a, a, a, 1.0f));
            SetColorf("WaterSpecColor",
                      colorf(light->SpecularColor.R * g_waterSpecularFactor, light->SpecularColor.G * g_waterSpecularFactor,
                             light->SpecularColor.B * g_waterSpecularFactor, 1.0f));
        }

        // 12. The bodies, glows and flare placed; the glows stay hidden, the flare and the
        // scene's glow nodes show when they are in view.
        quarra::IDevice* device = Application::GetDevice();
        quarra::CSceneManager* scene = device ? device->getSceneManager() : nullptr;
        // Both are hidden first and shown again below only when in view, so each path that skips
        // the glare leaves them hidden.
        if (moonGlow) moonGlow->setVisible(false);
        if (bodyLight) bodyLight->setVisible(false);
        const float moonAlpha = MoonAlpha(t);
        PlaceSkyBody(scene, skyBox ? skyBox->moonBody.get() : nullptr, moonHolder.get(), this->moonGlow.get(), nullptr);
        PlaceSkyBody(scene, skyBox ? skyBox->sunBody.get() : nullptr, sunHolder.get(), sunGlow.get(), lensFlare.get());
        for (quarra::ISceneNode* node : {static_cast<quarra::ISceneNode*>(sunGlow.get()),
                                         static_cast<quarra::ISceneNode*>(this->moonGlow.get()), lensFlare.get()})
            if (node) node->setVisible(false);
        if (skyBox && skyBox->moonBody) SetObjectAlpha(skyBox->moonBody.get(), moonAlpha);
        // One body is tested at a time: the moon while it has any alpha, the sun otherwise. During
        // the moon's hours sunVisible and the fade therefore describe the moon.
        quarra::ISceneNode* dummy = moonAlpha > 0.0f ? moonDummy : sunDummy;
        quarra::ICameraSceneNode* camera = CameraManager::GetInstance()->GetActiveCameraNode();
        float sunFactor[4] = {0, 0, 0, 0};
        if (dummy && camera) {
            // Brought to a length of 1000, so the limits on Z below are heights of the direction:
            // 80 is about 4.6 degrees above the horizon, -10 about 0.6 below it.
            vector3d v = dummy->getAbsolutePosition();
            if (v.getLengthSQ() > 0.0f) v.normalize();
            v *= 1000.0f;
            const vector3d eye = camera->getAbsolutePosition();
            vector3d view = camera->getTarget() - eye;
            if (view.getLengthSQ() > 0.0f) view.normalize();
            // Starts from the last result, which stands when there is no current player and in the
            // updates between two ray tests.
            bool visible = sunVisible;
            if (Player::GetCurrent()) {
                // The ray is cast at every fourth count (3, 7, 11 and so on), so a change can show
                // up to three updates late.
                if ((++visibilityTestCounter & 3) == 3) {
                    if (v.Z < -10.0f) {
                        visible = false;
                    } else {
                        vector3d delta = v * 20.0f;
                        visible = LevelObject::TestRay(Player::GetCurrent(), eye, delta, true, true, true, true, nullptr,
                                                       nullptr, nullptr, nullptr) == 1;
                    }
                }
            }
            // Must run in each update that has a body and a camera, also between ray tests, or a
            // running fade would stand still.
            const float k = StepVisibility(visible, int32_t(lastDtMs));
            // A hidden body still passes while its fade runs; without the second test the glow
            // would vanish at once.
            if (!zone->isStatic && (sunVisible || visibilityFadeMs > 0)) {
                const float e = v.Z >= 80.0f ? 1.0f : v.Z > 0.0f ? v.Z / 80.0f : 0.0f;
                vector3d dir = v;
                dir.normalize();
                // Rounding can push the product of two unit vectors just past 1, where acos gives
                // no number; the clamp prevents that.
                const float angle = std::acos(std::clamp(dir.dotProduct(view), -1.0f, 1.0f)) * kDegreesPerRadian;
                if (bodyLight && moonAlpha <= 0.0f && angle < sunGlowMaxAngle) {
                    const float g = GlowFactor(angle);
                    // Read by EvaluateKey in the next update.
                    sunGlare = k * g;
                    SetObjectAlpha(bodyLight, k * g * e);
                    bodyLight->setVisible(true);
                    if (lensFlare) {
                        // The clamp matters when lensFlareMaxScale is set above 1: the value could
                        // then pass 255 and wrap in the byte.
                        const uint8_t alpha = uint8_t(std::clamp(FlareAlpha(angle, e), 0, 255));
                        SetNodeVertexColor(lensFlare.get(), color(alpha, alpha, alpha, 255));
                        lensFlare->setVisible(true);
                    }
                    ScaleBillboardsForCinematic(scene, CameraManager::GetInstance()->GetActiveKind() == kCinematicCameraKind);
                } else {
                    sunGlare = 0.0f;
                    if (moonGlow && moonAlpha > 0.0f && angle < sunGlowMaxAngle) {
                        SetObjectAlpha(moonGlow, k * GlowFactor(angle) * moonAlpha);
                        moonGlow->setVisible(true);
                    }
                }
                // In the moon's hours the body light was hidden above and not shown again, so this
                // holds for the sun alone.
                if (bodyLight && bodyLight->isTrulyVisible()) {
                    float i = angle > sunIntensityMaxAngle   ? 0.0f
                              : angle <= sunIntensityMinAngle ? 1.0f
                                                              : 1.0f - (angle - sunIntensityMinAngle) /
                                                                           (sunIntensityMaxAngle - sunIntensityMinAngle);
                    // At 35 degrees i is 0.5, which gives red 0.053, green 0.002 and blue -0.0015:
                    // a channel may be negative where the darkening colour is the stronger one.
                    // The fourth value is 1 whenever the sun shows, even with i at 0.
                    for (int j = 0; j < 3; ++j) sunFactor[j] = (sunIntensityColor[j] - sunDarkeningColor[j]) * i;
                    sunFactor[3] = 1.0f;
                }
            }
        }
        SetColorf("sunFactor", colorf(sunFactor[0], sunFactor[1], sunFactor[2], sunFactor[3]));
    }

    // 13. The lightmaps.
    if (zone) UpdateLightmaps(zone, t);
    SetFloat("lmboost", g_lightmapVector[3]);

    // 14. The sky box: the bodies along their dummies' directions, the dome coloured by how far
    // the view turns from the sun.
    if (skyBox) {
        // Straight up, which leaves no horizontal part once Z is cleared: without a sun dummy and
        // sun body, a stays 0.
        vector3d body(0, 0, 1);
        for (auto [dummy, node] : {std::pair{moonDummy, skyBox->moonBody.get()}, std::pair{sunDummy, skyBox->sunBody.get()}}) {
            if (!dummy || !node) continue;
            vector3d d = dummy->getAbsolutePosition();
            if (d.getLengthSQ() > 0.0f) d.normalize();
            node->direction = d * 1000.0f;
            if (node == skyBox->sunBody.get()) body = node->direction;
        }
        float a = 0.0f;
        if (quarra::ICameraSceneNode* camera = CameraManager::GetInstance()->GetActiveCameraNode()) {
            vector3d view = camera->getTarget() - camera->getAbsolutePosition();
            // Only the turn around the vertical counts, not how high the camera looks. With the
            // factor at 1.3, 90 degrees from the sun gives 0.65, and from about 138.5 degrees on
            // the value is capped at 1.
            view.Z = 0.0f;
            body.Z = 0.0f;
            if (view.getLengthSQ() > 0.0f && body.getLengthSQ() > 0.0f) {
                view.normalize();
                body.normalize();
                a = std::acos(std::clamp(view.dotProduct(body), -1.0f, 1.0f)) * kDegreesPerRadian / 180.0f *
                    skyboxIntensityFactor;
                a = Clamp01(a);
            }
        }
        skyBox->setSkyColors(sky, a, skyboxMtColorBlend, skyboxMbColorBlend, skyboxBColorBlend);
        skyBox->setFarCityColors(&sky.colors[8]);
    }
}

// Chooses the lightmap set and blends it in over the one before. The limits are the lightmap hours
// of this class, not the phase table, so the sets may change at other times than the phases.
void DayTime::UpdateLightmaps(const LightZone* zone, int64_t t) {
    int32_t index;
    if (zone->isStatic) {
        g_lightmapWeights[0] = 1.0f;
        index = phase == Night ? 1 : 0;
    } else {
        const float h = float(t);
        const float D = lightmapDawnStart * 3600000.0f, Y = lightmapDayStart * 3600000.0f;
        const float K = lightmapDuskStart * 3600000.0f, N = lightmapNightStart * 3600000.0f;
        // The transition length is in minutes of game time, the four starts in hours. The default
        // of 1 gives 60000 ms, three seconds of real time at normal speed.
        const float L = lightmapTransitionLength * 60000.0f;
        const bool day = h > D && h < N;
        // The cars' reflection map is switched only when the time crosses the dawn or night limit,
        // not at every update.
        if (day != dayReflectionMap) {
            dayReflectionMap = day;
            Vehicle::ChangeCarEnvMap(!day);
        }
        SunOcclusionManager* occlusion = SunOcclusionManager::GetInstance();
        // Before dawn the night set, blended in the evening before, stands alone; midnight starts
        // no new transition.
        if (h < D) {
            g_lightmapWeights[0] = 1.0f;
            g_lightmapWeights[1] = 0.0f;
            nightLevel = 1.0f;
            occlusion->SetCurrentSet(2);
            index = 3;
        } else {
            // The start of the set in force, from which the blend is measured.
            float s;
            if (h >= N) {
                occlusion->SetCurrentSet(2);
                index = 3;
                s = N;
            } else if (h >= K) {
                nightLevel = 0.2f;
                occlusion->SetCurrentSet(2);
                index = 2;
                s = K;
            } else if (h >= Y) {
                nightLevel = 0.2f;
                occlusion->SetCurrentSet(1);
                index = 1;
                s = Y;
            } else {
                occlusion->SetCurrentSet(0);
                index = 0;
                s = D;
            }
            // The new set's weight: 30 seconds of game time after 14:00, with a transition of one
            // minute, it is 30000 / 60000 = 0.5, and the old set has the other half.
            const float w = h - s > L ? 1.0f : (h - s) / L;
            g_lightmapWeights[0] = w;
            g_lightmapWeights[1] = 1.0f - w;
            // The night level follows the blend at the two ends of the night: from 0.2 up to 1
            // after the night's start and back down after dawn's, passing 0.6 halfway. It needs w,
            // so it cannot be set in the branches above as for day and dusk.
            if (h >= N) nightLevel = 0.2f + 0.8f * w;
            if (h >= D && h < Y) nightLevel = 1.0f - 0.8f * w;
        }
    }
    if (CStreamTextureManager* streams = CStreamTextureManager::GetInstance())
        streams->setLightmapVariant(index, g_lightmapWeights[1]);
    // In a zone that is not static the two weights add up to 1, so the two tints add up to the
    // zone's tint and the brightness holds through the blend.
    SetColorf("lmpercentage0", colorf(g_lightmapVector[0] * g_lightmapWeights[0], g_lightmapVector[1] * g_lightmapWeights[0],
                                      g_lightmapVector[2] * g_lightmapWeights[0], 1.0f));
    SetColorf("lmpercentage1", colorf(g_lightmapVector[0] * g_lightmapWeights[1], g_lightmapVector[1] * g_lightmapWeights[1],
                                      g_lightmapVector[2] * g_lightmapWeights[1], 1.0f));
}
