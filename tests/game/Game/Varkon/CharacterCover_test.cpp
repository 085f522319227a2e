// Cover on cover objects' walls and a pillar in the game's physics world: the search and the
// state it keeps, taking and leaving cover, facing it, the cover camera and the side probes;
// the locomotion animation the stick chooses.
#include "../World/CoverKit.h"
#include "CharacterRigKit.h"
#include "GameClockKit.h"

#include "Core/StandInCalls.h"
#include "Game/Camera/CameraManager.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/States/DebugDraw.h"
#include "Game/Varkon/CoverObject.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/World/PhysicMgr.h"
#include "Game/World/PhysicQueries.h"

#include "physics/Body.h"
#include "physics/Fixture.h"
#include "physics/Shape.h"
#include "physics/World.h"
#include "quarra/scene/CEmptySceneNode.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace animatorkit;
using quarra::vector3d;

constexpr float kPi = 3.14159265358979f;

using Coverer = characterkit::CoverTaker;

using coverkit::MakeCover;

// How tall the body's circle stands; its radius stays the same all along.
float BodyHeight(const Character& c) {
    // Takes the first circle among the body's fixtures. The height is held twice, as the shape's
    // top and as the body's upper, and the two must agree: a change that updates one of them alone
    // fails here, in whichever test asked for the height.
    for (const ph::phFixture* f = c.m_body->GetFixtureList(); f; f = f->GetNext())
        if (f->GetType() == ph::Shape::kCircle) {
            EXPECT_FLOAT_EQ(f->GetShape()->radius, Character::kBodyRadius);
            EXPECT_FLOAT_EQ(c.m_body->upper, static_cast<const ph::phCircleShape*>(f->GetShape())->top)
                << "the body's copy of the height";
            return static_cast<const ph::phCircleShape*>(f->GetShape())->top;
        }
    // A body with no circle answers -1, which equals none of the heights the tests expect.
    return -1.0f;
}

// Hands back the recorded camera switches in order and drops the rest of the log, so that calls of
// other kinds made along the way do not disturb an exact comparison.
std::vector<std::string> CameraCalls() {
    std::vector<std::string> out;
    // With position 0, rfind can match at the very start alone, which makes this a starts-with
    // test.
    for (const std::string& c : TakeStandInCalls())
        if (c.rfind("camera set", 0) == 0) out.push_back(c);
    return out;
}

// One character with a body, a crate and a pillar share a physics world. Placements and stand
// points are in world units, while bodies, shapes, edge points and ray segments are in physics
// units, each worth a hundred world units: the pillar placed at x = 3000 has its centre at 30 in
// the physics world. A new case has to keep the two scales apart.
class CharacterCover : public CharacterRig<Coverer> {
protected:
    std::string Tables() const override { return EveryIndexTablesJson(); }
    void SetUp() override {
        CharacterRig::SetUp();
        // An ASSERT that fails inside the rig's SetUp returns from that function alone, so without
        // this check the lines below would go on with a half-built character.
        if (HasFatalFailure()) return;
        // The world has to exist before the bodies of the character and the covers, which are
        // created in it.
        CreatePhysicsWorld();
        c_.createBody();
        ASSERT_NE(c_.m_body, nullptr);
        // A crate 200 wide (x) and 100 deep at the origin; a pillar of radius 50 far east.
        crate_ = MakeCover({0, 0, 0}, quarra::box3d({-100, -50, 0}, {100, 50, 150}));
        ASSERT_NE(crate_->body, nullptr);
        pillar_ = MakeCover({3000, 0, 0}, quarra::box3d({-5, -5, 0}, {5, 5, 150}));
        ASSERT_NE(pillar_->body, nullptr);
        // The pillar's own box is 10 units wide. This circle of radius 0.5, or 50 world units,
        // goes on the same body and swallows the box, so a search from outside meets the round
        // face first.
        ph::phCircleShape circle;
        circle.radius = 0.5f;
        circle.top = 1.5f;
        ph::FixtureDef def;
        def.shape = &circle;
        pillarFixture_ = pillar_->body->CreateFixture(&def);
        // The crate's north wall: the fixture whose outward face looks north.
        for (ph::phFixture* f = crate_->body->GetFixtureList(); f; f = f->GetNext()) {
            const auto* wall = static_cast<const ph::phPolygonShape*>(f->GetShape());
            // Edge 0 of a wall is its outward face and edge 1 its back. The north wall's outward
            // normal has y = 1, the east and west ones 0 and the south one -1, so the limit of 0.5
            // singles out one wall.
            if (wall->normals[0].y > 0.5f) northWall_ = f;
        }
        ASSERT_NE(northWall_, nullptr);
        CameraManager::GetInstance()->Reset();
        // Drops what the set-up itself recorded, so that a test sees the calls it caused.
        TakeStandInCalls();
    }
    // The script and camera managers outlive the test, so their state is put back here. The
    // character lets go of its cover while the cover's body still exists; then the covers unload,
    // and the rig goes last.
    void TearDown() override {
        ScriptManager::GetInstance()->SetCinematicPlaying(false);
        CameraManager::GetInstance()->Reset();
        c_.resetCover();
        crate_->Unload();
        pillar_->Unload();
        CharacterRig::TearDown();
    }

public:
    // Takes world units: Place(20, 150) puts the body at (0.2, 1.5) in the physics world. The flag
    // is cleared after SetPosition, so the code under test starts with it off whatever the move
    // did to it.
    void Place(float x, float y) {
        c_.SetPosition(vector3d(x, y, 0.0f));
        c_.m_teleported = false;
    }
    // The character fresh out of cover, its stance off.
    void Fresh() {
        c_.resetCover();
        c_.m_coverStance = 0;
        // 1.85 is the standing height; the cover stance lowers it to 0.9.
        c_.setBodyHeight(1.85f);
        c_.m_coverFound = false;
        c_.m_coverLeft = false;
        c_.m_coverNormal = vector3d();
        // Copies the whole clip set back, because cases blank single entries with -1, and entering
        // or leaving points TakeCover and LeaveCover at the clip of one side.
        c_.m_animator.m_set = animator_.m_set;
        c_.calls.clear();
        SetPlayerObject(nullptr);
    }
    // The record on the crate's body names the character that holds the cover, or null while it is
    // free, which shows the occupation from the cover's side.
    BodyUserRecord& CrateRecord() { return *GetBodyRecord(crate_->body); }

    // Starts well above 0, so a time stamped by enterCover can be told from an m_coverEnterTime
    // left at 0.
    gameclock::ScopedClock clock_{10000};
    std::unique_ptr<CoverObject> crate_;
    std::unique_ptr<CoverObject> pillar_;
    ph::phFixture* pillarFixture_ = nullptr;
    ph::phFixture* northWall_ = nullptr;
};

// The cases run in turn on the same character and covers. Fresh resets the character between them
// but not the crate, so a case that moves the crate must move it back itself.
TEST_F(CharacterCover, CoverOnRealWalls) {
    struct Case {
        const char* what;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"a poll finds the nearest wall face and the stand point out from it",
         [&] {
             // The character stands 100 units north of the wall face at y = 50. The stand point
             // keeps its x of 20 and lies 30 units out from the face, at y = 80, whereas the
             // stored edge point is the middle of the face in physics units, (0, 0.5), and not the
             // point nearest to the character.
             Place(20, 150);
             c_.pollForCover();
             EXPECT_EQ(c_.m_coverFixture, northWall_);
             EXPECT_EQ(c_.m_coverEdgeIndex, 0);
             EXPECT_TRUE(c_.m_coverFound);
             EXPECT_NEAR(c_.m_coverNormal.X, 0.0f, 1e-6f);
             EXPECT_NEAR(c_.m_coverNormal.Y, 1.0f, 1e-6f);
             EXPECT_NEAR(c_.getCoverPosition().X, 20.0f, 1e-3f);
             EXPECT_NEAR(c_.getCoverPosition().Y, 80.0f, 1e-3f);
             EXPECT_NEAR(c_.m_coverEdgePoint[0], 0.0f, 1e-6f) << "a new edge takes its midpoint";
             EXPECT_NEAR(c_.m_coverEdgePoint[1], 0.5f, 1e-6f);
         }},
        {"a poll that finds nothing frees the cover for others",
         [&] {
             Place(0, 150);
             c_.pollForCover();
             c_.enterCover(true);
             EXPECT_EQ(CrateRecord().coverCharacter, &c_);
             EXPECT_TRUE(c_.m_inCover);
             // Zeroed first, so that the 4 read below must come from the poll that failed. The
             // next placement, 1500 units to the west, is out of reach of both covers.
             c_.m_coverSettleCount = 0;
             Place(-1500, 150);
             c_.pollForCover();
             EXPECT_EQ(CrateRecord().coverCharacter, nullptr);
             EXPECT_FALSE(c_.m_inCover);
             EXPECT_EQ(c_.m_coverFixture, nullptr);
             EXPECT_EQ(c_.m_coverEdgeIndex, -1);
             EXPECT_EQ(c_.m_coverSettleCount, 4);
             EXPECT_TRUE(c_.m_coverResetReference);
             // Another character now finds it.
             Place(0, 150);
             c_.pollForCover();
             EXPECT_EQ(c_.m_coverFixture, northWall_);
         }},
        {"the same edge polled again keeps its point until a refresh",
         [&] {
             Place(0, 150);
             c_.pollForCover();
             // Moves the crate 20 world units east. The next poll comes up with the same fixture
             // and edge, so the stored point stays at 0; m_coverRefresh makes one poll read it
             // anew, and that poll clears the flag.
             crate_->body->SetTransform(ph::Vec2(0.2f, 0.0f), 0.0f);
             c_.pollForCover();
             EXPECT_NEAR(c_.m_coverEdgePoint[0], 0.0f, 1e-6f) << "no refresh";
             c_.m_coverRefresh = true;
             c_.pollForCover();
             EXPECT_NEAR(c_.m_coverEdgePoint[0], 0.2f, 1e-6f) << "refreshed";
             EXPECT_FALSE(c_.m_coverRefresh);
             // Later cases search the same crate at the origin.
             crate_->body->SetTransform(ph::Vec2(0.0f, 0.0f), 0.0f);
         }},
        {"a new edge of the cover in use starts its settling again",
         [&] {
             Place(0, 150);
             c_.pollForCover();
             c_.enterCover(true);
             // enterCover forgets the edge index, so the next poll takes the same wall for a new
             // edge and sets the settle count to 0, from which faceCover counts.
             EXPECT_EQ(c_.m_coverEdgeIndex, -1);
             c_.pollForCover();
             EXPECT_EQ(c_.m_coverSettleCount, 0);
             EXPECT_FALSE(c_.m_coverCircular);
         }},
        {"a circular cover flips its side on the second poll or later, at a dot of 0.7",
         [&] {
             struct Poll {
                 float degrees;
                 bool flipped;
                 float threshold;
             };
             // cos 44 is 0.719 and cos 46 is 0.695, so the second and third rows lie just on
             // either side of 0.7. The first row is a quarter turn away from where the pillar was
             // found and still does not flip, being the first poll after entering. Once the side
             // has flipped the threshold is 0, and the flip holds at 130 degrees.
             const Poll polls[] = {{0, false, 0.7f}, {44, false, 0.7f}, {46, true, 0.0f}, {130, true, 0.0f}};
             auto at = [&](float degrees) {
                 // Degrees count from east towards north. The orbit of 150 units leaves 100
                 // between the character and the pillar's surface.
                 const float r = degrees * kPi / 180.0f;
                 Place(3000.0f + 150.0f * std::cos(r), 150.0f * std::sin(r));
             };
             at(90);
             c_.pollForCover();
             ASSERT_EQ(c_.m_coverFixture, pillarFixture_);
             c_.enterCover(true);
             for (const Poll& p : polls) {
                 at(p.degrees);
                 c_.pollForCover();
                 // -2 stands for a circle, which has no edges to number; -1 means no edge, and 0
                 // and up are polygon edges.
                 EXPECT_EQ(c_.m_coverEdgeIndex, -2);
                 EXPECT_TRUE(c_.m_coverCircular);
                 EXPECT_EQ(c_.m_coverSideFlipped, p.flipped) << p.degrees;
                 EXPECT_EQ(c_.m_coverSideThreshold, p.threshold) << p.degrees;
             }
             // The index stays -2 from poll to poll, yet the point moves along with the character,
             // unlike a wall's. At 130 degrees its x is 30 - 0.321 = 29.679.
             EXPECT_NEAR(c_.m_coverEdgePoint[0], 30.0f + 0.5f * std::cos(130.0f * kPi / 180.0f), 1e-4f)
                 << "a circle keeps its contact point";
         }},
        {"entering without an enter clip takes the stance at once",
         [&] {
             Place(0, 150);
             c_.pollForCover();
             // -1 marks an entry without a clip. Fresh leaves m_coverLeft false, so the right
             // side's entry is the one that counts; with no clip to wait for, enterCover itself
             // lowers the body and sets the stance.
             c_.m_animator.m_set.entries[Anim::ShootToIdleRight] = -1;
             c_.enterCover(true);
             EXPECT_EQ(c_.m_coverStance, 1);
             EXPECT_FLOAT_EQ(BodyHeight(c_), 0.9f);
             EXPECT_EQ(c_.m_coverEnterTime, clock_.now);
             EXPECT_TRUE(c_.m_wantFlags & Character::kWantCover);
         }},
        {"entering with the clip plays it on the side's clip and waits for its end",
         [&] {
             Place(0, 150);
             c_.pollForCover();
             c_.m_coverLeft = true;
             // Sets a walking bit beforehand, so that the last check can see enterCover clear the
             // direction bits.
             c_.m_stateFlags |= Character::kStateWalkForward;
             c_.enterCover(true);
             // The stance and the lower height come with the end of the clip. No frame runs here,
             // so both still have their standing values.
             EXPECT_EQ(c_.m_coverStance, 0);
             EXPECT_FLOAT_EQ(BodyHeight(c_), 1.85f);
             EXPECT_EQ(c_.m_animator.m_channel[0].logical, Anim::TakeCover);
             // The entry of TakeCover is pointed at the clip of the chosen side, so comparing the
             // two clips tells which side was picked.
             EXPECT_EQ(c_.m_animator.getClip(Anim::TakeCover), c_.m_animator.getClip(Anim::ShootToIdleLeft));
             EXPECT_EQ(c_.m_stateFlags & Character::kStateDirectionMask, 0u);
         }},
        {"enterCover in the stance does nothing",
         [&] {
             // The stance is set by hand with no cover held, so the call has to return before it
             // claims a cover or stamps the time.
             c_.m_coverStance = 1;
             c_.m_coverEnterTime = 0;
             c_.enterCover(true);
             EXPECT_FALSE(c_.m_inCover);
             EXPECT_EQ(c_.m_coverEnterTime, 0u);
         }},
        {"leaving plays 112 on the side's clip and stands the body up again",
         [&] {
             for (bool left : {true, false}) {
                 // Each side starts afresh, because the first pass has already pointed LeaveCover
                 // at the left clip.
                 Fresh();
                 c_.m_coverStance = 1;
                 c_.setBodyHeight(0.9f);
                 c_.m_coverLeft = left;
                 c_.leaveCover(false);
                 EXPECT_EQ(c_.m_coverStance, 0);
                 EXPECT_FLOAT_EQ(BodyHeight(c_), 1.85f);
                 EXPECT_EQ(c_.m_animator.m_channel[0].logical, Anim::LeaveCover);
                 EXPECT_EQ(c_.m_animator.getClip(Anim::LeaveCover),
                           c_.m_animator.getClip(left ? Anim::IdleLeftToShoot : Anim::IdleRightToShoot));
             }
         }},
        {"leaving cover altogether frees it and gives up the player's grenade",
         [&] {
             Place(0, 150);
             c_.pollForCover();
             c_.m_animator.m_set.entries[Anim::ShootToIdleRight] = -1;
             c_.enterCover(true);
             ASSERT_TRUE(c_.isInCoverStance());
             c_.m_wantFlags |= Character::kWantTakeCover;
             // The grenade is given up for the player object, so the character is made the player
             // first.
             SetPlayerObject(&c_);
             c_.aimingGrenade = true;
             c_.leaveCover(true);
             // Put back by hand, since Fresh does not touch this flag and later cases use the same
             // character.
             c_.aimingGrenade = false;
             EXPECT_FALSE(c_.m_inCover);
             EXPECT_EQ(CrateRecord().coverCharacter, nullptr);
             EXPECT_FALSE(c_.m_wantFlags & Character::kWantTakeCover);
             EXPECT_EQ(c_.calls, std::vector<std::string>{"cancelGrenade"});
         }},
        {"the side probes find the wall mid-wall and not past its end",
         [&] {
             struct Probe {
                 float x;
                 bool side1, side0;
             };
             // Side 1 probes 50 units west along the north wall, side 0 50 east.
             for (const Probe& p : {Probe{0, true, true}, Probe{80, true, false}, Probe{-80, false, true}}) {
                 Fresh();
                 Place(p.x, 80);
                 c_.pollForCover();
                 c_.enterCover(true);
                 EXPECT_EQ(c_.coverContinuesOnSide(1), p.side1) << p.x;
                 EXPECT_EQ(c_.coverContinuesOnSide(0), p.side0) << p.x;
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        c.check();
    }
}

TEST_F(CharacterCover, FacingTheCoverAndThePlayersCoverCamera) {
    // Into the cover, turned to the chosen side: (-n.x - n.y / k, n.x / k - n.y) with k = 8 on
    // the left, -8 otherwise.
    const glm::vec3 n(0.6f, 0.8f, 0.0f);
    for (bool left : {true, false}) {
        c_.m_coverNormal = vector3d(n.x, n.y, n.z);
        c_.m_coverLeft = left;
        c_.faceCover();
        // With k = 8 the sum is (-0.6 - 0.1, 0.075 - 0.8) = (-0.7, -0.725), with -8 it is (-0.5,
        // -0.875). Both lean one part sideways for eight parts inwards, and atan(1/8) is the 7.125
        // degrees checked below.
        const float k = left ? 8.0f : -8.0f;
        const glm::vec2 want = glm::normalize(glm::vec2(-n.x - n.y / k, n.x / k - n.y));
        const vector3d forward = c_.GetNegYAxis();
        EXPECT_NEAR(forward.X, want.x, 1e-5f) << left;
        EXPECT_NEAR(forward.Y, want.y, 1e-5f) << left;
        // About 7 degrees from straight into the cover.
        EXPECT_NEAR(std::acos(glm::dot(want, -glm::vec2(n))) * 180.0f / kPi, 7.125f, 0.01f);
    }

    struct Case {
        const char* what;
        bool player, stance, circular, cinematic;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"the player's second find switches once", true, true, false, false, {"camera set 4 walker 0.3 0"}},
        {"around a pillar the circular camera", true, true, true, false, {"camera set 5 walker 0.3 0"}},
        {"not during a cinematic", true, true, false, true, {}},
        {"not out of the stance", true, false, false, false, {}},
        {"not for others", false, true, false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetPlayerObject(c.player ? &c_ : nullptr);
        c_.m_coverStance = c.stance ? 1 : 0;
        c_.m_coverCircular = c.circular;
        c_.m_coverSettleCount = 0;
        ScriptManager::GetInstance()->SetCinematicPlaying(c.cinematic);
        TakeStandInCalls();
        // The camera is set on the second call. The count then stops at 2, so the third and fourth
        // calls add no further switch.
        for (int i = 0; i < 4; ++i) c_.faceCover();
        EXPECT_EQ(CameraCalls(), c.calls);
        // The count also reaches 2 during a cinematic, although no camera is set then; without the
        // player or the stance it does not move.
        EXPECT_EQ(c_.m_coverSettleCount, c.player && c.stance ? 2 : 0);
    }
}

TEST_F(CharacterCover, TheFrameFacesAFoundCoverInTheStanceAndProbesItsSidesWhenDebugged) {
    Place(0, 130);
    c_.pollForCover();
    // With the clip blanked the stance is reached inside enterCover, and no frames have to run
    // before the one under test.
    c_.m_animator.m_set.entries[Anim::ShootToIdleRight] = -1;
    c_.enterCover(true);
    ASSERT_TRUE(c_.isInCoverStance());
    // Switch 4 makes the frame draw its side probes, two points for each. The points are cleared
    // before Update so that the count below holds nothing older.
    c_.m_debugSwitches[4] = true;
    DebugDraw::Clear();
    c_.Update(16);
    EXPECT_FALSE(c_.m_coverFound);
    // Into the north wall (south), leaning an eighth towards the side (k = -8 off the left).
    const glm::vec2 want = glm::normalize(glm::vec2(1.0f / 8.0f, -1.0f));
    EXPECT_NEAR(c_.GetNegYAxis().X, want.x, 1e-5f);
    EXPECT_NEAR(c_.GetNegYAxis().Y, want.y, 1e-5f);
    EXPECT_EQ(DebugDraw::GetPointCount(), 4u) << "the two side probes";
    DebugDraw::Clear();
    c_.m_debugSwitches[4] = false;
}

TEST_F(CharacterCover, TheSideFollowsTheStickAgainstTheCameraOfTheReference) {
    // The camera looks north at the wall, whose normal faces it (south).
    CameraManager* camera = CameraManager::GetInstance();
    camera->SetPosition(vector3d(0, -500, 100));
    camera->SetTarget(vector3d(0, 0, 100));
    c_.m_coverNormal = vector3d(0, -1, 0);
    struct Case {
        // The stick's direction against the camera in radians: positive to the right, negative to
        // the left.
        float angle;
        bool left;
    };
    // Right and left of the camera, and slightly off each.
    for (const Case& c : {Case{kPi / 2, false}, Case{-kPi / 2, true}, Case{2.0f, false}, Case{-1.0f, true}}) {
        // While this flag is set chooseCoverSide takes the camera's current view as its reference,
        // and then clears the flag, so each row has to set it anew.
        c_.m_coverResetReference = true;
        c_.chooseCoverSide(c.angle);
        EXPECT_EQ(c_.m_coverLeft, c.left) << c.angle;
        EXPECT_FALSE(c_.m_coverResetReference);
    }
    // The reference holds until reset: a camera turned round changes nothing.
    camera->SetPosition(vector3d(0, 500, 100));
    c_.chooseCoverSide(-kPi / 2);
    EXPECT_TRUE(c_.m_coverLeft);
    // A camera on its own target has no view: the stored one stays.
    camera->SetPosition(vector3d(0, 0, 100));
    c_.m_coverResetReference = true;
    c_.chooseCoverSide(-kPi / 2);
    EXPECT_TRUE(c_.m_coverLeft);
    EXPECT_NEAR(c_.m_coverReferenceView.Y, 1.0f, 1e-6f);
    EXPECT_FALSE(std::isnan(c_.m_coverReferenceView.X));
}

TEST_F(CharacterCover, FindCoverPointMeasuresFromTheCharacterAndHidesFromAThreat) {
    Place(20, 150);
    // The point handed to FindCoverPoint decides what is sought: for the character's own body
    // position it is the side facing it, while a point elsewhere is a threat and the far side is
    // taken.
    const ph::Vec2 me = c_.m_body->GetPosition();
    const float self[2] = {me.x, me.y};
    float t = -1.0f;
    float normal[2] = {0, 0};
    // The north wall runs from x = 1 to x = -1: t counts from its first vertex.
    EXPECT_EQ(c_.FindCoverPoint(northWall_, self, false, t, normal), 0);
    // The wall is 2 long and the character's x is 0.2, so t = (1 - 0.2) / 2 = 0.4.
    EXPECT_NEAR(t, 0.4f, 1e-6f);
    EXPECT_NEAR(normal[1], 1.0f, 1e-6f);
    // Hiding from a threat north of the wall takes its back face.
    const float threat[2] = {0.0f, 5.0f};
    EXPECT_EQ(c_.FindCoverPoint(northWall_, threat, false, t, normal), 1);
    EXPECT_NEAR(normal[1], -1.0f, 1e-6f);
    // The pillar's side towards the character, or away from the threat.
    Place(3000, 150);
    const ph::Vec2 at = c_.m_body->GetPosition();
    const float here[2] = {at.x, at.y};
    EXPECT_EQ(c_.FindCoverPoint(pillarFixture_, here, false, t, normal), -2);
    EXPECT_NEAR(normal[1], 1.0f, 1e-6f);
    // The threat lies 10 physics units west of the pillar's centre at x = 30, so the hidden side
    // is the east one, with a normal of +1 in x.
    const float west[2] = {20.0f, 0.0f};
    EXPECT_EQ(c_.FindCoverPoint(pillarFixture_, west, false, t, normal), -2);
    EXPECT_NEAR(normal[0], 1.0f, 1e-5f);
    // The edge in use stays while preferred.
    c_.m_coverFixture = northWall_;
    // The back face is one that the position alone would not pick. With the third argument true it
    // is kept; with false the answer returns to the near face, 0.
    c_.m_coverEdgeIndex = 1;
    EXPECT_EQ(c_.FindCoverPoint(northWall_, here, true, t, normal), 1);
    EXPECT_EQ(c_.FindCoverPoint(northWall_, here, false, t, normal), 0);
    // The fixture was set by hand without entering the cover, so it is taken away by hand before
    // the remaining checks.
    c_.m_coverFixture = nullptr;
    // No fixture, or a polygon of fewer than two vertices, is no cover.
    EXPECT_EQ(c_.FindCoverPoint(nullptr, here, false, t, normal), -1);
    ph::phPolygonShape point;
    point.vertexCount = 1;
    ph::FixtureDef def;
    def.shape = &point;
    ph::BodyDef bodyDef;
    ph::phBody* body = PhysicMgr::GetWorld()->CreateBody(&bodyDef);
    ph::phFixture* dot = body->CreateFixture(&def);
    EXPECT_EQ(c_.FindCoverPoint(dot, here, false, t, normal), -1);
    PhysicMgr::GetWorld()->DestroyBody(body);
}

TEST_F(CharacterCover, RayTestCoverAimsAtTheCoverUnlessItKeepsTheSegment) {
    Place(0, 150);
    float fraction = -1.0f;
    float normal[2] = {0, 0};
    // From north of the crate towards its body: meets the north wall halfway.
    float segment[4] = {0.0f, 1.5f, 0.0f, 10.0f};
    EXPECT_EQ(c_.rayTestCover(northWall_, fraction, normal, segment, false, false), 0);
    EXPECT_FLOAT_EQ(segment[3], 0.0f) << "the end moved to the body";
    // The ray is 1.5 long, from y = 1.5 down to 0, and meets the face at y = 0.5 after 1, hence
    // 2/3.
    EXPECT_NEAR(fraction, 2.0f / 3.0f, 1e-5f);
    EXPECT_NEAR(normal[1], 1.0f, 1e-6f);
    // Kept as given it points away and misses; extended it reaches twice as far.
    float away[4] = {0.0f, 1.5f, 0.0f, 10.0f};
    EXPECT_EQ(c_.rayTestCover(northWall_, fraction, normal, away, true, false), -1);
    // Ends at y = 1, half a unit short of the face. Doubled below, it ends at 0.5, exactly on the
    // face, and that counts as a hit.
    float shortSegment[4] = {0.0f, 1.5f, 0.0f, 1.0f};
    EXPECT_EQ(c_.rayTestCover(northWall_, fraction, normal, shortSegment, true, false), -1);
    float extended[4] = {0.0f, 1.5f, 0.0f, 1.0f};
    EXPECT_EQ(c_.rayTestCover(northWall_, fraction, normal, extended, true, true), 0);
    EXPECT_FLOAT_EQ(extended[3], 0.5f);
    // A circle answers -2 and is aimed at through its centre.
    float atPillar[4] = {30.0f, 2.0f, 0.0f, 0.0f};
    EXPECT_EQ(c_.rayTestCover(pillarFixture_, fraction, normal, atPillar, false, false), -2);
    EXPECT_FLOAT_EQ(atPillar[2], 30.0f);
    EXPECT_NEAR(fraction, 0.75f, 1e-5f);
}

TEST_F(CharacterCover, ADyingCoverSendsItsOccupantOutOfCover) {
    Place(0, 150);
    c_.pollForCover();
    c_.enterCover(true);
    ASSERT_EQ(CrateRecord().coverCharacter, &c_);
    // Unloading takes the wall away while it is occupied, and m_coverFixture would be left
    // pointing at it if the occupant were not sent out. TearDown unloads the crate once more, so
    // Unload has to bear a second call.
    crate_->Unload();
    EXPECT_FALSE(c_.m_inCover);
    EXPECT_EQ(c_.m_coverFixture, nullptr);
}

// --- the locomotion animation ----------------------------------------------------------------------

TEST_F(CharacterCover, TheMoveAnimationBySpeedState) {
    struct Speed {
        float amount, speed;
    };
    // Up to 0.35 the stick walks, and the walk's speed ends at 1.75. Just above, the run starts
    // slowly and reaches 1 at full stick; 0.36 fits a straight line from 0.5: 0.5 + 0.5 * 0.01 /
    // 0.65 = 0.5077.
    for (const Speed& s : {Speed{0.0f, 1.0f}, Speed{0.175f, 1.0f}, Speed{0.35f, 1.75f}, Speed{0.36f, 0.5076923f},
                           Speed{1.0f, 1.0f}})
        EXPECT_NEAR(c_.setMoveAnimation(s.amount, true), s.speed, 1e-5f) << s.amount;

    struct Case {
        const char* what;
        float amount;
        bool forward, sprinting, underWater, weaponUsed;
        // The set entry to blank for this row, or -1 to leave the set whole. A missing armed clip
        // falls back to the plain one.
        int32_t unmapped;
        int32_t animation;
        // The direction bits expected after the call; rows in water do not compare them.
        uint32_t bitsSet;
    };
    constexpr uint32_t W = Character::kStateWalkForward, R = Character::kStateRunForward,
                       WB = Character::kStateWalkBackward, RB = Character::kStateRunBackward;
    const Case cases[] = {
        {"walk", 0.2f, true, false, false, false, -1, Anim::Walk, W},
        {"run", 0.8f, true, false, false, false, -1, Anim::Run, R},
        {"walk backwards", 0.2f, false, false, false, false, -1, Anim::Backwalk, WB},
        {"run backwards", 0.8f, false, false, false, false, -1, Anim::Backrun, RB},
        {"sprint", 0.5f, true, true, false, false, -1, Anim::Sprint, R},
        {"sprint stop", 0.0f, true, true, false, false, -1, Anim::RunToIdle, 0},
        {"idle", 0.0f, true, false, false, false, -1, Anim::Idle, 0},
        {"swim", 0.5f, true, false, true, false, -1, Anim::Swim, 0},
        {"swim sprint", 0.5f, true, true, true, false, -1, Anim::SwimSprint, 0},
        {"float", 0.0f, true, false, true, false, -1, Anim::SwimIdle, 0},
        {"armed run", 0.8f, true, false, false, true, -1, Anim::AimRun, R},
        {"armed run backwards", 0.8f, false, false, false, true, -1, Anim::AimBackRun, RB},
        {"armed walk", 0.2f, true, false, false, true, -1, Anim::AimWalk, W},
        {"armed walk backwards", 0.2f, false, false, false, true, -1, Anim::AimBackWalk, WB},
        {"armed idle", 0.0f, true, false, false, true, -1, Anim::AimIdle, 0},
        {"armed run without the armed clip", 0.8f, true, false, false, true, Anim::AimRun, Anim::Run, R},
        {"armed idle without the armed clip", 0.0f, true, false, false, true, Anim::AimIdle, Anim::Idle, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c_.m_animator.m_set = animator_.m_set;
        if (c.unmapped != -1) c_.m_animator.m_set.entries[c.unmapped] = -1;
        // The idle plays (a clip none of the others shares).
        c_.playAnimation(Anim::Idle, 1.0f, 0, &Character::onAnimationEnd);
        // The bits of the other pace (all four before a stop) go.
        const bool walks = c.bitsSet & (W | WB), runs = (c.bitsSet & (R | RB)) && !c.sprinting;
        // The walk row, for instance, starts with both run bits set and must end with
        // kStateWalkForward alone. Sprint rows are left out of runs above, so a moving sprint
        // starts with no bits.
        c_.m_stateFlags = walks ? R | RB : runs ? W | WB : c.amount == 0.0f ? W | R | WB | RB : 0;
        c_.m_isSprinting = c.sprinting;
        c_.m_sprintStart = clock_.now;
        // 1000 above or below zero puts the character clearly under water or clear of it.
        c_.physicAttributes->waterLevel = c.underWater ? 1000.0f : -1000.0f;
        // The clock stands at 10000, so a use stamped now counts as armed and one at 0 is long
        // past.
        c_.m_weaponUseTime = c.weaponUsed ? clock_.now : 0;
        // A blend of 1 is left pending; the call must use it up and leave the usual 125 behind.
        c_.m_animator.m_defaultBlend = 1;
        c_.setMoveAnimation(c.amount, c.forward);
        // The armed idle is an upper-body clip.
        EXPECT_EQ(c_.m_animator.m_channel[c.animation == Anim::AimIdle ? 1 : 0].logical, c.animation);
        if (!c.underWater) EXPECT_EQ(c_.m_stateFlags & Character::kStateDirectionMask, c.bitsSet);
        EXPECT_EQ(c_.m_animator.m_defaultBlend, 125) << "the pending blend is used once";
        if (c.amount == 0.0f && !c.underWater) EXPECT_FALSE(c_.m_isSprinting);
    }
    c_.physicAttributes->waterLevel = 0.0f;
    c_.m_isSprinting = false;

    // While the run-to-idle plays nothing changes.
    c_.playAnimation(Anim::RunToIdle, 1.0f, 0, &Character::onAnimationEnd);
    c_.m_stateFlags = 0;
    // An amount of 0.3 would otherwise start a walk and set its direction bit.
    EXPECT_EQ(c_.setMoveAnimation(0.3f, true), 1.0f);
    EXPECT_EQ(c_.m_stateFlags, 0u);
    EXPECT_EQ(c_.m_animator.m_channel[0].logical, Anim::RunToIdle);
}

} // namespace
