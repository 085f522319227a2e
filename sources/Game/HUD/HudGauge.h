#pragma once
// STAND-IN: a HUD gauge as the scripts meet it: the fraction of its bar that shows. The HUD's
// drawn gauge element replaces this file.
#include <cstdint>

class HudGauge {
public:
    // The shown part of the bar, 0..1 (values outside are kept to it); the hidden part is the
    // rest of the bar's length.
    void SetRemaining(float fraction);
    float GetRemaining() const { return remaining_; }

private:
    float remaining_ = 1.0f;
};

// The HUD's script gauge back to its start: hidden, the default style, a full bar.
void ResetScriptGauge();
