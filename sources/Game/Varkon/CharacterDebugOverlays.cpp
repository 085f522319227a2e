// The debug overlays of a character that its debugger page switches on, drawn into the frame's
// debug-line batch by the state refresh every frame.
#include "Game/Varkon/Character.h"

#include "Game/States/DebugDraw.h"
#include "Game/Varkon/CharacterDebugPage.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"
#include "Game/World/Transformation.h"

#include "quarra/scene/ISceneNode.h"

#include <cmath>

using quarra::vector3d;

namespace {

// Turns the state of one character into debug lines and circles. refreshState runs through the
// switches in m_debugSwitches one after another, so several overlays can show at once, and hands
// the shapes to DebugDraw. DrawTriangle serves the path-finding overlay and Turned gives the edges
// of the guard cone. The colours are packed with alpha in the top byte, then blue, green and red
// in the lowest.
constexpr uint32_t kWhite = 0xffffffffu;
constexpr uint32_t kRed = 0xff0000ffu;
constexpr uint32_t kGreen = 0xff00ff00u;
constexpr uint32_t kBlue = 0xffff0000u;
constexpr uint32_t kYellow = 0xff00ffffu;
constexpr uint32_t kMagenta = 0xffff00ffu;
constexpr float kAxisLength = 300.0f;
constexpr float kAxisRaise = 100.0f;
constexpr float kLinkRaise = 50.0f;
constexpr float kDestinationRadius = 50.0f;
// One segment per degree keeps even the large guard circles round.
constexpr int32_t kCircleSegments = 360;
constexpr float kAimLength = 1000.0f;
constexpr float kSweetSpotHeight = 100.0f;

void DrawTriangle(uint32_t id, uint32_t colour) {
    vector3d corners[3];
    // An id without corners draws nothing, so a stale trace entry costs no more than its lookup.
    if (!PhysicMgr::GetInstance().GetCorners(id, corners)) return;
    // The modulo closes the outline: the edges run 0-1, 1-2 and 2-0.
    for (int32_t i = 0; i < 3; ++i) DebugDraw::AddLine(corners[i], corners[(i + 1) % 3], colour);
}

// A horizontal unit vector turned from the direction by the angle (degrees) about the vertical.
vector3d Turned(const vector3d& direction, float degrees) {
    const float r = degrees * float(M_PI) / 180.0f;
    const float c = std::cos(r), s = std::sin(r);
    // Plane rotation in X and Y: (1, 0, 0) turned by 90 degrees becomes (0, 1, 0). Z is dropped,
    // so a tilted facing still gives a flat line.
    vector3d v(direction.X * c - direction.Y * s, direction.X * s + direction.Y * c, 0.0f);
    const float length = v.getLength();
    // A vertical direction leaves nothing in the plane; the zero vector is returned as it is to
    // avoid dividing by zero.
    return length > 0.0f ? v * (1.0f / length) : v;
}

} // namespace

void Character::refreshState() {
    const vector3d at = GetPosition();
    if (m_debugSwitches[CharacterDebugPage::kSwitchGeneral]) {
        const vector3d base = at + vector3d(0.0f, 0.0f, kAxisRaise);
        vector3d third(0.0f, 0.0f, 1.0f);
        if (sceneNode) {
            const quarra::matrix4& m = sceneNode->getAbsoluteTransformation();
            // Elements 8 to 10 are the node's own Z axis in world space; without a node the
            // world's up stands in. The axis is not normalised, so a scaled node changes the
            // length of the blue line.
            third = vector3d(m[8], m[9], m[10]);
        }
        DebugDraw::AddLine(base, base + GetNegYAxis() * kAxisLength, kRed);
        DebugDraw::AddLine(base, base + GetNegXAxis() * kAxisLength, kGreen);
        DebugDraw::AddLine(base, base + third * kAxisLength, kBlue);
        if (m_moveTarget) DebugDraw::AddLineRaised(at, m_moveTarget->GetPosition(), kLinkRaise, kWhite);
        if (m_followTarget) DebugDraw::AddLineRaised(at, m_followTarget->GetPosition(), kLinkRaise, kWhite);
        if (m_hasDestination)
            DebugDraw::AddCircle(m_destination + vector3d(0.0f, 0.0f, kLinkRaise), kDestinationRadius, kCircleSegments,
                                 kWhite);
        // The aim lines appear only while a weapon use time is set.
        if (m_weaponUseTime != 0) {
            // The aim's stored direction and right vector (m_aimAngles 2-4 and 5-7).
            const vector3d aim(m_aimAngles[2], m_aimAngles[3], m_aimAngles[4]);
            const vector3d right(m_aimAngles[5], m_aimAngles[6], m_aimAngles[7]);
            DebugDraw::AddLine(base, base + aim * kAimLength, kWhite);
            DebugDraw::AddLine(base, base + right * kAimLength, kWhite);
        }
    }
    if (m_debugSwitches[kDebugWeapon]) {
        // The three lists run in parallel: start, end and hit flag of shot i. Stopping at the
        // shortest keeps the index valid in each of them.
        for (size_t i = 0; i < m_debugLines[0].size() && i < m_debugLines[1].size() && i < m_debugShotHits.size(); ++i)
            DebugDraw::AddLine(m_debugLines[0][i], m_debugLines[1][i], m_debugShotHits[i] ? kRed : kWhite);
    }
    if (m_debugSwitches[CharacterDebugPage::kSwitchSweetSpot]) {
        const vector3d centre = at + vector3d(0.0f, 0.0f, kSweetSpotHeight);
        DebugDraw::AddCircle(centre, engageDistanceNear(), kCircleSegments, kYellow);
        DebugDraw::AddCircle(centre, engageDistanceFar(), kCircleSegments, kYellow);
    }
    if (m_debugSwitches[CharacterDebugPage::kSwitchPath]) drawPath();
    if (m_debugSwitches[CharacterDebugPage::kSwitchGuard]) {
        LevelObject* player = GetPlayerObject();
        // Red means this character perceives the player. The player's own overlay stays green,
        // because the test leaves out the character itself.
        const uint32_t colour = player && player != this && perceives(player) ? kRed : kGreen;
        // The zone circle is centred on the post, while the detection and proximity circles below
        // move with the character. Without a post they share one centre.
        const vector3d post = m_post ? m_post->GetPosition() : at;
        DebugDraw::AddCircle(post, m_guardZoneRadius, kCircleSegments, colour);
        DebugDraw::AddCircle(at, m_guardDetectionRadius, kCircleSegments, colour);
        DebugDraw::AddCircle(at, float(m_guardProximityRadius), kCircleSegments, colour);
        const vector3d facing = GetNegYAxis();
        // The angle counts to either side of the facing, so 60 degrees draws a cone 120 degrees
        // wide.
        DebugDraw::AddLine(at, at + Turned(facing, m_guardDetectionAngle) * m_guardDetectionRadius, colour);
        DebugDraw::AddLine(at, at + Turned(facing, -m_guardDetectionAngle) * m_guardDetectionRadius, colour);
        if (m_target) DebugDraw::AddLine(at, m_target->GetPosition(), colour);
    }
    if (m_debugSwitches[CharacterDebugPage::kSwitchPathFinding]) {
        const NavSearchTrace& trace = GetLastSearchTrace();
        // A triangle in both lists is outlined twice, with the yellow of the reverse search added
        // last.
        for (uint32_t id : trace.mainClosed) DrawTriangle(id, kMagenta);
        for (uint32_t id : trace.reverseClosed) DrawTriangle(id, kYellow);
    }
}
