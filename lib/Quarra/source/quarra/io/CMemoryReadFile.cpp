#include "quarra/io/IReadFile.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace quarra {

namespace {

class CMemoryReadFile final : public IReadFile {
public:
    CMemoryReadFile(std::shared_ptr<const uint8_t> owner, const uint8_t* data, int32_t size,
                    std::string name)
        : owner_(std::move(owner)), data_(data), size_(size), name_(std::move(name)) {}

    int32_t read(void* buffer, uint32_t size) override {
        int64_t count = std::min<int64_t>(size, int64_t(size_) - pos_);
        if (!buffer || count <= 0) return 0;
        std::memcpy(buffer, data_ + pos_, size_t(count));
        pos_ += int32_t(count);
        return int32_t(count);
    }

    bool readAsync(void* buffer, uint32_t size, AsyncCallback callback, void* userData) override {
        int32_t got = read(buffer, size);
        if (callback) callback(got, got == 0, this, userData);
        return true;
    }

    bool readAsyncAt(void* buffer, uint32_t size, int32_t offset, AsyncCallback callback,
                     void* userData) override {
        if (!seek(offset, false)) {
            if (callback) callback(0, true, this, userData);
            return false;
        }
        return readAsync(buffer, size, callback, userData);
    }

    bool seek(int32_t position, bool relative) override {
        int64_t target = int64_t(position) + (relative ? pos_ : 0);
        if (target < 0 || target > size_) return false;
        pos_ = int32_t(target);
        return true;
    }

    RefPtr<IReadFile> clone(bool keepPosition) const override {
        RefPtr<IReadFile> copy(new CMemoryReadFile(owner_, data_, size_, name_));
        if (keepPosition) copy->seek(pos_, false);
        return copy;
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
    std::shared_ptr<const uint8_t> owner_;
    const uint8_t* data_;
    int32_t size_;
    int32_t pos_ = 0;
    std::string name_;
};

} // namespace

RefPtr<IReadFile> createMemoryReadFile(const void* memory, int32_t size, const char* name,
                                       bool deleteWhenDone) {
    const uint8_t* data = static_cast<const uint8_t*>(memory);
    if (size < 0 || (!data && size > 0)) return nullptr;
    std::shared_ptr<const uint8_t> owner;
    if (deleteWhenDone && data) owner.reset(data, [](const uint8_t* p) { delete[] p; });
    return RefPtr<IReadFile>(new CMemoryReadFile(std::move(owner), data, size, name ? name : ""));
}

} // namespace quarra
