#pragma once
// What the game gives the player: files, log lines, font files and external images. The game
// installs one interface for the whole process (the player context does, when it is first
// created); without one the player opens no file and logs nothing.
#include "swfplayer/base/SwfString.h"

#include <cstdint>

namespace kzf {
class FileStream;
}
namespace quarra {
class ITexture;
}

namespace swfplayer {

// A font lookup: the name (without style suffix) first, then the style bytes behind it.
struct FontFileRequest {
    SwfString name;
    uint8_t bold = 0;
    uint8_t italic = 0;
};
struct FontFileResult {
    SwfString path;
    uint8_t loadIntoMemory = 1;
};
struct ImageSize {
    int32_t width = 0;
    int32_t height = 0;
};

class FlashHostInterface {
public:
    virtual ~FlashHostInterface() = default;
    // Maps a font name to the font file the glyph providers load.
    virtual bool findFontFile(const FontFileRequest& request, FontFileResult* result);
    // An external image as an engine texture carrying one reference for the caller (null on
    // failure), its size written into size.
    virtual quarra::ITexture* loadImage(const char* path, ImageSize* size);
    // A framework file, or null. The player owns what it gets and deletes it when it closes
    // the file. The player always asks with mode "rb".
    virtual kzf::FileStream* openFile(const char* path, const char* mode);
    // One message of the player (level 1 for its log, 0 for its traces).
    virtual void log(int level, const char* text, void* reserved);
};

// The process-wide interface, or null.
FlashHostInterface* swf_get_host_interface();
void swf_set_host_interface(FlashHostInterface* host);

} // namespace swfplayer
