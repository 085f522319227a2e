// The scene manager: registration, the list orders, drawing, shadow receivers, animation,
// factories, attributes and the deletion list.
#include "SceneManagerTestKit.h"

#include "../video/MaterialRendererTestKit.h"

#include "quarra/core/Timer.h"
#include "quarra/io/CAttributes.h"
#include "quarra/scene/CEmptySceneNode.h"
#include "quarra/scene/ISceneNodeFactory.h"
#include "quarra/video/CGlobalMaterialParameterManager.h"
#include "quarra/video/CLight.h"
#include "quarra/video/EShaderParameterType.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/MaterialComparison.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <random>

using namespace quarra;
using namespace scenetest;

namespace {

// A material of a renderer with one shaderless pass; `depthFunc` makes distinct draw keys.
RefPtr<CMaterial> makeMaterial(bool blended, uint32_t depthFunc = 1, const char* name = "m") {
    // BlendEnable is the state that steers automatic registration in the tests below: with
    // ESNRP_AUTOMATIC a blended material puts the entry on the transparent list, an opaque one on
    // the solid list.
    mrtest::RendererBuilder b;
    b.beginTechnique("t");
    SRenderState state;
    state.BlendEnable = blended ? 1 : 0;
    state.DepthFunc = depthFunc;
    b.addPass(nullptr, {}, state);
    return CMaterial::allocate(b.build(nullptr, name).get(), name);
}

// Takes a snapshot of the list sizes under short names. Registration is checked by comparing two
// snapshots, so the lists need not be emptied between cases.
std::map<std::string, size_t> listSizes(const CSceneManager& m) {
    return {{"camera", m.getCameraList().size()},     {"light", m.getLightList().size()},
            {"sky", m.getSkyBoxList().size()},         {"solid", m.getSolidList().size()},
            {"volume", m.getShadowVolumeList().size()}, {"shadow", m.getShadowList().size()},
            {"receiver", m.getShadowReceiverList().size()}, {"transparent", m.getTransparentList().size()}};
}

// Names the lists whose size differs, joined with "+" in the map's alphabetical order. An entry
// that landed in two lists would give "light+solid", which matches no expected value. Both maps
// must come from listSizes, because at() throws on a missing name.
std::string grownList(const std::map<std::string, size_t>& before, const std::map<std::string, size_t>& after) {
    std::string grown;
    for (const auto& [name, size] : after)
        if (size != before.at(name)) grown += (grown.empty() ? "" : "+") + name;
    return grown.empty() ? "none" : grown;
}

} // namespace

TEST(SceneManagerRegistration, EachPassLandsInItsList) {
    ManagerScene s;
    RefPtr<CMaterial> blended = makeMaterial(true), opaque = makeMaterial(false);
    // The node gets no registrations of its own, so the entries come from the explicit calls in
    // the loop.
    RefPtr<EntryNode> n = s.add("n", {});
    n->setRenderingLayer(7);
    CSceneManager& m = *s.manager;

    // `pass`, `material` and `asSolid` are the input. `added` is the expected return value and
    // `list` is what grownList must report, "none" for a refused registration. An explicit solid
    // or transparent pass wins over the material's blending, while the automatic pass looks at the
    // material and treats a null one as solid. The asSolid switch redirects both the transparent
    // and the automatic pass.
    struct Case {
        const char* what;
        uint32_t pass;
        CMaterial* material;
        bool asSolid;
        bool added;
        const char* list;
    } cases[] = {
        {"camera", ESNRP_CAMERA, nullptr, false, true, "camera"},
        {"camera again", ESNRP_CAMERA, nullptr, false, false, "none"},
        {"light", ESNRP_LIGHT, nullptr, false, true, "light"},
        {"sky box", ESNRP_SKY_BOX, nullptr, false, true, "sky"},
        {"shadow volume", ESNRP_SHADOW_VOLUME, nullptr, false, true, "volume"},
        {"shadow", ESNRP_SHADOW, nullptr, false, true, "shadow"},
        {"receiver", ESNRP_SHADOW_RECEIVER, nullptr, false, true, "receiver"},
        {"solid", ESNRP_SOLID, blended.get(), false, true, "solid"},
        {"transparent", ESNRP_TRANSPARENT, opaque.get(), false, true, "transparent"},
        {"transparent as solid", ESNRP_TRANSPARENT, opaque.get(), true, true, "solid"},
        {"automatic without material", ESNRP_AUTOMATIC, nullptr, false, true, "solid"},
        {"automatic blended", ESNRP_AUTOMATIC, blended.get(), false, true, "transparent"},
        {"automatic opaque", ESNRP_AUTOMATIC, opaque.get(), false, true, "solid"},
        {"automatic blended as solid", ESNRP_AUTOMATIC, blended.get(), true, true, "solid"},
        {"none", ESNRP_NONE, nullptr, false, false, "none"},
        {"beyond", 40, nullptr, false, false, "none"},
    };
    // The order of the rows matters, because entries stay on the lists from one case to the next.
    // "camera again" is refused only because the row before it has already registered the same
    // node.
    for (const Case& c : cases) {
        m.setTransparentAsSolid(c.asSolid);
        const auto before = listSizes(m);
        // kNodeRenderingLayer is the marker value that makes the manager take the layer from the
        // node, which was set to 7 above.
        EXPECT_EQ(m.registerNodeForRendering(n.get(), 0, c.material, 5, c.pass, nullptr, kNodeRenderingLayer), c.added)
            << c.what;
        EXPECT_EQ(grownList(before, listSizes(m)), c.list) << c.what;
    }
    m.setTransparentAsSolid(false);
    // The layer argument: the node's own for the marker value, else as given.
    EXPECT_EQ(m.getSolidList()[0].Layer, 7);
    // Nothing has been drawn, so the list is still in order of registration. Its first entry is
    // from the "solid" row, whose blended material did not move it to the transparent list.
    EXPECT_EQ(m.getSolidList()[0].Material, blended.get());
    // A negative layer is an ordinary value and not the marker, so -3 must arrive unchanged
    // instead of the node's 7.
    m.registerNodeForRendering(n.get(), 0, nullptr, 1, ESNRP_SOLID, nullptr, -3);
    EXPECT_EQ(m.getSolidList().end()[-1].Layer, -3);
    m.renderLists(s.driver.get(), true);
}

TEST(SceneManagerRegistration, DistancesFromTheCamera) {
    ManagerScene s;
    s.camera->setPosition({0, 0, 10});
    RefPtr<EntryNode> glass = s.add("glass", {}, {3, 4, 10});
    glass->setCameraOffset(2);
    RefPtr<EntryNode> lamp = s.add("lamp", {}, {0, 0, 0});
    // The order counts here: absolute positions are brought up to date first, then setupCamera
    // takes the camera position, and only then are entries registered, since their distances are
    // computed from that position at registration.
    s.root()->updateAbsoluteTransformation(1);
    s.manager->setupCamera();
    EXPECT_EQ(s.manager->getCameraPosition(), vector3d(0, 0, 10));

    CSceneManager& m = *s.manager;
    const vector3d origin(0, 0, 0);
    // With no position given, the node's own (3, 4, 10) is used. From the camera at (0, 0, 10)
    // that is 3 * 3 + 4 * 4 + 0 = 25. Distances stay squared, and the camera offset of 2 is added
    // to the square, which gives 27.
    m.registerNodeForRendering(glass.get(), 0, nullptr, 0, ESNRP_TRANSPARENT, nullptr, 0);
    // A given position replaces the node's own: from the origin to the camera it is 10 * 10 = 100,
    // and the node's offset of 2 still applies, which gives 102.
    m.registerNodeForRendering(glass.get(), 0, nullptr, 1, ESNRP_TRANSPARENT, &origin, 0);
    // Lights are measured differently: the box's extent is (2, 2, 2), its squared length 12, and
    // half of that is taken off, so 100 becomes 94. A light with a larger box therefore counts as
    // nearer.
    m.registerNodeForRendering(lamp.get(), 0, nullptr, 0, ESNRP_LIGHT, &origin, 0);
    EXPECT_EQ(m.getTransparentList()[0].Distance, 25.0f + 2.0f);
    EXPECT_EQ(m.getTransparentList()[1].Distance, 100.0f + 2.0f);
    // Box (-1, -1, -1)-(1, 1, 1): half the squared extent is 6.
    EXPECT_EQ(m.getLightList()[0].Distance, 100.0 - 6.0);
    m.renderLists(s.driver.get(), true);
}

TEST(SceneManagerOrder, SolidAndTransparentTables) {
    kztest::ScopedEngine engine;
    RefPtr<CMaterial> m1 = makeMaterial(false, 1, "one"), m2 = makeMaterial(false, 2, "two");
    // The rows on draw keys mean nothing if the two materials share a key, so the test stops here
    // in that case.
    ASSERT_NE(getMaterialDrawKey(m1.get()), getMaterialDrawKey(m2.get()));
    // Which material sorts first is not fixed by this test. The entry comparison only has to agree
    // with the material comparison, so the result is taken once and used as the expected value.
    const bool m1First = compareMaterialsForSort(m1.get(), m2.get());
    EntryNode a("a", nullptr), b("b", nullptr);
    a.batchKey = 3;
    b.batchKey = 8;
    // The addresses of two locals can fall either way, so the lower one is found at run time for
    // the row that ties on everything but the node.
    EntryNode* low = &a < &b ? &a : &b;
    EntryNode* high = low == &a ? &b : &a;

    // Entries are written as node, data, material, layer. The rows go down the chain of
    // tie-breaks: the higher layer first, then the material's draw key with null in front, then
    // the lower batch key, and with no material at all the lower node address.
    struct SolidCase {
        const char* what;
        SSolidEntry x, y;
        bool xFirst;
    } solid[] = {
        {"layer 5 before layer 1", {&a, 0, m1.get(), 5}, {&b, 0, m1.get(), 1}, true},
        {"layer 1 after layer 5", {&a, 0, nullptr, 1}, {&b, 0, m1.get(), 5}, false},
        {"draw keys", {&a, 0, m1.get(), 0}, {&b, 0, m2.get(), 0}, m1First},
        {"draw keys, other way", {&a, 0, m2.get(), 0}, {&b, 0, m1.get(), 0}, !m1First},
        {"equal keys: batch key 3 first", {&a, 0, m1.get(), 0}, {&b, 0, m1.get(), 0}, true},
        {"equal keys: batch key 8 later", {&b, 0, m1.get(), 0}, {&a, 0, m1.get(), 0}, false},
        {"null material first", {&b, 0, nullptr, 0}, {&a, 0, m1.get(), 0}, true},
        {"material after null", {&a, 0, m1.get(), 0}, {&b, 0, nullptr, 0}, false},
        {"both null: lower node first", {low, 0, nullptr, 0}, {high, 0, nullptr, 0}, true},
    };
    for (const SolidCase& c : solid) {
        EXPECT_EQ(compareSolidEntries(c.x, c.y), c.xFirst) << c.what;
        // A strict order must not put both entries before each other, and a sort can go wrong if
        // it does. The reverse is checked only where x comes first, because a false answer may
        // also mean a tie.
        if (c.xFirst) {
            EXPECT_FALSE(compareSolidEntries(c.y, c.x)) << c.what << " (reversed)";
        }
    }

    // Equal batch keys make the two nodes batchable, which the rows on data need: data decides
    // between entries only when material and batch key agree.
    a.batchKey = b.batchKey = 4;
    // Transparent entries add the distance as the last value. The layer still comes first, so
    // layer 5 at distance 1 is ahead of layer 1 at distance 100. Next the larger distance goes
    // first, which draws back to front, and material and data settle only equal distances.
    struct TransparentCase {
        const char* what;
        STransparentEntry x, y;
        bool xFirst;
    } transparent[] = {
        {"layer first", {&a, 0, m1.get(), 5, 1}, {&b, 0, m1.get(), 1, 100}, true},
        {"distance 9 before 4", {&a, 0, m1.get(), 0, 9}, {&b, 0, m1.get(), 0, 4}, true},
        {"distance 4 after 9", {&a, 0, m1.get(), 0, 4}, {&b, 0, m2.get(), 0, 9}, false},
        {"equal distance, other passes", {&a, 0, m1.get(), 0, 4}, {&b, 0, m2.get(), 0, 4}, m1First},
        {"equal distance, batchable: lower data first", {&a, 1, m1.get(), 0, 4}, {&b, 2, m1.get(), 0, 4}, true},
        {"equal distance, batchable: higher data later", {&a, 7, m1.get(), 0, 4}, {&b, 2, m1.get(), 0, 4}, false},
        {"null material first", {&b, 0, nullptr, 0, 4}, {&a, 0, m1.get(), 0, 4}, true},
    };
    for (const TransparentCase& c : transparent) {
        EXPECT_EQ(compareTransparentEntries(c.x, c.y), c.xFirst) << c.what;
        if (c.xFirst) {
            EXPECT_FALSE(compareTransparentEntries(c.y, c.x)) << c.what << " (reversed)";
        }
    }
    // With keys 9 and 2 the pair no longer batches. Entry a has the lower data, 1 against 2, yet
    // must not come first, so the batch key is compared before the data.
    a.batchKey = 9;
    b.batchKey = 2;
    EXPECT_FALSE(compareTransparentEntries({&a, 1, m1.get(), 0, 4}, {&b, 2, m1.get(), 0, 4}));
}

TEST(SceneManagerOrder, HeapSortMatchesStdSort) {
    // A fixed seed gives the same shuffle in every run with the same library, so a failure can be
    // repeated.
    std::mt19937 rng(12);
    std::vector<uint32_t> keys(10000);
    std::iota(keys.begin(), keys.end(), 0u);
    std::shuffle(keys.begin(), keys.end(), rng);
    // The sizes cover the empty range, a single element and the smallest heaps. A heap of 255
    // elements fills its last level exactly, and 256 puts one lone element on a new level, where a
    // parent has a single child.
    for (size_t n : {size_t(0), size_t(1), size_t(2), size_t(3), size_t(255), size_t(256), size_t(10000)}) {
        std::vector<uint32_t> ours(keys.begin(), keys.begin() + ptrdiff_t(n)), theirs = ours;
        heapSort(ours.data(), ours.size(), [](uint32_t a, uint32_t b) { return a < b; });
        std::sort(theirs.begin(), theirs.end());
        // Both vectors are ascending from here on, so the descending sort below starts from input
        // in exactly the reverse of the order it must produce.
        EXPECT_EQ(ours, theirs) << n;
        // Another order through the same sort: descending.
        heapSort(ours.data(), ours.size(), [](uint32_t a, uint32_t b) { return a > b; });
        std::sort(theirs.begin(), theirs.end(), std::greater<>());
        EXPECT_EQ(ours, theirs) << n;
    }
}

TEST(SceneManagerDrawing, PassOrderSortsAndTheSentinel) {
    ManagerScene s;
    std::mt19937 rng(3);
    // The 300 shadow entries share one node and differ only in their data, 1000 to 1299 in
    // shuffled order, so the data alone decides how they are sorted.
    std::vector<uint32_t> shadowData(300);
    std::iota(shadowData.begin(), shadowData.end(), 1000u);
    std::shuffle(shadowData.begin(), shadowData.end(), rng);
    // The passes are registered out of drawing order, and the two shadow volumes as 5 before 4.
    // The expected draws can come only from the manager's pass order and its sorting.
    std::vector<EntryNode::Registration> registrations = {
        {ESNRP_TRANSPARENT, 1}, {ESNRP_SOLID, 2}, {ESNRP_SKY_BOX, 3}, {ESNRP_SHADOW_VOLUME, 5},
        {ESNRP_SHADOW_VOLUME, 4}, {ESNRP_LIGHT, 6}, {ESNRP_SHADOW_RECEIVER, 7}};
    for (uint32_t d : shadowData) registrations.push_back({ESNRP_SHADOW, d});
    RefPtr<EntryNode> n = s.add("n", registrations);
    // During each draw: the pass, this entry and the next one.
    std::vector<std::string> seen;
    // The callback runs inside each draw, when the current and next entries can be asked for.
    // `nextData` is read only when there is a next node, because at the end of a list it may not
    // have been written.
    n->onRender = [&] {
        uint32_t data, nextData;
        int32_t layer, nextLayer;
        ISceneNode* current = s.manager->getCurrentRenderEntry(&data, &layer);
        ISceneNode* next = s.manager->getNextRenderEntry(&nextData, &nextLayer);
        seen.push_back(std::to_string(s.manager->getCurrentPass()) + " " + (current == n.get() ? "n" : "?") + ":" +
                       std::to_string(data) + " then " + (next ? nameOf(next) + ":" + std::to_string(nextData) : "end"));
    };
    // Outside a draw the current pass is ESNRP_NONE. It is checked again afterwards, so drawAll
    // must put it back.
    EXPECT_EQ(s.manager->getCurrentPass(), uint32_t(ESNRP_NONE));
    s.manager->drawAll(nullptr, false, true);
    EXPECT_EQ(s.manager->getCurrentPass(), uint32_t(ESNRP_NONE));

    std::vector<std::string> draws = s.draws();
    // Of the 307 registered entries 306 are drawn: one light, one sky box, one solid, two volumes,
    // 300 shadows and one transparent. The missing one is the receiver.
    ASSERT_EQ(draws.size(), 6u + 300u);
    EXPECT_EQ(std::vector<std::string>(draws.begin(), draws.begin() + 5),
              (std::vector<std::string>{"n:6", "n:3", "n:2", "n:4", "n:5"}));
    // 300 shadow entries in data order, then the transparent one; the receiver is never drawn
    // without targets.
    for (uint32_t i = 0; i < 300; ++i) ASSERT_EQ(draws[5 + i], "n:" + std::to_string(1000 + i));
    EXPECT_EQ(draws.back(), "n:1");
    // The text reads pass, current entry, next entry. The look-ahead ends with the list of the
    // current pass: the light sees "end" although the sky box is drawn right after it, and volume
    // 5 sees "end" although 300 shadows follow.
    EXPECT_EQ(seen[0], "1 n:6 then end");
    EXPECT_EQ(seen[3], "5 n:4 then n:5");
    EXPECT_EQ(seen[4], "5 n:5 then end");
    EXPECT_EQ(seen.back(), "8 n:1 then end");
    // The camera entered its pass first; every list is empty after a clearing draw.
    EXPECT_NE(std::find(s.trace.begin(), s.trace.end(), "camera cam"), s.trace.end());
    // This covers the receiver list as well, which must be emptied even though its entry was never
    // drawn.
    for (const auto& [name, size] : listSizes(*s.manager)) EXPECT_EQ(size, 0u) << name;
}

TEST(SceneManagerDrawing, KeptListsDrawAgainAndTheSecondRendererEmpties) {
    ManagerScene s;
    RefPtr<EntryNode> n = s.add("n", {{ESNRP_SOLID, 1}, {ESNRP_TRANSPARENT, 2}});
    // The last argument keeps the lists after the draw. The following calls register nothing and
    // can draw only what was left here.
    s.manager->drawAll(nullptr, false, false);
    s.trace.clear();
    s.manager->renderLists(s.driver.get(), false);
    EXPECT_EQ(s.draws(), (std::vector<std::string>{"n:1", "n:2"}));
    s.trace.clear();
    // This draws the same entries through the nodes' second render path, seen as "2nd" in the
    // trace. It takes no flag and empties the lists, which the empty draw at the end shows.
    s.manager->renderListsSecondary(s.driver.get());
    EXPECT_EQ(s.draws(), (std::vector<std::string>{"2nd n:1", "2nd n:2"}));
    s.trace.clear();
    s.manager->renderLists(s.driver.get(), true);
    EXPECT_TRUE(s.draws().empty());
    EXPECT_EQ(s.manager->getCurrentPass(), uint32_t(ESNRP_NONE));
}

TEST(SceneManagerDrawing, NearestLightsUpToTheDriversLimit) {
    ManagerScene s;
    // The distances are out of order on purpose. The draws must be 10, 20 and 30, which are lights
    // 1, 3 and 4, while 40 and 50 fall outside the driver's limit of three.
    const float distances[] = {40, 10, 50, 20, 30};
    std::vector<RefPtr<EntryNode>> lights;
    for (int i = 0; i < 5; ++i)
        lights.push_back(s.add(("light" + std::to_string(i)).c_str(), {{ESNRP_LIGHT, uint32_t(i)}}, {distances[i], 0, 0}));
    // The new nodes need up-to-date absolute positions before drawAll registers them, since the
    // order depends on their distance from the camera.
    s.root()->updateAbsoluteTransformation(1);
    s.manager->setAmbientLight(colorf(0.25f, 0.5f, 0.75f, 1));
    // A light left from before: the pass starts without it.
    RefPtr<CLight> stale;
    CLight::allocate(stale);
    s.driver->addDynamicLight(stale.get());
    ASSERT_EQ(s.driver->getDynamicLightCount(), 1u);

    s.manager->drawAll(nullptr, false, true);
    EXPECT_EQ(s.draws(), (std::vector<std::string>{"light1:1", "light3:3", "light4:4"}));
    // The count was 1 before the draw, so zero shows that the leftover light was dropped.
    EXPECT_EQ(s.driver->getDynamicLightCount(), 0u);
    // The colour is read back through the driver's global parameter and not from the manager,
    // which shows that drawing passed it on.
    colorf ambient;
    ASSERT_TRUE(s.driver->getGlobalMaterialParameterManager()->getParameterValue(s.driver->getSceneAmbientLightId(), 0,
                                                                                  ESPVT_COLORF, &ambient));
    EXPECT_EQ(ambient, colorf(0.25f, 0.5f, 0.75f, 1));
}

TEST(SceneManagerDrawing, StencilStepOnlyWithShadowVolumesAndItsMaterial) {
    ManagerScene s;
    RefPtr<EntryNode> n = s.add("n", {{ESNRP_SHADOW_VOLUME, 1}, {ESNRP_SHADOW, 2}});
    // rfind with position 0 matches only at the start of the string, so this counts the trace
    // lines that begin with "stencil".
    auto stencilLines = [&] {
        return std::count_if(s.trace.begin(), s.trace.end(), [](const std::string& t) { return t.rfind("stencil", 0) == 0; });
    };
    // No material: the step is skipped.
    s.manager->drawAll(nullptr, false, true);
    EXPECT_EQ(stencilLines(), 0);
    RefPtr<CMaterial> material = makeMaterial(false);
    // The material is set on the class and not on one manager, so it outlives this scene. It is
    // set back to null at the end so that later tests start without it.
    CSceneManager::setStencilShadowMaterial(material.get());
    s.trace.clear();
    s.manager->drawAll(nullptr, false, true);
    auto volume = std::find(s.trace.begin(), s.trace.end(), "n:1");
    auto stencil = std::find(s.trace.begin(), s.trace.end(), "stencil shadow 150");
    auto shadow = std::find(s.trace.begin(), s.trace.end(), "n:2");
    // Comparing iterators compares positions in the trace. If the stencil line were missing, its
    // iterator would be end() and could not come before the shadow draw, so the check would fail.
    EXPECT_TRUE(volume < stencil && stencil < shadow);
    // Without shadow volumes: no step.
    n->registrations = {{ESNRP_SHADOW, 2}};
    s.trace.clear();
    s.manager->drawAll(nullptr, false, true);
    EXPECT_EQ(stencilLines(), 0);
    CSceneManager::setStencilShadowMaterial(nullptr);
}

TEST(SceneManagerDrawing, ProfilerEventsOfAFrame) {
    ManagerScene s;
    RefPtr<EntryNode> n = s.add("n", {{ESNRP_SOLID, 1}});
    // The profiler is put in place after the scene is built, so that the recorded events begin
    // with the frame itself.
    ScopedProfiler p;
    s.manager->drawAll(nullptr, false, true);
    // "+" opens a scope and "-" closes the innermost open one; the last three close the
    // transparent list, renderLists and drawAll. The sky box, shadow and other empty lists still
    // get a scope, but the shadow volumes have none here because their step is left out when there
    // are no volumes.
    EXPECT_EQ(p.profiler.events,
              (std::vector<std::string>{"+[Quarra] CSceneManager::drawAll", "+[Quarra] CSceneManager::drawInit", "-",
                                        "+[Quarra] CSceneManager::setupCamera", "-",
                                        "+[Quarra] CSceneManager::registerSceneNodes", "-",
                                        "+[Quarra] CSceneManager::drawShadowReceivers", "-",
                                        "+[Quarra] CSceneManager::renderLists", "+[Quarra] renderList ESNRP_LIGHT", "-",
                                        "+[Quarra] renderList ESNRP_SKY_BOX", "-", "+[Quarra] renderList ESNRP_SOLID",
                                        "-", "+[Quarra] renderList ESNRP_SHADOW", "-",
                                        "+[Quarra] renderList ESNRP_TRANSPARENT", "-", "-", "-"}));
    p.profiler.events.clear();
    s.manager->renderListsSecondary(s.driver.get());
    EXPECT_TRUE(p.profiler.events.empty());
}

TEST(SceneManagerDrawing, DeletionAfterTheTransparentPass) {
    ManagerScene s;
    RefPtr<EntryNode> doomed = s.add("doomed", {{ESNRP_TRANSPARENT, 1}});
    s.manager->addToDeletionQueue(doomed.get());
    // While it is being drawn the node must still hang in the scene, so the queue may not be
    // worked off before the transparent pass is over.
    doomed->onRender = [&] { EXPECT_EQ(doomed->getParent(), s.root()); };
    s.manager->drawAll(nullptr, false, true);
    EXPECT_EQ(s.draws(), std::vector<std::string>{"doomed:1"});
    EXPECT_EQ(doomed->getParent(), nullptr);
    // The one reference left is the test's own: the parent, the deletion queue and the emptied
    // lists have all let go.
    EXPECT_EQ(doomed->getReferenceCount(), 1);
}

TEST(SceneManagerDrawing, ReceiverEntriesDoNotPileUpWithoutTargets) {
    ManagerScene s;
    RefPtr<EntryNode> keeper = s.add("keeper", {{ESNRP_SHADOW_RECEIVER, 1}});
    // Without targets nothing draws the receivers, so the list has to be emptied in some other
    // way. If it were not, it would grow by at least two entries per frame and keep entries for
    // nodes that have left the scene.
    for (int frame = 0; frame < 1000; ++frame) {
        // A receiver that lives for one frame: removed and released between frames.
        RefPtr<EntryNode> brief = s.add("brief", {{ESNRP_SHADOW_RECEIVER, 2}});
        s.manager->drawAll(nullptr, false, true);
        ASSERT_LE(s.manager->getShadowReceiverList().size(), 1u) << frame;
        brief->remove();
        brief = nullptr;
        // Registering by hand after the draw must give a size of exactly 1, so nothing of the
        // frame is left. This entry also stays on the list after the last frame, and the draw into
        // the target below relies on it.
        s.manager->registerNodeForRendering(keeper.get(), 0, nullptr, 1, ESNRP_SHADOW_RECEIVER, nullptr, 0);
        ASSERT_EQ(s.manager->getShadowReceiverList().size(), 1u);
    }
    // With a target the receivers are drawn: only the one that lives, never a released one.
    RefPtr<RecordingTarget> target(new RecordingTarget("T", 1, &s.trace));
    target->setCamera(s.camera.get());
    s.manager->addShadowReceiverTarget(target.get());
    s.trace.clear();
    // Nothing is registered again before this call. The target has one pass, so one surviving
    // entry gives exactly one draw.
    s.manager->drawShadowReceivers();
    EXPECT_EQ(s.draws(), std::vector<std::string>{"keeper:1"});
}

TEST(SceneManagerDrawing, ShadowReceiversIntoTwoTargetsOfTwoPasses) {
    ManagerScene s;
    RefPtr<SmallCamera> eye(new SmallCamera("eye", &s.trace)), sun(new SmallCamera("sun", &s.trace));
    s.root()->addChild(eye.get());
    s.root()->addChild(sun.get());
    // Two passes each, and a red value of 10 or 20 in the clear colour, let the trace show which
    // target a step belongs to.
    RefPtr<RecordingTarget> a(new RecordingTarget("A", 2, &s.trace)), b(new RecordingTarget("B", 2, &s.trace));
    a->setCamera(eye.get());
    a->ClearColor = color(10, 0, 0, 255);
    b->setCamera(sun.get());
    b->ClearColor = color(20, 0, 0, 255);
    s.manager->addShadowReceiverTarget(a.get());
    s.manager->addShadowReceiverTarget(b.get());
    RefPtr<EntryNode> r = s.add("r", {{ESNRP_SHADOW_RECEIVER, 1}});
    // This is a copy and not a reference, so a change to the camera's own matrix during the draw
    // can be noticed afterwards.
    const matrix4 projection = sun->getProjectionMatrix();

    s.manager->setupCamera();
    s.manager->registerSceneNodes(nullptr);
    s.trace.clear();
    s.manager->drawShadowReceivers();
    // For each target the clear colour and the camera are set once, then every pass sets the
    // camera's transforms again before beginPass, clears, draws and ends. The single registration
    // is drawn 2 * 2 = 4 times, so the list must last until the final pass. The last two lines put
    // back the earlier clear colour and camera.
    EXPECT_EQ(s.trace, (Trace{"clear colour 10", "camera changed", "A begin", "A pass 0", "camera eye", "projection",
                              "view", "A beginPass", "clear 3", "r:1", "A endPass", "A pass 1", "camera eye",
                              "projection", "view", "A beginPass", "clear 3", "r:1", "A endPass", "clear colour 20",
                              "camera changed", "B begin", "B pass 0", "camera sun", "projection", "view", "B beginPass",
                              "clear 3", "r:1", "B endPass", "B pass 1", "camera sun", "projection", "view",
                              "B beginPass", "clear 3", "r:1", "B endPass", "clear colour 1", "camera changed"}));
    EXPECT_EQ(s.manager->getActiveCamera(), s.camera.get());
    EXPECT_EQ(s.driver->clearColor, color(1, 2, 3, 4));
    EXPECT_TRUE(s.manager->getShadowReceiverList().empty());
    // The passes drew mirrored; the camera keeps its own projection.
    const matrix4& kept = sun->getProjectionMatrix();
    for (int i = 0; i < 16; ++i) EXPECT_EQ(kept[i], projection[i]) << i;
    // The identity flag is checked separately, because sixteen equal elements would not reveal a
    // flag that was wrongly set.
    EXPECT_FALSE(kept.getDefinitelyIdentityMatrix());
    // No receivers: nothing at all.
    s.trace.clear();
    // The first call emptied the list, so this one must return before it touches the clear colour,
    // the camera or a target.
    s.manager->drawShadowReceivers();
    EXPECT_TRUE(s.trace.empty());
}

// A target that notes the projection the driver holds when each pass begins.
class ProjectionProbe : public RecordingTarget {
public:
    using RecordingTarget::RecordingTarget;
    void beginPass(IVideoDriver* driver) override {
        // By now the pass has set its transforms, as the order in the trace of the test above
        // shows, so this is the projection its entries are drawn with. Reading it from the driver
        // and not from the camera is what makes the mirror visible.
        seen.push_back(driver->getTransform(ETS_PROJECTION));
        RecordingTarget::beginPass(driver);
    }
    // Holds one matrix per pass, in pass order. The test clears it before each frame so that the
    // index equals the pass number.
    std::vector<matrix4> seen;
};

TEST(SceneManagerDrawing, EveryReceiverPassDrawsMirroredAndTheCameraKeepsItsProjection) {
    // The camera rebuilds its projection only when a lens value changes, so a mirror left on
    // it would flip the next pass and frame back.
    for (int32_t passes : {1, 2}) {
        // Both pass counts are needed. A mirror left on the camera would cancel itself after two
        // passes, so the end of the frame would look right while the second pass drew unmirrored.
        // With one pass it would show after the frame and flip the next one.
        ManagerScene s;
        RefPtr<SmallCamera> sun(new SmallCamera("sun", nullptr));
        s.root()->addChild(sun.get());
        matrix4 before;
        // The values 1 to 16 are distinct and none is zero, so a wrong sign or a swapped element
        // cannot go unnoticed.
        for (int i = 0; i < 16; ++i) before.pointer()[i] = float(i + 1);
        // The second argument marks the projection as orthogonal. That mark must survive the
        // mirroring too, and it is checked after every frame.
        sun->setProjectionMatrix(before, true);
        RefPtr<ProjectionProbe> target(new ProjectionProbe("T", passes, &s.trace));
        target->setCamera(sun.get());
        s.manager->addShadowReceiverTarget(target.get());
        RefPtr<EntryNode> r = s.add("r", {{ESNRP_SHADOW_RECEIVER, 1}});
        for (int frame = 1; frame <= 3; ++frame) {
            target->seen.clear();
            s.manager->drawAll(nullptr, false, true);
            ASSERT_EQ(target->seen.size(), size_t(passes));
            for (int32_t p = 0; p < passes; ++p)
                for (int i = 0; i < 16; ++i) {
                    // The mirror negates every fourth element, starting with the first: 1, 5, 9
                    // and 13 become -1, -5, -9 and -13, and the other twelve stay as they are.
                    const bool negated = i == 0 || i == 4 || i == 8 || i == 12;
                    EXPECT_EQ(target->seen[p][i], negated ? -before[i] : before[i])
                        << passes << " passes, frame " << frame << ", pass " << p << ", element " << i;
                }
            const matrix4& after = sun->getProjectionMatrix();
            for (int i = 0; i < 16; ++i)
                EXPECT_EQ(after[i], before[i]) << passes << " passes, frame " << frame << ", element " << i;
            EXPECT_TRUE(sun->isOrthogonal()) << passes << " passes, frame " << frame;
        }
    }
}

TEST(SceneManagerDrawing, ADeletedNodeOnKeptListsLivesUntilTheListsAreEmptied) {
    ManagerScene s;
    RefPtr<EntryNode> doomed = s.add("doomed", {{ESNRP_SOLID, 1}, {ESNRP_TRANSPARENT, 2}});
    s.manager->addToDeletionQueue(doomed.get());
    // With the test's own reference gone, only the scene and the manager keep the node alive, so
    // its destructor can run as soon as they let go.
    doomed = nullptr;
    // The node writes "~doomed" to the trace when it is destroyed. The trace has to be searched
    // before it is cleared, or the line would be lost.
    auto released = [&] { return std::find(s.trace.begin(), s.trace.end(), "~doomed") != s.trace.end(); };

    // Kept lists: the node leaves the scene after the draw but the lists still draw it.
    s.manager->drawAll(nullptr, false, false);
    EXPECT_EQ(s.draws(), (std::vector<std::string>{"doomed:1", "doomed:2"}));
    // The deletion queue is worked off even when the lists are kept. From here on the node has no
    // parent, and the entries on the lists must keep it alive for the next draw.
    EXPECT_EQ(s.root()->getChildren().size(), 1u);  // the camera
    EXPECT_FALSE(released());
    s.trace.clear();
    s.manager->renderLists(s.driver.get(), false);
    EXPECT_EQ(s.draws(), (std::vector<std::string>{"doomed:1", "doomed:2"}));
    EXPECT_FALSE(released());

    // The draw that empties the lists lets it go.
    s.trace.clear();
    s.manager->renderLists(s.driver.get(), true);
    EXPECT_EQ(s.draws(), (std::vector<std::string>{"doomed:1", "doomed:2"}));
    EXPECT_TRUE(released());
    s.trace.clear();
    s.manager->renderLists(s.driver.get(), true);
    EXPECT_TRUE(s.draws().empty());
}

TEST(SceneManagerAnimation, TimeDeltaCullerAndPostAnimationObjects) {
    ManagerScene s;
    RefPtr<EntryNode> n = s.add("n", {});
    RefPtr<RecordingAnimator> animator(new RecordingAnimator("a", &s.trace));
    n->addAnimator(animator.get());
    s.trace.clear();

    // The first argument is an amount added to the scene time, and the second is the mode. The
    // culler is asked first, and the walk over the nodes follows because it declines.
    s.manager->animate(16, 0);
    EXPECT_EQ(s.manager->getSceneTime(), 16.0f);
    EXPECT_EQ(s.manager->getLastDeltaMs(), 16.0f);
    EXPECT_EQ(s.trace, (Trace{"culler animate 0", "animate a n 16"}));
    EXPECT_EQ(s.manager->getAnimatedCount(), 3u);  // root, camera, n

    // -123456: the timer's time; deltas outside [0, 10000] are clamped.
    Timer::setTime(20000);
    // From 16 to 20000 the step is 19984, which is cut to 10000. Only the delta is clamped; the
    // scene time takes the full jump.
    s.manager->animate(-123456.0f, 0);
    EXPECT_EQ(s.manager->getSceneTime(), 20000.0f);
    EXPECT_EQ(s.manager->getLastDeltaMs(), 10000.0f);
    Timer::setTime(5000);
    // Going from 20000 back to 5000 gives -15000, and the delta becomes 0.
    s.manager->animate(-123456.0f, 0);
    EXPECT_EQ(s.manager->getLastDeltaMs(), 0.0f);
    Timer::setTime(0);
    // The scene time itself does go back, from 5000 to 4950, while the delta stays at 0. This is
    // why the next two steps of 10 give 4960 and 4970.
    s.manager->animate(-50, 0);
    EXPECT_EQ(s.manager->getLastDeltaMs(), 0.0f);

    // Post-animation: mode 1 walks with the scene time; queued objects run once.
    s.trace.clear();
    RefPtr<RecordingAnimator> once(new RecordingAnimator("once", &s.trace));
    // The queued object is run after the walk and with a null node, so an animator used this way
    // has to cope with null. The queue drops its reference after the run, which leaves the test's
    // own.
    s.manager->addPostAnimationObject(once.get());
    s.manager->animate(10, 1);
    s.manager->animate(10, 1);
    EXPECT_EQ(s.trace, (Trace{"culler animate 1", "post a 4960", "animate once null 4960", "culler animate 1",
                              "post a 4970"}));
    EXPECT_EQ(once->getReferenceCount(), 1);

    // A culler that animates replaces the walk and reports its count.
    s.trace.clear();
    // With this answer the culler claims the work as done. The manager then skips its own walk, so
    // neither the animator nor its post-animation step appears in the trace.
    s.culler->animateAnswer = 1;
    s.manager->drawInit(s.driver.get());
    s.manager->animate(16, 0);
    s.manager->animate(16, 1);
    EXPECT_EQ(s.trace, (Trace{"culler animate 0", "culler animate 1"}));
    EXPECT_EQ(s.manager->getAnimatedCount(), 42u);
    EXPECT_EQ(s.manager->getPostAnimatedCount(), 42u);
    // Eight is the number of animate calls in this whole test, in both modes, so drawInit does not
    // reset this counter.
    EXPECT_EQ(s.manager->getAnimateCallCount(), 8u);
}

TEST(SceneManagerRegistration, CulledAndUnculledRegistration) {
    ManagerScene s;
    RefPtr<EntryNode> a = s.add("a", {{ESNRP_SOLID, 1}});
    RefPtr<EntryNode> a1 = s.add("a1", {{ESNRP_SOLID, 2}}, {}, a.get());
    RefPtr<EntryNode> b = s.add("b", {{ESNRP_SOLID, 3}});
    RefPtr<EntryNode> b1 = s.add("b1", {{ESNRP_SOLID, 4}}, {}, b.get());
    RefPtr<EntryNode> c = s.add("c", {{ESNRP_SOLID, 5}});
    RefPtr<EntryNode> c1 = s.add("c1", {{ESNRP_SOLID, 6}}, {}, c.get());
    b->setVisible(false);  // skipped with its subtree
    c->descend = 0;        // registers, its children not
    // A null start node means the whole scene. The walk is depth first, with a parent registered
    // before its child, so a, a1 and c give 1, 2 and 5.
    s.manager->registerSubtreeUnculled(nullptr);
    std::vector<uint32_t> data;
    for (const SSolidEntry& e : s.manager->getSolidList()) data.push_back(e.Data);
    EXPECT_EQ(data, (std::vector<uint32_t>{1, 2, 5}));
    s.manager->renderLists(s.driver.get(), true);

    // Culled registration: only with an active camera; the culler's counters add up between
    // drawInit calls.
    s.manager->drawInit(s.driver.get());
    // Two registrations follow one drawInit, so the counters hold the sum of both calls, with 3 +
    // 6 = 9 nodes visited. Calling drawInit between them would start the counts again.
    s.manager->registerSceneNodes(nullptr);
    s.manager->registerSceneNodeArray(SSceneNodeArray{RefPtr<ISceneNode>(a.get()), RefPtr<ISceneNode>(c.get())});
    EXPECT_EQ(s.manager->getVisitedCount(), 3u + 6u);
    EXPECT_EQ(s.manager->getTestedCount(), 4u);
    EXPECT_EQ(s.manager->getCulledCount(), 2u);
    s.manager->setActiveCamera(nullptr);
    s.trace.clear();
    s.manager->registerSceneNodes(nullptr);
    // Without an active camera the call returns before it even asks the culler, which would have
    // left a line in the trace.
    EXPECT_TRUE(s.trace.empty());
    s.manager->renderLists(s.driver.get(), true);
}

TEST(SceneManager, FactoriesNewestFirstAndRootAttributes) {
    ManagerScene s;
    struct NamedFactory : ISceneNodeFactory {
        NamedFactory(const char* type, const char* node, Trace* t) : type_(type), node_(node), trace_(t) {}
        RefPtr<ISceneNode> addSceneNode(uint32_t, ISceneNode*) override { return nullptr; }
        // Notes every request before looking at the type, so the trace shows the order in which
        // factories are asked. Null means that the type is not known here and the manager goes on
        // to the next factory. The parent is used without a check, so the manager must replace a
        // null parent with the root before it calls.
        RefPtr<ISceneNode> addSceneNode(const char* typeName, ISceneNode* parent) override {
            trace_->push_back("asked " + node_ + " under " + nameOf(parent));
            if (type_ != typeName) return nullptr;
            // The node carries the name of its factory, which tells the test which of the two
            // "box" factories answered.
            RefPtr<ISceneNode> n(new TestNode(node_.c_str()));
            parent->addChild(n.get());
            return n;
        }
        uint32_t getCreatableSceneNodeTypeCount() const override { return 1; }
        uint32_t getCreateableSceneNodeType(uint32_t) const override { return ESNT_EMPTY; }
        const char* getCreateableSceneNodeTypeName(uint32_t) const override { return type_.c_str(); }
        const char* getCreateableSceneNodeTypeNameOf(uint32_t) const override { return type_.c_str(); }
        std::string type_, node_;
        Trace* trace_;
    };
    // The temporary RefPtr ends with the statement, so the manager must take its own reference for
    // the factory to be there later.
    s.manager->addSceneNodeFactory(RefPtr<NamedFactory>(new NamedFactory("box", "older", &s.trace)).get());
    s.manager->addSceneNodeFactory(RefPtr<NamedFactory>(new NamedFactory("box", "newer", &s.trace)).get());
    s.manager->addSceneNodeFactory(RefPtr<NamedFactory>(new NamedFactory("ball", "newest", &s.trace)).get());
    // The manager brings one default factory of its own, and the three added here make four.
    EXPECT_EQ(s.manager->getSceneNodeFactoryCount(), 4u);
    s.trace.clear();
    RefPtr<ISceneNode> made = s.manager->addSceneNode("box", nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->getName(), "newer");
    EXPECT_EQ(made->getParent(), s.root());
    // "newest" is asked first and declines, since it makes "ball". "newer" then answers, so
    // "older" is never reached although it also knows "box".
    EXPECT_EQ(s.trace[0], "asked newest under Scene Manager Root");
    EXPECT_EQ(s.trace[1], "asked newer under Scene Manager Root");
    EXPECT_EQ(s.manager->addSceneNode("torus", made.get()), nullptr);  // no factory knows it
    // The default factory makes grouping nodes, under the root when no parent is given.
    RefPtr<ISceneNode> group = s.manager->addSceneNode("empty", nullptr);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->getType(), uint32_t(ESNT_EMPTY));
    EXPECT_EQ(group->getParent(), s.root());
    RefPtr<ISceneNode> inner = s.manager->addSceneNode("empty", made.get());
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->getParent(), made.get());
    EXPECT_EQ(inner->getReferenceCount(), 2) << "the parent's and ours";
    // The default factory has index 0 because it was there before the others were added. Being
    // asked last, it can be overridden by an added factory for the same type name.
    EXPECT_STREQ(s.manager->getSceneNodeFactory(0)->getCreateableSceneNodeTypeNameOf(ESNT_EMPTY), "empty");
    group->remove();
    inner->remove();

    // The root's attributes are the scene's; reading them resets the root.
    ISceneNode* root = s.root();
    EXPECT_EQ(root->getType(), uint32_t(ESNT_SCENE_MANAGER));
    EXPECT_EQ(root->getSceneManager(), s.manager.get());
    // These values all differ from the defaults, so that the reset by deserializeAttributes
    // further down can be seen.
    root->setPosition({1, 2, 3});
    root->setScale({2, 2, 2});
    root->setVisible(false);
    root->setAutomaticCulling(3);
    root->setIsDebugObject(true);
    s.manager->setAmbientLight(colorf(0.1f, 0.2f, 0.3f, 1));
    RefPtr<CAttributes> out(new CAttributes());
    root->serializeAttributes(out.get(), nullptr);
    EXPECT_EQ(out->getAttributeCount(), 3);
    EXPECT_EQ(out->getString("Name"), "Scene Manager Root");
    out->setString("Name", "City");
    out->setInt("Id", 12);
    // Reading applies the stored name and id, and also puts position, scale, visibility, culling
    // and the debug mark back to their defaults, although the three attributes cannot hold all of
    // these.
    root->deserializeAttributes(out.get(), nullptr);
    EXPECT_STREQ(root->getName(), "City");
    EXPECT_EQ(root->getID(), 12);
    EXPECT_EQ(s.manager->getAmbientLight(), colorf(0.1f, 0.2f, 0.3f, 1));
    EXPECT_EQ(root->getAbsolutePosition(), vector3d(0, 0, 0));
    EXPECT_EQ(root->getScale(), vector3d(1, 1, 1));
    EXPECT_TRUE(root->isVisible());
    EXPECT_EQ(root->getAutomaticCulling(), 0u);
    EXPECT_FALSE(root->isDebugObject());
    EXPECT_FALSE(s.manager->loadScene("scene.irr", nullptr));
    EXPECT_FALSE(s.manager->saveScene("scene.irr", nullptr));
}

TEST(SceneManager, ActiveCameraNoticesAndTheEndEmptiesTheDeletionListFirst) {
    // The trace is declared first and so destroyed last. The objects below write to it through a
    // pointer, some of them from their destructors.
    Trace trace;
    kztest::ScopedEngine engine;
    RefPtr<SceneDriver> driver(new SceneDriver(&trace));
    RefPtr<RecordingCuller> culler(new RecordingCuller(&trace));
    // The manager is built by hand here, because the test has to destroy it while it still holds
    // the driver, the culler and the camera.
    RefPtr<CSceneManager> manager(new CSceneManager(driver.get(), nullptr, culler.get(), nullptr, nullptr, nullptr));
    EXPECT_EQ(driver->getClearStencil(), 127);
    RefPtr<SmallCamera> camera(new SmallCamera("cam", &trace));
    trace.clear();
    manager->setActiveCamera(camera.get());
    // Setting the camera that is already active must not send a second notice.
    manager->setActiveCamera(camera.get());
    EXPECT_EQ(trace, Trace{"camera changed"});

    RefPtr<TestNode> parent(new TestNode("parent", {}, &trace));
    manager->getRootSceneNode()->addChild(parent.get());
    RefPtr<TestNode> child(new TestNode("child", {}, &trace));
    parent->addChild(child.get());
    manager->addToDeletionQueue(child.get());
    child = nullptr;
    // Now the child is held by its parent and the deletion queue, and the parent by the root
    // alone. Destroying the manager therefore decides the order in which both go.
    parent = nullptr;
    trace.clear();
    manager = nullptr;
    // The queued child leaves its parent (a notice) before anything is released.
    ASSERT_GE(trace.size(), 3u);
    EXPECT_EQ(trace[0], "changed parent child");
    // Once the child has left its parent, the queue holds the last reference, so the child is
    // destroyed while the parent still exists. Releasing the scene tree first would turn this
    // order round.
    EXPECT_EQ(trace[1], "~child");
    EXPECT_EQ(trace[2], "~parent");
    // A count of 1 on each object is the test's own reference, so the manager has given back the
    // ones it took.
    EXPECT_EQ(culler->getReferenceCount(), 1);
    EXPECT_EQ(camera->getReferenceCount(), 1);
    EXPECT_EQ(driver->getReferenceCount(), 1);
}
