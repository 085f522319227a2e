#include "PixelScratch.h"

#include <cstdlib>

namespace quarra {
namespace video {
namespace detail {

uint8_t* allocTemporaryImage(size_t bytes, bool zeroed) {
    if (bytes == 0) bytes = 1;
    return static_cast<uint8_t*>(zeroed ? std::calloc(bytes, 1) : std::malloc(bytes));
}

void freeTemporaryImage(uint8_t* image) {
    std::free(image);
}

uint8_t* allocScratchRow(size_t bytes) {
    return static_cast<uint8_t*>(std::malloc(bytes ? bytes : 1));
}

void freeScratchRow(uint8_t* row) {
    std::free(row);
}

} // namespace detail
} // namespace video
} // namespace quarra
