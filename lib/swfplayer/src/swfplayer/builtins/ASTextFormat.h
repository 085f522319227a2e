#pragma once
// Text formatting for scripts: the TextFormat class (formatting kept as plain members), the
// text field's setTextFormat and getTextFormat, the TextField class object, and the StyleSheet
// class that reads class rules of a small part of CSS (".name { property: value; ... }") into a
// table a styled field looks its classes up in.
#include "swfplayer/base/SwfHash.h"
#include "swfplayer/base/SwfString.h"
#include "swfplayer/script/ASEnvironment.h"
#include "swfplayer/script/ASObject.h"
#include "swfplayer/script/ASValue.h"

#include <cstdint>

namespace swfplayer {

class TextFormat : public ASObject {
public:
    // The most constructor arguments that name a member.
    static constexpr int32_t kNamedArguments = 13;

    explicit TextFormat(SwfPlayer* player) : ASObject(player) {}
    bool isA(int32_t classId) const override { return classId == CLASS_TEXT_FORMAT || ASObject::isA(classId); }
};

class StyleSheet : public ASObject {
public:
    using Properties = SwfHash<SwfString, SwfString, SwfStringNoCaseTraits>;

    explicit StyleSheet(SwfPlayer* player);
    ~StyleSheet() override;

    bool isA(int32_t classId) const override { return classId == CLASS_STYLE_SHEET || ASObject::isA(classId); }

    // Replaces every class with the class rules of the text. Outside a rule only '.' counts:
    // it starts a class name that runs to the next '{'; a rule without '}' ends the parse.
    void parseCss(const char* text, int32_t length);
    // Replaces the classes with those of the file; false, the classes kept, when it does not
    // open.
    bool loadFile(const char* path);

    int32_t classCount() const { return classes_.size(); }
    // The class's properties (the name without '.', compared without case), or null.
    const Properties* findClass(const SwfString& name) const;

private:
    void clearClasses();

    SwfHash<SwfString, Properties*, SwfStringNoCaseTraits> classes_;
};

// The TextField class object: its constructor makes a field on no display list; it carries
// the StyleSheet constructor.
ASValue createTextFieldClass(SwfPlayer* player);

// new TextFormat(font, size, color, bold, italic, underline, url, target, align, leftMargin,
// rightMargin, indent, leading): one member for each argument given, copied as it is.
void as_global_textformat_ctor(const NativeCallInfo& fn);
void as_global_stylesheet_ctor(const NativeCallInfo& fn);

// The text field's members: setTextFormat(format) applies one TextFormat; getTextFormat(...)
// answers a TextFormat of the given arguments with the field's own formatting over them.
void edittext_set_text_format(const NativeCallInfo& fn);
void edittext_get_text_format(const NativeCallInfo& fn);

} // namespace swfplayer
