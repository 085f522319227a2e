// The movie clip's script members, called by byte code that tools/movie_file.py writes into real
// movies: what they trace and log, and what they leave in the display tree, the timeline, the
// canvas and the root movie.
#include "ActionTestKit.h"

#include "swfplayer/builtins/MovieClipMethods.h"
#include "swfplayer/shape/DrawingCanvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

using namespace swfplayer;
using namespace actiontest;

namespace {

// `this` in a frame script is the clip whose timeline runs it, here the root clip that the tests
// reach from C++ as p.top.
E self() {
    return var("this");
}
// The result is an expression that leaves the call's return value, so a call made for its effect
// has to be wrapped in discard before it goes into a seq.
E method(const E& object, const std::string& name, const Args& args = {}) {
    return call(object, name, args);
}
// Zero divided by zero gives NaN at run time, so the byte code needs no NaN literal.
E nan() {
    return binary(num(0), num(0), DIVIDE);
}
// This is the script's loose ==; for two clips it asks whether both sides are the same clip.
E equal(const E& a, const E& b) {
    return binary(a, b, EQUALS2);
}
// An object literal of one-letter names and integer values.
E object(std::initializer_list<std::pair<const char*, int>> members) {
    // INIT_OBJECT takes the member count from the top of the stack and then that many value and
    // name pairs. Each name is therefore pushed before its value, and the count goes last. {{"k",
    // 7}} becomes push "k", 7, then push 1. An empty list pushes just 0 and makes an object with
    // no members, which the NaN point case relies on.
    std::string code;
    for (const auto& m : members) code = seq({code, push({S(m.first), I(m.second)})});
    return {seq({code, push({I(int(members.size()))}), op(INIT_OBJECT)})};
}

// A rectangle shape of the given size in pixels, from the origin.
std::string rectangle(int id, int width, int height) {
    // Shape records are in twips, 20 to the pixel: 100 x 50 pixels gives w = 2000 and h = 1000.
    const int w = width * 20, h = height * 20;
    // Bounds are in the order xMin, xMax, yMin, yMax, not as corner pairs. The edges are relative
    // steps (right, down, left, up) that add up to zero, so the outline closes where it began; an
    // outline left open would not enclose the fill.
    return R"({"tag": "DefineShape", "id": )" + std::to_string(id) + R"(, "code": 32, "bounds": [0, )" +
           std::to_string(w) + ", 0, " + std::to_string(h) +
           R"(], "fills": [{"color": [200, 40, 40, 255]}], "records": [{"move": [0, 0], "fill0": 1}, {"edge": [)" +
           std::to_string(w) + R"(, 0]}, {"edge": [0, )" + std::to_string(h) + R"(]}, {"edge": [)" +
           std::to_string(-w) + R"(, 0]}, {"edge": [0, )" + std::to_string(-h) + "]}]}";
}

// A clip symbol showing one character at depth 1.
std::string clipOf(int id, int character) {
    // The shown character is referred to by its id alone, so a stage may define it after this
    // clip, as depthStage does with shape 1. The id has to be defined somewhere in the stage for
    // the clip to show anything.
    return R"({"tag": "DefineSprite", "id": )" + std::to_string(id) +
           R"(, "frames": 1, "tags": [{"tag": "PlaceObject2", "character": )" + std::to_string(character) +
           R"(, "depth": 1}, {"tag": "ShowFrame"}, {"tag": "End"}]})";
}

// `extra` is pasted in just before the closing brace, so it must bring its own leading comma, as
// in `, "translate": [200, 0]`. An empty name leaves the key out altogether, and the child then
// has an empty name in the display list.
std::string place(int character, int depth, const std::string& name, const std::string& extra = "") {
    return R"({"tag": "PlaceObject2", "character": )" + std::to_string(character) + R"(, "depth": )" +
           std::to_string(depth) + (name.empty() ? "" : R"(, "name": )" + quoted(name)) + extra + "}";
}

// A movie of the stage's tags and the script on its first frame, advanced once.
struct Scripted : Played {
    // The stage's tags come before the script, so named children already exist when the script
    // runs on frame 1. The separator is added only for a stage with text in it, since a leading
    // comma would break the tag list. `later` is appended as it is and must start with a comma.
    // `frames` has to match the number of frames the tags make: the script's own frame plus the
    // ShowFrame tags in `later`.
    Scripted(const std::string& stage, const std::string& actions, int frames = 1, const std::string& later = "")
        : Played(stage + (stage.empty() ? "" : ", ") + doAction(actions) + ", " + kShow + later, frames) {
        // The script has already run when the constructor returns, so a test can look at traces,
        // log and clips at once; further frames need explicit advance calls.
        advance();
    }
};

// One row of a runOnStage table: a script, and what it must leave in the trace output and in the
// log.
struct Traced {
    const char* what;
    std::string actions;
    // The whole trace output, compared exactly, with a newline after every traced value; a script
    // that traces nothing has "" here.
    const char* traced;
    const char* logged;   // a part of the log, or "" for a quiet log
};

// Runs every case in a movie of its own, so clips, depths and variables made by one script cannot
// reach the next, and a row can be added or moved without changing the others.
void runOnStage(const std::string& stage, const std::vector<Traced>& cases) {
    for (const Traced& c : cases) {
        SCOPED_TRACE(c.what);
        Scripted p(stage, c.actions);
        EXPECT_EQ(lines(p.traces()), c.traced);
        // An expected message need only occur somewhere in the log, whereas an empty expectation
        // demands an empty log. A case that starts to log something new therefore fails even if
        // its traces still match.
        if (*c.logged)
            EXPECT_NE(p.log().find(c.logged), std::string::npos) << p.log();
        else
            EXPECT_EQ(p.log(), "");
    }
}

// The cases differ in whether `stop` comes first. With it, a final PLAYING state must come from
// the member under test; without it, a final STOPPED state must.
TEST(MovieClipMethods, Timeline) {
    // Six frames, the third labelled "intro"; the script runs on the first.
    const std::string later = R"(, {"tag": "ShowFrame"}, {"tag": "FrameLabel", "name": "intro"}, {"tag": "ShowFrame"},
        {"tag": "ShowFrame"}, {"tag": "ShowFrame"}, {"tag": "ShowFrame"})";
    // Frame numbers given to the script count from 1, or are a label or numeric text, while the
    // expected frame below counts from 0.
    const auto go = [](const char* member, const E& frame) { return discard(method(self(), member, {frame})); };
    const std::string stop = discard(method(self(), "stop"));
    const struct {
        const char* what;
        std::string actions;
        // Zero-based, as getCurrentFrame reports it: gotoAndPlay(5) is expected to give 4, and the
        // label "intro" on the third frame gives 2.
        int frame;
        bool playing;
        const char* logged;
    } cases[] = {
        {"gotoAndPlay(\"5\") goes to index 4 and plays", seq({stop, go("gotoAndPlay", str("5"))}), 4, true, ""},
        {"gotoAndPlay(5) and gotoAndPlay(5.9) alike",
         seq({stop, go("gotoAndPlay", dbl("5.9")), stop, go("gotoAndPlay", num(2)), go("gotoAndPlay", num(5))}), 4,
         true, ""},
        {"a label", seq({stop, go("gotoAndPlay", str("intro"))}), 2, true, ""},
        // The clip already stands on the frame: it plays on from there, named either way.
        {"the current frame by number starts a stopped clip", seq({stop, go("gotoAndPlay", num(1))}), 0, true, ""},
        {"and by numeric text", seq({stop, go("gotoAndPlay", str("1"))}), 0, true, ""},
        {"and after a goto", seq({go("gotoAndStop", num(3)), go("gotoAndPlay", num(3))}), 2, true, ""},
        {"and by label", seq({go("gotoAndStop", str("intro")), go("gotoAndPlay", str("intro"))}), 2, true, ""},
        {"a playing clip keeps playing", go("gotoAndPlay", num(1)), 0, true, ""},
        {"a frame past the timeline stops the clip where it is", go("gotoAndPlay", num(9)), 0, false, ""},
        {"true and NaN do nothing", seq({stop, go("gotoAndPlay", boolean(true)), go("gotoAndPlay", nan())}), 0, false,
         ""},
        {"no argument logs", discard(method(self(), "gotoAndPlay")), 0, true,
         "error: sprite_goto_and_play needs one arg\n"},
        {"no argument logs for gotoAndStop too", discard(method(self(), "gotoAndStop")), 0, true,
         "error: sprite_goto_and_stop needs one arg\n"},
        {"a missing label leaves a stopped clip stopped", seq({stop, go("gotoAndPlay", str("outro"))}), 0, false, ""},
        {"and a playing clip playing", go("gotoAndPlay", str("outro")), 0, true, ""},
        {"gotoAndStop to a missing label still stops", go("gotoAndStop", str("outro")), 0, false, ""},
        {"gotoAndStop by number", go("gotoAndStop", str("3")), 2, false, ""},
        {"nextFrame on the last frame stops there",
         seq({go("gotoAndStop", num(6)), discard(method(self(), "play")), discard(method(self(), "nextFrame"))}), 5,
         false, ""},
        {"nextFrame steps and stops", discard(method(self(), "nextFrame")), 1, false, ""},
        {"prevFrame steps back and stops",
         seq({go("gotoAndStop", num(3)), discard(method(self(), "play")), discard(method(self(), "prevFrame"))}), 1,
         false, ""},
        {"prevFrame on the first frame only stops", discard(method(self(), "prevFrame")), 0, false, ""},
        {"play after stop", seq({stop, discard(method(self(), "play"))}), 0, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // `later` holds five ShowFrame tags, which with the script's own frame make the six passed
        // here. The same timeline serves every case, so number 6 is the last frame and 9 lies past
        // the end.
        Scripted p("", c.actions, 6, later);
        // Only one advance has happened, so a position other than 0 comes from the script's own
        // goto or step and not from normal playback.
        EXPECT_EQ(p.top->getCurrentFrame(), c.frame);
        EXPECT_EQ(p.top->getPlayState(), c.playing ? sprite::PLAYING : sprite::STOPPED);
        if (*c.logged)
            EXPECT_NE(p.log().find(c.logged), std::string::npos) << p.log();
        else
            EXPECT_EQ(p.log(), "");
    }
}

TEST(MovieClipMethods, GotoAndPlayOnItsOwnFrameLoopsTheTimeline) {
    // The first frame's script plays on from that frame: the frame is not run again at once,
    // and the clip goes on to frame 2 and back round to the script.
    Scripted p("", seq({trace(str("first")), discard(method(self(), "gotoAndPlay", {num(1)}))}), 2,
               R"(, {"tag": "ShowFrame"})");
    // A single "first" after the constructor's advance shows that the goto did not run the script
    // again within that same advance.
    EXPECT_EQ(lines(p.traces()), "first\n");
    // The second advance goes on to frame index 1, which has no script, and the third wraps round
    // to index 0 and runs the script again. That is why the trace doubles only after the third.
    p.advance();
    EXPECT_EQ(p.top->getCurrentFrame(), 1);
    p.advance();
    EXPECT_EQ(p.top->getCurrentFrame(), 0);
    EXPECT_EQ(lines(p.traces()), "first\nfirst\n");
    EXPECT_EQ(p.top->getPlayState(), sprite::PLAYING);
}

TEST(MovieClipMethods, FrameScriptsAndFrameRate) {
    const std::string later = R"(, {"tag": "ShowFrame"}, {"tag": "ShowFrame"})";
    // Traces when it is called, so its place in the output shows when the player runs it.
    const E script = function({}, trace(str("third")));
    {
        SCOPED_TRACE("a frame script runs at the end of the advance that reached its frame");
        // addFrameScript counts frames from 0 and gotoAndStop from 1, so index 2 and number 3 both
        // mean the third frame. "after goto" comes out before "third" because the rest of the
        // calling script finishes before the added script runs. The call with an index but no
        // function must add nothing to the output.
        Scripted p("",
                   seq({discard(method(self(), "addFrameScript", {num(2), script})),
                        discard(method(self(), "addFrameScript", {num(1)})),
                        discard(method(self(), "gotoAndStop", {num(3)})), trace(str("after goto"))}),
                   3, later);
        EXPECT_EQ(lines(p.traces()), "after goto\nthird\n");
    }
    {
        SCOPED_TRACE("setFPS sets the root movie's rate with exactly one argument");
        // The second call has two arguments and must change nothing: the duration stays 1/12
        // second, where an accepted 50 would have made it 1/50.
        Scripted p("", seq({discard(method(self(), "setFPS", {num(12)})),
                            discard(method(self(), "setFPS", {num(50), num(1)}))}));
        EXPECT_FLOAT_EQ(p.root->getFrameDuration(), 1.0f / 12);
    }
}

// The root clip reports the size of the movie file for both total and loaded bytes, because the
// file is fully loaded by the time the script runs. The nested clip "a" reports 0.
TEST(MovieClipMethods, BytesOfTheMovie) {
    Scripted p(clipOf(10, 1) + ", " + rectangle(1, 10, 10) + ", " + place(10, 1, "a"),
               seq({trace(method(self(), "getBytesTotal")), trace(method(self(), "getBytesLoaded")),
                    trace(method(var("a"), "getBytesTotal"))}));
    // The size is taken from the bytes of the generated movie, so the expectation follows when the
    // stage or the script changes.
    const std::string size = std::to_string(p.source.bytes.size());
    EXPECT_EQ(lines(p.traces()), size + "\n" + size + "\n0\n");
}

// A child "a" placed at depth 1 of the timeline, a shape at depth 2, the symbol of "a" exported.
std::string depthStage() {
    // The export name "sym" is what attachMovie looks the symbol up by, and it is separate from
    // the instance name "a". The shape at depth 2 is there to be a depth taken by something that
    // is not a clip.
    return clipOf(10, 1) + ", " + rectangle(1, 10, 10) + R"(, {"tag": "ExportAssets", "assets": [[10, "sym"]]}, )" +
           place(10, 1, "a") + ", " + place(1, 2, "");
}

// Script depths are timeline depths minus 16384. "a", placed at timeline depth 1, therefore reads
// -16383, and a clip made at script depth 0 lies above everything the timeline placed.
// getNextHighestDepth never goes below 0: it gives 0 while only timeline children exist, and 1
// once "c" stands at 0.
TEST(MovieClipMethods, DepthsAndChildren) {
    // The new clip can be reached afterwards as a variable of the same name, which is how depthOf
    // and swap find it.
    const auto make = [](const char* name, int depth) {
        return discard(method(self(), "createEmptyMovieClip", {str(name), num(depth)}));
    };
    const auto depthOf = [](const char* name) { return trace(method(var(name), "getDepth")); };
    // Takes a whole argument list, so the cases can pass a depth, a clip, or a wrong number of
    // arguments. With "c" at 0 and "d" at 1, swapping "c" to depth 1 leaves "c" at 1 and "d" at 0;
    // swapping "c" with the clip "d" then puts "c" back at 0. The depths and names traced along
    // the way are 1, 0, d, c, c, 0.
    const auto swap = [](const char* name, const Args& args) { return discard(method(var(name), "swapDepths", args)); };
    // Goes from depth to name, the opposite way to depthOf, so a swap is checked both in the
    // clip's own depth and in the parent's lookup.
    const auto nameAt = [](int depth) {
        return trace(get(method(self(), "getInstanceAtDepth", {num(depth)}), "_name"));
    };
    // Some depths here are worked out from the 16384 offset. 2 - 16384 names the unnamed shape,
    // which cannot be exchanged, so "c" stays at 0. 60000 would be list depth 76384 and -20000
    // would be -3616; neither fits, so creation gives null and the swap leaves "d" at 0. Wrong
    // argument counts give undefined for some members and null for createTextField, and the traces
    // keep that difference.
    runOnStage(
        depthStage(),
        {
            {"script depth 0 is 0; a timeline depth lies below; the next free one follows the highest",
             seq({trace(method(self(), "getNextHighestDepth")), make("c", 0), depthOf("c"), depthOf("a"),
                  trace(method(self(), "getNextHighestDepth"))}),
             "0\n0\n-16383\n1\n", ""},
            {"swapDepths to its own depth does nothing",
             seq({make("c", 0), swap("c", {method(var("c"), "getDepth")}), depthOf("c")}), "0\n", ""},
            {"swapDepths to a free depth moves the clip there",
             seq({make("c", 0), make("d", 3), swap("c", {num(5)}), depthOf("c"), nameAt(5), nameAt(3)}), "5\nc\nd\n",
             ""},
            {"swapDepths to a taken depth, or with a clip, exchanges the two",
             seq({make("c", 0), make("d", 1), swap("c", {num(1)}), depthOf("c"), depthOf("d"), nameAt(0), nameAt(1),
                  swap("c", {var("d")}), nameAt(0), depthOf("c")}),
             "1\n0\nd\nc\nc\n0\n", ""},
            {"the top clip has no parent to swap in", discard(method(self(), "swapDepths", {num(3)})), "",
             "can't do _root.swapDepths\n"},
            {"clips of different parents",
             seq({make("c", 0), discard(method(var("c"), "createEmptyMovieClip", {str("inner"), num(0)})),
                  swap("a", {get(var("c"), "inner")})}),
             "", "MovieClips should have the same parent\n"},
            {"a depth taken by a shape", seq({make("c", 0), swap("c", {num(2 - 16384)}), depthOf("c")}), "0\n",
             "It is impossible to swap NULL character\n"},
            {"null", seq({make("c", 0), swap("c", {nullValue()})}), "", "It is impossible to swap NULL character\n"},
            {"no argument", seq({make("c", 0), swap("c", {})}), "", "swapDepths needs one arg\n"},
            {"two arguments", seq({make("c", 0), swap("c", {num(1), num(2)})}), "", "swapDepths needs one arg\n"},
            {"a string", seq({make("c", 0), swap("c", {str("3")})}), "", "swapDepths has received invalid arg\n"},
            {"duplicateMovieClip copies the init object's members onto the copy",
             seq({setVar("init", object({{"k", 7}})),
                  setVar("dup", method(var("a"), "duplicateMovieClip", {str("copy"), num(5), var("init")})),
                  trace(get(var("dup"), "_name")), trace(get(var("copy"), "k")), depthOf("copy")}),
             "copy\n7\n5\n", ""},
            {"a fourth argument leaves the init object out",
             seq({setVar("dup",
                         method(var("a"), "duplicateMovieClip", {str("copy"), num(5), object({{"k", 7}}), num(1)})),
                  trace(get(var("dup"), "_name")), trace(get(var("copy"), "k"))}),
             "copy\nundefined\n", ""},
            {"duplicateMovieClip with one argument", trace(method(var("a"), "duplicateMovieClip", {str("copy")})),
             "undefined\n", "duplicateMovieClip needs 2 or 3 args\n"},
            {"createTextField with five arguments",
             trace(method(self(), "createTextField", {str("t"), num(1), num(0), num(0), num(100)})), "null\n",
             "createTextField: the number of arguments must be 6\n"},
            {"createTextField with seven arguments",
             trace(method(self(), "createTextField", {str("t"), num(1), num(0), num(0), num(100), num(20), num(0)})),
             "null\n", "createTextField: the number of arguments must be 6\n"},
            {"createTextField with six arguments: a field of that name, depth, place and size",
             seq({setVar("t", method(self(), "createTextField", {str("t"), num(1), num(5), num(7), num(100), num(20)})),
                  trace(get(var("t"), "_name")), trace(get(var("t"), "_x")), trace(get(var("t"), "_y")),
                  trace(get(var("t"), "_width")), trace(get(var("t"), "_height")), trace(get(var("t"), "type")),
                  trace(get(method(self(), "getInstanceAtDepth", {num(1)}), "_name"))}),
             "t\n5\n7\n100\n20\ninput\nt\n", ""},
            {"createEmptyMovieClip needs exactly two arguments",
             trace(method(self(), "createEmptyMovieClip", {str("c")})), "undefined\n",
             "createEmptyMovieClip needs 2 args\n"},
            {"a depth beyond what the list holds makes nothing",
             seq({trace(method(self(), "createEmptyMovieClip", {str("c"), num(60000)})), make("d", 0),
                  swap("d", {num(-20000)}), depthOf("d"), trace(method(self(), "getInstanceAtDepth", {num(-20000)}))}),
             "null\n0\nnull\n", ""},
            {"getInstanceAtDepth: the character at exactly that depth, else null",
             seq({trace(get(method(self(), "getInstanceAtDepth", {num(1 - 16384)}), "_name")),
                  trace(method(self(), "getInstanceAtDepth", {num(0)})), trace(method(self(), "getInstanceAtDepth"))}),
             "a\nnull\nnull\n", ""},
            {"removeMovieClip takes the clip off its parent",
             seq({make("c", 0), discard(method(var("c"), "removeMovieClip")),
                  trace(method(self(), "getInstanceAtDepth", {num(0)})), discard(method(self(), "removeMovieClip"))}),
             "null\n", ""},
            {"attachMovie makes the exported symbol with the init object's members",
             seq({setVar("m", method(self(), "attachMovie", {str("sym"), str("att"), num(3), object({{"k", 2}})})),
                  trace(get(var("m"), "_name")), trace(get(var("att"), "k")), depthOf("att"),
                  trace(method(self(), "attachMovie", {str("nothing"), str("x"), num(4)}))}),
             "att\n2\n3\nnull\n", ""},
            {"attachMovie with two arguments", trace(method(self(), "attachMovie", {str("sym"), str("x")})),
             "undefined\n", "attachMovie needs 3 or 4 args\n"},
            {"new MovieClip(): a clip under _root on no list",
             seq({setVar("m", construct("MovieClip")), trace(typeOf(var("m"))),
                  trace(equal(get(var("m"), "_parent"), self())), trace(method(self(), "getNextHighestDepth"))}),
             "movieclip\ntrue\n0\n", ""},
            {"loadMovie loads into the clip it is called on, and unloadMovie removes it",
             seq({discard(method(var("a"), "loadMovie", {str("pic.jpg")})), trace(get(var("a"), "_name")),
                  discard(method(var("a"), "unloadMovie")), trace(var("a"))}),
             "a\nundefined\n", "can't load jpeg image data"},
        });
}

TEST(MovieClipMethods, SwappedClipsStayInDepthOrder) {
    // "c" starts at script depth 0 and "d" at 7. After they change places and "a" moves from the
    // timeline's range to 4, the order by depth is the shape (still at timeline depth 2), "d" at
    // 0, "a" at 4 and "c" at 7.
    Scripted p(depthStage(), seq({discard(method(self(), "createEmptyMovieClip", {str("c"), num(0)})),
                                  discard(method(self(), "createEmptyMovieClip", {str("d"), num(7)})),
                                  discard(method(var("c"), "swapDepths", {var("d")})),
                                  discard(method(var("a"), "swapDepths", {num(4)}))}));
    std::vector<std::string> order;
    // Lower than any depth in the list, so the first child passes the comparison too.
    int previous = -1;
    for (int i = 0; i < p.top->displayList().size(); ++i) {
        DisplayCharacter* child = p.top->displayList().at(i);
        order.push_back(child->name().c_str());
        // Strictly greater, so two children sharing a depth fail as well as two out of order.
        EXPECT_GT(int(child->depth), previous);
        previous = child->depth;
    }
    // The empty string is the shape, which was placed without a name.
    EXPECT_EQ(order, (std::vector<std::string>{"", "d", "a", "c"}));
}

// "o": a 5-pixel square at the origin; "t": a triangle (0, 0), (100, 0), (0, 100) at the origin;
// "a": a 100 x 50 rectangle at (200, 100); "p" at (50, 0) holding "q" at (10, 0), a 10-pixel square.
std::string geometryStage() {
    // The triangle fills half of its bounding box. A point such as (80, 80) is inside the box but
    // beyond the slanted edge, where x + y = 100, so it tells a shape test from a bounds test.
    const std::string triangle = R"({"tag": "DefineShape", "id": 2, "code": 32, "bounds": [0, 2000, 0, 2000],
        "fills": [{"color": [0, 0, 255, 255]}], "records": [{"move": [0, 0], "fill0": 1}, {"edge": [2000, 0]},
        {"edge": [-2000, 2000]}, {"edge": [0, -2000]}]})";
    // Each shape is wrapped in a clip (11 to 14 for shapes 1 to 4), because the script calls clip
    // members on the named children. Translations are in twips: [4000, 2000] is (200, 100) pixels,
    // [1000, 0] is (50, 0), and [200, 0] puts "q" 10 pixels to the right inside "p".
    return rectangle(1, 5, 5) + ", " + triangle + ", " + rectangle(3, 100, 50) + ", " + rectangle(4, 10, 10) + ", " +
           clipOf(11, 1) + ", " + clipOf(12, 2) + ", " + clipOf(13, 3) + ", " + clipOf(14, 4) +
           R"(, {"tag": "DefineSprite", "id": 15, "frames": 1, "tags": [)" +
           place(14, 1, "q", R"(, "translate": [200, 0])") + R"(, {"tag": "ShowFrame"}, {"tag": "End"}]}, )" +
           place(11, 1, "o") + ", " + place(12, 2, "t") + ", " + place(13, 3, "a", R"(, "translate": [4000, 2000])") +
           ", " + place(15, 4, "p", R"(, "translate": [1000, 0])");
}

// Traces "xMin,yMin,xMax,yMax" of of.getBounds(args).
std::string traceBounds(const E& of, const Args& args = {}) {
    // The result is kept in a script variable so that getBounds runs once and all four numbers
    // come from the same call.
    const E b = var("b");
    E text = get(b, "xMin");
    // The comma is joined on before the next number, which turns the sum into text from the first
    // step on. Adding two numbers directly would give their arithmetic sum.
    for (const char* name : {"yMin", "xMax", "yMax"}) text = plus(plus(text, str(",")), get(b, name));
    return seq({setVar("b", method(of, "getBounds", args)), trace(text)});
}

TEST(MovieClipMethods, Geometry) {
    const auto hit = [](const char* name, const Args& args) { return trace(method(var(name), "hitTest", args)); };
    // "q" is a child of "p" and not of the root, so it has to be reached through its parent.
    const E qPath = get(var("p"), "q");
    // The expected bounds follow from the placements. "o" seen from "a" is shifted by (-200,
    // -100), giving -200,-100,-195,-95, and "q" starts at 50 + 10 = 60 in the root's space. The
    // empty rectangle is inverted, its minimum being the largest float divided by 20 and its
    // maximum the negative of that. It must come out the same in the root's space, since moving it
    // as if it were a real box would give a meaningless result.
    runOnStage(
        geometryStage(),
        {
            {"numeric strings are no coordinates: hitTest(\"10\", \"20\") tests (0, 0)",
             seq({hit("o", {str("10"), str("20")}), hit("o", {num(10), num(20)}), hit("o", {nan(), num(2)})}),
             "true\nfalse\ntrue\n", ""},
            {"the shape flag counts with exactly three arguments",
             seq({hit("t", {num(80), num(80), boolean(true)}), hit("t", {num(80), num(80), boolean(true), num(1)}),
                  hit("t", {num(80), num(80)}), hit("t", {num(10), num(10), boolean(true)})}),
             "false\ntrue\ntrue\ntrue\n", ""},
            {"bounds take the parent's matrix: points on the edge count",
             seq({hit("a", {num(200), num(100)}), hit("a", {num(300), num(150)}), hit("a", {num(301), num(150)})}),
             "true\ntrue\nfalse\n", ""},
            {"a target by value or by path",
             seq({hit("o", {var("t")}), hit("o", {var("a")}), hit("t", {str("o")}), hit("o", {str("nothing")})}),
             "true\nfalse\ntrue\nfalse\n", "hitTest: can't find target\n"},
            {"no argument", hit("o", {}), "false\n", "hitTest() wrong parameters\n"},
            {"getBounds(this) is getBounds(); other spaces move the bounds",
             seq({traceBounds(var("a")), traceBounds(var("a"), {var("a")}), traceBounds(var("a"), {self()}),
                  traceBounds(var("o"), {var("a")})}),
             "0,0,100,50\n0,0,100,50\n200,100,300,150\n-200,-100,-195,-95\n", ""},
            {"a nested clip's own bounds do not depend on where its parent sits",
             seq({traceBounds(qPath), traceBounds(qPath, {self()}), traceBounds(qPath, {var("p")})}),
             "0,0,10,10\n60,0,70,10\n10,0,20,10\n", ""},
            {"an argument that is no character measures in the clip's own space",
             seq({traceBounds(var("a"), {num(5)}), traceBounds(var("a"), {str("o")}),
                  traceBounds(var("a"), {nullValue()})}),
             "0,0,100,50\n0,0,100,50\n0,0,100,50\n", ""},
            {"a clip with nothing in it keeps the empty rectangle in any space",
             seq({discard(method(var("p"), "createEmptyMovieClip", {str("e"), num(0)})),
                  traceBounds(get(var("p"), "e")), traceBounds(get(var("p"), "e"), {self()})}),
             "1.7014117331926e+37,1.7014117331926e+37,-1.7014117331926e+37,-1.7014117331926e+37\n"
             "1.7014117331926e+37,1.7014117331926e+37,-1.7014117331926e+37,-1.7014117331926e+37\n",
             ""},
        });
}

// In the table "a" starts the drag and "o" calls stopDrag, which must leave the drag of "a"
// running. The movie after the loop has "a" stop its own drag, and only there does the character
// become null.
TEST(MovieClipMethods, DragStartsAndStopsOnTheRootMovie) {
    const struct {
        const char* what;
        Args args;
        bool lockCenter;
        bool constrained;
        // Left, top, right, bottom in pixels. Sides that the script leaves out get the far limits
        // -199980 and 199980, while a drag without edges keeps four zeros and has `constrained`
        // false.
        float bounds[4];
    } cases[] = {
        {"no argument", {}, false, false, {0, 0, 0, 0}},
        {"lock centre only", {boolean(true)}, true, false, {0, 0, 0, 0}},
        {"a left edge only: the other sides are open", {num(0), num(5)}, false, true, {5, -199980, 199980, 199980}},
        {"all four edges, in pixels", {num(1), num(1), num(2), num(30), num(40)}, true, true, {1, 2, 30, 40}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scripted p(geometryStage(),
                   seq({discard(method(var("a"), "startDrag", c.args)), discard(method(var("o"), "stopDrag"))}));
        const DragState& drag = p.root->dragState();
        EXPECT_EQ(drag.character, p.child("a"));
        EXPECT_EQ(drag.lockCenter, c.lockCenter);
        EXPECT_EQ(drag.constrained, c.constrained);
        // Exact comparison works because the expected values are whole numbers that a float holds
        // without rounding; the streamed index tells which side failed.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(drag.bounds[i], c.bounds[i]) << i;
    }
    Scripted p(geometryStage(), seq({discard(method(var("a"), "startDrag")), discard(method(var("a"), "stopDrag"))}));
    EXPECT_EQ(p.root->dragState().character, nullptr);
}

// A point through three nested clips, each scaled, rotated and moved, compared with the numpy
// product of the placement matrices the movie file holds.
TEST(MovieClipMethods, LocalToGlobalAndBackThroughNestedTransforms) {
    // The matrix parts stay as text because the same strings go into the movie's tags and into the
    // Python script. Both sides then start from identical numbers, with no conversion in between.
    struct Placement {
        const char* scale;
        const char* rotate;
        const char* translate;
    };
    const struct {
        const char* what;
        // Outermost clip first: entry 0 places clip 10 on the root, and entry i + 1 places clip 11
        // + i inside clip 10 + i.
        std::vector<Placement> chain;
        int x, y;
    } cases[] = {
        {"scaled and rotated",
         {{"[1.5, 0.75]", "[0.5, -0.5]", "[600, -200]"},
          {"[0.8660, 0.8660]", "[0.5, -0.5]", "[100, 300]"},
          {"[2.0, 2.0]", "[0.0, 0.0]", "[-40, 20]"}},
         7,
         -3},
        {"mirrored and skewed",
         {{"[-1.0, 1.0]", "[0.0, 0.0]", "[2000, 0]"},
          {"[1.0, 1.0]", "[0.25, 0.0]", "[0, 0]"},
          {"[0.5, -3.0]", "[0.0, 0.125]", "[400, 400]"}},
         -120,
         45},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clip 10 + i holds clip 11 + i; the innermost holds nothing.
        std::string stage, py = "[";
        // Goes from the innermost clip outwards and puts each definition in front of the text so
        // far, so the stage ends up with clips 10, 11, 12 in that order. Each definition ends in a
        // comma and a space, which lets the root's placement follow directly.
        for (int i = int(c.chain.size()) - 1; i >= 0; --i) {
            // The last clip of the chain gets an empty string here, as there is no further
            // placement to read; without the check, i = 2 would index past the three entries.
            const std::string inner = i + 1 < int(c.chain.size())
                                          ? R"({"tag": "PlaceObject2", "character": )" + std::to_string(11 + i) +
                                                R"(, "depth": 1, "name": "c", "scale": )" +
                                                c.chain[size_t(i) + 1].scale + R"(, "rotate": )" +
                                                c.chain[size_t(i) + 1].rotate + R"(, "translate": )" +
                                                c.chain[size_t(i) + 1].translate + "}, "
                                          : "";
            stage = R"({"tag": "DefineSprite", "id": )" + std::to_string(10 + i) + R"(, "frames": 1, "tags": [)" +
                    inner + R"({"tag": "ShowFrame"}, {"tag": "End"}]}, )" + stage;
        }
        stage += R"({"tag": "PlaceObject2", "character": 10, "depth": 1, "name": "c", "scale": )" +
                 std::string(c.chain[0].scale) + R"(, "rotate": )" + c.chain[0].rotate + R"(, "translate": )" +
                 c.chain[0].translate + "}";
        // A bracketed number list reads the same in JSON and in Python, so the strings fit into
        // Python dictionaries unchanged. The comma after the last entry is allowed in a Python
        // list.
        for (const Placement& m : c.chain)
            py += std::string("{\"scale\": ") + m.scale + ", \"rotate\": " + m.rotate +
                  ", \"translate\": " + m.translate + "},";
        py += "]";
        // Every level has the instance name "c", so the innermost of three clips is c.c.c.
        E inner = var("c");
        for (size_t i = 1; i < c.chain.size(); ++i) inner = get(inner, "c");
        // Both members change the point they are given and return nothing that is used here. The
        // object that localToGlobal has converted goes straight into globalToLocal, so the first
        // two traces are the global position and the last two must be the starting point again.
        Scripted p(stage, seq({setVar("pt", object({{"x", c.x}, {"y", c.y}})),
                               discard(method(inner, "localToGlobal", {var("pt")})), trace(get(var("pt"), "x")),
                               trace(get(var("pt"), "y")), discard(method(inner, "globalToLocal", {var("pt")})),
                               trace(get(var("pt"), "x")), trace(get(var("pt"), "y"))}));
        // Stops the case here, because the comparisons below index traces 0 to 3.
        ASSERT_EQ(p.traces().size(), 4u) << p.log();
        // Multiplies the placement matrices from the outermost to the innermost, so that the
        // innermost acts on the point first. The translations are in twips, so the point is scaled
        // by 20 going in, (7, -3) becoming (140, -60), and divided by 20 coming out.
        const std::string expected = swftest::python(
            "import sys, numpy as np\n"
            "sys.path.insert(0, '" +
            kztest::sourceDir() +
            "/tools')\n"
            "from movie_reference import placement_matrix\n"
            "world = np.identity(3)\n"
            "for tag in " +
            py +
            ":\n"
            "    a, b, tx, c, d, ty = placement_matrix(tag)\n"
            "    world = world @ np.array([[a, b, tx], [c, d, ty], [0, 0, 1]])\n"
            "x, y, _ = world @ np.array([" +
            std::to_string(c.x * 20) + ", " + std::to_string(c.y * 20) +
            ", 1])\n"
            "print(x / 20, y / 20)\n");
        std::istringstream numbers(expected);
        double gx = 0, gy = 0;
        // If Python printed something other than two numbers, the case stops and shows that
        // output.
        ASSERT_TRUE(numbers >> gx >> gy) << expected;
        // In pixels, and a fifth of a twip (0.05 pixel). It leaves room for float arithmetic and
        // for the number's text form, but positions snapped to whole twips would generally show up
        // as errors.
        const double tolerance = 0.01;
        EXPECT_NEAR(std::stod(p.traces()[0]), gx, tolerance);
        EXPECT_NEAR(std::stod(p.traces()[1]), gy, tolerance);
        EXPECT_NEAR(std::stod(p.traces()[2]), c.x, tolerance);
        EXPECT_NEAR(std::stod(p.traces()[3]), c.y, tolerance);
    }
}

TEST(MovieClipMethods, PointsTheyConvert) {
    // Clip "a" stands at (200, 100), so a conversion that takes place shows as an offset. In the
    // first case x stays 1, where a converted point would have 201. In the accessor case the
    // getter for x moves "a" to 500 and returns 10. The setter then receives 510, which can only
    // happen if the matrix is read after the getter has run; read earlier, it would give 210. The
    // y of 0 becomes 100.
    runOnStage(
        geometryStage(),
        {
            {"a number, null, or a second argument",
             seq({discard(method(var("a"), "localToGlobal", {num(3)})),
                  discard(method(var("a"), "globalToLocal", {nullValue()})), setVar("pt", object({{"x", 1}, {"y", 2}})),
                  discard(method(var("a"), "localToGlobal", {var("pt"), num(1)})), trace(get(var("pt"), "x"))}),
             "1\n", ""},
            {"a point without coordinates gets NaN",
             seq({setVar("pt", object({})), discard(method(var("a"), "localToGlobal", {var("pt")})),
                  trace(get(var("pt"), "x"))}),
             "NaN\n", ""},
            {"a point's accessors run before the clip's matrix is read",
             seq({setVar("pt", object({{"y", 0}})),
                  discard(method(var("pt"), "addProperty",
                                 {str("x"), function({}, seq({setMember(var("a"), str("_x"), num(500)), returns(num(10))})),
                                  function({"v"}, setMember(var("_root"), str("got"), var("v")))})),
                  discard(method(var("a"), "localToGlobal", {var("pt")})), trace(var("got")), trace(get(var("pt"), "y"))}),
             "510\n100\n", ""},
        });
}

// Checks the styles the calls leave on the canvas, one per call and in call order, even though no
// edge is drawn with them. Alphas go from percent to bytes by cutting off the fraction: 50 gives
// 127.5 and so 127. A missing alpha counts as 100, and beginFill without arguments gives opaque
// black.
TEST(MovieClipMethods, Drawing) {
    const struct {
        const char* what;
        std::string actions;
        std::vector<uint32_t> fills;   // 0xRRGGBBAA
        // In twips: 300 pixels is cut to 255, which is 5100; 0.5 gives 10; -2 is raised to 0; and
        // 1.53 gives 30.6, of which 30 is kept.
        std::vector<int> lineWidths;
        std::vector<uint8_t> lineAlphas;
    } cases[] = {
        {"beginFill alphas of 0 to 100 scale to 0 to 255, clamped",
         seq({discard(method(self(), "beginFill", {num(0xFF0000), num(50)})),
              discard(method(self(), "beginFill", {num(0xFF0000), num(200)})),
              discard(method(self(), "beginFill", {num(0xFF0000), num(0)})),
              discard(method(self(), "beginFill", {num(0x00FF00)})), discard(method(self(), "beginFill"))}),
         {0xFF00007F, 0xFF0000FF, 0xFF000000, 0x00FF00FF, 0x000000FF},
         {},
         {}},
        {"lineStyle widths: at most 255 pixels, whole twips",
         seq({discard(method(self(), "lineStyle", {num(300)})), discard(method(self(), "lineStyle", {dbl("0.5")})),
              discard(method(self(), "lineStyle", {num(-2)})), discard(method(self(), "lineStyle", {dbl("1.53")}))}),
         {},
         {5100, 10, 0, 30},
         {255, 255, 255, 255}},
        {"lineStyle alphas clamp to 0 to 100",
         seq({discard(method(self(), "lineStyle", {num(1), num(0xFF), num(50)})),
              discard(method(self(), "lineStyle", {num(1), num(0xFF), num(150)})),
              discard(method(self(), "lineStyle", {num(1), num(0xFF), num(-5)}))}),
         {},
         {20, 20, 20},
         {127, 255, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scripted p("", c.actions);
        EXPECT_EQ(p.log(), "");
        DrawingCanvas* canvas = p.top->getCanvas();
        // The canvas is dereferenced right after this, so a clip without one has to end the test
        // here.
        ASSERT_NE(canvas, nullptr);
        std::vector<uint32_t> fills;
        // Packs red into the top byte and alpha into the lowest, to match the table's notation.
        // The casts come before the shifts because a red of 0xFF shifted by 24 does not fit a
        // signed int.
        for (const FillStyle& f : canvas->fillStyles)
            fills.push_back(uint32_t(f.color.r) << 24 | uint32_t(f.color.g) << 16 | uint32_t(f.color.b) << 8 |
                            f.color.a);
        EXPECT_EQ(fills, c.fills);
        std::vector<int> widths;
        std::vector<uint8_t> alphas;
        for (const LineStyle& l : canvas->lineStyles) {
            widths.push_back(int(l.width));
            alphas.push_back(l.color.a);
        }
        EXPECT_EQ(widths, c.lineWidths);
        EXPECT_EQ(alphas, c.lineAlphas);
    }
}

// Members called on something that is no movie clip act on the script's target clip instead.
TEST(MovieClipMethods, AReceiverThatIsNoClipFallsBackToTheTarget) {
    // The member is taken from the root clip, stored on a plain object under the name "depth" and
    // called there, so its receiver is that object. The answer 0 is the root clip's own: its
    // children are all at timeline depths, so its next free script depth is 0.
    runOnStage(
        depthStage(),
        {
            {"a plain object's borrowed member acts on the script's clip",
             seq({setVar("o", emptyObject()), setMember(var("o"), str("depth"), get(self(), "getNextHighestDepth")),
                  trace(method(var("o"), "depth"))}),
             "0\n", ""},
        });
}

} // namespace
