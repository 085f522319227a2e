#pragma once
// The base of every HUD element: a rectangle on the screen drawn from one frame of the HUD's
// sprite sheet, with shown, pressed, highlight, dimmed and idle-fade state, a drawable face the
// application draws, touch operations the HUD manager's dispatch calls, and a screen
// assignment for an external display. Plus the small elements: push buttons and their events,
// the animated button, the power button with its fill, the full-screen backdrop and the flash.
// Game thread only.
#include "Core/Drawable.h"
#include "Core/Updatable.h"
#include "Data/Flipsheet/SpriteAnimPlayer.h"
#include "quarra/core/Color.h"

#include <cstdint>

class Flipsheet;

// What the touch dispatch hands a touch to (the elements, and the full-screen touch element).
class HudTouchTarget {
public:
    virtual ~HudTouchTarget() = default;
    virtual void TouchDown(int32_t touch) = 0;
    virtual void TouchUp() = 0;
    virtual bool IsPressed() const = 0;
};

struct HudRect {
    float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
};

class HudElement : public Updatable, public HudTouchTarget {
public:
    enum Flags : uint32_t {
        kShown = 0x1,
        kPressed = 0x2,
        kFades = 0x4,
        kMark = 0x8,
        kHighlighted = 0x10,
        kDimmed = 0x20,
        kTouchIgnored = 0x40,
    };
    // Screen assignment: the main screen only, the external screen when one is connected, both.
    enum Screen : int32_t { kMainScreenOnly = 0, kExternalScreen = 1, kBothScreens = 2 };

    HudElement(Flipsheet* sheet, int32_t frame, bool fades);
    ~HudElement() override = default;
    HudElement(const HudElement&) = delete;
    HudElement& operator=(const HudElement&) = delete;

    void Update(double) override {}
    // Whether gameplay is interactive.
    int IsActive() override;
    virtual void Hide();
    virtual void Show();
    virtual bool IsVisible() const { return flags & kShown; }
    virtual bool IsHighlighted() const { return flags & kHighlighted; }
    virtual bool IsTouchDisabled() const { return flags & kTouchIgnored; }
    virtual HudRect GetRect() const { return rect; }
    virtual void Release() { flags &= ~kPressed; }
    virtual void SetMark(bool on) { SetFlag(kMark, on); }
    void TouchDown(int32_t touch) override;
    void TouchUp() override;
    bool IsPressed() const override { return flags & kPressed; }
    virtual void SetPressed(bool on) { SetFlag(kPressed, on); }
    virtual void Draw();

    void SetFrame(int32_t frame);
    void SetRect(float left, float top, float right, float bottom);
    void SetTouchDisabled(bool on) { SetFlag(kTouchIgnored, on); }
    void SetDimmed(bool on) { SetFlag(kDimmed, on); }
    void SetTouchOver(bool on) { touchOver = on ? 1 : 0; }
    // Highlighted when the request is 1 and the element is shown (or forced); cleared otherwise.
    void Highlight(int32_t request, int32_t forced);
    // Opaque again, the idle fade starting over.
    void Flash() {
        fadeElapsed = 0;
        alpha = 255;
    }
    void SetScreen(int32_t assignment);
    int32_t GetScreen() const { return screen; }
    Drawable& GetDrawable() { return drawable_; }
    int32_t GetFrame() const { return frame; }
    Flipsheet* GetSheet() const { return sheet; }

    // Digit font A draws character c with frame c + 4, font B with frame c + 17.
    enum Font : int32_t { kFontA = 0, kFontB = 1 };
    // The number laid out leftwards from x, last character first, each moving the pen left by
    // its frame's width plus spacing; nothing outside -9999..99999.
    void DrawNumber(int32_t value, int32_t x, int32_t y, int32_t spacing, int32_t font);

    // Sets the colour for a draw (the idle fade and highlight rules) and points the sheet's
    // current colours at it; ClearColour undoes the pointer.
    void ApplyColour();
    static void ClearColour();

    int32_t screen = kMainScreenOnly;
    int32_t drawX = 0, drawY = 0;
    int32_t originX = 0, originY = 0;
    uint32_t flags = kMark;
    uint8_t touchOver = 0;
    Flipsheet* sheet = nullptr;
    int32_t frame = -1;
    int32_t minAlpha = 100;
    int32_t fadeDelay = 0;
    int32_t fadeLength = 0;
    int32_t fadeElapsed = 0;
    quarra::color colours[4];
    int32_t alpha = 0;
    HudRect rect;

protected:
    void SetFlag(uint32_t flag, bool on) { flags = on ? (flags | flag) : (flags & ~flag); }
    // The frame's bounding box; an empty rectangle without a sheet or frame.
    HudRect FrameBox(int32_t frame) const;
    void BaseDraw();

private:
    class Face : public Drawable {
    public:
        explicit Face(HudElement& owner) : owner_(owner) {}
        void Draw() override { owner_.Draw(); }
        int32_t GetDrawOrder() override { return 1; }
        int32_t IsVisible() override { return owner_.IsActive(); }

    private:
        HudElement& owner_;
    };
    Face drawable_{*this};
};

class HudButton : public HudElement {
public:
    using Hook = void (*)(HudButton& button);

    HudButton(Flipsheet* sheet, int32_t frame, int32_t buttonId, bool fades, Hook updateHook = nullptr,
              Hook drawHook = nullptr);

    // Takes its touches itself when shown (the dispatch does too for the buttons in its list),
    // then runs the update hook.
    void Update(double elapsedMs) override;
    // Posts phase 0 (pressed) or, already pressed, 1 (held).
    void TouchDown(int32_t touch) override;
    // Posts phase 2 (released over the button) or 3 (released elsewhere).
    void TouchUp() override;
    void Draw() override;

    int32_t buttonId;
    int32_t paramA = -1;
    void* paramB = nullptr;
    Hook updateHook;
    Hook drawHook;

protected:
    void Post(int32_t phase, int32_t value, void* pointer);
    void TakeTouches();
};

// A button drawn from a sheet animation.
class AnimatedButton : public HudButton {
public:
    AnimatedButton(Flipsheet* sheet, int32_t animation, int32_t buttonId, bool fades);
    void Update(double elapsedMs) override;
    void Draw() override;
    void SetAnimation(int32_t animation);
    const SpriteAnimPlayer& GetPlayer() const { return player_; }

private:
    SpriteAnimPlayer player_;
};

// A button with a fill that rises with the player's power charge, and a cover above it.
class HudPowerButton : public HudButton {
public:
    HudPowerButton(Flipsheet* sheet, int32_t frame, int32_t fillFrame, int32_t coverFrame, int32_t buttonId, bool fades);
    void Update(double elapsedMs) override;
    void Draw() override;

    int32_t fillFrame;
    int32_t coverFrame;
    int32_t fillWidth = 0;
    int32_t fillHeight = 0;
    int32_t fillHeightNow = 0;
};

// The full-screen touch catcher while shown.
class HudBackdrop : public HudElement {
public:
    using HudElement::HudElement;
};

// A black screen for a quarter of a second once switched on.
class HudFlash : public HudElement {
public:
    static constexpr int32_t kFlashMs = 250;
    using HudElement::HudElement;
    void Update(double elapsedMs) override;
    void Draw() override;

    uint8_t flashOn = 0;
    int32_t flashElapsed = 0;
};
