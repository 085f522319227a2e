// The game's input event dispatcher: scripted subscription changes inside and outside
// dispatches, seen by recording listeners, and the translation of the framework's pointer and
// keyboard state driven by queued framework events.
#include "Core/EventDispatcher.h"
#include "Core/tweak/TweakPageSwitcher.h"

#include "kzf/event/EventManager.h"
#include "kzf/input/InputManager.h"

#include "../LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// Logs "<name><step>" for every wheel event it receives, then runs its script.
class Recorder : public InputListener {
public:
    Recorder(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
    int HandleEvent(GameEvent* event, EventDispatcher* dispatcher) override {
        // The cast is unchecked, so a Recorder may only be sent wheel events. One case below
        // subscribes b to kGameEventTilt, which is fine because Rig::fire never sends that type.
        const int32_t step = static_cast<WheelGameEvent*>(event)->step;
        log_.push_back(name_ + std::to_string(step));
        // The entry is logged before the script runs, so an event fired by the script shows up
        // after the one that caused it: step 1 firing step 2 logs A1, A2.
        if (script) script(step, *dispatcher);
        return 1;   // "handled": the dispatcher goes on regardless
    }
    std::function<void(int32_t step, EventDispatcher&)> script;

private:
    std::string name_;
    // A reference into the owning Rig, so all its recorders write to one list and the order
    // between listeners can be compared.
    std::vector<std::string>& log_;
};

struct Rig {
    EventDispatcher d;
    // Declared before the recorders that hold a reference to it, so it is built before them and
    // destroyed after them.
    std::vector<std::string> log;
    Recorder a{"A", log}, b{"B", log}, c{"C", log};
    // Dispatch is synchronous and the event lives on the stack. Called from a recorder's script,
    // this makes a nested dispatch inside the running one.
    void fire(int32_t step) {
        WheelGameEvent e(step);
        d.Dispatch(&e);
    }
};

constexpr int32_t kWheel = kGameEventWheel;

TEST(EventDispatcher, SubscriptionChangesApplyBeforeTheNextTopLevelDispatch) {
    struct Case {
        const char* what;
        std::function<void(Rig&)> run;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"a listener removing itself gets the nested events of the dispatch, none after",
         [](Rig& r) {
             // The add waits as a request until fire(1) applies it. The removal made during step 1
             // waits too, so nested step 2 still reaches a. fire(3) starts at the top level,
             // applies the removal and finds nobody.
             r.d.AddListener(kWheel, &r.a);
             r.a.script = [&r](int32_t step, EventDispatcher& d) {
                 // The step check also ends the recursion: step 2 runs the same script, and
                 // without the check it would fire again without end.
                 if (step == 1) {
                     d.RemoveListener(kWheel, &r.a);
                     r.fire(2);
                 }
             };
             r.fire(1);
             r.fire(3);
         },
         {"A1", "A2"}},
        {"a listener added in a handler misses the event and nested ones, gets the next",
         [](Rig& r) {
             r.d.AddListener(kWheel, &r.a);
             r.a.script = [&r](int32_t step, EventDispatcher& d) {
                 if (step == 1) {
                     // b is requested during step 1, so neither that event nor nested step 2
                     // reaches it. fire(3) applies the request first and b answers after a.
                     d.AddListener(kWheel, &r.b);
                     r.fire(2);
                 }
             };
             r.fire(1);
             r.fire(3);
         },
         {"A1", "A2", "A3", "B3"}},
        {"add then remove leaves it out",
         [](Rig& r) {
             // Both requests are still waiting when fire(1) begins. Applied in the order they were
             // made, they cancel out.
             r.d.AddListener(kWheel, &r.a);
             r.d.RemoveListener(kWheel, &r.a);
             r.fire(1);
         },
         {}},
        {"remove then add leaves it in",
         [](Rig& r) {
             r.d.AddListener(kWheel, &r.a);
             r.fire(1);
             // The same pair the other way round, on a listener already in the list: the later add
             // wins, so step 2 arrives.
             r.d.RemoveListener(kWheel, &r.a);
             r.d.AddListener(kWheel, &r.a);
             r.fire(2);
         },
         {"A1", "A2"}},
        {"listeners in the order their adds were applied, whatever they answer",
         [](Rig& r) {
             // The order b, a, c differs from the order of the members in Rig, so a list sorted by
             // address or name would fail. Each recorder returns 1 and the next one is still
             // called.
             r.d.AddListener(kWheel, &r.b);
             r.d.AddListener(kWheel, &r.a);
             r.d.AddListener(kWheel, &r.c);
             r.fire(1);
         },
         {"B1", "A1", "C1"}},
        {"adding twice keeps one entry",
         [](Rig& r) {
             // Covers both ways to add twice: two requests waiting together, then one for a
             // listener that is already in the list.
             r.d.AddListener(kWheel, &r.a);
             r.d.AddListener(kWheel, &r.a);
             r.fire(1);
             r.d.AddListener(kWheel, &r.a);
             r.fire(2);
         },
         {"A1", "A2"}},
        {"FlushRequests does nothing during a dispatch and applies afterwards",
         [](Rig& r) {
             r.d.AddListener(kWheel, &r.a);
             r.a.script = [&r](int32_t step, EventDispatcher& d) {
                 if (step != 1) return;
                 d.AddListener(kWheel, &r.b);
                 // The flush is called at a depth above zero and leaves the request waiting, which
                 // is why nested step 2 logs A2 without a B2.
                 d.FlushRequests();
                 r.fire(2);
             };
             r.fire(1);
             // Still one listener after the dispatch has ended: waiting requests are applied at
             // the start of the next top-level dispatch or by an explicit flush, not at the end of
             // the current one.
             EXPECT_EQ(r.d.GetListeners(kWheel).size(), 1u);
             r.d.FlushRequests();
             EXPECT_EQ(r.d.GetListeners(kWheel), (std::vector<InputListener*>{&r.a, &r.b}));
             // A nested dispatch made outside any handler is at the top level: it applies too.
             r.d.RemoveListener(kWheel, &r.a);
             r.fire(3);
         },
         {"A1", "A2", "B3"}},
        {"the last listener removed drops the type",
         [](Rig& r) {
             r.d.AddListener(kWheel, &r.a);
             r.d.AddListener(kGameEventTilt, &r.b);
             r.fire(1);
             r.d.RemoveListener(kWheel, &r.a);
             r.d.RemoveListener(kWheel, &r.c);   // never subscribed: nothing
             r.d.RemoveListener(99, &r.a);       // a type without listeners: nothing
             // Applies the three removals without a dispatch, so that HasType can be asked about
             // the result.
             r.d.FlushRequests();
             EXPECT_FALSE(r.d.HasType(kWheel));
             EXPECT_TRUE(r.d.HasType(kGameEventTilt));
             EXPECT_FALSE(r.d.HasType(99));
             r.fire(2);
         },
         {"A1"}},
    };
    for (const Case& c : cases) {
        // A new Rig per case, since the scripts capture it by reference and requests or listeners
        // left over would change the next log.
        Rig rig;
        c.run(rig);
        EXPECT_EQ(rig.log, c.expected) << c.what;
        // Every nested dispatch must undo its own step in depth. A depth left above zero would
        // keep later requests waiting.
        EXPECT_EQ(rig.d.GetDepth(), 0) << c.what;
    }
}

TEST(EventDispatcher, UpdateDispatchesQueuedEventsOldestFirstAndDeletesEach) {
    // Static because a local class can't use automatic variables of the function around it.
    static int deleted = 0;
    class Counted : public WheelGameEvent {
    public:
        using WheelGameEvent::WheelGameEvent;
        // Runs through a base pointer when the dispatcher deletes the event. The override compiles
        // only because the base destructor is virtual.
        ~Counted() override { ++deleted; }
    };
    Rig rig;
    rig.d.AddListener(kWheel, &rig.a);
    rig.a.script = [&rig](int32_t step, EventDispatcher& d) {
        // An event queued while the queue drains goes out in the same update.
        if (step == 1) d.QueueEvent(new Counted(3));
    };
    // Queued events must come from new, because the dispatcher takes ownership and deletes them.
    // Events given to Dispatch stay with the caller, as in Rig::fire.
    rig.d.QueueEvent(new Counted(1));
    rig.d.QueueEvent(new Counted(2));
    EXPECT_TRUE(rig.log.empty());
    rig.d.Update(16.0);
    // Step 3 is queued while step 1 is handled, when step 2 is already waiting, so it goes out
    // last.
    EXPECT_EQ(rig.log, (std::vector<std::string>{"A1", "A2", "A3"}));
    EXPECT_EQ(deleted, 3);
    EXPECT_EQ(rig.d.GetQueuedEventCount(), 0u);
    {
        EventDispatcher gone;
        gone.QueueEvent(new Counted(4));
    }
    EXPECT_EQ(deleted, 4) << "the dispatcher frees what is still queued";
}

// --- device input ------------------------------------------------------------------------

class Translation : public ::testing::Test, public InputListener {
protected:
    // input_ is built from the address of events_, so events_ has to stay declared before it. The
    // record list belongs to a process-wide instance and may hold records from an earlier test.
    Translation() : input_(&events_) {
        dispatcher_.AddListener(kGameEventWheel, this);
        dispatcher_.AddListener(kGameEventPointer, this);
        TweakPageSwitcher::GetInstance()->ClearRecords();
    }

    // Whatever is not a wheel event is read as a pointer event. That holds while the constructor
    // subscribes to these two types alone.
    int HandleEvent(GameEvent* event, EventDispatcher*) override {
        if (event->GetType() == kGameEventWheel) {
            got_.push_back("wheel " + std::to_string(static_cast<WheelGameEvent*>(event)->step));
        } else {
            auto* p = static_cast<PointerGameEvent*>(event);
            got_.push_back("pointer " + std::to_string(p->button) + " " + std::to_string(p->pressed) + " " +
                           std::to_string(p->x) + "," + std::to_string(p->y));
        }
        return 0;
    }

    void mouse(int32_t type, int32_t button, int16_t x = 0, int16_t y = 0) {
        kzf::MouseEvent e;
        e.type = uint16_t(type);
        e.device = input_.GetMouse();
        e.button = button;
        e.x = x;
        e.y = y;
        events_.QueueEvent(e);
    }
    void key(int32_t type, int32_t index) {
        kzf::KeyEvent e;
        e.type = uint16_t(type);
        e.device = input_.GetKeyboard();
        e.key = index;
        events_.QueueEvent(e);
    }
    // One frame: the framework's update, then the translation.
    std::vector<std::string> frame() {
        got_.clear();
        // The old frame is closed before the new input arrives. The translation then sees this
        // frame's presses as new and earlier ones as held.
        input_.EndFrame();
        events_.DispatchQueued();
        dispatcher_.TranslateDeviceInput(input_);
        return got_;
    }
    // Empties the list after reading it, so a call returns what has come in since the previous
    // call.
    std::vector<std::string> records() {
        std::vector<std::string> out;
        for (const TweakKeyRecord& r : TweakPageSwitcher::GetInstance()->GetRecords())
            out.push_back(std::to_string(r.type) + " " + std::to_string(r.character) + " " + std::to_string(r.code));
        TweakPageSwitcher::GetInstance()->ClearRecords();
        return out;
    }

    kzf::EventManager events_;
    kzf::InputManager input_;
    EventDispatcher dispatcher_;
    std::vector<std::string> got_;
};

TEST_F(Translation, WheelAndSecondaryButtonBecomeEvents) {
    using V = std::vector<std::string>;
    mouse(kzf::IET_MOUSE_BTN_DOWN, 4);
    EXPECT_EQ(frame(), V{"wheel 1"});
    // A release of button 4 and a press of button 3 in one frame give a single event: wheel steps
    // come from presses, and releases send nothing.
    mouse(kzf::IET_MOUSE_BTN_UP, 4);
    mouse(kzf::IET_MOUSE_BTN_DOWN, 3);
    EXPECT_EQ(frame(), V{"wheel -1"});
    mouse(kzf::IET_MOUSE_BTN_UP, 3);
    EXPECT_EQ(frame(), V{});

    // The move is queued before the press in the same frame, so the pointer event carries the new
    // position. Framework button 2 is reported as button 1, and the negative coordinate is kept.
    mouse(kzf::IET_MOUSE_MOVED, 0, 120, -7);
    mouse(kzf::IET_MOUSE_BTN_DOWN, 2);
    EXPECT_EQ(frame(), V{"pointer 1 1 120,-7"});
    EXPECT_EQ(frame(), V{}) << "a held button sends nothing more";
    mouse(kzf::IET_MOUSE_MOVED, 0, 300, 200);
    mouse(kzf::IET_MOUSE_BTN_UP, 2);
    EXPECT_EQ(frame(), V{"pointer 1 0 300,200"});
    EXPECT_TRUE(records().empty());
}

TEST_F(Translation, KeysGoToTheTweakPageSwitcherAsRecords) {
    using V = std::vector<std::string>;
    // Pressed in an order unlike that of the records, which shows that the translation walks its
    // own ranges. Inside a range the character counts up from its first key: key 34 is 24 past key
    // 10, so 97 becomes 121.
    const int32_t keys[] = {36, 39, 66, 69, 10, 34, 0, 8, 56, 64, 40, 50, 35, 9, 65, 51};
    for (int32_t k : keys) key(kzf::IET_KEY_PRESSED, k);
    frame();
    // Range order; keys 35, 9, 65 and 51 lie in no range.
    const V down = {"204 0 40", "204 0 50", "204 48 56", "204 56 64", "204 48 0", "204 56 8", "204 97 10",
                    "204 121 34", "204 0 69", "204 0 66", "204 0 39", "204 0 36"};
    EXPECT_EQ(records(), down);
    frame();
    EXPECT_EQ(records(), down) << "held keys send their records every frame";
    for (int32_t k : keys) key(kzf::IET_KEY_RELEASED, k);
    frame();
    V up;
    // Swaps the three-digit type and keeps the rest, so "204 48 56" becomes "205 48 56".
    for (std::string r : down) up.push_back("205" + r.substr(3));
    EXPECT_EQ(records(), up);
    frame();
    EXPECT_EQ(records(), V{});
}

// A pointer device without a position entry: button 2 sends nothing and the fault is logged once.
TEST_F(Translation, APointerWithoutPositionSendsNoPointerEvent) {
    class BarePointer : public kzf::InputDevice {
    public:
        explicit BarePointer(kzf::InputManager* owner) : InputDevice(owner, 9, 0, 0, 0) {}
        // The object's own address serves as its type id, so it can't equal the id of another live
        // device.
        const void* GetTypeId() const override { return this; }
        void Press(int button, bool down) { PressButton(button, down); }
    };
    BarePointer pointer(&input_);
    gametest::LogCapture log;
    pointer.Press(2, true);
    // Pressed together with button 2 to show that the missing position stops the pointer event but
    // not the wheel event.
    pointer.Press(4, true);
    dispatcher_.TranslateDeviceInput(&pointer, nullptr);
    EXPECT_EQ(got_, std::vector<std::string>{"wheel 1"});
    // Called by hand because this test doesn't use frame(). For the same reason got_ is not
    // cleared, so the second check proves that nothing was added.
    pointer.EndFrame();
    pointer.Press(2, false);
    dispatcher_.TranslateDeviceInput(&pointer, nullptr);
    EXPECT_EQ(got_, std::vector<std::string>{"wheel 1"});
    EXPECT_EQ(log.count("kzf/input/InputDevice.h(228): operator[] - idx >= mNum"), 1u) << log.text();
}

} // namespace
