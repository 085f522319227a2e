#pragma once
// The common spawn record that opens every spawn record of the level data and every metatype
// template, in stream order: little-endian int32 fields, strings as an int32 length and the
// bytes, booleans as one byte.
#include <cstdint>
#include <string>
#include <vector>

class DataStream;

struct LevelObjectData {
    int32_t kind = 0;
    std::string name;
    int32_t param0 = 0;
    std::vector<int32_t> blips;
    int32_t flags = 0;
    int32_t listIndex = 0;
    int32_t param1 = 0;
    bool isVehicle = false;
    std::string lodClassName;
    int32_t mapIcon = 0;
    std::string modelFile;
    std::string sceneName;
    int32_t poolCount = 0;
    int32_t param2 = 0;
    int32_t position[3] = {};
    int32_t param3 = 0;
    // w, x, y, z, each scaled by 2147483647.
    int32_t rotation[4] = {};
    int32_t param4 = 0;

    // Reads the fields in order. A stream that ends inside the record leaves zeros and empty
    // strings in what did not come. A string of length 0 keeps what the record held (a record
    // read again over an earlier one keeps the earlier text), as the data stream's strings do.
    // A blip count below 0, or more than the bytes left can hold, gives no blips and a log line,
    // and the read goes on after the count. True when the whole record came and its blip count
    // held.
    bool Read(DataStream& stream);
    void Write(DataStream& stream) const;
};

// The bytes from the stream's position to its end (0 when it cannot tell).
int64_t BytesLeft(DataStream& stream);
// Whether count values of elementSize bytes fit in the bytes left (a negative count does not).
bool CountFits(DataStream& stream, int32_t count, int32_t elementSize);
// The line a count that does not fit gives: "<what>: count <count> does not fit the <left> bytes
// left; read as 0".
void LogUnfitCount(const char* what, int32_t count, int64_t left);
// A count read from the stream that is to be followed by count values of elementSize bytes:
// 0 (with a log line naming `what`) when it is negative or more than the bytes left can hold.
int32_t BoundedCount(DataStream& stream, int32_t count, int32_t elementSize, const char* what);
// A string as records store it: an int32 length and the bytes.
void WriteRecordString(DataStream& stream, const std::string& text);
