#pragma once
// Behaviours: data-defined states of a character's AI. Each has an activation and a release
// condition, two ordered lists of transitions (list 0 grows the same level, list 1 opens the
// second level), an optional parent whose conditions, transitions and actions it inherits, and
// enter, update and exit actions that are AI scripts executed at once with the character as
// their subject.
//
// Conditions are prefix byte code over the numeric properties of the character and the objects
// it is related to. Evaluating one allocates nothing and reads each token once; a code carries
// its length, so a damaged one reads 0 past its end instead of past its array, and nesting is
// bounded so a hostile code cannot run the stack out. The table is built once by the
// BehaviorManager and never changes afterwards. Game thread only.
#include <cstdint>
#include <memory>

class LevelObject;
class Script;
class Behavior;

// Condition tokens: negative values and values from 24 are literals (24 encodes 0); the rest are
// operators.
enum ConditionToken : int32_t {
    kCondFalse = 0,
    kCondAnd = 1,
    kCondOr = 2,
    kCondXor = 3,
    kCondNot = 4,
    kCondBitAnd = 5,
    kCondBitOr = 6,
    kCondBitXor = 7,
    kCondBitNot = 8,
    kCondLess = 9,
    kCondLessEqual = 10,
    kCondEqual = 11,
    kCondGreaterEqual = 12,
    kCondGreater = 13,
    kCondAdd = 14,
    kCondSubtract = 15,
    kCondMultiply = 16,
    kCondDivide = 17,
    kCondNegate = 18,
    kCondRemainder = 19,
    kCondRandom = 20,
    kCondContext = 21,
    kCondProperty = 22,
    kCondFalse2 = 23,
    kCondLiteralBase = 24,
};

// How deep operands may nest. Real conditions stay far below; deeper ones evaluate the
// innermost operand as 0.
constexpr int32_t kConditionMaxDepth = 64;

// A position inside one code: reads at or past `end` give 0.
struct ConditionCursor {
    const int32_t* pos = nullptr;
    const int32_t* end = nullptr;
    int32_t depth = 0;
};

// Evaluates the expression at the cursor and moves the cursor past it. Callers start with the
// character as context and skip false. Under skip nothing is read or drawn: a property is its raw
// id, a random number its bound.
int32_t EvaluateCondition(ConditionCursor& cursor, const LevelObject* context, bool skip);

// The number of tokens the expression at tokens[0] spans, or -1 when it runs past `length` or
// nests deeper than kConditionMaxDepth. Loading uses it to report damaged codes.
int32_t MeasureCondition(const int32_t* tokens, int32_t length);

// A condition owned by a behaviour or transition. A code kept with length 0 is "none" and
// always holds.
class ConditionCode {
public:
    ConditionCode() = default;
    // Keeps the tokens only when there is at least one and the first is not 0; otherwise none.
    ConditionCode(const int32_t* tokens, int32_t length);

    bool IsNone() const { return length_ == 0; }
    int32_t GetLength() const { return length_; }
    const int32_t* GetTokens() const { return tokens_.get(); }
    // The value of the code on the character (1 for none). Inline: most codes of a frame's
    // checks are none.
    int32_t Evaluate(const LevelObject* character) const {
        if (length_ == 0) return 1;
        ConditionCursor cursor{tokens_.get(), tokens_.get() + length_, 0};
        return EvaluateCondition(cursor, character, false);
    }
    bool Holds(const LevelObject* character) const { return Evaluate(character) != 0; }

private:
    std::unique_ptr<int32_t[]> tokens_;
    int32_t length_ = 0;
};

// Runs an AI script on a character: the script's subject becomes the character, then every
// command starts at once, in order. Nothing for a null script.
void ExecuteActionScript(Script* script, LevelObject* character);
inline void RunActionScript(Script* script, LevelObject* character) {
    if (script) ExecuteActionScript(script, character);
}

class BehaviorTransition {
public:
    int32_t targetIndex = -1;
    int32_t actionIndex = -1;
    Behavior* target = nullptr;
    ConditionCode condition;
    Script* action = nullptr;

    void RunAction(LevelObject* character) const { RunActionScript(action, character); }
};

class Behavior {
public:
    static constexpr int kLists = 2;

    Behavior() = default;
    Behavior(const Behavior&) = delete;
    Behavior& operator=(const Behavior&) = delete;

    // The codes of this behaviour and then of every ancestor hold (stops at the first that does
    // not). The parent chain never loops (the manager cuts loops when it links).
    bool CheckActivation(const LevelObject* character) const {
        for (const Behavior* b = this; b; b = b->parent)
            if (!b->activationCode.Holds(character)) return false;
        return true;
    }
    bool CheckRelease(const LevelObject* character) const {
        for (const Behavior* b = this; b; b = b->parent)
            if (!b->releaseCode.Holds(character)) return false;
        return true;
    }
    // The first transition of the list (own ones first, then the parent's) whose condition holds
    // and whose target may activate; null when none. Inline: the controller asks every active
    // behaviour each frame, and most have no transitions of list 1.
    const BehaviorTransition* FindTransition(const LevelObject* character, int list) const {
        if (list < 0 || list >= kLists) return nullptr;
        for (const Behavior* b = this; b; b = b->parent) {
            const BehaviorTransition* t = b->transitions[list].get();
            for (const BehaviorTransition* end = t + b->transitionCount[list]; t < end; ++t)
                if (t->condition.Holds(character) && t->target && t->target->CheckActivation(character)) return t;
        }
        return nullptr;
    }
    // This behaviour's script, then each ancestor's.
    void RunEnterActions(LevelObject* character) const {
        for (const Behavior* b = this; b; b = b->parent) RunActionScript(b->enterScript, character);
    }
    void RunUpdateActions(LevelObject* character) const {
        for (const Behavior* b = this; b; b = b->parent) RunActionScript(b->updateScript, character);
    }
    void RunExitActions(LevelObject* character) const {
        for (const Behavior* b = this; b; b = b->parent) RunActionScript(b->exitScript, character);
    }

    ConditionCode activationCode;
    ConditionCode releaseCode;
    // Owned transitions of lists 0 and 1, in file order.
    std::unique_ptr<BehaviorTransition[]> transitions[kLists];
    int32_t transitionCount[kLists] = {0, 0};
    Script* enterScript = nullptr;
    Script* updateScript = nullptr;
    Script* exitScript = nullptr;
    int32_t enterIndex = -1;
    int32_t updateIndex = -1;
    int32_t exitIndex = -1;
    int32_t parentIndex = -1;
    Behavior* parent = nullptr;
};
