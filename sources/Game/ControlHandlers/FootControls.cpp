// STAND-IN: see the header.
#include "Game/ControlHandlers/FootControls.h"

#include "Core/Application.h"
#include "Game/Camera/CameraManager.h"
#include "Game/HUD/HudControls.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/World/GameObjectManager.h"

#include "kzf/event/Event.h"
#include "kzf/input/InputDevice.h"
#include "quarra/IDevice.h"
#include "quarra/scene/CCollisionManager.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/scene/ICameraSceneNode.h"

#include <cmath>

namespace {

using kzf::ButtonState;

// Takes a lower-case letter: 'a' gives kKeyA and 'w' gives kKeyA + 22, so it relies on the
// framework's letter indices running in alphabetical order.
constexpr int32_t Letter(char c) {
    return kzf::kKeyA + (c - 'a');
}

// Up now after being down: held over the last frame's end, or pressed and let go within this one.
bool LetGo(uint16_t state) {
    return !ButtonState::IsDown(state) && ((state & ButtonState::kWasDown) || ButtonState::PressCount(state) > 0);
}

} // namespace

// Several rows may name one input, as 'w' and the up arrow do. Read walks the whole table and
// merges them, so the order of rows doesn't matter.
const FootControls::Binding FootControls::kKeys[] = {
    {Letter('w'), kForward},         {kzf::kKeyArrowUp, kForward},     {Letter('s'), kBack},
    {kzf::kKeyArrowDown, kBack},     {Letter('a'), kLeft},             {kzf::kKeyArrowLeft, kLeft},
    {Letter('d'), kRight},           {kzf::kKeyArrowRight, kRight},    {kzf::kKeyLeftAlt, kWalk},
    {kzf::kKeyRightAlt, kWalk},      {kzf::kKeyLeftShift, kSprint},    {kzf::kKeyRightShift, kSprint},
    {Letter('g'), kThrow},           {Letter('r'), kReload},           {Letter('c'), kCover},
    {kzf::kKey0 + 1, kPower1},       {kzf::kKey0 + 2, kPower2},        {kzf::kKey0 + 3, kPower3},
    {kzf::kKey0 + 4, kPower4},       {Letter('q'), kUsePower},       {Letter('e'), kVehicle},
};
const int32_t FootControls::kKeyCount = int32_t(sizeof kKeys / sizeof kKeys[0]);

FootControls* FootControls::GetInstance() {
    static FootControls controls;
    return &controls;
}

// Assigns a freshly built object, so the remembered stick and the pushed flag go back to their
// defaults. A let-go still owed to the player is dropped with them.
void FootControls::Reset() {
    *this = FootControls();
}

// Starts from the defaults of Inputs, so a missing device leaves its part neutral: stick amount 0,
// power -1, no buttons.
FootControls::Inputs FootControls::Read(const kzf::InputDevice* keyboard, const kzf::Mouse* mouse) {
    Inputs in;
    if (keyboard) {
        // Each input's state word: the keys of one input merged (down if any is down).
        uint16_t state[kInputCount] = {};
        // Because the words are merged before any test, letting go of 'w' while the up arrow is
        // still held leaves kForward down and gives no release.
        for (int32_t k = 0; k < kKeyCount; ++k) state[kKeys[k].input] |= keyboard->GetButton(kKeys[k].key);
        auto down = [&state](Input i) { return ButtonState::IsDown(state[i]); };
        auto pressed = [&state](Input i) { return ButtonState::WasPressed(state[i]); };
        auto released = [&state](Input i) { return LetGo(state[i]); };
        // Opposite keys cancel: 'w' and 's' together give 0, which below counts as no push on that
        // axis.
        const float forward = float(down(kForward)) - float(down(kBack));
        const float left = float(down(kLeft)) - float(down(kRight));
        if (forward != 0.0f || left != 0.0f) {
            // Forward alone gives 0, left alone pi/2, and forward with right atan2(-1, 1) = -pi/4.
            // The amount is set separately, so a diagonal is no stronger than a straight push.
            in.angle = std::atan2(left, forward);
            in.amount = down(kWalk) ? kWalkAmount : 1.0f;
        }
        in.sprint = down(kSprint);
        in.sprintReleased = released(kSprint);
        in.throwPressed = pressed(kThrow);
        in.throwDown = down(kThrow);
        in.throwReleased = released(kThrow);
        in.reload = pressed(kReload);
        in.cover = pressed(kCover);
        // Counts on kPower1 to kPower4 being consecutive. If two are pressed in one frame the
        // higher wins: 2 and 4 together give power 3.
        for (int32_t power = 0; power < 4; ++power)
            if (pressed(Input(kPower1 + power))) in.power = power;
        in.usePower = pressed(kUsePower);
        in.vehicle = pressed(kVehicle);
    }
    if (mouse) {
        const uint16_t fire = mouse->GetButton(kzf::kMouseButtonLeft);
        in.firePressed = ButtonState::WasPressed(fire);
        in.fireDown = ButtonState::IsDown(fire);
        in.fireReleased = LetGo(fire);
        in.wheel = mouse->WheelTotal();
    }
    return in;
}

void FootControls::Apply(Player* player, const Inputs& in) {
    if (!player) return;
    if (player->isSeated()) {
        if (in.vehicle) player->requestVehicleExit(true, false);
        // Forgets an earlier push without sending its let-go, so no stale zero stick reaches the
        // player in the first frame after it leaves the seat.
        pushed_ = false;
        stickAmount = 0.0f;
        return;
    }
    if (in.vehicle) {
        // The candidate of the proximity pass; a second press withdraws the request while the
        // player is still on the way to the door. Once the entry's steps run (the door opening,
        // the character hung at it, getting in) withdrawing would drop the steps half done and
        // leave the character held at the door for good: the press waits for the seat.
        Vehicle* candidate = player->m_candidateVehicle;
        if (player->m_wantFlags & Character::kWantEnterVehicle) {
            if (player->m_vehicleStep == 0) player->cancelVehicleRequest();
        } else if (candidate)
            player->requestVehicleEntry(true, candidate, true);
    }
    if (in.amount > 0.0f) {
        stickAngle = in.angle;
        stickAmount = in.amount;
        player->setMoveInput(in.angle, in.amount);
        pushed_ = true;
    } else {
        stickAmount = 0.0f;
        // The let-go repeats the last angle with amount 0. After a push in one frame and no keys
        // in the next two, the player gets the push, then one zero, then nothing, so idle frames
        // don't touch its move input.
        if (pushed_) player->setMoveInput(stickAngle, 0.0f);
        pushed_ = false;
    }
    // The start tests Shift as held, so it may go down before the stick is pushed. The stop
    // answers to Shift's release; letting go of the stick doesn't end the sprint here.
    if (in.sprint && in.amount > 0.0f && !player->m_isSprinting) player->startSprint();
    if (in.sprintReleased && player->m_isSprinting && !player->m_sprintBlocked) player->stopSprint();

    // A tap inside one frame can set pressed and released together without held. This order still
    // delivers the press before its release.
    if (in.throwPressed) player->onThrowPressed();
    if (in.throwDown) player->onThrowHeld();
    if (in.throwReleased) player->onThrowReleased();
    if (in.reload) player->reload();
    if (in.cover) {
        if (player->m_inCover)
            player->releaseCover();
        else if (player->holdsFreeCover())
            player->m_wantFlags |= Character::kWantTakeCover;
    }
    // The choice comes before the use, so pressing 3 and 'q' in the same frame uses the power just
    // chosen.
    if (in.power >= 0) player->setPower(in.power);
    if (in.usePower) player->usePower();

    HudControls* hud = HudControls::GetInstance();
    if (in.firePressed) {
        // Set before the player's handler runs, so whatever reads the flag during that call
        // already sees the touch as held. The release below clears it first in the same way.
        hud->fireTouchHeld = true;
        player->onFirePressed();
    }
    if (in.fireDown) player->onFireDown();
    if (in.fireReleased) {
        hud->fireTouchHeld = false;
        player->onFireReleased();
    }
    // Just the sign of the wheel's total counts: 3 steps up and 1 step up both move one weapon
    // forward.
    if (in.wheel != 0) player->cycleWeapon(in.wheel > 0 ? 1 : -1, true);
}

// Treats the ray as a segment from start to end with t running from 0 to 1. Each body is tested
// first in plan (X and Y), then by height at the same point of the ray.
LevelObject* FootControls::PickCharacter(const quarra::line3d& ray, const LevelObject* player) {
    const quarra::vector3d d = ray.getVector();
    // Squared length of the ray seen from above. It is 0 for a vertical ray, which must not divide
    // by it: t then stays 0 and the start point is tested.
    const float flat = d.X * d.X + d.Y * d.Y;
    LevelObject* best = nullptr;
    // Beyond the largest t accepted (1), so the first body hit is taken.
    float bestT = 2.0f;
    GameObjectManager* objects = GameObjectManager::GetInstance();
    for (LevelObject* object = objects->lists[0].first; object; object = object->next) {
        if (object == player || !AsCharacter(object)) continue;
        const quarra::vector3d p = object->GetPosition();
        // Where the ray passes the body's vertical axis nearest, seen from above.
        float t = 0.0f;
        // Projects the body onto the ray. From (0, 0) to (1000, 0) with a body at (400, 30), t is
        // 0.4 and the nearest point (400, 0); the squared distance 900 is within 50 * 50 = 2500.
        if (flat > 0.0f) t = ((p.X - ray.start.X) * d.X + (p.Y - ray.start.Y) * d.Y) / flat;
        // Written as a negated range so that a NaN t is rejected too.
        if (!(t >= 0.0f && t <= 1.0f)) continue;
        const quarra::vector3d at = ray.start + d * t;
        const float dx = at.X - p.X, dy = at.Y - p.Y;
        if (dx * dx + dy * dy > kPickRadius * kPickRadius) continue;
        // With the feet at height 0 the ray may pass from -50 to 230: the radius widens the body
        // at both ends.
        if (at.Z < p.Z - kPickRadius || at.Z > p.Z + kBodyHeight + kPickRadius) continue;
        if (t < bestT) {
            bestT = t;
            best = object;
        }
    }
    return best;
}

// Sets the lock before calling Apply, so the player's onFirePressed already runs with the clicked
// character as its target.
void FootControls::Update(Player* player, const kzf::InputDevice* keyboard, const kzf::Mouse* mouse) {
    if (!player || !keyboard) return;
    const Inputs inputs = Read(keyboard, mouse);
    if (inputs.firePressed) {
        quarra::ICameraSceneNode* camera = CameraManager::GetInstance()->GetActiveCameraNode();
        quarra::IDevice* device = Application::GetDevice();
        quarra::CSceneManager* scene = device ? device->getSceneManager() : nullptr;
        quarra::CCollisionManager* collision = scene ? scene->getCollisionManager() : nullptr;
        // The mouse needs no null check here: Read sets firePressed only when there is one.
        const kzf::Cursor* cursor = mouse->GetCursor(0);
        if (camera && collision && cursor) {
            const int32_t at[2] = {kzf::PackedX(cursor->position), kzf::PackedY(cursor->position)};
            quarra::line3d ray;
            collision->getRayFromScreenCoordinates(ray, at, camera);
            if (LevelObject* picked = PickCharacter(ray, player)) player->setLockTarget(picked, true);
        }
    }
    Apply(player, inputs);
}
