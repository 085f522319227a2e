#pragma once
// Helpers of the text tests: a render handler whose bitmap handles keep their pixels in memory
// (so atlases can be read back), and a host that maps font names to the DejaVu files of
// fonts-dejavu-core, counting its look-ups.
#include "swfplayer/base/SwfImage.h"
#include "swfplayer/swf/BitmapInfo.h"
#include "swfplayer/swf/RenderHandler.h"

#include "SwfTestKit.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace texttest {

class MemoryBitmap : public swfplayer::BitmapInfo {
public:
    MemoryBitmap(int32_t kind, int32_t width, int32_t height, int32_t bytesPerPixel)
        : BitmapInfo(kind, width, height), bytesPerPixel(bytesPerPixel),
          pixels(size_t(width) * size_t(height) * size_t(bytesPerPixel), 0xCD) {}
    void setUpdatable() override { updatable = true; }
    void* lock() override {
        ++locks;
        locked = true;
        return pixels.data();
    }
    void unlock() override {
        ++unlocks;
        locked = false;
    }
    uint8_t at(int32_t x, int32_t y, int32_t channel = 0) const {
        return pixels[(size_t(y) * size_t(width_) + size_t(x)) * size_t(bytesPerPixel) + size_t(channel)];
    }

    int32_t bytesPerPixel;
    std::vector<uint8_t> pixels;
    bool updatable = false;
    bool locked = false;
    int locks = 0;
    int unlocks = 0;
};

// Installed for the process while it lives.
class MemoryRenderHandler : public swfplayer::RenderHandler {
public:
    MemoryRenderHandler() : previous_(swfplayer::swf_get_render_handler()) { swfplayer::swf_set_render_handler(this); }
    ~MemoryRenderHandler() override { swfplayer::swf_set_render_handler(previous_); }

    swfplayer::BitmapInfo* createBitmapInfo(const swfplayer::BitmapInfoDesc& desc) override {
        using swfplayer::BitmapInfoDesc;
        if (desc.kind == BitmapInfoDesc::Alpha) {
            auto* b = new MemoryBitmap(desc.kind, desc.textureWidth, desc.textureHeight, 1);
            if (desc.alphaData) std::memcpy(b->pixels.data(), desc.alphaData, b->pixels.size());
            return b;
        }
        if (desc.kind == BitmapInfoDesc::Rgba && desc.rgbaImage) {
            const swfplayer::SwfImageRgba* image = desc.rgbaImage;
            auto* b = new MemoryBitmap(desc.kind, image->width, image->height, 4);
            for (int32_t y = 0; y < image->height; ++y) {
                std::memcpy(b->pixels.data() + size_t(y) * size_t(image->width) * 4,
                            image->data + int64_t(y) * image->pitch, size_t(image->width) * 4);
            }
            return b;
        }
        return nullptr;
    }
    void flush() override { ++flushes; }

    int flushes = 0;

private:
    swfplayer::RenderHandler* previous_;
};

inline const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const char* kDejaVuSansBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// Maps "DejaVu Sans" (bold: the bold file) and any name added to fonts; every look-up is kept
// as name + "B" / "I" as the request's bytes say.
class FontHost : public swftest::RecordingHost {
public:
    bool findFontFile(const swfplayer::FontFileRequest& request, swfplayer::FontFileResult* result) override {
        std::string key = request.name.c_str();
        lookups.push_back(key + (request.bold ? "B" : "") + (request.italic ? "I" : ""));
        auto it = fonts.find(key);
        std::string path;
        auto turn = answers.find(key);
        if (turn != answers.end() && !turn->second.empty()) {
            path = turn->second.front();
            if (turn->second.size() > 1) turn->second.erase(turn->second.begin());
        } else if (it != fonts.end()) {
            path = it->second;
        } else if (key == "DejaVu Sans") {
            path = request.bold ? kDejaVuSansBold : kDejaVuSans;
        } else {
            return false;
        }
        result->path = path.c_str();
        result->loadIntoMemory = loadIntoMemory ? 1 : 0;
        return true;
    }

    std::map<std::string, std::string> fonts;
    // Paths given in turn to the look-ups of a name (the last one stays): the bitmap-font
    // provider asks before FreeType, so the first can be a ".fnt" and the next a font file.
    std::map<std::string, std::vector<std::string>> answers;
    std::vector<std::string> lookups;
    bool loadIntoMemory = true;
};

} // namespace texttest
