// A writer-made skeleton clip played by an animator set onto a chain of bones: quantised 16-bit
// positions and float rotations in two streamed blocks, sampled on a frame clock that crosses
// the block boundary and loops; each bone's absolute transformation against GLM's evaluation of
// the same keys. Neither the set nor a blender over two sets allocates in a frame.
#include "AnimatorTestKit.h"

#include "quarra/collada/CColladaSceneNodeAnimatorBlender.h"
#include "quarra/collada/CColladaSceneNodeAnimatorSet.h"
#include "quarra/core/ProcessBufferHeap.h"

#include "kzf/memory/Memory.h"

#include <gtest/gtest.h>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <random>
#include <set>

using namespace animkit;

namespace {

constexpr int kBones = 6;
constexpr int kKeys = 11;      // every 40 ms, 0 to 400
constexpr float kScale = 0.01f; // of the 16-bit positions

struct Skeleton {
    ClipLibrary Library;
    std::vector<std::vector<glm::vec3>> Positions; // [bone][key], decoded
    std::vector<std::vector<glm::quat>> Rotations;

    Skeleton() {
        std::mt19937 random(74);
        std::uniform_int_distribution<int> n(-3000, 3000);
        std::uniform_real_distribution<float> unit(-1, 1);
        Library.Times.resize(kKeys);
        for (int k = 0; k < kKeys; ++k) Library.Times[size_t(k)] = 40 * k;
        Library.Blocks = {{0, 5}, {5, 10}};
        std::vector<std::string> ids;
        for (int b = 0; b < kBones; ++b) {
            const std::string id = "bone" + std::to_string(b);
            ids.push_back(id);
            ClipTrack p;
            p.Target = id;
            p.Quantization = 1;
            p.Scale = {kScale, kScale, kScale};
            p.Offset = {float(b), 0.5f, -1.0f};
            ClipTrack r;
            r.Target = id;
            r.Type = 5;
            r.Numbers = 4;
            Positions.emplace_back();
            Rotations.emplace_back();
            glm::quat q(1, 0, 0, 0);
            for (int k = 0; k < kKeys; ++k) {
                const int x = n(random), y = n(random), z = n(random);
                p.Keys.push_back({float(x), float(y), float(z)});
                Positions.back().emplace_back(p.Offset[0] + kScale * float(x), p.Offset[1] + kScale * float(y),
                                              p.Offset[2] + kScale * float(z));
                // Turns of 50 to 100 degrees between keys: spherical interpolation throughout.
                const glm::vec3 axis = glm::normalize(glm::vec3(unit(random), unit(random), unit(random)));
                q = glm::normalize(q * glm::angleAxis(glm::radians(50.0f + 50.0f * std::fabs(unit(random))), axis));
                r.Keys.push_back({q.x, q.y, q.z, q.w});
                Rotations.back().push_back(q);
            }
            Library.Tracks.push_back(p);
            Library.Tracks.push_back(r);
        }
        Library.Nodes = nodesFor(ids);
    }

    // The key rules of the clip: the key at or before the time, interpolated unless the whole
    // millisecond is the key's own, the last key at the end.
    glm::mat4 local(int bone, float time) const {
        int k = std::min(int(time) / 40, kKeys - 1);
        const bool between = k < kKeys - 1 && uint32_t(time) != uint32_t(40 * k);
        const float f = between ? (time - float(40 * k)) / 40.0f : 0.0f;
        const glm::vec3 p = between ? glm::mix(Positions[size_t(bone)][size_t(k)], Positions[size_t(bone)][size_t(k + 1)], f)
                                    : Positions[size_t(bone)][size_t(k)];
        const glm::quat q = between ? glm::slerp(Rotations[size_t(bone)][size_t(k)], Rotations[size_t(bone)][size_t(k + 1)], f)
                                    : Rotations[size_t(bone)][size_t(k)];
        return glm::translate(glm::mat4(1.0f), p) * glm::mat4_cast(q);
    }
};

struct EndToEnd : testing::Test, animtest::LibraryFixture {
    Skeleton skeleton;
    Scene scene;
    std::string path;

    EndToEnd() {
        ISceneNode* parent = nullptr;
        for (int b = 0; b < kBones; ++b) parent = scene.add("bone" + std::to_string(b), parent);
        path = Dir.file("skeleton.bdae");
        EXPECT_TRUE(writeClipLibrary(skeleton.Library).save(path));
        Streaming->setMaximumCacheSize(1 << 20);
    }
    ~EndToEnd() override { scene.Root->removeAnimators(); }
    RefPtr<CColladaSceneNodeAnimatorSet> set() {
        return RefPtr<CColladaSceneNodeAnimatorSet>(new CColladaSceneNodeAnimatorSet(CColladaDatabase(path.c_str())));
    }
};

TEST_F(EndToEnd, BoneTransformsMatchGlmAcrossTheBlockBoundaryAndTheLoop) {
    RefPtr<CColladaSceneNodeAnimatorSet> animator = set();
    ASSERT_EQ(animator->getTrackCount(), 2 * kBones);
    scene.Root->addAnimator(animator.get());
    std::set<int32_t> blocks;
    int wraps = 0;
    float last = 0.0f;
    for (int frame = 0; frame < 70; ++frame) {
        animator->animateNode(scene.Root.get(), 13.7f);
        const float time = animator->getController()->Time;
        wraps += time < last;
        last = time;
        ASSERT_NE(animator->getHeldBlock(), nullptr);
        blocks.insert(animator->getHeldBlock()->FirstKey);
        scene.Root->updateAbsoluteTransformation(1);
        glm::mat4 expected(1.0f);
        for (int b = 0; b < kBones; ++b) {
            expected = expected * skeleton.local(b, time);
            const float* got = scene.node(size_t(b))->getAbsoluteTransformation().pointer();
            const float* want = glm::value_ptr(expected);
            for (int i = 0; i < 16; ++i)
                ASSERT_NEAR(got[i], want[i], 2e-4f * (1.0f + std::fabs(want[i])))
                    << "frame " << frame << " time " << time << " bone " << b << " element " << i;
        }
    }
    EXPECT_EQ(blocks, (std::set<int32_t>{0, 200}));
    EXPECT_GE(wraps, 2);
}

TEST_F(EndToEnd, FramesAllocateNothing) {
    // The frame thread's scratch block, as the engine start gives it (put back afterwards).
    const size_t previous = getProcessBufferHeap()->blockBytes();
    ASSERT_EQ(prepareProcessBufferHeap(kFrameThreadScratchBytes), 0);
    RefPtr<CColladaSceneNodeAnimatorSet> alone = set();
    RefPtr<CColladaSceneNodeAnimatorBlender> blender(new CColladaSceneNodeAnimatorBlender);
    RefPtr<CColladaSceneNodeAnimatorSet> a = set(), b = set();
    blender->addAnimator(a);
    blender->addAnimator(b);
    blender->setWeight(0, 1);
    blender->setWeight(1, 0.5f);
    b->getController()->setTime(100.0f);
    ISceneNode* half = scene.add("other");
    scene.Root->addAnimator(blender.get());
    half->addAnimator(alone.get()); // binds nothing: no bone below it
    scene.Root->addAnimator(alone.get());
    auto frame = [&] {
        alone->animateNode(scene.Root.get(), 13.7f);
        blender->animateNode(scene.Root.get(), 13.7f);
    };
    for (int i = 0; i < 40; ++i) frame(); // a loop and more: every block loaded once
    // A frame allocates nothing; moving to another block is the streaming manager's business
    // (a block nobody holds any more goes, and is made again when the clip comes back to it).
    int quiet = 0;
    for (int i = 0; i < 100; ++i) {
        const SStreamedAnimationBlock* held[3] = {alone->getHeldBlock(), a->getHeldBlock(), b->getHeldBlock()};
        const int32_t before = MemGetStats().numAllocs;
        frame();
        const int32_t allocations = MemGetStats().numAllocs - before;
        if (held[0] != alone->getHeldBlock() || held[1] != a->getHeldBlock() || held[2] != b->getHeldBlock()) continue;
        ++quiet;
        ASSERT_EQ(allocations, 0) << "frame " << i;
    }
    EXPECT_GE(quiet, 60);
    // The counter counts.
    const int32_t before = MemGetStats().numAllocs;
    delete new int(1);
    EXPECT_EQ(MemGetStats().numAllocs, before + 1);
    scene.Root->removeAnimators();
    half->removeAnimators();
    EXPECT_FALSE(getProcessBufferHeap()->hasAllocatedBuffers());
    prepareProcessBufferHeap(uint32_t(previous));
}

} // namespace
