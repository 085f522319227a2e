/*
 * Exercises the display list by placing, moving, replacing, removing, drawing and advancing small
 * probe characters. Probes and the render handler write each call into one shared journal, so a
 * test compares a single line of text and thereby checks the order across all of them. Error
 * messages are checked separately through the recording host. The journal outlives the tests,
 * which is why the fixture clears it and tests clear it again just before the step they look at.
 * The fixture also keeps a reference to the probes it makes, so a probe can still be inspected
 * after the list has let it go.
 */
#include "swfplayer/display/DisplayList.h"

#include "swfplayer/display/DisplayCharacter.h"
#include "swfplayer/host/RootMovie.h"
#include "swfplayer/host/SwfPlayer.h"
#include "swfplayer/script/EventRecord.h"
#include "swfplayer/swf/RenderHandler.h"

#include "SwfTestKit.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace swfplayer;

namespace {

// What happened to the probes and the render handler, in order.
std::vector<std::string>& journal() {
    // A static local gives probes and handler the same list without passing it around. Lines add
    // up until someone clears them.
    static std::vector<std::string> lines;
    return lines;
}

std::string joined() {
    std::string all;
    for (const std::string& line : journal()) all += (all.empty() ? "" : " ") + line;
    return all;
}

// A character that writes what it is asked to do into the journal under its label. With
// children it behaves as a movie clip does: removing it empties its own list first.
class Probe : public DisplayCharacter {
public:
    // The probe passes no parent and poses as a sprite. The id defaults to 1, so tests that remove
    // by id give their own.
    Probe(SwfPlayer* player, const char* label, int32_t id = 1)
        : DisplayCharacter(player, nullptr, id, CLASS_SPRITE), label_(label) {}
    bool callEventHandler(const EventRecord& event) override {
        // Unload and the loss of focus get words of their own because their order is what the
        // tests check. Other events are all written as event.
        journal().push_back(std::string(event.id == EVENT_UNLOAD ? "unload " : event.id == EVENT_KILL_FOCUS ? "killfocus " : "event ") + label_);
        return false;
    }
    void display() override { journal().push_back("draw " + label_); }
    void constructOnce() override { journal().push_back("construct " + label_); }
    void advance(float) override {
        journal().push_back("advance " + label_);
        // Set before the script hook runs, so a hook may still change it. With the default of
        // false a probe goes to rest after one advance.
        needsAdvance = keepAdvancing;
        if (onAdvance) onAdvance();
    }
    void executeFrameTags(int32_t frame, bool stateOnly) override {
        // An s after the frame number marks a call that asked for state only.
        journal().push_back("frame" + std::to_string(frame) + (stateOnly ? "s " : " ") + label_);
    }
    // Called while the clip is being removed. Emptying the children here puts their unload lines
    // ahead of the clip's own.
    void clearDisplayList() override { children.clear(); }
    bool wantsKeyEvents() override { return keys; }

    DisplayList children;
    bool keepAdvancing = false;
    bool keys = false;
    std::function<void()> onAdvance;

private:
    std::string label_;
};

// Writes just the mask and blend calls into the journal. Between the probes' draw lines they show
// where the list opens and closes a mask.
class RecordingRenderHandler : public RenderHandler {
public:
    void setBlendMode(int32_t mode) override { journal().push_back("blend " + std::to_string(mode)); }
    void beginSubmitMask() override { journal().push_back("beginMask"); }
    void endSubmitMask() override { journal().push_back("endMask"); }
    void disableMask() override { journal().push_back("disableMask"); }
};

class DisplayListTest : public ::testing::Test {
protected:
    DisplayListTest() : player(new SwfPlayer()) { journal().clear(); }
    // The render handler is a global pointer, and the handler a test installs is a local of that
    // test. Resetting it here keeps the next test from drawing through a dead object, even after a
    // failed assertion.
    ~DisplayListTest() override { swf_set_render_handler(nullptr); }

    Probe* probe(const char* label, int32_t id = 1) {
        Probe* p = new Probe(player.get(), label, id);
        // The extra reference keeps a removed probe readable until the fixture goes away. It also
        // means such a probe is never held by the list alone, which matters for the collector case
        // below.
        made.push_back(SwfPtr<Probe>(p));
        return p;
    }
    std::string depths(const DisplayList& list) {
        std::string all;
        for (int32_t i = 0; i < list.size(); ++i) all += std::to_string(list.at(i)->depth) + ",";
        return all;
    }

    SwfPtr<SwfPlayer> player;
    std::vector<SwfPtr<Probe>> made;
};

TEST_F(DisplayListTest, AddMoveReplaceAndRemove) {
    swftest::RecordingHost host;
    struct Case {
        const char* what;
        std::function<void(DisplayList&)> run;
    };
    const Case cases[] = {
        {"add without replace keeps both, the newcomer first",
         [&](DisplayList& list) {
             Probe* old = probe("old");
             Probe* young = probe("young");
             // After the replace flag come the colour transform and the matrix; the last two
             // arguments are the ratio and the clip depth. A null transform means the character
             // gets the shared identity.
             list.addDisplayObject(old, 3, false, nullptr, nullptr, nullptr, 0, 0);
             list.addDisplayObject(probe("deep"), 7, false, nullptr, nullptr, nullptr, 0, 0);
             list.addDisplayObject(young, 3, false, nullptr, nullptr, nullptr, 0.5f, 0);
             ASSERT_EQ(list.size(), 3);
             // A newcomer goes in front of those already at its depth, and a lookup by depth
             // returns the first match. That is how the youngest is found.
             EXPECT_EQ(list.at(0), young);
             EXPECT_EQ(list.at(1), old);
             EXPECT_EQ(list.getCharacterAtDepth(3), young);
             EXPECT_EQ(list.getCharacterAtDepth(5), nullptr);
             EXPECT_EQ(young->ratio, 0.5f);
             // Placing runs the newcomer's first frame.
             EXPECT_EQ(joined(), "frame0 old frame0 deep frame0 young");
         }},
        {"add with replace unloads the old one first",
         [&](DisplayList& list) {
             Probe* old = probe("old");
             list.addDisplayObject(old, 3, false, nullptr, nullptr, nullptr, 0, 0);
             list.addDisplayObject(probe("new"), 3, true, nullptr, nullptr, nullptr, 0, 0);
             // The old character loses focus and is unloaded before the new one runs its first
             // frame, so the two are never active at the depth together.
             EXPECT_EQ(joined(), "frame0 old killfocus old unload old frame0 new");
             EXPECT_EQ(list.size(), 1);
             EXPECT_EQ(old->depth, 0);
         }},
        {"a duplicate name is not indexed and removing either child drops the name",
         [&](DisplayList& list) {
             Probe* first = probe("first");
             Probe* second = probe("second");
             // The names are set before placing because the list fills its name index when a
             // character is added.
             first->setName("Panel");
             second->setName("panel");
             list.addDisplayObject(first, 1, false, nullptr, nullptr, nullptr, 0, 0);
             list.addDisplayObject(second, 2, false, nullptr, nullptr, nullptr, 0, 0);
             // getByName uses the index and ignores case; findByName walks the list and wants the
             // exact spelling. The first child holds the index entry, and the second is reachable
             // by the walk alone.
             EXPECT_EQ(list.getByName("PANEL"), first);
             EXPECT_EQ(list.findByName("panel"), second);
             EXPECT_EQ(list.findByName("PANEL"), nullptr);
             list.remove(second);
             // Removing the second child deletes the entry for the name even though it belonged to
             // the first. The first is still on the list, so the exact search goes on finding it.
             EXPECT_EQ(list.getByName("panel"), nullptr);
             EXPECT_EQ(list.findByName("Panel"), first);
         }},
        {"the three moveDisplayObject cases",
         [&](DisplayList& list) {
             SwfMatrix moved;
             moved.tx = 200;
             list.moveDisplayObject(1, nullptr, &moved, nullptr, 0);
             EXPECT_TRUE(host.logged("error: moveDisplayObject() -- no objects on display list\n"));
             Probe* a = probe("a");
             list.addDisplayObject(a, 2, false, nullptr, nullptr, nullptr, 0, 0);
             list.addDisplayObject(probe("b"), 6, false, nullptr, nullptr, nullptr, 0, 0);
             host.lines.clear();
             // Depth 9 lies past the last child, and this case returns without a message. Depth 4
             // below falls between the children at 2 and 6, which is reported as an error.
             list.moveDisplayObject(9, nullptr, &moved, nullptr, 0);
             EXPECT_TRUE(host.lines.empty());
             list.moveDisplayObject(4, nullptr, &moved, nullptr, 0);
             EXPECT_TRUE(host.logged("error: moveDisplayObject() -- no object at depth 4\n"));
             // A move without a colour transform keeps the one there.
             SwfCxform tint;
             tint.m[0][0] = 0.5f;
             list.addDisplayObject(probe("c"), 8, false, &tint, nullptr, nullptr, 0, 3);
             list.moveDisplayObject(8, nullptr, &moved, nullptr, 0.25f);
             DisplayCharacter* c = list.getCharacterAtDepth(8);
             // The addresses are compared: the character points at the caller's transform and
             // makes no copy, so the transform must live as long as it is in use.
             EXPECT_EQ(&c->colorTransform(), &tint);
             EXPECT_EQ(c->matrix().tx, 200);
             EXPECT_EQ(c->ratio, 0.25f);
             // A move has no argument for the clip depth, so the one given at placement stays.
             EXPECT_EQ(c->clipDepth, 3);
         }},
        {"removeDisplayObject with an id that is not at the depth",
         [&](DisplayList& list) {
             list.addDisplayObject(probe("seven", 7), 5, false, nullptr, nullptr, nullptr, 0, 0);
             list.addDisplayObject(probe("eight", 8), 5, false, nullptr, nullptr, nullptr, 0, 0);
             // Both children at depth 5 are tried, and neither has id 9. The list stays whole and
             // the request is logged.
             list.removeDisplayObject(5, 9);
             EXPECT_TRUE(host.logged("removeDisplayObject: no character at depth 5 with id 9\n"));
             EXPECT_EQ(list.size(), 2);
             // The older one, behind the newcomer, is still found by its id.
             list.removeDisplayObject(5, 7);
             ASSERT_EQ(list.size(), 1);
             EXPECT_EQ(list.at(0)->id, 8);
             // An id of -1 matches any character. Nothing stands at depth 4, which sorts before
             // the children, or at 50, which lies past them, and neither call may take a neighbour
             // instead.
             list.removeDisplayObject(4, -1);
             list.removeDisplayObject(50, -1);
             EXPECT_EQ(list.size(), 1);
             list.removeDisplayObject(5, -1);
             EXPECT_EQ(list.size(), 0);
         }},
        {"replace without a matrix copies the one a script set",
         [&](DisplayList& list) {
             Probe* old = probe("old");
             list.addDisplayObject(old, 4, false, nullptr, nullptr, nullptr, 0, 0);
             // The script write gives the old character a matrix of its own, 30 x 20 = 600 twips.
             // That matrix goes away with its owner, so the replacement needs a copy and not a
             // pointer.
             old->setMember("_x", ASValue(30.0));
             SwfCxform tint;
             tint.m[1][0] = 0.25f;
             Probe* fresh = probe("fresh");
             list.replaceDisplayObject(fresh, 4, &tint, nullptr, nullptr, 0, 0);
             ASSERT_EQ(list.size(), 1);
             EXPECT_EQ(list.at(0), fresh);
             EXPECT_TRUE(fresh->ownsMatrix());
             EXPECT_EQ(fresh->matrix().tx, 600);
             EXPECT_EQ(&fresh->colorTransform(), &tint);
             // The old placement shared by pointer when the script never touched it.
             SwfMatrix placed;
             placed.ty = 40;
             Probe* next = probe("next");
             // A move with a matrix puts the caller's pointer in place of the private copy. The
             // next replacement can therefore share the pointer and owns nothing.
             list.moveDisplayObject(4, nullptr, &placed, nullptr, 0);
             list.replaceDisplayObject(next, 4, nullptr, nullptr, nullptr, 0, 0);
             EXPECT_EQ(&next->matrix(), &placed);
             EXPECT_FALSE(next->ownsMatrix());
         }},
        {"replace at an empty depth gives default transforms",
         [&](DisplayList& list) {
             SwfMatrix placed;
             placed.tx = 100;
             list.addDisplayObject(probe("deep"), 9, false, nullptr, &placed, nullptr, 0, 0);
             Probe* fresh = probe("fresh");
             // Depth 4 is free, and the nearest child behind it is at 9. The newcomer must not
             // inherit that child's matrix just because the search stopped there.
             list.replaceDisplayObject(fresh, 4, nullptr, nullptr, nullptr, 0, 0);
             EXPECT_EQ(&fresh->matrix(), &DisplayCharacter::identityMatrix());
             EXPECT_EQ(&fresh->colorTransform(), &DisplayCharacter::identityColorTransform());
             EXPECT_EQ(depths(list), "4,9,");
             // Past every depth it is an add.
             list.replaceDisplayObject(probe("last"), 12, nullptr, nullptr, nullptr, 0, 0);
             EXPECT_EQ(depths(list), "4,9,12,");
         }},
        {"getNextHighestDepth",
         [&](DisplayList& list) {
             // The result is the highest depth in use plus one, but at least 16384. A child at 20
             // leaves it at that floor, and one at 16400 raises it to 16401.
             EXPECT_EQ(list.getNextHighestDepth(), 16384);
             list.addDisplayObject(probe("a"), 20, false, nullptr, nullptr, nullptr, 0, 0);
             EXPECT_EQ(list.getNextHighestDepth(), 16384);
             list.addDisplayObject(probe("b"), 16400, false, nullptr, nullptr, nullptr, 0, 0);
             EXPECT_EQ(list.getNextHighestDepth(), 16401);
         }},
        {"depth changes, swaps and retained depths",
         [&](DisplayList& list) {
             Probe* a = probe("a");
             Probe* b = probe("b");
             Probe* c = probe("c");
             list.addDisplayObject(a, 1, false, nullptr, nullptr, nullptr, 0, 0);
             list.addDisplayObject(b, 5, false, nullptr, nullptr, nullptr, 0, 0);
             list.addDisplayObject(c, 9, false, nullptr, nullptr, nullptr, 0, 0);
             list.changeDepth(a, 7);
             EXPECT_EQ(depths(list), "5,7,9,");
             EXPECT_EQ(list.at(1), a);
             list.changeDepth(a, 5);   // before the one already there
             EXPECT_EQ(list.at(0), a);
             // A character that is not on the list is not added by a depth change; the depths stay
             // as they were.
             list.changeDepth(probe("stranger"), 2);
             EXPECT_EQ(depths(list), "5,5,9,");
             // swapPositions exchanges the two slots and leaves the depth fields alone. The caller
             // has to write the new depths, or the list would no longer be sorted.
             b->depth = 9;
             c->depth = 5;
             list.swapPositions(b, c);
             EXPECT_EQ(depths(list), "5,5,9,");
             EXPECT_EQ(list.at(1), c);
             // With one partner missing nothing may move, so b keeps the last slot.
             list.swapPositions(b, probe("stranger"));
             EXPECT_EQ(list.at(2), b);
             journal().clear();
             SwfArray<int32_t> keep;
             keep.pushBack(9);
             // Removal goes by the present depths. Both a and c now stand at 5 and are unloaded in
             // list order, while b at 9 stays.
             list.retainDepths(keep);
             EXPECT_EQ(depths(list), "9,");
             EXPECT_EQ(joined(), "killfocus a unload a killfocus c unload c");
             // clear returns how many characters it removed.
             EXPECT_EQ(list.clear(), 1);
             EXPECT_EQ(list.size(), 0);
         }},
        {"children unload before their clip, and removal marks the character for the collector",
         [&](DisplayList& list) {
             // Held by the list and the heap only.
             Probe* clip = new Probe(player.get(), "clip");
             // A weak pointer lets the test look at the clip afterwards without adding a reference
             // that would change the outcome.
             SwfWeakPtr<Probe> watch(clip);
             clip->children.addDisplayObject(probe("child"), 1, false, nullptr, nullptr, nullptr, 0, 0);
             list.addDisplayObject(clip, 1, false, nullptr, nullptr, nullptr, 0, 0);
             Probe* held = probe("held");
             list.addDisplayObject(held, 2, false, nullptr, nullptr, nullptr, 0, 0);
             journal().clear();
             list.removeDisplayObject(1, -1);
             EXPECT_EQ(joined(), "killfocus child unload child killfocus clip unload clip");
             // Leaving the list does not destroy the clip at once, since the heap still holds it.
             // The generation of -1 marks it for the next collection.
             ASSERT_NE(watch.get(), nullptr);
             EXPECT_EQ(watch->getGeneration(), -1);
             // Something else still holds this one: the collector must not take it for dead.
             list.remove(held);
             EXPECT_NE(held->getGeneration(), -1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts with an empty journal, an empty log and a new list, so the expected
        // text needs to cover that case alone.
        journal().clear();
        host.lines.clear();
        DisplayList list;
        c.run(list);
    }
}

TEST_F(DisplayListTest, KeyListenersFollowPlacementAndRemoval) {
    SwfPtr<RootMovie> root(new RootMovie(player.get()));
    // Key listeners are kept by the root movie, so it has to be in place before the first
    // character is added.
    player->setRootMovie(root.get());
    DisplayList list;
    Probe* keys = probe("keys");
    keys->keys = true;
    list.addDisplayObject(keys, 1, false, nullptr, nullptr, nullptr, 0, 0);
    list.addDisplayObject(probe("quiet"), 2, false, nullptr, nullptr, nullptr, 0, 0);
    // Placing asks each character whether it wants key events. One of the two does, and clearing
    // the list must sign it off again.
    EXPECT_EQ(root->keyListeners().liveCount(), 1);
    list.clear();
    EXPECT_EQ(root->keyListeners().liveCount(), 0);
}

TEST_F(DisplayListTest, DisplayBracketsMasksAndSkipsTheInvisible) {
    RecordingRenderHandler handler;
    swf_set_render_handler(&handler);
    DisplayList list;
    Probe* mask = probe("mask");
    // A clip depth of 3 makes this character a mask for the children at depths 2 and 3. The mask
    // has to be closed before anything at depth 4 is drawn.
    list.addDisplayObject(mask, 1, false, nullptr, nullptr, nullptr, 0, 3);
    list.addDisplayObject(probe("two"), 2, false, nullptr, nullptr, nullptr, 0, 0);
    list.addDisplayObject(probe("three"), 3, false, nullptr, nullptr, nullptr, 0, 0);
    Probe* hidden = probe("hidden");
    SwfCxform clear;
    // An alpha multiplier of 0 leaves nothing to see, so the child is skipped although its visible
    // flag is still set.
    clear.m[3][0] = 0;
    list.addDisplayObject(hidden, 4, false, &clear, nullptr, nullptr, 0, 0);
    list.addDisplayObject(probe("four"), 4, false, nullptr, nullptr, nullptr, 0, 0);
    Probe* invisible = probe("invisible");
    invisible->visible = false;
    list.addDisplayObject(invisible, 5, false, nullptr, nullptr, nullptr, 0, 0);
    // The top of the stack is the blend mode in force. It appears once in the journal, after the
    // mask is submitted and before the first masked child.
    player->blendModeStack().pushBack(3);
    // The flags are cleared by hand, so finding one set afterwards proves that display refreshed
    // it.
    for (int32_t i = 0; i < list.size(); ++i) list.at(i)->worldMatrixDirty = false;
    journal().clear();
    list.display(true, false, player.get());
    EXPECT_EQ(joined(), "beginMask draw mask endMask blend 3 draw two draw three disableMask draw four");
    // Skipped, but its flags refreshed all the same.
    EXPECT_TRUE(hidden->worldMatrixDirty);
    EXPECT_TRUE(invisible->worldMatrixDirty);

    // A mask reaching past the last drawn child is closed after it; without a handler the
    // children are still drawn.
    DisplayList open;
    // The mask reaches to depth 9 but the last child is at 2, so no later child triggers the
    // closing call. The end of the loop has to do it, or the mask would stay on for whatever is
    // drawn next.
    open.addDisplayObject(probe("m"), 1, false, nullptr, nullptr, nullptr, 0, 9);
    open.addDisplayObject(probe("x"), 2, false, nullptr, nullptr, nullptr, 0, 0);
    player->blendModeStack().clear();
    journal().clear();
    open.display(false, false, player.get());
    EXPECT_EQ(joined(), "beginMask draw m endMask draw x disableMask");
    swf_set_render_handler(nullptr);
    journal().clear();
    open.display(false, false, player.get());
    // With no handler there are no mask calls, and the mask character is drawn like any other
    // child.
    EXPECT_EQ(joined(), "draw m draw x");
}

TEST_F(DisplayListTest, AdvanceAndConstructVisitACopyInDepthOrder) {
    DisplayList list;
    Probe* low = probe("low");
    Probe* high = probe("high");
    Probe* resting = probe("resting");
    list.addDisplayObject(high, 9, false, nullptr, nullptr, nullptr, 0, 0);
    list.addDisplayObject(low, 1, false, nullptr, nullptr, nullptr, 0, 0);
    list.addDisplayObject(resting, 5, false, nullptr, nullptr, nullptr, 0, 0);
    // A child that does not need advancing is passed over without a call, so resting is missing
    // from both advance lines.
    resting->needsAdvance = false;
    low->keepAdvancing = true;
    // The low child's script removes the high one and places a newcomer: the copy still visits
    // the high one, and the newcomer waits for the next advance.
    low->onAdvance = [&] {
        list.removeDisplayObject(9, -1);
        list.addDisplayObject(probe("newcomer"), 12, false, nullptr, nullptr, nullptr, 0, 0);
    };
    journal().clear();
    // The result tells whether some child still wants to be advanced. Here low keeps its flag, so
    // it is true; in the second round both probes go to rest and it is false.
    EXPECT_TRUE(list.advance(player.get(), 1.0f / 30));
    EXPECT_EQ(joined(), "advance low killfocus high unload high frame0 newcomer advance high");
    // The copy being walked lives on the player's scratch stack. It must be taken off again, or
    // the stack would grow with every advance.
    EXPECT_EQ(player->scratchStack().size(), 0);
    // The hook would place another newcomer on the second round, so it is removed first.
    low->onAdvance = nullptr;
    low->keepAdvancing = false;
    journal().clear();
    EXPECT_FALSE(list.advance(player.get(), 1.0f / 30));
    EXPECT_EQ(joined(), "advance low advance newcomer");
    journal().clear();
    list.constructAll(player.get());
    // Construction does not look at the advance flag, so resting is visited as well.
    EXPECT_EQ(joined(), "construct low construct resting construct newcomer");
    EXPECT_EQ(player->scratchStack().size(), 0);
}

TEST_F(DisplayListTest, Dump) {
    DisplayList list;
    Probe* named = probe("named");
    named->setName("score");
    list.addDisplayObject(named, 1, false, nullptr, nullptr, nullptr, 0, 0);
    list.addDisplayObject(probe("anonymous"), 2, false, nullptr, nullptr, nullptr, 0, 0);
    SwfString indent("--");
    // The dump prints to standard output and not through the host's log, so the text has to be
    // captured there.
    testing::internal::CaptureStdout();
    list.dump(indent);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "--  *** displaylist ***\n--  score\n--  <noname>\n");
    // The dump gets the caller's string and indents its lines further. The string must come back
    // unchanged, or a dump of nested lists would drift to the right.
    EXPECT_STREQ(indent.c_str(), "--");
}

} // namespace
