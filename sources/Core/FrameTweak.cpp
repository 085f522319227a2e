/*
 * Exposes the frame's shared tweak values as a debugger page, bound by address so that an edit
 * lands directly in the struct from GetFrameTweaks(). The page's creator is registered by a static
 * initialiser; after an edit, onValueChanged() corrects values and turns the settings switch into
 * a request.
 */
#include "Core/FrameTweak.h"

#include "Core/Application.h"
#include "Core/tweak/TweakRegistry.h"

#include <cstring>

namespace {
// The call is what matters, not its result; the constructor names the constant only to mark it as
// used.
const bool g_frameTweakRegistered = TweakRegistry::Register("Frame", &CreateFrameTweak);
}

FrameTweak::FrameTweak() : Tweakable("Frame") {
    (void)g_frameTweakRegistered;
    FrameTweaks& t = GetFrameTweaks();
    AddInt("frameRateCap", &t.frameRateCap);
    SetRangeAndDesc("frameRateCap", "[0,120]", "frames per second, 0 for none");
    AddInt("fixedStep", &t.fixedStep);
    SetRangeAndDesc("fixedStep", "[0,120]", "frames per second, 0 for the measured time");
    AddInt("sleepPerFrame", &t.sleepPerFrame);
    SetRangeAndDesc("sleepPerFrame", "[0,1000]", "milliseconds");
    AddFloat("afterDrawSleepRate", &t.afterDrawSleepRate);
    SetRangeAndDesc("afterDrawSleepRate", "[0,120]", "sleeps 1000 / rate ms after drawing");
    AddBool("sleepAfterScene", &t.sleepAfterScene);
    AddBool("draw2D", &t.draw2D);
    AddBool("debugNumbers", &t.debugNumbers);
    AddBool("showPosition", &t.showPosition);
    AddBool("viewportTweak", &t.viewportTweak);
    AddInt("viewportSize", &t.viewportSize);
    SetRangeAndDesc("viewportSize", "0=480x320;1=960x640;2=1024x768;3=2048x1536;", "");
    AddBool("settingsChanged", &settingsChanged_);
}

void FrameTweak::onValueChanged(const char* name) {
    FrameTweaks& t = GetFrameTweaks();
    if (name && std::strcmp(name, "settingsChanged") == 0 && settingsChanged_) {
        // Cleared at once, so the switch acts as a button and can be set again for another
        // request.
        settingsChanged_ = false;
        Application::RequestSettingsChange();
    }
    // Values from outside stay within what the frame can use.
    if (t.viewportSize < 0 || t.viewportSize >= FrameTweaks::kViewportSizeCount) t.viewportSize = 0;
    if (t.frameRateCap < 0) t.frameRateCap = 0;
    if (t.fixedStep < 0) t.fixedStep = 0;
    if (t.sleepPerFrame < 0) t.sleepPerFrame = 0;
    // The negated test also catches NaN, which a plain "< 0" would let through.
    if (!(t.afterDrawSleepRate >= 0.0f)) t.afterDrawSleepRate = 0.0f;
}

quarra::Tweakable* CreateFrameTweak(void*) {
    return new FrameTweak;
}
