// Device performance profiles from tables written by tools/table_file.py: the fields in file
// order, the derived fields, the choice from the driver strings and the screen (injected, and
// from the real Mesa context), and the "Perf" tweak page with its effects on the stand-ins.
#include "Core/Application.h"
#include "Core/PerfTweak.h"
#include "Core/PerformanceProfile.h"
#include "Core/tweak/TweakRegistry.h"
#include "IO/DataStream/TableReader.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/States/GS3DStuff.h"
#include "Game/Varkon/DayTime.h"
#include "Game/Varkon/NPCRoundRobinManager.h"
#include "Game/World/GameObjectManager.h"

#include "quarra/video/CGlobalMaterialParameterManager.h"
#include "quarra/video/EShaderParameterType.h"
#include "quarra/video/IVideoDriver.h"

#include "../DeviceApplication.h"
#include "../GameDataKit.h"
#include "../LogCapture.h"
#include "GLTestContext.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Writes "PhonePerformanceProfiles.gmap" into the data folder from profiles given by field name.
class Profiles : public ::testing::Test {
protected:
    // The table and the current profile are process-wide, so they are reset on both sides of a
    // test. The destructor body runs before app_ is destroyed, so the application still exists
    // during that reset.
    explicit Profiles(int apiMask = 1) : app_(apiMask) { ResetPerformanceProfiles(); }
    ~Profiles() override { ResetPerformanceProfiles(); }

    // ASSERT_TRUE needs a function returning void and leaves only this function, so a caller
    // continues after a failure here. The path is quoted because the arguments form a command
    // line.
    void writeProfiles(const std::string& json, const std::string& name = "PhonePerformanceProfiles.gmap") {
        const std::string path = app_.data() + "/" + name;
        ASSERT_TRUE(gametest::RunTool("table_file.py", "profiles " + kztest::shellQuote(path) + " -", json)) << json;
    }
    // Profiles named after their index with the given tags.
    void writeTagged(const std::vector<std::pair<std::string, std::vector<std::string>>>& profiles) {
        // Builds, for example, [{"profileName": "only", "deviceTags": ["x"]}]. Names and tags go
        // in without escaping, so they must not contain quotes or backslashes.
        std::string json = "[";
        for (const auto& [name, tags] : profiles) {
            // More than the opening bracket means that a profile has been written already and a
            // comma is due.
            if (json.size() > 1) json += ",";
            json += "{\"profileName\": \"" + name + "\", \"deviceTags\": [";
            // The first tag opens with a quote, later ones with a comma and a quote. An empty list
            // leaves [], which the cases that match by name use.
            for (size_t i = 0; i < tags.size(); ++i) json += (i ? ",\"" : "\"") + tags[i] + "\"";
            json += "]}";
        }
        writeProfiles(json + "]");
        ASSERT_TRUE(LoadPerformanceProfiles("PhonePerformanceProfiles.gmap"));
    }

    gametest::DeviceApplication app_;
};

// Every scalar field with its kind, so that a file of distinct values shows the order.
struct Field {
    const char* name;
    char kind;   // i int, f float, b bool, s string
    // Renders the loaded field as text, so that fields of all kinds can be compared with one list
    // of expected strings.
    std::function<std::string(const PerformanceProfile&)> get;
};

// The one argument gives both the JSON key and the member that is read, so the two can't drift
// apart.
#define INT_FIELD(n) Field{#n, 'i', [](const PerformanceProfile& p) { return std::to_string(p.n); }}
// std::to_string prints six decimals, so 7.25 reads "7.250000" and the expected text has to be
// made the same way.
#define FLOAT_FIELD(n) Field{#n, 'f', [](const PerformanceProfile& p) { return std::to_string(p.n); }}
#define BOOL_FIELD(n) Field{#n, 'b', [](const PerformanceProfile& p) { return std::string(p.n ? "true" : "false"); }}
#define STRING_FIELD(n) Field{#n, 's', [](const PerformanceProfile& p) { return p.n; }}

// usePostEffects and the two streaming radii are left out because loading replaces the values in
// the file. The test checks them separately.
const std::vector<Field>& scalarFields() {
    static const std::vector<Field> fields = {
        INT_FIELD(civilianDespawnRadius), STRING_FIELD(profileName), BOOL_FIELD(enableStreamingClearOnSuspend),
        INT_FIELD(worldBufferKb), INT_FIELD(farPlaneHighResDist), INT_FIELD(farPlaneLowResDist),
        FLOAT_FIELD(frameBufferScale), INT_FIELD(hiResAlphaMipMapToSkip), INT_FIELD(hiResMipMapToSkip),
        FLOAT_FIELD(hudSpriteScale), INT_FIELD(loResMipMapToSkip), INT_FIELD(maxFemalePedestrianPreloadedInstances),
        INT_FIELD(maxMalePedestrianPreloadedInstances), INT_FIELD(maxSpawn), INT_FIELD(maxSpawnCivilians),
        INT_FIELD(maxSpawnParkedVehicles), INT_FIELD(maxSpawnVehicles), INT_FIELD(maxVehicleInstances),
        INT_FIELD(reserved1), INT_FIELD(minFemalePedestrianPreloadedInstances),
        INT_FIELD(minMalePedestrianPreloadedInstances), FLOAT_FIELD(npcAnimationSkipDistance),
        INT_FIELD(npcUpdatesPerFrame), INT_FIELD(reserved2), STRING_FIELD(platform), INT_FIELD(shaderQuality),
        INT_FIELD(snipingViewRangeMod), FLOAT_FIELD(streamingLookAheadFactor),
        FLOAT_FIELD(streamingReduxMinRadiusFactor), INT_FIELD(streamingReduxSpeed1), INT_FIELD(streamingReduxSpeed2),
        INT_FIELD(streamingTexMemThreshold1), INT_FIELD(streamingTexMemThreshold2),
        INT_FIELD(textureMipMapToSkipDefault), FLOAT_FIELD(transparentFadeDist1), FLOAT_FIELD(transparentFadeDist2),
        BOOL_FIELD(useBillboardOptim), BOOL_FIELD(useHDCarShaders), BOOL_FIELD(useHDWaterShaders),
        BOOL_FIELD(useLowMemFolder), BOOL_FIELD(reserved3), BOOL_FIELD(useRenderTarget), BOOL_FIELD(useWaterFade),
        BOOL_FIELD(usePackArchives), INT_FIELD(vehicleDespawnRadius), FLOAT_FIELD(waterFadeRange),
        FLOAT_FIELD(waveFadeDist1), FLOAT_FIELD(waveFadeDist2),
    };
    return fields;
}

TEST_F(Profiles, EveryFieldIsReadInFileOrder) {
    // Distinct values everywhere; bools alternate, so a bool read one place off shows.
    std::string json = "[{\"key\": 99";
    std::vector<std::string> expected;
    int n = 0;
    for (const Field& f : scalarFields()) {
        // Counts from 1 and gives a field its value: the fifth, farPlaneHighResDist, gets 1005,
        // the seventh, frameBufferScale, 7.25, and the second, profileName, "text2".
        ++n;
        std::string value;
        switch (f.kind) {
        case 'i': value = std::to_string(1000 + n); break;
        case 'f': value = std::to_string(n) + ".25"; break;
        case 'b': value = n % 2 ? "true" : "false"; break;
        default: value = "\"text" + std::to_string(n) + "\""; break;
        }
        json += ",\"" + std::string(f.name) + "\": " + value;
        // The expected text differs from the JSON for floats, which get six decimals, and for
        // strings, which lose their quotes. A quarter is exact in binary, so the float texts match
        // without a tolerance.
        expected.push_back(f.kind == 'f' ? std::to_string(float(n) + 0.25f)
                           : f.kind == 's' ? "text" + std::to_string(n)
                                           : value);
    }
    // Finishes the first profile and adds two more. The empty tag, the override without name or
    // distances and the rule without a pattern must keep their places, and -1 must keep its sign.
    json += R"(, "usePostEffects": true, "streamingRadiusInner": 5, "streamingRadiusOuter": 6,
        "deviceTags": ["PowerVR", "", "DEFAULT"],
        "lodOverrides": [{"name": "car", "first": [1.5, 2.5], "second": [3.5]}, {"name": "", "first": [], "second": []}],
        "textureMipMapToSkipRules": [{"pattern": "alpha", "levels": 2}, {"pattern": "", "levels": -1}]},
        {"profileName": "second", "farPlaneHighResDist": 10000, "usePostEffects": true},
        {"profileName": "third", "usePostEffects": true, "useRenderTarget": true}])";
    writeProfiles(json);
    ASSERT_TRUE(LoadPerformanceProfiles("PhonePerformanceProfiles.gmap"));
    const std::vector<PerformanceProfile>& table = GetPerformanceProfiles();
    ASSERT_EQ(table.size(), 3u);
    const PerformanceProfile& p = table[0];
    for (size_t i = 0; i < scalarFields().size(); ++i)
        EXPECT_EQ(scalarFields()[i].get(p), expected[i]) << scalarFields()[i].name;
    EXPECT_EQ(p.deviceTags, (std::vector<std::string>{"PowerVR", "", "DEFAULT"}));
    ASSERT_EQ(p.lodOverrides.size(), 2u);
    EXPECT_EQ(p.lodOverrides[0].name, "car");
    EXPECT_EQ(p.lodOverrides[0].firstDistances, (std::vector<float>{1.5f, 2.5f}));
    EXPECT_EQ(p.lodOverrides[0].secondDistances, (std::vector<float>{3.5f}));
    ASSERT_EQ(p.textureMipMapToSkipRules.size(), 2u);
    EXPECT_EQ(p.textureMipMapToSkipRules[0].pattern, "alpha");
    EXPECT_EQ(p.textureMipMapToSkipRules[0].levels, 2);
    EXPECT_EQ(p.textureMipMapToSkipRules[1].levels, -1);
    // Derived at load.
    EXPECT_EQ(p.usePostEffects, p.useRenderTarget);
    EXPECT_TRUE(table[2].usePostEffects) << "post effects with render targets stay on";
    // With a far distance of 1005 the radii are 3005 and 7005, not the 5 and 6 written in the
    // file.
    EXPECT_EQ(p.streamingRadiusInner, p.farPlaneHighResDist + 2000);
    EXPECT_EQ(p.streamingRadiusOuter, p.farPlaneHighResDist + 6000);
    EXPECT_FALSE(table[1].usePostEffects) << "post effects without render targets load off";
    EXPECT_EQ(table[1].streamingRadiusInner, 12000);
    EXPECT_EQ(table[1].streamingRadiusOuter, 16000);
}

TEST_F(Profiles, WithoutATableTheBuiltInDefaultIsCurrent) {
    gametest::LogCapture log;
    // Loads a table of one profile, so that the failed load below has something it could have
    // destroyed.
    writeTagged({{"only", {"x"}}});
    EXPECT_FALSE(LoadPerformanceProfiles("_packRes/missing.gmap"));
    EXPECT_TRUE(log.contains("_packRes/missing.gmap not found\n")) << log.text();
    EXPECT_EQ(GetPerformanceProfiles().size(), 1u) << "a missing file leaves the table as it was";

    ResetPerformanceProfiles();
    writeProfiles("[]");
    ASSERT_TRUE(LoadPerformanceProfiles("PhonePerformanceProfiles.gmap"));
    // An empty table loads successfully but offers nothing to choose, so the index is -1 and the
    // built-in default stands in.
    EXPECT_EQ(ChoosePerformanceProfileFor(PerformanceDeviceInfo{}), -1);
    EXPECT_EQ(GetPerformanceProfileIndex(), -1);
    PerformanceProfile* p = GetPerformanceProfile();
    ASSERT_NE(p, nullptr);
    EXPECT_GT(p->farPlaneHighResDist, 0);
    // The built-in default keeps the same rule for its inner radius as a loaded profile.
    EXPECT_EQ(p->streamingRadiusInner, p->farPlaneHighResDist + 2000);
    // Repeated calls return the same object, which callers holding pointers into it depend on.
    EXPECT_EQ(GetPerformanceProfile(), p);

    // An index outside the table is logged and leaves the current profile as it was.
    ChoosePerformanceProfile(3);
    EXPECT_TRUE(log.contains("performance profile 3 ignored")) << log.text();
    EXPECT_EQ(GetPerformanceProfile(), p);
}

// Mutations of a writer-made table: loading never crashes and never builds more profiles, tags
// or overrides than the bytes could hold.
TEST_F(Profiles, MutatedTablesLoadWithinTheFileSize) {
    // The second far distance is 647 below the int32 maximum of 2147483647, so the sums for its
    // streaming radii go beyond that range while the table loads.
    writeProfiles(R"([{"profileName": "a", "deviceTags": ["x", "yy"], "platform": "ios",
        "lodOverrides": [{"name": "n", "first": [1.0, 2.0], "second": [3.0]}],
        "textureMipMapToSkipRules": [{"pattern": "alpha", "levels": 1}]},
        {"profileName": "b", "deviceTags": ["DEFAULT"], "farPlaneHighResDist": 2147483000}])");
    const std::vector<uint8_t> base = kztest::readFile(app_.data() + "/PhonePerformanceProfiles.gmap");
    // An empty base would leave the rounds below with nothing to change.
    ASSERT_FALSE(base.empty());
    // The seed is fixed and the sequence of std::mt19937 is set by the standard, so a failing
    // round comes back with the same bytes.
    std::mt19937 random(8123);
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> bytes = base;
        // Makes one to three edits. A cut can leave no bytes at all, and the loop must then stop,
        // since the next position is taken modulo the size.
        for (int e = 1 + int(random() % 3); e > 0 && !bytes.empty(); --e) {
            const size_t at = random() % bytes.size();
            if (random() % 4 == 0) {
                // A quarter of the edits cut the file short. The rest are split evenly between
                // flipping one bit and writing a large number.
                bytes.resize(at);
            } else if (random() % 2) {
                bytes[at] ^= uint8_t(1u << (random() % 8));
            } else {
                // Close to the largest int32, or -1 when read as signed: values that turn a count
                // or a length into nonsense.
                const uint32_t v = random() % 2 ? 0x7FFFFFF0u : 0xFFFFFFFFu;
                // Written lowest byte first and stopped at the end of the data, so an edit near
                // the end changes fewer than four bytes.
                for (size_t k = 0; k < 4 && at + k < bytes.size(); ++k) bytes[at + k] = uint8_t(v >> (8 * k));
            }
        }
        TableReader reader(bytes.data(), int32_t(bytes.size()), "mutated profiles");
        // Reads straight from memory. The outcome is not checked because a mutated table may load
        // or fail; what counts is the bounds that follow.
        ReadPerformanceProfiles(reader);
        const size_t size = bytes.size();
        // Each profile needs at least this many bytes, so a larger table would mean that a count
        // was believed without data behind it.
        EXPECT_LE(GetPerformanceProfiles().size() * (PerformanceProfile::kMinEncodedBytes + 4), size) << round;
        for (const PerformanceProfile& p : GetPerformanceProfiles()) {
            // The same bound for the lists: a tag takes at least 4 bytes, an override 12, a rule 8
            // and a distance 4.
            EXPECT_LE(p.deviceTags.size() * 4, size);
            EXPECT_LE(p.lodOverrides.size() * 12, size);
            EXPECT_LE(p.textureMipMapToSkipRules.size() * 8, size);
            for (const LodOverride& o : p.lodOverrides) EXPECT_LE((o.firstDistances.size() + o.secondDistances.size()) * 4, size);
        }
        if (!GetPerformanceProfiles().empty()) ChoosePerformanceProfileFor({"", "", "x", 960, 640, 0});
        // Holds for an empty table too, where the built-in default is returned.
        EXPECT_NE(GetPerformanceProfile(), nullptr);
    }
}

TEST_F(Profiles, TheChoiceFollowsTheScreenTheDriverAndTheTags) {
    using Table = std::vector<std::pair<std::string, std::vector<std::string>>>;
    const std::string sgx = "OpenGL ES 2.0 IMGSGX535-63.24";
    const uint64_t mb = 1024 * 1024;
    struct Case {
        const char* what;
        Table profiles;
        // Filled in the order vendor, version, renderer, width, height, physical memory.
        PerformanceDeviceInfo device;
        int32_t expected;
    };
    // No tags here, so a match can come only from the name that the screen, the version string and
    // the memory lead to. The expected numbers are positions in this list.
    const Table devices = {{"ipad1", {}}, {"iphone4", {}}, {"ipod4", {}}, {"iphone5", {}},
                           {"iphone3gs", {}}, {"ipad2", {}}};
    // Profiles are walked in order, and the first whose name is the device's or whose tag occurs
    // in the version or renderer string wins. Failing that, the last DEFAULT profile is taken,
    // then profile 0. FAULT counts as DEFAULT because the tag is searched for inside that word.
    // With llvmpipe as renderer, a tagged profile at 0 beats ipad2 at 1, while ipad2 at 1 beats a
    // tagged profile at 2.
    const Case cases[] = {
        {"1136 x 640 is an iphone5 whatever the driver says", devices, {"", sgx, "", 1136, 640, 512 * mb}, 3},
        {"portrait 640 x 1136 too", devices, {"", "", "", 640, 1136, 0}, 3},
        {"the marker at 960 x 640 with 512 MB", devices, {"", sgx, "", 960, 640, 512 * mb}, 1},
        {"the marker at 960 x 640 with exactly 256 MB", devices, {"", sgx, "", 640, 960, 256 * mb}, 2},
        {"the marker at 1024 x 768", devices, {"", sgx, "", 1024, 768, 256 * mb}, 0},
        {"the marker at 480 x 320", devices, {"", sgx, "", 480, 320, 0}, 4},
        {"the marker at another size", devices, {"", sgx, "", 800, 600, 0}, 5},
        {"no marker: ipad2", devices, {"", "OpenGL ES 2.0", "", 960, 640, 0}, 5},
        {"the first tag found in the driver strings",
         {{"a", {"Adreno"}}, {"b", {"Mali", "PowerVR"}}, {"c", {"PowerVR"}}},
         {"", "OpenGL ES 2.0", "PowerVR SGX 543", 2048, 1536, 0}, 1},
        {"a tag found in the version string", {{"a", {"zzz"}}, {"b", {"build 7"}}},
         {"vendor", "OpenGL ES 2.0 build 7", "", 0, 0, 0}, 1},
        {"the vendor string is not searched", {{"a", {"zzz"}}, {"b", {"Imagination"}}},
         {"Imagination", "", "", 0, 0, 0}, 0},
        {"the last DEFAULT tag", {{"a", {"DEFAULT"}}, {"b", {"x"}}, {"c", {"FAULT"}}, {"d", {"y"}}},
         {"", "", "llvmpipe", 0, 0, 0}, 2},
        {"else profile 0", {{"a", {"x"}}, {"b", {"y"}}}, {"", "", "llvmpipe", 0, 0, 0}, 0},
        {"DEFAULT and a matching tag chosen when reached",
         {{"a", {"DEFAULT"}}, {"b", {"DEFAULT", "llvm"}}, {"c", {"llvmpipe"}}},
         {"", "", "llvmpipe (LLVM 15)", 0, 0, 0}, 1},
        {"the name before the tags", {{"a", {"llvmpipe"}}, {"ipad2", {}}}, {"", "", "llvmpipe", 0, 0, 0}, 0},
        {"a name that is the tag wins when reached", {{"z", {"nothing"}}, {"ipad2", {}}, {"c", {"llvmpipe"}}},
         {"", "", "llvmpipe", 0, 0, 0}, 1},
    };
    for (const Case& c : cases) {
        // Drops the previous case's table and choice, so that a result can't be carried over.
        ResetPerformanceProfiles();
        writeTagged(c.profiles);
        EXPECT_EQ(ChoosePerformanceProfileFor(c.device), c.expected) << c.what;
        EXPECT_EQ(GetPerformanceProfileIndex(), c.expected) << c.what;
        // Compares addresses: the current profile is the table's own element, not a copy.
        EXPECT_EQ(GetPerformanceProfile(), &GetPerformanceProfiles()[size_t(c.expected)]) << c.what;
    }
}

TEST_F(Profiles, TheChoiceLogsWhatItSawAndChose) {
    writeTagged({{"first", {"zz"}}, {"second", {"DEFAULT"}}});
    // Starts after the table is loaded, because the whole captured text is compared and lines from
    // loading would break the match.
    gametest::LogCapture log;
    ChoosePerformanceProfileFor({"Mesa", "OpenGL ES 3.2 Mesa", "llvmpipe", 1024, 768, 0});
    // idx1 is -1 because "zz" occurs in no driver string and no name fits. idx2 is the DEFAULT
    // profile, and it is the one chosen.
    EXPECT_EQ(log.text(),
              "glVendor Mesa\nglVersion OpenGL ES 3.2 Mesa\nglRenderer llvmpipe\nwidth 1024 height 768\n"
              "gPerfProfiles.size() 2\ni 0 first\ni 1 second\nidx1 -1\nidx2 1\nchosen profile 1 -> second\n");
}

TEST_F(Profiles, TheRealDriverStringsChooseTheLlvmpipeProfile) {
    kztest::GLTestContext& gl = kztest::GLTestContext::get();
    ASSERT_TRUE(gl.ok()) << gl.error();
    // The driver strings can be read only while a context is current on this thread.
    ASSERT_TRUE(gl.makeCurrent());
    writeTagged({{"phone", {"PowerVR", "Adreno"}}, {"desktop", {"llvmpipe"}}, {"fallback", {"DEFAULT"}}});
    const PerformanceDeviceInfo device = ReadPerformanceDeviceInfo();
    // The test depends on Mesa's software renderer and fails here, with the actual name, on a
    // machine that uses another driver.
    EXPECT_NE(device.renderer.find("llvmpipe"), std::string::npos) << device.renderer;
    EXPECT_FALSE(device.version.empty());
    EXPECT_GT(device.physicalMemory, 0u);
    // -1 asks for a choice from the device, unlike an index beyond the table, which is ignored.
    // The llvmpipe tag matches at 1, so the DEFAULT profile at 2 is not needed.
    ChoosePerformanceProfile(-1);
    EXPECT_EQ(GetPerformanceProfileIndex(), 1);
    EXPECT_EQ(GetPerformanceProfile()->profileName, "desktop");
}

// The page over a table of two profiles, on an application with the null driver so that the
// global shader parameters exist.
class PerfPage : public Profiles {
protected:
    PerfPage() : Profiles(0) {}
    // The order matters: the page binds its entries to the current profile when it is built, so
    // the table must be loaded and profile 0 chosen first.
    void SetUp() override {
        writeProfiles(R"([
            {"profileName": "phone", "deviceTags": ["iphone4", "ipod4"], "farPlaneHighResDist": 8000,
             "npcUpdatesPerFrame": 3, "npcAnimationSkipDistance": 20.0, "snipingViewRangeMod": 7},
            {"profileName": "tablet", "deviceTags": ["ipad2"], "farPlaneHighResDist": 15000,
             "useRenderTarget": true, "npcUpdatesPerFrame": 9, "npcAnimationSkipDistance": 45.5,
             "lodOverrides": [{"name": "tree", "first": [100.0], "second": [200.0]}]}])");
        ASSERT_TRUE(LoadPerformanceProfiles("PhonePerformanceProfiles.gmap"));
        ChoosePerformanceProfile(0);
        // Clears the request so that one seen later in a test comes from what happened after this
        // point.
        Application::ClearSettingsChangeRequest();
        // A LOD class the tablet's override names, as the LOD file gave it.
        GameObjectManager* objects = GameObjectManager::GetInstance();
        // The defaults stand for the classes as loaded, and lodClasses is the working copy that
        // overrides are applied to. "bush" has no override and shows that other classes keep their
        // distances.
        objects->lodClassDefaults.assign(2, LodClass());
        objects->lodClassDefaults[0].name = "tree";
        objects->lodClassDefaults[0].switchDistances = {1.0f};
        objects->lodClassDefaults[1].name = "bush";
        objects->lodClassDefaults[1].switchDistances = {2.0f};
        objects->lodClasses = objects->lodClassDefaults;
        page = std::make_unique<PerfTweak>();
    }

    // Destroyed before the base fixture resets the profiles its entries point into.
    std::unique_ptr<PerfTweak> page;
};

TEST_F(PerfPage, ListsTheProfilesAndBindsTheFieldsInOrder) {
    EXPECT_EQ(page->getName(), "Perf");
    // The list is made from the tags, not the profile names: the index, an equals sign, each tag
    // followed by a dash, then a semicolon. The std::string makes this a comparison of text, not
    // of pointers.
    EXPECT_EQ(std::string(page->getRange("profile")), "0=iphone4-ipod4-;1=ipad2-;");
    EXPECT_EQ(page->getInt("profile"), 0);

    struct Binding {
        const char* key;
        quarra::Tweakable::EKind kind;
        // An empty string means that the entry has no range.
        const char* range;
    };
    using K = quarra::Tweakable::EKind;
    const K I = K::EK_INT, F = K::EK_FLOAT, B = K::EK_BOOL;
    const Binding expected[] = {
        {"profile", I, "0=iphone4-ipod4-;1=ipad2-;"},
        {"snipingViewRangeMod", I, ""}, {"farPlaneHighResDist", I, "[0,100000]"},
        {"farPlaneLowResDist", I, "[0,200000]"}, {"maxSpawnVehicles", I, "[0,100]"},
        {"maxSpawnCivilians", I, "[0,100]"}, {"maxSpawnParkedVehicles", I, "[0,100]"}, {"maxSpawn", I, "[0,100]"},
        {"maxVehicleInstances", I, "[0,100]"}, {"useRenderTarget", B, ""}, {"useHDCarShaders", B, ""},
        {"useHDWaterShaders", B, ""}, {"usePostEffects", B, ""}, {"enableStreamingClearOnSuspend", B, ""},
        {"frameBufferScale", F, ""}, {"vehicleDespawnRadius", I, ""}, {"civilianDespawnRadius", I, ""},
        {"loResMipMapToSkip", I, "[0,10]"}, {"hiResMipMapToSkip", I, "[0,10]"},
        {"maxFemalePedestrianPreloadedInstances", I, "[0,30]"}, {"maxMalePedestrianPreloadedInstances", I, "[0,30]"},
        {"streamingLookAheadFactor", F, "[0,1000]"}, {"streamingReduxMinRadiusFactor", F, "[0,1]"},
        {"streamingReduxSpeed1", I, "[0,50]"}, {"streamingReduxSpeed2", I, "[0,50]"}, {"useBillboardOptim", B, ""},
        {"transparentFadeDist1", F, "[0,1]"}, {"transparentFadeDist2", F, "[0,1]"}, {"waveFadeDist1", F, "[0,1]"},
        {"waveFadeDist2", F, "[0,1]"}, {"waterFadeRange", F, "[0,1]"}, {"useWaterFade", B, ""},
        {"streamingTexMemThreshold1", I, ""}, {"streamingTexMemThreshold2", I, ""},
    };
    const auto names = page->getVariableNames();
    // Must stop the test on a mismatch, because the loop uses the same index for both lists.
    ASSERT_EQ(names.size(), std::size(expected));
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(names[i], expected[i].key) << i;
        EXPECT_EQ(page->getKind(expected[i].key), expected[i].kind) << expected[i].key;
        EXPECT_STREQ(page->getRange(expected[i].key), expected[i].range) << expected[i].key;
    }

    // The entries point into the current profile: an edit changes it in place.
    EXPECT_TRUE(page->setValue("maxSpawn", "42"));
    EXPECT_EQ(GetPerformanceProfiles()[0].maxSpawn, 42);
    EXPECT_TRUE(page->setValue("frameBufferScale", "0.75"));
    EXPECT_EQ(GetPerformanceProfiles()[0].frameBufferScale, 0.75f);
    EXPECT_TRUE(page->setValue("useWaterFade", "true"));
    EXPECT_TRUE(GetPerformanceProfiles()[0].useWaterFade);
    EXPECT_EQ(page->getBinding("snipingViewRangeMod"), &GetPerformanceProfiles()[0].snipingViewRangeMod);
}

TEST_F(PerfPage, SwitchingTheProfileRebindsAndRunsItsEffects) {
    // These counters keep running across the process, so the test compares differences and not
    // absolute values.
    const int32_t waterBefore = GetWaterTweakApplications();
    const int32_t notifiesBefore = page->getNotifyCount();

    ASSERT_TRUE(page->setInt("profile", 1));
    // The reference stays good because the table is not loaded again during this test.
    PerformanceProfile& tablet = GetPerformanceProfiles()[1];
    EXPECT_EQ(GetPerformanceProfile(), &tablet);
    // 1. The game-object manager applied the profile's LOD overrides over the file's classes.
    const std::vector<LodClass>& classes = GameObjectManager::GetInstance()->lodClasses;
    ASSERT_EQ(classes.size(), 2u);
    // The override replaces the distances from the file, so 1.0 is gone and not merged. Its second
    // list goes into switchDistances2.
    EXPECT_EQ(classes[0].switchDistances, std::vector<float>{100.0f});
    EXPECT_EQ(classes[0].switchDistances2, std::vector<float>{200.0f});
    EXPECT_EQ(classes[1].switchDistances, std::vector<float>{2.0f});
    // 2. The entries point into the new profile, and the values went to the debugger.
    EXPECT_EQ(page->getBinding("farPlaneHighResDist"), &tablet.farPlaneHighResDist);
    EXPECT_EQ(page->getInt("farPlaneHighResDist"), 15000);
    // One notification for the whole switch, not one for each field that was bound again.
    EXPECT_EQ(page->getNotifyCount(), notifiesBefore + 1);
    // 3. The vehicles re-select their car shaders.
    EXPECT_TRUE(Application::IsSettingsChangeRequested());
    // 4. The render targets the profile asks for: the null driver makes none (RenderTargetsGL
    // sees them made on a real driver).
    // 5. The water values again.
    EXPECT_EQ(GetWaterTweakApplications(), waterBefore + 1);
    // 6. The NPC update budget.
    EXPECT_EQ(NPCRoundRobinManager::GetInstance()->npcsPerFrame, 9);
    EXPECT_EQ(NPCRoundRobinManager::GetInstance()->skipDistance, 45.5f);

    // A value outside the table is ignored.
    gametest::LogCapture log;
    // The return value is true although the profile is refused, so it doesn't tell whether the
    // switch took place. The entry is put back to 1, as checked below.
    EXPECT_TRUE(page->setInt("profile", 2));
    EXPECT_TRUE(log.contains("PerfTweak: profile 2 ignored")) << log.text();
    EXPECT_EQ(GetPerformanceProfile(), &tablet);
    EXPECT_EQ(page->getInt("profile"), 1);
    // Through the page, -1 leaves the tablet profile current, although
    // ChoosePerformanceProfile(-1) chooses from the device.
    EXPECT_TRUE(page->setInt("profile", -1));
    EXPECT_EQ(GetPerformanceProfile(), &tablet);
}

TEST_F(PerfPage, FieldEditsApplyTheirEffects) {
    quarra::CGlobalMaterialParameterManager* globals =
        Application::GetDevice()->getVideoDriver()->getGlobalMaterialParameterManager();
    ASSERT_NE(globals, nullptr);
    // Looks the parameter up before adding it, because it may already be registered under this
    // name.
    const uint16_t id = globals->getParameterID("GroundSpecFactor") != quarra::CGlobalMaterialParameterManager::INVALID_ID
                            ? globals->getParameterID("GroundSpecFactor")
                            : globals->addParameter("GroundSpecFactor", quarra::ESPT_CONSTANT, quarra::ESPVT_FLOAT, 1, 255);
    auto groundSpec = [&] {
        // Starts at a value that is neither 1.5 nor 3.0, so a failed read can't pass for a result.
        float value = -1.0f;
        EXPECT_TRUE(globals->getParameterValue(id, 0, quarra::ESPVT_FLOAT, &value));
        return value;
    };
    PerformanceProfile& phone = GetPerformanceProfiles()[0];

    // Post effects need render targets: without them the switch goes off again.
    const int32_t reapplied = DayTime::GetInstance()->GetReapplyCount();
    // The profile's JSON doesn't set useRenderTarget, so the edit is accepted and then taken back,
    // and the day time is not applied again.
    EXPECT_TRUE(page->setBool("usePostEffects", true));
    EXPECT_FALSE(phone.usePostEffects);
    EXPECT_EQ(DayTime::GetInstance()->GetReapplyCount(), reapplied);
    // Written to the profile directly and not through the page, so that the effects of that entry
    // don't run here.
    phone.useRenderTarget = true;
    EXPECT_TRUE(page->setBool("usePostEffects", true));
    EXPECT_TRUE(phone.usePostEffects);
    // The ground specular factor is 1.5 with post effects and 3.0 without. The shader parameter
    // and the value kept by the game must agree.
    EXPECT_EQ(groundSpec(), 1.5f);
    EXPECT_EQ(GetGroundSpecFactor(), 1.5f);
    // Exactly one more than at the start, so the refused edit above didn't count.
    EXPECT_EQ(DayTime::GetInstance()->GetReapplyCount(), reapplied + 1);
    EXPECT_TRUE(page->setBool("usePostEffects", false));
    EXPECT_EQ(groundSpec(), 3.0f);

    // The render targets the field asks for need a driver that makes them (RenderTargetsGL).

    // Car and water shaders.
    EXPECT_TRUE(page->setBool("useHDCarShaders", true));
    EXPECT_TRUE(Application::IsSettingsChangeRequested());
    const int32_t water = GetWaterTweakApplications();
    EXPECT_TRUE(page->setBool("useHDWaterShaders", true));
    EXPECT_EQ(GetWaterTweakApplications(), water + 1);

    // The streaming radii follow the effective far distance the in-game state keeps (process
    // wide: computed here from this profile), not the value just written, until the next
    // computation takes that up.
    UpdateRenderDistances();
    EXPECT_TRUE(page->setInt("farPlaneHighResDist", 9000));
    // Still worked out from 8000: plus 2000 gives 10000, plus 7000 gives 15000. The outer offset
    // is 7000 here, against 6000 when a table is loaded.
    EXPECT_EQ(phone.streamingRadiusInner, 10000);
    EXPECT_EQ(phone.streamingRadiusOuter, 15000);
    UpdateRenderDistances();
    // Writing the same 9000 again is enough to run the effect, which now finds 9000 as the
    // effective distance and gives 11000 and 16000.
    EXPECT_TRUE(page->setInt("farPlaneHighResDist", 9000));
    EXPECT_EQ(phone.streamingRadiusInner, 11000);
    EXPECT_EQ(phone.streamingRadiusOuter, 16000);
}

TEST(PerfTweakRegistry, ThePageIsRegisteredAndMadeByTheRegistry) {
    // This test has no fixture, so it clears the profiles itself. Without a table the page binds
    // to the built-in default.
    ResetPerformanceProfiles();
    // The page must not exist before CreateAll, or the checks below would prove nothing about who
    // made it.
    ASSERT_EQ(TweakRegistry::GetPage("PerfTweak"), nullptr);
    TweakRegistry::CreateAll(nullptr);
    quarra::Tweakable* page = TweakRegistry::GetPage("PerfTweak");
    ASSERT_NE(page, nullptr);
    // The registry knows the page as "PerfTweak", while Tweakable finds the same object under its
    // own name, "Perf".
    EXPECT_EQ(page, quarra::Tweakable::find("Perf"));
    EXPECT_EQ(page->getInt("profile"), -1) << "the built-in default is current";
    EXPECT_EQ(page->getBinding("maxSpawn"), &GetPerformanceProfile()->maxSpawn);
    // Ends the life of the page, so the pointer above must not be used after this. Both lookups
    // have to forget it.
    TweakRegistry::DestroyAll();
    EXPECT_EQ(TweakRegistry::GetPage("PerfTweak"), nullptr);
    EXPECT_EQ(quarra::Tweakable::find("Perf"), nullptr);
}

} // namespace
