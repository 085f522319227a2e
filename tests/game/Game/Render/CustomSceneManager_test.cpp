// The game's scene manager and culler: the depth split and fades, the render lists' orders, the
// water split and the driver's batching runs, the grid culler's cell lists, border test and
// footprint, and the far scene's camera range.
#include "Game/Render/CCustomCuller.h"
#include "Game/Render/CCustomSceneManager.h"
#include "Game/PostEffects/PostEffects.h"
#include "Core/PerformanceProfile.h"
#include "Core/StandInCalls.h"
#include "Core/tweak/TweakRegistry.h"
#include "quarra/debugger/Tweakable.h"

#include "../../../Quarra/scene/SceneManagerTestKit.h"
#include "../../../Quarra/video/MaterialRendererTestKit.h"

#include "quarra/scene/CCameraSceneNode.h"
#include "quarra/scene/CDefaultCuller.h"
#include "quarra/scene/CRegularGridStreaming.h"
#include "quarra/scene/ViewFrustum.h"
#include "quarra/video/MaterialComparison.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>

using namespace quarra;

namespace {

TEST(CustomSceneDepthSplit, FarDistanceNearSliceAndFades) {
    struct Far {
        float farDistance;
        bool player;
        float height;
        // The rows fit a straight rise from the given distance at height 1000 to 60000 at height
        // 5000. At 3000 the player is half way, so 20000 becomes 20000 + 0.5 * 40000 = 40000 and
        // 30000 becomes 45000. Lower heights, distances of 60000 or more and a missing player
        // leave the value as it came in.
        float expected;
    } fars[] = {
        {60000, true, 9000, 60000}, {70000, true, 0, 70000},     {70000, true, 9000, 70000},
        {20000, true, 1000, 20000}, {20000, true, 500, 20000},   {20000, true, 3000, 40000},
        {20000, true, 5000, 60000}, {20000, true, 6000, 60000},  {20000, false, 9000, 20000},
        {30000, true, 3000, 45000},
    };
    for (const Far& f : fars)
        EXPECT_FLOAT_EQ(ComputeFarDistance(f.farDistance, f.player, f.height), f.expected)
            << f.farDistance << " at " << f.height << (f.player ? "" : " without player");

    // s = (render - near) / (far - near): 0.45, 0.6, 0.85 with near 0 and far 1000.
    struct Slice {
        // Outside a cinematic the slice is raised to a floor: 0.45 comes back as 0.75, and 0.6 and
        // 0.79 as 0.8, while 0.85 lies above the floor and stays. A cinematic keeps its plain
        // 0.45.
        float render;
        bool cinematic;
        float expected;
    } slices[] = {{450, false, 0.75f}, {600, false, 0.8f}, {850, false, 0.85f}, {450, true, 0.45f}, {790, false, 0.8f}};
    for (const Slice& s : slices)
        EXPECT_NEAR(ComputeNearSlice(s.render, 0, 1000, s.cinematic), s.expected, 1e-6) << s.render;

    // A projection with clip depth z(x) = -x * p10 + p14 over view distance x.
    matrix4 p;
    // With these two entries z(x) = x, so the expected depths can be read as view distances.
    p[10] = -1.0f;
    p[14] = 0.0f;
    struct Fade {
        float start, end, depth, scale;
    } fades[] = {{100, 200, 200, 0.01f}, {100, 100.005f, 100.005f, 100}, {200, 100, 100, 100}};
    // The first value is the depth at the fade's end, the second one over the depth span: 100 to
    // 200 gives 200 and 1 / 100. A span of 0.005 would give 200 and a reversed one a negative
    // scale; both come back as 100.
    for (const Fade& f : fades) {
        float value[2];
        ComputeFadeParameter(p, f.start, f.end, value);
        EXPECT_FLOAT_EQ(value[0], f.depth) << f.start << "-" << f.end;
        EXPECT_FLOAT_EQ(value[1], f.scale) << f.start << "-" << f.end;
    }
}

// --- lists ------------------------------------------------------------------------------------

RefPtr<CMaterial> MakeMaterial(uint32_t depthFunc, const char* name, bool blended = false) {
    mrtest::RendererBuilder b;
    b.beginTechnique("t");
    SRenderState state;
    state.BlendEnable = blended ? 1 : 0;
    // The depth function is what tells the test materials apart. Two materials made with the same
    // value get equal draw keys even when their names differ, which the batching and sorting tests
    // build on.
    state.DepthFunc = depthFunc;
    b.addPass(nullptr, {}, state);
    return CMaterial::allocate(b.build(nullptr, name).get(), name);
}

// Draws as "name:batching" (the driver's batching option when it drew) and tells its vertex count.
class CountedNode : public scenetest::TestNode {
public:
    // The draws vector is borrowed, so it must outlive the node. ListScene owns both and declares
    // the vector before its nodes.
    CountedNode(const char* name, std::vector<std::string>* draws, int32_t vertices)
        : TestNode(name), draws_(draws), vertices_(vertices) {}
    void render(uint32_t) override {
        // The option is read at the moment of the draw, so the sign after the name shows what the
        // driver would have done with this entry. A node without a scene manager writes a minus.
        const bool on = SceneManager && (SceneManager->getVideoDriver()->getOptions() & EVDO_DYNAMIC_BATCHING);
        draws_->push_back(std::string(getName()) + (on ? "+" : "-"));
    }
    int32_t getVertexCount(uint32_t) const override {
        ++queries;
        return vertices_;
    }
    // How often the walk asked for the vertex count.
    mutable int32_t queries = 0;

private:
    std::vector<std::string>* draws_;
    int32_t vertices_;
};

// Counts the batching option's switches.
class SwitchDriver : public scenetest::SceneDriver {
public:
    using SceneDriver::SceneDriver;
    // The option is compared before and after the base call, so a request that changes nothing
    // leaves no record. Switching on what is already on, or what the driver disallows, therefore
    // doesn't count as a switch.
    void setOption(uint32_t bits, bool enable) override {
        const uint32_t before = getOptions();
        SceneDriver::setOption(bits, enable);
        if ((before ^ getOptions()) & EVDO_DYNAMIC_BATCHING) switches.push_back(enable ? "on" : "off");
    }
    std::vector<std::string> switches;
};

// Members are destroyed in reverse order, so the engine, declared first, outlives the driver, the
// manager and the nodes. The destructor's body runs before that and clears the manager while nodes
// and draws still exist.
struct ListScene {
    kztest::ScopedEngine engine;
    scenetest::Trace trace;
    RefPtr<SwitchDriver> driver{new SwitchDriver(&trace)};
    RefPtr<CCustomSceneManager> manager{new CCustomSceneManager(driver.get(), nullptr, nullptr, nullptr, nullptr)};
    std::vector<std::string> draws;
    // Holds a reference to each node made by node(), so the raw pointers in render entries stay
    // valid for the scene's lifetime.
    std::vector<RefPtr<CountedNode>> nodes;
    ~ListScene() { manager->clear(); }

    CountedNode* node(const char* name, int32_t vertices) {
        nodes.emplace_back(new CountedNode(name, &draws, vertices));
        manager->getRootSceneNode()->addChild(nodes.back().get());
        return nodes.back().get();
    }
};

TEST(CustomSceneLists, WaterSplitKeepsWhatFollowsTheFirstWaterEntry) {
    struct Case {
        std::vector<int32_t> layers;
        // How many entries stay in the transparent list. The cut is made at the first layer of
        // exactly -150, and what follows moves too, whatever its layer: {2, -150, 0} keeps one
        // entry and moves two. Layer -151 alone doesn't cut, so {3, 0, -151} keeps its three.
        size_t kept;
    } cases[] = {{{3, 0, -150, -150, -151}, 2}, {{3, 0, -151}, 3}, {{-150}, 0}, {{}, 0}, {{2, -150, 0}, 1}};
    for (const Case& c : cases) {
        ListScene s;
        auto& list = s.manager->GetTransparentListForUpdate();
        list.clear();
        for (int32_t layer : c.layers) list.push_back({s.node("n", 1), 0, nullptr, layer, 0.0f});
        s.manager->SplitWaterList();
        EXPECT_EQ(list.size(), c.kept) << c.layers.size();
        EXPECT_EQ(s.manager->GetWaterList().size(), c.layers.size() - c.kept);
        for (size_t i = 0; i < s.manager->GetWaterList().size(); ++i)
            EXPECT_EQ(s.manager->GetWaterList()[i].Layer, c.layers[c.kept + i]);
    }
}

TEST(CustomSceneLists, BatchingRunsSwitchTheDriverOption) {
    RefPtr<CMaterial> a = MakeMaterial(1, "a"), b = MakeMaterial(2, "b"), a2 = MakeMaterial(1, "a2");
    // The cases below rest on these keys: a and a2 must be able to share a run and b must not. If
    // the key came to depend on something else, this would fail first and not the run checks.
    ASSERT_EQ(getMaterialDrawKey(a.get()), getMaterialDrawKey(a2.get()));
    ASSERT_NE(getMaterialDrawKey(a.get()), getMaterialDrawKey(b.get()));
    struct Entry {
        const char* name;
        CMaterial* material;
        int32_t vertices;
    };
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        bool startOn;
        std::vector<std::string> draws;
        // Only changes are listed. Two runs side by side need a single "on", since the option
        // stays on from one to the next. The walk doesn't put the option back at its end either:
        // the second case ends with it on, and the lone entry that began with it on ends with it
        // off.
        std::vector<std::string> switches;
    } cases[] = {
        {"a run of three, then another material",
         {{"1", a.get(), 10}, {"2", a.get(), 10}, {"3", a.get(), 10}, {"4", b.get(), 10}},
         false, {"1+", "2+", "3+", "4-"}, {"on", "off"}},
        {"the fourth starts its own run",
         {{"1", a.get(), 10}, {"2", a.get(), 10}, {"3", b.get(), 10}, {"4", b.get(), 10}},
         false, {"1+", "2+", "3+", "4+"}, {"on"}},
        {"over the limit draws unbatched",
         {{"1", a.get(), 10}, {"2", a.get(), 500}, {"3", a.get(), 10}},
         false, {"1-", "2-", "3-"}, {}},
        {"equal keys batch", {{"1", a.get(), 10}, {"2", a2.get(), 10}}, false, {"1+", "2+"}, {"on"}},
        {"one entry, option on", {{"1", a.get(), 10}}, true, {"1-"}, {"off"}},
        {"no material", {{"1", nullptr, 10}, {"2", nullptr, 10}}, false, {"1-", "2-"}, {}},
    };
    // A run needs at least two neighbours with equal keys. In the case over the limit the entry of
    // 500 vertices also keeps its two small neighbours from batching, so nothing is switched.
    for (const Case& c : cases) {
        ListScene s;
        s.driver->setOption(EVDO_DYNAMIC_BATCHING, c.startOn);
        ASSERT_EQ((s.driver->getOptions() & EVDO_DYNAMIC_BATCHING) != 0, c.startOn) << "the driver allows batching";
        // Setting the start value can itself record a switch, which would then be counted as the
        // walk's own.
        s.driver->switches.clear();
        auto& list = s.manager->GetSolidListForUpdate();
        for (const Entry& e : c.entries) list.push_back({s.node(e.name, e.vertices), 7, e.material, 0});
        // A walk with false as its last argument must leave the list as it was, order included, so
        // its entries are copied first and compared field by field afterwards. The walk with true
        // further down draws the same list and empties it.
        const std::vector<SRenderEntry> before(list.begin(), list.end());
        s.manager->renderSolidList(ESNRP_SOLID, list, false);
        EXPECT_EQ(s.draws, c.draws) << c.what;
        EXPECT_EQ(s.driver->switches, c.switches) << c.what;
        ASSERT_EQ(list.size(), before.size()) << c.what;
        EXPECT_TRUE(std::equal(before.begin(), before.end(), list.begin(), [](const SRenderEntry& x, const SRenderEntry& y) {
            return x.Node == y.Node && x.Data == y.Data && x.Material == y.Material && x.Layer == y.Layer;
        })) << c.what;
        s.manager->renderSolidList(ESNRP_SOLID, list, true);
        EXPECT_TRUE(list.empty()) << c.what;
    }
}

// The game disallows batching at start-up: the walk then draws every entry as it is, in order,
// never switching the option nor asking a node how many vertices it has.
TEST(CustomSceneLists, ADriverThatMayNotBatchDrawsEachEntryAsItIs) {
    RefPtr<CMaterial> a = MakeMaterial(1, "a"), b = MakeMaterial(2, "b");
    for (const bool wasOn : {false, true}) {
        ListScene s;
        s.driver->setOption(EVDO_DYNAMIC_BATCHING, wasOn);
        s.driver->disallowOption(EVDO_DYNAMIC_BATCHING);
        // Asks for the option again after it was disallowed. The request must have no effect,
        // whether the option was on or off before, or the walk below would run with batching on.
        s.driver->setOption(EVDO_DYNAMIC_BATCHING, true);
        ASSERT_EQ(s.driver->getOptions() & EVDO_DYNAMIC_BATCHING, 0u) << "the option stays off";
        s.driver->switches.clear();
        auto& list = s.manager->GetSolidListForUpdate();
        // A mix that would show any batching work: a pair with equal keys that could form a run,
        // an entry of 500 vertices and one without material.
        const struct {
            const char* name;
            CMaterial* material;
            int32_t vertices;
        } entries[] = {{"1", a.get(), 10}, {"2", a.get(), 10}, {"3", b.get(), 500}, {"4", nullptr, 10}, {"5", b.get(), 10}};
        for (const auto& e : entries) list.push_back({s.node(e.name, e.vertices), 7, e.material, 0});
        s.manager->renderSolidList(ESNRP_SOLID, list, false);
        EXPECT_EQ(s.draws, (std::vector<std::string>{"1-", "2-", "3-", "4-", "5-"})) << wasOn;
        EXPECT_TRUE(s.driver->switches.empty()) << wasOn;
        for (const RefPtr<CountedNode>& n : s.nodes) EXPECT_EQ(n->queries, 0) << n->getName();
        ASSERT_EQ(list.size(), 5u) << "the list keeps its entries";
        s.manager->renderSolidList(ESNRP_SOLID, list, true);
        // The first walk drew five entries and kept them, so the second draws the same five again:
        // ten in all.
        EXPECT_EQ(s.draws.size(), 10u);
        EXPECT_TRUE(list.empty());
    }
}

TEST(CustomSceneLists, SortOrders) {
    ListScene s;
    RefPtr<CMaterial> a = MakeMaterial(1, "a", true), a2 = MakeMaterial(1, "a2", true);
    CountedNode* n = s.node("n", 5);
    // Layers 2, 0, 0 at distances 5, 50, 10.
    std::vector<SSortedRenderEntry> t = {{n, 0, nullptr, 0, 10}, {n, 1, nullptr, 2, 5}, {n, 2, nullptr, 0, 50}};
    // The layer decides before the distance, higher layers first, so the entry at distance 5 leads
    // although it is the nearest. Within layer 0 the farther one comes first, 50 before 10,
    // because blended surfaces have to be drawn from back to front.
    heapSort(t.data(), t.size(), TransparentOrder);
    std::vector<std::pair<int32_t, float>> got;
    for (const auto& e : t) got.push_back({e.Layer, e.Distance});
    EXPECT_EQ(got, (std::vector<std::pair<int32_t, float>>{{2, 5}, {0, 50}, {0, 10}}));

    // Equal keys: the solid order goes by vertex count; two equal counts stay unordered, while
    // transparent entries then go by data.
    CountedNode* big = s.node("big", 50);
    // All three share the layer and the key, so the vertex count decides: 5 for small and small2,
    // which use the same node, and 50 for large. The data values 0 and 3 play no part in this
    // order.
    const SRenderEntry small{n, 0, a.get(), 0}, large{big, 0, a2.get(), 0}, small2{n, 3, a2.get(), 0};
    EXPECT_TRUE(SolidOrder(small, large));
    EXPECT_FALSE(SolidOrder(large, small));
    EXPECT_FALSE(SolidOrder(small, small2));
    EXPECT_FALSE(SolidOrder(small2, small));
    // Equal in layer, distance and material, so the data 0 and 3 are what is left to decide.
    const SSortedRenderEntry ts{n, 0, a.get(), 0, 1}, ts2{n, 3, a.get(), 0, 1};
    EXPECT_TRUE(TransparentOrder(ts, ts2));
    EXPECT_FALSE(TransparentOrder(ts2, ts));
}

// The sort with keys and vertex counts read once puts a list in the order the heap sort under
// SolidOrder gives, ties included: layers, entries without material, unequal keys, equal keys of
// two materials decided by vertex count, and equal counts (whose order only the same comparisons
// keep).
TEST(CustomSceneLists, KeyedSolidSortKeepsTheOrderOfTheSolidOrder) {
    ListScene s;
    const RefPtr<CMaterial> materials[] = {MakeMaterial(1, "a"), MakeMaterial(1, "a2"), MakeMaterial(2, "b"),
                                           MakeMaterial(3, "c", true), nullptr};
    // Two of the nodes have 5 vertices on purpose: with a and a2, whose keys are equal, they give
    // full ties between entries that can still be told apart.
    CountedNode* nodes[] = {s.node("n5", 5), s.node("m5", 5), s.node("n50", 50), s.node("n7", 7)};
    const int32_t layers[] = {0, 2, -1};
    for (const size_t count : {size_t(2), size_t(3), size_t(17), size_t(64), size_t(200)}) {
        // The seed depends on the count alone, so a failing list comes out the same on each run.
        uint32_t seed = 12345u + uint32_t(count);
        const auto next = [&seed](uint32_t n) {
            seed = seed * 1664525u + 1013904223u;
            // The low bits of such a generator repeat after a few steps, since its modulus is a
            // power of two, so they are shifted out before the remainder is taken.
            return (seed >> 8) % n;
        };
        quarra::TRenderList<SRenderEntry> plain, keyed;
        for (size_t i = 0; i < count; ++i) {
            // Initialisers in braces are evaluated from left to right, so the four calls of next
            // keep their order with any compiler. In a plain call's arguments that order would be
            // open.
            const SRenderEntry e{nodes[next(4)], uint32_t(next(3)), materials[next(5)].get(), layers[next(3)]};
            ASSERT_TRUE(plain.push_back(e));
            ASSERT_TRUE(keyed.push_back(e));
        }
        heapSort(plain.begin(), plain.size(), SolidOrder);
        // The plain sort asked the nodes for their vertex counts too, so the counters start again
        // before the keyed sort is measured.
        for (CountedNode* n : nodes) n->queries = 0;
        SortSolidList(keyed);
        // An entry's vertex count is read at its first tie and kept: at most once an entry.
        int32_t queries = 0;
        // Many entries share the four nodes, so the queries are summed over the nodes and held
        // against the number of entries: 200 entries may ask up to 200 times.
        for (CountedNode* n : nodes) queries += n->queries;
        EXPECT_LE(queries, int32_t(count)) << count;
        ASSERT_EQ(keyed.size(), count);
        for (size_t i = 0; i < count; ++i) {
            EXPECT_EQ(keyed[i].Node, plain[i].Node) << count << " at " << i;
            EXPECT_EQ(keyed[i].Data, plain[i].Data) << count << " at " << i;
            EXPECT_EQ(keyed[i].Material, plain[i].Material) << count << " at " << i;
            EXPECT_EQ(keyed[i].Layer, plain[i].Layer) << count << " at " << i;
        }
    }
}

TEST(CustomSceneLists, ListsKeepTheirStorageBetweenFrames) {
    ListScene s;
    RefPtr<CMaterial> a = MakeMaterial(1, "a");
    auto& list = s.manager->GetSolidListForUpdate();
    for (int i = 0; i < 40; ++i) list.push_back({s.node("n", 1), uint32_t(i), a.get(), 0});
    s.manager->renderSolidList(ESNRP_SOLID, list, true);
    // Read after the walk has emptied the list, so it is the storage kept from a fill of 40
    // entries. Refilling with the same number must neither grow nor shrink it.
    const size_t capacity = list.capacity();
    for (int frame = 0; frame < 3; ++frame) {
        for (int i = 0; i < 40; ++i) list.push_back({s.nodes[size_t(i)].get(), uint32_t(i), a.get(), 0});
        s.manager->renderSolidList(ESNRP_SOLID, list, true);
        EXPECT_EQ(list.capacity(), capacity);
    }
}

TEST(CustomSceneLowRes, SecondCreationKeepsTheFirstManager) {
    ListScene s;
    RefPtr<CountedNode> ground(new CountedNode("ground", &s.draws, 1)), other(new CountedNode("other", &s.draws, 1));
    s.manager->createLowResSceneManager(ground.get());
    CLowResSceneManager* first = s.manager->getLowResSceneManager();
    ASSERT_NE(first, nullptr);
    // The call is ignored as a whole: the manager stays the same object and the second ground node
    // isn't attached anywhere.
    s.manager->createLowResSceneManager(other.get());
    EXPECT_EQ(s.manager->getLowResSceneManager(), first);
    EXPECT_EQ(ground->getParent(), first->getRootSceneNode());
    EXPECT_EQ(other->getParent(), nullptr);
    EXPECT_FLOAT_EQ(first->getLowResFarDistance(), 20000.0f);
}

// A camera whose near and far values are kept, and seen when it applies them.
class RangeCamera : public scenetest::SmallCamera {
public:
    using SmallCamera::SmallCamera;
    float getNearValue() const override { return nearValue; }
    float getFarValue() const override { return farValue; }
    void setNearValue(float v) override { nearValue = v; }
    void setFarValue(float v) override { farValue = v; }
    // Rendering the camera is the moment its values take effect, so each entry in ranges is one
    // applied range. Setting a value without rendering the camera leaves no trace here.
    void render(uint32_t) override { ranges.push_back({nearValue, farValue}); }
    float nearValue = 1, farValue = 8000;
    std::vector<std::pair<float, float>> ranges;
};

TEST(CustomSceneLowRes, FarPassMovesTheCameraAndRestoresIt) {
    ListScene s;
    RefPtr<CountedNode> ground(new CountedNode("ground", &s.draws, 1));
    s.manager->createLowResSceneManager(ground.get());
    RefPtr<RangeCamera> camera(new RangeCamera("cam", nullptr));
    s.manager->getRootSceneNode()->addChild(camera.get());
    s.manager->setActiveCamera(camera.get());
    // Switched on first so that the far pass has something to switch off. This call accounts for
    // the first "on" in the list checked below; the "off" and the second "on" belong to the pass.
    s.driver->setOption(EVDO_DYNAMIC_BATCHING, true);
    CLowResSceneManager* low = s.manager->getLowResSceneManager();
    low->drawAllLowRes(s.manager.get());
    const float far = low->getLowResFarDistance();
    // Two applied ranges are expected: the far pass's own, from 6000 to the low-res far distance,
    // then the camera's 1 to 8000 again. A pass that put the values back without rendering the
    // camera would leave one.
    ASSERT_EQ(camera->ranges.size(), 2u);
    EXPECT_EQ(camera->ranges[0], std::make_pair(6000.0f, far));
    EXPECT_EQ(camera->ranges[1], std::make_pair(1.0f, 8000.0f));
    EXPECT_EQ(s.manager->getActiveCamera(), camera.get());
    EXPECT_NE(s.driver->getOptions() & EVDO_DYNAMIC_BATCHING, 0u) << "batching restored";
    EXPECT_EQ(s.driver->switches, (std::vector<std::string>{"on", "off", "on"}));

    // Switched off on the debugger's "Optims" page: no far pass.
    quarra::Tweakable* page = TweakRegistry::GetPage("Optims");
    // The pages are shared by the whole process and may already exist. The test creates them only
    // when they are missing and destroys them only if it made them.
    const bool made = !page;
    if (made) {
        TweakRegistry::CreateAll(nullptr);
        page = TweakRegistry::GetPage("Optims");
    }
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->setBool("displayLowRes", false));
    camera->ranges.clear();
    low->drawAllLowRes(s.manager.get());
    // Put back before the last check, because the switch is shared with other tests. The line
    // after it shows that the page writes through to the switches the renderer reads.
    EXPECT_TRUE(page->setBool("displayLowRes", true));
    EXPECT_TRUE(GetSceneRenderSwitches().displayLowRes);
    if (made) TweakRegistry::DestroyAll();
    EXPECT_TRUE(camera->ranges.empty());
}

// A sea mesh: one solid entry with its material, drawn as "sea".
class SeaNode : public CountedNode {
public:
    SeaNode(std::vector<std::string>* draws, CMaterial* material) : CountedNode("sea", draws, 10), material_(material) {
        // With culling off, the camera's view has no say in whether the sea is drawn, so the
        // counts depend on the passes alone.
        setAutomaticCulling(0);
    }
    void getCullingData(ICullingVisitor* visitor) override { visitor->visit(this, 0); }
    int32_t onRegisterSceneNode(intptr_t context) override {
        // A hidden sea registers nothing, so hiding the node is enough to keep it out of a list.
        if (SceneManager && isTrulyVisible())
            SceneManager->getRegistrationTarget()->registerNodeForRendering(this, context, material_.get(), 0, ESNRP_SOLID,
                                                                            nullptr, 1);
        return 1;
    }

private:
    RefPtr<CMaterial> material_;
};

TEST(CustomSceneSea, PassesByTheProfileAndTheFarSwitch) {
    struct Case {
        const char* what;
        bool hd, far, root;
        // The far switch decides between two draws and one, and HD water does them twice, before
        // and after the frame's copy. That gives 2 * 2 = 4, 2 * 1 = 2, then 2 and 1 for the plain
        // water. Drawing below a root runs no sea pass.
        int seaDraws;
        int copies;
    } cases[] = {
        // The far pass, the near pass, the frame's copy, the faded far pass, the last near pass.
        {"HD with the far pass", true, true, false, 4, 1},
        {"HD without the far pass", true, false, false, 2, 1},
        {"plain with the far pass", false, true, false, 2, 0},
        {"plain without the far pass", false, false, false, 1, 0},
        {"below a root", true, true, true, 0, 0},
    };
    PerformanceProfile* profile = GetPerformanceProfile();
    // The profile is global, so the whole record is saved here and written back after the loop.
    // The loop uses only EXPECT checks, which don't return early and so can't skip that.
    const PerformanceProfile saved = *profile;
    for (const Case& c : cases) {
        ListScene s;
        RefPtr<CMaterial> water = MakeMaterial(1, "water");
        RefPtr<SeaNode> sea(new SeaNode(&s.draws, water.get()));
        s.manager->getRootSceneNode()->addChild(sea.get());
        s.manager->SetSeaNode(sea.get());
        RefPtr<RangeCamera> camera(new RangeCamera("cam", nullptr));
        s.manager->getRootSceneNode()->addChild(camera.get());
        s.manager->setActiveCamera(camera.get());
        CountedNode* other = s.node("other", 10);
        profile->useHDWaterShaders = c.hd;
        profile->useWaterFade = true;
        GetSceneRenderSwitches().drawWaterFar = c.far;
        // The counter runs on over the whole process, so the case is judged by the difference.
        const int32_t copiesBefore = PostEffects::GetCopyRequests();
        s.manager->drawAll(c.root ? RefPtr<ISceneNode>(other) : RefPtr<ISceneNode>(), false, true);
        GetSceneRenderSwitches().drawWaterFar = true;
        // The minus is part of the match: a sea drawn with batching on would be written as "sea+"
        // and not be counted.
        EXPECT_EQ(std::count(s.draws.begin(), s.draws.end(), "sea-"), c.seaDraws) << c.what;
        EXPECT_EQ(PostEffects::GetCopyRequests() - copiesBefore, c.copies) << c.what;
        EXPECT_EQ(sea->isVisible(), !c.root) << c.what << ": shown by the sea passes only";
        // Takes the sea out of the manager while it is surely alive: the local references to the
        // sea and the camera are dropped before the scene is.
        s.manager->SetSeaNode(nullptr);
    }
    *profile = saved;
}

// --- the grid culler --------------------------------------------------------------------------

TEST(CustomCuller, CellListsDecode) {
    struct Case {
        std::vector<uint8_t> bytes;
        std::vector<uint32_t> ids;
    } cases[] = {
        {{0x00, 0x00, 0x05, 0xFF, 0x01, 0x00}, {0, 1, 7, 264}},
        {{0xFE}, {254}},
        {{0xFF, 0x00, 0xFF}, {255}},
        {{0xFF, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF}, {65535}},
        {{0x01, 0xFF, 0x00}, {1}},  // a code cut short ends the list
        {{}, {}},
    };
    // Each id builds on the one before it: after 0 and 1 the byte 5 gives 1 + 1 + 5 = 7. The id
    // 254 still fits in one byte, while 255 takes a longer code that starts with 0xFF.
    for (const Case& c : cases) {
        std::vector<uint32_t> ids;
        // In the empty case both pointers are equal and may be null, so the decoder must compare
        // them before it reads.
        CCustomCuller::DecodeCellList(c.bytes.data(), c.bytes.data() + c.bytes.size(), ids);
        EXPECT_EQ(ids, c.ids);
    }
}

// Boxes that merely touch count as meeting, since the comparisons include equality. One axis
// without overlap is enough to part them.
bool BoxesMeet(const box3d& a, const box3d& b) {
    return a.MinEdge.X <= b.MaxEdge.X && b.MinEdge.X <= a.MaxEdge.X && a.MinEdge.Y <= b.MaxEdge.Y &&
           b.MinEdge.Y <= a.MaxEdge.Y && a.MinEdge.Z <= b.MaxEdge.Z && b.MinEdge.Z <= a.MaxEdge.Z;
}

ViewFrustum FrustumOf(const vector3d& eye, const vector3d& target, float fovY, float nearValue, float farValue) {
    RefPtr<CCameraSceneNode> camera(new CCameraSceneNode(-1, eye, target, false));
    camera->setUpVector(vector3d(0, 0, 1));
    camera->setFOV(fovY);
    camera->setAspectRatio(1.5f);
    camera->setNearValue(nearValue);
    camera->setFarValue(farValue);
    // The matrices are built from the camera's absolute position, so this has to come before
    // updateMatrices.
    camera->updateAbsoluteTransformation(1);
    camera->updateMatrices();
    // A copy, because the camera is released on return. The bounding box is then worked out again
    // on the copy.
    ViewFrustum f = camera->getViewFrustum();
    f.recalculateBoundingBox();
    return f;
}

TEST(CustomCuller, BorderBoxesAndCorners) {
    // Looking diagonally: the frustum's box reaches beyond the far plane in its corner.
    const ViewFrustum f = FrustumOf({0, 0, 10}, {100, 100, 10}, 1.0f, 1.0f, 1000.0f);
    const box3d& fb = f.boundingBox;
    const vector3d corner(fb.MaxEdge.X - 1, fb.MaxEdge.Y - 1, 10);
    const vector3d nearPoint = vector3d(0, 0, 10) + vector3d(0.3f, 0.3f, 0);
    // A positive distance means outside, as the plane normals point out of the frustum. The near
    // point lies about 0.42 along the view, short of the near value 1, so both points are outside
    // exactly where the cases need them to be.
    ASSERT_GT(f.planes[ViewFrustum::VF_FAR_PLANE].getDistanceTo(corner), 0.0f);
    ASSERT_GT(f.planes[ViewFrustum::VF_NEAR_PLANE].getDistanceTo(nearPoint), 0.0f);
    const vector3d small(0.5f, 0.5f, 0.5f);
    struct Case {
        const char* what;
        box3d box;
        bool kept;
    } cases[] = {
        {"inside", box3d({300, 300, 0}, {310, 310, 20}), true},
        {"beyond the far plane, inside the frustum's box", box3d(corner - small, corner + small), false},
        {"in front of the near plane only", box3d(nearPoint - vector3d(0.05f, 0.05f, 0.05f), nearPoint + vector3d(0.05f, 0.05f, 0.05f)), true},
        {"outside the frustum's box", box3d({-500, -500, 0}, {-400, -400, 20}), false},
        {"beside the view", box3d({400, -300, 0}, {410, -290, 20}), false},
    };
    for (const Case& c : cases) EXPECT_EQ(CCustomCuller::BorderBoxVisible(f, c.box), c.kept) << c.what;
    // Makes sure the far case is turned down by the plane: a box that missed the frustum's box
    // would be rejected before that and prove nothing.
    EXPECT_TRUE(BoxesMeet(fb, cases[1].box)) << "the far case meets the frustum's box";

    // Parallel planes: the corner is the origin and still enters the hull.
    ViewFrustum parallel = f;
    // Two planes that coincide have no single point in common with a third, so this corner can't
    // be computed and comes out as the origin.
    parallel.planes[5] = parallel.planes[0];
    vector3d corners[8];
    CCustomCuller::FrustumCorners(parallel, corners);
    EXPECT_EQ(corners[0], vector3d(0, 0, 0));
    std::vector<SGridEdge> edges;
    CCustomCuller::HullEdges(corners, 8, edges);
    bool origin = false;
    for (const SGridEdge& e : edges) origin |= (e.x0 == 0 && e.y0 == 0) || (e.x1 == 0 && e.y1 == 0);
    EXPECT_TRUE(origin);
}

// Against the full frustum test of every box: whatever meets the frustum lies in a middle cell
// or in a border cell whose test keeps it.
TEST(CustomCuller, FootprintNeverMissesAVisibleBox) {
    const SGridDescription grid{-2000, -2000, -100, 2000, 2000, 500, 16, 16, 1};
    // The seed is fixed, but the standard leaves the distribution's algorithm and the order of
    // constructor arguments open. Views and boxes repeat with one toolchain and may differ with
    // another.
    std::mt19937 random(174);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    size_t visible = 0;
    for (int view = 0; view < 200; ++view) {
        const vector3d eye(unit(random) * 3000 - 1500, unit(random) * 3000 - 1500, 5 + unit(random) * 800);
        // The pitch runs from -1.2 to 0.2 radians, so the view never points straight up or down,
        // where it would be parallel to the up vector FrustumOf sets.
        const float heading = unit(random) * 6.2831853f, pitch = -1.2f + unit(random) * 1.4f;
        const vector3d dir(std::cos(heading) * std::cos(pitch), std::sin(heading) * std::cos(pitch), std::sin(pitch));
        const ViewFrustum f = FrustumOf(eye, eye + dir * 100.0f, 0.6f + unit(random), 1.0f, 300 + unit(random) * 2500);
        vector3d corners[8];
        // The footprint is made in three steps: the frustum's corners, the edges of their hull on
        // the ground, and the cells those edges cross or enclose.
        CCustomCuller::FrustumCorners(f, corners);
        std::vector<SGridEdge> edges;
        CCustomCuller::HullEdges(corners, 8, edges);
        std::vector<SGridCell> border;
        std::vector<SGridSpan> spans;
        rasterizeGridPolygon(edges, grid, border, spans);
        std::set<std::pair<int32_t, int32_t>> middle, edge;
        // A span includes both of its ends, so a span of one cell has first equal to last.
        for (const SGridSpan& s : spans)
            for (int32_t c = s.first; c <= s.last; ++c) middle.insert({c, s.row});
        for (const SGridCell& c : border) edge.insert({c.column, c.row});
        for (int b = 0; b < 300; ++b) {
            const vector3d lo(unit(random) * 3900 - 2000, unit(random) * 3900 - 2000, -100 + unit(random) * 500);
            const box3d box(lo, lo + vector3d(5 + unit(random) * 100, 5 + unit(random) * 100, 5 + unit(random) * 100));
            // Boxes outside the frustum are skipped, so the test looks for misses only. A
            // footprint that covers too many cells would pass.
            if (CDefaultCuller::testBoxAgainstFrustum(f, CDefaultCuller::ECM_FRUSTUM, box) == CDefaultCuller::EBT_OUTSIDE)
                continue;
            ++visible;
            const float w = 4000.0f / 16;
            // A cell is 250 units wide. A box may reach 1900 + 105 = 2005, which would give column
            // 16, hence the limit of 15. No coordinate lies below -2000, so the cast to an integer
            // rounds down as needed.
            const int32_t c0 = int32_t((box.MinEdge.X + 2000) / w), c1 = std::min(15, int32_t((box.MaxEdge.X + 2000) / w));
            const int32_t r0 = int32_t((box.MinEdge.Y + 2000) / w), r1 = std::min(15, int32_t((box.MaxEdge.Y + 2000) / w));
            // One cell is enough. A box in a middle cell counts as found without a test of its
            // own, while in a border cell it must also pass the border test.
            bool found = false;
            for (int32_t r = r0; r <= r1 && !found; ++r)
                for (int32_t c = c0; c <= c1 && !found; ++c)
                    found = middle.count({c, r}) || (edge.count({c, r}) && CCustomCuller::BorderBoxVisible(f, box));
            ASSERT_TRUE(found) << "view " << view << " box " << b;
        }
    }
    // Without this, a reference test that called each box outside would let the loop pass without
    // checking anything.
    EXPECT_GT(visible, 100u);
}

} // namespace
