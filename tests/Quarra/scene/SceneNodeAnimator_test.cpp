// The animator base: controller handling, clip forwarding, events, and one animator on two
// nodes.
#include "SceneTestKit.h"

#include <gtest/gtest.h>

using namespace quarra;
using namespace scenetest;

namespace {

// A clip controller with two named clips that records what reaches it.
class RecordingController : public IClipTimelineController {
public:
    explicit RecordingController(Trace* trace) : trace_(trace) {}
    // The entry marks the moment the last reference goes, which lets a test check when the
    // controller dies and in what order.
    ~RecordingController() override { trace_->push_back("~controller"); }

    void setClip(int32_t index) override { trace_->push_back("setClip " + std::to_string(index)); }
    // Records the call, then answers through findClip. That lookup itself leaves no entry, so a
    // pure index query stays out of the trace.
    int32_t setClipByName(const char* name) override {
        trace_->push_back(std::string("setClipByName ") + name);
        return findClip(name);
    }
    int32_t findClip(const char* name) const override {
        return std::string(name) == "walk" ? 0 : std::string(name) == "run" ? 1 : -1;
    }
    int32_t getClipCount() const override { return 2; }
    float getClipStart(int32_t) const override { return 0; }
    float getClipEnd(int32_t) const override { return 1; }
    float getClipLength(int32_t) const override { return 1; }
    float getCurrentClipStart() const override { return 0; }
    float getCurrentClipEnd() const override { return 1; }
    float getCurrentClipLength() const override { return 1; }
    int32_t getCurrentClip() const override { return 0; }
    const char* getClipName(int32_t) const override { return "walk"; }
    void setLoop(bool) override {}

private:
    // Borrowed: the Trace must outlive the controller, whose destructor still writes to it.
    Trace* trace_;
};

} // namespace

TEST(SceneNodeAnimator, ClipOperationsForwardToTheControllerAndDoNothingWithoutOne) {
    Trace trace;
    RefPtr<RecordingAnimator> animator(new RecordingAnimator("a", &trace));
    EXPECT_EQ(animator->getController(), nullptr);
    // With no controller set, the clip index is dropped and both name lookups answer -1, the same
    // value as for an unknown clip.
    animator->setClip(3);
    EXPECT_EQ(animator->setClipByName("walk"), -1);
    EXPECT_EQ(animator->getClipIndex("run"), -1);
    EXPECT_TRUE(trace.empty());

    RefPtr<RecordingController> controller(new RecordingController(&trace));
    animator->setController(controller.get());
    // One reference is the test's own, the other the animator's.
    EXPECT_EQ(controller->getReferenceCount(), 2);
    animator->setClip(3);
    EXPECT_EQ(animator->setClipByName("run"), 1);
    EXPECT_EQ(animator->getClipIndex("walk"), 0);
    EXPECT_EQ(animator->getClipIndex("jump"), -1);
    EXPECT_EQ(trace, (Trace{"setClip 3", "setClipByName run"}));

    // The current controller again: kept alive throughout.
    IClipTimelineController* raw = controller.get();
    controller = nullptr;
    EXPECT_EQ(raw->getReferenceCount(), 1);
    animator->setController(raw);
    EXPECT_EQ(animator->getController().get(), raw);
    EXPECT_EQ(raw->getReferenceCount(), 1);

    // The reference the getter gives is the field itself; the animator's end releases it.
    RefPtr<IClipTimelineController> copy = animator->getController();
    EXPECT_EQ(raw->getReferenceCount(), 2);
    copy = nullptr;
    trace.clear();
    // The copy had to go first, or the controller would outlive the animator. The animator's own
    // entry precedes the controller's because members are released after the destructor body.
    animator = nullptr;
    EXPECT_EQ(trace, (Trace{"~a", "~controller"}));
}

TEST(SceneNodeAnimator, BaseAnswersAndOneAnimatorOnTwoNodes) {
    Trace trace;
    RefPtr<RecordingAnimator> animator(new RecordingAnimator("a", &trace));
    kzf::Event event{};
    EXPECT_FALSE(animator->OnEvent(event));
    EXPECT_TRUE(animator->enabled);
    EXPECT_EQ(animator->acceptsEvents(), 0);
    EXPECT_EQ(animator->getDuration(), 0);
    EXPECT_EQ(animator->reservedAnimatorQueryA(), 0);

    RefPtr<TestNode> parent(new TestNode("p")), one(new TestNode("one")), two(new TestNode("two"));
    parent->addChild(one.get());
    parent->addChild(two.get());
    one->addAnimator(animator.get());
    two->addAnimator(animator.get());
    // One reference from the test and one from each of the two nodes.
    EXPECT_EQ(animator->getReferenceCount(), 3);
    trace.clear();
    parent->onAnimateSubtree(20);
    // The shared animator runs once per node, in child order, and is told which node it is working
    // on.
    EXPECT_EQ(trace, (Trace{"animate a one 20", "animate a two 20"}));

    // The node's clone asks the animator for its copy.
    trace.clear();
    RefPtr<ISceneNode> copy = one->clone();
    EXPECT_EQ(trace, (Trace{"attach a' one"}));
}

TEST(TimelineControllerBase, DefaultsOfTheBases) {
    Trace trace;
    // The recording class overrides setLoop but none of the time, speed or range members checked
    // here, so these answers come from the bases.
    RefPtr<RecordingController> c(new RecordingController(&trace));
    EXPECT_EQ(c->Time, 0.0f);
    EXPECT_EQ(c->Start, 0.0f);
    EXPECT_EQ(c->End, 0.0f);
    EXPECT_EQ(c->EndCallback, nullptr);
    EXPECT_EQ(c->EndCallbackUserData, nullptr);
    EXPECT_FALSE(c->getLoop());
    // The base ignores the speed and does not move on advance. Only setTime writes Time, and it
    // does not clamp: -3 is kept although Start and End are both 0.
    c->setSpeed(2.0f);
    EXPECT_EQ(c->getSpeed(), 1.0f);
    c->advance(5.0f);
    EXPECT_EQ(c->Time, 0.0f);
    EXPECT_FALSE(c->leavesRange(100.0f));
    c->setTime(-3.0f);
    EXPECT_EQ(c->Time, -3.0f);
}
