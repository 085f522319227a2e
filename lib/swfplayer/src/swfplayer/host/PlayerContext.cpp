/*
 * Keeps the process's single context behind g_context and routes glyph work to its two providers.
 * getOrCreate installs the host interface and the standard members before it constructs the
 * context, and later calls return that same object. The context owns the providers but only lists
 * the players, which add and remove themselves by pointer. Cache clearing and reloading fall back
 * to g_context when given null, while preloading needs a context passed in.
 */
#include "swfplayer/host/PlayerContext.h"

#include "swfplayer/base/FlashHostInterface.h"
#include "swfplayer/host/FlashMovieHost.h"
#include "swfplayer/host/SwfPlayer.h"
#include "swfplayer/display/CharacterHandle.h"
#include "swfplayer/display/CharacterEffect.h"
#include "swfplayer/script/Globals.h"
#include "swfplayer/swf/BitmapInfo.h"
#include "swfplayer/text/BitmapFont.h"
#include "swfplayer/text/FontDefinition.h"
#include "swfplayer/text/FreeTypeGlyphProvider.h"
#include "swfplayer/text/GlyphTextureCache.h"

namespace swfplayer {

namespace {
// Made once and kept to the end of the process.
PlayerContext* g_context = nullptr;

// A filter radius as one byte of a glyph cell key (whole pixels, at most 255).
uint8_t effectByte(float radius) {
    // Written as a negation so that NaN gives 0 too and never reaches the integer conversion.
    // Fractions are cut: 3.7 gives 3, and 300 gives 255.
    if (!(radius > 0)) return 0;
    return radius >= 255.0f ? 255 : uint8_t(int32_t(radius));
}
} // namespace

PlayerContext* PlayerContext::getOrCreate(const PlayerInitRecord& record) {
    if (g_context) return g_context;
    // Installed before the next two steps, so whatever they run already finds the interface in
    // place.
    swf_set_host_interface(record.hostInterface);
    // The render handler is made here from the record once the player draws through one.
    initStandardMembers();
    g_context = new PlayerContext(record);
    // This reference stands for g_context, a raw pointer that counts nothing itself; resetForTests
    // gives it back.
    g_context->addRef();
    return g_context;
}

PlayerContext* PlayerContext::get() {
    return g_context;
}

FlashHostInterface* PlayerContext::getHostInterface() {
    return swf_get_host_interface();
}

void PlayerContext::resetForTests() {
    if (!g_context) return;
    swf_set_host_interface(nullptr);
    PlayerContext* context = g_context;
    // Cleared before the reference is dropped, so get() already answers null while the destructor
    // runs.
    g_context = nullptr;
    context->dropRef();
}

PlayerContext::PlayerContext(const PlayerInitRecord& record)
    : fontGlyphProvider_(new FreeTypeGlyphProvider(record.glyphTextureWidth, record.glyphTextureHeight,
                                                   record.glyphScale)),
      bitmapFontProvider_(new BitmapFontProvider(record.bitmapGlyphCacheWidth, record.bitmapGlyphCacheHeight)),
      videoDriver_(record.videoDriver) {}

PlayerContext::~PlayerContext() {
    // Both providers are owned through raw pointers and end here; the players in the list are not
    // deleted.
    delete fontGlyphProvider_;
    delete bitmapFontProvider_;
    players_.clear();
}

void PlayerContext::addPlayer(SwfPlayer* player) {
    // No check for duplicates: a player added twice stands twice and needs two removals.
    if (player) players_.pushBack(player);
}

void PlayerContext::removePlayer(SwfPlayer* player) {
    for (int32_t i = 0; i < players_.size(); ++i) {
        if (players_[i] != player) continue;
        players_.removeAt(i);
        return;
    }
}

void PlayerContext::clearGlyphCaches(PlayerContext* context) {
    if (!context) context = g_context;
    if (!context) return;
    if (context->fontGlyphProvider_) context->fontGlyphProvider_->clear();
    if (context->bitmapFontProvider_) context->bitmapFontProvider_->clear();
}

void PlayerContext::unlockGlyphCaches(PlayerContext* context) {
    GlyphTextureCache::unlockGlyphCaches(context);
}

void PlayerContext::reloadGlyphs(PlayerContext* context) {
    if (!context) context = g_context;
    if (!context) return;
    // Every text field is emptied (and its bound variable with it): the movies' language
    // handlers fill them again with the glyphs of the new fonts.
    const SwfArray<SwfPlayer*> players = context->players_;
    // The walk uses a copy, so a list that changes while texts are being set does not shift the
    // entries under the loop.
    for (SwfPlayer* player : players) {
        FlashMovieHost* host = player ? player->getHost() : nullptr;
        if (!host) continue;
        SwfArray<CharacterHandle> all;
        host->collectCharacters(&all, host->getRootHandle(), nullptr, FlashMovieHost::COLLECT_ALL);
        for (CharacterHandle& handle : all) {
            // Handles are collected first and resolved one by one, because emptying one field can
            // make a later character disappear; such a handle resolves to null and is skipped.
            DisplayCharacter* character = handle.resolve();
            if (character && character->isA(CLASS_EDIT_TEXT)) handle.setText(ASValue(""));
        }
    }
    // Forgetting the faces forgets their glyph images too.
    if (FreeTypeGlyphProvider* fonts = context->fontGlyphProvider_) fonts->emptyFaces();
    if (BitmapFontProvider* bitmaps = context->bitmapFontProvider_) bitmaps->emptyFonts();
}

int32_t PlayerContext::preloadGlyphCodes(PlayerContext* context, const uint16_t* codes, int32_t count,
                                         FontDefinition* font, int32_t pixelSize, const FilterRecord* filter) {
    // Null is not replaced by g_context here. The count comes back unchanged even when nothing was
    // rasterised, so it is no measure of success.
    if (!context || !codes || !font) return count;
    GlyphEffect effect;
    if (filter) {
        // Shadow and blur keep a radius per axis, glow only the larger one: 2 by 5.5 gives 5.
        // Other filter types leave the effect at its defaults.
        if (filter->type == FilterRecord::DROP_SHADOW || filter->type == FilterRecord::BLUR) {
            effect.blurX = effectByte(filter->blurX);
            effect.blurY = effectByte(filter->blurY);
        } else if (filter->type == FilterRecord::GLOW) {
            effect.glow = effectByte(filter->blurX > filter->blurY ? filter->blurX : filter->blurY);
        }
    }
    FreeTypeGlyphProvider* fonts = context->fontGlyphProvider_;
    GlyphTextureCache* cache = fonts ? fonts->getCache() : nullptr;
    GlyphTextureCache* bitmapCache = context->bitmapFontProvider_ ? context->bitmapFontProvider_->getCache() : nullptr;
    for (int32_t i = 0; i < count; ++i) {
        GlyphEntry entry;
        if (!font->getGlyph(&entry, codes[i], pixelSize) || !entry.texture || (!cache && !bitmapCache)) continue;
        // The atlas a glyph's texture belongs to tells which provider made it, and with that the
        // real type behind deviceFont; both casts rely on this comparison.
        if (cache && entry.texture.get() == cache->getTexture()) {
            GlyphPixelRect rect;
            // The rectangle is thrown away: the call is made so that the glyph is in the atlas
            // before drawing asks for it.
            fonts->getCachedGlyphRect(codes[i], static_cast<FontFace*>(entry.deviceFont), pixelSize,
                                      effect, &rect);
        } else if (bitmapCache && entry.texture.get() == bitmapCache->getTexture()) {
            GlyphTexelRect rect;
            getBitmapGlyphRect(bitmapCache, codes[i], static_cast<BitmapFont*>(entry.deviceFont), pixelSize, &rect);
        }
    }
    return count;
}

} // namespace swfplayer
