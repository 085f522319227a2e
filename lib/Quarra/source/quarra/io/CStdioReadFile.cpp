// Read files over C standard streams: the engine's disk files until the framework's file
// streams back them.
#include "quarra/io/IReadFile.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace quarra {

namespace {

// Owns its stream and closes it. The position is tracked in pos_ instead of being asked of the
// stream, and it stays between 0 and size_, which is fixed at opening.
class CStdioReadFile final : public IReadFile {
public:
    CStdioReadFile(std::FILE* stream, int32_t size, std::string name, std::string fullPath)
        : stream_(stream), size_(size), name_(std::move(name)), fullPath_(std::move(fullPath)) {}
    ~CStdioReadFile() override { std::fclose(stream_); }

    int32_t read(void* buffer, uint32_t size) override {
        if (!buffer || size == 0 || pos_ >= size_) return 0;
        // Reads stop at the size taken at opening, even if the file has grown since: at position
        // 90 of 100 a request for 50 bytes gives 10.
        uint32_t left = uint32_t(size_ - pos_);
        size_t got = std::fread(buffer, 1, size < left ? size : left, stream_);
        pos_ += int32_t(got);
        return int32_t(got);
    }

    // Runs in place: the callback is called before this returns, and its second argument is true
    // when fewer bytes came than were asked for. The return value is true even then.
    bool readAsync(void* buffer, uint32_t size, AsyncCallback callback, void* userData) override {
        int32_t got = read(buffer, size);
        if (callback) callback(got, uint32_t(got) != size, this, userData);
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
        // The sum is 64-bit so that a large relative step cannot overflow. The end of the file is
        // a valid target, and a refused or failed seek leaves pos_ unchanged.
        int64_t target = int64_t(position) + (relative ? pos_ : 0);
        if (target < 0 || target > size_) return false;
        if (target == pos_) return true;
        if (std::fseek(stream_, long(target), SEEK_SET) != 0) return false;
        pos_ = int32_t(target);
        return true;
    }

    // Opens the file again by name, so the copy has a stream and a position of its own. The result
    // is null if that open fails.
    RefPtr<IReadFile> clone(bool keepPosition) const override {
        RefPtr<IReadFile> copy = createReadFile(name_.c_str());
        if (copy && keepPosition) copy->seek(pos_, false);
        return copy;
    }

    int32_t getSize() const override { return size_; }
    int32_t getPos() const override { return pos_; }
    const char* getFileName() const override { return name_.c_str(); }
    void setFileName(const char* name) override { name_ = name ? name : ""; }
    const char* getFullPath() const override { return fullPath_.c_str(); }
    const void* getMemory(int32_t*) const override { return nullptr; }
    bool isMemoryFile() const override { return false; }

private:
    std::FILE* stream_;
    int32_t size_;
    int32_t pos_ = 0;
    std::string name_;
    std::string fullPath_;
};

} // namespace

RefPtr<IReadFile> createReadFile(const char* name) {
    if (!name || !*name) return nullptr;
    std::FILE* stream = std::fopen(name, "rb");
    if (!stream) return nullptr;
    // Only regular files, and sizes are 32-bit in every stored format.
    struct stat info;
    long size = -1;
    if (fstat(fileno(stream), &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= INT32_MAX)
        size = long(info.st_size);
    // The size is still -1 after a failed fstat, for anything but a regular file and for sizes
    // above INT32_MAX. No object owns the stream yet, so it is closed here.
    if (size < 0) {
        std::fclose(stream);
        return nullptr;
    }
    std::string fullPath = name;
    // realpath allocates the result with malloc, hence the free. If it fails, the name stands in
    // as it was given.
    if (char* resolved = realpath(name, nullptr)) {
        fullPath = resolved;
        std::free(resolved);
    }
    return RefPtr<IReadFile>(new CStdioReadFile(stream, int32_t(size), name, std::move(fullPath)));
}

} // namespace quarra
