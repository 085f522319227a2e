#include "swfplayer/script/StandardMembers.h"

#include "swfplayer/base/SwfStringTable.h"

#include <new>

namespace swfplayer {

namespace {
StandardMemberTable* g_tables[MEMBER_KIND_COUNT] = {};
} // namespace

StandardMemberTable* standardMemberTable(int32_t kind) {
    if (kind < 0 || kind >= MEMBER_KIND_COUNT) return nullptr;
    // The caller may add names: misses remembered for the old tables no longer hold.
    swf_advance_name_epoch();
    if (!g_tables[kind]) {
        // Never freed: objects that live until the process ends read them.
        void* block = swf_new(sizeof(StandardMemberTable));
        if (block) g_tables[kind] = ::new (block) StandardMemberTable;
    }
    return g_tables[kind];
}

bool lookupStandardMember(int32_t kind, const SwfString& name, ASValue* result) {
    if (kind < 0 || kind >= MEMBER_KIND_COUNT || !g_tables[kind]) return false;
    const ASValue* found = g_tables[kind]->find(name);
    if (!found) return false;
    if (result) *result = *found;
    return true;
}

StandardConstructors& standardConstructors() {
    static StandardConstructors constructors;
    return constructors;
}

} // namespace swfplayer
