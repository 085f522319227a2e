// STAND-IN for the game's host interface of the movie player: see the header.
#include "Game/Flash/GameFlashHostInterface.h"

#include "Core/Application.h"

#include "kzf/console/Console.h"
#include "kzf/io/FileFlags.h"
#include "kzf/io/FileStream.h"
#include "quarra/video/CTextureManager.h"
#include "quarra/video/ITexture.h"

#include <cstdio>
#include <cstring>
#include <string>

GameFlashHostInterface* GameFlashHostInterface::GetInstance() {
    static GameFlashHostInterface instance;
    return &instance;
}

bool GameFlashHostInterface::findFontFile(const swfplayer::FontFileRequest& request,
                                          swfplayer::FontFileResult* result) {
    if (result) result->path = request.bold ? kBoldFontPath : kFontPath;
    return true;
}

quarra::ITexture* GameFlashHostInterface::loadImage(const char* path, swfplayer::ImageSize* size) {
    quarra::CTextureManager* textures = Application::GetTextureManager();
    if (!path || !textures) return nullptr;
    quarra::RefPtr<quarra::ITexture> texture = textures->getTexture(path);
    if (!texture) return nullptr;
    if (size) {
        size->width = int32_t(texture->getWidth());
        size->height = int32_t(texture->getHeight());
    }
    textures_.push_back(texture);
    // One reference for the caller.
    return texture.release();
}

kzf::FileStream* GameFlashHostInterface::openFile(const char* path, const char* /*mode*/) {
    if (!path) return nullptr;
    std::string name = path;
    const size_t n = name.size();
    if (n >= 4 && name.compare(n - 4, 4, ".swf") == 0) name.replace(n - 4, 4, ".abc");
    auto* stream = new kzf::FileStream;
    if (!stream->Open(name.c_str(), kzf::kFileRead | kzf::kFileLocationData)) {
        delete stream;
        return nullptr;
    }
    return stream;
}

void GameFlashHostInterface::log(int, const char* text, void*) {
    kzf::Println("%s", text ? text : "");
    // A movie's traces are how one follows it as it plays (and how a tap shows in a log that
    // a file or a pipe takes): they go out at once, not when the buffer fills.
    std::fflush(stdout);
}
