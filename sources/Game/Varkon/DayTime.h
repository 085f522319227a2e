#pragma once
// STAND-IN: the day and night cycle as the performance tweak page meets it: reapplying its
// settings when post effects are switched. The cycle itself (clock, phases, lighting, tweak
// page) replaces this file.
#include <cstdint>

class DayTime {
public:
    static DayTime* GetInstance();
    // Whether GetInstance made the object.
    static bool Exists();

    // Writes the cycle's current lighting settings to the shaders again (here: counted).
    void ReapplySettings();
    int32_t GetReapplyCount() const { return reapplied_; }

private:
    DayTime() = default;

    int32_t reapplied_ = 0;
};
