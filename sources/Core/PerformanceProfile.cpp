/*
 * Holds the table of device profiles and the index of the one in force. A load replaces the table
 * and derives the dependent fields; a choice, by index or by matching the device against names and
 * tags, then just moves the index. Readers go through GetPerformanceProfile, which falls back to a
 * built-in record while the index names no element. Loading chooses nothing by itself, so a choice
 * has to follow the load before table values take effect. The returned pointers reach into the
 * vector, so they must be fetched again after a load, a reset or a new choice.
 */
#include "Core/PerformanceProfile.h"

#include "IO/DataStream/TableReader.h"

#include "kzf/app/App.h"
#include "kzf/console/Console.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <sys/sysinfo.h>

namespace {

std::vector<PerformanceProfile> g_profiles;
// Either -1 or an index into g_profiles; the getters check the range again before using it.
int32_t g_current = -1;

// What the game runs with while no table has provided a profile: the mid-range settings of a
// device with render targets off, so that every reader finds sane values.
PerformanceProfile makeDefaultProfile() {
    PerformanceProfile p;
    p.civilianDespawnRadius = 6000;
    p.profileName = "default";
    p.worldBufferKb = 16384;
    p.farPlaneHighResDist = 10000;
    p.farPlaneLowResDist = 30000;
    p.frameBufferScale = 1.0f;
    p.hudSpriteScale = 1.0f;
    p.maxFemalePedestrianPreloadedInstances = 4;
    p.maxMalePedestrianPreloadedInstances = 4;
    p.maxSpawn = 30;
    p.maxSpawnCivilians = 15;
    p.maxSpawnParkedVehicles = 8;
    p.maxSpawnVehicles = 8;
    p.maxVehicleInstances = 16;
    p.minFemalePedestrianPreloadedInstances = 2;
    p.minMalePedestrianPreloadedInstances = 2;
    p.deviceTags = {"DEFAULT"};
    p.npcAnimationSkipDistance = 30.0f;
    p.npcUpdatesPerFrame = 4;
    p.platform = "linux";
    p.shaderQuality = 2;
    p.streamingLookAheadFactor = 1.0f;
    p.streamingReduxMinRadiusFactor = 0.5f;
    p.streamingReduxSpeed1 = 10;
    p.streamingReduxSpeed2 = 20;
    p.streamingTexMemThreshold1 = 48;
    p.streamingTexMemThreshold2 = 56;
    p.transparentFadeDist1 = 0.5f;
    p.transparentFadeDist2 = 0.9f;
    p.useBillboardOptim = true;
    p.useWaterFade = true;
    p.vehicleDespawnRadius = 8000;
    p.waterFadeRange = 0.5f;
    p.waveFadeDist1 = 0.5f;
    p.waveFadeDist2 = 0.9f;
    // Fills the two streaming radii, which are not set above: 10000 gives 12000 and 16000.
    p.Derive();
    return p;
}

PerformanceProfile& defaultProfile() {
    // Built on first use and then kept at one address, so tweak entries bound to it stay valid
    // even when a reset assigns new contents.
    static PerformanceProfile profile = makeDefaultProfile();
    return profile;
}

bool g_defaultLogged = false;

void readLodOverride(TableReader& r, LodOverride& o) {
    r.ReadString(o.name);
    ReadFloatList(r, o.firstDistances);
    ReadFloatList(r, o.secondDistances);
}

void readSkipRule(TableReader& r, MipMapSkipRule& rule) {
    r.ReadString(rule.pattern);
    rule.levels = r.ReadInt();
}

// Case matters, and an empty piece is found in any text.
bool contains(const std::string& text, const std::string& piece) {
    return text.find(piece) != std::string::npos;
}

} // namespace

// The calls are the file format: values carry no names, so a call moved, added or dropped shifts
// everything after it. The 44 numbers, string lengths and list counts at four bytes and the 10
// bools at one make 176 + 10 = 186, the value of kMinEncodedBytes, which has to follow any change
// here.
void PerformanceProfile::Read(TableReader& r) {
    civilianDespawnRadius = r.ReadInt();
    r.ReadString(profileName);
    enableStreamingClearOnSuspend = r.ReadBool();
    worldBufferKb = r.ReadInt();
    farPlaneHighResDist = r.ReadInt();
    farPlaneLowResDist = r.ReadInt();
    frameBufferScale = r.ReadFloat();
    hiResAlphaMipMapToSkip = r.ReadInt();
    hiResMipMapToSkip = r.ReadInt();
    hudSpriteScale = r.ReadFloat();
    loResMipMapToSkip = r.ReadInt();
    ReadTableList(r, lodOverrides, readLodOverride, 12);
    maxFemalePedestrianPreloadedInstances = r.ReadInt();
    maxMalePedestrianPreloadedInstances = r.ReadInt();
    maxSpawn = r.ReadInt();
    maxSpawnCivilians = r.ReadInt();
    maxSpawnParkedVehicles = r.ReadInt();
    maxSpawnVehicles = r.ReadInt();
    maxVehicleInstances = r.ReadInt();
    reserved1 = r.ReadInt();
    minFemalePedestrianPreloadedInstances = r.ReadInt();
    minMalePedestrianPreloadedInstances = r.ReadInt();
    ReadStringList(r, deviceTags);
    npcAnimationSkipDistance = r.ReadFloat();
    npcUpdatesPerFrame = r.ReadInt();
    reserved2 = r.ReadInt();
    r.ReadString(platform);
    shaderQuality = r.ReadInt();
    snipingViewRangeMod = r.ReadInt();
    streamingLookAheadFactor = r.ReadFloat();
    // This radius and the outer one below are replaced by Derive after the load, but must still be
    // read to keep the reader in step.
    streamingRadiusInner = r.ReadInt();
    streamingReduxMinRadiusFactor = r.ReadFloat();
    streamingReduxSpeed1 = r.ReadInt();
    streamingReduxSpeed2 = r.ReadInt();
    streamingRadiusOuter = r.ReadInt();
    streamingTexMemThreshold1 = r.ReadInt();
    streamingTexMemThreshold2 = r.ReadInt();
    ReadTableList(r, textureMipMapToSkipRules, readSkipRule, 8);
    textureMipMapToSkipDefault = r.ReadInt();
    transparentFadeDist1 = r.ReadFloat();
    transparentFadeDist2 = r.ReadFloat();
    useBillboardOptim = r.ReadBool();
    useHDCarShaders = r.ReadBool();
    useHDWaterShaders = r.ReadBool();
    useLowMemFolder = r.ReadBool();
    reserved3 = r.ReadBool();
    usePostEffects = r.ReadBool();
    useRenderTarget = r.ReadBool();
    useWaterFade = r.ReadBool();
    usePackArchives = r.ReadBool();
    vehicleDespawnRadius = r.ReadInt();
    waterFadeRange = r.ReadFloat();
    waveFadeDist1 = r.ReadFloat();
    waveFadeDist2 = r.ReadFloat();
}

void PerformanceProfile::Derive() {
    // Runs after the whole record is read, because the file stores usePostEffects ahead of
    // useRenderTarget.
    if (usePostEffects && !useRenderTarget) usePostEffects = false;
    // Wrapping arithmetic: a damaged distance must not make the sum undefined.
    streamingRadiusInner = int32_t(uint32_t(farPlaneHighResDist) + 2000u);
    streamingRadiusOuter = int32_t(uint32_t(farPlaneHighResDist) + 6000u);
}

void ReadPerformanceProfiles(TableReader& reader) {
    ReadKeyedTableList(reader, g_profiles, [](TableReader& r, PerformanceProfile& p) { p.Read(r); },
                       PerformanceProfile::kMinEncodedBytes);
    // Derived once the list is complete, so no reader sees the radii as they stood in the file.
    for (PerformanceProfile& p : g_profiles) p.Derive();
    // An index that still fits survives a reload and then names whatever record now stands at that
    // position; one past the end falls back to the built-in default.
    if (g_current >= int32_t(g_profiles.size())) g_current = -1;
}

bool LoadPerformanceProfiles(const char* path) {
    TableReader reader(path, TableReader::Path::kWholeFile);
    // Leaving before the read keeps the previous table and choice.
    if (!reader.IsOpen()) {
        kzf::Println("%s not found", path ? path : "");
        return false;
    }
    ReadPerformanceProfiles(reader);
    return true;
}

std::vector<PerformanceProfile>& GetPerformanceProfiles() {
    return g_profiles;
}

PerformanceProfile* GetPerformanceProfile() {
    // The second test covers a table that became shorter or empty, since callers can reach the
    // vector through GetPerformanceProfiles.
    if (g_current >= 0 && g_current < int32_t(g_profiles.size())) return &g_profiles[size_t(g_current)];
    if (!g_defaultLogged) {
        g_defaultLogged = true;
        kzf::Println("no performance profile chosen: the built-in default profile is current");
    }
    return &defaultProfile();
}

int32_t GetPerformanceProfileIndex() {
    return g_current >= 0 && g_current < int32_t(g_profiles.size()) ? g_current : -1;
}

void ResetPerformanceProfiles() {
    g_profiles.clear();
    g_current = -1;
    // The tweak page may have edited the default in place, so clearing the table alone would not
    // bring back its first values.
    defaultProfile() = makeDefaultProfile();
}

std::string PerformanceDeviceTag(const PerformanceDeviceInfo& device) {
    // Sorting the two sides makes the match independent of orientation: 768 by 1024 and 1024 by
    // 768 both give "ipad1".
    const int32_t longSide = std::max(device.width, device.height);
    const int32_t shortSide = std::min(device.width, device.height);
    std::string tag = "ipad2";
    if (contains(device.version, "IMGSGX535")) {
        if (longSide == 1024 && shortSide == 768)
            tag = "ipad1";
        else if (longSide == 480 && shortSide == 320)
            tag = "iphone3gs";
        else if (longSide == 960 && shortSide == 640)
            tag = device.physicalMemory <= 268435456u ? "ipod4" : "iphone4";
    }
    // Tested last and without regard to the driver, so a side of 1136 overrides whatever tag was
    // set above.
    if (device.width == 1136 || device.height == 1136) tag = "iphone5";
    return tag;
}

int32_t ChoosePerformanceProfileFor(const PerformanceDeviceInfo& device) {
    kzf::ReportError("glVendor %s\n", device.vendor.c_str());
    kzf::ReportError("glVersion %s\n", device.version.c_str());
    kzf::ReportError("glRenderer %s\n", device.renderer.c_str());
    kzf::Println("width %d height %d", device.width, device.height);
    const std::string tag = PerformanceDeviceTag(device);

    kzf::Println("gPerfProfiles.size() %d", int(g_profiles.size()));
    // Returns before the fallback index 0 could be used on an empty vector.
    if (g_profiles.empty()) {
        kzf::Println("no performance profiles: the built-in default profile stays current");
        return -1;
    }
    int32_t found = -1;
    int32_t fallback = 0;
    // The first record in file order that matches by name or by tag wins, so an earlier tag match
    // beats a later record whose name equals the device tag.
    for (size_t i = 0; i < g_profiles.size() && found < 0; ++i) {
        const PerformanceProfile& p = g_profiles[i];
        kzf::Println("i %d %s", int(i), p.profileName.c_str());
        if (p.profileName == tag) {
            found = int32_t(i);
            break;
        }
        for (const std::string& t : p.deviceTags) {
            // Notes a fallback and keeps looking. If records 0 and 2 carry "DEFAULT" and nothing
            // matches, found stays -1 and record 2 is chosen, being the last one noted; without
            // such a tag it is record 0.
            if (contains("DEFAULT", t)) fallback = int32_t(i);
            if (contains(device.version, t) || contains(device.renderer, t)) {
                found = int32_t(i);
                // Leaves just the tag loop; the outer loop then stops on its own condition because
                // found is no longer negative.
                break;
            }
        }
    }
    const int32_t chosen = found >= 0 ? found : fallback;
    kzf::Println("idx1 %d", found);
    kzf::Println("idx2 %d", chosen);
    g_current = chosen;
    kzf::ReportError("chosen profile %d -> %s\n", chosen, g_profiles[size_t(chosen)].profileName.c_str());
    return chosen;
}

PerformanceDeviceInfo ReadPerformanceDeviceInfo() {
    PerformanceDeviceInfo device;
    // Without a current context glGetString answers null.
    auto text = [](GLenum name) {
        const GLubyte* s = glGetString(name);
        return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
    };
    device.vendor = text(GL_VENDOR);
    device.version = text(GL_VERSION);
    device.renderer = text(GL_RENDERER);
    // Without an application object the size stays 0 by 0, which matches none of the screen tests.
    if (kzf::App* app = kzf::App::GetInstance()) {
        int width = 0, height = 0;
        app->GetWindowSize(0, width, height);
        device.width = width;
        device.height = height;
    }
    struct sysinfo info {};
    // totalram counts units of mem_unit bytes, so 262144 units of 4096 make 1073741824. Both
    // factors are widened first, because the product can exceed 32 bits.
    if (sysinfo(&info) == 0) device.physicalMemory = uint64_t(info.totalram) * uint64_t(info.mem_unit ? info.mem_unit : 1);
    return device;
}

// Moves the index and nothing else; whoever switches profiles while the game runs has to apply the
// new values, as PerfTweak does.
void ChoosePerformanceProfile(int32_t index) {
    if (index < 0) {
        ChoosePerformanceProfileFor(ReadPerformanceDeviceInfo());
        return;
    }
    if (index >= int32_t(g_profiles.size())) {
        kzf::Println("performance profile %d ignored: the table holds %d", index, int(g_profiles.size()));
        return;
    }
    g_current = index;
}
