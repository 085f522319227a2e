// The character animator end to end on the generated 70-bone skeleton: a whole-body clip under
// an upper-body clip, cross-faded into another whole-body clip. Every bone's local position and
// rotation after each frame against GLM's evaluation of the same keys through the same tree
// (mask, cross-fade from the frozen pose); and a frame allocates nothing.
#include "AnimatorKit.h"

#include "quarra/core/ProcessBufferHeap.h"

#include "kzf/memory/Memory.h"

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <cmath>
#include <set>

namespace {

using namespace animatorkit;

struct Pose {
    std::vector<glm::vec3> positions;
    std::vector<glm::quat> rotations;
};

// The library's keys as the engine's key rules read them: the key at or before the time,
// interpolated unless the whole millisecond is the key's own, the clip's last key at its end.
class Reference {
public:
    explicit Reference(const animlib::Library& l) : library_(l) {
        for (const char* b : AnimatorTree::kUpperBodyBones) upper_.insert(b);
    }
    Pose clip(int32_t clipIndex, float time) const {
        const animlib::Clip& c = library_.Clips[size_t(clipIndex)];
        size_t first = 0;
        for (int32_t i = 0; i < clipIndex; ++i) first += size_t(library_.Clips[size_t(i)].Keys);
        const int32_t local = std::min(int32_t(time) - c.Start, c.End - c.Start);
        const size_t k = first + size_t(std::min(local / animlib::kKeyStepMs, c.Keys - 1));
        const bool between = k + 1 < first + size_t(c.Keys) && uint32_t(time) != uint32_t(library_.Times[k]);
        const float f = between ? (time - float(library_.Times[k])) / float(animlib::kKeyStepMs) : 0.0f;
        Pose p;
        for (size_t b = 0; b < library_.Bones.size(); ++b) {
            const auto& pk = library_.Positions[b];
            const auto& rk = library_.Rotations[b];
            const glm::vec3 p0(pk[k][0], pk[k][1], pk[k][2]);
            const glm::quat q0(rk[k][3], rk[k][0], rk[k][1], rk[k][2]);
            if (!between) {
                p.positions.push_back(p0);
                p.rotations.push_back(q0);
                continue;
            }
            const glm::vec3 p1(pk[k + 1][0], pk[k + 1][1], pk[k + 1][2]);
            const glm::quat q1(rk[k + 1][3], rk[k + 1][0], rk[k + 1][1], rk[k + 1][2]);
            p.positions.push_back(glm::mix(p0, p1, f));
            p.rotations.push_back(glm::slerp(q0, q1, f));
        }
        return p;
    }
    // The masked node: the ten upper-body bones from the upper group, the rest from the lower.
    Pose masked(const Pose& upper, const Pose& lower) const {
        Pose p = lower;
        for (size_t b = 0; b < library_.Bones.size(); ++b)
            if (upper_.count(library_.Bones[b].Id)) {
                p.positions[b] = upper.positions[b];
                p.rotations[b] = upper.rotations[b];
            }
        return p;
    }
    // The root: the tree's pose, then d of the frozen pose.
    static Pose fade(const Pose& tree, const Pose& frozen, float d) {
        if (d == 0.0f) return tree;
        Pose p = tree;
        for (size_t b = 0; b < tree.positions.size(); ++b) {
            p.positions[b] = (1.0f - d) * tree.positions[b] + d * frozen.positions[b];
            p.rotations[b] = glm::slerp(tree.rotations[b], frozen.rotations[b], d);
        }
        return p;
    }

private:
    const animlib::Library& library_;
    std::set<std::string> upper_;
};

using EndToEnd = Rig;

TEST_F(EndToEnd, CrossFadeUnderAnUpperClipMatchesGlmAndAllocatesNothing) {
    const size_t previous = quarra::getProcessBufferHeap()->blockBytes();
    ASSERT_EQ(quarra::prepareProcessBufferHeap(quarra::kFrameThreadScratchBytes), 0);
    const Reference reference(library_);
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
            const float dot = q.X * wq.x + q.Y * wq.y + q.Z * wq.z + q.W * wq.w;
            ASSERT_NEAR(std::fabs(dot), 1.0f, 2e-5f) << "frame " << frame << " " << library_.Bones[b].Id;
        }
    };

    const animlib::Clip& run = library_.Clips[animlib::kRun];
    const animlib::Clip& reload = library_.Clips[animlib::kReload];
    const animlib::Clip& idle = library_.Clips[animlib::kIdle];
    ASSERT_TRUE(animator_.play(Rig::Request(kDescRun), 0));
    ASSERT_TRUE(animator_.play(Rig::Request(kDescReload), 0));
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
    const Pose frozen = now;
    ASSERT_TRUE(animator_.play(Rig::Request(kDescIdle), 125));
    t0 = float(idle.Start);
    int remaining = 125;
    for (; frame < 20; ++frame) {
        animator_.animate(16);
        remaining -= 16;
        const float d = remaining >= 1 ? float(remaining) / 125.0f : 0.0f;
        t0 += 16;
        t1 += 16;
        const Pose tree = reference.masked(reference.clip(animlib::kReload, t1), reference.clip(animlib::kIdle, t0));
        compare(Reference::fade(tree, frozen, d), frame);
        EXPECT_EQ(animator_.m_inTransition != 0, frame < 5 + 8) << frame;
    }

    // Frames within the clips' blocks allocate nothing.
    for (int i = 0; i < 10; ++i) {
        const int32_t before = MemGetStats().numAllocs;
        animator_.animate(16);
        EXPECT_EQ(MemGetStats().numAllocs, before) << "frame " << i;
    }
    const int32_t before = MemGetStats().numAllocs;
    delete new int(1);
    EXPECT_EQ(MemGetStats().numAllocs, before + 1) << "the counter counts";
    tree_.destroy();
    quarra::prepareProcessBufferHeap(uint32_t(previous));
}

} // namespace
