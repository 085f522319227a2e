/*
 * A constexpr width and height pair compared by value, with aliases for float and unsigned 32-bit
 * sizes.
 */
#pragma once
#include <cstdint>

namespace quarra {

// A width and a height.
template <class T>
struct TDimension2 {
    T Width = 0, Height = 0;

    constexpr TDimension2() = default;
    constexpr TDimension2(T width, T height) : Width(width), Height(height) {}
    // Exact, member by member: a float size holding NaN is unequal even to itself.
    constexpr bool operator==(const TDimension2& o) const = default;
};

using dimension2df = TDimension2<float>;
using dimension2du = TDimension2<uint32_t>;

} // namespace quarra
