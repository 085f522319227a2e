// TextFormat, the text field's setTextFormat and getTextFormat, and StyleSheet, called by byte
// code that tools/movie_file.py writes into real movies. Formats are traced; a style sheet's
// classes, which scripts cannot list, are read from the sheet the script left in a variable.
#include "ActionTestKit.h"

#include "swfplayer/builtins/ASTextFormat.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace swfplayer;
using namespace actiontest;

namespace {

E field() { return var("f"); }
// new TextField.StyleSheet()
E styleSheet() { return {seq({arguments({}), var("TextField").code, push({S("StyleSheet")}), op(NEW_METHOD)})}; }
// Depth 1, position 0,0 and a size of 100 by 20 follow the name. The call's result is dropped, so
// a case fetches the field by its name afterwards.
std::string makeField() {
    return discard(call(var("_root"), "createTextField", {str("f"), num(1), num(0), num(0), num(100), num(20)}));
}
E has(const E& object, const std::string& name) { return call(object, "hasOwnProperty", {str(name)}); }
// Builds code that adds the parts up when the movie runs: join({a, b}) becomes (("" + a) + ",") +
// b. The left operand is a string from the start, so numbers are appended as text, and a part that
// gives an empty string still leaves its comma, as in "object,".
E join(std::initializer_list<E> parts) {
    E text = str("");
    bool first = true;
    for (const E& p : parts) {
        text = first ? plus(text, p) : plus(plus(text, str(",")), p);
        first = false;
    }
    return text;
}

// Each case ends with the expected trace and the expected log; the empty log means that nothing
// may be logged. A call that must have no effect is offered a value that would show: the plain
// object carries align "right", so "left" in the trace proves that neither setTextFormat call took
// it.
TEST(ASTextFormat, FormatsAndFields) {
    // Colours come back as signed 32-bit ARGB: white 0xFFFFFF with full alpha is 0xFFFFFFFF, which
    // reads as -1. In the same case "under" is the sixth argument of getTextFormat, the place of
    // underline in the TextFormat constructor, and it comes back in that member unchanged.
    runCases({
        {"two arguments make font and size only",
         script({setVar("tf", construct("TextFormat", {str("Arial"), num(12)})),
                 trace(join({get(var("tf"), "font"), get(var("tf"), "size"), has(var("tf"), "font"),
                             has(var("tf"), "color")}))}),
         "Arial,12,true,false\n", ""},
        {"fourteen arguments name thirteen members, copied unconverted; the last is dropped",
         script({setVar("tf", construct("TextFormat", {str("F"), str("14"), num(3), boolean(true), boolean(false),
                                                       str("u"), str("url"), str("t"), str("center"), num(1), num(2),
                                                       num(3), num(4), num(99)})),
                 trace(join({typeOf(get(var("tf"), "size")), get(var("tf"), "align"), get(var("tf"), "leading"),
                             get(var("tf"), "target"), typeOf(get(var("tf"), "letterSpacing"))}))}),
         "string,center,4,t,undefined\n", ""},
        {"getTextFormat gives white opaque text as -1, alignment 2 as center, margins in pixels, and keeps "
         "argument members it does not set",
         script({makeField(), setVar("f", get(var("_root"), "f")), setMember(field(), str("textColor"), num(0xFFFFFF)),
                 setVar("in", construct("TextFormat")), setMember(var("in"), str("align"), str("center")),
                 setMember(var("in"), str("leftMargin"), num(4)), setMember(var("in"), str("font"), str("Verdana")),
                 setMember(var("in"), str("bold"), boolean(true)),
                 discard(call(field(), "setTextFormat", {var("in")})),
                 setVar("tf", call(field(), "getTextFormat",
                                   {undef(), undef(), undef(), undef(), undef(), str("under")})),
                 trace(join({get(var("tf"), "color"), get(var("tf"), "align"), get(var("tf"), "leftMargin"),
                             get(var("tf"), "underline"), get(var("tf"), "imageWrapping"),
                             typeOf(get(var("tf"), "letterSpacing")), get(var("tf"), "font"), get(var("tf"), "bold"),
                             get(var("tf"), "italic")}))}),
         "-1,center,4,under,normal,number,Verdana,true,false\n", ""},
        {"setTextFormat takes one TextFormat only; getTextFormat on anything but a field does nothing",
         script({makeField(), setVar("f", get(var("_root"), "f")),
                 setVar("o", {seq({str("align").code, str("right").code, push({I(1)}), op(INIT_OBJECT)})}),
                 discard(call(field(), "setTextFormat", {var("o")})),
                 discard(call(field(), "setTextFormat", {construct("TextFormat"), var("o")})),
                 trace(get(call(field(), "getTextFormat"), "align")),
                 setMember(var("o"), str("g"), get(field(), "getTextFormat")),
                 trace(typeOf(call(var("o"), "g")))}),
         "left\nundefined\n", ""},
        {"the TextField class makes fields and carries the StyleSheet constructor",
         script({setVar("t", construct("TextField")), trace(join({typeOf(var("t")), get(var("t"), "text")})),
                 trace(typeOf(get(var("TextField"), "StyleSheet"))),
                 setVar("tf", call(var("t"), "getTextFormat")),
                 trace(join({get(var("tf"), "size"), get(var("tf"), "color"), get(var("tf"), "align"),
                             typeOf(get(var("tf"), "bold"))}))}),
         // Opaque black is 0xFF000000 read as a signed number; a field without a font has no
         // font name or style to give.
         "object,\nfunction\n12,-16777216,left,undefined\n", ""},
    });
}

// The classes of a sheet, one line each in name order: "name{property=value|...}" with the
// properties in name order and each value between brackets, so that spaces show.
std::string dumpClasses(StyleSheet* sheet, const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) {
        // The lookup ignores case, so "a" finds a class written as .A, but the line shows the name
        // as the caller spelled it.
        const StyleSheet::Properties* properties = sheet->findClass(SwfString(name.c_str()));
        // A name without a class adds no line, so one list of names can serve every case.
        if (!properties) continue;
        std::vector<std::string> entries;
        for (const auto& entry : *properties)
            entries.push_back(std::string(entry.key.c_str()) + "=[" + entry.value.c_str() + "]");
        // Makes the text independent of the order in which the sheet stores its properties.
        std::sort(entries.begin(), entries.end());
        out += name + "{";
        for (size_t i = 0; i < entries.size(); ++i) out += (i ? "|" : "") + entries[i];
        out += "}\n";
    }
    return out;
}

// Gives null when the variable is missing, holds no object or holds an object of another class.
// The class check has to come before the static_cast, which checks nothing itself. The result is a
// plain pointer, used only while p and its variable live.
StyleSheet* sheetIn(Played& p, const char* variable) {
    ASValue v;
    if (!p.top->getMember(variable, &v)) return nullptr;
    ASObject* object = v.getObject();
    return object && object->isA(CLASS_STYLE_SHEET) ? static_cast<StyleSheet*>(object) : nullptr;
}

// A value runs from its first non-blank character to ';' or '}', which is why "12px }" gives "12px
// " and "w;" gives "w". A rule is stored only when its '}' is found, so ".b{y:2" leaves no class.
// Each case gets a new movie and a new sheet.
TEST(ASTextFormat, StyleSheets) {
    const struct {
        const char* what;
        std::string before;   // a first parseCSS, when not empty
        std::vector<E> arguments;
        const char* traced;
        // Counted over the whole sheet, so that a class under a name the dump does not ask for
        // still fails the case.
        int classes;
        const char* dump;
    } cases[] = {
        {"a class rule: the last value keeps the space before the brace",
         "", {str(".title { color: #FF0000; font-size: 12px }")}, "true\n", 1,
         "title{color=[#FF0000]|font-size=[12px ]}\n"},
        {"names compared without case: the later rule replaces the whole class",
         "", {str(".a { x: 1 }\n.A { y: 2 }")}, "true\n", 1, "a{y=[2 ]}\n"},
        {"names end before tabs and line ends; property names after ',', ';' or '{'",
         "", {str(".menu\t\r\n{k:v;\n\tnext:  w;other:u}")}, "true\n", 1, "menu{k=[v]|next=[w]|other=[u]}\n"},
        {"a '{' without '}' stops the parse; the rules before it stay",
         "", {str(".a{x:1}.b{y:2")}, "true\n", 1, "a{x=[1]}\n"},
        {"text without '.' gives no classes", "", {str("p { color: red }")}, "true\n", 0, ""},
        {"a '.' in a number outside a rule starts a class name that runs to the next '{'",
         "", {str("p { margin: 1.5em } .b { z: 0 }")}, "true\n", 1, "5em } .b{z=[0 ]}\n"},
        {"parseCSS() answers true and keeps the classes", ".k{v:1}", {}, "true\n", 1, "k{v=[1]}\n"},
        {"parseCSS(5) empties the classes", ".k{v:1}", {num(5)}, "true\n", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // When before is empty no first call is written. The answer of a first call is discarded,
        // so the trace holds one line in either case.
        const std::string first =
            !c.before.empty() ? discard(call(var("s"), "parseCSS", {str(c.before)})) : std::string();
        Played p(doAction(script({setVar("s", styleSheet()),
                                  first, trace(call(var("s"), "parseCSS", c.arguments))})) +
                 ", " + kShow);
        p.advance();
        EXPECT_EQ(lines(p.traces()), c.traced);
        StyleSheet* sheet = sheetIn(p, "s");
        // Ends the whole test, later cases included, since the next lines use the pointer.
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->classCount(), c.classes);
        // The list holds the class names the cases expect, among them "5em } .b", cut from "1.5em
        // } .b {" between the first '.' and the '{', with the blank before the brace dropped.
        EXPECT_EQ(dumpClasses(sheet, {"title", "a", "menu", "b", "k", "5em } .b"}), c.dump);
    }
}

TEST(ASTextFormat, StyleSheetLoadReadsAFileAndAnswersFalseForAMissingOne) {
    kztest::TempDir dir;
    // The ';' ends the colour before the blank, so the value has no trailing space, and the blank
    // before '}' adds no property. The class .Other is looked up as "other" below.
    kztest::writeFile(dir.file("menu.css"), ".item { color: #00FF00; }\n.Other{a:b}");
    const std::string missing = dir.file("missing.css");
    // Without an argument load answers undefined, not the false it gives for a file that is not
    // there.
    Played p(doAction(script({
                              setVar("s", styleSheet()),
                              trace(call(var("s"), "load", {str(dir.file("menu.css"))})),
                              trace(call(var("s"), "load", {str(missing)})), trace(call(var("s"), "load"))})) +
             ", " + kShow);
    p.advance();
    EXPECT_EQ(lines(p.traces()), "true\nfalse\nundefined\n");
    EXPECT_EQ(p.host.lastMode, "rb");
    StyleSheet* sheet = sheetIn(p, "s");
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(dumpClasses(sheet, {"item", "other"}), "item{color=[#00FF00]}\nother{a=[b]}\n");
}

} // namespace
