/*
 * Checks how the event manager registers types, orders listeners, and posts or queues events.
 * PostEvent offers an event to listeners at once, while QueueEvent stores a copy that waits for
 * DispatchQueued. Recorder listeners write their names into one shared list, so a test can compare
 * the exact order of calls, and an optional action lets a listener inspect the event or change the
 * manager in the middle of dispatch. Types must be registered before their events can be queued.
 */
#include "kzf/event/EventManager.h"

#include "../KzfTestKit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Records who was offered what, in one shared order list.
class Recorder : public kzf::EventListener {
public:
    // The order list is borrowed, not owned, and must outlive the recorder. With consume set,
    // OnEvent returns true and dispatch ends at this listener.
    Recorder(std::string name, std::vector<std::string>* order, bool consume = false)
        : name_(std::move(name)), order_(order), consume_(consume) {}
    bool OnEvent(kzf::Event& event) override {
        order_->push_back(name_);
        flags.push_back(event.flags);
        // Runs after the name and flags are recorded, so a listener that changes the manager is
        // still listed. The test for an empty function is needed because calling one throws.
        if (action) action(event);
        return consume_;
    }
    std::vector<uint16_t> flags;
    std::function<void(kzf::Event&)> action;

private:
    std::string name_;
    std::vector<std::string>* order_;
    bool consume_;
};

// An application event with data beyond the base. QueueEvent receives only a base reference, so
// the type must be registered with the size of this struct for the payload to travel.
struct CustomEvent : kzf::Event {
    int32_t payload = 0;
};

// Also builds orientation events, whose code then holds a device orientation. The type is narrowed
// to the 16 bits that an event stores.
kzf::SystemEvent System(int32_t type, int32_t code) {
    kzf::SystemEvent e;
    e.type = uint16_t(type);
    e.code = code;
    return e;
}

} // namespace

TEST(EventManager, RegistersTheFrameworkTypesWithNamesSizesAndSerializers) {
    kzf::EventManager events;
    struct Case {
        int32_t id;
        const char* name;
        uint32_t size;
        bool serialized;
    };
    // The registered name is the qualified constant followed by '#' and the id, and FindEventType
    // expects that whole form. The literal sizes 8 and 72 pin the record layout, so adding a field
    // to those events fails here.
    const Case cases[] = {
        {kzf::AET_ORIENTATION, "kzf::AET_ORIENTATION#100", 8, true},
        {kzf::AET_SYSTEM, "kzf::AET_SYSTEM#101", 8, true},
        {kzf::AET_DISPLAY, "kzf::AET_DISPLAY#102", 72, false},
        {kzf::IET_MOUSE_BTN_DOWN, "kzf::IET_MOUSE_BTN_DOWN#200", sizeof(kzf::MouseEvent), true},
        {kzf::IET_MOUSE_WHEEL, "kzf::IET_MOUSE_WHEEL#203", sizeof(kzf::MouseEvent), true},
        {kzf::IET_KEY_RELEASED, "kzf::IET_KEY_RELEASED#205", sizeof(kzf::KeyEvent), true},
        {kzf::IET_GAMEPAD_BUTTON_PRESSED, "kzf::IET_GAMEPAD_BUTTON_PRESSED#206", sizeof(kzf::GamepadButtonEvent), false},
        {kzf::IET_GAMEPAD_CURSOR_OUT, "kzf::IET_GAMEPAD_CURSOR_OUT#210", sizeof(kzf::CursorEvent), false},
        {kzf::IET_GAMEPAD_SENSOR_GYROSCOPE_CHANGED, "kzf::IET_GAMEPAD_SENSOR_GYROSCOPE_CHANGED#213",
         sizeof(kzf::SensorEvent), false},
        {kzf::IET_TOUCHPAD_BEGAN, "kzf::IET_TOUCHPAD_BEGAN#214", sizeof(kzf::TouchEvent), true},
        {kzf::IET_TOUCHPAD_ENDED, "kzf::IET_TOUCHPAD_ENDED#216", sizeof(kzf::TouchEvent), true},
    };
    for (const Case& c : cases) {
        kzf::EventTypeInfo info;
        ASSERT_TRUE(events.GetEventType(c.id, &info)) << c.id;
        EXPECT_EQ(info.name, c.name);
        EXPECT_EQ(info.size, c.size) << c.name;
        // A queued event is copied into a slot, so no framework type may be larger than one.
        EXPECT_LE(info.size, kzf::EventManager::kSlotSize) << c.name;
        EXPECT_EQ(info.serializer != nullptr, c.serialized) << c.name;
        EXPECT_EQ(events.FindEventType(c.name), c.id);
    }
    // The scan runs past 1000 to show that no application type exists at the start. The total of
    // 20 fits ids 100 to 102 and 200 to 216, that is 3 + 17. A null info pointer asks only whether
    // the id is known.
    int registered = 0;
    for (int id = 0; id < 1100; ++id) registered += events.GetEventType(id, nullptr) ? 1 : 0;
    EXPECT_EQ(registered, 20);
}

TEST(EventManager, ApplicationTypesStartAt1000AndRegisterOncePerVariable) {
    kzf::EventManager events;
    int32_t first = 0;
    int32_t second = 0;
    EXPECT_EQ(events.RegisterEventType(first, "game::Tap", sizeof(CustomEvent)), 1000);
    // The variable already holds 1000 from the first call, so the same id comes back and no new
    // one is used; the next variable therefore gets 1001.
    EXPECT_EQ(events.RegisterEventType(first, "game::Tap", sizeof(CustomEvent)), 1000);
    EXPECT_EQ(first, 1000);
    EXPECT_EQ(events.RegisterEventType(second, "game::Swipe", sizeof(CustomEvent)), 1001);
    EXPECT_EQ(events.FindEventType("game::Tap#1000"), 1000);
    EXPECT_EQ(events.FindEventType("game::Swipe#1001"), 1001);
    // Name and number must belong together: 1001 exists, but as game::Swipe.
    EXPECT_EQ(events.FindEventType("game::Tap#1001"), -1);
}

TEST(EventManager, RefusesTypesLargerThanASlotAndQueuesOfUnregisteredTypes) {
    kzf::EventManager events;
    kzftest::CapturedConsole console;
    int32_t big = 0;
    // 129 is one byte more than a slot holds. The refusal leaves the variable at 0 and writes the
    // name and size to the console.
    EXPECT_EQ(events.RegisterEventType(big, "game::Huge", 129), -1);
    EXPECT_EQ(big, 0);
    std::string log = console.Text();
    EXPECT_NE(log.find("game::Huge"), std::string::npos) << log;
    EXPECT_NE(log.find("129"), std::string::npos) << log;

    int32_t fits = 0;
    // Exactly 128 bytes still fit, and the id is 1000 because the refused type used none up.
    EXPECT_EQ(events.RegisterEventType(fits, "game::Full", 128), 1000);

    kzftest::CapturedConsole console2;
    kzf::Event unknown;
    unknown.type = 4321;
    // An unregistered type has no known size to copy, so the event is refused, nothing is queued
    // and the type number is reported.
    EXPECT_FALSE(events.QueueEvent(unknown));
    EXPECT_EQ(events.QueuedCount(), 0u);
    EXPECT_NE(console2.Text().find("4321"), std::string::npos);
}

TEST(EventManager, ListenerOrderFollowsPriorityThenRegistration) {
    kzf::EventManager events;
    std::vector<std::string> order;
    Recorder a("a", &order), b("b", &order), c("c", &order), all("all", &order);
    events.AddListener(&a, 10, {kzf::AET_SYSTEM});
    events.AddListener(&b, 5, {kzf::AET_SYSTEM});
    events.AddListener(&c, 5, {kzf::AET_SYSTEM});
    // A listener of all types comes first even with a lower priority.
    events.AddListener(&all, -100);
    kzf::SystemEvent e = System(kzf::AET_SYSTEM, 1);
    EXPECT_FALSE(events.PostEvent(e));
    // Among the listeners of this type, 10 comes before 5, and b stands before c because it was
    // added first.
    EXPECT_EQ(order, (std::vector<std::string>{"all", "a", "b", "c"}));

    // Added again with a new priority: listed once, behind older listeners of that priority.
    events.AddListener(&a, 5, {kzf::AET_SYSTEM});
    // ListenersOf leaves out the listener of all types, while ListenerCount includes it: three for
    // the type and one for all make 4.
    EXPECT_EQ(events.ListenersOf(kzf::AET_SYSTEM), (std::vector<kzf::EventListener*>{&b, &c, &a}));
    EXPECT_EQ(events.ListenerCount(), 4u);
    order.clear();
    events.PostEvent(e);
    EXPECT_EQ(order, (std::vector<std::string>{"all", "b", "c", "a"}));

    // Listeners of another type see nothing of it.
    order.clear();
    kzf::SystemEvent other = System(kzf::AET_ORIENTATION, kzf::kOrientationFaceUp);
    events.PostEvent(other);
    EXPECT_EQ(order, (std::vector<std::string>{"all"}));
}

TEST(EventManager, ConsumingStopsDispatchAndDisabledListenersAreSkipped) {
    kzf::EventManager events;
    std::vector<std::string> order;
    Recorder off("off", &order, true), eater("eater", &order, true), late("late", &order);
    // This listener would consume the event and has the highest priority, so if it were offered
    // the event, eater would never be reached.
    off.enabled = false;
    events.AddListener(&off, 30, {kzf::AET_SYSTEM});
    events.AddListener(&eater, 20, {kzf::AET_SYSTEM});
    events.AddListener(&late, 10, {kzf::AET_SYSTEM});
    kzf::SystemEvent e = System(kzf::AET_SYSTEM, 2);
    EXPECT_TRUE(events.PostEvent(e));
    EXPECT_EQ(order, (std::vector<std::string>{"eater"}));

    events.RemoveListener(&eater);
    events.RemoveListener(&eater);   // in no list any more: nothing happens
    // The disabled listener stays registered and counted, together with late.
    EXPECT_EQ(events.ListenerCount(), 2u);
    order.clear();
    EXPECT_FALSE(events.PostEvent(e));
    EXPECT_EQ(order, (std::vector<std::string>{"late"}));
}

TEST(EventManager, PostWithoutListenersReturnsFalse) {
    kzf::EventManager events;
    kzf::SystemEvent e = System(kzf::AET_SYSTEM, 1);
    // False means that nobody consumed the event; it does not tell whether anybody was offered it.
    EXPECT_FALSE(events.PostEvent(e));
}

TEST(EventManager, QueuedCopiesCarryFlag2AndWaitForDispatchQueued) {
    kzf::EventManager events;
    int32_t type = 0;
    events.RegisterEventType(type, "game::Custom", sizeof(CustomEvent));
    std::vector<std::string> order;
    Recorder r("r", &order);
    std::vector<int32_t> payloads;
    // The cast is valid because this recorder is registered for the custom type alone.
    r.action = [&](kzf::Event& e) { payloads.push_back(static_cast<CustomEvent&>(e).payload); };
    events.AddListener(&r, 0, {type});

    CustomEvent e;
    e.type = uint16_t(type);
    for (int i = 0; i < 9; ++i) {   // more than one block of four slots
        // The same object is changed and queued again, so the payloads come out as 100 to 108 only
        // if each call takes its own copy.
        e.payload = 100 + i;
        ASSERT_TRUE(events.QueueEvent(e));
    }
    // The queued flag is set on the copy; the caller's event stays as it was.
    EXPECT_EQ(e.flags, 0);
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(events.QueuedCount(), 9u);
    events.DispatchQueued();
    EXPECT_EQ(events.QueuedCount(), 0u);
    ASSERT_EQ(payloads.size(), 9u);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(payloads[size_t(i)], 100 + i);
    for (uint16_t f : r.flags) EXPECT_EQ(f, kzf::kEventQueued);

    // A full 128-byte record survives its slot.
    struct Full : kzf::Event {
        // With the four bytes of the base this makes 128, the largest size a slot takes.
        unsigned char bytes[124];
    };
    int32_t fullType = 0;
    ASSERT_EQ(events.RegisterEventType(fullType, "game::Full", sizeof(Full)), 1001);
    Full full;
    full.type = uint16_t(fullType);
    // The products wrap at 256, so byte 37 is 259 - 256 = 3. No value repeats within the 124
    // bytes, which makes a shifted or partly copied record differ.
    for (int i = 0; i < 124; ++i) full.bytes[i] = uint8_t(i * 7);
    Recorder fr("full", &order);
    // Starts false, so the final check also fails if the listener is never called.
    bool intact = false;
    fr.action = [&](kzf::Event& got) { intact = std::memcmp(static_cast<Full&>(got).bytes, full.bytes, 124) == 0; };
    events.AddListener(&fr, 0, {fullType});
    events.QueueEvent(full);
    events.DispatchQueued();
    EXPECT_TRUE(intact);
}

TEST(EventManager, EventsQueuedByListenersAreDispatchedInTheSameCall) {
    kzf::EventManager events;
    int32_t type = 0;
    events.RegisterEventType(type, "game::Chain", sizeof(CustomEvent));
    std::vector<std::string> order;
    Recorder r("r", &order);
    std::vector<int32_t> payloads;
    r.action = [&](kzf::Event& e) {
        int32_t p = static_cast<CustomEvent&>(e).payload;
        payloads.push_back(p);
        // Each event queues its successor until payload 3. Without this bound DispatchQueued would
        // not return, as it goes on until the queue is empty.
        if (p < 3) {
            CustomEvent next;
            next.type = e.type;
            next.payload = p + 1;
            events.QueueEvent(next);
        }
    };
    events.AddListener(&r, 0, {type});
    CustomEvent e;
    e.type = uint16_t(type);
    events.QueueEvent(e);
    events.DispatchQueued();
    EXPECT_EQ(payloads, (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(events.QueuedCount(), 0u);
}

TEST(EventManager, ListenersChangedDuringDispatchAreHonoured) {
    kzf::EventManager events;
    std::vector<std::string> order;
    Recorder first("first", &order), second("second", &order), third("third", &order), added("added", &order);
    events.AddListener(&first, 30, {kzf::AET_SYSTEM});
    events.AddListener(&second, 20, {kzf::AET_SYSTEM});
    events.AddListener(&third, 10, {kzf::AET_SYSTEM});
    // The first listener removes the second and adds another; the removed one is not offered
    // the event any more, and nothing walks a list that changed under it.
    first.action = [&](kzf::Event&) {
        events.RemoveListener(&second);
        // The same listener is added fifty times with priorities 5 to 54, which forces the lists
        // to change repeatedly. It ends above first's 30, yet it is not offered the event already
        // being dispatched.
        for (int i = 0; i < 50; ++i) events.AddListener(&added, 5 + i, {kzf::AET_SYSTEM, 1000 + i});
    };
    kzf::SystemEvent e = System(kzf::AET_SYSTEM, 5);
    events.PostEvent(e);
    EXPECT_EQ(order, (std::vector<std::string>{"first", "third"}));
}

TEST(EventManager, OrientationFilterAppliesSupportedOrientationsOnly) {
    kzftest::TestApp app;
    kzf::CreationSettings settings;
    app.InitView(settings);
    // 12 is 4 + 8, so two orientations are supported. The test starts in one and later turns to
    // the other, which makes the change visible.
    ASSERT_EQ(app.GetSupportedOrientations(), 12);
    ASSERT_TRUE(app.SetOrientation(kzf::kLandscapeHomeRight));
    kzf::EventManager& events = app.GetEventManager();

    std::vector<std::string> order;
    Recorder r("r", &order);
    std::vector<int32_t> codes;
    r.action = [&](kzf::Event& e) { codes.push_back(static_cast<kzf::SystemEvent&>(e).code); };
    events.AddListener(&r, 0, {kzf::AET_ORIENTATION});

    // Portrait upside down is not supported: stopped before any listener, orientation kept.
    kzf::SystemEvent upsideDown = System(kzf::AET_ORIENTATION, kzf::kOrientationPortraitUpsideDown);
    EXPECT_FALSE(events.PostEvent(upsideDown));
    EXPECT_TRUE(codes.empty());
    // The application listens to all types, so its empty record shows that the event was stopped
    // before any listener and not merely left unconsumed.
    EXPECT_TRUE(app.seen.empty());
    EXPECT_EQ(app.GetOrientation(), kzf::kLandscapeHomeRight);

    // Face up passes unchanged and changes nothing.
    kzf::SystemEvent faceUp = System(kzf::AET_ORIENTATION, kzf::kOrientationFaceUp);
    events.PostEvent(faceUp);
    EXPECT_EQ(codes, (std::vector<int32_t>{kzf::kOrientationFaceUp}));
    EXPECT_EQ(app.GetOrientation(), kzf::kLandscapeHomeRight);

    // Landscape with the home button on the left becomes orientation 8.
    kzf::SystemEvent landscape = System(kzf::AET_ORIENTATION, kzf::kOrientationLandscapeRight);
    events.PostEvent(landscape);
    // The names cross over: the device's landscape right is the view's landscape with the home
    // button on the left.
    EXPECT_EQ(app.GetOrientation(), kzf::kLandscapeHomeLeft);
    // The application, a listener of all types, was offered both before the type's listener.
    EXPECT_EQ(app.seen, (std::vector<int>{kzf::AET_ORIENTATION, kzf::AET_ORIENTATION}));
    // The recorder is destroyed before app, which owns the manager, so it must be taken off the
    // list first.
    events.RemoveListener(&r);
}
