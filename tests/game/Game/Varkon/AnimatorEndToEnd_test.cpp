// The character animator end to end on the generated 70-bone skeleton: a whole-body clip under
// an upper-body clip, cross-faded into another whole-body clip. Every bone's local position and
// rotation after each frame against GLM's evaluation of the same keys through the same tree
// (mask, cross-fade from the frozen pose); and a frame allocates nothing.
#include "AnimatorKit.h"
#include "GlmPose.h"

#include "quarra/core/ProcessBufferHeap.h"

#include "kzf/memory/Memory.h"

#include <cmath>

namespace {

using namespace animatorkit;
using glmpose::Pose;
using glmpose::Reference;

using EndToEnd = Rig;

TEST_F(EndToEnd, CrossFadeUnderAnUpperClipMatchesGlmAndAllocatesNothing) {
    // Kept so that the last line can put the heap's block size back for later tests.
    const size_t previous = quarra::getProcessBufferHeap()->blockBytes();
    ASSERT_EQ(quarra::prepareProcessBufferHeap(quarra::kFrameThreadScratchBytes), 0);
    const Reference reference(library_);
    // Same order as library_.Bones, so one index serves the scene nodes, the names and the
    // reference pose.
    std::vector<quarra::ISceneNode*> bones;
    for (const animlib::Bone& b : library_.Bones) bones.push_back(bone(b.Id.c_str()));

    auto compare = [&](const Pose& want, int frame) {
        for (size_t b = 0; b < bones.size(); ++b) {
            const quarra::vector3d& p = bones[b]->getPosition();
            const quarra::quaternion& q = bones[b]->getRotation();
            const glm::vec3 wp = want.positions[b];
            ASSERT_NEAR(p.X, wp.x, 1e-3f) << "frame " << frame << " " << library_.Bones[b].Id;
            ASSERT_NEAR(p.Y, wp.y, 1e-3f) << "frame " << frame << " " << library_.Bones[b].Id;
            ASSERT_NEAR(p.Z, wp.z, 1e-3f) << "frame " << frame << " " << library_.Bones[b].Id;
            const glm::quat wq = want.rotations[b];
            // A quaternion and its negative are the same rotation, hence the absolute value. For
            // unit quaternions the tolerance of 2e-5 allows about 0.7 degrees.
            const float dot = q.X * wq.x + q.Y * wq.y + q.Z * wq.z + q.W * wq.w;
            ASSERT_NEAR(std::fabs(dot), 1.0f, 2e-5f) << "frame " << frame << " " << library_.Bones[b].Id;
        }
    };

    const animlib::Clip& run = library_.Clips[animlib::kRun];
    const animlib::Clip& reload = library_.Clips[animlib::kReload];
    const animlib::Clip& idle = library_.Clips[animlib::kIdle];
    ASSERT_TRUE(animator_.play(Rig::Request(kDescRun), 0));
    ASSERT_TRUE(animator_.play(Rig::Request(kDescReload), 0));
    // The test keeps its own clock for each clip, beginning at the clip's start and moved by the
    // same 16 as the animator.
    float t0 = float(run.Start), t1 = float(reload.Start);
    Pose now;
    int frame = 0;
    for (; frame < 5; ++frame) {
        animator_.animate(16);
        t0 += 16;
        t1 += 16;
        now = reference.masked(reference.clip(animlib::kReload, t1), reference.clip(animlib::kRun, t0));
        compare(now, frame);
    }
    // The fade starts from the pose of the last compared frame, which stays still; the run clip
    // does not play on beneath it.
    const Pose frozen = now;
    ASSERT_TRUE(animator_.play(Rig::Request(kDescIdle), 125));
    // Just the whole-body clock restarts. The reload clock t1 carries on, as replacing the
    // whole-body clip must not restart the upper one.
    t0 = float(idle.Start);
    int remaining = 125;
    for (; frame < 20; ++frame) {
        animator_.animate(16);
        remaining -= 16;
        // The frozen pose's share: 109 / 125 = 0.872 on the first frame, 13 / 125 = 0.104 on the
        // seventh, and 0 on the eighth, where remaining is -3.
        const float d = remaining >= 1 ? float(remaining) / 125.0f : 0.0f;
        t0 += 16;
        t1 += 16;
        const Pose tree = reference.masked(reference.clip(animlib::kReload, t1), reference.clip(animlib::kIdle, t0));
        compare(Reference::fade(tree, frozen, d), frame);
        // The flag is still set on frame 12, where the share has already reached 0, and is clear
        // from frame 13.
        EXPECT_EQ(animator_.m_inTransition != 0, frame < 5 + 8) << frame;
    }

    // Frames within the clips' blocks allocate nothing.
    for (int i = 0; i < 10; ++i) {
        // Read anew before each frame, with no pose comparison in between, so the count covers
        // animate alone.
        const int32_t before = MemGetStats().numAllocs;
        animator_.animate(16);
        EXPECT_EQ(MemGetStats().numAllocs, before) << "frame " << i;
    }
    // A control: if the counter missed this allocation, the unchanged counts above would prove
    // nothing.
    const int32_t before = MemGetStats().numAllocs;
    delete new int(1);
    EXPECT_EQ(MemGetStats().numAllocs, before + 1) << "the counter counts";
    // The tree goes before the heap is resized. TearDown destroys it again, so destroy must accept
    // a second call.
    tree_.destroy();
    quarra::prepareProcessBufferHeap(uint32_t(previous));
}

} // namespace
