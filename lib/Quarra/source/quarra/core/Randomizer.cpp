#include "quarra/core/Randomizer.h"

namespace quarra {

namespace {
int32_t g_state = Randomizer::kInitialState;
// Schrage's split of the modulus (m = a*q + r with r < q) keeps every product inside 32 bits.
constexpr int32_t kQuotient = Randomizer::kModulus / Randomizer::kMultiplier;    // 52774
constexpr int32_t kRemainder = Randomizer::kModulus % Randomizer::kMultiplier;   // 3791
static_assert(kQuotient == 52774 && kRemainder == 3791);
} // namespace

int32_t Randomizer::rand() {
    int32_t s = kMultiplier * (g_state % kQuotient) - kRemainder * (g_state / kQuotient);
    if (s < 0) s += kModulus;
    g_state = s;
    return s;
}

void Randomizer::reset() {
    g_state = kInitialState;
}

} // namespace quarra
