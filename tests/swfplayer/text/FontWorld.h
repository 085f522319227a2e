#pragma once
// A player context with the FreeType provider (a 256 x 128 atlas unless asked otherwise) over
// a memory render handler and the DejaVu font host, and a player of that context; movies made
// by tools/movie_file.py are read into definitions of that player.
#include "swfplayer/host/PlayerContext.h"
#include "swfplayer/host/SwfPlayer.h"
#include "swfplayer/movie/MovieDefImpl.h"
#include "swfplayer/movie/TagLoaders.h"
#include "swfplayer/script/Globals.h"
#include "swfplayer/text/BitmapFont.h"
#include "swfplayer/text/FontDefinition.h"
#include "swfplayer/text/FreeTypeGlyphProvider.h"
#include "swfplayer/text/GlyphTextureCache.h"

#include "TextTestKit.h"

#include <memory>

namespace texttest {

struct FontWorld {
    // The bitmap-font provider gets an RGBA atlas of bitmapWidth x bitmapHeight when both are
    // at least 1.
    explicit FontWorld(int32_t atlasWidth = 256, int32_t atlasHeight = 128, float scale = 1.0f,
                       int32_t bitmapWidth = 0, int32_t bitmapHeight = 0) {
        swfplayer::PlayerContext::resetForTests();
        swfplayer::PlayerInitRecord record;
        record.hostInterface = &host;
        record.glyphTextureWidth = atlasWidth;
        record.glyphTextureHeight = atlasHeight;
        record.glyphScale = scale;
        record.bitmapGlyphCacheWidth = bitmapWidth;
        record.bitmapGlyphCacheHeight = bitmapHeight;
        context = swfplayer::PlayerContext::getOrCreate(record);
        player = new swfplayer::SwfPlayer(context);
        swfplayer::registerTagLoaders();
    }
    ~FontWorld() {
        definitions.clear();
        player.reset();
        swfplayer::PlayerContext::resetForTests();
    }
    swfplayer::FreeTypeGlyphProvider* provider() const { return context->getFontGlyphProvider(); }
    swfplayer::BitmapFontProvider* bitmaps() const { return context->getBitmapFontProvider(); }

    // The definition read from a movie of the given tags (JSON text of movie_file.py).
    swfplayer::MovieDefImpl* read(const std::string& tags) {
        sources.emplace_back(new swftest::MemorySource(swftest::writeMovie(R"({"tags": [)" + tags + "]}")));
        swfplayer::SwfPtr<swfplayer::MovieDefImpl> d(new swfplayer::MovieDefImpl(player.get(), 0, 0));
        d->read(sources.back()->open());
        definitions.push_back(d);
        return d.get();
    }

    MemoryRenderHandler handler;
    FontHost host;
    swfplayer::PlayerContext* context = nullptr;
    swfplayer::SwfPtr<swfplayer::SwfPlayer> player;
    std::vector<std::unique_ptr<swftest::MemorySource>> sources;
    std::vector<swfplayer::SwfPtr<swfplayer::MovieDefImpl>> definitions;
};

// A square outline of the given side (twips), filled with style 1.
inline std::string squareGlyph(int side) {
    return R"([{"move": [0, 0], "fill1": 1}, {"edge": [)" + std::to_string(side) + R"(, 0]}, {"edge": [0, )" +
           std::to_string(side) + R"(]}, {"edge": [-)" + std::to_string(side) + R"(, 0]}, {"edge": [0, -)" +
           std::to_string(side) + "]}]";
}

} // namespace texttest
