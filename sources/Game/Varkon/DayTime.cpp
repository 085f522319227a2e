// STAND-IN for the day and night cycle: see the header.
#include "Game/Varkon/DayTime.h"

#include "Core/Application.h"
#include "Core/StandInCalls.h"
#include "Game/Camera/CameraManager.h"

#include "quarra/video/IVideoDriver.h"

#include <atomic>
#include <string>

namespace {
std::atomic<bool> g_made{false};
}

DayTime* DayTime::GetInstance() {
    static DayTime instance;
    g_made.store(true, std::memory_order_release);
    return &instance;
}

bool DayTime::Exists() {
    return g_made.load(std::memory_order_acquire);
}

void DayTime::ReapplySettings() {
    ++reapplied_;
}

void DayTime::Update(double ms) {
    RecordStandInCall("DayTime::Update " + std::to_string(ms));
    if (quarra::IVideoDriver* driver = Application::GetVideoDriver())
        charactershading::ApplyDayShading(driver->getGlobalMaterialParameterManager(), shading,
                                          CameraManager::GetInstance()->GetDirection());
}

namespace {
int32_t Wrap(int32_t value, int32_t range) {
    const int32_t r = value % range;
    return r < 0 ? r + range : r;
}
} // namespace

void DayTime::SetTime(int32_t hour, int32_t minute) {
    hour_ = Wrap(hour, 24);
    minute_ = Wrap(minute, 60);
}

void DayTime::Sleep() {
    hour_ = Wrap(hour_ + kSleepHours, 24);
    RecordStandInCall("DayTime::Sleep");
}

void DayTime::SetLightZone(const std::string& zone, int32_t value) {
    lightZones_[zone] = value;
    RecordStandInCall("DayTime::SetLightZone " + zone + " " + std::to_string(value));
}

int32_t DayTime::GetLightZone(const std::string& zone) const {
    const auto it = lightZones_.find(zone);
    return it == lightZones_.end() ? 0 : it->second;
}
