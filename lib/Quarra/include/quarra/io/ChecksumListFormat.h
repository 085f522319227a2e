#pragma once
// The scrambled checksum list: text triples of stored name, logical name and decimal CRC-32,
// whitespace-separated, followed by the end marker; the whole text scrambled with a key (see
// CKzfFileSystem::descrambleList). tools/checksum_list.py writes such lists and reads both
// values from here, the one place that defines them.
#include <cstdint>

namespace quarra {

// The last six characters of every restored list.
inline constexpr char kChecksumListMarker[] = "QRBSUM";
inline constexpr int32_t kChecksumListMarkerLength = 6;
static_assert(sizeof kChecksumListMarker == kChecksumListMarkerLength + 1, "the marker has six characters");

// The key the game's lists are scrambled with.
inline constexpr int32_t kChecksumListKey = 0x9D;

} // namespace quarra
