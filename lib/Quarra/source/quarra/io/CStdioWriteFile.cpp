// Write files over C standard streams: the engine's disk files until the framework's file
// streams back them.
#include "quarra/io/IWriteFile.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace quarra {

namespace {

// Owns its stream and closes it. Unlike the read file it keeps no position of its own and asks the
// stream each time.
class CStdioWriteFile final : public IWriteFile {
public:
    CStdioWriteFile(std::FILE* stream, std::string name, std::string fullPath)
        : stream_(stream), name_(std::move(name)), fullPath_(std::move(fullPath)) {}
    ~CStdioWriteFile() override { std::fclose(stream_); }

    int32_t write(const void* buffer, uint32_t size) override {
        if (!buffer || size == 0) return 0;
        // Counts are 32-bit; a file never grows past what a position can name.
        if (size > uint32_t(INT32_MAX)) size = uint32_t(INT32_MAX);
        // The count can be below size when the stream fails, so callers have to compare the two.
        return int32_t(std::fwrite(buffer, 1, size, stream_));
    }

    void flush() override {}

    bool seek(int32_t position, bool relative) override {
        // At position 100 a relative step of -30 gives the absolute target 70. Targets outside 0
        // to INT32_MAX are refused before the stream is touched.
        long target = long(position) + (relative ? std::ftell(stream_) : 0L);
        if (target < 0 || target > long(INT32_MAX)) return false;
        return std::fseek(stream_, target, SEEK_SET) == 0;
    }

    int32_t getPos() const override {
        long pos = std::ftell(stream_);
        return pos < 0 || pos > long(INT32_MAX) ? 0 : int32_t(pos);
    }
    const char* getFileName() const override { return name_.c_str(); }
    const char* getFullPath() const override { return fullPath_.c_str(); }

private:
    std::FILE* stream_;
    std::string name_;
    std::string fullPath_;
};

} // namespace

RefPtr<IWriteFile> createWriteFile(const char* name, bool append, bool /*checksummed*/) {
    if (!name || !*name) return nullptr;
    // "wb" empties an existing file; "ab" keeps it, and the C library then puts each write at the
    // end of the file, wherever a seek has gone.
    std::FILE* stream = std::fopen(name, append ? "ab" : "wb");
    if (!stream) return nullptr;
    std::string fullPath = name;
    // This has to follow fopen: realpath resolves only paths that exist, and a new file exists
    // once it has been opened.
    if (char* resolved = realpath(name, nullptr)) {
        fullPath = resolved;
        std::free(resolved);
    }
    return RefPtr<IWriteFile>(new CStdioWriteFile(stream, name, std::move(fullPath)));
}

} // namespace quarra
