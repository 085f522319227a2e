#pragma once
// The program's start in a vehicle (--start-in) and the drive's reports in the log: once, at the
// first frame with a player, the player is put at the wheel of the nearest free vehicle of the
// kind asked and its handler takes the controls at once; while the player drives, where the
// vehicle is and how fast, twice a second. The
// keys and the HUD drive the vehicle through the control modes and the control handlers. Game
// thread only; nothing is allocated per frame.
#include <cstdint>

class Player;
class Vehicle;

class VehicleControls {
public:
    static VehicleControls* GetInstance();

    // The kind of vehicle the player is put into at the start (--start-in; 0: none).
    void SetStartKind(int32_t kind) { startKind_ = kind; }
    int32_t GetStartKind() const { return startKind_; }
    // The metatype kind of a --start-in name ("car", "bike", "boat", "helicopter", "airplane",
    // "jetpack", or the kind's number); 0 for anything else.
    static int32_t KindOfName(const char* name);
    // The active vehicle of that kind nearest the player, with no driver; null when none.
    static Vehicle* NearestOfKind(const Player* player, int32_t kind);

    // One frame: the start seat first (once), then, with the player at the wheel, the report.
    // Nothing without a player.
    void Update(Player* player, float seconds);
    void Reset();

    // How often (seconds) the log tells where the driven vehicle is.
    static constexpr float kReportPeriod = 0.5f;

private:
    int32_t startKind_ = 0;
    float reportClock_ = 0.0f;
};
