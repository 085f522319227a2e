#pragma once
// A vehicle's engine heard as looped recordings taken at single engine speeds: the loop whose
// speed range holds the current engine speed plays, pitched to it, neighbouring loops
// cross-fade over their overlaps, one bank of loops serves while the throttle is applied and
// another while it is released, and a speed-change loop, two one-shots and a whine with its
// release pops complete it. The vehicle writes an EngineSoundInput each frame and calls Update;
// everything plays on emitters of the audio engine. Engine speeds are integers in the
// profile's units; gains and pitches are the engine's factors; times are seconds.
#include "sonra/core/SonraEmitter.h"
#include "sonra/core/SonraHandles.h"

#include <cstdint>

struct EngineSoundInput {
    // 0 off, 1 stopping, 2 running.
    int32_t m_state = 0;
    // Asks for the first one-shot this frame (the vehicle sets it while its engine starts).
    uint8_t m_trigger = 0;
    int32_t m_rpm = 0;
    int32_t m_gear = 0;
    float m_gain = 1.0f;
    // Not read here: the vehicle's target pitch value in the first two, the last 0.
    float m_pitch[2] = {0.0f, 0.0f};
    int32_t m_spare = 0;
    // Throttle applied (non-zero) or released (0).
    int32_t m_load = 0;
};

inline constexpr int32_t kEngineSoundLayers = 10;
inline constexpr int32_t kEngineSoundPops = 10;

struct EngineSoundBankConfig {
    int32_t layerCount = 0;   // at most kEngineSoundLayers are used
    sonra::DataHandle data[kEngineSoundLayers];
    int32_t reference[kEngineSoundLayers] = {};
    int32_t lower[kEngineSoundLayers] = {};
    int32_t upper[kEngineSoundLayers] = {};
    float gain = 1.0f;
    int32_t values[2] = {0, 0};
};

// The main configuration the vehicle builds from its profile.
struct EngineSoundConfig {
    bool positional = false;
    sonra::SonraEmitterParameters parameters;
    int32_t priority = 0;
    int32_t minRpm = 0, maxRpm = 0;
    // How far a loop's engine speed may leave its range before the loop stops.
    int32_t margin = 0;
    // Seconds every pitch change takes.
    float pitchRamp = 0.0f;
    // The speed-change intensity: its scale (× 100, at least 1 in use) and the accumulator's
    // weight.
    float intensityScale = 0.0f;
    float intensityWeight = 0.9f;
    // The one-pole filter of the engine speed and its cutoff (0…1 of the update rate's half).
    bool smoothing = false;
    float cutoff = 1.0f;
    int32_t gearHistory[3] = {0, 0, 0};
    EngineSoundBankConfig onBank, offBank;
    struct {
        bool on = false, pitchFollow = false;
        sonra::DataHandle data;
        float gain = 1.0f;
        int32_t reference = 0, fadeInStart = 0, lower = 0, upper = 0;
        float lowThreshold = 0.0f, highThreshold = 1.0f;
    } change;
    struct {
        bool on = false;
        sonra::DataHandle data;
        float gain = 1.0f;
    } shots[2];
};

struct EngineWhineConfig {
    sonra::DataHandle loop;
    float pitchDrop = 0.0f;
    float gain = 1.0f;
    sonra::DataHandle second;   // empty: no second loop
    float secondGain = 1.0f;
    int32_t popCount = 0;       // at most kEngineSoundPops are used
    sonra::DataHandle pops[kEngineSoundPops];
    float popGain = 1.0f;
};

class EngineSoundController {
public:
    EngineSoundController() = default;
    // Stops and releases every emitter; the data handles go with the members.
    virtual ~EngineSoundController();
    EngineSoundController(const EngineSoundController&) = delete;
    EngineSoundController& operator=(const EngineSoundController&) = delete;

    // Takes the main configuration and makes an emitter (not started) for every layer of both
    // banks.
    void Setup(const EngineSoundConfig& config);
    void SetupWhine(const EngineWhineConfig& config);
    // Once a frame.
    void Update(const EngineSoundInput& input);
    // Stops every emitter at once; with release also lets go of the handles.
    void StopAll(bool release);

    // What the tests and the debugger read.
    struct Bank {
        int32_t count = 0;
        sonra::DataHandle data[kEngineSoundLayers];
        sonra::EmitterHandle emitters[kEngineSoundLayers];
        float gain = 1.0f;
        int32_t reference[kEngineSoundLayers] = {};
        int32_t lower[kEngineSoundLayers] = {};
        int32_t upper[kEngineSoundLayers] = {};
        bool active = false;
        int32_t values[2] = {0, 0};
        // The fade-in of loops started by this frame's update (0.25 s after a switch).
        float fadeIn = 0.0f;
    };
    const Bank& OnBank() const { return onBank_; }
    const Bank& OffBank() const { return offBank_; }
    float Speed() const { return speed_; }
    float Intensity() const { return intensity_; }
    bool GearChanged() const { return gearChanged_; }
    int32_t PlayingPop() const { return popIndex_; }
    // Bound j of the release pops' bands (0…N).
    int32_t PopBound(int32_t j) const { return j >= 0 && j <= popCount_ ? popBounds_[j] : 0; }
    const sonra::EmitterHandle& ChangeEmitter() const { return change_.emitter; }
    const sonra::EmitterHandle& ShotEmitter(int32_t i) const { return shots_[i & 1].emitter; }
    const sonra::EmitterHandle& WhineEmitter() const { return whine_.emitter; }
    const sonra::EmitterHandle& SecondWhineEmitter() const { return whine_.secondEmitter; }
    const sonra::EmitterHandle& PopEmitter() const { return popEmitter_; }
    // The whine's gain curve: G at and above end, 0 at and below start, a raised cosine between.
    static float RaisedCosine(float s, float start, float end, float g);

private:
    // A new emitter for the data with the priority and the emitter parameters (empty when no
    // voice is free).
    sonra::EmitterHandle makeEmitter(const sonra::DataHandle& data);
    void updateBank(Bank& bank, bool condition, bool loadChanged, bool wasCondition);
    void updateChange();
    void updateShot(int32_t i, bool requested);
    void updateWhine();
    void fadeOutAll(float seconds);

    int32_t state_ = 0, prevState_ = 0;
    float master_ = 1.0f;
    float pitchRamp_ = 0.0f;
    bool positional_ = false;
    sonra::SonraEmitterParameters parameters_;
    int32_t priority_ = 0;

    int32_t minRpm_ = 0, maxRpm_ = 0;
    float speed_ = 0.0f, prevSpeed_ = 0.0f;
    int32_t margin_ = 0;
    int32_t load_ = 0, prevLoad_ = 0;
    float intensity_ = 0.5f, prevIntensity_ = 0.5f;
    float intensityScale_ = 1.0f, accumulator_ = 0.0f, weight_ = 0.9f;

    bool smoothing_ = false;
    float filtered_ = 0.0f, filterA_ = 1.0f, filterC_ = 0.0f;

    int32_t gear_ = 0, prevGear_ = 0, gearsBefore_[2] = {0, 0};
    bool gearChanged_ = false;

    Bank onBank_, offBank_;

    struct {
        bool on = false, pitchFollow = false;
        sonra::DataHandle data;
        sonra::EmitterHandle emitter;
        float gain = 1.0f;
        int32_t reference = 0, fadeInStart = 0, lower = 0, upper = 0;
        float lowThreshold = 0.0f, highThreshold = 1.0f;
    } change_;

    struct Shot {
        bool on = false;
        sonra::DataHandle data;
        sonra::EmitterHandle emitter;
        bool playing = false;
        float gain = 1.0f;
    } shots_[2];

    struct {
        bool on = false;
        float smoothed = 0.0f, release = 0.0f;
        sonra::DataHandle data;
        sonra::EmitterHandle emitter;
        float pitchBase = 1.0f;
        int32_t pitchReference = 0;
        float gain = 1.0f;
        int32_t curveEnd = 0, curveStart = 0;
        sonra::DataHandle secondData;
        sonra::EmitterHandle secondEmitter;
        float secondGain = 1.0f;
    } whine_;
    int32_t popCount_ = 0;
    sonra::DataHandle pops_[kEngineSoundPops];
    int32_t popBounds_[kEngineSoundPops + 1] = {};
    float popGain_ = 1.0f;
    int32_t popIndex_ = -1;
    sonra::EmitterHandle popEmitter_;
};
