// The character blend tree on the generated 70-bone library: its shape and upper-body mask, the
// locomotion weights it writes, the cross-fade, the track operations, the blenders' counts of
// non-zero weights, and clips the library does not hold.
#include "AnimatorKit.h"

#include "RecordingLogger.h"

#include <cmath>
#include <cstring>
#include <random>
#include <set>

namespace {

using namespace animatorkit;

using Tree = Rig;

// Walks the tree's default mask track by track and then changes the mask mode through drive. Mask
// 2 must be the one in force before any drive call, which is why the first check needs no request.
TEST_F(Tree, MaskWeighsExactlyTheTracksOfTheTenUpperBodyBones) {
    quarra::CColladaSceneNodeAnimatorWeightedBlender* masked = tree_.getMaskedNode();
    ASSERT_NE(masked, nullptr);
    quarra::CColladaAnimationTrackWeights* mask = masked->getTrackWeights().get();
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(mask, tree_.getBoneMask(2));
    // Bones are matched by their whole name, so a track whose bone merely contains an arm's name
    // is expected to weigh 0.
    const std::set<std::string> upper(std::begin(AnimatorTree::kUpperBodyBones), std::end(AnimatorTree::kUpperBodyBones));
    ASSERT_EQ(masked->getTrackCount(), int32_t(2 * animlib::bipedBones().size()));
    int weighed = 0;
    for (int32_t t = 0; t < masked->getTrackCount(); ++t) {
        const std::string target = masked->getTrackTargetName(t);
        const float want = upper.count(target) ? 1.0f : 0.0f;
        EXPECT_EQ(mask->getWeight(uint32_t(t)), want) << target;
        // The comparison adds 1 or 0, so this counts the tracks that ought to carry weight.
        // Without the total below, an upper-body name that the library does not hold would go
        // unnoticed, since the loop never meets it.
        weighed += want == 1.0f;
    }
    EXPECT_EQ(weighed, 20) << "a position and a rotation track for each of the ten bones";
    // The twist bones carry the arm names in theirs but are not the arm bones.
    EXPECT_NE(bone("Bip01_L_UpperArmTwist-node"), nullptr);

    // Mode 0 leaves the lower group alone; a mode naming no mask keeps the upper mask.
    AnimationChannel whole = Rig::Request(kDescWalk), upperChannel = Rig::Request(kDescReload);
    tree_.drive(3, 0, whole, &upperChannel);
    EXPECT_EQ(masked->getTrackWeights().get(), nullptr);
    // The first argument of drive is kept as the mask parameter even though mode 0 applied no
    // mask.
    EXPECT_EQ(tree_.getMaskParameter(), 3);
    const char* rightArm[] = {"Bip01_R_Hand-node"};
    tree_.setBoneMask(8, rightArm, 1);
    // drive sets started on a channel it has taken over. Clearing it lets the same channel go in
    // again as a fresh request with another mask mode.
    upperChannel.started = 0;
    tree_.drive(0, 8, whole, &upperChannel);
    EXPECT_EQ(masked->getTrackWeights().get(), tree_.getBoneMask(8));
    upperChannel.started = 0;
    tree_.drive(0, 64, whole, &upperChannel);
    // Mode 64 falls back to mode 2 and not to mode 8, which the drive just before had put in
    // force.
    EXPECT_EQ(tree_.getMaskMode(), 2);
}

// Checks the three blends that turn an input into clips and weights: a direction (tracks 2 and 3),
// a turn (tracks 0 and 4) and a lean (tracks 0 and 4). Each setter writes both, so the getters can
// be read at once without a step of time.
TEST_F(Tree, LocomotionBlendsWriteTheirClipsAndWeights) {
    // The directional clips lie at fixed offsets from this base, from c - 1 to c + 7. One of them
    // is below the base, so the clip before the base belongs to the set too.
    constexpr int32_t c = animlib::kAimBase;
    struct Case {
        const char* what;
        float x, y;
        int32_t clip2, clip3;
        float upper0, upper1, directional0;
    };
    const Case cases[] = {
        {"standing: the first octant, track 1 alone", 0, 0, c + 6, c + 7, 0, 1, 0},
        {"right: the right clip takes the whole upper group", 1, 0, c + 4, c + 6, 1, 0, 1},
        {"back-left: its own clip", -1, -1, c + 2, c - 1, 1, 0, 1},
    };
    for (const Case& k : cases) {
        tree_.setDirectionalBlend(c, k.x, k.y);
        EXPECT_EQ(tree_.getTrackClip(2), k.clip2) << k.what;
        EXPECT_EQ(tree_.getTrackClip(3), k.clip3) << k.what;
        EXPECT_FLOAT_EQ(tree_.getNodeWeight(AnimatorTree::kUpperGroup, 0), k.upper0) << k.what;
        EXPECT_FLOAT_EQ(tree_.getWeight(1), k.upper1) << k.what;
        EXPECT_FLOAT_EQ(tree_.getWeight(2), k.directional0) << k.what;
    }
    // Random directions: the weights rebuild the direction from the octant's unit directions.
    std::mt19937 random(113);
    std::uniform_real_distribution<float> unit(-1, 1);
    // The seed is fixed, so a failure comes back on the next run with the same directions, and the
    // failing pair is printed with the check.
    for (int i = 0; i < 500; ++i) {
        const float x = unit(random), y = unit(random);
        tree_.setDirectionalBlend(c, x, y);
        const int32_t a = tree_.getTrackClip(2), b = tree_.getTrackClip(3);
        // Gives the direction a clip stands for, by its offset from the base. Offset 7 has no case
        // of its own and takes the default, straight ahead.
        auto dir = [&](int32_t clip) -> std::pair<float, float> {
            switch (clip - c) {
            case -1: return {0, -1};
            case 1: return {-1, 0};
            case 2: return {-1, -1};
            case 3: return {-1, 1};
            case 4: return {1, 0};
            case 5: return {1, -1};
            case 6: return {1, 1};
            default: return {0, 1};
            }
        };
        const auto [ax, ay] = dir(a);
        const auto [bx, by] = dir(b);
        // Solves wa * a + wb * b = (x, y) by Cramer's rule. For (0.5, 0.25) the clips are right
        // (1, 0) and forward-right (1, 1): det = 1, wa = 0.5 - 0.25 = 0.25 and wb = 0.25, so the
        // directional input of the upper group weighs 0.5.
        const float det = ax * by - bx * ay;
        const float wa = (x * by - bx * y) / det, wb = (ax * y - x * ay) / det;
        // Rounding can leave wa a hair below zero on the edge of an octant, while the tree's
        // weight is expected to stop at zero.
        EXPECT_NEAR(tree_.getWeight(2), std::max(0.0f, wa), 1e-5f) << x << ", " << y;
        EXPECT_NEAR(tree_.getNodeWeight(AnimatorTree::kUpperGroup, 0), std::fabs(wa + wb), 1e-5f) << x << ", " << y;
        // Two weights that are not negative show that the direction lies between the two chosen
        // clips. A wrong octant could still rebuild the direction, but with one weight below zero.
        EXPECT_GE(wa, -1e-5f);
        EXPECT_GE(wb, -1e-5f);
    }

    // The seated turn, clamped at 160.
    tree_.setTurnBlend(animlib::kSeated, 320);
    EXPECT_EQ(tree_.getTrackClip(0), animlib::kSeated);
    EXPECT_EQ(tree_.getTrackClip(4), animlib::kSeated + 1);
    EXPECT_FLOAT_EQ(tree_.getWeight(4), 1.0f);
    EXPECT_FLOAT_EQ(tree_.getWeight(0), 0.0f);
    // The sign picks the clip, base + 1 for a positive turn and base + 2 for a negative one, and
    // the size gives the weight: 40 / 160 = 0.25.
    tree_.setTurnBlend(animlib::kSeated, -40);
    EXPECT_EQ(tree_.getTrackClip(4), animlib::kSeated + 2);
    EXPECT_FLOAT_EQ(tree_.getWeight(4), 0.25f);

    // The lean: steer against lean by their sizes, each alone, neither.
    struct Lean {
        // The expected result of one input: the clips on tracks 0 and 4 and their weights, which
        // add up to 1.
        float steer, lean;
        int32_t clip0, clip4;
        float w0, w4;
    };
    // With both inputs set they share by size: 0.5 against 0.25 gives 2/3 and 1/3. With one alone
    // its size is the weight and clip 1 fills the rest, so a steer of -0.4 plays clip 2 at 0.4 and
    // clip 1 at 0.6. The signs choose 2 or 3 for the steer and 5 or 4 for the lean.
    const Lean leans[] = {{0.5f, -0.25f, 3, 5, 0.5f / 0.75f, 0.25f / 0.75f},
                          {0.0f, 0.25f, 1, 4, 0.75f, 0.25f},
                          {-0.4f, 0.0f, 2, 1, 0.4f, 0.6f},
                          {0.0f, 0.0f, 1, 1, 1.0f, 0.0f}};
    for (const Lean& l : leans) {
        tree_.setLeanBlend(1, 2, 3, 5, 4, l.steer, l.lean);
        EXPECT_EQ(tree_.getTrackClip(0), l.clip0) << l.steer << " " << l.lean;
        EXPECT_EQ(tree_.getTrackClip(4), l.clip4) << l.steer << " " << l.lean;
        EXPECT_FLOAT_EQ(tree_.getWeight(0), l.w0) << l.steer << " " << l.lean;
        EXPECT_FLOAT_EQ(tree_.getWeight(4), l.w4) << l.steer << " " << l.lean;
    }
}

// Input 1 of the root holds the frozen pose and input 0 the live tree. The pose's weight is the
// remaining time over the total.
TEST_F(Tree, CrossFadeFadesTheFrozenPoseOutLinearly) {
    AnimationChannel whole = Rig::Request(kDescWalk);
    whole.crossFade = 125;
    EXPECT_FALSE(tree_.updateTransition(50)) << "no fade yet";
    tree_.drive(0, 2, whole, nullptr);
    EXPECT_TRUE(whole.started);
    EXPECT_EQ(tree_.getTrackClip(0), animlib::kWalk);
    EXPECT_EQ(tree_.getTransitionTotal(), 125);
    // Steps of 50 out of 125 leave 75 and then 25, which gives 75 / 125 = 0.6 and 25 / 125 = 0.2.
    const float pose[] = {0.6f, 0.2f};
    for (float p : pose) {
        EXPECT_TRUE(tree_.updateTransition(50));
        EXPECT_FLOAT_EQ(tree_.getNodeWeight(AnimatorTree::kRoot, 1), p);
        EXPECT_FLOAT_EQ(tree_.getNodeWeight(AnimatorTree::kRoot, 0), 1.0f - p);
    }
    // The third step overshoots by 25. The remaining time must stop at 0 and the weights must land
    // on exactly 1 and 0, hence the exact comparisons below.
    EXPECT_TRUE(tree_.updateTransition(50)) << "the step that ends it still ran";
    EXPECT_EQ(tree_.getNodeWeight(AnimatorTree::kRoot, 0), 1.0f);
    EXPECT_EQ(tree_.getNodeWeight(AnimatorTree::kRoot, 1), 0.0f);
    EXPECT_EQ(tree_.getTransitionRemaining(), 0);
    EXPECT_FALSE(tree_.updateTransition(50));
}

// The root's re-sample evaluates the tree onto the root bone alone: the root takes what a whole
// evaluation gives it, every other bone keeps what it held, and no track moves in time.
TEST_F(Tree, ApplyingToOneBoneWritesWhatTheWholeTreeGivesIt) {
    const char* rootOnly[] = {"Bip01-node"};
    // Mask 8 holds the root bone alone. The case with mode 8 uses it to put the root itself under
    // the upper clip.
    tree_.setBoneMask(8, rootOnly, 1);
    struct Case {
        const char* what;
        int32_t mode; // mask mode of the upper clip, -1 for none
        bool fade;
        bool filterOutRoot; // a track filter in force that leaves the root's tracks out
    };
    const Case cases[] = {
        {"a cross-fade under an upper clip", 2, true, false},
        {"the whole body alone", -1, false, false},
        {"a cross-fade with the root under the upper mask", 8, true, false},
        {"a filter in force without the root", 2, true, true},
    };
    quarra::ISceneNode* root = bone("Bip01-node");
    ASSERT_NE(root, nullptr);
    // A pose that no clip is expected to produce, so a bone that was written shows at once. The
    // four halves make a quaternion of length 1, a valid rotation.
    const quarra::vector3d heldPosition(9, 9, 9);
    const quarra::quaternion heldRotation(0.5f, 0.5f, 0.5f, 0.5f);
    auto hold = [&] {
        for (const animlib::Bone& b : library_.Bones) {
            bone(b.Id.c_str())->setPosition(heldPosition);
            bone(b.Id.c_str())->setRotation(heldRotation);
        }
    };
    quarra::CColladaAnimationTreeCookie* cookie = tree_.getRoot()->getCookie().get();
    ASSERT_NE(cookie, nullptr);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // The tree is shared by the cases, so tracks and fades of the previous one must go first.
        tree_.reset();
        AnimationChannel walk = Rig::Request(kDescWalk);
        // The walk runs for five steps, so that the run has a pose in motion to fade from.
        tree_.drive(0, 0, walk, nullptr);
        for (int i = 0; i < 5; ++i) tree_.apply(16);
        AnimationChannel run = Rig::Request(kDescRun), reload = Rig::Request(kDescReload);
        run.crossFade = k.fade ? 200 : 0;
        tree_.drive(0, k.mode < 0 ? 0 : k.mode, run, k.mode < 0 ? nullptr : &reload);
        // With a fade of 200, one step of 50 leaves the frozen pose at 150 / 200 = 0.75, so both
        // inputs of the root blender count in the comparison.
        tree_.updateTransition(50);
        for (int i = 0; i < 3; ++i) tree_.apply(16);
        quarra::RefPtr<quarra::CColladaAnimationFilter> filter;
        if (k.filterOutRoot) {
            filter = new quarra::CColladaAnimationFilter(cookie);
            // A new filter lets the tracks through; reset takes out those that aim at the root.
            for (uint32_t t = 0; t < cookie->getTrackCount(); ++t)
                if (cookie->getTarget(t) == static_cast<void*>(root)) filter->reset(t);
            cookie->setTrackFilter(filter.get());
        }
        float times[AnimatorTree::kTrackCount];
        for (int t = 0; t < AnimatorTree::kTrackCount; ++t) times[t] = tree_.getTrackTime(t);

        hold();
        tree_.applyBone(root);
        // Copies, because the second evaluation below writes to the same bone.
        const quarra::vector3d position = root->getPosition();
        const quarra::quaternion rotation = root->getRotation();
        for (const animlib::Bone& b : library_.Bones) {
            if (b.Id == "Bip01-node") continue;
            EXPECT_EQ(bone(b.Id.c_str())->getPosition(), heldPosition) << b.Id;
            EXPECT_EQ(bone(b.Id.c_str())->getRotation(), heldRotation) << b.Id;
        }
        for (int t = 0; t < AnimatorTree::kTrackCount; ++t) EXPECT_EQ(tree_.getTrackTime(t), times[t]) << t;
        EXPECT_EQ(cookie->getTrackFilter(), filter.get()) << "the filter in force is put back";

        // Both evaluations must start from the same held pose. Where the filter leaves the root
        // out, the held values are what the two have in common.
        hold();
        // A step of zero evaluates the whole tree at the moment applyBone saw; a longer one would
        // move the clips on and the poses would differ.
        tree_.apply(0.0f);
        EXPECT_EQ(root->getPosition(), position);
        EXPECT_EQ(root->getRotation(), rotation);
        if (k.filterOutRoot) {
            EXPECT_EQ(position, heldPosition);
            EXPECT_NE(bone("Bip01_Spine-node")->getPosition(), heldPosition) << "the filter lets the others through";
            cookie->setTrackFilter(nullptr);
        } else {
            // Without this the equality above could hold simply because neither evaluation wrote
            // the root.
            EXPECT_NE(position, heldPosition);
        }
    }
}

TEST_F(Tree, TracksSyncAndTakeFractionsRelativeToTheirStarts) {
    tree_.setTrackClip(0, animlib::kWalk);
    tree_.setTrackClip(4, animlib::kRun);
    const animlib::Clip& walk = library_.Clips[animlib::kWalk];
    const animlib::Clip& run = library_.Clips[animlib::kRun];
    tree_.setTrackFraction(0, 0.5f);
    // Fractions count from the clip's own start within the library's shared time line, not from
    // zero.
    EXPECT_EQ(tree_.getTrackTime(0), float(walk.Start + (walk.End - walk.Start) / 2));
    tree_.setTrackFraction(4, 0.999f);
    // The offset is cut to a whole unit before the start is added, so the expected value must be
    // truncated in the same order.
    EXPECT_EQ(tree_.getTrackTime(4), float(run.Start + int32_t(0.999f * float(run.End - run.Start))));
    tree_.setTrackTime(0, float(walk.Start) + 123.7f);
    tree_.syncTrack(0, 4);
    // The offset 123.7 is carried over as 123 and set against the other clip's start. The times
    // themselves are not copied.
    EXPECT_EQ(tree_.getTrackTime(4), float(run.Start + 123));
    EXPECT_EQ(tree_.getTrack(5), nullptr);
    EXPECT_EQ(tree_.getTrack(-1), nullptr);
}

// Writes weights at random and then compares each blender's kept count with a fresh one.
// Overwriting zero with zero, or one non-zero weight with another, must leave the count alone.
TEST_F(Tree, NonZeroCountsFollowEveryWeightWrite) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> node(1, 5), input(0, 1), kind(0, 2);
    for (int i = 0; i < 2000; ++i) {
        // kind is drawn again when the first draw is not 0, so the shares are 1/3 for zero, 2/9
        // for one and 4/9 for 0.3.
        const float w = kind(random) == 0 ? 0.0f : kind(random) == 1 ? 1.0f : 0.3f;
        const int n = node(random);
        // A draw of 5 writes through the masked node itself and the others through the tree, so
        // both ways in are covered.
        if (n == 5)
            tree_.getMaskedNode()->setWeight(input(random), w);
        else
            tree_.setNodeWeight(n, input(random), w);
    }
    for (int n = 1; n <= 5; ++n) {
        quarra::CColladaSceneNodeAnimatorBlender* b = tree_.getBlender(n);
        int recount = 0;
        for (float w : b->getWeights()) recount += w != 0.0f;
        EXPECT_EQ(b->getActiveCount(), recount) << "node " << n;
    }
}

TEST_F(Tree, AClipOutsideTheLibraryLeavesTheTrackAndIsLoggedOnce) {
    quarra::RefPtr<kztest::RecordingLogger> log(new kztest::RecordingLogger);
    quarra::setEngineLogger(log.get());
    tree_.setTrackClip(0, animlib::kRun);
    // The time is moved off the start, so that a refused clip which still restarted the track
    // would show.
    tree_.setTrackTime(0, tree_.getTrackStart(0) + 80);
    for (int32_t bad : {int32_t(animlib::kClipCount), int32_t(animlib::kClipCount), 500, -7, 500})
        tree_.setTrackClip(0, bad);
    // The directional blend reaching past the library's last clip.
    tree_.setDirectionalBlend(animlib::kClipCount - 2, 0.2f, 1.0f);
    // The engine's logger is global, so it is cleared before the local recorder goes out of scope.
    quarra::setEngineLogger(nullptr);
    EXPECT_EQ(tree_.getTrackClip(0), animlib::kRun);
    EXPECT_EQ(tree_.getTrackTime(0), tree_.getTrackStart(0) + 80);
    int lines = 0;
    for (const auto& line : log->lines()) lines += line.text.find("no clip") != std::string::npos;
    // kClipCount (the first past the library), 500, -7 and kClipCount + 5 (the forward-right
    // clip of that base); kClipCount was reported by the list already when it is the same id.
    std::set<int32_t> ids{animlib::kClipCount, 500, -7, animlib::kClipCount - 2 + 6, animlib::kClipCount - 2 + 7};
    // Ids are counted once however often they were asked for: 500 and kClipCount come twice in the
    // list. The set also folds ids that happen to coincide for a given library size.
    EXPECT_EQ(lines, int(ids.size()));
}

} // namespace
