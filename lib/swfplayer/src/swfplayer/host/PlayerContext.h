#pragma once
// The one context of the process's movie players: created by the first getOrCreate, which also
// fixes the process-wide host interface and builds the standard member tables. It keeps the
// list of live players and the glyph providers all movies share.
#include "swfplayer/base/SwfArray.h"
#include "swfplayer/base/SwfRefCounted.h"

#include <cstdint>

namespace quarra {
class IVideoDriver;
class IRenderTarget;
class ITexture;
} // namespace quarra

namespace swfplayer {

class FlashHostInterface;
class FontDefinition;
class FreeTypeGlyphProvider;
class BitmapFontProvider;
class SwfPlayer;
struct FilterRecord;

// What the game passes to the first getOrCreate.
struct PlayerInitRecord {
    quarra::IVideoDriver* videoDriver = nullptr;
    // Optional render targets and their textures (the game leaves all four empty).
    quarra::IRenderTarget* renderTargetA = nullptr;
    quarra::ITexture* renderTextureA = nullptr;
    quarra::IRenderTarget* renderTargetB = nullptr;
    quarra::ITexture* renderTextureB = nullptr;
    FlashHostInterface* hostInterface = nullptr;
    // The glyph atlas of the font provider.
    int32_t glyphTextureWidth = 0;
    int32_t glyphTextureHeight = 0;
    // The bitmap-font provider gets an atlas only when both are at least 1.
    int32_t bitmapGlyphCacheWidth = 0;
    int32_t bitmapGlyphCacheHeight = 0;
    float glyphScale = 1.0f;
};

class PlayerContext : public SwfRefCounted {
public:
    // The context, made by the first call from its record; later calls ignore theirs.
    static PlayerContext* getOrCreate(const PlayerInitRecord& record);
    // The context, or null before the first getOrCreate.
    static PlayerContext* get();
    // The process-wide host interface, or null.
    static FlashHostInterface* getHostInterface();
    // Forget every cached glyph image of both providers (null: the context).
    static void clearGlyphCaches(PlayerContext* context);
    // Hands the glyphs written into both providers' atlases since the last draw to the engine
    // (the render handler calls it before every draw).
    static void unlockGlyphCaches(PlayerContext* context);
    // After a change of language: every player's text fields emptied, then both providers'
    // fonts and glyph images forgotten (null: the context).
    static void reloadGlyphs(PlayerContext* context);
    // Rasterises the device glyphs of the codes in the font at the pixel size, with the room
    // the filter (drop shadow, blur or glow; null for none) needs, ahead of drawing. Returns
    // the count.
    static int32_t preloadGlyphCodes(PlayerContext* context, const uint16_t* codes, int32_t count, FontDefinition* font,
                                     int32_t pixelSize, const FilterRecord* filter);

    ~PlayerContext() override;

    // Live players in creation order.
    const SwfArray<SwfPlayer*>& players() const { return players_; }
    void addPlayer(SwfPlayer* player);
    // Drops the first entry of the player (later ones move down).
    void removePlayer(SwfPlayer* player);
    quarra::IVideoDriver* getVideoDriver() const { return videoDriver_; }
    FreeTypeGlyphProvider* getFontGlyphProvider() const { return fontGlyphProvider_; }
    BitmapFontProvider* getBitmapFontProvider() const { return bitmapFontProvider_; }

    // Forgets the context and the host interface it installed, so that a test can make its
    // own (no player may be alive).
    static void resetForTests();

private:
    explicit PlayerContext(const PlayerInitRecord& record);

    FreeTypeGlyphProvider* fontGlyphProvider_ = nullptr;
    // Asked for device glyphs before FreeType.
    BitmapFontProvider* bitmapFontProvider_ = nullptr;
    SwfArray<SwfPlayer*> players_;
    quarra::IVideoDriver* videoDriver_ = nullptr;
};

} // namespace swfplayer
