/*
 * Keeps one owned string per distinct text: intern returns the existing object or builds, marks
 * and adds a new one.
 */
#include "swfplayer/base/SwfStringTable.h"

#include <cstring>
#include <new>

namespace swfplayer {

SwfStringTable::~SwfStringTable() {
    for (auto& entry : strings_) {
        // The strings were built by placement new in hook blocks, so destruction and release are
        // separate steps.
        entry.key->~SwfString();
        swf_free(entry.key);
    }
    strings_.clear();
    // Remembered answers keyed by the freed addresses must stop matching.
    swf_advance_name_epoch();
}

SwfString* SwfStringTable::intern(const SwfString& text) {
    int32_t found = strings_.findIndex(text);
    if (found >= 0) return strings_.at(found).key;
    void* block = swf_new(sizeof(SwfString));
    if (!block) return nullptr;
    SwfString* s = ::new (block) SwfString(text);
    s->setInterned(true);
    strings_.add(s, 0);
    // A second lookup tells whether the add took effect.
    if (!strings_.contains(text)) {
        // The table refused the entry (memory): nothing owns the string.
        s->~SwfString();
        swf_free(s);
        return nullptr;
    }
    return s;
}

SwfString* SwfStringTable::intern(const char* text, int32_t length) {
    return intern(SwfString(text, length));
}

SwfString* SwfStringTable::intern(const char* text) {
    return intern(SwfString(text ? text : ""));
}

SwfStringTable& swf_global_string_table() {
    static SwfStringTable* table = new (swf_new(sizeof(SwfStringTable))) SwfStringTable;
    return *table;
}

} // namespace swfplayer
