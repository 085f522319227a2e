/*
 * Turns touches on the screen into camera movement and target locking. TouchDown records the
 * finger's position and movement; movement becomes a drag that steers the camera, while TouchUp
 * after a still touch counts a tap. Update waits for the tap window to close, then acts on the
 * count: one tap locks or releases a target, more than one resets the camera or, with a vehicle
 * camera, drops the lock. Picking casts a ray from the screen point and walks the object list,
 * testing boxes enlarged with distance. The drag flag, ray source and current instance are shared
 * at file scope.
 */
#include "Game/HUD/Elements/Screen.h"

#include "Core/Application.h"
#include "Core/TouchTracker.h"
#include "Game/Camera/Camera.h"
#include "Game/Camera/CameraManager.h"
#include "Game/HUD/HudManager.h"
#include "Game/HUD/HudSprites.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/Lock.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/LevelObject.h"
#include "quarra/IDevice.h"
#include "quarra/scene/CCollisionManager.h"
#include "quarra/core/Matrix4.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/scene/ISceneNode.h"
#include "quarra/scene/ICameraSceneNode.h"
#include "quarra/video/IVideoDriver.h"

#include <algorithm>
#include <cmath>

using quarra::vector3d;

namespace {

bool g_touchDragging = false;
Screen::RaySource g_raySource = nullptr;
Screen* g_touchScreen = nullptr;

constexpr int32_t kTouchCharacterKind = 10;
constexpr int32_t kTouchHelicopterKind = 7;
constexpr int32_t kTouchJetpackKind = 41;
// Below this speed (km/h) a vehicle counts as standing (no driving direction).
constexpr float kStandingSpeed = 1.0f;

quarra::CSceneManager* TouchScene() {
    quarra::IDevice* device = Application::GetDevice();
    return device ? device->getSceneManager() : nullptr;
}

Player* TouchPlayer() {
    return Player::GetCurrent();
}

bool TouchArmed(const Character* c) {
    return c && c->getCurrentWeapon() != nullptr;
}

// The follow camera's placement after a lock change: behind the weapon for an armed player.
int32_t TouchPlacement(const Character* player) {
    return TouchArmed(player) ? 4 : 0;
}

// Where the ray [start, end] enters the box: the parameter in [0, 1], or a negative value when
// it misses.
float TouchRayEntry(const quarra::line3d& ray, const quarra::box3d& box) {
    // Each axis narrows the stretch [t0, t1] of the ray that lies inside the box, and an empty
    // stretch is a miss. A ray running from x 0 to 10 against a box from 4 to 6 gives 0.4 to 0.6,
    // so 0.4 is returned if the other axes allow it. A start inside the box gives 0.
    const vector3d d = ray.end - ray.start;
    float t0 = 0.0f, t1 = 1.0f;
    const float s[3] = {ray.start.X, ray.start.Y, ray.start.Z};
    const float v[3] = {d.X, d.Y, d.Z};
    const float lo[3] = {box.MinEdge.X, box.MinEdge.Y, box.MinEdge.Z};
    const float hi[3] = {box.MaxEdge.X, box.MaxEdge.Y, box.MaxEdge.Z};
    for (int i = 0; i < 3; ++i) {
        // An axis along which the ray hardly moves would divide by nearly zero, so there the start
        // alone decides whether a hit is possible.
        if (std::fabs(v[i]) < 1e-9f) {
            if (s[i] < lo[i] || s[i] > hi[i]) return -1.0f;
            continue;
        }
        float a = (lo[i] - s[i]) / v[i];
        float b = (hi[i] - s[i]) / v[i];
        if (a > b) std::swap(a, b);
        t0 = std::max(t0, a);
        t1 = std::min(t1, b);
        if (t0 > t1) return -1.0f;
    }
    return t0;
}

quarra::box3d TouchBoxScaled(const quarra::box3d& box, float k) {
    const vector3d c = box.getCenter();
    const vector3d half = (box.MaxEdge - box.MinEdge) * (0.5f * k);
    return quarra::box3d(c - half, c + half);
}

} // namespace

bool Screen::s_targetDebug = false;

Screen::Screen() : HudElement(nullptr, -1, true) {
    g_touchScreen = this;
    CHudManager::GetInstance()->screenTouch = this;
    RecomputeZones();
}

Screen::~Screen() {
    // The comparisons with this keep an older instance from unregistering a newer one that has
    // taken its place.
    if (g_touchScreen == this) g_touchScreen = nullptr;
    CHudManager* hud = CHudManager::GetInstance();
    if (hud->screenTouch == this) hud->screenTouch = nullptr;
}

Screen* Screen::GetInstance() {
    return g_touchScreen;
}

bool Screen::IsDragging() {
    return g_touchDragging;
}

void Screen::SetDragging(bool on) {
    g_touchDragging = on;
}

void Screen::ClearDrag() {
    g_touchDragging = false;
}

void Screen::ForgetObject(const LevelObject* object) {
    // pageTarget is a plain pointer, so an object must be forgotten before it is destroyed;
    // otherwise SelectPage would call ReleaseDebugPage on a dead object. The page itself is not
    // released here.
    if (g_touchScreen && object && g_touchScreen->pageTarget == object) g_touchScreen->pageTarget = nullptr;
}

void Screen::RecomputeZones() {
    int32_t w = 0, h = 0;
    Application::GetRenderTargetSize(w, h);
    ComputeZones(w, h, innerZone, outerZone);
}

void Screen::ComputeZones(int32_t width, int32_t height, Zone& inner, Zone& outer) {
    // The fractions apply to half the size. For 960 by 640 the inner zone is 360..600 by 160..480
    // and the outer 240..720 by 80..560.
    const int32_t cx = width / 2, cy = height / 2;
    const float x = float(cx), y = float(cy);
    inner = Zone{int32_t(x - 0.25f * x), int32_t(y - 0.5f * y), int32_t(x + 0.25f * x), int32_t(y + 0.5f * y)};
    outer = Zone{int32_t(x - 0.5f * x), int32_t(y - 0.75f * y), int32_t(x + 0.5f * x), int32_t(y + 0.75f * y)};
}

bool Screen::InZone(const LevelObject* object, const Zone& zone) const {
    quarra::CSceneManager* scene = TouchScene();
    quarra::CCollisionManager* collision = scene ? scene->getCollisionManager() : nullptr;
    if (!object || !collision) return false;
    quarra::ICameraSceneNode* camera = CameraManager::GetInstance()->GetActiveCameraNode();
    const quarra::vector2di p = collision->projectToScreen(object->GetPosition(), camera);
    return ZoneContains(zone, p.X, p.Y);
}

bool Screen::ZoneContains(const Zone& zone, int32_t x, int32_t y) {
    return x > zone.x0 - kZoneMargin && x < zone.x1 + kZoneMargin && y > zone.y0 - kZoneMargin &&
           y < zone.y1 + kZoneMargin;
}

void Screen::SetRaySource(RaySource source) {
    g_raySource = source;
}

bool Screen::IsInInnerZone(const LevelObject* object) const {
    return InZone(object, innerZone);
}

bool Screen::IsInOuterZone(const LevelObject* object) const {
    return InZone(object, outerZone);
}

// --- touches ----------------------------------------------------------------------------------------

void Screen::TouchDown(int32_t touch) {
    if (!enabled || !HudSprites::GetInstance()->screenTouchEnabled) return;
    TouchTracker* touches = GetTouchTracker();
    if (touch != -1 && touches) {
        if (const TouchPoint* at = touches->GetPosition(touch)) position = Point16{at->x, at->y};
        const TouchPoint moved = touches->GetFrameDelta(touch);
        delta = Point16{moved.x, moved.y};
        if (delta.x != 0 || delta.y != 0) {
            g_touchDragging = true;
            Camera* camera = CameraManager::GetInstance()->GetActiveCamera();
            // The comparison with previous stops a second call at the same position from applying
            // the same movement to the camera twice.
            if (camera && !(position == previous)) camera->FreeLook(delta.x, delta.y);
        } else if (tapCount == 0) {
            // Until a first tap is counted, each still call moves the start on, so the window runs
            // from the end of the first touch, not its beginning. Later taps do not extend it.
            firstTapTime = Application::GetDeviceTimeMs();
        }
        previous = position;
    }
    touched = 1;
}

void Screen::TouchUp() {
    if (!enabled || !HudSprites::GetInstance()->screenTouchEnabled) return;
    // A drag ends without counting as a tap, and one frame of movement during the touch is enough
    // to make it a drag.
    if (g_touchDragging) {
        Player* player = TouchPlayer();
        const CameraSettings& settings = GetCameraSettings();
        // A drag while locked on swings the view back behind the player towards the target.
        if (settings.useSmoothing && player && player->isTargetLocked() && !player->isAimingWeapon() &&
            !player->isSeated()) {
            CameraManager* cameras = CameraManager::GetInstance();
            cameras->RequestBlendReset();
            cameras->SetCamera(0, player, settings.freeLookEndTime, TouchPlacement(player));
        }
        g_touchDragging = false;
    } else {
        ++tapCount;
    }
    touched = 0;
}

void Screen::Update(double) {
    // A single tap is held back until the window has passed, since a second could still arrive.
    // Three or more taps are treated as two.
    if (enabled && tapCount > 0 && Application::GetDeviceTimeMs() - firstTapTime > kTapWindowMs) {
        const int32_t taps = tapCount;
        tapCount = 0;
        lastTaps = taps;
        if (taps == 1) SingleTap();
        else DoubleTap();
    }
}

void Screen::Draw() {
    // In the draw phase rather than the update, where the driver takes no lines.
    if (!s_targetDebug) return;
    quarra::IDevice* device = Application::GetDevice();
    quarra::IVideoDriver* driver = device ? device->getVideoDriver() : nullptr;
    if (!driver) return;
    driver->draw3DLine(lastRay.start, lastRay.end, quarra::color(255, 255, 255, 255));
    // PickAlong stores the boxes in pairs, the grown one first, so even entries are the enlarged
    // boxes and odd ones the real boxes.
    for (size_t i = 0; i < testedBoxes.size(); ++i)
        driver->draw3DBox(testedBoxes[i], i % 2 == 0 ? quarra::color(0, 0, 255, 255) : quarra::color(255, 0, 0, 255));
}

void Screen::SelectPage(LevelObject* target) {
    // The old page is released before the pointer changes, so the previous object does not keep
    // its page; null just closes it.
    if (pageTarget) pageTarget->ReleaseDebugPage();
    pageTarget = target;
    if (pageTarget) pageTarget->CreateDebugPage();
}

void Screen::SingleTap() {
    Player* player = TouchPlayer();
    if (!CameraManager::GetInstance()->GetActiveCamera() || !player || player->isAimingWeapon()) return;
    LevelObject* o = PickObject(position);
    const bool locked = player->isTargetLocked();
    // While locked, tapping the locked target or empty space releases the lock; tapping another
    // object falls through and switches to it.
    if ((o && locked && o == player->m_target) || (!o && locked)) {
        SelectPage(nullptr);
        player->releaseLock();
        return;
    }
    if (!o) return;
    SelectPage(nullptr);
    player->setLockTarget(o, true);
    SelectPage(o);
    const CameraSettings& settings = GetCameraSettings();
    if (settings.useSmoothing && !player->isSeated()) {
        CameraManager* cameras = CameraManager::GetInstance();
        cameras->RequestBlendReset();
        cameras->SetCamera(0, player, settings.switchTargetTime, TouchPlacement(player));
    }
}

void Screen::DoubleTap() {
    CameraManager* cameras = CameraManager::GetInstance();
    Player* player = TouchPlayer();
    const int32_t kind = cameras->GetActiveCamera() ? cameras->GetActiveKind() : -1;
    if (kind == 1 || kind == 2 || kind == 7) {
        Lock::GetInstance()->SetTarget(nullptr, true);
        Vehicle* vehicle = player ? player->getCurrentVehicle() : nullptr;
        // Only a vehicle standing still turns the camera back behind it.
        if (vehicle && std::fabs(vehicle->GetSpeed()) < kStandingSpeed) {
            const int32_t vehicleKind = vehicle->GetKind();
            // Vehicle kinds and camera kinds are separate numberings: vehicle kind 7 takes camera
            // 2, kind 41 takes camera 7, and the rest take camera 1.
            const int32_t k = vehicleKind == kTouchHelicopterKind ? 2 : vehicleKind == kTouchJetpackKind ? 7 : 1;
            cameras->RequestBlendReset();
            cameras->SetCamera(k, vehicle, 0.3f, 0);
        }
        return;
    }
    // Unlike the vehicle branch, this one leaves the target lock as it is.
    if (kind == 0 && player) {
        cameras->RequestBlendReset();
        cameras->SetCamera(0, player, 0.3f, TouchPlacement(player));
    }
}

// --- picking ----------------------------------------------------------------------------------------

LevelObject* Screen::PickObject(Point16 point) {
    quarra::line3d ray;
    if (g_raySource) {
        if (!g_raySource(point, ray)) return nullptr;
    } else {
        quarra::CSceneManager* scene = TouchScene();
        quarra::CCollisionManager* collision = scene ? scene->getCollisionManager() : nullptr;
        if (!collision) return nullptr;
        quarra::ICameraSceneNode* camera = CameraManager::GetInstance()->GetActiveCameraNode();
        ray = collision->getRayFromScreenPoint(quarra::vector2di(point.x, point.y), camera);
    }
    return PickAlong(ray);
}

LevelObject* Screen::PickAlong(const quarra::line3d& ray) {
    GameObjectManager* objects = GameObjectManager::GetInstance();
    if (!objects) return nullptr;
    lastRay = ray;
    testedBoxes.clear();
    Player* player = TouchPlayer();
    // Characters go first, so one under the finger wins over another kind of object even if that
    // is nearer. Within a pass the first hit in list order is returned, with no comparison of
    // distances.
    for (int pass = 0; pass < 2; ++pass) {
        for (LevelObject* o = objects->GetListHead(0); o; o = o->next) {
            const bool character = o->GetKind() == kTouchCharacterKind;
            if (pass == 0 && !character) continue;
            if (!o->IsActive() || !o->IsSceneNodeVisible() || !o->IsInFrustum() || !(o->flags & 0x4)) continue;
            if (o == player) continue;
            if (character) {
                const auto* c = dynamic_cast<const Character*>(o);
                // Seated characters are skipped in both passes; otherwise the character pass would
                // pick an occupant ahead of the vehicle.
                if (c && c->isSeated()) continue;
            }
            // The node's box in the world.
            quarra::box3d box = o->GetBoundingBox();
            if (o->sceneNode) o->sceneNode->getAbsoluteTransformation().transformBox(box);
            const float distanceSq = (o->GetPosition() - ray.start).getLengthSQ();
            // Boxes grow with the squared distance, which makes far objects easier to hit: up to
            // 200 units the factor is 1, at 400 it is 160000 / 40000 = 4, and it stops at 300.
            const float k = std::clamp(distanceSq / 40000.0f, 1.0f, 300.0f);
            const quarra::box3d grown = TouchBoxScaled(box, k);
            if (s_targetDebug) {
                testedBoxes.push_back(grown);
                testedBoxes.push_back(box);
            }
            const float entry = TouchRayEntry(ray, grown);
            if (entry < 0.0f) continue;
            // Hidden behind another body nearer than the candidate: not picked.
            const vector3d towards = (ray.end - ray.start) * entry;
            vector3d shortened = towards;
            LevelObject::TestRay(o, ray.start, shortened, false, false, false, true, nullptr, nullptr, nullptr, nullptr);
            // towards ends at the grown box, not the real one, so bodies beyond that point do not
            // hide the object. The added 1 is in squared units: with an entry 10 units away, a
            // blocker counts when nearer than the root of 99, about 9.95.
            if (shortened.getLengthSQ() + 1.0f < towards.getLengthSQ()) continue;
            // A destroyed object ends the search instead of letting it go on, so SingleTap sees a
            // tap on nothing and releases a held lock.
            return o->IsDestroyed() ? nullptr : o;
        }
    }
    return nullptr;
}
