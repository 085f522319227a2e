/*
 * Decodes packed table values from either a memory range or a data file read piece by piece; a
 * non-null file pointer selects the second. The larger readers build on the integer and byte
 * readers, which fall back to a common byte reader when the memory range cannot serve them. The
 * data carries no field markers, so calls must follow the order of the fields in the file. Counts
 * are checked against the bytes left before they size a string or list.
 */
#include "IO/DataStream/TableReader.h"

#include "IO/FileSystem/FileSystemBase.h"

#include "kzf/console/Console.h"

#include <algorithm>
#include <cstring>

namespace {

// Built by shifts, so the result does not depend on the machine's byte order: 01 02 00 00 gives
// 513. The bytes are widened to unsigned first so that a high top byte does not shift into a sign
// bit.
int32_t littleEndian32(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

} // namespace

TableReader::TableReader(const char* path, Path how) : name_(path ? path : "") {
    if (how == Path::kWholeFile) {
        buffer_ = std::make_unique<FileBufferStream>(path, 1);
        open_ = buffer_->IsOpen();
        // Without data both pointers stay null, their difference is 0 and reads give nothing.
        if (open_ && buffer_->GetData()) {
            cursor_ = buffer_->GetData();
            end_ = cursor_ + buffer_->GetLength();
        }
        return;
    }
    FileSystemBase* fileSystem = FileSystemBase::Get();
    if (!fileSystem || !path) return;
    file_ = fileSystem->Open(path);
    // The file system hands out a stream even for a name it could not open: such a stream
    // reads nothing, and the table comes out empty.
    open_ = file_ && file_->IsOpen();
    if (open_) {
        // A negative size counts as 0, which keeps GetRemaining from going below zero at the
        // start.
        fileSize_ = std::max<int64_t>(file_->GetSize(), 0);
        filePosition_ = 0;
    }
}

TableReader::TableReader(const void* data, int32_t size, const char* name) : name_(name ? name : "") {
    open_ = data != nullptr;
    if (data && size > 0) {
        cursor_ = static_cast<const uint8_t*>(data);
        end_ = cursor_ + size;
    }
}

TableReader::~TableReader() {
    if (file_) {
        // The file system may be gone before the reader is; the file is then deleted directly.
        if (FileSystemBase* fileSystem = FileSystemBase::Get())
            fileSystem->CloseFile(file_);
        else
            delete file_;
    }
}

int64_t TableReader::GetRemaining() const {
    if (file_) return open_ ? fileSize_ - filePosition_ : 0;
    return end_ - cursor_;
}

int32_t TableReader::ReadBytes(void* out, int32_t count) {
    if (count <= 0) return 0;
    if (file_) {
        if (!open_ || filePosition_ >= fileSize_) return 0;
        // The request is capped at what the recorded size says is left: asking for 10 with 6 left
        // reads 6.
        const int64_t got = file_->Read(out, std::min<int64_t>(count, fileSize_ - filePosition_));
        if (got <= 0) {
            // The file ended before its size said: nothing more comes.
            filePosition_ = fileSize_;
            return 0;
        }
        filePosition_ += got;
        return int32_t(got);
    }
    const int32_t got = int32_t(std::min<int64_t>(count, end_ - cursor_));
    if (got > 0) {
        std::memcpy(out, cursor_, size_t(got));
        cursor_ += got;
    }
    return got;
}

int32_t TableReader::ReadInt() {
    // Fast path for memory. On the stream path both pointers are null, so the test fails and
    // ReadBytes does the work. It also serves a short tail: 34 12 at the end reads as 0x1234.
    if (end_ - cursor_ >= 4) {
        const int32_t value = littleEndian32(cursor_);
        cursor_ += 4;
        return value;
    }
    uint8_t bytes[4] = {};
    ReadBytes(bytes, 4);
    return littleEndian32(bytes);
}

float TableReader::ReadFloat() {
    const uint32_t bits = uint32_t(ReadInt());
    float value;
    // Copies the bit pattern instead of converting the number: 0x3F800000 becomes 1.0.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

uint8_t TableReader::ReadByte() {
    if (cursor_ < end_) return *cursor_++;
    uint8_t byte = 0;
    ReadBytes(&byte, 1);
    return byte;
}

bool TableReader::ReadBool() {
    return ReadByte() != 0;
}

void TableReader::Cut(const char* what, int64_t count, int64_t allowed) {
    kzf::Println("%s: %s count %lld cut to %lld (%lld bytes left)", name_.c_str(), what, static_cast<long long>(count),
                 static_cast<long long>(allowed), static_cast<long long>(GetRemaining()));
}

bool TableReader::ReadString(std::string& out) {
    int32_t count = ReadInt();
    // Neither case touches out; the result tells a stored 0 from a negative count.
    if (count <= 0) return count == 0;
    const int64_t left = GetRemaining();
    if (count > left) {
        Cut("string", count, left);
        count = int32_t(left);
    }
    // Reached when a positive count was cut to nothing. Unlike a stored 0, this empties the
    // string.
    if (count == 0) {
        out.clear();
        return true;
    }
    if (!file_) {
        out.assign(reinterpret_cast<const char*>(cursor_), size_t(count));
        cursor_ += count;
        return true;
    }
    out.resize(size_t(count));
    // The string is sized for the full count first, then trimmed to the bytes that came.
    out.resize(size_t(ReadBytes(out.data(), count)));
    return true;
}

int32_t TableReader::ReadCount(int32_t minElementBytes) {
    const int32_t count = ReadInt();
    if (count <= 0) return 0;
    // With 10 bytes left and 4 per element, 2 are allowed. The lower limit of 1 avoids a division
    // by zero.
    const int64_t allowed = GetRemaining() / std::max(minElementBytes, 1);
    if (count > allowed) {
        Cut("list", count, allowed);
        return int32_t(allowed);
    }
    return count;
}

int32_t TableReader::ReadBoundedCount(const char* what, int32_t minElementBytes) {
    const int32_t count = ReadInt();
    if (count < 0) {
        kzf::Println("%s: %s count %d is negative: none read", name_.c_str(), what, count);
        return 0;
    }
    const int64_t allowed = GetRemaining() / std::max(minElementBytes, 1);
    if (count > allowed) {
        Cut(what, count, allowed);
        return int32_t(allowed);
    }
    return count;
}

void TableReader::Skip(int32_t count) {
    if (count <= 0) return;
    if (!file_) {
        cursor_ += std::min<int64_t>(count, end_ - cursor_);
        return;
    }
    // The stream path reads and discards instead of seeking, which keeps filePosition_ in step:
    // 600 bytes go as 256, 256 and 88.
    uint8_t sink[256];
    while (count > 0) {
        const int32_t got = ReadBytes(sink, std::min<int32_t>(count, int32_t(sizeof sink)));
        if (got <= 0) return;
        count -= got;
    }
}

void ReadIntList(TableReader& reader, std::vector<int32_t>& list) {
    ReadTableList(reader, list, [](TableReader& r, int32_t& value) { value = r.ReadInt(); }, 4);
}

void ReadFloatList(TableReader& reader, std::vector<float>& list) {
    ReadTableList(reader, list, [](TableReader& r, float& value) { value = r.ReadFloat(); }, 4);
}

void ReadStringList(TableReader& reader, std::vector<std::string>& list) {
    // An empty string still takes the 4 bytes of its count, so 4 is the least an element needs.
    ReadTableList(reader, list, [](TableReader& r, std::string& value) { r.ReadString(value); }, 4);
}
