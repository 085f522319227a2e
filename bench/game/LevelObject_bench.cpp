// Level objects: a point at a distance along a 100,000-point path against std::upper_bound
// plus the same interpolation over the same arrays, and common and vehicle spawn records read
// through the typed stream against hand-written loops copying the same fields out of the same
// 10 MB.
#include "Game/Vehicles/VehicleSpawnRecord.h"
#include "Game/World/LevelObjectData.h"
#include "Game/World/Path.h"
#include "IO/DataStream/BufferStream.h"
#include "IO/DataStream/DataStream.h"

#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

using quarra::vector3d;

// The path is built on the first call, which both path benchmarks make before their timing loop,
// and is then shared. It sits behind a static pointer and is not deleted, so no destructor runs
// for it at exit.
Path& longPath() {
    static Path* path = [] {
        auto* p = new Path(false);
        std::mt19937 random(100000);
        std::uniform_real_distribution<float> step(-5.0f, 5.0f);
        vector3d at;
        for (int i = 0; i < 100000; ++i) {
            // Each point is the previous one plus a random step of up to 5 units in x and y and
            // 0.5 in z, so segment lengths are uneven and a lookup cannot be a plain division.
            at += vector3d(step(random), step(random), step(random) * 0.1f);
            p->AddPoint(at);
        }
        return p;
    }();
    return *path;
}

// The fixed seed makes both path benchmarks ask for the same 4096 distances, drawn between 0 and
// the path's last accumulated distance. The callers wrap their index with & 4095 (4096 & 4095 is 0
// again), so another count needs another mask and must stay a power of two.
std::vector<float> queries() {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> d(0.0f, longPath().distances.back());
    std::vector<float> out(4096);
    for (float& q : out) q = d(random);
    return out;
}

void BM_PathPointAtDistance(benchmark::State& state) {
    const Path& path = longPath();
    const std::vector<float> ds = queries();
    size_t i = 0;
    for (auto _ : state) {
        int32_t segment;
        bool atEnd;
        benchmark::DoNotOptimize(path.GetPointAtDistance(ds[i++ & 4095], segment, atEnd));
        benchmark::DoNotOptimize(segment);
    }
}

void BM_UpperBoundPoint(benchmark::State& state) {
    const Path& path = longPath();
    const std::vector<float> ds = queries();
    const std::vector<float>& distances = path.distances;
    const std::vector<vector3d>& points = path.points;
    size_t i = 0;
    for (auto _ : state) {
        const float d = ds[i++ & 4095];
        // upper_bound finds the first distance greater than d, so hi is the segment's far end and
        // hi - 1 its near end. With distances 0, 4, 10 and d = 5, hi is 2, lo is 1 and t is (5 -
        // 4) / (10 - 4), about 0.17.
        const size_t hi = size_t(std::upper_bound(distances.begin(), distances.end(), d) - distances.begin());
        const size_t lo = hi ? hi - 1 : 0;
        vector3d p = points[lo];
        // At or past the last distance hi equals the number of points and p stays the last point;
        // before the first distance hi is 0 and p stays the first. In between, distances[hi] > d
        // >= distances[lo], so the divisor is above zero even where distances repeat.
        if (hi < points.size() && hi > 0) {
            const float t = (d - distances[lo]) / (distances[hi] - distances[lo]);
            p = points[lo] + (points[hi] - points[lo]) * t;
        }
        benchmark::DoNotOptimize(p);
        benchmark::DoNotOptimize(lo);
    }
}

BENCHMARK(BM_PathPointAtDistance);
BENCHMARK(BM_UpperBoundPoint);
// bench-pair: BM_PathPointAtDistance vs BM_UpperBoundPoint >= 0.8

struct Records {
    std::vector<uint8_t> bytes;
    // The readers loop this many times rather than until the bytes run out, so it must match the
    // number of records written.
    int32_t count = 0;
};

const Records& records() {
    static const Records r = [] {
        Records out;
        BufferStream buffer(BufferStream::kModeWritable, 0);
        DataStream stream(&buffer, 0);
        std::mt19937 random(10);
        // The length is tested before each record, so the total ends at or just above 10 MB, with
        // the last record whole.
        while (buffer.GetLength() < 10 * 1024 * 1024) {
            LevelObjectData d;
            d.kind = int32_t(random() % 44);
            d.name = "object_" + std::to_string(out.count);
            d.blips.assign(random() % 3, int32_t(random() % 9));
            d.flags = int32_t(random());
            d.lodClassName = random() % 2 ? "small" : "";
            d.modelFile = random() % 2 ? "models/prop_" + std::to_string(random() % 100) + ".bdae" : "";
            for (int32_t& p : d.position) p = int32_t(random() % 100000);
            d.rotation[0] = 2147483647;
            d.Write(stream);
            ++out.count;
        }
        out.bytes.assign(buffer.GetData(), buffer.GetData() + buffer.GetLength());
        return out;
    }();
    return r;
}

void BM_LevelObjectDataRead(benchmark::State& state) {
    const Records& r = records();
    // The shared records are const, so a private copy supplies the writable pointer passed to the
    // buffer. It is made once, outside the timed loop.
    std::vector<uint8_t> bytes = r.bytes;
    for (auto _ : state) {
        BufferStream buffer(0, int32_t(bytes.size()), bytes.data());
        DataStream stream(&buffer, 0);
        LevelObjectData d;
        for (int32_t i = 0; i < r.count; ++i) {
            d.Read(stream);
            benchmark::DoNotOptimize(d.flags);
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

// The same fields, copied with memcpy from the bytes into the same record.
struct HandReader {
    // The cursor only moves forward and never beyond end, so end - p stays zero or more in every
    // method below.
    const uint8_t* p;
    const uint8_t* end;
    // With fewer than 4 bytes left the result is 0 and the cursor goes to the end: with 3 left, p
    // advances by 3. memcpy is needed because strings and one-byte flags leave the integers at
    // unaligned addresses.
    int32_t i32() {
        int32_t v = 0;
        if (end - p >= 4) std::memcpy(&v, p, 4);
        p += std::min<ptrdiff_t>(4, end - p);
        return v;
    }
    // Reads a 4-byte length, then that many characters. A negative length counts as 0 and one past
    // the end is cut: a length of 10 with 4 bytes left gives a 4-character string.
    void str(std::string& s) {
        const int32_t n = i32();
        const ptrdiff_t take = std::min<ptrdiff_t>(std::max(n, 0), end - p);
        s.assign(reinterpret_cast<const char*>(p), size_t(take));
        p += take;
    }
    // Takes 4 bytes through i32() and copies the bits, not the value: the integer 0x3FC00000
    // becomes 1.5f.
    float f32() {
        const int32_t bits = i32();
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    // One byte, true for any nonzero value. At the end the && stops before the increment, so the
    // result is false and the cursor stays.
    bool b() { return p < end && *p++ != 0; }
};

// The statement order is the byte layout. The fields carry no tags or offsets, so a read moved,
// dropped or changed in width here shifts every field after it and every later record. The vehicle
// reader calls this too, since its record starts with the same fields.
void HandCommon(HandReader& h, LevelObjectData& d) {
    d.kind = h.i32();
    h.str(d.name);
    d.param0 = h.i32();
    const int32_t n = h.i32();
    d.blips.resize(size_t(std::max(n, 0)));
    for (int32_t& b : d.blips) b = h.i32();
    d.flags = h.i32();
    d.listIndex = h.i32();
    d.param1 = h.i32();
    d.isVehicle = h.b();
    h.str(d.lodClassName);
    d.mapIcon = h.i32();
    h.str(d.modelFile);
    h.str(d.sceneName);
    d.poolCount = h.i32();
    d.param2 = h.i32();
    for (int32_t& v : d.position) v = h.i32();
    d.param3 = h.i32();
    for (int32_t& v : d.rotation) v = h.i32();
    d.param4 = h.i32();
}

void BM_HandReadRecords(benchmark::State& state) {
    const Records& r = records();
    for (auto _ : state) {
        HandReader h{r.bytes.data(), r.bytes.data() + r.bytes.size()};
        // One record serves the whole pass, so its strings and vector can keep their capacity from
        // one record to the next and allocate only when they need more.
        LevelObjectData d;
        for (int32_t i = 0; i < r.count; ++i) {
            HandCommon(h, d);
            benchmark::DoNotOptimize(d.flags);
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(r.bytes.size()));
}

BENCHMARK(BM_LevelObjectDataRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandReadRecords)->Unit(benchmark::kMillisecond);
// bench-pair: BM_LevelObjectDataRead vs BM_HandReadRecords >= 0.5

// Vehicle spawn records of every kind with their trailers, 10 MB of them.
struct VehicleRecords {
    std::vector<uint8_t> bytes;
    // The kind of each record, in writing order. The trailer's layout depends on it, so both
    // readers take it from here to pick the trailer.
    std::vector<int32_t> kinds;
};

const VehicleRecords& vehicleRecords() {
    static const VehicleRecords r = [] {
        VehicleRecords out;
        BufferStream buffer(BufferStream::kModeWritable, 0);
        DataStream stream(&buffer, 0);
        std::mt19937 random(11);
        const int32_t kinds[] = {vehicle_kind::kCar, vehicle_kind::kMoto, vehicle_kind::kBoat,
                                 vehicle_kind::kHelicopter, vehicle_kind::kAirplane, vehicle_kind::kJetpack};
        while (buffer.GetLength() < 10 * 1024 * 1024) {
            VehicleSpawnRecord v;
            v.kind = kinds[random() % 6];
            v.name = "vehicle_" + std::to_string(out.kinds.size());
            v.flags = int32_t(random());
            v.modelFile = "models/car_" + std::to_string(random() % 100) + ".bdae";
            for (int32_t& p : v.position) p = int32_t(random() % 100000);
            v.rotation[0] = 2147483647;
            v.spawnInts.assign(random() % 4, int32_t(random() % 9));
            v.animationSetIndex = int32_t(random() % 40);
            v.brakingFactor = 1.5f;
            v.gearbox = int32_t(random() % 15);
            v.impactSoundBig = random() % 2 ? "crash_big" : "";
            v.impactSoundMedium = "crash_medium";
            v.mass = 1200;
            v.springStiffness = 30.0f;
            v.liftScale = 0.5f;
            // Set for every record whatever its kind; WriteTrailer is given the kind, and the
            // hand-written reader expects only that kind's fields in the bytes.
            v.helicopter.impactSound = "rotor_hit";
            v.airplane.impactSound = "wing_hit";
            v.airplane.stallSpeedKmh = 90;
            v.jetpack.impactSound = "jet_hit";
            v.Write(stream);
            v.WriteTrailer(v.kind, stream);
            out.kinds.push_back(v.kind);
        }
        out.bytes.assign(buffer.GetData(), buffer.GetData() + buffer.GetLength());
        return out;
    }();
    return r;
}

void BM_VehicleSpawnRecordRead(benchmark::State& state) {
    const VehicleRecords& r = vehicleRecords();
    std::vector<uint8_t> bytes = r.bytes;
    for (auto _ : state) {
        BufferStream buffer(0, int32_t(bytes.size()), bytes.data());
        DataStream stream(&buffer, 0);
        VehicleSpawnRecord v;
        // Record and trailer are read in pairs. Leaving out a helicopter's trailer, say, would
        // start the next record inside its sound names.
        for (int32_t kind : r.kinds) {
            ReadVehicleSpawnRecord(v, stream);
            ReadVehicleTrailer(kind, v, stream);
            benchmark::DoNotOptimize(v.mass);
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void BM_HandReadVehicleRecords(benchmark::State& state) {
    const VehicleRecords& r = vehicleRecords();
    for (auto _ : state) {
        HandReader h{r.bytes.data(), r.bytes.data() + r.bytes.size()};
        VehicleSpawnRecord v;
        for (int32_t kind : r.kinds) {
            HandCommon(h, v);
            // The vehicle part of the record, in stream order. Swapping i32() and f32() keeps the
            // position but misreads the value, while swapping either with b() also shifts
            // everything behind it by 3 bytes.
            v.interiorAtLod1 = h.b();
            v.animationSetIndex = h.i32();
            v.brakingBase = h.i32();
            v.brakingFactor = h.f32();
            v.burnoutAllowed = h.b();
            v.spawnByte2 = h.b();
            v.fullWheelPhysics = h.b();
            v.spawnInt8a = h.i32();
            v.spawnInt8b = h.i32();
            v.dragForce = h.i32();
            v.ramDamageFactor = h.i32();
            v.spawnInt8e = h.i32();
            v.crushHeight = h.f32();
            v.spawnRadioStation = h.i32();
            v.skidDecaySpeed = h.f32();
            v.spawnFlag12 = h.b();
            const int32_t n = h.i32();
            v.spawnInts.resize(size_t(std::max(n, 0)));
            for (int32_t& x : v.spawnInts) x = h.i32();
            v.turretLimitB = h.i32();
            v.enginePower = h.i32();
            v.tuning16 = h.f32();
            v.spawnValue17 = h.i32();
            v.tuning18 = h.f32();
            v.explosionKind = h.i32();
            v.floatDepth = h.i32();
            v.frontRearRatio = h.f32();
            v.frontRearRatioBraking = h.f32();
            v.brakeRatioReturnTime = h.f32();
            v.gearbox = h.i32();
            h.str(v.impactSoundBig);
            v.cacheMorphTarget = h.b();
            v.riderHeight = h.i32();
            v.spawnKind = h.i32();
            v.crushable = h.b();
            v.canCrush = h.b();
            v.turretValue29 = h.i32();
            v.turretValue30 = h.i32();
            v.spawnByte31 = h.b();
            v.mass = h.i32();
            v.turretLimitA = h.i32();
            v.health = h.i32();
            v.topSpeedKmh = h.i32();
            h.str(v.impactSoundMedium);
            v.turretValue37 = h.i32();
            v.weaponId = h.i32();
            v.engineSoundEntry = h.i32();
            v.unused40 = h.b();
            v.fixedDriverPose = h.b();
            v.driverLean = h.b();
            v.brakePower = h.i32();
            v.layout = h.i32();
            v.spawnValue43 = h.i32();
            h.str(v.impactSoundSmall);
            v.engineSoundProfile = h.i32();
            v.spawnTuning46 = h.f32();
            v.springDamping = h.f32();
            v.springLengthOver = h.f32();
            v.springLengthUnder = h.f32();
            v.springStiffness = h.f32();
            v.steerSpeedFalloff = h.f32();
            v.steerScale = h.f32();
            v.tireGrip = h.f32();
            v.tireGripBrakingFactor = h.f32();
            v.crashFactor = h.f32();
            v.spawnInt48 = h.i32();
            v.maxSteerAngle = h.i32();
            v.weightTransfer = h.f32();
            v.skidWidth = h.i32();
            v.liftScale = h.f32();
            // The trailer's size depends on the kind: a moto's is 4 + 4 = 8 bytes and a boat's 4 +
            // 1 + 4 + 4 = 13, while the kinds with strings vary from record to record.
            switch (kind) {
            case vehicle_kind::kMoto:
                v.moto.unused = h.i32();
                v.moto.reverseSpeedCap = h.i32();
                break;
            case vehicle_kind::kBoat:
                v.boat.unused0 = h.i32();
                v.boat.alwaysAfloat = h.b();
                v.boat.recordValue = h.i32();
                v.boat.unused3 = h.i32();
                break;
            case vehicle_kind::kJetpack:
                h.str(v.jetpack.unusedLabel);
                h.str(v.jetpack.impactSound);
                v.jetpack.unused = h.i32();
                break;
            case vehicle_kind::kHelicopter:
                h.str(v.helicopter.impactSound);
                h.str(v.helicopter.impactSoundAlt);
                break;
            case vehicle_kind::kAirplane:
                v.airplane.seaplane = h.b();
                v.airplane.maxBankDeg = h.i32();
                v.airplane.maxPitchDeg = h.i32();
                h.str(v.airplane.impactSound);
                h.str(v.airplane.impactSoundAlt);
                v.airplane.stallSpeedKmh = h.i32();
                break;
            // A car has no trailer, so nothing is read and the next record starts right here.
            default:
                break;
            }
            benchmark::DoNotOptimize(v.mass);
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(r.bytes.size()));
}

BENCHMARK(BM_VehicleSpawnRecordRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandReadVehicleRecords)->Unit(benchmark::kMillisecond);
// bench-pair: BM_VehicleSpawnRecordRead vs BM_HandReadVehicleRecords >= 0.5

} // namespace

int main(int argc, char** argv) {
    return kzbench::runBenchmarks(argc, argv);
}
