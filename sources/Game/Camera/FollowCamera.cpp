/*
 * Keeps a camera at the shared distance from an anchor node hung under the followed object. Place
 * hangs the anchor and picks a starting side; after that each update either orbits the anchor
 * during a drag or pulls the camera along behind it. Both steps store the elevation in the shared
 * settings and the view direction and distance in the object, so one can take over from the other
 * without a jump. While the followed node is hidden nothing moves, and a fresh placement is owed
 * once it shows.
 */
#include "Game/Camera/FollowCamera.h"

#include "Game/Varkon/AnimationIndex.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/Player.h"
#include "Game/World/LevelObject.h"
#include "Game/World/PhysicAttributes.h"
#include "quarra/core/Matrix4.h"
#include "quarra/scene/CEmptySceneNode.h"

#include <algorithm>
#include <cmath>

using quarra::vector3d;

namespace {

constexpr const char* kRootBone = "Bip01-node";

} // namespace

// Distance and elevation are the long side and one short side of a right triangle: 450 and 70 give
// about 444.5. An elevation of 500 is held to 450 and gives 0, straight above the anchor.
double FlatFollowDistance(float distance, float elevation) {
    const double d = distance, e = std::min(std::fabs(double(elevation)), std::fabs(d));
    return std::sqrt(d * d - e * e);
}

bool IsFollowedNodeShown(const LevelObject* object) {
    return object && object->sceneNode && object->sceneNode->isVisible();
}

// The elevation held within the distance: the horizontal distance is the root of their squares'
// difference, which a larger elevation makes negative.
static void ClampElevation(CameraSettings& s) {
    const float limit = std::fabs(s.distance);
    s.elevation = std::clamp(s.elevation, -limit, limit);
}

FollowCamera::FollowCamera(LevelObject* followed, quarra::CEmptySceneNode** anchorHolder) : Camera(anchorHolder) {
    Place(followed, 0);
    settled_ = false;
}

void FollowCamera::Activate(LevelObject* followed, int32_t placement) {
    Place(followed, placement);
    settled_ = false;
}

void FollowCamera::OnSettled() {
    if (Character* character = AsCharacter(followed_)) character->m_refreshControlReference = true;
    settled_ = true;
}

void FollowCamera::SetMode(int32_t mode) {
    mode_ = mode;
    Place(followed_, 0);
}

void FollowCamera::SetOnBone(bool onBone) {
    // A repeated call must stop here, or the bone's height would be taken off the shared look-at
    // height twice.
    if (onBone == onBone_) return;
    onBone_ = onBone;
    CameraSettings& s = GetCameraSettings();
    quarra::ISceneNode* root = followed_ ? followed_->sceneNode.get() : nullptr;
    quarra::RefPtr<quarra::ISceneNode> bone = root ? root->findNodeByUID(kRootBone) : quarra::RefPtr<quarra::ISceneNode>();
    quarra::CEmptySceneNode* anchor = GetAnchor();
    if (onBone) {
        // The height is remembered so that switching back adds the same amount even if the bone
        // has moved since: with a bone at 100, 180 becomes 80 and later 180 again.
        boneHeight_ = bone ? bone->getPosition().Z : 0.0f;
        s.lookAtHeight -= boneHeight_;
        if (anchor && bone) HangCameraAnchor(anchor, bone.get(), s.lookAtDepth, s.lookAtHeight);
    } else {
        s.lookAtHeight += boneHeight_;
        if (anchor && root) HangCameraAnchor(anchor, root, s.lookAtDepth, s.lookAtHeight);
    }
}

void FollowCamera::Place(LevelObject* followed, int32_t placement) {
    Attach(followed);
    if (!followed) return;
    if (!IsFollowedNodeShown(followed)) {
        needsPlacement_ = true;
        return;
    }
    CameraSettings& s = GetCameraSettings();
    if (mode_ == 0 || mode_ == 1) {
        s.distance = mode_ == 0 ? kDistanceMode0 : kDistanceMode1;
        if (const Character* player = AsCharacter(followed); player && IsPlayer(followed)) {
            // A locked target keeps the current elevation. The look-at height below is likewise
            // left alone on the bone, where it is already reduced by the bone's height.
            if (!player->isTargetLocked()) s.elevation = kElevation;
            if (!onBone_) s.lookAtHeight = kLookAtHeight;
        }
        s.lookAtDepth = 0.0f;
        s.minAngle = kMinAngle;
        s.maxAngle = kMaxAngle;
    }
    quarra::CEmptySceneNode* anchor = MakeCameraAnchor(anchorHolder_);
    quarra::ISceneNode* parent = followed->sceneNode.get();
    if (onBone_)
        if (quarra::RefPtr<quarra::ISceneNode> bone = parent->findNodeByUID(kRootBone)) parent = bone.get();
    // The anchor has to hang in place first, since PlaceAround reads its absolute position and
    // axes.
    HangCameraAnchor(anchor, parent, s.lookAtDepth, s.lookAtHeight);
    PlaceAround(followed, placement);
}

void FollowCamera::PlaceAround(LevelObject* followed, int32_t placement) {
    CameraSettings& s = GetCameraSettings();
    ClampElevation(s);
    const vector3d a = AnchorPosition();
    anchorHeight_ = a.Z;
    quarra::CEmptySceneNode* anchor = GetAnchor();
    const quarra::matrix4& m = anchor ? anchor->getAbsoluteTransformation() : quarra::matrix4();
    const vector3d x = m.rotateVect(vector3d(1.0f, 0.0f, 0.0f));
    const vector3d y = m.rotateVect(vector3d(0.0f, 1.0f, 0.0f));
    const Character* character = AsCharacter(followed);
    vector3d d;
    // d points from the camera towards the anchor. During this animation it is the anchor's x
    // axis, whatever placement was asked for.
    if (character && character->m_animator.isPlaying(Anim::VehicleEject)) {
        d = x;
    } else {
        const vector3d c = character ? character->m_controlReference : vector3d();
        const float k = character && character->m_controlSide ? -1.0f : 1.0f;
        switch (placement) {
        case 0: d = y * -1.0f; break;
        case 1: d = y; break;
        case 2: d = x * -1.0f; break;
        case 3: d = x; break;
        case 4: d = c * -1.0f; break;
        // The reversed control direction plus its perpendicular, which lies 45 degrees off; k
        // picks the side. With c = (0, 1) and k = 1, d is (1, -1).
        case 5: d = vector3d(k * c.Y - c.X, -k * c.X - c.Y, 0.0f); break;
        default: break;
        }
    }
    const vector3d flat = FlatUnit(d);
    const float h = float(FlatFollowDistance(s.distance, s.elevation));
    position_ = a - flat * h + vector3d(0.0f, 0.0f, s.elevation);
    const vector3d offset = position_ - a;
    const float length = offset.getLength();
    // The view direction runs from the anchor to the camera, opposite to d. A zero length would
    // have no direction, so the former values stay.
    if (length > 0.0f) {
        viewDir_ = offset * (1.0f / length);
        viewDistance_ = length;
    }
}

bool FollowCamera::PlacedForFrame() {
    if (!IsFollowedNodeShown(followed_)) {
        needsPlacement_ = true;
        return false;
    }
    if (needsPlacement_) {
        Place(followed_, 0);
        needsPlacement_ = false;
    }
    return true;
}

void FollowCamera::Update(float) {
    if (!followed_) return;
    if (!PlacedForFrame()) return;
    CameraSettings& s = GetCameraSettings();
    // Set again each frame, so a change to the shared settings shows at once; the anchor's
    // position is read only afterwards.
    if (quarra::CEmptySceneNode* anchor = GetAnchor()) anchor->setPosition(vector3d(0.0f, -s.lookAtDepth, s.lookAtHeight));
    const vector3d a = AnchorPosition();
    if (Screen::IsDragging()) {
        FreeLookStep(a);
        return;
    }
    const PhysicPart* ground = probe_->GetPart(0);
    // With no triangle from the probe the camera is placed behind the object again instead of
    // trailing from where it was.
    if (!ground || ground->triangle == kNoTriangle) {
        Place(followed_, 0);
        if (!IsFollowedNodeShown(followed_)) return;
    }
    FollowStep(AnchorPosition());
}

void FollowCamera::FreeLookStep(const vector3d& a) {
    CameraSettings& s = GetCameraSettings();
    anchorHeight_ = a.Z;
    viewDir_ = TurnedByFreeLook(viewDir_, freeLookX_, freeLookY_, false);
    // The offsets are used up here, so a finger at rest does not keep turning the view.
    freeLookX_ = freeLookY_ = 0.0f;
    // Follow continues at the height the drag ended on: a view direction with Z 0.5 at distance
    // 450 stores 225.
    s.elevation = viewDistance_ * viewDir_.Z;
    position_ = a + viewDir_ * viewDistance_;
}

void FollowCamera::FollowStep(const vector3d& a) {
    CameraSettings& s = GetCameraSettings();
    ClampElevation(s);
    const Character* character = AsCharacter(followed_);
    vector3d d;
    if (character && character->isTargetLocked() && character->m_target)
        d = FlatUnit(a - character->m_target->GetPosition());
    else
        d = FlatUnit(position_ - a);
    position_ = a + d * float(FlatFollowDistance(s.distance, s.elevation)) + vector3d(0.0f, 0.0f, s.elevation);
    anchorHeight_ = a.Z;
    const vector3d offset = position_ - a;
    const float length = offset.getLength();
    if (length > 0.0f) {
        viewDir_ = offset * (1.0f / length);
        viewDistance_ = length;
    }
}
