#pragma once
// The HUD under test: a HUD sheet of 234 frames (frame f one 50 x 30 module at column f % 16,
// row f / 16 of a 60 x 40 grid; frames 151 and 152 centred by the sheet to the top left), 47
// one-frame animations and the five radio stations' icons by name, a touch tracker fed by hand,
// a recorder of the button events, and a player view and clock of the test's.
#include "Core/EventDispatcher.h"
#include "Core/GameInputEvent.h"
#include "Core/TouchTracker.h"
#include "Game/HUD/HudManager.h"
#include "Game/HUD/HudShared.h"
#include "Game/HUD/HudSprites.h"

#include "../../Data/Flipsheet/SheetKit.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace hudtest {

constexpr int kFrames = 234;
constexpr int kStationCount = 5;
constexpr int kStationFrame = 185;
constexpr const char* kStations[kStationCount] = {"RadioRock", "RadioPop", "RadioHipHop", "RadioLatin", "RadioTalk"};

inline int FrameX(int f) {
    return (f % 16) * 60;
}
inline int FrameY(int f) {
    return (f / 16) * 40;
}

inline std::string HudSheetJson() {
    std::string modules, frames, anims;
    for (int f = 0; f < kFrames; ++f) {
        modules += std::string(f ? "," : "") + R"({"x": )" + std::to_string((f % 16) * 50) + R"(, "y": )" +
                   std::to_string((f / 16) * 30) + R"(, "w": 50, "h": 30})";
        const bool centred = f == 151 || f == 152;
        frames += std::string(f ? "," : "") + R"({"modules": [{"module": )" + std::to_string(f) + R"(, "x": )" +
                  std::to_string(centred ? -480 : FrameX(f)) + R"(, "y": )" + std::to_string(centred ? -320 : FrameY(f)) +
                  "}]}";
    }
    for (int a = 0; a < 47; ++a)
        anims += std::string(a ? "," : "") + R"({"name": "a)" + std::to_string(a) + R"(", "frames": [{"frame": )" +
                 std::to_string(a) + R"(, "ticks": 10}]})";
    // The radio stations' icons: frames 185 to 189 by the stations' names.
    for (int i = 0; i < kStationCount; ++i)
        anims += std::string(R"(,{"name": ")") + kStations[i] + R"(", "frames": [{"frame": )" +
                 std::to_string(kStationFrame + i) + R"(, "ticks": 10}]})";
    return R"({"images": [{"width": 1024, "height": 1024}], "modules": [)" + modules + R"(], "frames": [)" + frames +
           R"(], "anims": [)" + anims + "]}";
}

inline const std::vector<uint8_t>& HudSheetBytes() {
    static const std::vector<uint8_t> bytes = sheettest::WriteSheet(HudSheetJson());
    return bytes;
}

inline std::unique_ptr<Flipsheet> LoadHudSheet(sheettest::SheetFiles& files) {
    files.AddFile("./huds.sprite", HudSheetBytes());
    files.AddTexture("./huds.png", 1024, 1024);
    return std::make_unique<Flipsheet>("./huds.sprite", files.Source(960, 640));
}

struct ButtonEventRecord {
    int32_t phase, code, value;
    void* pointer;
    bool operator==(const ButtonEventRecord&) const = default;
};

class ButtonListener : public InputListener {
public:
    ButtonListener() {
        events.reserve(256);
        GetEventDispatcher()->AddListener(kGameEventButton, this);
        GetEventDispatcher()->FlushRequests();
    }
    ~ButtonListener() override {
        GetEventDispatcher()->RemoveListener(kGameEventButton, this);
        GetEventDispatcher()->FlushRequests();
    }
    int HandleEvent(GameEvent* event, EventDispatcher*) override {
        auto* e = static_cast<GameInputEvent*>(event);
        if (events.size() < events.capacity()) events.push_back({e->phase, e->code, e->value, e->pointer});
        return 1;
    }
    std::vector<ButtonEventRecord> Take() {
        std::vector<ButtonEventRecord> out;
        out.swap(events);
        events.reserve(256);
        return out;
    }
    std::vector<ButtonEventRecord> events;
};

// Fingers: slot i down, moved and up at screen positions; Frame() runs the tracker's update.
class Fingers {
public:
    void Down(int slot, int x, int y) { tracker.OnTouchBegan(TouchPoint{int16_t(x), int16_t(y)}, slot); }
    void Move(int slot, int x, int y) { tracker.OnTouchMoved(TouchPoint{int16_t(x), int16_t(y)}, slot); }
    void Up(int slot, int x, int y) { tracker.OnTouchEnded(TouchPoint{int16_t(x), int16_t(y)}, slot); }
    void Frame() { tracker.Update(33.0); }
    TouchTracker tracker;
};

inline uint32_t g_clockMs = 0;
inline uint32_t TestClock() {
    return g_clockMs;
}
inline HudPlayerView g_player;
inline HudPlayerView TestPlayer() {
    return g_player;
}

// The process's HUD built over the test sheet, with the test's clock and player; cleared after.
class HudTest : public testing::Test {
protected:
    void SetUp() override {
        g_clockMs = 0;
        g_player = HudPlayerView();
        SetHudClock(&TestClock);
        SetHudPlayerSource(&TestPlayer);
        SetHudFrameTime(33);
        hud_ = CHudManager::GetInstance();
        // The menus' block of an earlier test would keep the touches away.
        HudSprites::GetInstance()->inputBlocked = false;
        hud_->Clear();
        hud_->Build(LoadHudSheet(files_));
        ASSERT_TRUE(hud_->sheet->isLoaded());
    }
    void TearDown() override {
        hud_->Clear();
        SetHudClock(nullptr);
        SetHudPlayerSource(nullptr);
    }
    // The centre of a frame on the screen.
    static int CX(int frame) { return FrameX(frame) + 25; }
    static int CY(int frame) { return FrameY(frame) + 15; }

    CHudManager* hud_ = nullptr;
    sheettest::SheetFiles files_;
};

} // namespace hudtest
