// STAND-IN for the tweak-page switcher: see the header.
#include "Core/tweak/TweakPageSwitcher.h"

TweakPageSwitcher* TweakPageSwitcher::GetInstance() {
    static TweakPageSwitcher instance;
    return &instance;
}

void TweakPageSwitcher::OnKey(const TweakKeyRecord& record) {
    // Held keys send a record every frame: only the most recent ones are kept.
    if (records_.size() >= kKept) records_.erase(records_.begin(), records_.begin() + kKept / 2);
    records_.push_back(record);
}
