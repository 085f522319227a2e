/*
 * Gives scripts their text formatting objects and style sheets. A TextFormat is a bag of plain
 * members: the constructor call and getTextFormat both fill one from their arguments through the
 * same helper, and getTextFormat then writes the field's own values over them. Style sheet text,
 * whether from parseCSS or from a file, goes through one parser that fills a table from class name
 * to property table; the sheet owns those tables and deletes them itself. A field's lengths are
 * held in twips and are handed to scripts in pixels, 20 twips to one.
 */
#include "swfplayer/builtins/ASTextFormat.h"

#include "swfplayer/base/SwfFile.h"
#include "swfplayer/host/SwfPlayer.h"
#include "swfplayer/script/ASFunction.h"
#include "swfplayer/text/EditTextCharacter.h"
#include "swfplayer/text/FontDefinition.h"

#include <cstring>

namespace swfplayer {

namespace {

// A style sheet file larger than this is read only up to it: no sheet a movie ships comes near.
constexpr int32_t kMaxStyleSheetBytes = 16 << 20;

// Entry i names the member that argument i sets, so the order is part of the script interface: a
// call with two arguments sets font and size and nothing else.
const char* const kFormatMembers[TextFormat::kNamedArguments] = {
    "font", "size", "color", "bold", "italic", "underline", "url", "target",
    "align", "leftMargin", "rightMargin", "indent", "leading",
};

// The environment's player wins; the this object is asked only when the call has no environment.
// The result can be null.
SwfPlayer* playerOf(const NativeCallInfo& fn) {
    if (fn.environment) return fn.environment->getPlayer();
    return fn.thisObject ? fn.thisObject->getPlayer() : nullptr;
}

// A new TextFormat with one member for each of the call's arguments, as the constructor makes
// it.
SwfPtr<TextFormat> formatOfArguments(const NativeCallInfo& fn) {
    SwfPtr<TextFormat> format(new TextFormat(playerOf(fn)));
    // Arguments past the thirteenth are dropped, and one not given leaves no member at all.
    for (int32_t i = 0; i < fn.argCount && i < TextFormat::kNamedArguments; ++i)
        format->setMember(SwfString(kFormatMembers[i]), fn.arg(i));
    return format;
}

// Uses the player's interned copy of the text when there is one, and otherwise sets the string
// from its characters and length.
ASValue internedText(SwfPlayer* player, const SwfString& text) {
    ASValue value;
    if (SwfString* interned = player ? player->internString(text) : nullptr) value.setStringRef(*interned);
    else value.setString(text.c_str(), text.length());
    return value;
}

bool isSpace(char c) {
    return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

// Characters a property name starts after.
bool endsBeforeName(char c) {
    return c == '\t' || c == '\n' || c == ' ' || c == ',' || c == ';' || c == '{';
}

// The end is exclusive, so the text needs no terminating zero; an empty range answers -1.
int32_t findChar(const char* text, int32_t from, int32_t end, char c) {
    for (int32_t i = from; i < end; ++i)
        if (text[i] == c) return i;
    return -1;
}

// "name: value; ..." between body and end into the table; a later name replaces an earlier
// one. The last value runs to the end of the body, spaces included.
void parseProperties(const char* body, int32_t end, StyleSheet::Properties* properties) {
    int32_t from = 0;
    for (;;) {
        const int32_t colon = findChar(body, from, end, ':');
        if (colon < 0) return;
        // Both ends of the name are found by walking back from the colon. In "{ color : #fff; }"
        // the colon is at 8, the name runs from 2 to 7, and the value from 10 to the ';' at 14.
        int32_t nameEnd = colon;
        while (nameEnd > 0 && isSpace(body[nameEnd - 1])) --nameEnd;
        int32_t nameStart = nameEnd;
        while (nameStart > 0 && !endsBeforeName(body[nameStart - 1])) --nameStart;
        // Only blanks are skipped here; a tab or line break before the value stays part of it.
        int32_t valueStart = colon + 1;
        while (valueStart < end && body[valueStart] == ' ') ++valueStart;
        int32_t valueEnd = findChar(body, valueStart, end, ';');
        if (valueEnd < 0) valueEnd = end;
        properties->set(SwfString(body + nameStart, nameEnd - nameStart),
                        SwfString(body + valueStart, valueEnd - valueStart));
        // The search goes on from the ';', which also stops the next name's backward walk. A
        // second colon inside a value is therefore kept: "a: b:c;" gives a the value "b:c".
        from = valueEnd;
    }
}

void stylesheet_parse_css(const NativeCallInfo& fn) {
    // The answer is set before the checks, so a call with the wrong object or argument count also
    // reports true.
    if (fn.result) fn.result->setBool(true);
    ASObject* self = fn.thisObject;
    if (!self || !self->isA(CLASS_STYLE_SHEET) || fn.argCount != 1) return;
    // An argument that is not a string is parsed as empty text, which still removes the classes
    // the sheet had.
    const SwfString* text = fn.arg(0).getString();
    static_cast<StyleSheet*>(self)->parseCss(text ? text->c_str() : "", text ? text->length() : 0);
}

// Here the argument is converted to text whatever its type, and the result is left untouched when
// the object or argument count is wrong.
void stylesheet_load(const NativeCallInfo& fn) {
    ASObject* self = fn.thisObject;
    if (!self || !self->isA(CLASS_STYLE_SHEET) || fn.argCount != 1) return;
    SwfString scratch;
    const bool loaded = static_cast<StyleSheet*>(self)->loadFile(fn.arg(0).toString(scratch).c_str());
    if (fn.result) fn.result->setBool(loaded);
}

} // namespace

// --- StyleSheet ------------------------------------------------------------------------------

StyleSheet::StyleSheet(SwfPlayer* player) : ASObject(player) {
    // The methods are set on each sheet as it is made. Scripts may call them on some other object,
    // which is why both functions test the class before casting.
    setHiddenMember("load", ASValue::nativeFunction(stylesheet_load));
    setHiddenMember("parseCSS", ASValue::nativeFunction(stylesheet_parse_css));
    setConstructorValue(ASValue::nativeFunction(as_global_stylesheet_ctor));
}

StyleSheet::~StyleSheet() {
    clearClasses();
}

// The table holds bare pointers, so the property tables must be deleted before the entries are
// dropped.
void StyleSheet::clearClasses() {
    for (const auto& entry : classes_) delete entry.value;
    classes_.clear();
}

// The pointer is good only until the next parse or successful load, or the end of the sheet: each
// of these deletes the property tables.
const StyleSheet::Properties* StyleSheet::findClass(const SwfString& name) const {
    Properties* const* found = classes_.find(name);
    return found ? *found : nullptr;
}

void StyleSheet::parseCss(const char* text, int32_t length) {
    // Clearing comes before the null test, so null text leaves an empty sheet.
    clearClasses();
    if (!text) return;
    int32_t at = 0;
    while (at < length) {
        if (text[at] != '.') {
            ++at;
            continue;
        }
        // Everything between the '.' and the '{' is one name, less trailing white space: ".a .b {"
        // makes a single class named "a .b".
        const int32_t open = findChar(text, at + 1, length, '{');
        if (open < 0) return;
        const int32_t close = findChar(text, open + 1, length, '}');
        // Rules completed before an unclosed one stay in the table.
        if (close < 0) return;
        int32_t nameEnd = open;
        while (nameEnd > at + 1 && isSpace(text[nameEnd - 1])) --nameEnd;
        SwfString name(text + at + 1, nameEnd - at - 1);
        auto* properties = new Properties;
        // The body passed on begins with the '{', which stops the first name's backward walk, and
        // ends before the '}'.
        parseProperties(text + open, close - open, properties);
        // A later rule of the same name replaces the earlier table whole; properties are not
        // merged. As case is ignored, ".Head" replaces ".head".
        if (Properties** old = classes_.find(name)) {
            delete *old;
            *old = properties;
        } else {
            classes_.add(std::move(name), std::move(properties));
        }
        at = close + 1;
    }
}

bool StyleSheet::loadFile(const char* path) {
    SwfFile file;
    file.openHostFile(path, "rb");
    // Returning before parseCss is reached is what keeps the old classes when the file does not
    // open.
    if (file.error != 0) return false;
    file.seekEnd();
    int32_t size = file.position();
    if (size < 0) size = 0;
    if (size > kMaxStyleSheetBytes) size = kMaxStyleSheetBytes;
    file.seekTo(0);
    SwfString text;
    text.resize(size);
    int32_t got = 0;
    // If the text could not be given the full size, nothing is read and the parse below gets a
    // length of 0.
    if (text.length() == size) {
        char* buffer = text.buffer();
        // One read may deliver less than was asked for, so reading goes on until the size is
        // reached or a read brings nothing.
        while (got < size) {
            const int32_t n = file.readBytes(buffer + got, size - got);
            if (n <= 0) break;
            got += n;
        }
    }
    file.closeFile();
    // A short read parses what arrived.
    parseCss(text.c_str(), got);
    return true;
}

void as_global_stylesheet_ctor(const NativeCallInfo& fn) {
    SwfPtr<StyleSheet> sheet(new StyleSheet(playerOf(fn)));
    if (fn.result) fn.result->setObject(sheet.get());
}

// --- TextFormat and the field's members ------------------------------------------------------

void as_global_textformat_ctor(const NativeCallInfo& fn) {
    SwfPtr<TextFormat> format = formatOfArguments(fn);
    if (fn.result) fn.result->setObject(format.get());
}

void edittext_set_text_format(const NativeCallInfo& fn) {
    ASObject* self = fn.thisObject;
    // A wrong object, argument count or kind of argument is ignored without an answer; the class
    // tests must come before the cast.
    if (!self || !self->isA(CLASS_EDIT_TEXT) || fn.argCount != 1) return;
    ASObject* format = fn.arg(0).getObject();
    if (!format || !format->isA(CLASS_TEXT_FORMAT)) return;
    static_cast<EditTextCharacter*>(self)->applyTextFormat(format);
}

void edittext_get_text_format(const NativeCallInfo& fn) {
    ASObject* self = fn.thisObject;
    if (!self || !self->isA(CLASS_EDIT_TEXT)) return;
    EditTextCharacter* field = static_cast<EditTextCharacter*>(self);
    SwfPlayer* player = playerOf(fn);
    SwfPtr<TextFormat> format = formatOfArguments(fn);
    // The result refers to the same object that is filled below, so the members set after this
    // line reach the caller too.
    if (fn.result) fn.result->setObject(format.get());
    const struct {
        const char* name;
        float twips;
    } kPixels[] = {{"leftMargin", field->leftMargin}, {"indent", field->indent}, {"rightMargin", field->rightMargin},
                   {"leading", field->leading},       {"letterSpacing", field->letterSpacing}};
    // Twips become pixels: an indent of 40 is given as 2.
    for (const auto& p : kPixels) format->setMember(SwfString(p.name), ASValue(double(p.twips / 20.0f)));
    const SwfColor& c = field->textColor;
    // Packed as alpha, red, green, blue from the top byte down, then read as signed: opaque white
    // becomes -1 and opaque red -65536.
    const uint32_t packed = (uint32_t(c.a) << 24) | (uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | uint32_t(c.b);
    format->setMember(SwfString("color"), ASValue(double(int32_t(packed))));
    format->setMember(SwfString("size"), ASValue(double(field->fontHeight / 20.0f)));
    static const char* const kAlign[] = {"left", "right", "center", "justify"};
    // For an alignment outside 0 to 3 nothing is written, so an align passed as an argument stays.
    if (field->align >= 0 && field->align < 4) format->setMember(SwfString("align"), internedText(player, kAlign[field->align]));
    // A field made by script before any format has no font: it has no name or style to give.
    if (FontDefinition* font = field->font.get()) {
        format->setMember(SwfString("font"), internedText(player, font->name));
        format->setMember(SwfString("bold"), ASValue(font->bold != 0));
        format->setMember(SwfString("italic"), ASValue(font->italic != 0));
    }
    format->setMember(SwfString("imageWrapping"), ASValue(field->imagesWidthOnly ? "widthOnly" : "normal"));
}

// --- the class object ------------------------------------------------------------------------

ASValue createTextFieldClass(SwfPlayer* player) {
    SwfPtr<ASCppFunction> textField(new ASCppFunction(player, as_global_textfield_ctor));
    // Hanging the constructor on the class object lets scripts write new TextField.StyleSheet().
    textField->setHiddenMember("StyleSheet", ASValue::nativeFunction(as_global_stylesheet_ctor));
    ASValue value;
    value.setObject(textField.get());
    return value;
}

} // namespace swfplayer
