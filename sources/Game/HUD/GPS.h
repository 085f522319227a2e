#pragma once
// STAND-IN: the GPS route as the preferences meet it: switched on and off with the setting
// flag. The GPS itself (route, map references, drawing) replaces this file.
#include <cstdint>

class GPS {
public:
    static GPS* GetInstance();
    void Activate(int32_t setting);
    void Deactivate(int32_t setting);
    bool IsActive() const { return active_; }

private:
    GPS() = default;
    bool active_ = false;
};
