#pragma once
// Scratch memory of one step (island arrays, solver constraints, the island builder's body
// stack), handed out and given back in last-in first-out order from a buffer inside the
// object; what does not fit comes from the framework's physics allocation. The largest such
// block given back is kept for the next request that does not fit, so that a world whose
// islands outgrow the stack allocates nothing step after step.
#include <cstdint>

namespace ph {

class StackAllocator {
public:
    static constexpr int32_t kStackSize = 102400;
    static constexpr int32_t kMaxStackEntries = 32;

    StackAllocator();
    ~StackAllocator();
    StackAllocator(const StackAllocator&) = delete;
    StackAllocator& operator=(const StackAllocator&) = delete;

    // Blocks are 16-byte aligned: each one takes its size rounded up to 16 bytes of the stack.
    void* Allocate(int32_t size);
    // Gives back the most recent live allocation.
    void Free(void* p);

    int32_t GetIndex() const { return index_; }
    int32_t GetAllocation() const { return allocation_; }
    // The most bytes handed out at once (requested sizes, stack and overflow together).
    int32_t GetMaxAllocation() const { return maxAllocation_; }
    int32_t GetEntryCount() const { return entryCount_; }
    // The kept overflow block's size, 0 when none is kept.
    int32_t GetSpareSize() const;

private:
    struct Entry {
        char* data;
        int32_t size;
        bool usedMalloc;
    };

    alignas(16) char data_[kStackSize];
    int32_t index_;
    int32_t allocation_;
    int32_t maxAllocation_;
    Entry entries_[kMaxStackEntries];
    int32_t entryCount_;
    // Live allocations made while every entry was taken (a contract breach that asserts);
    // they come from the framework's allocation and carry their size with them.
    int32_t untracked_;
    char* spare_;
};

} // namespace ph
