#pragma once
// Script commands: the base every command class derives from, the parameter records of the 261
// command classes (made from ScriptVocabulary.def), the bounded reader their records are read
// with, and the creators that turn a command id into a new command.
//
// A command class derives from ScriptCommand and from its own record type. Until a command's own
// behaviour is written, its class is ScriptCommandOf<Record>, which keeps every default: Start
// does nothing and Update reports the command done at once. A command family replaces those
// defaults by deriving from ScriptCommandOf<Record> and writing its creator into the creator
// table before RegisterDefaultScriptCommands fills the entries still empty.
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

class Script;

// What a text names, decided once when the text is read: one of the role words a script resolves
// against itself, or (kObjectName) the name of a level object.
enum class ScriptRoleWord : uint8_t {
    kObjectName = 0,
    kPlayer,
    kNull,
    kSubject,
    kSource,
    kDestination,
    kGuardZone,
    kCover,
    kTarget,
    kVehicle,
    kFollowTarget,
    kFollowTargetVehicle,
    kFollowTargetTarget,
    kTeleport,
};

// The role word a text is (exact, case-sensitive), else kObjectName.
ScriptRoleWord ClassifyScriptRole(const char* text, size_t length);

// A text field: any bytes, with the role word it spells. Its special members are defined out of
// line: every one of the 261 record and command classes would otherwise carry its own inlined
// copies of the string's construction and destruction, compiled (and instrumented) once per class.
struct ScriptText {
    std::string text;
    ScriptRoleWord role = ScriptRoleWord::kObjectName;

    ScriptText();
    ScriptText(const ScriptText& other);
    ScriptText(ScriptText&& other) noexcept;
    ScriptText& operator=(const ScriptText& other);
    ScriptText& operator=(ScriptText&& other) noexcept;
    ~ScriptText();

    void Assign(const char* data, size_t length);
    const char* c_str() const { return text.c_str(); }
    size_t size() const { return text.size(); }
    bool empty() const { return text.empty(); }
};

// An integer array field; its special members are out of line as ScriptText's are.
struct ScriptIntArray {
    std::vector<int32_t> values;

    ScriptIntArray();
    ScriptIntArray(const ScriptIntArray& other);
    ScriptIntArray(ScriptIntArray&& other) noexcept;
    ScriptIntArray& operator=(const ScriptIntArray& other);
    ScriptIntArray& operator=(ScriptIntArray&& other) noexcept;
    ~ScriptIntArray();

    uint32_t count() const { return uint32_t(values.size()); }
    int32_t operator[](size_t i) const { return values[i]; }
};

// Little-endian reads over a compiled file's bytes. Every read checks the bytes left: a read that
// does not fit, a negative length or count, or one larger than the bytes left fails, consumes
// nothing and leaves the field as it was (zero or empty on a fresh record), so a damaged file can
// never make a reader allocate or read past its data.
class ScriptReader {
public:
    ScriptReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool ReadInt(int32_t& value);
    bool ReadFloat(float& value);
    bool ReadByte(uint8_t& value);
    bool ReadText(ScriptText& text);
    // The buffer read before is released whether or not the new one fits.
    bool ReadArray(ScriptIntArray& array);
    // The next int32 without moving; false when fewer than 4 bytes are left.
    bool PeekInt(int32_t& value) const;

    size_t Tell() const { return pos_; }
    size_t Left() const { return size_ - pos_; }
    void Seek(size_t pos) { pos_ = pos <= size_ ? pos : size_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// The record base: the command id as the file stores it (0 until read), then the command's fields.
// Each record type has its own Read (the id and the fields; false when the bytes end inside the
// record), which its command's ReadParams calls by name. The record has no operation table of its
// own: without one a record of 4-byte fields lies in the padding after the command's header, and
// a command of two such fields fits in 32 bytes instead of 48, so a loaded script's commands
// take fewer cache lines as the runner steps over them.
struct ScriptCommandParams {
    int32_t id = 0;

protected:
    // A record is destroyed with its command (or as itself), never through this base: a virtual
    // destructor here gave each of the 261 record types a deleting destructor and each command
    // class two more destructor entries, all compiled for nothing.
    ~ScriptCommandParams() = default;
};

// The parameter records, one type per command class: NAMEParams with kId and kName.
#define F_INT(n) int32_t n = 0;
#define F_FLOAT(n) float n = 0.0f;
#define F_BYTE(n) uint8_t n = 0;
#define F_TEXT(n) ScriptText n;
#define F_ARRAY(n) ScriptIntArray n;
#define SCRIPT_COMMAND(ID, NAME, FIELDS)                                                                       \
    struct NAME##Params : ScriptCommandParams {                                                                \
        static constexpr int32_t kId = ID;                                                                     \
        static constexpr const char* kName = #NAME;                                                            \
        FIELDS bool Read(ScriptReader& reader);                                                                \
    };
#include "Game/Scripts/ScriptVocabulary.def"
#undef SCRIPT_COMMAND
#undef F_INT
#undef F_FLOAT
#undef F_BYTE
#undef F_TEXT
#undef F_ARRAY

// The operations of ScriptCommand::defaultOps.
enum : uint8_t {
    kScriptDefaultStart = 1,
    kScriptDefaultUpdate = 2,
    kScriptDefaultEnd = 4,
};

class ScriptCommand {
public:
    explicit ScriptCommand(Script* owner) : owner(owner) {}
    virtual ~ScriptCommand() = default;
    ScriptCommand(const ScriptCommand&) = delete;
    ScriptCommand& operator=(const ScriptCommand&) = delete;

    // When the command becomes its script's current one; also for every command in order when a
    // whole script is executed at once.
    virtual void Start() {}
    // Instead of Update while a cinematic is skipped; the command then counts as done.
    virtual void Skip() {}
    // For each command a script fast-forwards over (Start is not called for these).
    virtual void FastForward() {}
    // Every frame while current: 1 when done.
    virtual int32_t Update(int32_t elapsedMs) {
        (void)elapsedMs;
        return 1;
    }
    virtual void End() {}
    // When the script is rewound over the command: undoes what Start did.
    virtual void Rewind() {}
    virtual void Pause() {}
    virtual void Resume() {}
    virtual int32_t GetId() const = 0;
    // Reads the record (the id included) right after creation.
    virtual bool ReadParams(ScriptReader& reader) = 0;
    virtual const char* GetName() const = 0;
    // "Script <script name>: <command name>" to the engine log, in the console's yellow.
    virtual void DebugPrint();

    // Ends the command whichever way it was made: one made on the heap is freed, one placed in its
    // script's command block only destroyed (the block goes with the script).
    void operator delete(ScriptCommand* command, std::destroying_delete_t);

    Script* owner;
    // Which of Start, Update and End the command's class leaves at their defaults
    // (kScriptDefault* bits), noted by MakeScriptCommand: the runner makes no call for those, as
    // most commands of a straight-line script override one of the three at most. 0 (every call
    // made) for a command made otherwise.
    uint8_t defaultOps = 0;
    // 1 when the command lies in its owner's command block (Script::LoadCommand).
    uint8_t inBlock = 0;
};

// The defaults a command class keeps among Start, Update and End: a class that overrides one (or
// derives from a class that does) names that class in the operation's member pointer type.
template <class Command>
constexpr uint8_t ScriptDefaultOps() {
    uint8_t ops = 0;
    if constexpr (std::is_same_v<decltype(&Command::Start), void (ScriptCommand::*)()>) ops |= kScriptDefaultStart;
    if constexpr (std::is_same_v<decltype(&Command::Update), int32_t (ScriptCommand::*)(int32_t)>)
        ops |= kScriptDefaultUpdate;
    if constexpr (std::is_same_v<decltype(&Command::End), void (ScriptCommand::*)()>) ops |= kScriptDefaultEnd;
    return ops;
}

// A command class with every default: its id, its name and its record's reader.
template <class Params>
class ScriptCommandOf : public ScriptCommand, public Params {
public:
    explicit ScriptCommandOf(Script* owner) : ScriptCommand(owner) {}
    int32_t GetId() const override { return this->id; }
    bool ReadParams(ScriptReader& reader) override { return this->Read(reader); }
    const char* GetName() const override { return Params::kName; }
};

using ScriptCommandCreator = ScriptCommand* (*)(Script* owner);

// Room for a command in the owner's command block while the owner loads a command into it
// (Script::LoadCommand), else null: the command is then made on the heap.
void* PlaceScriptCommand(Script* owner, size_t size, size_t align);

// A new command of that class with the defaults it keeps noted; every creator in the table is one.
// A command read by Script::LoadCommand is made in its script's command block, in load order next
// to the one before; any other on the heap.
template <class Command>
ScriptCommand* MakeScriptCommand(Script* owner) {
    // The heap frees what it did not place with the default alignment as an unaligned block.
    static_assert(alignof(Command) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
    Command* command;
    if (void* place = PlaceScriptCommand(owner, sizeof(Command), alignof(Command))) {
        command = new (place) Command(owner);
        command->inBlock = 1;
    } else {
        command = new Command(owner);
    }
    command->defaultOps = ScriptDefaultOps<Command>();
    return command;
}

constexpr int32_t kScriptCommandIds = 266;

// Puts the command's creator in its id's slot; a creator already there (a test's recording
// command) stays.
template <class Command>
void RegisterScriptCommand(ScriptCommandCreator (&creators)[kScriptCommandIds]) {
    ScriptCommandCreator& slot = creators[Command::kId];
    if (!slot) slot = &MakeScriptCommand<Command>;
}

// Writes each command class's default creator into the table at its id, only where the entry is
// still empty; ids without a command stay empty.
void RegisterDefaultScriptCommands(ScriptCommandCreator (&creators)[kScriptCommandIds]);
// The class name of a command id, or null for an id without a command.
const char* GetScriptCommandName(int32_t id);

// One command from the reader: the id is peeked, its creator makes the command for the owner and
// the command reads its record. Null, with the reader where it was and the reason in *error, for
// an id of 266 or more (negative ones too), an id without a creator, and a record cut short or
// holding a length or count that does not fit the bytes left.
ScriptCommand* ReadScriptCommand(ScriptReader& reader, Script* owner, const ScriptCommandCreator* creators,
                                 std::string* error);
