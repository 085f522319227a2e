#pragma once
// STAND-IN: the game's side of the movie player's host interface as the test movie state needs
// it: movie files from the game's data with ".swf" read as ".abc", the player's messages on the
// console, external images through the texture manager (kept until released), and every font
// name mapped to the bundled DejaVu Sans (its bold file for bold requests). The menu bridge
// replaces it.
#include "swfplayer/base/FlashHostInterface.h"

#include "quarra/core/IRefCounted.h"
#include "quarra/video/ITexture.h"

#include <vector>

class GameFlashHostInterface : public swfplayer::FlashHostInterface {
public:
    // The font every name maps to, and the one bold requests get.
    static constexpr const char* kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    static constexpr const char* kBoldFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

    static GameFlashHostInterface* GetInstance();

    bool findFontFile(const swfplayer::FontFileRequest& request, swfplayer::FontFileResult* result) override;
    quarra::ITexture* loadImage(const char* path, swfplayer::ImageSize* size) override;
    kzf::FileStream* openFile(const char* path, const char* mode) override;
    void log(int level, const char* text, void* reserved) override;

    // The textures loadImage kept, and letting go of them.
    size_t GetTextureCount() const { return textures_.size(); }
    void ReleaseTextures() { textures_.clear(); }

private:
    std::vector<quarra::RefPtr<quarra::ITexture>> textures_;
};
