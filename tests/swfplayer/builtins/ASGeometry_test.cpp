// The flash.geom classes, ColorTransform and Color, called by byte code that tools/movie_file.py
// writes into real movies: the results are traced, and the clips' own transforms read back
// through the same classes.
#include "ActionTestKit.h"

#include "swfplayer/builtins/ASGeometry.h"
#include "swfplayer/display/DisplayCharacter.h"
#include "swfplayer/script/ASFunction.h"

#include <gtest/gtest.h>

#include <string>

using namespace swfplayer;
using namespace actiontest;

namespace {

// Byte code that fetches the package object by its path, used wherever a class is constructed from
// it.
E geom() { return get(var("flash"), "geom"); }
// new flash.geom.<name>(args)
E make(const std::string& name, const Args& args = {}) {
    // NEW_METHOD pops the class name first, then the object that holds it, then the arguments, so
    // they are pushed in the opposite order. Swapping any two of these parts would make it read a
    // wrong value as the name or the object.
    return {seq({arguments(args), geom().code, push({S(name)}), op(NEW_METHOD)})};
}
E point(int x, int y) { return make("Point", {num(x), num(y)}); }
E comma(const E& a, const E& b) { return plus(plus(a, str(",")), b); }
// "x,y" of a point.
E xy(const E& p) { return comma(get(p, "x"), get(p, "y")); }
// A matrix read through the points it maps (0, 0) and (1, 1) to: "tx,ty a+b+tx,c+d+ty".
E mapped(const std::string& m) {
    // A Matrix does not let scripts read its elements, as a case below shows, so its content is
    // observed through transformPoint. The image of (0, 0) is the translation alone; the image of
    // (1, 1) adds the other four elements to it.
    return plus(plus(xy(call(var(m), "transformPoint", {point(0, 0)})), str(" ")),
                xy(call(var(m), "transformPoint", {point(1, 1)})));
}
// A turn by PI / 2 leaves tiny remainders where the exact result is 0, so such values are rounded
// before they are compared as text.
E rounded(const E& x) { return call(var("Math"), "round", {x}); }
// 0 / 0 in script numbers is NaN, not an error, so this makes one without relying on a named
// constant.
E nan() { return binary(num(0), num(0), DIVIDE); }
// 1 / 0 gives positive infinity in the same way.
E infinity() { return binary(num(1), num(0), DIVIDE); }
// A clip made on the root by script, kept in a variable of the same name.
std::string clip(const std::string& name, int depth) {
    // Clips made on the root in one script need different depths, because a new clip takes the
    // place of one already at its depth.
    return setVar(name, call(var("_root"), "createEmptyMovieClip", {str(name), num(depth)}));
}
// The eight numbers of a ColorTransform: "rm,gm,bm,am ro,go,bo,ao".
E channels(const E& ct) {
    // The order red, green, blue, alpha, first multipliers and then offsets, is also the order of
    // the constructor's arguments. An untouched transform reads "1,1,1,1 0,0,0,0".
    E text = get(ct, "redMultiplier");
    for (const char* m : {"greenMultiplier", "blueMultiplier", "alphaMultiplier"}) text = comma(text, get(ct, m));
    text = plus(plus(text, str(" ")), get(ct, "redOffset"));
    for (const char* o : {"greenOffset", "blueOffset", "alphaOffset"}) text = comma(text, get(ct, o));
    return text;
}
// Builds a new Transform for every read. A Transform copies the clip's colour when it is
// constructed, so one made earlier would still show the old colour after a change.
E ownColor(const std::string& clipName) { return get(make("Transform", {var(clipName)}), "colorTransform"); }

// normalize(10) scales (3, 4), of length 5, by 10 / 5 to (6, 8). In the scale case (1, 1) is moved
// to (2, 2) and then scaled by 2 and 3 to (4, 6); the inverse maps it to 1/2 - 1 and 1/3 - 1. The
// odd digits of -0.66666662693024 are those of a single-precision value printed as a double, so
// keeping the elements in another precision would change this text. The clone is inverted without
// touching m, and concat changes m but not its argument.
TEST(ASGeometry, PointsMatricesTransformsAndThePackage) {
    // A matrix counts in twips, 20 to the pixel: the translation (200, 100) puts the clip at _x 10
    // and _y 5, and a _z of 3 reads as 60, while rotations stay in degrees. The concatenated
    // matrix is taken at construction and remains the same object, still at 0,0 after the clip has
    // moved. The concatenated colour is worked out when read instead: the parent is tinted after t
    // was made, and t shows the tint.
    runCases({
        {"Point takes exactly two arguments; length is the distance from the origin; x and y answer any case",
         script({trace(xy(make("Point", {num(3)}))), trace(get(point(3, 4), "length")), setVar("p", point(3, 4)),
                 setMember(var("p"), str("X"), num(7)), trace(xy(var("p"))), trace(get(var("p"), "Y")),
                 trace(xy(call(var("p"), "add", {point(1, 2)}))), trace(xy(call(var("p"), "subtract", {point(1, 2)}))),
                 trace(typeOf(call(var("p"), "add", {num(5)})))}),
         "0,0\n5\n7,4\n4\n8,6\n6,2\nundefined\n", ""},
        {"normalize by 0 changes nothing; by 10 scales to that length",
         script({setVar("p", point(3, 4)), discard(call(var("p"), "normalize", {num(0)})), trace(xy(var("p"))),
                 discard(call(var("p"), "normalize", {num(10)})), trace(xy(var("p")))}),
         "3,4\n6,8\n", ""},
        {"a new matrix is the identity; translate wants both offsets",
         script({setVar("m", make("Matrix")), trace(mapped("m")), discard(call(var("m"), "translate", {num(5)})),
                 trace(mapped("m")), discard(call(var("m"), "translate", {num(5), num(6)})), trace(mapped("m"))}),
         "0,0 1,1\n0,0 1,1\n5,6 6,7\n", ""},
        {"rotate by a quarter turn maps (1, 0) onto (0, 1)",
         script({setVar("m", make("Matrix")),
                 discard(call(var("m"), "rotate", {binary(get(var("Math"), "PI"), num(2), DIVIDE)})),
                 setVar("q", call(var("m"), "transformPoint", {point(1, 0)})),
                 trace(comma(rounded(get(var("q"), "x")), rounded(get(var("q"), "y"))))}),
         "0,1\n", ""},
        {"scale applies after the translation, scaling it too; clone copies, concat and invert compose",
         script({setVar("m", make("Matrix")), discard(call(var("m"), "translate", {num(1), num(1)})),
                 discard(call(var("m"), "scale", {num(2), num(3)})), trace(mapped("m")),
                 setVar("c", call(var("m"), "clone")), discard(call(var("c"), "invert")), trace(mapped("c")),
                 discard(call(var("m"), "concat", {var("c")})), trace(mapped("m")), trace(mapped("c"))}),
         "2,3 4,6\n-1,-1 -0.5,-0.66666662693024\n0,0 1,1\n-1,-1 -0.5,-0.66666662693024\n", ""},
        {"a NaN or infinite element is stored as 0; the elements have no members",
         script({setVar("m", make("Matrix", {nan(), num(1), num(1), num(1), num(1), num(1)})), trace(mapped("m")),
                 setVar("n", make("Matrix", {num(1), num(0), num(0), num(1), infinity(), num(2), num(99)})),
                 trace(mapped("n")), trace(get(var("m"), "a")), trace(get(var("m"), "tx"))}),
         "1,1 2,3\n0,2 1,3\nundefined\nundefined\n", ""},
        {"Transform takes one display character; matrix takes only a Matrix and moves the clip; the concatenated "
         "matrix is read-only",
         script({clip("c", 1), trace(make("Transform", {num(5)})), trace(make("Transform")),
                 setVar("t", make("Transform", {var("c")})), setMember(var("t"), str("matrix"), num(5)),
                 trace(comma(get(var("c"), "_x"), typeOf(get(var("t"), "matrix")))),
                 setVar("m", make("Matrix", {num(2), num(0), num(0), num(1), num(200), num(100)})),
                 setMember(var("t"), str("matrix"), var("m")), trace(comma(get(var("c"), "_x"), get(var("c"), "_y"))),
                 trace(get(var("c"), "_xscale")), setVar("world", get(var("t"), "concatenatedMatrix")),
                 setMember(var("t"), str("concatenatedMatrix"), var("m")),
                 trace(binary(get(var("t"), "concatenatedMatrix"), var("world"), STRICT_EQUALS)),
                 trace(xy(call(get(var("t"), "concatenatedMatrix"), "transformPoint", {point(0, 0)}))),
                 trace(xy(call(get(var("t"), "matrix"), "transformPoint", {point(0, 0)})))}),
         "null\nnull\n0,object\n10,5\n200\ntrue\n0,0\n200,100\n", ""},
        {"the concatenated colour transform shows a parent's tint; the own one is a copy taken at construction",
         script({clip("p", 1), setVar("c", call(var("p"), "createEmptyMovieClip", {str("c"), num(1)})),
                 setVar("t", make("Transform", {var("c")})), setVar("own", get(var("t"), "colorTransform")),
                 setMember(make("Transform", {var("p")}), str("colorTransform"),
                           make("ColorTransform", {dbl("0.5"), num(1), num(1), num(1), num(0), num(20)})),
                 trace(channels(get(var("t"), "concatenatedColorTransform"))), trace(channels(var("own"))),
                 setMember(var("t"), str("colorTransform"), num(1)), trace(channels(ownColor("c"))),
                 setMember(var("t"), str("concatenatedColorTransform"), make("ColorTransform", {num(0)})),
                 trace(get(get(var("t"), "concatenatedColorTransform"), "redMultiplier"))}),
         "0.5,1,1,1 0,20,0,0\n1,1,1,1 0,0,0,0\n1,1,1,1 0,0,0,0\n0.5\n", ""},
        {"a 3D clip's Transform carries its z (twips) and rotations; a flat clip's has none",
         script({clip("flat", 1), clip("deep", 2), trace(typeOf(get(make("Transform", {var("flat")}), "_z"))),
                 setMember(var("deep"), str("_z"), num(3)), setMember(var("deep"), str("_xrotation"), num(30)),
                 setMember(var("deep"), str("_yrotation"), num(-45)), setVar("t", make("Transform", {var("deep")})),
                 trace(comma(comma(get(var("t"), "_z"), get(var("t"), "_xrotation")), get(var("t"), "_yrotation")))}),
         "undefined\n60,30,-45\n", ""},
        {"flash.Events.MouseEvent.CLICK",
         script({trace(get(get(get(var("flash"), "Events"), "MouseEvent"), "CLICK"))}), "click\n", ""},
    });
}

// 16744448 is 0xFF8000, so rgb gives the offsets 255, 128 and 0, with every multiplier 0 and the
// alpha offset at 255. Color's setRGB differs in the alpha: 0x336699 gives 51, 102 and 153 but
// leaves the alpha multiplier at 1 and its offset at 0. getRGB looks at the multipliers, so it
// goes from 0xFFFFFF (16777215) to 0 once setRGB has zeroed them.
TEST(ASGeometry, ColorTransformsAndColor) {
    // The object passed to setTransform is built from a name, a value and the pair count 1 on the
    // stack, which INIT_OBJECT makes into an object with ra = 50. The clip was red before, yet the
    // result is 0.5,1,1,1 with zero offsets, so channels left out go back to the identity and do
    // not keep their old values. rb then reads 128, which is 0.5 * 255 = 127.5 rounded up. The
    // number 3 is no object and changes nothing.
    runCases({
        {"no arguments and nine are the identity; two set the red and green multipliers",
         script({trace(channels(make("ColorTransform"))),
                 trace(channels(make("ColorTransform", {num(2), num(2), num(2), num(2), num(2), num(2), num(2), num(2),
                                                        num(2)}))),
                 trace(channels(make("ColorTransform", {dbl("0.5"), dbl("0.25")}))),
                 trace(channels(make("ColorTransform", {num(1), num(1), num(1), num(1), num(1), num(2), num(3),
                                                        num(4)})))}),
         "1,1,1,1 0,0,0,0\n1,1,1,1 0,0,0,0\n0.5,0.25,1,1 0,0,0,0\n1,1,1,1 1,2,3,4\n", ""},
        {"rgb sets the colour as offsets with opaque alpha and reads as undefined",
         script({setVar("ct", make("ColorTransform")), setMember(var("ct"), str("rgb"), num(16744448)),
                 trace(channels(var("ct"))), trace(get(var("ct"), "RGB"))}),
         "0,0,0,0 255,128,0,255\nundefined\n", ""},
        {"Infinity and NaN are stored as 0; member names answer any case",
         script({setVar("ct", make("ColorTransform")), setMember(var("ct"), str("redMultiplier"), infinity()),
                 setMember(var("ct"), str("BLUEOFFSET"), nan()), setMember(var("ct"), str("greenoffset"), num(9)),
                 trace(channels(var("ct"))), trace(channels(make("ColorTransform", {infinity(), nan()})))}),
         "0,1,1,1 0,9,0,0\n0,0,1,1 0,0,0,0\n", ""},
        {"Color wants exactly one display character",
         script({clip("c", 1), trace(typeOf(construct("Color"))), trace(typeOf(construct("Color", {num(5)}))),
                 trace(typeOf(construct("Color", {var("c"), var("c")}))), trace(typeOf(construct("Color", {var("c")})))}),
         "undefined\nundefined\nundefined\nobject\n", ""},
        {"getRGB reads the multipliers only: white untinted, 0 after any setRGB, which sets the colour as offsets",
         script({clip("c", 1), setVar("col", construct("Color", {var("c")})), trace(call(var("col"), "getRGB")),
                 discard(call(var("col"), "setRGB", {num(0x336699)})), trace(call(var("col"), "getRGB")),
                 trace(channels(ownColor("c")))}),
         "16777215\n0\n0,0,0,1 51,102,153,0\n", ""},
        {"getTransform gives percentages and offsets both from the multipliers; setTransform resets the channels "
         "it is not given",
         script({clip("c", 1), setVar("col", construct("Color", {var("c")})),
                 setVar("v", call(var("col"), "getTransform")),
                 trace(plus(plus(get(var("v"), "ra"), str(" ")), get(var("v"), "rb"))),
                 trace(plus(plus(get(var("v"), "aa"), str(" ")), get(var("v"), "ab"))),
                 discard(call(var("col"), "setRGB", {num(0xFF0000)})),
                 discard(call(var("col"), "setTransform",
                              {{seq({str("ra").code, num(50).code, push({I(1)}), op(INIT_OBJECT)})}})),
                 trace(channels(ownColor("c"))), discard(call(var("col"), "setTransform", {num(3)})),
                 trace(channels(ownColor("c"))), trace(get(call(var("col"), "getTransform"), "rb"))}),
         "100 255\n100 255\n0.5,1,1,1 0,0,0,0\n0.5,1,1,1 0,0,0,0\n128\n", ""},
    });
}

// The methods of a Color whose character has died do nothing, and the character's end clears
// the link: a character without a player is freed as soon as its last reference goes.
TEST(ASGeometry, ColorMethodsDoNothingOnceTheCharacterDied) {
    SwfPtr<DisplayCharacter> character(new GenericCharacter(nullptr, nullptr, nullptr, 1));
    SwfPtr<Color> color(new Color(nullptr, character.get()));
    SwfPtr<Transform> transform(new Transform(nullptr, character.get()));
    // Taking the copies gives the character no transform of its own.
    EXPECT_FALSE(character->ownsMatrix());
    // Both checks come before setRGB, which does give the character a colour transform of its own.
    EXPECT_FALSE(character->ownsColorTransform());
    // Calls a Color method the way a script would: looks it up as a member, puts the argument on
    // an environment's stack and fills in the call record. An undefined argument stands for a call
    // without arguments, so the count is 0 although a value was pushed.
    auto callMember = [&](const char* name, const ASValue& argument) {
        ASValue function;
        EXPECT_TRUE(color->getMember(name, &function)) << name;
        ASEnvironment environment(nullptr);
        environment.push(argument);
        // Starts as undefined, so a method that returns early without writing a result is seen as
        // undefined by the checks further down.
        ASValue result;
        NativeCallInfo fn;
        fn.result = &result;
        fn.thisObject = color.get();
        fn.environment = &environment;
        fn.argCount = argument.isUndefined() ? 0 : 1;
        // The argument is found by its position in the stack; with one value pushed this is index
        // 0.
        fn.firstArgIndex = environment.stackSize() - 1;
        static_cast<ASCppFunction*>(function.getObject())->call(fn);
        return result;
    };
    // Has to run before setRGB, after which the same call would answer 0.
    EXPECT_EQ(callMember("getRGB", ASValue()).toNumber(), 16777215.0);
    callMember("setRGB", ASValue(0x102030));
    // The first index picks the channel and the second the offset: the red byte of 0x102030 is
    // 0x10, which is 16.
    EXPECT_EQ(character->colorTransform().m[0][1], 16.0f);
    EXPECT_TRUE(callMember("getTransform", ASValue()).isObject());

    // Drops the last counted reference. If the Color or the Transform held one of its own, the
    // character would live on and the two targets below would not be null.
    character = nullptr;
    EXPECT_EQ(color->target(), nullptr);
    EXPECT_EQ(transform->target(), nullptr);
    EXPECT_TRUE(callMember("getRGB", ASValue()).isUndefined());
    EXPECT_TRUE(callMember("getTransform", ASValue()).isUndefined());
    callMember("setRGB", ASValue(0));
    SwfPtr<ASObject> values(new ASObject(nullptr));
    // Gives setTransform a usable object with a real channel in it, so the missing character is
    // the one thing that keeps the call from having an effect.
    values->setMember("ra", ASValue(50));
    callMember("setTransform", ASValue(values.get()));
    // The Transform keeps its copies and takes assignments without a character to change.
    SwfPtr<Matrix> m(new Matrix(nullptr, nullptr));
    // The assignment has to be accepted although there is no character to move.
    EXPECT_TRUE(transform->setMember("matrix", ASValue(m.get())));
    ASValue stored;
    ASSERT_TRUE(transform->getMember("matrix", &stored));
    // Compares the pointers: the Transform hands back the very matrix it was given, not a copy of
    // its elements.
    EXPECT_EQ(stored.getObject(), m.get());
}

} // namespace
