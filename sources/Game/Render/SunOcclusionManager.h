#pragma once
// How much sun reaches a point of the city: boxes covered by regular grids of one-bit samples (1
// where the sun reaches, 0 where it is blocked), one grid per sample set, the sets following the
// sun through the day. Read from "sunOcclusion.soc" when the city loads; level objects ask for
// their factor, the day cycle picks the set, and a change of set cross-fades over one second.
// Points away from every volume fade to the file's default factor over the last 100 of 500 units.
//
// One per process; game thread only.
#include "quarra/core/Vector.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct SunOcclusionVolume {
    std::vector<uint8_t> samples;
    quarra::vector3d boxMin, boxMax;
    // Distance between samples; 0: one sample per set.
    float cellSize = 0.0f;
    int32_t nx = 1, ny = 1, nz = 1;
    int32_t sampleCount = 1;
    int32_t id = 0;
    int32_t setCount = 1;

    bool Contains(const quarra::vector3d& p) const;
    // The squared distance from the point to the box (0 inside).
    float DistanceSQ(const quarra::vector3d& p) const;
    // The sample's bit (0 or 1); sample indices clamped into the grid.
    float Bit(int32_t x, int32_t y, int32_t z, int32_t set) const;
    // The trilinear blend of the eight samples round the point (the lower corner's alone with
    // "fast sun occlusion").
    float Sample(const quarra::vector3d& p, int32_t set) const;
};

class SunOcclusionManager {
public:
    static SunOcclusionManager* GetInstance();

    // Reads the volumes of the file (the old ones go first). A file that cannot be read, has
    // another magic or a version below 1 leaves none; a volume whose grid overflows or whose
    // bits run past the file ends the reading there (a log line), the volumes before it kept.
    void Load(const std::string& file);
    // The volumes go; the default factor is 1 again and no fade runs.
    void Clear();

    // The active set; a change starts the one-second cross-fade from the previous one.
    void SetCurrentSet(int32_t set);
    void UpdateFade(int32_t dtMs);

    // The sun factor at the point, with the caller's cached volume and its distance to the
    // point (a new search when there is no volume cached or `search` is set); set -1: the
    // current one.
    float GetPoint(const quarra::vector3d& p, SunOcclusionVolume** cache, float* distance, bool search, int32_t set);
    // The volume containing the point (the cached one first), else the nearest, with its
    // distance; null and 100000 without volumes.
    SunOcclusionVolume* FindVolume(const quarra::vector3d& p, float* distance, SunOcclusionVolume* cache);

    // The level objects' lookup: the factor kept with the object is answered until `recompute`
    // (or the first call) asks for a new search. `set` -1: the current set; `notPlayer` is false
    // for the player and the player's vehicle (counted).
    float Lookup(const quarra::vector3d& position, void*& cell, float& value, bool recompute, int32_t set, bool notPlayer);
    // The frame: the set cross-fade advances by the elapsed milliseconds (the frame's order
    // records "SunOcclusionManager::Update <ms>").
    void Update(int32_t ms);

    const std::vector<std::unique_ptr<SunOcclusionVolume>>& GetVolumes() const { return volumes_; }

    float defaultFactor = 1.0f;
    float fadeDistance = 500.0f;
    int32_t currentSet = 0;
    int32_t previousSet = 0;
    int32_t fadeRemainingMs = 0;
    float fadeFraction = 0.0f;
    int32_t version = 0;
    // Lookups, the ones that searched again, the player's, and the volume scans of FindVolume.
    int32_t lookups = 0;
    int32_t recomputes = 0;
    int32_t playerLookups = 0;
    int32_t searches = 0;
    // No volumes, the default factor 1, no fade, counts 0.
    void Reset();

private:
    SunOcclusionManager() = default;
    std::vector<std::unique_ptr<SunOcclusionVolume>> volumes_;
};

// The "Optims" page's "fast sun occlusion": the nearest lower sample instead of the blend.
extern bool gFastSunOcclusion;
