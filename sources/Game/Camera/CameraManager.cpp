/*
 * Chooses which camera kind drives the view and turns that camera's desired pose into the pose of
 * the scene's camera node. SetCamera activates a kind and starts a position and a target blend;
 * Update runs the active camera, keeps its pose out of walls, steps the blends, then applies shake
 * and height floors and writes the node. RunActiveCamera feeds the mouse drag to the active camera
 * and copies the node's frustum. With no active camera, FollowPlayer can put a separate flying
 * node in the scene, which the manager finds again by its id. The cinematic kind works on a node
 * borrowed from the cinematic services, so most of Update is skipped for it.
 */
#include "Game/Camera/CameraManager.h"

#include "Core/Application.h"
#include "Core/StandInCalls.h"
#include "Game/Camera/CinematicCamera.h"
#include "Game/Camera/DebugCamera.h"
#include "Game/Camera/DrivingCamera.h"
#include "Game/Camera/FPSCamera.h"
#include "Game/Camera/FlightCamera.h"
#include "Game/Camera/FollowCamera.h"
#include "Game/Camera/JetpackingCamera.h"
#include "Game/Camera/SceneCamera.h"
#include "Game/Combat/ExplosionEffects.h"
#include "Game/Scripts/CinematicServices.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/States/GS3DStuff.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/LevelObject.h"
#include "Game/World/Path.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"
#include "Game/World/PhysicQueries.h"
#include "IO/Audio/SoundManager.h"
#include "StateMachine/StateMachine.h"
#include "kzf/console/Console.h"
#include "physics/World.h"
#include "kzf/event/Event.h"
#include "kzf/input/InputDevice.h"
#include "kzf/input/InputManager.h"
#include "quarra/IDevice.h"
#include "quarra/scene/CCameraSceneNode.h"
#include "quarra/scene/CEmptySceneNode.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/scene/ICameraSceneNode.h"
#include "quarra/video/IRenderTarget.h"
#include "quarra/video/IVideoDriver.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

using quarra::vector3d;

namespace {

// The flying camera's lens: the whole sample city lies within its far plane.
constexpr float kFlyingFov = 1.0f;
constexpr float kFlyingNear = 10.0f;
constexpr float kFlyingFar = 30000.0f;
// Without a loop the flying camera stands this far behind (-y) and above the player's place.
constexpr float kStandBack = 900.0f;
// With 900 back and 600 up the view looks down at the player's place at about 34 degrees.
constexpr float kStandUp = 600.0f;
// Radians to degrees and back, as the field-of-view operations use them.
constexpr float kToDegrees = 57.295776f;
constexpr float kToRadians = 0.017453292f;
// The floors: over water, and above the ground for the orbiting kinds.
constexpr float kWaterFloor = 25.0f;
constexpr float kGroundClearance = 50.0f;
// Wall avoidance: the two side rays stand this far beside and behind the view line.
constexpr float kSide = 25.0f;
constexpr float kBack = 5.0f;
// A jump of the desired pose beyond this (flat) eases in rather than snapping.
constexpr float kJumpDistance = 100.0f;
// Seconds.
constexpr float kJumpBlend = 0.1f;

// The holder can be empty: before the first GetInstance and after Destroy. Destroy and
// ForgetObject go through it directly, so neither creates a manager just to clear it.
std::unique_ptr<CameraManager>& Instance() {
    static std::unique_ptr<CameraManager> instance;
    return instance;
}

// Null without a device; callers must check, since the manager can be made, reset and destroyed
// without a scene.
quarra::CSceneManager* DeviceScene() {
    quarra::IDevice* device = Application::GetDevice();
    return device ? device->getSceneManager() : nullptr;
}

// The vector turned about the vertical axis by the angle (radians).
vector3d TurnedAboutVertical(const vector3d& v, float radians) {
    // A positive angle turns +X towards +Y: (1, 0, 5) by a quarter turn becomes (0, 1, 5). The
    // height is kept.
    const float c = std::cos(radians), s = std::sin(radians);
    return vector3d(v.X * c - v.Y * s, v.X * s + v.Y * c, v.Z);
}

} // namespace

// Creates the manager on first use, and again with fresh state if it is asked for after Destroy.
CameraManager* CameraManager::GetInstance() {
    std::unique_ptr<CameraManager>& instance = Instance();
    if (!instance) instance.reset(new CameraManager());
    return instance.get();
}

void CameraManager::Destroy() {
    Instance().reset();
}

// Clears the cameras' pointers to an object that must no longer be followed. The object has to be
// alive during the call when it is the scene camera, because the loop still calls GetFollowed on
// that camera before its slot is cleared.
void CameraManager::ForgetObject(const LevelObject* object) {
    CameraManager* cameras = Instance().get();
    if (!cameras || !object) return;
    for (Camera* camera : {static_cast<Camera*>(cameras->follow_.get()), static_cast<Camera*>(cameras->driving_.get()),
                           static_cast<Camera*>(cameras->flight_.get()), static_cast<Camera*>(cameras->jetpack_.get()),
                           static_cast<Camera*>(cameras->scope_.get()), static_cast<Camera*>(cameras->debug_.get()),
                           static_cast<Camera*>(cameras->sceneCamera_)})
        if (camera && camera->GetFollowed() == object) camera->Attach(nullptr);
    cameras->jetpack_->Forget(object);
    // The scene camera is both a Camera and a LevelObject, so it can be the forgotten object
    // itself. The cast makes the comparison between pointers to the same base. If it was active,
    // the manager is left without an active camera, and Update then refreshes the shake and does
    // nothing more until another camera is set.
    if (static_cast<const LevelObject*>(cameras->sceneCamera_) == object) {
        if (cameras->active_ == static_cast<Camera*>(cameras->sceneCamera_)) cameras->active_ = nullptr;
        cameras->sceneCamera_ = nullptr;
    }
}

// Four cameras receive the address of anchor_ rather than its value, so they see the node that
// MakeCameraAnchor stores there after they are built. That address must stay valid as long as they
// live.
CameraManager::CameraManager() {
    follow_ = std::make_unique<FollowCamera>(nullptr, &anchor_);
    driving_ = std::make_unique<DrivingCamera>(nullptr, &anchor_);
    flight_ = std::make_unique<FlightCamera>(nullptr, &anchor_);
    jetpack_ = std::make_unique<JetpackingCamera>(nullptr, &anchor_);
    scope_ = std::make_unique<FPSCamera>();
    debug_ = std::make_unique<DebugCamera>();
    cinematic_ = std::make_unique<CinematicCamera>(false);
    MakeCameraAnchor(&anchor_);
}

CameraManager::~CameraManager() {
    // anchor_ is a raw pointer that owns a reference: remove takes the node out of the scene tree
    // and drop gives up the manager's own hold. node_ is a RefPtr and releases itself, so below it
    // is just detached.
    if (anchor_) {
        anchor_->remove();
        anchor_->drop();
        anchor_ = nullptr;
    }
    if (node_) {
        quarra::CSceneManager* scene = DeviceScene();
        // The scene must stop using the node as its active camera before the node leaves the tree.
        // Another active camera is left alone.
        if (scene && scene->getActiveCamera() == node_.get()) scene->setActiveCamera(nullptr);
        node_->remove();
    }
}

void CameraManager::Reset() {
    // The node belongs to the scene that was there; the cameras' objects to the level that was.
    if (node_) {
        quarra::CSceneManager* scene = DeviceScene();
        if (scene && scene->getActiveCamera() == node_.get()) scene->setActiveCamera(nullptr);
        node_->remove();
        node_ = nullptr;
    }
    // The anchor is detached but not dropped: the cameras built below share the same node through
    // &anchor_, and it can be hung under a new parent later.
    if (anchor_) anchor_->remove();
    GetCameraSettings() = CameraSettings();
    Screen::SetDragging(false);
    rightDrag_ = false;
    follow_ = std::make_unique<FollowCamera>(nullptr, &anchor_);
    driving_ = std::make_unique<DrivingCamera>(nullptr, &anchor_);
    flight_ = std::make_unique<FlightCamera>(nullptr, &anchor_);
    jetpack_ = std::make_unique<JetpackingCamera>(nullptr, &anchor_);
    scope_ = std::make_unique<FPSCamera>();
    debug_ = std::make_unique<DebugCamera>();
    cinematic_ = std::make_unique<CinematicCamera>(false);
    sceneCamera_ = nullptr;
    // Cleared because it can point at one of the cameras just replaced above. Nothing may go
    // through active_ between the replacement and this line.
    active_ = nullptr;
    kind_ = 0;
    resetBlend_ = blending_ = kindChanged_ = listenerEnabled_ = orbitLatch_ = false;
    positionBlend_ = CameraInterpolator();
    targetBlend_ = CameraInterpolator();
    roll_ = rollTarget_ = rollPrevious_ = 0.0f;
    position_ = target_ = shakeOffset_ = vector3d();
    frustum_ = CameraFrustum();
    hasFrustum_ = false;
    inputEnabled_ = true;
    flyLoop_.SetLoop({});
    flying_ = false;
    fixedEye_ = fixedTarget_ = vector3d();
    fov_ = 50.0f;
    // Zero marks the screen size as unknown, so the next TakeNodePose records the size without
    // touching the aspect ratio.
    screenWidth_ = screenHeight_ = 0;
    usedNode_ = nullptr;
    ownCamera_ = nullptr;
}

// Maps a kind number to its camera. Kind 3 is null while no scene camera is registered, and
// numbers outside 0 to 7 give null, which SetCamera takes as a request to change nothing.
Camera* CameraManager::GetCamera(int32_t kind) const {
    switch (kind) {
    case 0: return follow_.get();
    case 1: return driving_.get();
    case 2: return flight_.get();
    case 3: return sceneCamera_;
    case 4: return scope_.get();
    case 5: return debug_.get();
    case 6: return cinematic_.get();
    case 7: return jetpack_.get();
    default: return nullptr;
    }
}

// Returns the manager's node in the current scene, making it on demand. A node that belongs to
// another scene is detached and replaced, so callers must not keep the pointer across a scene
// change. Null without a scene.
quarra::ICameraSceneNode* CameraManager::EnsureNode() {
    quarra::CSceneManager* scene = DeviceScene();
    if (!scene) return nullptr;
    if (node_ && node_->getSceneManager() == scene) return node_.get();
    if (node_) node_->remove();
    quarra::RefPtr<quarra::CCameraSceneNode> node(
        new quarra::CCameraSceneNode(kFollowCameraId, position_, vector3d(0.0f, 1.0f, 0.0f), false));
    node->setName("camera");
    node->setNearValue(kNear);
    node->setFarValue(kFar);
    node->setFOV(kFov);
    // The world is Z-up: heights are Z and the flat plane is X and Y.
    node->setUpVector(vector3d(0.0f, 0.0f, 1.0f));
    // Beside the world's root, so that the level's teardown of its own nodes leaves it.
    scene->getRootSceneNode()->addChild(node.get());
    node_ = quarra::RefPtr<quarra::ICameraSceneNode>(node.get());
    return node_.get();
}

// Lends the scene another camera node, or with null gives the scene back the one it had. The
// previous camera is remembered on the first loan and not on later ones: after lending A and then
// B, null still returns to the camera from before A, not to A.
void CameraManager::UseCameraNode(quarra::ICameraSceneNode* camera) {
    quarra::CSceneManager* scene = DeviceScene();
    if (scene && camera) {
        if (!usedNode_) ownCamera_ = quarra::RefPtr<quarra::ICameraSceneNode>(scene->getActiveCamera());
        usedNode_ = quarra::RefPtr<quarra::ICameraSceneNode>(camera);
        scene->setActiveCamera(camera);
        return;
    }
    // A scene that moved on to a camera of its own keeps it.
    if (scene && usedNode_ && scene->getActiveCamera() == usedNode_.get()) scene->setActiveCamera(ownCamera_.get());
    usedNode_ = nullptr;
    ownCamera_ = nullptr;
}

// Hands the node to the cinematic camera after bringing its absolute transformation up to date.
// Null also ends a loan made through UseCameraNode, so the scene gets its own camera back.
void CameraManager::SetCinematicNode(quarra::ICameraSceneNode* node) {
    if (node) node->updateAbsoluteTransformation(0);
    else UseCameraNode(nullptr);
    cinematic_->SetNode(node);
}

// The sign of blendTime picks the way in. Above 0 the view glides from the old camera's pose; 0
// also goes through the blend, but with equal start and end, so the new pose is reached at the
// first step; below 0, or without an old camera, the node is placed at once and the camera counts
// as settled before this returns.
void CameraManager::SetCamera(int32_t kind, LevelObject* followed, float blendTime, int32_t placement) {
    char line[96];
    std::snprintf(line, sizeof line, "camera set %d ", int(kind));
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g", double(blendTime));
    RecordStandInCall(std::string(line) + (followed ? followed->name : std::string("none")) + " " + seconds + " " +
                      std::to_string(placement));
    // The call is recorded before this test, so a refused switch still shows in the record.
    if (GetCameraSettings().disableSwitch) return;
    Camera* next = kind >= 0 && kind < kKindCount ? GetCamera(kind) : nullptr;
    Screen::ClearDrag();
    // A kind without a camera (an empty scene slot, an index past the kinds) keeps the active
    // one.
    if (!next) return;
    const int32_t oldKind = kind_;
    kind_ = kind;
    Camera* old = nullptr;
    vector3d p0, t0;
    // The old pose is read before Deactivate and before the new camera's Activate, either of which
    // may change it. This matters most when the same kind is set again, since old and next are
    // then one object and the blend needs the place it stood before.
    if (active_ && kind != 6) {
        old = active_;
        p0 = old->GetPosition();
        old->GetTarget(t0);
        old->Deactivate();
        // Undoes a changed field of view, so that the next camera starts with the normal lens.
        if (old != cinematic_.get() && node_) node_->setFOV(kFov);
        if (old == cinematic_.get()) UseCameraNode(nullptr);
    }
    // The cinematic camera is not activated or blended to: the view cuts to the node the cinematic
    // services offer. If they have none, or it is not a camera node, the scene keeps its current
    // camera, though the cinematic kind is active all the same.
    if (kind == 6) {
        active_ = cinematic_.get();
        blending_ = false;
        auto* node = dynamic_cast<quarra::ICameraSceneNode*>(cine::GetCameraSceneNode());
        if (node) {
            SetCinematicNode(node);
            UseCameraNode(node);
        }
        return;
    }
    // Activate places the camera, so its pose is read afterwards; that pose is the end of the
    // blend.
    next->Activate(followed, placement);
    active_ = next;
    vector3d p1 = next->GetPosition(), t1;
    next->GetTarget(t1);
    if (old && blendTime >= 0.0f) {
        positionBlend_.Start(blendTime == 0.0f ? p1 : p0, p1, blendTime);
        targetBlend_.Start(blendTime == 0.0f ? t1 : t0, t1, blendTime);
        blending_ = true;
        // Stays set until the blend has finished, and marks a real change of kind as opposed to a
        // new placement of the same one.
        kindChanged_ = oldKind != kind;
        return;
    }
    if (quarra::ICameraSceneNode* node = EnsureNode()) {
        node->setPosition(p1);
        node->setTarget(t1);
        node->updateAbsoluteTransformation(0);
    }
    position_ = p1;
    target_ = t1;
    positionBlend_.Hold(p1);
    targetBlend_.Hold(t1);
    blending_ = false;
    next->OnSettled();
    kindChanged_ = false;
}

// Seconds over which a jump of the view is eased, 0 meaning that it follows at once. Update passes
// testSpeed for the position and not for the target, so with both player factors at 1 the position
// snaps while a target jump can still be eased.
float CameraManager::BlendDuration(const vector3d& from, const vector3d& to, bool testSpeed) const {
    Player* player = Player::GetCurrent();
    if (testSpeed) {
        // The player's root-motion and drive factors: 1.0 in normal play, where the view follows
        // at once.
        const float a = player ? player->m_animator.m_rootMotionScale : 1.0f;
        const float b = player ? player->m_driveFactor : 1.0f;
        if (a == 1.0f && b == 1.0f) return 0.0f;
    }
    // Height is ignored and the limit itself does not count as a jump: a move of (60, 80) is
    // exactly 100 and gives 0, while (80, 80) is about 113 and goes on to the tests below.
    const float dx = to.X - from.X, dy = to.Y - from.Y;
    if (dx * dx + dy * dy <= kJumpDistance * kJumpDistance) return 0.0f;
    LevelObject* followed = active_ ? active_->GetFollowed() : nullptr;
    if (!player || followed != player) {
        // The player's vehicle counts as the player.
        if (!(player && player->m_currentVehicle && followed == static_cast<LevelObject*>(player->m_currentVehicle)))
            return 0.0f;
    }
    // player cannot be null here, because the test above has returned in that case. On foot the
    // jump is eased; in a vehicle it is eased only while the player is not yet seated.
    if (!player->m_currentVehicle) return kJumpBlend;
    return player->isSeated() ? 0.0f : kJumpBlend;
}

// Moves p so that the line from the target stays clear, either by turning p around the target or
// by pulling it in. It changes the caller's copy; the camera itself is written in one case, the
// turn of the follow camera. An active camera is required.
void CameraManager::AvoidWalls(vector3d& p, const vector3d& t, float dt) {
    // h points flat from the target to the camera and r lies at a right angle to it. With the
    // target at (0, 0) and the camera at (0, -300), h is (0, -1) and r is (-1, 0), so one ray runs
    // from d (-25, -5) to a (-25, -305) and the other from b (25, -5) to c (25, -305).
    const vector3d h = FlatUnit(p - t);
    const vector3d r(h.Y, -h.X, 0.0f);
    const vector3d a = p + h * kBack + r * kSide;
    const vector3d c = p + h * kBack - r * kSide;
    const vector3d d = t + h * kBack + r * kSide;
    const vector3d b = t + h * kBack - r * kSide;
    // Fractions of each ray that are clear, measured from the target's end; 1 means unobstructed,
    // which is also the result without a physics world.
    float f1 = 1.0f, f2 = 1.0f;
    if (ph::phWorld* world = PhysicMgr::GetWorld()) {
        TargetQueryCallback query(TargetQueryCallback::kCamera);
        query.source = active_->GetFollowed();
        const float rays[2][6] = {{d.X, d.Y, a.X, a.Y, d.Z, a.Z}, {b.X, b.Y, c.X, c.Y, b.Z, c.Z}};
        std::copy(rays[0], rays[0] + 6, query.ray1);
        std::copy(rays[1], rays[1] + 6, query.ray2);
        // The box has to enclose both rays for the world to report what they might cross. It is
        // given in physics units, a hundredth of the game's, while the rays in the query stay in
        // game units.
        const float lowX = std::min({a.X, b.X, c.X, d.X}), highX = std::max({a.X, b.X, c.X, d.X});
        const float lowY = std::min({a.Y, b.Y, c.Y, d.Y}), highY = std::max({a.Y, b.Y, c.Y, d.Y});
        const ph::AABB box{ph::Vec2(lowX / 100.0f, lowY / 100.0f), ph::Vec2(highX / 100.0f, highY / 100.0f),
                           std::min(p.Z, t.Z) / 100.0f, std::max(p.Z, t.Z) / 100.0f};
        world->QueryAABB(&query, box);
        f1 = query.fraction1;
        f2 = query.fraction2;
    }
    LevelObject* followed = active_->GetFollowed();
    if (f1 < 1.0f || f2 < 1.0f) {
        const Character* character = AsCharacter(followed);
        bool pull = false;
        // The latch keeps the camera pulling in rather than turning once a drag has met a wall.
        // With a living character it is released here and set again just below if the drag goes
        // on, so it ends with the drag; with a dead character or another object it holds.
        if (orbitLatch_) {
            if (character && !character->IsDead()) orbitLatch_ = false;
            else pull = true;
        }
        if (!pull && Screen::IsDragging()) {
            orbitLatch_ = true;
            pull = true;
        }
        if (!pull) {
            // Turning aside helps when exactly one side is blocked. It is kept to the follow
            // camera without a locked target; with both sides blocked, or for another kind, the
            // camera is pulled in.
            const bool oneClear = (f1 == 1.0f) != (f2 == 1.0f);
            const bool locked = character && character->isTargetLocked();
            pull = !(oneClear && kind_ == 0 && !locked);
        }
        if (!pull) {
            // Turns at 360 degrees a second, away from the blocked side. In the example above,
            // with the first ray blocked and dt 0.033, the angle is 11.88 degrees and p goes from
            // (0, -300) to about (62, -294), towards the clear side.
            const float degrees = 360.0f * dt * (f1 < 1.0f ? 1.0f : -1.0f);
            p = t + TurnedAboutVertical(p - t, degrees * kToRadians);
            // Stored in the camera as well, so that the turn is not confined to this frame's local
            // pose.
            follow_->SetPosition(p);
        } else if (f1 < f2) {
            // Goes along the blocked ray to the hit and then takes the side and back offsets off
            // again, which brings p back onto the view line. In the example with f1 at 0.5 the ray
            // point is (-25, -155) and p becomes (0, -150), half the distance. The smaller
            // fraction decides; equal ones take the other branch.
            p = d + (a - d) * f1 - r * kSide - h * kBack;
        } else {
            p = b + (c - b) * f2 + r * kSide - h * kBack;
        }
    }
    // A last test on the p found above: the ray ends the clearance above the camera, and on a hit
    // the camera goes the same clearance below the hit point, so the offset added to the ray is
    // taken off again.
    if (followed) {
        vector3d delta = p + vector3d(0.0f, 0.0f, kGroundClearance) - t;
        vector3d hit;
        if (!LevelObject::TestRay(followed, t, delta, false, false, false, false, &hit, nullptr, nullptr, nullptr))
            p = hit - vector3d(0.0f, 0.0f, kGroundClearance);
    }
}

// One step of the view, in a fixed order: roll, the camera's own update, walls, blends, shake,
// floors, node, listener. Each stage works on the result of the one before.
void CameraManager::Update(float dt) {
    // Twice a frame: the text is made only for a record that keeps it.
    if (StandInCallsRecorded()) {
        char line[64];
        std::snprintf(line, sizeof line, "camera update %f", double(dt));
        RecordStandInCall(line);
    }
    // The clamp makes a negative dt 0 and keeps the product at 1e9 or less, which fits in 32 bits.
    const int32_t elapsedMs = int32_t(std::lround(std::clamp(dt, 0.0f, 1e6f) * 1000.0f));
    if (GetCameraSettings().disableUpdate) return;
    // Roll: a quarter of the gap per 33 ms frame.
    roll_ = rollPrevious_ + (rollTarget_ - rollPrevious_) * std::min(1.0f, 0.25f * dt / 0.033f);
    // The next step starts from here, so the roll closes in on its target: for a target of 0.4 it
    // goes 0, 0.1, 0.175 at 0.033 s a frame. A frame of 0.132 s or longer reaches the target at
    // once.
    rollPrevious_ = roll_;
    if (node_) {
        vector3d t;
        if (active_) active_->GetTarget(t);
        const vector3d p = blending_ ? positionBlend_.current : active_ ? active_->GetPosition() : node_->getPosition();
        const vector3d d = UnitOrZero(t - p);
        // (0, 0, 1) turned by the roll about the view direction.
        const float c = std::cos(roll_), s = std::sin(roll_);
        // This is Rodrigues' rotation formula. With no roll it gives plain (0, 0, 1); if position
        // and target coincide, d is zero and the up vector still points along Z.
        const vector3d z(0.0f, 0.0f, 1.0f);
        const vector3d up = z * c + d.crossProduct(z) * s + d * (d.dotProduct(z) * (1.0f - c));
        node_->setUpVector(up);
    }
    if (active_ == cinematic_.get()) {
        // The cinematic camera leaves here, before walls, blends, floors and listener. position_
        // and target_ are not refreshed, which is why GetPosition and GetTarget ask that camera
        // directly.
        shakeOffset_ = ExplosionEffects::GetCameraShakeOffset(elapsedMs);
        blending_ = false;
        cinematic_->Update(dt);
        return;
    }
    if (!active_) {
        // The flying camera takes the shake on its own node.
        shakeOffset_ = ExplosionEffects::GetCameraShakeOffset(elapsedMs);
        return;
    }
    active_->Update(dt);
    if (blending_) {
        // Tested before this frame's step, so the camera is told it has settled in the update
        // after the one in which both blends arrive.
        if (positionBlend_.t >= 1.0f && targetBlend_.t >= 1.0f) {
            active_->OnSettled();
            blending_ = false;
            kindChanged_ = false;
        }
    } else {
        kindChanged_ = false;
    }
    vector3d p = active_->GetPosition(), t;
    active_->GetTarget(t);
    if (IsOrbiting(kind_)) AvoidWalls(p, t, dt);
    // New blends start where the node stands now, so a changed goal continues from the visible
    // view.
    const vector3d nodeAt = node_ ? node_->getPosition() : positionBlend_.current;
    const vector3d nodeTarget = node_ ? node_->getTarget() : targetBlend_.current;
    // A running switch blend is left to finish towards the end it was given. Otherwise the blend
    // is started anew in each update, so the view follows the camera at once or, after a jump,
    // eases towards it from its latest place.
    if (!(blending_ && positionBlend_.t < 1.0f)) positionBlend_.Start(nodeAt, p, BlendDuration(nodeAt, p, true));
    if (!(blending_ && targetBlend_.t < 1.0f)) targetBlend_.Start(nodeTarget, t, BlendDuration(nodeTarget, t, false));
    // A requested restart begins both blends again from the node's pose and keeps the durations
    // they have.
    if (resetBlend_) {
        positionBlend_.Start(nodeAt, p, positionBlend_.duration);
        targetBlend_.Start(nodeTarget, t, targetBlend_.duration);
        resetBlend_ = false;
    }
    positionBlend_.Step(dt);
    targetBlend_.Step(dt);
    shakeOffset_ = ExplosionEffects::GetCameraShakeOffset(elapsedMs);
    // The same offset goes on position and target, so shake shifts the view without turning it.
    // The blend's own position stays unshaken.
    vector3d f = positionBlend_.current + shakeOffset_;
    float ground = active_->GroundHeightAt(positionBlend_.current);
    const bool orbiting = IsOrbiting(kind_);
    if (orbiting && f.Z - kGroundClearance < ground) ground = active_->GroundHeightAt(positionBlend_.current);
    // Where the probe finds no ground it answers the point's own height: no floor there (it
    // would lift the view by the clearance wherever the level has no ground).
    const PhysicPart* probed = active_->GetProbe()->GetPart(0);
    const bool hasGround = probed && probed->triangle != kNoTriangle;
    // The floors come after the shake, so shake cannot push the view under them. With the ground
    // at 90 and f.Z at 120, 120 - 50 is below 90 and the view is lifted to 140. Over water a view
    // already at 25 or higher still goes through the ground test.
    if (active_->IsOverWater() && f.Z < kWaterFloor) f.Z = kWaterFloor;
    else if (orbiting && hasGround && f.Z - kGroundClearance < ground) f.Z = ground + kGroundClearance;
    position_ = f;
    target_ = targetBlend_.current + shakeOffset_;
    if (node_) {
        node_->setPosition(f);
        node_->setTarget(target_);
        node_->updateAbsoluteTransformation(0);
    }
    // Last, since the listener's direction comes from the position_ and target_ just written.
    if (listenerEnabled_) PlaceListener();
}

// In play the ears are at the player but face the way the camera looks; during a cinematic they
// are at the camera. Without a player or a camera to use, the listener goes to the origin.
void CameraManager::PlaceListener() {
    const vector3d forward = FlatUnit(target_ - position_);
    vector3d at;
    if (ScriptManager::GetInstance()->IsCinematicPlaying() && active_)
        at = blending_ ? positionBlend_.current : active_->GetPosition();
    else if (Player* player = Player::GetCurrent())
        at = player->GetPosition();
    const float p[3] = {at.X, at.Y, at.Z}, f[3] = {forward.X, forward.Y, forward.Z}, u[3] = {0.0f, 0.0f, 1.0f};
    SoundManager::GetInstance()->setListener(p, f, u);
}

// During a blend this is the blend's position, without shake or floors; afterwards it is the final
// position given to the node. Without an active camera it is the last one stored, which
// TakeNodePose keeps up to date for the flying node.
vector3d CameraManager::GetPosition() const {
    if (active_ && active_ != cinematic_.get()) return blending_ ? positionBlend_.current : position_;
    if (active_) return active_->GetPosition();
    return position_;
}

vector3d CameraManager::GetTarget() const {
    if (active_ == cinematic_.get()) {
        vector3d t;
        active_->GetTarget(t);
        return t;
    }
    return target_;
}

// Changes the followed object without activating or placing the camera again, and does nothing
// without an active camera.
void CameraManager::SetFollowedObject(LevelObject* object) {
    if (active_) active_->Attach(object);
}

LevelObject* CameraManager::GetFollowedObject() const {
    return active_ ? active_->GetFollowed() : nullptr;
}

void CameraManager::ZoomIn(float amount, float blendTime) {
    if (!active_) return;
    active_->ZoomIn(amount);
    BlendToZoom(blendTime);
}

void CameraManager::ResetZoom(float blendTime) {
    if (!active_) return;
    active_->ResetZoom();
    BlendToZoom(blendTime);
}

// With a time of 0 the zoomed pose is simply picked up by the next Update. Otherwise the camera is
// updated with no time passing to learn its zoomed position, and the view glides there from its
// present place. Setting blending_ protects that blend from being restarted and makes OnSettled
// fire again at its end.
void CameraManager::BlendToZoom(float blendTime) {
    if (blendTime == 0.0f) return;
    const vector3d from = positionBlend_.current;
    active_->Update(0.0f);
    positionBlend_.Start(from, active_->GetPosition(), blendTime);
    blending_ = true;
    kindChanged_ = false;
}

// The mode is stored in the follow camera even when another camera is active. Both blends then
// start again from the node's pose towards the active camera's, with a duration that BlendDuration
// picks.
void CameraManager::SetFollowMode(int32_t mode) {
    follow_->SetMode(mode);
    if (!active_) return;
    const vector3d nodeAt = node_ ? node_->getPosition() : positionBlend_.current;
    const vector3d nodeTarget = node_ ? node_->getTarget() : targetBlend_.current;
    vector3d t;
    active_->GetTarget(t);
    positionBlend_.Start(nodeAt, active_->GetPosition(), BlendDuration(nodeAt, active_->GetPosition(), true));
    targetBlend_.Start(nodeTarget, t, BlendDuration(nodeTarget, t, false));
}

void CameraManager::SetFollowCameraOnBone(int32_t on) {
    char line[48];
    std::snprintf(line, sizeof line, "camera follows a bone %d", int(on));
    RecordStandInCall(line);
    follow_->SetOnBone(on != 0);
}

// In degrees, while the node holds radians: 0.5 is reported as about 28.6. Without a node the last
// stored value answers.
float CameraManager::GetFov() const {
    return node_ ? node_->getFOV() * kToDegrees : fov_;
}

// Ignored during a cinematic, whose lens belongs to the borrowed node.
void CameraManager::SetFovDegrees(float degrees) {
    if (active_ == cinematic_.get()) return;
    fov_ = degrees;
    if (node_) node_->setFOV(degrees * kToRadians);
}

// stepDegrees is the change per 50 ms, so 5 degrees over a frame of 20 ms widens the view by 2.
// The limit is compared with the value before the step.
void CameraManager::IncreaseFov(float elapsedMs, float maxDegrees, float stepDegrees) {
    const float now = GetFov();
    if (now < maxDegrees && active_ != cinematic_.get()) SetFovDegrees(now + stepDegrees * (elapsedMs / 50.0f));
}

void CameraManager::DecreaseFov(float elapsedMs, float minDegrees, float stepDegrees) {
    const float now = GetFov();
    if (now > minDegrees && active_ != cinematic_.get()) SetFovDegrees(now - stepDegrees * (elapsedMs / 50.0f));
}

void CameraManager::JumpFov(float degrees) {
    fov_ = degrees;
    RecordStandInCall("camera fov jump " + std::to_string(int(degrees)));
}

void CameraManager::ReturnFov(float seconds) {
    fov_ = 50.0f;
    RecordStandInCall("camera fov return " + std::to_string(int(seconds * 1000.0f + 0.5f)));
}

void CameraManager::ResetSpecialMode() {
    RecordStandInCall("camera special mode reset");
}

vector3d CameraManager::GetDirection() const {
    return UnitOrZero(GetViewDirection());
}

void CameraManager::ApplyRecoil() {
    RecordStandInCall("camera recoil");
    if (active_) active_->ApplyRecoil();
}

// The cinematic camera's node comes first, even if the scene's active camera is another one.
// Otherwise it is whatever the scene uses, which can be the flying node; null without a scene.
quarra::ICameraSceneNode* CameraManager::GetActiveCameraNode() const {
    if (active_ == cinematic_.get() && cinematic_->GetNode()) return cinematic_->GetNode();
    quarra::CSceneManager* scene = DeviceScene();
    return scene ? scene->getActiveCamera() : nullptr;
}

void CameraManager::SetMode(int32_t mode) {
    RecordStandInCall("camera mode " + std::to_string(mode));
}

// Gives the scene its own camera back but leaves active_ as it is; it takes a SetCamera to move on
// to another kind.
void CameraManager::DropCinematicCamera() {
    RecordStandInCall("camera drops the cinematic camera");
    SetCinematicNode(nullptr);
}

// Switching input off during a right-button drag also ends the drag, as RunActiveCamera then sees
// it as released.
void CameraManager::SetInputEnabled(bool enabled) {
    inputEnabled_ = enabled;
    RecordStandInCall(std::string("camera input ") + (enabled ? "1" : "0"));
}

const FollowCamera* CameraManager::GetFollowCamera() const {
    return active_ == follow_.get() && !flying_ ? follow_.get() : nullptr;
}

// --- the in-game state's camera -------------------------------------------------------------------

quarra::ICameraSceneNode* CameraManager::FlyingNode() const {
    // The manager holds no pointer to the flying node. It counts as present only while it is the
    // scene's active camera, so a new scene or another active camera makes this null.
    if (!flying_) return nullptr;
    quarra::CSceneManager* scene = DeviceScene();
    quarra::ICameraSceneNode* active = scene ? scene->getActiveCamera() : nullptr;
    return active && active->getID() == kFlyingCameraId ? active : nullptr;
}

// Sets up the follow view when there is a current player, and the flying view otherwise or when
// flyCamera_ asks for it. It can be called repeatedly: both paths return early when their view is
// already in place.
void CameraManager::FollowPlayer() {
    RecordStandInCall("camera follows the player");
    quarra::CSceneManager* scene = DeviceScene();
    Player* player = flyCamera_ ? nullptr : Player::GetCurrent();
    if (player) {
        if (!scene) return;
        if (active_ && node_ && scene->getActiveCamera() == node_.get()) return;
        if (quarra::ICameraSceneNode* flying = FlyingNode()) flying->remove();
        flying_ = false;
        quarra::ICameraSceneNode* node = EnsureNode();
        scene->setActiveCamera(node);
        // There is no old camera here, so the time of 0 does not start a blend: SetCamera places
        // the node at once, and the pose taken on the next line is already the right one.
        if (!active_) SetCamera(FollowCamera::kKind, player, 0.0f, 0);
        TakeNodePose(node);
        const vector3d forward = FlatUnit(GetTarget() - GetPosition());
        // Components within rounding of 0 print as 0.000, not -0.000.
        auto shown = [](float v) { return std::fabs(v) < 0.0005f ? 0.0 : double(v); };
        kzf::Println("camera: follows the player from behind, looking along (%.3f, %.3f)", shown(forward.X),
                     shown(forward.Y));
        return;
    }
    if (FlyingNode() || !scene) return;
    std::vector<vector3d> corners;
    LevelObject* loop = GameObjectManager::GetInstance()->FindObject(FlyLoopCamera::kLoopName, false);
    // The type is checked before the cast, since another kind of object could bear the name. In
    // that case, as with no such object, corners stays empty and the fixed view is used if SetLoop
    // refuses it.
    if (loop && loop->GetTypeRecord() == &Path::kTypeRecord) corners = static_cast<Path*>(loop)->points;
    if (flyLoop_.SetLoop(corners)) {
        kzf::Println("camera: flies the loop \"%s\" (%d corners, %.0f units round)", FlyLoopCamera::kLoopName,
                     int(corners.size()), double(flyLoop_.GetLength()));
    } else {
        const vector3d at = Player::GetInstance()->getPosition();
        fixedEye_ = at + vector3d(0.0f, -kStandBack, kStandUp);
        fixedTarget_ = at;
        kzf::Println("camera: the level has no loop \"%s\"; the camera looks at the player's place",
                     FlyLoopCamera::kLoopName);
    }
    // Without an active camera, Update just refreshes the shake, and TakeNodePose takes position_
    // and target_ from the flying node.
    active_ = nullptr;
    quarra::RefPtr<quarra::CCameraSceneNode> node(
        new quarra::CCameraSceneNode(kFlyingCameraId, vector3d(), vector3d(0.0f, 1.0f, 0.0f), false));
    node->setUpVector(vector3d(0.0f, 0.0f, 1.0f));
    node->setFOV(kFlyingFov);
    node->setNearValue(kFlyingNear);
    node->setFarValue(kFlyingFar);
    // The tree has to hold the node, because the local reference ends with this function.
    scene->getRootSceneNode()->addChild(node.get());
    scene->setActiveCamera(node.get());
    flying_ = true;
    PlaceFlyingCamera(node.get());
}

void CameraManager::PlaceFlyingCamera(quarra::ICameraSceneNode* node) {
    vector3d eye = fixedEye_, target = fixedTarget_;
    // Without a loop the fixed pose set by FollowPlayer remains.
    if (flyLoop_.HasLoop()) flyLoop_.PoseAt(flyLoop_.GetDistance(), eye, target);
    eye += shakeOffset_;
    target += shakeOffset_;
    node->setPosition(eye);
    node->setTarget(target);
    node->updateAbsoluteTransformation(0);
    TakeNodePose(node);
}

void CameraManager::TakeNodePose(quarra::ICameraSceneNode* node) {
    // The screen's shape can change under the camera (a resized window): the lens follows it,
    // or the picture is stretched. The camera took the shape it was made with itself.
    quarra::CSceneManager* scene = DeviceScene();
    // Each link can be null, and a screen without an area is skipped, which also keeps the
    // division below from having a zero height.
    quarra::IVideoDriver* driver = scene ? scene->getVideoDriver() : nullptr;
    const quarra::IRenderTarget* screen = driver ? driver->getMainRenderTarget() : nullptr;
    if (screen && screen->getWidth() > 0 && screen->getHeight() > 0) {
        const int32_t width = screen->getWidth(), height = screen->getHeight();
        if (screenWidth_ != 0 && (width != screenWidth_ || height != screenHeight_))
            node->setAspectRatio(float(width) / float(height));
        screenWidth_ = width;
        screenHeight_ = height;
    }
    // The frustum follows from the matrices, so they are rebuilt before it is read; otherwise the
    // copy would lag behind the pose just set.
    node->updateMatrices();
    // With an active camera these belong to Update and SetCamera and must not be overwritten from
    // the node.
    if (!active_) {
        position_ = node->getAbsolutePosition();
        target_ = node->getTarget();
    }
    const quarra::ViewFrustum& view = node->getViewFrustum();
    for (int i = 0; i < 6; ++i) frustum_.planes[i] = view.planes[i];
    frustum_.box = view.boundingBox;
    hasFrustum_ = true;
}

// Serves the flying node if it is active, otherwise the manager's own. If the scene shows some
// other camera, such as a borrowed cinematic one, neither the drag nor the stored frustum is
// touched.
void CameraManager::RunActiveCamera() {
    RecordStandInCall("camera run");
    if (quarra::ICameraSceneNode* node = FlyingNode()) {
        // While the world streams in after a jump the camera waits with the player.
        if (!IsWaitingForWorld()) flyLoop_.Advance(float(StateMachine::GetInstance()->GetFrameTime()) * 0.001f);
        PlaceFlyingCamera(node);
        return;
    }
    quarra::CSceneManager* scene = DeviceScene();
    if (!node_ || !scene || scene->getActiveCamera() != node_.get()) return;
    // A drag with the right button held is the free look, turning the view at the next update.
    Application* app = Application::GetInstance();
    const kzf::Mouse* mouse = app ? app->GetInputManager().GetMouse() : nullptr;
    const kzf::Cursor* cursor = mouse ? mouse->GetCursor(0) : nullptr;
    const bool dragging = inputEnabled_ && cursor && kzf::ButtonState::IsDown(mouse->GetButton(kzf::kMouseButtonRight));
    // The touch element owns the drag of a finger (the left button); this one ends only its own.
    if (dragging) Screen::SetDragging(true);
    else if (rightDrag_) Screen::ClearDrag();
    // Remembered so that the drag is cleared once, in the call after the button is released, and a
    // finger's drag is not cut off on every call.
    rightDrag_ = dragging;
    // The movement since the previous cursor position: from x 300 to 310 passes 10.
    if (dragging && active_)
        active_->FreeLook(kzf::PackedX(cursor->position) - kzf::PackedX(cursor->previous),
                          kzf::PackedY(cursor->position) - kzf::PackedY(cursor->previous));
    TakeNodePose(node_.get());
}
