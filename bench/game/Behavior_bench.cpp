// Behaviour conditions and the controllers' frame.
//   - Conditions: EvaluateCondition over the default city's codes and 1,000 random expressions
//     (nested up to four deep over literals and properties: logic, comparisons, bitwise
//     operators, sums and negation) against Lua 5.4 (Debian's liblua5.4-dev, embedded) running
//     the same expressions, compiled once as Lua functions that read properties through one C
//     function. The set-up checks that both sides give the same values.
//   - AI frame: 200 characters, each with a five-deep chain of behaviours (a condition on every
//     transition, a one-command update action on every behaviour), BehaviorController::Update
//     for all against a bare loop over flat arrays evaluating the same codes and running the same
//     actions in the same order. The allocations counter is per iteration and must stay 0.
#include "Game/AI/Behavior.h"
#include "Game/AI/BehaviorController.h"
#include "Game/Scripts/Script.h"
#include "Game/Scripts/ScriptCommand.h"
#include "Game/Varkon/Character.h"
#include "kzf/memory/Memory.h"

#include "AppBenchMain.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Times condition codes against equivalent Lua functions, and behaviour controllers against a flat
// loop over the same conditions and scripts. Generate writes each random expression twice, as
// tokens and as Lua text, and ConditionData compiles both forms and aborts if their values differ.
// AiData links five behaviours into a chain that the characters share. Both data sets are built on
// first use, outside the timed loops, and then shared by the two benchmarks of a pair. The AI
// benchmarks reset and check the global actionCount to prove that both did the same work.
class BenchCharacter : public Character {
public:
    BenchCharacter() : Character(false) {}
    // The mask keeps every id inside the array: 160 stays 160, 256 wraps to 0 and -1 becomes 255.
    int32_t GetProperty(int32_t id) const override { return values[id & 255]; }
    int32_t values[256] = {};
};

// One expression in two forms that must stay equivalent: tokens in prefix order and Lua source in
// infix.
struct Expression {
    std::vector<int32_t> tokens;
    std::string lua;
};

void Leaf(std::mt19937& r, Expression& e) {
    if (r() % 2) {
        // Gives -20 to 99. The cast comes before the subtraction, which would wrap around in
        // unsigned arithmetic.
        const int32_t v = int32_t(r() % 120) - 20;
        // Literals from 0 up are stored shifted by kCondLiteralBase, negative ones as they are: 7
        // becomes 7 + kCondLiteralBase, -5 stays -5. A property's id is shifted in the same way
        // after its kCondProperty token.
        e.tokens.push_back(v >= 0 ? v + kCondLiteralBase : v);
        // In brackets: "--" would start a Lua comment.
        e.lua += "(" + std::to_string(v) + ")";
    } else {
        const int32_t id = int32_t(r() % 32);
        e.tokens.push_back(kCondProperty);
        e.tokens.push_back(id + kCondLiteralBase);
        e.lua += "p(" + std::to_string(id) + ")";
    }
}

// Appends one random expression to both forms. The operator's token goes in before its operands,
// while the Lua text is wrapped around them. For kCondLess over 7 and property 3, the tokens are
// kCondLess, 7 + kCondLiteralBase, kCondProperty, 3 + kCondLiteralBase, and the text is "(((7) <
// p(3)) and 1 or 0)". At depth 0 it must be a leaf, which bounds the recursion; above that, one
// call in four stops early.
void Generate(std::mt19937& r, int depth, Expression& e) {
    if (depth == 0 || r() % 4 == 0) {
        Leaf(r, e);
        return;
    }
    struct Op {
        int32_t token;
        const char* before;
        const char* middle;
        const char* after;
    };
    // Lua counts 0 as true and its comparisons give booleans, so logic operands are compared with
    // 0 first and results turned into 1 or 0, as the codes give them. The outer brackets keep
    // Lua's operator precedence from regrouping nested expressions.
    static const Op ops[] = {
        {kCondAnd, "((", " ~= 0 and ", " ~= 0) and 1 or 0)"},
        {kCondOr, "((", " ~= 0 or ", " ~= 0) and 1 or 0)"},
        {kCondNot, "((", nullptr, ") == 0 and 1 or 0)"},
        {kCondBitAnd, "(", " & ", ")"},
        {kCondBitOr, "(", " | ", ")"},
        {kCondBitXor, "(", " ~ ", ")"},
        {kCondLess, "((", " < ", ") and 1 or 0)"},
        {kCondLessEqual, "((", " <= ", ") and 1 or 0)"},
        {kCondEqual, "((", " == ", ") and 1 or 0)"},
        {kCondGreaterEqual, "((", " >= ", ") and 1 or 0)"},
        {kCondGreater, "((", " > ", ") and 1 or 0)"},
        {kCondAdd, "(", " + ", ")"},
        {kCondSubtract, "(", " - ", ")"},
        {kCondNegate, "(-", nullptr, ")"},
    };
    const Op& op = ops[r() % (sizeof ops / sizeof ops[0])];
    e.tokens.push_back(op.token);
    e.lua += op.before;
    Generate(r, depth - 1, e);
    // A null middle marks an operator with one operand, such as kCondNot or kCondNegate; a second
    // operand would leave stray tokens behind.
    if (op.middle) {
        e.lua += op.middle;
        Generate(r, depth - 1, e);
    }
    e.lua += op.after;
}

// The default city's codes (tools/city_generator.py), then the random ones.
std::vector<Expression> Expressions() {
    // A lone kCondLiteralBase is the literal 0. With the values ConditionData sets for properties
    // 160 and 3, these three give 0, 1 and 1.
    std::vector<Expression> all = {{{kCondProperty, 160 + kCondLiteralBase}, "p(160)"},
                                   {{kCondGreater, kCondProperty, 3 + kCondLiteralBase, kCondLiteralBase},
                                    "((p(3) > 0) and 1 or 0)"},
                                   {{kCondNot, kCondProperty, 160 + kCondLiteralBase}, "((p(160)) == 0 and 1 or 0)"}};
    // The fixed seed gives the same thousand expressions in every run, so timings can be compared
    // between runs.
    std::mt19937 r(2024);
    for (int i = 0; i < 1000; ++i) {
        Expression e;
        Generate(r, 4, e);
        all.push_back(std::move(e));
    }
    return all;
}

// The character that p() reads in Lua. A C function registered by lua_register gets only the Lua
// state, so the subject is passed through this global, which must be set before any compiled
// expression runs.
const BenchCharacter* luaSubject = nullptr;

int LuaProperty(lua_State* L) {
    lua_pushinteger(L, luaSubject->GetProperty(int32_t(lua_tointeger(L, 1))));
    // Tells Lua how many of the values on top of the stack are results.
    return 1;
}

struct ConditionData {
    ConditionData() {
        // Spreads the values over -30 to 70, so that conditions see both signs; property 1, for
        // example, gets 37 - 30 = 7.
        for (int i = 0; i < 256; ++i) character.values[i] = int32_t(i * 37 % 101) - 30;
        character.values[160] = 0;
        character.values[3] = 5;
        for (const Expression& e : Expressions()) {
            codes.emplace_back(e.tokens.data(), int32_t(e.tokens.size()));
            // The chunk returns a function, so the source is compiled once here and the timed loop
            // only calls the result.
            sources.push_back("return function() return " + e.lua + " end");
        }
        L = luaL_newstate();
        luaL_openlibs(L);
        lua_register(L, "p", LuaProperty);
        for (const std::string& source : sources) {
            // Loading compiles the chunk and the protected call runs it, leaving the inner
            // function on the stack. If either fails, the error message is on top instead, and the
            // next line prints it.
            if (luaL_loadstring(L, source.c_str()) != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK) {
                std::fprintf(stderr, "Lua: %s in %s\n", lua_tostring(L, -1), source.c_str());
                std::abort();
            }
            // Pops the function and keeps it in the registry under an integer key, which also
            // protects it from garbage collection. codes, sources and functions are filled in the
            // same order, so one index names the same expression in all three.
            functions.push_back(luaL_ref(L, LUA_REGISTRYINDEX));
        }
        luaSubject = &character;
        for (size_t i = 0; i < codes.size(); ++i) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, functions[i]);
            lua_call(L, 0, 1);
            const int32_t theirs = int32_t(lua_tointeger(L, -1));
            lua_pop(L, 1);
            if (theirs != codes[i].Evaluate(&character)) {
                std::fprintf(stderr, "different values for %s\n", sources[i].c_str());
                std::abort();
            }
        }
    }
    ~ConditionData() { lua_close(L); }

    BenchCharacter character;
    std::vector<ConditionCode> codes;
    std::vector<std::string> sources;
    std::vector<int> functions;
    lua_State* L = nullptr;
};

ConditionData& Conditions() {
    static ConditionData data;
    return data;
}

void BM_Conditions(benchmark::State& state) {
    ConditionData& d = Conditions();
    int64_t sum = 0;
    for (auto _ : state) {
        for (const ConditionCode& code : d.codes) sum += code.Evaluate(&d.character);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(d.codes.size()));
}

void BM_ConditionsLua(benchmark::State& state) {
    ConditionData& d = Conditions();
    luaSubject = &d.character;
    int64_t sum = 0;
    for (auto _ : state) {
        for (int f : d.functions) {
            lua_rawgeti(d.L, LUA_REGISTRYINDEX, f);
            lua_call(d.L, 0, 1);
            sum += lua_tointeger(d.L, -1);
            // Takes off the result, so the Lua stack is back at its former height; otherwise it
            // would grow with each expression.
            lua_pop(d.L, 1);
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(d.functions.size()));
}

// --- the AI frame ------------------------------------------------------------------------

int64_t actionCount = 0;

class CountCommand : public ScriptCommandOf<SystemDebugParams> {
public:
    explicit CountCommand(Script* owner) : ScriptCommandOf(owner) {}
    // Counts only when the script has a subject, so a run without a character shows up as a wrong
    // total.
    void Start() override { actionCount += owner->subject != nullptr; }
};

constexpr int kCharacters = 200;
constexpr int kDepth = 5;

struct AiData {
    AiData() {
        for (int i = 0; i < kDepth; ++i) {
            scripts[i] = std::make_unique<Script>(1, kAIScript);
            scripts[i]->AddCommand(new CountCommand(scripts[i].get()));
            behaviors[i].updateScript = scripts[i].get();
        }
        // Stops one short: the last behaviour has no transition and ends the chain.
        for (int i = 0; i + 1 < kDepth; ++i) {
            // (ge (prop i) 0): holds for the characters' values.
            const int32_t code[] = {kCondGreaterEqual, kCondProperty, i + kCondLiteralBase, kCondLiteralBase};
            behaviors[i].transitions[0].reset(new BehaviorTransition[1]);
            behaviors[i].transitionCount[0] = 1;
            behaviors[i].transitions[0][0].target = &behaviors[i + 1];
            behaviors[i].transitions[0][0].condition = ConditionCode(code, 4);
        }
        for (int c = 0; c < kCharacters; ++c) {
            characters.push_back(std::make_unique<BenchCharacter>());
            // Character c gets c to c + 4 in properties 0 to 4, none of them negative, so all four
            // transitions hold and every character reaches the fifth behaviour.
            for (int v = 0; v < kDepth; ++v) characters.back()->values[v] = c + v;
            characters.back()->getBehavior()->SetBehavior(&behaviors[0]);
        }
    }

    // Transitions point into this array, so the object must stay at one address, as the static in
    // Ai() does. Members are destroyed in reverse order, so the characters go before the
    // behaviours they were set to.
    Behavior behaviors[kDepth];
    std::unique_ptr<Script> scripts[kDepth];
    std::vector<std::unique_ptr<BenchCharacter>> characters;
};

AiData& Ai() {
    static AiData data;
    return data;
}

void BM_ControllerUpdate(benchmark::State& state) {
    AiData& d = Ai();
    // One untimed round lets first-update work happen before the action counter is reset and the
    // allocation count is read.
    for (auto& c : d.characters) c->getBehavior()->Update();
    actionCount = 0;
    const int32_t before = MemGetStats().numAllocs;
    for (auto _ : state) {
        for (auto& c : d.characters) c->getBehavior()->Update();
    }
    state.counters["allocations"] =
        benchmark::Counter(double(MemGetStats().numAllocs - before), benchmark::Counter::kAvgIterations);
    // Each iteration must run 200 x 5 = 1000 actions; any other total means that some controller
    // did not run its whole chain.
    if (actionCount != int64_t(state.iterations()) * kCharacters * kDepth) state.SkipWithError("wrong action count");
    state.SetItemsProcessed(int64_t(state.iterations()) * kCharacters);
}

void BM_FlatAiLoop(benchmark::State& state) {
    AiData& d = Ai();
    const ConditionCode* conditions[kDepth - 1];
    Script* actions[kDepth];
    for (int i = 0; i + 1 < kDepth; ++i) conditions[i] = &d.behaviors[i].transitions[0][0].condition;
    for (int i = 0; i < kDepth; ++i) actions[i] = d.scripts[i].get();
    actionCount = 0;
    for (auto _ : state) {
        for (auto& c : d.characters) {
            // Counts the behaviours reached, starting at 1 because the first needs no condition.
            // The bound is tested before the condition, as conditions has only four elements. With
            // these values depth ends at 5, and the scripts then run from the first behaviour to
            // the deepest.
            int depth = 1;
            while (depth < kDepth && conditions[depth - 1]->Holds(c.get())) ++depth;
            for (int i = 0; i < depth; ++i) RunActionScript(actions[i], c.get());
        }
    }
    if (actionCount != int64_t(state.iterations()) * kCharacters * kDepth) state.SkipWithError("wrong action count");
    state.SetItemsProcessed(int64_t(state.iterations()) * kCharacters);
}

// bench-pair: BM_Conditions vs BM_ConditionsLua >= 1.0
// bench-pair: BM_ControllerUpdate vs BM_FlatAiLoop >= 0.5
BENCHMARK(BM_Conditions);
BENCHMARK(BM_ConditionsLua);
BENCHMARK(BM_ControllerUpdate);
BENCHMARK(BM_FlatAiLoop);

} // namespace

int main(int argc, char** argv) {
    return kzbench::runCountingAppBenchmarks(argc, argv);
}
