// The action interpreter's dispatch loop against Lua 5.4 (Debian's liblua5.4-dev, embedded) on
// the same four algorithms, written once as action byte code by the project's assembler
// (tools/movie_file.py) and once in Lua:
//   - a numeric loop, the sum of i*i mod 7 for i below 10^6 (function registers on our side,
//     locals on Lua's);
//   - recursive Fibonacci of 25 through calls;
//   - member reads and writes on one object in a loop (10^5 times o.x = o.x + i);
//   - 10,000 pieces concatenated into one string.
// Each side runs its whole algorithm per iteration: ours a DoAction block of the movie (which
// defines the function once and calls it), Lua's a loaded chunk. The set-up checks that both
// give the same result; the actions run per second are a counter beside our times.
#include "BenchMain.h"

#include "swfplayer/base/FlashHostInterface.h"
#include "swfplayer/base/SwfFile.h"
#include "swfplayer/display/Sprite.h"
#include "swfplayer/host/RootMovie.h"
#include "swfplayer/host/SwfPlayer.h"
#include "swfplayer/movie/MovieDefImpl.h"
#include "swfplayer/movie/TagLoaders.h"
#include "swfplayer/script/ASEnvironment.h"
#include "swfplayer/script/ActionBuffer.h"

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
blocks = [
    function2("numeric", 3, [], numeric) + call_into_result("numeric", []),
    function2("fib", 2, [(1, "n")], fib) + call_into_result("fib", [I(FIB)]),
    function2("members", 3, [], members) + call_into_result("members", []),
    function2("concat", 3, [], concat) + call_into_result("concat", []),
]
open(sys.argv[2], "wb").write(movie([tag(12, b + b"\0") for b in blocks] + [show_frame(), end()]))
)PY";

const char* kLuaSources[] = {
    "local sum = 0 for i = 0, " "999999" " do sum = sum + (i * i) % 7 end return sum",
    "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end return fib(25)",
    "local o = {x = 0} for i = 0, 99999 do o.x = o.x + i end return o.x",
    "local s = '' for i = 1, 10000 do s = s .. 'ab' end return #s",
};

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
    ActionBuffer* blocks[4] = {};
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
        root->setMovie(top.get());
        int found = 0;
        for (ExecuteTag* tag : definition->getPlaylist(0)) {
            if (tag->isActionTag() && found < 4) blocks[found++] = &static_cast<ActionExecuteTag*>(tag)->buffer;
        }
        ok = found == 4;
    }
    ~Movie() { swf_set_host_interface(nullptr); }

    double run(int algorithm) {
        ASEnvironment* environment = top->getEnvironment();
        blocks[algorithm]->execute(environment);
        ASValue result;
        top->getMember("result", &result);
        return result.toNumber();
    }
};

Movie& movie() {
    static Movie m;
    return m;
}

struct Lua {
    lua_State* state = luaL_newstate();
    int chunks[4] = {};
    Lua() {
        luaL_openlibs(state);
        for (int i = 0; i < 4; ++i) {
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
}

void BM_Lua(benchmark::State& state, int algorithm) {
    Lua& l = lua();
    for (auto _ : state) benchmark::DoNotOptimize(l.run(algorithm));
}

void BM_ActionNumericLoop(benchmark::State& state) { BM_Action(state, 0); }
void BM_LuaNumericLoop(benchmark::State& state) { BM_Lua(state, 0); }
void BM_ActionFibonacci(benchmark::State& state) { BM_Action(state, 1); }
void BM_LuaFibonacci(benchmark::State& state) { BM_Lua(state, 1); }
void BM_ActionMembers(benchmark::State& state) { BM_Action(state, 2); }
void BM_LuaMembers(benchmark::State& state) { BM_Lua(state, 2); }
void BM_ActionConcat(benchmark::State& state) { BM_Action(state, 3); }
void BM_LuaConcat(benchmark::State& state) { BM_Lua(state, 3); }

BENCHMARK(BM_ActionNumericLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaNumericLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ActionFibonacci)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaFibonacci)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ActionMembers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaMembers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ActionConcat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaConcat)->Unit(benchmark::kMillisecond);

} // namespace

// bench-pair: BM_ActionNumericLoop vs BM_LuaNumericLoop >= 1
// bench-pair: BM_ActionFibonacci vs BM_LuaFibonacci >= 1
// bench-pair: BM_ActionMembers vs BM_LuaMembers >= 1
// bench-pair: BM_ActionConcat vs BM_LuaConcat >= 1

int main(int argc, char** argv) {
    return kzbench::runBenchmarks(argc, argv);
}
