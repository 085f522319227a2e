// Mutated irradiance files: loading and sampling them must never read outside what the file
// holds (run under AddressSanitizer and UndefinedBehaviorSanitizer).
#include "quarra/irradiance/CIrradianceManager.h"

#include "IrradianceFixture.h"
#include "RecordingLogger.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using quarra::CIrradianceManager;
using quarra::IrradianceVector;
using quarra::SIrradianceSample;
using namespace irrtest;

TEST(IrradianceLoaderFuzz, MutatedFilesLoadOrFailCleanly) {
    kztest::TempDir dir;
    std::string base = writeIrradiance(
        dir, "base.ird",
        spec({volume(vec(0, 0, 0), vec(4, 2, 3), 1, 6, 2, randomFill(1)),
              volume(vec(2, -1, 1), vec(5, 1, 2), 0.5, 3, 1, randomFill(2)),
              volume(vec(-6, 0, 0), vec(-4, 2, 2), 2, 10, 3, randomFill(3))}));
    ASSERT_FALSE(base.empty());
    const std::vector<uint8_t> original = kztest::readFile(base);
    ASSERT_GT(original.size(), 200u);

    // Offsets of the header fields: the file header, then each volume's 36 bytes.
    std::vector<size_t> fields = {0, 4, 8};
    {
        size_t pos = 12;
        const int cells[3] = {5 * 3 * 4, 7 * 5 * 3, 2 * 2 * 2};
        const int layers[3] = {2, 1, 3};
        for (int v = 0; v < 3; ++v) {
            for (size_t f = 0; f < 36; f += 4) fields.push_back(pos + f);
            pos += 36 + size_t(cells[v]) * layers[v] * 132;
        }
        ASSERT_EQ(pos, original.size());
    }
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float floats[] = {0.f, -0.f, -1.f, nan, inf, -inf, 1e-30f, 1e30f, 1e-45f, 3e38f, 0.5f, 100.f};
    const int32_t ints[] = {0, -1, 1, 2, 3, 1000, 0x7FFFFFFF, int32_t(0x80000000), 0x10000, 33 * 132};

    std::mt19937 rng(2024);
    const std::string path = dir.file("mutated.ird");
    kztest::ScopedLogger log; // keeps the thousands of error lines out of the output
    int loaded = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> bytes = original;
        const int mutations = 1 + int(rng() % 4);
        for (int k = 0; k < mutations; ++k) {
            switch (rng() % 4) {
            case 0: { // a header field with an awkward number
                size_t at = fields[rng() % fields.size()];
                uint32_t bits;
                if (rng() % 2) {
                    float f = floats[rng() % std::size(floats)];
                    std::memcpy(&bits, &f, 4);
                } else {
                    bits = uint32_t(ints[rng() % std::size(ints)]);
                }
                std::memcpy(bytes.data() + at, &bits, 4);
                break;
            }
            case 1: // a random byte anywhere
                bytes[rng() % bytes.size()] = uint8_t(rng());
                break;
            case 2: // cut off the end
                bytes.resize(rng() % (bytes.size() + 1));
                break;
            default: { // a header field nudged by a little
                size_t at = fields[rng() % fields.size()];
                if (at + 4 <= bytes.size()) bytes[at + rng() % 4] ^= uint8_t(1u << (rng() % 8));
                break;
            }
            }
        }
        ASSERT_TRUE(kztest::writeFile(path, bytes.data(), bytes.size()));

        CIrradianceManager m;
        if (m.load(path.c_str())) ++loaded;
        SIrradianceSample s;
        float constants[33];
        const uint32_t modes[] = {0, 8, 3, 11, 5, 13, 1};
        for (int probe = 0; probe < 12; ++probe) {
            IrradianceVector p;
            if (m.getVolumeCount() && probe < 8) {
                // inside or around a box, and its corners
                const quarra::CIrradianceVolume* v = m.getVolume(rng() % m.getVolumeCount());
                std::uniform_real_distribution<float> t(-0.5f, 1.5f);
                auto mix = [&](float a, float b) {
                    return probe < 4 ? (probe & 1 ? b : a) : a + (b - a) * t(rng);
                };
                p = {mix(v->getMinimum().X, v->getMaximum().X), mix(v->getMinimum().Y, v->getMaximum().Y),
                     mix(v->getMinimum().Z, v->getMaximum().Z)};
            } else {
                std::uniform_real_distribution<float> far(-600.f, 600.f);
                p = {far(rng), far(rng), far(rng)};
            }
            m.setMode(modes[rng() % std::size(modes)]);
            m.sample(s, p, int32_t(rng() % 4) - 1);
            m.computeShaderConstants(constants, p);
        }
    }
    // Most mutations leave the cell data alone, so a good share still loads.
    EXPECT_GT(loaded, 100);
}
