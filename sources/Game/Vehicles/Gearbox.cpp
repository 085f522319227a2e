/*
 * Holds the constant gearbox table and hands out entries by index. GetGearbox answers an index
 * outside the table with null, and GearboxOrFallback builds on it to give its callers a usable
 * entry in every case. The entries point into constant arrays that live as long as the program, so
 * callers may keep the pointers and never free them.
 */
#include "Game/Vehicles/Gearbox.h"

#include "kzf/console/Console.h"

namespace {

// Curve A, curve B, up-shift fractions and drive curve of each box, in table order.
constexpr float kA0[] = {0.2f, 0.4f, 0.41f, 0.39f, 0.43f}, kB0[] = {0.9f, 0.7f, 0.66f, 0.64f, 0.7f},
                kU0[] = {0.38f, 0.6f, 0.87f, 0.93f, 1.0f}, kD0[] = {1.4f, 1.0f, 0.8f, 0.23f, 0.15f};
constexpr float kA1[] = {0.17f, 0.4f, 0.38f, 0.42f, 0.27f}, kB1[] = {1.1f, 0.92f, 0.75f, 0.76f, 0.8f},
                kU1[] = {0.4f, 0.7f, 0.87f, 0.94f, 1.0f}, kD1[] = {1.3f, 0.76f, 0.47f, 0.11f, 0.09f};
// This is the only box with six gears, so each of its four arrays has six values.
constexpr float kA2[] = {0.26f, 0.4f, 0.42f, 0.39f, 0.47f, 0.48f}, kB2[] = {1.15f, 1.03f, 0.9f, 0.9f, 0.9f, 1.0f},
                kU2[] = {0.37f, 0.69f, 0.83f, 0.9f, 0.95f, 1.0f}, kD2[] = {1.0f, 1.0f, 0.55f, 0.11f, 0.11f, 0.08f};
constexpr float kA3[] = {0.02f, 0.62f, 0.58f, 0.66f, 0.55f}, kB3[] = {1.38f, 1.2f, 1.15f, 1.0f, 1.0f},
                kU3[] = {0.58f, 0.86f, 0.93f, 0.96f, 1.0f}, kD3[] = {2.1f, 1.3f, 0.5f, 0.13f, 0.08f};
constexpr float kA4[] = {0.04f, 0.4f, 0.41f, 0.39f, 0.43f}, kB4[] = {0.95f, 0.8f, 0.69f, 0.64f, 0.7f},
                kU4[] = {0.58f, 0.86f, 0.93f, 0.96f, 1.0f}, kD4[] = {2.1f, 1.3f, 0.4f, 0.1f, 0.08f};
constexpr float kA5[] = {0.08f, 0.4f, 0.41f, 0.35f, 0.34f}, kB5[] = {0.83f, 0.7f, 0.58f, 0.6f, 0.6f},
                kU5[] = {0.57f, 0.82f, 0.91f, 0.95f, 1.0f}, kD5[] = {2.2f, 1.4f, 0.56f, 0.13f, 0.08f};
constexpr float kA6[] = {0.04f, 0.27f, 0.3f, 0.1f, 0.29f}, kB6[] = {0.74f, 0.63f, 0.53f, 0.52f, 0.7f},
                kU6[] = {0.34f, 0.51f, 0.7f, 0.85f, 1.0f}, kD6[] = {1.6f, 0.85f, 0.53f, 0.3f, 0.15f};
constexpr float kA7[] = {0.04f, 0.42f, 0.43f, 0.44f, 0.45f}, kB7[] = {1.45f, 1.44f, 1.43f, 1.42f, 1.41f},
                kU7[] = {0.4f, 0.6f, 0.775f, 0.9f, 1.0f}, kD7[] = {1.6f, 0.9f, 0.5f, 0.3f, 0.15f};
constexpr float kA8[] = {0.04f, 0.47f, 0.51f, 0.45f}, kB8[] = {1.3f, 1.0f, 0.9f, 1.0f},
                kU8[] = {0.41f, 0.65f, 0.85f, 1.0f}, kD8[] = {1.8f, 1.1f, 0.73f, 0.34f};
constexpr float kA9[] = {0.04f}, kB9[] = {1.0f}, kU9[] = {1.0f}, kD9[] = {2.4f};
// There is no up-shift array here; the table holds null for it, and a reader has to test for that
// before indexing.
constexpr float kA10[] = {0.28f}, kB10[] = {1.0f}, kD10[] = {1.0f};
constexpr float kA11[] = {0.28f, 0.7f, 0.7f}, kB11[] = {2.0f, 2.0f, 2.0f}, kU11[] = {0.34f, 0.65f, 1.0f},
                kD11[] = {1.5f, 1.3f, 0.9f};
constexpr float kA12[] = {0.12f, 0.5f, 0.46f, 0.47f}, kB12[] = {1.1f, 0.96f, 0.9f, 1.0f},
                kU12[] = {0.59f, 0.8f, 0.92f, 1.0f}, kD12[] = {0.9f, 0.4f, 0.15f, 0.025f};
constexpr float kA13[] = {0.0f}, kB13[] = {1.0f}, kD13[] = {1.0f};
constexpr float kA14[] = {0.0f}, kB14[] = {0.93f}, kD14[] = {1.25f};

// The pointers carry no length, so the gear count that opens each entry must match the size of its
// arrays; a larger count would read past their ends. In each up-shift array the fractions rise and
// end at 1.0. In box 8, half of the road speed lies past the first gear's 0.41 but below the
// second's 0.65.
constexpr GearboxEntry kGearboxes[kGearboxCount] = {
    {5, 150, kA0, kB0, kU0, kD0, 0.0f},      {5, 130, kA1, kB1, kU1, kD1, 0.0f},
    {6, 250, kA2, kB2, kU2, kD2, 0.0f},      {5, 150, kA3, kB3, kU3, kD3, 0.0f},
    {5, 100, kA4, kB4, kU4, kD4, 0.0f},      {5, 150, kA5, kB5, kU5, kD5, 0.0f},
    {5, 300, kA6, kB6, kU6, kD6, 0.0f},      {5, 300, kA7, kB7, kU7, kD7, 0.0f},
    {4, 300, kA8, kB8, kU8, kD8, 0.0f},      {1, 300, kA9, kB9, kU9, kD9, 0.0f},
    {1, 500, kA10, kB10, nullptr, kD10, 0.0f}, {3, 500, kA11, kB11, kU11, kD11, 0.0f},
    {4, 150, kA12, kB12, kU12, kD12, 0.0f},  {1, 500, kA13, kB13, nullptr, kD13, 0.0f},
    {1, 500, kA14, kB14, nullptr, kD14, 1.0f},
};

} // namespace

// Both ends are tested because the index is signed: -1 and 15 give null, 14 the last entry.
const GearboxEntry* GetGearbox(int32_t index) {
    return index >= 0 && index < kGearboxCount ? &kGearboxes[index] : nullptr;
}

// The caller owns the flag and has to pass the same one each time; a fresh false would log again
// on every call. A valid index returns before the flag is looked at.
const GearboxEntry& GearboxOrFallback(int32_t index, const char* vehicleName, bool& warned) {
    if (const GearboxEntry* entry = GetGearbox(index)) return *entry;
    if (!warned) {
        kzf::Println("%s: gearbox %d is not in the table; gearbox %d is used", vehicleName ? vehicleName : "vehicle",
                     int(index), int(kFallbackGearbox));
        warned = true;
    }
    // The fallback index is a constant inside the table, so no further test is needed.
    return kGearboxes[kFallbackGearbox];
}
