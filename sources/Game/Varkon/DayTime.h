#pragma once
// STAND-IN: the day and night cycle as the performance tweak page and the level objects meet
// it: reapplying its settings when post effects are switched, and the minimum sun-occlusion
// factor below which no object's factor falls (0 here unless set). The cycle itself (clock,
// phases, lighting, tweak page) replaces this file.
#include <cstdint>

class DayTime {
public:
    static DayTime* GetInstance();
    // Whether GetInstance made the object.
    static bool Exists();

    // Writes the cycle's current lighting settings to the shaders again (here: counted).
    void ReapplySettings();
    int32_t GetReapplyCount() const { return reapplied_; }

    // Advances the cycle by the elapsed milliseconds (recorded "DayTime::Update <ms>").
    void Update(double ms);

    // Set while a world preset of an enclosed area is active.
    bool areaFlag = false;

    // The hour of the game clock, 0 to 23 (noon unless set).
    int32_t GetHour() const { return hour_; }
    void SetHour(int32_t hour) { hour_ = hour; }

    float GetMinOcclusion() const { return minOcclusion_; }
    void SetMinOcclusion(float value) { minOcclusion_ = value; }

private:
    DayTime() = default;

    int32_t reapplied_ = 0;
    float minOcclusion_ = 0.0f;
    int32_t hour_ = 12;
};
