/*
 * Small movies are written as JSON text, turned into SWF bytes by the movie helper and played by
 * Played, so a case can drive its clips and check what they did. Four tests cover the timeline,
 * members and children, hit testing and display. Each test is a table of titled lambdas that build
 * their own player and run one after another. Scripts report through the global list ran, native
 * handlers through the global counter nativeCalls; both outlive a case, so a case that reads one
 * resets it first. The record also needs a RunRecorder made before the first script block runs,
 * because that is what registers say.
 */
#include "swfplayer/display/Sprite.h"

#include "swfplayer/host/RootMovie.h"
#include "swfplayer/host/SwfPlayer.h"
#include "swfplayer/movie/MovieDefImpl.h"
#include "swfplayer/movie/TagLoaders.h"
#include "swfplayer/script/ASEnvironment.h"
#include "swfplayer/script/ASFunction.h"
#include "swfplayer/script/ActionBuffer.h"
#include "swfplayer/script/EventRecord.h"
#include "swfplayer/script/Globals.h"
#include "swfplayer/shape/DrawingCanvas.h"
#include "swfplayer/swf/RenderHandler.h"

#include "SwfTestKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace swfplayer;

namespace {

// What the action blocks say when they run: each block calls say(label), which records the label
// after the target path of the clip the block runs for. A block that says "goto:N" sends its clip
// to frame N, as gotoAndStop would.
std::vector<std::string> ran;

// The clip is taken from the environment's current character, not from an argument, so the record
// shows which clip a block really ran for. A block saying f0 in a child named clip records
// "/clip:f0", and one saying t0 on the main timeline records "/:t0". Without a clip the path stays
// "?".
void say(const NativeCallInfo& fn) {
    SwfString scratch;
    const std::string label = fn.argCount > 0 ? fn.arg(0).toString(scratch).c_str() : "";
    ASEnvironment* environment = fn.environment;
    auto* clip = static_cast<DisplayCharacter*>(environment ? environment->getCurrentCharacter() : nullptr);
    SwfString path("?");
    if (clip) clip->getTargetPath(&path);
    ran.push_back(std::string(path.c_str()) + ":" + label);
    // The entry is pushed before the jump, so a goto that is refused still shows in the record.
    // Searching with rfind at position 0 matches the prefix only at the start of the label.
    // "goto:1" leaves "1" after five characters and asks for frame index 1; text that is not a
    // number would make stoi throw.
    if (label.rfind("goto:", 0) == 0 && clip && clip->isA(CLASS_SPRITE)) clip->gotoFrame(std::stoi(label.substr(5)));
}

// Makes say known to every script and empties the record for one case.
struct RunRecorder {
    // Clearing happens here and not in a destructor, so entries stay readable until the next
    // recorder is made. A case that wants to look at one step alone clears ran itself in between.
    RunRecorder() {
        registerNativeFunction("say", say);
        ran.clear();
    }
};

// Entries are parted by one space and an empty record gives "", so a single comparison checks
// which blocks ran, how often and in what order.
std::string joined() {
    std::string all;
    for (const std::string& entry : ran) all += (all.empty() ? "" : " ") + entry;
    return all;
}

// The records of a block that says the label.
std::string sayActions(const std::string& label) {
    // The values are pushed in the order label, argument count 1, function name, which leaves the
    // name on top of the stack for the call. The label is pasted into the JSON without escaping,
    // so it must hold no quote or backslash.
    return R"([{"op": "Push", "values": [["string", ")" + label +
           R"("], ["int", 1], ["string", "say"]]}, {"code": 61}, {"code": 23}])";
}

// The block belongs to the frame that the next ShowFrame closes, so it has to be put before that
// frame's ShowFrame tag.
std::string doAction(const std::string& label) {
    return R"({"tag": "DoAction", "actions": )" + sayActions(label) + "}";
}

// Nothing sets this back between cases. A case that compares it assigns 0 just before the step it
// measures.
int32_t nativeCalls = 0;
void countCall(const NativeCallInfo&) {
    ++nativeCalls;
}

// A movie played as the player's root, with its clips found by name.
struct Played : swftest::PlayedMovie {
    using PlayedMovie::PlayedMovie;
    // Null means either that no child has the name or that the child is not a sprite, so one
    // ASSERT_NE covers both before the pointer is used.
    sprite* child(const char* name) {
        return clipIn(top.get(), name);
    }
    // Static and given the parent, so that nested clips can be reached too, as with inner inside
    // outer. The class is checked before the static_cast, which would otherwise turn a shape into
    // a bad sprite pointer.
    static sprite* clipIn(sprite* parent, const char* name) {
        DisplayCharacter* c = parent->displayList().getByName(name);
        return c && c->isA(CLASS_SPRITE) ? static_cast<sprite*>(c) : nullptr;
    }
    // The ids at each depth of the top clip, "depth=id" in depth order.
    std::string children() {
        // Walks the list as it stands and sorts nothing, so the text is in depth order as long as
        // the list is. "1=1 3=2" means character 1 at depth 1, nothing at depth 2 and character 2
        // at depth 3.
        std::string all;
        DisplayList& list = top->displayList();
        for (int32_t i = 0; i < list.size(); ++i)
            all += (all.empty() ? "" : " ") + std::to_string(list.at(i)->depth) + "=" + std::to_string(list.at(i)->id);
        return all;
    }
};

// The frame count is written as given and not worked out from the tags, so the caller has to pass
// as many ShowFrame tags as it announces. The tags are joined by commas, with none after the last.
std::vector<uint8_t> movie(const std::string& tags, int frames) {
    return swftest::writeMovie(R"({"version": 10, "frames": )" + std::to_string(frames) + R"(, "tags": [)" + tags + "]}");
}

// A clip symbol of the given frames, each with its own actions.
std::string clipSymbol(int id, int frames, const std::string& prefix = "") {
    // With prefix "f" and two frames the clip says f0 on frame 0 and f1 on frame 1. With an empty
    // prefix the frames hold no actions at all. The comma after each tag is valid because the End
    // tag closes the list.
    std::string tags;
    for (int f = 0; f < frames; ++f) {
        if (!prefix.empty()) tags += doAction(prefix + std::to_string(f)) + ", ";
        tags += R"({"tag": "ShowFrame"}, )";
    }
    return R"({"tag": "DefineSprite", "id": )" + std::to_string(id) + R"(, "frames": )" + std::to_string(frames) +
           R"(, "tags": [)" + tags + R"({"tag": "End"}]})";
}

// The extra text goes in before the closing brace and must bring its own leading comma. An empty
// name leaves the name key out altogether, which differs from placing a clip named "".
std::string place(int depth, int id, const std::string& name, const std::string& extra = "") {
    return R"({"tag": "PlaceObject2", "depth": )" + std::to_string(depth) + R"(, "character": )" + std::to_string(id) +
           (name.empty() ? "" : R"(, "name": ")" + name + "\"") + extra + "}";
}

// This is a plain pointer, so an expression that begins with it has to wrap it in std::string
// first; adding a string literal to a char pointer does not compile.
const char* kShow = R"({"tag": "ShowFrame"})";

TEST(Sprite, Timeline) {
    struct Case {
        const char* what;
        // The return type is void because the ASSERT macros leave with a bare return. They leave
        // just the lambda, so a fatal failure ends its own case and the loop goes on with the next
        // one.
        std::function<void()> run;
    };
    const Case cases[] = {
        {"a quiet one-frame clip stops asking for advances; onEnterFrame wakes it and its ancestors",
         [] {
             Played p(movie(clipSymbol(1, 1) + ", " + place(1, 1, "quiet") + ", " + kShow, 1));
             sprite* quiet = p.child("quiet");
             ASSERT_NE(quiet, nullptr);
             // This first advance constructs the clip. It has to come before the handler is set,
             // since a first advance sends no onEnterFrame and the count below would then be one
             // short.
             p.top->advance(0.1f);
             EXPECT_FALSE(quiet->needsAdvance);
             EXPECT_FALSE(p.top->needsAdvance);
             nativeCalls = 0;
             ASValue handler;
             handler.setObject(new ASCppFunction(p.player.get(), countCall));
             // The three checks that follow come before any further advance: setting the member
             // itself must raise the flag on the clip and on its parent, as both were found asleep
             // just above.
             quiet->setMember("onEnterFrame", handler);
             EXPECT_TRUE(quiet->hasEnterFrameHandler());
             EXPECT_TRUE(quiet->needsAdvance);
             EXPECT_TRUE(p.top->needsAdvance);
             p.top->advance(0.1f);
             p.top->advance(0.1f);
             EXPECT_EQ(nativeCalls, 2);
             EXPECT_TRUE(quiet->needsAdvance);
         }},
        {"an invisible clip keeps its frame, its handler and its children still",
         [] {
             // Symbol 2 places symbol 1 in its first frame and both have three frames, so the
             // playheads of outer and inner move in step and can be compared with the same
             // numbers.
             Played p(movie(clipSymbol(1, 3) + R"(, {"tag": "DefineSprite", "id": 2, "frames": 3, "tags": [)" +
                                place(1, 1, "inner") + R"(, {"tag": "ShowFrame"}, {"tag": "ShowFrame"}, {"tag": "ShowFrame"},
                                {"tag": "End"}]}, )" + place(1, 2, "outer") + ", " + kShow,
                            1));
             sprite* outer = p.child("outer");
             ASSERT_NE(outer, nullptr);
             sprite* inner = Played::clipIn(outer, "inner");
             ASSERT_NE(inner, nullptr);
             p.top->advance(0.1f);
             // The first advance stays on frame 0 and the second moves to frame 1. That leaves
             // frame 2 free to show a later move.
             p.top->advance(0.1f);
             EXPECT_EQ(outer->getCurrentFrame(), 1);
             EXPECT_EQ(inner->getCurrentFrame(), 1);
             nativeCalls = 0;
             ASValue handler;
             handler.setObject(new ASCppFunction(p.player.get(), countCall));
             outer->setMember("onEnterFrame", handler);
             outer->visible = false;
             for (int i = 0; i < 3; ++i) p.top->advance(0.1f);
             EXPECT_EQ(outer->getCurrentFrame(), 1);
             EXPECT_EQ(inner->getCurrentFrame(), 1);
             EXPECT_EQ(nativeCalls, 0);
             outer->visible = true;
             // One advance after becoming visible moves from 1 to 2 and calls the handler once.
             // The three advances spent hidden are lost, not caught up with.
             p.top->advance(0.1f);
             EXPECT_EQ(outer->getCurrentFrame(), 2);
             EXPECT_EQ(nativeCalls, 1);
         }},
        {"the first advance stays on frame 0: construction, onLoad, frame 0's actions, no onEnterFrame",
         [] {
             RunRecorder recorder;
             const std::string events = R"(, "events": [{"flags": 1, "actions": )" + sayActions("load") +
                                        R"(}, {"flags": 2, "actions": )" + sayActions("enter") + "}]";
             Played p(movie(clipSymbol(1, 2, "f") + ", " + place(1, 1, "clip", events) + ", " + kShow, 1));
             sprite* clip = p.child("clip");
             ASSERT_NE(clip, nullptr);
             // The child can already be found because playing the movie has run the tags of the
             // top clip's frame 0. The empty record shows that placing a clip runs none of its
             // scripts; they wait for an advance.
             EXPECT_EQ(joined(), "");
             EXPECT_FALSE(clip->isConstructed());
             // The clip is advanced directly and not through its parent, so this is exactly one
             // step of the clip.
             clip->advance(0.1f);
             EXPECT_TRUE(clip->isConstructed());
             EXPECT_TRUE(clip->isLoaded());
             EXPECT_EQ(clip->getCurrentFrame(), 0);
             EXPECT_EQ(joined(), "/clip:load /clip:f0");
             ran.clear();
             clip->advance(0.1f);
             EXPECT_EQ(clip->getCurrentFrame(), 1);
             // On later advances the onEnterFrame event comes before the actions of the frame just
             // entered, so the handler is recorded ahead of f1.
             EXPECT_EQ(joined(), "/clip:enter /clip:f1");
         }},
        {"three frames loop 0, 1, 2, 0, and the return to 0 removes what frame 0 does not place",
         [] {
             RunRecorder recorder;
             // Frame 0 places kept and says t0, frame 1 adds gone at depth 2 and sets the
             // background, and frame 2 changes nothing. Both children are therefore expected on
             // frame 2, and gone must leave on the way back to 0.
             Played p(movie(clipSymbol(1, 1) + ", " + place(1, 1, "kept") + ", " + doAction("t0") + ", " + kShow + ", " +
                                place(2, 1, "gone") + R"(, {"tag": "SetBackgroundColor", "r": 10, "g": 20, "b": 30}, )" + kShow +
                                ", " + kShow,
                            3));
             sprite* kept = p.child("kept");
             ASSERT_NE(kept, nullptr);
             std::string frames;
             for (int i = 0; i < 4; ++i) {
                 p.top->advance(0.1f);
                 frames += std::to_string(p.top->getCurrentFrame());
                 if (i == 2) {
                     EXPECT_EQ(p.children(), "1=1 2=1");
                 }
             }
             EXPECT_EQ(frames, "0120");
             EXPECT_EQ(p.children(), "1=1");
             // Placing the same character under the same name again keeps the instance.
             EXPECT_EQ(p.child("kept"), kept);
             // Frame 0 is entered by the first and the fourth advance, so its block runs twice,
             // although the instance it placed is the same one both times.
             EXPECT_EQ(joined(), "/:t0 /:t0");
             // The background was set on frame 1 and is still there after the loop to frame 0:
             // going back takes children away but does not reset the colour. The tag gives no
             // alpha, and 255 is what comes out.
             EXPECT_EQ(p.root->getBackgroundColor().g, 20);
             EXPECT_EQ(p.root->getBackgroundColor().a, 255);
         }},
        {"the FreeHEP timeline stops on its first frame, as its Stop says, and goes to its labels",
         [] {
             kztest::TempDir dir;
             const std::string cp = swftest::freehepClasspath();
             // Compiles the writer into the temporary directory and runs it there to produce
             // timeline.swf, so a JDK is needed on the path. The && skips the run when compiling
             // fails, and 2>&1 gathers the messages of both steps, which the frame count assertion
             // prints on failure.
             const std::string out = kztest::runOutput(
                 "javac -cp " + cp + " -d " + dir.path() + " " + swftest::toolPath("movies/MovieWriter.java") +
                 " 2>&1 && java -Djava.awt.headless=true -cp " + dir.path() + ":" + cp + " MovieWriter " + dir.path() + " 2>&1");
             Played p(kztest::readFile(dir.file("timeline.swf")));
             ASSERT_EQ(p.top->getFrameCount(), 3) << out;
             for (int i = 0; i < 4; ++i) p.top->advance(0.1f);
             EXPECT_EQ(p.top->getCurrentFrame(), 0);
             EXPECT_EQ(p.top->getPlayState(), sprite::STOPPED);
             // A text holding a number counts frames from 1, so "2" lands on index 1. Below,
             // "intro" matches neither a label nor a number: the answer is false and the playhead
             // stays on 2.
             EXPECT_TRUE(p.top->gotoFrameOrLabel("2"));
             EXPECT_EQ(p.top->getCurrentFrame(), 1);
             EXPECT_EQ(p.top->getPlayState(), sprite::STOPPED);
             // FreeHEP writes a length word before each label's text: the player reads the empty
             // label, last given on frame 2.
             EXPECT_TRUE(p.top->gotoLabel(""));
             EXPECT_EQ(p.top->getCurrentFrame(), 2);
             EXPECT_FALSE(p.top->gotoFrameOrLabel("intro"));
             EXPECT_EQ(p.top->getCurrentFrame(), 2);
         }},
        {"going to the current frame or outside the timeline stops and answers false",
         [] {
             Played p(movie(std::string(kShow) + ", " + kShow + ", " + kShow, 3));
             p.top->advance(0.1f);
             p.top->advance(0.1f);
             ASSERT_EQ(p.top->getPlayState(), sprite::PLAYING);
             // Two advances have put the playhead on index 1, so this asks for the frame it is
             // already on. The false answer does not mean nothing happened, because the clip is
             // stopped all the same.
             EXPECT_FALSE(p.top->gotoFrame(1));
             EXPECT_EQ(p.top->getPlayState(), sprite::STOPPED);
             // Playing is switched on again so that the stop seen below comes from the calls
             // outside the range. Three frames have indexes 0 to 2, which makes 3 the first one
             // past the end.
             p.top->setPlayState(sprite::PLAYING);
             EXPECT_FALSE(p.top->gotoFrame(3));
             EXPECT_FALSE(p.top->gotoFrame(-1));
             EXPECT_EQ(p.top->getPlayState(), sprite::STOPPED);
             EXPECT_EQ(p.top->getCurrentFrame(), 1);
         }},
        {"gotoFrame(5) from 2 runs 3 and 4 for their state only and 5's actions at the next advance",
         [] {
             RunRecorder recorder;
             std::string tags = clipSymbol(1, 1);
             // Frame f places an unnamed clip at depth f + 1 and says t followed by f. The
             // children then show which frames' tags were run, and the record shows which frames'
             // actions were, independently of each other.
             for (int f = 0; f < 7; ++f) tags += ", " + place(f + 1, 1, "") + ", " + doAction("t" + std::to_string(f)) + ", " + kShow;
             Played p(movie(tags, 7));
             p.top->advance(0.1f);
             ASSERT_TRUE(p.top->gotoFrame(2));
             // This runs what the jump to 2 had queued. Without it and the clearing that follows,
             // t2 would be mixed up with the results of the jump to 5.
             p.top->advance(0.1f);
             ran.clear();
             ASSERT_TRUE(p.top->gotoFrame(5));
             // Depths 1 to 6 stand for frames 0 to 5, so frames 3 and 4 were not skipped. Nothing
             // has been said yet, and the one queued entry is frame 5's.
             EXPECT_EQ(p.children(), "1=1 2=1 3=1 4=1 5=1 6=1");
             EXPECT_EQ(joined(), "");
             EXPECT_EQ(p.top->gotoActions().size(), 1);
             EXPECT_TRUE(p.top->needsAdvance);
             // The advance runs the queued block and does not move on: the playhead is still on 5
             // afterwards.
             p.top->advance(0.1f);
             EXPECT_EQ(joined(), "/:t5");
             EXPECT_EQ(p.top->getCurrentFrame(), 5);
         }},
        {"gotoFrame(1) from 4 undoes 4, 3 and 2, each frame's tags last first",
         [] {
             // Frame 0 places a; frame 1 places b; frame 2 places c and moves a to x 400; frame 3
             // removes b; frame 4 removes c and places x, a different symbol, at c's depth. Going
             // back thus has to undo a placement, a move, two removals and a reuse of a depth.
             Played p(movie(clipSymbol(1, 1) + ", " + clipSymbol(2, 1) + ", " + place(1, 1, "a") + ", " + kShow + ", " +
                                place(2, 1, "b") + ", " + kShow + ", " + place(3, 1, "c") + "," +
                                R"({"tag": "PlaceObject2", "depth": 1, "move": true, "translate": [400, 0]}, )" + kShow +
                                R"(, {"tag": "RemoveObject2", "depth": 2}, )" + kShow +
                                R"(, {"tag": "RemoveObject2", "depth": 3}, )" + place(3, 2, "x") + ", " + kShow,
                            5));
             for (int i = 0; i < 5; ++i) p.top->advance(0.1f);
             ASSERT_EQ(p.top->getCurrentFrame(), 4);
             EXPECT_EQ(p.children(), "1=1 3=2");
             EXPECT_EQ(p.child("a")->matrix().tx, 400);
             // Order matters most at depth 3. Undone last first, frame 4 takes x away and then
             // brings c back; the other way round c would return to a depth that x still holds.
             // Undoing 3 restores b, and undoing 2 moves a back to 0 and removes c, which leaves
             // "1=1 2=1".
             ASSERT_TRUE(p.top->gotoFrame(1));
             EXPECT_EQ(p.children(), "1=1 2=1");
             EXPECT_EQ(p.child("a")->matrix().tx, 0);
             EXPECT_NE(p.child("b"), nullptr);
             EXPECT_EQ(p.child("x"), nullptr);
         }},
        {"a frame script on the current frame runs at the end of the next advance; -1 and past the end are ignored",
         [] {
             RunRecorder recorder;
             Played p(movie(doAction("t0") + ", " + kShow + ", " + doAction("t1") + ", " + kShow, 2));
             p.top->advance(0.1f);
             // Stopped, so the next advances stay on frame 0 and a script meant for frame 1 cannot
             // become due by itself.
             p.top->setPlayState(sprite::STOPPED);
             // The same function is handed over several times as a raw pointer, so the case holds
             // a reference of its own for as long as it runs.
             SwfPtr<ASFunction> script(new ASCppFunction(p.player.get(), countCall));
             p.top->addFrameScript(-1, script.get());
             p.top->addFrameScript(2, script.get());
             EXPECT_EQ(p.top->pendingFrameScript(), nullptr);
             nativeCalls = 0;
             p.top->advance(0.1f);
             EXPECT_EQ(nativeCalls, 0);
             // Frame 0 is the current frame, so the script is pending at once, but it is not
             // called from inside addFrameScript. Two advances follow and the count stays at 1: a
             // pending script runs once and is not repeated while the clip stands on its frame.
             p.top->addFrameScript(0, script.get());
             EXPECT_EQ(p.top->pendingFrameScript(), script.get());
             p.top->advance(0.1f);
             p.top->advance(0.1f);
             EXPECT_EQ(nativeCalls, 1);
             // A script of another frame waits for that frame.
             p.top->addFrameScript(1, script.get());
             EXPECT_EQ(p.top->pendingFrameScript(), nullptr);
             ran.clear();
             // Reaching frame 1 is what makes its script due. The next advance runs both the
             // frame's own block, t1, and the added script.
             p.top->gotoFrame(1);
             p.top->advance(0.1f);
             EXPECT_EQ(nativeCalls, 2);
             EXPECT_EQ(joined(), "/:t1");
         }},
        {"a locked drag constrained to (0, 0, 100, 100) stays within 0 to 2000 twips",
         [] {
             Played p(movie(clipSymbol(1, 1) + ", " + place(1, 1, "knob", R"(, "translate": [300, 300])") + ", " + kShow, 1));
             sprite* knob = p.child("knob");
             ASSERT_NE(knob, nullptr);
             p.top->advance(0.1f);
             DragState drag;
             drag.character = knob;
             drag.lockCenter = true;
             drag.constrained = true;
             // The bounds are given in pixels, with right and bottom in the last two places. The
             // matrix is in twips, 20 to the pixel, so 100 becomes the limit 2000.
             drag.bounds[2] = drag.bounds[3] = 100;
             knob->setDragState(drag);
             // Pointer positions are in pixels, results in twips. (500, -30) would be (10000,
             // -600) and is held to (2000, 0); (50, 60) is inside and gives (1000, 1200); (-7,
             // 400) would be (-140, 8000) and is held to (0, 2000).
             const int32_t pointer[][2] = {{500, -30}, {50, 60}, {-7, 400}};
             const float expected[][2] = {{2000, 0}, {1000, 1200}, {0, 2000}};
             for (int i = 0; i < 3; ++i) {
                 p.root->setMouseState(pointer[i][0], pointer[i][1], 0);
                 p.top->advance(0.1f);
                 EXPECT_EQ(knob->matrix().tx, expected[i][0]) << i;
                 EXPECT_EQ(knob->matrix().ty, expected[i][1]) << i;
             }
             // Without lock centre the grab offset is kept from the first step.
             knob->stopDrag();
             drag.lockCenter = false;
             drag.constrained = false;
             knob->setDragState(drag);
             // The loop left the knob at (0, 2000). With the pointer at (200, 200) twips, the
             // first step fixes the offset (-200, 1800) and moves nothing. Five pixels to the
             // right the pointer is at 300, so x becomes 300 - 200 = 100 while y stays 2000.
             p.root->setMouseState(10, 10, 0);
             p.top->advance(0.1f);
             p.root->setMouseState(15, 10, 0);
             p.top->advance(0.1f);
             EXPECT_EQ(knob->matrix().tx, 100);
             EXPECT_EQ(knob->matrix().ty, 2000);
         }},
        {"init actions run once per clip",
         [] {
             RunRecorder recorder;
             Played p(movie(std::string(R"({"tag": "DoInitAction", "sprite_id": 1, "actions": )" + sayActions("init") + "}, ") +
                                doAction("t0") + ", " + kShow + ", " + kShow,
                            2));
             ASSERT_NE(p.top->pendingInitActions(), nullptr);
             EXPECT_EQ(p.top->pendingInitActions()->size(), 1);
             p.top->executeInitActions();
             // Four advances over two frames visit 0, 1, 0, 1, which makes two t0 entries.
             for (int i = 0; i < 4; ++i) p.top->advance(0.1f);
             // Going back to frame 0 queues its block again, but no advance follows, so a third t0
             // does not appear. The jump also runs over the init tag's frame once more, and the
             // second executeInitActions still adds nothing.
             p.top->gotoFrame(0);
             p.top->executeInitActions();
             EXPECT_EQ(joined(), "/:init /:t0 /:t0");
             EXPECT_EQ(p.top->pendingInitActions()->size(), 0);
             // Another clip of the same movie runs them again.
             ran.clear();
             SwfPtr<sprite> second(static_cast<sprite*>(p.player->createSpriteInstance(p.definition.get(), p.root.get(), nullptr, -1)));
             // This instance is made by hand, so its frame 0 tags have to be run here before the
             // init actions are asked for; they come from those tags. It has no parent, which is
             // why its path reads "/".
             second->executeFrameTags(0, false);
             second->executeInitActions();
             EXPECT_EQ(joined(), "/:init");
         }},
        {"goto actions that keep going between two frames stop after twelve passes",
         [] {
             RunRecorder recorder;
             swftest::RecordingHost host;
             Played p(movie(doAction("goto:1") + ", " + kShow + ", " + doAction("goto:0") + ", " + kShow, 2));
             // The first advance runs frame 0's goto, which queues frame 1's.
             p.top->advance(0.1f);
             ASSERT_EQ(p.top->getCurrentFrame(), 1);
             ran.clear();
             p.top->advance(0.1f);
             // Each pass runs one block, whose goto queues the block of the other frame. The
             // passes alternate goto:0, goto:1 and so on from frame 1; the twelfth says goto:1 and
             // leaves frame 1's block in the queue, which is the one entry checked at the end.
             EXPECT_EQ(ran.size(), 12u) << joined();
             size_t traces = 0;
             // The whole line is compared, newline included, and counted, since the message must
             // come once for the advance and not once for each pass beyond the limit.
             for (const std::string& line : host.lines) traces += line == "stop recursive loop gotoAndPlay/gotoAndStop (more than 10)\n";
             EXPECT_EQ(traces, 1u) << host.text();
             // What the last pass queued waits for the next advance.
             EXPECT_EQ(p.top->gotoActions().size(), 1);
         }},
        {"a goto to its own frame from its actions makes no new pass",
         [] {
             RunRecorder recorder;
             Played p(movie(std::string(kShow) + ", " + doAction("goto:1") + ", " + kShow, 2));
             p.top->advance(0.1f);
             ASSERT_TRUE(p.top->gotoFrame(1));
             p.top->advance(0.1f);
             // The block runs on frame 1 and asks for frame 1. Such a goto is refused and queues
             // nothing, so there is a single entry and the loop of passes ends by itself.
             EXPECT_EQ(joined(), "/:goto:1");
             EXPECT_EQ(p.top->gotoActions().size(), 0);
         }},
        {"an unknown character id is said and placed nowhere",
         [] {
             // The host has to exist before the movie is played: frame 0's tags run while Played
             // is being made, and that is when the message is logged.
             swftest::RecordingHost host;
             Played p(movie(place(1, 9, "ghost") + ", " + kShow, 1));
             EXPECT_EQ(p.children(), "");
             EXPECT_TRUE(host.logged("sprite::addDisplayObject(): unknown cid = 9\n")) << host.text();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new host for each case keeps one case's log lines out of the next. Cases that check
        // messages declare another one inside run and read that. SCOPED_TRACE adds the title to a
        // failure, which would otherwise show just a line shared by no name.
        swftest::RecordingHost host;
        c.run();
    }
}

// A 20-pixel square shape (id 1, exported as "square"), a two-frame clip symbol (id 2, exported
// as "clip", its frames saying f0 and f1), and three clips of it: Menu, btn_ok and plain.
std::vector<uint8_t> membersMovie(const std::string& moreTags = "") {
    // The depths 1, 2 and 3 for Menu, btn_ok and plain are relied on by the cases below. The extra
    // tags must start with a comma; they land before the one ShowFrame, so added clips are there
    // from the start as well. The shape's edges are relative steps: right, down, left, up.
    return movie(R"({"tag": "DefineShape", "id": 1, "bounds": [0, 400, 0, 400], "fills": [{"color": [255, 0, 0]}],
                    "records": [{"move": [0, 0], "fill0": 1}, {"edge": [400, 0]}, {"edge": [0, 400]},
                    {"edge": [-400, 0]}, {"edge": [0, -400]}]}, )" +
                     clipSymbol(2, 2, "f") + R"(, {"tag": "ExportAssets", "assets": [[1, "square"], [2, "clip"]]}, )" +
                     place(1, 2, "Menu") + ", " + place(2, 2, "btn_ok") + ", " + place(3, 2, "plain") + moreTags + ", " +
                     kShow,
                 1);
}

// Makes a new function object on each call, so handlers set on several clips are separate objects
// that share one counter.
ASValue function(SwfPlayer* player) {
    ASValue value;
    value.setObject(new ASCppFunction(player, countCall));
    return value;
}

TEST(Sprite, MembersAndChildren) {
    struct Case {
        const char* what;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"Menu is found by getMember(\"menu\") but removeChildByName needs its exact case",
         [] {
             Played p(membersMovie());
             ASValue found;
             ASSERT_TRUE(p.top->getMember("menu", &found));
             EXPECT_EQ(found.getObject(), p.child("Menu"));
             // A lookup that ignores case does not imply a removal that does: the wrong case is
             // silently ignored, and the clip must still be there before the exact name is tried.
             p.top->removeChildByName("menu");
             EXPECT_NE(p.child("Menu"), nullptr);
             p.top->removeChildByName("Menu");
             EXPECT_EQ(p.child("Menu"), nullptr);
             EXPECT_EQ(p.children(), "2=2 3=2");
         }},
        {"btn_ok and a clip with an onRollOver member are mouse targets; disabled ones are not",
         [] {
             Played p(membersMovie());
             sprite* button = p.child("btn_ok");
             sprite* plain = p.child("plain");
             // Both clips show the same symbol and neither has a handler yet, so it is the name
             // btn_ok that makes the difference. plain becomes a target through its onRollOver
             // member alone.
             EXPECT_TRUE(button->isMouseTarget());
             EXPECT_FALSE(plain->isMouseTarget());
             plain->setMember("onRollOver", function(p.player.get()));
             EXPECT_TRUE(plain->actsAsButton);
             EXPECT_TRUE(plain->isMouseTarget());
             // Handler names only count from their "on" with that case.
             sprite* menu = p.child("Menu");
             menu->setMember("ONRELEASE", function(p.player.get()));
             menu->setMember("onrelease_", function(p.player.get()));
             EXPECT_FALSE(menu->isMouseTarget());
             button->setMember("enabled", ASValue(false));
             EXPECT_FALSE(button->isMouseTarget());
             ASValue enabled;
             ASSERT_TRUE(button->getMember("enabled", &enabled));
             EXPECT_FALSE(enabled.toBool());
             // The button is enabled again before the parent is disabled, so the parent's flag
             // alone has to account for the two refusals that follow. A clip's own enabled value
             // is therefore not enough to tell whether it takes the mouse.
             button->setMember("enabled", ASValue(true));
             p.top->setMember("enabled", ASValue(false));
             EXPECT_FALSE(button->isMouseTarget());
             EXPECT_FALSE(plain->isMouseTarget());
         }},
        {"deleting onEnterFrame keeps the clip asking for advances",
         [] {
             Played p(membersMovie());
             sprite* plain = p.child("plain");
             // The symbol has two frames, and a playing clip would go on asking for advances by
             // itself. Stopped, it falls asleep, and the flag seen later can come only from the
             // handler member.
             plain->setPlayState(sprite::STOPPED);
             for (int i = 0; i < 3; ++i) p.top->advance(0.1f);
             ASSERT_FALSE(plain->needsAdvance);
             plain->setMember("onEnterFrame", function(p.player.get()));
             // Assigning an undefined value stands for the deletion. Two advances follow to show
             // that the flag does not drop later either, although there is nothing left to call.
             plain->setMember("onEnterFrame", ASValue());
             p.top->advance(0.1f);
             p.top->advance(0.1f);
             EXPECT_TRUE(plain->needsAdvance);
             EXPECT_TRUE(p.top->needsAdvance);
         }},
        {"an onRelease place event becomes a member, and event 3 one named onRelease_Outside",
         [] {
             const std::string events = R"(, "events": [{"flags": 2048, "actions": )" + sayActions("release") +
                                        R"(}, {"flags": 4096, "actions": )" + sayActions("outside") + "}]";
             Played p(membersMovie(", " + place(4, 2, "events", events)));
             sprite* clip = p.child("events");
             ASSERT_NE(clip, nullptr);
             EXPECT_NE(clip->findOwnMember("onRelease"), nullptr);
             EXPECT_NE(clip->findOwnMember("onRelease_Outside"), nullptr);
             EXPECT_TRUE(clip->isMouseTarget());
             // Registering say this late is early enough, because the movie has not been advanced
             // and no block has run. The event below is sent straight to the clip, so the record
             // holds just its handler's entry.
             RunRecorder recorder;
             EventRecord event;
             event.id = EVENT_RELEASE_OUTSIDE;
             EXPECT_TRUE(clip->callEventHandler(event));
             EXPECT_EQ(joined(), "/events:outside");
             // A child's name or a standard property is no handler.
             event.id = EVENT_DATA;
             EXPECT_FALSE(clip->callEventHandler(event));
         }},
        {"the same id and name placed again at its depth moves the instance and keeps its state",
         [] {
             Played p(membersMovie());
             sprite* menu = p.child("Menu");
             // A value set by script lives on the instance. Finding it after the second placement
             // shows that the clip was kept and not rebuilt with the same name.
             menu->setMember("score", ASValue(7.0));
             SwfMatrix moved;
             moved.tx = 600;
             const SwfString name("Menu");
             // Null is the normal answer here: no new instance was made, and the existing one took
             // the given matrix. Callers cannot read null as a failure without checking the depth.
             EXPECT_EQ(p.top->addDisplayObject(2, &name, nullptr, 1, false, nullptr, &moved, nullptr, 0, 0), nullptr);
             EXPECT_EQ(p.child("Menu"), menu);
             EXPECT_EQ(menu->matrix().tx, 600);
             ASValue score;
             ASSERT_TRUE(menu->getMember("score", &score));
             EXPECT_EQ(score.toNumber(), 7.0);
             // Another name at that depth is a new instance.
             const SwfString other("Other");
             EXPECT_NE(p.top->addDisplayObject(2, &other, nullptr, 1, true, nullptr, nullptr, nullptr, 0, 0), nullptr);
             EXPECT_EQ(p.child("Menu"), nullptr);
         }},
        {"duplicate under the root movie says so; a clip's copy takes its transforms and members",
         [] {
             swftest::RecordingHost host;
             Played p(membersMovie());
             EXPECT_EQ(p.top->duplicate("again", 5), nullptr);
             EXPECT_TRUE(host.logged("can't clone _root\n")) << host.text();
             sprite* menu = p.child("Menu");
             // _x is in pixels and the matrix in twips, so 30 becomes 600, the value expected in
             // the copy.
             menu->setMember("_x", ASValue(30.0));
             menu->setMember("score", ASValue(7.0));
             DisplayCharacter* copy = menu->duplicate("copy", 9);
             ASSERT_NE(copy, nullptr);
             EXPECT_EQ(p.child("copy"), copy);
             EXPECT_EQ(copy->depth, 9);
             EXPECT_EQ(copy->matrix().tx, 600);
             ASValue score;
             ASSERT_TRUE(copy->getMember("score", &score));
             EXPECT_EQ(score.toNumber(), 7.0);
             // The copy keeps its own matrix: moving the original leaves it.
             menu->setMember("_x", ASValue(0.0));
             EXPECT_EQ(copy->matrix().tx, 600);
             // A drawing comes along with its pen.
             DrawingCanvas* canvas = menu->getCanvas();
             canvas->beginFill(SwfColor{0, 0, 255, 255});
             canvas->lineTo(400, 0);
             canvas->lineTo(400, 400);
             // The copy is made while the fill is still open and the pen stands at (400, 400), so
             // the copy must be able to go on drawing from there. Closing its fill afterwards
             // works on its own canvas, which is checked to be another object than the original's.
             auto* drawn = static_cast<sprite*>(menu->duplicate("drawn", 10));
             ASSERT_NE(drawn, nullptr);
             DrawingCanvas* copied = drawn->getCanvas();
             ASSERT_NE(copied, canvas);
             EXPECT_EQ(copied->paths.size(), canvas->paths.size());
             EXPECT_EQ(copied->penX, 400);
             EXPECT_EQ(copied->currentFill, 1);
             copied->endFill();
             SwfRect r;
             drawn->getBounds(&r);
             // Symbol 2 holds no shapes, so the width of 400 can come only from the copied
             // drawing.
             EXPECT_EQ(r.xmax - r.xmin, 400);
         }},
        {"exports, bytes, the root frame rate, replacing and display callbacks by path",
         [] {
             swftest::RecordingHost host;
             const std::vector<uint8_t> bytes = membersMovie();
             Played p(bytes);
             sprite* menu = p.child("Menu");
             EXPECT_NE(menu->findExportedResource("square"), nullptr);
             EXPECT_EQ(menu->findExportedResource("nothing"), nullptr);
             EXPECT_EQ(p.top->getBytesTotal(), int32_t(bytes.size()));
             EXPECT_EQ(p.top->getBytesLoaded(), int32_t(bytes.size()));
             EXPECT_EQ(menu->getBytesTotal(), 0);
             // Set through a child, the rate still takes effect on the root: 10 frames a second
             // give a frame duration of 1/10 = 0.1 seconds.
             menu->setRootFrameRate(10);
             EXPECT_FLOAT_EQ(p.root->getFrameDuration(), 0.1f);
             EXPECT_EQ(p.top->replaceWithDefinition(p.definition->getCharacterDef(1)), nullptr);
             EXPECT_TRUE(host.logged("character can't replace _root\n")) << host.text();
             // Static so that the lambda can count without capturing, which lets it pass as a
             // plain callback. A static keeps its value when the test is repeated in one process,
             // hence the separate reset.
             static int displays = 0;
             displays = 0;
             p.top->setDisplayCallbackAt("btn_ok", [](const DisplayCallbackRecord&, void*) { ++displays; }, nullptr);
             // The plain clip becomes the square shape, at its depth and under its name.
             DisplayCharacter* shape = p.child("plain")->replaceWithDefinition(p.definition->getCharacterDef(1));
             ASSERT_NE(shape, nullptr);
             EXPECT_EQ(p.top->displayList().getCharacterAtDepth(3), shape);
             EXPECT_EQ(p.top->displayList().getByName("plain"), shape);
             p.top->display();
             EXPECT_EQ(displays, 1);
         }},
        {"attachMovie of a shape export answers null; of a clip export it makes an advanced clip",
         [] {
             RunRecorder recorder;
             Played p(membersMovie());
             EXPECT_EQ(p.top->attachMovie("square", "s", 20), nullptr);
             EXPECT_EQ(p.top->attachMovie("nothing", "n", 20), nullptr);
             DisplayCharacter* attached = p.top->attachMovie("clip", "att", 20);
             ASSERT_NE(attached, nullptr);
             EXPECT_EQ(attached->id, -1);
             EXPECT_EQ(p.top->displayList().getCharacterAtDepth(20), attached);
             // The case never advances anything itself, so f0 shows that attachMovie has already
             // given the new clip its first advance. Menu and the others stay silent because they
             // had none.
             EXPECT_EQ(joined(), "/att:f0");
             sprite* empty = static_cast<sprite*>(p.top->createEmptyMovieClip("holder", 16384));
             ASSERT_NE(empty, nullptr);
             EXPECT_EQ(empty->getFrameCount(), 1);
             // The answer is one above the highest depth in use, here the empty clip's 16384. The
             // clip attached at 20 does not matter.
             EXPECT_EQ(p.top->getNextHighestDepth(), 16385);
         }},
        {"getVariable answers texts only, from one storage shared by every call",
         [] {
             swftest::RecordingHost host;
             Played p(membersMovie());
             p.top->setVariable("greeting", "hi");
             // The slash path "/:number" starts at the root, so a call on Menu creates the
             // variable there. The next line replaces its text with a number, which getVariable
             // then answers with "".
             p.child("Menu")->setVariable("/:number", "x");
             p.top->getEnvironment()->setVariable("number", ASValue(4.0), WithStack());
             const char* first = p.top->getVariable("greeting");
             EXPECT_STREQ(first, "hi");
             const char* second = p.child("Menu")->getVariable("_root.number");
             EXPECT_STREQ(second, "");
             // The two pointers are equal, so the text read first is gone after the second call.
             // Whoever needs a result for longer has to copy it before calling getVariable again.
             EXPECT_EQ(first, second);
             // UTF-16 with a closing 0. 0xE9 needs two bytes in UTF-8, C3 A9, and the surrogate
             // pair D83D DE00 is one character, U+1F600, which takes the four bytes F0 9F 98 80.
             // Converting the halves one by one would give a different text.
             const uint16_t wide[] = {0x48, 0xE9, 0xD83D, 0xDE00, 0};
             p.top->setVariable("wide", wide);
             EXPECT_STREQ(p.top->getVariable("wide"), "H\xC3\xA9\xF0\x9F\x98\x80");
             // setVariable takes narrow and wide text, so a bare nullptr would be ambiguous; the
             // cast picks the narrow form.
             p.top->setVariable(static_cast<const char*>(nullptr), "x");
             p.top->setVariable("v", static_cast<const char*>(nullptr));
             EXPECT_TRUE(host.logged("error: NULL path_to_var passed to setVariable()\n")) << host.text();
             EXPECT_TRUE(host.logged("error: NULL passed to setVariable('v', NULL)\n")) << host.text();
         }},
        {"callFrame(2) runs frame index 1 now and leaves the playhead; unknown frames are said",
         [] {
             swftest::RecordingHost host;
             RunRecorder recorder;
             Played p(membersMovie());
             sprite* menu = p.child("Menu");
             // The first advance loads the clip and uses up f0, so the record below begins empty
             // and frame 0's block cannot mix with the called one.
             menu->advance(0.1f);
             ran.clear();
             // A number counts from 1, so 2 means index 1, while the text "1" further down reaches
             // the same frame by counting from 0. The block runs inside the call, so nothing is
             // left in the queue and no advance is needed.
             menu->callFrame(ASValue(2.0));
             EXPECT_EQ(joined(), "/Menu:f1");
             EXPECT_EQ(menu->getCurrentFrame(), 0);
             EXPECT_TRUE(menu->frameActions().empty());
             ran.clear();
             // A text that is no label counts from 0.
             menu->callFrame(ASValue("1"));
             EXPECT_EQ(joined(), "/Menu:f1");
             // The clip has frames 1 and 2, so 3 is unknown. The message shows an empty name for a
             // number and the text itself for "intro".
             menu->callFrame(ASValue(3.0));
             menu->callFrame(ASValue("intro"));
             EXPECT_TRUE(host.logged("error: call_frame('') -- unknown frame\n")) << host.text();
             EXPECT_TRUE(host.logged("error: call_frame('intro') -- unknown frame\n")) << host.text();
         }},
        {"frame counts, the 3D names and the distance-sort flag, and the children's names in enumerate",
         [] {
             Played p(membersMovie());
             sprite* menu = p.child("Menu");
             menu->advance(0.1f);
             // After two advances the playhead is at index 1. _currentframe counts from 1 and so
             // reads 2.
             menu->advance(0.1f);
             auto number = [](DisplayCharacter* c, const char* name) {
                 ASValue v;
                 EXPECT_TRUE(c->getMember(name, &v)) << name;
                 return v.toNumber();
             };
             EXPECT_EQ(number(menu, "_currentframe"), 2);
             EXPECT_EQ(number(menu, "_totalframes"), 2);
             EXPECT_EQ(number(menu, "_framesloaded"), 2);
             // With no place to store a value, the call just asks whether the member exists.
             EXPECT_TRUE(menu->getMember("gotoAndStop", nullptr));
             EXPECT_EQ(number(menu, "_fov"), 55);
             // The field of view belongs to the whole movie: set through any clip, it ends up on
             // the root.
             menu->setMember("_fov", ASValue(70.0));
             EXPECT_EQ(p.root->fieldOfView, 70);
             // Reading _z makes the clip and its ancestors 3D.
             EXPECT_EQ(menu->extras() ? menu->extras()->is3D : false, false);
             EXPECT_EQ(number(menu, "_z"), 0);
             ASSERT_NE(menu->extras(), nullptr);
             EXPECT_TRUE(menu->extras()->is3D);
             ASSERT_NE(p.top->extras(), nullptr);
             EXPECT_TRUE(p.top->extras()->is3D);
             menu->setMember("_z", ASValue(5.0));
             menu->setMember("_yrotation", ASValue(40.0));
             // _z is kept in twips like the other positions: 5 pixels are stored as 100, and
             // reading divides by 20 again.
             EXPECT_EQ(menu->extras()->z, 100);
             EXPECT_EQ(number(menu, "_z"), 5);
             EXPECT_EQ(number(menu, "_yrotation"), 40);
             p.top->setMember("_cameraDistanceSort", ASValue(1.0));
             EXPECT_TRUE(p.top->extras()->sortChildrenByDistance);
             EXPECT_EQ(number(p.top.get(), "_cameraDistanceSort"), 1);
             SwfArray<ASValue> names;
             p.top->enumerate(&names);
             std::string all;
             SwfString scratch;
             for (const ASValue& n : names) all += std::string(n.toString(scratch).c_str()) + " ";
             // The clip's own member comes first, then the children's names in depth order. The
             // loop adds a space after each name, hence the one at the end.
             EXPECT_EQ(all, "_cameraDistanceSort Menu btn_ok plain ");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        swftest::RecordingHost host;
        c.run();
    }
}

// The size is in twips, so 400 makes a 20-pixel square, with its corner at the origin. The last
// two edges get their sign by putting a minus before the number, so the size must be positive.
std::string square(int id, int size) {
    const std::string n = std::to_string(size);
    return R"({"tag": "DefineShape", "id": )" + std::to_string(id) + R"(, "bounds": [0, )" + n + ", 0, " + n +
           R"(], "fills": [{"color": [255, 0, 0]}], "records": [{"move": [0, 0], "fill0": 1}, {"edge": [)" + n +
           R"(, 0]}, {"edge": [0, )" + n + R"(]}, {"edge": [-)" + n + R"(, 0]}, {"edge": [0, -)" + n + "]}]}";
}

// What a clip's display asks of the render handler, in order; the 3D stack works as the base's.
class DisplayJournal : public RenderHandler {
public:
    void setBlendMode(int32_t mode) override { calls.push_back("blend " + std::to_string(mode)); }
    void beginFilteredRender() override { calls.push_back("beginFiltered"); }
    void endFilteredRender(const void* filters) override {
        calls.push_back("endFiltered");
        lastFilters = filters;
    }
    // The base is called first so that the transform stack really grows; children build on it, and
    // the cases check that it is empty at the end. Pushes are counted apart from calls, so joined
    // shows just blend modes and filters.
    void push3DTransform(const float* matrix, DisplayCharacter* id) override {
        RenderHandler::push3DTransform(matrix, id);
        ++pushes;
    }
    std::string joined() const {
        std::string all;
        for (const std::string& call : calls) all += (all.empty() ? "" : " ") + call;
        return all;
    }
    std::vector<std::string> calls;
    const void* lastFilters = nullptr;
    int pushes = 0;
};

struct InstalledJournal {
    // The old handler is read in the initialiser, before the body installs the journal. The
    // destructor puts it back even when an ASSERT leaves the case early, so no case draws into a
    // journal that is gone. In the display cases it is made before Played and so outlives the
    // player.
    InstalledJournal() : previous(swf_get_render_handler()) { swf_set_render_handler(&journal); }
    ~InstalledJournal() { swf_set_render_handler(previous); }
    DisplayJournal journal;
    RenderHandler* previous;
};

// Clip symbol 10 holds 20-pixel squares at depths 0, 1 (named hitzone) and 5, 1000 twips apart;
// btn_group shows it at the origin and group 2000 twips lower. panel (symbol 11) holds one
// 100-pixel square and stands at (4000, 1000).
std::vector<uint8_t> hitMovie() {
    // In movie coordinates the button's squares cover x 0 to 400, 1000 to 1400 and 2000 to 2400 at
    // y 0 to 400, and the group's are the same at y 2000 to 2400. The panel covers 4000 to 6000 by
    // 1000 to 3000. The points in the cases follow from these numbers.
    return movie(square(1, 400) + ", " + square(2, 2000) + R"(, {"tag": "DefineSprite", "id": 10, "frames": 1, "tags": [)" +
                     place(0, 1, "") + ", " + place(1, 1, "hitzone", R"(, "translate": [1000, 0])") + ", " +
                     place(5, 1, "", R"(, "translate": [2000, 0])") + R"(, {"tag": "ShowFrame"}, {"tag": "End"}]}, )" +
                     R"({"tag": "DefineSprite", "id": 11, "frames": 1, "tags": [)" + place(1, 2, "") +
                     R"(, {"tag": "ShowFrame"}, {"tag": "End"}]}, )" + place(1, 10, "btn_group") + ", " +
                     place(2, 10, "group", R"(, "translate": [0, 2000])") + ", " +
                     place(3, 11, "panel", R"(, "translate": [4000, 1000])") + ", " + kShow,
                 1);
}

TEST(Sprite, HitTesting) {
    struct Case {
        const char* what;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"a hitzone child at depth 1 bounds the button's children: depth 5 and the hitzone count, depth 0 not",
         [] {
             Played p(hitMovie());
             sprite* button = p.child("btn_group");
             sprite* group = p.child("group");
             // For the button, x 1200 is on the hitzone and 2200 on the square above it, so both
             // answer the button itself. At 200 there is a square, but at depth 0, below the
             // hitzone, and it does not count. At 3000 there is nothing.
             const struct {
                 float x, y;
                 DisplayCharacter* expected;
             } points[] = {
                 {1200, 200, button}, {2200, 200, button}, {200, 200, nullptr}, {3000, 200, nullptr},
                 // Without a mouse target the answer is the topmost child under the point, also
                 // when the hitzone below it misses.
                 {2200, 2200, group->displayList().getCharacterAtDepth(5)},
                 {1200, 2200, group->displayList().getCharacterAtDepth(1)}, {200, 2200, nullptr},
             };
             for (const auto& point : points)
                 EXPECT_EQ(p.top->getTopmostMouseEntity(point.x, point.y, nullptr), point.expected)
                     << point.x << ", " << point.y;
             // An invisible clip is never under the pointer.
             button->visible = false;
             EXPECT_EQ(p.top->getTopmostMouseEntity(1200, 200, nullptr), nullptr);
         }},
        {"a clip turned 40 degrees about y is hit where the ray meets its square, and a ray along its plane misses",
         [] {
             Played p(hitMovie());
             sprite* panel = p.child("panel");
             panel->setMember("_yrotation", ASValue(40.0));
             ASSERT_TRUE(p.top->extras() && p.top->extras()->is3D);
             // Rays from a camera point in front of the movie through points of the movie's plane.
             const float camera[3] = {5000, 2000, -20000};
             std::string points;
             std::vector<std::pair<float, float>> samples;
             // The grid reaches past the panel's flat area on all four sides, so there are misses
             // as well as hits. The samples and the text for the script are filled in the same
             // order, so character i of each answer belongs to sample i.
             for (float x = 3010; x < 6500; x += 173)
                 for (float y = 810; y < 3300; y += 191) {
                     samples.push_back({x, y});
                     points += std::to_string(x) + "," + std::to_string(y) + " ";
                 }
             // A second, independent calculation of the answer. It meets the ray with the plane
             // through the panel's origin at t = n.(o - p0) / n.d, takes the point back through
             // the inverse matrix and asks whether it lies within the 2000-twip square.
             const std::string expected = swftest::python(R"(
import sys, numpy as np
c, s = np.cos(np.radians(40)), np.sin(np.radians(40))
m = np.array([[c, 0, s, 4000], [0, 1, 0, 1000], [-s, 0, c, 0], [0, 0, 0, 1]])
o, n = m[:3, 3], m[:3, 2] / np.linalg.norm(m[:3, 2])
p0 = np.array([5000.0, 2000.0, -20000.0])
out = ""
for pair in sys.argv[1:]:
    d = np.array([float(v) for v in pair.split(",")] + [0.0]) - p0
    hit = p0 + d * (n @ (o - p0)) / (n @ d)
    x, y = (np.linalg.inv(m) @ np.append(hit, 1))[:2]
    out += "1" if 0 < x < 2000 and 0 < y < 2000 else "0"
print(out)
)",
                                                         points);
             // When a ray is given it decides the hit, so the point is passed as (0, 0), where the
             // panel is not. The ray runs from the camera to the sample at z 0.
             auto hits = [&] {
                 std::string got;
                 for (const auto& [x, y] : samples) {
                     const float ray[6] = {camera[0], camera[1], camera[2], x, y, 0};
                     got += p.top->getTopmostMouseEntity(0, 0, ray) ? "1" : "0";
                 }
                 return got;
             };
             const std::string got = hits();
             // The script's print adds a newline, hence one character more than there are samples.
             // A failed script gives another length and is caught here, before the comparison.
             ASSERT_EQ(expected.size(), samples.size() + 1) << expected;
             EXPECT_EQ(got, expected.substr(0, samples.size()));
             {
                 // With a render handler the panel builds on the transform its parent pushed.
                 InstalledJournal installed;
                 EXPECT_EQ(hits(), got);
                 EXPECT_GT(installed.journal.pushes, 0);
                 // Hit testing pushes transforms as drawing does, and has to take them off again
                 // for misses too; anything left would shift whatever is tested or drawn next.
                 EXPECT_TRUE(installed.journal.transform3DStack.empty());
             }
             EXPECT_NE(got.find('1'), std::string::npos);
             EXPECT_NE(got.find('0'), std::string::npos);
             // Turned, the square covers less than the flat one: some flat hits are misses.
             std::string flat;
             for (const auto& [x, y] : samples) flat += x > 4000 && x < 6000 && y > 1000 && y < 3000 ? "1" : "0";
             EXPECT_NE(got, flat);
             // The ray runs along the panel's plane (normal (sin 40, 0, cos 40)) through its square.
             const float c = std::cos(40.0f * 3.14159265f / 180), s = std::sin(40.0f * 3.14159265f / 180);
             // The direction is (2000 cos 40, 0, -2000 sin 40). Its product with the normal is
             // 2000 sin 40 cos 40 - 2000 cos 40 sin 40 = 0, so the divisor of the plane formula
             // vanishes and no single meeting point exists. The answer must then be no hit.
             const float along[6] = {4500 - 1000 * c, 1500, 1000 * s, 4500 + 1000 * c, 1500, -1000 * s};
             EXPECT_EQ(p.top->getTopmostMouseEntity(0, 0, along), nullptr);
         }},
        {"bounds, point, object and bounds hit tests, and a canvas drawing that can be hit",
         [] {
             Played p(hitMovie());
             sprite* button = p.child("btn_group");
             sprite* group = p.child("group");
             SwfRect r;
             group->getBounds(&r);
             EXPECT_EQ(r.xmin, 0);
             EXPECT_EQ(r.xmax, 2400);
             // The y range starts at 2000 because bounds are given in the parent's coordinates,
             // with the clip's own placement included.
             EXPECT_EQ(r.ymin, 2000);
             EXPECT_EQ(r.ymax, 2400);
             EXPECT_TRUE(button->hitTestPoint(1200, 200));
             // x 700 lies in the gap between the squares ending at 400 and starting at 1000. The
             // point test looks at the shapes and misses, while the bounds test below takes the
             // whole rectangle and hits. Its far corner (2400, 400) still counts as inside.
             EXPECT_FALSE(button->hitTestPoint(700, 200));
             EXPECT_TRUE(button->hitTestBounds(700, 200));
             EXPECT_TRUE(button->hitTestBounds(2400, 400));
             EXPECT_FALSE(button->hitTestBounds(2500, 200));
             EXPECT_FALSE(button->hitTestObject(group));
             // 20 pixels are 400 twips, so the group now begins exactly where the button ends.
             // Rectangles that just touch at y 400 count as hitting.
             group->setMember("_y", ASValue(20.0));
             EXPECT_TRUE(button->hitTestObject(group));
             // A clip with nothing of any size keeps the empty rectangle.
             sprite* pad = static_cast<sprite*>(p.top->createEmptyMovieClip("pad", 16384));
             pad->getBounds(&r);
             // An empty rectangle is marked by a left edge beyond the right one, so code that
             // subtracts the two has to test for it first. getWidth answers 0 for it.
             EXPECT_GT(r.xmin, r.xmax);
             EXPECT_EQ(pad->getWidth(), 0);
             DrawingCanvas* canvas = pad->getCanvas();
             ASSERT_NE(canvas, nullptr);
             canvas->beginFill(SwfColor{0, 0, 255, 255});
             canvas->moveTo(8000, 0);
             canvas->lineTo(10000, 0);
             canvas->lineTo(8000, 2000);
             canvas->endFill();
             pad->getBounds(&r);
             EXPECT_EQ(r.xmin, 8000);
             EXPECT_EQ(r.xmax, 10000);
             EXPECT_EQ(r.ymax, 2000);
             // The slanted side runs where (x - 8000) + y = 2000. (8500, 500) gives 1000 and is
             // inside; (9800, 1800) gives 3600 and is outside, although it lies within the bounds.
             EXPECT_TRUE(pad->hitTestPoint(8500, 500));
             EXPECT_FALSE(pad->hitTestPoint(9800, 1800));
             EXPECT_NE(p.top->getTopmostMouseEntity(8500, 500, nullptr), nullptr);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        swftest::RecordingHost host;
        c.run();
    }
}

// Symbol 10 holds a 20-pixel square; symbol 11 shows 10 as inner, through PlaceObject3 with
// blend mode 3; outer shows 11 with blend mode 2. Symbol 12 holds three of symbol 10, a at
// depth 1 (x 2000), b at 2 (x 1000) and c at 3 (x 0), and group shows it.
std::vector<uint8_t> displayMovie() {
    // Closes a DefineSprite begun in the text before it. It starts with a comma, so it must follow
    // at least one tag.
    const std::string end = R"(, {"tag": "ShowFrame"}, {"tag": "End"}]})";
    return movie(square(1, 400) + R"(, {"tag": "DefineSprite", "id": 10, "frames": 1, "tags": [)" + place(1, 1, "") + end +
                     R"(, {"tag": "DefineSprite", "id": 11, "frames": 1, "tags": [
                       {"tag": "PlaceObject3", "depth": 1, "character": 10, "name": "inner", "blend_mode": 3})" + end +
                     R"(, {"tag": "DefineSprite", "id": 12, "frames": 1, "tags": [)" +
                     place(1, 10, "a", R"(, "translate": [2000, 0])") + ", " +
                     place(2, 10, "b", R"(, "translate": [1000, 0])") + ", " + place(3, 10, "c") + end +
                     R"(, {"tag": "PlaceObject3", "depth": 1, "character": 11, "name": "outer", "blend_mode": 2}, )" +
                     place(2, 12, "group") + ", " + kShow,
                 1);
}

// Gives the depths in the order the list holds them, which is the drawing order: the first one is
// drawn first and ends up at the back.
std::string depthOrder(sprite* clip) {
    std::string all;
    for (int32_t i = 0; i < clip->displayList().size(); ++i)
        all += (all.empty() ? "" : ",") + std::to_string(clip->displayList().at(i)->depth);
    return all;
}

TEST(Sprite, Display) {
    struct Case {
        const char* what;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"blend mode 3 inside blend mode 2 draws with mode 2 only",
         [] {
             InstalledJournal installed;
             Played p(displayMovie());
             p.top->advance(0.1f);
             sprite* outer = p.child("outer");
             sprite* inner = Played::clipIn(outer, "inner");
             ASSERT_NE(inner, nullptr);
             EXPECT_EQ(inner->effect().blendMode, 3u);
             // The inner clip's mode 3 never reaches the handler while the outer mode is in force;
             // the single "blend 0" is the outer clip's return to normal. Displayed alone
             // afterwards, the same inner clip does use its mode 3.
             outer->display();
             EXPECT_EQ(installed.journal.joined(), "blend 2 blend 0");
             EXPECT_TRUE(p.player->blendModeStack().empty());
             installed.journal.calls.clear();
             inner->display();
             EXPECT_EQ(installed.journal.joined(), "blend 3 blend 0");
         }},
        {"a drop shadow alone draws unfiltered; a blur after it hands the whole effect to the filter pass",
         [] {
             InstalledJournal installed;
             Played p(displayMovie());
             p.top->advance(0.1f);
             sprite* outer = p.child("outer");
             CharacterEffect effect;
             effect.blendMode = 3;
             FilterRecord shadow;
             shadow.type = FilterRecord::DROP_SHADOW;
             // A shadow by itself does not start a filter pass, so the clip's own blend mode is
             // applied as usual. The inner clip's mode is 3 too, but one pair of calls shows that
             // it was not applied a second time.
             effect.filters.pushBack(shadow);
             outer->setEffect(effect);
             outer->display();
             EXPECT_EQ(installed.journal.joined(), "blend 3 blend 0");
             installed.journal.calls.clear();
             FilterRecord blur;
             blur.type = FilterRecord::BLUR;
             effect.filters.pushBack(blur);
             outer->setEffect(effect);
             outer->display();
             // The filtered clip's own mode is not applied, so the inner clip's is.
             EXPECT_EQ(installed.journal.joined(), "beginFiltered blend 3 blend 0 endFiltered");
             // The handler gets the address of the clip's own effect and not of the local one, so
             // the pointer is good only as long as the clip keeps that effect.
             EXPECT_EQ(installed.journal.lastFilters, &outer->effect());
         }},
        {"a distance-sorted group draws far to near and its depths are still found",
         [] {
             InstalledJournal installed;
             Played p(displayMovie());
             p.top->advance(0.1f);
             sprite* group = p.child("group");
             sprite* a = Played::clipIn(group, "a");
             sprite* b = Played::clipIn(group, "b");
             sprite* c = Played::clipIn(group, "c");
             // A larger z is farther away and is drawn earlier. With a at 0, b at 15 and c at 5
             // the order is b, c, a, which are depths 2, 3 and 1.
             a->setMember("_z", ASValue(0.0));
             b->setMember("_z", ASValue(15.0));
             c->setMember("_z", ASValue(5.0));
             group->setMember("_cameraDistanceSort", ASValue(true));
             p.top->display();
             EXPECT_EQ(depthOrder(group), "2,3,1");
             EXPECT_GE(installed.journal.pushes, 2);
             EXPECT_TRUE(installed.journal.transform3DStack.empty());
             // Every depth is still found while the list is out of depth order.
             EXPECT_FALSE(group->displayList().isDepthOrdered());
             EXPECT_EQ(group->displayList().getCharacterAtDepth(1), a);
             EXPECT_EQ(group->displayList().getCharacterAtDepth(2), b);
             EXPECT_EQ(group->displayList().getCharacterAtDepth(3), c);
             EXPECT_EQ(group->getNextHighestDepth(), DisplayList::kFirstScriptDepth);
             SwfMatrix moved;
             moved.tx = 77;
             // Moving and removing by depth both happen while the list is out of order, so a
             // search that relied on rising depths could reach the wrong child. The removal leaves
             // the sorted order of the others alone.
             group->moveDisplayObject(3, nullptr, &moved, nullptr, 0);
             EXPECT_EQ(c->matrix().tx, 77);
             group->removeDisplayObject(2, b->id);
             EXPECT_EQ(depthOrder(group), "3,1");
             // An insertion by depth puts depth order back first; the next display sorts again.
             const SwfString name("d");
             ASSERT_NE(group->addDisplayObject(10, &name, nullptr, 4, false, nullptr, nullptr, nullptr, 0, 0), nullptr);
             EXPECT_EQ(depthOrder(group), "1,3,4");
             // d at 50 is now the farthest, before c at 5 and a at 0, so the next display gives
             // depths 4, 3, 1.
             Played::clipIn(group, "d")->setMember("_z", ASValue(50.0));
             p.top->display();
             EXPECT_EQ(depthOrder(group), "4,3,1");
         }},
        {"turned about y, the children's x decides their distance",
         [] {
             InstalledJournal installed;
             Played p(displayMovie());
             p.top->advance(0.1f);
             sprite* group = p.child("group");
             group->setMember("_cameraDistanceSort", ASValue(true));
             const struct {
                 double angle;
                 // The children stand at x 2000, 1000 and 0 for depths 1, 2 and 3, all with z 0.
                 // Turning by an angle gives them z = -x sin(angle). At 60 degrees a comes to
                 // about -1732 and is nearest, so it is drawn last; at -60 it is farthest. The
                 // sine of 120 equals that of 60, so the order is the same.
                 const char* order;
             } turns[] = {{60, "3,2,1"}, {-60, "1,2,3"}, {120, "3,2,1"}};
             for (const auto& turn : turns) {
                 group->setMember("_yrotation", ASValue(turn.angle));
                 p.top->display();
                 EXPECT_EQ(depthOrder(group), turn.order) << turn.angle;
             }
         }},
        {"a clip displayed before its first advance is advanced first",
         [] {
             InstalledJournal installed;
             RunRecorder recorder;
             Played p(displayMovie());
             sprite* group = p.child("group");
             ASSERT_FALSE(group->isLoaded());
             // No advance is made in this case, so the loaded state can come only from display
             // itself.
             group->display();
             EXPECT_TRUE(group->isLoaded());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        swftest::RecordingHost host;
        c.run();
    }
}

} // namespace
