#pragma once
// STAND-IN for the control modes' on-foot handler on a desktop: once a frame the framework's
// keyboard and mouse steer the current player. W A S D or the arrows give the stick (its angle
// against the camera, amount 1, 0.3 with Alt held), Shift sprints, the left mouse button is the
// fire touch (pressed, held, released), G the throw button, R reloads, C takes or leaves cover,
// the wheel cycles the weapons, 1 to 4 choose a power and Q uses it, E gets into the vehicle the
// proximity pass offers (again: the request is withdrawn) or, seated, out of the vehicle; a
// click on a character locks on it by hand. Seated, E is the only key. Keys are the framework's key indices. Game thread only; nothing is
// allocated per frame.
#include "quarra/core/Geometry.h"

#include <cstdint>

namespace kzf {
class InputDevice;
class Mouse;
}
class LevelObject;
class Player;

class FootControls {
public:
    static FootControls* GetInstance();

    // What a key or button is to the player.
    enum Input : int32_t {
        kForward,
        kBack,
        kLeft,
        kRight,
        kWalk,
        kSprint,
        kThrow,
        kReload,
        kCover,
        kPower1,
        kPower2,
        kPower3,
        kPower4,
        kUsePower,
        kVehicle,
        kInputCount
    };
    struct Binding {
        int32_t key;
        Input input;
    };
    // The keyboard's table (key index, input).
    static const Binding kKeys[];
    static const int32_t kKeyCount;
    static constexpr float kWalkAmount = 0.3f;

    // What one frame of the devices asks of the player.
    struct Inputs {
        // The stick: angle (radians, 0 away from the camera, positive to the left) and amount
        // (0: not pushed).
        float angle = 0.0f;
        float amount = 0.0f;
        bool sprint = false;
        bool sprintReleased = false;
        // The fire touch and the throw button: pressed this frame, held, let go this frame.
        bool firePressed = false, fireDown = false, fireReleased = false;
        bool throwPressed = false, throwDown = false, throwReleased = false;
        bool reload = false;
        bool cover = false;
        // The wheel's steps this frame (up positive).
        int32_t wheel = 0;
        // The power chosen (-1 none) and its use.
        int32_t power = -1;
        bool usePower = false;
        // E: into the candidate vehicle, or out of the one the player sits in.
        bool vehicle = false;
    };
    // The devices' state as inputs (the mouse may be missing).
    static Inputs Read(const kzf::InputDevice* keyboard, const kzf::Mouse* mouse);
    // The inputs to the player: the stick (letting go is sent once), sprint, the buttons, the
    // wheel (one weapon a frame), the powers and the vehicle key; seated only the vehicle key.
    void Apply(Player* player, const Inputs& inputs);
    // The character of the level's list (not `player`) nearest along the ray whose upright body,
    // from its feet to kBodyHeight above them, passes within kPickRadius of it; null when none.
    static constexpr float kPickRadius = 50.0f;
    static constexpr float kBodyHeight = 180.0f;
    static LevelObject* PickCharacter(const quarra::line3d& ray, const LevelObject* player);
    // One frame: Read, then Apply; a click of the left button (at the cursor, through the active
    // camera) on a character is a hand-made lock on it. Nothing without a player or a keyboard.
    void Update(Player* player, const kzf::InputDevice* keyboard, const kzf::Mouse* mouse);
    // The stick the last frame gave: the angle (radians, 0 away from the camera, positive to the
    // left) and the amount (0: let go).
    float stickAngle = 0.0f;
    float stickAmount = 0.0f;
    void Reset();

private:
    // The stick was pushed the frame before (letting go is sent once).
    bool pushed_ = false;
};
