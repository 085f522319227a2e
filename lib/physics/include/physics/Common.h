#pragma once
// Shared constants and the solver's debug assertion.
#include <cstdint>

namespace ph {

inline constexpr float kEpsilon = 1.1920929e-7f;        // 2^-23
inline constexpr float kMaxFloat = 3.4028235e38f;
inline constexpr float kPi = 3.1415927f;

inline constexpr float kLinearSlop = 0.005f;
inline constexpr float kAngularSlop = 0.034906585f;    // 2 degrees
inline constexpr float kMaxLinearCorrection = 0.2f;
inline constexpr float kMaxAngularCorrection = 0.13962635f;   // 8 degrees
inline constexpr float kPolygonRadius = 0.01f;
inline constexpr float kAabbExtension = 0.1f;
inline constexpr float kAabbMultiplier = 2.0f;
inline constexpr int kMaxPolygonVertices = 4;
inline constexpr int kMaxManifoldPoints = 2;

// A failed debug assertion calls the handler with the condition's text, the source file and
// the line. The default handler prints them and aborts; tests install a counting handler to
// check that a refused call both reports and leaves things sound. Release builds check nothing.
using AssertHandler = void (*)(const char* condition, const char* file, int line);
// Returns the previous handler; null restores the default.
AssertHandler SetAssertHandler(AssertHandler handler);
void AssertFailed(const char* condition, const char* file, int line);

} // namespace ph

#ifdef NDEBUG
#define PH_ASSERT(condition) ((void)0)
#else
#define PH_ASSERT(condition) \
    ((condition) ? (void)0 : ::ph::AssertFailed(#condition, __FILE__, __LINE__))
#endif
