#pragma once
// What the application's frame and the menus use of the HUD: its sprite batch around each 2D
// pass, its scale for the second screen, the debug digits (frames 65 to 74 and 75 of the HUD's
// sheet), and the HUD's show, hide and input block as the menus and the world transition call
// them. Frames drawn before the HUD's sheet exists are recorded as stand-in calls ("hud frame
// ..."), with frames frameWidth x frameHeight.
#include <atomic>
#include <cstdint>

class HudSprites {
public:
    static HudSprites* GetInstance();

    // Clears and flushes the HUD's sprite batch (when there is one); counted.
    void BeginBatch();
    void FlushBatch();
    int32_t batchBegins = 0;
    int32_t batchFlushes = 0;
    // The HUD manager's draw scales on the second screen.
    void SetScale(float x, float y);
    float GetScaleX() const { return scaleX_; }
    float GetScaleY() const { return scaleY_; }
    // Whether the HUD has its sprite font (the debug numbers need it): set once the HUD's sheet
    // holds the digit frames, or by a test.
    bool hasSpriteFont = false;
    // Frame sizes: the sheet's, else frameWidth x frameHeight.
    int32_t GetFrameWidth(int32_t frame) const;
    int32_t GetFrameHeight(int32_t frame) const;
    // Draws a frame with its top left at (x, y).
    void DrawFrame(int32_t frame, int32_t x, int32_t y);

    int32_t frameWidth = 10;
    int32_t frameHeight = 16;

    // The HUD's full-screen touch element and its input block (the world transition turns the
    // first off and the second on while it runs), and whether the HUD is shown. Any thread.
    std::atomic<bool> screenTouchEnabled{true};
    std::atomic<bool> inputBlocked{false};
    std::atomic<bool> shown{false};
    // The HUD manager's show, hide and input block as the menus call them, recorded ("hud
    // show", "hud hide", "hud block input <0|1>").
    void ShowHud();
    void HideHud();
    void BlockInput(bool blocked);

private:
    float scaleX_ = 1.0f;
    float scaleY_ = 1.0f;
};
