// The control manager's leave-then-enter switches, the handlers' gate, the tilt throttle and the
// on-foot handler's buttons reaching the real player.
#include "Game/ControlHandlers/ControlHandlers.h"
#include "Game/ControlHandlers/ControlManager.h"

#include "Core/GameInputEvent.h"
#include "Core/PerformanceProfile.h"
#include "Game/ControlHandlers/ControlModes.h"
#include "Game/HUD/HudManager.h"
#include "Game/Menus/FlashMenuBridge.h"
#include "Game/Scripts/ScriptManager.h"

#include "../Varkon/PlayerFrameKit.h"
#include "../Vehicles/VehicleKit.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using playerkit::Hero;
using playerkit::PlayerFrame;

// These are the phase values Button puts into an event. The tests mostly send a release, because
// most on-foot buttons act on it; code 2 acts on the press, and code 26 on the hold and on the
// cancel.
enum : int32_t { kPressed = 0, kHeld = 1, kReleased = 2, kCancelled = 3 };

// Fixture around the player c_ of PlayerFrame and the control manager singleton. The manager, the
// script manager, the control modes and the event dispatcher outlive a test, so what a test sets
// on them has to be undone in TearDown or it leaks into the next one.
class Controls : public PlayerFrame {
protected:
    void SetUp() override {
        PlayerFrame::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so it has to be
        // asked for here. Without this return the handlers would be bound to a player that was not
        // set up.
        if (HasFatalFailure()) return;
        ControlModes::GetInstance()->Reset();
        m_ = CControlManager::GetInstance();
        // The manager is older than this test's player, so its handlers are pointed at c_ anew.
        // The assertion below stops the test if the on-foot handler still aims elsewhere, as later
        // checks on c_ would then say nothing.
        m_->RebindToPlayer();
        ASSERT_EQ(m_->onFoot->GetTarget(), &c_);
    }
    // Runs after a failed SetUp as well, hence the null check on m_. The script flags, the lock
    // and the mash mode are cleared while c_ still stands; the dispatcher is flushed last, so that
    // requests left over from the test do not wait for the next one.
    void TearDown() override {
        ScriptManager::GetInstance()->cinematicState = 0;
        ScriptManager::GetInstance()->inputBlocked = false;
        if (m_) m_->Unlock();
        c_.m_mashMode = false;
        ControlModes::GetInstance()->Reset();
        PlayerFrame::TearDown();
        GetEventDispatcher()->FlushRequests();
    }
    // The on-foot handler in place and listening, as after its transition.
    void OnFootListening() {
        // SetResting puts the manager on foot without walking through the leave and enter steps.
        // The flush after Activate settles requests waiting in the dispatcher, so the handler
        // hears the first Button of the test.
        m_->SetResting(CControlManager::kOnFoot);
        m_->onFoot->Activate();
        GetEventDispatcher()->FlushRequests();
    }
    // Sends one button event through the dispatcher rather than calling the handler, so a test
    // also covers whether the handler listens and whether the gate lets the event pass.
    // OnFootListening has to run first. The value matters for codes that carry a choice, such as 7
    // (weapon) and 8 (item slot).
    static void Button(int32_t phase, int32_t code, int32_t value = 0, void* pointer = nullptr) {
        GameInputEvent event(kGameEventButton, phase, code, value, pointer);
        GetEventDispatcher()->Dispatch(&event);
    }

    CControlManager* m_ = nullptr;
};

// Also: back on foot without a camera switch while the on-foot handler already rests in control
// is no switch (leaving a vehicle asks twice, the second time once the first switch may have
// come to rest); asked with the camera, or during a cinematic (which leaves the handler deaf
// while it plays), the leave starts.
TEST_F(Controls, ASwitchDuringATransitionIsDroppedUnlessACinematicPlays) {
    // Each row gives the manager's state and handler before the request, the way it is asked, and
    // the state expected after. For example, kStateWaitEntered while driving stays as it is
    // without a cinematic and becomes kStateLeave with one.
    const struct Row {
        const char* what;
        int32_t state, from;
        bool cinematic, toDefault, camera;
        int32_t after;
    } rows[] = {
        {"at rest the leave starts", CControlManager::kStateIdle, CControlManager::kDriving, false, false, true,
         CControlManager::kStateLeave},
        {"while entering: dropped", CControlManager::kStateWaitEntered, CControlManager::kDriving, false, false, true,
         CControlManager::kStateWaitEntered},
        {"while leaving: dropped", CControlManager::kStateWaitLeft, CControlManager::kDriving, false, false, true,
         CControlManager::kStateWaitLeft},
        {"while entering during a cinematic: the leave starts", CControlManager::kStateWaitEntered, CControlManager::kDriving,
         true, false, true, CControlManager::kStateLeave},
        {"to default at rest in a vehicle: the leave starts", CControlManager::kStateIdle, CControlManager::kDriving, false,
         true, false, CControlManager::kStateLeave},
        {"at rest on foot already: no switch", CControlManager::kStateIdle, CControlManager::kOnFoot, false, false, false,
         CControlManager::kStateIdle},
        {"to default at rest on foot already: no switch", CControlManager::kStateIdle, CControlManager::kOnFoot, false, true,
         false, CControlManager::kStateIdle},
        {"to default on foot with the camera: the leave starts", CControlManager::kStateIdle, CControlManager::kOnFoot, false,
         true, true, CControlManager::kStateLeave},
        {"to default on foot during a cinematic: the leave starts", CControlManager::kStateIdle, CControlManager::kOnFoot, true,
         true, false, CControlManager::kStateLeave},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // The handler, its type and the state are written directly, so a row can start in the
        // middle of a transition without playing one. current and type have to agree, since the
        // no-switch rule depends on which handler rests in control.
        m_->current = m_->GetHandler(r.from);
        m_->type = r.from;
        m_->state = r.state;
        // A marker that no request in this test would write. A dropped switch leaves kJetpack
        // here, while one that starts replaces it with kOnFoot, so the check below also catches a
        // request that keeps the state but changes the target.
        m_->pendingType = CControlManager::kJetpack;
        ScriptManager::GetInstance()->cinematicState = r.cinematic ? 2 : 0;
        // Both calls are expected to aim for the on-foot handler and to follow the same dropping
        // rules, so the rows mix them freely.
        if (r.toDefault) m_->SwitchToDefault(r.camera, false);
        else m_->SwitchToOnFoot(r.camera, false);
        EXPECT_EQ(m_->state, r.after);
        EXPECT_EQ(m_->pendingType, r.after == CControlManager::kStateLeave ? CControlManager::kOnFoot : CControlManager::kJetpack);
    }
    // The last row ends in kStateLeave with a switch pending. The manager is brought to rest so
    // that the following test does not start halfway through it.
    m_->SetResting(CControlManager::kOnFoot);
}

// The enter step: without a blend asked the camera switches at once (the switch flag forced
// on, -1 passed); with one it keeps the caller's choice and blends over 0.3 s.
TEST_F(Controls, EnteringWithoutABlendRequestSwitchesTheCameraAtOnce) {
    // The four combinations of the two flags. The expected flag is 1 unless a blend was asked for
    // without a camera switch: {1, 0} is the one row that stays 0. The blending row {1, 1} comes
    // last, so no other row can find its blend still running.
    const struct Row {
        uint8_t blendRequested, switchCamera;
        uint8_t switchAfter;
    } rows[] = {{0, 0, 1}, {0, 1, 1}, {1, 0, 0}, {1, 1, 1}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "blend " << int(r.blendRequested) << " switch " << int(r.switchCamera));
        // Starts right at the enter step, with the two flags a request would have left, so a
        // single Update performs this step and stops in kStateWaitEntered.
        m_->state = CControlManager::kStateEnter;
        m_->type = CControlManager::kOnFoot;
        m_->blendRequested = r.blendRequested;
        m_->switchCamera = r.switchCamera;
        m_->Update();
        EXPECT_EQ(m_->switchCamera, r.switchAfter);
        EXPECT_EQ(m_->state, CControlManager::kStateWaitEntered);
        EXPECT_EQ(m_->current, m_->onFoot.get());
        // -1 switches at once; 0.3 blends from the camera before.
        EXPECT_EQ(CameraManager::GetInstance()->IsBlending(), r.blendRequested && r.switchAfter);
    }
}

// The scope's camera is not there: entering the sniper handler returns to the on-foot one, and
// the sniping view range goes back off the far plane it was added to.
TEST_F(Controls, TheSniperHandlerReturnsToDefaultWithoutTheScopeCamera) {
    // The profile is shared by the whole program, so its values are noted first and the checks
    // below compare against them instead of fixed numbers.
    PerformanceProfile* profile = GetPerformanceProfile();
    ASSERT_NE(profile, nullptr);
    const int32_t far = profile->farPlaneHighResDist;
    const int32_t mod = profile->snipingViewRangeMod;
    // A value that is easy to see in the sums, set before the request because the range is added
    // when the switch is asked for, not when the handler is entered: the far plane is checked
    // before the first Update.
    profile->snipingViewRangeMod = 700;
    m_->SetResting(CControlManager::kOnFoot);
    // Without a camera switch the scope camera never comes.
    m_->SwitchToSniper(false);
    EXPECT_EQ(m_->state, CControlManager::kStateLeave);
    EXPECT_EQ(m_->pendingType, CControlManager::kSniper);
    EXPECT_EQ(profile->farPlaneHighResDist, far + 700);
    // A second request while the first is still leaving must not add the range again, or the far
    // plane would stand at far + 1400 and one removal would not bring it back.
    m_->SwitchToSniper(false);
    EXPECT_EQ(profile->farPlaneHighResDist, far + 700) << "added once";
    // Four updates carry the manager from kStateLeave to the point where the sniper handler is
    // current. The fifth, below, finds no scope camera and goes back to the on-foot handler.
    for (int32_t step = 0; step < 4; ++step) m_->Update();
    EXPECT_EQ(m_->current, m_->sniper.get()) << "entered";
    m_->Update();
    EXPECT_EQ(m_->current, m_->onFoot.get());
    EXPECT_EQ(m_->type, CControlManager::kOnFoot);
    EXPECT_FALSE(m_->InAimingMode());
    // The range has to come off on this early way out too. Otherwise each failed attempt to snipe
    // would leave the far plane 700 further out. The cleared flag lets the next attempt add it
    // again.
    EXPECT_EQ(profile->farPlaneHighResDist, far);
    EXPECT_FALSE(m_->sniperRangeAdded);
    // The checks since the change are non-fatal, so this line is reached even when one of them
    // fails, and later tests get the profile's own value.
    profile->snipingViewRangeMod = mod;
}

// The gate: the pause button passes a cinematic and a script's input block but not the lock;
// the other buttons pass none of them, except the mash button in the mash mode, which passes the
// lock on foot.
TEST_F(Controls, TheGateLetsThePauseThroughACinematicButNotTheLock) {
    OnFootListening();
    // The menu bridge is a singleton as well, so the rows start from a closed in-game menu
    // whatever ran before.
    FlashMenuBridge::GetInstance()->inGameMenuOpen = false;
    // Each row sets the four conditions, sends one release and looks at two effects, the pause and
    // the mash counter, so a button that triggers the other one's action is caught too. Code 15 is
    // the pause button and 21 the mash button.
    const struct Row {
        const char* what;
        bool locked, cinematic, blocked, mash;
        int32_t code;
        bool paused;
        int32_t mashAdded;
    } rows[] = {
        {"pause", false, false, false, false, 15, true, 0},
        {"pause during a cinematic", false, true, false, false, 15, true, 0},
        {"pause while the scripts block input", false, false, true, false, 15, true, 0},
        {"pause while locked", true, false, false, false, 15, false, 0},
        {"the mash button", false, false, false, false, 21, false, 500},
        {"the mash button during a cinematic", false, true, false, false, 21, false, 0},
        {"the mash button while locked", true, false, false, false, 21, false, 0},
        {"the mash button while locked in the mash mode", true, false, false, true, 21, false, 500},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // A pause is recognised by the screen touch being switched off. It is switched on again
        // before each row, or the pause of an earlier row would count for the later ones.
        CHudManager::GetInstance()->EnableScreenTouch();
        // The conditions are set or cleared in each row, never just set, so that nothing carries
        // over: the row after a locked one may need the lock gone.
        if (r.locked) m_->Lock();
        else m_->Unlock();
        ScriptManager::GetInstance()->cinematicState = r.cinematic ? 2 : 0;
        ScriptManager::GetInstance()->inputBlocked = r.blocked;
        c_.m_mashMode = r.mash;
        // The counter runs on through the table, so its growth is compared and not its value. An
        // accepted release adds 500, a stopped one 0; after the two accepted rows it stands 1000
        // above its start.
        const int32_t mash = c_.m_mashCounter;
        Button(kReleased, r.code);
        EXPECT_EQ(!CHudManager::GetInstance()->IsScreenTouchEnabled(), r.paused);
        EXPECT_EQ(c_.m_mashCounter - mash, r.mashAdded);
    }
    // Stops the handler listening before the player it acts on is torn down.
    m_->onFoot->Deactivate();
}

// Between the dead band's edge and saturation the throttle grows linearly over 2/9. With
// calibration 40, x = 6/9 lies 1/9 past the edge 5/9 and gives 0.5. With calibration 0 the band is
// [-4/9, 1/9], so -0.44 still gives 0 and -5/9, 1/9 below the edge, gives -0.5. Beyond the ends,
// as at 2.0 or -0.9, it stays at 1 or -1.
TEST(TiltThrottle, ZeroAcrossTheDeadBandAndSaturatedAtItsEnds) {
    // c = 40 / 90 = 4/9: the band is [0, 5/9]; -1 at c - 2/3 = -2/9, +1 at c + 1/3 = 7/9.
    const struct Row {
        float x;
        int32_t calibration;
        float throttle;
    } rows[] = {
        {0.0f, 40, 0.0f},          {0.3f, 40, 0.0f},      {5.0f / 9.0f, 40, 0.0f}, {-2.0f / 9.0f, 40, -1.0f},
        {-1.0f / 9.0f, 40, -0.5f}, {-0.9f, 40, -1.0f},    {7.0f / 9.0f, 40, 1.0f}, {6.0f / 9.0f, 40, 0.5f},
        {2.0f, 40, 1.0f},          {0.0f, 0, 0.0f},       {-0.44f, 0, 0.0f},      {-5.0f / 9.0f, 0, -0.5f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "x " << r.x << " calibration " << r.calibration);
        // The ninths have no exact float value, so a point meant to lie on an edge can fall a hair
        // beside it; the tolerance covers that.
        EXPECT_NEAR(TiltThrottle(r.x, r.calibration), r.throttle, 1e-5f);
    }
}

// Every button of the on-foot table that acts on the player, through the HUD's event dispatch.
TEST_F(Controls, TheOnFootButtonsReachThePlayer) {
    OnFootListening();
    // Declared before the car that points at it, so it is destroyed after the car.
    MetaType carType;
    carType.kind = 4;
    carType.isVehicle = true;
    TestVehicle car;
    car.metaType = &carType;
    car.name = "car";
    // before prepares the player and may be empty; check runs right after the event. Both get the
    // fixture too, because arming the player goes through it.
    struct Row {
        const char* what;
        std::function<void(Controls&, Hero&)> before;
        int32_t phase, code, value;
        std::function<void(Controls&, Hero&)> check;
    };
    // Gives the player two weapons to change between, the melee weapon in 3 selected and a loaded
    // gun in 12. The gun has a full clip and reserve ammunition, so it counts as usable. With two
    // weapons next and previous both lead away from 3, which is what those rows check.
    auto armed = [](Controls& f, Hero& p) {
        f.Arm(3, Weapon::kFlagMelee, 150);
        Weapon* gun = f.Arm(12, 0, 1000);
        gun->ammoType = 2;
        gun->maxAmmo = 100;
        gun->SetClipSize(10);
        gun->clip = 10;
        // The reserve is indexed by ammunition type, so this entry has to match the gun's ammoType
        // of 2.
        p.m_weapons->ammo[2] = 40;
        p.m_weapons->selection = 3;
    };
    // The rows share one player and run in order. The last one depends on this: the hold of 26
    // leaves the player sprinting, and the cancel has to end that. The item rows show that the
    // slots run from 0 to 3, as 3 steps on to 0 and 0 steps back to 3.
    const std::vector<Row> rows = {
        {"7 released: the swiped weapon", armed, kReleased, 7, 12,
         [](Controls&, Hero& p) { EXPECT_EQ(p.m_weapons->selection, 12); }},
        {"7 pressed: nothing yet", armed, kPressed, 7, 12,
         [](Controls&, Hero& p) { EXPECT_EQ(p.m_weapons->selection, 3); }},
        {"11 released: the next weapon", armed, kReleased, 11, 0,
         [](Controls&, Hero& p) { EXPECT_NE(p.m_weapons->selection, 3); }},
        {"13 released: the previous weapon", armed, kReleased, 13, 0,
         [](Controls&, Hero& p) { EXPECT_NE(p.m_weapons->selection, 3); }},
        {"8 released: the item slot of the value", [](Controls&, Hero& p) { p.m_currentPower = 0; }, kReleased, 8, 2,
         [](Controls&, Hero& p) { EXPECT_EQ(p.m_currentPower, 2); }},
        {"12 released: the next item, wrapping", [](Controls&, Hero& p) { p.m_currentPower = 3; }, kReleased, 12, 0,
         [](Controls&, Hero& p) { EXPECT_EQ(p.m_currentPower, 0); }},
        {"14 released: the previous item, wrapping", [](Controls&, Hero& p) { p.m_currentPower = 0; }, kReleased, 14,
         0, [](Controls&, Hero& p) { EXPECT_EQ(p.m_currentPower, 3); }},
        {"21 released: the mash counter", [](Controls&, Hero& p) { p.m_mashCounter = 100; }, kReleased, 21, 0,
         [](Controls&, Hero& p) { EXPECT_EQ(p.m_mashCounter, 600); }},
        {"2 pressed: into the vehicle on offer", [&car](Controls&, Hero& p) { p.m_candidateVehicle = &car; }, kPressed,
         2, 0,
         [&car](Controls&, Hero& p) {
             // Both pointers are cleared after the check, because the next row needs a player with
             // no vehicle on offer, and because the car is a local the player must not keep hold
             // of.
             EXPECT_EQ(p.entered, &car);
             p.m_candidateVehicle = nullptr;
             p.entered = nullptr;
         }},
        {"2 pressed without a vehicle on offer: nothing", nullptr, kPressed, 2, 0,
         [](Controls&, Hero& p) { EXPECT_EQ(p.entered, nullptr); }},
        {"26 held: the timed boost", [](Controls&, Hero& p) { p.m_stateFlags |= Character::kStateMoving; }, kHeld, 26, 0,
         [](Controls&, Hero& p) { EXPECT_TRUE(p.m_isSprinting); }},
        {"26 released elsewhere: the boost ends", nullptr, kCancelled, 26, 0,
         [](Controls&, Hero& p) { EXPECT_FALSE(p.m_isSprinting); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Calling an empty std::function throws, so rows without preparation are skipped here.
        if (r.before) r.before(*this, c_);
        Button(r.phase, r.code, r.value);
        r.check(*this, c_);
    }
    m_->onFoot->Deactivate();
}

} // namespace
