#include "X11Watch.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace kzf::x11 {

namespace {

std::atomic<unsigned long> g_watched{0};
std::atomic<bool> g_watchedLost{false};
std::atomic<bool> g_installed{false};

// Xlib's own handler ends the process with exit() on whichever thread met the error: a frame
// thread inside its swap, when the window was destroyed from outside. The static destructors
// that exit runs then wait for threads stuck in that same connection, and the program hangs.
// An error is noted instead; one about the main window means the window is gone.
int OnError(Display*, XErrorEvent* error) {
    const unsigned long watched = g_watched.load(std::memory_order_acquire);
    if (watched != 0 && error->resourceid == watched) g_watchedLost.store(true, std::memory_order_release);
    return 0;
}

// The connection itself is gone (the X server ended or dropped the program): nothing of the
// window system can be used or released any more, and waiting for the threads that draw
// through it could take for ever. The process ends at once with a failed status.
int OnIoError(Display*) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: the connection to the X display was lost\n", program_invocation_short_name);
    std::fflush(stderr);
    _exit(1);
}

} // namespace

bool InstallErrorHandlers() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "x11") != 0) return false;
    if (!g_installed.exchange(true)) {
        XSetErrorHandler(&OnError);
        XSetIOErrorHandler(&OnIoError);
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    }
    return true;
}

unsigned long WindowId(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
    return static_cast<unsigned long>(info.info.x11.window);
}

void Watch(unsigned long window) {
    g_watched.store(window, std::memory_order_release);
    g_watchedLost.store(false, std::memory_order_release);
}

bool WatchedWindowLost() {
    return g_watchedLost.load(std::memory_order_acquire);
}

bool IsDestroyOf(const SDL_Event& event, unsigned long window) {
    if (event.type != SDL_SYSWMEVENT || !event.syswm.msg || event.syswm.msg->subsystem != SDL_SYSWM_X11) return false;
    const XEvent& x = event.syswm.msg->msg.x11.event;
    return window != 0 && x.type == DestroyNotify && x.xdestroywindow.window == window;
}

} // namespace kzf::x11
