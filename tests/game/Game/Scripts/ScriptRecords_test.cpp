// The command records and the script compiler: every command's record compiled from text with
// edge values, read back by the game's readers, disassembled by the compiler and decoded by
// tools/script_dump.py; damaged records; the compiler's errors; the generated city's story.
#include "Game/Scripts/ScriptCommand.h"

#include "Game/Scripts/Script.h"
#include "Game/Scripts/ScriptCommands.h"
#include "Game/Scripts/ScriptManager.h"

#include "ScriptCompiler.h"
#include "../../GameDataKit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// The values a variant puts in a field: variant 0 the low edge (zero, empty), variant 1 the high
// edge, both as source text and as the value the record must hold.
struct FieldValues {
    // The field as it is written after the equals sign in the script text, quotes, escapes and
    // brackets included. The members below hold the decoded value. A variant sets only the one
    // that fits the field's kind, and the others keep their zero or empty defaults.
    std::string source;
    int32_t i = 0;
    uint8_t b = 0;
    // The float as its bit pattern, because comparing floats would hide what matters here: a NaN
    // never equals itself, and -0 equals 0.
    uint32_t floatBits = 0;
    std::string text;
    std::vector<int32_t> array;
};

// The one interrupt condition the source defines; a condition wait can only name it.
constexpr const char* kInterruptLine = "interrupt 7\n";

// Pure function of its arguments: AllCommandsSource calls it to write a field and ExpectFields
// calls it again to check that field. Both must pass the same kind, variant, field index and
// command name, or the expected value no longer belongs to the text that was compiled.
FieldValues ValuesFor(char kind, int variant, int fieldIndex, const char* command = "") {
    FieldValues v;
    // The exception for the condition number comes before the variant test, so it holds for
    // variant 1 too. Otherwise field 0 would get INT32_MIN there, which names no interrupt set.
    // The zero defaults of v already match the text "0".
    if (std::string(command) == "StoryWaitCondition" && fieldIndex == 0) {
        v.source = "0";
        return v;
    }
    // The low edge needs only its source text, since a fresh FieldValues already holds zero, an
    // empty text and an empty array.
    if (variant == 0) {
        v.source = kind == 's' ? "\"\"" : kind == 'a' ? "[]" : "0";
        return v;
    }
    switch (kind) {
    case '4': {
        static const int32_t values[] = {INT32_MIN, INT32_MAX, -1, 123456789};
        // The field index picks the value, so neighbouring ints of one command differ and a reader
        // that swaps them is caught. Field 0 gets INT32_MIN, field 1 INT32_MAX, and field 4 starts
        // again at INT32_MIN.
        v.i = values[fieldIndex % 4];
        v.source = std::to_string(v.i);
        break;
    }
    case '1':
        // Even field indexes get 255, the largest byte, and odd ones 1, so two adjacent byte
        // fields never hold the same value.
        v.b = fieldIndex % 2 ? 1 : 255;
        v.source = std::to_string(v.b);
        break;
    case 'f': {
        // Finite and infinite values, a negative zero and a NaN whose payload must survive.
        static const std::pair<const char*, uint32_t> values[] = {
            {"1.5", 0x3fc00000u}, {"-0", 0x80000000u}, {"inf", 0x7f800000u}, {"0x7fc00001", 0x7fc00001u}};
        // Text and bits come from the same row and must stay paired. The last row spells the NaN
        // as its hexadecimal bits, because the word nan could not carry a payload.
        v.source = values[fieldIndex % 4].first;
        v.floatBits = values[fieldIndex % 4].second;
        break;
    }
    case 's':
        // Zero and high bytes, a quote and a backslash.
        v.text = std::string("a\0\xff\"\\z", 6) + std::to_string(fieldIndex);
        // The same bytes spelled with the script language's escapes, doubled once more for C++.
        // For field 2 the script text reads "a\x00\xff\"\\z2", which must compile to 7 bytes. The
        // literal above needs its explicit length 6, as the zero byte would otherwise end the text
        // after the a.
        v.source = "\"a\\x00\\xff\\\"\\\\z" + std::to_string(fieldIndex) + "\"";
        break;
    case 'a':
        // The last element is the field index, so two arrays in one command differ.
        v.array = {0, -1, INT32_MAX, fieldIndex};
        v.source = "[0, -1, 2147483647, " + std::to_string(fieldIndex) + "]";
        break;
    }
    return v;
}

// One field of a command. The kind is '4' for an int32, '1' for a byte, 'f' for a float, 's' for a
// text and 'a' for an int array; ValuesFor and ExpectFields use the same letters.
struct FieldInfo {
    char kind;
    const char* name;
};
// One command of the vocabulary, with its fields in record order. A field's position in the vector
// is the index given to ValuesFor.
struct CommandInfo {
    int32_t id;
    const char* name;
    std::vector<FieldInfo> fields;
};

// Builds the table from the vocabulary file by giving its macros a meaning for the length of the
// include: each F_ macro becomes a braced FieldInfo with a trailing comma, so a command's field
// list turns into an initializer. The macros are undefined afterwards because ExpectFields gives
// the same names another meaning. The table is built on the first call and then shared.
const std::vector<CommandInfo>& Commands() {
    static const std::vector<CommandInfo> all = {
#define F_INT(n) {'4', #n},
#define F_FLOAT(n) {'f', #n},
#define F_BYTE(n) {'1', #n},
#define F_TEXT(n) {'s', #n},
#define F_ARRAY(n) {'a', #n},
#define SCRIPT_COMMAND(ID, NAME, FIELDS) {ID, #NAME, {FIELDS}},
#include "Game/Scripts/ScriptVocabulary.def"
#undef SCRIPT_COMMAND
#undef F_INT
#undef F_FLOAT
#undef F_BYTE
#undef F_TEXT
#undef F_ARRAY
    };
    return all;
}

// Every command, in id order, in both variants: the source in the compiler's own layout (all
// fields given), which its disassembly must give back unchanged. A condition wait names set 0
// in both variants, the interrupt condition the source defines after its script.
std::string AllCommandsSource() {
    std::string text = "category story\nscript Everything\n";
    for (int variant = 0; variant < 2; ++variant)
        for (const CommandInfo& c : Commands()) {
            // Two spaces of indent, one space before each field and no trailing blank: the text is
            // later compared byte for byte with the disassembly, so any change of layout here
            // fails that test.
            text += std::string("  ") + c.name;
            for (size_t i = 0; i < c.fields.size(); ++i)
                text += std::string(" ") + c.fields[i].name + "=" +
                        ValuesFor(c.fields[i].kind, variant, int(i), c.name).source;
            text += "\n";
        }
    // The interrupt line stands after the end, outside the script. Without it the condition waits
    // would name set 0 while no set exists.
    return text + "end\n" + kInterruptLine;
}

// Whether the record holds the variant's values, field by field.
template <class Params>
void ExpectFields(const Params* p, int variant) {
    // Counts the fields as the macros below call check one after the other. It has to run in step
    // with the loop index in AllCommandsSource: the second field is index 1 in both places,
    // whatever its kind.
    int index = 0;
    // A generic lambda, so that each call sees its field's own type. The branches not taken are
    // discarded at compile time, which lets field.text and field.values stand beside plain ints
    // and floats. The letter must agree with the type, since the letter picks the expected value
    // and the type picks the member it is compared with.
    auto check = [&](char kind, const auto& field, const char* name) {
        SCOPED_TRACE(name);
        // The command's name goes along so that the exception for the condition wait applies here
        // as it did when the source was written.
        const FieldValues v = ValuesFor(kind, variant, index++, Params::kName);
        using T = std::decay_t<decltype(field)>;
        if constexpr (std::is_same_v<T, int32_t>) EXPECT_EQ(field, v.i);
        else if constexpr (std::is_same_v<T, uint8_t>) EXPECT_EQ(field, v.b);
        else if constexpr (std::is_same_v<T, float>) {
            // The bits are copied out for the comparison: 0x7fc00001 would fail against itself as
            // a float, and a lost sign on -0 would pass unseen.
            uint32_t bits;
            std::memcpy(&bits, &field, sizeof bits);
            EXPECT_EQ(bits, v.floatBits);
        } else if constexpr (std::is_same_v<T, ScriptText>) EXPECT_EQ(field.text, v.text);
        else EXPECT_EQ(field.values, v.array);
    };
    (void)check;
// In this function the field macros are statements ending in a semicolon, not list entries. A
// command without fields expands to nothing, which would leave check unused but for the void cast
// above.
#define F_INT(n) check('4', p->n, #n);
#define F_FLOAT(n) check('f', p->n, #n);
#define F_BYTE(n) check('1', p->n, #n);
#define F_TEXT(n) check('s', p->n, #n);
#define F_ARRAY(n) check('a', p->n, #n);
// The whole vocabulary is expanded in each instantiation, but only the block whose type is Params
// is compiled. The others name fields that Params does not have, and are dropped because p depends
// on the template parameter.
#define SCRIPT_COMMAND(ID, NAME, FIELDS)                                                                       \
    if constexpr (std::is_same_v<Params, NAME##Params>) {                                                      \
        FIELDS                                                                                                 \
    }
#include "Game/Scripts/ScriptVocabulary.def"
#undef SCRIPT_COMMAND
}

// Goes from the id found at run time to the typed check: the vocabulary becomes one case per
// command, so two commands with the same id would not compile.
void ExpectRecord(const ScriptCommand* command, int variant) {
    switch (command->GetId()) {
// A record whose creator made the wrong type gives a null cast, and ASSERT_NE then leaves the
// function before ExpectFields can follow the pointer. ASSERT macros return without a value, so
// this function has to stay void.
#define SCRIPT_COMMAND(ID, NAME, FIELDS)                                                                       \
    case ID: {                                                                                                 \
        auto* p = dynamic_cast<const NAME##Params*>(command);                                                  \
        ASSERT_NE(p, nullptr) << #NAME;                                                                        \
        SCOPED_TRACE(#NAME);                                                                                   \
        ExpectFields(p, variant);                                                                              \
        break;                                                                                                 \
    }
#include "Game/Scripts/ScriptVocabulary.def"
#undef SCRIPT_COMMAND
    default:
        // Reached for an id outside the vocabulary. Without it such a record would pass unchecked.
        ADD_FAILURE() << "unknown id " << command->GetId();
    }
}
#undef F_INT
#undef F_FLOAT
#undef F_BYTE
#undef F_TEXT
#undef F_ARRAY

// Reads the commands of a compiled script file into scripts as the game does; stops at the first
// command that cannot be read (its reason in *error).
std::vector<std::unique_ptr<Script>> ReadScriptsFile(const std::vector<uint8_t>& bytes, std::string* error) {
    std::vector<std::unique_ptr<Script>> scripts;
    // The reader walks the caller's bytes in place, so they must outlive this call's use of it.
    ScriptReader r(bytes.data(), bytes.size());
    int32_t count = 0;
    // The number of scripts has no upper check. A count that is far too large still ends at the
    // data's end, because each turn of the loop must first read another int. A bad count leaves
    // *error as the caller had it; only a failed command can set it.
    if (!r.ReadInt(count) || count < 0) return scripts;
    for (int32_t s = 0; s < count; ++s) {
        int32_t commands = 0;
        if (!r.ReadInt(commands)) return scripts;
        // Every command takes 4 bytes at least: a larger count cannot be whole.
        if (commands < 0 || size_t(commands) > r.Left() / 4) return scripts;
        // Made only after the count has passed the checks above, as the script is sized by it. A
        // damaged count such as 0x7fffffff is thus turned away before anything is allocated for
        // it.
        auto script = std::make_unique<Script>(commands, kStoryScript);
        for (int32_t c = 0; c < commands; ++c) {
            ScriptCommand* command = ReadScriptCommand(r, script.get(), ScriptManager::GetInstance()->creators, error);
            if (!command) {
                // The script that broke off is kept, with the commands read so far, so its count
                // can exceed the number of commands it holds. The reader's position is of no
                // further use, since the next script's start is unknown.
                scripts.push_back(std::move(script));
                return scripts;
            }
            script->AddCommand(command);
        }
        scripts.push_back(std::move(script));
    }
    return scripts;
}

// Error output is merged into the text, so a failing run shows its message wherever the result is
// compared or printed. Callers that need to know of a failure pass status; otherwise the text is
// all they get.
std::string Dump(const std::string& folder, int* status = nullptr) {
    return kztest::runOutput(std::string(kztest::python3()) + " " +
                                 kztest::shellQuote(gametest::sourceDir() + "/tools/script_dump.py") + " " +
                                 kztest::shellQuote(folder) + " 2>&1",
                             status);
}

TEST(ScriptRecords, EveryCommandReadsBackAndDisassemblesToItsSource) {
    // Pins the size of the vocabulary, because the checks below use the number 261 to tell
    // commands and variants apart. Adding a command means changing it there as well.
    ASSERT_EQ(Commands().size(), 261u);
    const std::string source = AllCommandsSource();
    scriptc::CompiledFiles files, again;
    std::string error;
    ASSERT_TRUE(scriptc::Compile(source, "all.txt", files, &error)) << error;
    ASSERT_TRUE(scriptc::Compile(source, "all.txt", again, &error));
    EXPECT_EQ(files, again) << "the same source builds the same bytes";

    std::string text;
    // An exact match is possible only because AllCommandsSource gives every field in record order
    // and uses the compiler's own spelling of numbers, escapes and spaces.
    ASSERT_TRUE(scriptc::Disassemble(files, text, &error)) << error;
    EXPECT_EQ(text, source) << "the disassembly is the source";

    kztest::TempDir dir;
    ASSERT_TRUE(scriptc::WriteFiles(files, dir.path(), &error)) << error;
    int status = -1;
    EXPECT_EQ(Dump(dir.path(), &status), text) << "script_dump.py decodes the same";
    EXPECT_EQ(status, 0);

    // The game's readers: every record holds what the text gave it.
    const std::vector<std::unique_ptr<Script>> scripts = ReadScriptsFile(files.at("allscripts_pyarray.bin"), &error);
    ASSERT_EQ(scripts.size(), 1u) << error;
    ASSERT_EQ(scripts[0]->count, 2 * 261);
    // The script holds the full vocabulary twice, variant 0 first. Command 300 is therefore entry
    // 300 % 261 = 39 of the table with the values of variant 300 / 261 = 1.
    for (int32_t i = 0; i < scripts[0]->count; ++i) {
        const ScriptCommand* command = scripts[0]->GetCommandAt(i);
        EXPECT_EQ(command->GetId(), Commands()[size_t(i % 261)].id);
        EXPECT_STREQ(command->GetName(), Commands()[size_t(i % 261)].name);
        ExpectRecord(command, i / 261);
    }
}

TEST(ScriptRecords, CreatorsDefaultsAndTextRoles) {
    const ScriptCommandCreator* creators = ScriptManager::GetInstance()->creators;
    for (int32_t id : {41, 151, 181, 196, 197}) EXPECT_EQ(creators[id], nullptr) << id;
    int32_t made = 0;
    // Counts the filled entries, so a creator lost from the table, or one registered where none
    // belongs, changes the sum.
    for (int32_t id = 0; id < kScriptCommandIds; ++id) made += creators[id] != nullptr;
    EXPECT_EQ(made, 261);
    uint8_t bytes[8] = {44, 1, 0, 0, 0, 0, 0, 0};
    for (int32_t id : {41, 266, 300, -1}) {
        // Replaces the first four bytes, so the starting 44, 1 is never read. Id 41 lies inside
        // the table but has no creator, while -1 has to be refused before it is used as an index.
        std::memcpy(bytes, &id, 4);
        ScriptReader r(bytes, sizeof bytes);
        std::string error;
        EXPECT_EQ(ReadScriptCommand(r, nullptr, creators, &error), nullptr) << id;
        // A refused command leaves the reader at the start of the record, not behind the id it has
        // looked at.
        EXPECT_EQ(r.Tell(), 0u);
        EXPECT_NE(error.find("unknown command id"), std::string::npos) << error;
    }

    // A fresh command: id 0 until read, every default in place.
    Script script(1, kStoryScript);
    // The creator alone makes the record, with nothing read into it, which is why its id is still
    // 0 while its name is already known. It is never added to the script, so the unique_ptr has to
    // free it.
    std::unique_ptr<ScriptCommand> fresh(creators[kCmdMissionStop](&script));
    EXPECT_EQ(fresh->GetId(), 0);
    EXPECT_EQ(fresh->Update(16), 1);
    EXPECT_STREQ(fresh->GetName(), "MissionStop");
    EXPECT_EQ(fresh->owner, &script);
    EXPECT_STREQ(GetScriptCommandName(265), "Ber");
    EXPECT_EQ(GetScriptCommandName(41), nullptr);

    // An array read twice keeps only the second (the first buffer is released: ASan would see a
    // leak), and texts know the role word they spell.
    ObjectSpawnFromListParams p;
    // Read takes the record from its id on: 146, a text of length 1 ("p"), an array of two ints (1
    // and 2), and a text of length 6 ("Source"). Each int is four bytes, low byte first.
    const uint8_t first[] = {146, 0, 0, 0, 1, 0, 0, 0, 'p', 2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0,
                             6, 0, 0, 0, 'S', 'o', 'u', 'r', 'c', 'e'};
    // The same command with an empty text, an array holding just 9, and another empty text. It is
    // read into the same object, so whatever the first read left behind would show.
    const uint8_t second[] = {146, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0};
    ScriptReader r1(first, sizeof first);
    ASSERT_TRUE(p.Read(r1));
    // A text that spells no role word counts as an object's name, so "p" gets kObjectName.
    EXPECT_EQ(p.place.role, ScriptRoleWord::kObjectName);
    EXPECT_EQ(p.metatypeNumbers.values, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(p.alias.role, ScriptRoleWord::kSource);
    ScriptReader r2(second, sizeof second);
    ASSERT_TRUE(p.Read(r2));
    // A read that appended would give 1, 2, 9.
    EXPECT_EQ(p.metatypeNumbers.values, (std::vector<int32_t>{9}));
    EXPECT_TRUE(p.alias.empty());
    for (const char* word : {"Player", "Null", "Subject", "Source", "Destination", "GuardZone", "Cover", "Target",
                             "Vehicle", "FollowTarget", "FollowTargetVehicle", "FollowTargetTarget", "Teleport"})
        EXPECT_NE(ClassifyScriptRole(word, std::strlen(word)), ScriptRoleWord::kObjectName) << word;
    // Only the exact spelling counts: another case, a plural, a word cut short and the empty text
    // all fall back to kObjectName. "FollowTargetVehicles" also shows that a role word at the
    // start of a longer one is not enough.
    for (const char* word : {"", "player", "Players", "Subjec", "FollowTargetVehicles", "Me"})
        EXPECT_EQ(ClassifyScriptRole(word, std::strlen(word)), ScriptRoleWord::kObjectName) << word;
}

// Feeds the readers single records with one thing wrong, then cut and randomly changed files. The
// single records have a known right answer; for the random ones the test is that the run neither
// crashes nor trips the address sanitizer.
TEST(ScriptRecords, DamagedRecordsFailWithoutReadingOrAllocatingPastTheData) {
    // ObjectSpawnFromList: a text, an array and a text after the id.
    auto record = [](int32_t placeLength, int32_t count, size_t cutTo = SIZE_MAX) {
        // The whole record is 21 bytes: id 0 to 3, text length 4 to 7, the p at 8, array count 9
        // to 12, one value 13 to 16, and the last text's length 17 to 20. The length and count
        // arguments change only the numbers written, not the bytes that follow.
        std::vector<uint8_t> b;
        auto put = [&](int32_t v) {
            // Shifting as unsigned writes negative values as their two's complement bytes, low
            // byte first.
            for (int i = 0; i < 4; ++i) b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
        };
        put(146);
        put(placeLength);
        b.push_back('p');
        put(count);
        put(5);
        put(0);
        // Can only shorten. The default SIZE_MAX is never below the size, so the record stays
        // whole.
        if (cutTo < b.size()) b.resize(cutTo);
        return b;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool whole;
    };
    // A count of 3 needs 12 bytes where only 8 follow. A count of 0x40000000 times 4 is 2 to the
    // 32nd, which wraps to 0 in 32 bits, so a size check done in that width would let it through.
    // The cuts leave 3 bytes of the id, 3 of the 4 count bytes, and everything up to the last
    // text's length.
    const Case cases[] = {
        {"whole", record(1, 1), true},
        {"text length negative", record(-1, 1), false},
        {"text length past the end", record(100, 1), false},
        {"text length huge", record(0x7fffffff, 1), false},
        {"array count negative", record(1, -5), false},
        {"array count past the end", record(1, 3), false},
        {"array count huge", record(1, 0x40000000), false},
        {"cut inside the id", record(1, 1, 3), false},
        {"cut inside the array", record(1, 1, 12), false},
        {"cut before the last text", record(1, 1, 17), false},
    };
    const ScriptCommandCreator* creators = ScriptManager::GetInstance()->creators;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A copy of exactly the record's bytes: ASan sees any read past them.
        std::unique_ptr<uint8_t[]> data(new uint8_t[c.bytes.size()]);
        std::memcpy(data.get(), c.bytes.data(), c.bytes.size());
        ScriptReader r(data.get(), c.bytes.size());
        std::string error;
        std::unique_ptr<ScriptCommand> command(ReadScriptCommand(r, nullptr, creators, &error));
        EXPECT_EQ(command != nullptr, c.whole) << error;
        // A good record is consumed to its last byte, 21 here. A bad one puts the reader back at
        // 0, even if the fault was found only in the last field.
        EXPECT_EQ(r.Tell(), c.whole ? c.bytes.size() : 0u);
    }

    // Every cut of every record of the whole vocabulary fails cleanly; mutated files read what
    // they can and stop.
    scriptc::CompiledFiles files;
    std::string error;
    ASSERT_TRUE(scriptc::Compile(AllCommandsSource(), "all.txt", files, &error)) << error;
    const std::vector<uint8_t>& bytes = files.at("allscripts_pyarray.bin");
    // As 7 and 4 share no factor, the cuts fall on all four positions within an int: 0, 7, 14 and
    // 21 leave remainders 0, 3, 2 and 1. The first cut is the empty file, which yields no scripts.
    for (size_t cut = 0; cut < bytes.size(); cut += 7) {
        std::vector<uint8_t> part(bytes.begin(), bytes.begin() + std::ptrdiff_t(cut));
        // Asks for the spare capacity to be dropped, so that a read past the end leaves the
        // allocation and the address sanitizer can see it.
        part.shrink_to_fit();
        const auto scripts = ReadScriptsFile(part, &error);
        for (const auto& s : scripts) EXPECT_LE(s->count, 2 * 261);
    }
    // The fixed seed gives the same sequence on every run and platform, so a failing round can be
    // repeated.
    std::mt19937 rng(140);
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> mutated = bytes;
        const int flips = 1 + int(rng() % 8);
        for (int k = 0; k < flips; ++k) {
            const size_t at = rng() % mutated.size();
            // About a third of the changes write 0xff, which in the top byte of a length or count
            // makes it negative; the rest are random bytes.
            mutated[at] = uint8_t(rng() % 3 == 0 ? 0xff : rng());
        }
        // Drops up to 63 bytes from the end. This cannot underflow, because 522 commands of at
        // least 4 bytes each make the file over 2000 bytes long.
        mutated.resize(mutated.size() - rng() % 64);
        mutated.shrink_to_fit();
        // The result is ignored on purpose: a changed byte inside a text or a number can leave a
        // perfectly readable file, so neither success nor failure can be expected.
        ReadScriptsFile(mutated, &error);
        scriptc::CompiledFiles damaged{{"allscripts_pyarray.bin", mutated}};
        std::string text;
        scriptc::Disassemble(damaged, text, &error);
    }
}

// Each source has one mistake and must fail with the file name, the line and the reason, first
// through Compile and then once through the command line tool.
TEST(ScriptCompiler, BadSourcesNameTheLineAndWriteNothing) {
    struct Case {
        const char* source;
        const char* error;
    };
    // The line named is the one to be mended: a missing end names the line that opens the script,
    // and an unknown reference names the command that makes it, not the place where the search
    // ended. Sources without a category line belong to the story category, as their messages show.
    const Case cases[] = {
        {"script A\n  Nope x=1\nend\n", "bad.txt:2: unknown command Nope"},
        {"script A\n  VarSet index=1 nope=2\nend\n", "bad.txt:2: VarSet has no field nope"},
        {"script A\n  VarSet index=1 index=2\nend\n", "bad.txt:2: field index is given twice"},
        {"script A\n  VarSet index=x1\nend\n", "bad.txt:2: not a number: x1"},
        {"script A\n  VarSet index=4294967296\nend\n", "bad.txt:2: 4294967296 is out of range"},
        {"script A\n  MissionStop succeeded=256\nend\n", "bad.txt:2: 256 is out of range (0 to 255)"},
        {"script A\n  SystemDebug text=5\nend\n", "bad.txt:2: SystemDebug.text: expected a text in double quotes"},
        {"script A\n  SystemDebug text=\"open\nend\n", "bad.txt:2: the text is not closed"},
        {"script A\n  SystemDebug text=\"\\q\"\nend\n", "bad.txt:2: unknown escape \\q"},
        {"script A\n  SystemDebug text=\"\\x4\"\nend\n", "bad.txt:2: \\x takes two hexadecimal digits"},
        {"script A\n  ScriptPlayRandom scripts=[1, \"a\"]\nend\n", "bad.txt:2: an array holds numbers and script references only"},
        {"script A\n  ScriptPlayRandom scripts=[1 2]\nend\n", "bad.txt:2: expected ',' or ']' in the array"},
        {"script A\n  ScriptPlayRandom scripts=4\nend\n", "bad.txt:2: ScriptPlayRandom.scripts: expected an array"},
        {"script A\n  ScriptPlay script=@Missing\nend\n", "bad.txt:2: no script Missing in category story"},
        {"script A\n  ActorMoveCovered direction=fast\nend\n", "bad.txt:2: not a float: fast"},
        {"script A\nend\nscript A\nend\n", "bad.txt:3: script A is defined twice in category story"},
        {"\n\nscript A\n  VarSet\n", "bad.txt:3: script A has no end"},
        {"VarSet index=1\n", "bad.txt:1: unknown statement VarSet (a command outside a script)"},
        {"end\n", "bad.txt:1: end without a script"},
        {"category people\n", "bad.txt:1: unknown category people"},
        {"startup @Nobody\n", "bad.txt:1: no script Nobody in category story"},
        {"prop \"a\" \"b\"\n", "bad.txt:1: expected a text in double quotes"},
        {"script A extra\nend\n", "bad.txt:1: unexpected text after the statement"},
        {"category ai\nscript B\nend\ncategory story\nscript A\n  ScriptPlay script=@B\nend\n",
         "bad.txt:6: no script B in category story"},
        {"script A\n  MissionStart missionIndex=$Nope\nend\n", "bad.txt:2: no mission Nope"},
        {"mission A chapter=1\nmission A\n", "bad.txt:2: mission A is defined twice"},
        {"mission A nope=1\n", "bad.txt:1: mission has no field nope"},
        {"level reveal=[1]\n", "bad.txt:1: level.reveal: expected texts in double quotes"},
        {"level items1=[\"a\"]\n", "bad.txt:1: an array holds numbers and script references only"},
        {"startlevel level=1\nstartlevel level=2\n", "bad.txt:2: startlevel is given twice"},
        {"startlevel skills=3\n", "bad.txt:1: startlevel.skills: expected an array"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        // Starts with an entry of its own, so that a failed compile which cleared the map or added
        // part of its output would change the size from 1.
        scriptc::CompiledFiles files{{"kept", {1}}};
        std::string error;
        EXPECT_FALSE(scriptc::Compile(c.source, "bad.txt", files, &error));
        // Only the start of the message is compared, so a message may go on after the text given
        // in the table.
        EXPECT_EQ(error.substr(0, std::strlen(c.error)), c.error);
        EXPECT_EQ(files.size(), 1u) << "nothing is given back";
    }

    // The command line: the message, exit status 1, no file written.
    kztest::TempDir dir;
    ASSERT_TRUE(kztest::writeFile(dir.file("bad.txt"), "script A\n  Nope\nend\n"));
    int status = -1;
    const std::string out = kztest::runOutput(kztest::shellQuote(KZ_SCRIPTC) + " " + kztest::shellQuote(dir.file("bad.txt")) +
                                                  " " + kztest::shellQuote(dir.path()) + " 2>&1",
                                              &status);
    EXPECT_NE(out.find("bad.txt:2: unknown command Nope"), std::string::npos) << out;
    EXPECT_NE(status, 0);
    EXPECT_TRUE(kztest::readFile(dir.file("allscripts_pyarray.bin")).empty());
}

// A compile whose files cannot all be written (here a file size limit on the command line, as a
// full disk would) changes none of the folder's files: no cut file, no new file beside old ones.
TEST(ScriptCompiler, AFailedWriteLeavesTheEarlierCompileAsItWas) {
    kztest::TempDir dir;
    // The output goes to its own subfolder, apart from the source files, so the listing further
    // down shows only what the compiler put there.
    const std::string out = dir.path() + "/pack";
    ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
    ASSERT_TRUE(kztest::writeFile(dir.file("old.txt"), "script Old\n  SystemDebug text=\"old\"\nend\nstartup @Old\n"));
    // The new story's script file is far past the limit; its names file and start list are not.
    const std::string big(200000, 'x');
    ASSERT_TRUE(kztest::writeFile(dir.file("new.txt"), "script New\n  SystemDebug text=\"" + big +
                                                           "\"\nend\nscript Other\nend\nstartup @Other\n"));
    // The limit runs in a shell that then becomes the compiler through exec, which keeps the file
    // size limit and the ignored signal. Ignoring XFSZ matters: by default the signal would kill
    // the process at the limit, whereas now the write fails and the compiler can report it. The
    // command is quoted twice, once for each shell that parses it.
    auto compile = [&](const char* source, const char* limit) {
        int status = -1;
        const std::string output = kztest::runOutput(
            std::string("sh -c ") +
                kztest::shellQuote(std::string(limit) + "trap '' XFSZ; exec " + kztest::shellQuote(KZ_SCRIPTC) + " " +
                                   kztest::shellQuote(dir.file(source)) + " " + kztest::shellQuote(out)) +
                " 2>&1",
            &status);
        return std::make_pair(status, output);
    };
    ASSERT_EQ(compile("old.txt", "").first, 0);
    // The folder's contents after the good compile, held in memory as the reference for the failed
    // one.
    scriptc::CompiledFiles before;
    std::string error;
    ASSERT_TRUE(scriptc::ReadFiles(out, before, &error)) << error;

    // The limit is counted in blocks of 512 or 1024 bytes depending on the shell, so it is 32 or
    // 64 KiB. The 200000-byte text is beyond both, and the small files fit under either.
    const auto [status, output] = compile("new.txt", "ulimit -f 64; ");
    EXPECT_NE(status, 0);
    EXPECT_NE(output.find("allscripts_pyarray.bin: cannot be written"), std::string::npos) << output;
    scriptc::CompiledFiles after;
    ASSERT_TRUE(scriptc::ReadFiles(out, after, &error)) << error;
    EXPECT_EQ(after, before);
    std::string text;
    ASSERT_TRUE(scriptc::Disassemble(after, text, &error)) << error;
    EXPECT_NE(text.find("script Old\n"), std::string::npos) << text;
    // Lists hidden names too, so a leftover .part file would be seen even if its name began with a
    // dot.
    const std::string listing = kztest::runOutput("ls -A " + kztest::shellQuote(out));
    EXPECT_EQ(listing.find(".part"), std::string::npos) << listing;

    // Without the limit the new story replaces the old one whole.
    ASSERT_EQ(compile("new.txt", "").first, 0);
    ASSERT_TRUE(scriptc::ReadFiles(out, after, &error)) << error;
    ASSERT_TRUE(scriptc::Disassemble(after, text, &error)) << error;
    EXPECT_NE(text.find("script Other\n"), std::string::npos);
    EXPECT_EQ(text.find("script Old\n"), std::string::npos);
}

// The story's tables: missions by name (a command refers to one by $NAME), levels and the start
// record, in the byte layout the game's readers take; the disassembly and script_dump.py give the
// source back with missions by number.
TEST(ScriptCompiler, TheStorysTablesCompileToTheirFiles) {
    // The command refers to $Second before that mission is defined, so names must be resolved
    // after the whole source is read. The mission fields are given partly and the giver holds a
    // zero byte, to show the defaults and that texts go by length.
    const std::string source =
        "category story\nscript Job\n  MissionStart missionIndex=$Second withIntro=1 showMap=0\nend\n"
        "mission First chapter=1 giver=\"Ann\" number=1\n"
        "mission Second cashReward=500 chapter=2 endText=3 giver=\"B\\x00b\" characterText=4 locationText=5 number=6 "
        "type=4 title=\"Replay\" group=7 reserved=8 respectReward=9 titleText=10 trackingId=11 typeText=12\n"
        "level threshold=0 slots=[0] items1=[1, 2] reveal=[\"kiosk\"]\n"
        "level threshold=100 items3=[3] reveal=[\"a\", \"\"]\n"
        "startlevel level=3 cash=750 revealA=\"x\" revealB=\"yz\" skills=[1, 0, 2, 15]\n";
    scriptc::CompiledFiles files;
    std::string error;
    ASSERT_TRUE(scriptc::Compile(source, "s.txt", files, &error)) << error;
    using B = std::vector<uint8_t>;
    auto ints = [](std::initializer_list<int32_t> values) {
        B b;
        for (int32_t v : values)
            for (int k = 0; k < 4; ++k) b.push_back(uint8_t(uint32_t(v) >> (8 * k)));
        return b;
    };
    // A text is its length as an int and then its bytes, with no ending zero. The empty text is
    // just four zero bytes.
    auto text = [&](const std::string& t) {
        B b = ints({int32_t(t.size())});
        b.insert(b.end(), t.begin(), t.end());
        return b;
    };
    auto cat = [](std::initializer_list<B> parts) {
        B b;
        for (const B& p : parts) b.insert(b.end(), p.begin(), p.end());
        return b;
    };
    // One script with one command: id 124, mission index 1 because Second is the second mission,
    // then withIntro and showMap as single bytes.
    EXPECT_EQ(files.at("allscripts_pyarray.bin"), cat({ints({1, 1, 124, 1}), B{1, 0}}));
    // The count 2, then the missions one after the other, each field in fixed order whatever the
    // order in the source. First has only chapter, giver and number, and the fields it leaves out
    // are written as 0 or as an empty text.
    EXPECT_EQ(files.at("Missions.gmap"),
              cat({ints({2, 0, 1, 0}), text("Ann"), ints({0, 0, 1, 0}), text(""), ints({0, 0, 0, 0, 0, 0}),
                   ints({500, 2, 3}), text(std::string("B\0b", 3)), ints({4, 5, 6, 4}), text("Replay"),
                   ints({7, 8, 9, 10, 11, 12})}));
    // Stored by column, not by level: after the leading 0 come the level count and both
    // thresholds, then slots, items1, items2, items3 and reveal. Each of these tables begins with
    // its row count 2, and each row with its length. So items1 is 2, then 2, 1, 2 for the first
    // level, then 0 for the second.
    EXPECT_EQ(files.at("ReputationLevels.array"),
              cat({ints({0, 2, 0, 100}), ints({2, 1, 0, 0}), ints({2, 2, 1, 2, 0}), ints({2, 0, 0}), ints({2, 0, 1, 3}),
                   ints({2, 1}), text("kiosk"), ints({2}), text("a"), text("")}));
    // Eight zero bytes come first, then level and cash, the two texts, and the skills behind their
    // count of 4.
    EXPECT_EQ(files.at("Level.gmap"), cat({B(8, 0), ints({3, 750}), text("x"), text("yz"), ints({4, 1, 0, 2, 15})}));

    std::string back;
    ASSERT_TRUE(scriptc::Disassemble(files, back, &error)) << error;
    const std::string expected =
        "category story\nscript Job\n  MissionStart missionIndex=1 withIntro=1 showMap=0\nend\n"
        "mission mission0 cashReward=0 chapter=1 endText=0 giver=\"Ann\" characterText=0 locationText=0 number=1 type=0 "
        "title=\"\" group=0 reserved=0 respectReward=0 titleText=0 trackingId=0 typeText=0\n"
        "mission mission1 cashReward=500 chapter=2 endText=3 giver=\"B\\x00b\" characterText=4 locationText=5 number=6 "
        "type=4 title=\"Replay\" group=7 reserved=8 respectReward=9 titleText=10 trackingId=11 typeText=12\n"
        "level threshold=0 slots=[0] items1=[1, 2] items2=[] items3=[] reveal=[\"kiosk\"]\n"
        "level threshold=100 slots=[] items1=[] items2=[] items3=[3] reveal=[\"a\", \"\"]\n"
        "startlevel level=3 cash=750 revealA=\"x\" revealB=\"yz\" skills=[1, 0, 2, 15]\n";
    // The disassembly spells out the fields the source left out and names the missions by their
    // place, since the file holds no mission names.
    EXPECT_EQ(back, expected);
    scriptc::CompiledFiles again;
    ASSERT_TRUE(scriptc::Compile(back, "back.txt", again, &error)) << error;
    // Mission names and omitted fields are gone from the text, yet the bytes agree, so neither
    // carries anything the game's files would miss.
    EXPECT_EQ(again, files) << "the disassembly compiles to the same bytes";
    kztest::TempDir dir;
    ASSERT_TRUE(scriptc::WriteFiles(files, dir.path(), &error)) << error;
    int status = -1;
    EXPECT_EQ(Dump(dir.path(), &status), expected);
    EXPECT_EQ(status, 0);
    // The same story without its start record, compiled into the same folder, leaves no start-level
    // file of the earlier compile behind.
    scriptc::CompiledFiles withoutStart;
    // The start record is the last line of the source, so cutting at its keyword removes it and
    // nothing else.
    ASSERT_TRUE(scriptc::Compile(source.substr(0, source.find("startlevel")), "s.txt", withoutStart, &error)) << error;
    ASSERT_TRUE(scriptc::WriteFiles(withoutStart, dir.path(), &error)) << error;
    EXPECT_NE(access((dir.path() + "/Level.gmap").c_str(), F_OK), 0) << "Level.gmap of the earlier compile is gone";
    EXPECT_EQ(Dump(dir.path(), &status).find("startlevel"), std::string::npos);

    // A table whose row count is not the level count is not one the game reads.
    files["ReputationLevels.array"] = cat({ints({0, 1, 0}), ints({2, 0, 0})});
    // The table claims 1 level but gives its slots 2 rows. Three ints come before the row count,
    // which fills bytes 12 to 15, so the message names offset 16, the position just after it.
    EXPECT_FALSE(scriptc::Disassemble(files, back, &error));
    EXPECT_NE(error.find("ReputationLevels.array: offset 16: the slots table's row count is not the level count"),
              std::string::npos)
        << error;
}

// The random encounters' file: N, the records in source order, then the record of script -1 the
// game's reader expects; a story without encounters has no such file.
TEST(ScriptCompiler, EncountersCompileWithTheirEndingRecord) {
    const std::string source = "category story\nscript Camp\n  StoryWait duration=1\nend\n"
                               "script Chase\n  StoryWait duration=2\nend\n"
                               "encounter civilians=3 parked=1 vehicles=2 spot=40 marker=41 script=@Chase\n"
                               "encounter marker=42 script=@Camp\n";
    scriptc::CompiledFiles files;
    std::string error;
    ASSERT_TRUE(scriptc::Compile(source, "s.txt", files, &error)) << error;
    std::vector<uint8_t> expected;
    // The count is 3, the two encounters plus the ending record. Each record is six ints:
    // civilians, parked, vehicles, spot, marker, script. Chase is script 1 and Camp script 0, and
    // the fields left out of the second encounter are 0.
    for (int32_t v : {3, 3, 1, 2, 40, 41, 1, 0, 0, 0, 0, 42, 0, 0, 0, 0, 0, 0, -1})
        for (int k = 0; k < 4; ++k) expected.push_back(uint8_t(uint32_t(v) >> (8 * k)));
    EXPECT_EQ(files.at("RandomEncounters.gmap"), expected);

    std::string back;
    ASSERT_TRUE(scriptc::Disassemble(files, back, &error)) << error;
    EXPECT_NE(back.find("encounter civilians=3 parked=1 vehicles=2 spot=40 marker=41 script=1\n"
                        "encounter civilians=0 parked=0 vehicles=0 spot=0 marker=42 script=0\n"),
              std::string::npos)
        << back;
    scriptc::CompiledFiles again;
    ASSERT_TRUE(scriptc::Compile(back, "back.txt", again, &error)) << error;
    EXPECT_EQ(again, files);
    kztest::TempDir dir;
    ASSERT_TRUE(scriptc::WriteFiles(files, dir.path(), &error)) << error;
    int status = -1;
    EXPECT_EQ(Dump(dir.path(), &status), back) << "script_dump.py decodes the same";
    EXPECT_EQ(status, 0);

    scriptc::CompiledFiles none;
    ASSERT_TRUE(scriptc::Compile(source.substr(0, source.find("encounter")), "s.txt", none, &error)) << error;
    EXPECT_EQ(none.count("RandomEncounters.gmap"), 0u);
    EXPECT_FALSE(scriptc::Compile(source + "encounter script=-1\n", "s.txt", none, &error));
    EXPECT_NE(error.find("s.txt:10: an encounter needs a script"), std::string::npos) << error;

    // A file without its ending record, or with a -1 record in its midst, is not one the
    // compiler writes.
    for (size_t cut : {size_t(24), size_t(0)}) {
        scriptc::CompiledFiles damaged = files;
        std::vector<uint8_t>& bytes = damaged["RandomEncounters.gmap"];
        if (cut) {
            // Takes off the ending record, which is 24 bytes long, and lowers the count to 2 so
            // that count and length still agree. The missing ending is then the only thing wrong
            // with the file.
            bytes.resize(bytes.size() - cut);
            bytes[0] = 2;
        } else {
            // Overwrites the script of the first record, which lies behind the 4-byte count and
            // five ints, at bytes 24 to 27. Four 0xff bytes make it -1, ahead of the real ending.
            for (int k = 0; k < 4; ++k) bytes[4 + 20 + size_t(k)] = 0xff;
        }
        EXPECT_FALSE(scriptc::Disassemble(damaged, back, &error)) << cut;
    }
}

TEST(ScriptCompiler, ReferencesListsAndPropsCompileToTheirTables) {
    // Covers references in each place they may stand: to a later script, to a quoted name with a
    // space, inside an array beside a plain number, to the script itself, and in the startup and
    // unlocked lists.
    const std::string source =
        "category story\n"
        "script First\n  ScriptPlay script=@\"Second one\"\nend\n"
        "script \"Second one\"\n  ScriptPlayRandom scripts=[@First, 7]\nend\n"
        "category ai\nscript Mine\n  ScriptPlay script=@Mine\nend\n"
        "startup @First\nunlocked @\"Second one\" 0x10\nchapterstart 5\n"
        "interrupt 1 -2\ninterrupt\nprop \"hand\" \"gun.bdae\" \"\"\ndialogsound 3 4\n";
    scriptc::CompiledFiles files;
    std::string error;
    ASSERT_TRUE(scriptc::Compile(source, "s.txt", files, &error)) << error;
    std::string text;
    ASSERT_TRUE(scriptc::Disassemble(files, text, &error)) << error;
    // References come back as numbers counted within their own category, so @Mine is 0 although
    // two story scripts precede it. Story scripts keep their names while the ai script returns as
    // ai0, and 0x10 is printed as 16.
    EXPECT_EQ(text,
              "category story\nscript First\n  ScriptPlay script=1\nend\n"
              "script \"Second one\"\n  ScriptPlayRandom scripts=[0, 7]\nend\n"
              "category ai\nscript ai0\n  ScriptPlay script=0\nend\n"
              "startup 0\nunlocked 1 16\nchapterstart 5\ninterrupt 1 -2\ninterrupt\n"
              "prop \"hand\" \"gun.bdae\" \"\"\ndialogsound 3 4\n");
    // The unlocked file: header, unlocked list, startup list.
    EXPECT_EQ(files.at("UnlockedScripts_pyarray.bin"),
              (std::vector<uint8_t>{0, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 16, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}));
    // The file is written although the source gives nothing for it, as a single zero int.
    EXPECT_EQ(files.at("timelines_pyarray.bin"), (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST(ScriptCompiler, TheGeneratedCitysStoryDecodes) {
    const std::string pack = std::string(KZ_CITY_DATA) + "/_pack";
    int status = -1;
    const std::string text = Dump(pack, &status);
    // Stops here if the tool failed and prints its output, which includes the error text.
    ASSERT_EQ(status, 0) << text;
    scriptc::CompiledFiles files;
    std::string error, ours;
    ASSERT_TRUE(scriptc::ReadFiles(pack, files, &error)) << error;
    ASSERT_TRUE(scriptc::Disassemble(files, ours, &error)) << error;
    // Two separate decoders, the Python tool and the compiler's own, must agree on the whole
    // generated story and not only on the small sources above.
    EXPECT_EQ(text, ours);
    for (const char* expected : {"script StartUp\n", "script Mission1\n", "  MissionStart missionIndex=0",
                                 "script OpenInGameMenu\n", "startup 0\n", "mission mission0 cashReward=500 chapter=1",
                                 "level threshold=100 ", "startlevel level=0 ",
                                 "encounter civilians=2 parked=0 vehicles=1 spot=670 marker=671 script=4\n"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected;
    const std::vector<std::unique_ptr<Script>> scripts = ReadScriptsFile(files.at("allscripts_pyarray.bin"), &error);
    EXPECT_EQ(scripts.size(), 10u) << error;
    // at() throws if fewer scripts were read, so a short list fails the test instead of being read
    // past its end.
    EXPECT_EQ(scripts.at(1)->GetMissionId(), 0);
}

} // namespace
