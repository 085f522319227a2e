#pragma once
// The game's table files: headerless little-endian values packed one after another (int32,
// float32, bool and byte, strings as an int32 count and the bytes, lists as an int32 count and
// the elements, records as their fields in order). A table is read by one of two paths that
// deliver the same values from the same bytes:
// - whole file: the file is loaded through the engine file system into a FileBufferStream and
//   the values are taken from its buffer in place;
// - stream: the file is opened with FileSystemBase::Open and each value is read from the data
//   file as it is needed (the script, animation and train tables).
// Reads past the end give no bytes: numbers read as 0 and strings keep their value. A missing
// file reads as an empty one, so its tables come out empty.
#include "IO/DataStream/FileBufferStream.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class DataFile;

class TableReader {
public:
    enum class Path { kWholeFile, kStream };

    // Opens the file by the path.
    TableReader(const char* path, Path how);
    // Reads a buffer the caller keeps alive; name is what log lines call it.
    TableReader(const void* data, int32_t size, const char* name);
    ~TableReader();
    TableReader(const TableReader&) = delete;
    TableReader& operator=(const TableReader&) = delete;

    // Whether the file was found.
    bool IsOpen() const { return open_; }
    const std::string& GetName() const { return name_; }
    // Bytes not read yet.
    int64_t GetRemaining() const;

    // A value that comes short is made of the bytes that came, the rest zero.
    int32_t ReadInt();
    float ReadFloat();
    bool ReadBool();
    uint8_t ReadByte();
    // A count of 0 or less leaves the string as it was (false for a negative count). A count
    // beyond the bytes left is cut to them (logged): the string gets the bytes that are there.
    bool ReadString(std::string& out);
    // A list's element count. Negative counts read as 0. Every element takes at least
    // minElementBytes bytes of the file, so a count above what the bytes left can hold is cut
    // to that (logged with the file's name): a damaged count never asks for a huge table.
    int32_t ReadCount(int32_t minElementBytes = 1);
    // The same for counts a damaged file must be told about: a negative count is logged too,
    // and both log lines name what is counted.
    int32_t ReadBoundedCount(const char* what, int32_t minElementBytes);
    // Reads and drops count bytes (fewer at the end).
    void Skip(int32_t count);

private:
    int32_t ReadBytes(void* out, int32_t count);
    void Cut(const char* what, int64_t count, int64_t allowed);

    std::string name_;
    bool open_ = false;
    // Whole-file path and caller's buffers: the bytes and the read position.
    std::unique_ptr<FileBufferStream> buffer_;
    const uint8_t* cursor_ = nullptr;
    const uint8_t* end_ = nullptr;
    // Stream path.
    DataFile* file_ = nullptr;
    int64_t fileSize_ = 0;
    int64_t filePosition_ = 0;
};

// Record types read through the common list loader.
class TableRecord {
public:
    virtual ~TableRecord() = default;
    virtual void Read(TableReader& reader) = 0;
};

// The common list loader: reads the count, resizes the table to it (records beyond it are
// destroyed, new ones default-constructed: numbers 0, strings and lists empty) and reads each
// record in turn with readRecord(reader, record). minRecordBytes is the fewest bytes a record
// takes in the file (see ReadCount).
template <class T, class ReadRecord>
void ReadTableList(TableReader& reader, std::vector<T>& table, ReadRecord&& readRecord, int32_t minRecordBytes = 1) {
    const int32_t count = reader.ReadCount(minRecordBytes);
    table.resize(size_t(count));
    for (T& record : table) readRecord(reader, record);
}

// The same for records with a virtual read operation.
template <class T>
void ReadTableList(TableReader& reader, std::vector<T>& table, int32_t minRecordBytes = 1) {
    ReadTableList(reader, table, [](TableReader& r, T& record) { record.Read(r); }, minRecordBytes);
}

// A list whose records each carry an int32 key in front, which is read and dropped.
template <class T, class ReadRecord>
void ReadKeyedTableList(TableReader& reader, std::vector<T>& table, ReadRecord&& readRecord,
                        int32_t minRecordBytes = 0) {
    ReadTableList(
        reader, table,
        [&readRecord](TableReader& r, T& record) {
            r.ReadInt();
            readRecord(r, record);
        },
        minRecordBytes + 4);
}

// Lists of plain values.
void ReadIntList(TableReader& reader, std::vector<int32_t>& list);
void ReadFloatList(TableReader& reader, std::vector<float>& list);
void ReadStringList(TableReader& reader, std::vector<std::string>& list);

// Opens a table file by one of the paths, lets readLists(reader) read its lists in order (and
// compute derived fields), then releases the file. Returns whether the file was found.
template <class ReadLists>
bool LoadTable(const char* path, TableReader::Path how, ReadLists&& readLists) {
    TableReader reader(path, how);
    readLists(reader);
    return reader.IsOpen();
}
