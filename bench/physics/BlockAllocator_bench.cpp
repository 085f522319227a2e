// The block allocator against glibc malloc/free on one recorded step-like sequence: the
// records of a step (contacts, shapes, joints, bodies: 16 to 640 bytes) made and given back
// mostly last-in first-out, some in random order. Both run the same operations in the same
// binary; compare items_per_second. The "framework_allocs" counter shows the physics
// allocator's calls to the framework during the timed runs (0 once its chunks exist).
#include "physics/BlockAllocator.h"

#include "kzf/memory/Memory.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

struct Op {
    int32_t slot;   // the live slot it works on
    int32_t size;   // > 0 allocates into the slot, < 0 frees the slot's block of -size bytes
};

// Record sizes as a world of this game makes them, with their weights: contacts and shapes
// dominate, joints and the odd large record are rare.
int32_t DrawSize(uint32_t r) {
    static const int32_t sizes[] = {32, 48, 64, 96, 128, 144, 160, 176, 208, 240, 256, 304, 384, 448, 512, 640, 16, 24};
    return sizes[r % (sizeof sizes / sizeof sizes[0])];
}

std::vector<Op> RecordSequence() {
    std::vector<Op> ops;
    std::vector<int32_t> live;   // slots, in allocation order
    std::vector<int32_t> slotSize;
    std::vector<int32_t> freeSlots;
    int32_t nextSlot = 0;
    uint64_t x = 0x9E3779B97F4A7C15ull;
    auto next = [&] {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return uint32_t(x);
    };
    for (int step = 0; step < 20000; ++step) {
        uint32_t r = next();
        bool allocate = live.size() < 64 || (live.size() < 512 && (r & 1));
        if (allocate) {
            int32_t slot;
            if (!freeSlots.empty()) {
                slot = freeSlots.back();
                freeSlots.pop_back();
            } else {
                slot = nextSlot++;
            }
            int32_t size = DrawSize(next());
            if (size_t(slot) >= slotSize.size()) slotSize.resize(size_t(slot) + 1);
            slotSize[size_t(slot)] = size;
            ops.push_back({slot, size});
            live.push_back(slot);
        } else {
            // Mostly the latest record, one in eight from anywhere.
            size_t index = (next() & 7) ? live.size() - 1 : next() % live.size();
            ops.push_back({live[index], -slotSize[size_t(live[index])]});
            freeSlots.push_back(live[index]);
            live.erase(live.begin() + ptrdiff_t(index));
        }
    }
    for (auto it = live.rbegin(); it != live.rend(); ++it) ops.push_back({*it, -slotSize[size_t(*it)]});
    return ops;
}

const std::vector<Op>& Sequence() {
    static const std::vector<Op> ops = RecordSequence();
    return ops;
}

int32_t SlotCount() {
    int32_t n = 0;
    for (const Op& op : Sequence()) n = op.slot + 1 > n ? op.slot + 1 : n;
    return n;
}

void BM_BlockAllocator(benchmark::State& state) {
    const std::vector<Op>& ops = Sequence();
    std::vector<void*> blocks(static_cast<size_t>(SlotCount()));
    ph::BlockAllocator allocator;
    auto run = [&] {
        for (const Op& op : ops) {
            if (op.size > 0) {
                blocks[size_t(op.slot)] = allocator.Allocate(op.size);
                benchmark::DoNotOptimize(blocks[size_t(op.slot)]);
            } else {
                allocator.Free(blocks[size_t(op.slot)], -op.size);
            }
        }
    };
    run();   // makes the chunks
    int32_t before = MemGetStats().numAllocs;
    for (auto _ : state) run();
    state.counters["framework_allocs"] = double(MemGetStats().numAllocs - before);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(ops.size()));
}

void BM_GlibcMalloc(benchmark::State& state) {
    const std::vector<Op>& ops = Sequence();
    std::vector<void*> blocks(static_cast<size_t>(SlotCount()));
    auto run = [&] {
        for (const Op& op : ops) {
            if (op.size > 0) {
                blocks[size_t(op.slot)] = std::malloc(size_t(op.size));
                benchmark::DoNotOptimize(blocks[size_t(op.slot)]);
            } else {
                std::free(blocks[size_t(op.slot)]);
            }
        }
    };
    run();
    for (auto _ : state) run();
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(ops.size()));
}

} // namespace

BENCHMARK(BM_BlockAllocator);
BENCHMARK(BM_GlibcMalloc);
// bench-pair: BM_BlockAllocator vs BM_GlibcMalloc >= 2
BENCHMARK_MAIN();
