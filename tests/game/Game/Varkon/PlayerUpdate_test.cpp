// The player's frame: the frame's rules (the non-current player, the stick's lock, the rage and
// its display, the cover and sprint minutes, the walked distance, the water splash), the stick
// against an automatic walk, and the automatic lock-on with the ways it is lost.
#include "PlayerFrameKit.h"

#include <gtest/gtest.h>

namespace {

using namespace playerkit;
using quarra::vector3d;

// --- the frame -------------------------------------------------------------------------------

TEST_F(PlayerFrame, TheFramesRules) {
    struct Case {
        const char* what;
        std::function<void(PlayerFrame&, Hero&)> run;
    };
    CControlManager* controls = CControlManager::GetInstance();
    std::vector<std::unique_ptr<TestVehicle>> vehicles;
    const std::vector<Case> cases = {
        {"on foot the stick is held and the rage's sprint block goes",
         [&](PlayerFrame&, Hero& p) {
             p.m_sprintBlocked = true;
             p.Update(16);
             EXPECT_TRUE(controls->stickLocked);
             EXPECT_FALSE(p.m_sprintBlocked);
         }},
        {"the scripts' inputs let it float",
         [&](PlayerFrame&, Hero& p) {
             controls->stickLocked = true;
             p.setInInputs(true);
             p.Update(16);
             EXPECT_FALSE(controls->stickLocked);
             p.setInInputs(false);
         }},
        {"a cinematic camera holds it even with the scripts' inputs",
         [&](PlayerFrame&, Hero& p) {
             p.setInInputs(true);
             CameraManager::GetInstance()->SetCamera(6, nullptr, 0.0f);
             p.Update(16);
             EXPECT_TRUE(controls->stickLocked);
             CameraManager::GetInstance()->SetCamera(0, nullptr, 0.0f);
             p.setInInputs(false);
         }},
        {"seated it floats, and the frame does not poll for cover",
         [&](PlayerFrame&, Hero& p) {
             TestVehicle* v = characterkit::AddVehicle(vehicles, "car", -1, vector3d(0, 0, 0), 2, 0);
             characterkit::Seat(&p, v, 1);
             p.m_inCover = true;
             p.Update(16);
             EXPECT_FALSE(controls->stickLocked);
             EXPECT_FALSE(p.m_inCover);
             EXPECT_EQ(p.m_coverSettleCount, 4);
             p.m_currentVehicle = nullptr;
             p.m_stateFlags &= ~Character::kStateSeated;
         }},
        {"the cover minute counts past 60000 ms in the stance, not at it",
         [&](PlayerFrame&, Hero& p) {
             p.m_pollForCover = false;
             auto frame = [&p](int32_t dt) {
                 p.m_inCover = true;
                 p.m_coverStance = 1;
                 p.Update(dt);
             };
             p.m_coverTimeMs = 59990;
             frame(10);
             EXPECT_EQ(p.m_coverTimeMs, 60000);
             EXPECT_EQ(Stat(34), 0);
             frame(1);
             EXPECT_EQ(p.m_coverTimeMs, 0);
             EXPECT_EQ(Stat(34), 1);
             p.m_coverStance = 0;
             p.m_pollForCover = true;
         }},
        {"the sprint minute keeps what passed 60000 ms",
         [&](PlayerFrame&, Hero& p) {
             p.m_sprintTimeMs = 59990;
             p.m_isSprinting = true;
             p.m_sprintStart = clock_.now;
             p.Update(25);
             EXPECT_EQ(p.m_sprintTimeMs, 15);
             EXPECT_EQ(Stat(35), 1);
             p.stopSprint();
         }},
        {"the top wanted level is a mark set every frame it holds, not a count",
         [&](PlayerFrame& f, Hero& p) {
             WantedLevelManager* wanted = WantedLevelManager::GetInstance();
             wanted->level = WantedLevelManager::kMaxLevel - 1;
             p.Update(16);
             EXPECT_EQ(f.Stat(48), 0);
             wanted->level = WantedLevelManager::kMaxLevel;
             for (int frame = 0; frame < 3; ++frame) p.Update(16);
             EXPECT_EQ(f.Stat(48), WantedLevelManager::kMaxLevel);
             EXPECT_EQ(f.Stat(5), 0) << "the bullets' counter is not touched";
             wanted->Reset();
         }},
        {"steps below 300 units are walked, 300 is a jump",
         [&](PlayerFrame& f, Hero& p) {
             p.m_distanceCounters[0] = 99000;
             p.m_lastPosition = vector3d(-299, 0, 0);
             p.Update(16);
             EXPECT_EQ(p.m_distanceCounters[0], 99299);
             p.m_lastPosition = p.GetPosition() - vector3d(300, 0, 0);
             p.Update(16);
             EXPECT_EQ(p.m_distanceCounters[0], 99299);
             EXPECT_EQ(p.m_lastPosition, p.GetPosition());
             // 701 more make the 100000 of one walking unit.
             p.m_lastPosition = p.GetPosition() - vector3d(0, 299, 0);
             p.m_distanceCounters[0] = 99701;
             p.Update(16);
             EXPECT_EQ(p.m_distanceCounters[0], 0);
             EXPECT_EQ(f.Stat(33), 1);
         }},
        {"one splash per entry into the water",
         [&](PlayerFrame& f, Hero& p) {
             TakeStandInCalls();
             // The waves move the line by 15: one unit below it is 16 below the level.
             for (float level : {50.0f, 60.0f, -50.0f, 30.0f}) {
                 p.physicAttributes->waterLevel = level;
                 p.Update(16);
             }
             p.physicAttributes->waterLevel = -100000.0f;
             p.Update(16);
             const std::vector<std::string> calls = TakeStandInCalls();
             EXPECT_EQ(Count(calls, "sound play env_swim_sprint"), 2);
             f.Place(vector3d(0, 0, 0));
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Place(vector3d(0, 0, 0));
        c_.m_lastPosition = c_.GetPosition();
        k.run(*this, c_);
    }
}

TEST_F(PlayerFrame, TheRageAndItsDisplay) {
    // 1500 ms left, 300 ms frames: the end is announced once the last second starts, once.
    c_.m_rageTimeMs = 1500;
    c_.m_stateFlags |= Character::kStateMoving;
    struct Frame {
        int32_t left;
        int leaves;
        float scale;
    };
    auto run = [this](const std::vector<Frame>& frames) {
        for (const Frame& f : frames) {
            c_.Update(300);
            const std::vector<std::string> calls = TakeStandInCalls();
            EXPECT_EQ(c_.m_rageTimeMs, f.left);
            EXPECT_EQ(Count(calls, "CHudManager::LeaveBloodlust"), f.leaves) << f.left;
            EXPECT_FLOAT_EQ(c_.m_animator.m_rootMotionScale, f.scale) << f.left;
        }
    };
    run({{1200, 0, 1.4f}, {900, 1, 1.4f}, {600, 0, 1.4f}});
    // The view widens by a degree for each 50 ms while below 75: 6 degrees a frame.
    EXPECT_FLOAT_EQ(CameraManager::GetInstance()->GetFov(), 68.0f);
    EXPECT_TRUE(c_.m_isSprinting) << "the rage runs";

    // Topped up in its last second: the display comes back and ends once more.
    c_.startRage();
    std::vector<std::string> calls = TakeStandInCalls();
    EXPECT_EQ(Count(calls, "CHudManager::EnterBloodlust 60 0"), 1);
    EXPECT_EQ(c_.m_rageTimeMs, 5000);
    std::vector<Frame> down;
    for (int32_t left = 4700; left > 0; left -= 300) down.push_back({left, left == 800 ? 1 : 0, 1.4f});
    run(down);
    run({{0, 0, 1.0f}, {0, 0, 1.0f}});
    EXPECT_FALSE(c_.m_isSprinting);
    // Widened on to 80 (the last step passes 75), then narrowed 6 degrees in the frame after the
    // rage ended.
    EXPECT_FLOAT_EQ(CameraManager::GetInstance()->GetFov(), 74.0f);

    // With 3000 ms left a new rage only sets the timer.
    c_.m_rageTimeMs = 3000;
    c_.startRage();
    calls = TakeStandInCalls();
    EXPECT_EQ(c_.m_rageTimeMs, 5000);
    EXPECT_EQ(Count(calls, "CHudManager::EnterBloodlust"), 0);
    EXPECT_EQ(Count(calls, "sound play sfx_potion_of_ancestors_rage"), 1);
}

TEST_F(PlayerFrame, APlayerThatIsNotTheCurrentOneOnlyAnimates) {
    c_.m_rageTimeMs = 3000;
    c_.m_lastPosition = vector3d(-100, 0, 0);
    {
        Player other(false);
        ASSERT_EQ(Player::GetCurrent(), &other);
        c_.Update(100);
        EXPECT_EQ(c_.m_rageTimeMs, 3000);
        EXPECT_EQ(c_.m_lastPosition, vector3d(-100, 0, 0));
        EXPECT_EQ(c_.m_distanceCounters[0], 0);
        Player::GetCurrent()->Unload();
    }
}

// --- the stick against an automatic walk -------------------------------------------------------

TEST_F(PlayerFrame, PushingAgainstAnAutomaticWalkCancelsItAfterItsTime) {
    // The walk heads for +x; the camera looks along +x.
    Camera(vector3d(-500, 0, 0), vector3d(0, 0, 0));
    struct Case {
        const char* what;
        float dot;
        float angle;          // the stick, against the camera's view
        uint32_t held;        // ms pushed before the last push
        bool releaseBefore;   // the stick let go before that push
        bool cancelled;
        bool timing;          // the push timing still runs afterwards
    };
    const Case cases[] = {
        {"straight back for 499 ms", 0.0f, kPi, 499, false, false, true},
        {"straight back for 500 ms", 0.0f, kPi, 500, false, true, false},
        {"pushed 499 ms and let go", 0.0f, kPi, 499, true, false, true},
        {"91 degrees away counts with the default threshold", 0.0f, 91.0f * kPi / 180.0f, 500, false, true, false},
        {"exactly 90 degrees counts", 0.0f, kPi / 2.0f, 500, false, true, false},
        {"89 degrees does not", 0.0f, 89.0f * kPi / 180.0f, 500, false, false, false},
        {"a threshold of -0.5 lets 100 degrees pass", -0.5f, 100.0f * kPi / 180.0f, 500, false, false, false},
        {"and catches 130 degrees", -0.5f, 130.0f * kPi / 180.0f, 500, false, true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        gAutoDestinationCancelDot = k.dot;
        c_.m_pushBackStartMs = 0;
        c_.m_hasDestination = true;
        c_.m_steerPoint = vector3d(2000, 0, 0);
        c_.m_wantFlags |= Character::kWantEnterVehicle;
        c_.withdrawals = 0;
        const uint32_t start = clock_.now;
        c_.setMoveInput(k.angle, 1.0f);
        clock_.now = start + k.held;
        if (k.releaseBefore)
            c_.setMoveInput(0.0f, 0.0f);
        else
            c_.setMoveInput(k.angle, 1.0f);
        EXPECT_EQ(c_.withdrawals == 1, k.cancelled);
        EXPECT_EQ((c_.m_wantFlags & Character::kWantEnterVehicle) == 0, k.cancelled);
        EXPECT_EQ(c_.m_pushBackStartMs, k.timing ? start : 0u);
        clock_.now = start + 10000;
    }
    // At the destination itself there is no direction to push against: no test that frame.
    c_.m_pushBackStartMs = 0;
    c_.withdrawals = 0;
    c_.m_wantFlags |= Character::kWantEnterVehicle;
    c_.m_steerPoint = c_.GetPosition();
    c_.setMoveInput(kPi, 1.0f);
    EXPECT_EQ(c_.m_pushBackStartMs, 0u);
    EXPECT_EQ(c_.withdrawals, 0);
    // Without an automatic walk the timing is idle.
    c_.m_hasDestination = false;
    c_.m_pushBackStartMs = 5;
    c_.setMoveInput(kPi, 1.0f);
    EXPECT_EQ(c_.m_pushBackStartMs, 0u);
}

// --- lock-on ---------------------------------------------------------------------------------

TEST_F(PlayerFrame, TheBestVisibleTargetLocksAndTheLockGoesWithIt) {
    struct Case {
        const char* what;
        bool melee;
        // Changes the world after the lock took hold; true when the lock must stay.
        std::function<bool(PlayerFrame&, Foe&)> after;
    };
    const std::vector<Case> cases = {
        {"it stays while the target stands in view", false, [](PlayerFrame&, Foe&) { return true; }},
        {"the target dies", false,
         [](PlayerFrame&, Foe& f) {
             f.m_stateFlags |= Character::kStateDead;
             return false;
         }},
        {"the target leaves the view", false,
         [](PlayerFrame&, Foe& f) {
             f.SetPosition(vector3d(0, -30000, 0));
             return false;
         }},
        {"a melee weapon and the target beyond its reach", true,
         [](PlayerFrame&, Foe& f) {
             f.SetPosition(vector3d(0, -400, 0));
             return false;
         }},
        {"a melee weapon and the target within it", true, [](PlayerFrame&, Foe&) { return true; }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Camera(vector3d(0, 500, 200), vector3d(0, -500, 100));
        Arm(k.melee ? 3 : 12, k.melee ? Weapon::kFlagMelee : 0, k.melee ? 150 : 1000);
        Foe* foe = MakeFoe(vector3d(0, k.melee ? -140 : -600, 0));
        // Without a weapon in use nothing is searched.
        c_.m_weaponUseTime = 0;
        c_.updateLockTarget();
        EXPECT_EQ(c_.m_target, nullptr);
        // The fire touch held: the tapped foe becomes the automatic lock.
        c_.m_weaponUseTime = clock_.now;
        HudControls::GetInstance()->fireTouchHeld = true;
        c_.updateLockTarget();
        ASSERT_EQ(c_.m_target, foe);
        EXPECT_TRUE(c_.m_autoLock);
        EXPECT_FALSE(c_.m_manualLock);
        EXPECT_EQ(Lock::GetInstance()->GetTarget(), foe);
        // In the frame the world changes.
        const bool stays = k.after(*this, *foe);
        c_.Update(16);
        EXPECT_EQ(c_.m_target == foe, stays);
        EXPECT_EQ(c_.isTargetLocked(), stays);
        EXPECT_EQ(Lock::GetInstance()->GetTarget() == foe, stays);
        c_.releaseLock();
        HudControls::GetInstance()->fireTouchHeld = false;
        GameObjectManager::GetInstance()->RemoveFromList(foe);
        CHudManager::GetInstance()->SetTappedObject(nullptr);
    }
}

} // namespace
