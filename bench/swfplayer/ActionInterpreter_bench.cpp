// The action interpreter's dispatch loop against Lua 5.4 (Debian's liblua5.4-dev, embedded) on
// the same four algorithms, written once as action byte code by the project's assembler
// (tools/movie_file.py) and once in Lua:
//   - a numeric loop, the sum of i*i mod 7 for i below 10^6 (function registers on our side,
//     locals on Lua's);
//   - recursive Fibonacci of 25 through calls;
//   - member reads and writes on one object in a loop (10^5 times o.x = o.x + i);
//   - 10,000 pieces concatenated into one string;
//   - Array.sort of 10,000 numbers with NUMERIC, and with a script comparison function, against
//     table.sort without and with a Lua comparator (each side sorts a fresh copy of the same
//     numbers: slice() and table.move);
//   - split of a 100 KB text of words at commas against a string.gmatch loop filling a table,
//     and join of those words against table.concat.
// The numeric loop and Fibonacci run also with the function bodies left to the loop instead of
// their register code (the Untranslated runs), for comparison.
// Each side runs its whole algorithm per iteration: ours a DoAction block of the movie (which
// defines the function once and calls it), Lua's a loaded chunk. The set-up checks that both
// give the same result, and that ours still does after the timed runs; the actions run per second
// are a counter beside our times. After each run our side makes a whole collection, as a frame's
// collector would, so that the garbage of one run is gone before the next (Lua's collects as it
// runs).
#include "BenchMain.h"

#include "swfplayer/base/FlashHostInterface.h"
#include "swfplayer/base/SwfFile.h"
#include "swfplayer/builtins/ASArray.h"
#include "swfplayer/display/Sprite.h"
#include "swfplayer/host/RootMovie.h"
#include "swfplayer/host/SwfPlayer.h"
#include "swfplayer/movie/MovieDefImpl.h"
#include "swfplayer/movie/TagLoaders.h"
#include "swfplayer/script/ASEnvironment.h"
#include "swfplayer/script/ActionBuffer.h"
#include "swfplayer/script/Globals.h"

#include "kzf/io/FileStream.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace swfplayer;

namespace {

constexpr int kNumericCount = 1000000;
constexpr int kFibonacciOf = 25;
constexpr int kMemberCount = 100000;
constexpr int kPieces = 10000;
constexpr int kSortCount = 10000;
constexpr int kTextBytes = 100 * 1024;
constexpr int kAlgorithms = 8;

// Writes the movie: one DoAction block per algorithm, each defining its function (a
// DefineFunction2 with registers) and storing its call's result in "result".
const char* kGenerator = R"PY(
import sys
sys.path.insert(0, sys.argv[1] + "/tools")
from movie_file import *

def reg(n): return ("register", n)
def I(v): return ("int", v)
def S(t): return ("string", t)
def op(code): return action(code)
def store(n): return action(0x87, u8(n))
POP, ADD2, MULTIPLY, SUBTRACT, MODULO, LESS2, NOT, INCREMENT, RETURN = 0x17, 0x47, 0x0C, 0x0B, 0x3F, 0x48, 0x12, 0x50, 0x3E
CALL_FUNCTION, GET_MEMBER, SET_MEMBER, INIT_OBJECT, SET_VARIABLE, STRING_LENGTH = 0x3D, 0x4E, 0x4F, 0x43, 0x1D, 0x14
CALL_METHOD, GET_VARIABLE, GREATER = 0x52, 0x1C, 0x67

def loop(body, counter, limit):
    """do { body; counter++ } while (counter < limit), the counter in a register."""
    inner = body + push([reg(counter)]) + op(INCREMENT) + store(counter) + push([I(limit)]) + op(LESS2)
    return inner + action(0x9D, s16(-(len(inner) + 5)))

def function2(name, registers, params, body):
    # suppress this, arguments and super: the registers are all these functions use
    payload = string(name) + u16(len(params)) + u8(registers) + u16(0x2 | 0x8 | 0x20)
    payload += b"".join(u8(r) + string(p) for r, p in params) + u16(len(body))
    return action(0x8E, payload) + body

def call_into_result(name, args):
    return push([S("result")] + args + [I(len(args)), S(name)]) + op(CALL_FUNCTION) + op(SET_VARIABLE)

def call_method(args, obj, name):
    # args pushed last first, then their count, the object records and the method name
    return push(list(reversed(args)) + [I(len(args))]) + obj + push([S(name)]) + op(CALL_METHOD)
def get_variable(name): return push([S(name)]) + op(GET_VARIABLE)

N, FIB, M, K = (int(a) for a in sys.argv[3:7])
numeric = (push([I(0)]) + store(1) + store(2) + op(POP) +
           loop(push([reg(2), reg(1), reg(1)]) + op(MULTIPLY) + push([I(7)]) + op(MODULO) + op(ADD2) + store(2) + op(POP), 1, N) +
           push([reg(2)]) + op(RETURN))
fib_then = push([reg(1)]) + op(RETURN)
fib_else = (push([reg(1), I(1)]) + op(SUBTRACT) + push([I(1), S("fib")]) + op(CALL_FUNCTION) +
            push([reg(1), I(2)]) + op(SUBTRACT) + push([I(1), S("fib")]) + op(CALL_FUNCTION) + op(ADD2) + op(RETURN))
fib = push([reg(1), I(2)]) + op(LESS2) + op(NOT) + action(0x9D, s16(len(fib_then))) + fib_then + fib_else
members = (push([S("x"), I(0), I(1)]) + op(INIT_OBJECT) + store(1) + op(POP) + push([I(0)]) + store(2) + op(POP) +
           loop(push([reg(1), S("x"), reg(1), S("x")]) + op(GET_MEMBER) + push([reg(2)]) + op(ADD2) + op(SET_MEMBER), 2, M) +
           push([reg(1), S("x")]) + op(GET_MEMBER) + op(RETURN))
concat = (push([S("")]) + store(1) + op(POP) + push([I(0)]) + store(2) + op(POP) +
          loop(push([reg(1), S("ab")]) + op(ADD2) + store(1) + op(POP), 2, K) +
          push([reg(1)]) + op(STRING_LENGTH) + op(RETURN))
copy = call_method([], get_variable("data"), "slice")
sort_numeric = call_method([I(16)], copy, "sort") + push([I(1234)]) + op(GET_MEMBER) + op(RETURN)
# (x > y) * 2 - 1: exactly 1 when x belongs after y, else -1
compare = function2("", 3, [(1, "x"), (2, "y")],
                    push([reg(1), reg(2)]) + op(GREATER) + push([I(2)]) + op(MULTIPLY) + push([I(1)]) + op(SUBTRACT) + op(RETURN))
sort_function = (compare + push([I(1)]) + copy + push([S("sort")]) + op(CALL_METHOD) + push([I(1234)]) + op(GET_MEMBER) +
                 op(RETURN))
split = call_method([S(",")], get_variable("text"), "split") + push([S("length")]) + op(GET_MEMBER) + op(RETURN)
join = call_method([S(",")], get_variable("pieces"), "join") + push([S("length")]) + op(GET_MEMBER) + op(RETURN)
blocks = [
    function2("numeric", 3, [], numeric) + call_into_result("numeric", []),
    function2("fib", 2, [(1, "n")], fib) + call_into_result("fib", [I(FIB)]),
    function2("members", 3, [], members) + call_into_result("members", []),
    function2("concat", 3, [], concat) + call_into_result("concat", []),
    function2("sortNumeric", 1, [], sort_numeric) + call_into_result("sortNumeric", []),
    function2("sortFunction", 1, [], sort_function) + call_into_result("sortFunction", []),
    function2("split", 1, [], split) + call_into_result("split", []),
    function2("join", 1, [], join) + call_into_result("join", []),
]
open(sys.argv[2], "wb").write(movie([tag(12, b + b"\0") for b in blocks] + [show_frame(), end()]))
)PY";

const char* kLuaSources[] = {
    "local sum = 0 for i = 0, " "999999" " do sum = sum + (i * i) % 7 end return sum",
    "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end return fib(25)",
    "local o = {x = 0} for i = 0, 99999 do o.x = o.x + i end return o.x",
    "local s = '' for i = 1, 10000 do s = s .. 'ab' end return #s",
    "local t = table.move(data, 1, #data, 1, {}) table.sort(t) return t[1235]",
    "local t = table.move(data, 1, #data, 1, {}) table.sort(t, function(a, b) return a < b end) return t[1235]",
    "local t, n = {}, 0 for w in string.gmatch(text, '[^,]+') do n = n + 1 t[n] = w end return n",
    "return #table.concat(pieces, ',')",
};

// The data of the sorts, the split and the join, the same for both sides: numbers below 10^6,
// and words of 1 to 9 letters joined by commas into a text of kTextBytes bytes.
struct Data {
    std::vector<double> numbers;
    std::vector<std::string> words;
    std::string text;
    Data() {
        uint32_t state = 12345;
        auto next = [&state] {
            state = state * 1664525u + 1013904223u;
            return state >> 8;
        };
        for (int i = 0; i < kSortCount; ++i) numbers.push_back(double(next() % 1000000));
        while (int(text.size()) < kTextBytes) {
            std::string word;
            for (uint32_t n = 1 + next() % 9; n > 0; --n) word += char('a' + next() % 26);
            if (!text.empty()) text += ',';
            text += word;
            words.push_back(word);
        }
    }
};

const Data& data() {
    static const Data d;
    return d;
}

class FileHost : public FlashHostInterface {
public:
    kzf::FileStream* openFile(const char* path, const char*) override {
        auto* stream = new kzf::FileStream;
        stream->Open(path, kzf::kFileRead | kzf::kFileLocationNone);
        return stream;
    }
    void log(int, const char* text, void*) override { std::fputs(text, stderr); }
};

// The movie, loaded once: its top clip and the blocks of its first frame.
struct Movie {
    FileHost host;
    SwfPtr<SwfPlayer> player;
    SwfPtr<MovieDefImpl> definition;
    SwfPtr<RootMovie> root;
    SwfPtr<sprite> top;
    ActionBuffer* blocks[kAlgorithms] = {};
    bool ok = false;

    Movie() {
        swf_set_host_interface(&host);
        char dir[] = "/tmp/kz_action_bench_XXXXXX";
        if (!mkdtemp(dir)) return;
        const std::string path = std::string(dir) + "/scripts.swf";
        const std::string command = "python3 -c '" + std::string(kGenerator) + "' " KZ_BUILT_SOURCE_DIR " " + path + " " +
                                    std::to_string(kNumericCount) + " " + std::to_string(kFibonacciOf) + " " +
                                    std::to_string(kMemberCount) + " " + std::to_string(kPieces);
        const int status = std::system(command.c_str());
        initStandardMembers();
        player = new SwfPlayer();
        registerTagLoaders();
        definition = new MovieDefImpl(player.get(), 0, 0);
        auto* file = new SwfFile;
        file->openHostFile(path.c_str(), "rb");
        definition->read(file);
        std::remove(path.c_str());
        rmdir(dir);
        if (status != 0) return;
        root = new RootMovie(player.get(), definition.get());
        player->setRootMovie(root.get());
        top = static_cast<sprite*>(player->createSpriteInstance(definition.get(), root.get(), nullptr, -1));
        root->setRootClip(top.get());
        int found = 0;
        for (ExecuteTag* tag : definition->getPlaylist(0)) {
            if (tag->isActionTag() && found < kAlgorithms) blocks[found++] = &static_cast<ActionExecuteTag*>(tag)->buffer;
        }
        ok = found == kAlgorithms;
        // The data lies in members of the top clip, where the scripts' variables are.
        SwfPtr<ASArray> numbers(new ASArray(player.get()));
        for (double n : data().numbers) numbers->push(ASValue(n));
        SwfPtr<ASArray> pieces(new ASArray(player.get()));
        for (const std::string& w : data().words) pieces->push(ASValue(w.c_str()));
        top->setMember("data", ASValue(numbers.get()));
        top->setMember("pieces", ASValue(pieces.get()));
        top->setMember("text", ASValue(data().text.c_str()));
    }
    ~Movie() { swf_set_host_interface(nullptr); }

    // One run of an algorithm, then a whole collection as a frame's collector would make: the
    // arrays and strings the run let go leave the heap (Lua's side collects as it goes).
    double run(int algorithm) {
        ASEnvironment* environment = top->getEnvironment();
        blocks[algorithm]->execute(environment);
        ASValue result;
        top->getMember("result", &result);
        player->startCollection();
        player->getGlobal()->mark();
        top->mark();
        player->collectStep(INT64_MAX);
        return result.toNumber();
    }
};

Movie& movie() {
    static Movie m;
    return m;
}

struct Lua {
    lua_State* state = luaL_newstate();
    int chunks[kAlgorithms] = {};
    Lua() {
        luaL_openlibs(state);
        lua_createtable(state, kSortCount, 0);
        for (int i = 0; i < kSortCount; ++i) {
            lua_pushnumber(state, data().numbers[size_t(i)]);
            lua_rawseti(state, -2, i + 1);
        }
        lua_setglobal(state, "data");
        lua_createtable(state, int(data().words.size()), 0);
        for (size_t i = 0; i < data().words.size(); ++i) {
            lua_pushlstring(state, data().words[i].data(), data().words[i].size());
            lua_rawseti(state, -2, lua_Integer(i + 1));
        }
        lua_setglobal(state, "pieces");
        lua_pushlstring(state, data().text.data(), data().text.size());
        lua_setglobal(state, "text");
        for (int i = 0; i < kAlgorithms; ++i) {
            luaL_loadstring(state, kLuaSources[i]);
            chunks[i] = luaL_ref(state, LUA_REGISTRYINDEX);
        }
    }
    ~Lua() { lua_close(state); }
    double run(int algorithm) {
        lua_rawgeti(state, LUA_REGISTRYINDEX, chunks[algorithm]);
        if (lua_pcall(state, 0, 1, 0) != LUA_OK) return -1;
        const double result = lua_tonumber(state, -1);
        lua_pop(state, 1);
        return result;
    }
};

Lua& lua() {
    static Lua l;
    return l;
}

void BM_Action(benchmark::State& state, int algorithm) {
    Movie& m = movie();
    if (!m.ok) {
        state.SkipWithError("the movie could not be written or read");
        return;
    }
    const double expected = lua().run(algorithm);
    const double got = m.run(algorithm);
    if (got != expected) {
        state.SkipWithError(("result " + std::to_string(got) + ", Lua's " + std::to_string(expected)).c_str());
        return;
    }
    const uint64_t before = swf_action_count();
    for (auto _ : state) benchmark::DoNotOptimize(m.run(algorithm));
    state.counters["actions"] =
        benchmark::Counter(double(swf_action_count() - before), benchmark::Counter::kIsRate);
    // The collections between the runs must not have taken what the scripts still use.
    const double after = m.run(algorithm);
    if (after != expected) state.SkipWithError(("after the runs, result " + std::to_string(after)).c_str());
}

// The same runs with the function bodies left to the loop instead of their register code.
void BM_ActionUntranslated(benchmark::State& state, int algorithm) {
    swf_set_register_code(false);
    BM_Action(state, algorithm);
    swf_set_register_code(true);
}

void BM_Lua(benchmark::State& state, int algorithm) {
    Lua& l = lua();
    for (auto _ : state) benchmark::DoNotOptimize(l.run(algorithm));
}

void BM_ActionNumericLoop(benchmark::State& state) { BM_Action(state, 0); }
void BM_LuaNumericLoop(benchmark::State& state) { BM_Lua(state, 0); }
void BM_ActionNumericLoopUntranslated(benchmark::State& state) { BM_ActionUntranslated(state, 0); }
void BM_ActionFibonacci(benchmark::State& state) { BM_Action(state, 1); }
void BM_ActionFibonacciUntranslated(benchmark::State& state) { BM_ActionUntranslated(state, 1); }
void BM_LuaFibonacci(benchmark::State& state) { BM_Lua(state, 1); }
void BM_ActionMembers(benchmark::State& state) { BM_Action(state, 2); }
void BM_LuaMembers(benchmark::State& state) { BM_Lua(state, 2); }
void BM_ActionConcat(benchmark::State& state) { BM_Action(state, 3); }
void BM_LuaConcat(benchmark::State& state) { BM_Lua(state, 3); }

void BM_ActionSortNumeric(benchmark::State& state) { BM_Action(state, 4); }
void BM_LuaSortNumeric(benchmark::State& state) { BM_Lua(state, 4); }
void BM_ActionSortFunction(benchmark::State& state) { BM_Action(state, 5); }
void BM_LuaSortFunction(benchmark::State& state) { BM_Lua(state, 5); }
void BM_ActionSplit(benchmark::State& state) { BM_Action(state, 6); }
void BM_LuaSplit(benchmark::State& state) { BM_Lua(state, 6); }
void BM_ActionJoin(benchmark::State& state) { BM_Action(state, 7); }
void BM_LuaJoin(benchmark::State& state) { BM_Lua(state, 7); }

BENCHMARK(BM_ActionNumericLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaNumericLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ActionNumericLoopUntranslated)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ActionFibonacci)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaFibonacci)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ActionFibonacciUntranslated)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ActionMembers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaMembers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ActionConcat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaConcat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ActionSortNumeric)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaSortNumeric)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ActionSortFunction)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaSortFunction)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ActionSplit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaSplit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ActionJoin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaJoin)->Unit(benchmark::kMillisecond);

} // namespace

// bench-pair: BM_ActionNumericLoop vs BM_LuaNumericLoop >= 1
// bench-pair: BM_ActionFibonacci vs BM_LuaFibonacci >= 1
// bench-pair: BM_ActionMembers vs BM_LuaMembers >= 1
// bench-pair: BM_ActionConcat vs BM_LuaConcat >= 1
// bench-pair: BM_ActionSortNumeric vs BM_LuaSortNumeric >= 1
// bench-pair: BM_ActionSortFunction vs BM_LuaSortFunction >= 1
// bench-pair: BM_ActionSplit vs BM_LuaSplit >= 1
// bench-pair: BM_ActionJoin vs BM_LuaJoin >= 1

int main(int argc, char** argv) {
    return kzbench::runBenchmarks(argc, argv);
}
