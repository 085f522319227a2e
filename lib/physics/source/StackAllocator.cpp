/*
 * Hands out temporary blocks in last-in, first-out order, from one fixed buffer or from the heap
 * when a request does not fit. A table records the blocks until it is full, and Free pops its
 * newest entry, so callers must release in reverse order. One released heap block is kept for the
 * next oversized request.
 */
#include "physics/StackAllocator.h"

#include "physics/Common.h"

#include "kzf/memory/Memory.h"

namespace ph {
namespace {

// A size of 20 gives 32, and 16 stays 16. Allocate and Free both apply it to the requested size,
// so index_ returns exactly to its earlier value.
int32_t RoundUp16(int32_t size) {
    return (size + 15) & ~15;
}

} // namespace

StackAllocator::StackAllocator()
    : index_(0), allocation_(0), maxAllocation_(0), entryCount_(0), untracked_(0), spare_(nullptr) {}

StackAllocator::~StackAllocator() {
    PH_ASSERT(index_ == 0 && entryCount_ == 0 && untracked_ == 0);
    phFree(spare_);
}

int32_t StackAllocator::GetSpareSize() const {
    return spare_ ? int32_t(phAllocSize(spare_)) : 0;
}

void* StackAllocator::Allocate(int32_t size) {
    PH_ASSERT(size >= 0);
    if (size < 0) size = 0;
    char* data;
    if (entryCount_ == kMaxStackEntries) {
        PH_ASSERT(entryCount_ < kMaxStackEntries);
        data = static_cast<char*>(phAlloc(size_t(size)));
        ++untracked_;
    } else {
        Entry* entry = entries_ + entryCount_;
        entry->size = size;
        int32_t taken = RoundUp16(size);
        if (index_ + taken > kStackSize) {
            if (spare_ && int32_t(phAllocSize(spare_)) >= size) {
                entry->data = spare_;
                spare_ = nullptr;
            } else {
                // A quarter more than asked, so that islands growing a little from step to
                // step do not need a new block each time.
                int64_t rounded = (int64_t(size) + int64_t(size) / 4 + 4095) & ~int64_t(4095);
                // For 10000 bytes this takes 16384: 10000 + 2500, rounded up to a multiple of
                // 4096. The 64-bit sum cannot overflow for any int32_t size.
                entry->data = static_cast<char*>(phAlloc(size_t(rounded)));
            }
            // index_ does not move, so a smaller request made later can still fit the buffer.
            entry->usedMalloc = true;
        } else {
            entry->data = data_ + index_;
            entry->usedMalloc = false;
            index_ += taken;
        }
        data = entry->data;
        ++entryCount_;
    }
    allocation_ += size;
    if (allocation_ > maxAllocation_) maxAllocation_ = allocation_;
    return data;
}

void StackAllocator::Free(void* p) {
    // Untracked blocks were handed out after the table filled, so in reverse order they come back
    // before any entry does.
    if (untracked_ > 0) {
        allocation_ -= int32_t(phAllocSize(p));
        phFree(p);
        --untracked_;
        return;
    }
    PH_ASSERT(entryCount_ > 0);
    if (entryCount_ == 0) return;
    Entry* entry = entries_ + entryCount_ - 1;
    PH_ASSERT(p == entry->data);
    if (entry->usedMalloc) {
        // Keep the larger of this block and the kept one.
        if (!spare_) {
            spare_ = static_cast<char*>(p);
        } else if (phAllocSize(p) > phAllocSize(spare_)) {
            phFree(spare_);
            spare_ = static_cast<char*>(p);
        } else {
            phFree(p);
        }
    } else
        index_ -= RoundUp16(entry->size);
    allocation_ -= entry->size;
    --entryCount_;
}

} // namespace ph
