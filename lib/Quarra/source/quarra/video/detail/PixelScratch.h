#pragma once
// Memory of the pixel code: temporary images of decodes on the engine's tagged allocator, and
// the scratch row of an in-place flip on the calling thread's scratch heap.
#include <cstddef>
#include <cstdint>

namespace quarra {
namespace video {
namespace detail {

// Null when the memory is not there; zeroed when asked.
uint8_t* allocTemporaryImage(size_t bytes, bool zeroed);
void freeTemporaryImage(uint8_t* image);

// A row from the calling thread's scratch heap, which may fall back to the general heap while
// the row is held; the heap's own fall-back setting is restored with the row's release.
class ScratchRow {
public:
    explicit ScratchRow(size_t bytes);
    ~ScratchRow();
    ScratchRow(const ScratchRow&) = delete;
    ScratchRow& operator=(const ScratchRow&) = delete;

    uint8_t* data() const { return row_; }

private:
    uint8_t* row_;
    bool previousFallback_;
};

} // namespace detail
} // namespace video
} // namespace quarra
