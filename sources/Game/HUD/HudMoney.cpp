/*
 * Draws a money amount from sheet frames and rolls a cash change into the total. Two counters work
 * as a pair, each holding the other as its partner. SetChange on the change element stores the
 * amount and raises newChange; the total's next Update picks that up, plans the roll and then
 * steps its own amount towards the player's cash. The total also writes back, clearing the
 * change's amount once no roll runs.
 */
#include "Game/HUD/HudMoney.h"

#include "Core/Application.h"
#include "Data/Flipsheet/Flipsheet.h"
#include "Game/HUD/HudManager.h"
#include "Game/HUD/HudShared.h"
#include "Game/Persistence/TextManager.h"

#include <cstdlib>

HudMoneyCounter::HudMoneyCounter(Flipsheet* sheet, int32_t anchorFrame, int32_t stayMs, int32_t fadeMs)
    : HudElement(sheet, 65, true) {
    fadeDelay = stayMs;
    fadeLength = fadeMs;
    minAlpha = 0;
    // Without a sheet, or with an anchor frame that has no modules, the anchor stays at 0, 0.
    const Flipsheet::Frame* record = sheet ? sheet->getFrame(anchorFrame) : nullptr;
    if (const Flipsheet::FrameModule* first =
            record && record->moduleCount > 0 ? sheet->getFrameModule(record->firstModule) : nullptr) {
        anchorX = first->x;
        anchorY = first->y;
    }
}

void HudMoneyCounter::UseFrames(int32_t set) {
    frameSet = set;
    // Digit base, '$', ',', '.', sign, 'R'.
    static constexpr int32_t kSets[4][6] = {
        {65, 64, 75, 76, -1, 63}, {65, 64, 75, 76, -1, 63}, {79, 78, 89, 90, 91, 77}, {94, 93, 104, 105, 106, 92}};
    // A set outside 0 to 3 takes row 0. Digits follow the base in order, so set 3 draws '7' with
    // frame 94 + 7 = 101.
    const int32_t* s = kSets[set >= kNoSet && set <= kNegativeSet ? set : kNoSet];
    frame = s[0];
    dollarFrame = s[1];
    commaFrame = s[2];
    pointFrame = s[3];
    signFrame = s[4];
    rFrame = s[5];
}

void HudMoneyCounter::SetChange(int32_t a) {
    HudMoneyCounter* total = partner;
    // Changes of the same sign add up only until the roll takes its first step: +100 then +50
    // shows 150. rollIndex keeps its last value after a roll, so the next change replaces the
    // amount.
    const bool stepping = total && total->rollIndex != 0;
    if (!stepping && a < 0 && frameSet == kNegativeSet) {
        amount += -a;
    } else if (!stepping && a > 0 && (frameSet == kPositiveSet || frameSet == kNoSet)) {
        amount += a;
        UseFrames(kPositiveSet);
    } else {
        amount = std::abs(a);
        UseFrames(a < 0 ? kNegativeSet : kPositiveSet);
        if (total) {
            // The cash before the change: the player has applied it already.
            total->amount = GetHudPlayerView().cash - a;
            // Makes Update plan a new roll with the full pause and length.
            total->rolling = 0;
        }
    }
    newChange = 1;
    flags |= kShown;
    Flash();
}

void HudMoneyCounter::Update(double elapsedMs) {
    HudMoneyCounter* change = partner;
    const HudPlayerView player = GetHudPlayerView();
    if (!change || !player.exists) return;
    const uint32_t now = GetHudTimeMs();
    if (change->newChange) {
        rollRemaining = change->amount;
        double duration = double(kRollLengthMs);
        if (rolling) {
            rollRemaining -= rollIndex * rollStep;
            // A further change during the pause restarts it: changes taken at 0 and 2000 ms start
            // rolling at 5000.
            if (int64_t(now) < int64_t(rollStart)) {
                rollStart = now + kRollDelayMs;
                rollEnd = now + kRollDelayMs + kRollLengthMs;
            } else {
                duration = double(int64_t(rollEnd) + kRollDelayMs - int64_t(now));
                rollEnd += kRollDelayMs;
            }
        } else {
            rollStart = now + kRollDelayMs;
            rollEnd = now + kRollDelayMs + kRollLengthMs;
        }
        rolling = 1;
        // Spreads the amount over the expected frames: 900 in 1500 ms at 30 ms a frame is 50
        // frames of 18. Smaller amounts step by 1.
        const double frames = elapsedMs > 0.0 ? duration / elapsedMs : 0.0;
        const double step = frames > 0.0 ? double(rollRemaining) / frames : 0.0;
        rollStep = step >= 1.0 ? int32_t(step) : 1;
        rollIndex = 0;
        change->newChange = 0;
        return;
    }
    // Idle, the total follows the cash, which also settles any remainder the whole steps left.
    if (!rolling) {
        change->amount = 0;
        amount = player.cash;
        return;
    }
    if (int64_t(now) >= int64_t(rollEnd)) {
        rolling = 0;
        return;
    }
    if (int64_t(now) < int64_t(rollStart)) return;
    if (int64_t(rollIndex) * rollStep > rollRemaining) return;
    const int32_t rolled = rollIndex * rollStep;
    // The cash already includes the change: after spending 300 with 700 left, the total counts
    // from 1000 down towards 700.
    if (change->GetFrameSet() == kNegativeSet) amount = player.cash + rollRemaining - rolled;
    else amount = player.cash - rollRemaining + rolled;
    ++rollIndex;
}

void HudMoneyCounter::Draw() {
    if (!IsVisible() || !sheet || !GetHudPlayerView().exists) return;
    ApplyColour();
    int32_t penX = anchorX, penY = anchorY;
    if (Application::HasSecondScreen()) {
        int32_t ox = 0, oy = 0;
        Application::GetSecondScreenMargins(ox, oy);
        CHudManager* hud = CHudManager::GetInstance();
        penX = int32_t(float(anchorX) * hud->drawScaleX) - ox;
        penY = int32_t(float(anchorY) * hud->drawScaleY) + oy;
    }
    auto width = [&](int32_t f) {
        const HudRect box = FrameBox(f);
        return int32_t(box.right - box.left);
    };
    if (leftAligned && signFrame >= 0) {
        sheet->drawFrame(signFrame, penX, penY, 0);
        penX += width(signFrame) + 1;
    }
    for (const char* c = TextManager::FormatMoney(amount, 0, 1); *c; ++c) {
        int32_t f = -1;
        switch (*c) {
        case ' ': penX += 8; continue;
        case '$': f = dollarFrame; break;
        case ',': f = commaFrame; break;
        case '.': f = pointFrame; break;
        case 'R': f = rFrame; break;
        default:
            if (*c >= '0' && *c <= '9') f = frame + (*c - '0');
            break;
        }
        // Characters without a frame take no room.
        if (f < 0) continue;
        sheet->drawFrame(f, penX, penY, 0);
        penX += width(f);
    }
    ClearColour();
}
