/*
 * Turns each frame's engine speed, gear, throttle and state into gains, pitches, starts and stops
 * of looped and one-shot emitters. Setup must run before SetupWhine, which derives its curves and
 * bands from the speed range stored there. In the running state Update first settles gear change,
 * smoothed speed, load and intensity in members, then the helpers read these and drive their
 * emitters. The previous frame's values are overwritten after the helpers have run, because
 * switches, throttle releases and resumes are found by comparing with them. An empty emitter
 * handle means no voice is held, and the helpers ask for one again when they need it.
 */
#include "Game/Varkon/Vehicle/EngineSoundController.h"

#include "sonra/SonraEngine.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPi = 3.14159265358979f;
// A bank switch fades its new loops in, and its old ones out, over this time.
constexpr float kBankFade = 0.25f;
// Stopping the engine fades every sound out over this time.
constexpr float kStopFade = 0.5f;
// Paused, as the engine reports an emitter's state.
constexpr int32_t kPausedState = 2;

sonra::SonraEngine* Audio() {
    return sonra::SonraEngine::GetInstance();
}

void Release(sonra::EmitterHandle& emitter, float fade) {
    if (emitter.IsEmpty()) return;
    Audio()->Stop(emitter, fade);
    emitter.Reset();
}

} // namespace

EngineSoundController::~EngineSoundController() {
    StopAll(true);
}

// The start test comes first, so an end at or below start gives a plain step from 0 to g and the
// division is never reached. With start 80, end 600 and s 340 the cosine term is cos(π/2) = 0,
// which gives g / 2.
float EngineSoundController::RaisedCosine(float s, float start, float end, float g) {
    if (g == 0.0f || s <= start) return 0.0f;
    if (s >= end) return g;
    return g * (1.0f - std::cos(kPi * (s - start) / (end - start))) * 0.5f;
}

// The emitter comes back configured but not started; callers set its gain before they call Play.
sonra::EmitterHandle EngineSoundController::makeEmitter(const sonra::DataHandle& data) {
    if (data.IsEmpty()) return {};
    sonra::SonraEngine* audio = Audio();
    sonra::EmitterHandle made =
        positional_ ? audio->CreatePositionalEmitter(data, priority_) : audio->CreateEmitter(data, priority_);
    if (made.IsEmpty()) return made;
    // Works on a copy, so that the change to relative does not reach the stored parameters.
    sonra::SonraEmitterParameters p = parameters_;
    // A sound that is not placed stays by the listener.
    if (!positional_) p.relative = 1;
    audio->SetEmitterParameters(made, p);
    return made;
}

void EngineSoundController::Setup(const EngineSoundConfig& c) {
    positional_ = c.positional;
    parameters_ = c.parameters;
    priority_ = c.priority;
    minRpm_ = c.minRpm;
    // Keeps the maximum from falling below the minimum, which the std::clamp of the speed in
    // Update requires.
    maxRpm_ = std::max(c.maxRpm, c.minRpm);
    speed_ = prevSpeed_ = filtered_ = float(minRpm_);
    margin_ = std::max(0, c.margin);
    pitchRamp_ = std::max(0.0f, c.pitchRamp);
    // At least 1, since Update divides the speed difference by it.
    intensityScale_ = std::max(1.0f, c.intensityScale * 100.0f);
    weight_ = c.intensityWeight;
    accumulator_ = 0.0f;
    intensity_ = prevIntensity_ = 0.5f;
    smoothing_ = c.smoothing;
    // One pole: y = a x − c y', with b = 2 − cos(π f) and c = √(b² − 1) − b.
    const float b = 2.0f - std::cos(kPi * std::clamp(c.cutoff, 0.0f, 1.0f));
    // The max guards the root against a b² that rounds to just under 1. A cutoff of 0.5 gives b =
    // 2, c ≈ -0.268 and a ≈ 0.732; as a = 1 + c, a steady input comes out unchanged. A cutoff of 0
    // gives a = 0, and the output stays at its starting value.
    filterC_ = std::sqrt(std::max(0.0f, b * b - 1.0f)) - b;
    filterA_ = filterC_ + 1.0f;
    gear_ = prevGear_ = c.gearHistory[0];
    gearsBefore_[0] = c.gearHistory[1];
    gearsBefore_[1] = c.gearHistory[2];
    gearChanged_ = false;
    // Must agree with the bank marked active below: updateBank flips that flag on a load change
    // alone. A first frame with the throttle applied therefore counts as a switch and fades the
    // on-throttle loops in.
    load_ = prevLoad_ = 0;

    auto bank = [&](Bank& to, const EngineSoundBankConfig& from) {
        // Goes through every slot, not just count, and before the bank is overwritten, because the
        // handles needed to stop the old loops are lost with it.
        for (int32_t i = 0; i < kEngineSoundLayers; ++i) Release(to.emitters[i], 0.0f);
        to = Bank();
        to.count = std::clamp(from.layerCount, 0, kEngineSoundLayers);
        to.gain = from.gain;
        to.values[0] = from.values[0];
        to.values[1] = from.values[1];
        for (int32_t i = 0; i < to.count; ++i) {
            to.data[i] = from.data[i];
            to.reference[i] = from.reference[i];
            to.lower[i] = from.lower[i];
            to.upper[i] = from.upper[i];
        }
    };
    bank(onBank_, c.onBank);
    bank(offBank_, c.offBank);
    // The throttle starts released: the off-throttle bank serves.
    offBank_.active = true;

    Release(change_.emitter, 0.0f);
    change_.on = c.change.on;
    change_.pitchFollow = c.change.pitchFollow;
    change_.data = c.change.data;
    change_.gain = c.change.gain;
    change_.reference = c.change.reference;
    change_.fadeInStart = c.change.fadeInStart;
    change_.lower = c.change.lower;
    change_.upper = c.change.upper;
    change_.lowThreshold = c.change.lowThreshold;
    change_.highThreshold = c.change.highThreshold;
    for (int32_t i = 0; i < 2; ++i) {
        Release(shots_[i].emitter, 0.0f);
        shots_[i] = Shot();
        shots_[i].on = c.shots[i].on;
        shots_[i].data = c.shots[i].data;
        shots_[i].gain = c.shots[i].gain;
    }

    // Comes last, as makeEmitter reads the placement, parameters and priority stored above. The
    // other sounds get their emitters when first needed.
    for (Bank* b : {&onBank_, &offBank_})
        for (int32_t i = 0; i < b->count; ++i) b->emitters[i] = makeEmitter(b->data[i]);
}

void EngineSoundController::SetupWhine(const EngineWhineConfig& c) {
    Release(whine_.emitter, 0.0f);
    Release(whine_.secondEmitter, 0.0f);
    Release(popEmitter_, 0.0f);
    whine_.on = true;
    whine_.data = c.loop;
    // The whine's speeds are fixed fractions of the maximum: with 8000 the pitch reference is 2400
    // and the gain curve runs from 640 to 4800.
    whine_.pitchReference = int32_t(0.3 * double(maxRpm_));
    whine_.curveEnd = int32_t(0.6 * double(maxRpm_));
    whine_.curveStart = int32_t(0.08 * double(maxRpm_));
    whine_.pitchBase = 1.0f - c.pitchDrop;
    whine_.gain = c.gain;
    whine_.secondData = c.second;
    whine_.secondGain = c.secondGain;
    whine_.smoothed = whine_.release = speed_;
    // Without pops there are no bands to cut the range into.
    popCount_ = std::clamp(c.popCount, 0, kEngineSoundPops);
    for (int32_t i = 0; i < kEngineSoundPops; ++i) pops_[i] = i < popCount_ ? c.pops[i] : sonra::DataHandle();
    popGain_ = c.popGain;
    popIndex_ = -1;
    popBounds_[0] = 0;
    if (popCount_ > 0) {
        // The bounds are counted down from the top, so the remainder of the integer division
        // widens the lowest band. A maximum of 1000 with 3 pops gives a band of 333 and the bounds
        // 0, 334, 667 and 1000.
        const int32_t band = maxRpm_ / popCount_;
        for (int32_t j = 1; j < popCount_; ++j) popBounds_[j] = maxRpm_ - (popCount_ - j) * band;
        popBounds_[popCount_] = maxRpm_;
    }
}

void EngineSoundController::StopAll(bool release) {
    sonra::SonraEngine* audio = Audio();
    auto stop = [&](sonra::EmitterHandle& e) {
        if (e.IsEmpty()) return;
        audio->Stop(e, 0.0f);
        if (release) e.Reset();
    };
    for (Bank* b : {&onBank_, &offBank_})
        for (sonra::EmitterHandle& e : b->emitters) stop(e);
    stop(change_.emitter);
    for (Shot& s : shots_) {
        stop(s.emitter);
        s.playing = false;
    }
    stop(whine_.emitter);
    stop(whine_.secondEmitter);
    stop(popEmitter_);
    // Has to go with the stopped pop: otherwise updateWhine would go on asking about a handle that
    // may have been emptied.
    popIndex_ = -1;
}

// Handles, shot flags and popIndex_ are kept, so a return to running can carry on with them;
// updateShot and updateWhine then resume what they find paused.
void EngineSoundController::fadeOutAll(float seconds) {
    sonra::SonraEngine* audio = Audio();
    auto fade = [&](const sonra::EmitterHandle& e) {
        if (!e.IsEmpty() && audio->IsPlaying(e)) audio->FadeOut(e, seconds);
    };
    for (Bank* b : {&onBank_, &offBank_})
        for (const sonra::EmitterHandle& e : b->emitters) fade(e);
    fade(change_.emitter);
    for (const Shot& s : shots_) fade(s.emitter);
    fade(whine_.emitter);
    fade(whine_.secondEmitter);
    fade(popEmitter_);
}

void EngineSoundController::Update(const EngineSoundInput& in) {
    state_ = in.m_state;
    master_ = in.m_gain;
    if (state_ == 0) {
        // Acts on the change into state 0 alone, as the fade below does on the step from 2 to 1.
        // Outside state 2 the previous load, gear and speed stay as the last running frame left
        // them.
        if (prevState_ != 0) StopAll(true);
    } else if (state_ == 1) {
        if (prevState_ == 2) fadeOutAll(kStopFade);
    } else if (state_ == 2) {
        // 1. The gear: a change to a gear not among the last three, from one that was not either.
        gearChanged_ = false;
        if (in.m_gear != prevGear_) {
            // With 3 current and 2, 1 before it, a change to 4 counts; going back to 3 does not,
            // so flicking between two gears does not repeat the shot. After a history of all zeros
            // the first change, from 0, does not count either.
            gearChanged_ = in.m_gear != gearsBefore_[0] && in.m_gear != gearsBefore_[1] &&
                           prevGear_ != gearsBefore_[0] && prevGear_ != gearsBefore_[1];
            // Shifted after the test, since prevGear_ would otherwise be found in its own history
            // and no change would count.
            gearsBefore_[1] = gearsBefore_[0];
            gearsBefore_[0] = prevGear_;
        }
        gear_ = in.m_gear;
        // 2. The engine speed, smoothed, within its range.
        float r = float(in.m_rpm);
        if (smoothing_) {
            // The filter runs once per call and takes no time step, so its speed of response
            // depends on the frame rate. Its state is kept unclamped; the range is applied to
            // speed_ alone.
            filtered_ = filterA_ * r - filterC_ * filtered_;
            r = filtered_;
        }
        speed_ = std::clamp(r, float(minRpm_), float(maxRpm_));
        // 3. and 4. The load and the speed-change intensity.
        load_ = in.m_load;
        if (change_.on) {
            // A leaky sum that rests at intensity 0.5 and falls below it when the engine slows.
            // With scale 100 and weight 0.9, a rise of 20 gives 0.2 × 0.9 = 0.18, so 0.68; a
            // steady next frame gives 0.162, so 0.662.
            accumulator_ = ((speed_ - prevSpeed_) / intensityScale_ + accumulator_) * weight_;
            intensity_ = std::clamp(accumulator_ + 0.5f, 0.0f, 1.0f);
        }
        // 5.
        const bool loadChanged = load_ != prevLoad_;
        updateBank(offBank_, load_ == 0, loadChanged, prevLoad_ == 0);
        updateBank(onBank_, load_ != 0, loadChanged, prevLoad_ != 0);
        if (change_.on) updateChange();
        if (shots_[0].on) updateShot(0, in.m_trigger != 0);
        if (shots_[1].on) updateShot(1, gearChanged_);
        if (whine_.on) {
            whine_.smoothed = whine_.release = speed_;
            updateWhine();
        }
        // 6.
        prevLoad_ = load_;
        prevIntensity_ = intensity_;
        prevGear_ = gear_;
        prevSpeed_ = speed_;
    }
    prevState_ = state_;
}

void EngineSoundController::updateBank(Bank& b, bool condition, bool loadChanged, bool wasCondition) {
    sonra::SonraEngine* audio = Audio();
    b.fadeIn = 0.0f;
    // The load may also move between two non-zero values, which is no switch; hence the second
    // test.
    if (loadChanged && condition != wasCondition) {
        if (condition) {
            b.active = true;
            b.fadeIn = kBankFade;
        } else {
            for (int32_t i = 0; i < b.count; ++i) {
                if (!b.emitters[i].IsEmpty() && audio->IsPlaying(b.emitters[i])) audio->FadeOut(b.emitters[i], kBankFade);
                // Letting go of the fading emitter makes a quick switch back start a new one,
                // which can fade in while the old one dies away.
                b.emitters[i].Reset();
            }
            b.active = false;
        }
    }
    if (!b.active) return;
    const float r = speed_;
    const float g = b.gain * master_;
    for (int32_t i = 0; i < b.count; ++i) {
        const float lo = float(b.lower[i]), hi = float(b.upper[i]);
        // Layers are expected in rising order of speed. The top layer takes the maximum speed as
        // its neighbour, which speed_ cannot exceed, so it has no fade-out.
        const float next = i + 1 < b.count ? float(b.lower[i + 1]) : float(maxRpm_);
        const float prev = i > 0 ? float(b.upper[i - 1]) : 0.0f;
        sonra::EmitterHandle& e = b.emitters[i];
        bool playing = !e.IsEmpty() && audio->IsPlaying(e);
        // Starting needs the exact range, stopping a distance beyond the margin, so a speed
        // hovering at an edge does not restart the loop. With 2000 to 3000 and margin 200 it
        // starts at 2000, runs on silently at 1900 and stops below 1800.
        if (playing && (r < lo - float(margin_) || r > hi + float(margin_))) {
            audio->Stop(e, 0.0f);
            playing = false;
        }
        bool start = false;
        if (!playing && lo <= r && r <= hi) {
            // No voice: silent this frame, tried again on the next.
            if (e.IsEmpty()) e = makeEmitter(b.data[i]);
            start = !e.IsEmpty();
        }
        if (e.IsEmpty()) continue;
        float gain = g;
        // For layers 1000 to 3000 and 2500 to 4000 at speed 2600, the lower gets 1 - 100/500 = 0.8
        // of g and the upper 100/500 = 0.2, which add up to g. Each branch's condition also keeps
        // its divisor above 0.
        if (r <= lo)
            gain = 0.0f;
        else if (r < prev)
            gain = (r - lo) / (prev - lo) * g;   // fading in over the overlap with the layer below
        else if (next < r && r < hi)
            gain = g * (1.0f - (r - next) / (hi - next));   // fading out over the one above
        else if (r >= hi && r > next)
            gain = 0.0f;
        audio->SetGain(e, gain, 0.0f);
        audio->SetPitch(e, b.reference[i] > 0 ? r / float(b.reference[i]) : 1.0f, pitchRamp_);
        if (start) audio->Play(e, true, b.fadeIn);
    }
}

void EngineSoundController::updateChange() {
    sonra::SonraEngine* audio = Audio();
    const float r = speed_;
    const float lo = float(change_.lower), hi = float(change_.upper);
    sonra::EmitterHandle& e = change_.emitter;
    bool playing = !e.IsEmpty() && audio->IsPlaying(e);
    // Besides the speed range, an intensity at the upper threshold ends the loop outright, and the
    // start test below mirrors this.
    if (playing && (r < lo - float(margin_) || r > hi + float(margin_) || intensity_ >= change_.highThreshold)) {
        audio->Stop(e, 0.0f);
        playing = false;
    }
    bool start = false;
    if (!playing && lo <= r && r <= hi && intensity_ < change_.highThreshold) {
        if (e.IsEmpty()) e = makeEmitter(change_.data);
        start = !e.IsEmpty();
    }
    if (e.IsEmpty()) return;
    float gain = master_ * change_.gain;
    // Fading out as the intensity rises from the lower to the upper threshold.
    if (intensity_ > change_.lowThreshold) {
        // Thresholds 0.6 and 0.8 with intensity 0.65 leave 0.75 of the gain. Equal thresholds
        // would divide by 0, so they cut to silence instead.
        const float span = change_.highThreshold - change_.lowThreshold;
        gain *= span > 0.0f ? std::clamp(1.0f - (intensity_ - change_.lowThreshold) / span, 0.0f, 1.0f) : 0.0f;
    }
    // Fading in from the lower bound up to the fade-in speed; nothing below the bound.
    const float fadeTop = float(change_.fadeInStart);
    if (r < lo)
        gain = 0.0f;
    else if (fadeTop > lo && r < fadeTop)
        gain *= (r - lo) / (fadeTop - lo);
    audio->SetGain(e, gain, 0.0f);
    const float pitch = change_.pitchFollow && change_.reference > 0 ? r / float(change_.reference) : 1.0f;
    audio->SetPitch(e, pitch, pitchRamp_);
    if (start) audio->Play(e, true, 0.0f);
}

void EngineSoundController::updateShot(int32_t i, bool requested) {
    sonra::SonraEngine* audio = Audio();
    Shot& s = shots_[i];
    // A request during a running shot plays the same emitter again. The gain is set here alone, so
    // later changes of the master gain do not reach a shot already under way.
    if (requested) {
        if (s.emitter.IsEmpty()) s.emitter = makeEmitter(s.data);
        if (!s.emitter.IsEmpty()) {
            audio->SetGain(s.emitter, master_ * s.gain, 0.0f);
            audio->Play(s.emitter, false, 0.0f);
            s.playing = true;
        }
        return;
    }
    if (!s.playing) return;
    if (audio->IsDone(s.emitter)) {
        s.emitter.Reset();
        // The flag falls together with the handle, so the state queries here are not made on an
        // emptied emitter.
        s.playing = false;
    } else if (prevState_ == 1 && audio->GetState(s.emitter) == kPausedState) {
        audio->Resume(s.emitter, 0.0f);
    }
}

void EngineSoundController::updateWhine() {
    sonra::SonraEngine* audio = Audio();
    const float s = whine_.smoothed;
    const float g = master_ * whine_.gain;
    if (whine_.emitter.IsEmpty()) whine_.emitter = makeEmitter(whine_.data);
    if (!whine_.emitter.IsEmpty()) {
        audio->SetGain(whine_.emitter, RaisedCosine(s, float(whine_.curveStart), float(whine_.curveEnd), g), 0.0f);
        // The pitch runs in a straight line from pitchBase at standstill to 1 at the reference
        // speed, and on beyond it. With base 0.8, half the reference gives 0.5 + 0.8 × 0.5 = 0.9.
        const float x = whine_.pitchReference > 0 ? s / float(whine_.pitchReference) : 0.0f;
        audio->SetPitch(whine_.emitter, x + whine_.pitchBase * (1.0f - x), pitchRamp_);
        // Unlike the bank loops, the whine keeps running at gain 0 below its curve.
        if (!audio->IsPlaying(whine_.emitter)) audio->Play(whine_.emitter, true, 0.0f);
    }
    if (!whine_.secondData.IsEmpty()) {
        if (whine_.secondEmitter.IsEmpty()) whine_.secondEmitter = makeEmitter(whine_.secondData);
        if (!whine_.secondEmitter.IsEmpty()) {
            audio->SetGain(whine_.secondEmitter,
                           RaisedCosine(s, 0.0f, float(maxRpm_), master_ * whine_.secondGain), 0.0f);
            if (!audio->IsPlaying(whine_.secondEmitter)) audio->Play(whine_.secondEmitter, true, 0.0f);
        }
    }
    // The release pops: one at a time, on the throttle's release, from the band of the speed.
    if (popIndex_ != -1) {
        if (audio->IsDone(popEmitter_)) {
            popEmitter_.Reset();
            popIndex_ = -1;
        } else if (prevState_ == 1 && audio->GetState(popEmitter_) == kPausedState) {
            audio->Resume(popEmitter_, 0.0f);
        }
        // A throttle release that falls while a pop is held, or in the frame it ends, gets no pop
        // of its own.
        return;
    }
    // True for one frame per release, as Update then copies load_ to prevLoad_. If no voice is
    // free in that frame, the pop is dropped and not tried again.
    if (popCount_ <= 0 || load_ != 0 || prevLoad_ <= 0) return;
    const float r = whine_.release;
    if (!(r > 0.0f && r < float(popBounds_[popCount_]))) return;
    int32_t band = 0;
    while (band + 1 < popCount_ && r >= float(popBounds_[band + 1])) ++band;
    // With bounds 0, 334, 667 and 1000, a speed of 334 takes band 1 and 700 takes band 2; the top
    // bound itself was turned away above.
    popEmitter_ = makeEmitter(pops_[band]);
    if (popEmitter_.IsEmpty()) return;
    audio->SetGain(popEmitter_, master_ * popGain_, 0.0f);
    audio->Play(popEmitter_, false, 0.0f);
    popIndex_ = band;
}
