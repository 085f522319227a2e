#pragma once
// The game's little-endian table files as the tests write them: int32 values and strings
// (an int32 length, then the bytes).
#include <cstdint>
#include <string>
#include <vector>

namespace gametest {

using Bytes = std::vector<uint8_t>;

inline void Put(Bytes& b, int32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
}

inline void PutText(Bytes& b, const std::string& s) {
    Put(b, int32_t(s.size()));
    b.insert(b.end(), s.begin(), s.end());
}

} // namespace gametest
