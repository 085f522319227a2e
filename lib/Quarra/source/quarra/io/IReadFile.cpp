/*
 * Reads at an offset through a clone rather than this object; bad arguments and failures all
 * return 0.
 */
#include "quarra/io/IReadFile.h"

namespace quarra {

int32_t IReadFile::readAt(void* buffer, uint32_t size, int32_t offset) const {
    if (!buffer || offset < 0) return 0;
    RefPtr<IReadFile> own = clone(false);
    if (!own || !own->seek(offset, false)) return 0;
    const int32_t got = own->read(buffer, size);
    return got > 0 ? got : 0;
}

} // namespace quarra
