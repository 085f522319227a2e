// The animator set over writer-made libraries: the controller it sets up with and without clips,
// switching libraries, the events dispatcher only for a library with events, the key search
// (once for shared key times, per track otherwise), the interpolation modes, constant tracks,
// keyed tracks without their block, and a set with nothing to do.
#include "AnimatorTestKit.h"

#include "quarra/collada/CClipTimelineController.h"
#include "quarra/collada/CColladaFactory.h"
#include "quarra/collada/CColladaSceneNodeAnimatorSet.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace animkit;

namespace {

// Node "a" moves along x, node "b" along y; keys at the times given (stored format `format`).
ClipLibrary twoTracks(uint32_t format, std::vector<int32_t> times, bool shared) {
    ClipLibrary d;
    d.TimeFormat = format;
    d.Times = std::move(times);
    d.Shared = shared;
    ClipTrack a, b;
    a.Target = "a";
    b.Target = "b";
    for (size_t k = 0; k < d.Times.size(); ++k) {
        a.Keys.push_back({10.0f * float(k), 0, 0});
        b.Keys.push_back({0, 100.0f * float(k), 0});
    }
    d.Tracks = {a, b};
    d.Nodes = nodesFor({"a", "b", "c"});
    return d;
}

struct AnimatorSetTest : testing::Test, animtest::LibraryFixture {
    int Files = 0;
    Scene scene{{"a", "b", "c"}};

    std::string path(const ClipLibrary& d) {
        const std::string p = Dir.file("lib" + std::to_string(++Files) + ".bdae");
        EXPECT_TRUE(writeClipLibrary(d).save(p));
        return p;
    }
    RefPtr<CColladaSceneNodeAnimatorSet> attach(const ClipLibrary& d) {
        RefPtr<CColladaSceneNodeAnimatorSet> animator(new CColladaSceneNodeAnimatorSet(CColladaDatabase(path(d).c_str())));
        scene.Root->addAnimator(animator.get());
        return animator;
    }
    ~AnimatorSetTest() override { scene.Root->removeAnimators(); }

    // Track values at a time through a blend slot of one, the controller untouched.
    std::vector<float> valuesAt(CColladaSceneNodeAnimatorSet& animator, float time) {
        const RefPtr<CColladaAnimationTreeCookie>& cookie = animator.getCookie();
        cookie->updateTrackLists();
        std::vector<float> out(cookie->getTotalValueBytes() / 4, -1.0f);
        animator.computeIntoBlendSlotAt(0.0f, time, cookie, reinterpret_cast<uint8_t*>(out.data()), 0, 1);
        return out;
    }
};

TEST_F(AnimatorSetTest, SetsUpItsControllerFromTheLibraryWithOrWithoutClips) {
    RefPtr<CColladaSceneNodeAnimatorSet> plain = attach(twoTracks(4, {0, 100, 300}, false));
    auto* controller = dynamic_cast<CClipTimelineController*>(plain->getController().get());
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->getClipTable(), nullptr);
    EXPECT_EQ(controller->Start, 0.0f);
    EXPECT_EQ(controller->End, 300.0f);
    EXPECT_EQ(plain->getDuration(), 300.0f);
    EXPECT_EQ(plain->getAnimationCount(), 1);
    plain->animateNode(scene.Root.get(), 200.0f);
    EXPECT_EQ(position(scene.node(0)), (std::array<float, 3>{15, 0, 0}));
    EXPECT_EQ(position(scene.node(1)), (std::array<float, 3>{0, 150, 0}));
    float value[3] = {};
    plain->getTrackValue(1, 50.0f, value);
    EXPECT_EQ(value[1], 50.0f);
    EXPECT_STREQ(plain->getTrackTargetName(1), "b");
    EXPECT_EQ(plain->getTrackChannelType(0), 1);

    ClipLibrary clipped = twoTracks(4, {0, 100, 200, 300}, false);
    clipped.Clips = {{"walk", 0, 100}, {"run", 200, 300}};
    RefPtr<CColladaSceneNodeAnimatorSet> clips = attach(clipped);
    controller = dynamic_cast<CClipTimelineController*>(clips->getController().get());
    ASSERT_NE(controller->getClipTable(), nullptr);
    EXPECT_EQ(clips->getDuration(), 100.0f);
    clips->setClip(1);
    clips->animateNode(scene.Root.get(), 25.0f);
    EXPECT_EQ(position(scene.node(0)), (std::array<float, 3>{22.5f, 0, 0}));

    // No controller given: a wrap controller, folding absolute times into the range.
    clips->setController(nullptr);
    ASSERT_TRUE(clips->getController());
    EXPECT_EQ(clips->getController()->Start, 0.0f);
    clips->getController()->advance(1150.0f);
    EXPECT_EQ(clips->getController()->Time, 50.0f);
}

TEST_F(AnimatorSetTest, SwitchesLibrariesAndTakesStoredValuesForTracksALibraryDoesNotAnimate) {
    ClipLibrary second = twoTracks(4, {0, 100}, false);
    second.Tracks.resize(1); // "b" stands at its stored place in this one
    second.Tracks[0].Keys = {{-1, -1, -1}, {-1, -1, -1}};
    RefPtr<CAnimationSet> set(new CAnimationSet);
    set->addAnimationLibrary(CColladaDatabase(path(twoTracks(4, {0, 100}, false)).c_str()));
    set->addAnimationLibrary(CColladaDatabase(path(second).c_str()));
    set->compile();
    RefPtr<CColladaSceneNodeAnimatorSet> animator(new CColladaSceneNodeAnimatorSet(set));
    scene.Root->addAnimator(animator.get());
    EXPECT_EQ(animator->getAnimationCount(), 2);
    animator->setAnimation(1);
    animator->animateNode(scene.Root.get(), 50.0f);
    EXPECT_EQ(position(scene.node(0)), (std::array<float, 3>{-1, -1, -1}));
    EXPECT_EQ(position(scene.node(1)), (std::array<float, 3>{1, 2, 3}));
    animator->setAnimation(0);
    animator->animateNode(scene.Root.get(), 50.0f);
    EXPECT_EQ(position(scene.node(0)), (std::array<float, 3>{5, 0, 0}));
    // An animation that does not exist changes nothing.
    animator->setAnimation(2);
    EXPECT_EQ(animator->getCurrentAnimation(), 0);
}

TEST_F(AnimatorSetTest, OnlyALibraryWithEventsGetsADispatcher) {
    ClipLibrary withEvents = twoTracks(4, {0, 100}, false);
    withEvents.WithEvents = true;
    withEvents.Events.KeyTimeFormat = 4;
    withEvents.Events.KeyTimeCount = 1;
    withEvents.Events.KeyTimes = tracktest::bytesOf(std::vector<int32_t>{40});
    withEvents.Events.Keys = {{"step"}};
    RefPtr<CAnimationSet> set(new CAnimationSet);
    set->addAnimationLibrary(CColladaDatabase(path(twoTracks(4, {0, 100}, false)).c_str()));
    set->addAnimationLibrary(CColladaDatabase(path(withEvents).c_str()));
    set->compile();
    RefPtr<CColladaSceneNodeAnimatorSet> animator(new CColladaSceneNodeAnimatorSet(set));
    EXPECT_FALSE(animator->getEventsDispatcher());
    animator->setAnimation(1);
    EXPECT_TRUE(animator->getEventsDispatcher());
    animator->setAnimation(0);
    EXPECT_FALSE(animator->getEventsDispatcher());

    // The factory's animator set plays the database's file.
    CColladaDatabase database(path(withEvents).c_str());
    RefPtr<ISceneNodeAnimator> made = CColladaFactory::getDefault()->createAnimatorSet(database);
    auto* fromFactory = dynamic_cast<CColladaSceneNodeAnimatorSet*>(made.get());
    ASSERT_NE(fromFactory, nullptr);
    EXPECT_EQ(fromFactory->getTrackCount(), 2);
    EXPECT_TRUE(fromFactory->getEventsDispatcher());
}

TEST_F(AnimatorSetTest, SharedKeyTimesAreSearchedOnceForEveryTrack) {
    // Frames 0, 1, 2: at 50 ms the key is 1 and the fraction (50 - 33) / (66 - 33).
    const float f = (50.0f - 33.0f) / (66.0f - 33.0f);
    for (bool shared : {true, false}) {
        SCOPED_TRACE(shared);
        RefPtr<CColladaSceneNodeAnimatorSet> animator = attach(twoTracks(1, {0, 1, 2}, shared));
        const std::vector<float> v = valuesAt(*animator, 50.0f);
        EXPECT_FLOAT_EQ(v[0], 10.0f + 10.0f * f);
        EXPECT_FLOAT_EQ(v[4], 100.0f + 100.0f * f);
        // One search keeps one hint; per-track searches keep one each.
        EXPECT_EQ(animator->getKeyHints(), shared ? (std::vector<int32_t>{1, 0}) : (std::vector<int32_t>{1, 1}));
        ASSERT_NE(animator->getHeldBlock(), nullptr);
        EXPECT_EQ(animator->getHeldBlock()->KeyData.Kind, shared ? 2u : 1u);
        scene.Root->removeAnimator(animator.get());
    }
}

TEST_F(AnimatorSetTest, SharedKeyTimesMustBeCoveredByEveryTracksKeys) {
    // With shared key times one search over the first animation's times gives the key every
    // track reads. Track "b" has two keys of its own (times 0 and 300) where the shared times
    // have four: at 250 ms the search finds key 2, past b's values. A first animation with no
    // handler (nothing checks its keys) and shared times of no keys is just as bad.
    struct Case {
        const char* what;
        bool emptyTimes;
        int32_t firstType;
        const char* line;
    } cases[] = {
        {"a track with fewer keys", false, 1, "keyed animation anim1 is not animated"},
        {"an empty shared time array", true, 999, "its shared key times hold no keys"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClipLibrary d = twoTracks(4, {0, 100, 200, 300}, true);
        d.Tracks[0].Type = c.firstType;
        d.Tracks[1].OwnTimes = {0, 300};
        d.Tracks[1].Keys.resize(2);
        d.EmptyTimes = c.emptyTimes;
        Log->clear();
        RefPtr<CColladaSceneNodeAnimatorSet> animator = attach(d);
        scene.node(1)->setPosition(vector3d(7, 7, 7));
        animator->animateNode(scene.Root.get(), 250.0f);
        EXPECT_TRUE(Log->contains(c.line, ELL_ERROR));
        EXPECT_TRUE(Log->contains("the key block of keys 0 to 300 is not used", ELL_ERROR));
        EXPECT_EQ(animator->getHeldBlock(), nullptr);
        EXPECT_EQ(position(scene.node(1)), (std::array<float, 3>{7, 7, 7}));
        scene.Root->removeAnimator(animator.get());
    }
    // Keys for every shared time: read as usual.
    ClipLibrary d = twoTracks(4, {0, 100, 200, 300}, true);
    d.Tracks[1].OwnTimes = {0, 100, 200, 300};
    RefPtr<CColladaSceneNodeAnimatorSet> animator = attach(d);
    animator->animateNode(scene.Root.get(), 250.0f);
    EXPECT_EQ(position(scene.node(1)), (std::array<float, 3>{0, 250, 0}));
    scene.Root->removeAnimator(animator.get());
}

TEST_F(AnimatorSetTest, InterpolationModesDecideBetweenKeysAndInterpolation) {
    struct Case {
        int32_t Mode;
        float Time;
        float Expected; // node "a"'s x: 10 per key, keys every 100 ms
    };
    const std::vector<Case> cases{{0, 120, 12},   {1, 150, 10},   {1, 199.5f, 10}, {3, 120, 10},
                                  {3, 180, 20},   {3, 150, 15},   {2, 180, 18},    {0, 200, 20}};
    for (bool shared : {true, false}) {
        RefPtr<CColladaSceneNodeAnimatorSet> animator = attach(twoTracks(4, {0, 100, 200, 300}, shared));
        for (const Case& c : cases) {
            // The snapping of mode 3 belongs to the single search of shared key times.
            const float expected = c.Mode == 3 && !shared ? 10.0f + 10.0f * (c.Time - 100.0f) / 100.0f : c.Expected;
            SCOPED_TRACE(std::to_string(c.Mode) + " " + std::to_string(c.Time) + (shared ? " shared" : ""));
            animator->setKeyInterpolationMode(c.Mode);
            EXPECT_FLOAT_EQ(valuesAt(*animator, c.Time)[0], expected);
        }
        scene.Root->removeAnimator(animator.get());
    }
}

TEST_F(AnimatorSetTest, KeyedTracksWithoutTheirBlockAreSkippedAndConstantsStillApply) {
    ClipLibrary d = twoTracks(4, {0, 100}, false);
    RefPtr<CAnimationSet> set(new CAnimationSet);
    set->addAnimationLibrary(CColladaDatabase(path(d).c_str()));
    d.Tracks.resize(1);
    set->addAnimationLibrary(CColladaDatabase(path(d).c_str()));
    set->compile();
    RefPtr<CColladaSceneNodeAnimatorSet> animator(new CColladaSceneNodeAnimatorSet(set));
    animator->setAnimation(1);
    scene.Root->addAnimator(animator.get());
    scene.node(0)->setPosition(vector3d(7, 7, 7));
    scene.node(1)->setPosition(vector3d(7, 7, 7));
    // No streaming manager: no block to read keys from.
    delete Streaming;
    Streaming = nullptr;
    animator->animateNode(scene.Root.get(), 50.0f);
    EXPECT_EQ(position(scene.node(0)), (std::array<float, 3>{7, 7, 7}));
    EXPECT_EQ(position(scene.node(1)), (std::array<float, 3>{1, 2, 3}));
    EXPECT_EQ(animator->getHeldBlock(), nullptr);
    float value[3] = {7, 7, 7};
    animator->getTrackValue(0, 50.0f, value);
    EXPECT_EQ(value[0], 7.0f);
}

TEST_F(AnimatorSetTest, ASetWithoutTracksOrEventsDoesNothingNotEvenAdvance) {
    ClipLibrary empty;
    empty.Range = {"all", 0, 1000};
    RefPtr<CColladaSceneNodeAnimatorSet> animator = attach(empty);
    ASSERT_EQ(animator->getTrackCount(), 0);
    const float before = animator->getController()->Time;
    animator->animateNode(scene.Root.get(), 100.0f);
    uint8_t slot[16] = {};
    animator->computeIntoBlendSlot(100.0f, animator->getCookie(), slot, 0, 1);
    EXPECT_EQ(animator->getController()->Time, before);

    // Events alone are enough to advance (and fire).
    ClipLibrary events = empty;
    events.WithEvents = true;
    events.Events.KeyTimeFormat = 4;
    events.Events.KeyTimeCount = 1;
    events.Events.KeyTimes = tracktest::bytesOf(std::vector<int32_t>{40});
    events.Events.Keys = {{"step"}};
    RefPtr<CColladaSceneNodeAnimatorSet> timed = attach(events);
    std::vector<std::string> fired;
    timed->setEventsCallback([](const SAnimationEvent* e, void* user) {
        static_cast<std::vector<std::string>*>(user)->push_back(e->Name);
    }, &fired);
    timed->animateNode(scene.Root.get(), 100.0f);
    EXPECT_EQ(timed->getController()->Time, 100.0f);
    EXPECT_EQ(fired, std::vector<std::string>{"step"});
}

} // namespace
