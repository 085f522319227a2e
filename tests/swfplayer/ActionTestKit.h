#pragma once
// Scripts for the movie player's tests: action records written as movie_file.py's JSON takes
// them, movies of DoAction blocks played as a player's root, and tables of cases comparing the
// lines the scripts trace (and the log) with what the code means.
#include "swfplayer/display/Sprite.h"
#include "swfplayer/host/RootMovie.h"
#include "swfplayer/host/SwfPlayer.h"
#include "swfplayer/movie/MovieDefImpl.h"
#include "swfplayer/script/ActionBuffer.h"

#include "SwfTestKit.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace actiontest {

using namespace swfplayer;

// --- assembling --------------------------------------------------------------------------------
// Records as movie_file.py's JSON takes them.

inline std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (static_cast<unsigned char>(c) < 0x20) {
            // Control characters are not allowed raw in JSON strings.
            static const char* digits = "0123456789abcdef";
            out += "\\u00";
            out += digits[(c >> 4) & 15];
            out += digits[c & 15];
            continue;
        }
        out += c;
    }
    return out + "\"";
}

// A pushed value: its JSON pair.
struct V {
    std::string json;
};
inline V S(const std::string& text) { return {"[\"string\", " + quoted(text) + "]"}; }
inline V I(int value) { return {"[\"int\", " + std::to_string(value) + "]"}; }
inline V D(const std::string& value) { return {"[\"double\", " + value + "]"}; }
inline V F(const std::string& value) { return {"[\"float\", " + value + "]"}; }
inline V R(int reg) { return {"[\"register\", " + std::to_string(reg) + "]"}; }
inline V L(int index) { return {"[\"lookup\", " + std::to_string(index) + "]"}; }
inline V B(bool value) { return {std::string("[\"bool\", ") + (value ? "true" : "false") + "]"}; }
inline V U() { return {"[\"undefined\"]"}; }
inline V N() { return {"[\"null\"]"}; }

inline std::string push(std::initializer_list<V> values) {
    std::string list;
    for (const V& v : values) list += (list.empty() ? "" : ", ") + v.json;
    return R"({"op": "Push", "values": [)" + list + "]}";
}

// An action without payload, or with its payload as hex.
inline std::string op(int code, const std::string& payloadHex = "") {
    return R"({"code": )" + std::to_string(code) + (payloadHex.empty() ? "" : R"(, "payload": ")" + payloadHex + "\"") + "}";
}

enum Code {
    NEXT_FRAME = 0x04, PLAY = 0x06, STOP = 0x07, ADD = 0x0A, DIVIDE = 0x0D, NOT = 0x12, STRING_EQUALS = 0x13,
    STRING_LENGTH = 0x14, STRING_EXTRACT = 0x15, POP = 0x17, TO_INTEGER = 0x18, GET_VARIABLE = 0x1C,
    SET_VARIABLE = 0x1D, SET_TARGET2 = 0x20, STRING_ADD = 0x21, GET_PROPERTY = 0x22, TRACE = 0x26, STRING_LESS = 0x29,
    CHAR_TO_ASCII = 0x32, ASCII_TO_CHAR = 0x33, DELETE = 0x3A, DEFINE_LOCAL = 0x3C, CALL_FUNCTION = 0x3D, RETURN = 0x3E,
    MODULO = 0x3F, NEW_OBJECT = 0x40, INIT_ARRAY = 0x42, INIT_OBJECT = 0x43, TYPE_OF = 0x44, ENUMERATE2 = 0x55,
    ADD2 = 0x47, LESS2 = 0x48, EQUALS2 = 0x49, TO_STRING = 0x4B, DUPLICATE = 0x4C, SWAP = 0x4D, GET_MEMBER = 0x4E,
    SET_MEMBER = 0x4F, INCREMENT = 0x50, CALL_METHOD = 0x52, NEW_METHOD = 0x53, INSTANCE_OF = 0x54, BIT_AND = 0x60,
    BIT_LSHIFT = 0x63, BIT_RSHIFT = 0x64, BIT_URSHIFT = 0x65, STRICT_EQUALS = 0x66, GREATER = 0x67, EXTENDS = 0x69,
    THROW = 0x2A, MULTIPLY = 0x0C, SUBTRACT = 0x0B, REMOVE_SPRITE = 0x25,
};

inline std::string hex16(int value) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (int byte : {value & 0xFF, (value >> 8) & 0xFF}) {
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}
inline std::string hex8(int value) { return hex16(value).substr(0, 2); }
inline std::string hexText(const std::string& text) {
    std::string out;
    for (unsigned char c : text) out += hex16(c).substr(0, 2);
    return out + "00";
}

inline std::string storeRegister(int reg) { return op(0x87, hex8(reg)); }
inline std::string jump(int offset) { return op(0x99, hex16(offset & 0xFFFF)); }
inline std::string branchIf(int offset) { return op(0x9D, hex16(offset & 0xFFFF)); }
inline std::string with(int size) { return op(0x94, hex16(size)); }
inline std::string setTarget(const std::string& path) { return op(0x8B, hexText(path)); }
inline std::string getUrl(const std::string& url, const std::string& target) { return op(0x83, hexText(url) + hexText(target)); }
inline std::string gotoFrame2(bool play) { return op(0x9F, play ? "01" : "00"); }
inline std::string constantPool(std::initializer_list<std::string> strings) {
    std::string list;
    for (const std::string& s : strings) list += (list.empty() ? "" : ", ") + quoted(s);
    return R"({"op": "ConstantPool", "strings": [)" + list + "]}";
}
inline std::string records(std::initializer_list<std::string> list) {
    std::string all;
    for (const std::string& r : list) all += (all.empty() ? "" : ", ") + r;
    return all;
}
inline std::string defineFunction(const std::string& name, std::initializer_list<std::string> params, const std::string& body) {
    std::string list;
    for (const std::string& p : params) list += (list.empty() ? "" : ", ") + quoted(p);
    return R"({"op": "DefineFunction", "name": )" + quoted(name) + R"(, "params": [)" + list + R"(], "body": [)" + body +
           "]}";
}
struct Param {
    int reg;
    std::string name;
};
inline std::string defineFunction2(const std::string& name, std::initializer_list<Param> params, int registers, int flags,
                            const std::string& body) {
    std::string list;
    for (const Param& p : params) list += (list.empty() ? "" : ", ") + ("[" + std::to_string(p.reg) + ", " + quoted(p.name) + "]");
    return R"({"op": "DefineFunction2", "name": )" + quoted(name) + R"(, "params": [)" + list + R"(], "registers": )" +
           std::to_string(registers) + R"(, "flags": )" + std::to_string(flags) + R"(, "body": [)" + body + "]}";
}
// Calls a global function of the given arguments (pushed last first) and pops the result.
inline std::string traceOf(const std::string& pushes) { return records({pushes, op(TRACE)}); }

inline std::string doAction(const std::string& actions) { return R"({"tag": "DoAction", "actions": [)" + actions + "]}"; }
inline const char* kShow = R"({"tag": "ShowFrame"})";

// rate8_8: frames per second in 8.8 fixed point (24 by default).
inline std::string movieSpec(const std::string& tags, int frames, int rate8_8 = 0x1800) {
    return R"({"version": 10, "frames": )" + std::to_string(frames) + R"(, "rate": )" + std::to_string(rate8_8) +
           R"(, "tags": [)" + tags + R"(, {"tag": "End"}]})";
}

// --- expressions -----------------------------------------------------------------------------
// Records that leave one value on the stack, so that a test reads close to the script it stands
// for: trace(call(var("a"), "join", {str("-")})) is trace(a.join("-")).

struct E {
    std::string code;
};
using Args = std::vector<E>;

// Joins records, passing over empty ones.
inline std::string seq(std::initializer_list<std::string> parts) {
    std::string all;
    for (const std::string& part : parts)
        if (!part.empty()) all += (all.empty() ? "" : ", ") + part;
    return all;
}
inline E str(const std::string& text) { return {push({S(text)})}; }
inline E num(int value) { return {push({I(value)})}; }
inline E dbl(const std::string& value) { return {push({D(value)})}; }
inline E undef() { return {push({U()})}; }
inline E boolean(bool value) { return {push({B(value)})}; }
inline E nullValue() { return {push({N()})}; }
// {}: a plain object with no members.
inline E emptyObject() { return {seq({push({I(0)}), op(INIT_OBJECT)})}; }
inline E var(const std::string& name) { return {seq({push({S(name)}), op(GET_VARIABLE)})}; }
// The arguments from the last to the first, then their count.
inline std::string arguments(const Args& args) {
    std::string code;
    for (auto a = args.rbegin(); a != args.rend(); ++a) code = seq({code, a->code});
    return seq({code, push({I(int(args.size()))})});
}
inline E call(const E& object, const std::string& method, const Args& args = {}) {
    return {seq({arguments(args), object.code, push({S(method)}), op(CALL_METHOD)})};
}
inline E callFunction(const std::string& name, const Args& args = {}) {
    return {seq({arguments(args), push({S(name)}), op(CALL_FUNCTION)})};
}
inline E construct(const std::string& name, const Args& args = {}) {
    return {seq({arguments(args), push({S(name)}), op(NEW_OBJECT)})};
}
inline E literal(const Args& elements) { return {seq({arguments(elements), op(INIT_ARRAY)})}; }
inline E get(const E& object, const E& name) { return {seq({object.code, name.code, op(GET_MEMBER)})}; }
inline E get(const E& object, const std::string& name) { return get(object, str(name)); }
inline E binary(const E& x, const E& y, int code) { return {seq({x.code, y.code, op(code)})}; }
// a + b as Add2 adds, the way scripts join texts.
inline E plus(const E& a, const E& b) { return binary(a, b, ADD2); }
inline E typeOf(const E& x) { return {seq({x.code, op(TYPE_OF)})}; }
inline E function(std::initializer_list<std::string> params, const std::string& body) {
    return {defineFunction("", params, body)};
}
inline std::string setVar(const std::string& name, const E& value) {
    return seq({push({S(name)}), value.code, op(SET_VARIABLE)});
}
inline std::string setMember(const E& object, const E& name, const E& value) {
    return seq({object.code, name.code, value.code, op(SET_MEMBER)});
}
inline std::string trace(const E& value) { return seq({value.code, op(TRACE)}); }
inline std::string discard(const E& value) { return seq({value.code, op(POP)}); }
inline std::string returns(const E& value) { return seq({value.code, op(RETURN)}); }
// "length:e0,e1,..." of the array in a variable, the elements converted as Add2 joins them
// (n elements are read, so a wrong length shows both in the count and as undefined).
inline E listed(const std::string& name, int n) {
    E text = binary(get(var(name), "length"), str(":"), ADD2);
    for (int i = 0; i < n; ++i) {
        if (i > 0) text = binary(text, str(","), ADD2);
        text = binary(text, get(var(name), num(i)), ADD2);
    }
    return text;
}
inline std::string script(std::initializer_list<std::string> statements) { return seq(statements); }

// --- playing ---------------------------------------------------------------------------------

// The log of the movie below, installed before it is read.
struct Logged {
    swftest::RecordingHost host;
};

// A movie played as the player's root, with the log lines and trace lines it gives.
struct Played : Logged, swftest::PlayedMovie {
    explicit Played(const std::string& tags, int frames = 1, int rate8_8 = 0x1800)
        : PlayedMovie(swftest::writeMovie(movieSpec(tags, frames, rate8_8))) {}
    void advance(int times = 1) {
        for (int i = 0; i < times; ++i) top->advance(1.0f / 24);
    }
    std::vector<std::string> traces() const {
        std::vector<std::string> out;
        for (size_t i = 0; i < host.lines.size(); ++i)
            if (host.levels[i] == 0) out.push_back(host.lines[i].substr(0, host.lines[i].size() - 1));
        return out;
    }
    std::string log() const {
        std::string all;
        for (size_t i = 0; i < host.lines.size(); ++i)
            if (host.levels[i] != 0) all += host.lines[i];
        return all;
    }
    sprite* child(const char* name) {
        DisplayCharacter* c = top->displayList().getByName(name);
        return c && c->isA(CLASS_SPRITE) ? static_cast<sprite*>(c) : nullptr;
    }
    ActionBuffer* frameBlock(int frame, int index) {
        const ExecuteTagList& list = definition->getPlaylist(frame);
        int seen = 0;
        for (ExecuteTag* tag : list) {
            if (!tag->isActionTag()) continue;
            if (seen++ == index) return &static_cast<ActionExecuteTag*>(tag)->buffer;
        }
        return nullptr;
    }
};

inline std::string lines(const std::vector<std::string>& list) {
    std::string all;
    for (const std::string& line : list) all += line + "\n";
    return all;
}

struct Case {
    const char* what;
    std::string actions;
    const char* traced;   // the traced lines, each ended by a line break
    const char* logged;   // a part of the log, or "" for a quiet log
};

inline void runCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Played p(doAction(c.actions) + ", " + kShow);
        p.advance();
        EXPECT_EQ(lines(p.traces()), c.traced);
        if (*c.logged) EXPECT_NE(p.log().find(c.logged), std::string::npos) << p.log();
        else EXPECT_EQ(p.log(), "");
    }
}

} // namespace actiontest
