#pragma once
// The gearbox table all vehicle kinds share, indexed by the spawn record's gearbox index: per
// box its gear count, how long a shift holds the engine sound, the two engine-value curves,
// the road-speed fractions at which each gear shifts up (none for a box that never shifts),
// the drive-force curve and the lower limit of the drive step's band ratio.
#include <cstdint>

struct GearboxEntry {
    int32_t gearCount;
    int32_t shiftMs;
    const float* curveA;
    const float* curveB;
    const float* upShift;   // null: one gear, never shifts
    const float* drive;
    float driveFloor;
};

constexpr int32_t kGearboxCount = 15;
// The one-gear box with a flat curve that a vehicle falls back to when its index is unusable.
constexpr int32_t kFallbackGearbox = 13;

// The entry of the index, or null outside 0 to 14 (records may hold -1).
const GearboxEntry* GetGearbox(int32_t index);
// The entry of the index or, outside the table, the fallback box; the first fallback for a
// vehicle logs a line naming it and the index, and sets `warned`, which the vehicle keeps so
// that its drive, gear and sound steps log it once.
const GearboxEntry& GearboxOrFallback(int32_t index, const char* vehicleName, bool& warned);
