/*
 * Connects the engine's streaming callbacks to the extension readers and release functions of
 * SegmentExt, passing records through the engine's untyped slots. A read returns false when the
 * stream came up short, while a block whose first byte is 0 returns true with a null slot.
 */
#include "Batching/LODStreaming.h"

#include "Batching/ReadWriteStream.h"
#include "Batching/SegmentExt.h"

// Virtual calls made from the base destructor would no longer reach this class's release
// overrides.
LODStreaming::~LODStreaming() { releaseAll(); }

bool LODStreaming::readObjectExtension(quarra::IReadFile* data, uint32_t objectIndex, void*& out) {
    ReadWriteStream stream(this, data);
    SegmentExt* ext = nullptr;
    readObjectExt(ext, getBatchMesh(), stream, int32_t(objectIndex));
    out = ext;
    return !stream.failed();
}

bool LODStreaming::readLevelExtension(quarra::IReadFile* data, int32_t firstSegmentId, void*& out) {
    ReadWriteStream stream(this, data);
    SegmentExt* ext = nullptr;
    readLevelExt(ext, getBatchMesh(), stream, firstSegmentId);
    out = ext;
    return !stream.failed();
}

void LODStreaming::releaseObjectExtension(void*& ext) {
    SegmentExt* slot = static_cast<SegmentExt*>(ext);
    releaseObjectExt(slot);
    ext = nullptr;
}

void LODStreaming::releaseLevelExtension(void*& ext) {
    SegmentExt* slot = static_cast<SegmentExt*>(ext);
    releaseLevelExt(slot);
    ext = nullptr;
}
