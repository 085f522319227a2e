/*
 * Reads a text field's description from the movie stream, or builds one from a script's pixel
 * size, and makes display characters from it. The loader takes the id, lets read() consume the
 * rest of the tag and registers the result with the movie. A tag leaves only a font id, because
 * the font is looked up when a field is created; the script constructor brings its own font, so
 * that lookup is skipped.
 */
#include "swfplayer/text/EditTextDefinition.h"

#include "swfplayer/base/SwfLog.h"
#include "swfplayer/host/SwfPlayer.h"
#include "swfplayer/movie/MovieDefinition.h"
#include "swfplayer/movie/SwfStream.h"
#include "swfplayer/movie/TagLoaders.h"

#include <cstring>

namespace swfplayer {

EditTextDefinition::EditTextDefinition(SwfPlayer* player, MovieDefinitionSub* movie)
    : CharacterDefinition(player), movieDefinition(movie) {}

EditTextDefinition::EditTextDefinition(SwfPlayer* player, float width, float height) : CharacterDefinition(player) {
    // There are 20 twips to the pixel: 100 by 20 pixels gives a box of 2000 by 400.
    bounds = SwfRect{0, width * 20.0f, 0, height * 20.0f};
    font = new FontDefinition(player);
}

EditTextDefinition::~EditTextDefinition() = default;

void EditTextDefinition::getBound(SwfRect* out) {
    if (out) *out = bounds;
}

DisplayCharacter* EditTextDefinition::createCharacterInstance(DisplayCharacter* parent, int32_t id) {
    // A font once found is kept, so later fields skip the lookup. Without a movie or a matching
    // font the field is still created, with a null font, and the next creation tries again.
    if (!font) {
        MovieDefinitionSub* movie = movieDefinition.get();
        FontDefinition* found = movie ? movie->getFont(fontId) : nullptr;
        if (found) {
            font = found;
        } else {
            swf_log("error: text style with undefined font; font_id = %d\n", fontId);
        }
    }
    SwfPlayer* player = getPlayer();
    return player ? player->createEditText(this, parent, id) : nullptr;
}

void EditTextDefinition::readCsmTextSettings(SwfStream* in, int) {
    csmSettings.read(in);
}

void EditTextDefinition::reduceInitialText(const SwfString& text, SwfString* out) {
    const char* start = text.c_str();
    // With a bold Hi inside a paragraph, the first closing tag is the bold one and the nearest '>'
    // before it ends the opening bold tag, which leaves Hi.
    const char* close = std::strstr(start, "</");
    const char* open = nullptr;
    if (close) {
        for (const char* p = close; p > start;) {
            --p;
            if (*p == '>') {
                open = p;
                break;
            }
        }
    }
    if (!open) {
        // The caller may pass the same string as source and target, and then there is nothing to
        // copy.
        if (out != &text) *out = text;
        return;
    }
    // The whole run, however long: it is a copy of bytes the tag holds.
    SwfString run(open + 1, int32_t(close - open - 1));
    *out = run;
}

void EditTextDefinition::read(SwfStream* in) {
    bounds.read(in);
    // The flags start on the byte after the rectangle.
    in->align();
    // Sixteen flags make exactly two bytes, so the reads after them start on a byte boundary. A
    // flag nobody keeps must still be read, or the ones after it shift.
    const bool hasText = in->readBool();
    wordWrap = in->readBool() ? 1 : 0;
    multiline = in->readBool() ? 1 : 0;
    password = in->readBool() ? 1 : 0;
    readOnly = in->readBool() ? 1 : 0;
    const bool hasColor = in->readBool();
    const bool hasMaxLength = in->readBool();
    const bool hasFont = in->readBool();
    in->readBool();   // a font class: no name follows
    autoSize = in->readBool() ? 1 : 0;
    const bool hasLayout = in->readBool();
    noSelect = in->readBool() ? 1 : 0;
    border = in->readBool() ? 1 : 0;
    in->readBool();   // was static
    html = in->readBool() ? 1 : 0;
    useOutlines = in->readBool() ? 1 : 0;
    // Each optional block is in the stream only when its flag is set, so the flags decide how many
    // bytes come before the variable name.
    if (hasFont) {
        fontId = in->readU16();
        fontHeight = float(in->readU16());
    }
    if (hasColor) textColor.readRgba(in);
    if (hasMaxLength) maxLength = in->readU16();
    if (hasLayout) {
        align = in->readU8();
        leftMargin = float(in->readU16());
        rightMargin = float(in->readU16());
        indent = float(in->readS16());
        leading = float(in->readS16());
    }
    in->readString(&variableName);
    if (hasText) {
        SwfString text;
        in->readString(&text);
        reduceInitialText(text, &initialText);
    }
}

void defineEditTextLoader(SwfStream* in, int, MovieDefinitionSub* definition) {
    const int id = in->readU16();
    SwfPtr<EditTextDefinition> text(new EditTextDefinition(definition->getPlayer(), definition));
    if (!text) return;
    text->read(in);
    definition->addCharacter(id, text.get());
}

} // namespace swfplayer
