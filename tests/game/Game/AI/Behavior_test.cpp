// The behaviour table: the condition evaluator on a recording character, the table read from
// files written by tools/behavior_table.py (links, inheritance, the well-known behaviours, action
// scripts), and damaged files down to a bounded mutation fuzz that evaluates every code loaded.
#include "Game/AI/Behavior.h"
#include "Game/AI/BehaviorController.h"
#include "Game/AI/BehaviorManager.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Varkon/CharacterState.h"
#include "IO/FileSystem/FileSystemBase.h"

#include "BehaviorKit.h"
#include "../../DeviceApplication.h"
#include "../../LogCapture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using behaviortest::MakeRecordingScript;
using behaviortest::RecordingCharacter;
using Tokens = std::vector<int32_t>;

// Runs one whole code with skipping off and checks that the cursor has not gone past the end. That
// check covers every code sent through here, including those cut short, whose absent operands must
// read as 0 without moving the cursor out of the array.
int32_t Evaluate(const Tokens& code, const LevelObject* context) {
    ConditionCursor cursor{code.data(), code.data() + code.size(), 0};
    const int32_t v = EvaluateCondition(cursor, context, false);
    EXPECT_LE(cursor.pos, code.data() + code.size());
    return v;
}

// Whether evaluating drew a random number: the generator's next value is compared with a fresh
// run from the same seed.
bool Draws(const Tokens& code, const LevelObject* context) {
    // The generator is global to the process, so both runs are seeded alike. If evaluating drew
    // nothing, the next value is still the first of the sequence and equals `first`; one draw
    // inside the code moves it on to the second.
    std::srand(77);
    const int first = std::rand();
    std::srand(77);
    Evaluate(code, context);
    return std::rand() != first;
}

class Conditions : public ::testing::Test {
protected:
    Conditions() : ped_("ped"), other_("other") {}
    // This body runs before ped_ and other_ are destroyed, so whatever state a test made through
    // character::State goes while the characters it belongs to still exist.
    ~Conditions() override { character::ForgetAll(); }
    RecordingCharacter ped_;
    RecordingCharacter other_;
};

TEST_F(Conditions, TheTokensEvaluateOnTheCharacter) {
    struct Case {
        const char* what;
        Tokens code;
        std::map<int32_t, int32_t> properties;
        int32_t value;
        // The property ids asked for, in call order. Comparing the whole list shows which operands
        // were really evaluated: a skipped property leaves no entry even when its value could not
        // have changed the result.
        std::vector<int32_t> reads;
    };
    // Codes are in prefix order, operator first. A token of 24 or more is the literal token - 24,
    // a negative one is itself, and an operator takes as many expressions after it as it needs. So
    // {11, 22, 27, 25} is "equal" over property 27 - 24 = 3 and the literal 25 - 24 = 1. The token
    // after 22 is always taken as an id, which is why {22, 20} reads property -4 and does not draw
    // a random number.
    const Case cases[] = {
        {"property 3 equals 1", {11, 22, 27, 25}, {{3, 1}}, 1, {3}},
        {"property 3 is 2", {11, 22, 27, 25}, {{3, 2}}, 0, {3}},
        {"not property 5 (0)", {4, 22, 29}, {}, 1, {5}},
        {"not property 5 (7)", {4, 22, 29}, {{5, 7}}, 0, {5}},
        {"a decided and reads no property", {1, 24, 22, 30}, {{6, 1}}, 0, {}},
        {"an undecided and reads both", {1, 25, 22, 30}, {{6, 4}}, 1, {6}},
        {"a decided or reads no property", {2, 25, 22, 30}, {}, 1, {}},
        {"negative literal", {-5}, {}, -5, {}},
        {"0 - 1", {15, 24, 25}, {}, -1, {}},
        {"7 / 2", {17, 31, 26}, {}, 3, {}},
        {"-7 / 2 truncates toward zero", {17, -7, 26}, {}, -3, {}},
        {"-7 mod 3", {19, -7, 27}, {}, -1, {}},
        {"token 23", {23}, {}, 0, {}},
        {"token 0", {0, 25}, {}, 0, {}},
        {"xor of 1 and 0", {3, 25, 24}, {}, 1, {}},
        {"xor of 1 and 2", {3, 25, 26}, {}, 0, {}},
        {"xor evaluates both operands", {3, 22, 24, 22, 25}, {}, 0, {0, 1}},
        {"12 & 6", {5, 36, 30}, {}, 4, {}},
        {"12 | 6", {6, 36, 30}, {}, 14, {}},
        {"12 ^ 6", {7, 36, 30}, {}, 10, {}},
        {"~0", {8, 24}, {}, -1, {}},
        {"1 < 2, 2 <= 2, 1 >= 2, 2 > 1", {1, 9, 25, 26, 1, 10, 26, 26, 1, 4, 12, 25, 26, 13, 26, 25}, {}, 1, {}},
        {"3 * -4", {16, 27, -4}, {}, -12, {}},
        {"-(5)", {18, 29}, {}, -5, {}},
        {"INT_MAX + 1 wraps", {14, 22, 24, 25}, {{0, INT_MAX}}, INT_MIN, {0}},
        {"INT_MIN - 1 wraps", {15, 22, 24, 25}, {{0, INT_MIN}}, INT_MAX, {0}},
        {"INT_MAX * 2 wraps", {16, 22, 24, 26}, {{0, INT_MAX}}, -2, {0}},
        {"-INT_MIN wraps", {18, 22, 24}, {{0, INT_MIN}}, INT_MIN, {0}},
        {"INT_MIN / -1", {17, 22, 24, -1}, {{0, INT_MIN}}, INT_MIN, {0}},
        {"INT_MIN mod -1", {19, 22, 24, -1}, {{0, INT_MIN}}, 0, {0}},
        {"divide by 0", {17, 25, 24}, {}, 0, {}},
        {"mod 0", {19, 25, 24}, {}, 0, {}},
        // Under skip the divisor is the raw property id 0: no read, no division.
        {"a skipped division", {1, 24, 17, 25, 22, 24}, {}, 0, {}},
        {"a skipped remainder", {2, 25, 19, 25, 22, 24}, {}, 1, {}},
        {"random of 0", {20, 24}, {}, 0, {}},
        {"random of -3", {20, -3}, {}, 0, {}},
        {"property id below 24 is negative", {22, 20}, {{-4, 9}}, 9, {-4}},
        // Reads past the end of the code are 0: the and's missing right operand is false.
        {"and cut after its left operand", {1, 25}, {}, 0, {}},
        {"add cut after its left operand", {14, 26}, {}, 2, {}},
        {"property cut before its id", {22}, {{-24, 5}}, 5, {-24}},
    };
    // The cases share ped_, so its properties are replaced as a whole and its reads cleared before
    // each one. A property the case does not name reads as 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ped_.properties = c.properties;
        ped_.reads.clear();
        EXPECT_EQ(Evaluate(c.code, &ped_), c.value);
        EXPECT_EQ(ped_.reads, c.reads);
    }
}

TEST_F(Conditions, RandomDrawsOnlyWhenNotSkipped) {
    // {20, 28} is a random number below 28 - 24 = 4. The expected value is taken from the same
    // seed first, which ties the evaluator to std::rand() % bound; seeding again puts the
    // generator back for the evaluation itself.
    std::srand(5);
    const int32_t expected = std::rand() % 4;
    std::srand(5);
    EXPECT_EQ(Evaluate({20, 28}, &ped_), expected);
    EXPECT_TRUE(Draws({20, 28}, &ped_));
    // (2, 25, 20, 30): the or is decided by its left operand.
    EXPECT_EQ(Evaluate({2, 25, 20, 30}, &ped_), 1);
    EXPECT_FALSE(Draws({2, 25, 20, 30}, &ped_));
    // The and is decided by its left literal 0, so the random number on its right is stepped over
    // without a draw, as with the or above.
    EXPECT_FALSE(Draws({1, 24, 20, 30}, &ped_));
    EXPECT_FALSE(Draws({20, 24}, &ped_)) << "a bound of 0 draws nothing";
}

TEST_F(Conditions, AContextSwitchCoversOnlyItsOwnExpression) {
    // (21, 27, 22, 24): property 0 of the target; without a target, the raw id 0 and no call.
    EXPECT_EQ(Evaluate({21, 27, 22, 24}, &ped_), 0);
    // The 0 above could also have come from ped_, whose unset properties read as 0. The empty list
    // of reads is what proves that the character itself was not asked.
    EXPECT_TRUE(ped_.reads.empty());
    other_.properties[0] = 42;
    ped_.m_target = &other_;
    EXPECT_EQ(Evaluate({21, 27, 22, 24}, &ped_), 42);
    EXPECT_EQ(other_.reads, (std::vector<int32_t>{0}));
    EXPECT_TRUE(ped_.reads.empty());

    // In an and's left operand: the right operand reads the character again.
    other_.reads.clear();
    other_.properties[0] = 1;
    ped_.properties[1] = 1;
    // The code is and(target: property 0, property 1). Token 21 takes a role, here 27 - 24 = 3 for
    // the target, and one expression, {22, 24}. The final {22, 25} lies outside that expression
    // and goes back to ped_.
    EXPECT_EQ(Evaluate({1, 21, 27, 22, 24, 22, 25}, &ped_), 1);
    EXPECT_EQ(other_.reads, (std::vector<int32_t>{0}));
    EXPECT_EQ(ped_.reads, (std::vector<int32_t>{1}));

    // Destination, source and assigned vehicle; another role leaves the context as it is.
    RecordingCharacter source("source"), car("car");
    // Property 2 has a different value on each of the four characters, so the result alone tells
    // which one was read.
    source.properties[2] = 5;
    car.properties[2] = 6;
    other_.properties[2] = 7;
    ped_.properties[2] = 8;
    ped_.m_moveTarget = &other_;
    character::State(&ped_).source = &source;
    character::State(&ped_).assignedVehicle = &car;
    EXPECT_EQ(Evaluate({21, 25, 22, 26}, &ped_), 5);
    EXPECT_EQ(Evaluate({21, 26, 22, 26}, &ped_), 7);
    EXPECT_EQ(Evaluate({21, 28, 22, 26}, &ped_), 6);
    // Role 29 - 24 = 5 is none of those set up above, so the expression reads ped_ itself and
    // gives 8.
    EXPECT_EQ(Evaluate({21, 29, 22, 26}, &ped_), 8);
    // A character with no state: no source, and nothing is made for it.
    EXPECT_EQ(character::FindState(&other_), nullptr);
    // other_ has 7 in property 2, so the 2 expected here can only be the raw id 26 - 24. It comes
    // back because a switch to a missing character evaluates its expression without reading any
    // property.
    EXPECT_EQ(Evaluate({21, 25, 22, 26}, &other_), 2);
    EXPECT_EQ(character::FindState(&other_), nullptr);
    // other_ is declared after ped_ and therefore destroyed first. Clearing the pointers keeps
    // ped_ from holding a destroyed character while its own destructor runs.
    ped_.m_target = nullptr;
    ped_.m_moveTarget = nullptr;
}

TEST_F(Conditions, NestingAndLengthAreBounded) {
    // A million nested nots: the depth bound ends the descent, the cursor stays in the code.
    Tokens deep(1000000, kCondNot);
    // The literal 1 that the innermost not applies to. It makes the code complete, so that only
    // its depth can be the reason for a failure.
    deep.push_back(25);
    ConditionCursor cursor{deep.data(), deep.data() + deep.size(), 0};
    EvaluateCondition(cursor, &ped_, false);
    // Past the depth bound the cursor is expected to stand at the end of the code, so the
    // operators still waiting for operands find none left and the evaluation finishes.
    EXPECT_EQ(cursor.pos, deep.data() + deep.size());
    // Evaluating copes with a code that is too deep, but measuring reports it as -1, the same
    // answer as for one that is cut short.
    EXPECT_EQ(MeasureCondition(deep.data(), int32_t(deep.size())), -1);

    struct Case {
        Tokens code;
        int32_t length;
    };
    // The two sides of the limit: kConditionMaxDepth nots over a literal still measure, as that
    // many tokens plus one, and a single not more gives -1.
    Tokens atBound(kConditionMaxDepth, kCondNot);
    atBound.push_back(25);
    Tokens pastBound(kConditionMaxDepth + 1, kCondNot);
    pastBound.push_back(25);
    // The length is that of the first complete expression: in {-5, 99} the 99 is not counted, nor
    // is the last 7 in {1, 24, 22, 30, 7}. The right operand of a decided and does count, since
    // the measure must not depend on values. A missing operand gives -1 here, though evaluating
    // would read it as 0.
    const Case cases[] = {
        {{11, 22, 27, 25}, 4},     {{21, 27, 22, 24}, 4}, {{-5, 99}, 1},         {{1, 24, 22, 30, 7}, 4},
        {{1, 25}, -1},             {{22}, -1},            {{17, 31}, -1},        {{21, 27}, -1},
        {atBound, kConditionMaxDepth + 1}, {pastBound, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(MeasureCondition(c.code.data(), int32_t(c.code.size())), c.length);
}

// --- the table read from files ------------------------------------------------------------

class BehaviorFiles : public ::testing::Test {
protected:
    // The behaviour table and the scripts belong to the process, not to the fixture, so they are
    // dropped both before and after each test. The table goes first because its behaviours point
    // at scripts held by the script manager.
    BehaviorFiles() : ped_("ped") {
        BehaviorManager::Destroy();
        ScriptManager::GetInstance()->Clear();
    }
    ~BehaviorFiles() override {
        BehaviorManager::Destroy();
        ScriptManager::GetInstance()->Clear();
        character::ForgetAll();
    }

    std::string Path() const { return app_.data() + "/Behaviors_pyarray.bin"; }
    // The table written by the data tool from the JSON.
    void Write(const std::string& json) {
        // The JSON goes to the temporary folder and the tool writes the binary to the path that
        // Load reads. ASSERT macros return from the function they are in, which must be void; a
        // failure here is recorded but does not by itself end the calling test.
        const std::string in = app_.temporary() + "/table.json";
        ASSERT_TRUE(kztest::writeFile(in, json));
        const std::string tool = kztest::sourceDir() + "/tools/behavior_table.py";
        ASSERT_EQ(kztest::run(std::string(kztest::python3()) + " " + kztest::shellQuote(tool) + " write " +
                              kztest::shellQuote(in) + " " + kztest::shellQuote(Path())),
                  0);
    }
    // Puts bytes in place of the table without the tool, for files that are cut or damaged.
    void WriteBytes(const std::vector<uint8_t>& bytes) {
        ASSERT_TRUE(kztest::writeFile(Path(), bytes.data(), bytes.size()));
    }
    // Destroy has to come first: Load does nothing while a table is loaded, so the new file would
    // not be read.
    void Reload() {
        BehaviorManager::Destroy();
        BehaviorManager::Load();
    }
    static Behavior* B(int32_t i) { return BehaviorManager::GetBehavior(i); }
    // -1 stands for no manager at all, which keeps that apart from a manager whose table is empty
    // (0).
    static int32_t Count() { return BehaviorManager::GetInstance() ? BehaviorManager::GetInstance()->GetCount() : -1; }

    gametest::DeviceApplication app_;
    DataFileSystem fileSystem_;
    RecordingCharacter ped_;
};

TEST_F(BehaviorFiles, TheTableLinksItsRecordsAndFindsTheWellKnownOnes) {
    // Records are numbered in the order written: 0 Character, 1 Die, 2 Base, 3 Child, 4 Walk, 5
    // Die, 6 Player, 7 Shutdown, 8 character. Number 8 differs from number 0 only in case and must
    // not replace it. The J in the string's delimiter is needed because the conditions contain a
    // parenthesis followed by a quote, which would end a plain raw string.
    Write(R"J({"behaviors": [
      {"name": "Character", "activation": [0, 24],
       "transitions": [{"target": "Walk", "condition": "(eq (prop 3) 1)", "action": 1},
                       {"target": "Child", "action": 0},
                       {"target": -1, "action": 2}]},
      {"name": "Die", "release": "(prop 9)"},
      {"name": "Base", "activation": "(prop 1)",
       "transitions": [{"target": "Die", "list": 1, "action": 2}, {"target": "Walk", "list": 0}]},
      {"name": "Child", "parent": "Base", "activation": "(not (prop 2))", "enter": 0, "update": 7, "exit": 1},
      {"name": "Walk"},
      {"name": "Die"},
      {"name": "Player"}, {"name": "Shutdown"}, {"name": "character"}
    ]})J");
    BehaviorManager::Load();
    ASSERT_EQ(Count(), 9);
    Behavior* character = B(0);
    EXPECT_EQ(BehaviorManager::characterBehavior, character);
    EXPECT_EQ(BehaviorManager::dieBehavior, B(5)) << "the last record of a name wins";
    EXPECT_EQ(BehaviorManager::playerBehavior, B(6));
    EXPECT_EQ(BehaviorManager::shutdownBehavior, B(7));
    EXPECT_EQ(B(-1), nullptr);
    EXPECT_EQ(B(9), nullptr);

    // (0, 24) is stored as none: it may always activate. Forward targets are linked; -1 dropped.
    EXPECT_TRUE(character->activationCode.IsNone());
    EXPECT_TRUE(character->CheckActivation(&ped_));
    // Three transitions were written for this record; the one to -1 leaves no gap, so Walk and
    // Child are at 0 and 1.
    ASSERT_EQ(character->transitionCount[0], 2);
    EXPECT_EQ(character->transitionCount[1], 0);
    EXPECT_EQ(character->transitions[0][0].target, B(4));
    EXPECT_EQ(character->transitions[0][1].target, B(3));
    EXPECT_EQ(B(3)->parent, B(2));

    // Parent gating: Child's own code holds, its parent's (property 1) does not.
    EXPECT_FALSE(B(3)->CheckActivation(&ped_));
    // Child now passes both tests: its parent wants property 1 set, and its own code wants
    // property 2 clear.
    ped_.properties[1] = 1;
    EXPECT_TRUE(B(3)->CheckActivation(&ped_));
    ped_.properties[2] = 1;
    EXPECT_FALSE(B(3)->CheckActivation(&ped_));
    ped_.properties[2] = 0;

    // Transitions: the first whose condition holds and whose target may activate; a child with
    // none of a list offers its parent's.
    EXPECT_EQ(character->FindTransition(&ped_, 0), &character->transitions[0][1]);
    ped_.properties[3] = 1;
    EXPECT_EQ(character->FindTransition(&ped_, 0), &character->transitions[0][0]);
    // Child has no transitions of its own. The pointer compared is into Base's array, so the
    // parent's transition is handed out itself and not as a copy.
    EXPECT_EQ(B(3)->FindTransition(&ped_, 1), &B(2)->transitions[1][0]);
    EXPECT_EQ(B(3)->FindTransition(&ped_, 0), &B(2)->transitions[0][0]);
    EXPECT_EQ(B(4)->FindTransition(&ped_, 0), nullptr);
    ped_.properties[1] = 0;
    EXPECT_EQ(character->FindTransition(&ped_, 0), &character->transitions[0][0]) << "Child may not activate";

    // No action scripts until they are resolved; then by index, an index beyond the AI scripts
    // gives none.
    std::vector<std::string> log;
    ScriptManager* scripts = ScriptManager::GetInstance();
    // The order of adding gives the indices that the table refers to: "ai 0" is script 0 and "ai
    // 1" is script 1.
    for (const char* text : {"ai 0", "ai 1"}) scripts->AddScript(MakeRecordingScript(text, &log), nullptr);
    EXPECT_EQ(B(3)->enterScript, nullptr);
    // With no script resolved, running an action must be harmless and record nothing.
    B(3)->RunEnterActions(&ped_);
    character->transitions[0][0].RunAction(&ped_);
    EXPECT_TRUE(log.empty());
    BehaviorManager::ResolveScripts();
    EXPECT_EQ(B(3)->enterScript, scripts->GetScript(0, kAIScript));
    EXPECT_EQ(B(3)->updateScript, nullptr) << "index 7 names no script";
    EXPECT_EQ(B(3)->exitScript, scripts->GetScript(1, kAIScript));
    EXPECT_EQ(character->transitions[0][0].action, scripts->GetScript(1, kAIScript));
    // This transition names action 2, the first index past the two scripts, so it stays without an
    // action.
    EXPECT_EQ(B(2)->transitions[1][0].action, nullptr);
    B(3)->RunEnterActions(&ped_);
    B(3)->RunUpdateActions(&ped_);
    B(3)->RunExitActions(&ped_);
    character->transitions[0][1].RunAction(&ped_);
    // Child's enter script is 0, its update script resolved to none and its exit script is 1; the
    // transition to Child then runs script 0. Four calls therefore leave three lines.
    EXPECT_EQ(log, (std::vector<std::string>{"ai 0 @ped", "ai 1 @ped", "ai 0 @ped"}));

    // Loading again while loaded does nothing; Destroy forgets everything.
    BehaviorManager::Load();
    // The same address as before shows that the second Load did not build the table anew.
    EXPECT_EQ(B(0), character);
    BehaviorManager::Destroy();
    EXPECT_EQ(BehaviorManager::GetInstance(), nullptr);
    EXPECT_EQ(B(0), nullptr);
    // The well-known pointers are static and outlive the manager, so Destroy must reset them or
    // they would point into a table that is gone.
    EXPECT_EQ(BehaviorManager::characterBehavior, nullptr);
    EXPECT_EQ(BehaviorManager::dieBehavior, nullptr);
}

TEST_F(BehaviorFiles, AnEmptyOrMissingTableHasNoBehaviours) {
    Write(R"J({"behaviors": []})J");
    BehaviorManager::Load();
    EXPECT_EQ(Count(), 0);
    EXPECT_EQ(B(0), nullptr);
    EXPECT_EQ(B(-1), nullptr);
    EXPECT_EQ(BehaviorManager::characterBehavior, nullptr);

    std::remove(Path().c_str());
    // The capture has to exist before the reload, since the line looked for is written during
    // loading.
    gametest::LogCapture log;
    Reload();
    // A missing file still yields a manager, with a count of 0, so code that looks up behaviours
    // sees the same as with an empty table.
    ASSERT_NE(BehaviorManager::GetInstance(), nullptr);
    EXPECT_EQ(Count(), 0);
    EXPECT_TRUE(log.contains("Behaviors_pyarray.bin: missing")) << log.text();
}

TEST_F(BehaviorFiles, DamagedRecordsAreDroppedWithALogLine) {
    struct Case {
        const char* what;
        // Null marks the case whose nesting depends on kConditionMaxDepth; its text is built
        // below.
        const char* json;
        int32_t count;
        const char* logged;
    };
    // In the transition cases the bad entry comes first and a good one, from A to itself, follows.
    // Finding the good one at index 0 later shows that only the bad entry was dropped. The counts
    // show that the records themselves stay, even the two that name each other as parent.
    const Case cases[] = {
        {"list value 2", R"J({"behaviors": [{"name": "A", "transitions": [{"target": 0, "list": 2}, {"target": 0}]}]})J",
         1, "names list 2"},
        {"target out of range", R"J({"behaviors": [{"name": "A", "transitions": [{"target": 5}, {"target": 0}]}]})J", 1,
         "transition to 5"},
        {"target below -1", R"J({"behaviors": [{"name": "A", "transitions": [{"target": -2}, {"target": 0}]}]})J", 1,
         "transition to -2"},
        {"code past its length", R"J({"behaviors": [{"name": "A", "activation": [1, 25]}]})J", 1, "runs past"},
        {"code nested too deep", nullptr, 1, "nests deeper"},
        {"parent out of range", R"J({"behaviors": [{"name": "A", "parent": 7}]})J", 1, "parent 7 is not"},
        {"parents in a loop", R"J({"behaviors": [{"name": "A", "parent": "B"}, {"name": "B", "parent": "A"}]})J", 2,
         "loop back"},
    };
    std::string deep = "1";
    // The loop includes its upper bound, so it wraps kConditionMaxDepth + 1 nots around the
    // literal, one more than the limit allows.
    for (int i = 0; i <= kConditionMaxDepth; ++i) deep = "(not " + deep + ")";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Write(c.json ? std::string(c.json) : R"J({"behaviors": [{"name": "A", "release": ")J" + deep + "\"}]}");
        gametest::LogCapture log;
        Reload();
        EXPECT_EQ(Count(), c.count);
        EXPECT_TRUE(log.contains(std::string("Behaviors_pyarray.bin: ") + "behaviour ")) << log.text();
        EXPECT_TRUE(log.contains(c.logged)) << log.text();
        // What is left is safe to use.
        Behavior* a = B(0);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->transitionCount[1], 0);
        if (a->transitionCount[0] > 0) {
            EXPECT_EQ(a->transitions[0][0].target, a);
        }
        // The results do not matter here; the calls must simply return. Checking activation goes
        // through the parents, so a loop left between A and B would never end.
        a->CheckActivation(&ped_);
        a->CheckRelease(&ped_);
        a->FindTransition(&ped_, 0);
    }
}

// The bytes of a small table with every kind of field, written by the tool.
const char* const kSampleTable = R"J({"behaviors": [
  {"name": "Character", "activation": "(and (eq (prop 3) 1) (not (prop 5)))",
   "transitions": [{"target": "Walk", "condition": "(target (prop 0))", "action": 0},
                   {"target": "Die", "condition": "(gt (rand 4) 1)", "list": 1}], "enter": 0, "exit": 1},
  {"name": "Walk", "parent": "Character", "release": "(or (prop 4) (div 7 (prop 2)))", "update": 1},
  {"name": "Die", "transitions": [{"target": "Walk"}]}
]})J";

TEST_F(BehaviorFiles, AFileCutAnywhereKeepsTheRecordsBeforeTheCut) {
    Write(kSampleTable);
    const std::vector<uint8_t> whole = kztest::readFile(Path());
    ASSERT_GT(whole.size(), 40u);
    int32_t last = 0;
    // Every cut is shorter than the whole file, so the third record can never be complete. As the
    // cut moves on, the count may only stay or grow, and it must have reached 2 by the last cut.
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        WriteBytes(std::vector<uint8_t>(whole.begin(), whole.begin() + std::ptrdiff_t(cut)));
        gametest::LogCapture log;
        Reload();
        const int32_t count = Count();
        EXPECT_GE(count, last);
        EXPECT_LT(count, 3);
        last = count;
        EXPECT_TRUE(log.contains("Behaviors_pyarray.bin")) << log.text();
        // Character has transitions to records 1 and 2, which are not loaded when the cut falls
        // early. Searching its list would touch such a target if the link had been kept.
        for (int32_t i = 0; i < count; ++i) B(i)->FindTransition(&ped_, 0);
    }
    EXPECT_EQ(last, 2);
    WriteBytes(whole);
    Reload();
    EXPECT_EQ(Count(), 3);

    // Counts and lengths beyond the bytes left, and negative ones.
    auto patched = [&](size_t at, int32_t value) {
        std::vector<uint8_t> bytes = whole;
        // Writes the value as four bytes, lowest first. The cast to unsigned comes before the
        // shift so that negative values split into bytes in a well-defined way. The highest offset
        // used below is 21, whose last byte is 24, within the more than 40 bytes asserted above.
        for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(uint32_t(value) >> (8 * i));
        return bytes;
    };
    for (int32_t bad : {-1, INT_MIN, 1000000, INT_MAX}) {
        SCOPED_TRACE(bad);
        for (size_t at : {size_t(0), size_t(8), size_t(8 + 4 + 9)}) {
            WriteBytes(patched(at, bad));
            gametest::LogCapture log;
            Reload();
            EXPECT_LE(Count(), 3);
            EXPECT_TRUE(log.contains("Behaviors_pyarray.bin")) << log.text();
        }
    }
}

// Random damage to a table: whatever loads is linked safely, every code evaluates within its
// bounds, and a controller runs over it (ASan and UBSan watch).
TEST_F(BehaviorFiles, RandomDamageNeverBreaksTheTable) {
    Write(kSampleTable);
    const std::vector<uint8_t> whole = kztest::readFile(Path());
    // A fixed seed gives the same 400 rounds on every run, so a failing round can be repeated.
    std::mt19937 random(1234);
    const int32_t interesting[] = {0, -1, 1, 2, 3, 21, 22, 24, INT_MIN, INT_MAX, 1 << 20};
    gametest::LogCapture quiet;
    for (int round = 0; round < 400; ++round) {
        std::vector<uint8_t> bytes = whole;
        const int edits = 1 + int(random() % 4);
        for (int e = 0; e < edits; ++e) {
            // Leaves room for a four-byte write at the last offset chosen.
            const size_t at = random() % (bytes.size() - 3);
            if (random() % 2) {
                bytes[at] = uint8_t(random());
            } else {
                const int32_t v = interesting[random() % (sizeof interesting / sizeof interesting[0])];
                // The offset is rounded down to a multiple of four: 10 becomes 8, and bytes 8 to
                // 11 are written. Rounding down cannot move the write past the end.
                for (int i = 0; i < 4; ++i) bytes[at / 4 * 4 + size_t(i)] = uint8_t(uint32_t(v) >> (8 * i));
            }
        }
        // About one file in eight is also cut, possibly to nothing. This comes after the edits
        // because choosing an offset needs at least four bytes.
        if (random() % 8 == 0) bytes.resize(random() % bytes.size());
        WriteBytes(bytes);
        Reload();
        // Property 2 is the divisor in Walk's release code and may be any value, zero and
        // negatives included. Property 4 is the left side of that or: at 0 the division is
        // evaluated, at 1 it is skipped. Property 3 at 1 lets the equality in Character's
        // activation hold.
        ped_.properties = {{2, int32_t(random())}, {3, 1}, {4, int32_t(random() % 2)}};
        for (int32_t i = 0; i < Count(); ++i) {
            Behavior* b = B(i);
            b->CheckActivation(&ped_);
            b->CheckRelease(&ped_);
            for (int list = 0; list < Behavior::kLists; ++list) {
                b->FindTransition(&ped_, list);
                // FindTransition stops at the first transition that fits, so each condition is
                // also evaluated directly; otherwise damaged codes further down a list could go
                // unvisited.
                for (int32_t k = 0; k < b->transitionCount[list]; ++k) b->transitions[list][k].condition.Evaluate(&ped_);
            }
        }
        // Made anew each round and destroyed at its end, so it never keeps stacks of behaviours
        // from a table that the next Reload destroys. When no record was loaded, B(0) is null and
        // the controller runs without a root.
        BehaviorController controller(&ped_);
        controller.SetBehavior(B(0));
        for (int frame = 0; frame < 3; ++frame) controller.Update();
        controller.SetBehavior(nullptr);
        // Taking the root away leaves every level on the next update, whatever the damaged table
        // had led to, so the level count must be 0.
        controller.Update();
        EXPECT_EQ(controller.GetLevelCount(), 0);
    }
}

} // namespace
