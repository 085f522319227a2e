#pragma once
// Memory of the pixel code. Temporary images of decodes belong on the engine's tagged
// allocator and the scratch row of an in-place flip on the calling thread's scratch heap;
// until those exist both come from the general heap, and only these functions change then.
#include <cstddef>
#include <cstdint>

namespace quarra {
namespace video {
namespace detail {

// Null when the memory is not there; zeroed when asked.
uint8_t* allocTemporaryImage(size_t bytes, bool zeroed);
void freeTemporaryImage(uint8_t* image);

uint8_t* allocScratchRow(size_t bytes);
void freeScratchRow(uint8_t* row);

} // namespace detail
} // namespace video
} // namespace quarra
