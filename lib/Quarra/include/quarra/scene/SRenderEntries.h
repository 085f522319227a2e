#pragma once
// The scene manager's render lists: the entry records of the passes, the growable arrays they
// live in (reused from frame to frame, never freed in between), the in-place heap sort, and the
// solid and transparent orders.
#include "kzf/memory/Memory.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

namespace quarra {

class CMaterial;
class ISceneNode;

// Sky box, shadow volume, shadow, shadow receiver and camera entries.
struct SRenderPair {
    ISceneNode* Node;
    uint32_t Data;
};

// Distance: the squared distance from the camera to the node's translation minus half the
// squared length of its local box's extent.
struct SLightEntry {
    ISceneNode* Node;
    uint32_t Data;
    double Distance;
};

struct SSolidEntry {
    ISceneNode* Node;
    uint32_t Data;
    CMaterial* Material;
    int32_t Layer;
};

// Distance: the squared distance from the camera plus the node's camera offset.
struct STransparentEntry {
    ISceneNode* Node;
    uint32_t Data;
    CMaterial* Material;
    int32_t Layer;
    float Distance;
};

// True when a is drawn before b: higher layers first; then the materials' draw order, the node
// batch keys for equal draw keys; entries without material first, by material then node
// address.
bool compareSolidEntries(const SSolidEntry& a, const SSolidEntry& b);
// True when a is drawn before b: higher layers first; then back to front; equal distances by
// the materials' draw order unless their passes are equal (batchable), then by batch key and
// data; entries without material as in the solid order.
bool compareTransparentEntries(const STransparentEntry& a, const STransparentEntry& b);

// A growable array of plain records with storage from the engine allocation hook: appending
// doubles the capacity when full, clearing keeps the storage.
template <class T>
class TRenderList {
    static_assert(std::is_trivially_copyable_v<T>, "render entries are plain records");

public:
    TRenderList() = default;
    ~TRenderList() { QuarraFree(Items); }
    TRenderList(const TRenderList&) = delete;
    TRenderList& operator=(const TRenderList&) = delete;

    // False (nothing added) when memory is exhausted.
    bool push_back(const T& item) {
        if (Size == Capacity) {
            const size_t capacity = Capacity ? Capacity * 2 : 16;
            T* items = static_cast<T*>(QuarraAlloc(capacity * sizeof(T), 0));
            if (!items) return false;
            if (Size) std::memcpy(items, Items, Size * sizeof(T));
            QuarraFree(Items);
            Items = items;
            Capacity = capacity;
        }
        Items[Size++] = item;
        return true;
    }
    void pop_back() { --Size; }
    void clear() { Size = 0; }
    // Cuts the list to at most `size` entries.
    void truncate(size_t size) {
        if (size < Size) Size = size;
    }
    size_t size() const { return Size; }
    bool empty() const { return Size == 0; }
    size_t capacity() const { return Capacity; }
    T& operator[](size_t i) { return Items[i]; }
    const T& operator[](size_t i) const { return Items[i]; }
    T* begin() { return Items; }
    T* end() { return Items + Size; }
    const T* begin() const { return Items; }
    const T* end() const { return Items + Size; }

private:
    T* Items = nullptr;
    size_t Size = 0;
    size_t Capacity = 0;
};

// The in-place heap sort: a max-heap under `before` (1-based children 2i and 2i + 1, the right
// child taken when the left one sorts before it), the root swapped to the end; the result is in
// `before` order from first to last. An entry is placed bottom-up: the hole it leaves goes down
// the path of larger children to a leaf and the entry climbs back to its place, which needs
// about half the comparisons of sifting it down level by level (entries that compare equal may
// end up in another order among themselves). No allocation.
template <class T, class Before>
void heapSort(T* items, size_t count, Before before) {
    if (count < 2) return;
    // Position i (1-based) is items[i - 1]; `value` goes into the subheap at `top` of the heap
    // of `n` entries, whose top position is free.
    auto place = [items, &before](size_t top, const T value, size_t n) {
        size_t hole = top;
        for (size_t child = 2 * hole; child <= n; child = 2 * hole) {
            if (child < n && before(items[child - 1], items[child])) ++child;
            items[hole - 1] = items[child - 1];
            hole = child;
        }
        while (hole > top && before(items[hole / 2 - 1], value)) {
            items[hole - 1] = items[hole / 2 - 1];
            hole /= 2;
        }
        items[hole - 1] = value;
    };
    for (size_t i = count / 2; i >= 1; --i) place(i, items[i - 1], count);
    for (size_t n = count; n >= 2; --n) {
        const T last = items[n - 1];
        items[n - 1] = items[0];
        place(1, last, n - 1);
    }
}

} // namespace quarra
