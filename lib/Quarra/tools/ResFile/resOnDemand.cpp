// On-demand records: shared loading of stream-area data with a user count.
#include "quarra/collada/SResOnDemand.h"

#include "quarra/core/Log.h"

#include "kzf/memory/Memory.h"

#include <algorithm>
#include <cinttypes>
#include <vector>

namespace quarra {

namespace {

// The loaded block: the data, then the sorted offsets of its slots.
uint8_t* allocateBlock(size_t bytes) {
    // A record with no data and no relocations still asks for 4 bytes, so a null result can stand
    // for a failed allocation alone.
    return static_cast<uint8_t*>(::operator new[](std::max<size_t>(bytes, 4), 0, 0, "resOnDemand", __LINE__));
}

void freeBlock(uint8_t* block) {
    MemFree(block);
}

} // namespace

SResOnDemand::SResOnDemand(CResImage* owner, SResView record) : Record(record), Owner(owner) {
    FirstKey = record.i32(0);
    LastKey = record.i32(4);
    RelocationCount = record.u32(12);
    FileOffset = record.u32(16);
    Size = record.u32(20);
}

SResOnDemand::~SResOnDemand() {
    discard();
}

// Takes the record down whatever its user count is, so no caller may still be reading the data.
// The attachment is detached under the lock but dropped after it, so its teardown runs without the
// lock held.
void SResOnDemand::discard() {
    IRefCounted* attachment;
    {
        kzf::Mutex& lock = Owner->getOnDemandLock();
        lock.Lock();
        attachment = Attachment;
        Attachment = nullptr;
        lock.Unlock();
    }
    if (attachment) attachment->drop();
    freeBlock(Data.exchange(nullptr));
    Users.store(0);
}

// The first object attached wins: a second caller gets back the one already kept, and its own
// object is not grabbed. The returned pointer carries no reference for the caller, who relies on
// being a user of the record.
IRefCounted* SResOnDemand::attach(IRefCounted* object) {
    kzf::Mutex& lock = Owner->getOnDemandLock();
    lock.Lock();
    // An object is kept only while data is loaded, because the last release drops both together.
    if (!Attachment && object && Data.load(std::memory_order_acquire)) {
        object->grab();
        Attachment = object;
    }
    IRefCounted* kept = Attachment;
    lock.Unlock();
    return kept;
}

IRefCounted* SResOnDemand::getAttachment() const {
    kzf::Mutex& lock = Owner->getOnDemandLock();
    lock.Lock();
    IRefCounted* kept = Attachment;
    lock.Unlock();
    return kept;
}

// In the stream the relocation entries come first and the data follows; in the block the data
// comes first, and the computed slot offsets take the place of the entries.
uint8_t* SResOnDemand::readData(IResStream& stream) {
    const char* name = stream.getName();
    const uint32_t r = RelocationCount;
    uint8_t* block = allocateBlock(size_t(Size) + 4 * size_t(r));
    if (!block) {
        printLogf(ELL_ERROR, "Scene file %s: cannot allocate %" PRIu32 " bytes for the on-demand record at offset %" PRIu32,
                  name, Size, FileOffset);
        return nullptr;
    }
    auto failed = [&](const char* what) {
        printLogf(ELL_ERROR, "Scene file %s: on-demand record at offset %" PRIu32 ": %s", name, FileOffset, what);
        freeBlock(block);
        return nullptr;
    };
    const uint64_t dataAt = uint64_t(FileOffset) + 4 * uint64_t(r);
    if (dataAt > 0xFFFFFFFFu || !stream.seek(uint32_t(dataAt)) || stream.read(block, Size) != Size)
        return failed("its data cannot be read");
    if (r) {
        std::vector<uint32_t> entries(r);
        if (!stream.seek(FileOffset) || stream.read(entries.data(), 4 * r) != 4 * r)
            return failed("its relocation entries cannot be read");
        uint32_t* slots = reinterpret_cast<uint32_t*>(block + Size);
        for (uint32_t i = 0; i < r; ++i) {
            // An entry counts from its own position in the stream, while a slot offset counts from
            // the data, which starts 4 * r bytes after the first entry. With r = 3, entry 1
            // holding 28 gives 28 + 4 - 12 = 20.
            const int64_t slot = int64_t(entries[i]) + 4 * int64_t(i) - 4 * int64_t(r);
            if (slot < 0 || slot + 4 > int64_t(Size)) return failed("a slot lies outside its data");
            int32_t value;
            std::memcpy(&value, block + slot, 4);
            // The word in a slot is a signed distance from that slot: -8 at slot 20 leads to
            // offset 12. The word stays as stored; target() does the same sum later and relies on
            // the bounds checked here.
            const int64_t target = slot + value;
            if (target < 0 || target > int64_t(Size)) return failed("a slot is relocated outside its data");
            const uint32_t at = uint32_t(slot);
            std::memcpy(slots + i, &at, 4);
        }
        // target() finds slots by binary search, so they must be in ascending order.
        std::sort(slots, slots + r);
    }
    return block;
}

// Returns null when loading fails. The count then stays 0, so the caller owes no release and a
// later call tries again.
const uint8_t* SResOnDemand::acquire(IResStream& stream) {
    // A loaded record gains a user without the lock.
    int32_t users = Users.load(std::memory_order_acquire);
    while (users > 0)
        if (Users.compare_exchange_weak(users, users + 1, std::memory_order_acq_rel)) return Data.load(std::memory_order_acquire);

    // The first user loads; the count goes from 0 only under the lock, and back to 0 only under
    // it (release), so the data is never freed while another thread loads it again.
    kzf::Mutex& lock = Owner->getOnDemandLock();
    lock.Lock();
    uint8_t* data;
    if (Users.load(std::memory_order_acquire) == 0) {
        data = readData(stream);
        if (data) {
            Data.store(data, std::memory_order_release);
            // The count is raised after the pointer is stored, so a thread that sees a positive
            // count without the lock also sees the data.
            Users.store(1, std::memory_order_release);
        }
    } else {
        Users.fetch_add(1, std::memory_order_acq_rel);
        data = Data.load(std::memory_order_acquire);
    }
    lock.Unlock();
    return data;
}

void SResOnDemand::release() {
    int32_t users = Users.load(std::memory_order_acquire);
    while (users > 1)
        if (Users.compare_exchange_weak(users, users - 1, std::memory_order_acq_rel)) return;
    kzf::Mutex& lock = Owner->getOnDemandLock();
    lock.Lock();
    IRefCounted* attachment = nullptr;
    uint8_t* freed = nullptr;
    // The count may have risen since it was read above: if another thread made it 2, the
    // subtraction returns 2 and nothing is freed. A release at count 0 changes nothing.
    if (Users.load(std::memory_order_acquire) > 0 && Users.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        attachment = Attachment;
        Attachment = nullptr;
        freed = Data.exchange(nullptr, std::memory_order_acq_rel);
    }
    // What was built from the data goes before the data: its buffers may still point into it.
    if (attachment) attachment->drop();
    freeBlock(freed);
    lock.Unlock();
}

SResView SResOnDemand::getDataView() const {
    const uint8_t* data = getData();
    return data ? SResView{data, Size} : SResView{};
}

// Resolves a word only if its offset is among the recorded slots; any other position in the data
// gives an empty view. In 64 bytes of data, slot 20 holding -8 gives a view at 12 with 52 bytes
// left.
SResView SResOnDemand::target(const void* slot) const {
    const uint8_t* data = getData();
    const uint8_t* s = static_cast<const uint8_t*>(slot);
    if (!data || !s || s < data || Size < 4 || s > data + Size - 4) return {};
    const uint32_t at = uint32_t(s - data);
    const uint8_t* slots = data + Size;
    // The slot offsets after the data are not necessarily aligned.
    uint32_t lo = 0, hi = RelocationCount;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        uint32_t v;
        std::memcpy(&v, slots + 4 * size_t(mid), 4);
        if (v < at) lo = mid + 1;
        else hi = mid;
    }
    uint32_t found;
    if (lo == RelocationCount || (std::memcpy(&found, slots + 4 * size_t(lo), 4), found != at)) return {};
    int32_t value;
    std::memcpy(&value, s, 4);
    const uint32_t t = uint32_t(int64_t(at) + value);
    return SResView{data + t, Size - t};
}

} // namespace quarra
