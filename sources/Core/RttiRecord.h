#pragma once
// The type record of the game's class families (game states, level objects): one static record
// per class with the magic 'rtti', the parent class's record (null at the root) and the class
// name. Following the parent links tells whether a class is another or derives from it.
#include <cstdint>

struct RttiRecord {
    uint32_t magic;
    const RttiRecord* parent;
    const char* name;
};

constexpr uint32_t kRttiMagic = 0x72747469; // 'rtti'

// Whether `record` is `type` or one of its descendants (null records are neither).
inline bool IsOfType(const RttiRecord* record, const RttiRecord* type) {
    if (!type) return false;
    for (; record; record = record->parent)
        if (record == type) return true;
    return false;
}
