#pragma once
// The entries of the application's drawable lists: the HUD's layers and the state stack's scene
// face. The 2D list stays in ascending draw order; its entries draw when visible, on the screen
// their mask names.
#include <cstdint>

class Drawable {
public:
    // Bit 1 alone (or no bit) is the main screen; any other bit marks the second screen.
    static constexpr uint32_t kMainScreen = 2;

    virtual ~Drawable() = default;
    // The drawable-scene list's pass.
    virtual void DrawScene() {}
    // The 2D list's pass.
    virtual void Draw() {}
    virtual int32_t GetDrawOrder() = 0;
    // 1 means draw.
    virtual int32_t IsVisible() { return 1; }

    bool IsForSecondScreen() const { return screenMask != 0; }
    bool IsForMainScreen() const { return (screenMask & ~kMainScreen) == 0; }

    uint32_t screenMask = 0;
};
