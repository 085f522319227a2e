#include "quarra/irradiance/CIrradianceVolume.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace quarra {

static_assert(std::endian::native == std::endian::little,
              "irradiance records are little-endian floats, read in place");

namespace {

constexpr int64_t RECORD_SIZE = sizeof(SIrradianceSample);
constexpr int32_t HEADER_SIZE = 36;

float axis(const IrradianceVector& v, int a) {
    return a == 0 ? v.X : (a == 1 ? v.Y : v.Z);
}

} // namespace

const char* CIrradianceVolume::describe(ELoadResult result) {
    switch (result) {
    case ELR_OK: return "ok";
    case ELR_TRUNCATED: return "its header is cut off by the end of the file";
    case ELR_BAD_BOX: return "its box is not a box";
    case ELR_BAD_CELL_SIZE: return "its cell size is not above 0";
    case ELR_BAD_LAYER_COUNT: return "its layer count is below 1";
    case ELR_RECORDS_PAST_END: return "its cell records run past the end of the file";
    }
    return "unknown";
}

CIrradianceVolume::ELoadResult CIrradianceVolume::load(IReadFile* file, const IrradianceVector& offset) {
    int64_t start = file->getPos();
    int64_t size = file->getSize();
    if (size - start < HEADER_SIZE) return ELR_TRUNCATED;
    unsigned char header[HEADER_SIZE];
    if (file->read(header, HEADER_SIZE) != HEADER_SIZE) return ELR_TRUNCATED;
    float h[8];
    std::memcpy(h, header, sizeof h);
    int32_t layers;
    std::memcpy(&layers, header + 32, sizeof layers);

    Minimum = {h[0] + offset.X, h[1] + offset.Y, h[2] + offset.Z};
    Maximum = {h[3] + offset.X, h[4] + offset.Y, h[5] + offset.Z};
    CellSize = h[6];
    Radius = h[7];
    LayerCount = layers;

    for (int a = 0; a < 3; ++a) {
        float lo = axis(Minimum, a), hi = axis(Maximum, a);
        if (!std::isfinite(lo) || !std::isfinite(hi) || lo > hi) return ELR_BAD_BOX;
    }
    if (!(CellSize > 0.f)) return ELR_BAD_CELL_SIZE;
    if (LayerCount < 1) return ELR_BAD_LAYER_COUNT;

    // Every count is bounded by the records the rest of the file can hold, which keeps the
    // products below from overflowing.
    const int64_t recordBytes = size - (start + HEADER_SIZE);
    const int64_t maxRecords = recordBytes / RECORD_SIZE;
    int64_t total = LayerCount;
    for (int a = 0; a < 3; ++a) {
        float cells = (axis(Maximum, a) - axis(Minimum, a)) / CellSize + 0.5f;
        if (!(cells < float(maxRecords))) return ELR_RECORDS_PAST_END;
        Cells[a] = int32_t(cells) + 1;
        total *= Cells[a];
        if (total > maxRecords) return ELR_RECORDS_PAST_END;
    }
    CellCount = int64_t(Cells[0]) * Cells[1] * Cells[2];
    InvCellSize = 1.f / CellSize;
    FirstRecord = start + HEADER_SIZE;
    if (!file->seek(int32_t(FirstRecord + total * RECORD_SIZE), false)) return ELR_RECORDS_PAST_END;
    File = file;
    return ELR_OK;
}

bool CIrradianceVolume::contains(const IrradianceVector& p) const {
    return p.X >= Minimum.X && p.X <= Maximum.X && p.Y >= Minimum.Y && p.Y <= Maximum.Y &&
           p.Z >= Minimum.Z && p.Z <= Maximum.Z;
}

float CIrradianceVolume::distanceTo(const IrradianceVector& p) const {
    float sum = 0.f;
    for (int a = 0; a < 3; ++a) {
        float v = axis(p, a);
        float d = std::max(std::max(axis(Minimum, a) - v, v - axis(Maximum, a)), 0.f);
        sum += d * d;
    }
    return std::sqrt(sum);
}

void CIrradianceVolume::readRecord(SIrradianceSample& out, int64_t index, IReadFile* file) const {
    // Indices are limited to the volume's records, which loading checked against the file.
    if (!file || !file->seek(int32_t(FirstRecord + index * RECORD_SIZE), false) ||
        file->read(out.Values, RECORD_SIZE) != RECORD_SIZE)
        out.setZero();
}

bool CIrradianceVolume::sample(SIrradianceSample& out, const IrradianceVector& p, int32_t layer,
                               IReadFile* file) const {
    if (!hasLayer(layer)) {
        out.setZero();
        return false;
    }
    int32_t lo[3], hi[3];
    float t[3];
    for (int a = 0; a < 3; ++a) {
        const int32_t last = Cells[a] - 1;
        float f = (axis(p, a) - axis(Minimum, a)) * InvCellSize;
        // Beyond one cell outside the grid both corners are the same edge record, whatever
        // t is; keeping f in that band changes no result and keeps the conversion defined.
        if (!(f >= -2.f)) f = -2.f;
        if (f > float(last) + 2.f) f = float(last) + 2.f;
        int32_t i = int32_t(f);
        // Within one cell below the grid the truncated index is 0 and f - i negative: held at
        // 0, points outside read the edge record as they do farther out, with no jump.
        t[a] = std::min(std::max(f - float(i), 0.f), 1.f);
        lo[a] = std::min(std::max(i, 0), last);
        hi[a] = std::min(std::max(i + 1, 0), last);
    }
    const int64_t base = int64_t(layer) * CellCount;
    const int64_t nx = Cells[0], nxy = int64_t(Cells[0]) * Cells[1];
    auto index = [&](int32_t x, int32_t y, int32_t z) { return base + x + nx * y + nxy * z; };

    SIrradianceSample a, b, pairs[4];
    const int32_t xs[4] = {lo[0], hi[0], lo[0], hi[0]};
    const int32_t ys[4] = {lo[1], lo[1], hi[1], hi[1]};
    for (int k = 0; k < 4; ++k) {
        readRecord(a, index(xs[k], ys[k], lo[2]), file);
        readRecord(b, index(xs[k], ys[k], hi[2]), file);
        pairs[k].lerp(a, b, t[2]);
    }
    // pairs: (x low, y low), (x high, y low), (x low, y high), (x high, y high)
    a.lerp(pairs[0], pairs[2], t[1]);
    b.lerp(pairs[1], pairs[3], t[1]);
    out.lerp(a, b, t[0]);
    return true;
}

} // namespace quarra
