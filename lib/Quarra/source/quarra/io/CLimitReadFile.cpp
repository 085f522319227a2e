#include "CLimitReadFile.h"

#include "quarra/core/Log.h"

#include <zlib.h>

namespace quarra {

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
    int64_t end = int64_t(areaStart_) + size;
    if (size < 0 || end > file_->getSize()) {
        areaEnd_ = areaStart_;
        return;
    }
    areaEnd_ = int32_t(end);
    valid_ = true;
}

void CLimitReadFile::expectCrc(uint32_t crc, const char* archiveName) {
    checkCrc_ = true;
    crcFailed_ = false;
    expectedCrc_ = crc;
    crc_ = 0;
    summed_ = 0;
    archiveName_ = archiveName ? archiveName : "";
}

void CLimitReadFile::sumRead(const void* buffer, int32_t at, int32_t count) {
    const int32_t start = at - areaStart_;
    if (start > summed_ || start + count <= summed_) return;
    const int32_t skip = summed_ - start;
    crc_ = uint32_t(crc32(crc_, static_cast<const Bytef*>(buffer) + skip, uInt(count - skip)));
    summed_ = start + count;
    if (summed_ == areaEnd_ - areaStart_ && crc_ != expectedCrc_) {
        crcFailed_ = true;
        printLogf(ELL_ERROR, "%s: %s: CRC mismatch", archiveName_.c_str(), fileName_.c_str());
    }
}

int32_t CLimitReadFile::read(void* buffer, uint32_t size) {
    if (!file_ || crcFailed_ || pos_ >= areaEnd_) return 0;
    if (file_->getPos() != pos_ && !file_->seek(pos_, false)) return 0;
    uint32_t left = uint32_t(areaEnd_ - pos_);
    int32_t got = file_->read(buffer, size < left ? size : left);
    if (got <= 0) return 0;
    if (checkCrc_) sumRead(buffer, pos_, got);
    pos_ += got;
    return crcFailed_ ? 0 : got;
}

int32_t CLimitReadFile::readAt(void* buffer, uint32_t size, int32_t offset) const {
    const int64_t at = int64_t(areaStart_) + offset;
    if (!file_ || !buffer || offset < 0 || at >= areaEnd_) return 0;
    const uint32_t left = uint32_t(areaEnd_ - at);
    return file_->readAt(buffer, size < left ? size : left, int32_t(at));
}

bool CLimitReadFile::readAsync(void* buffer, uint32_t size, AsyncCallback callback, void* userData) {
    return readAsyncAt(buffer, size, pos_ - areaStart_, callback, userData);
}

bool CLimitReadFile::readAsyncAt(void* buffer, uint32_t size, int32_t offset, AsyncCallback callback, void* userData) {
    int64_t at = int64_t(areaStart_) + offset;
    if (!file_ || offset < 0 || at >= areaEnd_) return false;
    uint32_t left = uint32_t(areaEnd_ - at);
    if (size > left) size = left;
    // The callback receives the underlying file, as the read is its own.
    if (!file_->readAsyncAt(buffer, size, int32_t(at), callback, userData)) return false;
    pos_ = int32_t(at + size);
    return true;
}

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
    if (checkCrc_) copy->expectCrc(expectedCrc_, archiveName_.c_str());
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
    return RefPtr<IReadFile>(window.get());
}

} // namespace quarra
