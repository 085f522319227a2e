/*
 * Checks how an irradiance manager loads light volumes and samples them, from arithmetic on one
 * sample up to a file read out of a zip archive. Most tests write a small file through the
 * fixture, load it, sample chosen points and compare the 33 floats with values worked out by hand;
 * the scipy test takes its reference from the Python tool. Constant fills leave the choice, fade
 * and weighting of volumes as the variables, while linear and random fills exercise the reading of
 * cells. A manager starts in the default mode, so a test of another mode must set it before
 * sampling.
 */
#include "quarra/CKzfDevice.h"
#include "quarra/io/IFileSystem.h"
#include "quarra/irradiance/CIrradianceManager.h"
#include "kzf/io/FileSystem.h"
#include "kzf/memory/MappedFile.h"
#include "kzf/memory/Memory.h"

#include "../device/DeviceTestKit.h"
#include "IrradianceFixture.h"
#include "RecordingLogger.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>

using quarra::CIrradianceManager;
using quarra::IrradianceVector;
using quarra::SIrradianceSample;
using namespace irrtest;

namespace {

// The mode a new manager reports before setMode is called; without EIM_BLEND one volume is chosen
// for a point. REACH below is the same flag, named apart for the tests that combine it with a
// blending mode.
constexpr uint32_t DEFAULT_MODE = CIrradianceManager::EIM_OUTSIDE_REACH;
constexpr uint32_t WEIGHTED_MODE = CIrradianceManager::EIM_BLEND | CIrradianceManager::EIM_WEIGHTED;
constexpr uint32_t TWO_VOLUME_MODE = CIrradianceManager::EIM_BLEND | CIrradianceManager::EIM_TWO_VOLUMES;
constexpr uint32_t REACH = CIrradianceManager::EIM_OUTSIDE_REACH;

// A record whose floats are all distinct and whose direction is not unit length.
struct Record {
    // Floats 0..26 are the coefficients, nine for each colour channel, 27..29 the specular
    // direction and 30..32 the specular intensity. The helpers below rely on these ranges.
    float v[33];
};

// The coefficients climb by 0.25 from base, so with base 1 they run from 1 to 7.5 and a swapped or
// shifted float shows up. The default direction (3, 0, 4) has length 5 and must come out of a
// sample as (0.6, 0, 0.8).
Record makeRecord(float base, float dx = 3.f, float dy = 0.f, float dz = 4.f) {
    Record r;
    for (int i = 0; i < 27; ++i) r.v[i] = base + 0.25f * float(i);
    r.v[27] = dx;
    r.v[28] = dy;
    r.v[29] = dz;
    r.v[30] = base * 0.5f;
    r.v[31] = base * 0.25f;
    r.v[32] = base * 0.125f;
    return r;
}

// A box with r in all its cells. Interpolating between equal records gives r again, so a
// difference in a sample comes from which volumes were used and how they were weighted, not from
// the position inside the box.
std::string cube(float x0, float y0, float z0, float x1, float y1, float z1, float cell, float radius,
                 const Record& r, int layers = 1) {
    return volume(vec(x0, y0, z0), vec(x1, y1, z1), cell, radius, layers, constantFill(r.v));
}

// Expects coefficients and specular intensity of s to be factor * r (+ other * otherFactor).
void expectScaled(const SIrradianceSample& s, const Record& r, float factor, const char* what,
                  const Record* other = nullptr, float otherFactor = 0.f, bool specular = true) {
    SCOPED_TRACE(what);
    // With specular false the check stops after the coefficients, which suits the weighted mode:
    // it leaves floats 27..32 at zero.
    for (int i = 0; i < (specular ? 33 : 27); ++i) {
        // The direction is normalised rather than scaled, so a factor says nothing about it;
        // expectUnitDirection or explicit values cover it.
        if (i >= 27 && i < 30) continue;
        float expected = factor * r.v[i] + (other ? otherFactor * other->v[i] : 0.f);
        // The tolerance grows with the expected value, while the added 1 keeps it usable when that
        // value is zero.
        EXPECT_NEAR(s.Values[i], expected, 1e-5f * (1.f + std::fabs(expected))) << "float " << i;
    }
}

// Checks the squared length, which is 1 exactly when the length is, so no square root is needed.
void expectUnitDirection(const SIrradianceSample& s) {
    const float* d = s.Values + SIrradianceSample::SPECULAR_DIRECTION;
    EXPECT_NEAR(d[0] * d[0] + d[1] * d[1] + d[2] * d[2], 1.f, 1e-5f);
}

// Pass 0 to require a wholly zero sample, or 27 to require that just the direction and specular
// intensity are zero while the coefficients carry light. The comparison is exact, as no rounding
// is expected in floats that are cleared.
void expectZeroFrom(const SIrradianceSample& s, int first, const char* what) {
    SCOPED_TRACE(what);
    for (int i = first; i < 33; ++i) EXPECT_EQ(s.Values[i], 0.f) << "float " << i;
}

// Magenta is the manager's answer when no volume serves a point: the first coefficient of red and
// of blue is 1 and the other 31 floats are 0. It differs from the zero sample, which means a
// volume was found but its light has faded out.
void expectMagenta(const SIrradianceSample& s) {
    for (int i = 0; i < 33; ++i) {
        float expected = (i == SIrradianceSample::coefficient(0, 0) || i == SIrradianceSample::coefficient(2, 0)) ? 1.f : 0.f;
        EXPECT_EQ(s.Values[i], expected) << "float " << i;
    }
}

// The layer goes straight to sample, so the manager's own current layer, set with setLayer, plays
// no part here.
SIrradianceSample sampleAt(const CIrradianceManager& m, float x, float y, float z, int layer = 0) {
    SIrradianceSample s;
    m.sample(s, IrradianceVector{x, y, z}, layer);
    return s;
}

} // namespace

// Pins down which floats each operation may write. scaled, add and scale work on the 27
// coefficients alone, whereas setConstant and lerp write all 33.
TEST(IrradianceSample, ArithmeticTouchesOnlyWhatItShould) {
    SIrradianceSample a, b, out;
    for (int i = 0; i < 33; ++i) {
        a.Values[i] = float(i);
        b.Values[i] = 100.f + float(i);
        // A marker value no expected result equals, so a float that scaled leaves alone can be
        // told from one it overwrote with zero.
        out.Values[i] = -1.f;
    }
    a.scaled(out, 2.f);
    for (int i = 0; i < 27; ++i) EXPECT_EQ(out.Values[i], 2.f * float(i));
    for (int i = 27; i < 33; ++i) EXPECT_EQ(out.Values[i], -1.f) << "scaled keeps float " << i;

    SIrradianceSample c = a;
    c.add(b);
    c.scale(0.5f);
    // (i + 100 + i) * 0.5 = 50 + i.
    for (int i = 0; i < 27; ++i) EXPECT_EQ(c.Values[i], 50.f + float(i));
    for (int i = 27; i < 33; ++i) EXPECT_EQ(c.Values[i], float(i)) << "add and scale keep float " << i;

    c.setConstant(0.5f, 0.25f, 0.125f);
    for (int i = 0; i < 33; ++i) {
        // Each channel's nine coefficients start with its constant term, so the three colours land
        // at 0, 9 and 18 and the rest must be cleared.
        float expected = i == 0 ? 0.5f : i == 9 ? 0.25f : i == 18 ? 0.125f : 0.f;
        EXPECT_EQ(c.Values[i], expected);
    }

    // lerp runs over all 33 floats and leaves a unit direction; the output may alias.
    a.lerp(a, b, 0.25f);
    // b is 100 above a in each float, so a quarter of the way adds 25. Because a is also the
    // output, lerp must not read an input float after overwriting it.
    for (int i = 0; i < 27; ++i) EXPECT_FLOAT_EQ(a.Values[i], float(i) + 25.f);
    for (int i = 30; i < 33; ++i) EXPECT_FLOAT_EQ(a.Values[i], float(i) + 25.f);
    // The direction is interpolated first, to (52, 53, 54), and normalised afterwards. Normalising
    // the two inputs before mixing them would give another direction.
    const float d[3] = {27.f + 25.f, 28.f + 25.f, 29.f + 25.f};
    const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a.Values[27 + i], d[i] / len, 1e-6f);

    // A zero direction stays zero (no division by its length).
    SIrradianceSample zero, half;
    // With both inputs' directions zero the mixed one has length 0, and dividing by it would give
    // NaN.
    b.Values[27] = b.Values[28] = b.Values[29] = 0.f;
    half.lerp(b, zero, 0.5f);
    for (int i = 27; i < 30; ++i) EXPECT_EQ(half.Values[i], 0.f) << "direction " << i;
    // Half of 130. It also shows that a freshly constructed sample holds zeros, as zero was never
    // filled in.
    EXPECT_EQ(half.Values[30], 65.f);
}

// In the default mode overlapping volumes are not mixed: the one loaded first supplies the whole
// sample, so the order of volumes in a file matters.
TEST(IrradianceDefaultMode, FirstLoadedOfOverlappingVolumesWins) {
    kztest::TempDir dir;
    Record a = makeRecord(1.f), b = makeRecord(2.f);
    std::string path = writeIrradiance(dir, "two.ird", spec({cube(0, 0, 0, 10, 10, 10, 2, 20, a),
                                                           cube(5, 5, 5, 15, 15, 15, 2, 20, b)}));
    ASSERT_FALSE(path.empty());
    CIrradianceManager m;
    EXPECT_EQ(m.getMode(), DEFAULT_MODE);
    ASSERT_TRUE(m.load(path.c_str()));
    ASSERT_EQ(m.getVolumeCount(), 2u);
    expectScaled(sampleAt(m, 7, 7, 7), a, 1.f, "inside both");
    expectScaled(sampleAt(m, 12, 12, 12), b, 1.f, "inside the second only");
    // The point lies in both boxes only if the maximum face counts as inside; if it did not, b
    // would be returned here.
    expectScaled(sampleAt(m, 10, 10, 10), a, 1.f, "on the first's maximum corner");
}

TEST(IrradianceDefaultMode, MaximumFaceIsInsideAndHighCornersStayInTheGrid) {
    kztest::TempDir dir;
    // 10 / 3 rounds to 4 cells per axis covering 0..9, so the face at 10 lies in the last
    // cell and its high corner would be cell 4. The second layer follows the first in the
    // file, so reading one cell too far gives other values.
    std::string fill = "{\"kind\": \"linear\", \"x\": 1, \"y\": 10, \"z\": 100, \"layer\": 1000, \"index\": 0.5}";
    // The linear fill makes a float equal to cell x + 10 * cell y + 100 * cell z + 1000 * layer +
    // 0.5 * float index, so a wrong value shows which axis or layer was misread.
    std::string path = writeIrradiance(
        dir, "linear.ird", spec({volume(vec(0, 0, 0), vec(10, 10, 10), 3, 5, 2, fill)}));
    ASSERT_FALSE(path.empty());
    CIrradianceManager m;
    ASSERT_TRUE(m.load(path.c_str()));
    const quarra::CIrradianceVolume* v = m.getVolume(0);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->getCellCount(0), 4);
    EXPECT_EQ(v->getCellCount(1), 4);
    EXPECT_EQ(v->getCellCount(2), 4);

    // Positions divide by the cell size 3 to give cell coordinates. For (4.5, 1.5, 7.5) these are
    // (1.5, 0.5, 2.5), hence 1.5 + 5 + 250. A coordinate of 10 would be cell 3.33 and is held at
    // the last cell, 3.
    struct Case {
        float x, y, z;
        int layer;
        float expected; // float 0 (cell value)
    } cases[] = {
        {10, 10, 10, 0, 3 + 30 + 300},
        {10, 10, 10, 1, 1000 + 3 + 30 + 300},
        {10, 4.5f, 0, 0, 3 + 15},
        {0, 0, 10, 1, 1000 + 300},
        {4.5f, 1.5f, 7.5f, 0, 1.5f + 5 + 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << "," << c.z << " layer " << c.layer);
        SIrradianceSample s = sampleAt(m, c.x, c.y, c.z, c.layer);
        for (int i = 0; i < 27; ++i) EXPECT_NEAR(s.Values[i], c.expected + 0.5f * float(i), 1e-3f);
        // Float 30 adds 0.5 * 30 = 15 to the cell value. The direction floats between are left out
        // because sampling normalises them.
        EXPECT_NEAR(s.Values[30], c.expected + 15.f, 1e-3f);
    }
}

// Follows a point away from the box: full light inside, a linear fade down to zero at the volume's
// radius, zero up to a distance of 500, and magenta past that.
TEST(IrradianceDefaultMode, OutsideFadesToZeroWithinReachAndMagentaBeyond) {
    kztest::TempDir dir;
    Record r = makeRecord(2.f);
    std::string path = writeIrradiance(dir, "one.ird", spec({cube(0, 0, 0, 10, 10, 10, 2, 20, r)}));
    ASSERT_FALSE(path.empty());
    CIrradianceManager m;
    ASSERT_TRUE(m.load(path.c_str()));

    // The box ends at x = 10, so the point is 10 away and the factor is 1 - 10 / 20 = 0.5.
    // Specular intensity fades with the coefficients, but the direction keeps its unit length.
    SIrradianceSample half = sampleAt(m, 20, 5, 5);
    expectScaled(half, r, 0.5f, "10 outside, radius 20");
    EXPECT_NEAR(half.Values[27], 0.6f, 1e-6f);
    EXPECT_NEAR(half.Values[28], 0.f, 1e-6f);
    EXPECT_NEAR(half.Values[29], 0.8f, 1e-6f);

    // Past the radius the fade stops at the zero sample instead of turning negative.
    expectZeroFrom(sampleAt(m, 40, 5, 5), 0, "30 outside");
    expectZeroFrom(sampleAt(m, 10, 510, 10), 0, "exactly 500 outside");
    // At 501 away the limit is passed, while exactly 500 still counted as in reach. The next point
    // is at most 400 off along each axis, yet its straight-line distance is about 693, so it is
    // magenta too.
    expectMagenta(sampleAt(m, 10, 10, 511));
    expectMagenta(sampleAt(m, -400, -400, -400));

    // Without the reach flag a point outside the box finds no volume at all, even 10 away, where
    // half the light was returned before.
    m.setMode(0);
    expectMagenta(sampleAt(m, 20, 5, 5));
    expectScaled(sampleAt(m, 5, 5, 5), r, 1.f, "inside without reach");

    // A manager that never loaded a file must still give usable output: sampling yields magenta,
    // and the shader constants are built from that same sample.
    CIrradianceManager empty;
    expectMagenta(sampleAt(empty, 0, 0, 0));
    float constants[33];
    empty.computeShaderConstants(constants, IrradianceVector{1, 2, 3});
    // Magenta has 1 as the first coefficient of red and blue and 0 in the others, so the fourth
    // constant of those channels is just this factor, and green's is 0.
    const float c0 = 1.f / (2.f * 1.7724539f);
    EXPECT_FLOAT_EQ(constants[3], c0);
    EXPECT_FLOAT_EQ(constants[7], 0.f);
    EXPECT_FLOAT_EQ(constants[11], c0);
}

// Outside all boxes the nearest volume wins, and on a tie the one loaded first.
TEST(IrradianceDefaultMode, NearestVolumeInReachFirstOfEquals) {
    kztest::TempDir dir;
    Record a = makeRecord(1.f), b = makeRecord(3.f);
    std::string path = writeIrradiance(dir, "near.ird", spec({cube(0, 0, 0, 10, 10, 10, 2, 100, a),
                                                            cube(30, 0, 0, 40, 10, 10, 2, 100, b)}));
    ASSERT_FALSE(path.empty());
    CIrradianceManager m;
    ASSERT_TRUE(m.load(path.c_str()));
    // The gap between the boxes runs from x = 10 to 30. At 20 both are 10 away, giving 1 - 10 /
    // 100 = 0.9 of a; at 22 the second is 8 away, giving 0.92 of b; at 17 the first is 7 away,
    // giving 0.93 of a.
    expectScaled(sampleAt(m, 20, 5, 5), a, 0.9f, "equally near");
    expectScaled(sampleAt(m, 22, 5, 5), b, 0.92f, "nearer the second");
    expectScaled(sampleAt(m, 17, 5, 5), a, 0.93f, "nearer the first");
}

TEST(IrradianceInterpolation, MatchesScipyRegularGridInterpolator) {
    kztest::TempDir dir;
    // Cell size and corners are exact in binary, so the grid points are the same numbers in
    // both programs.
    const float lo[3] = {-3.f, 1.f, 2.5f}, hi[3] = {1.f, 3.f, 5.5f};
    // The small volume written first pushes the random one further into the file, so a volume
    // whose records were read from the wrong position would not match. The reference command
    // selects the random one by index 1.
    std::string path = writeIrradiance(
        dir, "random.ird",
        spec({cube(100, 100, 100, 101, 101, 101, 1, 1, makeRecord(9.f)),
              volume(vec(lo[0], lo[1], lo[2]), vec(hi[0], hi[1], hi[2]), 0.5, 4, 2, randomFill(7))}));
    ASSERT_FALSE(path.empty());
    CIrradianceManager m;
    ASSERT_TRUE(m.load(path.c_str()));
    ASSERT_EQ(m.getVolumeCount(), 2u);
    // 4 units in steps of 0.5 make 8 intervals, and so 9 grid points.
    EXPECT_EQ(m.getVolume(1)->getCellCount(0), 9);

    std::mt19937 rng(12345);
    std::vector<IrradianceVector> points;
    for (int i = 0; i < 300; ++i) {
        IrradianceVector p;
        p.X = std::uniform_real_distribution<float>(lo[0], hi[0])(rng);
        p.Y = std::uniform_real_distribution<float>(lo[1], hi[1])(rng);
        p.Z = std::uniform_real_distribution<float>(lo[2], hi[2])(rng);
        points.push_back(p);
    }
    // The corners and faces of the box too.
    for (int c = 0; c < 8; ++c)
        points.push_back({c & 1 ? hi[0] : lo[0], c & 2 ? hi[1] : lo[1], c & 4 ? hi[2] : lo[2]});
    // A point on the maximum x face with y and z between grid points: one axis is at its limit
    // while the other two still interpolate.
    points.push_back({hi[0], 2.2f, 3.3f});

    std::string pointsPath = dir.file("points.txt");
    {
        // The stream lives in its own scope so that the file is flushed and closed before the tool
        // reads it.
        std::ofstream out(pointsPath);
        char buf[128];
        for (const IrradianceVector& p : points) {
            // Nine significant digits are enough to get the same float back from the text, so both
            // programs work on identical points.
            std::snprintf(buf, sizeof buf, "%.9g %.9g %.9g\n", p.X, p.Y, p.Z);
            out << buf;
        }
    }
    for (int layer = 0; layer < 2; ++layer) {
        SCOPED_TRACE(::testing::Message() << "layer " << layer);
        int status = -1;
        std::string reference = kztest::runOutput(
            std::string(kztest::python3()) + " " + kztest::shellQuote(toolPath()) + " interpolate " +
                kztest::shellQuote(path) + " 1 " + std::to_string(layer) + " " + kztest::shellQuote(pointsPath),
            &status);
        ASSERT_EQ(status, 0) << reference;
        std::istringstream in(reference);
        for (const IrradianceVector& p : points) {
            // The tool prints 30 numbers for a point: the 27 coefficients and the three specular
            // intensities. The direction is missing because the sampler normalises it, which plain
            // interpolation does not.
            double expected[30];
            for (double& e : expected) ASSERT_TRUE(in >> e) << "short reference output";
            SIrradianceSample s = sampleAt(m, p.X, p.Y, p.Z, layer);
            for (int i = 0; i < 30; ++i) {
                // Skips floats 27..29, so the 28th printed number is compared with float 30.
                int index = i < 27 ? i : i + 3;
                ASSERT_NEAR(s.Values[index], expected[i], 5e-6)
                    << "float " << index << " at " << p.X << "," << p.Y << "," << p.Z;
            }
        }
    }
}

// Recomputes the shader constants in double from random records. The box has the same record in
// all cells, so the sampled point is arbitrary and interpolation adds next to no error of its own.
TEST(IrradianceConstants, MatchTheFormulasInDouble) {
    kztest::TempDir dir;
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> u(-2.f, 2.f);
    for (int round = 0; round < 4; ++round) {
        Record r;
        for (float& v : r.v) v = u(rng);
        std::string path = writeIrradiance(dir, "c" + std::to_string(round) + ".ird",
                                           spec({cube(0, 0, 0, 4, 4, 4, 1, 1, r)}));
        ASSERT_FALSE(path.empty());
        CIrradianceManager m;
        ASSERT_TRUE(m.load(path.c_str()));
        float out[33];
        m.computeShaderConstants(out, IrradianceVector{1.3f, 2.7f, 0.2f});

        const double sqrtPi = 1.7724539;
        // c0 to c4 weight the coefficients by order: c0 the constant term, c1 the three linear
        // ones, and c2, c3 and c4 the five quadratic ones.
        const double c0 = 1 / (2 * sqrtPi), c1 = std::sqrt(3.0) / (3 * sqrtPi),
                     c2 = std::sqrt(15.0) / (8 * sqrtPi), c3 = std::sqrt(5.0) / (16 * sqrtPi), c4 = c2 / 2;
        double expected[33];
        for (int c = 0; c < 3; ++c) {
            const float* L = r.v + 9 * c;
            // The output puts four values per channel in 0..11, four more per channel in 12..23
            // and the last one per channel in 24..26. Channels follow each other within each
            // block, so this index steps by four while L steps by nine.
            double* a = expected + 4 * c;
            a[0] = -c1 * L[3];
            a[1] = -c1 * L[1];
            a[2] = c1 * L[2];
            // The negative c3 term here and the 3 * c3 in b[2] both come from L[6]: its basis
            // function is proportional to 3z² - 1, so the -1 part folds into the constant.
            a[3] = c0 * L[0] - c3 * L[6];
            double* b = expected + 12 + 4 * c;
            b[0] = c2 * L[4];
            b[1] = -c2 * L[5];
            b[2] = 3 * c3 * L[6];
            b[3] = -c2 * L[7];
            expected[24 + c] = c4 * L[8];
        }
        // The direction is expected at unit length even though the record's is random, while the
        // specular intensities pass through without a factor.
        const double len = std::sqrt(double(r.v[27]) * r.v[27] + double(r.v[28]) * r.v[28] +
                                     double(r.v[29]) * r.v[29]);
        for (int i = 0; i < 3; ++i) expected[27 + i] = r.v[27 + i] / len;
        for (int i = 0; i < 3; ++i) expected[30 + i] = r.v[30 + i];
        for (int i = 0; i < 33; ++i) EXPECT_NEAR(out[i], expected[i], 1e-6 + 1e-6 * std::fabs(expected[i])) << i;
    }
}

namespace {

// Three volumes along x: A [0,10] radius 10, B [20,30] radius 10, C [5,15] radius 4.
struct ThreeVolumes {
    // The boxes are loaded in the order a, b, c, so getVolume(2) is C. The three directions
    // differ, and the coefficient bases 1, 2 and 4 make the share of each volume in a mix
    // recognisable.
    kztest::TempDir dir;
    Record a = makeRecord(1.f), b = makeRecord(2.f, 0.f, 1.f, 0.f), c = makeRecord(4.f, 1.f, 0.f, 0.f);
    CIrradianceManager m;
    // Kept out of construction so that a test can assert on it and stop before sampling. False
    // means the file could not be written or loaded, or did not hold three volumes.
    bool load() {
        std::string path = writeIrradiance(dir, "three.ird",
                                           spec({cube(0, 0, 0, 10, 10, 10, 2, 10, a), cube(20, 0, 0, 30, 10, 10, 2, 10, b),
                                                 cube(5, 0, 0, 15, 10, 10, 2, 4, c)}));
        return !path.empty() && m.load(path.c_str()) && m.getVolumeCount() == 3;
    }
};

} // namespace

// A containing volume weighs 1, one in reach weighs 1 - distance / radius, and the others 0. The
// sum is divided by the total weight once two or more volumes contribute.
TEST(IrradianceBlending, WeightedSumNormalisedFromTwoContributions) {
    ThreeVolumes f;
    ASSERT_TRUE(f.load());
    f.m.setMode(WEIGHTED_MODE | REACH);
    // At x = 17 A is 7 away, B 3 and C 2, so the weights are 0.3, 0.7 and 1 - 2 / 4 = 0.5, and the
    // sum is divided by 1.5. At x = 2 C is 3 away, which gives 1 - 3 / 4 = 0.25.
    struct Case {
        float x;
        float wa, wb, wc; // weights before normalisation
        const char* what;
    } cases[] = {
        {8, 1, 0, 1, "inside A and C"},
        {2, 1, 0, 0.25f, "inside A, C 3 away"},
        {17, 0.3f, 0.7f, 0.5f, "outside all three"},
        {-5, 0.5f, 0, 0, "one outside contribution stays unnormalised"},
        {60, 0, 0, 0, "nothing in reach"},
    };
    for (const Case& c : cases) {
        SIrradianceSample s = sampleAt(f.m, c.x, 5, 5);
        int n = (c.wa > 0) + (c.wb > 0) + (c.wc > 0);
        // A lone contribution is not divided, otherwise the fade outside a single volume would
        // vanish: at x = -5 the result must stay 0.5 of a rather than return to full strength.
        float sum = n >= 2 ? c.wa + c.wb + c.wc : 1.f;
        for (int i = 0; i < 27; ++i) {
            float expected = (c.wa * f.a.v[i] + c.wb * f.b.v[i] + c.wc * f.c.v[i]) / sum;
            EXPECT_NEAR(s.Values[i], expected, 1e-5f * (1 + std::fabs(expected))) << c.what << " float " << i;
        }
        // The weighted mode mixes coefficients only, so the direction and the specular intensity
        // stay zero.
        expectZeroFrom(s, 27, c.what);
    }

    // With reach off only containing volumes count. At x = -5 there are none, and a blending mode
    // answers with zeros where the default mode gives magenta; at x = 8 A and C share equally.
    f.m.setMode(WEIGHTED_MODE);
    expectZeroFrom(sampleAt(f.m, -5, 5, 5), 0, "no reach without bit 3");
    expectScaled(sampleAt(f.m, 8, 5, 5), f.a, 0.5f, "inside A and C without reach", &f.c, 0.5f, false);
    f.m.setMode(WEIGHTED_MODE | CIrradianceManager::EIM_TWO_VOLUMES | REACH);
    expectScaled(sampleAt(f.m, -5, 5, 5), f.a, 0.5f, "bit 1 wins over bit 2", nullptr, 0.f, false);

    std::vector<CIrradianceManager::SVolumeHit> hits;
    f.m.getVolumesAt(IrradianceVector{8, 5, 5}, hits);
    ASSERT_EQ(hits.size(), 2u) << "containing volumes are not listed again as in reach";
    EXPECT_TRUE(hits[0].Inside && hits[1].Inside);
    hits.clear();
    f.m.getVolumesAt(IrradianceVector{2, 5, 5}, hits);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_TRUE(hits[0].Inside);
    EXPECT_FALSE(hits[1].Inside);
    // At x = 2 only A contains the point. C starts at x = 5, so it is listed as in reach.
    EXPECT_EQ(hits[1].Volume, f.m.getVolume(2));
}

// This mode handles at most two volumes, mixing by distance, and unlike the weighted mode it
// carries the direction and specular intensity along. More than two in reach give zeros and a
// warning.
TEST(IrradianceBlending, TwoVolumeInterpolation) {
    ThreeVolumes f;
    ASSERT_TRUE(f.load());
    kztest::ScopedLogger log;
    f.m.setMode(TWO_VOLUME_MODE | REACH);

    SIrradianceSample s = sampleAt(f.m, 8, 5, 5);
    expectScaled(s, f.a, 1.f, "distance 0: the first containing volume");
    expectUnitDirection(s);

    // The weight of the second volume is 9.5 / (9.5 + 0.5) = 0.95, so the nearer B dominates. C
    // ends at x = 15 and is 4.5 away, just past its radius of 4; were it in reach, this would be
    // the three-volume case.
    s = sampleAt(f.m, 19.5f, 5, 5); // A 9.5 away, B 0.5 away, C beyond its radius
    expectScaled(s, f.a, 0.05f, "two: lerp by d0 / (d0 + d1)", &f.b, 0.95f);
    expectUnitDirection(s);

    // B is 5 away with radius 10, so half the light is left. The direction is normalised after the
    // mix with the zero sample, which is why it still has unit length.
    s = sampleAt(f.m, 35, 5, 5);
    expectScaled(s, f.b, 0.5f, "one: lerp to zero by d / radius");
    expectUnitDirection(s);

    expectZeroFrom(sampleAt(f.m, 100, 5, 5), 0, "none");
    // Neither one, two nor zero volumes may log anything, so the single line expected next belongs
    // to the three-volume sample.
    EXPECT_TRUE(log->lines().empty());

    expectZeroFrom(sampleAt(f.m, 17, 5, 5), 0, "three");
    auto lines = log->lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "Warning : can't modulate more than 2 volumes...");
    EXPECT_EQ(lines[0].level, 1);

    std::vector<CIrradianceManager::SVolumeDistance> near;
    f.m.getVolumeDistancesAt(IrradianceVector{8, 5, 5}, near);
    ASSERT_EQ(near.size(), 2u) << "only containing volumes when some contain";
    near.clear();
    // Distances come in load order, not sorted by nearness: A at 9.5 precedes B at 0.5.
    f.m.getVolumeDistancesAt(IrradianceVector{19.5f, 5, 5}, near);
    ASSERT_EQ(near.size(), 2u);
    EXPECT_FLOAT_EQ(near[0].Distance, 9.5f);
    EXPECT_FLOAT_EQ(near[1].Distance, 0.5f);

    f.m.setMode(TWO_VOLUME_MODE);
    expectZeroFrom(sampleAt(f.m, 19.5f, 5, 5), 0, "no reach without bit 3");
    // EIM_BLEND says that volumes are mixed but not how. With neither method flag set the sample
    // is zero, even inside a box.
    f.m.setMode(CIrradianceManager::EIM_BLEND | REACH);
    expectZeroFrom(sampleAt(f.m, 8, 5, 5), 0, "bit 0 alone");
}

// A file refused by its header must leave the manager as it was and log one line. A wrong version
// logs at level 2, the other failures at level 3.
TEST(IrradianceLoading, WrongMagicOrVersionAddsNothingAndSaysSo) {
    kztest::TempDir dir;
    Record a = makeRecord(1.f);
    std::string good = writeIrradiance(dir, "good.ird", spec({cube(0, 0, 0, 4, 4, 4, 2, 1, a)}));
    std::string magic = writeIrradiance(dir, "magic.ird", spec({cube(0, 0, 0, 4, 4, 4, 2, 1, a)}, "\"magic\": 1397246286, "));
    std::string version = writeIrradiance(dir, "v1.ird", spec({cube(0, 0, 0, 4, 4, 4, 2, 1, a)}, "\"version\": 1, "));
    std::string tiny = dir.file("tiny.ird");
    // Three bytes, fewer than the first four-byte header field, so the load has to cope with a
    // file that ends before anything can be compared.
    ASSERT_TRUE(kztest::writeFile(tiny, "MIh"));
    ASSERT_FALSE(good.empty() || magic.empty() || version.empty());

    CIrradianceManager m;
    ASSERT_TRUE(m.load(good.c_str()));
    kztest::ScopedLogger log;
    EXPECT_FALSE(m.load(magic.c_str()));
    EXPECT_FALSE(m.load(version.c_str()));
    EXPECT_FALSE(m.load(tiny.c_str()));
    std::string missing = dir.file("missing.ird");
    EXPECT_FALSE(m.load(missing.c_str()));
    EXPECT_FALSE(m.load(dir.path().c_str())) << "a folder";

    auto lines = log->lines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].text, "ERROR: Irradiance Manager: The file " + magic +
                                 " is not a valid file for irradiance.\n*** IRRADIANCE WILL NOT BE ENABLE. ***");
    EXPECT_EQ(lines[0].level, 3);
    EXPECT_EQ(lines[1].text, "WARNING: Irradiance Manager: The file " + version +
                                 " is of a different version, please rebuild irradiance.\n*** IRRADIANCE WILL NOT BE ENABLE. ***");
    EXPECT_EQ(lines[1].level, 2);
    EXPECT_NE(lines[2].text.find("The file " + tiny + " is not a valid file"), std::string::npos);
    EXPECT_EQ(lines[2].level, 3);
    EXPECT_NE(lines[3].text.find(missing), std::string::npos);
    EXPECT_EQ(lines[3].level, 3);
    EXPECT_NE(lines[4].text.find(dir.path()), std::string::npos);
    EXPECT_EQ(lines[4].level, 3);

    // The volume loaded first is still there and still reads its own file.
    ASSERT_EQ(m.getVolumeCount(), 1u);
    expectScaled(sampleAt(m, 1, 1, 1), a, 1.f, "earlier volume");
}

// Each volume must keep reading from the file it came from, and the load offset moves the boxes of
// that load alone.
TEST(IrradianceLoading, SecondFileAppendsAndOffsetMovesItsBoxes) {
    kztest::TempDir dir;
    Record a = makeRecord(1.f), b = makeRecord(5.f), c = makeRecord(9.f);
    // The second file has more records before its volume, so a record position of one file
    // means other data in the other.
    std::string first = writeIrradiance(dir, "first.ird", spec({cube(0, 0, 0, 10, 10, 10, 2, 1, a)}));
    std::string second = writeIrradiance(
        dir, "second.ird", spec({cube(-100, -100, -100, -90, -90, -90, 1, 1, c), cube(0, 0, 0, 10, 10, 10, 2, 1, b)}));
    ASSERT_FALSE(first.empty() || second.empty());
    CIrradianceManager m;
    // With reach off a point outside all boxes gives magenta, so a box in the wrong place cannot
    // hide behind faded light.
    m.setMode(0);
    ASSERT_TRUE(m.load(first.c_str()));
    ASSERT_TRUE(m.load(second.c_str(), IrradianceVector{100, 0, -50}));
    ASSERT_EQ(m.getVolumeCount(), 3u);
    // Index 2 is the second volume of the second file. Its box 0..10 becomes 100..110 in x and
    // -50..-40 in z, and stays as it was in y.
    const quarra::CIrradianceVolume* moved = m.getVolume(2);
    EXPECT_EQ(moved->getMinimum().X, 100.f);
    EXPECT_EQ(moved->getMinimum().Z, -50.f);
    EXPECT_EQ(moved->getMaximum().X, 110.f);
    EXPECT_EQ(moved->getMaximum().Y, 10.f);
    EXPECT_EQ(moved->getMaximum().Z, -40.f);

    expectScaled(sampleAt(m, 105, 5, -45), b, 1.f, "the moved box reads the second file");
    expectScaled(sampleAt(m, 5, 5, 5), a, 1.f, "the first box still reads the first file");
    // This point matches the moved box in z but not in x, and the first box in x but not in z.
    expectMagenta(sampleAt(m, 5, 5, -45));
}

TEST(IrradianceLoading, ClearLetsGoOfTheVolumesAndTheirFile) {
    kztest::TempDir dir;
    std::string path = writeIrradiance(dir, "lit.ird", spec({cube(0, 0, 0, 10, 10, 10, 2, 1, makeRecord(1.f)),
                                                            cube(20, 0, 0, 30, 10, 10, 2, 1, makeRecord(2.f))}));
    ASSERT_FALSE(path.empty());
    CIrradianceManager m;
    ASSERT_TRUE(m.load(path.c_str()));
    ASSERT_EQ(m.getVolumeCount(), 2u);
    // The data the volumes read, held here besides the manager and the two volumes.
    quarra::RefPtr<quarra::IReadFile> data(m.getVolume(0)->getFile());
    ASSERT_TRUE(data);
    // One reference each for data, the manager and the two volumes.
    EXPECT_EQ(data->getReferenceCount(), 4);
    m.clear();
    EXPECT_EQ(m.getVolumeCount(), 0u);
    EXPECT_EQ(data->getReferenceCount(), 1) << "the manager still holds the file loaded last";
    // A load after the clear serves from its own file.
    ASSERT_TRUE(m.load(path.c_str()));
    // data keeps the old file object alive, so a new one cannot reuse its address and comparing
    // the pointers is meaningful.
    EXPECT_NE(m.getVolume(0)->getFile(), data.get());
}

// Loaded inside an arena over a work file, the volumes and the list holding them lie in the
// file; after a clear nothing of the manager's is there, so the file may close (the game closes
// its work files at the process's end) before the manager goes.
TEST(IrradianceLoading, AfterAClearTheWorkFileTheVolumesWereLoadedInMayClose) {
    // Arena records are handed out once per run: the body runs in a process of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child process reports through its exit code: 0 when the load worked and the first volume
    // lay inside the mapped file, 2 when either failed. A crash while the file or the manager is
    // released ends the child differently, which also fails the test.
    EXPECT_EXIT(
        {
            kztest::TempDir dir;
            const std::string path = writeIrradiance(dir, "lit.ird", spec({cube(0, 0, 0, 10, 10, 10, 2, 1, makeRecord(1.f)),
                                                                         cube(20, 0, 0, 30, 10, 10, 2, 1, makeRecord(2.f))}));
            kzf::FileSystem root;
            const bool folders = !path.empty() && root.SetFolders(dir.path().c_str(), dir.path().c_str(), dir.path().c_str());
            auto work = std::make_unique<MappedFile>();
            auto m = std::make_unique<CIrradianceManager>();
            // A first load outside the arena, by another manager: the file reading's process-long
            // objects are made on first use, and would otherwise be made in the work file too.
            bool loaded = folders && CIrradianceManager().load(path.c_str());
            if (loaded && work->CreateMapped("light.bin", 65536, 0)) {
                // The arena covers this load alone, and its scope ends before the addresses are
                // checked. IsActive is tested first, so a scope that did not take effect ends in
                // exit code 2 instead of a load into ordinary memory.
                MemArenaScope arena("irradiance", work.get());
                loaded = arena.IsActive() && m->load(path.c_str()) && m->getVolumeCount() == 2;
            }
            const char* base = static_cast<const char*>(work->GetAddress());
            const char* first = reinterpret_cast<const char*>(loaded ? m->getVolume(0) : nullptr);
            const bool inFile = base && first >= base && first < base + work->GetLength();
            m->clear();
            work.reset();
            // The manager goes after the file: a list left in the file would be released there.
            m.reset();
            std::exit(loaded && inFile ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

// Each damaged file must be refused as a whole, with one level-3 line naming the file, the volume
// and the part at fault.
TEST(IrradianceLoading, DamagedFilesAddNoVolumes) {
    kztest::TempDir dir;
    Record a = makeRecord(1.f);
    // 4 / 2 + 1 = 3 cells per axis make 27 records of 132 bytes; with the 36-byte header the
    // volume takes 3600 bytes. Cutting 3565 bytes off the end therefore leaves 35 of the last
    // volume's header, and cutting 1 damages just its records.
    const std::string good = cube(0, 0, 0, 4, 4, 4, 2, 1, a);
    // A volume of the same kind with one property spoilt. Its extra text sets the number of
    // records, since a box or cell size such as these cannot be relied on to give one.
    auto bad = [&](const std::string& min, const std::string& max, double cell, int layers,
                   const std::string& extra = "") {
        return volume(min, max, cell, 1, layers, constantFill(a.v), extra);
    };
    const std::string box0 = vec(0, 0, 0), box4 = vec(4, 4, 4);
    // The fixture's num turns this into NaN in the spec, and the 1e301 used for the infinite
    // corner into Infinity, as it lies above 1e300.
    const double nan = std::nan("");
    // The last cases aim at size arithmetic: 401 cells per axis are 64,481,201 cells, and with
    // 2147483647 layers of 132-byte records that is about 1.8e19 bytes, past a signed 64-bit
    // range. Such a size has to be rejected and must not wrap round to one that fits the file.
    struct Case {
        const char* name;
        std::string spec;
        const char* expected; // in the level-3 line
    } cases[] = {
        {"negative count", spec({good}, "\"count\": -1, "), "volume count -1"},
        {"huge count", spec({good}, "\"count\": 2147483647, "), "volume count 2147483647"},
        {"count past the volumes", spec({good, good, good}, "\"count\": 4, "), "volume 3:"},
        {"cell size 0", spec({good, bad(box0, box4, 0, 1, ", \"records\": 1")}), "volume 1: its cell size"},
        {"cell size NaN", spec({good, bad(box0, box4, nan, 1, ", \"records\": 1")}), "volume 1: its cell size"},
        {"cell size below 0", spec({good, bad(box0, box4, -2, 1, ", \"records\": 27")}), "volume 1: its cell size"},
        {"min above max", spec({good, bad(box4, box0, 2, 1, ", \"records\": 27")}), "volume 1: its box"},
        {"NaN corner", spec({good, bad(vec(nan, 0, 0), box4, 2, 1, ", \"records\": 27")}), "volume 1: its box"},
        {"infinite corner", spec({good, bad(box0, vec(4, 4, 1e301), 2, 1, ", \"records\": 27")}), "volume 1: its box"},
        {"layer count 0", spec({good, bad(box0, box4, 2, 0, ", \"records\": 27")}), "volume 1: its layer count"},
        {"layer count -1", spec({good, bad(box0, box4, 2, -1, ", \"records\": 27")}), "volume 1: its layer count"},
        {"records cut short", spec({good, good}, "\"truncate\": 1, "), "volume 1: its cell records"},
        // 35 of the second volume's 36 header bytes are left
        {"header cut short", spec({good, good}, "\"truncate\": 3565, "), "volume 1: its header"},
        {"tiny cell size", spec({good, bad(box0, box4, 1e-30, 1, ", \"records\": 27")}), "volume 1: its cell records"},
        {"cell counts overflow", spec({good, bad(vec(-1e30, -1e30, -1e30), vec(1e30, 1e30, 1e30), 1e-3, 1, ", \"records\": 27")}), "volume 1: its cell records"},
        {"layers overflow", spec({good, bad(box0, vec(400, 400, 400), 1, 2147483647, ", \"records\": 27")}), "volume 1: its cell records"},
    };
    CIrradianceManager m;
    std::string first = writeIrradiance(dir, "first.ird", spec({good}));
    ASSERT_TRUE(m.load(first.c_str()));
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = writeIrradiance(dir, "bad" + std::to_string(n++) + ".ird", c.spec);
        ASSERT_FALSE(path.empty());
        kztest::ScopedLogger log;
        EXPECT_FALSE(m.load(path.c_str()));
        // Many of these files begin with a good volume, so an unchanged count shows that volumes
        // read before the damage are not kept either.
        EXPECT_EQ(m.getVolumeCount(), 1u);
        auto lines = log->lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, 3);
        EXPECT_NE(lines[0].text.find("The file " + path + " is damaged"), std::string::npos) << lines[0].text;
        EXPECT_NE(lines[0].text.find(c.expected), std::string::npos) << lines[0].text;
    }
    expectScaled(sampleAt(m, 1, 1, 1), a, 1.f, "the first file's volume");

    // An empty file of the right version is fine and adds nothing.
    std::string empty = writeIrradiance(dir, "empty.ird", spec({}));
    EXPECT_TRUE(m.load(empty.c_str()));
    EXPECT_EQ(m.getVolumeCount(), 1u);
}

// A volume without the requested layer is passed over as if it were not there, so a later or more
// distant one can serve the point.
TEST(IrradianceLayers, VolumesLackingTheLayerCountAsAbsent) {
    kztest::TempDir dir;
    // Each record holds base + 10 * layer, so a value names both its volume and its layer: 12 is
    // layer 1 of the second volume, 23 layer 2 of the third.
    auto layered = [](double base) {
        return "{\"kind\": \"linear\", \"base\": " + num(base) + ", \"layer\": 10}";
    };
    std::string path = writeIrradiance(
        dir, "layers.ird",
        spec({volume(vec(0, 0, 0), vec(4, 4, 4), 2, 100, 1, layered(1)),
              volume(vec(0, 0, 0), vec(4, 4, 4), 2, 100, 2, layered(2)),
              volume(vec(10, 0, 0), vec(14, 4, 4), 2, 100, 3, layered(3))}));
    ASSERT_FALSE(path.empty());
    CIrradianceManager m;
    ASSERT_TRUE(m.load(path.c_str()));
    kztest::ScopedLogger log;

    float out[33];
    const float c0 = 1.f / (2.f * 1.7724539f);
    // Layers 1 and 2 bring a warning although a volume can still answer, since at least one volume
    // lacks them. One line is expected however many volumes do. Layer 0 exists in all three and is
    // silent.
    struct Case {
        int layer;
        float x;
        size_t warnings;
        float l0; // red L0 of the sample
    } cases[] = {
        {0, 1, 0, 1},       // the first volume
        {1, 1, 1, 12},      // the first lacks layer 1: the second gives it
        {2, 1, 1, 23 * 0.91f}, // only the third has layer 2, 9 away with radius 100
        {3, 1, 1, 1},       // none has it: magenta
        {-1, 1, 1, 1},
        {0, 12, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "layer " << c.layer << " x " << c.x);
        // Emptied for each case, and read before the direct call to sample below, so the count
        // covers setLayer and computeShaderConstants alone.
        log->clear();
        m.setLayer(c.layer);
        EXPECT_EQ(m.getLayer(), c.layer);
        m.computeShaderConstants(out, IrradianceVector{c.x, 1, 1});
        auto lines = log->lines();
        ASSERT_EQ(lines.size(), c.warnings);
        if (c.warnings) {
            EXPECT_EQ(lines[0].level, 2);
        }
        SIrradianceSample s;
        m.sample(s, IrradianceVector{c.x, 1, 1}, m.getLayer());
        EXPECT_NEAR(s.Values[0], c.l0, 1e-4f);
        const float c3 = std::sqrt(5.f) / (16.f * 1.7724539f);
        // The constant is rebuilt from a sample of the layer just set. If computeShaderConstants
        // ignored setLayer, the cases whose light differs from layer 0 would fail here.
        EXPECT_NEAR(out[3], c0 * s.Values[0] - c3 * s.Values[6], 1e-5f) << "constants use the current layer";
    }
    SIrradianceSample s;
    // Asked directly, a volume reports the missing layer by returning false, and the sample holds
    // zeros; the magenta answer comes from the manager.
    EXPECT_FALSE(m.getVolume(0)->sample(s, IrradianceVector{1, 1, 1}, 1, m.getVolume(0)->getFile()));
    expectZeroFrom(s, 0, "a volume asked for a layer it lacks");
}

TEST(IrradianceDefaultMode, OneCellVolumeWithTinyCellSizeStaysFinite) {
    // A volume that is a single point has one cell whatever its cell size; with a subnormal
    // cell size the reciprocal is infinite, and the cell positions are infinite or NaN.
    kztest::TempDir dir;
    Record r = makeRecord(1.f);
    // Two cell sizes are needed: the reciprocal of 1e-45f overflows a float to infinity, while
    // that of 1e-30f is a finite but huge 1e30. The fade still works from the box and the radius,
    // so 10 away gives 0.9.
    std::string path = writeIrradiance(
        dir, "point.ird",
        spec({cube(5, 5, 5, 5, 5, 5, 1e-45f, 100, r), cube(50, 50, 50, 50, 50, 50, 1e-30f, 100, r)}));
    ASSERT_FALSE(path.empty());
    CIrradianceManager m;
    ASSERT_TRUE(m.load(path.c_str()));
    ASSERT_EQ(m.getVolumeCount(), 2u);
    expectScaled(sampleAt(m, 5, 5, 5), r, 1.f, "on the point");
    expectScaled(sampleAt(m, 15, 5, 5), r, 0.9f, "10 away");
    expectScaled(sampleAt(m, 50, 60, 50), r, 0.9f, "10 away from the other");
    expectScaled(sampleAt(m, 50, 50, 50), r, 1.f, "on the other");
}

// Points outside a volume's box read its edge records continuously: within one cell below the
// minimum as farther out, with no extrapolation beyond the edge values.
TEST(IrradianceVolumeSampling, PointsOutsideTheBoxReadTheEdgeRecords) {
    // Calls the volume itself rather than the manager, so no fade is applied and the edge values
    // come back at full strength.
    kztest::TempDir dir;
    std::string fill = "{\"kind\": \"linear\", \"x\": 1, \"y\": 10, \"z\": 100, \"index\": 0}";
    std::string path = writeIrradiance(dir, "edge.ird", spec({volume(vec(0, 0, 0), vec(6, 6, 6), 2, 5, 1, fill)}));
    ASSERT_FALSE(path.empty());
    CIrradianceManager m;
    ASSERT_TRUE(m.load(path.c_str()));
    const quarra::CIrradianceVolume* v = m.getVolume(0);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->getCellCount(0), 4);
    // Cell values are x + 10 y + 100 z over cell indices 0..3; along x at y = z = 0 a point
    // outside reads 0 below the box and 3 above it, and the box's own faces read the same.
    const float xs[] = {-10.f, -2.5f, -2.f, -1.9f, -1.f, -0.5f, -0.01f, 0.f, 6.f, 6.01f, 7.f, 7.9f, 8.f, 20.f};
    // The values around -2 and 8 sit on either side of one cell beyond the box. Rounding a
    // negative cell position towards zero without limiting the fraction would extrapolate between
    // -2 and 0, which the exact comparison catches.
    for (float x : xs) {
        SIrradianceSample s;
        ASSERT_TRUE(v->sample(s, IrradianceVector{x, 0.f, 0.f}, 0, v->getFile()));
        EXPECT_EQ(s.Values[0], x <= 0.f ? 0.f : 3.f) << "x " << x;
    }
    // Below the box in y while inside in x: the x interpolation stays, y holds its edge.
    for (float y : {-0.3f, -1.7f, -5.f}) {
        SIrradianceSample s;
        ASSERT_TRUE(v->sample(s, IrradianceVector{3.f, y, 5.f}, 0, v->getFile()));
        // x = 3 is cell 1.5 and z = 5 is cell 2.5, giving 1.5 + 250. y must add nothing;
        // extrapolating at y = -0.3 would take 1.5 off.
        EXPECT_NEAR(s.Values[0], 1.5f + 250.f, 1e-4f) << "y " << y;
    }
}

// The manager opens its files through the device's file system: a file inside a zip archive
// of the data folder loads, while the working directory holds no such file.
TEST(IrradianceLoading, FileInsideAZipArchiveOfTheDataFolderLoads) {
    kztest::TempDir dir;
    const Record r = makeRecord(2.f);
    std::string path = writeIrradiance(dir, "irradiance.ird", spec({cube(0, 0, 0, 4, 4, 4, 2, 3, r)}));
    ASSERT_FALSE(path.empty());
    const std::string data = dir.file("data");
    // The original is deleted once it is zipped, so a load that succeeds can only have read the
    // archive.
    ASSERT_EQ(kztest::run("mkdir -p " + kztest::shellQuote(data) + " && cd " + kztest::shellQuote(dir.path()) +
                          " && zip -q " + kztest::shellQuote(data + "/world.zip") + " irradiance.ird && rm irradiance.ird"),
              0);

    devicetest::TestApp app;
    app.GetCreationSettings().driverType = 0;   // the null driver: the file system is what counts
    quarra::RefPtr<quarra::CKzfDevice> device = quarra::createKzfDevice(&app);
    ASSERT_TRUE(device);
    ASSERT_NE(device->getFileSystem(), nullptr);
    ASSERT_TRUE(device->getFileSystem()->addZipFileArchive((data + "/world.zip").c_str(), false, true));

    kztest::ScopedLogger log;
    // Built without a device, this manager looks in the working directory. Its failure rules out a
    // stray file that would make the load through the device pass for the wrong reason; the logger
    // above takes its error line.
    CIrradianceManager plain;
    EXPECT_FALSE(plain.load("irradiance.ird")) << "no such file in the working directory";
    CIrradianceManager m(device.get());
    ASSERT_TRUE(m.load("irradiance.ird"));
    ASSERT_EQ(m.getVolumeCount(), 1u);
    expectScaled(sampleAt(m, 1, 1, 1), r, 1.f, "inside the archived volume");
    device->getFileSystem()->removeAllFileArchives();
}
