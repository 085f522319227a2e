#pragma once
// Where a spawn record's fields come from: the typed stream field by field, or, when the stream
// reads a buffer in memory in little-endian order, that buffer in place (records are mostly read
// from whole files and templates in memory). Both give the same values for the same bytes, a cut
// record included (missing bytes read as zeros, strings as far as they go), and both add up the
// bytes the record's own lengths and counts ask for, so that a reader can tell a whole record
// from a cut one. Strings follow the data stream: a length of 0 keeps what the string held, a
// negative one empties it.
#include "Game/World/LevelObjectData.h"
#include "IO/DataStream/BufferStream.h"
#include "IO/DataStream/DataStream.h"
#include "IO/DataStream/FileBufferStream.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <typeinfo>

namespace record_input {

struct StreamInput {
    DataStream& s;
    // Bytes the record asks for so far, and whether every count fitted the bytes left and no
    // string length was negative.
    int64_t wanted = 0;
    bool lengthsSound = true;

    int32_t Int() {
        wanted += 4;
        return s.ReadInt();
    }
    float Float() {
        wanted += 4;
        return s.ReadFloat();
    }
    bool Bool() {
        wanted += 1;
        return s.ReadBool();
    }
    void String(std::string& out) {
        const int32_t length = s.PeekInt();
        wanted += 4 + int64_t(length > 0 ? length : 0);
        lengthsSound &= length >= 0;
        s.ReadString(out);
    }
    int64_t Tell() { return s.Tell(); }
    int64_t Left() { return BytesLeft(s); }
    // The count, or 0 when negative or more values of elementSize than the bytes left hold (the
    // values themselves count as they are read).
    int32_t Count(int32_t count, int32_t elementSize) {
        const bool fits = CountFits(s, count, elementSize);
        lengthsSound &= fits;
        return fits ? count : 0;
    }
};

struct BufferInput {
    const uint8_t* p;
    const uint8_t* end;
    const uint8_t* start;
    int64_t wanted = 0;
    bool lengthsSound = true;

    int32_t Int() {
        wanted += 4;
        uint8_t b[4] = {};
        if (end - p >= 4) {
            std::memcpy(b, p, 4);
            p += 4;
        } else if (end > p) {
            std::memcpy(b, p, size_t(end - p));
            p = end;
        }
        return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
    }
    float Float() {
        const int32_t bits = Int();
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    bool Bool() {
        wanted += 1;
        return p < end && *p++ != 0;
    }
    // Inlined: the cursor then stays in registers across the record.
    [[gnu::always_inline]] void String(std::string& out) {
        const int32_t length = Int();
        if (length == 0) return;
        if (length < 0) {
            lengthsSound = false;
            out.clear();
            return;
        }
        wanted += length;
        const std::ptrdiff_t take = std::min<std::ptrdiff_t>(length, end - p);
        out.assign(reinterpret_cast<const char*>(p), size_t(take));
        p += take;
    }
    int64_t Tell() const { return p - start; }
    int64_t Left() const { return end - p; }
    int32_t Count(int32_t count, int32_t elementSize) {
        const bool fits = count >= 0 && int64_t(count) * elementSize <= end - p;
        lengthsSound &= fits;
        return fits ? count : 0;
    }
};

// Runs read(input) over the input that suits the stream and leaves the stream after what was
// read. True when the record was whole: every count fitted, no string length was negative and
// every byte asked for came.
template <class Read>
bool ReadWith(DataStream& s, Read&& read) {
    Stream* source = s.GetSource();
    if (source && !s.IsBigEndian() &&
        (typeid(*source) == typeid(BufferStream) || typeid(*source) == typeid(FileBufferStream))) {
        auto* buffer = static_cast<BufferStream*>(source);
        const int32_t position = buffer->Tell();
        const uint8_t* here = buffer->GetCurrentPointer();
        const int32_t available = std::max(buffer->GetLength() - position, 0);
        BufferInput in{here, here ? here + available : here, here};
        read(in);
        buffer->Seek(position + int32_t(in.p - here), 0);
        return in.lengthsSound && in.Tell() == in.wanted;
    }
    StreamInput in{s};
    const int64_t start = in.Tell();
    read(in);
    return in.lengthsSound && in.Tell() - start == in.wanted;
}

// The common record's fields in stream order.
template <class In>
void ReadCommon(LevelObjectData& d, In& in) {
    d.kind = in.Int();
    in.String(d.name);
    d.param0 = in.Int();
    const int32_t count = in.Int();
    const int32_t held = in.Count(count, 4);
    if (held != count) LogUnfitCount("LevelObjectData blips", count, in.Left());
    d.blips.resize(size_t(held));
    for (int32_t& b : d.blips) b = in.Int();
    d.flags = in.Int();
    d.listIndex = in.Int();
    d.param1 = in.Int();
    d.isVehicle = in.Bool();
    in.String(d.lodClassName);
    d.mapIcon = in.Int();
    in.String(d.modelFile);
    in.String(d.sceneName);
    d.poolCount = in.Int();
    d.param2 = in.Int();
    for (int32_t& p : d.position) p = in.Int();
    d.param3 = in.Int();
    for (int32_t& r : d.rotation) r = in.Int();
    d.param4 = in.Int();
}

} // namespace record_input
