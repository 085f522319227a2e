#pragma once
// A text field on the display list: its text (optionally bound to a script variable, which it
// follows on every advance), the members scripts read and set, and the layout of the text into
// glyph runs with the field's font, size, colour, margins, indent, leading, letter spacing and
// alignment. It draws its background, border, filters as extra drawings of the glyph runs, the
// text and its caret, takes focus, and edits its text from key presses when it is editable.
#include "swfplayer/base/SwfArray.h"
#include "swfplayer/base/SwfGeometry.h"
#include "swfplayer/base/SwfHash.h"
#include "swfplayer/base/SwfString.h"
#include "swfplayer/display/DisplayCharacter.h"
#include "swfplayer/shape/ShapeStyles.h"
#include "swfplayer/text/EditTextDefinition.h"
#include "swfplayer/text/StaticTextDefinition.h"

#include <cstdint>

namespace swfplayer {

// The style a piece of text is laid out with.
struct TextRunStyle {
    SwfPtr<FontDefinition> font;
    int32_t size = 0;   // twips
    SwfColor color{0, 0, 0, 255};
    uint8_t underline = 0;
};

// The attributes of one HTML tag by name (without case); the tag's own name is under "name".
using HtmlAttributes = SwfHash<SwfString, SwfString, SwfStringNoCaseTraits>;

// Reads one tag's text (between '<' and '>') into the map: the name up to the first space (else
// up to the first '/'), then each "name=" with the quoted text after it (the first quote of
// either kind after the '=' up to its partner). False for a closing tag, and when a '=' has no
// quoted value after it; the entries read until then stay.
bool parseHtmlTag(const char* text, int32_t length, HtmlAttributes* map);

class EditTextCharacter : public DisplayCharacter {
public:
    // How many missing-glyph messages the process writes at most.
    static constexpr int32_t kMissingGlyphMessages = 10;
    // How many this process has written.
    static int32_t missingGlyphMessagesWritten();

    EditTextCharacter(SwfPlayer* player, DisplayCharacter* parent, EditTextDefinition* definition, int32_t id);
    ~EditTextCharacter() override;

    bool isA(int32_t classId) const override { return classId == CLASS_EDIT_TEXT || DisplayCharacter::isA(classId); }
    // The text, first refreshed from the bound variable.
    const char* toString() override;
    bool setMember(const SwfString& name, const ASValue& value) override;
    bool getMember(const SwfString& name, ASValue* result) override;
    // Focus (onSetFocus, onKillFocus) and key presses of an editable field.
    bool callEventHandler(const EventRecord& event) override;
    // The parent's; none without a live parent.
    RootMovie* getRootMovie() override;
    void advance(float seconds) override;
    DisplayCharacter* findMouseEntity(float x, float y) override;
    bool hitTestPoint(float x, float y) override { return findMouseEntity(x, y) != nullptr; }
    void display() override;
    CharacterDefinition* getDefinition() override { return definition_.get(); }
    bool isMouseTarget() override { return definition_ && !definition_->readOnly; }

    // Takes the definition's settings and initial text, and joins the bound variable.
    void resetFromDefinition();
    // Takes the text (cut to the max length) and gives the bound variable the whole text.
    void setText(const SwfString& text, bool html);
    // Lays the text out again into the runs.
    void formatText();
    // Appends the runs of one piece of text in the style (entities decoded when asked).
    void layoutText(const SwfString& text, const TextRunStyle& style, bool decodeEntities);
    // Lays the text out as HTML: p, span, font, b, i, u and img tags over a stack of styles, the
    // classes of the style sheet in the "styleSheet" member, and the four entities. A '<'
    // without '>' ends the layout there.
    void layoutHtml();
    // Appends an image run: the movie's exported bitmap of that name, else the host's image;
    // nothing when neither has it. A width or height of 0 or less takes the bitmap's own.
    void addInlineImage(const SwfString& source, int32_t width, int32_t height);
    // The formatting members of a TextFormat object (or any object that has them).
    void applyTextFormat(ASObject* format);
    // Brings the field's device glyphs into the glyph caches: once for each of its filters and
    // once without.
    void preloadGlyphs();

    EditTextDefinition* definition() const { return definition_.get(); }
    const SwfString& text() const { return text_; }

    SwfArray<TextRecord> runs;
    SwfArray<FillStyle> fillStyles;
    SwfArray<LineStyle> lineStyles;
    // Twips, filled by the layout.
    float textMinX = 0, textMaxX = 0, textMinY = 0, textMaxY = 0;
    uint8_t html = 0;
    uint8_t hasFocus = 0;
    uint8_t imagesWidthOnly = 0;
    int32_t caretIndex = 0;
    float caretX = 0, caretY = 0;
    float lineWidth = 0;
    float laidOutHeight = 0;
    int32_t lineFirstRun = 0;
    int32_t breakRun = 0;
    int32_t breakEntry = -1;
    SwfColor textColor{0, 0, 0, 255};
    float fontHeight = 240.0f;
    SwfPtr<FontDefinition> font;
    int32_t align = 0;
    float leftMargin = 0, rightMargin = 0, indent = 0, leading = 0, letterSpacing = 0;
    SwfColor backgroundColor{255, 255, 255, 255};

private:
    // The object the bound variable lives on and its name; false without a binding or when
    // the path names nothing.
    bool variableTarget(SwfPtr<ASObject>* target, SwfString* name);
    // Takes the text cut to the max length, plain, and lays it out.
    void takeText(const SwfString& text);
    // Moves every run of the finished line by the free room the alignment gives.
    void alignLine(float penX);
    // Ends the line: the current run appended, the next one started on the next line.
    void newLine(TextRecord* run, float* x, float* y, float lineAdvance, float startX);
    // Calls the script member of that name, when it is a function, with the field as this.
    void callHandler(const char* name);

    SwfPtr<EditTextDefinition> definition_;
    SwfString text_;
};

// The global TextField constructor: a field of a definition with the default settings, for the
// calling environment's player, on no display list.
void as_global_textfield_ctor(const NativeCallInfo& fn);

} // namespace swfplayer
