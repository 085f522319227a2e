#pragma once
// The money display: the player's cash total and, beside it, the amount just gained or spent,
// which after a pause rolls into the total. The total runs the roll in its update; the change
// is not updated on its own. Game thread only.
#include "Game/HUD/Elements/HudElement.h"

#include <cstdint>

class HudMoneyCounter : public HudElement {
public:
    // Which frames the characters use.
    enum FrameSet : int32_t { kNoSet = 0, kTotalSet = 1, kPositiveSet = 2, kNegativeSet = 3 };
    static constexpr uint32_t kRollDelayMs = 3000;
    static constexpr uint32_t kRollLengthMs = 1500;

    // Placed at the first module of the anchor frame; opaque for stayMs, then fading over fadeMs
    // to nothing.
    HudMoneyCounter(Flipsheet* sheet, int32_t anchorFrame, int32_t stayMs, int32_t fadeMs);

    // The change element: the other element (the total), read and written by the change and the roll.
    void Pair(HudMoneyCounter* other) { partner = other; }
    // A change of the cash (already applied to it) by a.
    void SetChange(int32_t a);
    void UseFrames(int32_t set);
    int32_t GetFrameSet() const { return frameSet; }
    // The total's roll (the total only).
    void Update(double elapsedMs) override;
    void Draw() override;

    int32_t amount = 0;
    int32_t dollarFrame = 64;
    int32_t commaFrame = 75;
    int32_t pointFrame = 76;
    int32_t signFrame = -1;
    int32_t rFrame = 63;
    int32_t anchorX = 0, anchorY = 0;
    uint8_t leftAligned = 1;
    uint8_t rolling = 0;
    uint32_t rollStart = 0, rollEnd = 0;
    int32_t rollIndex = 0;
    int32_t rollRemaining = 0;
    int32_t rollStep = 1;
    uint8_t newChange = 0;
    HudMoneyCounter* partner = nullptr;

private:
    int32_t frameSet = kNoSet;
};
