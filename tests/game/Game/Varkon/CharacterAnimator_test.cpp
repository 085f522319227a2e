// The character animator on the generated library: requests against the two channels, the
// frame's update (finishing, end handlers, sync, skipped frames), root motion on the clips whose
// root moves linearly, and the clips' sounds.
#include "AnimatorKit.h"

#include "Game/Scripts/ScriptManager.h"
#include "IO/Audio/CharacterSFXManager.h"

#include <cmath>
#include <functional>

namespace {

using namespace animatorkit;

using Animator = Rig;

// Each row names a starting state, one request and the outcome. The loop runs before, then play
// with a blend of 125, then check, so before may poke channel fields directly to reach states that
// play would not give.
TEST_F(Animator, RequestsAgainstTheChannels) {
    struct Case {
        const char* what;
        std::function<void(CharacterAnimator&)> before;
        std::function<AnimationChannel()> request;
        // What play must return: true when the request took effect as a start or a stop, false
        // when it was refused, changed nothing or only altered the speed.
        bool result;
        std::function<void(CharacterAnimator&, AnimatorTree&, Owner&)> check;
    };
    const Case cases[] = {
        {"the running clip again: only its speed",
         [](CharacterAnimator& a) {
             a.play(Rig::Request(kDescWalk, Anim::Walk), 0);
             // Moves the track 100 ms off its start, so that a restart would show as a track time
             // back at the start.
             a.animate(100);
         },
         [] {
             AnimationChannel r = Rig::Request(kDescWalk, Anim::Walk);
             r.speed = 2.0f;
             return r;
         },
         false,
         [](CharacterAnimator& a, AnimatorTree& t, Owner& o) {
             EXPECT_EQ(a.m_channel[0].speed, 2.0f);
             EXPECT_EQ(t.getTrack(0)->getController()->getSpeed(), 2.0f);
             EXPECT_EQ(t.getTrackTime(0), t.getTrackStart(0) + 100) << "nothing restarted";
             // The loop clears the notices after before and puts one "whole" back for this row, so
             // a second entry here would mean that the repeated request was reported as a change.
             EXPECT_EQ(o.notices, std::vector<std::string>{"whole"}) << "one change: the first play";
         }},
        {"a stop on a stopped upper channel",
         [](CharacterAnimator& a) { a.play(Rig::Request(kDescWalk), 0); },
         [] {
             // A stop is an otherwise default channel whose clip is kStopped; no description is
             // involved. The checks see it as -2, distinct from the -1 of an idle channel.
             AnimationChannel r;
             r.clip = AnimationChannel::kStopped;
             return r;
         },
         false, [](CharacterAnimator& a, AnimatorTree&, Owner&) { EXPECT_EQ(a.m_channel[1].clip, -2); }},
        {"a stop while the whole body is idle becomes the stopped upper channel",
         // (A new animator's upper channel is stopped already: the same clip, so nothing.)
         [](CharacterAnimator& a) { a.m_channel[1].clip = animlib::kShoot; },
         [] {
             AnimationChannel r;
             r.clip = AnimationChannel::kStopped;
             return r;
         },
         true,
         [](CharacterAnimator& a, AnimatorTree&, Owner&) {
             EXPECT_EQ(a.m_channel[1].clip, -2);
             EXPECT_EQ(a.m_channel[0].clip, -1);
         }},
        {"a stop while the whole body plays drives it alone", [](CharacterAnimator& a) {
             // The walk has to come first: with the whole body busy, the reload goes to the upper
             // channel alone. On an idle whole body it would fill both channels, as the next row
             // shows.
             a.play(Rig::Request(kDescWalk), 0);
             a.play(Rig::Request(kDescReload), 0);
         },
         [] {
             AnimationChannel r;
             r.clip = AnimationChannel::kStopped;
             return r;
         },
         true,
         [](CharacterAnimator& a, AnimatorTree& t, Owner&) {
             EXPECT_EQ(a.m_channel[1].clip, -2);
             EXPECT_EQ(a.m_channel[0].clip, animlib::kWalk);
             // Stopping changes the channel's clip to -2 but leaves the track's clip alone, so the
             // track's clip cannot be used to tell whether the upper body is playing.
             EXPECT_EQ(t.getTrackClip(1), animlib::kReload) << "the track keeps what it played";
         }},
        {"an upper-body clip on an idle whole body fills both channels", [](CharacterAnimator&) {},
         [] { return Rig::Request(kDescReload, Anim::Reload); }, true,
         [](CharacterAnimator& a, AnimatorTree& t, Owner& o) {
             EXPECT_EQ(a.m_channel[0].clip, animlib::kReload);
             EXPECT_EQ(a.m_channel[1].clip, animlib::kReload);
             EXPECT_EQ(t.getTrackClip(0), animlib::kReload);
             EXPECT_TRUE(o.notices.empty()) << "an upper-body start is no whole-body change";
         }},
        {"an upper-body request clears the queued upper-body request only",
         [](CharacterAnimator& a) {
             // 5 and 6 are only markers, different from each other and from the empty value -1, so
             // the check can tell which queue entry was cleared.
             a.m_queued[0].clip = 5;
             a.m_queued[1].clip = 6;
         },
         [] { return Rig::Request(kDescReload); }, true,
         [](CharacterAnimator& a, AnimatorTree&, Owner&) {
             EXPECT_EQ(a.m_queued[0].clip, 5);
             EXPECT_EQ(a.m_queued[1].clip, -1);
         }},
        {"with speed factor 0 the blend time is used as it is", [](CharacterAnimator& a) { a.m_speedFactor = 0.0f; },
         [] { return Rig::Request(kDescWalk); }, true,
         [](CharacterAnimator& a, AnimatorTree& t, Owner&) {
             // The blend time is otherwise divided by the speed factor, so 0 needs its own path:
             // the 125 passed to play reaches both the channel and the tree's transition
             // unchanged.
             EXPECT_EQ(a.m_channel[0].crossFade, 125);
             EXPECT_EQ(t.getTransitionTotal(), 125);
         }},
        {"with speed factor 2 the blend time halves", [](CharacterAnimator& a) { a.m_speedFactor = 2.0f; },
         [] { return Rig::Request(kDescWalk); }, true,
         [](CharacterAnimator& a, AnimatorTree&, Owner& o) {
             // 125 / 2 is 62.5, and the stored whole number drops the fraction, giving 62.
             EXPECT_EQ(a.m_channel[0].crossFade, 62);
             EXPECT_EQ(o.notices, std::vector<std::string>{"whole"});
         }},
        {"a full-body clip stops the upper body",
         [](CharacterAnimator& a) {
             a.play(Rig::Request(kDescWalk), 0);
             a.play(Rig::Request(kDescReload, Anim::Reload), 0);
             // This line is the only difference in set-up from the next row. With the upper
             // channel no longer marked as Reload, the full-body clip may stop it; left as Reload,
             // the upper body keeps playing.
             a.m_channel[1].logical = Anim::Idle;
         },
         [] { return Rig::Request(kDescDie, Anim::Die); }, true,
         [](CharacterAnimator& a, AnimatorTree& t, Owner&) {
             EXPECT_EQ(a.m_channel[1].clip, -2);
             EXPECT_TRUE(a.m_channel[1].finished);
             // In the masked node, index 1 is the lower group and index 0 the upper one; the next
             // row reads index 0 to see the upper group still at full weight.
             EXPECT_EQ(t.getMaskedNode()->getWeight(1), 1.0f) << "the lower group alone";
         }},
        {"a full-body clip waits for a reload", [](CharacterAnimator& a) {
             a.play(Rig::Request(kDescWalk), 0);
             a.play(Rig::Request(kDescReload, Anim::Reload), 0);
         },
         [] { return Rig::Request(kDescDie, Anim::Die); }, true,
         [](CharacterAnimator& a, AnimatorTree& t, Owner&) {
             // The full-body request is still accepted (play returns true), but the upper channel
             // keeps its reload clip instead of going to -2.
             EXPECT_EQ(a.m_channel[1].clip, animlib::kReload);
             EXPECT_EQ(t.getMaskedNode()->getWeight(0), 1.0f) << "the upper group still plays";
         }},
        {"no clip", [](CharacterAnimator&) {}, [] { return Rig::Request(kDescWalk - 100); }, false,
         [](CharacterAnimator& a, AnimatorTree&, Owner&) { EXPECT_EQ(a.m_channel[0].clip, -1); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Owner owner;
        CharacterAnimator animator(&owner);
        AnimatorTree tree;
        // The rows share the fixture's model, so the animators of the previous row come off before
        // a new tree is built on it.
        model_->removeAnimators();
        ASSERT_TRUE(tree.build(model_.get(), set_));
        // A copy of the fixture's binding with only the tree replaced: the row's animator works on
        // the same skeleton but drives its own tracks.
        SkeletonBinding binding = animator_.getBinding();
        binding.tree = &tree;
        animator.setBinding(binding);
        k.before(animator);
        // Drops the notices made by the set-up plays, so that the checks count only what the
        // request under test reports.
        owner.notices.clear();
        if (k.what == std::string("the running clip again: only its speed")) owner.notices.push_back("whole");
        EXPECT_EQ(animator.play(k.request(), 125), k.result);
        k.check(animator, tree, owner);
    }
}

// Which animation plays: the set's entry against the channel's description, the negative
// values against the clip. An animation the set has no clip for (Melee in this set) never
// plays, an idle channel included: its description (-1) is no match for the empty entry.
TEST_F(Animator, WhatPlaysIsTheSetsEntryOnTheChannel) {
    // The Melee rows mean something only while the set's entry for it is empty. If the set gained
    // such a clip, this stops the test before the rows could mislead.
    ASSERT_LT(animator_.getClip(Anim::Melee), 0) << "the set has no melee clip";
    struct Case {
        const char* what;
        std::function<void(CharacterAnimator&)> before;
        int32_t logical;
        // whole is expected from both isPlaying and isPlayingOn with true; upper is expected from
        // isPlayingUpper.
        bool whole, upper;
    };
    const Case cases[] = {
        {"nothing plays: no animation without a clip", [](CharacterAnimator&) {}, Anim::Melee, false, false},
        {"nothing plays: not the walk", [](CharacterAnimator&) {}, Anim::Walk, false, false},
        {"nothing plays: idle (-1)", [](CharacterAnimator&) {}, -1, true, false},
        {"the walk plays", [](CharacterAnimator& a) { a.play(Rig::Request(kDescWalk, Anim::Walk), 0); }, Anim::Walk,
         true, false},
        {"the walk plays: still no melee", [](CharacterAnimator& a) { a.play(Rig::Request(kDescWalk, Anim::Walk), 0); },
         Anim::Melee, false, false},
        {"the walk plays: not idle", [](CharacterAnimator& a) { a.play(Rig::Request(kDescWalk, Anim::Walk), 0); }, -1,
         false, false},
        {"a reload over the walk",
         [](CharacterAnimator& a) {
             a.play(Rig::Request(kDescWalk, Anim::Walk), 0);
             a.play(Rig::Request(kDescReload, Anim::Reload), 0);
         },
         Anim::Reload, false, true},
        {"a channel whose description went astray (-1) plays no clipless animation",
         [](CharacterAnimator& a) {
             a.play(Rig::Request(kDescWalk, Anim::Walk), 0);
             // Both channels hold a real clip but a description of -1. An empty set entry must not
             // count as equal to that, or Melee would be reported as playing.
             a.m_channel[0].description = -1;
             a.m_channel[1].clip = animlib::kShoot;
             a.m_channel[1].description = -1;
         },
         Anim::Melee, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Owner owner;
        CharacterAnimator animator(&owner);
        AnimatorTree tree;
        model_->removeAnimators();
        ASSERT_TRUE(tree.build(model_.get(), set_));
        SkeletonBinding binding = animator_.getBinding();
        binding.tree = &tree;
        animator.setBinding(binding);
        // The queries look up the set's entry for an animation, so this animator gets the same set
        // as the fixture's.
        animator.m_set = animator_.m_set;
        k.before(animator);
        EXPECT_EQ(animator.isPlaying(k.logical), k.whole);
        EXPECT_EQ(animator.isPlayingOn(k.logical, true), k.whole);
        // The value -1 is compared with the clip: on a new animator the whole-body clip is -1,
        // which matches, while the upper clip is -2, which does not. That is why the idle row
        // expects true and then false.
        EXPECT_EQ(animator.isPlayingUpper(k.logical), k.upper);
    }
}

TEST_F(Animator, UnboundAnimatorRefusesAndReportsTheEnd) {
    Owner owner;
    CharacterAnimator unbound(&owner);
    EXPECT_FALSE(unbound.play(Rig::Request(kDescWalk), 125));
    // With no binding there are no tracks to advance. The result is true, the same value a bound
    // animator gives once its clip has ended, so true does not prove that anything played.
    EXPECT_TRUE(unbound.animate(16));
}

TEST_F(Animator, FinishingWrappingAndEndHandlers) {
    // A looping clip wraps but never ends the animation.
    animator_.play(Rig::Request(kDescWalk, Anim::Walk), 0);
    bool wrappedOnce = false;
    // 60 steps of 33 ms make 1980 ms, which must exceed the walk's length for a wrap to be seen at
    // all. The flag is gathered with |= because the wrap may fall on any of these frames.
    for (int i = 0; i < 60; ++i) {
        EXPECT_FALSE(animator_.animate(33)) << "frame " << i;
        wrappedOnce |= animator_.hasFinished(true);
    }
    EXPECT_TRUE(wrappedOnce) << "the finished flag marks the wrap";

    // A one-shot: finished at end - 1, never while the cross-fade runs.
    const animlib::Clip& run = library_.Clips[animlib::kRun];
    animator_.play(Rig::Request(kDescRunOnce), 125);
    // The step overshoots the clip by 50 ms. The track time is held at End, not wrapped, and the
    // end is reported only on the following frame, once the fade no longer holds it back.
    EXPECT_FALSE(animator_.animate(run.End - run.Start + 50)) << "at the end, but fading";
    EXPECT_EQ(tree_.getTrackTime(0), float(run.End));
    EXPECT_TRUE(animator_.animate(16));

    // An end handler that keeps the channel running.
    animator_.play(Rig::Request(kDescDie), 0);
    AnimationChannel& whole = animator_.m_channel[0];
    // Static, so that the handler below can count its calls without capturing anything. It is
    // zeroed in a separate statement because a static's initialiser runs only once, even if the
    // test is repeated in one process.
    static int calls;
    calls = 0;
    whole.endHandler = [](AnimatorOwner*, const AnimationChannel& c) {
        ++calls;
        // A non-zero result keeps the animation going and 0 lets it end, so userValue lets the
        // test switch the answer between frames.
        return c.userValue;
    };
    whole.userValue = 1;
    const animlib::Clip& die = library_.Clips[animlib::kDie];
    // With a blend of 0 nothing delays the end. For a clip from 1000 to 1600 the step is 599 and
    // lands on 1599, the first time that counts as finished.
    EXPECT_FALSE(animator_.animate(die.End - die.Start - 1)) << "reached end - 1; the handler keeps it";
    EXPECT_EQ(calls, 1);
    whole.userValue = 0;
    EXPECT_TRUE(animator_.animate(16));
    // The handler is asked again on the next frame, as the channel is still at its end. A handler
    // that keeps a channel running must therefore expect repeated calls.
    EXPECT_EQ(calls, 2);

    // The upper channel's handler decides whether it stays started.
    animator_.play(Rig::Request(kDescReload, Anim::Reload), 0);
    AnimationChannel& upper = animator_.m_channel[1];
    upper.endHandler = [](AnimatorOwner*, const AnimationChannel&) { return 0; };
    const animlib::Clip& reload = library_.Clips[animlib::kReload];
    animator_.animate(reload.End - reload.Start);
    EXPECT_TRUE(upper.finished);
    // On the upper channel a handler result of 0 clears started, while finished stays set; the two
    // flags are separate.
    EXPECT_FALSE(upper.started);
}

TEST_F(Animator, WalkingIntoTheMudKeepsThePhaseAndSyncPairsStayInStep) {
    animator_.play(Rig::Request(kDescWalk, Anim::Walk), 0);
    animator_.animate(200);
    ASSERT_EQ(tree_.getTrackTime(0) - tree_.getTrackStart(0), 200);
    // The mud walk uses the run's clip in this set, so the clip changes while the offset of 200 ms
    // from the track's start is carried over.
    animator_.play(Rig::Request(kDescMud, Anim::WalkInDaShit), 0);
    EXPECT_EQ(tree_.getTrackClip(0), animlib::kRun);
    EXPECT_EQ(tree_.getTrackTime(0) - tree_.getTrackStart(0), 200);
    animator_.play(Rig::Request(kDescWalk, Anim::Walk), 0);
    EXPECT_EQ(tree_.getTrackTime(0) - tree_.getTrackStart(0), 200) << "and out again";
    // A run does not keep it.
    animator_.play(Rig::Request(kDescRun, Anim::Run), 0);
    // The plain run uses the same clip as the mud walk yet begins at its start, so the clip alone
    // does not decide whether the phase is kept.
    EXPECT_EQ(tree_.getTrackTime(0), tree_.getTrackStart(0));

    // Walk under Walk_Sub: the upper track follows the whole-body track.
    animator_.play(Rig::Request(kDescWalk, Anim::Walk), 0);
    // The description is the reload's, but the animation is Walk_Sub. The two tracks thus hold
    // different clips, and it is the Walk and Walk_Sub pairing that keeps them in step.
    animator_.play(Rig::Request(kDescReload, Anim::Walk_Sub), 0);
    animator_.animate(120);
    animator_.animate(90);
    // Offsets from each track's start are compared, not raw times, because each clip has its own
    // start time in the library.
    EXPECT_EQ(tree_.getTrackTime(1) - tree_.getTrackStart(1), tree_.getTrackTime(0) - tree_.getTrackStart(0));
    EXPECT_EQ(tree_.getTrackTime(4) - tree_.getTrackStart(4), tree_.getTrackTime(0) - tree_.getTrackStart(0))
        << "track 4 follows track 0 while track 0 has weight";
}

TEST_F(Animator, SkippedFramesCatchUpInOneStep) {
    // A second rig on a second model: four animated frames.
    quarra::CColladaDatabase database(SceneAnimationSet::GetLibrary(0)->getFileName());
    quarra::RefPtr<quarra::CRootSceneNode> model = database.constructScene(nullptr, 0);
    AnimatorTree tree;
    ASSERT_TRUE(tree.build(model.get(), set_));
    Owner owner;
    CharacterAnimator animator(&owner);
    SkeletonBinding binding;
    binding.bind(model.get(), &set_, &tree, 0);
    animator.setBinding(binding);
    for (CharacterAnimator* a : {&animator_, &animator}) {
        a->m_speedFactor = 1.5f;
        a->play(Rig::Request(kDescWalk, Anim::Walk), 0);
        a->play(Rig::Request(kDescReload, Anim::Reload), 0);
    }
    // While the owner is not animated, animate only gathers the time and returns false; the first
    // animated frame then spends the gathered time together with its own.
    owner_.animated = false;
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(animator_.animate(16));
    owner_.animated = true;
    animator_.animate(16);
    for (int i = 0; i < 4; ++i) animator.animate(16);
    for (int t = 0; t < AnimatorTree::kTrackCount; ++t) EXPECT_EQ(tree_.getTrackTime(t), tree.getTrackTime(t)) << t;
    // Four frames of 16 ms are 64 ms, and 64 * 1.5 = 96. The speed factor applies to the skipped
    // time as well, and nothing is left pending afterwards.
    EXPECT_EQ(animator_.m_advance, 96);
    EXPECT_EQ(animator_.m_pendingMs, 0);
    tree.destroy();
}

TEST_F(Animator, RootMotionTurnsTheLinearRootIntoVelocity) {
    const float kMs = 100.0f;
    struct Case {
        const char* what;
        Desc description;
        int32_t mode; // 0: the description's
        bool cover;
        float vx, vy;
        // An axis turned into velocity is taken out of the bone, so x is 0 there. Where the mode
        // leaves x alone, the bone keeps the whole way since the start: 40 + 100 = 140 ms of it.
        float boneX; // the root bone's x after the frame: kept or taken out
    };
    const animlib::Clip& jump = library_.Clips[animlib::kJump];
    const animlib::Clip& walk = library_.Clips[animlib::kWalk];
    // The expected speed is the distance moved in the frame, divided by its seconds, then by 100.
    // A root moving 0.2 per ms covers 20 in 100 ms, which is 200 a second and a speed of 2.
    auto v = [&](float perMs) { return perMs * kMs / (kMs / 1000.0f) / 100.0f; };
    const float jumpX = jump.RootVelocity[0];
    const Case cases[] = {
        {"mode 7: y only", kDescWalk, 0, false, 0, v(walk.RootVelocity[1]), 0},
        {"mode 7 in the cover stance: x and y", kDescJump, 7, true, v(jumpX), v(jump.RootVelocity[1]), 0},
        {"mode 7 out of it: y only", kDescJump, 7, false, 0, v(jump.RootVelocity[1]), jumpX * (40 + kMs)},
        {"mode 9: x and y", kDescJump, 0, false, v(jumpX), v(jump.RootVelocity[1]), 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        owner_.cover = k.cover;
        owner_.speed = {0, 0};
        AnimationChannel r = Rig::Request(k.description);
        if (k.mode) r.rootMotion = k.mode;
        // The rows share one rig, and three of them use the jump. Without the idle clip between
        // them, the next request would count as the running clip again and change only its speed,
        // not its root motion mode.
        animator_.play(Rig::Request(kDescIdle), 0);
        animator_.play(r, 0);
        animator_.animate(40); // the first delta counts from wherever the bone was
        // Clears what the 40 ms lead-in wrote, so that the speed checked below comes from the 100
        // ms frame alone.
        owner_.speed = {0, 0};
        const int marks = owner_.movingMarks;
        animator_.animate(int32_t(kMs));
        EXPECT_NEAR(owner_.speed.X, k.vx, 1e-3f);
        EXPECT_NEAR(owner_.speed.Y, k.vy, 1e-3f);
        EXPECT_EQ(owner_.movingMarks, marks + 1);
        EXPECT_NEAR(bone("Bip01-node")->getPosition().Y, 0.0f, 1e-6f) << "y is taken out of the bone";
        EXPECT_NEAR(bone("Bip01-node")->getPosition().X, k.boneX, 1e-3f);
    }
    owner_.cover = false;

    // Skipping the velocity once, holding position, a frame of no time.
    animator_.play(Rig::Request(kDescIdle), 0);
    animator_.play(Rig::Request(kDescWalk), 0);
    animator_.animate(40);
    // A non-zero value, so that finding it unchanged proves the frame wrote no velocity; a zero
    // could not be told from a stop.
    owner_.speed = {0.5f, 0.5f};
    animator_.m_skipVelocityOnce = 1;
    animator_.animate(100);
    EXPECT_EQ(owner_.speed, quarra::vector2d(0.5f, 0.5f));
    // The frame uses the flag up, so the skip covers one frame only.
    EXPECT_EQ(animator_.m_skipVelocityOnce, 0);
    owner_.hold = true;
    owner_.speed = {0, 0};
    const int marks = owner_.movingMarks;
    animator_.animate(100);
    EXPECT_EQ(owner_.speed, quarra::vector2d(0, 0)) << "held at rest";
    // A held frame neither sets a speed nor marks the owner as moving.
    EXPECT_EQ(owner_.movingMarks, marks);
    owner_.hold = false;
    animator_.animate(0);
    EXPECT_EQ(owner_.speed, quarra::vector2d(0, 0)) << "no time, no velocity (and no division by it)";
    animator_.animate(100);
    // The clip went on for 100 ms during the hold, yet this frame gives the plain walking speed:
    // the movement is measured from the previous frame, not saved up while held.
    EXPECT_NEAR(owner_.speed.Y, v(walk.RootVelocity[1]), 1e-3f);

    // Mode 6 stops the owner; mode 8 places it at the end.
    owner_.speed = {3, 3};
    animator_.play(Rig::Request(kDescStand), 0);
    animator_.animate(16);
    EXPECT_EQ(owner_.speed, quarra::vector2d(0, 0));
    owner_.speed = {3, 3};
    owner_.notices.clear();
    animator_.play(Rig::Request(kDescSlide), 0);
    const animlib::Clip& slide = library_.Clips[animlib::kCoverSlide];
    EXPECT_FALSE(animator_.animate(100));
    EXPECT_EQ(owner_.speed, quarra::vector2d(3, 3)) << "mode 8 drives no velocity";
    // The clip is already 100 ms in, so a step of its full length surely passes the end.
    EXPECT_TRUE(animator_.animate(slide.End - slide.Start));
    // The order matters: "whole" comes from the play and "placed" from reaching the end, so the
    // owner is not placed while the slide still runs.
    EXPECT_EQ(owner_.notices, (std::vector<std::string>{"whole", "placed"}));
}

TEST_F(Animator, VerticalFollowEasesTheRootHeight) {
    owner_.followOn = true;
    // The follow is set up before the play because the first animated frame starts the tween and
    // takes its duration from the track's length.
    owner_.follow.target = 30.0f;
    owner_.follow.base = 5.0f;
    animator_.play(Rig::Request(kDescStand), 0);
    animator_.animate(16);
    ASSERT_TRUE(owner_.follow.started);
    EXPECT_EQ(owner_.follow.tween.duration, tree_.getTrackLength(0));
    EXPECT_EQ(owner_.follow.tween.mode, 1);
    const quarra::vector3d p = bone("Bip01-node")->getPosition();
    EXPECT_EQ(p.X, 0.0f);
    EXPECT_EQ(p.Y, 0.0f);
    // The bone's height is the tween's current offset on top of base, while x and y stay at 0.
    EXPECT_FLOAT_EQ(p.Z, owner_.follow.offset + 5.0f);
    for (int i = 0; i < 100; ++i) animator_.animate(16);
    // By now 1616 ms have run. Progress is compared exactly, since it has to stop at 1 and not run
    // past it.
    EXPECT_EQ(owner_.follow.tween.progress, 1.0f);
}

// A timelines table (count, then each timeline's times in frames and its scripts), little-endian.
std::vector<uint8_t> TimelineTable(const std::vector<std::pair<std::vector<int32_t>, std::vector<int32_t>>>& timelines) {
    std::vector<uint8_t> bytes;
    auto put = [&](int32_t v) {
        // Lowest byte first, so 12 becomes 0C 00 00 00. The cast to unsigned keeps the shifts well
        // defined for negative values too.
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(uint32_t(v) >> (8 * i)));
    };
    put(int32_t(timelines.size()));
    for (const auto& [times, scripts] : timelines) {
        put(int32_t(times.size()));
        for (int32_t t : times) put(t);
        // The scripts carry their own count, apart from the one for the times. The table used
        // below comes to 11 numbers: 1 for the timelines, 6 for the walk and 4 for the reload, or
        // 44 bytes.
        put(int32_t(scripts.size()));
        for (int32_t s : scripts) put(s);
    }
    return bytes;
}

// An animation's sound is its timeline: each frame's step from the time before to the time after
// starts the scripts of the entries it crossed, on the owner; a wrap crosses the end
// and then the start. Nothing is started while a script holds the player.
TEST_F(Animator, StepsStartTheirTimelinesScriptsOnTheOwnerUnlessAScriptHoldsThePlayer) {
    // The walk (sound 0) steps at frames 0 and 12 (0 and 399 ms), scripts 5 and 6; the reload
    // (sound 1) at frame 3 (99 ms), script 7.
    const std::vector<uint8_t> table = TimelineTable({{{0, 12}, {5, 6}}, {{3}, {7}}});
    // The manager is given a pointer into table, which stays alive until destroyInstance at the
    // end of the test.
    CharacterSFXManager::SetInstance(new CharacterSFXManager(nullptr, 0, table.data(), int32_t(table.size())));
    // Static, so that the starter can record into it without a capture; it is cleared because it
    // would keep entries from an earlier run.
    static std::vector<std::pair<int32_t, void*>> started;
    started.clear();
    // The starter is shared by the whole process, so the previous one is kept and put back at the
    // end; otherwise later tests would record into this list.
    const CharacterSFXManager::ScriptStarter kept = CharacterSFXManager::Starter();
    CharacterSFXManager::Starter() = [](int32_t script, void* data) { started.emplace_back(script, data); };
    // The rig's owner is no level object: the scripts get no subject (a character is its own).
    LevelObject* const subject = nullptr;

    animator_.play(Rig::Request(kDescWalkSound, Anim::Walk), 0);
    animator_.play(Rig::Request(kDescUpperSound, Anim::Reload), 0);
    const animlib::Clip& walk = library_.Clips[animlib::kWalk];
    animator_.animate(100);
    // Together with the first 100 ms this makes one full walk plus 20 ms, so the step crosses 399
    // ms, the end and 0 ms, starting scripts 6 and then 5.
    animator_.animate(walk.End - walk.Start - 100 + 20);
    // (The reload, shorter than the walk, may come round to its 99 ms again in the second step.)
    const std::vector<std::pair<int32_t, void*>> want = {{5, subject}, {7, subject}, {6, subject}, {5, subject}};
    // An assert and not an expect: the copy below reads four entries and would run past the end of
    // a shorter list.
    ASSERT_GE(started.size(), want.size());
    const std::vector<std::pair<int32_t, void*>> first(started.begin(), started.begin() + 4);
    EXPECT_EQ(first, want)
        << "0 ms and the reload's 99 ms, then the wrap: 399 ms and 0 ms again";
    const size_t before = started.size();
    ScriptManager::GetInstance()->streamingWaitShown = true;
    // The walk stands at 20 ms, so this step reaches 420 ms and crosses the one at 399 ms. Without
    // the hold it would start script 6.
    animator_.animate(400);
    // The script manager is a shared instance, so the hold is lifted at once and does not reach
    // later tests.
    ScriptManager::GetInstance()->streamingWaitShown = false;
    EXPECT_EQ(started.size(), before) << "the step over 399 ms while held starts nothing";

    CharacterSFXManager::Starter() = kept;
    CharacterSFXManager::destroyInstance();
}

} // namespace
