#include "physics/StackAllocator.h"

#include "physics/Common.h"

#include "kzf/memory/Memory.h"

namespace ph {
namespace {

int32_t RoundUp16(int32_t size) {
    return (size + 15) & ~15;
}

} // namespace

StackAllocator::StackAllocator()
    : index_(0), allocation_(0), maxAllocation_(0), entryCount_(0), untracked_(0) {}

StackAllocator::~StackAllocator() {
    PH_ASSERT(index_ == 0 && entryCount_ == 0 && untracked_ == 0);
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
            entry->data = static_cast<char*>(phAlloc(size_t(size)));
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
    if (entry->usedMalloc)
        phFree(p);
    else
        index_ -= RoundUp16(entry->size);
    allocation_ -= entry->size;
    --entryCount_;
}

} // namespace ph
