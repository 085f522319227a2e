/*
 * Supplies encoded bytes to the decoders from memory or from a file. A source holds the data or
 * path and the size, and each cursor made from it keeps its own position. A memory cursor can hand
 * out pointers into the source's block, while a file cursor opens its own file and always copies.
 * A file source must be opened to learn its size before it can make cursors.
 */
#include "sonra/decoders/StreamSource.h"

#include "sonra/io/SonraFileSystem.h"

#include <algorithm>
#include <cstring>

namespace sonra {

namespace {

// The target of a seek: from the end it is size - 1 - offset (the engine's convention, which
// its callers rely on); another whence keeps the position.
int64_t SeekTarget(int64_t position, int64_t size, int32_t offset, int whence) {
    // With size 100, offset 0 from the end gives 99, the last byte, and offset -1 gives 100, the
    // end itself. The result is 64-bit, so callers can range-check it before narrowing.
    switch (whence) {
    case kFromStart: return offset;
    case kFromCurrent: return position + offset;
    case kFromEnd: return size - 1 - int64_t(offset);
    default: return position;
    }
}

} // namespace

void StreamSource::DestroyCursor(StreamCursor* cursor) {
    delete cursor;
}

// --- memory ----------------------------------------------------------------------------------

MemoryStreamSource::MemoryStreamSource(const MemoryStreamDesc& desc) {
    // A plain copy belongs to this source, and the caller keeps its block. If the allocation
    // fails, the fields keep their defaults.
    if (desc.copy && !desc.adopt) {
        if (desc.data && desc.size > 0) {
            uint8_t* copy = static_cast<uint8_t*>(SonraAlloc(size_t(desc.size)));
            if (copy) {
                std::memcpy(copy, desc.data, size_t(desc.size));
                data_ = copy;
                size_ = desc.size;
                ownsData_ = true;
            }
        }
        return;
    }
    data_ = static_cast<const uint8_t*>(desc.data);
    size_ = data_ && desc.size > 0 ? desc.size : 0;
    // A copy without adoption has returned above, so this comes down to adopt. Adopted memory must
    // come from SonraAlloc, because the destructor gives it to SonraFree; borrowed memory must
    // outlive the source.
    ownsData_ = desc.copy || desc.adopt;
}

MemoryStreamSource::~MemoryStreamSource() {
    if (ownsData_) SonraFree(const_cast<uint8_t*>(data_));
}

StreamCursor* MemoryStreamSource::CreateCursor() {
    if (!data_) return nullptr;
    return new MemoryStreamCursor(this);
}

int MemoryStreamCursor::Seek(int32_t offset, int whence) {
    int64_t target = SeekTarget(position_, source_->GetSize(), offset, whence);
    // The size itself is a valid target and means the end; a refused seek leaves the position
    // alone.
    if (target < 0 || target > source_->GetSize()) return -1;
    position_ = int32_t(target);
    return 0;
}

int32_t MemoryStreamCursor::Read(void* buffer, int32_t size) {
    const uint8_t* data = source_->GetData();
    if (!buffer || !data || size <= 0) return 0;
    int32_t n = std::min(source_->GetSize() - position_, size);
    if (n <= 0) return 0;
    std::memcpy(buffer, data + position_, size_t(n));
    position_ += n;
    return n;
}

// Nothing is copied: the pointer leads into the source's own block, which other cursors share, so
// it must not be written through and is good only while that block exists.
int32_t MemoryStreamCursor::ReadInPlace(void** data, int32_t size) {
    const uint8_t* bytes = source_->GetData();
    if (!data || !bytes || size <= 0) return 0;
    int32_t n = std::min(source_->GetSize() - position_, size);
    if (n <= 0) return 0;
    *data = const_cast<uint8_t*>(bytes + position_);
    position_ += n;
    return n;
}

// --- files -----------------------------------------------------------------------------------

FileStreamSource::FileStreamSource(const char* path) : FileStreamSource(SonraFileSystem::GetInstance(), path) {}

FileStreamSource::FileStreamSource(SonraFileSystem* fileSystem, const char* path)
    : path_(CopyText(path)), fileSystem_(fileSystem) {}

FileStreamSource::~FileStreamSource() {
    SonraFree(path_);
}

void FileStreamSource::Open() {
    // Stays 0 on every failure below, and CreateCursor then refuses.
    size_ = 0;
    if (!path_ || !*path_ || !fileSystem_) return;
    SonraFile* file = fileSystem_->Open(path_, kModeReadBinary);
    if (!file) return;
    if (file->Seek(0, kSeekEnd) == 0) {
        long end = file->Tell();
        // The engine counts bytes in 32 bits.
        if (end > 0 && end <= INT32_MAX) size_ = int32_t(end);
    }
    fileSystem_->Close(file);
}

StreamCursor* FileStreamSource::CreateCursor() {
    if (size_ < 1) return nullptr;
    return new FileStreamCursor(this);
}

FileStreamCursor::FileStreamCursor(const FileStreamSource* source) : source_(source) {
    Reopen();
}

FileStreamCursor::~FileStreamCursor() {
    Close();
}

void FileStreamCursor::Reopen() {
    if (!file_ && source_->GetFileSystem()) file_ = source_->GetFileSystem()->Open(source_->GetPath(), kModeReadBinary);
    // -1 marks the position as unknown; Tell then asks the file and remembers the answer.
    position_ = -1;
}

void FileStreamCursor::Close() {
    if (file_) source_->GetFileSystem()->Close(file_);
    file_ = nullptr;
    position_ = -1;
}

int FileStreamCursor::Seek(int32_t offset, int whence) {
    if (!file_) return -1;
    int64_t position = position_;
    // Only a relative seek needs the current position, so the file is asked just in that case.
    if (whence == kFromCurrent && position < 0) position = file_->Tell();
    int64_t target = SeekTarget(position, source_->GetSize(), offset, whence);
    if (target < 0 || target > source_->GetSize()) {
        // The file has not moved, but the next Tell asks it again instead of relying on the
        // remembered value.
        position_ = -1;
        return -1;
    }
    int result = file_->Seek(long(target), kSeekSet);
    position_ = result == 0 ? int32_t(target) : -1;
    return result;
}

int32_t FileStreamCursor::Tell() {
    if (!file_) return -1;
    if (position_ < 0) {
        long here = file_->Tell();
        position_ = here >= 0 && here <= INT32_MAX ? int32_t(here) : -1;
    }
    return position_;
}

int32_t FileStreamCursor::Read(void* buffer, int32_t size) {
    if (!file_ || !buffer || size < 1) return 0;
    int32_t n = file_->Read(buffer, 1, size);
    // An unknown position stays unknown, since adding to -1 would give a false one.
    if (n > 0 && position_ >= 0) position_ += n;
    return n > 0 ? n : 0;
}

int32_t FileStreamCursor::ReadInPlace(void** data, int32_t size) {
    // There is no block to point into, so *data must already be a buffer of the caller's with room
    // for size bytes.
    return data ? Read(*data, size) : 0;
}

bool FileStreamCursor::AtEnd() {
    if (!file_) return true;
    // The end is judged by the size measured in Open, not by the file's present length.
    return Tell() >= source_->GetSize();
}

} // namespace sonra
