// The sun-occlusion volumes on files of tools/sun_occlusion_file.py: samples against the
// writer's numpy trilinear reference, the fade to the default factor away from the volumes, the
// set cross-fade, the file versions and the files it refuses.
#include "Game/Render/SunOcclusionManager.h"

#include "../../DeviceApplication.h"
#include "../../GameDataKit.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using quarra::vector3d;

class SunOcclusion : public ::testing::Test {
protected:
    void SetUp() override { so()->Reset(); }
    void TearDown() override {
        so()->Reset();
        gFastSunOcclusion = false;
    }
    static SunOcclusionManager* so() { return SunOcclusionManager::GetInstance(); }

    // Writes the spec as "sunOcclusion.soc" of the data folder and loads it.
    void Load(const std::string& spec) {
        std::string out;
        ASSERT_TRUE(gametest::RunTool("sun_occlusion_file.py", "write /dev/stdin " + kztest::shellQuote(file()), spec, &out))
            << out;
        so()->Load("sunOcclusion.soc");
    }
    std::string file() const { return app_.data() + "/sunOcclusion.soc"; }

    // The reference's samples of the queries.
    std::vector<float> Reference(const std::string& queries) {
        std::string out;
        EXPECT_TRUE(gametest::RunTool("sun_occlusion_file.py", "sample " + kztest::shellQuote(file()) + " /dev/stdin", queries, &out))
            << out;
        std::istringstream in(out);
        std::vector<float> values;
        for (float v; in >> v;) values.push_back(v);
        return values;
    }

    gametest::DeviceApplication app_{0};
};

// A box of 300 × 200 × 100 with a sample every 100 units (4 × 3 × 2), three sets of random bits,
// a default factor of 0.5; and a one-sample volume far away.
const char* const kTwoVolumes = R"({"version": 2, "defaultFactor": 0.5, "volumes": [
  {"id": 7, "min": [0, 0, 0], "max": [300, 200, 100], "cell": 100, "sets": 3, "seed": 11},
  {"id": 8, "min": [5000, 5000, 0], "max": [5100, 5100, 100], "cell": 0, "sets": 3, "bits": [1, 0, 1]}]})";

TEST_F(SunOcclusion, SamplesBlendTheWrittenBitsAsTheReferenceDoes) {
    Load(kTwoVolumes);
    ASSERT_EQ(so()->GetVolumes().size(), 2u);
    const SunOcclusionVolume& v = *so()->GetVolumes()[0];
    EXPECT_EQ(v.id, 7);
    EXPECT_EQ(v.nx * 100 + v.ny * 10 + v.nz, 432);
    EXPECT_EQ(v.setCount, 3);
    EXPECT_EQ(so()->defaultFactor, 0.5f);
    struct Query {
        vector3d p;
        int32_t set;
        bool onSample;
    };
    const Query queries[] = {
        {{0, 0, 0}, 0, true},      {{300, 200, 100}, 1, true}, {{100, 200, 0}, 2, true},   {{200, 100, 100}, 0, true},
        {{150, 50, 25}, 0, false}, {{37, 181, 99}, 1, false},  {{299, 1, 50}, 2, false},   {{250, 150, 75}, 1, false},
        // Beyond the grid's last sample on an axis the last sample holds.
        {{-20, 50, 50}, 0, false},
    };
    std::ostringstream json;
    json << "[";
    for (size_t i = 0; i < std::size(queries); ++i)
        json << (i ? ", " : "") << R"({"volume": 0, "p": [)" << queries[i].p.X << ", " << queries[i].p.Y << ", "
             << queries[i].p.Z << R"(], "set": )" << queries[i].set << "}";
    json << "]";
    const std::vector<float> expected = Reference(json.str());
    ASSERT_EQ(expected.size(), std::size(queries));
    for (size_t i = 0; i < std::size(queries); ++i) {
        const Query& q = queries[i];
        const float got = v.Sample(q.p, q.set);
        EXPECT_NEAR(got, expected[i], 1e-5f) << i;
        if (q.onSample) EXPECT_TRUE(got == 0.0f || got == 1.0f) << i << ": a sample's bit";
        // The manager answers the same inside the volume with the set asked for.
        SunOcclusionVolume* cache = nullptr;
        float distance = -1.0f;
        EXPECT_NEAR(so()->GetPoint(q.p, &cache, &distance, false, q.set), got, 1e-6f) << i;
        EXPECT_EQ(cache, so()->GetVolumes()[0].get());
    }
    // "fast sun occlusion": the lower corner's bit.
    gFastSunOcclusion = true;
    const std::vector<float> fast = Reference(R"([{"volume": 0, "p": [150, 50, 25], "set": 0, "fast": true}])");
    ASSERT_EQ(fast.size(), 1u);
    EXPECT_EQ(v.Sample({150, 50, 25}, 0), fast[0]);
    gFastSunOcclusion = false;
    // The one-sample volume: its set's bit wherever the point is.
    const SunOcclusionVolume& one = *so()->GetVolumes()[1];
    EXPECT_EQ(one.Sample({5050, 5050, 50}, 0), 1.0f);
    EXPECT_EQ(one.Sample({5050, 5050, 50}, 1), 0.0f);
}

// Away from the volumes the factor fades to the default over the last 100 of 500 units; a set
// change cross-fades over 1000 ms of frame time; a lookup with a warm cache does no search.
TEST_F(SunOcclusion, DistanceFadeSetCrossFadeAndTheCachedLookup) {
    Load(kTwoVolumes);
    const SunOcclusionVolume& v = *so()->GetVolumes()[0];
    // Straight east of the box: its value there is the edge's.
    const float edge = v.Sample({300, 100, 50}, 0);
    struct Away {
        float distance, expected;
    };
    for (const Away& c : {Away{0, edge}, Away{399, edge}, Away{450, (edge + 0.5f) / 2}, Away{500, 0.5f}, Away{800, 0.5f}}) {
        SunOcclusionVolume* cache = nullptr;
        float d = -1.0f;
        EXPECT_NEAR(so()->GetPoint({300 + c.distance, 100, 50}, &cache, &d, true, -1), c.expected, 1e-5f) << c.distance;
        EXPECT_NEAR(d, c.distance, 1e-3f);
    }
    // A point where sets 0 and 1 differ.
    vector3d p;
    bool found = false;
    for (int x = 0; x <= 300 && !found; x += 100)
        for (int y = 0; y <= 200 && !found; y += 100)
            if (v.Sample({float(x), float(y), 0}, 0) != v.Sample({float(x), float(y), 0}, 1)) {
                p = {float(x), float(y), 0};
                found = true;
            }
    ASSERT_TRUE(found);
    const float from = v.Sample(p, 0), to = v.Sample(p, 1);
    so()->SetCurrentSet(1);
    so()->SetCurrentSet(1);
    EXPECT_EQ(so()->previousSet, 0) << "the same set again starts nothing";
    struct Step {
        int32_t ms;
        float weightOfOld;
    };
    for (const Step& s : {Step{0, 1.0f}, Step{250, 0.75f}, Step{500, 0.25f}, Step{250, 0.0f}, Step{100, 0.0f}}) {
        so()->UpdateFade(s.ms);
        SunOcclusionVolume* cache = nullptr;
        float d = 0;
        EXPECT_NEAR(so()->GetPoint(p, &cache, &d, true, -1), to + s.weightOfOld * (from - to), 1e-5f) << s.ms;
    }

    // The level objects' lookup: the value kept until a recompute; only a point out of the
    // cached volume makes a scan of the volumes.
    void* cell = nullptr;
    float value = -1.0f;
    so()->Reset();
    Load(kTwoVolumes);
    const float first = so()->Lookup({10, 10, 10}, cell, value, false, 0, true);
    EXPECT_EQ(so()->searches, 1);
    EXPECT_EQ(cell, so()->GetVolumes()[0].get());
    for (int i = 0; i < 5; ++i) EXPECT_EQ(so()->Lookup({5050, 5050, 50}, cell, value, false, 0, true), first);
    EXPECT_EQ(so()->Lookup({20, 20, 20}, cell, value, true, 0, true), so()->GetVolumes()[0]->Sample({20, 20, 20}, 0));
    EXPECT_EQ(so()->searches, 1) << "the cached volume holds the point";
    EXPECT_EQ(so()->Lookup({5050, 5050, 50}, cell, value, true, 1, false), 0.0f);
    EXPECT_EQ(so()->searches, 2);
    EXPECT_EQ(so()->playerLookups, 1);
}

// Versions, the files that load nothing, and the volumes refused for their size.
TEST_F(SunOcclusion, VersionsAndFilesItRefuses) {
    struct Case {
        const char* what;
        std::string spec;
        size_t volumes;
        float defaultFactor;
    };
    const std::string box = R"("min": [0, 0, 0], "max": [100, 100, 100], "cell": 100)";
    const Case cases[] = {
        {"version 1: one set, no set count", R"({"version": 1, "defaultFactor": 0.25, "volumes": [{)" + box +
                                                 R"(, "bits": [1, 0, 0, 1, 0, 1, 1, 0]}]})",
         1, 0.25f},
        {"another magic", R"({"magic": "SoIX", "defaultFactor": 0.25, "volumes": [{)" + box + "}]}", 0, 1.0f},
        {"version 0", R"({"version": 0, "defaultFactor": 0.25, "volumes": [{)" + box + "}]}", 0, 1.0f},
        {"no volumes", R"({"defaultFactor": 0.25, "volumes": []})", 0, 0.25f},
        {"a count of more volumes than the file holds", R"({"defaultFactor": 0.25, "volumeCount": 3, "volumes": [{)" + box + "}]}",
         1, 0.25f},
        {"bits running past the end", R"({"defaultFactor": 0.25, "volumes": [{)" + box + R"(}, {)" + box +
                                          R"(, "sets": 2}], "truncate": 1})",
         1, 0.25f},
        {"a grid of more samples than an int", R"({"defaultFactor": 0.25, "volumes": [{)" + box +
                                                   R"(}, {"min": [0, 0, 0], "max": [1000000, 1000000, 1000000], "cell": 0.001, "bitBytes": 4}]})",
         1, 0.25f},
        {"a grid larger than the bytes left", R"({"defaultFactor": 0.25, "volumes": [{)" + box +
                                                  R"(}, {"min": [0, 0, 0], "max": [100000, 100000, 100000], "cell": 1, "bitBytes": 4}]})",
         1, 0.25f},
        {"a set count of 0", R"({"defaultFactor": 0.25, "volumes": [{)" + box + R"(}, {)" + box + R"(, "sets": 0}]})", 1, 0.25f},
    };
    for (const Case& c : cases) {
        Load(c.spec);
        EXPECT_EQ(so()->GetVolumes().size(), c.volumes) << c.what;
        EXPECT_EQ(so()->defaultFactor, c.defaultFactor) << c.what;
        SunOcclusionVolume* cache = nullptr;
        float d = 0;
        if (c.volumes == 0) {
            EXPECT_EQ(so()->GetPoint({50, 50, 50}, &cache, &d, true, -1), c.defaultFactor) << c.what;
            EXPECT_EQ(d, 100000.0f) << c.what;
        }
    }
    // Version 1's bits follow its shorter record: samples (x, y, z) of the 2 × 2 × 2 grid.
    Load(cases[0].spec);
    const SunOcclusionVolume& v = *so()->GetVolumes()[0];
    EXPECT_EQ(v.setCount, 1);
    const int bits[8] = {1, 0, 0, 1, 0, 1, 1, 0};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(v.Sample({float(i & 1) * 100, float(i >> 1 & 1) * 100, float(i >> 2) * 100}, 0), float(bits[i])) << i;
    // A file that is not there: nothing, the default 1.
    so()->Load("missing.soc");
    EXPECT_TRUE(so()->GetVolumes().empty());
    EXPECT_EQ(so()->defaultFactor, 1.0f);
}

// The generated city's volumes: one per part, three sets (morning, day, evening), more of the
// city in the sun at noon than in the morning or the evening.
TEST_F(SunOcclusion, TheGeneratedCityHasAVolumePerPartWithMoreSunAtNoon) {
    so()->Load(std::string(KZ_CITY_DATA) + "/_pack/sunOcclusion.soc");
    ASSERT_EQ(so()->GetVolumes().size(), 2u);
    for (const auto& v : so()->GetVolumes()) {
        EXPECT_EQ(v->setCount, 3);
        float lit[3] = {};
        for (int s = 0; s < 3; ++s)
            for (int z = 0; z < v->nz; ++z)
                for (int y = 0; y < v->ny; ++y)
                    for (int x = 0; x < v->nx; ++x) lit[s] += v->Bit(x, y, z, s);
        EXPECT_GT(lit[1], lit[0]) << v->id;
        EXPECT_GT(lit[1], lit[2]) << v->id;
        EXPECT_GT(lit[0], 0.0f) << v->id;
        EXPECT_LT(lit[1], float(v->sampleCount)) << v->id << ": buildings shade some of it at noon too";
    }
}

} // namespace
