/*
 * Gives the host's hooks defaults that find nothing and log nothing, so a host overrides just what
 * it offers, and keeps the process-wide host pointer, which is stored without taking ownership.
 */
#include "swfplayer/base/FlashHostInterface.h"

namespace swfplayer {

namespace {
FlashHostInterface* g_host = nullptr;
} // namespace

bool FlashHostInterface::findFontFile(const FontFileRequest&, FontFileResult*) {
    return false;
}

quarra::ITexture* FlashHostInterface::loadImage(const char*, ImageSize*) {
    return nullptr;
}

kzf::FileStream* FlashHostInterface::openFile(const char*, const char*) {
    return nullptr;
}

void FlashHostInterface::log(int, const char*, void*) {}

FlashHostInterface* swf_get_host_interface() {
    return g_host;
}

void swf_set_host_interface(FlashHostInterface* host) {
    g_host = host;
}

} // namespace swfplayer
