// Movie clip loaders, local connections, the network stubs and the Selection object in movies
// that tools/movie_file.py writes, advanced by their root movies at 30 frames per second; the
// lines the scripts trace are numbered by the step that gave them (step 0 plays the first frame).
#include "ActionTestKit.h"

#include "swfplayer/host/PlayerContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace swfplayer;
using namespace actiontest;

namespace {

constexpr int kRate = 30 << 8;
// The time of one frame at kRate, so that one advance by kStep plays one frame.
constexpr float kStep = 1.0f / 30;

// An empty clip "a" at depth 1 under the script.
const std::string kClipA =
    R"({"tag": "DefineSprite", "id": 2, "frames": 1, "tags": [{"tag": "ShowFrame"}, {"tag": "End"}]},
       {"tag": "PlaceObject2", "character": 2, "depth": 1, "name": "a"}, )";

// Traces since the last take, each after the step number.
struct Steps {
    // The caller passes the whole list of traces again, and "seen" remembers how many were already
    // written. With two lines seen and a list of three, just the third is added, under the current
    // step. The list must therefore never shrink between calls.
    void take(const std::vector<std::string>& all, int at) {
        for (; seen < all.size(); ++seen) out += std::to_string(at) + ":" + all[seen] + "\n";
    }
    std::string out;
    size_t seen = 0;
};

// Plays a script with the clip "a" already placed, because its PlaceObject2 tag comes before the
// actions. The constructor plays step 0, so the traces of the first frame are in "steps" before a
// test calls run.
struct SteppedMovie : Played {
    SteppedMovie(const std::string& actions, const std::string& baseDirectory = "")
        : Played(kClipA + doAction(actions) + ", " + kShow, 1, kRate) {
        // This has to come before the first advance: the first frame's script may already load a
        // file by a relative name.
        if (!baseDirectory.empty()) player->setBaseDirectory(baseDirectory.c_str());
        root->advance(kStep, false);
        steps.take(traces(), 0);
    }
    // The numbering starts at 1 on each call, so a test that compares step numbers should make all
    // its steps in one call.
    void run(int count) {
        for (int i = 1; i <= count; ++i) {
            root->advance(kStep, false);
            steps.take(traces(), i);
        }
    }
    Steps steps;
};

// A listener "l" whose handlers trace their name and arguments, and a loader "m" it listens to.
std::string tracingHandler(const char* name) {
    // The trace shows a clip merely as [object Object]. Keeping the argument in l.progressOf lets
    // the test check from C++ which object it was.
    const std::string keep =
        std::string(name) == "onLoadProgress" ? setMember(var("l"), str("progressOf"), var("x")) : "";
    // All handlers take three parameters and trace all of them, so a call with fewer arguments
    // shows "undefined" in the free places, and a callback that starts to pass more or fewer
    // changes the expected text.
    return setMember(var("l"), str(name),
                     function({"x", "y", "z"},
                              seq({keep, trace(plus(plus(plus(plus(plus(str(name), str(" ")), var("x")), str(" ")),
                                                        var("y")),
                                                   plus(str(" "), var("z"))))})));
}
// onLoadProgress also keeps its first argument as l.progressOf.
const std::string kListener = script({setVar("l", emptyObject()), tracingHandler("onLoadStart"),
                                      tracingHandler("onLoadInit"), tracingHandler("onLoadProgress"),
                                      tracingHandler("onLoadComplete"), tracingHandler("onLoadError"),
                                      setVar("m", construct("MovieClipLoader")),
                                      discard(call(var("m"), "addListener", {var("l")}))});
E m(const std::string& method, const Args& args = {}) { return call(var("m"), method, args); }

// The step numbers pin down the order of a load. onLoadStart comes inside the loadClip call,
// before its result is traced. On the next step come onLoadInit, onLoadProgress and
// onLoadComplete, and after them "sub" from the first frame of the new clip. A file that is
// missing gives onLoadError within the call and false as the result.
TEST(MovieClipLoader, Loads) {
    kztest::TempDir dir;
    // sub.swf traces "sub" on its first frame; long.swf's header counts 100 bytes more than the
    // file holds, so its load never completes.
    const std::vector<uint8_t> sub = swftest::writeMovie(movieSpec(doAction(trace(str("sub"))) + ", " + kShow, 1));
    kztest::writeFile(dir.file("sub.swf"), sub.data(), sub.size());
    std::vector<uint8_t> longer = sub;
    // The length field patched below takes up bytes 4 to 7, so the file must have at least eight.
    ASSERT_GE(longer.size(), 8u);
    const uint32_t counted = uint32_t(longer.size()) + 100;
    // The SWF header stores the file length with its low byte first. A length of 300, which is
    // 0x12C, would be written as 2C 01 00 00.
    for (int i = 0; i < 4; ++i) longer[size_t(4 + i)] = uint8_t(counted >> (8 * i));
    kztest::writeFile(dir.file("long.swf"), longer.data(), longer.size());
    // Both sizes come from the movie just written, so the expected texts stay right when the
    // writer's output changes its length.
    const std::string n = std::to_string(sub.size());
    const std::string n100 = std::to_string(sub.size() + 100);
    // Reading long.swf stops at its End tag, which comes before the counted end, without
    // counting the tag's two bytes.
    const std::string nLong = std::to_string(sub.size() - 2);

    const struct {
        const char* what;
        std::string actions;
        // Frames to play after step 0. Some cases play more than their load needs, so that a
        // callback which came again later would show in the traces.
        int steps;
        // Warnings of the movie reader count as traces here: the long.swf case expects its
        // stream-end warning at step 0, while its log is to be empty.
        std::string traced;
        const char* logged;   // a part of the log, or "" for a quiet log
    } cases[] = {
        {"loadClip with one or three arguments is false and tells nobody",
         script({kListener, trace(m("loadClip", {str("sub.swf")})),
                 trace(m("loadClip", {str("sub.swf"), var("a"), num(1)})), trace(m("loadClip"))}),
         2, "0:false\n0:false\n0:false\n", ""},
        {"start at the call; init with null, progress and complete on the next step; the clip plays",
         script({kListener, trace(m("loadClip", {str("sub.swf"), var("a")}))}), 3,
         "0:onLoadStart undefined undefined undefined\n0:true\n1:onLoadInit null undefined undefined\n"
         "1:onLoadProgress null " + n + " " + n + "\n1:onLoadComplete null " + n + " " + n + "\n1:sub\n",
         ""},
        {"a target given by path", script({kListener, discard(m("loadClip", {str("sub.swf"), str("a")}))}), 1,
         "0:onLoadStart undefined undefined undefined\n1:onLoadInit null undefined undefined\n"
         "1:onLoadProgress null " + n + " " + n + "\n1:onLoadComplete null " + n + " " + n + "\n1:sub\n",
         ""},
        {"a load still coming in reports its progress every step, later ones with the clip",
         script({kListener, discard(m("loadClip", {str("long.swf"), var("a")}))}), 3,
         "0:warning: hit stream-end tag, but not at the end of the file yet; stopping for safety\n"
         "0:onLoadStart undefined undefined undefined\n1:onLoadInit null undefined undefined\n"
         "1:onLoadProgress null " + nLong + " " + n100 + "\n1:sub\n2:onLoadProgress [object Object] " + nLong +
             " " + n100 + "\n3:onLoadProgress [object Object] " + nLong + " " + n100 + "\n",
         ""},
        {"a loader without listeners loads all the same",
         script({setVar("quiet", construct("MovieClipLoader")),
                 trace(call(var("quiet"), "loadClip", {str("sub.swf"), var("a")}))}),
         1, "0:true\n1:sub\n", ""},
        {"a load asked for after the loader left the per-frame list loads",
         script({kListener, discard(m("loadClip", {str("sub.swf"), var("a")})),
                 setVar("again", function({}, script({discard(callFunction("clearInterval", {var("id")})),
                                                      discard(m("loadClip", {str("sub.swf"), str("a")}))}))),
                 setVar("id", callFunction("setInterval", {var("again"), num(100)}))}),
         4,
         "0:onLoadStart undefined undefined undefined\n1:onLoadInit null undefined undefined\n"
         "1:onLoadProgress null " + n + " " + n + "\n1:onLoadComplete null " + n + " " + n + "\n1:sub\n"
         "3:onLoadStart undefined undefined undefined\n4:onLoadInit null undefined undefined\n"
         "4:onLoadProgress null " + n + " " + n + "\n4:onLoadComplete null " + n + " " + n + "\n4:sub\n",
         ""},
        {"a listener that loads again on every completion gets one load a frame",
         script({kListener,
                 setMember(var("l"), str("onLoadComplete"),
                           function({}, script({trace(str("complete")),
                                                discard(m("loadClip", {str("sub.swf"), str("a")}))}))),
                 discard(m("loadClip", {str("sub.swf"), var("a")}))}),
         2,
         "0:onLoadStart undefined undefined undefined\n1:onLoadInit null undefined undefined\n"
         "1:onLoadProgress null " + n + " " + n + "\n1:complete\n1:onLoadStart undefined undefined undefined\n"
         "1:sub\n2:onLoadInit null undefined undefined\n2:onLoadProgress null " + n + " " + n + "\n2:complete\n"
         "2:onLoadStart undefined undefined undefined\n2:sub\n",
         ""},
        {"a missing file is an error with undefined and URLNotFound",
         script({kListener, trace(m("loadClip", {str("missing.swf"), var("a")}))}), 2,
         "0:onLoadError undefined URLNotFound undefined\n0:false\n", "missing.swf"},
        {"a target that names nothing gets no clip but the load completes",
         script({kListener, discard(m("loadClip", {str("sub.swf"), str("nothing")}))}), 1,
         "0:onLoadStart undefined undefined undefined\n1:onLoadInit null undefined undefined\n"
         "1:onLoadProgress null " + n + " " + n + "\n1:onLoadComplete null " + n + " " + n + "\n",
         ""},
        {"a removed listener hears nothing more; the clip loads all the same",
         script({kListener, discard(m("loadClip", {str("sub.swf"), var("a")})),
                 trace(m("removeListener", {var("l")})), trace(m("removeListener")),
                 trace(m("removeListener", {var("l"), var("l")}))}),
         2, "0:onLoadStart undefined undefined undefined\n0:true\n0:false\n0:false\n1:sub\n", ""},
        {"addListener takes one argument; a listener added twice hears once",
         script({kListener, trace(m("addListener")), trace(m("addListener", {var("l"), var("l")})),
                 trace(m("addListener", {num(5)})), trace(m("addListener", {var("l")})),
                 discard(m("loadClip", {str("missing.swf"), var("a")}))}),
         1, "0:false\n0:false\n0:true\n0:true\n0:onLoadError undefined URLNotFound undefined\n", "missing.swf"},
        {"unloadClip removes the target; other counts are false",
         script({kListener, trace(m("unloadClip", {str("a")})), trace(typeOf(var("a"))), trace(m("unloadClip")),
                 trace(m("unloadClip", {var("this"), num(1)}))}),
         1, "0:true\n0:undefined\n0:false\n0:false\n", ""},
        {"getProgress of a movie clip gives its movie's bytes, of anything else null",
         script({kListener, setVar("p", m("getProgress", {var("this")})),
                 trace(plus(plus(get(var("p"), "bytesLoaded"), str("/")), get(var("p"), "bytesTotal"))),
                 trace(binary(get(var("p"), "bytesTotal"), call(var("this"), "getBytesTotal"), EQUALS2)),
                 setVar("p", m("getProgress", {var("a")})),
                 trace(plus(plus(get(var("p"), "bytesLoaded"), str("/")), get(var("p"), "bytesTotal"))),
                 trace(m("getProgress", {num(5)})), trace(m("getProgress")),
                 trace(m("getProgress", {var("a"), var("a")}))}),
         0, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The slash at the end matters, since the player takes the base directory up to the last
        // slash: "/x/dir/" stays whole, where "/x/dir" would give "/x/".
        SteppedMovie movie(c.actions, dir.path() + "/");
        movie.run(c.steps);
        // The expected text of this case depends on the size of the very movie that runs it, which
        // is known only after the movie is written, so its "traced" entry is left empty and the
        // text is built here. The movie's file is fully loaded at step 0, hence the same number
        // twice; the clip "a", which comes from no file of its own, reports 0/0.
        if (std::string(c.what).rfind("getProgress", 0) == 0) {
            const std::string total = std::to_string(movie.definition->getFileEnd());
            EXPECT_EQ(movie.steps.out, "0:" + total + "/" + total + "\n0:true\n0:0/0\n0:null\n0:null\n0:null\n");
        } else {
            EXPECT_EQ(movie.steps.out, c.traced);
        }
        // Finding the prefix from position 0 and no further is a "starts with" test, so rewording
        // the description of this case would silently switch these checks off.
        if (std::string(c.what).rfind("a load still coming in", 0) == 0) {
            // The object the last onLoadProgress was given: the clip now at "a".
            ASObject* listener = nullptr;
            ASValue value;
            // The listener is a variable of the main timeline, so it is read as a member of the
            // top clip.
            if (movie.top->getMember(SwfString("l"), &value)) listener = value.getObject();
            ASSERT_NE(listener, nullptr);
            // Without this, a lookup that fails would leave the listener itself in "value", and
            // the comparison below would be made with the wrong object.
            value.setUndefined();
            listener->getMember(SwfString("progressOf"), &value);
            DisplayCharacter* a = movie.top->displayList().getByName("a");
            ASSERT_NE(a, nullptr);
            // The clip at "a" must be a new one. If it still had character 2 as its definition,
            // the load would not have replaced the empty clip.
            EXPECT_NE(a->getDefinition(), movie.definition->getCharacterDef(2));
            EXPECT_EQ(value.getObject(), a);
        }
        // A part of the log is enough here because the message about a missing file may hold more
        // than its name, whereas a quiet case must log nothing at all.
        if (*c.logged) EXPECT_NE(movie.log().find(c.logged), std::string::npos) << movie.log();
        else EXPECT_EQ(movie.log(), "");
    }
}

// A loader leaves the root movie's per-frame list once nothing is pending.
TEST(MovieClipLoader, LeavesTheFrameListWhenDone) {
    kztest::TempDir dir;
    // The loaded movie has no actions, as this test looks at the list of frame listeners and not
    // at traces.
    const std::vector<uint8_t> sub = swftest::writeMovie(movieSpec(kShow, 1));
    kztest::writeFile(dir.file("sub.swf"), sub.data(), sub.size());
    SteppedMovie movie(script({kListener, discard(m("loadClip", {str("sub.swf"), var("a")}))}), dir.path() + "/");
    // loadClip has put the loader on the list during step 0.
    EXPECT_EQ(movie.root->frameListeners().liveCount(), 1);
    movie.run(1);
    // This step completes the load, but the loader is still listed after it. It goes on the
    // following step, when it finds nothing pending; so a load asked for in onLoadComplete still
    // finds its loader on the list.
    EXPECT_EQ(movie.root->frameListeners().liveCount(), 1);
    movie.run(1);
    // The loader can come back: the case in Loads that loads again from an interval, at step 3,
    // gets its callbacks at step 4.
    EXPECT_EQ(movie.root->frameListeners().liveCount(), 0);
}

E connect(const std::string& name, const Args& args) { return call(var(name), "connect", args); }
// The result of send is dropped, so the cases check delivery alone and say nothing about what send
// returns.
std::string send(const std::string& from, const Args& args) { return discard(call(var(from), "send", args)); }
// A LocalConnection in the variable, connected under the name, whose member "show" traces its
// label and arguments.
std::string receiver(const std::string& variable, const std::string& connectionName, const std::string& label) {
    // The member "show" is set before the connection is made, so the receiver is complete once its
    // name can be found. It has three parameters, and those a message does not fill trace as
    // "undefined".
    return script({setVar(variable, construct("LocalConnection")),
                   setMember(var(variable), str("show"),
                             function({"x", "y", "z"},
                                      trace(plus(plus(plus(plus(plus(str(label), str(" ")), var("x")), str(" ")),
                                                      var("y")),
                                                 plus(str(" "), var("z")))))),
                   discard(connect(variable, {str(connectionName)}))});
}

// A message sent at step 0 is delivered at step 1 with its arguments in reverse. Sending 1 and an
// empty object calls show(undefined, 1): the object comes first and has turned into undefined, 1
// comes second, and the third parameter is not filled. Names are matched with their case, so "Box"
// does not hear what goes to "box".
TEST(Connections, Cases) {
    const struct {
        const char* what;
        std::string actions;
        const char* traced;
        const char* logged;
    } cases[] = {
        {"NetConnection connects only to null",
         script({setVar("n", construct("NetConnection")), trace(connect("n", {nullValue()})),
                 trace(connect("n", {str("x")})), trace(connect("n", {})), trace(connect("n", {undef()})),
                 trace(connect("n", {nullValue(), nullValue()}))}),
         "0:true\n0:false\n0:false\n0:false\n0:false\n", ""},
        {"new NetStream() logs and is undefined", trace(typeOf(construct("NetStream"))), "0:undefined\n",
         "video requires FFMPEG library\n"},
        {"a send reaches the connection of that exact name on the next step, objects made undefined",
         script({receiver("lc", "box", "box"), receiver("other", "Box", "Box"),
                 send("lc", {str("box"), str("show"), num(1), emptyObject()}), trace(str("sent"))}),
         "0:sent\n1:box undefined 1 undefined\n", ""},
        {"the arguments arrive last first; two receivers of a name both hear, in connection order",
         script({receiver("one", "box", "one"), receiver("two", "box", "two"),
                 send("one", {str("box"), str("show"), num(1), num(2), num(3)})}),
         "1:one 3 2 1\n1:two 3 2 1\n", ""},
        {"a second connect changes nothing; a name without receivers and a member that is no function "
         "drop the message",
         script({receiver("lc", "box", "box"), discard(connect("lc", {str("other")})),
                 send("lc", {str("other"), str("show"), num(1)}), send("lc", {str("box"), str("missing")}),
                 setMember(var("lc"), str("n"), num(5)), send("lc", {str("box"), str("n")}),
                 send("lc", {str("box")}), send("lc", {str("box"), str("show")})}),
         "1:box undefined undefined undefined\n", ""},
        {"connect takes one argument", script({receiver("lc", "box", "box"),
                                               setVar("late", construct("LocalConnection")),
                                               discard(connect("late", {})), discard(connect("late", {str("x"), str("y")})),
                                               setMember(var("late"), str("show"), function({}, trace(str("late")))),
                                               send("lc", {str("x"), str("show")})}),
         "", ""},
        {"Selection.setFocus tells the clip onSetFocus",
         script({setMember(var("a"), str("onSetFocus"), function({}, trace(str("focus a")))),
                 trace(call(var("Selection"), "setFocus", {var("a")})),
                 trace(call(var("Selection"), "setFocus", {str("a")})), trace(call(var("Selection"), "setFocus")),
                 trace(call(var("Selection"), "setFocus", {str("nothing")})),
                 trace(call(var("Selection"), "setFocus", {emptyObject()})),
                 setVar("o", emptyObject()), setMember(var("o"), str("f"), get(var("Selection"), "setFocus")),
                 trace(call(var("o"), "f", {var("a")}))}),
         "0:focus a\n0:true\n0:focus a\n0:true\n0:false\n0:false\n0:false\n0:false\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Several cases use the name "box" again in a movie of their own. A receiver that stayed
        // on from an earlier case and heard the message would change the traces.
        SteppedMovie movie(c.actions);
        // The first step delivers the messages; the second would show one that is delivered twice.
        movie.run(2);
        EXPECT_EQ(movie.steps.out, c.traced);
        // Unlike in Loads, the whole log is compared here.
        if (*c.logged) EXPECT_EQ(movie.log(), c.logged);
        else EXPECT_EQ(movie.log(), "");
    }
}

// The members a for-in lists: a connection's methods are ordinary members, the loader's, the
// sound's and the Selection object's are hidden.
TEST(Connections, MembersScriptsCanList) {
    // The script only fills the variables. The listing is done from C++, on the objects
    // themselves, so that the names can be sorted.
    SteppedMovie movie(script({setVar("lc", construct("LocalConnection")), setVar("nc", construct("NetConnection")),
                               setVar("mcl", construct("MovieClipLoader")), setVar("snd", construct("Sound")),
                               setVar("sel", var("Selection"))}));
    const struct {
        const char* variable;
        const char* listed;
    } cases[] = {{"lc", "connect,send,"}, {"nc", "connect,"}, {"mcl", ""}, {"snd", ""}, {"sel", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variable);
        ASValue value;
        ASSERT_TRUE(movie.top->getMember(SwfString(c.variable), &value));
        ASSERT_NE(value.getObject(), nullptr);
        SwfArray<ASValue> names;
        value.getObject()->enumerate(&names);
        std::vector<std::string> sorted;
        for (const ASValue& name : names) sorted.push_back(name.toCString());
        // Sorting makes the check independent of the order in which the members are listed; which
        // names appear is what counts.
        std::sort(sorted.begin(), sorted.end());
        std::string listed;
        for (const std::string& name : sorted) listed += name + ",";
        EXPECT_EQ(listed, c.listed);
    }
    // Creating these objects must be quiet as well.
    EXPECT_EQ(movie.log(), "");
}

// Two movies side by side in one player context: the first listens as "menu", the second sends
// to it; each advances in its turn, and the message arrives on the first movie's next step.
TEST(Connections, TwoMoviesTalk) {
    // The context is shared by the whole process, so it is reset here and at the end; neither the
    // tests before this one nor those after it then share its players and connections.
    PlayerContext::resetForTests();
    {
        swftest::RecordingHost host;
        PlayerInitRecord record;
        record.hostInterface = &host;
        // No video driver lies at this address; it merely makes the pointer non-null. The test
        // advances the movies and must not reach code that would draw through it.
        record.videoDriver = reinterpret_cast<quarra::IVideoDriver*>(&record);
        record.glyphTextureWidth = 512;
        record.glyphTextureHeight = 512;
        PlayerContext* context = PlayerContext::getOrCreate(record);
        ASSERT_NE(context, nullptr);
        const std::string listening = receiver("lc", "menu", "menu");
        const std::string sending = script({setVar("out", construct("LocalConnection")),
                                            send("out", {str("menu"), str("show"), str("from"), str("shop")})});
        // Both movies are given the same context, which is what lets a connection name of one be
        // found by the other.
        swftest::PlayedMovie first(swftest::writeMovie(movieSpec(doAction(listening) + ", " + kShow, 1, kRate)),
                                   context);
        swftest::PlayedMovie second(swftest::writeMovie(movieSpec(doAction(sending) + ", " + kShow, 1, kRate)),
                                    context);
        ASSERT_EQ(context->players().size(), 2);
        Steps steps;
        // Gives all lines so far, as Steps::take needs, and not just the new ones. Lines and
        // levels run in parallel, and level 0 marks the traces. The last character, the newline,
        // is cut off because take adds its own.
        const auto traced = [&] {
            std::vector<std::string> out;
            for (size_t i = 0; i < host.lines.size(); ++i)
                if (host.levels[i] == 0) out.push_back(host.lines[i].substr(0, host.lines[i].size() - 1));
            return out;
        };
        // The first movie has already had its turn in step 0 when the second one sends, so the
        // message waits for the first movie's turn in step 1. With the two advances swapped, the
        // step in the expected text could no longer be relied on.
        for (int step = 0; step < 3; ++step) {
            first.root->advance(kStep, false);
            second.root->advance(kStep, false);
            steps.take(traced(), step);
        }
        // "from" was sent before "shop" and arrives after it, as the arguments come last first.
        EXPECT_EQ(steps.out, "1:menu shop from undefined\n");
        EXPECT_EQ(host.text(), "menu shop from undefined\n");
    }
    // The block above has ended, so both movies are gone before the context is reset.
    PlayerContext::resetForTests();
}

} // namespace
