#pragma once
// The process-wide standard member tables: per kind of receiver, methods consulted before or
// instead of an object's own members. Table 0 (every object, and the registry of natives) is
// read first by every member lookup.
#include "swfplayer/base/SwfHash.h"
#include "swfplayer/base/SwfString.h"
#include "swfplayer/script/ASValue.h"

#include <cstdint>

namespace swfplayer {

enum StandardMemberKind : int32_t {
    MEMBERS_OBJECT = 0,
    MEMBERS_SPRITE = 1,
    MEMBERS_NUMBER = 2,
    MEMBERS_BOOLEAN = 3,
    MEMBERS_STRING = 4,
    MEMBERS_FUNCTION = 5,
    MEMBERS_EDIT_TEXT = 6,
    MEMBERS_ARRAY = 7,
    MEMBER_KIND_COUNT = 8,
};

using StandardMemberTable = SwfHash<SwfString, ASValue, SwfStringNoCaseTraits>;

// The table of a kind, made on first request (null for kinds out of range). Tables live to
// the end of the process.
StandardMemberTable* standardMemberTable(int32_t kind);
// Copies the member of a kind's table into result (when given): true when the table exists
// and has the name.
bool lookupStandardMember(int32_t kind, const SwfString& name, ASValue* result);

// The native constructors that value conversions and instance tests compare with. Set when
// the globals are installed; null until then.
struct StandardConstructors {
    NativeEntry object = nullptr;
    NativeEntry boolean = nullptr;
    NativeEntry number = nullptr;
    NativeEntry string = nullptr;
};
StandardConstructors& standardConstructors();

} // namespace swfplayer
