/*
 * Lets movies share resources by name. Export looks up each id among what the definition already
 * holds, so the tags defining those resources must have been read before it. Import gets the other
 * movie through the player's definition cache, which may read that file and run its tags in turn,
 * and then files the named resources under local ids. Exported bitmaps also pass through
 * replaceExportedBitmap, where the host may supply the picture.
 */
#include "swfplayer/movie/AssetTags.h"

#include "swfplayer/base/FlashHostInterface.h"
#include "swfplayer/base/SwfLog.h"
#include "swfplayer/base/SwfString.h"
#include "swfplayer/host/PlayerContext.h"
#include "swfplayer/host/SwfPlayer.h"
#include "swfplayer/movie/BitmapCharacter.h"
#include "swfplayer/movie/MovieDefinition.h"
#include "swfplayer/movie/SoundSample.h"
#include "swfplayer/movie/SwfStream.h"
#include "swfplayer/movie/TagLoaders.h"
#include "swfplayer/text/FontDefinition.h"

#include "quarra/video/ITexture.h"

namespace swfplayer {

namespace {

// A movie that imports from itself, or two that import from each other, would load without
// end: a source is not cached before it has been read. Imports nest this deep at most.
constexpr int kMaxImportDepth = 8;
// Counted per thread because it measures one call stack: importAssetsLoader calls loadDefinition,
// whose read may meet another import tag.
thread_local int importDepth = 0;

// The destructor lowers the count on every way out, so an import that fails does not use up depth
// for later ones.
struct ImportScope {
    ImportScope() { ++importDepth; }
    ~ImportScope() { --importDepth; }
    ImportScope(const ImportScope&) = delete;
    ImportScope& operator=(const ImportScope&) = delete;
};

} // namespace

void exportAssetsLoader(SwfStream* in, int, MovieDefinitionSub* definition) {
    const int count = in->readU16();
    // The count is only a claim: the loop also ends when the tag's bytes run out.
    for (int i = 0; i < count && tagHasMore(in); ++i) {
        const int id = in->readU16();
        SwfString name;
        in->readString(&name);
        // A font and a character may share an id: the font is what a name of it means.
        if (FontDefinition* font = definition->getFont(id)) {
            definition->exportResource(name, font);
        } else if (CharacterDefinition* character = definition->getCharacterDef(id)) {
            definition->exportResource(name, character);
        } else if (BitmapCharacter* bitmap = definition->getBitmapCharacter(id)) {
            definition->exportResource(name, bitmap);
            // Changes the bitmap's own info, so uses by id show the host's image as well as uses
            // by name.
            replaceExportedBitmap(name, bitmap);
        } else if (SoundSample* sound = definition->getSoundSample(id)) {
            definition->exportResource(name, sound);
        } else {
            swf_log("export error: don't know how to export resource '%s'\n", name.c_str());
        }
    }
}

void importAssetsLoader(SwfStream* in, int, MovieDefinitionSub* definition) {
    SwfString url;
    in->readString(&url);
    const int count = in->readU16();
    SwfPlayer* player = definition->getPlayer();
    // Depths 0 to 7 pass, so eight imports can be open at once and a ninth inside them is refused.
    if (importDepth >= kMaxImportDepth) {
        swf_log("can't import movie from url %s: imports nest too deep\n", url.c_str());
        return;
    }
    ImportScope scope;
    MovieDefinitionSub* source = player ? player->loadDefinition(url.c_str()) : nullptr;
    // The url is tried as written first. With the base directory "movies/", a failed "shared.swf"
    // is tried again as "movies/shared.swf".
    if (!source && player && !player->getBaseDirectory().empty()) {
        // Plain concatenation: the base directory carries its own separator.
        SwfString path(player->getBaseDirectory());
        path.append(url);
        source = player->loadDefinition(path.c_str());
    }
    if (!source) {
        swf_log("can't import movie from url %s\n", url.c_str());
        return;
    }
    // The pointer is borrowed from the cache; this reference keeps the source alive while its
    // resources are handed over.
    SwfPtr<MovieDefinitionSub> keep(source);
    for (int i = 0; i < count && tagHasMore(in); ++i) {
        const int id = in->readU16();
        SwfString name;
        in->readString(&name);
        // Recorded before the lookup, so a name the source does not export is still listed as an
        // import.
        definition->addImport(url, id, name);
        CharacterDefinition* resource = dynamic_cast<CharacterDefinition*>(source->getExportedResource(name));
        if (!resource) continue;
        if (resource->isA(DEF_FONT))
            definition->addFont(id, static_cast<FontDefinition*>(resource));
        else if (resource->isA(DEF_CHARACTER))
            definition->addCharacter(id, resource);
    }
}

void replaceExportedBitmap(const SwfString& name, BitmapCharacter* bitmap) {
    BitmapInfo* info = bitmap ? bitmap->getBitmapInfo() : nullptr;
    FlashHostInterface* host = PlayerContext::getHostInterface();
    if (!info || !host) return;
    ImageSize size;
    size.width = info->getLogicalWidth();
    size.height = info->getLogicalHeight();
    // The host may overwrite size, so the movie's own dimensions are saved and put back as the
    // logical size: a larger host image does not change the layout.
    const int32_t width = size.width, height = size.height;
    quarra::ITexture* texture = host->loadImage(name.c_str(), &size);
    if (!texture) return;
    info->setLogicalSize(width, height);
    info->setTexture(texture);
    // A 200 x 100 image in a 256 x 128 texture gets scales of 0.78125 both ways. An empty texture
    // skips the division and leaves the scales alone.
    const float textureWidth = float(texture->getWidth()), textureHeight = float(texture->getHeight());
    if (textureWidth > 0 && textureHeight > 0)
        info->setTextureScales(float(size.width) / textureWidth, float(size.height) / textureHeight);
    // The host handed over one reference; the handle keeps its own.
    texture->drop();
}

} // namespace swfplayer
