// The behaviour controller: which actions run, in which order, as the active stacks are decided
// again each frame. Every behaviour's enter, update and exit action and every transition's
// action records itself, so each frame's log is the whole story.
#include "Game/AI/BehaviorController.h"

#include "Game/Varkon/CharacterState.h"
#include "kzf/memory/Memory.h"

#include "BehaviorKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace {

using behaviortest::MakeRecordingScript;
using behaviortest::RecordingCharacter;
using Log = std::vector<std::string>;

class Controller : public ::testing::Test {
protected:
    Controller() : ped_("ped"), controller_(&ped_) {}
    ~Controller() override { character::ForgetAll(); }

    // A behaviour whose actions record "<name> enter|update|exit".
    Behavior& Make(const std::string& name, Behavior* parent = nullptr) {
        Behavior& b = behaviors_.emplace_back();
        b.enterScript = Script(name + " enter");
        b.updateScript = Script(name + " update");
        b.exitScript = Script(name + " exit");
        b.parent = parent;
        return b;
    }
    ::Script* Script(const std::string& text) {
        scripts_.push_back(MakeRecordingScript(text, &log_));
        return scripts_.back().get();
    }
    // A transition whose action records "<from>-><to>" (given as text).
    void Link(Behavior& from, Behavior& to, const std::string& text, int list = 0, std::vector<int32_t> condition = {}) {
        const int32_t n = from.transitionCount[list];
        std::unique_ptr<BehaviorTransition[]> grown(new BehaviorTransition[size_t(n + 1)]);
        for (int32_t i = 0; i < n; ++i) grown[size_t(i)] = std::move(from.transitions[list][size_t(i)]);
        BehaviorTransition& t = grown[size_t(n)];
        t.target = &to;
        t.condition = ConditionCode(condition.data(), int32_t(condition.size()));
        t.action = Script(text);
        from.transitions[list] = std::move(grown);
        from.transitionCount[list] = n + 1;
    }
    // One update; what it logged (without the subject, which is checked once below).
    Log Frame() {
        log_.clear();
        controller_.Update();
        Log out;
        for (const std::string& line : log_) {
            EXPECT_EQ(line.substr(line.size() - 5), " @ped");
            out.push_back(line.substr(0, line.size() - 5));
        }
        return out;
    }
    std::vector<const Behavior*> Stack(int level) const {
        const BehaviorStack& s = controller_.GetStack(level);
        return std::vector<const Behavior*>(s.entries, s.entries + s.count);
    }

    RecordingCharacter ped_;
    BehaviorController controller_;
    Log log_;
    std::deque<Behavior> behaviors_;
    std::vector<std::unique_ptr<::Script>> scripts_;
};

// Condition codes over the recording character's properties.
std::vector<int32_t> Prop(int32_t id) {
    return {22, id + 24};
}
std::vector<int32_t> NotProp(int32_t id) {
    return {4, 22, id + 24};
}

TEST_F(Controller, ARootWithoutTransitionsIsEnteredOnceAndUpdatedEveryFrame) {
    Behavior& root = Make("R");
    controller_.SetBehavior(&root);
    EXPECT_EQ(controller_.GetBehavior(), &root);
    Frame();
    EXPECT_EQ(log_, (Log{"R enter @ped", "R update @ped"}));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Frame(), (Log{"R update"}));
    EXPECT_EQ(Stack(0), (std::vector<const Behavior*>{&root}));
    EXPECT_EQ(controller_.GetLevelCount(), 1);
}

TEST_F(Controller, TransitionsAreFollowedAndLeftDeepestFirst) {
    Behavior& root = Make("R");
    Behavior& parent = Make("P");
    Behavior& a = Make("A", &parent);
    Behavior& b = Make("B");
    Behavior& c = Make("C");
    Link(root, a, "R->A", 0, NotProp(1));
    Link(root, c, "R->C");
    Link(a, b, "A->B");
    controller_.SetBehavior(&root);
    // The first frame enters the chain, each behaviour with its ancestors' enter actions, and
    // runs the actions of the transitions taken.
    EXPECT_EQ(Frame(), (Log{"R enter", "R->A", "A enter", "P enter", "A->B", "B enter", "R update", "A update",
                            "P update", "B update"}));
    EXPECT_EQ(Frame(), (Log{"R update", "A update", "P update", "B update"}));
    // The root's transition now leads to C: B and A are left, then C is entered.
    ped_.properties[1] = 1;
    EXPECT_EQ(Frame(), (Log{"B exit", "A exit", "P exit", "R->C", "C enter", "R update", "C update"}));
    EXPECT_EQ(Stack(0), (std::vector<const Behavior*>{&root, &c}));
    ped_.properties[1] = 0;
    EXPECT_EQ(Frame(), (Log{"C exit", "R->A", "A enter", "P enter", "A->B", "B enter", "R update", "A update",
                            "P update", "B update"}));
}

TEST_F(Controller, ABehaviourThatMayNotBeLeftPinsWhatIsBelowIt) {
    Behavior& root = Make("R");
    Behavior& a = Make("A");
    Behavior& b = Make("B");
    Behavior& b2 = Make("B2");
    Behavior& c = Make("C");
    Link(root, a, "R->A", 0, NotProp(1));
    Link(root, c, "R->C");
    Link(a, b, "A->B", 0, NotProp(2));
    Link(a, b2, "A->B2");
    a.releaseCode = ConditionCode(Prop(3).data(), 2);
    controller_.SetBehavior(&root);
    Frame();
    // A may not be left (property 3 is 0): the root's transitions are not looked at again, A's
    // are.
    ped_.properties[1] = 1;
    ped_.properties[2] = 1;
    EXPECT_EQ(Frame(), (Log{"B exit", "A->B2", "B2 enter", "R update", "A update", "B2 update"}));
    // Once A may be left, the level is decided from the root.
    ped_.properties[3] = 1;
    EXPECT_EQ(Frame(), (Log{"B2 exit", "A exit", "R->C", "C enter", "R update", "C update"}));
}

TEST_F(Controller, AChainStopsAtElevenBehaviours) {
    std::vector<Behavior*> chain;
    for (int i = 0; i < 14; ++i) chain.push_back(&Make("b" + std::to_string(i)));
    for (int i = 0; i + 1 < 14; ++i) Link(*chain[size_t(i)], *chain[size_t(i + 1)], "t" + std::to_string(i));
    controller_.SetBehavior(chain[0]);
    const Log first = Frame();
    EXPECT_EQ(Stack(0).size(), 11u);
    EXPECT_EQ(Stack(0).back(), chain[10]);
    EXPECT_EQ(std::count(first.begin(), first.end(), "b10 enter"), 1);
    EXPECT_EQ(std::count(first.begin(), first.end(), "b11 enter"), 0);
    EXPECT_EQ(Frame().size(), 11u) << "only updates";
}

TEST_F(Controller, LosingTheRootOrItsActivationLeavesEverything) {
    Behavior& root = Make("R");
    Behavior& a = Make("A");
    Behavior& b = Make("B");
    Behavior& d = Make("D");
    Behavior& e = Make("E");
    Link(root, a, "R->A");
    Link(a, b, "A->B");
    Link(b, d, "B=>D", 1);
    Link(d, e, "D->E");
    controller_.SetBehavior(&root);
    Frame();
    ASSERT_EQ(controller_.GetLevelCount(), 2);
    // No root: level 1 first, each level from its top.
    controller_.SetBehavior(nullptr);
    EXPECT_EQ(Frame(), (Log{"E exit", "D exit", "B exit", "A exit", "R exit"}));
    EXPECT_EQ(controller_.GetLevelCount(), 0);
    EXPECT_TRUE(Frame().empty());
    // The same when the root's activation fails.
    controller_.SetBehavior(&root);
    Frame();
    root.activationCode = ConditionCode(Prop(1).data(), 2);
    EXPECT_EQ(Frame(), (Log{"E exit", "D exit", "B exit", "A exit", "R exit"}));
}

TEST_F(Controller, OnlyEntriesAboveTheBottomOpenTheSecondLevel) {
    Behavior& root = Make("R");
    Behavior& a = Make("A");
    Behavior& d = Make("D");
    Behavior& e = Make("E");
    Link(root, d, "R=>D", 1);
    controller_.SetBehavior(&root);
    EXPECT_EQ(Frame(), (Log{"R enter", "R update"}));
    EXPECT_EQ(controller_.GetLevelCount(), 1);

    // The same list-1 transition on A opens level 1 from D, without running its action.
    Link(root, a, "R->A");
    Link(a, d, "A=>D", 1);
    Link(d, e, "D->E");
    EXPECT_EQ(Frame(), (Log{"R->A", "A enter", "D enter", "D->E", "E enter", "R update", "A update", "D update",
                            "E update"}));
    EXPECT_EQ(controller_.GetLevelCount(), 2);
    EXPECT_EQ(Stack(1), (std::vector<const Behavior*>{&d, &e}));
    EXPECT_EQ(Frame(), (Log{"R update", "A update", "D update", "E update"}));
}

TEST_F(Controller, ClearAndNewRootsDropTheStacksWithoutExits) {
    Behavior& root = Make("R");
    Behavior& a = Make("A");
    Behavior& other = Make("O");
    Link(root, a, "R->A");
    controller_.SetBehavior(&root);
    Frame();
    // Clear forgets everything silently; the next update enters from scratch.
    controller_.Clear();
    EXPECT_EQ(controller_.GetLevelCount(), 0);
    EXPECT_EQ(Frame(), (Log{"R enter", "R->A", "A enter", "R update", "A update"}));
    // A new root: the old stack goes without exit actions, the new chain is entered.
    controller_.SetBehavior(&other);
    EXPECT_EQ(Frame(), (Log{"O enter", "O update"}));
    EXPECT_EQ(Stack(0), (std::vector<const Behavior*>{&other}));
}

// An action that changes the root: the running update goes on with the stacks it is building,
// the next one starts from the new root.
class RootSwitch : public ScriptCommandOf<SystemDebugParams> {
public:
    RootSwitch(::Script* owner, BehaviorController* controller, const Behavior* to)
        : ScriptCommandOf(owner), controller_(controller), to_(to) {}
    void Start() override { controller_->SetBehavior(to_); }

private:
    BehaviorController* controller_;
    const Behavior* to_;
};

TEST_F(Controller, AnActionChangingTheRootTakesEffectNextFrame) {
    Behavior& root = Make("R");
    Behavior& a = Make("A");
    Behavior& other = Make("O");
    Link(root, a, "R->A");
    scripts_.push_back(std::make_unique<::Script>(2, kAIScript));
    ::Script* switcher = scripts_.back().get();
    switcher->AddCommand(new behaviortest::RecordCommand(switcher, "A enter", &log_));
    switcher->AddCommand(new RootSwitch(switcher, &controller_, &other));
    a.enterScript = switcher;
    controller_.SetBehavior(&root);
    EXPECT_EQ(Frame(), (Log{"R enter", "R->A", "A enter", "R update", "A update"}));
    EXPECT_EQ(controller_.GetBehavior(), &other);
    EXPECT_EQ(Stack(0), (std::vector<const Behavior*>{&root, &a}));
    EXPECT_EQ(Frame(), (Log{"O enter", "O update"}));
}

} // namespace

namespace {

// Frames that enter, leave and re-decide both levels, with conditions reading properties and
// switching context, allocate nothing.
TEST_F(Controller, FramesAllocateNothing) {
    Behavior root, a, b, c, d;
    const std::vector<int32_t> notProp1 = NotProp(1);
    const std::vector<int32_t> targetProp2 = {21, 27, 22, 26};
    auto link = [](Behavior& from, Behavior& to, int list, const std::vector<int32_t>& code) {
        from.transitions[list].reset(new BehaviorTransition[1]);
        from.transitionCount[list] = 1;
        from.transitions[list][0].target = &to;
        from.transitions[list][0].condition = ConditionCode(code.data(), int32_t(code.size()));
    };
    link(root, a, 0, notProp1);
    link(a, b, 0, {});
    link(b, d, 1, targetProp2);
    b.releaseCode = ConditionCode(targetProp2.data(), int32_t(targetProp2.size()));
    RecordingCharacter target("target");
    target.properties[2] = 1;
    ped_.m_target = &target;
    ped_.properties[1] = 0;
    ped_.reads.reserve(4096);
    target.reads.reserve(4096);
    controller_.SetBehavior(&root);
    controller_.Update();
    const int32_t before = MemGetStats().numAllocs;
    for (int frame = 0; frame < 100; ++frame) {
        ped_.properties[1] = frame % 3 == 0;
        controller_.Update();
        ped_.reads.clear();
        target.reads.clear();
    }
    EXPECT_EQ(MemGetStats().numAllocs - before, 0);
    ped_.m_target = nullptr;
}

} // namespace
