#pragma once
// The scrambled-header table: files opened with kFileScrambledHeader (and every redirected
// file) store their first four bytes with these values subtracted, modulo 256; reads add them
// back. tools/scrambled_header_file.py reads the table from this header, so the writer and
// the readers cannot drift apart. Keep the initialiser on one line.
#include <cstddef>
#include <cstdint>

namespace kzf {

inline constexpr uint8_t kHeaderCorrection[4] = {0x5B, 0xC6, 0x27, 0x91};

// Adds the correction to bytes that came from file offsets 0 to 3: `data` holds `size` bytes
// read from file offset `position`.
inline void CorrectHeader(void* data, size_t size, uint64_t position) {
    uint8_t* bytes = static_cast<uint8_t*>(data);
    for (size_t i = 0; i < size && position + i < 4; ++i)
        bytes[i] = uint8_t(bytes[i] + kHeaderCorrection[position + i]);
}

// The inverse, for writers of such files.
inline void ScrambleHeader(void* data, size_t size, uint64_t position) {
    uint8_t* bytes = static_cast<uint8_t*>(data);
    for (size_t i = 0; i < size && position + i < 4; ++i)
        bytes[i] = uint8_t(bytes[i] - kHeaderCorrection[position + i]);
}

} // namespace kzf
