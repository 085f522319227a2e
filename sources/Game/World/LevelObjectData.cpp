#include "Game/World/LevelObjectData.h"

#include "IO/DataStream/BufferStream.h"
#include "IO/DataStream/DataStream.h"
#include "IO/DataStream/FileBufferStream.h"
#include "kzf/console/Console.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <typeinfo>

int64_t BytesLeft(DataStream& stream) {
    const int32_t here = stream.Tell();
    const int32_t end = stream.Seek(0, 2);
    stream.Seek(here, 0);
    return end > here ? int64_t(end) - here : 0;
}

bool CountFits(DataStream& stream, int32_t count, int32_t elementSize) {
    return count >= 0 && int64_t(count) * elementSize <= BytesLeft(stream);
}

int32_t BoundedCount(DataStream& stream, int32_t count, int32_t elementSize, const char* what) {
    if (!CountFits(stream, count, elementSize)) {
        kzf::Println("%s: count %d does not fit the %lld bytes left; read as 0", what, int(count),
                     static_cast<long long>(BytesLeft(stream)));
        return 0;
    }
    return count;
}

namespace {

// Where a record's fields come from: the typed stream field by field, or, when the stream reads
// a buffer in memory in little-endian order, that buffer directly. Both give the same values for
// the same bytes, a cut record included (missing bytes read as zeros, strings as far as they go).
struct StreamInput {
    DataStream& s;
    int32_t Int() { return s.ReadInt(); }
    bool Bool() { return s.ReadBool(); }
    // A string, adding the bytes its length asks for to `expected`.
    void CountedString(std::string& out, int64_t& expected) {
        const int32_t length = s.PeekInt();
        expected += 4 + int64_t(length > 0 ? length : 0);
        out.clear();
        s.ReadString(out);
    }
    int64_t Tell() { return s.Tell(); }
    int32_t Count(int32_t count, int32_t elementSize, const char* what) {
        return BoundedCount(s, count, elementSize, what);
    }
};

struct BufferInput {
    const uint8_t* p;
    const uint8_t* end;
    const uint8_t* start;

    int32_t PeekInt() const {
        uint8_t b[4] = {};
        if (end - p >= 4)
            std::memcpy(b, p, 4);
        else if (end > p)
            std::memcpy(b, p, size_t(end - p));
        return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
    }
    int32_t Int() {
        const int32_t v = PeekInt();
        p += std::min<std::ptrdiff_t>(4, end - p);
        return v;
    }
    bool Bool() { return p < end && *p++ != 0; }
    // Inlined: the cursor then stays in registers across the record.
    [[gnu::always_inline]] void CountedString(std::string& out, int64_t& expected) {
        const int32_t length = Int();
        expected += 4 + int64_t(length > 0 ? length : 0);
        if (length <= 0) {
            out.clear();
            return;
        }
        const std::ptrdiff_t take = std::min<std::ptrdiff_t>(length, end - p);
        out.assign(reinterpret_cast<const char*>(p), size_t(take));
        p += take;
    }
    int64_t Tell() const { return p - start; }
    int32_t Count(int32_t count, int32_t elementSize, const char* what) const {
        const int64_t left = end - p;
        if (count < 0 || int64_t(count) * elementSize > left) {
            kzf::Println("%s: count %d does not fit the %lld bytes left; read as 0", what, int(count),
                         static_cast<long long>(left));
            return 0;
        }
        return count;
    }
};

template <class In>
bool ReadRecord(LevelObjectData& d, In& in) {
    const int64_t start = in.Tell();
    // The bytes the record's own counts say it has; compared with what came at the end.
    int64_t expected = 4 * 18 + 1;
    d.kind = in.Int();
    in.CountedString(d.name, expected);
    d.param0 = in.Int();
    const int32_t count = in.Int();
    const int32_t held = in.Count(count, 4, "LevelObjectData blips");
    d.blips.resize(size_t(held));
    for (int32_t& b : d.blips) b = in.Int();
    expected += 4 * int64_t(held);
    d.flags = in.Int();
    d.listIndex = in.Int();
    d.param1 = in.Int();
    d.isVehicle = in.Bool();
    in.CountedString(d.lodClassName, expected);
    d.mapIcon = in.Int();
    in.CountedString(d.modelFile, expected);
    in.CountedString(d.sceneName, expected);
    d.poolCount = in.Int();
    d.param2 = in.Int();
    for (int32_t& p : d.position) p = in.Int();
    d.param3 = in.Int();
    for (int32_t& r : d.rotation) r = in.Int();
    d.param4 = in.Int();
    return held == count && in.Tell() - start == expected;
}

void WriteString(DataStream& s, const std::string& text) {
    s.WriteInt(int32_t(text.size()));
    s.Write(text.data(), int32_t(text.size()));
}

} // namespace

bool LevelObjectData::Read(DataStream& s) {
    // Records are mostly read from whole files and templates in memory: their bytes are read in
    // place, and the stream then moves past what was read.
    Stream* source = s.GetSource();
    if (source && !s.IsBigEndian() &&
        (typeid(*source) == typeid(BufferStream) || typeid(*source) == typeid(FileBufferStream))) {
        auto* buffer = static_cast<BufferStream*>(source);
        const int32_t position = buffer->Tell();
        const uint8_t* here = buffer->GetCurrentPointer();
        const int32_t available = std::max(buffer->GetLength() - position, 0);
        BufferInput in{here, here ? here + available : here, here};
        const bool whole = ReadRecord(*this, in);
        buffer->Seek(position + int32_t(in.p - here), 0);
        return whole;
    }
    StreamInput in{s};
    return ReadRecord(*this, in);
}

void LevelObjectData::Write(DataStream& s) const {
    s.WriteInt(kind);
    WriteString(s, name);
    s.WriteInt(param0);
    s.WriteInt(int32_t(blips.size()));
    for (int32_t b : blips) s.WriteInt(b);
    s.WriteInt(flags);
    s.WriteInt(listIndex);
    s.WriteInt(param1);
    s.WriteBool(isVehicle);
    WriteString(s, lodClassName);
    s.WriteInt(mapIcon);
    WriteString(s, modelFile);
    WriteString(s, sceneName);
    s.WriteInt(poolCount);
    s.WriteInt(param2);
    for (int32_t p : position) s.WriteInt(p);
    s.WriteInt(param3);
    for (int32_t r : rotation) s.WriteInt(r);
    s.WriteInt(param4);
}
