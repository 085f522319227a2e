// Truncated and mutated image files of every format: each load (as an image, or into a texture
// made from the file's header) gives an image or fails with a log line, and never reads outside
// the file, loops without end or allocates without bound (run under AddressSanitizer and
// UndefinedBehaviorSanitizer).
#include "quarra/video/IImageLoader.h"
#include "quarra/video/IImageWriter.h"
#include "quarra/video/STextureDesc.h"

#include "../core/EngineTestSupport.h"
#include "ImageTestKit.h"
#include "RecordingLogger.h"
#include "TextureTestKit.h"

#include <gtest/gtest.h>

#include <random>

using namespace quarra;
using namespace quarra::video;
using namespace imgtest;

namespace {

struct Sample {
    const char* name;
    Bytes bytes;
    RefPtr<IImageLoader> loader;
};

std::vector<Sample> samples(const kztest::TempDir& dir) {
    const std::string source = dir.file("source.png");
    std::vector<Sample> out;
    if (!writeSourcePNG(source, 19, 13, dir)) return out;
    auto convert = [&](const std::string& args, const char* name) {
        const std::string path = dir.file(name);
        tool("/usr/bin/convert " + source + " " + args + path);
        return kztest::readFile(path);
    };
    out.push_back({"a.bmp", convert("-alpha off -colors 200 -type Palette BMP3:", "rle.bmp"), createImageLoaderBMP()});
    out.push_back({"b.bmp", convert("-alpha off -colors 12 -type Palette -compress None BMP3:", "p4.bmp"), createImageLoaderBMP()});
    out.push_back({"c.bmp", convert("BMP:", "bf.bmp"), createImageLoaderBMP()});
    out.push_back({"d.tga", convert("-compress RLE TGA:", "rle.tga"), createImageLoaderTGA()});
    out.push_back({"e.tga", convert("TGA:", "plain.tga"), createImageLoaderTGA()});
    out.push_back({"f.png", kztest::readFile(source), createImageLoaderPNG()});
    out.push_back({"g.png", convert("-colors 30 PNG8:", "p.png"), createImageLoaderPNG()});
    tool("/usr/bin/convert " + source + " -alpha off ppm:- | /usr/bin/cjpeg -progressive -outfile " + dir.file("f.jpg"));
    out.push_back({"h.jpg", kztest::readFile(dir.file("f.jpg")), createImageLoaderJPG()});
    // Whole blocks, so that a texture can be made of it.
    tool("/usr/bin/convert " + source + " -resize '20x12!' " + dir.file("blocks.png"));
    tool("/usr/bin/nvcompress -bc3 " + dir.file("blocks.png") + " " + dir.file("f.dds") + " >/dev/null");
    out.push_back({"i.dds", kztest::readFile(dir.file("f.dds")), createImageLoaderDDS()});
    {
        const uint32_t chain = computeMipChainSize2D(EPF_R8G8B8A8, 16, 8, 5, false);
        Bytes block(chain, 0x5A);
        RefPtr<CImage> image = new CImage(EPF_R8G8B8A8, 16, 8, block.data(), chain, 4, false, true);
        RefPtr<VectorWriteFile> file = new VectorWriteFile;
        createImageWriterPVR()->writeImage(file.get(), image.get());
        out.push_back({"j.pvr", file->data, createImageLoaderPVR()});
    }
    return out;
}

// The driver the textures are made with while a test runs. Each test makes its own, so that no
// driver (and its tweak page) outlives the test.
texturetest::TextureDriver* textureDriver = nullptr;

class ScopedTextureDriver {
public:
    ScopedTextureDriver() : driver_(new texturetest::TextureDriver()) { textureDriver = driver_.get(); }
    ~ScopedTextureDriver() { textureDriver = nullptr; }

private:
    RefPtr<texturetest::TextureDriver> driver_;
};

// Loads the file's data into a texture of the description (kept small enough for a test);
// true when the loader filled it.
bool loadIntoTexture(IImageLoader& loader, IReadFile* file, const STextureDesc& desc) {
    texturetest::TextureDriver* driver = textureDriver;
    if (!driver) return false;
    if (uint64_t(desc.Width) * desc.Height * desc.Depth > (1u << 20)) return false;
    RefPtr<ITexture> texture = driver->createTexture("fuzz", desc);
    if (!texture) return false;
    const bool loaded = loader.loadData(file, texture.get(), desc);
    if (loaded && texture->getClientData()) {
        uint32_t sum = 0;
        for (uint32_t i = 0; i < texture->getSize(); ++i) sum += static_cast<uint8_t*>(texture->getClientData())[i];
        volatile uint32_t keep = sum;
        (void)keep;
    }
    return loaded;
}

// Runs every entry of the loader on the bytes; true when loadImage gave an image.
bool exercise(IImageLoader& loader, const Bytes& bytes, const char* name) {
    RefPtr<IReadFile> file = memoryFile(bytes, name);
    loader.isALoadableFileFormat(file.get());
    STextureDesc desc;
    if (loader.readHeader(file.get(), desc)) loadIntoTexture(loader, file.get(), desc);
    RefPtr<CImage> image = loader.loadImage(file.get());
    if (image && image->getData()) {
        // Touch every byte the image claims, so that a wrong size shows. The data and its size
        // are taken once: asked again for every byte, they were most of the fuzz tests' time.
        uint32_t sum = 0;
        const uint8_t* data = static_cast<const uint8_t*>(image->getData());
        const uint32_t size = image->getDataSize();
        for (uint32_t i = 0; i < size; ++i) sum += data[i];
        for (uint32_t level = 1; level <= image->getMipLevelCount(); ++level)
            sum += *static_cast<uint8_t*>(image->getMipLevelData(level));
        volatile uint32_t keep = sum;
        (void)keep;
    }
    return bool(image);
}

} // namespace

TEST(ImageFilesFuzz, TruncatedFilesFailWithALineNamingTheFile) {
    kztest::ScopedEngine engine;
    ScopedTextureDriver driver;
    kztest::TempDir dir;
    const std::vector<Sample> all = samples(dir);
    ASSERT_EQ(all.size(), 10u);
    for (const Sample& s : all) {
        SCOPED_TRACE(s.name);
        ASSERT_GT(s.bytes.size(), 60u);
        STextureDesc full;
        const bool textures = s.loader->loadsTexturesDirectly();
        {
            kztest::ScopedLogger log;
            ASSERT_TRUE(exercise(*s.loader, s.bytes, s.name));
            RefPtr<IReadFile> file = memoryFile(s.bytes, s.name);
            ASSERT_EQ(s.loader->readHeader(file.get(), full), textures);
            if (textures) {
                EXPECT_TRUE(loadIntoTexture(*s.loader, file.get(), full));
            }
        }
        const size_t n = s.bytes.size();
        for (size_t cut : {size_t(0), size_t(1), size_t(10), size_t(20), size_t(53), size_t(60), n / 3, n / 2, n - 40}) {
            if (cut >= n) continue;
            SCOPED_TRACE(cut);
            kztest::ScopedLogger log;
            const Bytes part(s.bytes.begin(), s.bytes.begin() + cut);
            RefPtr<IReadFile> file = memoryFile(part, s.name);
            if (textures && !loadIntoTexture(*s.loader, file.get(), full)) {
                bool named = false;
                for (const auto& line : log->lines())
                    named |= line.text.find(s.name) != std::string::npos || line.hint == s.name;
                EXPECT_TRUE(named) << "texture";
                log->clear();
            }
            RefPtr<CImage> image = s.loader->loadImage(file.get());
            // TGA and DDS footers and trailing chunks may be cut without losing pixels.
            if (image) continue;
            bool named = false;
            for (const auto& line : log->lines())
                named |= line.text.find(s.name) != std::string::npos || line.hint == s.name;
            EXPECT_TRUE(named);
        }
    }
}

TEST(ImageFilesFuzz, MutatedHeadersNeverCrash) {
    kztest::ScopedEngine engine;
    ScopedTextureDriver driver;
    kztest::TempDir dir;
    const std::vector<Sample> all = samples(dir);
    ASSERT_EQ(all.size(), 10u);
    std::mt19937 rng(23);
    const uint32_t specials[] = {0, 1, 0x7FFFFFFF, 0xFFFFFFFF, 0x10000, 0xFFFF, 255, 0x80000000};
    for (const Sample& s : all) {
        SCOPED_TRACE(s.name);
        kztest::ScopedLogger log;
        // Every 32-bit field of the first 128 bytes gets each special value, then random bytes.
        const size_t header = std::min<size_t>(128, s.bytes.size() - 4);
        for (size_t at = 0; at <= header; at += 2) {
            for (uint32_t v : specials) {
                Bytes b = s.bytes;
                putLe32(b, at, v);
                exercise(*s.loader, b, s.name);
            }
        }
        for (int round = 0; round < 300; ++round) {
            Bytes b = s.bytes;
            const int flips = 1 + int(rng() % 4);
            for (int i = 0; i < flips; ++i) b[rng() % std::min<size_t>(b.size(), 160)] = uint8_t(rng());
            if (rng() % 3 == 0) b.resize(rng() % b.size());
            exercise(*s.loader, b, s.name);
        }
    }
}
