// The light zones read from files that tools/light_zone_file.py writes, evaluated against that
// tool's own evaluator and against the values worked out by hand; missing and short files.
#include "Game/Lights/LightsManager.h"

#include "../../DeviceApplication.h"
#include "../../GameDataKit.h"
#include "../../LogCapture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

using quarra::color;

namespace {

// Loads light zones through LightsManager, runs their evaluators and compares the results with a
// reference evaluator's output and with fixed numbers. Zone files go into the application's data
// folder first, written from a JSON spec by Write or copied ready-made, and Load then fills
// manager_.zones, so zones are looked up only after it. Flatten turns one evaluator call into a
// list of words that lines up with one line of the tool's output split by Words. Outputs are
// preset to marker values in several places, so that a value an evaluator must leave alone can be
// told from one it wrote. Times are milliseconds since midnight.
constexpr int64_t kHour = 3600000;

// Zones: 0 "tri" keys 6, 12, 20; 1 "gap" with its 12 key disabled (and the moon disabled in
// every key); 2 "single" one disabled key; 3 "old" version 3; 4 "static"; 5 "mixed" a key of
// every older version's layout is in zones 6-12 ("v1".."v9" minus the ones above).
const char* const kZones = R"({"zones": [
 {"name": "tri", "keys": [
   {"hour": 6, "ambient": [0, 10, 20], "lightmap": [0.2, 0.3, 0.4, 0.5], "extraFactor": 0.1, "extraFactorGlare": 0.9,
    "bloomThresholdNormal": [0.6, 0.6, 0.6], "bloomThresholdGlare": [0.1, 0.2, 0.3], "bloomFactor": [1, 2, 3],
    "sceneFactor": [0.9, 0.8, 0.7],
    "characterSpec": {"characterSpecFactor": 0.1, "cameraSpecColor": [0, 0, 0], "cameraSpecYawOffset": 10},
    "sky": {"enabled": true, "colors": [[0,0,0],[10,10,10],[20,20,20],[30,30,30],[40,40,40],[50,50,50],[60,60,60],
            [70,70,70],[80,80,80],[90,90,90],[100,100,100]], "fogStart": 1000, "fogEnd": 2000},
    "cubeMap": {"enabled": true, "minRef": [10, 10, 10], "maxRef": [100, 100, 100], "fresnelPower": 2, "glareFactor": 3},
    "lights": [{"diffuse": [250, 200, 100], "specular": [0, 0, 0], "specularColor": [9, 9, 9], "extra": [2, 3, 4]},
               {"diffuse": [0, 0, 100]}]},
   {"hour": 12, "ambient": [100, 110, 120], "lightmap": [1, 1, 1, 0], "extraFactor": 0.5,
    "sky": {"enabled": true, "colors": [[200,200,200],[200,200,200],[200,200,200],[200,200,200],[200,200,200],
            [200,200,200],[200,200,200],[200,200,200],[200,200,200],[200,200,200],[200,200,200]]},
    "lights": [{"diffuse": [255, 255, 255]}, {"diffuse": [0, 0, 50]}]},
   {"hour": 20, "ambient": [200, 50, 10], "lightmap": [0.5, 0.5, 0.5, 1], "extraFactor": 1, "extraFactorGlare": 0,
    "characterSpec": {"characterSpecFactor": 0.9, "cameraSpecColor": [250, 100, 0], "cameraSpecPitchOffset": -5},
    "sky": {"enabled": true, "colors": [[5,5,5],[5,5,5],[5,5,5],[5,5,5],[5,5,5],[5,5,5],[5,5,5],[5,5,5],
            [1,2,3],[4,5,6],[7,8,9]], "fogStart": 500, "fogEnd": 5000},
    "cubeMap": {"enabled": true, "minRef": [0, 0, 0], "maxRef": [255, 255, 255], "fresnelPower": 4},
    "lights": [{"diffuse": [50, 50, 150], "enabled": true}, {"diffuse": [200, 200, 255]}]}]},
 {"name": "gap", "keys": [
   {"hour": 6, "ambient": [0, 0, 0], "lights": [{"diffuse": [0, 0, 0]}, {"enabled": false}],
    "sky": {"enabled": true}},
   {"hour": 12, "enabled": false, "ambient": [255, 0, 0], "lights": [{"enabled": false, "diffuse": [255, 0, 0]},
    {"enabled": false}], "sky": {"enabled": false, "colors": [[1,1,1],[1,1,1],[1,1,1],[1,1,1],[1,1,1],[1,1,1],
    [1,1,1],[1,1,1],[1,1,1],[1,1,1],[1,1,1]]}},
   {"hour": 18, "ambient": [180, 180, 180], "lights": [{"diffuse": [180, 180, 180]}, {"enabled": false}]}]},
 {"name": "single", "keys": [{"hour": 9, "enabled": false, "ambient": [1, 2, 3], "lights": [{"enabled": false,
   "diffuse": [4, 5, 6]}], "sky": {"enabled": false}, "cubeMap": {"enabled": false, "fresnelPower": 7}}]},
 {"name": "old", "version": 3, "keys": [
   {"hour": 2, "extraFactor": 0.25, "sky": {"enabled": true, "colors": [[1,1,1],[2,2,2],[3,3,3],[4,4,4],[5,5,5],[6,6,6],
    [7,7,7],[8,8,8],[9,9,9],[10,10,10],[11,11,11]]}, "lights": [{"specular": [33, 44, 55]}]},
   {"hour": 14, "sky": {"enabled": true}}]},
 {"name": "static", "static": true, "keys": [
   {"hour": 0, "ambient": [10, 10, 10], "sky": {"enabled": true}, "lights": [{"diffuse": [10, 10, 10]}]},
   {"hour": 12, "ambient": [200, 200, 200], "sky": {"enabled": true}, "lights": [{"diffuse": [200, 200, 200]}]}]},
 {"name": "v1", "version": 1, "keys": [{"hour": 3, "extraFactor": 0.3, "ambient": [1, 2, 3], "lights": [{}]},
   {"hour": 15, "extraFactor": 0.7, "lights": [{"specular": [5, 5, 5]}]}]},
 {"name": "v2", "version": 2, "keys": [{"hour": 3, "extraFactorGlare": 0.6}, {"hour": 15}]},
 {"name": "v4", "version": 4, "keys": [{"hour": 3, "sky": {"enabled": true, "colors": [[1,1,1],[2,2,2],[3,3,3],[4,4,4],
   [5,5,5],[6,6,6],[7,7,7],[8,8,8],[9,9,9],[10,10,10],[11,11,11]]}, "lights": [{"specular": [8, 8, 8]}]},
   {"hour": 15, "sky": {"enabled": true}}]},
 {"name": "v6", "version": 6, "keys": [{"hour": 3, "bloomThresholdNormal": [0.9, 0.8, 0.7]}, {"hour": 15}]},
 {"name": "v7", "version": 7, "keys": [{"hour": 3, "cubeMap": {"enabled": true, "fresnelPower": 5}}, {"hour": 15,
   "cubeMap": {"enabled": true}}]},
 {"name": "v8", "version": 8, "keys": [{"hour": 3, "sky": {"enabled": true, "colors": [[1,1,1],[2,2,2],[3,3,3],[4,4,4],
   [5,5,5],[6,6,6],[7,7,7],[8,8,8],[9,9,9],[10,10,10],[11,11,11]]}}, {"hour": 15}]},
 {"name": "v9", "version": 9, "keys": [{"hour": 3, "lightmap": [1, 1, 1, 0.75]}, {"hour": 15}]}
]})";
const char* const kNames[] = {"tri", "gap", "single", "old", "static", "v1", "v2", "v4", "v6", "v7", "v8", "v9"};

// Runs one evaluator and returns its outputs as words in a fixed order, which has to match the
// tool's flat output: 28 words for a key, 15 for a light or the single word "none", 47 for a sky
// and 11 for a cube map. The entry matters only to lights and the glare only to keys.
std::vector<std::string> Flatten(const LightZone& zone, const std::string& kind, int64_t t, int32_t key, int32_t entry,
                                 float glare) {
    std::vector<std::string> out;
    // Seventeen significant digits are enough to read a double back unchanged, so the text loses
    // nothing of a float that passes through here.
    auto num = [&](double v) {
        std::ostringstream s;
        s.precision(17);
        s << v;
        out.push_back(s.str());
    };
    // Going through the double parameter of num makes a channel print as a number; a uint8_t
    // streamed directly would come out as a character.
    auto col = [&](const color& c) {
        for (uint8_t x : {c.R, c.G, c.B, c.A}) num(x);
    };
    if (kind == "key") {
        color ambient(9, 9, 9, 9);
        // The -7 is a marker that no zone in kZones holds, so finding it afterwards means the
        // evaluator did not write that value.
        float lightmap[4] = {-7, -7, -7, -7};
        float post[10] = {};
        CharacterSpecRecord spec;
        spec.characterSpecFactor = -7;
        zone.EvaluateKey(t, &ambient, lightmap, post, &spec, glare, key);
        col(ambient);
        for (int i = 0; i < 3; ++i) num(lightmap[i]);
        // The fourth lightmap value may be left to the caller. It then becomes "-", which keeps
        // its place in the row so that the later words still line up.
        lightmap[3] == -7 ? out.push_back("-") : num(lightmap[3]);
        for (float p : post) num(p);
        // One untouched factor stands for the whole record. The ten dashes replace the ten words
        // of the other branch: six single numbers and the four channels of cameraSpecColor.
        if (spec.characterSpecFactor == -7) {
            for (int i = 0; i < 10; ++i) out.push_back("-");
        } else {
            num(spec.characterSpecFactor);
            num(spec.characterGlossiness);
            col(spec.cameraSpecColor);
            num(spec.cameraSpecFactor);
            num(spec.cameraSpecGlossiness);
            num(spec.cameraSpecYawOffset);
            num(spec.cameraSpecPitchOffset);
        }
    } else if (kind == "light") {
        // All four outputs are preset, but only extra[0] is tested below to decide whether the
        // light was written at all.
        color d(1, 1, 1, 1), s(1, 1, 1, 1), c(1, 1, 1, 1);
        float extra[3] = {-7, -7, -7};
        zone.EvaluateLight(entry, t, &d, &s, &c, extra, key);
        // A light that writes nothing gives one word instead of fifteen, so a disagreement with
        // the reference about it shows up already as a difference in size.
        if (extra[0] == -7) return {"none"};
        col(d);
        col(s);
        col(c);
        for (float e : extra) num(e);
    } else if (kind == "sky") {
        // No markers are used for the sky or the cube map: whatever the record holds after the
        // call is compared, its own defaults included.
        SkyColorRecord sky;
        zone.EvaluateSky(t, &sky, key);
        num(sky.enabled);
        for (const color& c : sky.colors) col(c);
        num(sky.fogStart);
        num(sky.fogEnd);
    } else {
        // Any kind other than "key", "light" and "sky" ends up here; the queries use "cube".
        CubeMapRecord cube;
        zone.EvaluateCubeMap(t, &cube, key);
        num(cube.enabled);
        col(cube.minRef);
        col(cube.maxRef);
        num(cube.fresnelPower);
        num(cube.glareFactor);
    }
    return out;
}

// Splits at any run of whitespace, so the spacing of the tool's output does not matter and an
// empty line gives no words.
std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// The application supplies a data folder for each test, and the manager starts without zones until
// the test calls Load.
class LightZones : public ::testing::Test {
protected:
    // Passes the spec on the tool's standard input and lets it write into the data folder. A
    // failure is reported with the tool's output, and the result is also returned so that the
    // caller can stop with ASSERT_TRUE instead of loading files that were not written.
    bool Write(const std::string& spec) {
        std::string out;
        const bool ok = gametest::RunTool("light_zone_file.py", "write /dev/stdin " + kztest::shellQuote(app_.data()), spec, &out);
        EXPECT_TRUE(ok) << out;
        return ok;
    }
    // Uses EXPECT_NE because a fatal assertion cannot be used in a function that returns a value.
    // A missing name therefore marks the test as failed and goes on with an empty zone, rather
    // than dereferencing null.
    LightZone& Zone(const char* name) {
        LightZone* zone = manager_.FindZone(name);
        EXPECT_NE(zone, nullptr) << name;
        // Static, so that the returned reference stays valid after the call; it is shared by all
        // lookups that fail.
        static LightZone none;
        return zone ? *zone : none;
    }

    // Declared before the manager, so it is constructed first and destroyed last.
    gametest::DeviceApplication app_;
    LightsManager manager_;
};

} // namespace

// Every evaluator of every zone at times around the keys, midnight and the evening hour, with
// forced keys inside and outside the table and two glare values, equals the reference.
TEST_F(LightZones, EveryEvaluatorEqualsTheReferenceEvaluator) {
    ASSERT_TRUE(Write(kZones));
    manager_.Load();
    // Checked before the loops because the zones are indexed by their position in kNames further
    // down.
    ASSERT_EQ(manager_.zones.size(), std::size(kNames));
    // The pairs around a key matter most: at 6 h - 1 ms "tri" is at the very end of its blend from
    // the 20 key, and at 6 h the 6 key itself governs. The last time is the final millisecond of
    // the day.
    const int64_t times[] = {0, 1, 2 * kHour + 1, 3 * kHour, 6 * kHour - 1, 6 * kHour, 9 * kHour + 123457, 12 * kHour,
                             17 * kHour + 59 * 60000, 18 * kHour + 30 * 60000, 19 * kHour, 20 * kHour, 22 * kHour,
                             86400000 - 1};
    // The -1 asks for a choice by time. For "tri", 0 to 2 are existing keys and 3 is the first
    // index past its table; 255 and -5 lie well outside on either side.
    const int32_t forced[] = {-1, 0, 1, 2, 3, 255, -5};
    struct Query {
        size_t zone;
        std::string kind;
        int64_t t;
        int32_t key, entry;
        float glare;
    };
    std::vector<Query> queries;
    std::ostringstream json;
    json << "[";
    for (size_t z = 0; z < std::size(kNames); ++z)
        for (int64_t t : times)
            for (int32_t key : forced)
                for (const char* kind : {"key", "light", "sky", "cube"})
                    for (int32_t entry : {0, 1, 2}) {
                        // Only lights have entries, so the other kinds run once. That makes six
                        // queries for each zone, time and key: 12 * 14 * 7 * 6 = 7056 in all.
                        if (std::string(kind) != "light" && entry > 0) continue;
                        // Odd hours get 0.25 and even ones 1, so 6 h - 1 ms uses 0.25 and 6 h uses
                        // 1. Both have an exact short decimal form, so the JSON text carries the
                        // same value as the float.
                        const float glare = (t / kHour) % 2 ? 0.25f : 1.0f;
                        // The query is stored in the same order as it is written to the JSON,
                        // which is what lets an output line be matched to it by position alone.
                        queries.push_back({z, kind, t, key, entry, glare});
                        // The query has already been pushed, so a size of 1 means the first
                        // element, which takes no comma before it.
                        json << (queries.size() > 1 ? "," : "") << "{\"zone\":" << z << ",\"kind\":\"" << kind
                             << "\",\"t\":" << t << ",\"key\":" << key << ",\"entry\":" << entry << ",\"glare\":" << glare
                             << "}";
                    }
    json << "]";
    std::string out;
    // All queries go to the tool in a single run, which starts one process instead of thousands.
    ASSERT_TRUE(gametest::RunTool("light_zone_file.py", "flat " + kztest::shellQuote(app_.data()) + " /dev/stdin",
                                  json.str(), &out));
    std::istringstream lines(out);
    size_t i = 0;
    for (std::string line; std::getline(lines, line); ++i) {
        // Stops before indexing past the queries if the tool prints more lines than it was asked
        // for; too few lines are caught by the count after the loop.
        ASSERT_LT(i, queries.size());
        const Query& q = queries[i];
        const std::vector<std::string> want = Words(line);
        const std::vector<std::string> got = Flatten(manager_.zones[q.zone], q.kind, q.t, q.key, q.entry, q.glare);
        const std::string where =
            std::string(kNames[q.zone]) + " " + q.kind + " t=" + std::to_string(q.t) + " key=" + std::to_string(q.key) +
            " entry=" + std::to_string(q.entry);
        // Fatal, because the loop below indexes got by the length of want.
        ASSERT_EQ(got.size(), want.size()) << where;
        for (size_t j = 0; j < want.size(); ++j) {
            // Markers are compared as text: strtod would turn "-" and "none" into 0, which would
            // then equal a real zero.
            if (want[j] == "-" || want[j] == "none") {
                EXPECT_EQ(got[j], want[j]) << where << " value " << j;
                continue;
            }
            const double a = std::strtod(got[j].c_str(), nullptr), b = std::strtod(want[j].c_str(), nullptr);
            // Both sides are narrowed to float, so digits beyond float precision in the tool's
            // output make no difference, while the floats themselves must be equal exactly.
            EXPECT_EQ(float(a), float(b)) << where << " value " << j;
        }
    }
    EXPECT_EQ(i, queries.size());
}

// The cases worked out by hand.
TEST_F(LightZones, KeysBlendDisabledKeysAreSkippedAndOldVersionsMirrorTheSky) {
    ASSERT_TRUE(Write(kZones));
    manager_.Load();
    const LightZone& tri = Zone("tri");
    const LightZone& gap = Zone("gap");
    struct Case {
        const LightZone* zone;
        int64_t t;
        int32_t key;
        color ambient;
        const char* why;
    };
    // tri: 20 -> 6 over ten hours: (200, 50, 10) to (0, 10, 20).
    const Case cases[] = {
        {&tri, 22 * kHour, -1, color(160, 42, 12, 255), "w = 2/10 between the 20 and the 6 key"},
        {&tri, 3 * kHour, -1, color(60, 22, 17, 255), "w = 7/10, the time taken a day later"},
        {&tri, 9 * kHour, -1, color(50, 60, 70, 255), "half way from 6 to 12"},
        {&tri, 9 * kHour, 2, color(200, 50, 10, 255), "a forced key is used as it is"},
        {&tri, 9 * kHour, 3, color(50, 60, 70, 255), "a forced key past the table chooses by time"},
        {&tri, 9 * kHour, 1000, color(50, 60, 70, 255), "a forced key far past the table chooses by time"},
        {&gap, 15 * kHour, -1, color(135, 135, 135, 255), "the disabled 12 key is neither governing nor next"},
        {&gap, 12 * kHour + 1, -1, color(90, 90, 90, 255), "still from 6 towards 18"},
        {&Zone("single"), 20 * kHour, -1, color(1, 2, 3, 255), "one key applies all day, though disabled"},
        {&Zone("static"), 6 * kHour, -1, color(10, 10, 10, 255), "a static zone does not blend"},
    };
    // The glare is 0 and only the ambient colour is checked; the other outputs are there because
    // the call takes them.
    for (const Case& c : cases) {
        color ambient;
        float lightmap[4] = {}, post[10] = {};
        CharacterSpecRecord spec;
        c.zone->EvaluateKey(c.t, &ambient, lightmap, post, &spec, 0.0f, c.key);
        EXPECT_EQ(ambient, c.ambient) << c.why;
    }

    // The moon is disabled in every key of "gap": white, searching no further.
    color d(1, 1, 1, 1), s(1, 1, 1, 1), sc(1, 1, 1, 1);
    // Starts at zero so that the 1 expected below must have been written by the call.
    float extra[3] = {};
    gap.EvaluateLight(1, 15 * kHour, &d, &s, &sc, extra, -1);
    EXPECT_EQ(d, color());
    EXPECT_EQ(s, color());
    EXPECT_EQ(sc, color());
    EXPECT_EQ(extra[0], 1.0f);
    // The sun skips the disabled 12 key as governing: from 6 (black) to 18 over twelve hours.
    gap.EvaluateLight(0, 12 * kHour, &d, &s, &sc, extra, -1);
    // Half of the twelve hours have passed at noon, so each channel is 180 * 6/12 = 90.
    EXPECT_EQ(d, color(90, 90, 90, 255));
    // An entry past the light names writes nothing.
    d = color(1, 2, 3, 4);
    // The zone names two lights, 0 and 1, so entry 2 is the first one past them.
    gap.EvaluateLight(2, 12 * kHour, &d, &s, &sc, extra, -1);
    EXPECT_EQ(d, color(1, 2, 3, 4));

    // Version 3 mirrors colours 3-0 into 4-7; colour 9 is colour 8.
    SkyColorRecord sky;
    // Key 0 is forced, so no blending towards the 14 key can disturb the colours.
    Zone("old").EvaluateSky(2 * kHour, &sky, 0);
    // Colours 0 to 3 hold 1 to 4, and 4 to 7 repeat them backwards. The 10 stored as colour 9 does
    // not appear, as colour 8 with its 9 takes that place, while colour 10 keeps its 11.
    const uint8_t want[11] = {1, 2, 3, 4, 4, 3, 2, 1, 9, 9, 11};
    for (int i = 0; i < 11; ++i) EXPECT_EQ(sky.colors[i], color(want[i], want[i], want[i], 255)) << i;
    // Version 4: the fifth colour read is colour 5, colour 4 copies colour 3.
    Zone("v4").EvaluateSky(3 * kHour, &sky, 0);
    // The stored colours are 1 to 11 in order, so a 4 here can only be the copy of colour 3; the 5
    // is dropped and colours 5 and 7 keep their own values.
    EXPECT_EQ(sky.colors[4], color(4, 4, 4, 255));
    EXPECT_EQ(sky.colors[5], color(6, 6, 6, 255));
    EXPECT_EQ(sky.colors[7], color(8, 8, 8, 255));

    // At 18:30 colours 8 and 9 are the 12 key's while the others blend towards the 20 key.
    tri.EvaluateSky(18 * kHour + 30 * 60000, &sky, -1);
    EXPECT_EQ(sky.colors[8], color(200, 200, 200, 255));
    EXPECT_EQ(sky.colors[9], color(200, 200, 200, 255));
    // The weight is 6.5 of the 8 hours from 12 to 20, or 0.8125: 200 - 195 * 0.8125 = 41.56, cut
    // down to 41 rather than rounded to 42.
    EXPECT_EQ(sky.colors[0], color(41, 41, 41, 255));
    // An hour later colour 8 has to have left the value of the 12 key.
    tri.EvaluateSky(19 * kHour + 30 * 60000, &sky, -1);
    EXPECT_NE(sky.colors[8], color(200, 200, 200, 255));

    // Glare blends the normal values towards the glare ones; an empty zone gives the fixed set
    // and leaves the caller's boost and character record alone.
    color ambient;
    float lightmap[4] = {0, 0, 0, 42}, post[10] = {};
    CharacterSpecRecord spec;
    // Key 0 with full glare should give the glare values unmixed: 0.9 in place of the 0.1 of
    // extraFactor.
    tri.EvaluateKey(6 * kHour, &ambient, lightmap, post, &spec, 1.0f, 0);
    EXPECT_FLOAT_EQ(post[0], 0.9f);
    // The blue bloom threshold, 0.6 normally and 0.3 with glare.
    EXPECT_FLOAT_EQ(post[3], 0.3f);
    EXPECT_FLOAT_EQ(spec.cameraSpecYawOffset, 10.0f);
    LightZone empty;
    spec.characterSpecFactor = 5.0f;
    // Both markers are set again because the call on "tri" was handed the same array and record.
    lightmap[3] = 42.0f;
    empty.EvaluateKey(0, &ambient, lightmap, post, &spec, 0.5f, -1);
    EXPECT_EQ(lightmap[3], 42.0f);
    EXPECT_EQ(lightmap[0], 1.0f);
    // The fixed set still depends on no key: the zone has none, and the index -1 leaves the choice
    // to the time.
    EXPECT_FLOAT_EQ(post[4], 0.7f);
    EXPECT_EQ(spec.characterSpecFactor, 5.0f);
}

// A missing list gives no zones; a missing zone file an empty zone; a short or lying file keeps
// the keys read whole and nothing after them, with a log line.
TEST_F(LightZones, MissingAndShortFilesGiveEmptyOrPartlyReadZones) {
    // Nothing has been written yet, so the data folder has no list to read.
    manager_.Load();
    EXPECT_TRUE(manager_.zones.empty()) << "no list file";

    // The list has six lines but only four files are written. The string is raw, so the \r reaches
    // the tool as a JSON escape and becomes a carriage return there. "truncate" cuts one file
    // short, and "keyCount" claims 255 keys where one is stored.
    ASSERT_TRUE(Write(R"({"list": ["a.lzb", "gone.lzb", "short.lzb", "count.lzb", "", "b.lzb\r"], "zones": [
        {"file": "a.lzb", "name": "a", "keys": [{"hour": 1}, {"hour": 2}]},
        {"file": "short.lzb", "name": "short", "keys": [{"hour": 1}, {"hour": 2}, {"hour": 3}], "truncate": 30},
        {"file": "count.lzb", "name": "count", "keys": [{"hour": 4}], "keyCount": 255},
        {"file": "b.lzb", "name": "b", "keys": [{"hour": 5}]}]})"));
    // Created before the load so that it catches the lines about short files.
    gametest::LogCapture log;
    manager_.Load();
    // Lines that fail still take a slot, so the zones keep the positions of the list; the checks
    // below rely on that for zones that have no name to be found by.
    ASSERT_EQ(manager_.zones.size(), 6u);
    const LightZone* a = manager_.FindZone("a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->keys.size(), 2u);
    EXPECT_EQ(a->keys[1].timeMs, 2 * kHour);
    // The spec names no lights, so these two names come from the tool's defaults.
    EXPECT_EQ(a->lightNames, (std::vector<std::string>{"sun", "moon"}));
    EXPECT_EQ(a->keys[0].lights.size(), 2u) << "the names' entries lit by default";

    const LightZone& gone = manager_.zones[1];
    EXPECT_TRUE(gone.keys.empty() && gone.name.empty());
    const LightZone& shortZone = manager_.zones[2];
    // The name is stored after the keys, so a file that ends within the keys leaves it empty as
    // well.
    EXPECT_EQ(shortZone.keys.size(), 2u) << "the third key ran past the end";
    EXPECT_TRUE(shortZone.name.empty());
    const LightZone& count = manager_.zones[3];
    EXPECT_EQ(count.keys.size(), 1u);
    // Reserving by the claimed count would give room for 255 keys.
    EXPECT_LE(count.keys.capacity(), 2u) << "the count reserved no more than the bytes hold";
    EXPECT_TRUE(count.name.empty()) << "the name bytes were read as a key that ran short";
    EXPECT_TRUE(manager_.zones[4].keys.empty()) << "an empty line";
    EXPECT_NE(manager_.FindZone("b"), nullptr) << "a trailing carriage return is dropped";
    EXPECT_TRUE(log.contains("short.lzb runs short")) << log.text();
    EXPECT_TRUE(log.contains("count.lzb runs short")) << log.text();
    // An unknown name gives null, even though several zones here have an empty name.
    EXPECT_EQ(manager_.FindZone("nowhere"), nullptr);

    // An empty zone's evaluators give their empty results.
    SkyColorRecord sky;
    // A value unlike the expected one, so that the check proves the evaluator wrote to the record.
    sky.fogStart = 1;
    gone.EvaluateSky(0, &sky, -1);
    EXPECT_EQ(sky.fogStart, 15000.0f);
    CubeMapRecord cube;
    cube.fresnelPower = 9;
    // A forced index is past the table of an empty zone too, so it must give the same empty result
    // and not reach into the keys.
    gone.EvaluateCubeMap(0, &cube, 3);
    EXPECT_EQ(cube.fresnelPower, 1.0f);
    EXPECT_EQ(cube.minRef, color(0, 0, 0, 255));
}

#ifdef KZ_CITY_DATA
// The default data's zones: the city's day lit by a warm sun at noon and the moon at night, a
// zone of night all day and a static zone, each as the reference evaluator reads them.
TEST_F(LightZones, TheDefaultDataHasTheCitysDayNightAndStaticZones) {
    const std::string folder = std::string(KZ_CITY_DATA) + "/_pack/";
    for (const char* name : {"LightZones.lzl", "city_day.lzb", "city_night.lzb", "city_static.lzb"}) {
        // Read as bytes and copied through a string built from both iterators, which keeps zero
        // bytes that a C string would end at.
        const std::vector<uint8_t> bytes = kztest::readFile(folder + name);
        ASSERT_FALSE(bytes.empty()) << name;
        ASSERT_TRUE(kztest::writeFile(app_.data() + "/" + name, std::string(bytes.begin(), bytes.end()))) << name;
    }
    manager_.Load();
    ASSERT_EQ(manager_.zones.size(), 3u);
    const LightZone& dayZone = Zone("city_day");
    EXPECT_FALSE(dayZone.isStatic);
    EXPECT_GE(dayZone.keys.size(), 4u);
    EXPECT_TRUE(Zone("city_static").isStatic);
    color d, s, c;
    float extra[3];
    // Entry 0 is the sun and entry 1, used for the night zone below, is the moon.
    dayZone.EvaluateLight(0, 12 * kHour, &d, &s, &c, extra, -1);
    EXPECT_GT(d.R, 200);
    color moon;
    // Noon is chosen on purpose: a zone that is night all day must not change with the hour.
    Zone("city_night").EvaluateLight(1, 12 * kHour, &moon, &s, &c, extra, -1);
    EXPECT_GT(moon.B, moon.R) << "the night's moon is blue at noon too";
    SkyColorRecord noon, midnight;
    dayZone.EvaluateSky(12 * kHour, &noon, -1);
    dayZone.EvaluateSky(0, &midnight, -1);
    EXPECT_TRUE(noon.enabled);
    // Colour 3 is compared between two times of one zone, so the test holds for other shades as
    // long as the day is bluer.
    EXPECT_GT(noon.colors[3].B, midnight.colors[3].B) << "the horizon is brighter by day";
}
#endif
