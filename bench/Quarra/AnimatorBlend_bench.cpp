// 50 characters of 70 bones, each animated by a blender over three animator sets (idle, walk and
// run of one animation set, weights 0.5, 0.3 and 0.2, each clip at its own time), beside a GLM
// evaluator of the same keys doing the same work by hand: the key search from the last key,
// decoding the 16-bit positions, interpolation (glm::mix, glm::slerp), the normalised blend of
// the three clips and writing each bone's position and rotation. Items are bones per frame.
#include "BenchMain.h"
#include "ColladaFileBuilder.h"
#include "SceneFileWriter.h"

#include "quarra/collada/CColladaAnimationStreamingManager.h"
#include "quarra/collada/CColladaResFileManager.h"
#include "quarra/collada/CColladaSceneNodeAnimatorBlender.h"
#include "quarra/collada/CColladaSceneNodeAnimatorSet.h"
#include "quarra/core/EngineHooks.h"
#include "quarra/core/ProcessBufferHeap.h"
#include "quarra/io/CKzfFileSystem.h"
#include "quarra/scene/CRootSceneNode.h"

#include "kzf/app/AppPlatform.h"

#include <benchmark/benchmark.h>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

// Writes three generated clips as scene files, plays them through the engine's blender on 50
// characters, and times that against a hand-written evaluator fed from the same Clip data.
// makeSetup builds the whole scene once into g_setup, and both benchmarks use it: the first
// animates its characters, the second reads only its Clips and keeps its own characters. Start
// times, weights, time step and the rounding of key times are written out on both sides, so a
// change on one side must be repeated on the other or the two no longer do the same work.
constexpr int kCharacters = 50;
constexpr int kBones = 70;
constexpr int kClips = 3;
constexpr int kKeys = 61; // two seconds at 30 frames a second
// One frame at 60 a second, about 16.7 ms, which is half the spacing of the keys, so most frames
// fall between two keys and need interpolation.
constexpr float kStep = 1000.0f / 60.0f;
constexpr float kWeights[kClips] = {0.5f, 0.3f, 0.2f};
// A stored position step is 1/1024 of a unit, so a raw value of 512 decodes to half a unit from
// the bone's offset.
constexpr float kScale = 1.0f / 1024.0f;

// The keys of one clip, decoded for the evaluator and stored for the file.
struct Clip {
    std::vector<uint16_t> Frames;                  // key times
    std::vector<int16_t> Positions;                // [key][bone][3]
    std::vector<glm::vec3> Offsets;                // per bone
    std::vector<glm::quat> Rotations;              // [key][bone]
};

// Builds the keys as random walks from a fixed seed, so runs of the same program get the same
// motion. The order in which the arguments of one call draw their random numbers is left to the
// compiler, so other builds may get other keys; the comparison still holds because both sides use
// this one result.
std::vector<Clip> makeClips() {
    std::mt19937 random(70);
    std::uniform_real_distribution<float> unit(-1, 1);
    std::uniform_int_distribution<int> jitter(-400, 400);
    std::vector<Clip> clips(kClips);
    for (int c = 0; c < kClips; ++c) {
        Clip& clip = clips[size_t(c)];
        for (int k = 0; k < kKeys; ++k) clip.Frames.push_back(uint16_t(k));
        clip.Positions.resize(size_t(kKeys) * kBones * 3);
        clip.Rotations.resize(size_t(kKeys) * kBones);
        for (int b = 0; b < kBones; ++b) {
            clip.Offsets.emplace_back(unit(random), unit(random), unit(random));
            // The fixed 1 in the axis keeps its length above zero, so normalize never divides by
            // zero. The same holds for the axis of the steps between keys.
            glm::quat q = glm::angleAxis(3.0f * unit(random), glm::normalize(glm::vec3(unit(random), unit(random), 1)));
            int16_t p[3] = {0, 0, 0};
            for (int k = 0; k < kKeys; ++k) {
                // A few degrees and a little way from one key to the next.
                q = glm::normalize(q * glm::angleAxis(0.08f * unit(random), glm::normalize(glm::vec3(unit(random), 1, unit(random)))));
                // Keys are the outer index and bones the inner one, so one key's pose lies
                // together in memory. Positions use the same order with three numbers per bone:
                // key 2 of bone 5 starts at (2 * 70 + 5) * 3 = 435.
                clip.Rotations[size_t(k) * kBones + size_t(b)] = q;
                for (int i = 0; i < 3; ++i) {
                    // The sum is formed as int and clamped before it is narrowed to 16 bits. With
                    // 61 keys of at most 400 each the walk stays within 24,400, so the clamp only
                    // matters if kKeys or the jitter grows.
                    p[i] = int16_t(std::clamp(p[i] + jitter(random), -30000, 30000));
                    clip.Positions[(size_t(k) * kBones + size_t(b)) * 3 + size_t(i)] = p[i];
                }
            }
        }
    }
    return clips;
}

// The time array is fixed at entry 0 because every track shares the key times. The stride must
// match the stored type: 6 for three 16-bit numbers, 16 for four floats.
std::array<uint8_t, 32> sampler(uint32_t valueArray, uint32_t components, uint16_t stride) {
    std::array<uint8_t, 32> s{};
    const uint32_t words[7] = {1, 3, 0, 0, 6, components, valueArray};
    std::memcpy(s.data(), words, 28);
    const uint16_t offset = 0;
    std::memcpy(s.data() + 28, &offset, 2);
    std::memcpy(s.data() + 30, &stride, 2);
    return s;
}

// One library per clip: every bone's position (16-bit, quantised) and rotation (floats), key
// times shared by every track, in one streamed block.
bool writeClip(const std::string& path, const Clip& clip) {
    scenefile::CSceneFileWriter w;
    scenefile::CColladaFileBuilder b(w);
    b.setVersion("0,0,0,826");
    // Cut to whole milliseconds in the same way as length in the evaluator, so that both sides
    // wrap at the same time.
    const int32_t end = int32_t(float(kKeys - 1) * quarra::kAnimationFrameMs);
    b.setDefaultRange({"all", 0, end});
    b.setSharedKeyTimes(1);
    const scenefile::RegionId stream = w.addStream();
    // One array of key times and two per bone, 141 in all: bone b has its positions in entry 1 +
    // 2b and its rotations in entry 2 + 2b, up to 139 and 140 for bone 69.
    const uint32_t arrays = 1 + 2 * kBones;
    const scenefile::SPlace table = w.addRecord(stream, 4 + 8 * arrays);
    w.setU32(table, 2);
    // Fills table entry i, a byte size at 4 + 8i followed by a pointer at 8 + 8i. The index must
    // stay below arrays, for which the record was sized.
    auto array = [&](uint32_t i, const void* data, uint32_t bytes) {
        w.setU32(table + 4 + 8 * i, bytes);
        w.setPointer(table + 8 + 8 * i, w.addBytes(stream, data, bytes));
    };
    array(0, clip.Frames.data(), uint32_t(2 * clip.Frames.size()));
    std::vector<scenefile::SNodeDesc> nodes;
    // Turns the clip's order round: the file stores all keys of one bone together, while Clip
    // stores all bones of one key together.
    for (int bone = 0; bone < kBones; ++bone) {
        std::vector<int16_t> p;
        std::vector<float> r;
        for (int k = 0; k < kKeys; ++k) {
            for (int i = 0; i < 3; ++i) p.push_back(clip.Positions[(size_t(k) * kBones + size_t(bone)) * 3 + size_t(i)]);
            const glm::quat& q = clip.Rotations[size_t(k) * kBones + size_t(bone)];
            // Components are written one by one so that the file gets x, y, z, w whatever order
            // glm keeps them in memory.
            r.insert(r.end(), {q.x, q.y, q.z, q.w});
        }
        array(1 + 2 * uint32_t(bone), p.data(), uint32_t(2 * p.size()));
        array(2 + 2 * uint32_t(bone), r.data(), uint32_t(4 * r.size()));
        const std::string id = "bone" + std::to_string(bone);
        scenefile::SAnimationDesc position;
        position.Name = id + "-position";
        position.Samplers = {sampler(1 + 2 * uint32_t(bone), 3, 6)};
        position.Channels = {{id, 1, "", 0}};
        // Scale and offset per axis for decoding the 16-bit positions, stored in the resident part
        // of the file and not in the streamed block. The evaluator applies the same two as offset
        // + scale * raw.
        const scenefile::SPlace q = w.addRecord(scenefile::kResident, 12);
        const float scale[3] = {kScale, kScale, kScale};
        const glm::vec3& o = clip.Offsets[size_t(bone)];
        const float offset[3] = {o.x, o.y, o.z};
        w.setU32(q, 1);
        w.setPointer(q + 4, w.addBytes(scenefile::kResident, scale, 12));
        w.setPointer(q + 8, w.addBytes(scenefile::kResident, offset, 12));
        position.Quantization = q;
        b.addAnimation(position);
        scenefile::SAnimationDesc rotation;
        rotation.Name = id + "-rotation";
        rotation.Samplers = {sampler(2 + 2 * uint32_t(bone), 4, 16)};
        rotation.Channels = {{id, 5, "", 0}};
        b.addAnimation(rotation);
        scenefile::SNodeDesc n;
        n.Id = n.Name = id;
        nodes.push_back(n);
    }
    // A single block covers the whole clip, so playback never crosses from one block into another
    // here.
    b.addOnDemand(stream, 0, end);
    b.addVisualScene("scene", "scene", nodes);
    b.finish();
    scenefile::SSceneFile file;
    std::string error;
    if (!w.build(file, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    return file.save(path);
}

// A bare node carrying the id that the clip files use for their channels, such as "bone0". getUID
// hands out a pointer into UID, so the string must not change while someone holds that pointer.
class Bone : public quarra::CEmptySceneNode {
public:
    explicit Bone(std::string uid) : CEmptySceneNode(-1), UID(std::move(uid)) {}
    const char* getUID() const override { return UID.c_str(); }
    std::string UID;
};

struct Character {
    quarra::RefPtr<quarra::CRootSceneNode> Root{new quarra::CRootSceneNode()};
    quarra::RefPtr<quarra::CColladaSceneNodeAnimatorBlender> Blender{new quarra::CColladaSceneNodeAnimatorBlender};
};

struct Setup {
    std::string Dir;
    quarra::RefPtr<quarra::CKzfFileSystem> FileSystem{new quarra::CKzfFileSystem(nullptr)};
    quarra::RefPtr<quarra::CColladaResFileManager> Cache{new quarra::CColladaResFileManager(nullptr, FileSystem.get())};
    quarra::CColladaAnimationStreamingManager Streaming;
    std::vector<Clip> Clips = makeClips();
    quarra::RefPtr<quarra::CAnimationSet> Set{new quarra::CAnimationSet};
    std::vector<Character> Characters;

    // The body runs before any member is destroyed, so the streaming manager, the cache and the
    // file system still exist while the scenes are taken apart. Animators and children are
    // detached first, then the characters go, and the animation set after them.
    ~Setup() {
        for (Character& c : Characters) {
            c.Root->removeAnimators();
            c.Root->removeAll();
        }
        Characters.clear();
        Set = nullptr;
    }
};

Setup* g_setup = nullptr;

bool makeSetup() {
    auto* s = new Setup;
    g_setup = s;
    char templ[] = "/tmp/kzbench.XXXXXX";
    if (!mkdtemp(templ)) return false;
    s->Dir = templ;
    for (int c = 0; c < kClips; ++c) {
        const std::string path = s->Dir + "/clip" + std::to_string(c) + ".bdae";
        if (!writeClip(path, s->Clips[size_t(c)])) return false;
        s->Set->addAnimationLibrary(quarra::CColladaDatabase(path.c_str()));
    }
    // All three libraries have to be in the set before it is compiled, and the animator sets below
    // are made from the compiled set.
    s->Set->compile();
    // The clips name the same bones, so their tracks must merge into 140, a position and a
    // rotation per bone. Any other count means that the files were not matched up as intended.
    if (s->Set->getTrackCount() != 2 * kBones) return false;
    s->Characters.resize(kCharacters);
    for (int i = 0; i < kCharacters; ++i) {
        Character& ch = s->Characters[size_t(i)];
        for (int b = 0; b < kBones; ++b) {
            quarra::RefPtr<Bone> bone(new Bone("bone" + std::to_string(b)));
            ch.Root->addChild(bone.get());
        }
        for (int c = 0; c < kClips; ++c) {
            quarra::RefPtr<quarra::CColladaSceneNodeAnimatorSet> set(new quarra::CColladaSceneNodeAnimatorSet(s->Set));
            set->setAnimation(c);
            // Spreads the characters and clips over the timeline: character 10 starts clip 2 at
            // 370 + 422 = 792, and character 49 starts it at 2235 % 1900 = 335. The evaluator uses
            // the same formula.
            set->getController()->setTime(float((i * 37 + c * 211) % 1900));
            ch.Blender->addAnimator(set);
            // The weight is set by position in the blender, so it must follow addAnimator in the
            // same order as the clips.
            ch.Blender->setWeight(c, kWeights[c]);
        }
        ch.Root->addAnimator(ch.Blender.get());
    }
    return true;
}

void BM_BlenderOverThreeAnimatorSets(benchmark::State& state) {
    Setup& s = *g_setup;
    for (auto _ : state) {
        // The characters live in g_setup and are not reset here, so each run carries on from where
        // the last one left their clips.
        for (Character& ch : s.Characters) ch.Blender->animateNode(ch.Root.get(), kStep);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCharacters * kBones);
}

// --- the GLM evaluator -------------------------------------------------------------------------

struct Pose {
    glm::vec3 Position;
    glm::quat Rotation;
};

struct ReferenceCharacter {
    float Time[kClips];
    int Hint[kClips];
    std::vector<Pose> Bones = std::vector<Pose>(kBones);
};

// The key at or before the time from the last one, as playback finds it.
int findKey(const std::vector<uint16_t>& frames, float frame, int hint) {
    int k = hint;
    // The hint is the key found last time, so steady playback usually moves on by one key at most.
    // When the clip has wrapped, the time lies before the hint and the search starts again at 0:
    // frame 0.3 with hint 59 gives key 0. The result never goes past the last key.
    if (frame < float(frames[size_t(k)])) k = 0;
    while (k + 1 < int(frames.size()) && frame >= float(frames[size_t(k) + 1])) ++k;
    return k;
}

void BM_PeerGlmEvaluator(benchmark::State& state) {
    const std::vector<Clip>& clips = g_setup->Clips;
    const float length = float(int32_t(float(kKeys - 1) * quarra::kAnimationFrameMs));
    std::vector<ReferenceCharacter> characters(kCharacters);
    for (int i = 0; i < kCharacters; ++i)
        for (int c = 0; c < kClips; ++c) {
            characters[size_t(i)].Time[c] = float((i * 37 + c * 211) % 1900);
            characters[size_t(i)].Hint[c] = 0;
        }
    // The weights already add up to 1; dividing by the sum keeps the blend right if kWeights is
    // changed.
    const float sum = kWeights[0] + kWeights[1] + kWeights[2];
    const float w[kClips] = {kWeights[0] / sum, kWeights[1] / sum, kWeights[2] / sum};
    glm::vec3 p[kClips];
    glm::quat q[kClips];
    int key[kClips];
    float fraction[kClips];
    for (auto _ : state) {
        for (ReferenceCharacter& ch : characters) {
            for (int c = 0; c < kClips; ++c) {
                float t = ch.Time[c] + kStep;
                // A time exactly at the end is kept and shows the last key; only a later one
                // wraps.
                if (t > length) t = std::fmod(t, length);
                ch.Time[c] = t;
                const Clip& clip = clips[size_t(c)];
                key[c] = ch.Hint[c] = findKey(clip.Frames, t / quarra::kAnimationFrameMs, ch.Hint[c]);
                // Key times are cut to whole milliseconds before interpolating. On the last key
                // there is no next one, so b equals a and the fraction is 0 instead of a division
                // by zero.
                const float a = float(int32_t(float(clip.Frames[size_t(key[c])]) * quarra::kAnimationFrameMs));
                const float b = key[c] + 1 < kKeys ? float(int32_t(float(clip.Frames[size_t(key[c]) + 1]) * quarra::kAnimationFrameMs)) : a;
                fraction[c] = b > a ? (t - a) / (b - a) : 0.0f;
            }
            for (int bone = 0; bone < kBones; ++bone) {
                for (int c = 0; c < kClips; ++c) {
                    const Clip& clip = clips[size_t(c)];
                    // On the last key both indices name that same key, which keeps the reads
                    // inside the arrays.
                    const int k0 = key[c], k1 = std::min(key[c] + 1, kKeys - 1);
                    const int16_t* s0 = &clip.Positions[(size_t(k0) * kBones + size_t(bone)) * 3];
                    const int16_t* s1 = &clip.Positions[(size_t(k1) * kBones + size_t(bone)) * 3];
                    const glm::vec3& o = clip.Offsets[size_t(bone)];
                    const glm::vec3 v0 = o + kScale * glm::vec3(s0[0], s0[1], s0[2]);
                    const glm::vec3 v1 = o + kScale * glm::vec3(s1[0], s1[1], s1[2]);
                    p[c] = glm::mix(v0, v1, fraction[c]);
                    q[c] = glm::slerp(clip.Rotations[size_t(k0) * kBones + size_t(bone)],
                                      clip.Rotations[size_t(k1) * kBones + size_t(bone)], fraction[c]);
                }
                Pose& out = ch.Bones[size_t(bone)];
                out.Position = w[0] * p[0] + w[1] * p[1] + w[2] * p[2];
                // Chained slerps that come out at the three weights: the inner one uses 0.3 / 0.8
                // = 0.375, and the outer one scales its result by 0.8, giving 0.5 and 0.3 beside
                // 0.2 for the third clip.
                out.Rotation = glm::slerp(glm::slerp(q[0], q[1], w[1] / (w[0] + w[1])), q[2], w[2]);
            }
        }
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(characters.data());
    state.SetItemsProcessed(int64_t(state.iterations()) * kCharacters * kBones);
}

} // namespace

BENCHMARK(BM_BlenderOverThreeAnimatorSets);
BENCHMARK(BM_PeerGlmEvaluator);
// bench-pair: BM_BlenderOverThreeAnimatorSets vs BM_PeerGlmEvaluator >= 1.0

int main(int argc, char** argv) {
    kzbench::absoluteOutputPath(argc, argv);
    kzf::AppPlatform platform(argc, argv);
    platform.Threads().AttachMainThread();
    quarra::engineDeviceStarted();
    // The scratch heap is prepared before makeSetup creates any animator and before the first
    // frame is animated.
    quarra::prepareProcessBufferHeap(quarra::kFrameThreadScratchBytes);
    if (!makeSetup()) {
        std::fprintf(stderr, "could not set up the characters\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const std::string dir = g_setup->Dir;
    delete g_setup;
    std::filesystem::remove_all(dir);
    quarra::engineDeviceEnded();
    return 0;
}
