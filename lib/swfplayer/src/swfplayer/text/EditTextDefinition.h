#pragma once
// What a DefineEditText tag (or a script's createTextField) describes of a text field: its box,
// flags, font, size, colour, layout and initial text, and the variable its text is bound to.
// The flags belong to the definition, so a script that changes one on a field changes it for
// every field of that definition.
#include "swfplayer/base/SwfGeometry.h"
#include "swfplayer/base/SwfRefCounted.h"
#include "swfplayer/base/SwfString.h"
#include "swfplayer/movie/CharacterDefinition.h"
#include "swfplayer/text/FontDefinition.h"
#include "swfplayer/text/StaticTextDefinition.h"

#include <cstdint>

namespace swfplayer {

class MovieDefinitionSub;

class EditTextDefinition : public CharacterDefinition {
public:
    enum Align : int32_t { ALIGN_LEFT = 0, ALIGN_RIGHT = 1, ALIGN_CENTER = 2, ALIGN_JUSTIFY = 3 };

    // A definition a movie's tag fills (fonts are looked up in the movie).
    EditTextDefinition(SwfPlayer* player, MovieDefinitionSub* movie);
    // A script's field of width x height pixels with a font of its own ("Times New Roman").
    EditTextDefinition(SwfPlayer* player, float width, float height);
    ~EditTextDefinition() override;

    void getBound(SwfRect* out) override;
    // Resolves the font on first use (logged while the movie has none), then makes the field.
    DisplayCharacter* createCharacterInstance(DisplayCharacter* parent, int32_t id) override;
    void readCsmTextSettings(SwfStream* in, int tagCode) override;

    // The body of DefineEditText after the character id.
    void read(SwfStream* in);

    // The plain text of the first run of HTML-marked text: what lies between the '>' before
    // the first "</" and that "</"; any other text as it is.
    static void reduceInitialText(const SwfString& text, SwfString* out);

    SwfWeakPtr<MovieDefinitionSub> movieDefinition;
    SwfRect bounds;
    SwfString variableName;
    uint8_t wordWrap = 0;
    uint8_t multiline = 0;
    uint8_t password = 0;
    uint8_t readOnly = 0;
    uint8_t autoSize = 0;
    uint8_t noSelect = 0;
    uint8_t border = 0;
    uint8_t html = 0;
    uint8_t useOutlines = 0;
    int32_t fontId = -1;
    SwfPtr<FontDefinition> font;
    float fontHeight = 240.0f;
    SwfColor textColor{0, 0, 0, 255};
    int32_t maxLength = 0;
    int32_t align = ALIGN_LEFT;
    float leftMargin = 0;
    float rightMargin = 0;
    float indent = 0;
    float leading = 0;
    SwfString initialText;
    CsmTextSettings csmSettings;
};

// The DefineEditText loader (code 37).
void defineEditTextLoader(SwfStream* in, int tagCode, MovieDefinitionSub* definition);

} // namespace swfplayer
