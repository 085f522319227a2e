/*
 * Keeps a text field's string in step with the script variable it may be bound to, and turns that
 * string into positioned glyph runs for drawing. Changes to the text, format or caret end in
 * formatText, which throws the runs away and lays everything out again; display only draws what
 * the last layout left. Layout passes its state between steps in members (lineWidth,
 * laidOutHeight, lineFirstRun, breakRun, breakEntry), so formatText must reset them before any
 * text is laid out. Positions are in twips, 20 to a pixel, while scripts read and write pixels.
 */
#include "swfplayer/text/EditTextCharacter.h"

#include "swfplayer/base/SwfLog.h"
#include "swfplayer/base/SwfUtf8.h"
#include "swfplayer/host/PlayerContext.h"
#include "swfplayer/host/RootMovie.h"
#include "swfplayer/host/SwfPlayer.h"
#include "swfplayer/movie/MovieDefinition.h"
#include "swfplayer/script/ASEnvironment.h"
#include "swfplayer/script/ASFunction.h"
#include "swfplayer/script/EventRecord.h"
#include "swfplayer/script/Globals.h"
#include "swfplayer/script/StandardMembers.h"
#include "swfplayer/swf/BitmapInfo.h"
#include "swfplayer/swf/RenderHandler.h"
#include "swfplayer/text/FreeTypeGlyphProvider.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace swfplayer {

namespace {

// The standard property numbers of the text-field members.
enum TextProperty : int32_t {
    P_TEXT = 22,
    P_HTML_TEXT = 23,
    P_TEXT_WIDTH = 24,
    P_TEXT_HEIGHT = 25,
    P_TEXT_COLOR = 26,
    P_BORDER = 27,
    P_MULTILINE = 28,
    P_WORD_WRAP = 29,
    P_TYPE = 30,
    P_BACKGROUND_COLOR = 31,
};

// Room the layout leaves at the right of a line besides the right margin (twips).
constexpr float kLineSlack = 80.0f;

// Missing-glyph messages written so far in this process.
int32_t g_missingGlyphMessages = 0;

// Script numbers can be NaN or infinite; turning those into 0 keeps them out of the pen position,
// where one bad value would spread to every later glyph.
float finiteOrZero(double v) {
    return std::isfinite(v) ? float(v) : 0.0f;
}

// A colour from 0xRRGGBB, opaque.
SwfColor colorFromNumber(double number) {
    // The step through int64_t matters for negative numbers, since converting a negative double
    // straight to an unsigned type is undefined. With it, -1 becomes 0xFFFFFFFF and gives white;
    // 0xFF8000 gives 255, 128, 0.
    const uint32_t n = uint32_t(int64_t(std::isfinite(number) ? number : 0.0));
    return SwfColor{uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n), 255};
}

// Alpha is dropped, so a colour read back and set again comes out opaque. For example, 255, 128, 0
// gives 16744448.
double numberFromColor(const SwfColor& c) {
    return double((uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | uint32_t(c.b));
}

// The text cut to max characters (none when max is 0 or less).
void cutToLength(const SwfString& text, int32_t max, SwfString* out) {
    if (max > 0 && text.utf8Length() > max) {
        out->utf8Substring(text, 0, max);
    } else {
        *out = text;
    }
}

// Gives the factor from the font's glyph units (1024 to the em) to twips. With size 240 and a
// provider scale of 1 it is 0.234375, so an advance of 512 becomes 120 twips. Fonts with align
// zones have units 20 times finer, hence the extra division. The font's own player context is
// preferred, then the current one; with no provider or a scale not above 0, the scale counts as 1,
// which also avoids dividing by zero.
float glyphScale(FontDefinition* font, int32_t size) {
    PlayerContext* context = nullptr;
    if (SwfPlayer* player = font ? font->getPlayer() : nullptr) context = player->getContext();
    if (!context) context = PlayerContext::get();
    FreeTypeGlyphProvider* fonts = context ? context->getFontGlyphProvider() : nullptr;
    const float k = fonts && fonts->getScale() > 0 ? fonts->getScale() : 1.0f;
    float s = float(size) / (1024.0f * k);
    if (font && font->hasAlignZones()) s /= 20.0f;
    return s;
}

} // namespace

// The reset already lays out the text and exchanges it with the bound variable, so it relies on
// the base class having stored the parent by then.
EditTextCharacter::EditTextCharacter(SwfPlayer* player, DisplayCharacter* parent, EditTextDefinition* definition,
                                     int32_t id)
    : DisplayCharacter(player, parent, id, uint8_t(CLASS_EDIT_TEXT)), definition_(definition) {
    resetFromDefinition();
}

EditTextCharacter::~EditTextCharacter() = default;

// The count is shared by all fields in the process, and layoutText stops logging once it reaches
// kMissingGlyphMessages.
int32_t EditTextCharacter::missingGlyphMessagesWritten() {
    return g_missingGlyphMessages;
}

// --- text and variable ---------------------------------------------------------------------------

bool EditTextCharacter::variableTarget(SwfPtr<ASObject>* target, SwfString* name) {
    // A field without a variable name or without a parent is bound to nothing, and its text lives
    // in text_ alone.
    if (!definition_ || definition_->variableName.empty()) return false;
    DisplayCharacter* parent = getParent();
    if (!parent) return false;
    SwfString path;
    // A name without a path is a member of the parent; a name with one is split, and the path is
    // resolved starting from the parent.
    ASObject* owner = parent;
    if (ASEnvironment::splitPath(definition_->variableName, &path, name)) {
        owner = parent->resolvePath(path.c_str());
    } else {
        *name = definition_->variableName;
    }
    // An unresolved path fails here after name has already been filled in, so callers must go by
    // the return value.
    if (!owner) return false;
    *target = owner;
    return true;
}

// Takes text coming from the variable or the definition. Unlike setText it does not write back to
// the variable, and it always switches the field to plain layout.
void EditTextCharacter::takeText(const SwfString& text) {
    cutToLength(text, definition_ ? definition_->maxLength : 0, &text_);
    html = 0;
    formatText();
}

void EditTextCharacter::resetFromDefinition() {
    hasFocus = 0;
    imagesWidthOnly = 0;
    caretIndex = 0;
    caretX = caretY = 0;
    lineWidth = laidOutHeight = 0;
    lineFirstRun = breakRun = 0;
    breakEntry = -1;
    // Without a definition the format members keep the values they had, and nothing is laid out.
    if (!definition_) return;
    const EditTextDefinition& d = *definition_;
    textColor = d.textColor;
    fontHeight = d.fontHeight;
    font = d.font;
    align = d.align;
    leftMargin = d.leftMargin;
    rightMargin = d.rightMargin;
    indent = d.indent;
    leading = d.leading;
    letterSpacing = 0;
    backgroundColor = SwfColor{255, 255, 255, 255};
    if (!(d.initialText == text_)) takeText(d.initialText);
    // A variable that already holds a value gives the field its text; either way the
    // variable then holds the field's text.
    const SwfString current(toString());
    // The string passed here is already cut, so with a max length of 4 a variable holding "abcdef"
    // is set to "abcd". The text equals text_ at this point, so the call serves to write the
    // variable rather than to lay out again.
    setText(current, false);
    fillStyles.resize(1);
    // Only a bound field has to be advanced each frame, because only its text can change without a
    // call to the field.
    needsAdvance = !d.variableName.empty();
}

// Lays out only when the text differs from the one held, but writes the variable on each call. The
// variable receives the full text, while text_ holds it cut to the max length; toString allows for
// that difference.
void EditTextCharacter::setText(const SwfString& text, bool htmlText) {
    if (!(text == text_)) {
        cutToLength(text, definition_ ? definition_->maxLength : 0, &text_);
        html = htmlText ? 1 : 0;
        formatText();
    }
    SwfPtr<ASObject> target;
    SwfString name;
    if (!variableTarget(&target, &name)) return;
    ASValue value;
    value.setString(text.c_str(), text.length());
    target->setMember(name, value);
}

// Reading the text first pulls in the variable's value, so this call can replace text_ and rebuild
// the runs. The pointer returned points into text_ and must be copied before anything that may
// change the text.
const char* EditTextCharacter::toString() {
    SwfPtr<ASObject> target;
    SwfString name;
    if (variableTarget(&target, &name)) {
        ASValue value;
        // A variable that resolves to this same field is skipped, as the field would otherwise be
        // taking its text from itself.
        if (target->getMember(name, &value) && value.getObject() != this) {
            SwfString scratch;
            const SwfString& current = value.toString(scratch);
            if (!(current == text_)) {
                // A variable longer than the max length differs from the field's text for
                // good; once its cut is the plain text shown, taking it again changes nothing
                // and is not laid out again every frame.
                SwfString cut;
                cutToLength(current, definition_ ? definition_->maxLength : 0, &cut);
                if (!(cut == text_) || html) takeText(cut);
            }
        }
    }
    return text_.c_str();
}

void EditTextCharacter::advance(float) {
    // Called for its side effect: a changed variable is noticed here and laid out before the field
    // is next drawn.
    toString();
    needsAdvance = definition_ && !definition_->variableName.empty();
}

RootMovie* EditTextCharacter::getRootMovie() {
    DisplayCharacter* parent = getParent();
    return parent ? parent->getRootMovie() : nullptr;
}

// --- members -------------------------------------------------------------------------------------

bool EditTextCharacter::getMember(const SwfString& name, ASValue* result) {
    // Callers may pass a null result just to ask whether the member exists; the scratch value lets
    // the cases below write without checking.
    ASValue scratch;
    ASValue* out = result ? result : &scratch;
    switch (getStandardPropertyNumber(name)) {
    case P_TEXT:
    case P_HTML_TEXT: out->setString(toString()); return true;
    // Extents are in twips, so 2400 is reported as 120. The minimum starts at 0 in formatText, so
    // the width is measured from the field's origin, not from the first glyph, unless the text
    // reaches left of it.
    case P_TEXT_WIDTH: out->setNumber((textMaxX - textMinX) / 20.0); return true;
    case P_TEXT_HEIGHT: out->setNumber((textMaxY - textMinY) / 20.0); return true;
    case P_TEXT_COLOR: out->setNumber(numberFromColor(textColor)); return true;
    case P_BORDER: out->setBool(definition_ && definition_->border); return true;
    case P_MULTILINE: out->setBool(definition_ && definition_->multiline); return true;
    case P_WORD_WRAP: out->setBool(definition_ && definition_->wordWrap); return true;
    case P_TYPE: out->setString(definition_ && definition_->readOnly ? "dynamic" : "input"); return true;
    case P_BACKGROUND_COLOR: out->setNumber(numberFromColor(backgroundColor)); return true;
    default: break;
    }
    if (lookupStandardMember(MEMBERS_EDIT_TEXT, name, result)) return true;
    return DisplayCharacter::getMember(name, result);
}

bool EditTextCharacter::setMember(const SwfString& name, const ASValue& value) {
    const int32_t number = getStandardPropertyNumber(name);
    // These flags are stored in the definition, not in the field, so any other field using the
    // same definition sees the new value too. Only this field is laid out again.
    auto setFlag = [&](uint8_t EditTextDefinition::*flag) {
        if (definition_) (*definition_).*flag = value.toBool() ? 1 : 0;
        formatText();
        return true;
    };
    switch (number) {
    case P_TEXT:
    case P_HTML_TEXT: {
        SwfString scratch;
        const SwfString text(value.toString(scratch));
        setText(text, number == P_HTML_TEXT);
        return true;
    }
    case P_TEXT_COLOR:
        // The colour is copied into each run during layout, so changing it takes effect only
        // through formatText.
        textColor = colorFromNumber(value.toNumber());
        formatText();
        return true;
    case P_BORDER: return setFlag(&EditTextDefinition::border);
    case P_MULTILINE: return setFlag(&EditTextDefinition::multiline);
    case P_WORD_WRAP: return setFlag(&EditTextDefinition::wordWrap);
    case P_TYPE:
        // Only a string is accepted, in any letter case; any other value leaves the type as it
        // was. No new layout is needed because the type decides whether events are handled, not
        // where glyphs go.
        if (const SwfString* text = value.getString(); text && definition_) {
            if (text->equalsNoCase("input")) definition_->readOnly = 0;
            else if (text->equalsNoCase("dynamic")) definition_->readOnly = 1;
        }
        return true;
    case P_BACKGROUND_COLOR:
        backgroundColor = colorFromNumber(value.toNumber());
        formatText();
        return true;
    default: break;
    }
    if (name.equalsNoCase("imageWrap")) {
        const SwfString* text = value.getString();
        // Any value other than the exact string "widthOnly" turns the option off.
        imagesWidthOnly = text && text->equals("widthOnly") ? 1 : 0;
        formatText();
        return true;
    }
    if (name.equalsNoCase("leading")) {
        // Scripts give pixels: a leading of 2 is stored as 40 twips.
        leading = finiteOrZero(value.toNumber() * 20.0);
        formatText();
        return true;
    }
    return DisplayCharacter::setMember(name, value);
}

// Copies over just the members the format object has; the others keep the field's current values.
// Everything is gathered first and laid out once at the end.
void EditTextCharacter::applyTextFormat(ASObject* format) {
    if (!format) return;
    // Keeps the format object alive while its members are read.
    SwfPtr<ASObject> hold(format);
    ASValue v;
    struct Twips {
        const char* name;
        float* field;
    };
    const Twips twips[] = {{"leftMargin", &leftMargin}, {"indent", &indent},   {"rightMargin", &rightMargin},
                           {"leading", &leading},       {"letterSpacing", &letterSpacing}, {"size", &fontHeight}};
    for (const Twips& t : twips) {
        // Pixels become twips, so a size of 12 sets fontHeight to 240.
        if (format->getMember(SwfString(t.name), &v)) *t.field = finiteOrZero(v.toNumber() * 20.0);
    }
    if (format->getMember(SwfString("color"), &v)) textColor = colorFromNumber(v.toNumber());
    if (format->getMember(SwfString("align"), &v)) {
        if (const SwfString* a = v.getString()) {
            if (a->equals("left")) align = EditTextDefinition::ALIGN_LEFT;
            else if (a->equals("center")) align = EditTextDefinition::ALIGN_CENTER;
            else if (a->equals("right")) align = EditTextDefinition::ALIGN_RIGHT;
            else if (a->equals("justify")) align = EditTextDefinition::ALIGN_JUSTIFY;
        }
    }
    // Name and style start from the current font, so a format that sets only bold still asks for
    // the same font name.
    SwfString fontName = font ? font->name : SwfString("Times New Roman");
    bool bold = font && font->bold;
    bool italic = font && font->italic;
    if (format->getMember(SwfString("font"), &v)) {
        SwfString scratch;
        fontName = v.toString(scratch);
    }
    if (format->getMember(SwfString("bold"), &v)) bold = v.toBool();
    if (format->getMember(SwfString("italic"), &v)) italic = v.toBool();
    if (format->getMember(SwfString("imageWrapping"), &v)) {
        const SwfString* text = v.getString();
        imagesWidthOnly = text && text->equals("widthOnly") ? 1 : 0;
    }
    // The font is replaced only when there is none yet or its name or style differs; otherwise the
    // current one stays in use.
    const bool changed = !font || bold != (font->bold != 0) || italic != (font->italic != 0) || !(fontName == font->name);
    if (changed) {
        SwfPtr<FontDefinition> chosen;
        // A font exported under the name is preferred; when the name is not found or belongs to
        // something other than a font, a new definition is made to carry the name and style.
        SwfRefCounted* resource = findExportedResource(fontName);
        CharacterDefinition* exported = static_cast<CharacterDefinition*>(resource);
        if (exported && exported->isA(DEF_FONT)) {
            chosen = static_cast<FontDefinition*>(exported);
        } else {
            chosen = new FontDefinition(getPlayer());
        }
        if (chosen) {
            chosen->bold = bold ? 1 : 0;
            chosen->italic = italic ? 1 : 0;
            chosen->name = fontName;
            font = chosen;
        }
    }
    formatText();
}

// --- layout --------------------------------------------------------------------------------------

void EditTextCharacter::alignLine(float penX) {
    // Shifts the finished line's runs by the room left over, given the pen position at its end.
    // For a width of 2000, no right margin and a pen at 1120, the free room is 2000 - 1120 - 80 =
    // 800: right alignment moves the line by 800, centre by 400. Left and justified lines stay
    // put.
    if (!definition_) return;
    const float width = definition_->bounds.xmax - definition_->bounds.xmin;
    const float free = width - rightMargin - penX - kLineSlack;
    float shift = 0;
    if (align == EditTextDefinition::ALIGN_RIGHT) shift = free;
    else if (align == EditTextDefinition::ALIGN_CENTER) shift = free / 2;
    else return;
    // A line can consist of several runs, so the shift starts at the first run of the line and
    // goes to the last one stored.
    for (int32_t r = lineFirstRun; r < runs.size(); ++r)
        if (runs[r].hasXOffset) runs[r].xOffset += shift;
}

// Rebuilds the whole layout from text_ and the format members. Without a font or definition the
// runs stay empty, so nothing of the old text is left to draw.
void EditTextCharacter::formatText() {
    runs.clear();
    lineWidth = 0;
    laidOutHeight = 0;
    lineFirstRun = 0;
    breakRun = 0;
    breakEntry = -1;
    textMinX = textMaxX = textMinY = textMaxY = 0;
    if (!font || !definition_) return;

    if (html) {
        layoutHtml();
    } else {
        TextRunStyle style;
        style.font = font;
        style.size = int32_t(fontHeight);
        style.color = textColor;
        layoutText(text_, style, false);
    }

    const float width = definition_->bounds.xmax - definition_->bounds.xmin;
    // newLine and the wrapping code align a line when they close it, but the last line is still
    // open when layout ends. It is aligned here, together with the caret.
    const float free = width - rightMargin - lineWidth - kLineSlack;
    float shift = 0;
    if (align == EditTextDefinition::ALIGN_RIGHT) shift = free;
    else if (align == EditTextDefinition::ALIGN_CENTER) shift = free / 2;
    if (shift != 0) {
        for (int32_t r = lineFirstRun; r < runs.size(); ++r)
            if (runs[r].hasXOffset) runs[r].xOffset += shift;
        caretX += shift;
    }

    // A single-line field whose text wrapped shows the middle of its lines.
    if (!definition_->multiline && runs.size() >= 2) {
        float maxY = 0;
        for (const TextRecord& run : runs)
            if (run.hasYOffset) maxY = std::max(maxY, run.yOffset);
        // With run height 240, a first baseline at 240 and a last one at 520, dy is 240 - 120 -
        // 260 = -140, moving the baselines to 100 and 380.
        const float dy = runs[0].yOffset - runs[0].height / 2 - maxY / 2;
        for (TextRecord& run : runs)
            if (run.hasYOffset) run.yOffset += dy;
    }
}

// Closes the current line and reuses the run for the next one, keeping its font, colour and
// height. The run must be stored before alignLine, which only moves stored runs, and x must still
// hold the old line's end at that point. lineFirstRun moves on last, since alignLine starts from
// it. A space on the closed line can no longer serve as a wrapping point, so breakEntry is
// cleared.
void EditTextCharacter::newLine(TextRecord* run, float* x, float* y, float lineAdvance, float startX) {
    runs.pushBack(*run);
    alignLine(*x);
    run->glyphs.clear();
    *y += lineAdvance;
    *x = startX;
    run->xOffset = startX;
    run->yOffset = *y;
    breakEntry = -1;
    lineFirstRun = runs.size();
}

// Appends text to whatever is already laid out, continuing the open line, so texts of different
// styles can share a line. Each character is decoded, measured and added to the current run; a run
// is stored when its line ends or the text does.
void EditTextCharacter::layoutText(const SwfString& text, const TextRunStyle& style, bool decodeEntities) {
    FontDefinition* f = style.font.get();
    if (!f || !definition_) return;
    const float size = float(style.size);
    const float s = glyphScale(f, style.size);
    const float unitsPerEm = f->getDeviceUnitsPerEm();
    float lineHeight = unitsPerEm != 0 ? size * f->getDeviceLineHeight() / unitsPerEm : 0.0f;
    // A font without usable line metrics falls back to its size, so lines do not end up on top of
    // each other.
    if (!std::isfinite(lineHeight) || lineHeight == 0) lineHeight = size;
    const float lineAdvance = lineHeight + leading + s * f->leading;
    const float fieldWidth = definition_->bounds.xmax - definition_->bounds.xmin;
    const float limit = fieldWidth - rightMargin - kLineSlack;
    // A negative indent can cancel the left margin but cannot push the line's start below 0.
    const float indentX = std::max(0.0f, leftMargin + indent);

    float baseY = laidOutHeight + size + s * (f->leading - f->descent);
    if (!runs.empty()) {
        const float lastY = runs.back().yOffset;
        // Runs on one line share a baseline. If this text needs a lower one, the trailing runs
        // with the old baseline are moved down to it: with the line at 240 and baseY at 400, they
        // all go to 400. Otherwise this text adopts the line's existing baseline.
        if (baseY > lastY) {
            for (int32_t r = runs.size() - 1; r >= 0 && runs[r].yOffset == lastY; --r) runs[r].yOffset = baseY;
        } else {
            baseY = lastY;
        }
    }

    TextRecord run;
    run.font = style.font;
    run.color = style.color;
    run.underline = style.underline;
    run.height = size;
    run.hasXOffset = run.hasYOffset = run.hasFont = 1;
    // The open line's width from earlier calls is where this text begins.
    float startX = lineWidth + indentX;
    float x = startX;
    float y = baseY;
    run.xOffset = x;
    run.yOffset = y;
    caretX = x;
    caretY = y;
    const int32_t pixelSize = int32_t(size / 20.0f);

    const char* cursor = text.c_str();
    const char* end = cursor + text.length();
    uint32_t previous = 0;
    for (int32_t index = 0; cursor < end; ++index) {
        uint32_t c = swf_utf8_decode_next(&cursor);
        if (c == 0) {
            // A zero byte inside the text: step over it.
            ++cursor;
            continue;
        }
        const uint32_t p = previous;
        // previous keeps the code as decoded, before the replacements below, because both kerning
        // and the CR LF test look at it.
        previous = c;
        x += s * f->getKerning(uint16_t(p), uint16_t(c));
        // A backspace in the text takes back the last glyph's advance, so the next glyph is drawn
        // over it. The entry itself stays in the run, which keeps stored indexes such as
        // breakEntry valid.
        if (c == 8) {
            if (!run.glyphs.empty()) {
                x -= run.glyphs.back().advance;
                run.glyphs.back().advance = 0;
            }
            continue;
        }
        // CR, LF and CR LF each make one line break: the LF of a pair fails this test and is
        // skipped just below.
        if (c == 13 || (c == 10 && p != 13)) {
            newLine(&run, &x, &y, lineAdvance, indentX);
            lineWidth = 0;
            startX = indentX;
            continue;
        }
        if (c == 10) continue;
        float advanceFactor = 1.0f;
        // Both codes are drawn as a space and mark a place to wrap, but 17 takes no width. The
        // indexes point to where this space is about to go: the current run will be stored at
        // runs.size(), and the space becomes its next entry. Code 160 also looks like a space but
        // leaves no wrapping point.
        if (c == 17 || c == 32) {
            if (c == 17) advanceFactor = 0.0f;
            c = 32;
            breakRun = runs.size();
            breakEntry = run.glyphs.size();
        } else if (c == 160) {
            c = 32;
        }
        if (decodeEntities && c == '&') {
            static const struct {
                const char* name;
                uint32_t code;
            } kEntities[] = {{"nbsp;", ' '}, {"amp;", '&'}, {"gt;", '>'}, {"lt;", '<'}};
            // The cursor is already past the '&', so names are compared without it: "&lt;b" yields
            // '<' and continues at 'b'. An unknown name leaves the '&' as plain text. A decoded
            // nbsp becomes a space after the wrapping test above, so the line cannot break there.
            for (const auto& e : kEntities) {
                const size_t n = std::strlen(e.name);
                if (size_t(end - cursor) >= n && std::memcmp(cursor, e.name, n) == 0) {
                    c = e.code;
                    cursor += n;
                    break;
                }
            }
        }

        GlyphEntry entry;
        if (!f->getGlyph(&entry, uint16_t(c), pixelSize)) {
            if (g_missingGlyphMessages < kMissingGlyphMessages) {
                ++g_missingGlyphMessages;
                swf_log("EditTextCharacter::display() -- missing glyph for char %d -- make sure character shapes "
                        "for font %s are being exported into your SWF file!\n",
                        int(c), f->name.c_str());
            }
            // A missing glyph still takes half an em, 120 twips at size 240 and scale 1, so the
            // following text keeps its distance.
            entry.glyphIndex = -1;
            entry.advance = 512.0f;
        }
        // Up to here the advance is in glyph units; from here on it is in twips, like the pen.
        entry.advance = finiteOrZero(double(s) * advanceFactor * (entry.advance + letterSpacing));
        entry.pixelSize = uint16_t(std::clamp(pixelSize, 0, 65535));
        entry.code = uint16_t(c);
        // Added before the fit test, so when the line is full the glyph that did not fit is the
        // last entry of the run; the wrapping code counts on that.
        run.glyphs.pushBack(entry);

        if (x + entry.advance < limit) {
            x += entry.advance;
        } else {
            // Wrap, whatever the word-wrap flag says.
            runs.pushBack(run);
            // This reference points into runs, so nothing may be added to runs until the wrapping
            // below is done with it.
            TextRecord& last = runs.back();
            const int32_t lastIndex = runs.size() - 1;
            TextRecord next;
            next.font = style.font;
            next.color = style.color;
            next.underline = style.underline;
            next.height = size;
            next.hasXOffset = next.hasYOffset = next.hasFont = 1;
            // Wrapped lines start at the left margin without the indent, unlike lines after a line
            // break.
            next.xOffset = leftMargin;
            next.yOffset = y + lineAdvance;
            // penX becomes the end of the old line once entries have left it, as alignLine needs;
            // newX becomes the pen on the new line.
            float penX = x;
            float newX = leftMargin;
            auto move = [&](int32_t from, int32_t to) {
                for (int32_t i = from; i < to; ++i) {
                    const GlyphEntry& moved = last.glyphs[i];
                    // The entry that did not fit never advanced the pen.
                    if (i != last.glyphs.size() - 1) penX -= moved.advance;
                    newX += moved.advance;
                    next.glyphs.pushBack(moved);
                }
            };
            // The last space is in this run: what follows it moves down and the space is dropped.
            // For "ab cd" from x 0 with advances of 120, the 'd' not fitting at 480, penX loses
            // 120 for the space and 120 for 'c', ending at 240, the width of "ab"; newX gains 240
            // for "cd".
            if (breakEntry >= 0 && breakRun == lastIndex && breakEntry < last.glyphs.size()) {
                penX -= last.glyphs[breakEntry].advance;
                move(breakEntry + 1, last.glyphs.size());
                last.glyphs.truncate(breakEntry);
            } else if (breakEntry >= 0 && breakRun < lastIndex) {
                if (breakRun >= 0 && breakRun < runs.size() && breakEntry < runs[breakRun].glyphs.size())
                    penX -= runs[breakRun].glyphs[breakEntry].advance;
                move(0, last.glyphs.size());
                last.glyphs.clear();
            } else {
                // With no space to break at, the word is split and only the glyph that did not fit
                // moves down, so the new line always gets at least one glyph.
                move(last.glyphs.size() - 1, last.glyphs.size());
                last.glyphs.truncate(last.glyphs.size() - 1);
            }
            // Must come before lineFirstRun moves on, or the old line would not be shifted.
            alignLine(penX);
            lineFirstRun = runs.size();
            breakEntry = -1;
            run = next;
            y = next.yOffset;
            x = newX;
            // Width now counts from the new line's start, so the sum at the end covers the last
            // line alone.
            lineWidth = 0;
            startX = leftMargin;
        }
        // The caret follows the pen until the character before it has been placed: in "abc" with
        // caretIndex 2 it ends up after 'b'. With caretIndex 0 it stays at the start.
        if (index < caretIndex) {
            caretX = x;
            caretY = y;
        }
        const float bottom = y + s * f->descent;
        textMinX = std::min(textMinX, x);
        textMaxX = std::max(textMaxX, x);
        textMinY = std::min(textMinY, bottom);
        textMaxY = std::max(textMaxY, bottom);
    }
    caretX += s * f->leading;
    // Moves the caret from the baseline to the top of the line, since display draws it downwards
    // from caretY.
    caretY -= size + s * (f->leading - f->descent);
    // The last run is stored even when it has no glyphs, so empty text still yields one run.
    runs.pushBack(run);
    // Both sums carry over to the next call: the width says where the open line goes on, and the
    // height grows by the lines added here.
    lineWidth += x - startX;
    laidOutHeight += y - baseY;
}

// --- drawing, focus and keys ---------------------------------------------------------------------

DisplayCharacter* EditTextCharacter::findMouseEntity(float x, float y) {
    if (!visible || !definition_) return nullptr;
    // The point is in the parent's space, so it goes through the inverse of the field's matrix
    // before being compared with the bounds. The edges count as inside.
    SwfMatrix inverse;
    inverse.setInverse(*matrix_);
    float lx = 0, ly = 0;
    inverse.transformPoint(x, y, &lx, &ly);
    const SwfRect& b = definition_->bounds;
    return lx >= b.xmin && lx <= b.xmax && ly >= b.ymin && ly <= b.ymax ? this : nullptr;
}

void EditTextCharacter::display() {
    if (!visible) return;
    const SwfMatrix& world = getWorldMatrix();
    getWorldColorTransform();
    RenderHandler* handler = swf_get_render_handler();
    if (!handler || !definition_) return;
    const EditTextDefinition& d = *definition_;
    const SwfRect& b = d.bounds;
    if (d.border) {
        handler->setMatrix(world);
        handler->setFillColor(0, backgroundColor);
        // Corners run top left, top right, bottom left, bottom right, the order a strip of two
        // triangles needs; the outline instead goes round the box and repeats its first point to
        // close it.
        const float box[8] = {b.xmin, b.ymin, b.xmax, b.ymin, b.xmin, b.ymax, b.xmax, b.ymax};
        handler->drawMeshStrip(box, 4);
        handler->setLineColor(SwfColor{0, 0, 0, 255});
        handler->setLineWidth(0);
        const float outline[10] = {b.xmin, b.ymin, b.xmax, b.ymin, b.xmax, b.ymax, b.xmin, b.ymax, b.xmin, b.ymin};
        handler->drawLineStrip(outline, 5);
    }
    // Snapping is only asked for when the field is not rotated or skewed; the 0.001 tolerance
    // absorbs rounding in the combined matrix.
    handler->snapToPixels = d.csmSettings.gridFit != 0 && std::fabs(world.b) < 0.001f && std::fabs(world.c) < 0.001f;

    MovieDefinitionSub* movie = d.movieDefinition.get();
    bool plainText = true;
    const SwfArray<FilterRecord>& filters = effect().filters;
    // Filters are drawn from last to first and the plain text after them, so it lies on top of its
    // shadows and glows.
    for (int32_t i = filters.size() - 1; i >= 0; --i) {
        const FilterRecord& filter = filters[i];
        const int32_t bx = int32_t(finiteOrZero(filter.blurX));
        const int32_t by = int32_t(finiteOrZero(filter.blurY));
        const uint8_t blurX = uint8_t(std::clamp(bx, 0, 255));
        const uint8_t blurY = uint8_t(std::clamp(by, 0, 255));
        // The filter keeps its colour bytes in the reverse order, so red comes from index 2 and
        // blue from index 0.
        SwfColor color{filter.color[2], filter.color[1], filter.color[0], filter.color[3]};
        switch (filter.type) {
        case FilterRecord::DROP_SHADOW: {
            // The shadow moves along the angle by the distance, less the blur radius on each axis.
            // Distance 4, angle 0 and blur 2 give 40 twips across and -40 down.
            const float ox = finiteOrZero((-bx + filter.distance * std::cos(filter.angle)) * 20.0);
            const float oy = finiteOrZero((-by + filter.distance * std::sin(filter.angle)) * 20.0);
            drawTextRecords(this, runs, movie, ox, oy, &color, 0, blurX, blurY);
            break;
        }
        case FilterRecord::BLUR:
            if (bx == 0 && by == 0) break;
            drawTextRecords(this, runs, movie, -bx * 20.0f, -by * 20.0f, nullptr, 0, blurX, blurY);
            // The blurred text stands in for the sharp one, which is then not drawn. A blur of 0
            // by 0 leaves before this, so the plain text remains.
            plainText = false;
            break;
        case FilterRecord::GLOW: {
            // Passes count as tenths of the alpha, capped at 255: alpha 255 with 5 passes gives
            // 127, and with 10 or more stays 255.
            const int32_t alpha = std::min(255, int32_t(double(color.a) * (double(filter.passes) / 10.0)));
            if (alpha <= 0) break;
            color.a = uint8_t(alpha);
            const float radius = finiteOrZero(std::max(filter.blurX, filter.blurY));
            const uint8_t glow = uint8_t(std::clamp(int32_t(radius), 0, 255));
            drawTextRecords(this, runs, movie, -bx * 20.0f, -by * 20.0f, &color, glow, 0, 0);
            break;
        }
        default: break;
        }
    }
    if (plainText && !runs.empty()) drawTextRecords(this, runs, movie, 0, 0, nullptr, 0, 0, 0);
    if (hasFocus) {
        handler->setMatrix(world);
        handler->setLineColor(SwfColor{255, 0, 0, 255});
        handler->setLineWidth(40);
        const float caret[4] = {caretX, caretY, caretX, caretY + fontHeight};
        handler->drawLineStrip(caret, 2);
    }
    runDisplayCallback();
}

void EditTextCharacter::callHandler(const char* name) {
    ASValue method;
    if (!getMember(SwfString(name), &method) || !method.isFunction()) return;
    DisplayCharacter* parent = getParent();
    ASEnvironment* environment = parent ? parent->getEnvironment() : nullptr;
    if (!environment) return;
    // The handler is script and may drop the last other reference to this field, so one is held
    // until the call returns.
    SwfPtr<EditTextCharacter> hold(this);
    const int32_t base = environment->stackSize();
    environment->push(ASValue());
    ASValue thisValue;
    thisValue.setObject(this);
    ASValue result;
    // The handler gets one argument, the empty value pushed above, found at the top of the stack.
    // dropTo then restores the stack to its earlier height whatever the call left there.
    call_function_value(&result, method, environment, thisValue, 1, environment->stackSize() - 1, name);
    environment->dropTo(base);
}

// Only input fields react. Focus events report true; key presses edit the text but report false.
bool EditTextCharacter::callEventHandler(const EventRecord& event) {
    if (!definition_ || definition_->readOnly) return false;
    SwfPtr<EditTextCharacter> hold(this);
    switch (event.id) {
    case EVENT_SET_FOCUS: {
        RootMovie* root = getRootMovie();
        if (root) root->setFocus(this);
        if (hasFocus) return true;
        callHandler("onSetFocus");
        // The root is fetched again because the handler just called may have detached the field.
        // hasFocus is set only after that, and a repeated focus event returns before reaching this
        // point.
        if (RootMovie* r = getRootMovie()) r->keyListeners().add(this);
        hasFocus = 1;
        caretIndex = text_.length();
        formatText();
        return true;
    }
    case EVENT_KILL_FOCUS:
        if (hasFocus) {
            callHandler("onKillFocus");
            hasFocus = 0;
            if (RootMovie* r = getRootMovie()) r->keyListeners().remove(this);
            formatText();
        }
        return true;
    case EVENT_KEY_PRESS: break;
    default: return false;
    }

    const int32_t length = text_.length();
    // The text may have become shorter since the last key, through a script, the variable or the
    // max length cut, so the caret is brought back into range before it is used as an offset.
    caretIndex = std::clamp(caretIndex, 0, length);
    const uint8_t code = event.keyCode;
    // Edits go through setText, so they update the bound variable too and are laid out as plain
    // text.
    auto edited = [&](const SwfString& changed) { setText(changed, false); };
    switch (code) {
    case 8:
        if (caretIndex > 0) {
            SwfString changed(text_.c_str(), caretIndex - 1);
            changed.append(text_.c_str() + caretIndex, length - caretIndex);
            // The caret moves before the edit because the layout inside setText reads caretIndex.
            // From "abc" with the caret at 2, the result is "ac" with the caret at 1.
            --caretIndex;
            edited(changed);
        }
        break;
    case 34:
    case 36:
    case 38:
        caretIndex = 0;
        formatText();
        break;
    case 37:
        caretIndex = std::max(0, caretIndex - 1);
        formatText();
        break;
    case 39:
        caretIndex = caretIndex < length ? caretIndex + 1 : length;
        formatText();
        break;
    case 33:
    case 35:
    case 40:
        caretIndex = length;
        formatText();
        break;
    case 46:
        // Removes what follows the caret, which stays where it is; at the end of the text nothing
        // happens.
        if (caretIndex < length) {
            SwfString changed(text_.c_str(), caretIndex);
            changed.append(text_.c_str() + caretIndex + 1, length - caretIndex - 1);
            edited(changed);
        }
        break;
    default: {
        SwfString changed(text_.c_str(), caretIndex);
        const char byte = char(code);
        changed.append(&byte, 1);
        changed.append(text_.c_str() + caretIndex, length - caretIndex);
        // As above, the caret moves before the layout: adding 'b' at 1 in "ac" gives "abc" with
        // the caret at 2. If the max length cuts the new text, the caret may pass its end until
        // the next key clamps it.
        ++caretIndex;
        edited(changed);
        break;
    }
    }
    return false;
}

void EditTextCharacter::preloadGlyphs() {
    SwfPlayer* player = getPlayer();
    PlayerContext* context = player ? player->getContext() : nullptr;
    if (!context) context = PlayerContext::get();
    if (!context) return;
    const SwfArray<FilterRecord>& filters = effect().filters;
    SwfArray<uint16_t> codes;
    // The loop goes one step past the last filter; that extra pass has a null filter and loads the
    // glyphs of the plain text.
    for (int32_t i = 0; i <= filters.size(); ++i) {
        const FilterRecord* filter = i < filters.size() ? &filters[i] : nullptr;
        for (TextRecord& run : runs) {
            codes.clear();
            // The codes come from the laid-out runs, so only text already formatted is preloaded,
            // with the replacements made during layout included.
            for (const GlyphEntry& entry : run.glyphs) codes.pushBack(entry.code);
            if (codes.empty() || !run.font) continue;
            PlayerContext::preloadGlyphCodes(context, codes.data(), codes.size(), run.font.get(),
                                             int32_t(run.height / 20.0f), filter);
        }
    }
}

void as_global_textfield_ctor(const NativeCallInfo& fn) {
    SwfPlayer* player = fn.environment ? fn.environment->getPlayer() : nullptr;
    if (!player || !fn.result) return;
    // A field made by script has no movie behind it, so it gets a definition of its own. It also
    // starts without a parent, so no variable can be bound at this point.
    SwfPtr<EditTextDefinition> definition(new EditTextDefinition(player, static_cast<MovieDefinitionSub*>(nullptr)));
    if (!definition) return;
    // The pointer keeps the new field alive until the result value has taken it.
    SwfPtr<DisplayCharacter> field(player->createEditText(definition.get(), nullptr, 0));
    fn.result->setObject(field.get());
}

} // namespace swfplayer
