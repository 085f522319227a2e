#pragma once
// The owner of the five control handlers (on foot, driving, flight, sniper scope, jetpack) and
// the small leave-then-enter state machine that switches between them: the old handler is left
// (deactivated, reset), then the new one is entered (camera switch, layout), waited for until
// its camera has settled and only then activated (it takes input from then on). Non-immediate
// switches asked while another runs are dropped, except during a cinematic. One process-wide
// object; game thread only.
#include <cstdint>
#include <memory>

class Character;
class ControlHandler;
class DrivingControlHandler;
class FlightControlHandler;
class JetpackControlHandler;
class OnFootControlHandler;
class SniperControlHandler;
class LevelObject;
class Vehicle;

class CControlManager {
public:
    enum : int32_t { kOnFoot = 0, kDriving = 1, kFlight = 2, kSniper = 3, kJetpack = 5, kTypeCount = 6 };
    enum : int32_t { kStateEnter = 0, kStateWaitEntered, kStateActivate, kStateIdle, kStateLeave, kStateWaitLeft, kStateNext };
    static constexpr float kBlendTime = 0.3f;

    static CControlManager* GetInstance();
    CControlManager();
    ~CControlManager();
    CControlManager(const CControlManager&) = delete;
    CControlManager& operator=(const CControlManager&) = delete;

    // The player (Player::GetCurrent) to the on-foot and sniper handlers, the on-foot handler
    // current without entering it.
    void RebindToPlayer();
    // The player to the on-foot and sniper handlers, its current vehicle to the driving, flight
    // and jetpack handlers.
    void RebindAll();
    // The handler of the vehicle's kind (7, 8 flight; 41 jetpack; else driving) takes it; the
    // driver is not used. Immediate: at once (Enter with the blend time, Activate); otherwise a
    // leave starts when idle or during a cinematic, and the state machine enters it.
    void SwitchToVehicle(Character* driver, Vehicle* vehicle, bool switchCamera, bool immediate);
    void SwitchToOnFoot(bool switchCamera, bool immediate);
    // The scope: the weapon selector locked, a leave towards the sniper handler, and the
    // profile's sniping view range added to its far plane (once until the return to default).
    void SwitchToSniper(bool switchCamera);
    // Back on foot; immediate also shows the player again. Takes the sniping view range off.
    // A non-immediate switch to the on-foot handler without a camera switch while it is current
    // and at rest leaves it be (no leave and enter again), unless a cinematic plays.
    void SwitchToDefault(bool switchCamera, bool immediate = false);
    // The current handler left at once; the next Update enters the on-foot handler without a
    // blend.
    void ForceReset();
    bool IsSwitching() const { return state != kStateIdle; }
    // The on-foot handler is current and the machine at rest.
    bool RestsOnFoot() const;
    void Lock() { locked = 1; }
    void Unlock() { locked = 0; }
    bool IsLocked() const { return locked != 0; }
    void SetControlledObject(LevelObject* object);
    LevelObject* GetControlledObject() const;
    // The transition state machine, once a frame (nothing while a cinematic plays).
    void Update();

    // The handler of a type current and the machine at rest, without Enter or Activate (a test
    // or a restored game sets up a situation this way); nothing for a type without a handler.
    void SetResting(int32_t handlerType);
    // The handler of a type (null for 4 and out of range).
    ControlHandler* GetHandler(int32_t handlerType) const;
    // The sniper handler is current: the player aims through the scope.
    bool InAimingMode() const;
    // An object going away: no handler keeps it as its target (nothing before the manager).
    static void ForgetObject(const LevelObject* object);
    // A fresh manager: the handlers made again (tests and a new game).
    void Reset();

    ControlHandler* current = nullptr;
    std::unique_ptr<OnFootControlHandler> onFoot;
    std::unique_ptr<DrivingControlHandler> driving;
    std::unique_ptr<FlightControlHandler> flight;
    std::unique_ptr<SniperControlHandler> sniper;
    std::unique_ptr<JetpackControlHandler> jetpack;
    uint8_t locked = 0;
    uint8_t switching = 0;
    uint8_t switchCamera = 1;
    uint8_t blendRequested = 0;
    int32_t state = kStateEnter;
    int32_t type = -1;
    int32_t pendingType = 0;
    // The sniping view range is on the profile's far plane.
    bool sniperRangeAdded = false;
    // The stick's lock on foot, which the player's frame writes: held while it walks, floating
    // while it drives, is in cover or takes the scripts' inputs.
    bool stickLocked = false;

private:
    // Fresh handlers, the player's on foot and at the scope, with the on-foot one current.
    void MakeHandlers();
    // A leave towards a handler type, when idle or during a cinematic.
    bool StartLeave(int32_t nextType);
    void SwitchAtOnce(ControlHandler* next, int32_t nextType);
    void TakeSniperRangeOff();
    bool NothingToSwitch(bool switchCamera) const;
};

// The tilt controls' neutral angle of the device in degrees ("Calibration", saved in the
// preferences).
int32_t& TiltCalibration();
