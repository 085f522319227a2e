/*
 * Serves a byte range of another read file as a file of its own, and holds bytes back until their
 * CRC-32 has matched when one is expected. Reads are cut to the range from areaStart_ to areaEnd_,
 * and pos_ is this window's own place in it, so the underlying file's position is only a means and
 * is corrected before it is used. expectCrc belongs between creation and the first read, since
 * bytes served before it go unchecked. After that the state leaves pending once, through
 * settleCrc, whichever kind of read comes first.
 */
#include "CLimitReadFile.h"

#include "quarra/core/Log.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace quarra {

// The start is taken from the file's current position, so the caller must place the file first;
// clone(true) carries that position over. A refused range leaves areaEnd_ equal to areaStart_,
// which makes the size 0 and lets reads give nothing.
CLimitReadFile::CLimitReadFile(IReadFile* file, int32_t size, const char* name, const char* fullName, bool cloneFile)
    : fileName_(name ? name : "") {
    if (!file) return;
    if (fullName) {
        fullName_ = fullName;
    } else {
        fullName_ = file->getFullPath();
        fullName_ += '/';
        fullName_ += fileName_;
    }
    file_ = cloneFile ? file->clone(true) : RefPtr<IReadFile>(file);
    if (!file_) return;
    areaStart_ = file_->getPos();
    pos_ = areaStart_;
    // Added in 64 bits: a start and a size near 2,000,000,000 each would overflow a 32-bit sum and
    // could pass the range test.
    int64_t end = int64_t(areaStart_) + size;
    if (size < 0 || end > file_->getSize()) {
        areaEnd_ = areaStart_;
        return;
    }
    areaEnd_ = int32_t(end);
    valid_ = true;
}

void CLimitReadFile::expectCrc(uint32_t crc, const char* archiveName) {
    expectedCrc_ = crc;
    archiveName_ = archiveName ? archiveName : "";
    // Stored last with release order, so a thread that sees the pending state with an acquire load
    // also sees the expected value and the archive name.
    crcState_.store(ECS_PENDING, std::memory_order_release);
}

bool CLimitReadFile::settleCrc(uint32_t crc) const {
    std::lock_guard<std::mutex> lock(crcLock_);
    // Looked at again under the lock, as two threads may both have finished a check; the second
    // finds the outcome settled, logs nothing and returns the first one's result.
    if (crcState_.load(std::memory_order_relaxed) == ECS_PENDING) {
        const bool good = crc == expectedCrc_;
        if (!good) printLogf(ELL_ERROR, "%s: %s: CRC mismatch", archiveName_.c_str(), fileName_.c_str());
        crcState_.store(good ? ECS_GOOD : ECS_BAD, std::memory_order_release);
    }
    return crcState_.load(std::memory_order_relaxed) == ECS_GOOD;
}

bool CLimitReadFile::crcPassed() const {
    const uint8_t state = crcState_.load(std::memory_order_acquire);
    // With no expected checksum, or one already matched, this costs a single load and no reading.
    if (state != ECS_PENDING) return state != ECS_BAD;
    if (!file_) return false;
    // The whole window in pieces, without moving the underlying file's position.
    constexpr uint32_t kPiece = 256 * 1024;
    const int32_t size = areaEnd_ - areaStart_;
    std::unique_ptr<uint8_t[]> piece(new (std::nothrow) uint8_t[size_t(std::min<int32_t>(size, kPiece)) + 1]);
    if (!piece) {
        printLogf(ELL_ERROR, "%s: %s: no memory to check the entry", archiveName_.c_str(), fileName_.c_str());
        return false;
    }
    // The running value is carried from piece to piece: a window of 600 KB is read as 256, 256 and
    // 88 KB and gives the same result as one pass. An empty window leaves it at 0.
    uint32_t crc = 0;
    for (int32_t done = 0; done < size;) {
        const uint32_t want = uint32_t(std::min<int32_t>(size - done, kPiece));
        if (file_->readAt(piece.get(), want, areaStart_ + done) != int32_t(want)) {
            // Not an outcome: a later read may find the file readable again.
            printLogf(ELL_ERROR, "%s: %s: read error", archiveName_.c_str(), fileName_.c_str());
            return false;
        }
        crc = uint32_t(crc32(crc, piece.get(), want));
        done += int32_t(want);
    }
    return settleCrc(crc);
}

bool CLimitReadFile::holdAndCheck() {
    const int32_t size = areaEnd_ - areaStart_;
    held_.reset(new (std::nothrow) uint8_t[size_t(size) + 1]);
    // Without memory for the whole window the check still runs in pieces. held_ stays null then,
    // and read goes on to the underlying file.
    if (!held_) return crcPassed();
    if (file_->readAt(held_.get(), uint32_t(size), areaStart_) != size) {
        // Dropped without settling, so the state stays pending and the next read tries again.
        held_.reset();
        printLogf(ELL_ERROR, "%s: %s: read error", archiveName_.c_str(), fileName_.c_str());
        return false;
    }
    if (settleCrc(uint32_t(crc32(0, held_.get(), uInt(size))))) return true;
    held_.reset();
    return false;
}

// Takes one of three ways: from held_, from the file after an earlier check, or from the file with
// the check made on the caller's buffer. pos_ moves only when bytes are handed over.
int32_t CLimitReadFile::read(void* buffer, uint32_t size) {
    if (!file_ || pos_ >= areaEnd_) return 0;
    const uint32_t left = uint32_t(areaEnd_ - pos_);
    const bool pending = crcState_.load(std::memory_order_acquire) == ECS_PENDING;
    // A whole read from the start is checked on its own bytes: one pass over them.
    const bool whole = pending && pos_ == areaStart_ && size >= left;
    if (pending && !whole) {
        // Read in pieces: a window small enough is read once, checked and served from memory
        // until its end is reached; a larger one is read twice.
        const bool passed = areaEnd_ - areaStart_ <= kHoldLimit ? holdAndCheck() : crcPassed();
        if (!passed) return 0;
    }
    if (held_) {
        const uint32_t n = size < left ? size : left;
        std::memcpy(buffer, held_.get() + (pos_ - areaStart_), n);
        pos_ += int32_t(n);
        // The copy is freed once its end is reached. A later seek back reads from the file, with
        // the outcome already known.
        if (pos_ == areaEnd_) held_.reset();
        return int32_t(n);
    }
    if (!whole && !crcPassed()) return 0;
    // Another window may share this file and have moved it, so its position is compared each time.
    if (file_->getPos() != pos_ && !file_->seek(pos_, false)) return 0;
    const int32_t got = file_->read(buffer, size < left ? size : left);
    if (got <= 0) return 0;
    if (whole) {
        if (uint32_t(got) != left) return 0;  // a short read settles nothing and serves nothing
        if (!settleCrc(uint32_t(crc32(0, static_cast<const Bytef*>(buffer), uInt(got))))) return 0;
    }
    pos_ += got;
    return got;
}

int32_t CLimitReadFile::readAt(void* buffer, uint32_t size, int32_t offset) const {
    const int64_t at = int64_t(areaStart_) + offset;
    if (!file_ || !buffer || offset < 0 || at >= areaEnd_ || !crcPassed()) return 0;
    const uint32_t left = uint32_t(areaEnd_ - at);
    return file_->readAt(buffer, size < left ? size : left, int32_t(at));
}

bool CLimitReadFile::readAsync(void* buffer, uint32_t size, AsyncCallback callback, void* userData) {
    // pos_ is absolute while readAsyncAt takes an offset in the window, so the start is taken off
    // here and added back there.
    return readAsyncAt(buffer, size, pos_ - areaStart_, callback, userData);
}

bool CLimitReadFile::readAsyncAt(void* buffer, uint32_t size, int32_t offset, AsyncCallback callback, void* userData) {
    int64_t at = int64_t(areaStart_) + offset;
    if (!file_ || offset < 0 || at >= areaEnd_ || !crcPassed()) return false;
    uint32_t left = uint32_t(areaEnd_ - at);
    if (size > left) size = left;
    // The callback receives the underlying file, as the read is its own.
    if (!file_->readAsyncAt(buffer, size, int32_t(at), callback, userData)) return false;
    // The position moves on by the requested size once the read is accepted, before it is known
    // how many bytes arrive.
    pos_ = int32_t(at + size);
    return true;
}

// A relative move past the end stops at the end, an absolute one is refused. For a window from 100
// to 150 with pos_ at 140, a relative 20 gives 150, while an absolute 60 means 160 and returns
// false.
bool CLimitReadFile::seek(int32_t position, bool relative) {
    if (!file_) return false;
    int64_t target;
    if (relative) {
        target = int64_t(pos_) + position;
        if (target > areaEnd_) target = areaEnd_;
    } else {
        target = int64_t(areaStart_) + position;
        if (target > areaEnd_) return false;
    }
    // Nothing before the window belongs to it.
    if (target < areaStart_) return false;
    pos_ = int32_t(target);
    return file_->seek(pos_, false);
}

// Built through the empty constructor, because the public one would take the start from the file's
// position. The position of the new underlying clone does not matter, as read seeks to pos_. held_
// is not copied: the clone reads from its own file.
RefPtr<IReadFile> CLimitReadFile::clone(bool keepPosition) const {
    if (!file_) return nullptr;
    RefPtr<IReadFile> under = file_->clone(false);
    if (!under) return nullptr;
    CLimitReadFile* copy = new CLimitReadFile;
    RefPtr<IReadFile> result(copy);
    copy->fileName_ = fileName_;
    copy->fullName_ = fullName_;
    copy->areaStart_ = areaStart_;
    copy->areaEnd_ = areaEnd_;
    copy->file_ = std::move(under);
    copy->pos_ = keepPosition ? pos_ : areaStart_;
    copy->valid_ = valid_;
    copy->expectedCrc_ = expectedCrc_;
    copy->archiveName_ = archiveName_;
    copy->crcState_.store(crcState_.load(std::memory_order_acquire), std::memory_order_release);
    return result;
}

RefPtr<IReadFile> createLimitReadFile(const char* name, IReadFile* file, int32_t size) {
    return createLimitReadFile(name, nullptr, file, size, true);
}

RefPtr<IReadFile> createLimitReadFile(const char* name, const char* fullName, IReadFile* file, int32_t size,
                                      bool cloneFile) {
    if (!file) return nullptr;
    RefPtr<CLimitReadFile> window(new CLimitReadFile(file, size, name, fullName, cloneFile));
    if (!window->isValid()) return nullptr;
    // The returned pointer takes its own reference before window gives up the first one, which
    // relies on the count living in the object.
    return RefPtr<IReadFile>(window.get());
}

} // namespace quarra
