#pragma once
// STAND-IN: a mesh buffer's record in a batcher that merges the buffers of many nodes, as far
// as the scene-file mesh nodes use it: a node that becomes visible registers its buffer with the
// batcher again and enables the record, one that is hidden disables it. The batcher itself comes
// with the video driver's batching of static geometry, which replaces this file.
#include <cstdint>

namespace quarra {

class CMaterial;
class CMeshBuffer;
class IVideoDriver;
struct SVertexAttributeStreamMap;

class IBufferBatcher {
public:
    virtual ~IBufferBatcher() = default;
    virtual void enableRecord(uint32_t record, bool enable) = 0;
    // Registers the buffer of the record again with the attributes of `batchingMask`, drawn with
    // the material (its first pass's attribute table) by the driver.
    virtual void registerBuffer(uint32_t record, CMeshBuffer* buffer, uint32_t batchingMask, uint32_t flag,
                                CMaterial* material, const SVertexAttributeStreamMap* attributes,
                                IVideoDriver* driver) = 0;
};

struct SBatchRecord {
    uint32_t Id = 0;
    IBufferBatcher* Batcher = nullptr;
    // The node that last made the record visible (not counted).
    const void* Owner = nullptr;
};

} // namespace quarra
