// The sun-occlusion volumes: see the header.
#include "Game/Render/SunOcclusionManager.h"

#include "Core/StandInCalls.h"
#include "IO/DataStream/FileStream.h"
#include "kzf/debugger/Profiler.h"
#include "kzf/console/Console.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

bool gFastSunOcclusion = false;

namespace {

// Bigger files than this are not sun-occlusion data.
constexpr int32_t kMaxFileBytes = 256 * 1024 * 1024;
// Lies beyond the default fade distance of 500, so a point without volumes takes the default
// factor.
constexpr float kNoVolumeDistance = 100000.0f;

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out) {
    return FileStream::ReadWhole(path.c_str(), kMaxFileBytes, out, "SunOcclusionManager");
}

// Little-endian values off the front of the bytes; false once they run short.
class Reader {
public:
    // Keeps a reference, so the bytes must outlive the reader.
    Reader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    bool u32(uint32_t& v) {
        if (left() < 4) return false;
        // Each byte is widened to unsigned before its shift, so a top byte of 128 or more does not
        // run into a sign bit.
        v = uint32_t(bytes_[at_]) | uint32_t(bytes_[at_ + 1]) << 8 | uint32_t(bytes_[at_ + 2]) << 16 |
            uint32_t(bytes_[at_ + 3]) << 24;
        at_ += 4;
        return true;
    }
    bool i32(int32_t& v) {
        uint32_t u;
        if (!u32(u)) return false;
        std::memcpy(&v, &u, 4);
        return true;
    }
    bool f32(float& v) {
        uint32_t u;
        if (!u32(u)) return false;
        // The bits are copied rather than converted: the file stores the float's own bit pattern.
        std::memcpy(&v, &u, 4);
        return true;
    }
    size_t left() const { return bytes_.size() - at_; }
    const uint8_t* here() const { return bytes_.data() + at_; }
    // Does no check of its own. The caller compares with left() first, because a position past the
    // end would make the unsigned subtraction there wrap to a huge count.
    void skip(size_t n) { at_ += n; }

private:
    const std::vector<uint8_t>& bytes_;
    size_t at_ = 0;
};

// Samples along an axis: (int)(extent / cell + 0.5) + 1, 0 when that is no count of samples.
int64_t AxisSamples(float low, float high, float cell) {
    // An extent of 96 with cells of 10 gives 9.6 + 0.5 = 10.1, cut to 10 steps and so 11 samples.
    // A reversed box can go negative and a NaN fails the finite test; both give 0, which Load
    // refuses. The upper limit keeps the count, with its extra 1, inside int32_t.
    const double n = double(high - low) / double(cell) + 0.5;
    if (!std::isfinite(n) || n < 0.0 || n > 2147483646.0) return 0;
    return int64_t(n) + 1;
}

} // namespace

bool SunOcclusionVolume::Contains(const quarra::vector3d& p) const {
    return p.X >= boxMin.X && p.X <= boxMax.X && p.Y >= boxMin.Y && p.Y <= boxMax.Y && p.Z >= boxMin.Z &&
           p.Z <= boxMax.Z;
}

float SunOcclusionVolume::DistanceSQ(const quarra::vector3d& p) const {
    // At most one of the two differences is positive for an ordered box: with the range 0 to 10,
    // 13 gives 3, -2 gives 2 and 5 gives 0.
    auto axis = [](float v, float low, float high) { return std::max({0.0f, low - v, v - high}); };
    const float dx = axis(p.X, boxMin.X, boxMax.X), dy = axis(p.Y, boxMin.Y, boxMax.Y), dz = axis(p.Z, boxMin.Z, boxMax.Z);
    return dx * dx + dy * dy + dz * dz;
}

float SunOcclusionVolume::Bit(int32_t x, int32_t y, int32_t z, int32_t set) const {
    x = std::clamp(x, 0, nx - 1);
    y = std::clamp(y, 0, ny - 1);
    z = std::clamp(z, 0, nz - 1);
    // A set the volume lacks, or a byte past the data, reads as sunlit.
    if (set < 0 || set >= setCount) return 1.0f;
    // X runs fastest, then Y, then Z, then the set, all counted in bits; a set need not start on a
    // byte boundary. In a 3x2x2 grid (12 samples), sample (1, 1, 1) of set 1 is bit (1 * 2 + 1) *
    // 3 + 1 + 12 = 22, which is bit 6 of byte 2, lowest bit first.
    const int64_t i = (int64_t(z) * ny + y) * nx + x + int64_t(set) * sampleCount;
    const size_t byte = size_t(i / 8);
    if (byte >= samples.size()) return 1.0f;
    return float((samples[byte] >> (i % 8)) & 1);
}

float SunOcclusionVolume::Sample(const quarra::vector3d& p, int32_t set) const {
    kzf::ProfileScope scope("SO_GetLinearPoint");
    // A volume without a cell size has a single sample per set, and this return also avoids
    // dividing by zero below.
    if (cellSize == 0.0f) return Bit(0, 0, 0, set);
    int32_t i[3];
    float t[3];
    const float at[3] = {p.X - boxMin.X, p.Y - boxMin.Y, p.Z - boxMin.Z};
    const int32_t n[3] = {nx, ny, nz};
    for (int a = 0; a < 3; ++a) {
        // Position in cells from the low corner: 50 units in with cells of 20 gives 2.5, so index
        // 2 and blend 0.5. Points outside the box are pulled to its edge, which lets GetPoint
        // sample the nearest volume from a distance.
        float f = std::max(0.0f, at[a] / cellSize);
        if (f >= float(n[a])) f = float(n[a] - 1);
        i[a] = int32_t(f);
        t[a] = f - float(i[a]);
    }
    if (gFastSunOcclusion) return Bit(i[0], i[1], i[2], set);
    float result = 0.0f;
    // The three bits of the corner number choose the lower or upper neighbour on each axis. The
    // eight weights add up to 1, and an upper neighbour past the last sample is clamped by Bit
    // onto that last one.
    for (int corner = 0; corner < 8; ++corner) {
        const int dx = corner & 1, dy = corner >> 1 & 1, dz = corner >> 2 & 1;
        const float w = (dx ? t[0] : 1.0f - t[0]) * (dy ? t[1] : 1.0f - t[1]) * (dz ? t[2] : 1.0f - t[2]);
        if (w != 0.0f) result += w * Bit(i[0] + dx, i[1] + dy, i[2] + dz, set);
    }
    return result;
}

SunOcclusionManager* SunOcclusionManager::GetInstance() {
    static SunOcclusionManager instance;
    return &instance;
}

void SunOcclusionManager::Clear() {
    // Destroys the volumes, so pointers handed out by FindVolume end here. The current and
    // previous sets stay as they are, so a load keeps the set already chosen.
    volumes_.clear();
    defaultFactor = 1.0f;
    version = 0;
    fadeRemainingMs = 0;
    fadeFraction = 0.0f;
}

void SunOcclusionManager::Reset() {
    Clear();
    currentSet = previousSet = 0;
    lookups = recomputes = playerLookups = searches = 0;
}

void SunOcclusionManager::Load(const std::string& file) {
    Clear();
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(file, bytes)) return;
    Reader in(bytes);
    if (bytes.size() < 4 || std::memcmp(bytes.data(), "SoIM", 4) != 0) return;
    in.skip(4);
    int32_t v = 0, count = 0;
    float factor = 1.0f;
    if (!in.i32(v) || v < 1) return;
    version = v;
    if (!in.f32(factor)) return;
    // Taken before the volume count is checked, so a file without volumes still sets the factor
    // used everywhere.
    defaultFactor = factor;
    if (!in.i32(count) || count < 1) return;
    for (int32_t k = 0; k < count; ++k) {
        auto volume = std::make_unique<SunOcclusionVolume>();
        SunOcclusionVolume& o = *volume;
        int32_t ignored = 0;
        bool ok = in.i32(o.id) && in.f32(o.boxMin.X) && in.f32(o.boxMin.Y) && in.f32(o.boxMin.Z) && in.f32(o.boxMax.X) &&
                  in.f32(o.boxMax.Y) && in.f32(o.boxMax.Z) && in.f32(o.cellSize);
        o.setCount = 1;
        // Version 1 files have no set count and hold one set per volume.
        if (ok && version > 1) ok = in.i32(o.setCount);
        // This value is read only to move past it; it stands in every version.
        ok = ok && in.i32(ignored);
        if (!ok) {
            kzf::Println("SunOcclusionManager: %s: volume %d of %d runs past the end", file.c_str(), k, count);
            return;
        }
        int64_t n[3] = {1, 1, 1};
        if (o.cellSize != 0.0f) {
            n[0] = AxisSamples(o.boxMin.X, o.boxMax.X, o.cellSize);
            n[1] = AxisSamples(o.boxMin.Y, o.boxMax.Y, o.cellSize);
            n[2] = AxisSamples(o.boxMin.Z, o.boxMax.Z, o.cellSize);
        }
        // The grid and its bits must fit what is left of the file.
        int64_t samples = 0, bits = -1;
        // The order matters: each product is formed only once the one before it is known to fit,
        // and bits stays -1 until the last. The sample count must also fit the int32_t field it is
        // stored in.
        const bool sized = n[0] > 0 && n[1] > 0 && n[2] > 0 && o.setCount >= 1 &&
                           !__builtin_mul_overflow(n[0], n[1], &samples) && !__builtin_mul_overflow(samples, n[2], &samples) &&
                           samples <= INT32_MAX && !__builtin_mul_overflow(samples, int64_t(o.setCount), &bits);
        if (!sized || bits > int64_t(in.left()) * 8) {
            kzf::Println("SunOcclusionManager: %s: volume %d (%dx%d samples a set, %d sets) does not fit the file",
                         file.c_str(), o.id, int(n[0]), int(n[1] * n[2]), o.setCount);
            return;
        }
        o.nx = int32_t(n[0]);
        o.ny = int32_t(n[1]);
        o.nz = int32_t(n[2]);
        o.sampleCount = int32_t(samples);
        // Rounded up once for all sets together: 2 sets of 11 samples are 22 bits, so 3 bytes. The
        // next volume starts on a whole byte.
        const size_t byteCount = size_t((bits + 7) / 8);
        if (byteCount > in.left()) {
            kzf::Println("SunOcclusionManager: %s: volume %d's samples run past the end", file.c_str(), o.id);
            return;
        }
        o.samples.assign(in.here(), in.here() + byteCount);
        in.skip(byteCount);
        volumes_.push_back(std::move(volume));
    }
}

void SunOcclusionManager::SetCurrentSet(int32_t set) {
    if (set == currentSet) return;
    // A change during a running fade starts a full second again, from the set just left.
    previousSet = currentSet;
    currentSet = set;
    fadeRemainingMs = 1000;
    fadeFraction = 1.0f;
}

void SunOcclusionManager::UpdateFade(int32_t dtMs) {
    if (fadeRemainingMs <= 0) return;
    fadeRemainingMs -= dtMs;
    // The share of the previous set still shown: with 750 ms left it is 0.75. The last step may
    // fall below zero, which has no effect because GetPoint blends only while time remains.
    fadeFraction = float(fadeRemainingMs) / 1000.0f;
}

SunOcclusionVolume* SunOcclusionManager::FindVolume(const quarra::vector3d& p, float* distance, SunOcclusionVolume* cache) {
    // A cached volume of an earlier load is no volume of this one.
    if (cache && cache->Contains(p) &&
        std::any_of(volumes_.begin(), volumes_.end(), [cache](const auto& v) { return v.get() == cache; })) {
        if (distance) *distance = 0.0f;
        return cache;
    }
    if (volumes_.empty()) {
        if (distance) *distance = kNoVolumeDistance;
        return nullptr;
    }
    // Counts only scans of the list; a cache hit or an empty list returns before it.
    ++searches;
    SunOcclusionVolume* nearest = nullptr;
    float best = 0.0f;
    for (const auto& v : volumes_) {
        // The first containing volume in file order wins, so the order decides where boxes
        // overlap.
        if (v->Contains(p)) {
            if (distance) *distance = 0.0f;
            return v.get();
        }
        // Squared distances order the same way, so one square root at the end is enough.
        const float d = v->DistanceSQ(p);
        if (!nearest || d < best) {
            nearest = v.get();
            best = d;
        }
    }
    if (distance) *distance = std::sqrt(best);
    return nearest;
}

float SunOcclusionManager::GetPoint(const quarra::vector3d& p, SunOcclusionVolume** cache, float* distance, bool search,
                                    int32_t set) {
    kzf::ProfileScope scope("SO_GetPoint");
    SunOcclusionVolume* volume = cache ? *cache : nullptr;
    // Without a search the caller's stored distance is trusted as it is; with no distance given it
    // counts as 0, inside the volume.
    float d = distance ? *distance : 0.0f;
    if (!volume || search) {
        volume = FindVolume(p, &d, volume);
        if (cache) *cache = volume;
        if (distance) *distance = d;
    }
    if (!volume || d >= fadeDistance) return defaultFactor;
    const int32_t s = set < 0 ? currentSet : set;
    float result = volume->Sample(p, s);
    // Starts at the previous set's value and slides to the current one, also when the caller asked
    // for a particular set.
    if (fadeRemainingMs > 0) result += fadeFraction * (volume->Sample(p, previousSet) - result);
    // With the default distance of 500, a point 450 away is (450 - 400) / 100 = 0.5 of the way to
    // the default factor. Coming after the set blend, it makes the result meet the early return
    // above without a step.
    if (d > fadeDistance - 100.0f) result += (defaultFactor - result) * (d - (fadeDistance - 100.0f)) / 100.0f;
    return result;
}

float SunOcclusionManager::Lookup(const quarra::vector3d& position, void*& cell, float& value, bool recompute, int32_t set,
                                  bool notPlayer) {
    ++lookups;
    if (!notPlayer) ++playerLookups;
    // A null cell marks an object that was never looked up. Between recomputes the stored value is
    // returned unchanged, so it follows neither movement nor a running fade.
    if (recompute || !cell) {
        if (recompute) ++recomputes;
        // The cell is the object's volume, or the manager itself when it has none (the value is
        // then kept until the next recompute as well).
        SunOcclusionVolume* volume = cell == this ? nullptr : static_cast<SunOcclusionVolume*>(cell);
        float distance = 0.0f;
        value = GetPoint(position, &volume, &distance, true, set);
        cell = volume ? static_cast<void*>(volume) : static_cast<void*>(this);
    }
    return value;
}

void SunOcclusionManager::Update(int32_t ms) {
    RecordStandInCall("SunOcclusionManager::Update " + std::to_string(ms));
    UpdateFade(ms);
}
