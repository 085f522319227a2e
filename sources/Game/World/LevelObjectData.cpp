#include "Game/World/LevelObjectData.h"

#include "IO/DataStream/DataStream.h"
#include "kzf/console/Console.h"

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

// Reads a string and adds the bytes its length asks for to `expected`.
void ReadCounted(DataStream& s, std::string& out, int64_t& expected) {
    const int32_t length = s.PeekInt();
    expected += 4 + int64_t(length > 0 ? length : 0);
    out.clear();
    s.ReadString(out);
}

void WriteString(DataStream& s, const std::string& text) {
    s.WriteInt(int32_t(text.size()));
    s.Write(text.data(), int32_t(text.size()));
}

} // namespace

bool LevelObjectData::Read(DataStream& s) {
    const int32_t start = s.Tell();
    // The bytes the record's own counts say it has; compared with what came at the end.
    int64_t expected = 4 * 18 + 1;
    kind = s.ReadInt();
    ReadCounted(s, name, expected);
    param0 = s.ReadInt();
    const int32_t count = s.ReadInt();
    const int32_t held = BoundedCount(s, count, 4, "LevelObjectData blips");
    blips.assign(size_t(held), 0);
    for (int32_t& b : blips) b = s.ReadInt();
    expected += 4 * int64_t(held);
    flags = s.ReadInt();
    listIndex = s.ReadInt();
    param1 = s.ReadInt();
    isVehicle = s.ReadBool();
    ReadCounted(s, lodClassName, expected);
    mapIcon = s.ReadInt();
    ReadCounted(s, modelFile, expected);
    ReadCounted(s, sceneName, expected);
    poolCount = s.ReadInt();
    param2 = s.ReadInt();
    for (int32_t& p : position) p = s.ReadInt();
    param3 = s.ReadInt();
    for (int32_t& r : rotation) r = s.ReadInt();
    param4 = s.ReadInt();
    return held == count && int64_t(s.Tell()) - start == expected;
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
