// The movie host as the game drives it: taps turned into button events and frame-label
// animations on movies written by the project's writer and by FreeHEP; characters found by
// name and the handles kept on them; the host natives a movie calls.
#include "swfplayer/display/CharacterHandle.h"
#include "swfplayer/display/Sprite.h"
#include "swfplayer/host/FlashGameHost.h"
#include "swfplayer/host/FlashMovieHost.h"
#include "swfplayer/host/RootMovie.h"
#include "swfplayer/host/SwfPlayer.h"
#include "swfplayer/script/ASEnvironment.h"
#include "swfplayer/script/ASFunction.h"
#include "swfplayer/script/ASObject.h"
#include "swfplayer/script/StandardMembers.h"

#include "ActionTestKit.h"
#include "HostNativesKit.h"
#include "SwfTestKit.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace swfplayer;
using namespace actiontest;

namespace {

// Tapped puts one shared function under each of these names on both clips. A host method missing
// from this list would run unseen, and the expected call strings would not show it.
const char* const kMethods[] = {"on_focus_in", "on_focus_out", "onPress",     "onRelease", "onReleaseOutside",
                                "onRollOver",  "onRollOut",    "onDragOver",  "onDragOut", "on_clicked"};

// The script methods the host calls, as "<clip>.<method>".
std::vector<std::string>* g_calls = nullptr;

// One native serves every method on both clips. It tells the calls apart by the name in the call
// info and by the clip passed as this, so a press on btn_a is stored as "btn_a.onPress".
void recordCall(const NativeCallInfo& fn) {
    // The vector belongs to a living Tapped. Outside its lifetime the pointer is null and the call
    // is dropped.
    if (!g_calls) return;
    // The type is checked before the cast, because this may be null or some other script object.
    // Such a call is still recorded, with "?" in place of the clip name.
    const DisplayCharacter* clip =
        fn.thisObject && fn.thisObject->isA(CLASS_DISPLAY_CHARACTER) ? static_cast<DisplayCharacter*>(fn.thisObject) : nullptr;
    g_calls->push_back(std::string(clip ? clip->name().c_str() : "?") + "." + fn.name);
}

// Keeps what the host reports to its listener in order of arrival: the numeric event types, and
// each fscommand as one string. It accepts every event and consumes none, so script methods run as
// usual unless a derived listener marks the event.
class Recorder : public FlashHostListener {
public:
    void onEvent(FlashInputEvent& event) override { types.push_back(event.type); }
    void onFSCommand(const char* command, const char* arguments) override {
        // Command and arguments go into one string, so that a single comparison checks both:
        // "quit" with "now" becomes "quit|now".
        commands.push_back(std::string(command) + "|" + arguments);
    }
    bool acceptEvent(const FlashInputEvent&) override { return true; }
    std::vector<int32_t> types;
    std::vector<std::string> commands;
};

// A 100-pixel square, shape 1, in the project writer's JSON.
std::string squareShape() {
    // Lengths are in twips, 20 to a pixel, so 2000 is 100 pixels. The edges are relative moves:
    // from (0, 0) to (2000, 0), (2000, 2000), (0, 2000) and back to the start, which closes the
    // filled outline.
    return R"({"tag": "DefineShape", "id": 1, "bounds": [0, 2000, 0, 2000], "fills": [{"color": [220, 60, 40]}],
               "records": [{"move": [0, 0], "fill0": 1}, {"edge": [2000, 0]}, {"edge": [0, 2000]},
                           {"edge": [-2000, 0]}, {"edge": [0, -2000]}]})";
}

// The same movie as FreeHEP's buttons.swf (tools/movies/MovieWriter.java): btn_a with the
// labels "pressed" and "released" at (50, 50) pixels, btn_b without labels at (250, 50).
std::string buttonsSpec() {
    // The same stop action goes into three of btn_a's four frames. The "released" frame has none,
    // and the tests of delayed clicks depend on that.
    const std::string stop = doAction(op(0x07));
    // Counted from 0, btn_a stops on frame 0 and on frame 1 ("pressed"), runs through frame 2
    // ("released") and stops on frame 3. With the 100-pixel square, btn_a covers x 50 to 150 and
    // btn_b x 250 to 350, both at y 50 to 150, so the taps at (100, 100) and (300, 100) hit their
    // centres.
    return R"({"version": 8, "rect": [0, 9600, 0, 6400], "frames": 1, "tags": [)" + squareShape() +
           R"(, {"tag": "DefineSprite", "id": 2, "frames": 4, "tags": [{"tag": "PlaceObject", "character": 1, "depth": 1}, )" +
           stop + ", " + kShow + R"(, {"tag": "FrameLabel", "name": "pressed"}, )" + stop + ", " + kShow +
           R"(, {"tag": "FrameLabel", "name": "released"}, )" + kShow + ", " + stop + ", " + kShow +
           R"(, {"tag": "End"}]}, {"tag": "DefineSprite", "id": 3, "frames": 1, "tags": [{"tag": "PlaceObject", "character": 1, "depth": 1}, )" +
           kShow + R"(, {"tag": "End"}]}, {"tag": "PlaceObject2", "depth": 1, "character": 2, "name": "btn_a", "translate": [1000, 1000]},
              {"tag": "PlaceObject2", "depth": 2, "character": 3, "name": "btn_b", "translate": [5000, 1000]}, )" +
           kShow + "]}";
}

// The buttons movie written both ways into the folder: "python.swf" and "freehep.swf".
std::vector<std::string> writeButtonMovies(const kztest::TempDir& dir) {
    std::vector<std::string> paths;
    const std::vector<uint8_t> bytes = swftest::writeMovie(buttonsSpec());
    kztest::writeFile(dir.file("python.swf"), std::string(bytes.begin(), bytes.end()));
    paths.push_back(dir.file("python.swf"));
    const std::string cp = swftest::freehepClasspath();
    // The writer is compiled into the temporary folder and then run from there. The && keeps the
    // second command from starting when the compiler fails.
    if (kztest::run("javac -cp " + cp + " -d " + dir.path() + " " + swftest::toolPath("movies/MovieWriter.java")) == 0 &&
        kztest::run("cd " + dir.path() + " && java -cp " + dir.path() + ":" + cp + " MovieWriter " + dir.path()) == 0) {
        kztest::run("cp " + dir.file("buttons.swf") + " " + dir.file("freehep.swf"));
        paths.push_back(dir.file("freehep.swf"));
    } else {
        // This failure does not end the test: it is reported, and the cases still run on the movie
        // already in the list.
        ADD_FAILURE() << "FreeHEP's writer did not run";
    }
    return paths;
}

// A host playing one of the button movies, every method of both clips recorded.
struct Tapped {
    // The order matters. Listener and flags are in place before the movie loads, the first frame
    // runs before the clips are looked up, and the recording methods go on last, so what happens
    // during loading does not appear in the calls.
    explicit Tapped(const std::string& path, uint32_t flags) {
        g_calls = &calls;
        host.setListener(&recorder);
        host.setInputFlags(flags);
        host.loadMovie(path.c_str(), nullptr);
        // The first frame runs: both clips stop on theirs.
        host.update(50, false);
        a = host.findCharacter("btn_a", nullptr);
        b = host.findCharacter("btn_b", nullptr);
        // One function object outside every heap, so that no collection takes it from the clips.
        recorder_ = ASValue::nativeFunction(recordCall);
        if (ASObject* function = recorder_.getObject()) function->setGeneration(ASObject::kGenerationNeverCollected);
        // A clip that was not found is skipped here, so the test body can report the null pointer
        // with its own assertion instead of crashing in the constructor.
        for (DisplayCharacter* clip : {a, b})
            if (clip)
                for (const char* method : kMethods) clip->setMember(SwfString(method), recorder_);
    }
    // Members are destroyed in reverse order, so calls goes before host. Clearing the pointer
    // first keeps a method run during the host's teardown from writing into a dead vector.
    ~Tapped() { g_calls = nullptr; }
    // Sends one complete cursor report, position and touch together, so a single call can both
    // move the cursor and press. A tap takes two calls: one with pressed true and one with false.
    void at(float x, float y, bool pressed, int32_t index = 0) {
        FlashCursorState state;
        state.x = x;
        state.y = y;
        state.pressed = pressed ? 1 : 0;
        host.receiveCursorState(state, index);
    }
    // The calls since the last look, joined by spaces.
    std::string take() {
        std::string all;
        for (const std::string& c : calls) all += (all.empty() ? "" : " ") + c;
        // Emptying the list makes every later expectation cover just the calls made since this
        // one. An expected "" therefore proves that nothing ran in between.
        calls.clear();
        return all;
    }
    swftest::RecordingHost files;
    Recorder recorder;
    FlashMovieHost host;
    std::vector<std::string> calls;
    DisplayCharacter* a = nullptr;
    DisplayCharacter* b = nullptr;
    ASValue recorder_;
};

// Every case runs on every movie with a host of its own, so focus, pressed clips and pending
// clicks never carry over from one case to the next. A new case needs no cleanup of cursor state.
TEST(FlashMovieHost, TapsBecomeButtonEventsAndLabelAnimations) {
    kztest::TempDir dir;
    const std::vector<std::string> movies = writeButtonMovies(dir);
    struct Case {
        const char* what;
        uint32_t flags;
        std::function<void(Tapped&)> run;
    };
    const uint32_t kButtons = FlashMovieHost::FLASH_BUTTONS;
    const Case cases[] = {
        {"plain buttons: a press where the cursor was not rolls and drags over, then onPress; the release gives "
         "onRelease and on_clicked at once; no focus events, no labels",
         kButtons,
         [](Tapped& t) {
             t.at(100, 100, true);
             EXPECT_EQ(t.take(), "btn_a.onRollOver btn_a.onDragOver btn_a.onPress");
             t.at(100, 100, false);
             EXPECT_EQ(t.take(), "btn_a.onRelease btn_a.on_clicked");
             EXPECT_EQ(t.a->getCurrentFrame(), 0);
             // The click was already given with the release, so nothing is left for a later update
             // to fire.
             t.host.update(100, false);
             EXPECT_EQ(t.take(), "");
         }},
        {"flags 0: pressed plays on press; released on release, and the click waits for the clip to stop", 0,
         [](Tapped& t) {
             t.at(100, 100, true);
             EXPECT_EQ(t.take(), "btn_a.on_focus_in btn_a.onRollOver btn_a.onDragOver btn_a.onPress");
             // Frame 1 carries "pressed". It is read with no update after the report, so the jump
             // to the label happens inside receiveCursorState.
             EXPECT_EQ(t.a->getCurrentFrame(), 1);
             t.at(100, 100, false);
             EXPECT_EQ(t.take(), "btn_a.onRelease");
             // Frame 2, "released", has no stop, so the clip is playing when the release has been
             // handled. That is why on_clicked is missing above and the clip sits in pendingClick
             // instead.
             EXPECT_EQ(t.a->getCurrentFrame(), 2);
             EXPECT_EQ(t.host.cursor(0).pendingClick.get(), t.a);
             // This update carries the clip on to the stop in frame 3. The host notices the
             // stopped clip in the same update, calls on_clicked and empties the slot.
             t.host.update(50, false);
             EXPECT_EQ(t.a->getPlayState(), sprite::STOPPED);
             EXPECT_EQ(t.take(), "btn_a.on_clicked");
             EXPECT_EQ(t.host.cursor(0).pendingClick.get(), nullptr);
             // A second update shows that the click fires once and is not repeated while the clip
             // stays stopped.
             t.host.update(50, false);
             EXPECT_EQ(t.take(), "");
             // A clip without the labels clicks at once; the focus moving off plays focus_out.
             t.at(300, 100, true);
             t.at(300, 100, false);
             // btn_a still had the focus after its own release, so it receives on_focus_out first.
             // Both focus calls come before the roll calls. on_clicked arrives without an update,
             // since btn_b has no "released" animation to wait for.
             EXPECT_EQ(t.take(), "btn_a.on_focus_out btn_b.on_focus_in btn_a.onRollOut btn_b.onRollOver btn_b.onDragOver btn_b.onPress "
                                 "btn_b.onRelease btn_b.on_clicked");
         }},
        {"a release over another clip gives onReleaseOutside and clears the focus", kButtons,
         [](Tapped& t) {
             t.at(100, 100, true);
             t.take();
             t.at(300, 100, false);
             // Neither clip gets on_clicked, and btn_b, where the touch was lifted, gets no call
             // at all.
             EXPECT_EQ(t.take(), "btn_a.onReleaseOutside");
             EXPECT_EQ(t.host.cursor(0).focus.get(), nullptr);
             EXPECT_EQ(t.host.cursor(0).pressedCharacter.get(), nullptr);
         }},
        {"a pending click survives unload and a later update fires or drops it", 0,
         [](Tapped& t) {
             t.at(100, 100, true);
             t.at(100, 100, false);
             t.take();
             // This pointer holds the clip through the unload, so the test can still change its
             // play state when the movie is gone.
             SwfPtr<DisplayCharacter> pending(t.host.cursor(0).pendingClick);
             ASSERT_EQ(pending.get(), t.a);
             t.host.unload();
             EXPECT_EQ(t.host.cursor(0).pendingClick.get(), t.a);
             EXPECT_EQ(t.host.cursor(0).focus.get(), nullptr);
             EXPECT_EQ(t.host.getRootMovie(), nullptr);
             // With the movie unloaded, nothing advances the clip to its stop any more, so the
             // test stops it by hand. The following update must then empty the slot; whether
             // on_clicked ran is deliberately left open by the check.
             pending->setPlayState(sprite::STOPPED);
             t.host.update(50, false);
             EXPECT_EQ(t.host.cursor(0).pendingClick.get(), nullptr);
         }},
        {"cursor indexes outside 0..3 are ignored; a disabled cursor moves but makes no events", kButtons,
         [](Tapped& t) {
             // 4 and -1 are the values just outside the valid range on either side.
             t.at(100, 100, true, 4);
             t.at(100, 100, true, -1);
             EXPECT_EQ(t.take(), "");
             t.host.setCursorEnabled(2, false);
             t.at(100, 100, true, 2);
             EXPECT_EQ(t.take(), "");
             // The position is stored even though the cursor is disabled, which separates this
             // case from an index that is ignored altogether.
             EXPECT_EQ(t.host.cursor(2).x, 100.0f);
             // Index 3 is the last valid one. It gets the full set of press events although cursor
             // 2 already reported the same point, because each cursor keeps its own state.
             t.at(100, 100, true, 3);
             EXPECT_EQ(t.take(), "btn_a.onRollOver btn_a.onDragOver btn_a.onPress");
         }},
        {"wait for click: a cursor's reports are ignored while its click is pending",
         FlashMovieHost::WAIT_FOR_CLICK,
         [](Tapped& t) {
             // FLASH_BUTTONS is left out on purpose: with it the click would come together with
             // the release and there would be nothing pending to wait for.
             t.at(100, 100, true);
             t.at(100, 100, false);
             t.take();
             // Both reports are dropped whole, focus change included, so the press on btn_b after
             // the click still finds the focus on btn_a.
             t.at(300, 100, true);
             t.at(300, 100, false);
             EXPECT_EQ(t.take(), "");
             t.host.update(50, false);
             EXPECT_EQ(t.take(), "btn_a.on_clicked");
             t.at(300, 100, true);
             // Unlike the press on btn_b in the flags 0 case, this one has no onDragOver between
             // onRollOver and onPress.
             EXPECT_EQ(t.take(), "btn_a.on_focus_out btn_b.on_focus_in btn_a.onRollOut btn_b.onRollOver btn_b.onPress");
         }},
        {"focus follows drag: the focus moves with the touch onto btn_b, which gets the release and the click",
         kButtons | FlashMovieHost::FOCUS_FOLLOWS_DRAG,
         [](Tapped& t) {
             t.at(100, 100, true);
             EXPECT_EQ(t.take(), "btn_a.onRollOver btn_a.onDragOver btn_a.onPress");
             t.at(300, 100, true);
             // The focus has changed hands during the drag, without a new press. The release below
             // therefore counts as one on the focused clip and gives onRelease and on_clicked, not
             // onReleaseOutside.
             EXPECT_EQ(t.host.cursor(0).focus.get(), t.b);
             EXPECT_EQ(t.take(), "btn_a.onRollOut btn_b.onRollOver btn_b.onDragOver");
             t.at(300, 100, false);
             EXPECT_EQ(t.take(), "btn_b.onRelease btn_b.on_clicked");
         }},
        {"without it the focus stays on the pressed clip while the touch drags off it", kButtons,
         [](Tapped& t) {
             t.at(100, 100, true);
             t.take();
             t.at(300, 100, true);
             EXPECT_EQ(t.host.cursor(0).focus.get(), t.a);
             // btn_b gets no roll or drag call while btn_a holds the focus, although the touch is
             // over btn_b.
             EXPECT_EQ(t.take(), "btn_a.onDragOut");
         }},
        {"focus on press: moving over a clip with the touch up moves no focus",
         FlashMovieHost::FOCUS_ON_PRESS | kButtons,
         [](Tapped& t) {
             t.at(100, 100, false);
             EXPECT_EQ(t.host.cursor(0).focus.get(), nullptr);
             t.at(100, 100, true);
             EXPECT_EQ(t.host.cursor(0).focus.get(), t.a);
             // One take covers both reports, the move with the touch up and the press, so the
             // string does not show which report caused which call.
             EXPECT_EQ(t.take(), "btn_a.onRollOut btn_a.onRollOver btn_a.onPress");
         }},
        {"a listener that consumes an event keeps its script method from running", kButtons,
         [](Tapped& t) {
             // Records the event first and then marks it consumed. The event comes by reference,
             // so the host sees the mark when the listener returns and leaves the script method
             // out.
             struct Consumer : Recorder {
                 void onEvent(FlashInputEvent& event) override {
                     Recorder::onEvent(event);
                     event.consumed = 1;
                 }
             } consumer;
             t.host.setListener(&consumer);
             t.at(100, 100, true);
             t.at(100, 100, false);
             EXPECT_EQ(t.take(), "");
             // The five events match in number the five calls of the plain tap under the same
             // flags. Consuming an event stops its script method but not the events that follow
             // it.
             EXPECT_EQ(consumer.types, (std::vector<int32_t>{7, 9, 3, 5, 11}));
             // The consumer is local to this lambda while the host lives on in Tapped, so the host
             // must not keep a pointer to it.
             t.host.setListener(&t.recorder);
         }},
    };
    for (const std::string& path : movies) {
        for (const Case& c : cases) {
            SCOPED_TRACE(path + ": " + c.what);
            Tapped t(path, c.flags);
            // An assertion at this level leaves the whole test, so the remaining cases are
            // skipped. One inside a case's lambda leaves that case alone.
            ASSERT_NE(t.a, nullptr) << t.files.text();
            ASSERT_NE(t.b, nullptr);
            c.run(t);
        }
    }
}

// Clips for the searches and handles: menu (depth 1) holds btn_ok (a clip) and panel, whose
// child inner holds a (a clip) with b (a clip) and a shape inside; a shape stands at the root,
// hidden; a text field definition places nothing.
std::string searchSpec(const std::string& rootActions) {
    // Each sprite is defined after the ones it places: 10 is a leaf clip with an unnamed square,
    // 11 is a, 12 is inner, 13 is panel and 14 is menu. Character 10 serves as both btn_ok and b,
    // so an unnamed shape turns up under each of them. The optional script follows the placements
    // in the first frame and can refer to menu.
    return R"({"version": 8, "frames": 2, "tags": [)" + squareShape() +
           R"(, {"tag": "DefineSprite", "id": 10, "frames": 1, "tags": [{"tag": "PlaceObject", "character": 1, "depth": 1}, )" +
           kShow + R"(, {"tag": "End"}]},
             {"tag": "DefineSprite", "id": 11, "frames": 1, "tags": [{"tag": "PlaceObject2", "depth": 1, "character": 10, "name": "b"},
                {"tag": "PlaceObject2", "depth": 2, "character": 1, "name": "shape"}, )" +
           kShow + R"(, {"tag": "End"}]},
             {"tag": "DefineSprite", "id": 12, "frames": 1, "tags": [{"tag": "PlaceObject2", "depth": 1, "character": 11, "name": "a"}, )" +
           kShow + R"(, {"tag": "End"}]},
             {"tag": "DefineSprite", "id": 13, "frames": 1, "tags": [{"tag": "PlaceObject2", "depth": 1, "character": 12, "name": "inner"}, )" +
           kShow + R"(, {"tag": "End"}]},
             {"tag": "DefineSprite", "id": 14, "frames": 1, "tags": [{"tag": "PlaceObject2", "depth": 1, "character": 10, "name": "btn_ok"},
                {"tag": "PlaceObject2", "depth": 2, "character": 13, "name": "panel"}, )" +
           kShow + R"(, {"tag": "End"}]},
             {"tag": "PlaceObject2", "depth": 1, "character": 14, "name": "menu"},
             {"tag": "PlaceObject2", "depth": 2, "character": 1, "name": "hidden_shape"}, )" +
           (rootActions.empty() ? "" : doAction(rootActions) + ", ") + kShow + ", " + kShow + "]}";
}

// Loads the search movie without running an update. The placed characters can be found at once,
// but a test that relies on the root script has to update the host itself.
struct Searched {
    explicit Searched(const std::string& rootActions = "") {
        const std::vector<uint8_t> bytes = swftest::writeMovie(searchSpec(rootActions));
        kztest::writeFile(dir.file("search.swf"), std::string(bytes.begin(), bytes.end()));
        host.setListener(&recorder);
        host.loadMovie(dir.file("search.swf").c_str(), nullptr);
        // The movie places this shape as visible; it is hidden here so that the visibility flag of
        // collectCharacters has something to leave out.
        if (DisplayCharacter* hidden = host.findCharacter("hidden_shape", nullptr)) hidden->visible = false;
    }
    // The names of the handles, joined by spaces.
    static std::string names(const SwfArray<CharacterHandle>& handles) {
        // A character without a name appears as "-" and a handle that no longer resolves as
        // "null", so both keep their place in the string.
        std::string all;
        for (const CharacterHandle& h : handles) {
            DisplayCharacter* c = h.resolve();
            all += (all.empty() ? "" : " ") + std::string(c ? (c->name().empty() ? "-" : c->name().c_str()) : "null");
        }
        return all;
    }
    kztest::TempDir dir;
    swftest::RecordingHost files;
    Recorder recorder;
    FlashMovieHost host;
};

// Every case builds its own host and movie, because several of them remove, disable or replace
// clips.
TEST(FlashMovieHost, FindsCharactersAndKeepsHandlesOnThem) {
    struct Case {
        const char* what;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"a dotted name is found at any depth, with levels between; its first part in other letter case is not",
         [] {
             Searched s;
             DisplayCharacter* b = s.host.findCharacter("a.b", nullptr);
             ASSERT_NE(b, nullptr);
             SwfString path;
             b->getTargetPath(&path);
             EXPECT_STREQ(path.c_str(), "/menu/panel/inner/a/b");
             EXPECT_EQ(s.host.findCharacter("A.b", nullptr), nullptr);
             // a is found, but it has no child c. A partial match gives null, not the last
             // character reached.
             EXPECT_EQ(s.host.findCharacter("a.c", nullptr), nullptr);
             EXPECT_EQ(s.host.findCharacter("", nullptr), nullptr);
             EXPECT_EQ(s.host.findCharacter(nullptr, nullptr), nullptr);
             // A path from the start character; from the top clip when the start has none.
             DisplayCharacter* menu = s.host.findCharacter("menu", nullptr);
             EXPECT_EQ(s.host.findCharacter("panel.inner", menu), s.host.findCharacter("inner", nullptr));
             EXPECT_EQ(s.host.findCharacter("menu.btn_ok", menu), s.host.findCharacter("btn_ok", nullptr));
             // Here the start is passed as a handle, and the result must refer to the same clip as
             // a search by name from the top.
             const CharacterHandle relative = s.host.makeHandle("inner.a", CharacterHandle(menu));
             EXPECT_TRUE(relative.refersTo(s.host.findCharacter("a", nullptr)));
         }},
        {"collectCharacters honours each flag and the pattern",
         [] {
             Searched s;
             SwfArray<CharacterHandle> found;
             const CharacterHandle root = s.host.getRootHandle();
             // The expected names show the order, parents before children and lower depths first,
             // and what each flag does: 16 takes everything, 1 leaves out hidden_shape, 8 keeps
             // clips alone, and 4 drops characters without a name.
             struct Row {
                 const char* pattern;
                 uint32_t flags;
                 const char* names;
             } rows[] = {
                 {nullptr, 16, "- menu btn_ok - panel inner a b - shape hidden_shape"},
                 {nullptr, 1, "- menu btn_ok - panel inner a b - shape"},
                 {nullptr, 8, "- menu btn_ok panel inner a b"},
                 {nullptr, 4, "menu btn_ok panel inner a b shape hidden_shape"},
                 {"btn", 16, "btn_ok"},
                 {"a", 4 | 8, "panel a"},
             };
             for (const Row& row : rows) {
                 SCOPED_TRACE(row.flags);
                 // The pattern may match anywhere in a name: "a" finds panel as well as a. The
                 // walk also goes on below characters that fail it, since a lies under inner. With
                 // 4 | 8 both conditions hold, so shape and hidden_shape, which contain an "a"
                 // too, are left out.
                 const int32_t count = s.host.collectCharacters(&found, root, row.pattern, row.flags);
                 // The same array is used for all rows, so an exact match also shows that each
                 // call replaces the earlier contents.
                 EXPECT_EQ(Searched::names(found), row.names);
                 EXPECT_EQ(count, found.size());
             }
             // A disabled clip ends its branch under flag 2; the flag leaves other characters be.
             static_cast<sprite*>(s.host.findCharacter("panel", nullptr))->enabled = false;
             // With panel disabled, inner, a, b and shape disappear with it. hidden_shape is still
             // listed, because flag 2 does not look at visibility.
             s.host.collectCharacters(&found, root, nullptr, 2);
             EXPECT_EQ(Searched::names(found), "- menu btn_ok - hidden_shape");
             EXPECT_EQ(s.host.collectCharacters(&found, CharacterHandle(), nullptr, 16), 0);
             EXPECT_TRUE(found.empty());
         }},
        {"a handle to a removed clip answers it while alive and null once it is destroyed",
         [] {
             Searched s;
             // This pointer keeps the clip alive once it has left the display list; the handle
             // must not be what does so.
             SwfPtr<DisplayCharacter> ok(s.host.findCharacter("btn_ok", nullptr));
             CharacterHandle handle(ok.get());
             EXPECT_EQ(handle.host(), &s.host);
             // Path tracking was not turned on, so this handle follows the clip itself and has no
             // path by which to find a replacement.
             EXPECT_TRUE(handle.path().empty());
             DisplayCharacter* menu = s.host.findCharacter("menu", nullptr);
             // btn_ok stands at depth 1 of menu. Removal sets its depth to 0 but does not destroy
             // it while the pointer above holds it.
             menu->removeDisplayObject(1, -1);
             EXPECT_EQ(ok->depth, 0);
             EXPECT_EQ(handle.resolve(), ok.get());
             ok.reset();
             // The collections of a few seconds of movie time free it.
             for (int i = 0; i < 3; ++i) s.host.update(2100, true);
             // The handle did not keep the clip alive, and it notices the destruction by itself
             // instead of returning a stale pointer.
             EXPECT_EQ(handle.resolve(), nullptr);
             EXPECT_FALSE(handle.isValid());
             // An empty handle now equals the dead one; a live one does not.
             EXPECT_TRUE(handle == CharacterHandle());
             EXPECT_FALSE(s.host.getRootHandle() == CharacterHandle());
         }},
        {"a path-tracked handle to /menu/btn_ok finds the clip the timeline put in its place",
         [] {
             Searched s;
             CharacterHandle handle;
             // Tracking is turned on before the clip is set, so that set stores the path along
             // with the clip.
             handle.setTrackPath(true);
             handle.set(s.host.findCharacter("btn_ok", nullptr));
             EXPECT_STREQ(handle.path().c_str(), "/menu/btn_ok");
             sprite* menu = static_cast<sprite*>(s.host.findCharacter("menu", nullptr));
             // Kept for the address comparison below; the removed clip is not read through it.
             DisplayCharacter* old = handle.resolve();
             menu->removeDisplayObject(1, -1);
             const SwfString name("btn_ok");
             // Places character 10 again under the same name and at the same depth, so
             // "/menu/btn_ok" now leads to a different object.
             DisplayCharacter* placed =
                 menu->addDisplayObject(10, &name, nullptr, 1, false, nullptr, nullptr, nullptr, 0, 0);
             ASSERT_NE(placed, nullptr);
             ASSERT_NE(placed, old);
             // With a path the handle moves on to the replacement, where the untracked handle of
             // the case before kept answering the removed clip.
             EXPECT_EQ(handle.resolve(), placed);
             // A copy carries the path; the root handle stays valid.
             CharacterHandle copy(handle);
             EXPECT_STREQ(copy.path().c_str(), "/menu/btn_ok");
             EXPECT_TRUE(copy == handle);
             const CharacterHandle root = s.host.getRootHandle();
             ASSERT_TRUE(root.isValid());
             EXPECT_EQ(root.resolve()->depth, 0);
             EXPECT_EQ(root.resolve()->id, -1);
         }},
        {"gotoLabelAndPlay answers false for a missing label and on a shape, true for a label it plays",
         [] {
             kztest::TempDir dir;
             const std::vector<uint8_t> bytes = swftest::writeMovie(buttonsSpec());
             kztest::writeFile(dir.file("b.swf"), std::string(bytes.begin(), bytes.end()));
             swftest::RecordingHost files;
             FlashMovieHost host;
             host.loadMovie(dir.file("b.swf").c_str(), nullptr);
             CharacterHandle a(host.findCharacter("btn_a", nullptr));
             ASSERT_TRUE(a.isValid());
             // Runs frame 0, whose stop gives the clip the stopped state that the failed jump must
             // leave untouched.
             host.update(50, false);
             EXPECT_EQ(a.resolve()->getPlayState(), sprite::STOPPED);
             EXPECT_FALSE(a.gotoLabelAndPlay("missing"));
             EXPECT_EQ(a.resolve()->getPlayState(), sprite::STOPPED);
             EXPECT_EQ(a.resolve()->getCurrentFrame(), 0);
             EXPECT_TRUE(a.gotoLabelAndPlay("released"));
             EXPECT_EQ(a.resolve()->getCurrentFrame(), 2);
             // The "released" frame has no stop, so the clip goes on playing after the jump. With
             // "pressed" it would not, as that frame stops.
             EXPECT_EQ(a.resolve()->getPlayState(), sprite::PLAYING);
             // The square inside btn_a has no name, so it is reached through the display list and
             // not by a search.
             DisplayList& list = static_cast<sprite*>(a.resolve())->displayList();
             CharacterHandle shape(list.at(0));
             ASSERT_TRUE(shape.isValid());
             EXPECT_FALSE(shape.gotoLabelAndPlay("released"));
             EXPECT_FALSE(shape.setText(ASValue("x")));
             EXPECT_FALSE(shape.preloadGlyphs());
             EXPECT_TRUE(shape.isVisible());
             EXPECT_TRUE(a.isEnabled());
             // An empty handle answers false to these calls instead of failing, so a caller need
             // not test it first.
             EXPECT_FALSE(CharacterHandle().isVisible());
             EXPECT_FALSE(CharacterHandle().gotoLabelAndPlay("released"));
         }},
        {"handle equality: two handles on one clip, and handles on different clips",
         [] {
             Searched s;
             CharacterHandle one(s.host.findCharacter("a", nullptr));
             CharacterHandle two(s.host.findCharacter("a", nullptr));
             CharacterHandle other(s.host.findCharacter("b", nullptr));
             // Equality depends on the clip referred to, not on the handle object: these two were
             // made by separate searches.
             EXPECT_TRUE(one == two);
             EXPECT_FALSE(one == other);
             EXPECT_FALSE(one == CharacterHandle());
             two = other;
             EXPECT_TRUE(two == other);
         }},
        {"invokeMethod on a shape runs the method in its parent clip's environment with the shape as this",
         [] {
             // a.shape.report(x) traces this._name and the argument.
             Searched s(setMember(var("menu.panel.inner.a.shape"), str("report"),
                                  function({"x"}, trace(plus(plus(get(var("this"), "_name"), str(" ")), var("x"))))));
             // The script that gives the shape its report method belongs to the first frame, so
             // that frame has to run before the call.
             s.host.update(100, false);
             CharacterHandle shape(s.host.findCharacter("a.shape", nullptr));
             ASSERT_TRUE(shape.isValid());
             ASValue argument("hi");
             EXPECT_TRUE(shape.invokeMethod("report", &argument, 1));
             // A method that does not exist still gives true. The answer says that the handle led
             // to a character, not that anything ran; the empty handle below gives false.
             EXPECT_TRUE(shape.invokeMethod("nothing", nullptr, 0));
             EXPECT_TRUE(s.files.logged("shape hi\n")) << s.files.text();
             EXPECT_FALSE(CharacterHandle().invokeMethod("report", nullptr, 0));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.run();
    }
}

// The host natives as a movie calls them: each answer traced by the movie's script.
class ScriptedGameHost : public FlashGameHost {
public:
    const char* getString(const char* first, const char* second) override {
        // Either text may be null when the movie passed fewer arguments, and is then written as
        // "(none)". The call is recorded before the answer, so a null answer leaves a record too.
        calls.push_back(std::string("getString ") + (first ? first : "(none)") + " " + (second ? second : "(none)"));
        return answerNull ? nullptr : "text";
    }
    bool setLanguage(const char* language) override {
        calls.push_back(std::string("setLanguage ") + language);
        return languageAnswer;
    }
    bool playSound(const SoundRequest& r) override {
        char text[120];
        // Fixed formatting makes the defaults visible in the record: a call with nothing but the
        // name "click" is stored as "playSound click 1.00 0".
        std::snprintf(text, sizeof text, "playSound %s %.2f %d", r.name ? r.name : "(none)", double(r.volume), r.loop);
        calls.push_back(text);
        return true;
    }
    std::vector<std::string> calls;
    bool answerNull = false;
    bool languageAnswer = true;
};

struct Hosted {
    // The root script runs on the first frame; onChangeLanguage and onReceiveCursorState trace.
    explicit Hosted(const std::string& actions) {
        // The handlers are set before the case's own actions in the same script, so a setLanguage
        // call among those actions already finds onChangeLanguage on both clips.
        const std::string handlers =
            seq({setMember(var("this"), str("onReceiveCursorState"),
                           function({"i", "p"}, trace(plus(plus(str("cursor "), var("i")), plus(str(" "), var("p")))))),
                 setMember(var("menu"), str("onChangeLanguage"),
                           function({"l"}, trace(plus(str("menu language "), var("l"))))),
                 setMember(var("this"), str("onChangeLanguage"),
                           function({"l"}, trace(plus(str("root language "), var("l")))))});
        const std::string spec = R"({"version": 8, "frames": 1, "tags": [)" + squareShape() +
                                 R"(, {"tag": "DefineSprite", "id": 10, "frames": 1, "tags": [{"tag": "PlaceObject", "character": 1, "depth": 1}, )" +
                                 kShow + R"(, {"tag": "End"}]}, {"tag": "PlaceObject2", "depth": 1, "character": 10, "name": "menu"}, )" +
                                 doAction(seq({handlers, actions})) + ", " + kShow + "]}";
        const std::vector<uint8_t> movie = swftest::writeMovie(spec);
        kztest::writeFile(dir.file("m.swf"), std::string(movie.begin(), movie.end()));
    }
    // Kept apart from the constructor so that a case can set flags or answers before the script
    // runs. It may be called again to load the same movie anew.
    void load() {
        host.loadMovie(dir.file("m.swf").c_str(), nullptr);
        host.update(100, false);
    }
    std::vector<std::string> traces() const {
        std::vector<std::string> out;
        // Lines and levels are read in step by index. Lines at level 0 are kept as the script's
        // traces, each without its last character, the newline: "text\n" becomes "text".
        for (size_t i = 0; i < files.lines.size(); ++i)
            if (files.levels[i] == 0) out.push_back(files.lines[i].substr(0, files.lines[i].size() - 1));
        return out;
    }
    kztest::TempDir dir;
    swftest::RecordingHost files;
    ScriptedGameHost host;
};

TEST(FlashGameHost, HostNativesReachTheGameThroughTheHost) {
    swftest::ForgetHostNatives forget;
    using Lines = std::vector<std::string>;
    struct Case {
        const char* what;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"getString: one argument is the second text, two are both in order, a null answer is the empty string",
         [] {
             Hosted h(seq({trace(callFunction("getString", {str("key")})),
                           trace(callFunction("getString", {str("pack"), str("key")})),
                           trace(plus(str("["), plus(callFunction("getString", {}), str("]"))))}));
             h.load();
             EXPECT_EQ(h.host.calls, (Lines{"getString (none) key", "getString pack key", "getString (none) (none)"}));
             EXPECT_EQ(h.traces(), (Lines{"text", "text", "[text]"}));
             // The brackets make an empty string visible: "[]" shows that the null answer became
             // no text at all, not a word such as "null" or "undefined".
             Hosted empty(trace(plus(str("["), plus(callFunction("getString", {str("key")}), str("]")))));
             empty.host.answerNull = true;
             empty.load();
             EXPECT_EQ(empty.traces(), (Lines{"[]"}));
         }},
        {"playSound reads name, volume and loop with their defaults; the defaults of the base answer false",
         [] {
             Hosted h(seq({trace(callFunction("playSound", {str("click")})),
                           trace(callFunction("playSound", {str("loop"), dbl("0.5"), boolean(true)})),
                           trace(callFunction("stopSound", {str("click")})),
                           trace(callFunction("getKeyState", {num(3)})),
                           trace(callFunction("getGameData", {str("cash")})),
                           trace(callFunction("setGameData", {str("cash"), num(5)})),
                           trace(callFunction("preloadGlyphs", {var("menu")}))}));
             h.load();
             EXPECT_EQ(h.host.calls, (Lines{"playSound click 1.00 0", "playSound loop 0.50 1"}));
             // The first two answers come from the scripted playSound. The sound, key and game
             // data natives after it reach the base class, which gives false, 0, false and false.
             // preloadGlyphs gives true for menu, although that clip holds just a square and no
             // text.
             EXPECT_EQ(h.traces(), (Lines{"true", "true", "false", "0", "false", "false", "true"}));
         }},
        {"forceFlashInputBehavior(false) without an earlier true leaves the flags; true then false restores them",
         [] {
             Hosted h(discard(callFunction("forceFlashInputBehavior", {boolean(false)})));
             // Set before the load, so the script's call with false meets these flags and must
             // leave them alone.
             h.host.setInputFlags(FlashMovieHost::FOCUS_ON_PRESS);
             h.load();
             EXPECT_EQ(h.host.getInputFlags(), uint32_t(FlashMovieHost::FOCUS_ON_PRESS));
             // Forcing replaces the flags instead of adding to them, and the earlier value is kept
             // for the matching call with false.
             h.host.forceFlashInputBehavior(true);
             EXPECT_EQ(h.host.getInputFlags(), uint32_t(FlashMovieHost::FLASH_BUTTONS));
             h.host.forceFlashInputBehavior(false);
             EXPECT_EQ(h.host.getInputFlags(), uint32_t(FlashMovieHost::FOCUS_ON_PRESS));
         }},
        {"onReceiveCursorState once per press and once per release, not on a move; getCursorState reports",
         [] {
             Hosted h("");
             h.load();
             FlashCursorState state;
             state.x = 10;
             state.y = 20;
             state.pressed = 1;
             h.host.receiveCursorState(state, 0);
             // The touch is still down and just x has changed, so the script is not called, but
             // the new position must reach the cursor object read below.
             state.x = 30;
             h.host.receiveCursorState(state, 0);
             state.pressed = 0;
             h.host.receiveCursorState(state, 0);
             h.host.receiveCursorState(state, 0);
             // Index 4 is ignored before anything reads its cursor.
             state.pressed = 1;
             h.host.receiveCursorState(state, 4);
             EXPECT_EQ(h.traces(), (Lines{"cursor 0 true", "cursor 0 false"}));
             // The object reflects the last accepted report: x is 30 from the move and state is
             // false from the release. The ignored press on cursor 4 left no trace in it.
             ASObject* cursor = h.host.getCursorState(0);
             ASSERT_NE(cursor, nullptr);
             ASValue x, s;
             cursor->getMember(SwfString("x"), &x);
             cursor->getMember(SwfString("state"), &s);
             EXPECT_EQ(x.toNumber(), 30.0);
             EXPECT_FALSE(s.toBool());
             EXPECT_EQ(h.host.getCursorState(4), nullptr);
             // A new movie gets new cursor objects of its own player.
             h.load();
             ASObject* again = h.host.getCursorState(0);
             ASSERT_NE(again, nullptr);
             EXPECT_EQ(again->getPlayer(), h.host.getPlayer());
         }},
        {"setLanguage true tells every clip onChangeLanguage and answers true; false tells none",
         [] {
             Hosted yes(trace(callFunction("setLanguage", {str("fr")})));
             yes.load();
             EXPECT_EQ(yes.host.calls, (Lines{"setLanguage fr"}));
             // The clips are told while the native is still running, parent before child, so the
             // movie traces its own "true" last.
             EXPECT_EQ(yes.traces(), (Lines{"root language fr", "menu language fr", "true"}));
             Hosted no(trace(callFunction("setLanguage", {str("fr")})));
             no.host.languageAnswer = false;
             no.load();
             EXPECT_EQ(no.traces(), (Lines{"false"}));
         }},
        {"a native called after its player died, or for a host of another kind, does nothing",
         [] {
             Hosted h("");
             h.load();
             // The native is called by hand here, with its one argument on the stack of an
             // environment tied to the host's player. This lets the test repeat the same call
             // after the player is gone.
             ASEnvironment environment(h.host.getPlayer());
             environment.push(ASValue("k"));
             ASValue result;
             NativeCallInfo fn;
             fn.result = &result;
             fn.environment = &environment;
             fn.argCount = 1;
             fn.firstArgIndex = 0;
             ASValue native;
             ASSERT_TRUE(h.host.getRootHandle().resolve()->getMember(SwfString("getString"), &native));
             native.toFunction()->call(fn);
             EXPECT_STREQ(result.toCString(), "text");
             EXPECT_EQ(h.host.calls.size(), 1u);
             h.host.unload();
             // The result still holds "text" from the first call and is cleared so that an answer
             // left over from it cannot pass for a new one.
             result.setUndefined();
             native.toFunction()->call(fn);
             EXPECT_TRUE(result.isUndefined());
             EXPECT_EQ(h.host.calls.size(), 1u);
             // A plain movie host is no game host.
             FlashMovieHost plain;
             plain.loadMovie(h.dir.file("m.swf").c_str(), nullptr);
             ASEnvironment other(plain.getPlayer());
             other.push(ASValue("k"));
             // The function is the one taken from the game host's movie; just the environment
             // changes. The native finds its host through that environment's player, so here it
             // meets a plain movie host and leaves the result undefined.
             fn.environment = &other;
             native.toFunction()->call(fn);
             EXPECT_TRUE(result.isUndefined());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.run();
    }
}

TEST(FlashMovieHost, WithoutAMovieNothingIsPassedOn) {
    // A file that cannot be read leaves no root movie and an empty root handle; every operation
    // that would hand the movie on does nothing, and the clicks still fire.
    swftest::RecordingHost files;
    Recorder recorder;
    FlashMovieHost host;
    host.setListener(&recorder);
    host.loadMovie("missing/none.swf", nullptr);
    EXPECT_EQ(host.getRootMovie(), nullptr);
    EXPECT_FALSE(host.getRootHandle().isValid());
    // The base directory is taken from the path given to loadMovie, even though the file could not
    // be read.
    EXPECT_STREQ(host.getPlayer()->getBaseDirectory().c_str(), "missing/");
    // These calls have no expectations of their own; the test passes them by returning without a
    // root movie to work on.
    host.update(33, false);
    host.setViewport(0, 0, 10, 10);
    host.setViewportFitted(0, 0, 10, 10, 1);
    host.display();
    host.processPendingDisplays();
    host.releaseBitmapTextures();
    FlashCursorState state;
    state.pressed = 1;
    host.receiveCursorState(state, 0);
    // The press on cursor 0 finds no character under it, so the listener receives no event.
    EXPECT_TRUE(recorder.types.empty());
    EXPECT_EQ(host.findCharacter("a", nullptr), nullptr);
    // fscommands reach the listener through the player.
    host.getPlayer()->onFSCommand("quit", "now");
    EXPECT_EQ(recorder.commands, (std::vector<std::string>{"quit|now"}));
    host.unload();
    EXPECT_EQ(host.getPlayer(), nullptr);
    // After unload there is no player either, a step further than the failed load above, and
    // update must still return quietly.
    host.update(33, false);
}

} // namespace
