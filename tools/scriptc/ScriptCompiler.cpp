/*
 * Compiles a text source of scripts and story tables into a set of little-endian binary files held
 * in memory, and turns such files back into source text. Compile has Parse read the text line by
 * line into a Source, lets a Resolver turn names into positions, and appends bytes in the order of
 * the field tables. Disassemble walks the files with a Reader, mostly over the same tables, so a
 * change to a table's fields changes the file format in both directions. Errors travel as a thrown
 * Failure and become false plus a message at those two entry points. WriteFiles and ReadFiles move
 * the set to and from a folder.
 */
#include "ScriptCompiler.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace scriptc {
namespace {

// --- the vocabulary ----------------------------------------------------------------------------

struct Field {
    // The kind fixes the encoding: '4' and 'f' take four bytes, '1' takes one, 's' is a four-byte
    // length and its bytes, 'a' a four-byte count and four bytes per item, 'n' a count and that
    // many texts.
    char kind; // '4' int, 'f' float, '1' byte, 's' text, 'a' array, 'n' array of texts
    const char* name;
};

// Fields are written in the order of this list. The table records below reuse the type with id -1,
// since EmitFields writes no id; only EmitCommand does.
struct Command {
    int32_t id;
    const char* name;
    std::vector<Field> fields;
};

// Expands the shared definition file into a table: SCRIPT_COMMAND(7, Foo, F_INT(a) F_TEXT(b))
// would become {7, "Foo", {{'4', "a"}, {'s', "b"},}}. Parsed commands keep pointers to these
// entries and fields, so callers must use the one static table and not a copy.
const std::vector<Command>& Vocabulary() {
    static const std::vector<Command> commands = {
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
    return commands;
}

// The lookup map is built on the first call and points into the static table. Were two commands to
// share a name, the later one would win. An unknown name gives null, which Parse reports.
const Command* FindCommand(const std::string& name) {
    static const std::map<std::string, const Command*> byName = [] {
        std::map<std::string, const Command*> m;
        for (const Command& c : Vocabulary()) m[c.name] = &c;
        return m;
    }();
    auto at = byName.find(name);
    return at == byName.end() ? nullptr : at->second;
}

// The same lookup by id, for reading compiled files; null for an id that the vocabulary lacks.
const Command* FindCommand(int32_t id) {
    static const std::map<int32_t, const Command*> byId = [] {
        std::map<int32_t, const Command*> m;
        for (const Command& c : Vocabulary()) m[c.id] = &c;
        return m;
    }();
    auto at = byId.find(id);
    return at == byId.end() ? nullptr : at->second;
}

// The position here is the category number used throughout: 0 story, 1 ai, 2 timelines. It indexes
// the file names, the parsed scripts and the resolver's maps, so the arrays must keep one order.
const char* const kCategoryNames[3] = {"story", "ai", "timelines"};
const char* const kScriptFiles[3] = {"allscripts_pyarray.bin", "AIScripts_pyarray.bin", "timelines_pyarray.bin"};
const char* const kNamesFile = "ScriptNames.pyarray";
const char* const kUnlockedFile = "UnlockedScripts_pyarray.bin";
const char* const kChapterFile = "ScriptChapterStartup.array";
// Appended to the scene's name: a scene "docks" gets its triggers in
// "docks.cinematicScripts.gmap".
const char* const kTriggerSuffix = ".cinematicScripts.gmap";
const char* const kInterruptFile = "InterruptConditions.pyarray";
const char* const kPropsFile = "Props.pyarray";
const char* const kDialogSoundsFile = "dialogSounds.array";
const char* const kMissionsFile = "Missions.gmap";
const char* const kReputationFile = "ReputationLevels.array";
const char* const kStartLevelFile = "Level.gmap";
const char* const kEncountersFile = "RandomEncounters.gmap";

// The story's tables are records written like commands: a statement word and named fields, in
// the order the game's readers take them.
const Command kMissionRecord{-1,
                             "mission",
                             {{'4', "cashReward"},
                              {'4', "chapter"},
                              {'4', "endText"},
                              {'s', "giver"},
                              {'4', "characterText"},
                              {'4', "locationText"},
                              {'4', "number"},
                              {'4', "type"},
                              {'s', "title"},
                              {'4', "group"},
                              {'4', "reserved"},
                              {'4', "respectReward"},
                              {'4', "titleText"},
                              {'4', "trackingId"},
                              {'4', "typeText"}}};
// One player level: the respect it starts at and what it grants and unlocks.
const Command kLevelRecord{
    -1, "level", {{'4', "threshold"}, {'a', "slots"}, {'a', "items1"}, {'a', "items2"}, {'a', "items3"}, {'n', "reveal"}}};
// A new game's start: the player's shown level, the start cash, two objects revealed, the skills'
// start points.
const Command kStartLevelRecord{
    -1, "startlevel", {{'4', "level"}, {'4', "cash"}, {'s', "revealA"}, {'s', "revealB"}, {'a', "skills"}}};
// A random encounter: the population it reserves, the metatype indices of its spot (a parent
// marker) and of the markers where it can happen, and its story script.
const Command kEncounterRecord{-1,
                               "encounter",
                               {{'4', "civilians"},
                                {'4', "parked"},
                                {'4', "vehicles"},
                                {'4', "spot"},
                                {'4', "marker"},
                                {'4', "script"}}};
// The encounter file ends with the one record whose script is -1, which its reader expects and
// leaves out of its table.
constexpr int32_t kEncounterEndScript = -1;
// The start-level file's header, which its readers skip.
constexpr size_t kStartLevelHeader = 8;

// --- writing -----------------------------------------------------------------------------------

void PutInt(std::vector<uint8_t>& out, uint32_t v) {
    // Lowest byte first, whatever the host's byte order: 0x01020304 becomes 04 03 02 01. Signed
    // values arrive cast to unsigned, so -1 is written as FF FF FF FF.
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// The length counts bytes and no terminator follows, so a text may itself hold zero bytes.
void PutText(std::vector<uint8_t>& out, const std::string& text) {
    PutInt(out, uint32_t(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

// The inverse of PutInt, without a bounds check: the caller must know that four bytes exist from
// this position.
uint32_t ReadInt32At(const std::vector<uint8_t>& bytes, size_t at) {
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

// A count, then the values: {5, -1} takes twelve bytes, starting with 02 00 00 00. An empty list
// is just a zero count.
void PutList(std::vector<uint8_t>& out, const std::vector<int32_t>& list) {
    PutInt(out, uint32_t(list.size()));
    for (int32_t v : list) PutInt(out, uint32_t(v));
}

// --- parsing -----------------------------------------------------------------------------------

// A value as written: a number, a script or mission reference, a text or an array of them.
struct Value {
    // '@name' gives kReference and '$name' gives kMissionReference. Both stay names until the
    // Resolver runs, so a source may refer to something defined further down.
    enum Kind { kNumber, kReference, kMissionReference, kText, kArray } kind = kNumber;
    std::string token; // the number as written, or the referenced name
    std::string text;
    std::vector<Value> items;
};

// One command or table record as parsed. The values stand in source order and hold just the fields
// that were given; emitting puts them in table order and fills the gaps.
struct SourceCommand {
    int line = 0;
    // Points into the static vocabulary or at one of the static record tables, so it outlives the
    // parsed source.
    const Command* command = nullptr;
    std::vector<std::pair<const Field*, Value>> values;
};

// A story table's record (a mission has its name, for references).
struct SourceRecord {
    std::string name;
    SourceCommand fields;
};

// A script's position in its category's vector is the number that references resolve to, so
// reordering scripts in the source renumbers them.
struct SourceScript {
    int line = 0;
    std::string name;
    std::vector<SourceCommand> commands;
};

// One line of plain values. The line number is kept because the values are checked only after
// parsing, when errors still have to name their line.
struct ListStatement {
    int line = 0;
    std::vector<Value> values;
};

// A cinematic scene's trigger table: frame numbers and the story scripts they start.
struct TriggerStatement {
    int line = 0;
    std::string scene;
    // Parallel lists of equal length: the frame at position i starts the script at position i.
    std::vector<Value> frames, scripts;
};

// Everything read from the source, in source order. That order matters, because scripts, missions
// and interrupt conditions are referred to by position.
struct Source {
    std::vector<SourceScript> scripts[3];
    std::vector<TriggerStatement> cinematics;
    std::vector<ListStatement> startup, unlocked, chapterStart, interrupts, dialogSounds;
    std::vector<std::string> props; // three texts per prop
    std::vector<SourceRecord> missions, levels, startLevels, encounters;
};

// The one exception type thrown here. It does not derive from std::exception, so only a handler
// naming it, as in Compile and Disassemble, turns it into a message.
class Failure {
public:
    Failure(const std::string& source, int line, const std::string& message)
        : text(source + ":" + std::to_string(line) + ": " + message) {}
    // Takes a finished message, for the Reader, which reports a file and byte offset where the
    // source parser reports a line.
    explicit Failure(std::string whole) : text(std::move(whole)) {}
    std::string text;
};

// Signs and dots belong to a word so that a number such as -1.5e+3 is taken in one piece.
// Characters like '=', ',', ']' and '#' end it.
bool IsWordChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == '-' || c == '+';
}

// An unquoted name may not hold '+'. NameText uses the same test to decide when a name needs
// quotes, so the two stay in step.
bool IsNameChar(char c) {
    return IsWordChar(c) && c != '+';
}

// A cursor over a single line. It keeps references to the line and the source name, so both must
// outlive it; in Parse a fresh parser is made for each line.
class LineParser {
public:
    LineParser(const std::string& line, const std::string& source, int number)
        : s_(line), source_(source), line_(number) {}

    [[noreturn]] void Fail(const std::string& message) const { throw Failure(source_, line_, message); }

    void SkipSpace() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\r')) ++pos_;
        // A '#' where a token could start, or right after one, drops the rest of the line. Inside
        // quotes it is ordinary text, because Quoted walks the characters without calling this.
        if (pos_ < s_.size() && s_[pos_] == '#') pos_ = s_.size();
    }
    bool AtEnd() {
        SkipSpace();
        return pos_ >= s_.size();
    }
    char Peek() {
        SkipSpace();
        // The zero character stands for the end of the line and matches none of the characters the
        // callers look for, so their error paths also cover a line that stops too early.
        return pos_ < s_.size() ? s_[pos_] : '\0';
    }
    // Returns an empty text, without moving on, when the next character is no word character; the
    // callers that need a word test for that.
    std::string Word() {
        SkipSpace();
        const size_t from = pos_;
        while (pos_ < s_.size() && IsWordChar(s_[pos_])) ++pos_;
        return s_.substr(from, pos_ - from);
    }
    void Expect(char c, const char* what) {
        if (Peek() != c) Fail(std::string("expected ") + what);
        ++pos_;
    }
    // A name: a word, or a quoted text of any bytes.
    std::string Name() {
        // Quotes allow names that the plain form cannot hold, such as ones with spaces, and even
        // an empty name.
        if (Peek() == '"') return Quoted();
        SkipSpace();
        const size_t from = pos_;
        while (pos_ < s_.size() && IsNameChar(s_[pos_])) ++pos_;
        if (pos_ == from) Fail("expected a name");
        return s_.substr(from, pos_ - from);
    }
    std::string Quoted() {
        Expect('"', "a text in double quotes");
        std::string out;
        for (;;) {
            // A text must close on its own line. The check is repeated after a backslash, so a
            // line ending in one is an error too.
            if (pos_ >= s_.size()) Fail("the text is not closed");
            const char c = s_[pos_++];
            if (c == '"') return out;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= s_.size()) Fail("the text is not closed");
            const char e = s_[pos_++];
            switch (e) {
            case '\\':
            case '"':
                out += e;
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case '0':
                out += '\0';
                break;
            case 'x': {
                // Gives a digit's value, or -1 for a character that is no hexadecimal digit.
                auto hex = [&](char h) -> int {
                    if (h >= '0' && h <= '9') return h - '0';
                    if (h >= 'a' && h <= 'f') return h - 'a' + 10;
                    if (h >= 'A' && h <= 'F') return h - 'A' + 10;
                    return -1;
                };
                // The length is tested first so that both digits exist before they are looked at.
                // With \x4" the second character is the quote, whose value is -1, so it fails.
                if (pos_ + 2 > s_.size() || hex(s_[pos_]) < 0 || hex(s_[pos_ + 1]) < 0)
                    Fail("\\x takes two hexadecimal digits");
                // \x41 gives 4 * 16 + 1 = 65, the letter A. Values up to 255 fit, so a text can
                // carry any byte.
                out += char(hex(s_[pos_]) * 16 + hex(s_[pos_ + 1]));
                pos_ += 2;
                break;
            }
            default:
                Fail(std::string("unknown escape \\") + e);
            }
        }
    }
    // Only the outer shape is decided here. Whether an unquoted word is a valid integer or float
    // depends on the field it goes to, so the Resolver checks it later.
    Value Scalar() {
        Value v;
        const char c = Peek();
        if (c == '"') {
            v.kind = Value::kText;
            v.text = Quoted();
        } else if (c == '@' || c == '$') {
            ++pos_;
            v.kind = c == '@' ? Value::kReference : Value::kMissionReference;
            v.token = Name();
        } else {
            // Word is used here, not Name, so a number may carry a '+'.
            v.token = Word();
            if (v.token.empty()) Fail("expected a value");
        }
        return v;
    }
    // Arrays do not nest: the items come from Scalar, which finds no word at an inner '[' and
    // fails. A trailing comma, as in [1,], fails the same way at the ']'.
    Value Any() {
        if (Peek() != '[') return Scalar();
        ++pos_;
        Value v;
        v.kind = Value::kArray;
        if (Peek() == ']') {
            ++pos_;
            return v;
        }
        for (;;) {
            // Texts are taken here; whether the field holds texts or numbers is checked with it.
            v.items.push_back(Scalar());
            // At the end of the line Peek gives the zero character, which is neither bracket nor
            // comma, so an unclosed array ends in the error below.
            const char next = Peek();
            ++pos_;
            if (next == ']') return v;
            if (next != ',') Fail("expected ',' or ']' in the array");
        }
    }

private:
    // References, not copies: see the lifetime rule of the class.
    const std::string& s_;
    const std::string& source_;
    int line_;
    size_t pos_ = 0;
};

// The fields of a command or a table record: name=value pairs, each field at most once.
void ParseFields(LineParser& p, SourceCommand& cmd) {
    // Fields may come in any order and may be left out; their place in the file is settled by
    // EmitFields.
    while (!p.AtEnd()) {
        const std::string fieldName = p.Word();
        if (fieldName.empty()) p.Fail("expected a field name");
        // The field's address in the table is its identity from here on: the duplicate check below
        // and FindValue compare pointers, not names.
        const Field* field = nullptr;
        for (const Field& f : cmd.command->fields)
            if (fieldName == f.name) field = &f;
        if (!field) p.Fail(std::string(cmd.command->name) + " has no field " + fieldName);
        for (const auto& [f, v] : cmd.values)
            if (f == field) p.Fail("field " + fieldName + " is given twice");
        p.Expect('=', "'=' after the field name");
        cmd.values.emplace_back(field, p.Any());
    }
}

// One pass with two pieces of state: the current category, which holds until the next category
// line, and the open script, which takes each following line as a command until "end". References
// and number ranges are not checked here.
Source Parse(const std::string& text, const std::string& sourceName) {
    Source src;
    // Scripts before the first category line belong to the story.
    int category = 0;
    // Points at the last element of a category's vector. It stays valid because no script is added
    // while one is open: inside a script, statement words are looked up as commands.
    SourceScript* open = nullptr;
    // One map per category, so a story script and an ai script may share a name.
    std::map<std::string, int> seen[3];
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        LineParser p(line, sourceName, number);
        if (p.AtEnd()) continue;
        const std::string word = p.Word();
        if (word.empty()) p.Fail("expected a statement");
        if (open) {
            if (word == "end") {
                // Closing falls through to the check for leftover text after the statement; a
                // command line skips that check because ParseFields has already read to its end.
                open = nullptr;
            } else {
                SourceCommand cmd;
                cmd.line = number;
                cmd.command = FindCommand(word);
                if (!cmd.command) p.Fail("unknown command " + word);
                ParseFields(p, cmd);
                open->commands.push_back(std::move(cmd));
                continue;
            }
        } else if (word == "category") {
            const std::string name = p.Word();
            // -1 marks an unknown name and is not used as an index, since the failure below leaves
            // the function.
            category = -1;
            for (int i = 0; i < 3; ++i)
                if (name == kCategoryNames[i]) category = i;
            if (category < 0) p.Fail("unknown category " + name + " (story, ai or timelines)");
        } else if (word == "script") {
            SourceScript s;
            s.line = number;
            s.name = p.Name();
            if (!seen[category].emplace(s.name, number).second)
                p.Fail("script " + s.name + " is defined twice in category " + kCategoryNames[category]);
            src.scripts[category].push_back(std::move(s));
            open = &src.scripts[category].back();
        } else if (word == "startup" || word == "unlocked" || word == "chapterstart" || word == "interrupt" ||
                   word == "dialogsound") {
            ListStatement list;
            list.line = number;
            // A line may hold any number of values, even none. Repeated lines add up: for
            // interrupt each line is a condition set of its own, while the other lists are later
            // joined into one.
            while (!p.AtEnd()) {
                list.values.push_back(p.Scalar());
                if (list.values.back().kind == Value::kText) p.Fail("a list holds numbers and script references only");
            }
            auto& target = word == "startup"        ? src.startup
                           : word == "unlocked"     ? src.unlocked
                           : word == "chapterstart" ? src.chapterStart
                           : word == "interrupt"    ? src.interrupts
                                                    : src.dialogSounds;
            target.push_back(std::move(list));
        } else if (word == "cinematic") {
            TriggerStatement t;
            t.line = number;
            t.scene = p.Name();
            // The scene names the output file, so a second table for the same scene would land in
            // the same file.
            for (const TriggerStatement& other : src.cinematics)
                if (other.scene == t.scene) p.Fail("cinematic " + t.scene + " is given twice");
            while (!p.AtEnd()) {
                // Values are taken in pairs: "cinematic docks 30 @intro 90 @chase" gives the
                // frames 30 and 90 and the scripts intro and chase.
                t.frames.push_back(p.Scalar());
                if (p.AtEnd()) p.Fail("a trigger frame without its script");
                t.scripts.push_back(p.Scalar());
                if (t.frames.back().kind == Value::kText || t.scripts.back().kind == Value::kText)
                    p.Fail("a trigger is a frame number and a script reference");
            }
            src.cinematics.push_back(std::move(t));
        } else if (word == "prop") {
            // Exactly three texts are taken, empty ones included. Compile relies on this when it
            // divides the list's size by three.
            for (int i = 0; i < 3; ++i) src.props.push_back(p.Quoted());
        } else if (word == "encounter") {
            SourceRecord record;
            record.fields.line = number;
            record.fields.command = &kEncounterRecord;
            ParseFields(p, record.fields);
            src.encounters.push_back(std::move(record));
        } else if (word == "mission" || word == "level" || word == "startlevel") {
            SourceRecord record;
            record.fields.line = number;
            if (word == "mission") {
                // The name exists for '$' references only and is not written to the mission file,
                // which holds just the record's fields.
                record.name = p.Name();
                for (const SourceRecord& m : src.missions)
                    if (m.name == record.name) p.Fail("mission " + record.name + " is defined twice");
                record.fields.command = &kMissionRecord;
            } else {
                record.fields.command = word == "level" ? &kLevelRecord : &kStartLevelRecord;
                // Compile uses only the first start record, so a second is refused here.
                if (word == "startlevel" && !src.startLevels.empty()) p.Fail("startlevel is given twice");
            }
            ParseFields(p, record.fields);
            (word == "mission" ? src.missions : word == "level" ? src.levels : src.startLevels).push_back(std::move(record));
        } else if (word == "end") {
            p.Fail("end without a script");
        } else {
            p.Fail("unknown statement " + word + (FindCommand(word) ? " (a command outside a script)" : ""));
        }
        if (!p.AtEnd()) p.Fail("unexpected text after the statement");
    }
    // Reported at the line that opened the script, since the missing "end" has no line of its own.
    if (open) throw Failure(sourceName, open->line, "script " + open->name + " has no end");
    return src;
}

// --- values ------------------------------------------------------------------------------------

class Resolver {
public:
    // Maps names to their positions. It runs on the complete source, which is what makes forward
    // references work: the first mission is 0, the second 1, and so on, and scripts are counted
    // separately in each category.
    Resolver(const Source& src, const std::string& sourceName) : source_(sourceName) {
        for (int c = 0; c < 3; ++c)
            for (size_t i = 0; i < src.scripts[c].size(); ++i) index_[c][src.scripts[c][i].name] = int32_t(i);
        for (size_t i = 0; i < src.missions.size(); ++i) missions_[src.missions[i].name] = int32_t(i);
    }

    // The result is 64 bits wide so that one range can admit both signed and unsigned 32-bit
    // spellings: with INT32_MIN to UINT32_MAX, -1 and 0xffffffff both pass and, once cast, give
    // the same four bytes. The line serves error messages only.
    int64_t Integer(const Value& v, int category, int line, int64_t low, int64_t high) const {
        // Missions form one list for the whole source, so the category plays no part here, unlike
        // for script references.
        if (v.kind == Value::kMissionReference) {
            auto at = missions_.find(v.token);
            if (at == missions_.end()) throw Failure(source_, line, "no mission " + v.token);
            return at->second;
        }
        if (v.kind == Value::kReference) {
            auto at = index_[category].find(v.token);
            if (at == index_[category].end())
                throw Failure(source_, line, "no script " + v.token + " in category " + kCategoryNames[category]);
            return at->second;
        }
        if (v.kind != Value::kNumber) throw Failure(source_, line, "expected a number");
        const std::string& t = v.token;
        size_t pos = 0;
        bool negative = false;
        // Steps over one sign of either kind and remembers only whether it was a minus.
        if (pos < t.size() && (t[pos] == '-' || t[pos] == '+')) negative = t[pos++] == '-';
        int base = 10;
        // The prefix needs a character after the zero, so a plain 0 stays decimal. For "0x" alone
        // the position reaches the end and the check below rejects it.
        if (t.size() > pos + 1 && t[pos] == '0' && (t[pos + 1] == 'x' || t[pos + 1] == 'X')) {
            base = 16;
            pos += 2;
        }
        if (pos >= t.size()) throw Failure(source_, line, "not a number: " + t);
        uint64_t value = 0;
        for (; pos < t.size(); ++pos) {
            const char c = t[pos];
            int d = -1;
            if (c >= '0' && c <= '9') d = c - '0';
            else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
            else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
            if (d < 0 || d >= base) throw Failure(source_, line, "not a number: " + t);
            value = value * uint64_t(base) + uint64_t(d);
            // Checked after each digit, so the value before a step is at most 2^33 and sixteen
            // times that cannot overflow 64 bits. The limit lies above UINT32_MAX, so it cuts off
            // no number that a caller accepts.
            if (value > (uint64_t(1) << 33)) throw Failure(source_, line, "out of range: " + t);
        }
        const int64_t result = negative ? -int64_t(value) : int64_t(value);
        if (result < low || result > high)
            throw Failure(source_, line, t + " is out of range (" + std::to_string(low) + " to " + std::to_string(high) + ")");
        return result;
    }

    // Returns the float's bit pattern, ready for PutInt, rather than the float.
    uint32_t Float(const Value& v, int line) const {
        if (v.kind != Value::kNumber) throw Failure(source_, line, "expected a number");
        const std::string& t = v.token;
        // A hexadecimal word gives the raw bits: 0x3f800000 is 1.0. FloatText writes this form for
        // values that decimal text would not bring back exactly, such as NaNs.
        if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X'))
            return uint32_t(Integer(v, 0, line, 0, 0xffffffffll));
        // strtof sets errno on a range error but does not clear it on success, so an old value has
        // to go first.
        errno = 0;
        char* end = nullptr;
        const float f = std::strtof(t.c_str(), &end);
        // The whole word must be used up: "1.5x" stops at the x and is refused, as is a word with
        // no number in it.
        if (end == t.c_str() || *end != '\0' || errno == ERANGE) throw Failure(source_, line, "not a float: " + t);
        uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        return bits;
    }

    // Joins all statements of one kind into a single list, in source order, resolving '@' names
    // among the story scripts. "startup 1" followed by "startup 2 3" gives 1, 2, 3.
    std::vector<int32_t> Story(const std::vector<ListStatement>& lists) const {
        std::vector<int32_t> out;
        for (const ListStatement& l : lists)
            for (const Value& v : l.values) out.push_back(int32_t(Integer(v, 0, l.line, INT32_MIN, UINT32_MAX)));
        return out;
    }

private:
    std::string source_;
    std::map<std::string, int32_t> index_[3];
    std::map<std::string, int32_t> missions_;
};

// One field's value (null: left out, 0 or empty).
void EmitField(const Field& f, const Value* v, const SourceCommand& cmd, int category, const Resolver& r,
               const std::string& sourceName, std::vector<uint8_t>& out) {
    // Prefix for messages, such as "mission.giver: ", so an error names the field as well as the
    // line.
    const std::string where = std::string(cmd.command->name) + "." + f.name + ": ";
    switch (f.kind) {
    case '4':
        // The wide range lets a field be written signed or unsigned. Left out, it still takes its
        // four bytes, because the format has no marker for missing fields.
        PutInt(out, v ? uint32_t(r.Integer(*v, category, cmd.line, INT32_MIN, UINT32_MAX)) : 0);
        break;
    case 'f':
        PutInt(out, v ? r.Float(*v, cmd.line) : 0);
        break;
    case '1':
        // A byte allows no negative spelling, so the range is 0 to 255.
        out.push_back(v ? uint8_t(r.Integer(*v, category, cmd.line, 0, 255)) : 0);
        break;
    case 's':
        if (v && v->kind != Value::kText) throw Failure(sourceName, cmd.line, where + "expected a text in double quotes");
        // Left out and "" look alike in the file: a zero length and no bytes.
        PutText(out, v ? v->text : std::string());
        break;
    case 'a': {
        if (v && v->kind != Value::kArray) throw Failure(sourceName, cmd.line, where + "expected an array [ ... ]");
        std::vector<int32_t> list;
        if (v)
            for (const Value& item : v->items) {
                if (item.kind == Value::kText)
                    throw Failure(sourceName, cmd.line, "an array holds numbers and script references only");
                list.push_back(int32_t(r.Integer(item, category, cmd.line, INT32_MIN, UINT32_MAX)));
            }
        PutList(out, list);
        break;
    }
    case 'n':
        if (v && v->kind != Value::kArray) throw Failure(sourceName, cmd.line, where + "expected an array [ ... ]");
        // The count comes first and each text then carries its own length, so the rows of this
        // kind vary in size.
        PutInt(out, v ? uint32_t(v->items.size()) : 0);
        if (v)
            for (const Value& item : v->items) {
                if (item.kind != Value::kText) throw Failure(sourceName, cmd.line, where + "expected texts in double quotes");
                PutText(out, item.text);
            }
        break;
    }
}

// Works by address, so the field must come from the very table the command was parsed with. Null
// tells EmitField to write the default.
const Value* FindValue(const SourceCommand& cmd, const Field& f) {
    for (const auto& [field, value] : cmd.values)
        if (field == &f) return &value;
    return nullptr;
}

// The fields in their order.
void EmitFields(const SourceCommand& cmd, int category, const Resolver& r, const std::string& sourceName,
                std::vector<uint8_t>& out) {
    // All fields of the table are written, given or not. A mission with only cashReward=50 still
    // takes 60 bytes: 32 00 00 00, then 56 zero bytes for twelve numbers and two empty texts.
    for (const Field& f : cmd.command->fields) EmitField(f, FindValue(cmd, f), cmd, category, r, sourceName, out);
}

// A condition wait names one of the source's interrupt conditions: the game would find nothing
// to test under any other number.
void CheckConditionSet(const SourceCommand& cmd, const Resolver& r, size_t conditionSets, const std::string& sourceName) {
    // Other commands pass unchecked; the test is by name, not by id.
    if (std::string(cmd.command->name) != "StoryWaitCondition") return;
    for (const Field& f : cmd.command->fields) {
        if (std::string(f.name) != "conditionSet") continue;
        const Value* v = FindValue(cmd, f);
        // Narrowed to 32 bits before the test, so 4294967295 counts as -1 and is refused. A
        // left-out field means set 0, which still needs at least one interrupt line in the source.
        const int64_t set = v ? int64_t(int32_t(r.Integer(*v, 0, cmd.line, INT32_MIN, UINT32_MAX))) : 0;
        if (set < 0 || uint64_t(set) >= conditionSets)
            throw Failure(sourceName, cmd.line,
                          "StoryWaitCondition.conditionSet: " + std::to_string(set) + " names no interrupt condition (" +
                              std::to_string(conditionSets) + " defined)");
    }
}

void EmitCommand(const SourceCommand& cmd, int category, const Resolver& r, const std::string& sourceName,
                 std::vector<uint8_t>& out) {
    // No length is written with a command, so a reader can find the next one only by knowing this
    // command's fields.
    PutInt(out, uint32_t(cmd.command->id));
    EmitFields(cmd, category, r, sourceName, out);
}

// The reputation file: an unused number, the level count, the thresholds, then per table a row
// count (the level count) and a row per level, each a count and its values.
std::vector<uint8_t> ReputationFile(const std::vector<SourceRecord>& levels, const Resolver& r, const std::string& sourceName) {
    // The table is stored by column, not by level. Two levels give 0, 2, both thresholds, then 2
    // and both slots rows, then 2 and both items1 rows, and so on to reveal.
    std::vector<uint8_t> out;
    PutInt(out, 0);
    PutInt(out, uint32_t(levels.size()));
    bool first = true;
    for (const Field& f : kLevelRecord.fields) {
        // The threshold column has no row count of its own, as the level count written just above
        // serves for it.
        if (!first) PutInt(out, uint32_t(levels.size()));
        first = false;
        for (const SourceRecord& level : levels) EmitField(f, FindValue(level.fields, f), level.fields, 0, r, sourceName, out);
    }
    return out;
}

// --- reading compiled files ----------------------------------------------------------------------

class Reader {
public:
    Reader(const std::vector<uint8_t>& bytes, const std::string& file) : b_(bytes), file_(file) {}

    [[noreturn]] void Fail(const std::string& message) const {
        // The offset is where the cursor stands, which for a bad count or an unknown command id is
        // just after the value that was read.
        throw Failure(file_ + ": offset " + std::to_string(pos_) + ": " + message);
    }
    int32_t Int() {
        // The cursor does not pass the end of the bytes, so the subtraction cannot wrap below
        // zero.
        if (b_.size() - pos_ < 4) Fail("the file ends inside a 4-byte value");
        uint32_t v = uint32_t(b_[pos_]) | uint32_t(b_[pos_ + 1]) << 8 | uint32_t(b_[pos_ + 2]) << 16 |
                     uint32_t(b_[pos_ + 3]) << 24;
        pos_ += 4;
        return int32_t(v);
    }
    uint8_t Byte() {
        if (pos_ >= b_.size()) Fail("the file ends inside a byte");
        return b_[pos_++];
    }
    // A count of items of at least `itemSize` bytes each that must fit the bytes left.
    int32_t Count(size_t itemSize) {
        // Bounds a count before anything is looped over or allocated. With 12 bytes left and items
        // of at least 4, a count of 3 passes and 4 fails. Dividing the bytes left, instead of
        // multiplying the count, cannot overflow.
        const int32_t n = Int();
        if (n < 0) Fail("negative count " + std::to_string(n));
        if (itemSize && size_t(n) > (b_.size() - pos_) / itemSize) Fail("count " + std::to_string(n) + " past the end");
        return n;
    }
    std::string Text() {
        // Count has already made sure that this many bytes are left, so the copy needs no further
        // check.
        const int32_t n = Count(1);
        std::string t(reinterpret_cast<const char*>(b_.data() + pos_), size_t(n));
        pos_ += size_t(n);
        return t;
    }
    std::vector<int32_t> List() {
        const int32_t n = Count(4);
        std::vector<int32_t> out;
        for (int32_t i = 0; i < n; ++i) out.push_back(Int());
        return out;
    }
    // The disassemblers call this last: leftover bytes mean that the file was not laid out as they
    // assumed.
    bool AtEnd() const { return pos_ >= b_.size(); }

private:
    // A reference: the file's bytes must outlive the Reader.
    const std::vector<uint8_t>& b_;
    std::string file_;
    size_t pos_ = 0;
};

std::string QuoteText(const std::string& text) {
    std::string out = "\"";
    // Unsigned, so that a byte such as 0xe9 prints as \xe9 and is not sign-extended to more
    // digits. Bytes outside printable ASCII, line breaks included, are escaped, which keeps the
    // text on one line and lets Quoted give back the same bytes.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c >= 0x20 && c < 0x7f) {
            out += char(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        }
    }
    return out + "\"";
}

std::string NameText(const std::string& name) {
    // An empty name has to be quoted, because the parser refuses an empty plain one.
    bool word = !name.empty();
    for (char c : name) word = word && IsNameChar(c);
    return word ? name : QuoteText(name);
}

// Picks a spelling that gives back the same bits when compiled. Nine significant digits are enough
// to tell floats apart: 0.1f prints as 0.100000001. The result is still read back and compared
// before it is used.
std::string FloatText(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    if (!std::isnan(f)) {
        char buf[48];
        std::snprintf(buf, sizeof buf, "%.9g", double(f));
        const float back = std::strtof(buf, nullptr);
        uint32_t backBits;
        std::memcpy(&backBits, &back, sizeof backBits);
        // A word the parser takes whole: "inf" and "-inf" are words too.
        if (backBits == bits) return buf;
    }
    char buf[16];
    // The raw bits, in the form that Resolver::Float takes as a pattern and not as a number.
    std::snprintf(buf, sizeof buf, "0x%08x", bits);
    return buf;
}

std::string ArrayText(const std::vector<int32_t>& list) {
    std::string text = "[";
    for (size_t k = 0; k < list.size(); ++k) text += (k ? ", " : "") + std::to_string(list[k]);
    return text + "]";
}

// An empty list gives the keyword alone, which Parse accepts as a statement without values.
std::string ListText(const char* keyword, const std::vector<int32_t>& list) {
    std::string out = keyword;
    for (int32_t v : list) out += " " + std::to_string(v);
    return out + "\n";
}

void DisassembleCategory(int category, const std::vector<uint8_t>& bytes, const std::string& file,
                         const std::vector<std::string>& names, std::string& text) {
    Reader r(bytes, file);
    // A script takes at least its own four-byte command count, hence the item size.
    const int32_t scripts = r.Count(4);
    // An empty category leaves no line in the text; compiling that text writes the zero count
    // again.
    if (scripts == 0) return;
    text += std::string("category ") + kCategoryNames[category] + "\n";
    for (int32_t i = 0; i < scripts; ++i) {
        std::string name;
        // Only story scripts have names in the compiled files. The others are numbered by
        // position, as in "ai0" or "timeline2", and so is a story script whose name is missing or
        // empty.
        if (category == 0 && size_t(i) < names.size() && !names[size_t(i)].empty()) name = names[size_t(i)];
        else name = std::string(category == 0 ? "story" : category == 1 ? "ai" : "timeline") + std::to_string(i);
        text += "script " + NameText(name) + "\n";
        const int32_t commands = r.Count(4);
        for (int32_t c = 0; c < commands; ++c) {
            const int32_t id = r.Int();
            const Command* command = FindCommand(id);
            // Reading cannot go on past an unknown id, as its fields, and so the start of the next
            // command, are not known.
            if (!command) r.Fail("unknown command id " + std::to_string(id));
            text += std::string("  ") + command->name;
            // All fields are printed, zeros included. A script reference comes out as its number,
            // which still fits because the scripts keep their order.
            for (const Field& f : command->fields) {
                text += std::string(" ") + f.name + "=";
                // There is no case for 'n', since the vocabulary's macros do not produce that
                // kind; it occurs only in the level record.
                switch (f.kind) {
                case '4':
                    text += std::to_string(r.Int());
                    break;
                case 'f':
                    text += FloatText(uint32_t(r.Int()));
                    break;
                case '1':
                    text += std::to_string(r.Byte());
                    break;
                case 's':
                    text += QuoteText(r.Text());
                    break;
                case 'a':
                    text += ArrayText(r.List());
                    break;
                }
            }
            text += "\n";
        }
        text += "end\n";
    }
    if (!r.AtEnd()) r.Fail("bytes after the last script");
}

void DisassembleMissions(const std::vector<uint8_t>& bytes, std::string& text) {
    Reader r(bytes, kMissionsFile);
    // A record is at least its thirteen numbers and two text lengths.
    const int32_t n = r.Count(60);
    for (int32_t i = 0; i < n; ++i) {
        // The file holds no mission names, so they are made from the position: mission0, mission1
        // and so on.
        text += "mission mission" + std::to_string(i);
        for (const Field& f : kMissionRecord.fields)
            text += std::string(" ") + f.name + "=" + (f.kind == 's' ? QuoteText(r.Text()) : std::to_string(r.Int()));
        text += "\n";
    }
    if (!r.AtEnd()) r.Fail("bytes after the last mission");
}

// Undoes the column order of ReputationFile: one text line per level is kept open, and each table
// adds its field to all of them before the next table is read.
void DisassembleReputation(const std::vector<uint8_t>& bytes, std::string& text) {
    Reader r(bytes, kReputationFile);
    // The unused number is dropped; the compiler writes 0 in its place.
    r.Int();
    const int32_t n = r.Count(4);
    std::vector<std::string> lines(static_cast<size_t>(n));
    for (std::string& line : lines) line = "level threshold=" + std::to_string(r.Int());
    // Starts at 1 because the threshold, field 0, was read above without a row count.
    for (size_t f = 1; f < kLevelRecord.fields.size(); ++f) {
        const Field& field = kLevelRecord.fields[f];
        if (r.Int() != n) r.Fail(std::string("the ") + field.name + " table's row count is not the level count");
        for (std::string& line : lines) {
            line += std::string(" ") + field.name + "=";
            if (field.kind == 'a') {
                line += ArrayText(r.List());
                continue;
            }
            // The remaining kind is the list of texts. Each text has at least its four-byte
            // length, hence the item size.
            const int32_t names = r.Count(4);
            line += "[";
            for (int32_t k = 0; k < names; ++k) line += (k ? ", " : "") + QuoteText(r.Text());
            line += "]";
        }
    }
    if (!r.AtEnd()) r.Fail("bytes after the last level");
    for (const std::string& line : lines) text += line + "\n";
}

// Every record but the ending -1 one, which the compiler writes again.
void DisassembleEncounters(const std::vector<uint8_t>& bytes, std::string& text) {
    Reader r(bytes, kEncountersFile);
    // A record is six four-byte numbers, 24 bytes. The count includes the ending record, so a file
    // with two encounters says 3.
    const int32_t n = r.Count(24);
    for (int32_t i = 0; i < n; ++i) {
        int32_t values[6];
        for (int32_t& v : values) v = r.Int();
        const bool last = i == n - 1;
        if (values[5] == kEncounterEndScript) {
            // The ending record must be last and otherwise zero, just as the compiler writes it;
            // script -1 in any other record is an error.
            if (last && values[0] == 0 && values[1] == 0 && values[2] == 0 && values[3] == 0 && values[4] == 0) break;
            r.Fail("an encounter record with script -1 before the end");
        }
        // Reaching the last record with a real script means that the end marker is absent.
        if (last) r.Fail("no ending record with script -1");
        text += "encounter";
        for (size_t f = 0; f < kEncounterRecord.fields.size(); ++f)
            text += std::string(" ") + kEncounterRecord.fields[f].name + "=" + std::to_string(values[f]);
        text += "\n";
    }
    if (!r.AtEnd()) r.Fail("bytes after the last encounter");
}

void DisassembleStartLevel(const std::vector<uint8_t>& bytes, std::string& text) {
    Reader r(bytes, kStartLevelFile);
    // Skipped without a look, so the header's contents do not reach the text; Compile writes eight
    // zero bytes there.
    for (size_t k = 0; k < kStartLevelHeader; ++k) r.Byte();
    // The field names and their order are spelled out by hand here and must follow
    // kStartLevelRecord when that changes.
    text += "startlevel level=" + std::to_string(r.Int());
    text += " cash=" + std::to_string(r.Int());
    text += " revealA=" + QuoteText(r.Text());
    text += " revealB=" + QuoteText(r.Text());
    text += " skills=" + ArrayText(r.List()) + "\n";
    if (!r.AtEnd()) r.Fail("bytes after the start record");
}

} // namespace

const std::vector<std::string>& OutputFileNames() {
    // The files with fixed names. A cinematic's trigger file is named after its scene, so it
    // cannot be listed here.
    static const std::vector<std::string> names = {kScriptFiles[0], kScriptFiles[1], kScriptFiles[2], kNamesFile,
                                                   kUnlockedFile,   kChapterFile,    kInterruptFile,  kPropsFile,
                                                   kDialogSoundsFile, kMissionsFile, kReputationFile, kStartLevelFile,
                                                   kEncountersFile};
    return names;
}

// The files are gathered in a local set and handed over only at the end, so a failed compile
// leaves the caller's set untouched. The error pointer may be null.
bool Compile(const std::string& text, const std::string& sourceName, CompiledFiles& out, std::string* error) {
    try {
        const Source src = Parse(text, sourceName);
        const Resolver r(src, sourceName);
        CompiledFiles files;
        for (int c = 0; c < 3; ++c) {
            // The entry is made even for a category without scripts, which gives a file holding
            // just a zero count.
            std::vector<uint8_t>& bytes = files[kScriptFiles[c]];
            PutInt(bytes, uint32_t(src.scripts[c].size()));
            for (const SourceScript& s : src.scripts[c]) {
                PutInt(bytes, uint32_t(s.commands.size()));
                for (const SourceCommand& cmd : s.commands) {
                    // Runs before the command is written and needs the total of interrupt lines,
                    // which is why it cannot be done while parsing.
                    CheckConditionSet(cmd, r, src.interrupts.size(), sourceName);
                    EmitCommand(cmd, c, r, sourceName, bytes);
                }
            }
        }
        std::vector<uint8_t>& names = files[kNamesFile];
        PutInt(names, uint32_t(src.scripts[0].size()));
        // Same order as the story file, so a name's position is its script's number.
        for (const SourceScript& s : src.scripts[0]) PutText(names, s.name);

        std::vector<uint8_t>& unlocked = files[kUnlockedFile];
        // Layout: an unused number, the unlocked scripts, then the startup scripts. Disassemble
        // reads the two lists in this same order.
        PutInt(unlocked, 0);
        PutList(unlocked, r.Story(src.unlocked));
        PutList(unlocked, r.Story(src.startup));
        PutList(files[kChapterFile], r.Story(src.chapterStart));

        std::vector<uint8_t>& interrupts = files[kInterruptFile];
        PutInt(interrupts, uint32_t(src.interrupts.size()));
        // A list of lists: the count, then each line with its own count. A line's position is the
        // number that a conditionSet field names.
        for (const ListStatement& l : src.interrupts) {
            std::vector<int32_t> values;
            for (const Value& v : l.values) {
                if (v.kind == Value::kReference) throw Failure(sourceName, l.line, "an interrupt condition holds numbers only");
                values.push_back(int32_t(r.Integer(v, 0, l.line, INT32_MIN, UINT32_MAX)));
            }
            PutList(interrupts, values);
        }
        std::vector<uint8_t>& props = files[kPropsFile];
        PutInt(props, uint32_t(src.props.size() / 3));
        for (const std::string& t : src.props) PutText(props, t);
        PutList(files[kDialogSoundsFile], r.Story(src.dialogSounds));

        // One trigger file per cinematic scene: its frames, then the story scripts they start.
        for (const TriggerStatement& t : src.cinematics) {
            std::vector<int32_t> frames, scripts;
            // A frame must be at least 1 when given as a number, while the scripts below take the
            // full 32-bit range.
            for (const Value& v : t.frames) frames.push_back(int32_t(r.Integer(v, 0, t.line, 1, INT32_MAX)));
            for (const Value& v : t.scripts) scripts.push_back(int32_t(r.Integer(v, 0, t.line, INT32_MIN, UINT32_MAX)));
            std::vector<uint8_t>& bytes = files[t.scene + kTriggerSuffix];
            PutList(bytes, frames);
            PutList(bytes, scripts);
        }

        std::vector<uint8_t>& missions = files[kMissionsFile];
        PutInt(missions, uint32_t(src.missions.size()));
        for (const SourceRecord& m : src.missions) EmitFields(m.fields, 0, r, sourceName, missions);
        // Written even without levels: then it is seven zero numbers, 28 bytes, namely the unused
        // number, the level count and five row counts.
        files[kReputationFile] = ReputationFile(src.levels, r, sourceName);
        // Only a story that says how a new game starts has a start-level file.
        if (!src.startLevels.empty()) {
            std::vector<uint8_t>& start = files[kStartLevelFile];
            start.assign(kStartLevelHeader, 0);
            EmitFields(src.startLevels.front().fields, 0, r, sourceName, start);
        }
        // Only a story with encounters has an encounter file.
        if (!src.encounters.empty()) {
            std::vector<uint8_t>& encounters = files[kEncountersFile];
            // One more than the source has, for the ending record added below.
            PutInt(encounters, uint32_t(src.encounters.size() + 1));
            for (const SourceRecord& e : src.encounters) {
                const size_t at = encounters.size();
                EmitFields(e.fields, 0, r, sourceName, encounters);
                // The script is the sixth field, after five four-byte numbers: 5 * 4 = 20 bytes
                // into the record. The written value is tested, so -1 and 0xffffffff are both
                // caught.
                if (int32_t(ReadInt32At(encounters, at + 20)) == kEncounterEndScript)
                    throw Failure(sourceName, e.fields.line, "an encounter needs a script (-1 ends the table)");
            }
            for (int k = 0; k < 5; ++k) PutInt(encounters, 0);
            PutInt(encounters, uint32_t(kEncounterEndScript));
        }
        out = std::move(files);
        return true;
    } catch (const Failure& f) {
        if (error) *error = f.text;
        return false;
    }
}

bool WriteFiles(const CompiledFiles& files, const std::string& folder, std::string* error) {
    // Every file is written beside its final name first, and the new files take their names only
    // once all of them are whole: a write that fails (a full disk, a size limit) leaves the earlier
    // compile's files as they were, never a cut file or half a new story among them.
    constexpr const char* kPartSuffix = ".part";
    // Filled in the order in which the set is walked. The renaming loop walks the same unchanged
    // set, so position i here belongs to its i-th file.
    std::vector<std::string> parts;
    auto discard = [&parts] {
        for (const std::string& part : parts) std::remove(part.c_str());
    };
    for (const auto& [name, bytes] : files) {
        const std::string part = folder + "/" + name + kPartSuffix;
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        // Only files that were really opened are noted for removal. For one that was not, the
        // write below fails as well, and the single check after the close reports both cases.
        if (out.is_open()) parts.push_back(part);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        // Flushed and closed before the stream is tested, because a full disk may show only when
        // the buffered bytes go out.
        out.flush();
        out.close();
        if (!out) {
            discard();
            if (error) *error = folder + "/" + name + ": cannot be written";
            return false;
        }
    }
    size_t renamed = 0;
    for (const auto& [name, bytes] : files) {
        const std::string path = folder + "/" + name;
        if (std::rename(parts[renamed].c_str(), path.c_str()) != 0) {
            // Saved at once, since the removals below may change errno before the message is made.
            const int err = errno;
            // Starts with the part whose rename failed; the ones before it already bear their
            // final names.
            for (size_t i = renamed; i < parts.size(); ++i) std::remove(parts[i].c_str());
            if (error) *error = path + ": cannot be written (" + std::strerror(err) + ")";
            return false;
        }
        ++renamed;
    }
    // A file of an earlier compile that this story no longer has (a start-level file once the
    // source drops its startlevel) would otherwise be read with the new files.
    for (const std::string& name : OutputFileNames()) {
        if (files.count(name)) continue;
        const std::string path = folder + "/" + name;
        // A file that was not there to begin with is no error; any other reason is reported.
        if (std::remove(path.c_str()) != 0 && errno != ENOENT) {
            if (error) *error = path + ": cannot be removed (" + std::strerror(errno) + ")";
            return false;
        }
    }
    return true;
}

bool ReadFiles(const std::string& folder, CompiledFiles& files, std::string* error) {
    for (const std::string& name : OutputFileNames()) {
        const std::string path = folder + "/" + name;
        std::ifstream in(path, std::ios::binary);
        // A file that cannot be opened is skipped without an error, because some, such as the
        // start-level file, exist only for certain stories.
        if (!in) continue;
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad()) {
            if (error) *error = path + ": cannot be read";
            return false;
        }
        files[name] = std::move(bytes);
    }
    return true;
}

// The inverse of Compile for the files it is given; one absent from the set is passed over. The
// text is handed over only when all of them could be read, and on failure the caller's stays as it
// was.
bool Disassemble(const CompiledFiles& files, std::string& text, std::string* error) {
    try {
        std::string out;
        // Read before the scripts, because DisassembleCategory needs them for the story's script
        // lines. Without the names file the list stays empty and numbered names are used.
        std::vector<std::string> names;
        if (auto at = files.find(kNamesFile); at != files.end()) {
            Reader r(at->second, kNamesFile);
            const int32_t n = r.Count(4);
            for (int32_t i = 0; i < n; ++i) names.push_back(r.Text());
        }
        for (int c = 0; c < 3; ++c)
            if (auto at = files.find(kScriptFiles[c]); at != files.end())
                DisassembleCategory(c, at->second, kScriptFiles[c], names, out);
        if (auto at = files.find(kUnlockedFile); at != files.end()) {
            Reader r(at->second, kUnlockedFile);
            r.Int();
            const std::vector<int32_t> unlocked = r.List();
            const std::vector<int32_t> startup = r.List();
            // Empty lists are left out of the text, as a missing statement compiles to an empty
            // list again.
            if (!startup.empty()) out += ListText("startup", startup);
            if (!unlocked.empty()) out += ListText("unlocked", unlocked);
        }
        if (auto at = files.find(kChapterFile); at != files.end()) {
            Reader r(at->second, kChapterFile);
            const std::vector<int32_t> list = r.List();
            if (!list.empty()) out += ListText("chapterstart", list);
        }
        if (auto at = files.find(kInterruptFile); at != files.end()) {
            Reader r(at->second, kInterruptFile);
            const int32_t n = r.Count(4);
            // Empty conditions are printed too: dropping one would shift the numbers of those
            // after it.
            for (int32_t i = 0; i < n; ++i) out += ListText("interrupt", r.List());
        }
        if (auto at = files.find(kPropsFile); at != files.end()) {
            Reader r(at->second, kPropsFile);
            // Three texts of at least a four-byte length each make 12 bytes the smallest prop.
            const int32_t n = r.Count(12);
            for (int32_t i = 0; i < n; ++i) {
                out += "prop";
                for (int k = 0; k < 3; ++k) out += " " + QuoteText(r.Text());
                out += "\n";
            }
        }
        if (auto at = files.find(kDialogSoundsFile); at != files.end()) {
            Reader r(at->second, kDialogSoundsFile);
            const std::vector<int32_t> list = r.List();
            if (!list.empty()) out += ListText("dialogsound", list);
        }
        if (auto at = files.find(kMissionsFile); at != files.end()) DisassembleMissions(at->second, out);
        if (auto at = files.find(kReputationFile); at != files.end()) DisassembleReputation(at->second, out);
        if (auto at = files.find(kStartLevelFile); at != files.end()) DisassembleStartLevel(at->second, out);
        if (auto at = files.find(kEncountersFile); at != files.end()) DisassembleEncounters(at->second, out);
        text = std::move(out);
        return true;
    } catch (const Failure& f) {
        if (error) *error = f.text;
        return false;
    }
}

} // namespace scriptc
