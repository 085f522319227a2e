#pragma once
// STAND-IN for what the application's frame uses of the HUD: its sprite batch, its scale for
// the second screen, and the sprite frames of its Flipsheet (the debug digits are frames 65 to
// 74 and 75). The batch calls of every frame are counted; sprite frames are recorded as stand-in
// calls ("hud frame ..."). The HUD's issue replaces it.
#include <atomic>
#include <cstdint>

class HudSprites {
public:
    static HudSprites* GetInstance();

    void BeginBatch() { ++batchBegins; }
    void FlushBatch() { ++batchFlushes; }
    int32_t batchBegins = 0;
    int32_t batchFlushes = 0;
    void SetScale(float x, float y);
    float GetScaleX() const { return scaleX_; }
    float GetScaleY() const { return scaleY_; }
    // Whether the HUD has its sprite font (the debug numbers need it).
    bool hasSpriteFont = false;
    // Frame sizes: every frame is frameWidth wide, frameHeight high.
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
