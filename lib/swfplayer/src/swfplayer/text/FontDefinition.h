#pragma once
// A font a movie defines, or one the edit texts and HTML layout make by name: embedded glyph
// outlines with the code table that maps characters to them and the layout metrics, and,
// for characters without an outline, the device glyphs of a font of the same name and style.
#include "swfplayer/base/SwfArray.h"
#include "swfplayer/base/SwfHash.h"
#include "swfplayer/base/SwfString.h"
#include "swfplayer/movie/CharacterDefinition.h"

#include <cstdint>

namespace swfplayer {

class BitmapInfo;
class MovieDefinitionSub;
class ShapeDefinition;

// One glyph of a text record, as getGlyph fills it.
struct GlyphEntry {
    float advance = 512.0f;
    // The device glyph's texture; null for an outline glyph.
    SwfPtr<BitmapInfo> texture;
    // Left offset and u extent (fractions of the cell width), top offset and v extent.
    float rect[4] = {};
    // The bitmap font or FontFace that drew the glyph; null for outline glyphs.
    void* deviceFont = nullptr;
    uint16_t pixelSize = 0;
    // -1 when the font has no outline for the code.
    int16_t glyphIndex = -1;
    uint16_t code = 0;
    // 0 glyphs; the edit-text layout uses 2 for inline images.
    uint8_t kind = 0;
};

struct AlignZoneData {
    float coordinate = 0;
    float range = 0;
};
struct AlignZone {
    SwfArray<AlignZoneData> data;
};

class FontDefinition : public CharacterDefinition {
public:
    explicit FontDefinition(SwfPlayer* player);
    ~FontDefinition() override;
    bool isA(int32_t classId) const override { return classId == DEF_FONT || CharacterDefinition::isA(classId); }

    // The body of DefineFont (10), DefineFont2 (48) or DefineFont3 (75) after the font id; any
    // other code reads nothing.
    void readDefineFont(SwfStream* in, int tagCode, MovieDefinitionSub* definition);
    // The body of DefineFontInfo (13) or DefineFontInfo2 (62) after the font id.
    void readFontInfo(SwfStream* in, int tagCode);
    // The body of DefineFontAlignZones after the font id.
    void readAlignZones(SwfStream* in);

    // 1 when the entry describes a drawable glyph or an advance; 0 when no source has the
    // character (the entry then keeps advance 512 and index -1).
    int getGlyph(GlyphEntry* entry, uint16_t code, int32_t pixelSize);
    ShapeDefinition* getGlyphShape(int32_t index) const;
    int32_t getGlyphCount() const { return glyphs.size(); }
    // The pair's adjustment in font units; 0 when absent.
    float getKerning(uint16_t code1, uint16_t code2) const;
    // The device font's line height and em size (0 and 1.0 when there is none, or when the
    // owning player is gone).
    float getDeviceLineHeight();
    float getDeviceUnitsPerEm();
    // Name, style flags, layout metrics and the CSM hint of another font.
    void copyStyleFrom(const FontDefinition& other);
    // Fonts with alignment zones measure outlines and advances in 1/20480 em.
    bool hasAlignZones() const { return !alignZones.empty(); }

    SwfArray<SwfPtr<ShapeDefinition>> glyphs;
    SwfString name;
    SwfWeakPtr<MovieDefinitionSub> definingMovie;
    uint8_t smallText = 0;
    uint8_t shiftJis = 0;
    uint8_t ansi = 1;
    uint8_t italic = 0;
    uint8_t bold = 0;
    uint8_t wideCodes = 0;
    SwfHash<uint16_t, uint16_t> codeTable;
    float ascent = 0;
    float descent = 0;
    float leading = 0;
    SwfArray<float> advances;
    // (code 1 | code 2 << 16) to the adjustment.
    SwfHash<uint32_t, float> kerning;
    uint8_t csmTableHint = 0;
    SwfArray<AlignZone> alignZones;

private:
    void readCodeTable(SwfStream* in, int32_t count, bool wide);
};

// Loaders of the font tags: DefineFont, DefineFont2 and DefineFont3; DefineFontInfo and
// DefineFontInfo2; DefineFontAlignZones.
void defineFontLoader(SwfStream* in, int tagCode, MovieDefinitionSub* definition);
void defineFontInfoLoader(SwfStream* in, int tagCode, MovieDefinitionSub* definition);
void defineFontAlignZonesLoader(SwfStream* in, int tagCode, MovieDefinitionSub* definition);

} // namespace swfplayer
