// Animation filters and track weights, the animation tree cookie's target binding (one table of
// channels against a scene with nodes, a camera, a writer-made morphing mesh, lights, materials
// and a particle system), its track lists and filter, its weak proxy, and the snapshot animator.
#include "AnimatorTestKit.h"
#include "ColladaMeshTestKit.h"

#include "quarra/collada/CColladaAnimationTrackWeights.h"
#include "quarra/collada/CColladaMorphingMesh.h"
#include "quarra/collada/CColladaSceneNodeAnimatorSnapshot.h"
#include "quarra/particlesystem/CParticleSystem.h"
#include "quarra/scene/CLightSceneNode.h"
#include "quarra/video/CNullDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

using namespace animkit;

namespace {

// A library of `count` float position tracks on nodes n0, n1, ...
ClipLibrary positionTracks(uint32_t count) {
    ClipLibrary d;
    // Two key times, 0 and 100, are shared by all tracks.
    d.Times = {0, 100};
    std::vector<std::string> ids;
    for (uint32_t i = 0; i < count; ++i) {
        ClipTrack t;
        t.Target = "n" + std::to_string(i);
        // X is the track's own index and stays constant, so a node's position tells which track
        // wrote it. Y runs from 0 to 10, which makes it 5 at time 50.
        t.Keys = {{float(i), 0, 0}, {float(i), 10, 0}};
        d.Tracks.push_back(t);
        ids.push_back(t.Target);
    }
    d.Nodes = nodesFor(ids);
    return d;
}

struct CookieTest : testing::Test, animtest::LibraryFixture {
    // Counts up so that each library made in one test gets its own file name.
    int Files = 0;
    RefPtr<CColladaSceneNodeAnimatorSet> animatorOf(const ClipLibrary& d) {
        const std::string path = Dir.file("lib" + std::to_string(++Files) + ".bdae");
        // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros return without a value and
        // cannot be used in a function that returns one.
        EXPECT_TRUE(writeClipLibrary(d).save(path));
        return RefPtr<CColladaSceneNodeAnimatorSet>(new CColladaSceneNodeAnimatorSet(CColladaDatabase(path.c_str())));
    }
    // The node may stay null for tests that only need the cookie's track count and no scene to
    // bind to.
    RefPtr<CColladaAnimationTreeCookie> cookieOf(IColladaSceneNodeAnimator* animator, ISceneNode* node = nullptr) {
        return RefPtr<CColladaAnimationTreeCookie>(new CColladaAnimationTreeCookie(node, animator));
    }
};

TEST_F(CookieTest, FiltersHoldOneBitPerTrackAndCombineOverTheTrackWords) {
    struct Case {
        uint32_t Tracks;
        // Expected 32-bit words of a full filter. Zero tracks still give one word, and track 32 is
        // bit 0 of the second word.
        std::vector<uint32_t> Words;
    };
    for (const Case& c : std::vector<Case>{{0, {0}}, {1, {0x1}}, {32, {0xFFFFFFFF}}, {33, {0xFFFFFFFF, 0x1}},
                                           {64, {0xFFFFFFFF, 0xFFFFFFFF}}}) {
        SCOPED_TRACE(c.Tracks);
        RefPtr<CColladaSceneNodeAnimatorSet> animator = animatorOf(positionTracks(c.Tracks));
        ASSERT_EQ(animator->getTrackCount(), int32_t(c.Tracks));
        RefPtr<CColladaAnimationTreeCookie> cookie = cookieOf(animator.get());
        CColladaAnimationFilter all(cookie.get());
        EXPECT_EQ(all.getWords(), c.Words);
        EXPECT_EQ(all.isEmpty(), c.Tracks == 0);

        // Flipping flips the bits past the count too: not empty unless the count fills its words.
        CColladaAnimationFilter flipped(all);
        flipped.invert();
        // isEmpty looks at whole words, not at real tracks. With 33 tracks the second word flips
        // from 0x1 to 0xFFFFFFFE, so the filter is not empty although no track passes test(). With
        // 32 or 64 tracks no spare bits exist and it is empty.
        EXPECT_EQ(flipped.isEmpty(), c.Tracks > 0 && c.Tracks % 32 == 0);
        for (uint32_t t = 0; t < c.Tracks; ++t) EXPECT_FALSE(flipped.test(t));
        if (c.Tracks == 33) {
            EXPECT_EQ(flipped.getWords()[1], 0xFFFFFFFEu);
        }

        // The rest uses track 32, which needs a second word.
        if (c.Tracks < 33) continue;
        CColladaAnimationFilter some(cookie.get());
        // The constructor sets every track's bit, so they are cleared one by one to reach an empty
        // filter.
        for (uint32_t t = 0; t < c.Tracks; ++t) some.reset(t);
        some.set(0);
        some.set(32);
        // The copy has its own words: changing it leaves "some" at {0x1, 0x1} while "other"
        // becomes {0x20, 0x1}.
        CColladaAnimationFilter other(some);
        other.reset(0);
        other.set(5);
        CColladaAnimationFilter both(some);
        // {0x1, 0x1} and {0x20, 0x1} share only track 32. Uniting the result with "other" then
        // brings back bit 5, which is 0x20.
        both.intersect(other);
        EXPECT_EQ(both.getWords(), (std::vector<uint32_t>{0, 0x1}));
        both.unite(other);
        EXPECT_EQ(both.getWords(), (std::vector<uint32_t>{0x20, 0x1}));
        // Indexes past the words change and hold nothing.
        both.set(640);
        EXPECT_FALSE(both.test(640));
    }
}

// A weight of exactly 1 or exactly 0 puts the track in one of the two constant filters, and any
// other value in the partial one. The three filters must never share a track, so setWeight has to
// clear the old bit as well as set the new one.
TEST_F(CookieTest, TrackWeightsKeepEachTrackInExactlyTheFilterOfItsWeight) {
    RefPtr<CColladaSceneNodeAnimatorSet> animator = animatorOf(positionTracks(3));
    Scene scene;
    scene.Root->addAnimator(animator.get());
    CColladaAnimationTrackWeights weights(animator.get());
    ASSERT_EQ(weights.getWeights(), (std::vector<float>{1, 1, 1}));
    EXPECT_TRUE(weights.getPartialWeightFilter()->isEmpty());
    // The argument picks the constant filter: true for weight 0, false for weight 1.
    EXPECT_TRUE(weights.getConstantWeightFilter(true)->isEmpty());
    // 0x7 is the bits of tracks 0, 1 and 2, all starting at weight 1.
    EXPECT_EQ(weights.getConstantWeightFilter(false)->getWords()[0], 0x7u);

    struct Case {
        std::vector<float> Weights; // set in order on track 1
        char Filter;                // 'p', '1' or '0'
    };
    // The cases share one weights object, so each starts from what the previous one left on track
    // 1. That also covers staying within a filter: 1.5 follows -0.5 and both are partial. Values
    // outside 0 to 1 are kept as given, not clamped.
    for (const Case& c : std::vector<Case>{{{0.5f, 1.0f}, '1'},
                                           {{0.999f}, 'p'},
                                           {{1.0f, 0.0f}, '0'},
                                           {{-0.5f}, 'p'},
                                           {{1.5f}, 'p'},
                                           {{0.0f, 0.25f}, 'p'}}) {
        for (float w : c.Weights) weights.setWeight(1, w);
        SCOPED_TRACE(c.Weights.back());
        EXPECT_EQ(weights.getWeight(1), c.Weights.back());
        // All three filters are checked for each case, so a bit left behind in the old filter
        // fails as well as one missing from the new.
        EXPECT_EQ(weights.getPartialWeightFilter()->test(1), c.Filter == 'p');
        EXPECT_EQ(weights.getConstantWeightFilter(false)->test(1), c.Filter == '1');
        EXPECT_EQ(weights.getConstantWeightFilter(true)->test(1), c.Filter == '0');
        // The others stay where they were.
        EXPECT_TRUE(weights.getConstantWeightFilter(false)->test(0));
        EXPECT_TRUE(weights.getConstantWeightFilter(false)->test(2));
    }
    // Moves every track at once: the filter for weight 0 takes all three bits and the one for
    // weight 1 loses them.
    weights.setAllWeights(0.0f);
    EXPECT_EQ(weights.getConstantWeightFilter(true)->getWords()[0], 0x7u);
    EXPECT_TRUE(weights.getConstantWeightFilter(false)->isEmpty());
    scene.Root->removeAnimator(animator.get());
}

TEST_F(CookieTest, FiltersAndWeightsOutliveTheirCookieThroughTheProxy) {
    RefPtr<CColladaSceneNodeAnimatorSet> animator = animatorOf(positionTracks(33));
    RefPtr<CColladaAnimationTreeCookie> cookie = cookieOf(animator.get());
    RefPtr<CColladaAnimationFilter> filter(new CColladaAnimationFilter(cookie.get()));
    RefPtr<CColladaAnimationTreeCookieProxy> proxy = cookie->getProxy();
    EXPECT_EQ(proxy->getCookie(), cookie.get());
    EXPECT_EQ(cookie->getReferenceCount(), 1); // the filter holds the proxy, not the cookie
    // Drops the only reference, which destroys the cookie. The proxy lives on, held by the filter
    // and by this test, and from here on answers null.
    cookie = nullptr;
    EXPECT_EQ(proxy->getCookie(), nullptr);
    // The count was kept: the filter still works on its 33 tracks.
    EXPECT_EQ(filter->getTrackCount(), 33u);
    CColladaAnimationFilter copy(*filter);
    copy.invert();
    // A filter met with its own inverse keeps nothing, spare bits included: in the second word 0x1
    // and 0xFFFFFFFE give 0.
    filter->intersect(copy);
    EXPECT_TRUE(filter->isEmpty());
}

// --- binding -----------------------------------------------------------------------------------

class TestLight : public CLightSceneNode {
public:
    explicit TestLight(std::string uid) : UID(std::move(uid)) {}
    // The pointer refers to the node's own string and holds only while the node lives and UID is
    // unchanged.
    const char* getUID() const override { return UID.c_str(); }
    std::string UID;
};

// Parameter storage by name, and a real system for the flags.
class StorageParticleNode : public coltest::TestParticleNode {
public:
    StorageParticleNode(CRootSceneNode* root, const char* name) : TestParticleNode(root, name) {}
    // An unknown name gets a new zeroed array instead of null, so a lookup under a wrong name
    // shows up as a different address. Entries of a std::map do not move when others are added, so
    // pointers handed out earlier stay valid.
    void* getSystemParameter(const char* name) override { return Storage[name].data(); }
    CParticleSystem* getParticleSystem() const override { return System.get(); }
    std::map<std::string, std::array<float, 16>> Storage;
    // Holds the flags that say whether a parameter is driven otherwise. The channel tests switch
    // them directly.
    RefPtr<CParticleSystem> System{new CParticleSystem(nullptr, 0)};
};

struct BindingTest : testing::Test, coltest::CacheFixture {
    kztest::ScopedLogger log;
    RefPtr<CNullDriver> driver{new CNullDriver(nullptr)};
    std::unique_ptr<CColladaDatabase> morphFile;
    RefPtr<CColladaMorphingMesh> morph;
    // The root is given this record's address. Members are destroyed in reverse order, so the
    // record, declared before the scene, outlives it.
    SColladaMaterial materialRecord;
    RefPtr<CMaterial> material;
    RefPtr<coltest::TestNode> camera{new coltest::TestNode(makeSceneNodeType('d', 'a', 'e', 'c'), "Cam")};
    RefPtr<TestLight> lamp{new TestLight("Lamp")};
    RefPtr<StorageParticleNode> smoke;
    // Goes first: the root lets go of what it registered.
    Scene scene;
    // A plain pointer that adds no reference of its own.
    coltest::TestNode* hip = nullptr;

    BindingTest() {
        // The inner call runs first and makes Body, then Hip goes below it, so finding Hip means
        // searching deeper than the root's direct children.
        hip = scene.add("Hip", scene.add("Body"));
        scene.Root->addCamera(camera.get());
        scene.Root->addLight(lamp.get());
        // A morph of two targets over a writer-made base.
        const std::vector<vector3d> p{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, n{{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
        // All three geometries have the same shape. That is enough here, as the tests compare the
        // addresses of the morph weights and not any blended vertices.
        const std::string path = save("morph.bdae", coltest::writeFile([&](CSceneFileWriter& w, CColladaFileBuilder& b) {
            for (const char* name : {"base", "t0", "t1"})
                b.addGeometry(SGeometryDesc{name, 0, b.writeMeshData(kResident, meshtest::shapeOf(p, n, true))});
            // The base index 0 and the target indexes 1 and 2 follow the order in which the loop
            // above added the geometries.
            b.addController(SControllerDesc{1, "morph", meshtest::morphData(w, b, "base", 0, {1, 2}, {0.25f, 0.5f})});
        }));
        morphFile = std::make_unique<CColladaDatabase>(path.c_str());
        RefPtr<IColladaMesh> mesh = morphFile->createControllerMesh(driver.get(), "morph", nullptr);
        // The cast gives null if the controller mesh is of another kind. The constructor then
        // skips the registration, and the test that needs the morph stops at its first assertion.
        morph = RefPtr<CColladaMorphingMesh>(dynamic_cast<CColladaMorphingMesh*>(mesh.get()));
        if (morph) scene.Root->addMorphingMesh(morph.get(), "morph");
        // A material whose renderer has one parameter "Found".
        mrtest::RendererBuilder builder;
        builder.addParameter("Found", ESPT_CONSTANT, ESPVT_FLOAT4);
        builder.beginTechnique("t");
        builder.addPass(nullptr);
        material = CMaterial::allocate(builder.build(nullptr, "animated").get(), "m");
        // The record's name differs from the material's own name "m" on purpose of the lookup:
        // channels must find the material by "Mat" and not by "m".
        materialRecord.Name = "Mat";
        scene.Root->addMaterial(material.get(), &materialRecord);
        // No add call follows: the node receives the root in its constructor, and the particle
        // channels then find it by its name.
        smoke = RefPtr<StorageParticleNode>(new StorageParticleNode(scene.Root.get(), "Smoke"));
    }

    // Builds a channel by hand and runs the static lookup on it, with no animator or cookie. A
    // material binding is passed to the caller, who must delete it, if "keep" is given, and is
    // deleted here otherwise.
    void* bind(int32_t type, const char* target, uint32_t sub = 0, const char* subName = nullptr,
               CColladaAnimationTrackMaterial** keep = nullptr) {
        SColladaAnimationChannel c;
        c.Type = type;
        c.TargetName = target;
        c.SubTarget = sub;
        c.SubTargetName = subName;
        // Starts as null so that deleting it is harmless when the lookup makes no binding.
        CColladaAnimationTrackMaterial* binding = nullptr;
        void* found = CColladaAnimationTreeCookie::findTarget(scene.Root.get(), c, binding);
        if (keep)
            *keep = binding;
        else
            delete binding;
        return found;
    }
};

TEST_F(BindingTest, EachChannelTypeFindsItsTargetInTheScene) {
    ASSERT_TRUE(morph);
    // The base counts as an entry, so two targets make three. The case table below takes the
    // addresses of entries 1 and 2 and must not be built without them.
    ASSERT_EQ(morph->getMorphEntryCount(), 3u);
    struct Case {
        int32_t Type;
        const char* Target;
        uint32_t Sub;
        void* Expected;
    };
    // The lookup returns a void pointer, so the expected address has to be that of the ISceneNode
    // part. A pointer to the derived class could hold another address.
    ISceneNode* hipNode = hip;
    ISceneNode* cam = camera.get();
    // Node and camera names match in any case, while morph, light and material names must match
    // exactly. Sub-target 0xFFFFFFFF plus 1 wraps to 0, the base entry, yet must still find
    // nothing. Some rows name an existing target with a type that does not bind it, such as 6 on
    // Hip or 99 on Smoke.
    const std::vector<Case> cases{
        {1, "hip", 0, hipNode},   {5, "HIP", 0, hipNode},   {9, "Hip", 0, hipNode},  {13, "hip", 0, hipNode},
        {24, "hip", 0, hipNode},  {1, "nobody", 0, nullptr}, {6, "Hip", 0, nullptr}, {7, "Hip", 0, nullptr},
        {14, "cam", 0, cam},      {17, "CAM", 0, cam},
        // Morph weights: sub-target i is entry i + 1; none past the targets.
        {18, "morph", 0, &morph->getMorphEntry(1).Weight}, {18, "morph", 1, &morph->getMorphEntry(2).Weight},
        {18, "morph", 2, nullptr}, {18, "morph", 0xFFFFFFFF, nullptr}, {18, "Morph", 0, nullptr},
        {19, "Lamp", 0, lamp->getLight()}, {20, "Lamp", 0, lamp->getLight()}, {19, "lamp", 0, nullptr},
        {30, "Mat", 0, material.get()}, {30, "m", 0, nullptr},
        {21, "Hip", 0, nullptr}, {31, "Mat", 0, nullptr}, {99, "Smoke", 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Type) + " " + c.Target + " " + std::to_string(c.Sub));
        EXPECT_EQ(bind(c.Type, c.Target, c.Sub), c.Expected);
    }
}

TEST_F(BindingTest, ParticleChannelsBindTheirParameterUnlessTheSystemDrivesIt) {
    // Each parameter name is listed with the channel types that bind it. Types sharing a name all
    // get the start of its storage, not an offset into it: 33 and 59 to 62 all expect the same
    // TargetSize address. The names must match what the binding asks for letter by letter, unusual
    // spellings included, because any other name gets storage of its own.
    const std::map<std::string, std::vector<int32_t>> rows{
        {"BirthRate", {32, 55}}, {"BirthRateVariation", {56}}, {"TargetSize", {33, 59, 60, 61, 62}},
        {"SizeVariation", {34, 63, 64, 65, 66}}, {"SizeScale", {67, 68, 69, 70}}, {"Speed", {35, 71}},
        {"SpeedVariation", {36, 72}}, {"SpeedScale", {73}}, {"Direction", {37, 74, 75, 76, 77}},
        {"DirectionVariation", {38, 78, 79, 80, 81}}, {"SpinTime", {39, 87}}, {"SpinVariation", {40, 88}},
        {"SpinPhase", {41, 85}}, {"SpinPhaseVariation", {42, 86}}, {"SpinAxis", {43}}, {"SpinAxisVariation", {44}},
        {"SpinScale", {89}}, {"SpinPivotPoint", {90, 91, 92, 93}}, {"AnimOffset", {45}},
        {"AnimOffsetVariation", {46}}, {"DiffuseColorAnimLength", {47}}, {"DiffuseColorAnimLengthVariation", {48}},
        {"DiffuseColorAnimScaleMultiplier", {49}}, {"DiffuseColorAnimScaleMultiplierVariation", {50}},
        {"TextureTranformAnimLength", {51}}, {"TextureTranformAnimLengthVariation", {52}},
        {"TextureTransformAnimScaleMultiplier", {53}}, {"TextureTransformAnimScaleMultiplierVariation", {54}},
        {"Life", {57}}, {"LifeVariation", {58}}, {"RadiusLength", {82}}, {"Width", {83}}, {"Height", {84}},
        {"MotionRandom", {94}}, {"MotionRandomVariation", {95}}, {"MotionRandomScale", {96}},
        {"MotionRandomChangeTime", {97}}, {"MotionRandomRandomness", {98}}};
    // Only these six stop binding when the system drives them. All other parameters must bind in
    // both passes.
    const std::vector<std::string> flagged{"SizeScale", "SpeedScale", "SpinScale", "MotionRandomScale",
                                           "MotionRandomChangeTime", "MotionRandomRandomness"};
    size_t types = 0;
    for (bool driven : {false, true}) {
        // Every flag is set explicitly in both passes, so the first does not depend on the state a
        // new system starts with.
        for (uint32_t f = 0; f < 6; ++f) smoke->System->setDrivenOtherwise(f, driven);
        for (const auto& [name, list] : rows) {
            const bool isFlagged = std::find(flagged.begin(), flagged.end(), name) != flagged.end();
            for (int32_t type : list) {
                SCOPED_TRACE(name + " " + std::to_string(type) + (driven ? " driven" : ""));
                // Asking for the storage here may create the entry, and the lookup then receives
                // the same array.
                void* expected = driven && isFlagged ? nullptr : smoke->Storage[name].data();
                EXPECT_EQ(bind(type, "smoke", 0), expected); // UIDs ignore case
                // Adds 1 in the first pass only, so each listed type is counted once.
                types += !driven;
            }
        }
    }
    // 98 - 32 + 1 is 67. Leaving one type out of the table would give 66.
    EXPECT_EQ(types, size_t(98 - 32 + 1)); // every particle type has its row
    EXPECT_EQ(bind(32, "fog"), nullptr);
}

TEST_F(BindingTest, MaterialParametersBindTheMaterialWithTheRenderersParameterId) {
    // The three types share one rule: the target is the material, and the parameter's name travels
    // in the channel's sub-target name.
    for (int32_t type : {114, 115, 119}) {
        SCOPED_TRACE(type);
        CColladaAnimationTrackMaterial* binding = nullptr;
        // This call hands over the binding, which the test deletes below.
        EXPECT_EQ(bind(type, "Mat", 0, "Found", &binding), material.get());
        ASSERT_NE(binding, nullptr);
        EXPECT_STREQ(binding->getName(), "Found");
        EXPECT_EQ(binding->getParameterId(), material->getRenderer()->getParameterID("Found"));
        EXPECT_NE(binding->getParameterId(), 0xFFFF);
        delete binding;
        // The pointer still holds the deleted binding at this point. The helper overwrites it even
        // when the lookup makes none, which the null check after it relies on.
        EXPECT_EQ(bind(type, "Mat", 0, "Missing", &binding), nullptr);
        EXPECT_EQ(binding, nullptr);
        EXPECT_EQ(bind(type, "Mat", 0, nullptr, &binding), nullptr);
    }
}

// --- lists and filter ----------------------------------------------------------------------------

TEST_F(CookieTest, TheEnabledListFollowsTheFilterFromTheNextApplyAndMissingTargetsAreNeverWritten) {
    ClipLibrary d = positionTracks(5);
    d.Tracks[3].Target = "gone"; // no node of that UID in the scene
    RefPtr<CColladaSceneNodeAnimatorSet> animator = animatorOf(d);
    // Without n3, the scene's node 3 is n4, written by track 4.
    Scene scene({"n0", "n1", "n2", "n4"});
    scene.Root->addAnimator(animator.get());
    const RefPtr<CColladaAnimationTreeCookie>& cookie = animator->getCookie();
    ASSERT_TRUE(cookie);
    // Three floats of 4 bytes for each of five tracks, 60 in all: a track without a target still
    // has its place among the values.
    EXPECT_EQ(cookie->getTotalValueBytes(), 5u * 12);
    EXPECT_EQ(cookie->getTarget(3), nullptr);
    // Copies the list at the moment of the call, so later applies do not change a result already
    // taken.
    auto listed = [&] { return std::vector<uint16_t>(cookie->getEnabledTracks(), cookie->getEnabledTracks() + cookie->getEnabledTrackCount()); };

    animator->animateNode(scene.Root.get(), 50.0f);
    // Track 3 is listed although it has no target: the list follows the filter alone, and the null
    // target is passed over when values are written.
    EXPECT_EQ(listed(), (std::vector<uint16_t>{0, 1, 2, 3, 4}));
    for (size_t i = 0; i < 4; ++i) {
        const float track = i < 3 ? float(i) : 4.0f;
        EXPECT_EQ(position(scene.node(i)), (std::array<float, 3>{track, 5, 0})) << i;
    }

    // A filter is used from the next apply on; an inverted one lists only real tracks.
    RefPtr<CColladaAnimationFilter> filter(new CColladaAnimationFilter(cookie.get()));
    // The full filter 0x1F becomes 0xFFFFFFE0, and tracks 4 and 1 make it 0xFFFFFFF2. Bits 5 to 31
    // stay set, so building the list has to stop at the track count.
    filter->invert();
    filter->set(4);
    filter->set(1);
    // Setting a filter only marks the lists as out of date. The old list stays readable until the
    // next apply rebuilds it.
    cookie->setTrackFilter(filter.get());
    EXPECT_TRUE(cookie->areListsDirty());
    EXPECT_EQ(listed(), (std::vector<uint16_t>{0, 1, 2, 3, 4}));
    animator->animateNode(scene.Root.get(), -50.0f);
    EXPECT_EQ(listed(), (std::vector<uint16_t>{1, 4}));
    // The listed tracks went back to Y 0, while this node keeps 5 from the first apply, which
    // shows that track 0 was not written.
    EXPECT_EQ(position(scene.node(0)), (std::array<float, 3>{0, 5, 0}));
    EXPECT_EQ(position(scene.node(1)), (std::array<float, 3>{1, 0, 0}));
    EXPECT_EQ(position(scene.node(3)), (std::array<float, 3>{4, 0, 0}));
    // A filter changed in place is followed too, from the next apply.
    filter->reset(1);
    filter->set(0);
    // No call to the cookie was made in between, so it must notice by itself that the words of its
    // filter have changed.
    EXPECT_TRUE(cookie->areListsDirty());
    animator->animateNode(scene.Root.get(), 0.0f);
    EXPECT_FALSE(cookie->areListsDirty());
    EXPECT_EQ(listed(), (std::vector<uint16_t>{0, 4}));
    // Null means no filter, and the next apply lists every track again.
    cookie->setTrackFilter(nullptr);
    animator->animateNode(scene.Root.get(), 0.0f);
    EXPECT_EQ(listed(), (std::vector<uint16_t>{0, 1, 2, 3, 4}));
    scene.Root->removeAnimator(animator.get());
}

TEST_F(CookieTest, ASnapshotPlaysBackTheCapturedPoseByteForByte) {
    ClipLibrary d = positionTracks(3);
    ClipTrack rotation;
    rotation.Target = "n1";
    // Four numbers per key instead of three. This is track 3, the second track on n1, so the
    // values of this library differ in size.
    rotation.Type = 5;
    rotation.Numbers = 4;
    rotation.Keys = {{0, 0, 0, 1}, {0, 0, 1, 0}};
    d.Tracks.push_back(rotation);
    RefPtr<CColladaSceneNodeAnimatorSet> animator = animatorOf(d);
    RefPtr<CColladaSceneNodeAnimatorSnapshot> snapshot(new CColladaSceneNodeAnimatorSnapshot(animator->getAnimationSet()));
    Scene scene({"n0", "n1", "n2"});
    // Some pose: each node placed and turned its own way.
    for (size_t i = 0; i < 3; ++i) {
        // Values such as 0.1 and 1e-7 have no exact float form, so a pose that was recomputed
        // instead of copied would be likely to differ in its last bits.
        scene.node(i)->setPosition(vector3d(0.1f * float(i), -3.7f, 1e-7f));
        // This is (1, 2, 3, 4) divided by the square root of 30, a quaternion of length 1.
        scene.node(i)->setRotation(quaternion(0.18257419f, 0.36514837f, 0.5477226f, 0.73029674f));
    }
    // Collects the raw bytes of each node, 12 for the three position floats and 16 for the four
    // rotation floats, so that the comparison allows no rounding.
    auto pose = [&] {
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i < 3; ++i) {
            const uint8_t* p = reinterpret_cast<const uint8_t*>(&scene.node(i)->getPosition());
            const uint8_t* r = reinterpret_cast<const uint8_t*>(&scene.node(i)->getRotation());
            bytes.insert(bytes.end(), p, p + 12);
            bytes.insert(bytes.end(), r, r + 16);
        }
        return bytes;
    };
    const std::vector<uint8_t> before = pose();
    // The snapshot joins the scene before capturing, since it reads the pose from the targets it
    // is bound to.
    scene.Root->addAnimator(snapshot.get());
    snapshot->capture();
    const float time = snapshot->getController()->Time;
    snapshot->animateNode(scene.Root.get(), 40.0f);
    EXPECT_EQ(pose(), before);
    EXPECT_EQ(snapshot->getController()->Time, time); // a snapshot's time stands still

    // Into a blend slot: the stored values at the slot's places.
    const RefPtr<CColladaAnimationTreeCookie>& cookie = snapshot->getCookie();
    // Room for three slots per track. The slots of one track lie side by side, so a 12-byte value
    // at offset 12 has its area at 36 and its slot 2 at 36 + 24 = 60. The fill byte 0xEE marks
    // what has not been written.
    std::vector<uint8_t> buffer(3 * cookie->getTotalValueBytes(), 0xEE);
    snapshot->computeIntoBlendSlot(40.0f, cookie, buffer.data(), 2, 3);
    for (uint32_t t = 0; t < cookie->getTrackCount(); ++t)
        EXPECT_EQ(0, std::memcmp(buffer.data() + 3 * cookie->getValueOffsets()[t] + 2 * cookie->getValueSizes()[t],
                                 snapshot->getValues().data() + cookie->getValueOffsets()[t], cookie->getValueSizes()[t]))
            << t;

    // Under an evaluation filter (a parent narrowing what its children compute, with the lists
    // left as they are) only the filter's tracks are written: here n1's rotation.
    RefPtr<CColladaAnimationFilter> only(new CColladaAnimationFilter(cookie.get()));
    // Clearing tracks 0 to 2 leaves only bit 3, the rotation.
    for (uint32_t t = 0; t < 3; ++t) only->reset(t);
    cookie->setEvaluationFilter(only.get());
    // Wipes the values of the earlier call, which would otherwise look like fresh writes.
    std::fill(buffer.begin(), buffer.end(), 0xEE);
    snapshot->computeIntoBlendSlot(0.0f, cookie, buffer.data(), 2, 3);
    for (uint32_t t = 0; t < cookie->getTrackCount(); ++t) {
        const uint8_t* slot = buffer.data() + 3 * cookie->getValueOffsets()[t] + 2 * cookie->getValueSizes()[t];
        const std::vector<uint8_t> untouched(cookie->getValueSizes()[t], 0xEE);
        const bool written = std::memcmp(slot, untouched.data(), untouched.size()) != 0;
        EXPECT_EQ(written, t == 3) << t;
    }
    // Every node gets a pose unlike the captured one, so that whatever the next apply writes can
    // be seen.
    for (size_t i = 0; i < 3; ++i) {
        scene.node(i)->setPosition(vector3d(5, 5, 5));
        scene.node(i)->setRotation(quaternion(1, 0, 0, 0));
    }
    // The evaluation filter is still set and limits this call too, so it is cleared only
    // afterwards.
    snapshot->computeAndApply(0.0f, cookie);
    cookie->setEvaluationFilter(nullptr);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(scene.node(i)->getPosition(), vector3d(5, 5, 5)) << i;
    // Only n1's rotation returns to the captured value, while the positions checked above keep the
    // 5s.
    EXPECT_EQ(scene.node(1)->getRotation(), quaternion(0.18257419f, 0.36514837f, 0.5477226f, 0.73029674f));
    scene.Root->removeAnimator(snapshot.get());
}

} // namespace
