/*
 * Replaces a display character with a movie or image loaded from a URL, or removes it when the URL
 * is empty. loadMovie finds the target, builds the full path and chooses the loader by file
 * ending; a movie then replaces the target through its definition, an image through a new bitmap
 * character in the parent's display list. A null result covers both removal and failure, so
 * callers cannot tell them apart.
 */
#include "swfplayer/host/MovieLoading.h"

#include "swfplayer/base/FlashHostInterface.h"
#include "swfplayer/base/SwfLog.h"
#include "swfplayer/display/DisplayCharacter.h"
#include "swfplayer/host/PlayerContext.h"
#include "swfplayer/host/SwfPlayer.h"
#include "swfplayer/movie/BitmapCharacter.h"
#include "swfplayer/movie/MovieDefinition.h"
#include "swfplayer/script/ASEnvironment.h"
#include "swfplayer/script/ASObject.h"
#include "swfplayer/swf/BitmapInfo.h"
#include "swfplayer/swf/RenderHandler.h"

#include "quarra/video/CTextureManager.h"
#include "quarra/video/ITexture.h"
#include "quarra/video/IVideoDriver.h"

#include <cctype>
#include <cstring>

namespace swfplayer {

namespace {

// The suffix must be given in lower case, since only the text is lowered. A text no longer than
// the suffix fails, so a bare ".swf" is not a movie, and a null text of length 0 is never read.
bool endsWithNoCase(const char* text, size_t length, const char* suffix) {
    const size_t n = std::strlen(suffix);
    if (length <= n) return false;
    for (size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(text[length - n + i])) != suffix[i]) return false;
    }
    return true;
}

// The image at the path as an engine texture carrying one reference for the caller: the host's
// own loader first, else the engine's texture manager of the context's video driver.
quarra::ITexture* loadTexture(SwfPlayer* player, const char* path) {
    ImageSize size;
    if (FlashHostInterface* host = swf_get_host_interface()) {
        if (quarra::ITexture* texture = host->loadImage(path, &size)) return texture;
    }
    PlayerContext* context = player ? player->getContext() : nullptr;
    quarra::IVideoDriver* driver = context ? context->getVideoDriver() : nullptr;
    quarra::CTextureManager* textures = driver ? driver->getTextureManager() : nullptr;
    if (!textures) return nullptr;
    // release() hands the reference over to the caller, who must drop it.
    return textures->getTexture(path).release();
}

DisplayCharacter* loadImage(SwfPlayer* player, DisplayCharacter* target, const char* path) {
    DisplayCharacter* parent = target->getParent();
    // The swap is made in the parent's display list, so a character without a parent cannot be
    // replaced.
    if (!parent) {
        swf_log("character can't replace _root\n");
        return nullptr;
    }
    if (!player) return nullptr;
    SwfPtr<DisplayCharacter> holdParent(parent);
    quarra::ITexture* texture = loadTexture(player, path);
    if (!texture) return nullptr;
    SwfPtr<BitmapInfo> info;
    if (RenderHandler* handler = swf_get_render_handler()) {
        BitmapInfoDesc desc;
        handler->describeTexture(texture, &desc);
        info = handler->createBitmapInfo(desc);
    }
    // Drops the reference from loadTexture, but only after the bitmap info has been made from the
    // texture. It also runs when there is no render handler.
    texture->drop();
    if (!info) return nullptr;
    SwfPtr<BitmapCharacter> definition(new BitmapCharacter(player, info.get()));
    SwfPtr<DisplayCharacter> character(player->createGenericCharacter(definition.get(), parent, 0));
    if (!character) return nullptr;
    character->setParent(parent);
    // The new character takes the name, depth, ratio and clip depth of the old one, so it sits in
    // the same layer and answers to the same name.
    parent->replaceDisplayObjectWith(character.get(), &target->name(), target->depth, nullptr, nullptr, nullptr,
                                     target->ratio, target->clipDepth);
    return character.get();
}

} // namespace

// Only the ending counts: "A.SWF" is a movie, but "a.swf?x=1", "a.png" and null are all URL_IMAGE.
int32_t classifyUrl(const char* url) {
    const size_t length = url ? std::strlen(url) : 0;
    if (endsWithNoCase(url, length, ".swf")) return URL_MOVIE;
    if (endsWithNoCase(url, length, ".jpg")) return URL_JPEG;
    return URL_IMAGE;
}

// Paths such as "/ui/a.swf" or "C:a.swf" are kept as they are. Others are joined without a
// separator, so the base must bring its own: "ui/" and "a.swf" give "ui/a.swf".
SwfString makeFullPath(const SwfString& base, const char* url) {
    if (!url) url = "";
    if (url[0] == '/' || (url[0] != '\0' && url[1] == ':')) return SwfString(url);
    SwfString path(base);
    path.append(url);
    return path;
}

ASObject* resolveTargetFromEnvironment(ASEnvironment* environment, const ASValue& targetValue) {
    return environment ? environment->findTargetFromValue(targetValue) : nullptr;
}

DisplayCharacter* loadMovie(ASEnvironment* environment, const char* url, const ASValue& targetValue) {
    // A null environment gives null here, which is why the environment can be used below without
    // another test.
    ASObject* found = resolveTargetFromEnvironment(environment, targetValue);
    if (!found || !found->isA(CLASS_DISPLAY_CHARACTER)) return nullptr;
    SwfPtr<DisplayCharacter> target(static_cast<DisplayCharacter*>(found));
    if (!url || !*url) {
        if (DisplayCharacter* parent = target->getParent()) {
            SwfPtr<DisplayCharacter> holdParent(parent);
            parent->removeChild(target.get());
        } else {
            // The top clip has no parent to be removed from, so it is emptied instead.
            target->clearDisplayList();
        }
        return nullptr;
    }
    SwfPlayer* player = environment->getPlayer();
    const SwfString path = makeFullPath(player ? player->getBaseDirectory() : SwfString(), url);
    switch (classifyUrl(url)) {
    // JPEG files are turned down with a log line, and the target stays as it was.
    case URL_JPEG:
        swf_log("swfplayer is not linked to jpeglib -- can't load jpeg image data!\n");
        return nullptr;
    case URL_MOVIE: {
        if (!player) return nullptr;
        CharacterDefinition* definition = player->loadDefinition(path.c_str());
        if (!definition) return nullptr;
        // Keeps the definition alive while the target is being replaced.
        SwfPtr<CharacterDefinition> hold(definition);
        return target->replaceWithMovie(definition);
    }
    default:
        return loadImage(player, target.get(), path.c_str());
    }
}

} // namespace swfplayer
