/*
 * Reads embedded fonts out of SWF font tags and answers glyph, metric and kerning queries about
 * them. The loaders at the end take the font id off the stream first: a define tag creates and
 * registers a font, and the info and align-zone tags look that font up and extend it, so they need
 * the define tag loaded before them. Queries try the embedded code table first and then the device
 * providers of the owning player's context. Those providers are looked up on each call, so a font
 * whose player is gone still answers from its embedded data.
 */
#include "swfplayer/text/FontDefinition.h"

#include "swfplayer/base/SwfLog.h"
#include "swfplayer/host/PlayerContext.h"
#include "swfplayer/host/SwfPlayer.h"
#include "swfplayer/movie/MovieDefinition.h"
#include "swfplayer/movie/SwfStream.h"
#include "swfplayer/movie/TagLoaders.h"
#include "swfplayer/shape/ShapeDefinition.h"
#include "swfplayer/swf/BitmapInfo.h"
#include "swfplayer/text/BitmapFont.h"
#include "swfplayer/text/FreeTypeGlyphProvider.h"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace swfplayer {

namespace {

// The FreeType provider of the font's player, or null once the player is gone.
FreeTypeGlyphProvider* deviceProvider(const FontDefinition& font) {
    SwfPlayer* player = font.getPlayer();
    PlayerContext* context = player ? player->getContext() : nullptr;
    return context ? context->getFontGlyphProvider() : nullptr;
}

// The bitmap-font provider of the font's player, or null.
BitmapFontProvider* bitmapProvider(const FontDefinition& font) {
    SwfPlayer* player = font.getPlayer();
    PlayerContext* context = player ? player->getContext() : nullptr;
    return context ? context->getBitmapFontProvider() : nullptr;
}

} // namespace

// The name is what the device providers are asked for until a tag or copyStyleFrom replaces it.
// DefineFont (10) carries no name, so such a font keeps this one unless an info tag follows.
FontDefinition::FontDefinition(SwfPlayer* player) : CharacterDefinition(player), name("Times New Roman") {}

FontDefinition::~FontDefinition() = default;

// A code's place in the table is its glyph index: the codes 65, 66 map 65 to glyph 0 and 66 to
// glyph 1. A table cut short by the tag's end leaves the remaining glyphs without a code.
void FontDefinition::readCodeTable(SwfStream* in, int32_t count, bool wide) {
    for (int32_t i = 0; i < count && tagHasMore(in); ++i) {
        if (wide) {
            codeTable.set(in->readU16(), uint16_t(i));
        } else {
            // Narrow codes are added without a look-up: of a repeated code the later glyph is
            // the one found.
            codeTable.add(uint16_t(in->readU8()), uint16_t(i));
        }
    }
}

// DefineFont holds just an offset table and outlines; the two later tags add flags, a name, a code
// table, metrics and kerning. An early return keeps whatever was read up to that point, so a
// damaged font is still usable in part.
void FontDefinition::readDefineFont(SwfStream* in, int tagCode, MovieDefinitionSub* definition) {
    if (tagCode != 10 && tagCode != 48 && tagCode != 75) return;
    definingMovie = definition;
    // When outlines are skipped the glyph array is still sized, with null slots, because the glyph
    // count and the code table depend on it.
    const bool skipGlyphs = definition && definition->skipsFontGlyphs() != 0;
    const int32_t tagEnd = in->getTagEndPosition();
    SwfPlayer* player = getPlayer();

    // Outlines lie one after another, so together they read at most the tag's bytes once. A
    // shape reads on to the tag's end, though: offsets that point again and again into one
    // long outline would read it again each time. Glyphs at one offset share one outline (the
    // stream left where that read ended), and once the reads pass the tag's size the font is
    // malformed and the remaining glyphs get no outline.
    SwfHash<int32_t, int32_t> readAt;   // offset to the glyph whose outline was read there
    SwfArray<int32_t> readEnd;          // per glyph, where its outline's read ended
    // With 1000 bytes left, a first outline of 600 leaves 400; another read of 500 brings the
    // budget to -100, and that glyph and the ones after it stay empty.
    int64_t budget = int64_t(tagEnd) - in->getPosition();
    auto readOutline = [&](int32_t glyph, int64_t position, int shapeTag) {
        // An outline that starts outside the tag is not read.
        if (position < 0 || position >= tagEnd || budget < 0) return;
        int32_t first = 0;
        if (readAt.get(int32_t(position), &first)) {
            glyphs[glyph] = glyphs[first];
            readEnd[glyph] = readEnd[first];
            // Moving the stream matters when the last glyph is a repeat: the check against the
            // code table's start, after the loop, looks at the stream position.
            in->setPosition(readEnd[first]);
            return;
        }
        in->setPosition(int32_t(position));
        SwfPtr<ShapeDefinition> shape(new ShapeDefinition(player));
        if (!shape) return;
        shape->read(in, shapeTag, false, definition);
        readEnd[glyph] = in->getPosition();
        budget -= readEnd[glyph] - position;
        if (budget < 0) {
            swf_log("define_font_loader: glyph outlines overlap; glyphs from %d on have none\n", glyph);
            return;
        }
        glyphs[glyph] = shape;
        readAt.set(int32_t(position), glyph);
    };

    if (tagCode == 10) {
        const int32_t start = in->getPosition();
        const int32_t first = in->readU16();
        // This tag has no count field. The first offset runs from the table's start to the first
        // outline, so it equals the table's size: 6 means three 2-byte entries. That entry is
        // already consumed, which is why the loop below starts at 1.
        int32_t count = first / 2;
        // The offset table lies inside the tag.
        if (int64_t(count) * 2 > int64_t(tagEnd) - start) count = (tagEnd - start) / 2;
        SwfArray<int32_t> offsets;
        if (!offsets.resize(count) || !glyphs.resize(count)) return;
        if (count > 0) offsets[0] = first;
        for (int32_t i = 1; i < count; ++i) offsets[i] = in->readU16();
        // The glyph array has its size by now, so a later info tag can read the right number of
        // codes even though no outline is loaded.
        if (skipGlyphs || !readEnd.resize(count)) return;
        for (int32_t i = 0; i < count; ++i) readOutline(i, int64_t(start) + offsets[i], 2);
        return;
    }

    // The order of these reads is the tag's layout; moving one would change the meaning of those
    // after it.
    const bool hasLayout = in->readBool();
    shiftJis = in->readBool() ? 1 : 0;
    smallText = in->readBool() ? 1 : 0;
    ansi = in->readBool() ? 1 : 0;
    const bool wideOffsets = in->readBool();
    wideCodes = in->readBool() ? 1 : 0;
    italic = in->readBool() ? 1 : 0;
    bold = in->readBool() ? 1 : 0;
    in->readU8();   // language
    in->readStringWithLength(&name);

    const int32_t count = in->readU16();
    const int32_t start = in->getPosition();
    const int32_t offsetSize = wideOffsets ? 4 : 2;
    // One more entry than there are glyphs, as the code table's offset follows in the same width:
    // 100 glyphs with wide offsets need 101 * 4 = 404 bytes.
    if (int64_t(count + 1) * offsetSize > int64_t(tagEnd) - start) {
        swf_log("define_font_loader: %d glyph offsets do not fit the tag\n", count);
        return;
    }
    // 64-bit entries keep a large unsigned 32-bit offset from turning negative or wrapping when
    // start is added, so the range test in readOutline sees its true value.
    SwfArray<int64_t> offsets;
    if (!offsets.resize(count) || !glyphs.resize(count)) return;
    for (int32_t i = 0; i < count; ++i) offsets[i] = wideOffsets ? int64_t(in->readU32()) : int64_t(in->readU16());
    const int64_t codeTableOffset = wideOffsets ? int64_t(in->readU32()) : int64_t(in->readU16());
    // A stream position, which hides the member of the same name in this method; readCodeTable
    // fills the member.
    const int64_t codeTable = start + codeTableOffset;

    if (skipGlyphs) {
        if (codeTable >= tagEnd) return;
        in->setPosition(int32_t(codeTable));
    } else {
        if (!readEnd.resize(count)) return;
        for (int32_t i = 0; i < count; ++i) readOutline(i, start + offsets[i], 22);
        // Outlines that do not end where the code table begins leave the rest unread.
        if (budget < 0 || in->getPosition() != codeTable) return;
    }

    readCodeTable(in, count, wideCodes != 0);
    if (!hasLayout) return;
    ascent = float(in->readS16());
    descent = float(in->readS16());
    leading = float(in->readS16());
    if (!advances.resize(count)) return;
    for (int32_t i = 0; i < count && tagHasMore(in); ++i) advances[i] = float(in->readS16());
    // The bounds are dropped, but they have to be parsed to bring the stream to the kerning table
    // behind them.
    for (int32_t i = 0; i < count && tagHasMore(in); ++i) {
        SwfRect bounds;
        bounds.read(in);
    }
    if (!tagHasMore(in)) return;
    const int32_t kerningCount = in->readU16();
    for (int32_t i = 0; i < kerningCount && tagHasMore(in); ++i) {
        const uint32_t code1 = wideCodes ? in->readU16() : in->readU8();
        const uint32_t code2 = wideCodes ? in->readU16() : in->readU8();
        const int16_t adjustment = in->readS16();
        // The first code goes in the low half, as getKerning expects: the pair 65, 86 gets the key
        // 65 + 86 * 65536 = 5636161.
        kerning.set(code1 | code2 << 16, float(adjustment));
    }
}

// Replaces the name and style flags and fills the code table, one code for each glyph the define
// tag made. Flags of 5 (binary 101), for example, set italic and wideCodes and clear the rest.
void FontDefinition::readFontInfo(SwfStream* in, int tagCode) {
    in->readStringWithLength(&name);
    const uint8_t flags = in->readU8();
    smallText = (flags >> 5) & 1;
    shiftJis = (flags >> 4) & 1;
    ansi = (flags >> 3) & 1;
    italic = (flags >> 2) & 1;
    bold = (flags >> 1) & 1;
    wideCodes = flags & 1;
    // Left unread, this byte would be taken for the start of the first code.
    if (tagCode == 62) in->readU8();   // language
    readCodeTable(in, glyphs.size(), wideCodes != 0);
}

// Sizing the array is enough to make hasAlignZones true for a font with glyphs, which also
// switches the units getGlyph reports. Glyphs the tag's data does not reach keep an empty zone
// list.
void FontDefinition::readAlignZones(SwfStream* in) {
    csmTableHint = uint8_t(in->readUInt(2));
    in->readUInt(6);
    if (!alignZones.resize(glyphs.size())) return;
    for (int32_t i = 0; i < alignZones.size() && tagHasMore(in); ++i) {
        const int32_t zoneCount = in->readU8();
        for (int32_t j = 0; j < zoneCount && tagHasMore(in); ++j) {
            AlignZoneData zone;
            zone.coordinate = in->readHalfFloat();
            zone.range = in->readHalfFloat();
            alignZones[i].data.pushBack(zone);
        }
        in->readU8();   // reserved bits and the X and Y mask bits
    }
}

// For an embedded glyph just glyphIndex and advance are written, so texture, deviceFont and kind
// keep what the caller left there. The entry's code and pixelSize fields are not filled on either
// path.
int FontDefinition::getGlyph(GlyphEntry* entry, uint16_t code, int32_t pixelSize) {
    if (!entry) return 0;
    entry->glyphIndex = -1;
    entry->advance = 512.0f;
    uint16_t index = 0;
    if (codeTable.get(code, &index)) {
        entry->glyphIndex = int16_t(index);
        // Without layout data the default of 512, half of a 1024-unit em, stands; for a font with
        // alignment zones the same half em is 512 * 20 = 10240.
        if (index < advances.size()) {
            entry->advance = advances[index];
        } else if (hasAlignZones()) {
            entry->advance = 10240.0f;
        }
        return 1;
    }
    // Device glyphs come from the providers of the owning player's context: a bitmap font of
    // the name and style first, then FreeType.
    BitmapInfo* texture = nullptr;
    if (BitmapFontProvider* bitmaps = bitmapProvider(*this)) {
        entry->kind = 0;
        BitmapFont* font = bitmaps->getFont(name, bold != 0, italic != 0);
        entry->deviceFont = font;
        if (font) {
            texture = font->getGlyph(code, pixelSize, entry->rect, &entry->advance);
            entry->texture = texture;
        }
    }
    if (!texture) {
        FreeTypeGlyphProvider* provider = deviceProvider(*this);
        if (!provider) return 0;
        entry->kind = 0;
        // A null face needs no test here, since the provider's getGlyph returns null for it.
        FontFace* face = provider->getFace(name, bold != 0, italic != 0);
        texture = provider->getGlyph(code, face, pixelSize, entry->rect, &entry->advance);
        entry->texture = texture;
        entry->deviceFont = face;
        if (!texture) return 0;
    }
    // FreeType advances arrive in 1/1024 em, so 512 becomes 10240 here. Embedded advances returned
    // above are already in the font's own units.
    if (hasAlignZones()) entry->advance *= 20.0f;
    return 1;
}

// Null both for an index out of range, such as the -1 of a device glyph, and for a slot whose
// outline was not read.
ShapeDefinition* FontDefinition::getGlyphShape(int32_t index) const {
    if (index < 0 || index >= glyphs.size()) return nullptr;
    return glyphs[index].get();
}

// The order of the pair counts: 65, 86 and 86, 65 are separate entries.
float FontDefinition::getKerning(uint16_t code1, uint16_t code2) const {
    float adjustment = 0;
    if (!kerning.get(uint32_t(code1) | uint32_t(code2) << 16, &adjustment)) return 0;
    return adjustment;
}

// Asks the providers in the same order as getDeviceUnitsPerEm, so height and em size describe the
// same font and can be divided by one another.
float FontDefinition::getDeviceLineHeight() {
    if (BitmapFontProvider* bitmaps = bitmapProvider(*this)) {
        if (BitmapFont* font = bitmaps->getFont(name, bold != 0, italic != 0)) return font->getLineHeight() * 20.0f;
    }
    FreeTypeGlyphProvider* provider = deviceProvider(*this);
    FontFace* face = provider ? provider->getFace(name, bold != 0, italic != 0) : nullptr;
    if (!face || !face->face) return 0;
    // FreeType's descender is normally negative, so subtracting adds it: 1900 and -500 give 2400
    // font units.
    return float(face->face->ascender - face->face->descender);
}

float FontDefinition::getDeviceUnitsPerEm() {
    if (BitmapFontProvider* bitmaps = bitmapProvider(*this)) {
        if (bitmaps->getFont(name, bold != 0, italic != 0)) return 1024.0f;
    }
    FreeTypeGlyphProvider* provider = deviceProvider(*this);
    FontFace* face = provider ? provider->getFace(name, bold != 0, italic != 0) : nullptr;
    // One rather than zero, so that a caller can still divide by the result.
    if (!face || !face->face) return 1.0f;
    return float(face->face->units_per_EM);
}

// Glyphs, code table, advances, kerning and zones stay behind, so a new font styled this way finds
// its characters through the device providers.
void FontDefinition::copyStyleFrom(const FontDefinition& other) {
    name = other.name;
    smallText = other.smallText;
    shiftJis = other.shiftJis;
    ansi = other.ansi;
    italic = other.italic;
    bold = other.bold;
    wideCodes = other.wideCodes;
    ascent = other.ascent;
    descent = other.descent;
    leading = other.leading;
    csmTableHint = other.csmTableHint;
}

void defineFontLoader(SwfStream* in, int tagCode, MovieDefinitionSub* definition) {
    const int id = in->readU16();
    SwfPtr<FontDefinition> font(new FontDefinition(definition->getPlayer()));
    if (!font) return;
    // The font is registered even if its body was cut short, so later tags with this id still find
    // it.
    font->readDefineFont(in, tagCode, definition);
    definition->addFont(id, font.get());
}

void defineFontInfoLoader(SwfStream* in, int tagCode, MovieDefinitionSub* definition) {
    const int id = in->readU16();
    FontDefinition* font = definition->getFont(id);
    if (!font) {
        swf_log("define_font_info_loader: can't find font w/ id %d\n", id);
        return;
    }
    font->readFontInfo(in, tagCode);
}

// The tag code is unused because one layout is read here.
void defineFontAlignZonesLoader(SwfStream* in, int, MovieDefinitionSub* definition) {
    const int id = in->readU16();
    FontDefinition* font = definition->getFont(id);
    if (!font) {
        swf_log("define_font_alignzones: can't find font w/ id %d\n", id);
        return;
    }
    font->readAlignZones(in);
}

} // namespace swfplayer
