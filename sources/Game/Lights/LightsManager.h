#pragma once
// The city's light zones: for each zone a table of keys over the 24 hours of the day holding the
// sun and moon light colours, the ambient colour, the lightmap tint, the bloom settings, the
// characters' specular values, the sky and fog colours and the cube-map reflection. The day and
// night cycle evaluates the zone in force at the time of day; environment zones and scripts
// select zones by name.
//
// The zones are read once from "./LightZones.lzl" (one zone file name a line) and the binary
// zone files it names, and live until the process ends. Game thread only.
#include "quarra/core/Color.h"

#include <cstdint>
#include <string>
#include <vector>

// Specular values of the characters and of the camera specular highlight.
struct CharacterSpecRecord {
    float characterSpecFactor = 0.7f;
    float characterGlossiness = 4.0f;
    quarra::color cameraSpecColor{255, 255, 255, 255};
    float cameraSpecFactor = 0.5f;
    float cameraSpecGlossiness = 2.0f;
    // Degrees added to the horizontal and the vertical angle of the camera specular direction.
    float cameraSpecYawOffset = 0.0f;
    float cameraSpecPitchOffset = 0.0f;
};

// The sky box's colours; colour 10 is the fog colour, the two floats the fog range.
struct SkyColorRecord {
    bool enabled = false;
    quarra::color colors[11];
    float fogStart = 15000.0f;
    float fogEnd = 90000.0f;
};

// The cube-map reflection's global parameters.
struct CubeMapRecord {
    bool enabled = false;
    quarra::color minRef{0, 0, 0, 255};
    quarra::color maxRef{255, 255, 255, 255};
    float fresnelPower = 1.0f;
    float glareFactor = 1.0f;
};

// One light of a key (entry 0 the sun, entry 1 the moon).
struct LightEntry {
    bool enabled = true;
    quarra::color diffuse;
    quarra::color specular;
    // The shader's "SpecColor".
    quarra::color specularColor;
    float extra[3] = {1.0f, 0.0f, 0.0f};
};

struct LightZoneKey {
    int32_t hour = 0;
    int64_t timeMs = 0;
    std::vector<LightEntry> lights;
    bool enabled = true;
    quarra::color ambient;
    // Tint red, green, blue and the lightmap boost.
    float lightmap[4] = {1.0f, 1.0f, 1.0f, 0.0f};
    float extraFactorGlare = 1.0f;
    float extraFactor = 1.0f;
    float bloomThresholdNormal[3] = {0.5f, 0.5f, 0.5f};
    float bloomThresholdGlare[3] = {0.2f, 0.2f, 0.2f};
    float bloomFactor[3] = {0.5f, 0.5f, 0.5f};
    float sceneFactor[3] = {1.0f, 1.0f, 1.0f};
    SkyColorRecord sky;
    CubeMapRecord cubeMap;
    CharacterSpecRecord characterSpec;
};

// Per channel (int)(a + w (b - a)) in floats.
quarra::color LerpColor(const quarra::color& a, const quarra::color& b, float w);

class LightZone {
public:
    std::string name;
    // Every evaluator takes the governing key's values as they are; the lighting keeps the sun
    // colours, glare and lightmap cross-fade off and the meshes use their two-light techniques.
    bool isStatic = false;
    std::vector<std::string> lightNames;
    std::vector<LightZoneKey> keys;

    // For all evaluators t is the millisecond of the day and key a key index to use as it is,
    // or -1 (or any index outside the keys) to choose by time.
    //
    // The ambient colour, the lightmap (four values), the ten post-effect values (extra factor,
    // bloom threshold, bloom factor, scene factor; the glare factor blends the normal values
    // towards the glare ones) and the character record. Without a usable key the lightmap's
    // fourth value and the character record stay as they were.
    void EvaluateKey(int64_t t, quarra::color* ambient, float lightmap[4], float postEffects[10], CharacterSpecRecord* spec,
                     float glare, int32_t key) const;
    // Light entry `entry`'s three colours and three floats; an entry outside the light names
    // writes nothing.
    void EvaluateLight(int32_t entry, int64_t t, quarra::color* diffuse, quarra::color* specular,
                       quarra::color* specularColor, float extra[3], int32_t key) const;
    void EvaluateSky(int64_t t, SkyColorRecord* out, int32_t key) const;
    void EvaluateCubeMap(int64_t t, CubeMapRecord* out, int32_t key) const;

    // Reads a zone from the bytes of its file (version, static flag, keys, name, light names).
    // A file that runs short keeps the keys read whole before its end and nothing after them
    // (false, a log line naming `fileName`); no count reserves more than the bytes left hold.
    bool Read(const uint8_t* data, size_t size, const char* fileName);
};

class LightsManager {
public:
    // The manager, made and loaded on the first call.
    static LightsManager* GetInstance();

    // An empty manager; Load fills it.
    LightsManager() = default;
    // Reads the list file and every zone file it names. A missing list gives no zones, a
    // missing zone file an empty zone.
    void Load();
    // The first zone of that name, or null.
    LightZone* FindZone(const std::string& name);

    std::vector<LightZone> zones;

    static constexpr const char* kListFile = "./LightZones.lzl";
};
