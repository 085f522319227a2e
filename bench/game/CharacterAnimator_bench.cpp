// 100 characters of the generated 70-bone biped, each cross-fading from a frozen pose into a
// whole-body clip under an upper-body clip: CharacterAnimator::animate for every character,
// against a plain GLM loop doing the same work by hand: the key search from the last key, the
// interpolation of the whole-body and upper-body keys (glm::mix, glm::slerp), the upper-body
// mask, the blend with the frozen pose at the same weight, and writing every bone's position and
// rotation into the character's own model (the same 7,000 scene nodes the animators write, not
// one model's 70 that would stay in the cache). Items are bones per frame; "character" is the
// time per character.
#include "Game/Varkon/AnimationManager.h"
#include "Game/Varkon/AnimatorTree.h"
#include "Game/Varkon/CharacterAnimator.h"
#include "Game/Varkon/SceneAnimationSet.h"
#include "IO/FileSystem/FileSystemBase.h"

#include "quarra/collada/CColladaDatabase.h"
#include "quarra/scene/CRootSceneNode.h"

#include "CharacterAnimationKit.h"
#include "CharacterLibrary.h"
#include "DeviceApplication.h"
#include "GameBenchMain.h"
#include "GameDataKit.h"

#include <benchmark/benchmark.h>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Both benchmarks must use this same count: the peer loop indexes the animators' characters by it
// to find the nodes it writes.
constexpr int kCharacters = 100;
constexpr int32_t kStepMs = 16;
// A fade that outlasts the run: every frame blends the frozen pose in.
constexpr int32_t kFadeMs = 100000000;

// Answers the animator's questions with fixed values and ignores what it reports back, so no
// physics, vertical follow or driving enters the measured work.
class Owner : public AnimatorOwner {
public:
    bool animateThisFrame() const override { return true; }
    bool inCoverStance() const override { return false; }
    VerticalFollow* verticalFollow() override { return nullptr; }
    bool holdsPosition() const override { return false; }
    quarra::quaternion rotation() const override { return {}; }
    bool hasPhysics() const override { return false; }
    quarra::vector2d velocity() const override { return {0, 0}; }
    void setVelocity(const quarra::vector2d&) override {}
    void markMoving() override {}
    void onWholeBodyAnimationChanged() override {}
    void onTransitionEnded() override {}
    int32_t maskParameter() const override { return 0; }
    void placeAtSkeletonHolder() override {}
    bool isDriving() const override { return false; }
    const AnimationOwner& animationOwner() const override { return view; }
    AnimationOwner view;
};

// The animator is given the address of the owner beside it, so a Character must stay where it was
// built. That is why the setup holds each one through a unique_ptr: growing the vector moves the
// pointers only.
struct Character {
    quarra::RefPtr<quarra::CRootSceneNode> model;
    AnimatorTree tree;
    Owner owner;
    CharacterAnimator animator{&owner};
};

// Members are built top to bottom and destroyed in reverse, so the application exists before
// everything else here and outlives it.
struct Setup {
    gametest::DeviceApplication app;
    DataFileSystem fileSystem;
    animlib::Library library = animlib::makeCharacterLibrary(0);
    SceneAnimationSet set;
    std::vector<std::unique_ptr<Character>> characters;
};

// A plain pointer, so that tearDown decides when the set-up is destroyed instead of leaving it to
// static destruction after main.
Setup* g_setup = nullptr;

bool makeSetup() {
    g_setup = new Setup;
    Setup& s = *g_setup;
    // Descriptions: 0 run, 1 reload (upper body), 2 idle.
    const char* tables = R"({"descriptions": [{"clip": 2, "loop": true}, {"clip": 3, "kind": 3, "loop": true},)"
                         R"({"clip": 0, "loop": true}], "sets": [{"fill": -1}], "common": {"fill": "keep"}})";
    // The database closes when this function returns, so every model has to be constructed from it
    // in the loop below.
    const std::unique_ptr<quarra::CColladaDatabase> database =
        kzbench::loadCharacterAnimations(s.app.data(), s.library, tables, s.set);
    if (!database) return false;
    for (int i = 0; i < kCharacters; ++i) {
        auto ch = std::make_unique<Character>();
        ch->model = database->constructScene(nullptr, 0);
        // The tree is built before the binding, which takes its address along with the model and
        // the set.
        if (!ch->model || !ch->tree.build(ch->model.get(), s.set)) return false;
        SkeletonBinding binding;
        binding.bind(ch->model.get(), &s.set, &ch->tree, 0);
        ch->animator.setBinding(binding);
        ch->animator.play(kzbench::requestChannel(0, true), 0);
        ch->animator.play(kzbench::requestChannel(1, true), 0);
        // Characters at different places of their clips.
        for (int f = 0; f < i % 20; ++f) ch->animator.animate(kStepMs);
        // Requested after the steps above, so the fade leaves from a different point of the run
        // clip: character 7 has advanced 7 * 16 = 112 ms, character 20 none. The pattern repeats
        // every 20 characters.
        ch->animator.play(kzbench::requestChannel(2, true), kFadeMs);
        s.characters.push_back(std::move(ch));
    }
    return true;
}

// The characters are not reset between iterations or between calls of this function, so clip times
// and the fade carry on. At 16 ms a frame the fade lasts 100000000 / 16 = 6,250,000 frames.
void BM_CharacterAnimatorAnimate(benchmark::State& state) {
    Setup& s = *g_setup;
    for (auto _ : state) {
        for (auto& ch : s.characters) ch->animator.animate(kStepMs);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCharacters * int64_t(s.library.Bones.size()));
    // The rate is characters times iterations over the elapsed time, and the inversion turns it
    // into seconds per character: a frame of 700 microseconds shows as 7.
    state.counters["character"] =
        benchmark::Counter(kCharacters, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// --- the GLM loop -------------------------------------------------------------------------------

struct ClipKeys {
    // A clip's slice of the library's shared key arrays: the index of its first key, the number of
    // keys, and its start and end on the common time line.
    int32_t first = 0, keys = 0, start = 0, end = 0;
};

struct PeerCharacter {
    float whole = 0, upper = 0; // track times
    int wholeHint = 0, upperHint = 0;
    int32_t remaining = kFadeMs;
    std::vector<glm::vec3> frozenPositions;
    std::vector<glm::quat> frozenRotations;
    std::vector<quarra::ISceneNode*> bones; // of the character's model
};

// Gives the last key of the clip whose time is not after t. With keys at 0, 100 and 200 under
// indices 10 to 12, t = 150 gives 11. The hint makes the usual search a step or none; one that
// lies before the clip or later than t, as after a wrap, restarts at the first key. Times must
// ascend.
int findKey(const std::vector<int32_t>& times, const ClipKeys& c, float t, int hint) {
    int k = hint;
    if (k < c.first || t < float(times[size_t(k)])) k = c.first;
    while (k + 1 < c.first + c.keys && t >= float(times[size_t(k) + 1])) ++k;
    return k;
}

// Wraps by carrying the overshoot: in a clip from 1000 to 2000, 1990 becomes 2006 and then 1006.
// It subtracts once, so the clip must be longer than a step.
void advance(float& t, const ClipKeys& c) {
    t += float(kStepMs);
    if (t > float(c.end)) t = float(c.start) + (t - float(c.end));
}

void BM_PeerGlmLoop(benchmark::State& state) {
    const Setup& s = *g_setup;
    const animlib::Library& l = s.library;
    const size_t bones = l.Bones.size();
    auto clipKeys = [&](int32_t index) {
        ClipKeys c;
        // The keys of all clips lie one after another, so a clip begins after the sum of the
        // earlier counts: after clips of 5 and 8 keys, the next starts at 13.
        for (int32_t i = 0; i < index; ++i) c.first += l.Clips[size_t(i)].Keys;
        c.keys = l.Clips[size_t(index)].Keys;
        c.start = l.Clips[size_t(index)].Start;
        c.end = l.Clips[size_t(index)].End;
        return c;
    };
    const ClipKeys idle = clipKeys(animlib::kIdle), reload = clipKeys(animlib::kReload);
    // Laid out key by key with all bones of a key together, so a frame reads along a few
    // contiguous rows. With 70 bones, bone 5 of key 3 is at 3 * 70 + 5 = 215.
    std::vector<glm::vec3> positions(l.Times.size() * bones);
    std::vector<glm::quat> rotations(l.Times.size() * bones);
    for (size_t b = 0; b < bones; ++b)
        for (size_t k = 0; k < l.Times.size(); ++k) {
            const auto& p = l.Positions[b][k];
            const auto& r = l.Rotations[b][k];
            positions[k * bones + b] = glm::vec3(p[0], p[1], p[2]);
            // The library stores x, y, z, w, while this glm constructor takes w first.
            rotations[k * bones + b] = glm::quat(r[3], r[0], r[1], r[2]);
        }
    std::set<std::string> upperNames(std::begin(AnimatorTree::kUpperBodyBones), std::end(AnimatorTree::kUpperBodyBones));
    std::vector<uint8_t> upperBone(bones);
    // Resolved to a flag per bone here, keeping the name lookups out of the timed loop.
    for (size_t b = 0; b < bones; ++b) upperBone[b] = upperNames.count(l.Bones[b].Id) ? 1 : 0;
    std::vector<PeerCharacter> characters(kCharacters);
    for (int i = 0; i < kCharacters; ++i) {
        PeerCharacter& ch = characters[size_t(i)];
        ch.whole = float(idle.start + (i % 20) * kStepMs);
        ch.upper = float(reload.start + (i % 20) * kStepMs);
        ch.frozenPositions.assign(bones, glm::vec3(0.5f));
        ch.frozenRotations.assign(bones, glm::quat(1, 0, 0, 0));
        // Raw pointers are enough, because the models stay in the set-up until tearDown.
        ch.bones.resize(bones);
        for (size_t b = 0; b < bones; ++b)
            ch.bones[b] = s.characters[size_t(i)]->model->findNodeByUID(l.Bones[b].Id.c_str()).get();
    }
    for (auto _ : state) {
        for (PeerCharacter& ch : characters) {
            ch.remaining -= kStepMs;
            // The weight of the frozen pose, falling from almost 1 towards 0. Even at the extremes
            // both poses are computed in full.
            const float d = float(ch.remaining) / float(kFadeMs);
            advance(ch.whole, idle);
            advance(ch.upper, reload);
            const int kw = ch.wholeHint = findKey(l.Times, idle, ch.whole, ch.wholeHint);
            const int ku = ch.upperHint = findKey(l.Times, reload, ch.upper, ch.upperHint);
            // Stops at the clip's own last key; the following index would belong to the next clip.
            const int kw1 = std::min(kw + 1, idle.first + idle.keys - 1), ku1 = std::min(ku + 1, reload.first + reload.keys - 1);
            // On the last key there is nothing to interpolate towards, so the fraction is 0.
            // Elsewhere the division relies on keys spaced evenly by kKeyStepMs.
            const float fw = kw1 > kw ? (ch.whole - float(l.Times[size_t(kw)])) / float(animlib::kKeyStepMs) : 0.0f;
            const float fu = ku1 > ku ? (ch.upper - float(l.Times[size_t(ku)])) / float(animlib::kKeyStepMs) : 0.0f;
            for (size_t b = 0; b < bones; ++b) {
                const bool up = upperBone[b] != 0;
                // The mask picks one clip per bone, so each bone is interpolated once, not once
                // for each clip.
                const size_t k0 = size_t(up ? ku : kw) * bones + b, k1 = size_t(up ? ku1 : kw1) * bones + b;
                const float f = up ? fu : fw;
                const glm::vec3 p = glm::mix(positions[k0], positions[k1], f);
                const glm::quat q = glm::slerp(rotations[k0], rotations[k1], f);
                const glm::vec3 outP = (1.0f - d) * p + d * ch.frozenPositions[b];
                const glm::quat outQ = glm::slerp(q, ch.frozenRotations[b], d);
                ch.bones[b]->setPosition(quarra::vector3d(outP.x, outP.y, outP.z));
                ch.bones[b]->setRotation(quarra::quaternion(outQ.x, outQ.y, outQ.z, outQ.w));
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCharacters * int64_t(bones));
    state.counters["character"] =
        benchmark::Counter(kCharacters, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_CharacterAnimatorAnimate);
BENCHMARK(BM_PeerGlmLoop);
// bench-pair: BM_CharacterAnimatorAnimate vs BM_PeerGlmLoop >= 0.9

namespace {

// The trees go before their models and the animation set they were built from, and the application
// goes last, with the set-up itself.
void tearDown() {
    if (g_setup) {
        for (auto& ch : g_setup->characters) ch->tree.destroy();
        g_setup->characters.clear();
        g_setup->set.release();
        SceneAnimationSet::ReleaseSharedTemplates();
        AnimationManager::destroy();
        delete g_setup;
    }
}

} // namespace

// The set-up has to succeed before a benchmark runs, since both use g_setup without checking it.
int main(int argc, char** argv) {
    return kzbench::runGameBenchmarks(argc, argv, makeSetup, tearDown, "the characters");
}
