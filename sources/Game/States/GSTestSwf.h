#pragma once
// The Flash test state: with the launch option "swfFile" it replaces the whole game and only
// loads, updates and draws that one movie, as the menu named "default".
#include "StateMachine/StateMachine.h"

#include <memory>

class NativeMenuMgr;
namespace swfplayer {
class RenderHandler;
}

// "GSTestSwf" under the states' root record.
const RttiRecord& GSTestSwfRtti();

class GSTestSwf : public GameState {
public:
    // The movie player's glyph texture size and glyph scale for the test movie (no bitmap-font
    // cache).
    static constexpr int32_t kGlyphTextureSize = 512;
    static constexpr float kScale = 1.0f;
    // The movie's shape: the display rectangle is the screen's width by width / this + 1.
    static constexpr float kAspect = 1.3333334f;

    GSTestSwf();
    // The menus go, then the render handler the state installed.
    ~GSTestSwf() override;
    const RttiRecord& GetRtti() const override { return GSTestSwfRtti(); }
    // The Flash player's context and, when none is installed, a render handler on the
    // application's video driver; then the movie of "swfFile" loaded as "default".
    void Enter(StateMachine&) override;
    // The menus' update with the frame time.
    void Update(StateMachine& machine) override;
    void DrawScene(StateMachine&) override { Draw(); }
    void Draw2D(StateMachine&) override { Draw(); }

private:
    // The first menu over the whole screen.
    void Draw();

    NativeMenuMgr* menu_;
    std::unique_ptr<swfplayer::RenderHandler> renderHandler_;
};
