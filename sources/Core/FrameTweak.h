#pragma once
// The remote debugger's "Frame" page: the application frame's tweak values (the frame-rate cap,
// the fixed step, the sleeps, 2D drawing, the debug numbers, the position text and the view-port
// size), bound in place, and a switch that asks the vehicles to re-read their settings.
#include "quarra/debugger/Tweakable.h"

class FrameTweak : public quarra::Tweakable {
public:
    FrameTweak();

protected:
    void onValueChanged(const char* name) override;

private:
    bool settingsChanged_ = false;
};

// The tweak registry's creator of the page.
quarra::Tweakable* CreateFrameTweak(void* context);
