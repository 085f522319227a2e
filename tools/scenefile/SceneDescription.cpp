/*
 * Turns the text language into calls on a CSceneFileWriter, one line at a time. A line is split
 * into tokens, and the first token picks the statement. Statements outside a record go straight to
 * the writer, while those between record and end collect in local buffers that end hands over
 * together. A place may name a record that comes later, but a region has to be declared before it
 * is used. Reading stops at the first bad line, and whatever earlier lines added stays in the
 * writer.
 */
#include "SceneDescription.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

namespace scenefile {

namespace {

// Quoted tells a text from a bare word of the same spelling, so u8 12 is accepted and u8 "12" is
// refused.
struct SToken {
    std::string Text;
    bool Quoted = false;
};

// Splits a line into bare words and unescaped texts. A blank or comment-only line succeeds with no
// tokens; on failure the reason is in problem and tokens may hold the part already read.
bool tokenize(const std::string& line, std::vector<SToken>& tokens, std::string& problem) {
    size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == '#') {
            break;
        } else if (c == '"') {
            SToken t{"", true};
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char d = line[i++];
                if (d == '"') {
                    closed = true;
                    break;
                }
                // The character after the backslash is consumed here, which keeps \" from closing
                // the text. A backslash at the end of the line leaves closed false and is reported
                // as unterminated.
                if (d == '\\') {
                    if (i >= line.size()) break;
                    const char e = line[i++];
                    switch (e) {
                    case 'n': d = '\n'; break;
                    case 't': d = '\t'; break;
                    case '0': d = '\0'; break;
                    case '\\': d = '\\'; break;
                    case '"': d = '"'; break;
                    case 'x': {
                        if (i + 2 > line.size() || !std::isxdigit(uint8_t(line[i])) || !std::isxdigit(uint8_t(line[i + 1]))) {
                            problem = "\\x needs two hex digits";
                            return false;
                        }
                        // Exactly two digits belong to the escape: \x414 gives the byte 0x41
                        // followed by the character 4.
                        d = char(std::strtoul(line.substr(i, 2).c_str(), nullptr, 16));
                        i += 2;
                        break;
                    }
                    default:
                        problem = std::string("unknown escape \\") + e;
                        return false;
                    }
                }
                t.Text += d;
            }
            if (!closed) {
                problem = "unterminated text";
                return false;
            }
            tokens.push_back(std::move(t));
        } else {
            // A bare word ends at a blank or '#', so mesh+4#note yields mesh+4. A quote in its
            // middle is an ordinary character.
            size_t j = i;
            while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r' && line[j] != '#') ++j;
            tokens.push_back(SToken{line.substr(i, j - i), false});
            i = j;
        }
    }
    return true;
}

// Accepts magnitudes up to 0xFFFFFFFF with an optional minus sign, in either base, and leaves out
// untouched on failure. Callers narrow the 64-bit result to the width they need.
bool parseInteger(const std::string& s, int64_t& out) {
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && s[i] == '-') {
        negative = true;
        ++i;
    }
    if (i >= s.size()) return false;
    uint64_t v = 0;
    if (s.size() - i > 2 && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        for (i += 2; i < s.size(); ++i) {
            // Testing v before the multiplication keeps it far from 64-bit overflow: the largest v
            // let through, 0xFFFFFFFF, can grow to 0xFFFFFFFFF, which the next digit or the test
            // after the loop rejects.
            if (!std::isxdigit(uint8_t(s[i])) || v > 0xFFFFFFFFull) return false;
            v = v * 16 + uint64_t(std::isdigit(uint8_t(s[i])) ? s[i] - '0' : (std::tolower(s[i]) - 'a' + 10));
        }
    } else {
        for (; i < s.size(); ++i) {
            if (!std::isdigit(uint8_t(s[i])) || v > 0xFFFFFFFFull) return false;
            v = v * 10 + uint64_t(s[i] - '0');
        }
    }
    if (v > 0xFFFFFFFFull) return false;
    out = negative ? -int64_t(v) : int64_t(v);
    return true;
}

bool parseFloat(const std::string& s, float& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    const double d = std::strtod(s.c_str(), &end);
    // strtod stops at the first character it cannot use, so 1.5x leaves end at the x and is
    // refused.
    if (*end) return false;
    out = float(d);
    return true;
}

// '+' is not an accepted character, which is what lets a place be split at its first '+'.
bool validName(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isalnum(uint8_t(c)) && c != '_' && c != '.' && c != '-') return false;
    return true;
}

} // namespace

bool readSceneDescription(const std::string& text, CSceneFileWriter& w, std::string* error) {
    // Entering resident up front makes it usable after "in" and stops a block or stream from
    // taking the name.
    std::map<std::string, RegionId> regions{{"resident", kResident}};
    uint32_t lineNumber = 0;
    std::string problem;
    auto fail = [&](const std::string& message) {
        if (error) *error = "line " + std::to_string(lineNumber) + ": " + message;
        return false;
    };
    // Splits NAME+N; without a '+' the whole string is the name and the offset is 0. The writer
    // creates a label for a name it has not met, so a misspelt name passes here and is found by
    // build().
    auto place = [&](const std::string& s, SPlace& out) -> bool {
        const size_t plus = s.find('+');
        const std::string name = s.substr(0, plus);
        int64_t offset = 0;
        if (!validName(name)) return false;
        if (plus != std::string::npos && (!parseInteger(s.substr(plus + 1), offset) || offset < 0)) return false;
        out = w.label(name, uint32_t(offset));
        return true;
    };

    // The record being described.
    bool inRecord = false;
    std::string recordName;
    RegionId recordRegion = kResident;
    uint32_t recordAlign = 4;
    std::vector<uint8_t> bytes;
    // Offsets from the start of the record, since the record has no place in the writer until its
    // end statement.
    std::vector<std::pair<uint32_t, SPlace>> pointers;
    struct SOnDemand {
        uint32_t At;
        RegionId Stream;
        int32_t First, Last;
    };
    std::vector<SOnDemand> onDemand;

    size_t start = 0;
    while (start <= text.size()) {
        size_t stop = text.find('\n', start);
        if (stop == std::string::npos) stop = text.size();
        const std::string line = text.substr(start, stop - start);
        start = stop + 1;
        ++lineNumber;
        std::vector<SToken> t;
        if (!tokenize(line, t, problem)) return fail(problem);
        if (t.empty()) continue;
        const std::string& k = t[0].Text;
        const size_t argc = t.size() - 1;
        auto integerArgs = [&](std::vector<int64_t>& values) -> bool {
            for (size_t i = 1; i < t.size(); ++i) {
                int64_t v;
                if (t[i].Quoted || !parseInteger(t[i].Text, v)) return false;
                values.push_back(v);
            }
            return !values.empty();
        };

        if (inRecord) {
            if (k == "end" && argc == 0) {
                // The record must be added first, because its returned place is the base to which
                // the collected offsets are added.
                const SPlace at = w.addBytes(recordRegion, bytes.data(), uint32_t(bytes.size()), recordAlign, recordName);
                for (const auto& [offset, target] : pointers) w.setPointer(at + offset, target);
                for (const SOnDemand& o : onDemand) w.setOnDemand(at + o.At, o.Stream, o.First, o.Last);
                inRecord = false;
            } else if (k == "u8" || k == "u16" || k == "u32" || k == "i32") {
                std::vector<int64_t> values;
                if (!integerArgs(values)) return fail(k + " takes numbers");
                const uint32_t width = k == "u8" ? 1 : k == "u16" ? 2 : 4;
                // Low byte first, dropping what does not fit: -2 as u16 becomes FE FF, and 300 as
                // u8 becomes 2C.
                for (int64_t v : values)
                    for (uint32_t b = 0; b < width; ++b) bytes.push_back(uint8_t(uint64_t(v) >> (8 * b)));
            } else if (k == "f32") {
                if (argc == 0) return fail("f32 takes numbers");
                for (size_t i = 1; i < t.size(); ++i) {
                    float f;
                    if (t[i].Quoted || !parseFloat(t[i].Text, f)) return fail("f32 takes numbers");
                    uint32_t bits;
                    // Copying the bit pattern and then shifting gives the same byte order on any
                    // host.
                    std::memcpy(&bits, &f, 4);
                    for (uint32_t b = 0; b < 4; ++b) bytes.push_back(uint8_t(bits >> (8 * b)));
                }
            } else if ((k == "text" || k == "bytes") && argc == 1 && t[1].Quoted) {
                bytes.insert(bytes.end(), t[1].Text.begin(), t[1].Text.end());
                if (k == "text") bytes.push_back(0);
            } else if (k == "zero" && argc == 1) {
                int64_t n;
                // Caps one statement at 67108864 bytes, so a mistyped count does not become a huge
                // allocation.
                if (!parseInteger(t[1].Text, n) || n < 0 || n > (1 << 26)) return fail("zero takes a byte count");
                bytes.insert(bytes.end(), size_t(n), 0);
            } else if (k == "ptr" && argc == 1) {
                SPlace target;
                if (!place(t[1].Text, target)) return fail("ptr takes a place");
                // The offset is taken before the four placeholder bytes are appended, so it marks
                // the start of the field. No alignment is added: after a single u8 value the
                // pointer sits at offset 1.
                pointers.emplace_back(uint32_t(bytes.size()), target);
                bytes.insert(bytes.end(), 4, 0);
            } else if (k == "ondemand" && argc == 3) {
                const RegionId stream = w.streamByName(t[1].Text);
                int64_t first, last;
                if (stream == CSceneFileWriter::kInvalidRegion) return fail("no stream named " + t[1].Text);
                if (!parseInteger(t[2].Text, first) || !parseInteger(t[3].Text, last))
                    return fail("ondemand takes a stream and two keys");
                // Keys wrap to signed 32 bits, so 0xFFFFFFFF is stored as -1. The 28 zero bytes
                // reserve the space that build() fills in.
                onDemand.push_back(SOnDemand{uint32_t(bytes.size()), stream, int32_t(first), int32_t(last)});
                bytes.insert(bytes.end(), 28, 0);
            } else {
                return fail("unknown field statement " + k);
            }
            continue;
        }

        if ((k == "base" || k == "blockmode" || k == "flags") && argc == 1) {
            int64_t v;
            if (!parseInteger(t[1].Text, v)) return fail(k + " takes a number");
            if (k == "base") w.setBase(uint32_t(v));
            else if (k == "blockmode") w.setBlockMode(uint32_t(v));
            else w.setStoredFlags(uint16_t(v));
        } else if (k == "dependency" && argc == 1 && t[1].Quoted) {
            w.setDependency(t[1].Text);
        } else if (k == "dependency-raw" && argc == 2 && t[2].Quoted) {
            int64_t length;
            if (!parseInteger(t[1].Text, length)) return fail("dependency-raw takes a length and a text");
            // The length word is independent of the text's real size, which lets a description
            // store a mismatching pair.
            w.setDependencyRaw(uint32_t(length), t[2].Text);
        } else if ((k == "root" || k == "entry0") && argc == 1) {
            SPlace p;
            if (!place(t[1].Text, p)) return fail(k + " takes a place");
            if (k == "root") w.setRoot(p);
            else w.setEntryZero(p);
        } else if ((k == "block" || k == "stream") && argc == 1) {
            if (!validName(t[1].Text) || regions.count(t[1].Text)) return fail(k + " needs a new name");
            regions[t[1].Text] = k == "block" ? w.addBlock(t[1].Text) : w.addStream(t[1].Text);
        } else if (k == "record" && argc >= 1) {
            if (!validName(t[1].Text)) return fail("record needs a name");
            recordName = t[1].Text;
            recordRegion = kResident;
            recordAlign = 4;
            // Options start after the name and may come in either order; a repeated one replaces
            // the earlier value.
            for (size_t i = 2; i < t.size(); i += 2) {
                if (i + 1 >= t.size()) return fail("record options come in pairs");
                if (t[i].Text == "in") {
                    auto it = regions.find(t[i + 1].Text);
                    if (it == regions.end()) return fail("no region named " + t[i + 1].Text);
                    recordRegion = it->second;
                } else if (t[i].Text == "align") {
                    int64_t a;
                    if (!parseInteger(t[i + 1].Text, a) || (a != 1 && a != 2 && a != 4)) return fail("align is 1, 2 or 4");
                    recordAlign = uint32_t(a);
                } else {
                    return fail("unknown record option " + t[i].Text);
                }
            }
            // The buffers outlive a record, so they are emptied here or the previous record's
            // fields would be added again.
            bytes.clear();
            pointers.clear();
            onDemand.clear();
            inRecord = true;
        } else {
            return fail("unknown statement " + k);
        }
    }
    if (inRecord) return fail("record " + recordName + " has no end");
    return true;
}

} // namespace scenefile
