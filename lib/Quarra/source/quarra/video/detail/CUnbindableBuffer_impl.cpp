#include "quarra/video/detail/CUnbindableBuffer_impl.h"

namespace quarra {

RefPtr<IBuffer> CUnbindableBuffer::createCopy() {
    SCopyData copy = getCopyData();
    return RefPtr<IBuffer>(new CUnbindableBuffer(Type, Usage, Size, copy.Data, copy.Owns));
}

} // namespace quarra
