#pragma once
// Fixtures of the audio engine's tests: sounds written by outside tools (sox, Python's wave,
// libsndfile through python3-soundfile, oggenc, mpcenc) into a temporary folder, their
// reference decodings by independent decoders, and decoding loops over the engine's cursors.
#include "sonra/decoders/Decoder.h"
#include "sonra/decoders/StreamSource.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace sonratest {

using kztest::shellQuote;

// Runs a command line; a failing fixture tool fails the test where it is called.
inline bool sh(const std::string& command) {
    int rc = kztest::run(command + " 2>/dev/null");
    EXPECT_EQ(rc, 0) << command;
    return rc == 0;
}

inline std::string py(const std::string& script) {
    return std::string(kztest::python3()) + " -c " + shellQuote(script);
}

inline std::string riffChunks() {
    return kztest::python3() + std::string(" ") + shellQuote(kztest::sourceDir() + "/tools/riff_chunks.py");
}

// A test signal: a sine sweep on the first channel, other shapes on the others, loud enough to
// drive the ADPCM step sizes over their whole range.
inline std::string soxSynth(int channels, double seconds) {
    static const char* shapes[] = {"sine 200-3000", "square 440", "triangle 1000", "sawtooth 150", "sine 5000",
                                   "square 97",     "sine 60",    "triangle 7000", "sine 333"};
    std::string s = "synth " + std::to_string(seconds);
    for (int c = 0; c < channels; ++c) s += std::string(" ") + shapes[c % 9];
    return s + " vol 0.9";
}

// sox -n ... : a file of the given encoding ("signed-integer", "ima-adpcm", ...). Integer PCM
// is written with the plain PCM format tag (sox's "wavpcm"), which sox otherwise leaves for the
// extensible header beyond 16 bits.
inline bool soxWrite(const std::string& path, int rate, int channels, const std::string& encoding, int bits,
                     double seconds) {
    std::string b = bits ? " -b " + std::to_string(bits) : "";
    std::string type = encoding.find("-integer") != std::string::npos ? " -t wavpcm" : "";
    return sh("sox -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -e " + encoding + b + type +
              " " + shellQuote(path) + " " + soxSynth(channels, seconds));
}


// The "fact" chunk's sample count of a WAV file (0 without one).
inline uint32_t factCount(const std::vector<uint8_t>& b) {
    size_t pos = 12;
    while (pos + 12 <= b.size()) {
        uint32_t size = uint32_t(b[pos + 4] | b[pos + 5] << 8 | b[pos + 6] << 16 | uint32_t(b[pos + 7]) << 24);
        if (std::memcmp(&b[pos], "fact", 4) == 0)
            return uint32_t(b[pos + 8] | b[pos + 9] << 8 | b[pos + 10] << 16 | uint32_t(b[pos + 11]) << 24);
        pos += 8 + size + (size & 1);
    }
    return 0;
}

// The interleaved 16-bit samples libsndfile decodes from a file.
inline std::vector<int16_t> sndfileSamples(const std::string& path) {
    std::string raw = path + ".sndfile.raw";
    if (!sh(py("import soundfile,sys\n"
               "d,_=soundfile.read(sys.argv[1],dtype='int16',always_2d=True)\n"
               "open(sys.argv[2],'wb').write(d.tobytes())") +
            " " + shellQuote(path) + " " + shellQuote(raw)))
        return {};
    std::vector<uint8_t> bytes = kztest::readFile(raw);
    std::vector<int16_t> out(bytes.size() / 2);
    if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

// libsndfile's samples up to the file's "fact" count: it hands out every frame of the last
// block, where the count ends the sound earlier.
inline std::vector<int16_t> sndfileSamplesToFact(const std::string& path, int channels) {
    std::vector<int16_t> out = sndfileSamples(path);
    const uint32_t fact = factCount(kztest::readFile(path));
    if (fact && out.size() >= size_t(fact) * size_t(channels)) out.resize(size_t(fact) * size_t(channels));
    return out;
}

// The sample bytes of a PCM file as Python's wave module reads them (every data chunk it sees).
inline std::vector<uint8_t> waveModuleBytes(const std::string& path) {
    std::string raw = path + ".wave.raw";
    if (!sh(py("import wave,sys\n"
               "w=wave.open(sys.argv[1],'rb')\n"
               "open(sys.argv[2],'wb').write(w.readframes(w.getnframes()))") +
            " " + shellQuote(path) + " " + shellQuote(raw)))
        return {};
    return kztest::readFile(raw);
}

// Reads a whole file into a memory source the source owns.
inline std::unique_ptr<sonra::MemoryStreamSource> memorySource(const std::vector<uint8_t>& bytes) {
    sonra::MemoryStreamDesc desc;
    desc.data = bytes.data();
    desc.size = int32_t(bytes.size());
    desc.copy = true;
    return std::unique_ptr<sonra::MemoryStreamSource>(new sonra::MemoryStreamSource(desc));
}

// A factory's cursor over its own stream cursor, both released together.
struct Decoding {
    sonra::StreamSource* source = nullptr;
    sonra::DecoderFactory* factory = nullptr;
    sonra::StreamCursor* stream = nullptr;
    sonra::DecoderCursor* cursor = nullptr;

    Decoding(sonra::StreamSource* s, sonra::DecoderFactory* f) : source(s), factory(f) {
        stream = source->CreateCursor();
        if (stream) cursor = factory->CreateCursor(stream);
    }
    ~Decoding() {
        if (cursor) factory->DestroyCursor(cursor);
        if (stream) source->DestroyCursor(stream);
    }
    Decoding(const Decoding&) = delete;
    Decoding& operator=(const Decoding&) = delete;

    const sonra::AudioFormat& format() const {
        static const sonra::AudioFormat none;
        return cursor ? cursor->GetFormat() : none;
    }
};

// Decodes until HasData turns false, in calls of the given size; stops after a bound of calls
// (a cursor that never ends fails the test there).
inline std::vector<uint8_t> decodeAll(sonra::DecoderCursor* cursor, int32_t piece = 4096, int maxCalls = 1 << 20) {
    std::vector<uint8_t> out;
    std::vector<uint8_t> buffer(static_cast<size_t>(piece));
    int calls = 0;
    while (cursor->HasData()) {
        if (++calls > maxCalls) {
            ADD_FAILURE() << "the cursor did not end within " << maxCalls << " calls";
            break;
        }
        int32_t n = cursor->Decode(buffer.data(), piece);
        if (n < 0 || n > piece) {
            ADD_FAILURE() << "Decode answered " << n;
            break;
        }
        out.insert(out.end(), buffer.begin(), buffer.begin() + n);
    }
    return out;
}

inline std::vector<int16_t> asSamples(const std::vector<uint8_t>& bytes) {
    std::vector<int16_t> out(bytes.size() / 2);
    if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

// Index of the first sample where two decodings differ (-1 when equal, sizes included).
inline long firstDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return long(i);
    return a.size() == b.size() ? -1 : long(n);
}

// Signal to noise of a decoding against a reference, in dB (200 when equal).
inline double SnrDb(const std::vector<int16_t>& signal, const std::vector<int16_t>& test) {
    double s = 0, n = 0;
    for (size_t i = 0; i < std::min(signal.size(), test.size()); ++i) {
        s += double(signal[i]) * signal[i];
        double d = double(signal[i]) - test[i];
        n += d * d;
    }
    return n == 0 ? 200.0 : 10.0 * std::log10(s / n);
}

} // namespace sonratest
