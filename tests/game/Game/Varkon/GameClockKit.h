#pragma once
// The game clock and the C rand as the character tests drive them: a clock the test sets and
// advances (the application's frame clock reads it while the kit lives), and the draws a seed
// gives, so that a test knows what a step that calls rand will draw.
#include "Core/Application.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace gameclock {

// While it lives, the game's "now" is `now`, from `start` on.
class ScopedClock {
public:
    explicit ScopedClock(uint32_t start = 0) : now(Value()) {
        now = start;
        Application::SetFrameClock([] { return Value(); });
    }
    ~ScopedClock() { Application::SetFrameClock(nullptr); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

    uint32_t& now;

private:
    static uint32_t& Value() {
        static uint32_t value = 0;
        return value;
    }
};

// The first n draws of rand after seeding it with seed; rand is seeded again before returning,
// so that the code under test draws the same ones.
inline std::vector<int> SeededDraws(unsigned seed, int n) {
    std::srand(seed);
    std::vector<int> draws;
    for (int i = 0; i < n; ++i) draws.push_back(std::rand());
    std::srand(seed);
    return draws;
}

} // namespace gameclock
