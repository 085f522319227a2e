// STAND-IN for the main menu movie: see the header.
#include "Game/Menus/MainMenu.h"

#include "Core/Application.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/Persistence/SaveFile.h"
#include "Game/Story/StoryManager.h"
#include "Game/States/GSMain.h"
#include "StateMachine/StateMachine.h"
#include "kzf/console/Console.h"
#include "quarra/IDevice.h"
#include "quarra/video/C2DHelper.h"

#include <algorithm>
#include <atomic>

namespace {
std::atomic<bool> g_startsGame{true};
}

MainMenu::MainMenu(std::string file, std::string name) : file_(std::move(file)), name_(std::move(name)) {}

void MainMenu::SetStartsGame(bool starts) {
    g_startsGame.store(starts);
}

bool MainMenu::StartsGame() {
    return g_startsGame.load();
}

void MainMenu::Update(int32_t ms) {
    ++updateCount;
    lastUpdateMs = ms;
    if (startedGame_ || !StartsGame() || popupShown_ || confirmShown_) return;
    NativeMenuMgr* menus = NativeMenuMgr::GetInstance();
    if (!menus->menuReady || menus->leave || menus->mainMenu.get() != this) return;
    StateMachine* machine = StateMachine::GetInstance();
    GameState* top = machine->GetTopState();
    if (!top || !top->IsKindOf(GSMainRtti())) return;
    auto* state = static_cast<GSMain*>(top);
    const auto* loader = dynamic_cast<const MainMenuLoader*>(state->GetController());
    if (!loader || !loader->IsFinished()) return;
    // What the menu's own buttons do: the main menu proper comes up over the loaded city, and
    // "play" leaves it. The reentry controller pops the main menu state on its step this frame.
    startedGame_ = true;
    kzf::Println("MainMenu: the city has loaded; the game starts");
    // "Continue" is offered only with a whole saved game; "new game" otherwise, which leaves
    // a lone progress file where it is.
    StoryManager::GetInstance()->StartGame(!HasSavedGame());
    state->SetController(new MainMenuReentry);
    menus->leave = true;
}

MainMenu::Bar MainMenu::LayoutBar(int32_t screenWidth, int32_t screenHeight, int32_t progress, bool failed) {
    Bar bar{};
    const int32_t left = screenWidth / 8;
    const int32_t right = screenWidth - left;
    const int32_t height = std::max(4, screenHeight / 32);
    const int32_t top = screenHeight - screenHeight / 6 - height;
    bar.frame[0] = left;
    bar.frame[1] = top;
    bar.frame[2] = right;
    bar.frame[3] = top + height;
    // One pixel of frame around the fill.
    const int32_t inner = std::max(0, right - left - 2);
    const int32_t filled = failed ? inner : inner * std::clamp(progress, 0, 100) / 100;
    bar.fill[0] = left + 1;
    bar.fill[1] = top + 1;
    bar.fill[2] = left + 1 + filled;
    bar.fill[3] = top + height - 1;
    bar.failed = failed;
    return bar;
}

void MainMenu::Draw() {
    quarra::IDevice* device = Application::GetDevice();
    quarra::C2DHelper* helper = device ? device->get2DHelper() : nullptr;
    if (!helper) return;
    const NativeMenuMgr* menus = NativeMenuMgr::GetInstance();
    const int32_t progress = menus->GetMainLoadingProgress();
    const Bar bar = LayoutBar(Application::GetScreenWidth(), Application::GetScreenHeight(), progress, progress < 0);
    helper->draw2DRectangle(quarra::color(96, 96, 96, 255), quarra::rect(bar.frame[0], bar.frame[1], bar.frame[2], bar.frame[3]),
                            nullptr);
    if (bar.fill[2] <= bar.fill[0]) return;
    const quarra::color fill = bar.failed ? quarra::color(220, 24, 24, 255) : quarra::color(240, 240, 240, 255);
    helper->draw2DRectangle(fill, quarra::rect(bar.fill[0], bar.fill[1], bar.fill[2], bar.fill[3]), nullptr);
}

void MainMenu::ShowAlert(int32_t textId) {
    alerts.push_back(textId);
    popupShown_ = true;
}

void MainMenu::ShowConfirm(int32_t textId) {
    confirms.push_back(textId);
    confirmShown_ = true;
}

void MainMenu::AnswerPopup() {
    popupShown_ = false;
    confirmShown_ = false;
}
