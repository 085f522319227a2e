// Animation sets over writer-made libraries: tracks gathered across libraries through the
// channel compatibility table, tracks a library cannot supply, sources, value sizes and offsets,
// time ranges, the template's part in compile, and the faults: channel types outside the table
// and values past the reach of 16-bit offsets.
#include "AnimationLibraryTestKit.h"

#include "quarra/collada/CAnimationSet.h"
#include "quarra/collada/CFloatTrackHandler.h"
#include "quarra/collada/CTrackHandlerFamilies.h"

#include "../../kzf/KzfTestKit.h"

using namespace animtest;

namespace {

// The set is a member of the derived fixture, so it is destroyed before the LibraryFixture base
// tears down the streaming manager, the cache and the logger. Keep it here: a set that outlived
// them would still hold libraries opened through them.
struct AnimationSetTest : testing::Test, LibraryFixture {
    RefPtr<CAnimationSet> set{new CAnimationSet};

    // Writes the description to a file in the fixture's temporary folder and adds that file by
    // path. The result is the library's index in the set, counted from 0 in the order of adding.
    int32_t add(const std::string& name, const LibraryDesc& d) {
        return set->addAnimationLibrary(save(name, d).c_str());
    }
    // Returns a std::string so that EXPECT_EQ compares the text rather than two char pointers.
    std::string target(uint32_t track) const { return set->getTrack(track)->TargetName; }
};

// The fields are target, channel type and floats per key: type 5 carries a four-float quaternion,
// type 1 a three-float position.
const AnimDesc kHeadRotation{"head", 5, 4};
const AnimDesc kArmPosition{"arm", 1, 3};

TEST_F(AnimationSetTest, LibrariesShareTracksAndIncompleteTracksFollowTheFlag) {
    LibraryDesc a;
    a.Animations = {kHeadRotation, kArmPosition};
    LibraryDesc b;
    b.Animations = {{"head", 9, 1}}; // an angle channel joins the quaternion track
    // The flag is tried on a fresh set in each pass, so the indices 0 and 1 come out again and no
    // track is left over from the pass before.
    for (int32_t keep : {0, 1}) {
        SCOPED_TRACE(keep);
        set = new CAnimationSet;
        set->setKeepIncompleteTracks(keep);
        ASSERT_EQ(add("a.bdae", a), 0);
        ASSERT_EQ(add("b.bdae", b), 1);
        set->compile();
        // Both libraries animate "head", but b has neither an "arm" channel nor a node to take a
        // stored value from. That track is therefore incomplete: dropped with the flag at 0, kept
        // as the second track with it at 1.
        ASSERT_EQ(set->getTrackCount(), keep ? 2u : 1u);
        EXPECT_EQ(target(0), "head");
        // The track keeps the type of the channel that created it, 5 from library a; the type 9
        // channel of b joins without changing it.
        EXPECT_EQ(set->getTrack(0)->Type, 5);
        for (uint32_t lib : {0u, 1u}) {
            EXPECT_EQ(set->getSource(lib, 0).Kind, SAnimationSource::EK_ANIMATED);
            EXPECT_EQ(set->getSource(lib, 0).animation(), set->getLibrary(lib).getAnimation(0));
        }
        if (keep) {
            EXPECT_EQ(target(1), "arm");
            EXPECT_EQ(set->getSource(0, 1).Kind, SAnimationSource::EK_ANIMATED);
            EXPECT_EQ(set->getSource(1, 1).Kind, SAnimationSource::EK_NONE);
            EXPECT_EQ(set->getSource(1, 1).Data, nullptr);
        }
    }
}

TEST_F(AnimationSetTest, AFileAlreadyInTheSetKeepsItsIndexAndAnUnknownUrlChangesNothing) {
    LibraryDesc d;
    d.Animations = {kArmPosition};
    const std::string path = save("a.bdae", d);
    EXPECT_EQ(set->addAnimationLibrary(path.c_str()), 0);
    EXPECT_EQ(set->addAnimationLibrary(save("b.bdae", d).c_str()), 1);
    EXPECT_EQ(set->addAnimationLibrary(path.c_str()), 0);
    // A database opened separately on the same path is also recognised, so a duplicate is judged
    // by the file and not by the object passed in.
    EXPECT_EQ(set->addAnimationLibrary(CColladaDatabase(path.c_str())), 0);
    ASSERT_EQ(set->getLibraryCount(), 2u);

    const std::string missing = Dir.file("missing.bdae");
    std::string printed;
    {
        kzftest::CapturedConsole console;
        // The failed call returns 1, which is also the index of b.bdae. The return value alone
        // does not reveal the failure; the printed message and the unchanged library count do.
        EXPECT_EQ(set->addAnimationLibrary(missing.c_str()), 1);
        printed = console.Text();
    }
    EXPECT_EQ(printed, "ERROR: CAnimationSet::addAnimationLibrary: Unable to add url: " + missing + "\n");
    EXPECT_EQ(set->getLibraryCount(), 2u);
}

TEST_F(AnimationSetTest, ValueSizesOffsetsAndTimeRanges) {
    LibraryDesc d;
    d.Range = {"all", 0, 30};
    d.Animations = {kHeadRotation, kArmPosition, {"fx", 33, 1}};
    add("a.bdae", d);
    LibraryDesc later = d;
    // Only the range changes; the copied key block still runs from 0 to 30. The start of 100 and
    // the length of 250 - 100 = 150 can thus come only from the library's range, not from its
    // keys.
    later.Range = {"all", 100, 250};
    add("b.bdae", later);
    set->compile();
    ASSERT_EQ(set->getTrackCount(), 3u);
    EXPECT_EQ(set->getValueSizes(), (std::vector<uint8_t>{16, 12, 4}));
    // Offsets are the running sum of the sizes before them: 0, then 16, then 16 + 12 = 28. Adding
    // the last 4 bytes gives the packed size of 32.
    EXPECT_EQ(set->getValueOffsets(), (std::vector<uint16_t>{0, 16, 28}));
    EXPECT_EQ(set->getPackedSize(), 32u);
    EXPECT_EQ(set->getStart(0), 0.0f);
    EXPECT_EQ(set->getEnd(0), 30.0f);
    EXPECT_EQ(set->getLength(0), 30.0f);
    EXPECT_EQ(set->getStart(1), 100.0f);
    EXPECT_EQ(set->getLength(1), 150.0f);
}

TEST_F(AnimationSetTest, SubTargetsKeepTracksApartAndPositionComponentsJoin) {
    LibraryDesc d;
    d.Animations = {
        {"morph", 18, 1, 0}, {"morph", 18, 1, 1},                          // weights 0 and 1
        {"mat", 114, 1, 0, "Diffuse"}, {"mat", 114, 1, 0, "Specular"},     // two parameters
        {"node", 2, 1}, {"node", 3, 1},                                    // X and Y position
        {"light", 22, 1},                                                  // no handler
    };
    add("a.bdae", d);
    set->compile();
    // Seven channels make five tracks: two morph weights, two material parameters and one node
    // position shared by X and Y. The light channel makes none.
    ASSERT_EQ(set->getTrackCount(), 5u);
    EXPECT_EQ(set->getTrack(0)->SubTarget, 0u);
    EXPECT_EQ(set->getTrack(1)->SubTarget, 1u);
    EXPECT_STREQ(set->getTrack(2)->SubTargetName, "Diffuse");
    EXPECT_STREQ(set->getTrack(3)->SubTargetName, "Specular");
    EXPECT_EQ(target(4), "node");
    EXPECT_EQ(set->getTrack(4)->Type, 2);
    EXPECT_EQ(set->getTrackHandler(4), &CNodePositionXTrackHandler<ETrackKeyNumbers::Float>::instance());
    // The Y channel is found through its group; the type-22 channel has no handler and no track.
    const CColladaDatabase& library = set->getLibrary(0);
    // Animations are numbered as listed above, so 5 is the Y position and 6 the light. Adding Y
    // again returns the existing track 4 instead of making a sixth.
    EXPECT_EQ(set->addTrack(*library.getAnimation(5)), 4);
    EXPECT_EQ(set->addTrack(*library.getAnimation(6)), -1);
}

TEST_F(AnimationSetTest, ConstantSourcesComeFromTheLibrarysStoredValues) {
    LibraryDesc animated;
    animated.Animations = {{"node", 1, 3}, {"other", 1, 3}};
    LibraryDesc still;
    still.Animations = {{"unrelated", 33, 1}};
    still.Nodes = {"node"};
    add("a.bdae", animated);
    add("b.bdae", still);
    set->setKeepIncompleteTracks(1);
    set->compile();
    ASSERT_EQ(set->getTrackCount(), 3u);
    // The arguments are library, then track: library b has no animation for "node", but its visual
    // scene holds a node of that id.
    const SAnimationSource& constant = set->getSource(1, 0);
    ASSERT_EQ(constant.Kind, SAnimationSource::EK_CONSTANT);
    const void* stored = nullptr;
    ASSERT_EQ(set->getLibrary(1).getDefaultValue("node", 1, stored, 0), 1);
    // The source points at the library's own stored value, the same address getDefaultValue gives,
    // so it is not a copy.
    EXPECT_EQ(constant.Data, stored);
    float position[3];
    std::memcpy(position, constant.Data, 12);
    EXPECT_EQ(position[0], 1.0f);
    EXPECT_EQ(position[2], 3.0f);
    // Library b has no node called "other", and library a has no visual scene at all, so neither
    // gap can be filled with a constant.
    EXPECT_EQ(set->getSource(1, 1).Kind, SAnimationSource::EK_NONE);
    EXPECT_EQ(set->getSource(0, 2).Kind, SAnimationSource::EK_NONE);

    // Without keep-incomplete only the track both can give stays.
    set = new CAnimationSet;
    add("a.bdae", animated);
    add("b.bdae", still);
    set->compile();
    ASSERT_EQ(set->getTrackCount(), 1u);
    EXPECT_EQ(target(0), "node");
}

// A template that records what compile asks of it.
class RecordingTemplate : public IAnimationSetTemplate {
public:
    // The log belongs to the test body and is gone before the fixture's set is, so the template
    // must not be called after the body ends.
    explicit RecordingTemplate(std::vector<std::string>& calls) : Calls(calls) {}
    void reset() override { Calls.push_back("reset"); }
    bool accept(const SColladaAnimationChannel& c) override {
        Calls.push_back(std::string("accept ") + c.TargetName);
        return std::string(c.TargetName) != "hidden";
    }
    bool supply(const SColladaAnimationChannel& c, const void*& value) override {
        Calls.push_back(std::string("supply ") + c.TargetName);
        // Hands out a pointer into the template itself, so the value is valid only while the
        // template lives.
        value = Value;
        return true;
    }
    void instantiate() override { Calls.push_back("instantiate"); }

    std::vector<std::string>& Calls;
    float Value[3] = {7, 8, 9};
};

TEST_F(AnimationSetTest, ATemplateIsResetAskedInstantiatedAndSuppliesValues) {
    LibraryDesc a;
    a.Animations = {{"shown", 1, 3}, {"hidden", 1, 3}};
    LibraryDesc b;
    b.Animations = {{"elsewhere", 33, 1}};
    add("a.bdae", a);
    add("b.bdae", b);
    std::vector<std::string> calls;
    auto* hook = new RecordingTemplate(calls);
    set->setTemplate(hook);
    set->compile();
    // The incomplete-tracks flag is not set here; both tracks stay because the template supplies
    // the missing side of each. "hidden" was refused by accept and makes no track.
    ASSERT_EQ(set->getTrackCount(), 2u);
    EXPECT_EQ(target(0), "shown");
    EXPECT_EQ(target(1), "elsewhere");
    // Library b lacks "shown" and library a lacks "elsewhere": the template gives both.
    EXPECT_EQ(set->getSource(1, 0).Kind, SAnimationSource::EK_CONSTANT);
    EXPECT_EQ(set->getSource(1, 0).Data, hook->Value);
    EXPECT_EQ(set->getSource(0, 1).Data, hook->Value);
    // Guards the begin() + 5 below, which would run past the end of a shorter log.
    ASSERT_GE(calls.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 5),
              (std::vector<std::string>{"reset", "accept shown", "accept hidden", "accept elsewhere", "instantiate"}));
    // rfind with position 0 tests for a prefix. The number of supply calls is left open, but
    // nothing else may follow instantiate.
    for (size_t i = 5; i < calls.size(); ++i) EXPECT_EQ(calls[i].rfind("supply ", 0), 0u) << calls[i];
}

// Pairs within a group match in either order, as 1 with 4 and 4 with 2. Neighbouring numbers may
// still belong to different groups, as 4 and 5. Equal types are not enough outside the table: 119
// matches itself, while 120 and -1 do not.
TEST(AnimationSetChannels, TheCompatibilityTableHoldsItsGroupsAndNothingOutsideIt) {
    struct Case {
        int32_t Track, Channel;
        bool Compatible;
    } cases[] = {
        {0, 0, true},     {119, 119, true}, {1, 4, true},     {4, 2, true},     {5, 9, true},
        {9, 6, true},     {10, 13, true},   {25, 29, true},   {99, 103, true},  {104, 108, true},
        {109, 113, true}, {115, 119, true}, {4, 5, false},    {13, 14, false},  {114, 115, false},
        {103, 104, false}, {18, 19, false}, {-1, -1, false},  {-5, 3, false},   {3, -5, false},
        {120, 120, false}, {127, 127, false}, {200, 1, false}, {1, 200, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CAnimationSet::areChannelsCompatible(c.Track, c.Channel), c.Compatible)
            << c.Track << " " << c.Channel;
}

TEST_F(AnimationSetTest, TracksPastTheReachOfSixteenBitOffsetsAreRefused) {
    // 4,097 rotations of 16 bytes: the last would start at 65,536.
    LibraryDesc d;
    // No key blocks are written: compile lays out the tracks from the channels, and 4,097 key
    // arrays would only make the file larger.
    d.Blocks.clear();
    for (int i = 0; i < 4097; ++i) d.Animations.push_back({"n" + std::to_string(i), 5, 4});
    add("many.bdae", d);
    set->compile();
    ASSERT_EQ(set->getTrackCount(), 4096u);
    // Track 4095 starts at 4095 * 16 = 65,520, which still fits in 16 bits. The packed size,
    // 65,536, does not, so it needs a wider type than the offsets.
    EXPECT_EQ(set->getValueOffset(4095), 65520u);
    EXPECT_EQ(set->getPackedSize(), 65536u);
    EXPECT_TRUE(Log->contains("1 of 4097 tracks dropped", ELL_ERROR));
}

} // namespace
