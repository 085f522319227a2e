#pragma once
// Shared between the scene file loader and the builder of its native records.
#include "quarra/collada/SResFile.h"

#include <cstddef>
#include <new>

namespace quarra {

// Memory for the native records of one file: chunks from the engine allocator, freed together.
// Objects placed here are not destroyed one by one, except the on-demand records, which the
// file destroys itself.
class CResRecordArena {
public:
    CResRecordArena() = default;
    ~CResRecordArena();
    CResRecordArena(const CResRecordArena&) = delete;
    CResRecordArena& operator=(const CResRecordArena&) = delete;

    // Zeroed, 16-byte aligned memory; null when memory is exhausted.
    void* allocate(size_t bytes);

    // `count` default-constructed objects; null when memory is exhausted (or count is 0).
    template <class T>
    T* make(size_t count) {
        if (count == 0 || count > (size_t(1) << 40) / sizeof(T)) return nullptr;
        void* memory = allocate(count * sizeof(T));
        if (!memory) return nullptr;
        T* items = static_cast<T*>(memory);
        for (size_t i = 0; i < count; ++i) new (items + i) T();
        return items;
    }

private:
    struct SChunk {
        SChunk* Next;
        size_t Size;
        size_t Used;
    };
    SChunk* Chunks = nullptr;
};

// Builds the native root of a loaded file and everything it reaches; false (with an error line
// naming the file) when a record does not fit its region.
bool buildColladaRecords(SResFile& file, const char* name);

} // namespace quarra
