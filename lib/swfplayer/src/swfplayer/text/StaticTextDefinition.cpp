/*
 * Reads text tags into runs of glyph entries and draws such runs glyph by glyph. defineTextLoader
 * builds a definition, has read fill its runs and registers it under its id, by which
 * csmTextSettingsLoader can find it later. display passes the runs to drawTextRecords, which
 * resolves a run's font and moves a pen by each glyph's advance. A glyph is drawn as an outline
 * box, as the font's vector shape, or as a textured quad taken from its own texture or from one of
 * the two atlases.
 */
#include "swfplayer/text/StaticTextDefinition.h"

#include "swfplayer/base/SwfLog.h"
#include "swfplayer/display/DisplayCharacter.h"
#include "swfplayer/host/PlayerContext.h"
#include "swfplayer/host/SwfPlayer.h"
#include "swfplayer/movie/MovieDefinition.h"
#include "swfplayer/movie/SwfStream.h"
#include "swfplayer/movie/TagLoaders.h"
#include "swfplayer/shape/ShapeDefinition.h"
#include "swfplayer/swf/BitmapInfo.h"
#include "swfplayer/swf/RenderHandler.h"
#include "swfplayer/text/BitmapFont.h"
#include "swfplayer/text/FreeTypeGlyphProvider.h"
#include "swfplayer/text/GlyphTextureCache.h"

#include <cmath>

namespace swfplayer {

namespace {

float finiteOrZero(float v) {
    return std::isfinite(v) ? v : 0.0f;
}

// The outline box drawn for a glyph no source has, in glyph units.
constexpr float kMissingGlyphBox[10] = {32, 32, 480, 32, 480, -656, 32, -656, 32, 32};

// Falls back to PlayerContext::get when the movie, its player or the player's context is null, so
// text without a movie can still find the glyph providers.
PlayerContext* contextOf(MovieDefinitionSub* movie) {
    SwfPlayer* player = movie ? movie->getPlayer() : nullptr;
    PlayerContext* context = player ? player->getContext() : nullptr;
    return context ? context : PlayerContext::get();
}

} // namespace

// The 2, 3 and 3 bits read first fill exactly one byte, so the two floats start on a byte
// boundary. The discarded bits and the final byte are read only to keep the stream in step.
void CsmTextSettings::read(SwfStream* in) {
    useFlashType = in->readUInt(2) != 0 ? 1 : 0;
    gridFit = uint8_t(in->readUInt(3));
    in->readUInt(3);
    thickness = in->readFloat();
    sharpness = in->readFloat();
    in->readU8();
}

StaticTextDefinition::StaticTextDefinition(SwfPlayer* player, MovieDefinitionSub* movie)
    : CharacterDefinition(player), movieDefinition(movie) {}

StaticTextDefinition::~StaticTextDefinition() = default;

void StaticTextDefinition::display(DisplayCharacter* character) {
    if (!character || !character->visible) return;
    drawTextRecords(character, runs, movieDefinition.get(), 0, 0, nullptr, 0, 0, 0);
}

void StaticTextDefinition::getBound(SwfRect* out) {
    if (out) *out = bounds;
}

void StaticTextDefinition::readCsmTextSettings(SwfStream* in, int) {
    csmSettings.read(in);
}

// The style carries over from record to record: font id, colour and height hold until a record
// changes them, while the offsets are set afresh each time. Stopping early keeps the runs already
// stored.
void StaticTextDefinition::read(SwfStream* in, int tagCode) {
    bounds.read(in);
    textMatrix.read(in);
    const int glyphBits = in->readU8();
    const int advanceBits = in->readU8();
    // Fields wider than 32 bits are no glyph indices or advances a reader can hold.
    if (glyphBits > 32 || advanceBits > 32) {
        swf_log("define_text: %d glyph bits and %d advance bits\n", glyphBits, advanceBits);
        return;
    }

    TextRecord style;
    int b = in->readU8();
    while (b != 0) {
        // Flag 0x08 covers both font id and height, but the height follows the colour and offsets
        // in the stream, so it is read further down.
        if (b & 0x08) style.fontId = in->readU16();
        if (b & 0x04) {
            // Tag 33 is DefineText2, whose colours carry alpha.
            if (tagCode == 33) {
                style.color.readRgba(in);
            } else {
                style.color.readRgb(in);
            }
        }
        // A cleared flag tells the drawing code to leave the pen where the last run ended, which
        // differs from an offset of 0.
        style.hasXOffset = (b & 0x01) ? 1 : 0;
        style.xOffset = style.hasXOffset ? float(in->readS16()) : 0.0f;
        style.hasYOffset = (b & 0x02) ? 1 : 0;
        style.yOffset = style.hasYOffset ? float(in->readS16()) : 0.0f;
        if (b & 0x08) style.height = float(in->readU16());

        // Records past the tag's end are not the text's: stop there.
        if (!tagHasMore(in)) break;
        const int count = in->readU8();
        if (count == 0) break;
        TextRecord run;
        run.fontId = style.fontId;
        run.color = style.color;
        run.xOffset = style.xOffset;
        run.yOffset = style.yOffset;
        run.hasXOffset = style.hasXOffset;
        run.hasYOffset = style.hasYOffset;
        run.height = style.height;
        run.hasFont = style.hasFont;
        if (!run.glyphs.resize(count)) return;
        for (int i = 0; i < count; ++i) {
            GlyphEntry& entry = run.glyphs[i];
            // Narrowing to 16 bits turns 0xFFFF into -1, the index drawTextRecords draws as a
            // missing-glyph box.
            entry.glyphIndex = int16_t(in->readUInt(glyphBits));
            entry.advance = float(in->readSInt(advanceBits));
        }
        if (!runs.pushBack(run)) return;
        if (!tagHasMore(in)) break;
        b = in->readU8();
    }
}

// runs is not const because the font found for a run is stored in it, sparing the lookup on the
// next draw. The pen, x and y, works in the text's own space and passes from run to run; m places
// it in the world and g adds the glyph scale.
void drawTextRecords(DisplayCharacter* character, SwfArray<TextRecord>& runs, MovieDefinitionSub* movie,
                     float offsetX, float offsetY, const SwfColor* colorOverride, uint8_t glow, uint8_t blurX,
                     uint8_t blurY) {
    RenderHandler* handler = swf_get_render_handler();
    if (!handler || !character) return;
    SwfMatrix m = character->getWorldMatrix();
    {
        float tx = 0, ty = 0;
        m.transformPoint(offsetX, offsetY, &tx, &ty);
        m.tx = finiteOrZero(tx);
        m.ty = finiteOrZero(ty);
    }
    const SwfCxform& cxform = character->getWorldColorTransform();
    PlayerContext* context = contextOf(movie);
    FreeTypeGlyphProvider* fonts = context ? context->getFontGlyphProvider() : nullptr;
    BitmapFontProvider* bitmaps = context ? context->getBitmapFontProvider() : nullptr;
    GlyphTextureCache* fontCache = fonts ? fonts->getCache() : nullptr;
    GlyphTextureCache* bitmapCache = bitmaps ? bitmaps->getCache() : nullptr;
    const float k = fonts && fonts->getScale() > 0 ? fonts->getScale() : 1.0f;
    DisplayCharacter* parent = character->getParent();
    const float rootScale = parent ? parent->getRootScale() : character->getRootScale();
    const SwfArray<LineStyle> noLines;

    float x = 0, y = 0;
    for (int32_t r = 0; r < runs.size(); ++r) {
        TextRecord& run = runs[r];
        FontDefinition* font = run.font.get();
        if (!font && run.hasFont) {
            font = movie ? movie->getFont(run.fontId) : nullptr;
            if (!font) {
                swf_log("error: text style with undefined font; font_id = %d\n", run.fontId);
                continue;
            }
            run.font = font;
        }
        const bool zones = font && font->hasAlignZones();
        // Glyph units are 1024 to the em, so a height of 256 with k at 1 gives 0.25. FreeType
        // cells are rasterised at k times the size, and dividing by k brings their quads back.
        float s = run.height / (1024.0f * k);
        // Fonts with align zones use glyph units 20 times finer; atlas quads, built in 1024 units,
        // are multiplied by 20 below to cancel this.
        if (zones) s /= 20.0f;
        SwfMatrix g = m;
        g.a = finiteOrZero(m.a * s);
        g.b = finiteOrZero(m.b * s);
        g.c = finiteOrZero(m.c * s);
        g.d = finiteOrZero(m.d * s);
        if (run.hasXOffset) x = run.xOffset;
        if (run.hasYOffset) y = run.yOffset;

        const SwfColor color = cxform.transformColor(colorOverride ? *colorOverride : run.color);
        SwfArray<FillStyle> fills;
        fills.resize(1);
        fills[0].color = run.color;

        for (int32_t i = 0; i < run.glyphs.size(); ++i) {
            GlyphEntry& entry = run.glyphs[i];
            float tx = 0, ty = 0;
            m.transformPoint(x, y, &tx, &ty);
            g.tx = finiteOrZero(tx);
            g.ty = finiteOrZero(ty);
            if (handler->snapToPixels && handler->pixelScale > 0) {
                // Rounds the baseline down to a device pixel, going from twips to pixels and back:
                // with pixelScale 1, 250 becomes 12.5, then 12, then 240.
                g.ty = std::floor(g.ty / 20.0f * handler->pixelScale) / handler->pixelScale * 20.0f;
            }
            BitmapInfo* texture = entry.texture.get();
            if (entry.glyphIndex == -1 && !texture) {
                handler->setMatrix(g);
                handler->setLineColor(color);
                handler->drawLineStrip(kMissingGlyphBox, 5);
                x += entry.advance;
                continue;
            }
            if (run.underline && s != 0) {
                // The line goes through g, which scales by s, so the advance is divided by s
                // first: at 0.25 an advance of 128 becomes 512 units and is drawn 128 long.
                const float line[4] = {0, 60, entry.advance / s, 60};
                handler->setMatrix(g);
                handler->setLineColor(color);
                handler->drawLineStrip(line, 2);
            }
            if (!texture) {
                ShapeDefinition* shape =
                    font && entry.glyphIndex >= 0 ? font->getGlyphShape(entry.glyphIndex) : nullptr;
                if (shape) ShapeDefinition::drawMeshes(shape, g, cxform, rootScale, fills, noLines);
                x += entry.advance;
                continue;
            }

            SwfRect quad, uv;
            if (entry.kind == 2) {
                quad = SwfRect{0, entry.rect[1], -entry.rect[3], 0};
                uv = SwfRect{0, 1, 0, 1};
            } else {
                const float x0 = entry.rect[0], u = entry.rect[1], y0 = entry.rect[2], v = entry.rect[3];
                // Glyphs with an empty image only advance. A pixelSize of 0 must stop here too,
                // since it is a divisor below, and the negated tests also catch NaN.
                if (!(u > 0) || !(v > 0) || entry.pixelSize == 0) {
                    x += entry.advance;
                    continue;
                }
                // base is in fractions of the cell; times w or h it gives pixels, and times f
                // glyph units. With pixelSize 32, f is 32, so half of a 32-pixel cell spans 512
                // units.
                SwfRect base{-x0, u - x0, -y0, v - y0};
                const float f = 1024.0f / float(entry.pixelSize);
                const float textureWidth = float(texture->getWidth());
                const float textureHeight = float(texture->getHeight());
                float w = textureWidth, h = textureHeight;
                SwfRect pixels{0, u * w, 0, v * h};
                const bool inFontAtlas = fontCache && texture == fontCache->getTexture();
                const bool inBitmapAtlas = !inFontAtlas && bitmapCache && texture == bitmapCache->getTexture();
                if (inFontAtlas) {
                    // deviceFont is untyped; the atlas the texture belongs to decides whether it
                    // is a FontFace or, further down, a BitmapFont.
                    FontFace* face = static_cast<FontFace*>(entry.deviceFont);
                    GlyphPixelRect cell;
                    fonts->getCachedGlyphRect(entry.code, face, entry.pixelSize, GlyphEffect{}, &cell);
                    // w and h stay those of the plain cell even with an effect, because u and v
                    // are fractions of it; the padded cell only gives the place to sample from.
                    w = float(cell.right - cell.left);
                    h = float(cell.bottom - cell.top);
                    GlyphPixelRect padded;
                    if (blurX != 0 || blurY != 0) {
                        fonts->getCachedGlyphRect(entry.code, face, entry.pixelSize, GlyphEffect{0, blurX, blurY},
                                                  &padded);
                        // The radius counts on both sides and in raster pixels, hence the 2 and k.
                        // A blurX of 4 with k at 1 adds 8 pixels, which on a 32-pixel cell widens
                        // base.xmax by 0.25.
                        const float px = 2.0f * float(blurX) * k, py = 2.0f * float(blurY) * k;
                        pixels = SwfRect{float(padded.left), float(padded.left) + u * w + px, float(padded.top),
                                         float(padded.top) + v * h + py};
                        if (w > 0) base.xmax += px / w;
                        if (h > 0) base.ymax += py / h;
                    } else if (glow != 0) {
                        fonts->getCachedGlyphRect(entry.code, face, entry.pixelSize, GlyphEffect{glow, 0, 0}, &padded);
                        const float p = 2.0f * float(glow) * k;
                        pixels = SwfRect{float(padded.left), float(padded.left) + u * w + p, float(padded.top),
                                         float(padded.top) + v * h + p};
                        if (w > 0) base.xmax += p / w;
                        if (h > 0) base.ymax += p / h;
                    } else {
                        // Cuts off the unused part of the cell: for 48 to 80 with u at 0.75, the
                        // right edge becomes 80 - 8 = 72.
                        pixels = SwfRect{float(cell.left), float(cell.right) - (1 - u) * w, float(cell.top),
                                         float(cell.bottom) - (1 - v) * h};
                    }
                } else if (inBitmapAtlas) {
                    GlyphTexelRect cell;
                    getBitmapGlyphRect(bitmapCache, entry.code, static_cast<BitmapFont*>(entry.deviceFont),
                                       entry.pixelSize, &cell);
                    w = cell.x1 - cell.x0;
                    h = cell.y1 - cell.y0;
                    pixels = SwfRect{cell.x0, cell.x1 - (1 - u) * w, cell.y0, cell.y1 - (1 - v) * h};
                }
                if (inFontAtlas || inBitmapAtlas) {
                    uv = SwfRect{pixels.xmin / textureWidth, pixels.xmax / textureWidth, pixels.ymin / textureHeight,
                                 pixels.ymax / textureHeight};
                } else {
                    uv = SwfRect{0, u, 0, v};
                }
                const float scale = zones ? 20.0f : 1.0f;
                quad = SwfRect{base.xmin * w * f * scale, base.xmax * w * f * scale, base.ymin * h * f * scale,
                               base.ymax * h * f * scale};
            }
            handler->drawBitmap(g, texture, quad, uv, color);
            // Small device text is drawn a second time at half alpha to firm up its strokes.
            if (k <= 0.75f && glow == 0 && blurX == 0 && blurY == 0) {
                SwfColor half = color;
                half.a = uint8_t(half.a >> 1);
                handler->drawBitmap(g, texture, quad, uv, half);
            }
            x += entry.advance;
        }
    }
}

// The text is registered even when read stopped early, so its id still resolves, to a text with
// the runs stored so far.
void defineTextLoader(SwfStream* in, int tagCode, MovieDefinitionSub* definition) {
    const int id = in->readU16();
    SwfPtr<StaticTextDefinition> text(new StaticTextDefinition(definition->getPlayer(), definition));
    if (!text) return;
    text->read(in, tagCode);
    definition->addCharacter(id, text.get());
}

// The id is looked up among characters already defined, so the text has to be loaded first; an
// unknown id is logged and its settings stay unread.
void csmTextSettingsLoader(SwfStream* in, int tagCode, MovieDefinitionSub* definition) {
    const int id = in->readU16();
    CharacterDefinition* text = definition->getCharacterDef(id);
    if (!text) {
        swf_log("define_font_alignzones: can't find font w/ id %d\n", id);
        return;
    }
    text->readCsmTextSettings(in, tagCode);
}

} // namespace swfplayer
