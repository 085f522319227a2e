// STAND-IN for the main menu movie: see the header.
#include "Game/Menus/MainMenu.h"

#include "Core/Application.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "quarra/IDevice.h"
#include "quarra/video/C2DHelper.h"

#include <algorithm>

MainMenu::MainMenu(std::string file, std::string name) : file_(std::move(file)), name_(std::move(name)) {}

void MainMenu::Update(int32_t ms) {
    ++updateCount;
    lastUpdateMs = ms;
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
