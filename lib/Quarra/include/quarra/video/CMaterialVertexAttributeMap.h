#pragma once
// For one material renderer, which vertex stream feeds each vertex attribute in every render
// pass: one attribute-to-stream table per pass of every technique, in the renderer's pass order.
// Meshes make one per (mesh buffer, renderer) pair and hand it to the driver with the material.
//
// A plain counted record (the count in its first word) in one block with its slots. It keeps
// its renderer, so the slot count never changes.
#include "quarra/core/IRefCounted.h"
#include "quarra/video/SVertexAttributeStreamMap.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace quarra {

class CMaterialRenderer;
class CVertexStreams;

class CMaterialVertexAttributeMap {
    // First word of the record.
    mutable std::atomic<int32_t> UseCount{0};

public:
    // Every slot empty. Null for a null renderer or when there is no memory.
    static RefPtr<CMaterialVertexAttributeMap> allocate(CMaterialRenderer* renderer);
    // Every slot with a table of its own, each stream feeding its own attribute.
    static RefPtr<CMaterialVertexAttributeMap> allocateFromStreams(CMaterialRenderer* renderer,
                                                                   const CVertexStreams& streams);

    void grab() const { UseCount.fetch_add(1); }
    // The last drop releases every table, then the renderer, and frees the block. Returns true
    // when this drop destroyed the map.
    bool drop() const;
    int32_t getReferenceCount() const { return UseCount.load(std::memory_order_acquire); }

    CMaterialRenderer* getRenderer() const { return Renderer; }
    // The renderer's total pass count.
    uint32_t getSlotCount() const { return SlotCount; }
    // The slot of pass `pass` of technique `technique`: the passes of the techniques before it,
    // plus `pass`; -1 outside the renderer's techniques and passes.
    int32_t getSlotIndex(uint8_t technique, uint8_t pass) const;

    // The slot takes a reference to the table (null empties it) before letting its old one go.
    // False outside the renderer's techniques and passes.
    bool setPassMap(uint8_t technique, uint8_t pass, SVertexAttributeStreamMap* table);
    SVertexAttributeStreamMap* getPassMap(uint8_t technique, uint8_t pass) const;
    // The 32 stream indices of a pass (-1 where no stream feeds an attribute), or null.
    const int8_t* getPassTable(uint8_t technique, uint8_t pass) const {
        const SVertexAttributeStreamMap* table = getPassMap(technique, pass);
        return table ? table->StreamIndex : nullptr;
    }
    SVertexAttributeStreamMap* getSlot(uint32_t slot) const { return slot < SlotCount ? Slots[slot] : nullptr; }

    CMaterialVertexAttributeMap(const CMaterialVertexAttributeMap&) = delete;
    CMaterialVertexAttributeMap& operator=(const CMaterialVertexAttributeMap&) = delete;

private:
    CMaterialVertexAttributeMap() = default;
    ~CMaterialVertexAttributeMap() = default;
    void destroy();

    CMaterialRenderer* Renderer = nullptr;
    uint32_t SlotCount = 0;
    SVertexAttributeStreamMap** Slots = nullptr;
};

} // namespace quarra
