/*
 * Writes and reads the common spawn record and bounds counts that come from a stream. BoundedCount
 * turns a count into 0 and logs it when CountFits finds too few bytes for its elements, as
 * measured by BytesLeft. Write sets the byte order of the fields, and Read passes the same object
 * to record_input, so a field moved in one has to move in the other.
 */
#include "Game/World/LevelObjectData.h"

#include "Game/World/RecordInput.h"
#include "IO/DataStream/DataStream.h"
#include "kzf/console/Console.h"

int64_t BytesLeft(DataStream& stream) {
    const int32_t here = stream.Tell();
    // The end is found by seeking there, so the old position must be restored or the next read
    // would start at the end.
    const int32_t end = stream.Seek(0, 2);
    stream.Seek(here, 0);
    return end > here ? int64_t(end) - here : 0;
}

bool CountFits(DataStream& stream, int32_t count, int32_t elementSize) {
    // The product is taken in 64 bits: 1,000,000,000 elements of 4 bytes make 4,000,000,000, too
    // much for int32_t.
    return count >= 0 && int64_t(count) * elementSize <= BytesLeft(stream);
}

void LogUnfitCount(const char* what, int32_t count, int64_t left) {
    kzf::Println("%s: count %d does not fit the %lld bytes left; read as 0", what, int(count),
                 static_cast<long long>(left));
}

int32_t BoundedCount(DataStream& stream, int32_t count, int32_t elementSize, const char* what) {
    if (!CountFits(stream, count, elementSize)) {
        LogUnfitCount(what, count, BytesLeft(stream));
        return 0;
    }
    return count;
}

void WriteRecordString(DataStream& s, const std::string& text) {
    s.WriteInt(int32_t(text.size()));
    s.Write(text.data(), int32_t(text.size()));
}

bool LevelObjectData::Read(DataStream& s) {
    return record_input::ReadWith(s, [this](auto& in) { record_input::ReadCommon(*this, in); });
}

void LevelObjectData::Write(DataStream& s) const {
    s.WriteInt(kind);
    WriteRecordString(s, name);
    s.WriteInt(param0);
    s.WriteInt(int32_t(blips.size()));
    for (int32_t b : blips) s.WriteInt(b);
    s.WriteInt(flags);
    s.WriteInt(listIndex);
    s.WriteInt(param1);
    s.WriteBool(isVehicle);
    WriteRecordString(s, lodClassName);
    s.WriteInt(mapIcon);
    WriteRecordString(s, modelFile);
    WriteRecordString(s, sceneName);
    s.WriteInt(poolCount);
    s.WriteInt(param2);
    for (int32_t p : position) s.WriteInt(p);
    s.WriteInt(param3);
    for (int32_t r : rotation) s.WriteInt(r);
    s.WriteInt(param4);
}
