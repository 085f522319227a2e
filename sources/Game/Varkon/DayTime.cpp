// The game clock, its phases, the sky-light scene and the "Daytweak" page; the lighting update
// is in DayTimeLighting.cpp.
#include "Game/Varkon/DayTime.h"

#include "Core/Application.h"
#include "Game/Camera/CameraManager.h"
#include "Game/Render/CCustomSceneManager.h"
#include "Game/States/GS3DStuff.h"
#include "kzf/debugger/Profiler.h"

#include "quarra/IDevice.h"
#include "quarra/debugger/Tweakable.h"
#include "quarra/gui/ITimelineController.h"
#include "quarra/scene/CBillboardSceneNode.h"
#include "quarra/scene/CEmptySceneNode.h"
#include "quarra/scene/ICameraSceneNode.h"
#include "quarra/video/CMaterial.h"
#include "quarra/scene/CLightSceneNode.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/scene/ISceneNodeAnimator.h"

#include <atomic>
#include <cstring>
#include <string>

// Starts and lengths of the four phases in game milliseconds. RecomputePhases rewrites them on
// each Update while a sky-light scene with a timeline is attached.
DayPhaseTable g_dayPhases;
// In hours; RecomputePhases turns it into the start of dawn.
float g_dayStartTime = 3.0f;
float g_lightmapVector[4] = {1.0f, 1.0f, 1.0f, 0.0f};
float g_lightmapWeights[2] = {1.0f, 0.0f};
bool g_carShopLighting = false;
bool g_gunShopLighting = false;
float g_waterSpecularFactor = 0.8f;

namespace {

constexpr int64_t kDayMs = 86400000;
constexpr int64_t kHourMs = 3600000;
constexpr int32_t kCinematicCameraKind = 6;
// Set once the instance has been built, so that Exists can answer without building it as
// GetInstance would.
std::atomic<bool> g_made{false};

// The clock may run past one day or be negative, and % keeps the sign in C++: -3600000 (one hour
// before midnight) becomes 82800000, which is 23:00.
int64_t DayMs(int64_t clock) {
    const int64_t r = clock % kDayMs;
    return r < 0 ? r + kDayMs : r;
}

// Brings a value into 0..range-1, negative ones included: Wrap(-1, 24) is 23. The range must not
// be zero.
int32_t Wrap(int32_t value, int32_t range) {
    const int32_t r = value % range;
    return r < 0 ? r + range : r;
}

// The lights of a subtree, depth first.
void CollectLights(quarra::ISceneNode* node, std::vector<quarra::ISceneNode*>& out) {
    if (!node) return;
    if (node->getType() == quarra::ESNT_LIGHT) out.push_back(node);
    // The walk goes on below a light too, so lights nested under other lights are found.
    for (quarra::ISceneNode* child : node->getChildren()) CollectLights(child, out);
}

bool NameHas(const quarra::ISceneNode* node, const char* piece) {
    const char* name = node->getName();
    // A node without a name matches nothing; strstr must not be given null.
    return name && std::strstr(name, piece);
}

quarra::CSceneManager* SceneManager() {
    quarra::IDevice* device = Application::GetDevice();
    return device ? device->getSceneManager() : nullptr;
}

} // namespace

DayTime* DayTime::GetInstance() {
    static DayTime instance;
    g_made.store(true, std::memory_order_release);
    return &instance;
}

bool DayTime::Exists() {
    return g_made.load(std::memory_order_acquire);
}

DayTime::DayTime() {
    // A start time stored before the first GetInstance call is overwritten here.
    g_dayStartTime = 3.0f;
    shopLightTransform.makeIdentity();
    shopLightTransform[8] = -0.41891786f;
    shopLightTransform[9] = -0.50154579f;
    shopLightTransform[10] = 0.75694102f;
    // makeIdentity marks the matrix as a known identity. With three elements changed the mark has
    // to go, or matrix code relying on it could ignore them.
    shopLightTransform.setDefinitelyIdentityMatrix(false);
    // The lights exist from the start so that the lighting update always has them; they join
    // the scene with CreateNodes.
    mainLight = quarra::RefPtr<quarra::CLightSceneNode>(new quarra::CLightSceneNode());
    fadingLight = quarra::RefPtr<quarra::CLightSceneNode>(new quarra::CLightSceneNode());
    sunHolder = quarra::RefPtr<quarra::ISceneNode>(new quarra::CEmptySceneNode(-1));
    moonHolder = quarra::RefPtr<quarra::ISceneNode>(new quarra::CEmptySceneNode(-1));
}

DayTime::~DayTime() = default;

// Update calls this every frame, so both parts have their own guard: the sky nodes are made once
// per world, the two lights join the root once in the life of the instance.
void DayTime::CreateNodes(quarra::CSceneManager* sceneManager) {
    if (!sceneManager || !sceneManager->getRootSceneNode()) return;
    // The flare and the glows go with a world's end (DetachSkyScene): the next world makes them
    // again.
    CreateSkyNodes(sceneManager);
    // This test must stay behind CreateSkyNodes: once the lights are in, an earlier return would
    // leave the next world without flare and glows.
    if (nodesMade_) return;
    nodesMade_ = true;
    quarra::ISceneNode* root = sceneManager->getRootSceneNode();
    root->addChild(mainLight.get());
    root->addChild(fadingLight.get());
}

void DayTime::CreateSkyNodes(quarra::CSceneManager* sceneManager) {
    if (skyNodesMade_ || !sceneManager) return;
    // Set before loading, so a flare file that fails to load is not tried again on every frame,
    // only after DetachSkyScene has cleared the flag.
    skyNodesMade_ = true;
    quarra::ICameraSceneNode* camera = sceneManager->getActiveCamera();
    if (quarra::RefPtr<quarra::ISceneNode> flare = Application::LoadScene("./lensflare.bdae", false)) {
        lensFlare = flare->findNodeByName("lensFlare");
        if (lensFlare) {
            lensFlare->setRotation(quarra::quaternion());
            // The flare leaves the scene it was loaded with. Without an active camera it stays
            // unparented until PlaceSkyBody hangs it up.
            if (camera) camera->addChild(lensFlare.get());
            else if (lensFlare->getParent()) lensFlare->getParent()->removeChild(lensFlare.get());
            lensFlare->setRenderingLayer(-2);
        }
    }
    sunGlow = CreateGlow(sceneManager, sunHolder.get(), "./add-glow.tga");
    moonGlow = CreateGlow(sceneManager, moonHolder.get(), "./add-glow-moon.tga");
}

quarra::RefPtr<quarra::CBillboardSceneNode> DayTime::CreateGlow(quarra::CSceneManager* sceneManager, quarra::ISceneNode* holder,
                                                                const char* texture) {
    if (!sceneManager || !holder) return nullptr;
    quarra::vector3d place = holder->getPosition();
    // The glow starts 1000 units out in the holder's direction: a holder at (0, 3, 4) gives (0,
    // 600, 800). A holder at the origin leaves the glow at the origin, as a zero vector cannot be
    // normalised.
    if (place.getLengthSQ() > 0.0f) place.normalize();
    quarra::RefPtr<quarra::CBillboardSceneNode> glow(new quarra::CBillboardSceneNode(
        sceneManager->getVideoDriver(), -1, place * 1000.0f, quarra::dimension2df(2048.0f, 2048.0f),
        quarra::color(255, 255, 255, 255), quarra::color(255, 255, 255, 255)));
    glow->setRenderingLayer(-1);
    glow->setVisible(true);
    if (quarra::RefPtr<quarra::CMaterial> material =
            CreateSkyMaterial(sceneManager->getVideoDriver(), "L0_----_Ad_----_----_----_Ndt", texture))
        glow->setMaterial(material.get());
    // With no active camera the glow is returned without a parent; PlaceSkyBody attaches it later.
    if (quarra::ICameraSceneNode* camera = sceneManager->getActiveCamera()) camera->addChild(glow.get());
    return glow;
}

namespace {

// Does nothing when the node already hangs there, so it can be called on every placement without
// touching the tree.
void MoveUnder(quarra::ISceneNode* node, quarra::ISceneNode* parent) {
    if (!node || !parent || node->getParent() == parent) return;
    parent->addChild(node);
}

// A zero vector comes back as zero, which spares the callers a division by zero length.
quarra::vector3d Unit(quarra::vector3d v) {
    if (v.getLengthSQ() > 0.0f) v.normalize();
    return v;
}

} // namespace

void DayTime::PlaceSkyBody(quarra::CSceneManager* sceneManager, SkyBodyNode* body, quarra::ISceneNode* holder,
                           quarra::ISceneNode* glow, quarra::ISceneNode* flare) {
    // The holder has a parent only while AttachSkyScene has hung it on a sun or moon dummy;
    // without one there is no direction to place anything in.
    if (!sceneManager || !holder || !holder->getParent()) return;
    quarra::ISceneNode* dummy = holder->getParent();
    // The dummy's animated position counts only as a direction seen from the world's origin; its
    // distance is dropped and replaced by 1000 units.
    const quarra::vector3d d = Unit(dummy->getAbsolutePosition()) * 1000.0f;
    // The dummy's scale drives the size of the body: 0.5 draws it at half its bodyWidth and
    // bodyHeight.
    const float s = dummy->getScale().X;
    quarra::ICameraSceneNode* camera = sceneManager->getActiveCamera();
    quarra::ISceneNode* world = sceneManager->getRootSceneNode();
    const bool cinematic = CameraManager::GetInstance()->GetActiveKind() == kCinematicCameraKind;
    if (glow) {
        if (cinematic) {
            // Under the world's root the glow needs a world position, which it gets further down,
            // where the body's position is known.
            MoveUnder(glow, world);
        } else if (camera) {
            MoveUnder(glow, camera);
            // As a child of the camera the glow takes d as an offset, without the eye position
            // that the body needs below.
            glow->setPosition(d);
        }
    }
    const quarra::vector3d eye = camera ? camera->getAbsolutePosition() : quarra::vector3d(0, 0, 0);
    if (body) {
        body->direction = d;
        body->setPosition(d + eye);
        // The absolute position is read again further down in this call, so it must be brought up
        // to date now; otherwise the flare would aim at the previous place.
        body->updateAbsoluteTransformation(0);
        body->setSize(quarra::dimension2df(body->bodyWidth * s, body->bodyHeight * s));
    }
    if (!flare || !camera) return;
    const quarra::vector3d bodyAt = body ? body->getAbsolutePosition() : d + eye;
    quarra::vector3d u;
    if (cinematic) {
        MoveUnder(flare, world);
        if (glow) glow->setPosition(bodyAt);
        const quarra::vector3d v = Unit(camera->getTarget() - eye);
        // For a cinematic the flare stands in world space, 1500 units ahead of the eye along the
        // view direction.
        flare->setPosition(eye + v * 1500.0f);
        // Needed before the next line, which measures from the flare's new absolute position.
        flare->updateAbsoluteTransformation(0);
        u = Unit(bodyAt - flare->getAbsolutePosition());
    } else {
        MoveUnder(flare, camera);
        // Here the flare is a child of the camera, so its place is an offset of 1000 units and the
        // eye is not added.
        flare->setPosition(Unit(camera->getTarget() - eye) * 1000.0f);
        u = Unit(bodyAt - camera->getTarget());
    }
    static const char* const kElements[4] = {"lens_flare_05-node", "lens_flare_04-node", "lens_flare_03-node",
                                             "lens_flare_02-node"};
    // Lines the elements up towards the body, u being a unit vector: an offset of 0.5 puts an
    // element 1.5 units along it, -1 puts it on the flare's own origin and anything lower on the
    // far side. The offsets follow the order of the names, so flareOffsets[0] moves lens_flare_05.
    // Elements that are not found are skipped.
    for (int i = 0; i < 4; ++i)
        if (quarra::RefPtr<quarra::ISceneNode> element = flare->findNodeByName(kElements[i]))
            element->setPosition(u * (1.0f + flareOffsets[i]));
}

namespace {

void CollectOfType(quarra::ISceneNode* node, uint32_t type, std::vector<quarra::ISceneNode*>& out) {
    if (!node) return;
    if (node->getType() == type) out.push_back(node);
    for (quarra::ISceneNode* child : node->getChildren()) CollectOfType(child, type, out);
}

} // namespace

void DayTime::ScaleBillboardsForCinematic(quarra::CSceneManager* sceneManager, bool cinematic) {
    // The tree is walked only when the mode changes. Billboards added afterwards keep their own
    // scale until the next change.
    if (cinematic == cinematicBillboardsScaled || !sceneManager) return;
    cinematicBillboardsScaled = cinematic;
    std::vector<quarra::ISceneNode*> billboards;
    CollectOfType(sceneManager->getRootSceneNode(), quarra::makeSceneNodeType('d', 'a', 'e', 'b'), billboards);
    const float scale = cinematic ? 0.5f : 1.0f;
    // The scale is set, not multiplied, so leaving the cinematic gives 1.0 to every billboard
    // found, whatever it had before.
    for (quarra::ISceneNode* node : billboards) node->setScale({scale, scale, scale});
}

void DayTime::CreateSkyBox(quarra::CSceneManager* sceneManager) {
    // One sky box at a time; DetachSkyScene drops it, after which a call here builds a new one.
    if (skyBox || !sceneManager || !sceneManager->getRootSceneNode()) return;
    quarra::RefPtr<quarra::ISceneNode> scene = Application::LoadScene("./skybox_skinned.bdae", true);
    // A scene that fails to load or has no animator leaves the timeline null, and the sky box node
    // is still made with what there is.
    quarra::IClipTimelineController* timeline = nullptr;
    if (scene && !scene->getAnimators().empty() && *scene->getAnimators().begin())
        timeline = (*scene->getAnimators().begin())->getController().get();
    skyBox = quarra::RefPtr<CustomSkyBoxSceneNode>(new CustomSkyBoxSceneNode(scene.get(), timeline, "backgroundtex.tga"));
    quarra::IVideoDriver* driver = sceneManager->getVideoDriver();
    const SceneRenderSwitches& switches = GetSceneRenderSwitches();
    // The switches are read only here, so changing them later has no effect until the sky box is
    // made anew.
    if (switches.drawSkyboxSun) skyBox->sunBody = createSkyBody(driver, "./add-sun.tga", false);
    if (switches.drawSkyboxMoon) skyBox->moonBody = createSkyBody(driver, "./add-moon.tga", true);
    quarra::ISceneNode* root = sceneManager->getRootSceneNode();
    root->addChild(skyBox.get());
    // The bodies hang on the root beside the sky box, not below it, which is why DetachSkyScene
    // has to remove each of them separately.
    if (skyBox->sunBody) root->addChild(skyBox->sunBody.get());
    if (skyBox->moonBody) root->addChild(skyBox->moonBody.get());
    if (auto* game = dynamic_cast<CCustomSceneManager*>(sceneManager)) game->SetSkyBoxNode(skyBox.get());
}

// Stretches the four clips over 24 hours in proportion to their lengths. Clips of 1000, 5000, 1000
// and 5000 (total 12000) give 2, 10, 2 and 10 hours; with a start time of 3.0, dawn begins at
// 3:00, day at 5:00, dusk at 15:00 and night at 17:00.
void DayTime::RecomputePhases() {
    if (!skyLightScene || !skyTimeline) return;
    static const char* const kClips[4] = {"dawn", "day", "dusk", "night"};
    int64_t durations[4];
    int64_t total = 0;
    for (int i = 0; i < 4; ++i) {
        const int32_t clip = skyTimeline->findClip(kClips[i]);
        // A missing clip counts as a phase of no length, and the others share the day.
        durations[i] = clip >= 0 ? int64_t(skyTimeline->getClipLength(clip)) : 0;
        if (durations[i] < 0) durations[i] = 0;
        total += durations[i];
    }
    // Clips without length give no phases: the table stays as it was.
    if (total <= 0) return;
    DayPhaseTable& p = g_dayPhases;
    // The remainder turns a start time of 24.0 into 0.
    p.dawnStart = int32_t(int64_t(g_dayStartTime * float(kHourMs)) % kDayMs);
    // The product needs 64 bits; the quotient is at most one day and fits 32. Each division rounds
    // down, so the four lengths may add up to a few milliseconds less than a day.
    p.dawnLength = int32_t(durations[0] * kDayMs / total);
    p.dayLength = int32_t(durations[1] * kDayMs / total);
    p.duskLength = int32_t(durations[2] * kDayMs / total);
    p.nightLength = int32_t(durations[3] * kDayMs / total);
    // These sums are not brought back into one day, so a late start time can push them past 24
    // hours.
    p.dayStart = p.dawnStart + p.dawnLength;
    p.duskStart = p.dayStart + p.dayLength;
    p.nightStart = p.duskStart + p.duskLength;
}

// The order matters: the nodes and the phase table are made ready and the clock is moved before
// UpdateLighting runs.
void DayTime::Update(double dtMs) {
    kzf::ProfileScope scope("daynight cycle");
    CreateNodes(SceneManager());
    RecomputePhases();
    // A long frame, such as one after loading, counts as 100 ms at most, so the clock does not
    // leap.
    const double dt = dtMs < 100.0 ? dtMs : 100.0;
    // Stored even while the clock stands still, unlike the two clock values below.
    lastDtMs = int64_t(dt);
    if (!clockStopped) {
        previousClockMs = clockMs;
        if (tweakTime) {
            // The tweak page holds the clock at a fixed hour: 13.5 gives 48600000, which is 13:30.
            clockMs = int64_t(time * 3600000.0f);
        } else {
            // Game time runs 20 times as fast as real time at speed 1: a 50 ms frame adds one game
            // second, and a game day lasts 72 minutes. Fractions of a millisecond are dropped.
            lastAdvanceMs = int64_t(dt * 20.0 * double(speed));
            // The clock is not wrapped at midnight; the getters reduce it to one day through
            // DayMs.
            clockMs += lastAdvanceMs;
        }
    }
    UpdateLighting();
}

// Hour and minute wrap separately without a carry: SetTime(-1, 75) gives 23:15. Days already
// counted in the clock are dropped.
void DayTime::SetTime(int32_t hour, int32_t minute) {
    // Negative values wrap into the day too, so that the clock never reads a negative hour.
    clockMs = int64_t(Wrap(hour, 24) * 3600000 + Wrap(minute, 60) * 60000);
}

int32_t DayTime::GetHour() const {
    return int32_t(DayMs(clockMs) / kHourMs);
}

int32_t DayTime::GetMinute() const {
    return int32_t(DayMs(clockMs) % kHourMs / 60000);
}

// The time of day as a fraction of hours, 13:30 being 13.5.
float DayTime::GetHourFloat() const {
    return float(DayMs(clockMs)) / float(kHourMs);
}

// Covers dawn, day and dusk. The first moment of dawn counts, the first moment of night does not.
bool DayTime::IsDaylight() const {
    const int64_t t = DayMs(clockMs);
    return int64_t(g_dayPhases.dawnStart) <= t && t < int64_t(g_dayPhases.nightStart);
}

// Leaves out dawn but still includes dusk, since it ends at nightStart and not at duskStart.
bool DayTime::IsDay() const {
    const int64_t t = DayMs(clockMs);
    return int64_t(g_dayPhases.dayStart) <= t && t < int64_t(g_dayPhases.nightStart);
}

void DayTime::Sleep() {
    const DayPhaseTable& p = g_dayPhases;
    const int32_t dh = int32_t(DayMs(p.dawnStart) / kHourMs);
    const int32_t nh = int32_t(DayMs(p.nightStart) / kHourMs);
    // Whole hours only: a night of 9 hours 50 minutes counts as 9.
    const int32_t dl = int32_t((int64_t(p.dawnLength) + p.dayLength + p.duskLength) / kHourMs);
    const int32_t nl = int32_t(p.nightLength / kHourMs);
    const int32_t v = GetHour();
    const float c = GetHourFloat();
    int32_t hour;
    // The lengths are divisors below, so a phase table without a full hour of daylight or night
    // must not get past this test.
    if (dl <= 0 || nl <= 0) {
        // No phases yet (no sky-light scene): sleep until dawn.
        hour = dh;
    } else if (c >= float(dh) && c < float(dh + dl)) {
        // From daylight the sleeper wakes in the night, as far into it as the day had gone. With
        // dawn at 3, night at 17, 14 hours of daylight and 10 of night, sleeping at 10:00 gives 17
        // + 10 * 7 / 14 = 22.
        hour = (nh + int32_t(float(nl) * float(v - dh) / float(dl))) % 24;
    } else {
        const int32_t k = (v >= nh && v <= 23) ? 24 - v : v + 24 - nh - dh;
        hour = (dh + int32_t(float(dl) * float(k) / float(nl))) % 24;
    }
    // The sleeper wakes ten minutes past the hour, and the day count starts again from zero.
    clockMs = int64_t(Wrap(hour, 24)) * kHourMs + 600000;
}

// Goes to the next full hour, not 60 minutes ahead: 14:45 becomes 15:00. From 23:10 the clock
// returns to 0 and does not enter a second day.
void DayTime::AddHour() {
    clockMs = int64_t((GetHour() + 1) % 24) * kHourMs;
}

// The zone is looked up by name once, here; ResetLightZone brings back null and key -1.
void DayTime::SetLightZone(const std::string& name, int32_t key) {
    scriptLightKey = key;
    scriptLightZone = LightsManager::GetInstance()->FindZone(name);
}

void DayTime::ResetLightZone() {
    scriptLightZone = nullptr;
    scriptLightKey = -1;
}

void DayTime::AttachSkyScene(quarra::ISceneNode* root, const LightZone* zone) {
    // The zone is replaced on every call, but an attached scene stays until DetachSkyScene, even
    // if another root is passed.
    envLightZone = zone;
    if (skyLightScene) return;
    skyLightScene = quarra::RefPtr<quarra::ISceneNode>(root);
    sceneLights.clear();
    // A null root leaves skyLightScene null, so a later call can still attach a scene.
    if (!root) return;
    std::vector<quarra::ISceneNode*> lights;
    CollectLights(root, lights);
    for (quarra::ISceneNode* node : lights) {
        // The cast holds because CollectLights gathers nodes of the light type only. A node
        // without light data is treated as a point light.
        const quarra::CLight* light = static_cast<quarra::CLightSceneNode*>(node)->getLight();
        const uint16_t type = light ? light->Type : uint16_t(quarra::ELT_POINT);
        // The main and the fading light take the place of the scene's sun, moon and ambient lights.
        const bool replaced = type == quarra::ELT_AMBIENT ||
                              (type == quarra::ELT_DIRECTIONAL && (NameHas(node, "sun") || NameHas(node, "moon"))) ||
                              (type == quarra::ELT_POINT && NameHas(node, "ambient_"));
        // Replaced lights are hidden; the rest go to sceneLights, from where RegisterLights puts
        // them into the pass. A directional light named neither sun nor moon is therefore kept.
        if (replaced)
            node->setVisible(false);
        else
            sceneLights.push_back(node);
    }
    if (quarra::CSceneManager* scene = SceneManager())
        if (scene->getRootSceneNode() && root->getParent() != scene->getRootSceneNode())
            scene->getRootSceneNode()->addChild(root);
    const quarra::SAnimatorList& animators = root->getAnimators();
    // The first animator drives the sky. Without it skyTimeline stays unset and RecomputePhases
    // leaves the phase table alone.
    if (!animators.empty() && *animators.begin()) skyTimeline = (*animators.begin())->getController();
    sunDummy = root->findNodeByUID("sun_dummy-node").get();
    moonDummy = root->findNodeByUID("moon_dummy-node").get();
    // The holders follow the animated dummies from here on. If a dummy is missing, its holder has
    // no parent, PlaceSkyBody returns at once and RegisterLights leaves out the matching light.
    if (sunDummy) sunDummy->addChild(sunHolder.get());
    if (moonDummy) moonDummy->addChild(moonHolder.get());
}

void DayTime::DetachSkyScene() {
    // The holders belong to this object and are used again for the next scene, so they are taken
    // off the dummies before the scene is let go.
    for (quarra::ISceneNode* holder : {sunHolder.get(), moonHolder.get()})
        if (holder->getParent()) holder->getParent()->removeChild(holder);
    if (skyLightScene && skyLightScene->getParent()) skyLightScene->getParent()->removeChild(skyLightScene.get());
    skyLightScene = nullptr;
    skyTimeline = nullptr;
    sunDummy = moonDummy = nullptr;
    sceneLights.clear();
    envLightZone = nullptr;
    // The glows and the flare hang on the world's camera and draw with its driver's materials.
    for (quarra::ISceneNode* node : {static_cast<quarra::ISceneNode*>(sunGlow.get()),
                                     static_cast<quarra::ISceneNode*>(moonGlow.get()), lensFlare.get()})
        if (node && node->getParent()) node->getParent()->removeChild(node);
    sunGlow = moonGlow = nullptr;
    lensFlare = nullptr;
    // Lets the next CreateNodes build the flare and the glows for the new world.
    skyNodesMade_ = false;
    if (skyBox) {
        for (quarra::ISceneNode* node : {static_cast<quarra::ISceneNode*>(skyBox.get()),
                                         static_cast<quarra::ISceneNode*>(skyBox->sunBody.get()),
                                         static_cast<quarra::ISceneNode*>(skyBox->moonBody.get())})
            if (node && node->getParent()) node->getParent()->removeChild(node);
        // The scene manager was given the bare node pointer, so it is told to forget it before the
        // reference is dropped.
        if (auto* game = dynamic_cast<CCustomSceneManager*>(SceneManager())) game->SetSkyBoxNode(nullptr);
        skyBox = nullptr;
    }
}

void DayTime::AddExtraLight(quarra::ISceneNode* node) {
    // The reference keeps the light alive until ClearExtraLights; DetachSkyScene does not empty
    // this list. A node added twice is registered twice.
    if (node) extraLights.push_back(quarra::RefPtr<quarra::ISceneNode>(node));
}

void DayTime::ClearExtraLights() {
    extraLights.clear();
}

void DayTime::RegisterLights(quarra::ISceneNodeRegistrar* sceneManager) {
    if (!sceneManager) return;
    // Straight into the pass, in order: a list gathered first cost an allocation every frame.
    auto add = [sceneManager](quarra::ISceneNode* light) {
        sceneManager->registerNodeForRendering(light, 0, nullptr, 0, quarra::ESNRP_LIGHT, nullptr, 0);
    };
    // The dummies show whether the attached scene has a sun or a moon to drive these lights.
    if (sunDummy) add(mainLight.get());
    if (moonDummy) add(fadingLight.get());
    for (quarra::ISceneNode* light : sceneLights) add(light);
    for (const auto& light : extraLights) add(light.get());
}

// Brings the lighting up to date without moving the clock.
void DayTime::ReapplySettings() {
    ++reapplied_;
    UpdateLighting();
}

namespace {

// The "Daytweak" page: its buttons run the clock's jumps, the ground specular factor goes to
// its shader parameter.
class DayTweakPage : public quarra::Tweakable {
public:
    explicit DayTweakPage(DayTime* day) : Tweakable("Daytweak"), day_(day) {
        // Read before the value is bound below, so that the page opens with the factor in use.
        groundSpecular_ = GetGroundSpecFactor();
        // The page works on the addresses of the fields themselves, so the DayTime object must
        // outlive it. Only the ground factor and the shop colours go through copies, which
        // onValueChanged carries over.
        AddFloat("speed", &day->speed);
        AddBool("tweakTime", &day->tweakTime);
        AddFloat("time", &day->time);
        // Takes effect with the next RecomputePhases, which reads it anew.
        AddFloat("startTime [0.00,24.00]", &g_dayStartTime);
        AddFloat("Ground Specular Factor", &groundSpecular_);
        AddFloat("Light Map Transition Length", &day->lightmapTransitionLength);
        AddFloat("Light Map Dawn Transition Start", &day->lightmapDawnStart);
        AddFloat("Light Map Day Transition Start", &day->lightmapDayStart);
        AddFloat("Light Map Dusk Transition Start", &day->lightmapDuskStart);
        AddFloat("Light Map Night Transition Start", &day->lightmapNightStart);
        AddFloat("Sun Glow Min Angle: ", &day->sunGlowMinAngle);
        AddFloat("Sun Glow Max Angle: ", &day->sunGlowMaxAngle);
        AddFloat("Sun Intensity Min Angle: ", &day->sunIntensityMinAngle);
        AddFloat("Sun Intensity Max Angle: ", &day->sunIntensityMaxAngle);
        AddColor("Sun Intensity Color: ", day->sunIntensityColor);
        AddColor("Sun Darkening Color: ", day->sunDarkeningColor);
        AddFloat("Lens Flare Min Angle: ", &day->lensFlareMinAngle);
        AddFloat("Lens Flare Max Angle: ", &day->lensFlareMaxAngle);
        AddFloat("Lens Flare Max Scale: ", &day->lensFlareMaxScale);
        AddFloat("First Flare Offset: ", &day->flareOffsets[0]);
        AddFloat("Second Flare Offset: ", &day->flareOffsets[1]);
        AddFloat("Third Flare Offset: ", &day->flareOffsets[2]);
        AddFloat("Fourth Flare Offset: ", &day->flareOffsets[3]);
        AddFloat("Skybox intensity factor: ", &day->skyboxIntensityFactor);
        AddFloat("Skybox mtColor blend factor: ", &day->skyboxMtColorBlend);
        AddFloat("Skybox mbColor blend factor: ", &day->skyboxMbColorBlend);
        AddFloat("Skybox bColor blend factor: ", &day->skyboxBColorBlend);
        AddFloat("skyboxOffsetZ", &day->skyboxOffsetZ);
        // Both buttons share one dummy string; onValueChanged tells them apart by name.
        AddButton("Sleep", &button_);
        AddButton("Add hour", &button_);
        AddShopColor("Car Shop Ambient", &day->carShopAmbient, shopColors_[0]);
        AddShopColor("Car Shop Diffuse", &day->carShopDiffuse, shopColors_[1]);
        AddShopColor("Gun Shop Ambient", &day->gunShopAmbient, shopColors_[2]);
        AddShopColor("Gun Shop Diffuse", &day->gunShopDiffuse, shopColors_[3]);
        AddFloat("startShowing", &day->neonStartShowing);
        AddFloat("startHiding", &day->neonStartHiding);
        AddFloat("duration", &day->neonDuration);
    }

    void onValueChanged(const char* name) override {
        if (!std::strcmp(name, "Sleep")) day_->Sleep();
        if (!std::strcmp(name, "Add hour")) day_->AddHour();
        if (!std::strcmp(name, "Ground Specular Factor")) SetGroundSpecFactor(groundSpecular_);
        // Compares only the beginning of the name, as the changed value is one channel: "Car Shop
        // Ambient.g" belongs to "Car Shop Ambient". All three channels are then written back with
        // full alpha, fractions cut off: 0.5 becomes 127.
        for (int i = 0; i < 4; ++i)
            if (shopTargets_[i] && std::strncmp(name, shopNames_[i], std::strlen(shopNames_[i])) == 0)
                *shopTargets_[i] = quarra::color(uint8_t(shopColors_[i][0] * 255.0f), uint8_t(shopColors_[i][1] * 255.0f),
                                                 uint8_t(shopColors_[i][2] * 255.0f), 255);
    }

private:
    // A colour of floats as its three channels ("<name>.r", ".g", ".b"): the page stand-in
    // binds no colour kind.
    void AddColor(const char* name, float* rgb) {
        static const char* const kChannels[3] = {".r", ".g", ".b"};
        for (int i = 0; i < 3; ++i) AddFloat((std::string(name) + kChannels[i]).c_str(), &rgb[i]);
    }
    void AddShopColor(const char* name, quarra::color* target, float* rgb) {
        // The running number has to match the shopColors_ row passed in, because onValueChanged
        // uses one index for name, target and row. There are four slots, so a fifth colour needs
        // larger arrays.
        const int i = shopCount_++;
        // Only the pointer is kept, so the name must live as long as the page, as a string literal
        // does.
        shopNames_[i] = name;
        shopTargets_[i] = target;
        // Channels are shown as 0 to 1: a stored 51 appears as 0.2.
        rgb[0] = target->R / 255.0f;
        rgb[1] = target->G / 255.0f;
        rgb[2] = target->B / 255.0f;
        AddColor(name, rgb);
    }

    DayTime* day_;
    float groundSpecular_ = 1.0f;
    quarra::EngineString button_;
    float shopColors_[4][3] = {};
    const char* shopNames_[4] = {};
    quarra::color* shopTargets_[4] = {};
    int shopCount_ = 0;
};

} // namespace

void DayTime::CreateDebugPage() {
    // A second call keeps the page that is already open.
    if (!debugPage_) debugPage_ = std::make_unique<DayTweakPage>(this);
}

void DayTime::DestroyDebugPage() {
    // Values already changed stay in force; a page made later reads them again.
    debugPage_.reset();
}
