/*
 * Serves reads from a block of memory, sharing the block between clones while each keeps its own
 * position. Asynchronous reads finish before the call returns.
 */
#include "quarra/io/IReadFile.h"

#include "quarra/core/EngineString.h"

#include <boost/shared_ptr.hpp>

#include <cstring>

namespace quarra {

namespace {

// A read file over a block in memory. An owned block is shared with the file's clones and
// freed when the last of them goes.
class CMemoryReadFile final : public IReadFile {
public:
    // An empty owner means the block is borrowed: the caller must then keep it alive for as long
    // as this file or a clone of it is in use.
    CMemoryReadFile(boost::shared_ptr<const uint8_t> owner, const uint8_t* data, int32_t size, const char* name)
        : owner_(std::move(owner)), data_(data), size_(size), name_(name ? name : "") {}

    int32_t read(void* buffer, uint32_t size) override {
        // Counted in 64 bits, so that a request above the int32_t range compares correctly with
        // what is left. With 10 bytes left, a request for 16 gives 10.
        int64_t count = int64_t(size_) - pos_;
        if (int64_t(size) < count) count = size;
        if (count <= 0 || !buffer) return 0;
        std::memcpy(buffer, data_ + pos_, size_t(count));
        pos_ += int32_t(count);
        return int32_t(count);
    }

    int32_t readAt(void* buffer, uint32_t size, int32_t offset) const override {
        int64_t count = int64_t(size_) - offset;
        if (int64_t(size) < count) count = size;
        // A negative offset would make count larger than the block, so it is refused before the
        // copy.
        if (offset < 0 || count <= 0 || !buffer) return 0;
        std::memcpy(buffer, data_ + offset, size_t(count));
        return int32_t(count);
    }

    bool readAsync(void* buffer, uint32_t size, AsyncCallback callback, void* userData) override {
        int32_t got = read(buffer, size);
        // The callback runs inside this call, on the same thread, and is told of an end or a null
        // buffer by the 0 count and the true second argument.
        if (callback) callback(got, got == 0, this, userData);
        return true;
    }

    bool readAsyncAt(void* buffer, uint32_t size, int32_t offset, AsyncCallback callback, void* userData) override {
        // Unlike readAt, this moves the file's position. An offset equal to the size is accepted
        // and reads 0 bytes.
        if (!seek(offset, false)) return false;
        return readAsync(buffer, size, callback, userData);
    }

    // Targets before the start are refused like those beyond the end: a negative position
    // would make the next read copy from before the block.
    bool seek(int32_t position, bool relative) override {
        int64_t target = int64_t(position) + (relative ? pos_ : 0);
        if (target < 0 || target > size_) return false;
        pos_ = int32_t(target);
        return true;
    }

    RefPtr<IReadFile> clone(bool keepPosition) const override {
        // Copying owner_ adds a share in the block; no bytes are copied.
        CMemoryReadFile* copy = new CMemoryReadFile(owner_, data_, size_, name_.c_str());
        if (keepPosition) copy->pos_ = pos_;
        return RefPtr<IReadFile>(copy);
    }

    int32_t getSize() const override { return size_; }
    int32_t getPos() const override { return pos_; }
    const char* getFileName() const override { return name_.c_str(); }
    void setFileName(const char* name) override { name_ = name ? name : ""; }
    const char* getFullPath() const override { return name_.c_str(); }
    const void* getMemory(int32_t* outPosition) const override {
        if (outPosition) *outPosition = pos_;
        return data_;
    }
    bool isMemoryFile() const override { return true; }

private:
    boost::shared_ptr<const uint8_t> owner_;
    const uint8_t* data_;
    int32_t size_;
    int32_t pos_ = 0;
    EngineString name_;
};

void freeBlock(const uint8_t* block) {
    delete[] block;
}

} // namespace

RefPtr<IReadFile> createMemoryReadFile(const void* memory, int32_t size, const char* name, bool deleteWhenDone) {
    const uint8_t* data = static_cast<const uint8_t*>(memory);
    // On a refusal the block has not been taken over, so it stays the caller's even with
    // deleteWhenDone.
    if (!data || size < 0) return nullptr;
    boost::shared_ptr<const uint8_t> owner;
    // freeBlock uses delete[], so a block handed over must come from new[] of bytes.
    if (deleteWhenDone) owner.reset(data, freeBlock);
    return RefPtr<IReadFile>(new CMemoryReadFile(std::move(owner), data, size, name));
}

} // namespace quarra
