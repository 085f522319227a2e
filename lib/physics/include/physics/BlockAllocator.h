#pragma once
// Small-object allocator of a world: bodies, fixtures, shapes, contacts and joints come from
// 4096-byte chunks cut into blocks of one of fourteen size classes, and freed blocks go back to
// their class's list. Chunks live until the allocator dies.
#include <cstdint>

namespace ph {

class BlockAllocator {
public:
    static constexpr int32_t kChunkSize = 4096;
    static constexpr int32_t kMaxBlockSize = 640;
    static constexpr int32_t kBlockSizes = 14;
    static constexpr int32_t kChunkArrayIncrement = 128;
    static constexpr int32_t kBlockSizeTable[kBlockSizes] = {16,  32,  64,  96,  128, 160, 192,
                                                             224, 256, 320, 384, 448, 512, 640};

    BlockAllocator();
    ~BlockAllocator();
    BlockAllocator(const BlockAllocator&) = delete;
    BlockAllocator& operator=(const BlockAllocator&) = delete;

    // A block of the smallest class holding size bytes, 16-byte aligned; null for size 0.
    // Sizes above the largest class are outside the contract: they assert and are served
    // by (and freed to) the framework's physics allocation one by one.
    void* Allocate(int32_t size);
    // Gives a block back; size is the size it was allocated with (0 does nothing).
    void Free(void* p, int32_t size);

    // The class index of a size from 1 to kMaxBlockSize.
    static int32_t ClassOf(int32_t size);

    int32_t ChunkCount() const { return chunkCount_; }
    int32_t ChunkCapacity() const { return chunkCapacity_; }

private:
    struct Block {
        Block* next;
    };
    struct Chunk {
        int32_t blockSize;
        Block* blocks;
    };

    Chunk* chunks_;
    int32_t chunkCount_;
    int32_t chunkCapacity_;
    Block* freeLists_[kBlockSizes];
};

} // namespace ph
