// The option carousels (weapons and powers), the money display and the radio selector on the test
// sheet, driven by fingers through the HUD's touch dispatch and by the frame's updates.
#include "Game/HUD/HudCarousel.h"

#include "Core/StandInCalls.h"
#include "Data/Flipsheet/Flipsheet.h"
#include "Game/HUD/HudMoney.h"
#include "Game/HUD/RadioSelector.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/Scripts/CinematicServices.h"
#include "IO/Audio/RadioStationController.h"
#include "Game/ControlHandlers/ControlHandlers.h"
#include "Game/ControlHandlers/ControlManager.h"
#include "Game/Varkon/Player.h"
#include "IO/Audio/SoundManager.h"
#include "HudKit.h"
#include "../../DeviceApplication.h"
#include "../../GameDataKit.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <climits>
#include <functional>
#include <unistd.h>
#include <vector>

namespace {

using hudtest::ButtonEventRecord;
using hudtest::g_clockMs;
using hudtest::g_player;

// The player's weapons in cycling order (kinds), and its powers.
std::vector<int32_t> g_weapons;
// Stands in for the game's weapon cycling by stepping through g_weapons with wrap-around. With {1,
// 8, 14}, a step of 1 from 14 gives 1, and a step of -1 from 1 gives 14.
int32_t CycleWeapons(int32_t kind, int32_t direction) {
    // No weapons gives -1, which also keeps the modulo below from dividing by zero.
    if (g_weapons.empty()) return -1;
    auto it = std::find(g_weapons.begin(), g_weapons.end(), kind);
    const int32_t n = int32_t(g_weapons.size());
    // A kind the player doesn't have counts as the first entry: with {1, 8, 14}, a step of 1 from
    // kind 5 gives 8.
    const int32_t i = it == g_weapons.end() ? 0 : int32_t(it - g_weapons.begin());
    // The remainder of a negative number is negative in C++, so n is added before the second
    // modulo: -1 becomes 2 for three weapons.
    return g_weapons[size_t(((i + direction) % n + n) % n)];
}
int32_t CyclePowers(int32_t power, int32_t direction) {
    // Four powers, wrapped the same way: a step of -1 from 0 gives 3, and a step of 1 from 3 gives
    // 0.
    return ((power + direction) % 4 + 4) % 4;
}

// The sound manager's station table: five stations named as the sheet's station animations (the
// selector shows a station by the animation of its name), read by init from the current folder
// through an application's file system.
void ReadStationTable() {
    // This application lives until the function returns, so the table has to be read in here.
    gametest::DeviceApplication app;
    // The leading number counts the records added by the loop; adding a station means changing it
    // and the check at the end too.
    std::string stations = R"([{"int": 5})";
    for (const char* name : {"RadioRock", "RadioPop", "RadioHipHop", "RadioLatin", "RadioTalk"})
        stations += R"(, {"record": [{"strings": ["song"]}, {"strings": ["song"]}, {"string": ")" + std::string(name) +
                    R"("}, {"int": 0}]})";
    std::string out;
    // The table's description goes to the tool as input, and what the tool prints is shown if it
    // fails.
    ASSERT_TRUE(gametest::RunTool("table_file.py", "write " + kztest::shellQuote(app.data() + "/RadioStation.gmap") + " -",
                                  stations + "]", &out))
        << out;
    // The current folder belongs to the whole process, so it is saved here and set back right
    // after init.
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(app.data().c_str()), 0);
    // Releases what an earlier test left before init reads the new table.
    SoundManager::GetInstance()->release();
    SoundManager::GetInstance()->init();
    ASSERT_EQ(chdir(cwd), 0);
    // An ASSERT leaves just this function, so the caller wraps the call in ASSERT_NO_FATAL_FAILURE
    // to stop as well.
    ASSERT_EQ(SoundManager::GetInstance()->getStationCount(), 5);
}

class HudCarouselTest : public hudtest::HudTest {
public:
    using HudTest::hud_;
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ReadStationTable());
        HudTest::SetUp();
        g_weapons = {1, 8, 14};
        // The carousels ask these functions for the neighbouring weapon or power. The pointers are
        // global, so TearDown clears them.
        SetHudCycleSources(&CycleWeapons, &CyclePowers);
        SoundManager::GetInstance()->stopRadio();
        radioPreferredOn = 1;
        // Taking the calls also empties the list, so what set-up recorded doesn't show up in a
        // test's comparison.
        TakeStandInCalls();
    }
    void TearDown() override {
        SetHudCycleSources(nullptr, nullptr);
        SoundManager::GetInstance()->stopRadio();
        SoundManager::GetInstance()->release();
        // The radio preference is a global that the power button changes, so it goes back to on.
        radioPreferredOn = 1;
        HudTest::TearDown();
    }
    // These accessors cast without a check and rely on the HUD having been built with these
    // element types.
    HudWeaponSelector& Weapons() { return *static_cast<HudWeaponSelector*>(hud_->weaponSelector); }
    HudPowerSelector& Powers() { return *static_cast<HudPowerSelector*>(hud_->powerSelector); }
    HudMoneyCounter& Total() { return *static_cast<HudMoneyCounter*>(hud_->moneyTotal); }
    HudMoneyCounter& Change() { return *static_cast<HudMoneyCounter*>(hud_->moneyChange); }
    RadioSelector& Radio() { return *static_cast<RadioSelector*>(hud_->radioSelector); }
    // One frame of ms: the touches, the dispatch, then the element's own update and the clock.
    void Frame(HudElement& e, double ms = 10.0) {
        fingers.Frame();
        // The HUD's update dispatches the touches and so comes before the element's own, which
        // then sees a press or release in the same frame.
        hud_->Update(ms);
        e.Update(ms);
        // The clock moves last, so the updates of a frame see the time at its start. Fractions of
        // a millisecond are cut off.
        g_clockMs += uint32_t(ms);
    }
    // A finger down at (x, y), held for a frame, lifted where it is.
    void Tap(HudElement& e, int x, int y) {
        fingers.Down(0, x, y);
        Frame(e);
        fingers.Up(0, x, y);
        // The frame after the lift delivers the release, so its event is already posted when Tap
        // returns.
        Frame(e);
    }
    hudtest::Fingers fingers;
    hudtest::ButtonListener listener;
};

// Runs each carousel case on a freshly built HUD. Events are written as phase, code and value:
// phase 0 is a press, phase 2 a release, and -1 stands for no particular kind.
TEST_F(HudCarouselTest, Carousels) {
    struct Case {
        const char* what;
        std::function<void(HudCarouselTest&)> run;
    };
    const Case cases[] = {
        {"a quick tap on the right half posts button 11; the strip slides back from one icon width in 100 ms",
         [](HudCarouselTest& t) {
             HudWeaponSelector& w = t.Weapons();
             const HudRect r = w.GetRect();
             // 5 px inside the right edge, so the tap falls in the half that asks for the next
             // weapon.
             const int x = int(r.right) - 5, y = int(r.top + r.bottom) / 2;
             t.fingers.Down(0, x, y);
             t.Frame(w);
             t.fingers.Up(0, x, y);
             // The release only: the game answers the event before the strip's update.
             t.fingers.Frame();
             t.hud_->Update(10);
             // The press carries the selector's own code 7; the release carries 11 because the tap
             // was on the right half.
             EXPECT_EQ(t.listener.Take(), (std::vector<ButtonEventRecord>{{0, 7, -1, nullptr}, {2, 11, -1, nullptr}}));
             EXPECT_EQ(w.slide, 50.0) << "one icon's width";
             t.hud_->SetWeaponSelectorWeapon(nullptr);   // kind -1: nothing
             w.SetWeapon(8);                             // the game's answer: the next weapon
             EXPECT_EQ(w.currentOption, WeaponIconOfKind(8));
             // 50 px in 100 ms is half a pixel per millisecond, so 50 ms leaves 25 px.
             w.Update(50);
             EXPECT_NEAR(w.slide, 25.0, 1e-6);
             w.Update(50);
             EXPECT_EQ(w.slide, 0.0);
             // Once the slide is at 0, a further update makes the shown icon the current one and
             // ends the animation.
             w.Update(10);
             EXPECT_EQ(w.shownOption, WeaponIconOfKind(8));
             EXPECT_EQ(w.animating, 0);
         }},
        {"a drag past half an icon, released without an answer, posts phase 2 with the dragged-in kind",
         [](HudCarouselTest& t) {
             HudWeaponSelector& w = t.Weapons();
             const HudRect r = w.GetRect();
             const int x = int(r.left + r.right) / 2, y = int(r.top + r.bottom) / 2;
             t.fingers.Down(0, x, y);
             t.Frame(w);
             // 30 px is more than half of the 50 px icon, so the neighbour becomes the shown icon.
             t.fingers.Move(0, x - 30, y);
             t.Frame(w);
             t.Frame(w);
             EXPECT_EQ(w.shownOption, WeaponIconOfKind(8)) << "the next weapon came in from the right";
             t.fingers.Up(0, x - 30, y);
             t.Frame(w);
             // The first and last events are compared, so the test leaves open whether others come
             // between them.
             std::vector<ButtonEventRecord> events = t.listener.Take();
             ASSERT_FALSE(events.empty());
             EXPECT_EQ(events.front(), (ButtonEventRecord{0, 7, -1, nullptr}));
             EXPECT_EQ(events.back(), (ButtonEventRecord{2, 7, 8, nullptr}));
             EXPECT_EQ(w.animating, 1) << "the strip slides back";
             // 200 ms in all, twice what a full icon's width needs to slide back.
             for (int i = 0; i < 20; ++i) t.Frame(w);
             EXPECT_EQ(w.slide, 0.0);
             EXPECT_EQ(w.shownOption, WeaponIconOfKind(1)) << "back to the weapon in force";
         }},
        {"a player with one weapon: a drag leaves the strip at rest",
         [](HudCarouselTest& t) {
             // With one weapon, the neighbour in both directions is kind 1 itself, so there is
             // nothing to drag in.
             g_weapons = {1};
             HudWeaponSelector& w = t.Weapons();
             const HudRect r = w.GetRect();
             const int x = int(r.left + r.right) / 2, y = int(r.top + r.bottom) / 2;
             t.fingers.Down(0, x, y);
             t.Frame(w);
             t.fingers.Move(0, x - 40, y);
             for (int i = 0; i < 3; ++i) {
                 t.Frame(w);
                 EXPECT_EQ(w.slide, 0.0);
             }
             t.fingers.Up(0, x - 40, y);
             t.Frame(w);
         }},
        {"weapon kind 5 has no icon: SetWeapon stores -1",
         [](HudCarouselTest& t) {
             t.Weapons().SetWeapon(5);
             EXPECT_EQ(t.Weapons().currentOption, -1);
             // The mapping gives -1 for a kind within the range that has no icon, and for 44 as
             // well; 186 checks the way back from icon to kind.
             EXPECT_EQ(WeaponIconOfKind(5), -1);
             EXPECT_EQ(WeaponIconOfKind(44), -1);
             EXPECT_EQ(WeaponKindOfIcon(186), 43);
         }},
        {"the ammunition count is drawn unless the ammunition is unlimited",
         [](HudCarouselTest& t) {
             HudWeaponSelector& w = t.Weapons();
             w.SetWeapon(1);
             // Lets the strip finish its slide before the draws are counted.
             w.Update(200);
             g_player.ammoType = 2;
             g_player.clipRounds = 12;
             // The total includes the rounds in the clip, so the reserve shown is 40 - 12 = 28.
             g_player.ammoTotal = 40;
             auto digits = [&] {
                 // A new recorder for each call, so a count covers one Draw.
                 sheettest::SheetRecorder recorder;
                 w.Draw();
                 // Digit font A's frames 52..61 and the separator 51 lie in grid row 3.
                 return std::count_if(recorder.draws.begin(), recorder.draws.end(),
                                      [](const sheettest::SheetDraw& d) { return d.source.UpperLeftCorner.Y == 3 * 30; });
             };
             EXPECT_EQ(digits(), 5) << "28, the separator, 12";
             g_player.unlimitedAmmo = true;
             EXPECT_EQ(digits(), 0);
         }},
        {"ReselectWeapon posts phase 2, code 7 with the kind in force",
         [](HudCarouselTest& t) {
             // SetWeapon posts nothing itself: the single event expected below comes from
             // ReselectWeapon.
             t.Weapons().SetWeapon(14);
             t.hud_->ReselectWeapon();
             EXPECT_EQ(t.listener.Take(), (std::vector<ButtonEventRecord>{{2, 7, 14, nullptr}}));
         }},
        {"the power selector: SetPower shows the power's icon, a tap on the left half posts 14",
         [](HudCarouselTest& t) {
             HudPowerSelector& p = t.Powers();
             t.hud_->SetPowerSelectorPower(3);
             EXPECT_EQ(p.currentOption, 227);
             // The loop below shows the weapon selector alone, so this one has to be shown before
             // it can take a touch.
             p.Show();
             const HudRect r = p.GetRect();
             t.Tap(p, int(r.left) + 2, int(r.top + r.bottom) / 2);
             // The power selector presses with code 8, and 14 is its step back, the counterpart of
             // the weapon selector's right-half release.
             EXPECT_EQ(t.listener.Take(), (std::vector<ButtonEventRecord>{{0, 8, -1, nullptr}, {2, 14, -1, nullptr}}));
             // A power outside the four has no icon and stores -1.
             p.SetPower(7);
             EXPECT_EQ(p.currentOption, -1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The HUD is rebuilt for each case, so slides, presses and shown icons don't carry over to
        // the next.
        hud_->Clear();
        hud_->Build(hudtest::LoadHudSheet(files_));
        hud_->Reset();
        g_clockMs = 0;
        g_player = HudPlayerView();
        g_player.exists = true;
        g_player.mayUseWeapons = true;
        // Put back because the one-weapon case shortens the list.
        g_weapons = {1, 8, 14};
        Weapons().SetWeapon(1);
        // 200 ms outlast the slide to weapon 1, so a case starts with the strip at rest.
        Weapons().Update(200);
        Weapons().Show();
        // Empties the listener, leaving a case with its own events.
        listener.Take();
        c.run(*this);
    }
}

// Runs the money and radio cases, again on a rebuilt HUD. The player starts with 1000 in cash, and
// the radio starts stopped but enabled.
TEST_F(HudCarouselTest, MoneyAndRadio) {
    struct Case {
        const char* what;
        std::function<void(HudCarouselTest&)> run;
    };
    // The cash changes as the player's does: applied, then shown.
    auto earn = [](HudCarouselTest& t, int amount) {
        // The cash is raised before AnimateCash is called, so the counter finds the new balance
        // already in the player's data.
        g_player.cash += amount;
        t.hud_->AnimateCash(amount);
    };
    const Case cases[] = {
        {"+100 then +50 within 3 s shows 150; the total rolls from 3 s to 4.5 s after the last change",
         [&](HudCarouselTest& t) {
             HudMoneyCounter& total = t.Total();
             t.Frame(total, 50);
             earn(t, 100);
             // 20 frames of 50 ms make one second, so the second change falls inside the 3 s in
             // which changes of the same sign add up.
             for (int i = 0; i < 20; ++i) t.Frame(total, 50);
             earn(t, 50);
             EXPECT_EQ(t.Change().amount, 150);
             EXPECT_EQ(t.Change().GetFrame(), 79) << "the gain's digits";
             // The times below count from the second change, which starts the wait again.
             const uint32_t last = g_clockMs;
             uint32_t firstMove = 0, reached = 0;
             while (g_clockMs < last + 6000) {
                 t.Frame(total, 50);
                 // Zero can mean "not yet" here because the clock has already passed one second.
                 if (!firstMove && total.amount != 1000) firstMove = g_clockMs;
                 if (!reached && total.amount == 1150) reached = g_clockMs;
                 // While it rolls, the total stays between the old and new balance and never
                 // overshoots.
                 EXPECT_GE(total.amount, 1000);
                 EXPECT_LE(total.amount, 1150);
             }
             EXPECT_GE(firstMove, last + 3000);
             // The clock is sampled after frames of 50 ms, so the limits leave room for a late
             // reading.
             EXPECT_LE(firstMove, last + 3100);
             EXPECT_GE(reached, last + 4300);
             EXPECT_LE(reached, last + 4600);
             EXPECT_EQ(t.Change().amount, 0) << "the change is spent";
         }},
        {"+100 then -30 shows 30 in the negative set and restarts the total from cash + 30",
         [&](HudCarouselTest& t) {
             t.Frame(t.Total(), 50);
             earn(t, 100);
             t.Frame(t.Total(), 50);
             // A change of the other sign replaces the pending one: the display shows 30, not the
             // net 70. Cash is then 1070, so the total restarts at 1100.
             earn(t, -30);
             EXPECT_EQ(t.Change().amount, 30);
             EXPECT_EQ(t.Change().GetFrame(), 94) << "the loss's digits";
             EXPECT_EQ(t.Change().signFrame, 106);
             EXPECT_EQ(t.Total().amount, g_player.cash + 30);
             EXPECT_EQ(t.Total().rolling, 0);
         }},
        {"a change as the roll starts extends its end by 3 s",
         [&](HudCarouselTest& t) {
             HudMoneyCounter& total = t.Total();
             t.Frame(total, 50);
             earn(t, 100);
             t.Frame(total, 50);
             while (g_clockMs < total.rollStart) t.Frame(total, 50);
             // The clock moves after the updates, so no update has yet run at rollStart and the
             // roll stands at its first step.
             ASSERT_EQ(total.rollIndex, 0);
             const uint32_t end = total.rollEnd;
             earn(t, 40);
             EXPECT_EQ(t.Change().amount, 140);
             // The new end is checked after one more update, with the roll still running.
             t.Frame(total, 50);
             EXPECT_EQ(total.rollEnd, end + 3000);
             EXPECT_EQ(total.rolling, 1);
         }},
        {"the power button switches the radio off (frames 160 and 162); swipes are then ignored",
         [&](HudCarouselTest& t) {
             RadioSelector& radio = t.Radio();
             SoundManager::GetInstance()->startRadio(0);
             // Drops the record of the start above, so the list compared after the tap holds the
             // button's effect alone.
             TakeStandInCalls();
             t.Tap(radio, int(radio.powerRect.left) + 3, int(radio.powerRect.top) + 3);
             EXPECT_TRUE(radio.IsRadioOff());
             EXPECT_TRUE(cine::IsRadioElementOff()) << "the scripts read the selector's switch";
             EXPECT_EQ(radioPreferredOn, 0);
             EXPECT_FALSE(SoundManager::GetInstance()->radioEnabled) << "vehicles start no radio";
             EXPECT_EQ(radio.GetFrame(), 160);
             EXPECT_EQ(TakeStandInCalls(), (std::vector<std::string>{"sound radio stop"}));
             {
                 sheettest::SheetRecorder recorder;
                 radio.Draw();
                 std::vector<int> frames;
                 for (const sheettest::SheetDraw& d : recorder.draws)
                     frames.push_back((d.source.UpperLeftCorner.Y / 30) * 16 + d.source.UpperLeftCorner.X / 50);
                 EXPECT_EQ(frames, (std::vector<int>{160, 162, 163}));
             }
             const int32_t before = radio.currentOption;
             const int y = int(radio.window[1] + radio.window[3]) / 2;
             // A swipe across almost the whole window, 2 px inside either edge, which would be
             // more than enough to change station with the radio on.
             t.fingers.Down(0, int(radio.window[2]) - 2, y);
             t.Frame(radio);
             t.fingers.Move(0, int(radio.window[0]) + 2, y);
             t.Frame(radio);
             t.fingers.Up(0, int(radio.window[0]) + 2, y);
             t.Frame(radio);
             EXPECT_EQ(radio.currentOption, before);
             EXPECT_EQ(radio.slide, 0.0);
             EXPECT_TRUE(TakeStandInCalls().empty());
             t.Tap(radio, int(radio.powerRect.left) + 3, int(radio.powerRect.top) + 3);
             EXPECT_FALSE(radio.IsRadioOff());
             EXPECT_EQ(radioPreferredOn, 1);
             EXPECT_EQ(radio.GetFrame(), 159);
             EXPECT_TRUE(SoundManager::GetInstance()->radioEnabled);
             // The radio comes back with -1, meaning the current station, so switching off and on
             // doesn't lose the listener's choice.
             EXPECT_EQ(TakeStandInCalls(), (std::vector<std::string>{"sound radio start -1"}));
         }},
        {"press on the handle, slide off, release: the panel stays; the next release slides it out",
         [&](HudCarouselTest& t) {
             RadioSelector& radio = t.Radio();
             const int hx = int(radio.handleRect.left) + 3, hy = int(radio.handleRect.top) + 3;
             t.fingers.Down(0, hx, hy);
             t.Frame(radio);
             // Moved far off the handle before the lift, so this release must not count as a tap
             // on it.
             t.fingers.Move(0, hx + 300, hy + 200);
             t.Frame(radio);
             t.fingers.Up(0, hx + 300, hy + 200);
             t.Frame(radio);
             EXPECT_TRUE(radio.IsAtRest());
             EXPECT_TRUE(radio.radioFlags & RadioSelector::kHandlePressed) << "the press stays pending";
             // The press is still pending, and this release on the handle completes it.
             t.Tap(radio, hx, hy);
             EXPECT_TRUE(radio.radioFlags & RadioSelector::kSlidingOut);
             // 100 frames of 10 ms give the panel a full second, enough for it to come to rest.
             for (int i = 0; i < 100; ++i) t.Frame(radio);
             EXPECT_TRUE(radio.radioFlags & RadioSelector::kSlidOut);
             // The offset is negative when the panel is out, by one 50 px frame.
             EXPECT_EQ(radio.panelOffset, -50) << "the on frame's width";
             radio.SlideIn();
             for (int i = 0; i < 100; ++i) t.Frame(radio);
             EXPECT_TRUE(radio.IsAtRest());
             EXPECT_EQ(radio.panelOffset, 0);
         }},
        {"SetStation(-1) shows the current station's icon",
         [&](HudCarouselTest& t) {
             SoundManager::GetInstance()->startRadio(2);
             t.hud_->ShowRadioStation(-1);
             // A station's icon is the first station frame plus the station's index, so station 2
             // is kStationFrame + 2.
             EXPECT_EQ(t.Radio().currentOption, hudtest::kStationFrame + 2);
             EXPECT_EQ(t.Radio().shownOption, hudtest::kStationFrame + 2);
             t.hud_->ShowRadioStation(4);
             EXPECT_EQ(t.Radio().currentOption, hudtest::kStationFrame + 4);
         }},
        {"the sound manager's radio follows the selector's station",
         [&](HudCarouselTest& t) {
             RadioSelector& radio = t.Radio();
             SoundManager::GetInstance()->startRadio(0);
             radio.SetStation(0);
             const int y = int(radio.window[1] + radio.window[3]) / 2;
             // 2 px inside the window's right edge, in the half that asks for the next station.
             t.Tap(radio, int(radio.window[2]) - 2, y);
             EXPECT_EQ(SoundManager::GetInstance()->GetRadio()->GetCurrentStation(), 1)
                 << "a tap on the right: the next station";
             EXPECT_EQ(radio.currentOption, hudtest::kStationFrame + 1);
             // The station changes at once, but the icon slides; 200 ms let the strip settle
             // before the shown icon is compared.
             for (int i = 0; i < 20; ++i) t.Frame(radio);
             EXPECT_EQ(radio.shownOption, hudtest::kStationFrame + 1);
             EXPECT_EQ(radio.slide, 0.0);
         }},
        {"the selector shows the station the sound manager's radio is set to",
         [&](HudCarouselTest& t) {
             RadioSelector& radio = t.Radio();
             SoundManager* sound = SoundManager::GetInstance();
             sound->startRadio(3);
             EXPECT_EQ(radio.currentOption, hudtest::kStationFrame + 3) << "a start at a station";
             EXPECT_EQ(radio.shownOption, hudtest::kStationFrame + 3);
             // Station 9 lies past the five in the table, so the last one, 4, is taken.
             sound->setRadioStation(9, true);
             EXPECT_EQ(radio.currentOption, hudtest::kStationFrame + 4) << "a change, clamped";
             sound->stopRadio();
             sound->setRadioStation(1, false);
             EXPECT_EQ(radio.shownOption, hudtest::kStationFrame + 1) << "a change while off";
             // -1 keeps the station, so the selector still shows 1, chosen while the radio was
             // off.
             sound->startRadio(-1);
             EXPECT_EQ(radio.shownOption, hudtest::kStationFrame + 1) << "the current station: no change";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Rebuilding discards the money roll, the panel's slide and the power switch left by the
        // case before.
        hud_->Clear();
        hud_->Build(hudtest::LoadHudSheet(files_));
        hud_->Reset();
        g_clockMs = 0;
        g_player = HudPlayerView();
        g_player.exists = true;
        g_player.cash = 1000;
        SoundManager::GetInstance()->stopRadio();
        // Set back by hand because the power button clears this flag in the sound manager, which
        // isn't rebuilt with the HUD.
        SoundManager::GetInstance()->radioEnabled = true;
        radioPreferredOn = 1;
        // The test sheet's frames lie in a grid: the selector's touch area spans the power
        // button, the handle and the window (frames 161, 163 and 165 side by side in a row).
        Radio().SetRect(Radio().powerRect.left, Radio().powerRect.top, Radio().window[2], Radio().window[3]);
        Radio().panelRect = Radio().rect;
        Radio().Show();
        // Drops calls recorded while the case was prepared, since the radio cases compare whole
        // lists.
        TakeStandInCalls();
        c.run(*this);
    }
}

// The money button over the total (button 29) makes the faded total opaque again, through the
// on-foot handler that listens for the HUD's buttons.
TEST_F(HudCarouselTest, TheMoneyButtonShowsTheTotal) {
    // The handlers are bound to this local player, so it has to outlive their use below.
    Player player(false);
    CControlManager* controls = CControlManager::GetInstance();
    controls->RebindToPlayer();
    controls->SetResting(CControlManager::kOnFoot);
    // Activating the on-foot handler makes it listen for buttons; the flush that follows puts its
    // registration in force before the tap.
    controls->onFoot->Activate();
    GetEventDispatcher()->FlushRequests();
    hud_->Reset();
    HudMoneyCounter& total = Total();
    // Puts the total into its faded state by hand instead of running the clock until it fades.
    total.alpha = 0;
    total.fadeElapsed = 9000;
    const HudRect r = hud_->moneyButton->GetRect();
    // The tap goes through the real dispatch, so the test covers the whole way from finger to
    // button event to handler to total.
    Tap(*hud_->moneyButton, int(r.left + r.right) / 2, int(r.top + r.bottom) / 2);
    EXPECT_EQ(total.alpha, 255);
    EXPECT_EQ(total.fadeElapsed, 0);
    // Resets the handlers while the player still exists, and the flush settles the requests this
    // leaves behind.
    controls->Reset();
    GetEventDispatcher()->FlushRequests();
}

// The manager's text forwards put localised texts into slots 4, 1 and 2 of the in-game text
// layout, and nothing while there is no layout.
TEST_F(HudCarouselTest, TextForwardsReachTheInGameLayout) {
    NativeMenuMgr* menus = NativeMenuMgr::GetInstance();
    // The flag belongs to a menu manager shared with other tests, so its value is kept and written
    // back at the end.
    const bool had = menus->inGameTextLayout;
    menus->inGameTextLayout = false;
    hud_->SetInGameText4(-1);
    // With no layout the forward ends before it reaches the menu, so no call is recorded.
    EXPECT_TRUE(TakeStandInCalls().empty());
    menus->inGameTextLayout = true;
    hud_->SetInGameText4(-1);
    // The second argument limits the length: 5 characters of "Ready!" leave "Ready".
    hud_->SetInGameText1(std::string("Ready!"), 5);
    hud_->SetInGameText(-1);
    // An index of -1 gives an empty text but still a call, and the calls come in the order made.
    EXPECT_EQ(TakeStandInCalls(),
              (std::vector<std::string>{"menu in-game text 4 ", "menu in-game text 1 Ready", "menu in-game text 2 "}));
    menus->inGameTextLayout = had;
}

// The layouts' group bits now show the gauges, the money total, the stars, the carousels and,
// in a car, the vehicle health bar and the radio selector.
TEST_F(HudCarouselTest, LayoutsShowTheElements) {
    hud_->Reset();
    // The on-foot elements must be visible right after this, without an update in between.
    hud_->SetHudShown(true);
    for (HudElement* e : {hud_->healthBar, hud_->moneyTotal, hud_->wantedStars, hud_->damageIndicator})
        EXPECT_TRUE(e->flags & HudElement::kShown);
    EXPECT_FALSE(hud_->radioSelector->flags & HudElement::kShown);
    // The player's data says driving before the layout changes, so the update below finds the two
    // in agreement.
    g_player.driving = true;
    hud_->UseDrivingLayout();
    // The car's elements are checked after one update, unlike the on-foot ones above.
    hud_->Update(33);
    EXPECT_TRUE(hud_->radioSelector->flags & HudElement::kShown);
    EXPECT_TRUE(hud_->vehicleHealthBar->flags & HudElement::kShown);
    // In a car the vehicle's health bar takes the place of the player's, so this one must be
    // hidden again.
    EXPECT_FALSE(hud_->healthBar->flags & HudElement::kShown);
}

} // namespace
