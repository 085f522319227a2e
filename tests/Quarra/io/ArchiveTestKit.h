#pragma once
// Helpers of the read-file and archive tests: file trees, whole and piecewise reads.
#include "quarra/io/IReadFile.h"

#include "TestSupport.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace iotest {

using kztest::sourceDir;

inline std::string tool(const std::string& name) {
    return sourceDir() + "/tools/" + name;
}

// Bytes that deflate compresses only in part: runs of text between pseudo-random stretches.
inline std::string mixedBytes(size_t size, uint32_t seed) {
    std::string out;
    out.reserve(size);
    uint32_t x = seed * 2654435761u + 1;
    while (out.size() < size) {
        x = x * 1664525u + 1013904223u;
        if ((x >> 28) < 6) {
            out += "line " + std::to_string(x % 1000) + " of the fixture\n";
        } else {
            for (int i = 0; i < 64 && out.size() < size; ++i) {
                x = x * 1664525u + 1013904223u;
                out += char(x >> 24);
            }
        }
    }
    out.resize(size);
    return out;
}

// Writes path (below root) with its folders.
inline bool put(const std::string& root, const std::string& path, const std::string& content) {
    std::string full = root + "/" + path;
    for (size_t i = 1; i < full.size(); ++i)
        if (full[i] == '/') mkdir(full.substr(0, i).c_str(), 0755);
    return kztest::writeFile(full, content);
}

inline std::string readAll(quarra::IReadFile* file) {
    std::string out;
    char buf[65536];
    for (int32_t n; (n = file->read(buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
    return out;
}

// Reads the file in pieces of the given size, jumping about: the second half first, then the
// first half, each piece sought to before it is read.
inline std::string readInPieces(quarra::IReadFile* file, uint32_t piece) {
    const int32_t size = file->getSize();
    std::string out(size_t(size), '\0');
    const int32_t half = size / 2;
    auto readRange = [&](int32_t from, int32_t to) {
        for (int32_t at = from; at < to;) {
            if (!file->seek(at, false)) return false;
            uint32_t want = uint32_t(to - at) < piece ? uint32_t(to - at) : piece;
            int32_t n = file->read(&out[size_t(at)], want);
            if (n <= 0) return false;
            at += n;
        }
        return true;
    };
    if (!readRange(half, size) || !readRange(0, half)) return "<read failed>";
    return out;
}

} // namespace iotest
