// Keyed animations of writer-made scene files against the key data of their on-demand records:
// the key data table is read, each keyed animation is checked before it is animated, every
// corruption the handlers would otherwise read through is refused with a line naming the file,
// and mutated files never make an evaluation read outside what they hold.
#include "quarra/collada/CFloatTrackHandler.h"
#include "quarra/collada/CTextureTransformTrackHandler.h"
#include "quarra/collada/CVisibilityTrackHandler.h"
#include "quarra/collada/IAnimationTrackHandler.h"

#include "RecordingLogger.h"
#include "SceneFileTestKit.h"
#include "TrackHandlerTestKit.h"

#include <functional>
#include <random>

using namespace scenefile;
using namespace tracktest;

namespace {

// The description of the file: a float track, a texture transform of two channels with its
// default value, and a quantized track of three byte components.
struct FileDesc {
    // Samplers refer to these arrays by position, so reordering them means changing the sampler
    // bytes below and the cases that resize an array. Array 0 is shared: all four samplers take
    // their three key times from it, and shortening it affects all three animations.
    std::vector<std::vector<uint8_t>> arrays{
        bytesOf(std::vector<int32_t>{0, 100, 200}),       // 0: times
        bytesOf(std::vector<float>{1.0f, 2.0f, 3.0f}),    // 1: float values
        bytesOf(std::vector<float>{0.0f, 0.5f, 1.0f}),    // 2: offset u
        bytesOf(std::vector<float>{1.0f, 2.0f, 4.0f}),    // 3: scale v
        std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9},   // 4: quantized positions
    };
    std::vector<std::array<uint8_t, 32>> floatSamplers{samplerBytes(1, 4, 0, 1)};
    int32_t floatType = 33;
    std::vector<std::array<uint8_t, 32>> textureSamplers{samplerBytes(1, 4, 0, 2), samplerBytes(1, 4, 0, 3)};
    bool textureDefault = true;
    // Three components of one byte with a stride of 3, so three keys fill the 9 bytes of array 4
    // exactly.
    std::array<uint8_t, 32> quantizedSampler = samplerBytes(1, 4, 0, 4, 1, 3, 0, 3);
    uint32_t quantizationFormat = 0;
    // Size of the scale array in bytes, one float for each of the three components. Keep it a
    // multiple of 4, because the writer copies this many bytes out of a vector of scaleBytes / 4
    // floats.
    uint32_t scaleBytes = 12;
    uint32_t keyDataKind = 1;
};

// Adds the animations in a fixed order, float 0, texture transform 1, quantized 2. Loaded assigns
// handlers by these indices and the corruption cases name their animation by them.
SSceneFile writeFile(const FileDesc& d) {
    CSceneFileWriter w;
    CColladaFileBuilder b(w);
    b.setVersion("0,0,0,826");
    b.setDefaultRange({"all", 0, 200});
    b.addOnDemand(writeKeyData(w, d.keyDataKind, d.arrays), 0, 200);

    SAnimationDesc f;
    f.Name = "fade";
    f.Samplers = d.floatSamplers;
    // One channel is added per sampler, so a case that only adds samplers also raises the channel
    // count the checks see.
    for (size_t i = 0; i < d.floatSamplers.size(); ++i) f.Channels.push_back({"emitter", d.floatType, "", 0});
    b.addAnimation(f);

    SAnimationDesc t;
    t.Name = "scroll";
    t.Samplers = d.textureSamplers;
    for (size_t i = 0; i < d.textureSamplers.size(); ++i) t.Channels.push_back({"mat", i % 2 ? 119 : 115, "Tex", 0});
    // The record holds a zero word, the value count 5 and a pointer to five floats. The two
    // channels drive only two of the five components, and the others come from here. When this is
    // skipped the animation has no target info to take a default from.
    if (d.textureDefault) {
        const SPlace info = w.addRecord(kResident, 12);
        w.setU32(info, 0);
        w.setU32(info + 4, 5);
        const float def[5] = {0, 0, 0, 1, 1};
        w.setPointer(info + 8, w.addBytes(kResident, def, 20));
        t.TargetInfo = info;
    }
    b.addAnimation(t);

    SAnimationDesc q;
    q.Name = "moved";
    q.Samplers = {d.quantizedSampler};
    q.Channels = {{"node", 1, "", 0}};
    // The record is the format word, then a pointer to the scales, then one to the offsets.
    const SPlace quantization = w.addRecord(kResident, 12);
    w.setU32(quantization, d.quantizationFormat);
    // Scales in a block of their own, so that a short array ends its region.
    const RegionId block = w.addBlock();
    const std::vector<float> scales(d.scaleBytes / 4, 0.5f);
    w.addBytes(block, scales.data(), d.scaleBytes);
    w.setPointer(quantization + 4, w.blockStart(block));
    const float offsets[3] = {1, 1, 1};
    w.setPointer(quantization + 8, w.addBytes(kResident, offsets, 12));
    q.Quantization = quantization;
    b.addAnimation(q);
    b.finish();
    return sftest::build(w);
}

// A loaded file with its key data read.
struct Loaded {
    quarra::SResFile file;
    std::vector<SAnimationKeyArray> arrays;
    SAnimationKeyData keyData;
    bool keys = false;

    explicit Loaded(const SSceneFile& written, const char* name = "keys.bdae") : bytes(written.Bytes) {
        // Any early return leaves keys false and record null, so a file that fails to load can
        // still be destroyed and tests need only look at keys.
        if (sftest::load(file, bytes, name) != 0 || !file.getRoot() || file.getRoot()->OnDemand.empty()) return;
        quarra::CResMemoryStream stream(bytes.data(), uint32_t(bytes.size()), name);
        record = file.getRoot()->OnDemand[0];
        if (!record->acquire(stream)) {
            // The destructor releases whatever record points to, so a failed acquire must clear it
            // to keep the calls paired.
            record = nullptr;
            return;
        }
        keys = readAnimationKeyData(*record, arrays, keyData, name);
        // What the selection will choose for them.
        quarra::SResArray<SColladaAnimation>& animations = file.getRoot()->Animations;
        // The counts are tested because a mutated file may load with fewer animations. Animation 2
        // gets no handler here, and its quantization is still checked without one.
        if (animations.Count > 0) animations[0].Handler = &CFloatTrackHandler::instance();
        if (animations.Count > 1) animations[1].Handler = &CTextureTransformTrackHandler::instance();
    }
    ~Loaded() {
        if (record) record->release();
    }
    const SColladaAnimation& animation(uint32_t i) const { return file.getRoot()->Animations[i]; }

private:
    std::vector<uint8_t> bytes;
    quarra::SResOnDemand* record = nullptr;
};

class TrackFile : public testing::Test {
protected:
    void SetUp() override { quarra::setEngineLogger(log.get()); }
    // The logger is detached while the fixture still holds its reference, before log is destroyed.
    void TearDown() override { quarra::setEngineLogger(nullptr); }
    RefPtr<kztest::RecordingLogger> log{new kztest::RecordingLogger};
};

TEST_F(TrackFile, AWriterMadeFileReadsItsKeyDataAndEvaluates) {
    Loaded l(writeFile(FileDesc{}));
    ASSERT_TRUE(l.keys);
    EXPECT_EQ(l.keyData.Kind, 1u);
    ASSERT_EQ(l.keyData.Count, 5u);
    EXPECT_EQ(l.keyData.Arrays[4].Size, 9u);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_TRUE(checkKeyedAnimation(l.animation(i), l.keyData, "keys.bdae")) << i;
    EXPECT_TRUE(log->lines().empty());

    SAnimationTrackCache cache;
    float v[5];
    const SAnimationTrackAccessor f{&l.animation(0), &l.keyData, &cache};
    // Time 150 lies halfway between the keys at 100 and 200, whose values are 2 and 3, hence 2.5.
    CFloatTrackHandler::instance().getValueAtTime(f, 150.0f, v, 1);
    EXPECT_FLOAT_EQ(v[0], 2.5f);
    const SAnimationTrackAccessor t{&l.animation(1), &l.keyData, &cache};
    int32_t hint = 0;
    CTextureTransformTrackHandler::instance().getValueAtTimeHinted(t, 50.0f, v, &hint, 1);
    // Time 50 is halfway between the first two keys: offset u goes from 0 to 0.5 and gives 0.25,
    // scale v goes from 1 to 2 and gives 1.5. The three components between them keep their
    // defaults 0, 0 and 1.
    EXPECT_EQ(std::vector<float>(v, v + 5), (std::vector<float>{0.25f, 0, 0, 1, 1.5f}));
}

TEST_F(TrackFile, EachCorruptionIsRefusedWithALineNamingTheFile) {
    // apply edits the description before the file is written, so the file is well formed apart
    // from that one fault. animation is the index to check, and says is a fragment the log must
    // contain.
    struct Corruption {
        const char* name;
        std::function<void(FileDesc&)> apply;
        uint32_t animation;
        const char* says;
    };
    // The byte counts follow offset + (keys - 1) * stride + value size. With three keys, a stride
    // of 8 needs 2 * 8 + 4 = 20 bytes, and so does an offset of 8 with a stride of 4, while the
    // array holds 12. In the bytes-as-floats case the sampler declares one-byte values, but the
    // float handler reads four: 2 * 3 + 4 = 10, one more than the 9 present. The quantized track
    // needs 2 * 3 + 3 = 9 and finds 8.
    const Corruption cases[] = {
        {"key times past the table", [](FileDesc& d) { d.floatSamplers[0] = samplerBytes(1, 4, 5, 1); }, 0, "key arrays 5"},
        {"values past the table", [](FileDesc& d) { d.floatSamplers[0] = samplerBytes(1, 4, 0, 9); }, 0, "key arrays 0 and 9"},
        {"no whole key", [](FileDesc& d) { d.arrays[0].resize(3); }, 0, "no keys"},
        {"a stride past the values", [](FileDesc& d) { d.floatSamplers[0] = samplerBytes(1, 4, 0, 1, 6, 1, 0, 8); }, 0, "need 20 bytes"},
        {"an offset past the values", [](FileDesc& d) { d.floatSamplers[0] = samplerBytes(1, 4, 0, 1, 6, 1, 8, 4); }, 0, "need 20 bytes"},
        {"bytes read as floats", [](FileDesc& d) { d.arrays[1].resize(9); d.floatSamplers[0] = samplerBytes(1, 4, 0, 1, 1, 1, 0, 3); }, 0, "need 10 bytes"},
        {"two channels of a float", [](FileDesc& d) { d.floatSamplers.push_back(d.floatSamplers[0]); }, 0, "2 channels"},
        {"six texture channels", [](FileDesc& d) { d.textureSamplers.resize(6, d.textureSamplers[0]); }, 1, "6 channels"},
        {"a texture channel past the keys", [](FileDesc& d) { d.arrays[3].resize(8); }, 1, "sampler 1"},
        {"a texture transform without its default", [](FileDesc& d) { d.textureDefault = false; }, 1, "stored value of 0"},
        {"quantized values past the array", [](FileDesc& d) { d.arrays[4].resize(8); }, 2, "need 9 bytes"},
        {"a short scale array", [](FileDesc& d) { d.scaleBytes = 4; }, 2, "quantization arrays of 4"},
        {"an unknown quantization format", [](FileDesc& d) { d.quantizationFormat = 7; }, 2, "quantization format 7"},
    };
    for (const Corruption& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one file name, so a line left from an earlier case would satisfy the
        // name test below.
        log->clear();
        FileDesc d;
        c.apply(d);
        Loaded l(writeFile(d), "corrupt.bdae");
        // The table itself must still read, which shows that the refusal comes from the animation
        // check and not from loading.
        ASSERT_TRUE(l.keys);
        EXPECT_FALSE(checkKeyedAnimation(l.animation(c.animation), l.keyData, "corrupt.bdae"));
        EXPECT_TRUE(log->contains("corrupt.bdae", quarra::ELL_ERROR));
        EXPECT_TRUE(log->contains(c.says)) << (log->lines().empty() ? "" : log->lines().back().text);
    }
}

TEST_F(TrackFile, AKeyArrayLongerThanItsDataIsRefused) {
    SSceneFile written = writeFile(FileDesc{});
    // The first entry's size, just after the table's kind word.
    const uint32_t table = written.StreamOffsets[0] + 4 * 5;
    // These two values, the kind 1 and the 12 bytes of three int32 times, confirm the computed
    // offset. If the layout changes, the test stops here instead of patching an unrelated word.
    ASSERT_EQ(written.get32(table), 1u);
    ASSERT_EQ(written.get32(table + 4), 12u);
    written.put32(table + 4, 0x7FFFFFF0u);
    Loaded l(written, "long.bdae");
    EXPECT_FALSE(l.keys);
    // A refused table must leave no arrays behind, not even the entries that were valid.
    EXPECT_EQ(l.keyData.Count, 0u);
    EXPECT_TRUE(log->contains("long.bdae", quarra::ELL_ERROR));
}

// Random bytes of the file changed: whatever loads and passes the checks evaluates inside the
// file's bytes (AddressSanitizer watches the reads).
TEST_F(TrackFile, MutatedFilesThatPassTheChecksEvaluateSafely) {
    const SSceneFile written = writeFile(FileDesc{});
    // The fixed seed makes the mutations the same on each run, so a failing round can be
    // reproduced.
    std::mt19937 rng(1066);
    const quarra::IAnimationTrackHandler* handlers[] = {&CFloatTrackHandler::instance(),
                                                        &CVisibilityTrackHandler::instance(),
                                                        &CTextureTransformTrackHandler::instance()};
    int evaluated = 0;
    for (int round = 0; round < 300; ++round) {
        SSceneFile mutated = written;
        for (int m = 0, n = 1 + int(rng() % 4); m < n; ++m) {
            const uint32_t at = uint32_t(rng() % mutated.Bytes.size());
            // Two times in three the byte is replaced by a random one, otherwise a single bit is
            // flipped, which keeps sizes and indices close to plausible values and gets more files
            // past the checks.
            mutated.Bytes[at] = rng() % 3 ? uint8_t(rng()) : uint8_t(mutated.Bytes[at] ^ (1u << (rng() % 8)));
        }
        Loaded l(mutated, "fuzz.bdae");
        if (!l.keys) continue;
        for (uint32_t i = 0; i < l.file.getRoot()->Animations.Count; ++i) {
            const SColladaAnimation& a = l.animation(i);
            // The fixed handlers, and the one the selection gives the mutated animation.
            std::vector<const quarra::IAnimationTrackHandler*> tried(std::begin(handlers), std::end(handlers));
            if (const quarra::IAnimationTrackHandler* chosen = selectTrackHandler(a)) tried.push_back(chosen);
            for (const quarra::IAnimationTrackHandler* h : tried) {
                // Works on a copy so that handlers can be swapped without touching the loaded
                // animation. The accessor points at this copy, which must outlive the calls below.
                SColladaAnimation selected = a;
                selected.Handler = h;
                // The check depends on the handler, so it is repeated for each one and has to come
                // before any evaluation: the same animation may suit one handler and be refused
                // for another.
                if (!checkKeyedAnimation(selected, l.keyData, "fuzz.bdae")) continue;
                SAnimationTrackCache cache;
                // Odd rounds run with the cache enabled and even rounds without. A new cache per
                // handler keeps one handler's results from reaching the next.
                cache.Enabled = uint8_t(round % 2);
                const SAnimationTrackAccessor acc{&selected, &l.keyData, &cache};
                // Room for five floats, the size of a texture transform.
                uint8_t out[20];
                // Ranges from -2 to 5, so with three keys some hints are negative and some lie
                // past the last key. The hint then carries over from one time to the next, as it
                // would during playback.
                int32_t hint = int32_t(rng() % 8) - 2;
                // Covers a time before the first key, one on it, two between keys and one far past
                // the end.
                for (float time : {-10.0f, 0.0f, 75.0f, 150.0f, 1e9f}) {
                    h->getValueAtTime(acc, time, out, 1);
                    h->getValueAtTimeHinted(acc, time, out, &hint, 1);
                }
                ++evaluated;
            }
        }
    }
    // Guards against an empty pass: if nearly all mutations were refused, the loop would prove
    // nothing. The count is of animation and handler pairs, not of files.
    EXPECT_GT(evaluated, 100);
}

} // namespace
