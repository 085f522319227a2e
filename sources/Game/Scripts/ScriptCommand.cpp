/*
 * Turns the bytes of a compiled script into command objects. ReadScriptCommand peeks an id, has
 * that id's creator make the command, and lets the command read its own record through
 * ScriptReader, which checks the bytes left before taking a field. ScriptVocabulary.def is
 * included under three different SCRIPT_COMMAND macros, so the record readers, the default
 * creators and the id-to-name switch all follow one list.
 */
#include "Game/Scripts/ScriptCommand.h"

#include "Game/Scripts/ScriptManager.h"

#include "kzf/console/Console.h"
#include "quarra/core/Log.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int kConsoleYellow = 14;

// The caller has checked that 4 bytes are there. Each byte is made unsigned before its shift, as a
// high byte shifted by 24 may not fit a signed int: 2C 01 00 00 gives 300, FF FF FF FF gives -1.
int32_t LoadInt(const uint8_t* p) {
    uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    return int32_t(v);
}

template <class Params>
ScriptCommand* CreateDefault(Script* owner) {
    return MakeScriptCommand<ScriptCommandOf<Params>>(owner);
}

} // namespace

ScriptRoleWord ClassifyScriptRole(const char* text, size_t length) {
    struct Word {
        const char* text;
        size_t length;
        ScriptRoleWord role;
    };
    // By length first: a text that is no role word is turned away after one size compare and
    // at most a few byte compares.
    static const Word kWords[] = {
        {"Null", 4, ScriptRoleWord::kNull},
        {"Cover", 5, ScriptRoleWord::kCover},
        {"Player", 6, ScriptRoleWord::kPlayer},
        {"Source", 6, ScriptRoleWord::kSource},
        {"Target", 6, ScriptRoleWord::kTarget},
        {"Subject", 7, ScriptRoleWord::kSubject},
        {"Vehicle", 7, ScriptRoleWord::kVehicle},
        {"Teleport", 8, ScriptRoleWord::kTeleport},
        {"GuardZone", 9, ScriptRoleWord::kGuardZone},
        {"Destination", 11, ScriptRoleWord::kDestination},
        {"FollowTarget", 12, ScriptRoleWord::kFollowTarget},
        {"FollowTargetTarget", 18, ScriptRoleWord::kFollowTargetTarget},
        {"FollowTargetVehicle", 19, ScriptRoleWord::kFollowTargetVehicle},
    };
    // 4 and 19 are the lengths of the shortest and longest words in the table; adding a word
    // outside them means moving these bounds, or it is never found.
    if (!text || length < 4 || length > 19) return ScriptRoleWord::kObjectName;
    for (const Word& w : kWords) {
        // Relies on the table's ascending lengths: for "Actor" only "Cover" is compared, then the
        // 6-letter "Player" ends the search.
        if (w.length > length) break;
        if (w.length == length && std::memcmp(w.text, text, length) == 0) return w.role;
    }
    return ScriptRoleWord::kObjectName;
}

ScriptText::ScriptText() = default;
ScriptText::ScriptText(const ScriptText& other) = default;
ScriptText::ScriptText(ScriptText&& other) noexcept = default;
ScriptText& ScriptText::operator=(const ScriptText& other) = default;
ScriptText& ScriptText::operator=(ScriptText&& other) noexcept = default;
ScriptText::~ScriptText() = default;

ScriptIntArray::ScriptIntArray() = default;
ScriptIntArray::ScriptIntArray(const ScriptIntArray& other) = default;
ScriptIntArray::ScriptIntArray(ScriptIntArray&& other) noexcept = default;
ScriptIntArray& ScriptIntArray::operator=(const ScriptIntArray& other) = default;
ScriptIntArray& ScriptIntArray::operator=(ScriptIntArray&& other) noexcept = default;
ScriptIntArray::~ScriptIntArray() = default;

void ScriptText::Assign(const char* data, size_t length) {
    text.assign(data, length);
    // Classified from the stored copy, so role and text agree while the text is set through here;
    // writing to text directly leaves the old role.
    role = ClassifyScriptRole(text.data(), text.size());
}

bool ScriptReader::PeekInt(int32_t& value) const {
    if (Left() < 4) return false;
    value = LoadInt(data_ + pos_);
    return true;
}

bool ScriptReader::ReadInt(int32_t& value) {
    if (!PeekInt(value)) return false;
    pos_ += 4;
    return true;
}

bool ScriptReader::ReadFloat(float& value) {
    int32_t bits;
    if (!PeekInt(bits)) return false;
    std::memcpy(&value, &bits, sizeof value);
    pos_ += 4;
    return true;
}

bool ScriptReader::ReadByte(uint8_t& value) {
    if (Left() < 1) return false;
    value = data_[pos_++];
    return true;
}

bool ScriptReader::ReadText(ScriptText& text) {
    int32_t length;
    // A successful peek proves 4 bytes are left, so Left() - 4 cannot wrap, and the sign is tested
    // before the cast would make a negative length huge. With 10 bytes left, a length of 6 fits
    // and 7 fails.
    if (!PeekInt(length) || length < 0 || size_t(length) > Left() - 4) return false;
    pos_ += 4;
    text.Assign(reinterpret_cast<const char*>(data_ + pos_), size_t(length));
    pos_ += size_t(length);
    return true;
}

bool ScriptReader::ReadArray(ScriptIntArray& array) {
    std::vector<int32_t>().swap(array.values);
    int32_t count;
    // Dividing the bytes left avoids the overflow that count * 4 could hit with a 32-bit size_t:
    // with 16 bytes left, 3 is the largest count that passes.
    if (!PeekInt(count) || count < 0 || size_t(count) > (Left() - 4) / 4) return false;
    pos_ += 4;
    array.values.resize(size_t(count));
    for (int32_t& v : array.values) {
        v = LoadInt(data_ + pos_);
        pos_ += 4;
    }
    return true;
}

// Each field brings its own leading &&, so F_INT(a) F_TEXT(b) extends the return below to
// ReadInt(id) && ReadInt(a) && ReadText(b): fields are read in vocabulary order up to the first
// failure.
#define F_INT(n) &&reader.ReadInt(n)
#define F_FLOAT(n) &&reader.ReadFloat(n)
#define F_BYTE(n) &&reader.ReadByte(n)
#define F_TEXT(n) &&reader.ReadText(n)
#define F_ARRAY(n) &&reader.ReadArray(n)
#define SCRIPT_COMMAND(ID, NAME, FIELDS)                                                                       \
    bool NAME##Params::Read(ScriptReader& reader) { return reader.ReadInt(id) FIELDS; }
#include "Game/Scripts/ScriptVocabulary.def"
#undef SCRIPT_COMMAND

void ScriptCommand::operator delete(ScriptCommand* command, std::destroying_delete_t) {
    // This flag and the object's start are both taken before the destructor runs, as neither can
    // be read from a destroyed object.
    const bool inBlock = command->inBlock != 0;
    // The whole object's start: a class may derive from more than the command base.
    void* whole = dynamic_cast<void*>(command);
    // With a destroying operator delete the delete expression runs no destructor itself; this
    // virtual call destroys the derived command.
    command->~ScriptCommand();
    if (!inBlock) ::operator delete(whole);
}

void ScriptCommand::DebugPrint() {
    kzf::LogPushColor(kConsoleYellow);
    const std::string& name = ScriptManager::GetInstance()->GetScriptName(owner);
    // Script names come from the data: the line is cut at the buffer, never written past it.
    char line[1024];
    std::snprintf(line, sizeof line, "Script %s: %s\n", name.c_str(), GetName());
    quarra::printLog(line, 1);
    kzf::LogPopColor();
}

void RegisterDefaultScriptCommands(ScriptCommandCreator (&creators)[kScriptCommandIds]) {
#define SCRIPT_COMMAND(ID, NAME, FIELDS)                                                                       \
    if (!creators[ID]) creators[ID] = &CreateDefault<NAME##Params>;
#include "Game/Scripts/ScriptVocabulary.def"
#undef SCRIPT_COMMAND
}

const char* GetScriptCommandName(int32_t id) {
    switch (id) {
#define SCRIPT_COMMAND(ID, NAME, FIELDS)                                                                       \
    case ID:                                                                                                   \
        return #NAME;
#include "Game/Scripts/ScriptVocabulary.def"
#undef SCRIPT_COMMAND
    default:
        return nullptr;
    }
}

#undef F_INT
#undef F_FLOAT
#undef F_BYTE
#undef F_TEXT
#undef F_ARRAY

ScriptCommand* ReadScriptCommand(ScriptReader& reader, Script* owner, const ScriptCommandCreator* creators,
                                 std::string* error) {
    const size_t at = reader.Tell();
    int32_t id;
    if (!reader.PeekInt(id)) {
        if (error) *error = "the file ends inside a command id";
        return nullptr;
    }
    // The unsigned cast covers both ends of the range, as -1 becomes 4294967295, and the test must
    // precede creators[id].
    if (uint32_t(id) >= uint32_t(kScriptCommandIds) || !creators[id]) {
        if (error) *error = "unknown command id " + std::to_string(id);
        return nullptr;
    }
    ScriptCommand* command = creators[id](owner);
    if (!command->ReadParams(reader)) {
        if (error) *error = std::string("command ") + command->GetName() + " is cut short or holds a length past the data";
        delete command;
        // A failed field gives back only its own bytes; the id and earlier fields are already
        // consumed.
        reader.Seek(at);
        return nullptr;
    }
    return command;
}
