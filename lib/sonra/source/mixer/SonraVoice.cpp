/*
 * Turns queued 16-bit buffers into sound added to a 32-bit stereo accumulator, with gain, pitch
 * and, for mono voices, 3D placement and Doppler shift. A voice holds a ring of buffers:
 * QueueBuffer fills the write slot, Mix reads from the read slot, Advance frees what was used up,
 * and TrimQueue takes data back from the newest end. Setters store values under the voice's mutex
 * and a later Mix applies them. Listener, output rate and scratch memory sit in one shared
 * MixerState. Gains and steps are Q14 fixed point, where 16384 means 1.0. Init must run before a
 * voice can accept data.
 */
#include "sonra/mixer/SonraVoice.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace sonra {

namespace {

constexpr double kPi = 3.14159265358979323846;

// An unclamped model grows without bound inside its reference distance (a pole at the
// listener): its gain is held at 2 so that a sample times a gain stays within 32 bits.
constexpr double kMaxGain = 2.0;

// The test is written as !(value > 0.0) so that a NaN also yields silence. 0.5 becomes 8192, while
// 4.0 is cut to 2.0 and becomes 32768.
int32_t ToQ14(double value) {
    if (!(value > 0.0)) return 0;
    return int32_t(std::min(value, kMaxGain) * kQ14);
}

double Dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double Length(const double* a) { return std::sqrt(Dot(a, a)); }

// v = listener - voice (- voice when source-relative).
void ToListener(const MixerState& mixer, const SpatialInput& in, double* v) {
    for (int i = 0; i < 3; ++i) v[i] = (in.relative ? 0.0 : double(mixer.listenerPosition[i])) - double(in.position[i]);
}

} // namespace

MixerState& Mixer() {
    static MixerState state;
    return state;
}

// Takes no lock, so no Mix may be running. With scratchBytes at 0 the next resampling Mix
// allocates a new scratch buffer.
void ResetMixerBuffers() {
    MixerState& m = Mixer();
    SonraFree(m.accumulator);
    SonraFree(m.scratch);
    m.accumulator = nullptr;
    m.accumulatorFrames = 0;
    m.scratch = nullptr;
    m.scratchBytes = 0;
}

// Models 1 and 2 fall off by inverse distance, 3 and 4 linearly, 5 and 6 as a power; other values
// leave the gain at 1. The even models first clamp the distance between reference and maximum.
// With reference 1, rolloff 1 and distance 4, model 1 gives 1 / (1 + 3) = 0.25, or 4096.
int32_t DistanceGainQ14(const MixerState& mixer, const SpatialInput& in) {
    double v[3];
    ToListener(mixer, in, v);
    double d = Length(v);
    const double r = in.referenceDistance, m = in.maxDistance, rho = in.rolloff;
    const int model = mixer.distanceModel;
    if (model == 2 || model == 4 || model == 6) d = d < r ? r : (d > m ? m : d);
    double gain = 1.0;
    switch (model) {
    case 1:
    case 2: {
        const double denominator = r + rho * (d - r);
        gain = denominator <= 0.0 ? 1.0 : r / denominator;
        break;
    }
    case 3:
    case 4:
        gain = m - r <= 0.0 ? 1.0 : std::max(0.0, 1.0 - rho * (d - r) / (m - r));
        break;
    case 5:
    case 6:
        gain = rho <= 0.0 || r <= 0.0 ? 1.0 : std::pow(d / r, -rho);
        break;
    default:
        break;
    }
    return ToQ14(gain);
}

// Both cone angles are full angles, so half of each is compared with the angle between the voice's
// direction and the line to the listener. A zero direction or an inner cone of 360 degrees means
// equal gain all round.
int32_t ConeGainQ14(const MixerState& mixer, const SpatialInput& in) {
    double dir[3] = {in.direction[0], in.direction[1], in.direction[2]};
    if (in.coneInner >= 360.0f || Length(dir) == 0.0) return kQ14;
    double v[3];
    ToListener(mixer, in, v);
    const double lengths = Length(v) * Length(dir);
    double theta = 0.0;
    if (lengths > 0.0) {
        const double dot = Dot(v, dir);
        // The quotient is capped at 1 because rounding could push it past what acos accepts. The
        // absolute value is used first and mirrored for a listener behind the voice: -0.5 gives
        // 60, then 120 degrees.
        theta = std::acos(std::min(1.0, std::fabs(dot) / lengths)) * 180.0 / kPi;
        if (dot < 0.0) theta = 180.0 - theta;
    }
    const double inner = in.coneInner / 2.0, outer = in.coneOuter / 2.0, outerGain = in.coneOuterGain;
    double gain;
    if (theta <= inner) {
        gain = 1.0;
    } else if (theta < outer) {
        const double denominator = outer - inner;
        // The gain runs linearly from 1 to outerGain between the cones. With inner 30, outer 60,
        // outerGain 0.5 and theta 45 it is (15 + 15 * 0.5) / 30 = 0.75.
        gain = denominator <= 0.0 ? 1.0 : ((outer - theta) + (theta - inner) * outerGain) / denominator;
    } else {
        gain = outerGain;
    }
    return ToQ14(gain);
}

// Equal-power panning: pan is the cosine of the angle between the voice and the listener's
// right-hand axis, forward x up. Dead ahead, pan is 0 and both sides get 11585; fully right gives
// 16384 and 0. A voice at the listener is centred.
void PanGainsQ14(const MixerState& mixer, const SpatialInput& in, int32_t* left, int32_t* right) {
    const float* o = mixer.listenerOrientation;
    const double forward[3] = {o[0], o[1], o[2]}, up[3] = {o[3], o[4], o[5]};
    const double side[3] = {forward[1] * up[2] - forward[2] * up[1], forward[2] * up[0] - forward[0] * up[2],
                            forward[0] * up[1] - forward[1] * up[0]};
    double pan = 0.0;
    if (!in.relative) {
        double v[3];
        for (int i = 0; i < 3; ++i) v[i] = double(in.position[i]) - double(mixer.listenerPosition[i]);
        const double lv = Length(v), ls = Length(side);
        if (lv > 0.0 && ls > 0.0) pan = Dot(v, side) / (lv * ls);
    } else {
        const double p[3] = {in.position[0], in.position[1], in.position[2]};
        const double lp = Length(p);
        if (lp > 0.0) pan = p[0] / lp;
    }
    pan = std::clamp(pan, -1.0, 1.0);
    const double a = std::sqrt(0.5 * pan + 0.5);
    *right = int32_t(a * kQ14);
    *left = int32_t(std::sqrt(std::max(0.0, 1.0 - a * a)) * kQ14);
}

// Returns the frequency ratio (l - vl) / (l - vs). Both speeds are taken along the line from voice
// to listener and carry its length as a factor, as l does, so the length cancels. With c = 343, a
// distance of 10 and the voice approaching at 34.3, vs is 343 and l is 3430: the ratio is 3430 /
// 3087 = 1.111, or 18204.
int32_t DopplerQ14(const MixerState& mixer, const SpatialInput& in) {
    if (mixer.dopplerFactor <= 0.0f) return kQ14;
    double v[3];
    ToListener(mixer, in, v);
    const double velocity[3] = {in.velocity[0], in.velocity[1], in.velocity[2]};
    const double listener[3] = {mixer.listenerVelocity[0], mixer.listenerVelocity[1], mixer.listenerVelocity[2]};
    const double c = mixer.speedOfSound;
    const double vs = Dot(v, velocity);
    double vl = in.relative ? 0.0 : Dot(v, listener);
    const double l = Length(v) * c;
    // A voice closing in at the speed of sound or faster has no finite ratio, and one at the
    // listener's position has no line to measure along; both play unshifted.
    if (l - vs <= 0.0) return kQ14;
    vl = std::min(vl, l);
    const double factor = std::clamp(1.0 + (vs - vl) / (l - vs), 0.001, 2.9);
    return int32_t(factor * kQ14);
}

// --- voice ------------------------------------------------------------------------------------

SonraVoice::SonraVoice(const VoiceFormat& format, int32_t bufferCount, int32_t id)
    : format_(format), bufferCount_(bufferCount), id_(id),
      bytesPerFrame_(std::max(1, format.channels * format.bitsPerSample / 8)) {}

SonraVoice::~SonraVoice() {
    SonraFree(buffers_);
}

// Can run again on the same voice, as the old ring is freed first. Without a usable ring the voice
// enters the error state with a buffer count of 0, so loops over the ring do nothing.
void SonraVoice::Init() {
    SonraLockGuard guard(mutex_);
    gain_ = kQ14;
    targetPitch_ = kQ14;
    currentPitch_ = kQ14;
    const int32_t rate = Mixer().outputRate.load(std::memory_order_relaxed);
    // Source frames per output frame before pitch and Doppler: 44100 Hz into 48000 Hz gives 15052.
    // An output rate of 0 counts as equal to the source rate.
    baseStep_ = rate > 0 ? int32_t((int64_t(format_.sampleRate) * kQ14) / rate) : kQ14;
    rampLength_ = int32_t(double(format_.sampleRate) * 0.003);
    std::fill(position_, position_ + 3, 0.0f);
    std::fill(velocity_, velocity_ + 3, 0.0f);
    std::fill(direction_, direction_ + 3, 0.0f);
    relative_ = 0;
    maxDistance_ = 3.40282347e38f;
    referenceDistance_ = 1.0f;
    rolloff_ = 1.0f;
    coneInner_ = coneOuter_ = 360.0f;
    coneOuterGain_ = 0.0f;
    doppler_ = kQ14;
    SonraFree(buffers_);
    buffers_ = nullptr;
    if (bufferCount_ > 0 && bufferCount_ <= kMaxVoiceBuffers)
        buffers_ = static_cast<Buffer*>(SonraAlloc(sizeof(Buffer) * size_t(bufferCount_)));
    if (buffers_) {
        for (int32_t i = 0; i < bufferCount_; ++i) new (&buffers_[i]) Buffer();
    } else {
        bufferCount_ = 0;
        state_ = kVoiceError;
    }
    writeIndex_ = readIndex_ = 0;
    playedBytes_ = 0;
}

void SonraVoice::ResetRing() {
    for (int32_t i = 0; i < bufferCount_; ++i) buffers_[i] = Buffer();
    writeIndex_ = readIndex_ = 0;
    playedBytes_ = 0;
}

void SonraVoice::ClearBuffers() {
    SonraLockGuard guard(mutex_);
    if (buffers_) ResetRing();
}

void SonraVoice::Play() {
    SonraLockGuard guard(mutex_);
    if (state_ != kVoiceError) state_ = kVoicePlaying;
}

// The zeroed previous gains make a later start ramp up from silence. A voice in the error state
// stays there; Flush, by contrast, takes one that still has its ring back to the initial state.
void SonraVoice::Stop() {
    SonraLockGuard guard(mutex_);
    if (state_ == kVoiceError) return;
    state_ = kVoiceStopped;
    if (buffers_) ResetRing();
    previousLeft_ = previousRight_ = 0;
}

void SonraVoice::Pause() {
    SonraLockGuard guard(mutex_);
    if (state_ != kVoicePlaying) return;
    state_ = kVoicePaused;
    // Played again, the voice fades in from silence instead of clicking.
    previousLeft_ = previousRight_ = 0;
}

void SonraVoice::Flush() {
    SonraLockGuard guard(mutex_);
    if (!buffers_) return;
    state_ = kVoiceInitial;
    ResetRing();
}

// A playing voice whose read slot is free has run dry and is reported as stopped. state_ itself
// stays playing, so queueing more data resumes it without a call to Play.
int32_t SonraVoice::GetState() {
    SonraLockGuard guard(mutex_);
    if (state_ == kVoicePlaying && (!buffers_ || buffers_[readIndex_].free)) return kVoiceStopped;
    return state_;
}

int32_t SonraVoice::GetPlayedBytes() {
    SonraLockGuard guard(mutex_);
    return playedBytes_;
}

void SonraVoice::SetPlayedBytes(int32_t bytes) {
    SonraLockGuard guard(mutex_);
    playedBytes_ = bytes;
}

bool SonraVoice::NeedsData() {
    SonraLockGuard guard(mutex_);
    return state_ != kVoiceError && buffers_ && buffers_[writeIndex_].free;
}

// Stores only the pointer, so the data must stay valid until the voice has played or dropped the
// buffer. Bad arguments and a full ring are ignored without a report; NeedsData tells beforehand
// whether a slot is free.
void SonraVoice::QueueBuffer(const void* data, int32_t bytes) {
    SonraLockGuard guard(mutex_);
    if (state_ == kVoiceError || bytes <= 0 || !data || !buffers_ || !buffers_[writeIndex_].free) return;
    Buffer& b = buffers_[writeIndex_];
    b.data = static_cast<const int16_t*>(data);
    b.size = b.sizeAgain = bytes;
    b.fraction = b.position = 0;
    b.free = false;
    writeIndex_ = (writeIndex_ + 1) % bufferCount_;
}

void SonraVoice::SetGain(float gain) {
    SonraLockGuard guard(mutex_);
    gain_ = gain > 1.0f ? kQ14 : (gain < 0.0f ? 0 : int32_t(gain * kQ14));
}

void SonraVoice::SetPitch(float pitch) {
    SonraLockGuard guard(mutex_);
    targetPitch_ = pitch > 2.0f ? 2 * kQ14 : (pitch <= 0.0f ? 1 : int32_t(pitch * kQ14));
    if (state_ == kVoicePlaying) {
        // Glide to the new pitch over about one engine update instead of jumping.
        const int32_t period = Mixer().period.load(std::memory_order_relaxed);
        const int32_t smoothed = smoothedPeriod_;
        // k is the share of an engine update that one mix period covers, and so the share of the
        // pitch change made per Mix. With a period of 164 and a smoothed update of 328, k is 8192,
        // and going from 16384 to 32768 takes two steps of 8192.
        const int64_t k = period < smoothed && smoothed > 0 ? (int64_t(period) * kQ14) / smoothed : kQ14;
        pitchRampStep_ = int32_t((int64_t(targetPitch_ - currentPitch_) * k) >> 14);
    } else {
        currentPitch_ = targetPitch_;
        pitchRampStep_ = 0;
    }
}

float SonraVoice::GetGain() {
    SonraLockGuard guard(mutex_);
    return float(gain_) * (1.0f / kQ14);
}

float SonraVoice::GetPitch() {
    SonraLockGuard guard(mutex_);
    return float(targetPitch_) * (1.0f / kQ14);
}

int32_t SonraVoice::GetTargetPitchQ14() {
    SonraLockGuard guard(mutex_);
    return targetPitch_;
}

int32_t SonraVoice::GetCurrentPitchQ14() {
    SonraLockGuard guard(mutex_);
    return currentPitch_;
}

int32_t SonraVoice::GetPitchRampStep() {
    SonraLockGuard guard(mutex_);
    return pitchRampStep_;
}

// The id decides what value points to: an int32_t for kVoiceRelative, three floats for position,
// velocity and direction, one float for the rest. The first four bytes are read before the id is
// looked at, so they must be readable even for an unknown id.
void SonraVoice::SetParam(int id, const void* value) {
    if (!value) return;
    SonraLockGuard guard(mutex_);
    const float f = *static_cast<const float*>(value);
    switch (id) {
    case kVoiceRelative: relative_ = *static_cast<const int32_t*>(value); break;
    case kVoiceMaxDistance: maxDistance_ = f; break;
    case kVoiceReferenceDistance: referenceDistance_ = f; break;
    case kVoiceRolloff: rolloff_ = f; break;
    case kVoiceConeInner: coneInner_ = f; break;
    case kVoiceConeOuter: coneOuter_ = f; break;
    case kVoiceConeOuterGain: coneOuterGain_ = f; break;
    case kVoicePosition: std::memcpy(position_, value, sizeof position_); break;
    case kVoiceVelocity: std::memcpy(velocity_, value, sizeof velocity_); break;
    case kVoiceDirection: std::memcpy(direction_, value, sizeof direction_); break;
    default: break;
    }
}

// Moves the smoothed update time, in Q14 seconds, an eighth of the way to the new sample. A dt of
// 0.016 is 262; from 0 the value goes to 32, then 60.
void SonraVoice::Update(float dt) {
    SonraLockGuard guard(mutex_);
    const int32_t sample = int32_t(dt * kQ14);
    smoothedPeriod_ += (sample - smoothedPeriod_) >> 3;
}

int64_t SonraVoice::QueuedFrames() const {
    int64_t frames = 0;
    for (int32_t n = 0, i = readIndex_; n < bufferCount_ && !buffers_[i].free; ++n, i = (i + 1) % bufferCount_)
        frames += std::max(0, Frames(buffers_[i]) - buffers_[i].position);
    return frames;
}

// Moves the read point on by whole frames and frees the buffers it passes. The fraction goes to
// the buffer it lands in, even at that buffer's first frame. At frame 90 of a 100-frame buffer,
// Advance(25, f) frees it and leaves the next one at position 15.
void SonraVoice::Advance(int64_t frames, int32_t fraction) {
    for (int32_t n = 0; n < bufferCount_; ++n) {
        Buffer& b = buffers_[readIndex_];
        if (b.free) return;
        const int32_t left = std::max(0, Frames(b) - b.position);
        if (frames < left) {
            b.position += int32_t(frames);
            b.fraction = fraction;
            return;
        }
        frames -= left;
        b.free = true;
        b.position = b.fraction = 0;
        readIndex_ = (readIndex_ + 1) % bufferCount_;
    }
}

void SonraVoice::SpatialGains(int32_t* left, int32_t* right) {
    const MixerState& mixer = Mixer();
    const SpatialInput in{position_,    velocity_,         direction_, relative_ != 0, maxDistance_,
                          referenceDistance_, rolloff_, coneInner_, coneOuter_,     coneOuterGain_};
    const int32_t distance = DistanceGainQ14(mixer, in);
    const int32_t cone = ConeGainQ14(mixer, in);
    int32_t panLeft = 0, panRight = 0;
    PanGainsQ14(mixer, in, &panLeft, &panRight);
    const int32_t g = int32_t((int64_t(cone) * ((int64_t(distance) * gain_) >> 14)) >> 14);
    *left = int32_t((int64_t(g) * panLeft) >> 14);
    *right = int32_t((int64_t(g) * panRight) >> 14);
}

namespace {

// The gains of a call: a ramp from the previous gains over its first frames, then the new gains,
// then (when the data ends) a fade to silence over the last frames.
struct GainPlan {
    int32_t prevLeft, prevRight, left, right;
    int32_t ramp;        // frames of the ramp
    int32_t fadeStart;   // first frame of the end fade
    int32_t fade;        // frames of the end fade

    // k + 1 makes the last ramp frame land exactly on the new gain: 0 to 16384 over 4 frames gives
    // 4096, 8192, 12288, 16384. The end fade counts down to exact silence: 12288, 8192, 4096, 0.
    void At(int32_t k, int32_t* gl, int32_t* gr) const {
        if (k < ramp) {
            *gl = prevLeft + int32_t(int64_t(left - prevLeft) * (k + 1) / ramp);
            *gr = prevRight + int32_t(int64_t(right - prevRight) * (k + 1) / ramp);
        } else if (k >= fadeStart) {
            const int32_t j = fade - 1 - (k - fadeStart);
            *gl = int32_t(int64_t(left) * j / fade);
            *gr = int32_t(int64_t(right) * j / fade);
        } else {
            *gl = left;
            *gr = right;
        }
    }
};

// Adds frames [k0, k1) of the call from src (frame k0 at src[0]).
template <int Channels>
void AddFrames(int32_t* acc, const int16_t* src, int32_t k0, int32_t k1, const GainPlan& plan) {
    // Frames between ramp and fade share one gain pair and run in a tight inner loop. The range
    // can start anywhere in the plan, since one call may span several buffers.
    const int32_t constantFrom = std::max(k0, plan.ramp), constantTo = std::min(k1, plan.fadeStart);
    for (int32_t k = k0; k < k1; ++k) {
        if (k == constantFrom && constantFrom < constantTo) {
            const int32_t gl = plan.left, gr = plan.right;
            for (; k < constantTo; ++k) {
                const int16_t* s = src + (k - k0) * Channels;
                acc[2 * k] += (int32_t(s[0]) * gl) >> 14;
                acc[2 * k + 1] += (int32_t(s[Channels - 1]) * gr) >> 14;
            }
            if (k >= k1) break;
        }
        int32_t gl, gr;
        plan.At(k, &gl, &gr);
        const int16_t* s = src + (k - k0) * Channels;
        acc[2 * k] += (int32_t(s[0]) * gl) >> 14;
        acc[2 * k + 1] += (int32_t(s[Channels - 1]) * gr) >> 14;
    }
}

// Linear interpolation of frames [0, count) from x (with one frame after the last read), p
// starting at the fraction and advancing by step, into the call's frames.
template <int Channels>
void AddResampled(int32_t* acc, const int16_t* x, int32_t fraction, int32_t step, int32_t count, const GainPlan& plan) {
    // p is a Q14 position, in 64 bits because count times step can exceed 32. With a step of 24576
    // the second frame reads at 1.5: i = 1, f = 8192, halfway between source frames 1 and 2.
    int64_t p = fraction;
    for (int32_t k = 0; k < count; ++k, p += step) {
        const int64_t i = p >> 14;
        const int32_t f = int32_t(p & (kQ14 - 1));
        int32_t gl, gr;
        plan.At(k, &gl, &gr);
        const int16_t* a = x + i * Channels;
        const int16_t* b = a + Channels;
        const int32_t l = a[0] + ((f * (b[0] - a[0])) >> 14);
        const int32_t r = a[Channels - 1] + ((f * (b[Channels - 1] - a[Channels - 1])) >> 14);
        acc[2 * k] += (l * gl) >> 14;
        acc[2 * k + 1] += (r * gr) >> 14;
    }
}

} // namespace

// Adds to the accumulator without clearing it, two values per frame, so voices can be mixed one
// after another. The scratch buffer is shared by all voices while the mutex belongs to one, so Mix
// calls on different voices must not overlap.
void SonraVoice::Mix(int32_t* accumulator, int32_t frames) {
    SonraLockGuard guard(mutex_);
    if (state_ != kVoicePlaying || !buffers_ || buffers_[readIndex_].free || frames <= 0) return;
    MixerState& mixer = Mixer();

    if (currentPitch_ != targetPitch_) {
        const int32_t remaining = targetPitch_ - currentPitch_;
        // One glide step is made per call. A step that is zero, would overshoot or points the
        // wrong way ends the glide at the target.
        if (pitchRampStep_ == 0 || std::abs(pitchRampStep_) > std::abs(remaining) ||
            (pitchRampStep_ > 0) != (remaining > 0))
            currentPitch_ = targetPitch_;
        else
            currentPitch_ += pitchRampStep_;
    }
    const int channels = format_.channels;
    if (channels == 1) {
        const SpatialInput in{position_,    velocity_,         direction_, relative_ != 0, maxDistance_,
                              referenceDistance_, rolloff_, coneInner_, coneOuter_,     coneOuterGain_};
        doppler_ = DopplerQ14(mixer, in);
    }
    // The lower limit of 1 keeps the later division by step valid. step_ is kept for TrimQueue.
    const int64_t step64 = (((int64_t(currentPitch_) * baseStep_) >> 14) * doppler_) >> 14;
    const int32_t step = int32_t(std::clamp<int64_t>(step64, 1, int64_t(1) << 24));
    step_ = step;
    if (format_.bitsPerSample != 16 || channels < 1 || channels > 2) return;

    int32_t left, right;
    if (channels == 1) {
        SpatialGains(&left, &right);
    } else {
        left = right = gain_;
    }
    // On the first mix the targets stand in as previous gains, so a new voice starts at its level
    // without a ramp. Later starts ramp from the zeros that Stop and Pause leave.
    if (!rampStarted_) {
        previousLeft_ = left;
        previousRight_ = right;
        rampStarted_ = true;
    }

    // The unity path copies whole frames and cannot start between two of them, so a leftover
    // fraction is rounded up to the next frame.
    if (step == kQ14 && buffers_[readIndex_].fraction != 0) Advance(1, 0);
    const int64_t available = QueuedFrames();
    int32_t out;
    int64_t consumed;
    int32_t fractionAfter = 0;
    const int16_t* scratch = nullptr;
    const int32_t fraction = buffers_[readIndex_].free ? 0 : buffers_[readIndex_].fraction;
    if (step == kQ14) {
        out = int32_t(std::min<int64_t>(frames, available));
        consumed = out;
    } else {
        // Copy what this call reads (and one frame past it) into the shared scratch buffer.
        const int64_t wanted = ((int64_t(frames) * step) >> 14) + 3;
        // The three extra frames cover the starting fraction, the rounded-down product and the
        // neighbour that interpolation reads: 480 frames at a step of 15052 want 440 + 3 = 443.
        const int64_t n = std::min(wanted, available);
        if (n <= 0) return;
        const int64_t bytes = (n + 1) * bytesPerFrame_;
        if (bytes > mixer.scratchBytes) {
            if (bytes > INT32_MAX) {
                state_ = kVoiceError;
                return;
            }
            // Allocating before freeing means that a failure leaves the shared scratch usable for
            // other voices. Old contents are not copied, as this call refills the buffer.
            void* grown = SonraAlloc(size_t(bytes));
            if (!grown) {
                state_ = kVoiceError;
                return;
            }
            SonraFree(mixer.scratch);
            mixer.scratch = static_cast<int16_t*>(grown);
            mixer.scratchBytes = int32_t(bytes);
        }
        int16_t* x = mixer.scratch;
        int64_t copied = 0;
        for (int32_t c = 0, i = readIndex_; c < bufferCount_ && !buffers_[i].free && copied < n;
             ++c, i = (i + 1) % bufferCount_) {
            const Buffer& b = buffers_[i];
            const int64_t take = std::min<int64_t>(std::max(0, Frames(b) - b.position), n - copied);
            std::memcpy(x + copied * channels, b.data + int64_t(b.position) * channels, size_t(take) * bytesPerFrame_);
            copied += take;
        }
        // Past the end of the data the last frame holds.
        std::memcpy(x + n * channels, x + (n - 1) * channels, size_t(bytesPerFrame_));
        // Output frames whose read position lies within the copied frames.
        const int64_t reachable = ((n << 14) - fraction + step - 1) / step;
        // reachable counts the read positions below n, rounding up. With n = 10, fraction 0 and
        // step 24576 it is 7: frame 6 reads at 9.0 and frame 7 would read at 10.5. Here end is
        // 10.5 frames, so 10 are consumed and 8192 remains as the fraction.
        out = int32_t(std::min<int64_t>(frames, reachable));
        const int64_t end = fraction + int64_t(out) * step;
        consumed = std::min<int64_t>(end >> 14, available);
        fractionAfter = int32_t(end & (kQ14 - 1));
        scratch = x;
    }
    if (out <= 0) return;

    const bool ends = out < frames;
    GainPlan plan{previousLeft_, previousRight_, left, right, 0, out, 0};
    if (ends) {
        plan.fade = std::min(rampLength_, out);
        plan.fadeStart = out - plan.fade;
    }
    // The ramp gives way to the end fade so that they do not overlap. With 200 frames available of
    // 480 and a ramp length of 132, the fade starts at 68 and the ramp gets 68 frames.
    plan.ramp = std::min({rampLength_, frames, plan.fadeStart});
    if (plan.ramp <= 0 || (previousLeft_ == left && previousRight_ == right)) plan.ramp = 0;

    if (scratch) {
        if (channels == 1)
            AddResampled<1>(accumulator, scratch, fraction, step, out, plan);
        else
            AddResampled<2>(accumulator, scratch, fraction, step, out, plan);
    } else {
        int32_t k = 0;
        for (int32_t c = 0, i = readIndex_; c < bufferCount_ && k < out && !buffers_[i].free;
             ++c, i = (i + 1) % bufferCount_) {
            const Buffer& b = buffers_[i];
            const int32_t take = std::min(std::max(0, Frames(b) - b.position), out - k);
            const int16_t* src = b.data + int64_t(b.position) * channels;
            if (channels == 1)
                AddFrames<1>(accumulator, src, k, k + take, plan);
            else
                AddFrames<2>(accumulator, src, k, k + take, plan);
            k += take;
        }
    }
    previousLeft_ = left;
    previousRight_ = right;
    // The buffers may be freed only now, since the loops above read from the current read slot.
    Advance(consumed, fractionAfter);
    playedBytes_ += int32_t(consumed * bytesPerFrame_);
}

// Takes back up to limit bytes of unplayed data from the newest end, leaving about three mix
// periods at the play position untouched. Either output pointer may be null.
void SonraVoice::TrimQueue(int32_t limit, int32_t* droppedBuffers, int32_t* droppedBytes) {
    int32_t dummyBuffers = 0, dummyBytes = 0;
    if (!droppedBuffers) droppedBuffers = &dummyBuffers;
    if (!droppedBytes) droppedBytes = &dummyBytes;
    *droppedBuffers = 0;
    *droppedBytes = 0;
    if (limit <= 0) return;
    SonraLockGuard guard(mutex_);
    if (!buffers_ || buffers_[readIndex_].free) return;
    const int64_t rate = Mixer().outputRate.load(std::memory_order_relaxed);
    const int64_t period = Mixer().period.load(std::memory_order_relaxed);
    // With rate 48000, period 163 and step 16384 there are 480 + 1 output frames, then 481 + 1
    // source frames; times 3 that is 1446 frames, or 5784 bytes in 16-bit stereo.
    const int64_t window =
        int64_t(bytesPerFrame_) * ((((int64_t(step_) * (((rate * (period + 1)) >> 14) + 1)) >> 14) + 1) * 3);

    // The queued buffers in play order, and where the keep point lies.
    int32_t order[kMaxVoiceBuffers];
    int32_t queued = 0;
    int32_t keepBuffer = -1;
    int64_t keepOffset = 0;   // bytes past the keep buffer's play position
    int64_t sum = 0;
    for (int32_t c = 0, i = readIndex_; c < bufferCount_ && !buffers_[i].free && queued < int32_t(std::size(order));
         ++c, i = (i + 1) % bufferCount_) {
        order[queued++] = i;
        const Buffer& b = buffers_[i];
        const int64_t unplayed = std::max<int64_t>(0, int64_t(b.size) - int64_t(b.position) * bytesPerFrame_);
        // The first buffer that crosses the window limits the cut. With 4000 unplayed bytes per
        // buffer and a window of 5784, it is the second one, at offset 1784.
        if (keepBuffer < 0 && sum + unplayed > window) {
            keepBuffer = queued - 1;
            keepOffset = window - sum;
        }
        sum += unplayed;
    }
    // All the unplayed data lies within the window: the caller rolls its decoder back by what is
    // dropped, and nothing it is about to hear may go, so nothing is dropped.
    if (keepBuffer < 0) return;

    int64_t dropped = 0;
    int32_t lastKept = keepBuffer;
    int32_t freedAtCut = -1;
    // Whole buffers go, newest first, while the limit allows; then one is cut short and the walk
    // ends. With three such buffers and a limit of 5000, the third is freed and the second loses
    // 1000 of the 2216 bytes it could give.
    for (int32_t q = queued - 1; q >= keepBuffer; --q) {
        Buffer& b = buffers_[order[q]];
        const int64_t played = int64_t(b.position) * bytesPerFrame_;
        const int64_t unplayed = std::max<int64_t>(0, int64_t(b.size) - played);
        int64_t drop;
        bool ends = true;
        if (q == keepBuffer) {
            drop = std::min(unplayed - keepOffset, int64_t(limit) - dropped);
        } else if (dropped + unplayed >= limit) {
            drop = int64_t(limit) - dropped;
        } else {
            drop = unplayed;
            ends = false;
        }
        if (!ends) {
            b = Buffer();
            ++*droppedBuffers;
            dropped += drop;
            continue;
        }
        b.size = int32_t(int64_t(b.size) - drop);
        b.sizeAgain = b.size;
        dropped += drop;
        lastKept = q;
        // A buffer cut to nothing before any of it played is freed here. One that is partly played
        // stays in the ring until Advance passes it.
        if (b.size - played <= 0 && b.size <= 0) {
            b = Buffer();
            ++*droppedBuffers;
            freedAtCut = order[q];
        }
        break;
    }
    // Writing resumes right behind the data that is left. A gap would make the read side stop at a
    // free slot with data beyond it.
    writeIndex_ = freedAtCut >= 0 ? freedAtCut : (order[lastKept] + 1) % bufferCount_;
    *droppedBytes = int32_t(dropped);
}

} // namespace sonra
