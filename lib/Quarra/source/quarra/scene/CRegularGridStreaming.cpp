/*
 * Streams the objects of a three-dimensional cell grid in and out around a camera position. The
 * constructor reads and checks the cell table, the id lists and the object table; if that fails,
 * passes do nothing. A pass turns the camera position into a load box and a keep box, walks the
 * cells outward from the camera, then removes objects from cells that were left behind, and
 * finally reads and adds the new ones. Loaded carries over from pass to pass, while Marked and
 * AddList are rebuilt in each and link the three steps, so their order matters. Another thread can
 * cut a pass short through the Processing bits.
 */
#include "quarra/scene/CRegularGridStreaming.h"

#include "quarra/core/Log.h"
#include "quarra/io/IReadFile.h"

#include "kzf/debugger/Profiler.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quarra {

namespace {

// Bits of Processing: the first is set while a pass runs, the second asks that pass to stop early.
constexpr uint8_t kProcessing = 1;
constexpr uint8_t kAbort = 2;

uint32_t word(const uint8_t* p, bool bigEndian) {
    uint32_t v;
    // Copied rather than cast because fields may be unaligned, such as the one at offset 43 of a
    // record.
    std::memcpy(&v, p, 4);
    return bigEndian ? __builtin_bswap32(v) : v;
}

uint16_t half(const uint8_t* p, bool bigEndian) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return bigEndian ? __builtin_bswap16(v) : v;
}

float real(const uint8_t* p, bool bigEndian) { return std::bit_cast<float>(word(p, bigEndian)); }

bool readExactly(IReadFile* file, void* buffer, uint64_t size) {
    // The result of read is compared as a signed 32-bit number, so larger sizes are refused before
    // the call. A short read counts as failure.
    return size <= 0x7FFFFFFF && file->read(buffer, uint32_t(size)) == int32_t(size);
}

uint64_t bytesLeft(IReadFile* file) {
    const int64_t left = int64_t(file->getSize()) - file->getPos();
    // A position past the end gives 0 instead of wrapping to a huge size.
    return left > 0 ? uint64_t(left) : 0;
}

// Cells covered by a radius: at least 1, at most the axis' cell count (a larger box is clamped
// to the grid anyway).
int32_t radiusInCells(float radius, float cellSize, int32_t n) {
    // A radius of 100 with cells of 20 gives 5 - 1 = 4 cells; a radius of 30 gives 0.5 and is
    // raised to 1.
    const double v = double(radius / cellSize) - 1.0;
    // Written as a negated test so that a NaN also ends up as 1. Both limits are checked before
    // the conversion, which is undefined for values an int32_t cannot hold.
    if (!(v >= 1.0)) return 1;
    if (v >= double(n)) return n;
    return int32_t(v);
}

} // namespace

CRegularGridStreaming::CRegularGridStreaming(IReadFile* structure, IReadFile* data, bool bigEndian)
    : BigEndian(bigEndian) {
    DataStream = data;
    Usable = structure && data && read(structure, data);
    // A failed read may have filled some tables. With the offsets emptied, getCellData answers
    // null for any cell.
    if (!Usable) {
        CellOffsets.clear();
        CellData.clear();
        ObjectTable.clear();
        ObjectCount = 0;
    }
    // The bit sets have one bit per object, so an id from a cell list must be checked against
    // ObjectCount before it is tested.
    Loaded.resize(ObjectCount);
    Marked.resize(ObjectCount);
    BadRecord.resize(ObjectCount);
}

CRegularGridStreaming::~CRegularGridStreaming() = default;

// The structure stream holds the box (24 bytes), three cell counts, the cell offsets and, up to
// its end, the id lists. The data stream starts with the object count and eight bytes per object.
// Table sizes are compared with the bytes left before memory is taken, so a corrupt count cannot
// cause a huge allocation.
bool CRegularGridStreaming::read(IReadFile* structure, IReadFile* data) {
    const char* name = structure->getFileName();
    auto fail = [&](const char* file, const char* what) {
        printLogf(ELL_ERROR, "streaming grid %s: %s; nothing will stream", file, what);
        return false;
    };
    uint8_t head[36];
    if (!readExactly(structure, head, sizeof head)) return fail(name, "header cut short");
    const float b[6] = {real(head, BigEndian),      real(head + 4, BigEndian),  real(head + 8, BigEndian),
                        real(head + 12, BigEndian), real(head + 16, BigEndian), real(head + 20, BigEndian)};
    for (int a = 0; a < 3; ++a) {
        // The negated comparison rejects a box of zero or negative extent on any axis, which later
        // divisions by the cell size rely on.
        if (!std::isfinite(b[a]) || !std::isfinite(b[a + 3]) || !(b[a] < b[a + 3]))
            return fail(name, "the grid box is empty or not finite");
    }
    Bounds = box3d(vector3d(b[0], b[1], b[2]), vector3d(b[3], b[4], b[5]));
    uint64_t cells = 1;
    for (int a = 0; a < 3; ++a) {
        CellCount[a] = int32_t(word(head + 24 + 4 * a, BigEndian));
        if (CellCount[a] < 1) return fail(name, "a cell count is below 1");
        // Cannot overflow: the product so far is at most 0xFFFFFFFE and the next factor is below
        // 2^31.
        cells *= uint64_t(CellCount[a]);
        if (cells > 0xFFFFFFFE) return fail(name, "too many cells");
    }
    // There is one offset more than there are cells, so that cell i spans offsets i to i + 1. A 2
    // x 2 x 1 grid has 4 cells, 5 offsets and 20 bytes of table.
    if ((cells + 1) * 4 > bytesLeft(structure)) return fail(name, "the cell table runs past the file");
    std::vector<uint8_t> raw(size_t(cells + 1) * 4);
    if (!readExactly(structure, raw.data(), raw.size())) return fail(name, "the cell table cannot be read");
    CellOffsets.resize(size_t(cells + 1));
    for (size_t i = 0; i < CellOffsets.size(); ++i) CellOffsets[i] = word(raw.data() + 4 * i, BigEndian);
    CellData.resize(size_t(bytesLeft(structure)));
    if (!CellData.empty() && !readExactly(structure, CellData.data(), CellData.size()))
        return fail(name, "the id lists cannot be read");
    // Offsets that stay inside the lists and never decrease give every cell a valid range, so
    // decoding need not check again. Two equal offsets mean an empty cell.
    for (size_t i = 0; i < CellOffsets.size(); ++i) {
        if (CellOffsets[i] > CellData.size()) return fail(name, "a cell offset lies past the id lists");
        if (i && CellOffsets[i] < CellOffsets[i - 1]) return fail(name, "cell offsets decrease");
    }

    const char* dataName = data->getFileName();
    uint8_t count[4];
    if (!readExactly(data, count, 4)) return fail(dataName, "object count cut short");
    ObjectCount = word(count, BigEndian);
    // The 64-bit product matters: 0x20000000 objects times 8 would wrap to 0 in 32 bits and pass
    // the test.
    if (uint64_t(ObjectCount) * 8 > bytesLeft(data)) return fail(dataName, "the object table runs past the file");
    raw.resize(size_t(ObjectCount) * 8);
    if (ObjectCount && !readExactly(data, raw.data(), raw.size()))
        return fail(dataName, "the object table cannot be read");
    // Two words per object: the offset of its record in the data stream, then its batch id.
    ObjectTable.resize(size_t(ObjectCount) * 2);
    for (size_t i = 0; i < ObjectTable.size(); ++i) ObjectTable[i] = word(raw.data() + 4 * i, BigEndian);
    return true;
}

void CRegularGridStreaming::getCellCounts(int32_t (&out)[3]) const {
    for (int a = 0; a < 3; ++a) out[a] = CellCount[a];
}

void CRegularGridStreaming::getCellData(uint32_t cell, const uint8_t*& begin, const uint8_t*& end) const {
    // Widened before adding 1, so that with a 64-bit size_t the largest cell number does not wrap
    // to 0. The test also covers an empty table.
    if (size_t(cell) + 1 >= CellOffsets.size()) {
        begin = end = nullptr;
        return;
    }
    begin = CellData.data() + CellOffsets[cell];
    end = CellData.data() + CellOffsets[cell + 1];
}

// Each code is the gap to the next id, so lists must ascend: bytes 5, 0, 2 give the ids 5, 6 and
// 9. Gaps up to 254 take one byte; 0xFF introduces a two-byte gap, and three 0xFF bytes a
// four-byte one, both high byte first whatever the file's byte order. No id takes less than a
// byte, so out needs room for as many ids as there are input bytes. Returns the number of ids
// written.
uint32_t CRegularGridStreaming::decodeCellIds(const uint8_t* p, const uint8_t* end, uint32_t* out) {
    uint32_t* o = out;
    uint32_t base = 0;
    // One code; false when it is cut by the end.
    auto one = [&]() -> bool {
        // Reads a byte at once, so callers must make sure that p is before the end.
        uint32_t value = *p;
        if (value != 0xFF) {
            ++p;
        } else if (end - p < 3) {
            // A code cut short ends the list, and the ids decoded before it still count.
            return false;
        } else if (p[1] != 0xFF || p[2] != 0xFF) {
            // For example 0xFF, 1, 44 is a gap of 256 + 44 = 300.
            value = uint32_t(p[1]) << 8 | p[2];
            p += 3;
        } else if (end - p < 7) {
            return false;
        } else {
            value = uint32_t(p[3]) << 24 | uint32_t(p[4]) << 16 | uint32_t(p[5]) << 8 | p[6];
            p += 7;
        }
        base += value;
        *o++ = base;
        ++base;
        return true;
    };
#if defined(__SSE2__)
    // Sixteen one-byte codes b: id k = base - 1 + the sum of (b + 1) over codes 0 to k. The sums
    // of one block fit 16 bits and do not depend on the block before, so only the scalar base
    // runs from block to block.
    const __m128i zero = _mm_setzero_si128();
    const __m128i ones = _mm_set1_epi16(1);
    const __m128i escape = _mm_set1_epi8(char(0xFF));
    // Turns eight values into their running sums by adding copies shifted by one, two and four
    // lanes. Eight ones become 1, 2, 2, 2, ... then 1, 2, 3, 4, 4, ... and finally 1 to 8.
    auto prefix8 = [](__m128i v) {
        v = _mm_add_epi16(v, _mm_slli_si128(v, 2));
        v = _mm_add_epi16(v, _mm_slli_si128(v, 4));
        return _mm_add_epi16(v, _mm_slli_si128(v, 8));
    };
    while (end - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // One bit per byte that is 0xFF; any such byte rules out the sixteen-at-once path for this
        // block.
        const int longer = _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, escape));
        if (longer) {
            // The codes up to the first longer one go one by one.
            const uint8_t* stop = p + std::countr_zero(uint32_t(longer)) + 1;
            // With the first 0xFF at byte 3, stop is p + 4: three short codes and the longer one
            // are read. The longer code carries p beyond stop, so the loop tests p instead of
            // counting, and the block after it starts at a code boundary.
            while (p < stop)
                if (!one()) return uint32_t(o - out);
            continue;
        }
        // Bytes are widened to 16 bits and raised by one; the largest sum of a block is 16 * 255 =
        // 4080.
        const __m128i low = prefix8(_mm_add_epi16(_mm_unpacklo_epi8(bytes, zero), ones));
        // Copies the sum of the first eight codes into the upper lanes, from where it is added to
        // all sums of the second eight.
        const __m128i lowLast = _mm_shufflehi_epi16(low, 0xFF);
        const __m128i high = _mm_add_epi16(prefix8(_mm_add_epi16(_mm_unpackhi_epi8(bytes, zero), ones)),
                                           _mm_unpackhi_epi64(lowLast, lowLast));
        // For base 0 this wraps to 0xFFFFFFFF, and the 32-bit additions wrap back: a first code of
        // 5 has the sum 6 and gives id 5.
        const __m128i start = _mm_set1_epi32(int32_t(base - 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_add_epi32(_mm_unpacklo_epi16(low, zero), start));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 4), _mm_add_epi32(_mm_unpackhi_epi16(low, zero), start));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 8), _mm_add_epi32(_mm_unpacklo_epi16(high, zero), start));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 12), _mm_add_epi32(_mm_unpackhi_epi16(high, zero), start));
        // The last lane holds the sum of all sixteen raised codes, which puts base one past the
        // last id, just as the scalar path leaves it.
        base += uint32_t(_mm_extract_epi16(high, 7));
        o += 16;
        p += 16;
    }
#endif
    // Takes the tail of fewer than sixteen bytes, or the whole list where SSE2 is not available.
    while (p < end)
        if (!one()) break;
    return uint32_t(o - out);
}

void CRegularGridStreaming::requestAbort() {
    // A failed exchange reloads state, so both bits are judged anew on each turn. When no pass is
    // running the request is dropped, not kept for later.
    uint8_t state = Processing.load(std::memory_order_acquire);
    // Only a running pass takes the request; the pass clears both bits in one store, so a
    // request that comes too late cannot reach the next pass.
    while ((state & kProcessing) && !(state & kAbort) &&
           !Processing.compare_exchange_weak(state, uint8_t(state | kAbort), std::memory_order_acq_rel))
    {
    }
}

void CRegularGridStreaming::reset() {
    // Only the bookkeeping is cleared: Target is not told, and records known to be bad stay marked
    // as such.
    Loaded.reset();
    Marked.reset();
}

// Example for one axis: a box from 0 to 100 in 10 cells and a camera at 37 give cell 3. A radius
// of 30 covers 30 / 10 - 1 = 2 cells, so the box runs from 1 to 5.
void CRegularGridStreaming::computeBoxes(int32_t (&cell)[3], SCellBox& load, SCellBox& keep, int32_t& rings) const {
    const float mins[3] = {Bounds.MinEdge.X, Bounds.MinEdge.Y, Bounds.MinEdge.Z};
    const float maxs[3] = {Bounds.MaxEdge.X, Bounds.MaxEdge.Y, Bounds.MaxEdge.Z};
    const float camera[3] = {CameraPosition.X, CameraPosition.Y, CameraPosition.Z};
    int32_t rLoad[3], rKeep[3];
    for (int a = 0; a < 3; ++a) {
        const int32_t n = CellCount[a];
        const float size = (maxs[a] - mins[a]) / float(n);
        // Clamped before the conversion, so that positions far outside (or not numbers) land
        // on the border cells.
        const float v = (camera[a] - mins[a]) / size;
        // The negated test sends NaN to cell 0. The min covers large counts, where float(n) may be
        // rounded up.
        cell[a] = !(v > 0.f) ? 0 : v >= float(n) ? n - 1 : std::min(int32_t(v), n - 1);
        rLoad[a] = radiusInCells(LoadRadius, size, n);
        rKeep[a] = radiusInCells(KeepRadius, size, n);
    }
    // Upper ends are exclusive in the loops that walk these boxes, so the clamp allows CellCount
    // itself.
    auto clampAxis = [&](int32_t v, int a) { return std::clamp(v, 0, CellCount[a]); };
    load = {clampAxis(cell[0] - rLoad[0], 0), clampAxis(cell[1] - rLoad[1], 1), clampAxis(cell[2] - rLoad[2], 2),
            clampAxis(cell[0] + rLoad[0], 0), clampAxis(cell[1] + rLoad[1], 1), clampAxis(cell[2] + rLoad[2], 2)};
    keep = {clampAxis(cell[0] - rKeep[0], 0), clampAxis(cell[1] - rKeep[1], 1), clampAxis(cell[2] - rKeep[2], 2),
            clampAxis(cell[0] + rKeep[0], 0), clampAxis(cell[1] + rKeep[1], 1), clampAxis(cell[2] + rKeep[2], 2)};
    rings = std::max({rKeep[0], rKeep[1], rKeep[2]});
}

uint32_t CRegularGridStreaming::decodeCell(uint32_t cell) {
    const uint8_t* begin = CellData.data() + CellOffsets[cell];
    const uint8_t* end = CellData.data() + CellOffsets[cell + 1];
    // The byte length of the list is always enough ids. The buffer only grows and is overwritten
    // by the next decode, so callers must finish with one cell before decoding another.
    if (CellIds.size() < size_t(end - begin)) CellIds.resize(size_t(end - begin));
    return decodeCellIds(begin, end, CellIds.data());
}

void CRegularGridStreaming::registerCell(int32_t x, int32_t y, int32_t z, bool add) {
    // Cells are numbered along x first, then y, then z: in a 4 x 3 x 2 grid, cell (1, 2, 1) is 1 +
    // 4 * (2 + 3 * 1) = 21.
    const uint32_t count = decodeCell(uint32_t(x + CellCount[0] * (y + CellCount[1] * z)));
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t id = CellIds[i];
        // An id met before in this pass is skipped, which keeps AddList free of duplicates when
        // several cells list the same object.
        if (id >= ObjectCount || Marked.test(id)) continue;
        // A loaded object is marked in any visited cell, inside the load box or not, and the mark
        // is what protects it from removeCells. One that is not loaded stays unmarked outside the
        // load box, so a later cell inside it can still add it.
        if (Loaded.test(id)) {
            Marked.set(id);
        } else if (add) {
            AddList.push_back(id);
            Marked.set(id);
        }
    }
}

void CRegularGridStreaming::registerCells(const int32_t (&c)[3], const SCellBox& load, const SCellBox& keep,
                                          int32_t rings) {
    const SCellBox scan{std::min(load.X0, keep.X0), std::min(load.Y0, keep.Y0), std::min(load.Z0, keep.Z0),
                        std::max(load.X1, keep.X1), std::max(load.Y1, keep.Y1), std::max(load.Z1, keep.Z1)};
    if (rings < 1 || scan.X0 > scan.X1 || scan.Y0 > scan.Y1 || scan.Z0 > scan.Z1) return;
    // Limits v to the cells from lower to upper - 1. For an empty range the result can lie outside
    // the grid, which is why visit checks again.
    auto clampS = [](int32_t v, int32_t lower, int32_t upper) { return v > upper - 1 ? upper - 1 : std::max(v, lower); };
    auto sx = [&](int32_t v) { return clampS(v, scan.X0, scan.X1); };
    auto sy = [&](int32_t v) { return clampS(v, scan.Y0, scan.Y1); };
    auto sz = [&](int32_t v) { return clampS(v, scan.Z0, scan.Z1); };
    auto visit = [&](int32_t x, int32_t y, int32_t z) {
        if (x < 0 || y < 0 || z < 0 || x >= CellCount[0] || y >= CellCount[1] || z >= CellCount[2]) return;
        registerCell(x, y, z, load.contains(x, y, z));
    };
    visit(c[0], c[1], c[2]);
    // Around (5, 5), ring 2 takes x = 3 and 7 with y from 3 to 7, then y = 3 and 7 with x from 4
    // to 6, so the corners are not repeated. Sides clamped at the border can repeat cells, which
    // the marks make harmless. Working outward puts the objects of inner rings first in AddList,
    // so an abort drops the outer ones.
    for (int32_t j = 1; j < rings; ++j) {
        const int32_t z0 = sz(c[2] - j), z1 = sz(c[2] + j);
        for (const int32_t x : {sx(c[0] - j), sx(c[0] + j)}) {
            const int32_t y0 = sy(c[1] - j), y1 = sy(c[1] + j);
            for (int32_t z = z0; z <= z1; ++z)
                for (int32_t y = y0; y <= y1; ++y) visit(x, y, z);
        }
        for (const int32_t y : {sy(c[1] - j), sy(c[1] + j)}) {
            const int32_t x0 = sx(c[0] - j + 1), x1 = sx(c[0] + j - 1);
            for (int32_t z = z0; z <= z1; ++z)
                for (int32_t x = x0; x <= x1; ++x) visit(x, y, z);
        }
    }
}

void CRegularGridStreaming::removeCells(const SCellBox& keep) {
    // Only the keep box stored by an earlier pass is walked, not the whole grid.
    const SCellBox& prev = KeepBoxPrev;
    for (int32_t z = std::max(prev.Z0, 0); z < std::min(prev.Z1, CellCount[2]); ++z) {
        for (int32_t y = std::max(prev.Y0, 0); y < std::min(prev.Y1, CellCount[1]); ++y) {
            for (int32_t x = std::max(prev.X0, 0); x < std::min(prev.X1, CellCount[0]); ++x) {
                if (keep.contains(x, y, z)) continue;
                const uint32_t count = decodeCell(uint32_t(x + CellCount[0] * (y + CellCount[1] * z)));
                for (uint32_t i = 0; i < count; ++i) {
                    const uint32_t id = CellIds[i];
                    // Marks from registerCells must be complete by now: an object listed both in a
                    // cell left behind and in a visited one stays.
                    if (id >= ObjectCount || Marked.test(id)) continue;
                    Loaded.reset(id);
                    // Called for each unmarked id of the cell, loaded or not, so Target has to
                    // cope with ids it does not hold.
                    Target->RemoveSegment(id, 0);
                }
            }
        }
    }
}

void CRegularGridStreaming::reportBadRecord(uint32_t id, const char* what) {
    // addObjects skips objects with this bit, so each bad record is reported once and not read
    // again.
    BadRecord.set(id);
    printLogf(ELL_ERROR, "streaming grid %s: the record of object %u %s; it is skipped", DataStream->getFileName(),
              id, what);
}

// On success the record's data pointer leads into buffer, so it holds only until the next record
// is read there. Each failure reports the record and leaves it out of later passes.
bool CRegularGridStreaming::readRecord(uint32_t id, uint8_t* buffer, uint32_t bufferSize,
                                       SStreamedSegmentRecord& record) {
    const uint32_t offset = ObjectTable[2 * size_t(id)];
    uint8_t sizeField[4];
    if (offset > 0x7FFFFFFF || !DataStream->seek(int32_t(offset)) || !readExactly(DataStream.get(), sizeField, 4)) {
        reportBadRecord(id, "lies past the file");
        return false;
    }
    const uint32_t size = word(sizeField, BigEndian);
    // The size counts its own four bytes. Checking it against the header first also keeps size - 4
    // from wrapping.
    if (size < kRecordHeaderSize) {
        reportBadRecord(id, "is shorter than its header");
        return false;
    }
    if (!buffer || size - 4 > bufferSize) {
        reportBadRecord(id, "does not fit the work buffer");
        return false;
    }
    if (!readExactly(DataStream.get(), buffer, size - 4)) {
        reportBadRecord(id, "is cut short");
        return false;
    }
    // The size field was read apart, so buffer[0] is byte 4 of the record.
    const uint8_t* r = buffer - 4;  // field offsets below are those of the whole record
    record.SegmentId = word(r + 4, BigEndian);
    record.BatchId = ObjectTable[2 * size_t(id) + 1];
    record.Box = box3d(vector3d(real(r + 8, BigEndian), real(r + 12, BigEndian), real(r + 16, BigEndian)),
                       vector3d(real(r + 20, BigEndian), real(r + 24, BigEndian), real(r + 28, BigEndian)));
    record.VertexBytes = word(r + 32, BigEndian);
    record.IndexBytes = word(r + 36, BigEndian);
    record.RenderLayer = int16_t(half(r + 40, BigEndian));
    record.Visible = r[42];
    record.ExtraBytes = word(r + 43, BigEndian);
    record.ExtraData = r + kRecordHeaderSize;
    // Added in 64 bits so that large parts cannot wrap to a matching sum. The match keeps the
    // vertex and index pointers formed in addObjects within the bytes read.
    if (uint64_t(kRecordHeaderSize) + record.ExtraBytes + record.VertexBytes + record.IndexBytes != size) {
        reportBadRecord(id, "has parts that do not add up to its size");
        return false;
    }
    // The object is marked loaded and removed under its own id: a record naming another would
    // stream that one in and never out, and its own never.
    if (record.SegmentId != id) {
        char what[64];
        std::snprintf(what, sizeof what, "names segment %u", record.SegmentId);
        reportBadRecord(id, what);
        return false;
    }
    return true;
}

void CRegularGridStreaming::addObjects(uint8_t* buffer, uint32_t bufferSize) {
    for (const uint32_t id : AddList) {
        // Checked before each object. Those left over are not marked loaded, so a later pass can
        // list them again.
        if (Processing.load(std::memory_order_acquire) & kAbort) break;
        if (BadRecord.test(id)) continue;
        SStreamedSegmentRecord record;
        if (!readRecord(id, buffer, bufferSize, record)) continue;
        Target->AddBatch(record.BatchId);
        const uint8_t* vertices = record.ExtraData + record.ExtraBytes;
        const uint8_t* indices = vertices + record.VertexBytes;
        // The bit is set only when Target accepts the segment; otherwise the object is tried again
        // in a later pass that finds it in the load box.
        if (Target->AddSegment(record, vertices, indices, 0, record.IndexBytes) == 1) Loaded.set(record.SegmentId);
    }
}

void CRegularGridStreaming::process(void* buffer, uint32_t bufferSize) {
    kzf::ProfileScope scope("[Quarra] CRegularGridStreaming::process");
    if (!Usable || !Target) return;
    // Also overwrites any earlier abort bit, so the pass starts without a pending request.
    Processing.store(kProcessing, std::memory_order_release);
    Target->preClean();

    int32_t cell[3];
    SCellBox load, keep;
    int32_t rings;
    computeBoxes(cell, load, keep, rings);
    // Both must be empty before registerCells: an old mark would keep an object that should go and
    // hide one that should be added.
    Marked.reset();
    AddList.clear();
    {
        kzf::ProfileScope registering("[Quarra] CRegularGridStreaming::registerCells");
        registerCells(cell, load, keep, rings);
    }
    {
        kzf::ProfileScope removing("[Quarra] CRegularGridStreaming::removeCells");
        removeCells(keep);
        Target->AfterRemove();
    }
    // An abort seen here skips the adds and leaves the stored boxes alone, so the next pass checks
    // the same former keep box again.
    if (!(Processing.load(std::memory_order_acquire) & kAbort)) {
        {
            kzf::ProfileScope adding("[Quarra] CRegularGridStreaming::addCells");
            addObjects(static_cast<uint8_t*>(buffer), bufferSize);
        }
        Target->AfterAdd();
        Target->AfterRemove();
        // An abort that came during the adds still stores the boxes: the removals and adds of
        // this pass happened relative to them.
        BoxMutex.Lock();
        LoadBoxPrev = load;
        KeepBoxPrev = keep;
        BoxMutex.Unlock();
    }
    Processing.store(0, std::memory_order_release);
}

} // namespace quarra
