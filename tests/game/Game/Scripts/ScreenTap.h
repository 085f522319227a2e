#pragma once
// A tap at the screen's top-left corner through the application's touch tracker (one is made when
// there is none), as the script manager's screen-tap test sees it.
#include "Core/TouchTracker.h"

#include "kzf/event/Event.h"

#include <memory>

inline void TapScreen() {
    static std::unique_ptr<TouchTracker> own;
    TouchTracker* tracker = GetTouchTracker();
    if (!tracker) {
        own = std::make_unique<TouchTracker>();
        tracker = own.get();
    }
    for (int32_t type : {kzf::IET_TOUCHPAD_BEGAN, kzf::IET_TOUCHPAD_ENDED}) {
        kzf::TouchEvent e;
        e.type = uint16_t(type);
        e.touchId = 9;
        e.x = 0;
        e.y = 0;
        tracker->OnFrameworkTouch(e);
    }
}
