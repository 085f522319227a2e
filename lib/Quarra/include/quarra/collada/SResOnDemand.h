#pragma once
// An on-demand record of a scene file: data kept in the file's stream area and read when a user
// first needs it (blocks of animation keys, geometries and controllers kept on demand).
//
// The stored record (28 bytes, in the resident data): first key, last key (32-bit signed; for
// animation keys the time range in whole milliseconds), user count (0 in the file), relocation
// count r, file offset, size (a multiple of 4), data pointer (0 in the file). At the file offset:
// r 32-bit relocation entries, then the data. Entry i locates a slot of the data: slot offset =
// entry_i + 4i - 4r (as if the table lay right in front of the data); the slot holds the offset of
// its target relative to the slot itself. The loader checks that the record lies in the stream
// area and that its size is a multiple of 4; acquire checks every slot and target against the
// data.
#include "quarra/collada/SResFile.h"
#include "quarra/core/IRefCounted.h"

#include <atomic>
#include <cstdint>

namespace quarra {

struct SResOnDemand {
    // The stored record in place.
    SResView Record;
    int32_t FirstKey = 0;
    int32_t LastKey = 0;
    uint32_t RelocationCount = 0;
    uint32_t FileOffset = 0;
    uint32_t Size = 0;

    SResOnDemand(CResImage* owner, SResView record);
    ~SResOnDemand();
    SResOnDemand(const SResOnDemand&) = delete;
    SResOnDemand& operator=(const SResOnDemand&) = delete;

    // Adds a user and answers the loaded data. The first user reads it from `stream` (the file,
    // opened again by its stream name); later users share it. Null when reading or checking
    // failed (an error line names the stream; no user is added).
    const uint8_t* acquire(IResStream& stream);
    // Drops a user; the last one frees the data.
    void release();

    int32_t getUserCount() const { return Users.load(std::memory_order_acquire); }
    // The loaded data while a user holds it, else null.
    const uint8_t* getData() const { return Data.load(std::memory_order_acquire); }
    // The loaded data as a view (empty while not loaded).
    SResView getDataView() const;
    // The place a slot of the loaded data designates, with the bytes left in the data; empty
    // for any word that is not one of the data's slots.
    SResView target(const void* slot) const;

    // Frees loaded data whatever its user count (the file going away).
    void discard();

    // An object built from the loaded data that lives exactly as long as the data (the native
    // mesh data of a geometry kept on demand). While the data is loaded the first object offered
    // is kept (counted) and answered to every later caller; without loaded data nothing is kept
    // and null answered. The object is let go before the data is freed.
    IRefCounted* attach(IRefCounted* object);
    IRefCounted* getAttachment() const;

private:
    uint8_t* readData(IResStream& stream);

    CResImage* Owner;
    std::atomic<int32_t> Users{0};
    std::atomic<uint8_t*> Data{nullptr};
    IRefCounted* Attachment = nullptr; // under the owner's on-demand lock
};

} // namespace quarra
