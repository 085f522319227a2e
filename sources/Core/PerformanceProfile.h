#pragma once
// Device performance profiles: one record of tuning values per class of device (render
// distances, spawn limits, streaming radii, texture detail, shader quality, fades, feature
// switches), loaded from "_packRes/PhonePerformanceProfiles.gmap" at start-up. One of them is
// chosen from the graphics driver's strings and the screen, and is read wherever a tuning value
// is needed. Game thread only.
#include <cstdint>
#include <string>
#include <vector>

class TableReader;

// A level-of-detail distance override that the game-object manager applies over its LOD table.
struct LodOverride {
    std::string name;
    std::vector<float> firstDistances;
    std::vector<float> secondDistances;
};

// The texture factory skips levels mip levels of a texture whose name contains pattern.
struct MipMapSkipRule {
    std::string pattern;
    int32_t levels = 0;
};

// The fields in file order.
struct PerformanceProfile {
    int32_t civilianDespawnRadius = 0;
    std::string profileName;
    bool enableStreamingClearOnSuspend = false;
    int32_t worldBufferKb = 0;
    int32_t farPlaneHighResDist = 0;
    int32_t farPlaneLowResDist = 0;
    float frameBufferScale = 0.0f;
    int32_t hiResAlphaMipMapToSkip = 0;
    int32_t hiResMipMapToSkip = 0;
    float hudSpriteScale = 0.0f;
    int32_t loResMipMapToSkip = 0;
    std::vector<LodOverride> lodOverrides;
    int32_t maxFemalePedestrianPreloadedInstances = 0;
    int32_t maxMalePedestrianPreloadedInstances = 0;
    int32_t maxSpawn = 0;
    int32_t maxSpawnCivilians = 0;
    int32_t maxSpawnParkedVehicles = 0;
    int32_t maxSpawnVehicles = 0;
    int32_t maxVehicleInstances = 0;
    int32_t reserved1 = 0;
    int32_t minFemalePedestrianPreloadedInstances = 0;
    int32_t minMalePedestrianPreloadedInstances = 0;
    // Text fragments searched for in the driver's version and renderer strings.
    std::vector<std::string> deviceTags;
    float npcAnimationSkipDistance = 0.0f;
    int32_t npcUpdatesPerFrame = 0;
    int32_t reserved2 = 0;
    std::string platform;
    // 2 full, 1 mid, 0 low shader pack.
    int32_t shaderQuality = 0;
    int32_t snipingViewRangeMod = 0;
    float streamingLookAheadFactor = 0.0f;
    // Derived at load: farPlaneHighResDist + 2000.
    int32_t streamingRadiusInner = 0;
    float streamingReduxMinRadiusFactor = 0.0f;
    int32_t streamingReduxSpeed1 = 0;
    int32_t streamingReduxSpeed2 = 0;
    // Derived at load: farPlaneHighResDist + 6000.
    int32_t streamingRadiusOuter = 0;
    int32_t streamingTexMemThreshold1 = 0;
    int32_t streamingTexMemThreshold2 = 0;
    std::vector<MipMapSkipRule> textureMipMapToSkipRules;
    int32_t textureMipMapToSkipDefault = 0;
    float transparentFadeDist1 = 0.0f;
    float transparentFadeDist2 = 0.0f;
    bool useBillboardOptim = false;
    bool useHDCarShaders = false;
    bool useHDWaterShaders = false;
    bool useLowMemFolder = false;
    bool reserved3 = false;
    bool usePostEffects = false;
    bool useRenderTarget = false;
    bool useWaterFade = false;
    bool usePackArchives = false;
    int32_t vehicleDespawnRadius = 0;
    float waterFadeRange = 0.0f;
    float waveFadeDist1 = 0.0f;
    float waveFadeDist2 = 0.0f;
    // STAND-IN, not read from the profile file: whether the world's batch meshes write changed
    // geometry through a mapping of the streaming buffer (else through sub-data uploads).
    bool streamingBufferMapping = false;

    // The fewest bytes a profile takes in the file (without its key): empty strings and lists.
    static constexpr int32_t kMinEncodedBytes = 186;

    // Reads the fields in file order (the key in front is the caller's).
    void Read(TableReader& reader);
    // Post effects need render targets; the streaming radii follow the high-resolution far
    // distance.
    void Derive();
};

// What the profile choice looks at.
struct PerformanceDeviceInfo {
    std::string vendor;
    std::string version;
    std::string renderer;
    int32_t width = 0;
    int32_t height = 0;
    uint64_t physicalMemory = 0;
};

// Loads the table (int32 count, then per profile an int32 key, dropped, and the fields).
// A missing file prints "%s not found" and returns false, leaving the table as it was.
bool LoadPerformanceProfiles(const char* path);
// Reads a table from a reader that is already open (the loader's work, for callers with their
// own bytes).
void ReadPerformanceProfiles(TableReader& reader);

// With an index of 0 or more makes that profile current (an index outside the table is
// ignored, logged); with a negative one chooses from the device (ReadPerformanceDeviceInfo).
void ChoosePerformanceProfile(int32_t index);
// The choice from a device description: the index it makes current (-1 with an empty table).
int32_t ChoosePerformanceProfileFor(const PerformanceDeviceInfo& device);
// The graphics driver's strings of the context current on the calling thread (empty without
// one), the application's screen size and the physical memory of the machine.
PerformanceDeviceInfo ReadPerformanceDeviceInfo();
// The device tag the choice looks for first.
std::string PerformanceDeviceTag(const PerformanceDeviceInfo& device);

// The table in file order.
std::vector<PerformanceProfile>& GetPerformanceProfiles();
// The current profile, never null: until a table provides one, a built-in default (logged
// once). Written only by the choice and the performance tweak page.
PerformanceProfile* GetPerformanceProfile();
// The current profile's index in the table; -1 while the built-in default is current.
int32_t GetPerformanceProfileIndex();
// Drops the table and the choice (tests).
void ResetPerformanceProfiles();
