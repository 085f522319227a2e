#pragma once
// STAND-IN: the day and night cycle as the performance tweak page, the level objects and the
// scripts meet it: reapplying its settings when post effects are switched, the minimum
// sun-occlusion factor below which no object's factor falls (0 here unless set), the game clock
// (hour and minute, set, a night's sleep, the stop switch) and the light zones' values by name
// (set recorded "DayTime::SetLightZone <name> <value>", the sleep "DayTime::Sleep"). The cycle
// itself (phases, lighting, tweak page) replaces this file.
#include "Game/Varkon/CharacterShading.h"

#include <cstdint>
#include <map>
#include <string>

class DayTime {
public:
    static DayTime* GetInstance();
    // Whether GetInstance made the object.
    static bool Exists();

    // Writes the cycle's current lighting settings to the shaders again (here: counted).
    void ReapplySettings();
    int32_t GetReapplyCount() const { return reapplied_; }

    // Advances the cycle by the elapsed milliseconds (recorded "DayTime::Update <ms>") and
    // gives the shaders the current record's character and camera-specular values.
    void Update(double ms);
    // The current phase's shading values.
    charactershading::DayShading shading;

    // Set while a world preset of an enclosed area is active.
    bool areaFlag = false;

    // The hour of the game clock, 0 to 23 (noon unless set), and its minute, 0 to 59.
    int32_t GetHour() const { return hour_; }
    void SetHour(int32_t hour) { hour_ = hour; }
    int32_t GetMinute() const { return minute_; }
    // The clock at (hour mod 24) h (minute mod 60) min; negative values wrap the same way.
    void SetTime(int32_t hour, int32_t minute);
    // A night's sleep: the clock moves on eight hours (past midnight when it comes to it).
    void Sleep();
    static constexpr int32_t kSleepHours = 8;
    // While set the clock stands still.
    bool clockStopped = false;
    // The value a script gave the lights manager's zone of that name; 0 for a zone never set.
    void SetLightZone(const std::string& zone, int32_t value);
    int32_t GetLightZone(const std::string& zone) const;

    float GetMinOcclusion() const { return minOcclusion_; }
    void SetMinOcclusion(float value) { minOcclusion_ = value; }

private:
    DayTime() = default;

    int32_t reapplied_ = 0;
    float minOcclusion_ = 0.0f;
    int32_t hour_ = 12;
    int32_t minute_ = 0;
    std::map<std::string, int32_t> lightZones_;
};
