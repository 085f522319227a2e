#include "Game/Varkon/NPCRules.h"

#include <algorithm>
#include <limits>

namespace NpcRules {

int32_t CashDropAmount(int32_t cash, int32_t outfitBonus, int32_t shopFactor) {
    if (cash < 1) return 0;
    const int64_t first = int64_t(cash) * outfitBonus; // fits: both factors are 32-bit
    int64_t product = 0;
    int64_t bonus = 0;
    if (__builtin_mul_overflow(first, int64_t(shopFactor), &product)) {
        // Far past the int32 range either way: only its sign matters for the clamp.
        bonus = ((first < 0) != (shopFactor < 0)) ? std::numeric_limits<int64_t>::min() / 100
                                                  : std::numeric_limits<int64_t>::max() / 100;
    } else {
        bonus = product / 100; // truncates towards zero
    }
    const int64_t amount = int64_t(cash) + bonus; // no overflow: |bonus| <= 2^63 / 100
    return int32_t(std::clamp<int64_t>(amount, std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()));
}

CorpseFadeStep AdvanceCorpseFade(int32_t& deathFadeTimeMs, int32_t dtMs) {
    const int64_t t = std::clamp<int64_t>(int64_t(deathFadeTimeMs) + std::max(dtMs, 0), std::numeric_limits<int32_t>::min(),
                                          std::numeric_limits<int32_t>::max());
    deathFadeTimeMs = int32_t(t);
    CorpseFadeStep step;
    step.alpha = std::clamp(1.0f - float(t) / float(kCorpseFadeMs), 0.0f, 1.0f);
    step.remove = t >= kCorpseFadeMs;
    if (step.remove) step.alpha = 0.0f;
    return step;
}

FadeInStep AdvanceFadeIn(int32_t& leftMs, int32_t dtMs, bool namedOrAliased) {
    FadeInStep step;
    const int64_t left = int64_t(leftMs) - std::max(dtMs, 0);
    if (namedOrAliased || left < 1) {
        step.ended = true;
        step.alpha = 1.0f;
        return step;
    }
    leftMs = int32_t(left);
    step.alpha = std::clamp(1.0f - float(left) / float(kFadeInMs), 0.0f, 1.0f);
    return step;
}

bool IgnoresDamageFrom(const Character* source, const Character* followTarget, const Character* player,
                       bool sourceFactionFriendly) {
    if (!source) return false;
    if (source == followTarget) return true;
    return source != player && sourceFactionFriendly;
}

bool PlayerGetsCredit(const Character* source, const Character* lastAttacker, const Character* player,
                      int32_t damageKind) {
    if (!player) return false;
    if (source) return source == player;
    return lastAttacker == player && (damageKind == 12 || damageKind == 14);
}

int32_t CoverShotsDraw(int32_t shotsMax, int32_t draw) {
    if (shotsMax <= 0) return 1;
    return int32_t(int64_t(draw < 0 ? -int64_t(draw) : draw) % shotsMax) + 1;
}

int32_t CoverPeekDraw(int32_t period, int32_t draw) {
    if (period <= 0) return 0;
    return period - int32_t((draw < 0 ? -int64_t(draw) : int64_t(draw)) % period);
}

int32_t PursuitManeuverDraw(int32_t draw) {
    const int64_t r = (draw < 0 ? -int64_t(draw) : int64_t(draw)) % 100;
    if (r < 20) return 2;
    if (r < 40) return 1;
    if (r < 60) return 6;
    if (r < 80) return 5;
    return 4;
}

} // namespace NpcRules
