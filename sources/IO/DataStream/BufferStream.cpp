/*
 * Implements a stream over memory, and the hash and block cipher for save data. Write and CopyFrom
 * ask Room how many bytes fit at the position, and Room calls Reserve, which can move a growable
 * stream to a larger block. Such a move makes pointers taken earlier from GetData or
 * GetCurrentPointer stale. Reading, writing and seeking do not look at the open flag. The save
 * functions share no state with the stream.
 */
#include "IO/DataStream/BufferStream.h"

#include "kzf/console/Console.h"
#include "kzf/memory/Memory.h"

#include <climits>
#include <cstring>

namespace {
constexpr const char* kTag = "IO/DataStream/BufferStream.cpp";
}

BufferStream::BufferStream() = default;

BufferStream::BufferStream(uint32_t mode, int32_t length, void* externalData) {
    SetUp(mode, length, externalData);
}

BufferStream::~BufferStream() {
    BufferStream::Close();
}

void BufferStream::Reset(uint32_t mode, int32_t length, void* externalData) {
    Close();
    SetUp(mode, length, externalData);
}

// Overwrites data_ without releasing it, so a heap block must be gone before the call: Reset
// closes first, and a stream under construction has none yet.
void BufferStream::SetUp(uint32_t mode, int32_t length, void* externalData) {
    if (length < 0) length = 0;
    mode_ = mode;
    position_ = 0;
    if (externalData) {
        data_ = static_cast<uint8_t*>(externalData);
        length_ = capacity_ = length;
        growable_ = false;
    } else {
        data_ = inline_;
        capacity_ = kInlineSize;
        length_ = 0;
        growable_ = true;
        // length_ is still 0 here, so Reserve has nothing to copy. A length of 1500 gets a block
        // of 3000; if the memory is refused, the stream is left with the 1024 inline bytes as its
        // length.
        length_ = Reserve(length) ? length : capacity_;
    }
    open_ = true;
}

bool BufferStream::Reserve(int64_t needed) {
    if (needed <= capacity_) return true;
    if (!growable_ || needed > INT32_MAX) return false;
    // Doubling spares a run of small writes a copy each time: 1025 needed gives 2050. Near the top
    // the size is cut to INT32_MAX, which still covers needed after the test above.
    int64_t size = needed * 2;
    if (size < kInlineSize) size = kInlineSize;
    if (size > INT32_MAX) size = INT32_MAX;
    uint8_t* block = static_cast<uint8_t*>(MemAllocTagged(size_t(size), kTag));
    if (!block) {
        kzf::ReportError("BufferStream: no memory for %lld bytes\n", static_cast<long long>(size));
        return false;
    }
    if (length_ > 0) std::memcpy(block, data_, size_t(length_));
    if (data_ != inline_) MemFree(data_);
    data_ = block;
    capacity_ = int32_t(size);
    return true;
}

int32_t BufferStream::Room(int32_t length) {
    if (length <= 0 || !data_) return 0;
    const int64_t end = int64_t(position_) + length;
    // The result needs no test, because the room is measured afterwards either way. At position
    // 1000 of 1024, a request for 100 bytes gets a block of 2200 in a growable stream and is cut
    // to 24 in an external one.
    if (end > capacity_) Reserve(end);
    const int64_t room = int64_t(capacity_) - position_;
    if (room <= 0) return 0;
    return room < length ? int32_t(room) : length;
}

int32_t BufferStream::Close() {
    // An external buffer is the caller's, so its pointer and length stay and only the open flag
    // changes.
    if (growable_) {
        if (data_ != inline_) MemFree(data_);
        data_ = inline_;
        length_ = 0;
        capacity_ = kInlineSize;
    }
    open_ = false;
    return 0;
}

int32_t BufferStream::Read(void* buffer, int32_t length) {
    if (length <= 0 || !buffer || !data_) return 0;
    const int32_t available = length_ - position_;
    if (available <= 0) return 0;
    const int32_t count = length < available ? length : available;
    std::memcpy(buffer, data_ + position_, size_t(count));
    position_ += count;
    return count;
}

int32_t BufferStream::Write(const void* buffer, int32_t length) {
    if (!buffer) return 0;
    const int32_t count = Room(length);
    if (count <= 0) return 0;
    std::memcpy(data_ + position_, buffer, size_t(count));
    position_ += count;
    // Overwriting inside the data keeps the length; only a write that ends past it makes the data
    // longer.
    if (position_ > length_) length_ = position_;
    return count;
}

int32_t BufferStream::Seek(int32_t offset, int32_t origin) {
    int64_t target;
    switch (origin) {
    case 0: target = offset; break;
    case 1: target = int64_t(position_) + offset; break;
    case 2: target = int64_t(length_) + offset; break;
    default: target = position_; break;
    }
    if (target < 0) {
        position_ = 0;
    } else if (target <= length_) {
        position_ = int32_t(target);
    } else if (growable_ && (mode_ & kModeWritable)) {
        // With 100 bytes of data, Seek(50, 2) aims at 150 but stops at 100: storage is made ready,
        // yet no unwritten bytes become part of the data.
        Reserve(target);
        position_ = length_;
    }
    return position_;
}

int32_t BufferStream::CopyFrom(Stream* source, int32_t length) {
    if (!source) return position_;
    const int32_t count = Room(length);
    if (count <= 0) return position_;
    // Room may have moved the data, so the address must be formed after that call.
    const int32_t got = source->Read(data_ + position_, count);
    if (got > 0) {
        position_ += got;
        if (position_ > length_) length_ = position_;
    }
    return position_;
}

// --- save hash and cipher ------------------------------------------------------------------

namespace {

// The MPQ one-way hash table: 5 rows of 256 values from the published seed and steps.
struct HashTable {
    uint32_t values[5 * 256];
    // Each value takes two seed steps, the first for its high 16 bits and the second for its low
    // 16; the first value is 0x55C636E2. The seed runs down the five rows of a column before the
    // next column, so swapping the loops would give a different table. The seed stays below
    // 0x2AAAAB, so seed * 125 + 3 fits 32 bits.
    HashTable() {
        uint32_t seed = 0x00100001;
        for (uint32_t column = 0; column < 256; ++column) {
            for (uint32_t row = 0; row < 5; ++row) {
                seed = (seed * 125 + 3) % 0x2AAAAB;
                const uint32_t high = (seed & 0xFFFF) << 16;
                seed = (seed * 125 + 3) % 0x2AAAAB;
                values[row * 256 + column] = high | (seed & 0xFFFF);
            }
        }
    }
};

constexpr uint32_t kTeaDelta = 0x9E3779B9;
constexpr int kTeaCycles = 32;

// Put together from single bytes, so neither alignment nor the machine's byte order changes the
// result.
uint32_t loadWord(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void storeWord(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

template <class Step>
void forEachBlock(void* data, int32_t length, Step step) {
    if (!data || length <= 0) return;
    uint8_t* bytes = static_cast<uint8_t*>(data);
    // For 20 bytes the blocks start at 0 and 8, and bytes 16 to 19 stay untouched.
    for (int32_t at = 0; length - at >= 8; at += 8) {
        uint32_t v0 = loadWord(bytes + at), v1 = loadWord(bytes + at + 4);
        step(v0, v1);
        storeWord(bytes + at, v0);
        storeWord(bytes + at + 4, v1);
    }
}

} // namespace

uint32_t SaveHash(const void* data, int32_t length, int32_t row) {
    if (row < 0 || row > 4) return 0;
    static const HashTable table;
    uint32_t first = 0x7FED7FED, second = 0xEEEEEEEE;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    for (int32_t i = 0; bytes && i < length; ++i) {
        const uint32_t b = bytes[i];
        first = table.values[uint32_t(row) * 256 + b] ^ (first + second);
        // Uses the first just computed, so these two lines cannot change places. With null or
        // empty data the loop never runs and the result is 0x7FED7FED.
        second = b + first + second + (second << 5) + 3;
    }
    return first;
}

void SaveEncipher(void* data, int32_t length, const uint32_t key[4]) {
    if (!key) return;
    forEachBlock(data, length, [key](uint32_t& v0, uint32_t& v1) {
        uint32_t sum = 0;
        for (int i = 0; i < kTeaCycles; ++i) {
            sum += kTeaDelta;
            v0 += ((v1 << 4) + key[0]) ^ (v1 + sum) ^ ((v1 >> 5) + key[1]);
            v1 += ((v0 << 4) + key[2]) ^ (v0 + sum) ^ ((v0 >> 5) + key[3]);
        }
    });
}

void SaveDecipher(void* data, int32_t length, const uint32_t key[4]) {
    if (!key) return;
    forEachBlock(data, length, [key](uint32_t& v0, uint32_t& v1) {
        // The sum that enciphering ends with, 0xC6EF3720 after wrapping to 32 bits. Each cycle
        // undoes its counterpart backwards: v1 before v0, and the sum is lowered last.
        uint32_t sum = kTeaDelta * kTeaCycles;
        for (int i = 0; i < kTeaCycles; ++i) {
            v1 -= ((v0 << 4) + key[2]) ^ (v0 + sum) ^ ((v0 >> 5) + key[3]);
            v0 -= ((v1 << 4) + key[0]) ^ (v1 + sum) ^ ((v1 >> 5) + key[1]);
            sum -= kTeaDelta;
        }
    });
}
