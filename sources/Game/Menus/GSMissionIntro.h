#pragma once
// STAND-IN: the mission intro screen, a state of its own record that holds the mission's title
// text and draws nothing yet. The intro screen replaces this file.
#include "StateMachine/StateMachine.h"

#include <cstdint>

const RttiRecord& GSMissionIntroRtti();

class GSMissionIntro : public GameState {
public:
    explicit GSMissionIntro(int32_t titleText) : titleText_(titleText) {}
    const RttiRecord& GetRtti() const override { return GSMissionIntroRtti(); }
    int32_t GetTitleText() const { return titleText_; }
    // Whether an intro screen is on the state stack.
    static bool IsActive();

private:
    int32_t titleText_;
};
