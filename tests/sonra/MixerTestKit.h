/*
 * Carries one Scenario down two paths whose outputs can be compared sample by sample. makeVoices
 * synthesises each voice's samples, keeps them in MixRun::pcm and queues them on the driver; the
 * test then walks the program, using applyOp for the voice commands and appending what it mixes to
 * MixRun::out. scenarioJson writes those same samples to files and describes the same setup for
 * referenceMix, which runs the Python model. makeVoices therefore has to come first, as
 * scenarioJson reads one pcm entry per voice. A failed external command comes back as an empty
 * vector, so callers check sizes before comparing.
 */
#pragma once
// The mixer's fixtures: sounds synthesised by sox as raw 16-bit PCM, voices on a driver that mixes
// into the test's buffers, and scenarios that run both through the engine and through
// tools/mixer_reference.py, the independent model of the fixed-point mixer.
#include "sonra/mixer/SonraPullDriver.h"

#include "SonraTestKit.h"

#include <functional>
#include <sstream>

namespace sonratest {

// sox -n: interleaved signed 16-bit samples of a synth effect.
inline std::vector<int16_t> soxPcm(const std::string& folder, int rate, int channels, const std::string& synth) {
    // The name is built from all the inputs, so voices with different rates, channels or effects
    // get files of their own, while equal setups write the same file again.
    const std::string path = folder + "/pcm_" + std::to_string(rate) + "_" + std::to_string(channels) + "_" +
                             std::to_string(std::hash<std::string>()(synth)) + ".raw";
    if (!sh("sox -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) +
            " -b 16 -e signed-integer -t raw " + shellQuote(path) + " synth " + synth))
        return {};
    std::vector<uint8_t> bytes = kztest::readFile(path);
    std::vector<int16_t> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

// Nine significant digits bring a float back exactly when parsed, so the model starts from the
// same values as the engine; 0.1f, for example, is written as 0.100000001.
inline std::string jsonFloats(const float* v, int n) {
    std::ostringstream s;
    s.precision(9);
    s << "[";
    for (int i = 0; i < n; ++i) s << (i ? "," : "") << v[i];
    return s.str() + "]";
}

struct VoiceSetup {
    int channels = 1;
    int rate = 32000;
    std::string synth = "0.05 sine 440 vol 0.5";
    float gain = 1.0f;
    float pitch = 1.0f;
    std::vector<std::pair<int, int>> spans;   // buffers as (first frame, frames); empty: one
    float position[3] = {0, 0, 0};
    float direction[3] = {0, 0, 0};
    float referenceDistance = 1.0f, maxDistance = 3.40282347e38f, rolloff = 1.0f;
    float coneInner = 360.0f, coneOuter = 360.0f, coneOuterGain = 0.0f;
};

// One step of a program. For the voice commands, value is an index into Scenario::voices, which is
// also the index into MixRun::voices.
struct Op {
    enum Kind { kMix, kPlay, kPause, kStop } kind;
    int value;   // frames for kMix, the voice otherwise
};

struct Scenario {
    std::string name;
    std::vector<VoiceSetup> voices;
    std::vector<Op> program;
    int distanceModel = 2;
    float listenerPosition[3] = {0, 0, 0};
    float listenerOrientation[6] = {0, 0, -1, 0, 1, 0};
};

// What the engine made of a scenario, with the voices still there for questions.
struct MixRun {
    std::vector<std::vector<int16_t>> pcm;   // each voice's samples
    std::vector<sonra::SonraVoice*> voices;
    std::vector<int16_t> out;                // interleaved stereo
};

// The scenario's JSON for the reference model; data files are written beside.
inline std::string scenarioJson(const Scenario& s, const std::vector<std::vector<int16_t>>& pcm,
                                const std::string& folder, const std::string& conversion = "") {
    std::ostringstream j;
    j << "{\"distanceModel\":" << s.distanceModel << ",\"listener\":{\"position\":"
      << jsonFloats(s.listenerPosition, 3) << ",\"orientation\":" << jsonFloats(s.listenerOrientation, 6)
      << "},\"voices\":[";
    for (size_t i = 0; i < s.voices.size(); ++i) {
        const VoiceSetup& v = s.voices[i];
        const std::string data = folder + "/voice" + std::to_string(i) + ".raw";
        // pcm must hold an entry for each voice, in the order of s.voices.
        kztest::writeFile(data, pcm[i].data(), pcm[i].size() * 2);
        j.precision(9);
        j << (i ? "," : "") << "{\"channels\":" << v.channels << ",\"rate\":" << v.rate << ",\"data\":\"" << data
          << "\",\"gain\":" << v.gain << ",\"pitch\":" << v.pitch;
        // Without spans the key is left out, matching makeVoices, which then queues the whole
        // sound as one buffer.
        if (!v.spans.empty()) {
            j << ",\"buffers\":[";
            for (size_t b = 0; b < v.spans.size(); ++b)
                j << (b ? "," : "") << "[" << v.spans[b].first << "," << v.spans[b].second << "]";
            j << "]";
        }
        j << ",\"params\":{\"position\":" << jsonFloats(v.position, 3) << ",\"direction\":"
          << jsonFloats(v.direction, 3) << ",\"referenceDistance\":" << v.referenceDistance
          << ",\"maxDistance\":" << v.maxDistance << ",\"rolloff\":" << v.rolloff << ",\"coneInner\":" << v.coneInner
          << ",\"coneOuter\":" << v.coneOuter << ",\"coneOuterGain\":" << v.coneOuterGain << "}}";
    }
    j << "],\"program\":[";
    // Indexed by Op::Kind, so the order here must follow the enum's.
    static const char* names[] = {"mix", "play", "pause", "stop"};
    for (size_t i = 0; i < s.program.size(); ++i)
        j << (i ? "," : "") << "[\"" << names[s.program[i].kind] << "\"," << s.program[i].value << "]";
    // conversion is pasted in as it stands before the closing brace, so text that is not empty
    // must begin with its own comma.
    j << "]" << conversion << "}";
    return j.str();
}

inline std::vector<int16_t> referenceMix(const std::string& json, const std::string& folder) {
    const std::string scenario = folder + "/scenario.json", out = folder + "/reference.raw";
    kztest::writeFile(scenario, json);
    if (!sh(std::string(kztest::python3()) + " " + shellQuote(kztest::sourceDir() + "/tools/mixer_reference.py") +
            " " + shellQuote(scenario) + " " + shellQuote(out)))
        return {};
    std::vector<uint8_t> bytes = kztest::readFile(out);
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// Voices made on a driver for the scenario, their data queued, nothing played yet.
inline MixRun makeVoices(sonra::SonraOutputDriver& driver, const Scenario& s, const std::string& folder) {
    MixRun run;
    driver.SetParam(sonra::kParamDistanceModel, &s.distanceModel);
    driver.SetParam(sonra::kParamListenerPosition, s.listenerPosition);
    driver.SetParam(sonra::kParamListenerOrientation, s.listenerOrientation);
    for (const VoiceSetup& v : s.voices) {
        // The sample data stays at its address when run.pcm grows or run is returned, because the
        // inner vectors are moved and not copied. Pointers handed to QueueBuffer thus stay good as
        // long as the MixRun lives.
        run.pcm.push_back(soxPcm(folder, v.rate, v.channels, v.synth));
        const std::vector<int16_t>& pcm = run.pcm.back();
        std::vector<std::pair<int, int>> spans = v.spans;
        if (spans.empty()) spans.push_back({0, int(pcm.size()) / v.channels});
        const int32_t count = std::max<int32_t>(3, int32_t(spans.size()));
        sonra::SonraVoice* voice = driver.CreateVoice({v.channels, v.rate, 16, int32_t(pcm.size()) / v.channels}, &count);
        EXPECT_NE(voice, nullptr);
        // A voice that could not be made is left out, which shifts the later indices; callers
        // compare the counts before they run the program.
        if (!voice) continue;
        // Spans count frames, the pointer counts samples and the size counts bytes: {700, 900} in
        // stereo starts at sample 1400 and is 3600 bytes long.
        for (auto [first, frames] : spans) voice->QueueBuffer(pcm.data() + first * v.channels, frames * v.channels * 2);
        voice->SetGain(v.gain);
        voice->SetPitch(v.pitch);
        voice->SetParam(sonra::kVoicePosition, v.position);
        voice->SetParam(sonra::kVoiceDirection, v.direction);
        voice->SetParam(sonra::kVoiceReferenceDistance, &v.referenceDistance);
        voice->SetParam(sonra::kVoiceMaxDistance, &v.maxDistance);
        voice->SetParam(sonra::kVoiceRolloff, &v.rolloff);
        voice->SetParam(sonra::kVoiceConeInner, &v.coneInner);
        voice->SetParam(sonra::kVoiceConeOuter, &v.coneOuter);
        voice->SetParam(sonra::kVoiceConeOuterGain, &v.coneOuterGain);
        run.voices.push_back(voice);
    }
    return run;
}

// Does nothing for kMix, since the frames to mix are the caller's business.
inline void applyOp(MixRun& run, const Op& op) {
    if (op.kind == Op::kPlay) run.voices[op.value]->Play();
    if (op.kind == Op::kPause) run.voices[op.value]->Pause();
    if (op.kind == Op::kStop) run.voices[op.value]->Stop();
}

} // namespace sonratest
