#pragma once
// Helpers of the image tests: memory files over byte vectors, a write file that can run out,
// outside tools that write and decode fixtures, and pixel comparisons in an image's format.
#include "quarra/io/IReadFile.h"
#include "quarra/io/IWriteFile.h"
#include "quarra/video/CImage.h"
#include "quarra/video/EPixelFormat.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace imgtest {

using Bytes = std::vector<uint8_t>;

// A memory read file holding exactly these bytes, so that AddressSanitizer sees any read past
// them.
inline quarra::RefPtr<quarra::IReadFile> memoryFile(const Bytes& bytes, const char* name) {
    uint8_t* block = new uint8_t[bytes.empty() ? 1 : bytes.size()];
    if (!bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
    return quarra::createMemoryReadFile(block, int32_t(bytes.size()), name, true);
}

// A write file that collects what is written and accepts at most `limit` bytes.
class VectorWriteFile : public quarra::IWriteFile {
public:
    explicit VectorWriteFile(size_t limit = SIZE_MAX) : limit_(limit) {}
    int32_t write(const void* buffer, uint32_t size) override {
        const size_t room = limit_ > data.size() ? limit_ - data.size() : 0;
        const size_t n = size < room ? size : room;
        const uint8_t* p = static_cast<const uint8_t*>(buffer);
        data.insert(data.end(), p, p + n);
        if (n < size) cut = true;
        return int32_t(n);
    }
    bool flush() override { return !cut; }
    bool seek(int32_t, bool) override { return false; }
    int32_t getPos() const override { return int32_t(data.size()); }
    const char* getFileName() const override { return "out.img"; }
    const char* getFullPath() const override { return "out.img"; }

    Bytes data;
    // A write came up short.
    bool cut = false;

private:
    size_t limit_;
};

inline uint32_t le32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}
inline void putLe32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
inline void putLe16(Bytes& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

// Runs a command line and fails the test when it does not succeed.
inline bool tool(const std::string& command) {
    const int status = kztest::run(command + " 2>/dev/null");
    EXPECT_EQ(status, 0) << command;
    return status == 0;
}

// ImageMagick's decode of a file as 8-bit RGBA.
inline Bytes magickRGBA(const std::string& path, const kztest::TempDir& dir) {
    const std::string out = dir.file("magick.rgba");
    if (!tool("/usr/bin/convert " + kztest::shellQuote(path) + " -depth 8 rgba:" +
              kztest::shellQuote(out)))
        return {};
    return kztest::readFile(out);
}

// Pillow's decode of a file as 8-bit RGBA (16-bit samples keep their high byte).
inline Bytes pillowRGBA(const std::string& path, const kztest::TempDir& dir) {
    const std::string out = dir.file("pillow.rgba");
    const std::string script =
        "import sys\n"
        "from PIL import Image\n"
        "im = Image.open(sys.argv[1])\n"
        "if im.mode in ('I', 'I;16', 'I;16B'):\n"
        "    im = im.point(lambda v: v / 256).convert('L')\n"
        "open(sys.argv[2], 'wb').write(im.convert('RGBA').tobytes())\n";
    kztest::writeFile(dir.file("decode.py"), script);
    if (!tool(std::string(kztest::python3()) + " " + kztest::shellQuote(dir.file("decode.py")) +
              " " + kztest::shellQuote(path) + " " + kztest::shellQuote(out)))
        return {};
    return kztest::readFile(out);
}

// The image's pixels as R8G8B8A8 rows without padding.
inline Bytes toRGBA(const quarra::CImage& image) {
    Bytes out(size_t(image.getWidth()) * image.getHeight() * 4);
    EXPECT_EQ(quarra::video::convertPixels(image.getPixelFormat(), image.getData(),
                                           image.getPitch(), quarra::video::EPF_R8G8B8A8,
                                           out.data(), 0, image.getWidth(), image.getHeight(), 0),
              1);
    return out;
}

// RGBA pixels reduced to a format and widened back, as the loader would have stored them.
inline Bytes reduceTo(const Bytes& rgba, quarra::video::EPixelFormat format, uint32_t width,
                      uint32_t height) {
    using namespace quarra::video;
    // A grey reference keeps its grey, whatever weights a conversion from colour would use.
    if (getPixelFormatDesc(format).flags & EPFF_LUMINANCE) {
        Bytes out(rgba);
        const bool alpha = getPixelFormatDesc(format).flags & EPFF_ALPHA;
        for (size_t i = 0; i < out.size(); i += 4) {
            out[i + 1] = out[i + 2] = out[i];
            if (!alpha) out[i + 3] = 255;
        }
        return out;
    }
    Bytes packed(size_t(computePitch(format, width)) * height);
    Bytes out(rgba.size());
    EXPECT_EQ(convertPixels(EPF_R8G8B8A8, rgba.data(), 0, format, packed.data(), 0, width, height, 0), 1);
    EXPECT_EQ(convertPixels(format, packed.data(), 0, EPF_R8G8B8A8, out.data(), 0, width, height, 0), 1);
    return out;
}

// Index and values of the first differing pixel, for messages.
inline std::string firstDifference(const Bytes& a, const Bytes& b) {
    if (a.size() != b.size()) return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    for (size_t i = 0; i < a.size(); i += 4) {
        if (std::memcmp(&a[i], &b[i], 4) != 0) {
            char text[96];
            std::snprintf(text, sizeof text, "pixel %zu: %02x%02x%02x%02x vs %02x%02x%02x%02x",
                          i / 4, a[i], a[i + 1], a[i + 2], a[i + 3], b[i], b[i + 1], b[i + 2], b[i + 3]);
            return text;
        }
    }
    return "none";
}

// A deterministic RGBA picture with many colours and every alpha level, as a PNG by Pillow.
inline bool writeSourcePNG(const std::string& path, uint32_t width, uint32_t height,
                           const kztest::TempDir& dir, bool alpha = true) {
    const std::string script =
        "import sys\n"
        "from PIL import Image\n"
        "w, h, alpha = int(sys.argv[2]), int(sys.argv[3]), sys.argv[4] == '1'\n"
        "im = Image.new('RGBA', (w, h))\n"
        "im.putdata([((x * 37 + y * 11) % 256, (x * 5 + y * 53) % 256, (x * y * 7 + 19) % 256,\n"
        "             ((x + y * w) * 29 % 256) if alpha else 255) for y in range(h) for x in range(w)])\n"
        "im.save(sys.argv[1])\n";
    kztest::writeFile(dir.file("source.py"), script);
    return tool(std::string(kztest::python3()) + " " + kztest::shellQuote(dir.file("source.py")) +
                " " + kztest::shellQuote(path) + " " + std::to_string(width) + " " +
                std::to_string(height) + (alpha ? " 1" : " 0"));
}

} // namespace imgtest
