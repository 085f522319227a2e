/*
 * Holds one vertex attribute table pointer for each pass of a renderer, in a single memory block
 * with the map object in front and the slot array behind it. Passes are numbered through all
 * techniques in order to find their slot. The map holds a reference to its renderer and to each
 * table, and gives them back when its own last reference is dropped.
 */
#include "quarra/video/CMaterialVertexAttributeMap.h"

#include "quarra/core/Log.h"
#include "quarra/video/CMaterialRenderer.h"
#include "quarra/video/CVertexStreams.h"

#include "kzf/memory/Memory.h"

#include <new>

namespace quarra {

namespace {

constexpr const char* kTag = "quarra/video/CMaterialVertexAttributeMap.cpp";

// Rounds the object's size up to pointer alignment: a size of 20 with alignment 8 gives 27 / 8 =
// 3, times 8 = 24.
size_t slotsOffset() {
    const size_t alignment = alignof(SVertexAttributeStreamMap*);
    return (sizeof(CMaterialVertexAttributeMap) + alignment - 1) / alignment * alignment;
}

} // namespace

RefPtr<CMaterialVertexAttributeMap> CMaterialVertexAttributeMap::allocate(CMaterialRenderer* renderer) {
    if (!renderer) return nullptr;
    const uint32_t slots = renderer->getTotalPassCount();
    void* block = MemAllocTagged(slotsOffset() + size_t(slots) * sizeof(SVertexAttributeStreamMap*), kTag);
    if (!block) {
        printLogf(ELL_ERROR, "vertex attribute map of renderer %s: out of memory", renderer->getName());
        return nullptr;
    }
    auto* map = new (block) CMaterialVertexAttributeMap();
    renderer->grab();
    map->Renderer = renderer;
    map->SlotCount = slots;
    map->Slots = reinterpret_cast<SVertexAttributeStreamMap**>(static_cast<uint8_t*>(block) + slotsOffset());
    // destroy() drops every slot that is not null, so none may keep what the raw memory held.
    for (uint32_t i = 0; i < slots; ++i) map->Slots[i] = nullptr;
    return RefPtr<CMaterialVertexAttributeMap>(map);
}

RefPtr<CMaterialVertexAttributeMap> CMaterialVertexAttributeMap::allocateFromStreams(CMaterialRenderer* renderer,
                                                                                     const CVertexStreams& streams) {
    RefPtr<CMaterialVertexAttributeMap> map = allocate(renderer);
    if (!map) return nullptr;
    // A table per pass, so that replacing one pass's leaves the others alone.
    for (uint32_t i = 0; i < map->SlotCount; ++i) {
        auto* table = new SVertexAttributeStreamMap(streams);
        // The slot's own reference, given back by setPassMap() or destroy().
        table->grab();
        map->Slots[i] = table;
    }
    return map;
}

bool CMaterialVertexAttributeMap::drop() const {
    // fetch_sub returns the count before the subtraction, so only the thread that saw 1 destroys
    // the map.
    if (UseCount.fetch_sub(1) != 1) return false;
    const_cast<CMaterialVertexAttributeMap*>(this)->destroy();
    return true;
}

void CMaterialVertexAttributeMap::destroy() {
    for (uint32_t i = 0; i < SlotCount; ++i)
        if (SVertexAttributeStreamMap* table = Slots[i]) table->drop();
    // Copied out because the member must not be read after the destructor call. The object was
    // built inside a raw block, so it is destroyed by hand and then freed with MemFree, not
    // delete.
    CMaterialRenderer* renderer = Renderer;
    this->~CMaterialVertexAttributeMap();
    renderer->drop();
    MemFree(this);
}

int32_t CMaterialVertexAttributeMap::getSlotIndex(uint8_t technique, uint8_t pass) const {
    if (technique >= Renderer->getTechniqueCount() || pass >= Renderer->getPassCount(technique)) return -1;
    int32_t slot = pass;
    // With 2, 3 and 1 passes, technique 1, pass 2 gives 2 + 2 = slot 4. The pass counts must add
    // up to the total that allocate() sized the array with.
    for (uint8_t t = 0; t < technique; ++t) slot += Renderer->getPassCount(t);
    return slot;
}

bool CMaterialVertexAttributeMap::setPassMap(uint8_t technique, uint8_t pass, SVertexAttributeStreamMap* table) {
    const int32_t slot = getSlotIndex(technique, pass);
    if (slot < 0) return false;
    // The new table is grabbed before the old one is dropped, so setting the same table again
    // cannot destroy it. Null empties the slot.
    if (table) table->grab();
    SVertexAttributeStreamMap* old = Slots[slot];
    Slots[slot] = table;
    if (old) old->drop();
    return true;
}

SVertexAttributeStreamMap* CMaterialVertexAttributeMap::getPassMap(uint8_t technique, uint8_t pass) const {
    const int32_t slot = getSlotIndex(technique, pass);
    // The pointer carries no reference for the caller. Null means either an empty slot or a
    // technique or pass out of range.
    return slot < 0 ? nullptr : Slots[slot];
}

} // namespace quarra
