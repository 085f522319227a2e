#pragma once
// STAND-IN for the driving, flight and jetpack control handlers on a desktop: once a frame, while
// the current player sits in the driver's seat, the framework's keyboard feeds its vehicle
// through the operations those handlers use, and the follow camera swings round behind it.
//   driving (every kind but 7, 8 and 41): W or Up accelerates, S or Down brakes (and backs up
//       once stopped), A/D or Left/Right steer, Space is the handbrake, Shift the nitro;
//   flight (helicopters 7, aeroplanes 8): the arrows tilt (the tilt pair, clamped to +-1 as the
//       flight handler's tilt gives it), W climbs (throttle), S descends (brake), A/D turn; an
//       aeroplane takes the tilt's y as its pitch input, so Up raises its nose;
//   jetpack (41): W A S D or the arrows push the stick, its direction relative to the camera,
//       Space boosts (climbs).
// While the vehicle moves, the follow camera swings round behind it.
// E (the on-foot controls' key) gets in and out. The control handlers replace this file and
// feed the same operations from their sticks and buttons. Game thread only; nothing is allocated
// per frame.
#include <cstdint>

namespace kzf {
class InputDevice;
}
class Player;
class Vehicle;

class VehicleControls {
public:
    static VehicleControls* GetInstance();

    // What a key is to the vehicle.
    enum Input : int32_t { kForward, kBack, kLeft, kRight, kUp, kDown, kArrowLeft, kArrowRight, kHandbrake, kNitro, kInputCount };
    struct Binding {
        int32_t key;
        Input input;
    };
    static const Binding kKeys[];
    static const int32_t kKeyCount;

    // One frame of the keyboard as the vehicle's inputs.
    struct Inputs {
        // Throttle and brake, 0 or 1 (both held: the brake wins).
        float throttle = 0.0f;
        float brake = 0.0f;
        // Steering or turning: -1 left .. +1 right.
        float steer = 0.0f;
        // The arrows' tilt pair: x right, y back (towards the player); each within -1..1.
        float tilt[2] = {0.0f, 0.0f};
        bool handbrake = false;
        // Nitro pressed this frame.
        bool nitro = false;
        // The jetpack's stick: angle (radians, 0 away from the camera, positive to the left) and
        // amount (0: let go).
        float stickAngle = 0.0f;
        float stickAmount = 0.0f;
        // The jetpack's boost held.
        bool boost = false;
        // Any key asks something of the vehicle.
        bool Any() const {
            return throttle != 0.0f || brake != 0.0f || steer != 0.0f || tilt[0] != 0.0f || tilt[1] != 0.0f || handbrake ||
                   nitro || stickAmount != 0.0f || boost;
        }
    };
    // The keyboard's state as inputs for a vehicle of that metatype kind.
    static Inputs Read(const kzf::InputDevice* keyboard, int32_t kind);
    // The inputs to the vehicle the player drives: the driver's accelerate, brake and steering
    // operations, the nitro, the flight tilt, the jetpack's thrust and boost.
    static void Apply(Player* player, Vehicle* vehicle, const Inputs& inputs);

    // The kind of vehicle the player is put into at the start (--start-in; 0: none).
    void SetStartKind(int32_t kind) { startKind_ = kind; }
    int32_t GetStartKind() const { return startKind_; }
    // The metatype kind of a --start-in name ("car", "bike", "boat", "helicopter", "airplane",
    // "jetpack", or the kind's number); 0 for anything else.
    static int32_t KindOfName(const char* name);
    // The active vehicle of that kind nearest the player, with no driver; null when none.
    static Vehicle* NearestOfKind(const Player* player, int32_t kind);

    // One frame: the start seat first (once), then, with the player at the wheel, Read and Apply
    // (the driving camera follows the vehicle by itself). Nothing without a player.
    void Update(Player* player, const kzf::InputDevice* keyboard, float seconds);
    void Reset();

    // How often (seconds) the log tells where the driven vehicle is.
    static constexpr float kReportPeriod = 0.5f;

private:
    int32_t startKind_ = 0;
    float reportClock_ = 0.0f;
};
