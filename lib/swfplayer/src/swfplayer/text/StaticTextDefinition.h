#pragma once
// Text a movie draws as runs of glyphs of one style each: the static text of DefineText and
// DefineText2, read straight into runs, and the one routine that draws runs for static and edit
// text alike (outline glyphs as filled shapes, device glyphs as textured quads out of the glyph
// atlases, inline images, underlines and a box for a missing glyph).
#include "swfplayer/base/SwfArray.h"
#include "swfplayer/base/SwfGeometry.h"
#include "swfplayer/base/SwfRefCounted.h"
#include "swfplayer/movie/CharacterDefinition.h"
#include "swfplayer/text/FontDefinition.h"

#include <cstdint>

namespace swfplayer {

class DisplayCharacter;
class MovieDefinitionSub;

// One run of glyphs with one style.
struct TextRecord {
    int32_t fontId = -1;
    // Resolved from the font id on first use.
    SwfPtr<FontDefinition> font;
    SwfColor color{255, 255, 255, 255};
    uint8_t underline = 0;
    // Twips.
    float xOffset = 0;
    float yOffset = 0;
    float height = 1.0f;
    uint8_t hasXOffset = 0;
    uint8_t hasYOffset = 0;
    // 0: the run draws without a font (inline images).
    uint8_t hasFont = 1;
    SwfArray<GlyphEntry> glyphs;
};

// Draws the runs for the character: the pen starts at the offset (twips, in the character's
// space) and carries on from run to run. The colour override (null: each run's own) applies to
// device glyphs, underlines and missing-glyph boxes; glow and blur are the radii the device
// glyphs were rasterised with.
void drawTextRecords(DisplayCharacter* character, SwfArray<TextRecord>& runs, MovieDefinitionSub* movie,
                     float offsetX, float offsetY, const SwfColor* colorOverride, uint8_t glow, uint8_t blurX,
                     uint8_t blurY);

// The anti-aliasing settings of a text (CSMTextSettings): kept, not used by static text.
struct CsmTextSettings {
    uint8_t useFlashType = 0;
    uint8_t gridFit = 0;
    float thickness = 0;
    float sharpness = 0;

    // The body after the text id.
    void read(SwfStream* in);
};

class StaticTextDefinition : public CharacterDefinition {
public:
    StaticTextDefinition(SwfPlayer* player, MovieDefinitionSub* movie);
    ~StaticTextDefinition() override;

    void display(DisplayCharacter* character) override;
    void getBound(SwfRect* out) override;
    void readCsmTextSettings(SwfStream* in, int tagCode) override;

    // The body of DefineText (11) or DefineText2 (33) after the character id.
    void read(SwfStream* in, int tagCode);

    // The definition whose dictionary resolves the runs' fonts (it owns this one).
    SwfWeakPtr<MovieDefinitionSub> movieDefinition;
    SwfRect bounds;
    // Read and kept; drawing does not apply it.
    SwfMatrix textMatrix;
    SwfArray<TextRecord> runs;
    CsmTextSettings csmSettings;
};

// Loaders of DefineText and DefineText2, and of CSMTextSettings (74).
void defineTextLoader(SwfStream* in, int tagCode, MovieDefinitionSub* definition);
void csmTextSettingsLoader(SwfStream* in, int tagCode, MovieDefinitionSub* definition);

} // namespace swfplayer
