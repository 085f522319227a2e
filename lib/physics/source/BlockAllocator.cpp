/*
 * Hands out small blocks from one free list per size class, cutting fixed-size chunks to refill a
 * list, and passes oversized requests to phAlloc. Allocate and Free find the class through the
 * same compile-time map. Blocks carry no header, so the caller must give Free the size it asked
 * Allocate for. Chunk memory is returned only by the destructor, so no block may outlive its
 * allocator.
 */
#include "physics/BlockAllocator.h"

#include "physics/Common.h"

#include "kzf/memory/Memory.h"

#include <array>
#include <cstring>
#include <new>

namespace ph {
namespace {

// Request size → class index, made at compile time so that no allocator construction writes
// process-wide state (worlds are built on more than one thread).
constexpr std::array<uint8_t, BlockAllocator::kMaxBlockSize + 1> MakeSizeMap() {
    std::array<uint8_t, BlockAllocator::kMaxBlockSize + 1> map{};
    int32_t cls = 0;
    for (int32_t size = 1; size <= BlockAllocator::kMaxBlockSize; ++size) {
        // One step per size is enough because the sizes rise by one: 16 still fits class 0, and 17
        // moves on to class 1.
        if (size > BlockAllocator::kBlockSizeTable[cls]) ++cls;
        map[size] = uint8_t(cls);
    }
    return map;
}

constexpr auto kSizeMap = MakeSizeMap();

static_assert(kSizeMap[1] == 0 && kSizeMap[16] == 0 && kSizeMap[17] == 1 && kSizeMap[640] == 13);
static_assert(BlockAllocator::kChunkSize % 16 == 0);

constexpr bool ClassesAreAligned() {
    for (int32_t s : BlockAllocator::kBlockSizeTable)
        if (s % 16 != 0) return false;
    return true;
}
static_assert(ClassesAreAligned(), "every block of a 16-byte aligned chunk stays 16-byte aligned");

} // namespace

int32_t BlockAllocator::ClassOf(int32_t size) {
    return kSizeMap[size];
}

BlockAllocator::BlockAllocator() : chunkCount_(0), chunkCapacity_(kChunkArrayIncrement) {
    chunks_ = static_cast<Chunk*>(phAlloc(sizeof(Chunk) * size_t(chunkCapacity_)));
    std::memset(static_cast<void*>(chunks_), 0, sizeof(Chunk) * size_t(chunkCapacity_));
    for (Block*& head : freeLists_) head = nullptr;
}

BlockAllocator::~BlockAllocator() {
    // Chunks go back whole, and no destructor runs for objects still in them. Oversized
    // allocations are not recorded here, so each needs its own Free.
    for (int32_t i = 0; i < chunkCount_; ++i) phFree(chunks_[i].blocks);
    phFree(chunks_);
}

void* BlockAllocator::Allocate(int32_t size) {
    if (size <= 0) [[unlikely]] {
        PH_ASSERT(size == 0);
        return nullptr;
    }
    if (size > kMaxBlockSize) [[unlikely]] {
        PH_ASSERT(size <= kMaxBlockSize);
        return phAlloc(size_t(size));
    }
    int32_t cls = kSizeMap[size];
    // A free block holds its own link in its first bytes, so popping costs one read and the lists
    // need no memory of their own.
    if (Block* head = freeLists_[cls]) [[likely]] {
        freeLists_[cls] = head->next;
        return head;
    }
    if (chunkCount_ == chunkCapacity_) {
        Chunk* old = chunks_;
        chunkCapacity_ += kChunkArrayIncrement;
        chunks_ = static_cast<Chunk*>(phAlloc(sizeof(Chunk) * size_t(chunkCapacity_)));
        // Only the chunk records move; the blocks stay put, so pointers already handed out remain
        // valid.
        std::memcpy(static_cast<void*>(chunks_), old, sizeof(Chunk) * size_t(chunkCount_));
        std::memset(static_cast<void*>(chunks_ + chunkCount_), 0,
                    sizeof(Chunk) * size_t(chunkCapacity_ - chunkCount_));
        phFree(old);
    }
    Chunk* chunk = chunks_ + chunkCount_;
    char* memory = static_cast<char*>(phAlloc(kChunkSize));
    int32_t blockSize = kBlockSizeTable[cls];
    int32_t blockCount = kChunkSize / blockSize;
    chunk->blockSize = blockSize;
    chunk->blocks = reinterpret_cast<Block*>(memory);
    // Thread the blocks in address order; the first is handed out, the rest become the list.
    for (int32_t i = 0; i < blockCount; ++i) {
        Block* next = i + 1 < blockCount ? reinterpret_cast<Block*>(memory + (i + 1) * blockSize) : nullptr;
        new (memory + i * blockSize) Block{next};
    }
    ++chunkCount_;
    Block* first = chunk->blocks;
    freeLists_[cls] = first->next;
    return first;
}

void BlockAllocator::Free(void* p, int32_t size) {
    if (size <= 0 || !p) [[unlikely]] return;
    if (size > kMaxBlockSize) [[unlikely]] {
        phFree(p);
        return;
    }
    int32_t cls = kSizeMap[size];
    // The link overwrites the start of the block, so the object in it must already be destroyed.
    freeLists_[cls] = new (p) Block{freeLists_[cls]};
}

} // namespace ph
