#include "quarra/scene/CMeshBuffer.h"

namespace quarra {

CMeshBuffer::~CMeshBuffer() {
    setAttachedObject(nullptr, true);
    PrimitiveStream.IndexBuffer = nullptr;
    VertexStreams = nullptr;
}

void CMeshBuffer::onLastRelease() {
    if (AttachedObject) AttachedObject->onLastRelease();
}

void CMeshBuffer::setAttachedObject(IRefCounted* object, bool owns) {
    if (AttachedObject && AttachedObject != object && OwnsAttachedObject) delete AttachedObject;
    AttachedObject = object;
    OwnsAttachedObject = owns;
}

} // namespace quarra
