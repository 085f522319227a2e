#pragma once

// What the window system needs of Xlib directly, kept apart: Xlib's headers define macros
// (None, Status, Bool, ...) that clash with ordinary names elsewhere.

union SDL_Event;
struct SDL_Window;

namespace kzf::x11 {

// Where SDL's video runs on X11: replaces Xlib's error handlers (once per process) and lets
// the X events through to SDL's event queue, so that a window destroyed from outside is seen.
// False for any other video driver.
bool InstallErrorHandlers();
// The X window of an SDL window; 0 when it has none.
unsigned long WindowId(SDL_Window* window);
// The window whose loss counts: an X error about it (a frame drawn to it once it was gone)
// marks it lost. Watching another window forgets the mark.
void Watch(unsigned long window);
bool WatchedWindowLost();
// Whether the event is X's notice that the window was destroyed.
bool IsDestroyOf(const SDL_Event& event, unsigned long window);

} // namespace kzf::x11
