/*
 * Draws a frame of the city in two slices of the depth range: the near scene up to the render
 * distance, and a low-detail far scene behind it. drawAll works out the split, registers the
 * visible nodes into lists by kind, then sorts and draws them in a fixed order: lights, solid, far
 * scene, shadows, sky, water, sea, transparent. The far manager borrows the main manager's active
 * camera and gives it back. The camera's near and far values and the driver's depth range are
 * shared state that several passes change, so the order of the steps matters.
 */
#include "Game/Render/CCustomSceneManager.h"
#include "Game/Render/SunOcclusionManager.h"

#include "Batching/StreamedBatchMesh.h"
#include "Game/PostEffects/PostEffects.h"
#include "Core/PerformanceProfile.h"
#include "Core/tweak/TweakRegistry.h"
#include "Game/Camera/CameraManager.h"
#include "Game/Menus/FlashMenuBridge.h"
#include "Game/Render/CCustomCuller.h"
#include "Game/Render/CStreamTextureManager.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/States/GS3DStuff.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Varkon/SpawnPoint.h"
#include "Game/World/LevelObject.h"
#include "Game/World/World.h"
#include "kzf/debugger/Profiler.h"
#include "Game/Varkon/DayTime.h"
#include "quarra/debugger/Tweakable.h"
#include "quarra/scene/ICameraSceneNode.h"
#include "quarra/scene/ISceneNode.h"
#include "quarra/video/CGlobalMaterialParameterManager.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CMaterialRenderer.h"
#include "quarra/video/IVideoDriver.h"
#include "quarra/video/MaterialComparison.h"

#include <algorithm>
#include <cstdint>
#include <vector>

using quarra::RefPtr;

namespace {

constexpr float kHighestFar = 60000.0f;
constexpr int32_t kWaterLayer = -150;
// Mask of the parameter kinds two transparent materials may differ in and still group.
constexpr uint64_t kEquivalenceMask = 0x22000;
// The camera kind of cut scenes: they keep their own depth split.
constexpr int32_t kCinematicCamera = 6;


// Tie-break for the orders when at least one entry has no material. Two such entries go by node
// address; otherwise the material pointers decide, which keeps entries without a material
// together.
template <class Entry>
bool WithoutMaterial(const Entry& a, const Entry& b) {
    if (!a.Material && !b.Material) return a.Node < b.Node;
    return a.Material < b.Material;
}

// The count is -1 for a missing node. renderBatchedList takes any negative count as unknown and
// draws that entry unbatched.
int32_t VertexCount(const quarra::ISceneNode* node, uint32_t data) {
    return node ? node->getVertexCount(data) : -1;
}

bool MenuCovers() {
    const FlashMenuBridge* menus = FlashMenuBridge::GetInstance();
    // The loading screen covers the city as the menus do.
    return menus->inGameMenuOpen || menus->shopPreviewShown || ScriptManager::GetInstance()->IsCityLoading();
}

void ForEachSeaMaterial(quarra::ISceneNode* node, uint8_t technique) {
    if (!node) return;
    if (node->getMaterialCount() > 0)
        if (RefPtr<quarra::CMaterial> m = node->getMaterial(0)) m->setTechnique(technique);
    for (quarra::ISceneNode* child : node->getChildren()) ForEachSeaMaterial(child, technique);
}

} // namespace

// --- orders -----------------------------------------------------------------------------------

bool SolidOrder(const SRenderEntry& a, const SRenderEntry& b) {
    // Higher layers are drawn first; everything below only orders entries within one layer.
    if (a.Layer != b.Layer) return a.Layer > b.Layer;
    if (!a.Material || !b.Material) return WithoutMaterial(a, b);
    // Entries with equal keys end up side by side, ordered by vertex count, which is what
    // renderBatchedList needs to form runs. With a limit of 100, counts 40, 90 and 5000 under one
    // key give a run of two, and the large one is drawn alone.
    const uint64_t ka = quarra::getMaterialDrawKey(a.Material), kb = quarra::getMaterialDrawKey(b.Material);
    if (ka != kb) return quarra::compareMaterialsForSort(a.Material, b.Material);
    return VertexCount(a.Node, a.Data) < VertexCount(b.Node, b.Data);
}

namespace {

// A solid entry with its material's draw key, read once for the sort, and its vertex count,
// read at its first tie (kUnread until then).
struct KeyedSolidEntry {
    // Lies outside the range of int32_t, so no real count can be mistaken for it, not even the -1
    // of a missing node.
    static constexpr int64_t kUnread = INT64_MIN;
    SRenderEntry Entry;
    uint64_t Key;
    // Mutable because the comparison receives its entries as const, yet fills in the count at the
    // first tie.
    mutable int64_t Vertices = kUnread;

    int64_t vertices() const {
        if (Vertices == kUnread) Vertices = VertexCount(Entry.Node, Entry.Data);
        return Vertices;
    }
};

// SolidOrder on keys read beforehand: equal materials have equal keys, and unequal keys decide
// as compareMaterialsForSort decides on them. Entries of one material (every car of a model)
// tie on their vertex counts: each is read once, not at every comparison (a node, its mesh and
// its buffer, seldom in cache).
[[gnu::always_inline]] inline bool KeyedSolidOrder(const KeyedSolidEntry& x, const KeyedSolidEntry& y) {
    const SRenderEntry& a = x.Entry;
    const SRenderEntry& b = y.Entry;
    if (a.Layer != b.Layer) return a.Layer > b.Layer;
    if (!a.Material || !b.Material) return WithoutMaterial(a, b);
    if (x.Key != y.Key) return x.Key < y.Key;
    return x.vertices() < y.vertices();
}

} // namespace

void SortSolidList(quarra::TRenderList<SRenderEntry>& list) {
    const size_t count = list.size();
    if (count < 2) return;
    // The heap sort compares each entry about 2 log n times, and every comparison read the two
    // materials' draw keys (the material and its renderer, seldom in cache). Nothing changes a
    // material while its list is sorted, so the keys read once are those the comparisons read:
    // the same comparisons, the same order.
    thread_local std::vector<KeyedSolidEntry> keyed;
    // The vector keeps its capacity between calls, so a list no longer than an earlier one sorts
    // without allocating. It is per thread, so concurrent sorts do not share it.
    keyed.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const SRenderEntry& e = list[i];
        // The whole slot is overwritten, cached count included: it may still hold an entry of the
        // previous sort, whose count belongs to another node.
        keyed[i] = {e, e.Material ? quarra::getMaterialDrawKey(e.Material) : 0, KeyedSolidEntry::kUnread};
    }
    quarra::heapSort(keyed.data(), count,
                     [](const KeyedSolidEntry& x, const KeyedSolidEntry& y) { return KeyedSolidOrder(x, y); });
    for (size_t i = 0; i < count; ++i) list[i] = keyed[i].Entry;
}

bool TransparentOrder(const SSortedRenderEntry& a, const SSortedRenderEntry& b) {
    if (a.Layer != b.Layer) return a.Layer > b.Layer;
    // Farthest first within a layer, as blending over what is already drawn requires. Material and
    // vertex count matter only between entries at exactly the same distance.
    if (a.Distance != b.Distance) return a.Distance > b.Distance;
    if (!a.Material || !b.Material) return WithoutMaterial(a, b);
    if (!quarra::materialPassesEqual(a.Material, a.Material->getTechnique(), b.Material, b.Material->getTechnique(),
                                     kEquivalenceMask))
        return quarra::compareMaterialsForSort(a.Material, b.Material);
    const int32_t va = VertexCount(a.Node, a.Data), vb = VertexCount(b.Node, b.Data);
    // The last tie-break separates the parts of one node that have the same vertex count, so their
    // order does not depend on the unstable heap sort.
    if (va == vb) return a.Data < b.Data;
    return va < vb;
}

// --- depth split ------------------------------------------------------------------------------

float ComputeFarDistance(float farDistance, bool hasPlayer, float height) {
    if (farDistance >= kHighestFar) return farDistance;
    // The far distance grows linearly with the player's height between 1000 and 5000. With a far
    // distance of 20000 and a height of 3000, a is 2000 and the result is 20000 + 40000 * 0.5 =
    // 40000. Below 1000, or without a player, the sum falls under farDistance and the clamp
    // returns that; above 5000 it stops at kHighestFar.
    const float a = hasPlayer ? height - 1000.0f : -1000.0f;
    const float f = farDistance + (kHighestFar - farDistance) * a / 4000.0f;
    if (f > kHighestFar) return kHighestFar;
    if (f < farDistance) return farDistance;
    return f;
}

// Gives the share of the depth range that belongs to the near scene; the far scene gets the rest.
// With a near value of 100, a render distance of 10100 and a far distance of 40100 the plain ratio
// is 0.25. Outside cut scenes it is raised by 0.3 to 0.55, though never past 0.8; a ratio already
// at 0.8 or more is kept.
float ComputeNearSlice(float renderDistance, float nearValue, float farDistance, bool cinematic) {
    float s = farDistance > nearValue ? (renderDistance - nearValue) / (farDistance - nearValue) : 1.0f;
    if (!cinematic && s < 0.8f) s = std::min(0.8f, s + 0.3f);
    return s;
}

// Turns two view distances into the pair {end, 1 / (end - start)}, both measured in the clip-space
// z of the projection p. The matrix must therefore be the one the geometry is drawn with. A
// difference under 0.01, negative ones included, gives 100, which avoids a division by zero and
// caps the slope.
void ComputeFadeParameter(const quarra::matrix4& p, float start, float end, float (&out)[2]) {
    const float z1 = p[10] * -start + p[14];
    const float z2 = p[10] * -end + p[14];
    out[0] = z2;
    out[1] = z2 - z1 < 0.01f ? 100.0f : 1.0f / (z2 - z1);
}

// A vehicle takes precedence over the player on foot. On false the height is left untouched, so
// callers set it beforehand.
bool PlayerHeight(float& height) {
    if (LevelObject* vehicle = PlayerVehicle()) {
        height = vehicle->GetPosition().Z;
        return true;
    }
    const PlayerStandIn* player = Player::GetInstance();
    if (!player->isInWorld()) return false;
    height = player->getPosition().Z;
    return true;
}

float computeLowResFarDistance() {
    float height = 0.0f;
    const bool hasPlayer = PlayerHeight(height);
    return ComputeFarDistance(GetSecondRenderDistance(), hasPlayer, height);
}

SceneRenderSwitches& GetSceneRenderSwitches() {
    // Lives until the program ends, which the debugger page relies on: it keeps the addresses of
    // these fields.
    static SceneRenderSwitches switches;
    return switches;
}

namespace {

// The debugger's page of the render passes' switches and the population's, bound in place: an
// edit takes effect at the next frame. "drawWaterNear" is shown but read by nothing.
class OptimsTweaks : public quarra::Tweakable {
public:
    OptimsTweaks() : Tweakable("Optims") {
        SceneRenderSwitches& s = GetSceneRenderSwitches();
        AddBool("drawWaterFar", &s.drawWaterFar);
        AddBool("drawWaterNear", &s.drawWaterNear);
        AddBool("displayLowRes", &s.displayLowRes);
        AddBool("draw skybox texture", &s.drawSkyboxTexture);
        AddBool("draw skybox sun", &s.drawSkyboxSun);
        AddBool("draw skybox moon", &s.drawSkyboxMoon);
        AddBool("fast sun occlusion", &gFastSunOcclusion);
        // The population's switch: the spawn manager's update reads it each frame.
        AddBool("useSpawn", &useSpawn);
    }
};

quarra::Tweakable* CreateOptimsTweaks(void*) {
    return new OptimsTweaks;
}

// Exists for its initialiser, which registers the page during static initialisation; the page
// itself is made when the registry calls the function.
const bool g_optimsPageRegistered = TweakRegistry::Register("Optims", &CreateOptimsTweaks);

} // namespace

// --- the manager ------------------------------------------------------------------------------

CCustomSceneManager::CCustomSceneManager(quarra::IVideoDriver* driver, quarra::IFileSystem* fileSystem,
                                         quarra::IPointerControl* pointerControl, quarra::CMeshCache* meshCache,
                                         quarra::CGUIEnvironment* guiEnvironment)
    : CSceneManager(driver, fileSystem, RefPtr<quarra::ICuller>(new CCustomCuller).get(), pointerControl, meshCache,
                    guiEnvironment) {}

CCustomSceneManager::~CCustomSceneManager() {
    if (lowResSceneManager) {
        // The children are detached while their manager still exists; only then is the reference
        // to it dropped.
        lowResSceneManager->getRootSceneNode()->removeAll();
        lowResSceneManager = nullptr;
    }
}

CLowResSceneManager::~CLowResSceneManager() = default;

CCustomCuller* CCustomSceneManager::GetCustomCuller() const {
    // The cast is unchecked. It holds because the constructor installs a CCustomCuller; putting in
    // a culler of another type would break it. A null culler stays null, and the callers here test
    // for that.
    return static_cast<CCustomCuller*>(getCuller());
}

void CCustomSceneManager::animate(float timeMs, int32_t mode) {
    CSceneManager::animate(timeMs, mode);
}

void CCustomSceneManager::createLowResSceneManager(quarra::ISceneNode* ground) {
    // Only the first call has an effect: later ones return here, and their ground is not added. A
    // null ground leaves a manager with nothing added under its root.
    if (lowResSceneManager) return;
    lowResSceneManager = new CLowResSceneManager(getVideoDriver(), getFileSystem(), getPointerControl(), getMeshCache(),
                                                 getGUIEnvironment());
    if (!ground) return;
    lowResSceneManager->getRootSceneNode()->addChild(ground);
    if (ground->getMaterialCount() > 0)
        if (RefPtr<quarra::CMaterial> material = ground->getMaterial(0))
            CStreamTextureManager::GetInstance()->OnMaterial(material.get(), 0);
}

template <class List>
void CCustomSceneManager::renderBatchedList(uint32_t pass, List& list, bool clear) {
    if (list.empty()) return;
    CurrentPass = pass;
    using Entry = std::remove_reference_t<decltype(list[0])>;
    // An empty entry is appended so that list[i + 1] is valid for the last real one. If the list
    // cannot grow, nothing is drawn in this pass, but a requested clear is still done.
    if (!list.push_back(Entry{})) {
        if (clear) list.clear();
        return;
    }
    const size_t count = list.size() - 1;
    quarra::IVideoDriver* driver = getVideoDriver();
    const uint32_t limit = driver ? driver->getBatchVertexLimit() : 0;
    auto batching = [driver] { return driver && (driver->getOptions() & quarra::EVDO_DYNAMIC_BATCHING) != 0; };
    auto setBatching = [driver](bool on) {
        if (driver) driver->setOption(quarra::EVDO_DYNAMIC_BATCHING, on);
    };
    // A driver that may never batch (the game disallows it at start-up) can never have the
    // option on: the runs need not be worked out, each entry draws as it is, exactly as the
    // walk below would draw it with every switch refused.
    const bool mayBatch = driver && ((driver->getAllowedOptions() | driver->getOptions()) & quarra::EVDO_DYNAMIC_BATCHING) != 0;
    // True while the entry before this one announced that a run goes on. For keys a, a, b, c, all
    // under the limit: the first a switches batching on, the second still draws with it on
    // although its successor differs, and b switches it off before drawing. Without the flag the
    // second a would leave its own batch.
    bool continuing = false;
    DrawingList = true;
    NextEntry = {list[0].Node, list[0].Data, list[0].Layer};
    for (size_t i = 0; i < count; ++i) {
        const Entry e = list[i];
        const Entry next = list[i + 1];
        CurrentEntry = NextEntry;
        NextEntry = {next.Node, next.Data, next.Node ? next.Layer : 0};
        if (!mayBatch) {
            if (e.Node) e.Node->render(e.Data);
            continue;
        }
        RefPtr<quarra::CMaterial> m(e.Material), m2(next.Material);
        const int32_t v = VertexCount(e.Node, e.Data);
        // A node that cannot tell its count counts as over the limit.
        const bool fits = v >= 0 && uint32_t(v) <= limit;
        if (!fits) {
            if (batching()) setBatching(false);
            continuing = false;
        } else {
            // Batching needs both neighbours under the limit and an equal draw key. The appended
            // empty entry has no node, so it always ends the run.
            const int32_t v2 = VertexCount(next.Node, next.Data);
            if (next.Node && v2 >= 0 && uint32_t(v2) <= limit && m && m2 &&
                (m == m2 || quarra::getMaterialDrawKey(m.get()) == quarra::getMaterialDrawKey(m2.get()))) {
                if (!batching()) setBatching(true);
                continuing = true;
            } else {
                if (batching() && !continuing) setBatching(false);
                continuing = false;
            }
        }
        if (e.Node) e.Node->render(e.Data);
    }
    DrawingList = false;
    CurrentEntry = {};
    NextEntry = {};
    // When the list is kept, only the appended entry is removed, so that the same list can be
    // drawn again, as DrawSea does.
    if (clear) list.clear();
    else list.pop_back();
}

template <class List, class Layer>
void CCustomSceneManager::renderPlainList(List& list, bool secondary, Layer layerOf) {
    using Entry = std::remove_reference_t<decltype(list[0])>;
    if (!list.push_back(Entry{})) return;
    const size_t count = list.size() - 1;
    DrawingList = true;
    // In an empty list the first entry is the one just appended; the node test keeps layerOf from
    // being asked about it.
    NextEntry = {list[0].Node, list[0].Data, list[0].Node ? layerOf(list[0]) : 0};
    for (size_t i = 0; i < count; ++i) {
        const Entry e = list[i];
        const Entry next = list[i + 1];
        CurrentEntry = NextEntry;
        NextEntry = {next.Node, next.Data, next.Node ? layerOf(next) : 0};
        if (!e.Node) continue;
        if (secondary) e.Node->renderSecondary(e.Data);
        else e.Node->render(e.Data);
    }
    DrawingList = false;
    CurrentEntry = {};
    NextEntry = {};
    list.pop_back();
}

void CCustomSceneManager::renderSolidList(uint32_t pass, quarra::TRenderList<SRenderEntry>& list, bool clear) {
    renderBatchedList(pass, list, clear);
}

void CCustomSceneManager::renderTransparentList(uint32_t pass, quarra::TRenderList<SSortedRenderEntry>& list,
                                                bool clear) {
    renderBatchedList(pass, list, clear);
}

void CCustomSceneManager::SplitWaterList() {
    // Relies on TransparentList being sorted by TransparentOrder, where layers descend. Everything
    // from the first water entry onwards moves, lower layers too: layers 10, 0, -150, -150, -200
    // leave two entries and hand three to the water. Without a water entry, first stays at the
    // size and nothing moves.
    waterList.clear();
    size_t first = TransparentList.size();
    for (size_t i = 0; i < TransparentList.size(); ++i)
        if (TransparentList[i].Layer == kWaterLayer) {
            first = i;
            break;
        }
    for (size_t i = first; i < TransparentList.size(); ++i) waterList.push_back(TransparentList[i]);
    TransparentList.truncate(first);
}

void CCustomSceneManager::WriteFadeParameters(quarra::ICameraSceneNode* camera) {
    quarra::IVideoDriver* driver = getVideoDriver();
    quarra::CGlobalMaterialParameterManager* globals = driver ? driver->getGlobalMaterialParameterManager() : nullptr;
    const PerformanceProfile* profile = GetPerformanceProfile();
    if (!globals || !profile) return;
    // The id is looked up once and kept. While the parameter is not known to the driver the id
    // stays 0xFFFF, and the lookup is repeated at the next call.
    if (fadeDistanceParamId == 0xFFFF) fadeDistanceParamId = globals->getParameterID("FadeDistanceParameters");
    if (waveFadeDistanceParamId == 0xFFFF) waveFadeDistanceParamId = globals->getParameterID("WaveFadeDistanceParameters");
    const quarra::matrix4& p = camera->getProjectionMatrix();
    // The profile's fade distances are fractions of the camera's far value, so drawAll sets that
    // value and registers the camera before calling this.
    const float f = camera->getFarValue();
    float value[2];
    if (fadeDistanceParamId != 0xFFFF) {
        ComputeFadeParameter(p, f * profile->transparentFadeDist1, f * profile->transparentFadeDist2, value);
        globals->setParameterFloat2(fadeDistanceParamId, 0, {value[0], value[1]});
    }
    if (waveFadeDistanceParamId != 0xFFFF) {
        ComputeFadeParameter(p, f * profile->waveFadeDist1, f * profile->waveFadeDist2, value);
        globals->setParameterFloat2(waveFadeDistanceParamId, 0, {value[0], value[1]});
    }
}

void CCustomSceneManager::RenderCamera(quarra::ICameraSceneNode* camera) {
    // Callers change the near and far values, and the depth range, before this call, so that the
    // camera is rendered with them.
    camera->onRegisterSceneNode(0);
    camera->render(0);
}

// Works on whatever SolidList holds, so it may only be called while that list contains the sea
// alone, as it does within DrawSea. Only material 0 of a node is switched.
void CCustomSceneManager::SetSeaTechnique(uint8_t technique) {
    // A sea whose effect lacks the technique keeps the one it has: switched to it, it would
    // draw nothing at all.
    for (const SRenderEntry& e : SolidList)
        if (e.Node && e.Node->getMaterialCount() > 0)
            if (RefPtr<quarra::CMaterial> m = e.Node->getMaterial(0))
                if (m->getRenderer() && technique < m->getRenderer()->getTechniqueCount()) m->setTechnique(technique);
}

void CCustomSceneManager::DrawSea(quarra::ICameraSceneNode* c, float n, float renderDistance, float waterDepthBias) {
    quarra::IVideoDriver* driver = getVideoDriver();
    const PerformanceProfile* profile = GetPerformanceProfile();
    const bool hd = profile && profile->useHDWaterShaders;
    const bool fade = profile && profile->useWaterFade;
    const bool far = GetSceneRenderSwitches().drawWaterFar;
    const float F = effectiveFar, s = nearSlice;
    // Stays on for the whole sea and must be reset on the way out, or the next registration would
    // still run with it. The sea is drawn from SolidList alone.
    setTransparentAsSolid(true);
    if (far) {
        c->setFarValue(F);
        c->updateMatrices();
    }
    // drawAll hid the node before the main registration, which kept the sea out of the ordinary
    // solid pass. It remains visible until the next drawAll hides it again.
    seaNode->setVisible(true);
    // The main scene's solid entries have already been drawn by now; the list is reused to hold
    // only the sea.
    SolidList.clear();
    // Registered alone, as the whole of a scene.
    getCuller()->registerSceneNodes(this, seaNode);
    if (!SolidList.empty()) {
        SortSolidList(SolidList);
        auto toFar = [&](float from) {
            c->setNearValue(renderDistance);
            c->setFarValue(F);
            driver->setDepthRange(from, 1.0f);
            RenderCamera(c);
        };
        auto toNear = [&] {
            c->setNearValue(n);
            c->setFarValue(renderDistance);
            driver->setDepthRange(0.0f, s);
            RenderCamera(c);
        };
        if (hd) {
            if (far) {
                // The bias moves the start of the far slice: with a bias of 1 and F of 40000 the
                // shift is 0.05, so for s of 0.8 this pass starts at 0.75 and the later one at
                // 0.85.
                toFar(s - waterDepthBias * 2000.0f / F);
                renderSolidList(quarra::ESNRP_SOLID, SolidList, false);
                toNear();
            }
            renderSolidList(quarra::ESNRP_SOLID, SolidList, false);
            // The copy has to come after the first pass over both slices and before the second, so
            // that it contains the sea drawn so far.
            PostEffects::CopyFrameBuffer();
        }
        if (far) {
            driver->setDepthRange(s, 1.0f);
            toFar(s + waterDepthBias * 2000.0f / F);
            int first = -1, second = -1;
            if (fade) {
                quarra::CGlobalMaterialParameterManager* globals = driver->getGlobalMaterialParameterManager();
                if (globals && waterFadeParamId == 0xFFFF) waterFadeParamId = globals->getParameterID("WaterFadeParams");
                if (globals && waterFadeParamId != 0xFFFF) {
                    // Read after toFar, so a is the render distance and b is F. The fade covers
                    // the last share r of that stretch: with a 10000, b 50000 and r 0.25 it starts
                    // at 40000 and ends at 50000.
                    const float a = c->getNearValue(), b = c->getFarValue(), r = profile->waterFadeRange;
                    float value[2];
                    ComputeFadeParameter(c->getProjectionMatrix(), a + (1.0f - r) * (b - a), b, value);
                    globals->setParameterFloat2(waterFadeParamId, 0, {value[0], value[1]});
                }
                // The far slice is drawn with the first technique, the near one with the second.
                // With the fade these are 4 then 2 in HD, 3 then 0 otherwise. HD without the fade
                // uses 2 for both, and with neither the technique is left alone.
                first = hd ? 4 : 3;
                second = hd ? 2 : 0;
            } else if (hd) {
                first = 2;
            }
            if (first >= 0) SetSeaTechnique(uint8_t(first));
            renderSolidList(quarra::ESNRP_SOLID, SolidList, false);
            if (second >= 0) SetSeaTechnique(uint8_t(second));
            toNear();
        }
        renderSolidList(quarra::ESNRP_SOLID, SolidList, false);
        // The first HD pass sets no technique of its own, so the sea is left on 1 for the next
        // frame.
        if (hd) SetSeaTechnique(1);
    }
    if (far) c->updateMatrices();
    setTransparentAsSolid(false);
}

// A null root draws the whole scene. With a root only that subtree is registered, and the
// billboards, the water split and the sea are left out.
void CCustomSceneManager::drawAll(const RefPtr<quarra::ISceneNode>& root, bool, bool) {
    // 1. Counters, billboards, the frame's distances.
    drawInit(getVideoDriver());
    World* world = World::GetIfMade();
    if (world && !root) world->UpdateBillboards();
    UpdateRenderDistances();
    const float renderDistance = GetRenderDistanceSetting();
    const float farDistance = GetSecondRenderDistance();
    const float waterDepthBias = GetFlightRenderFactor();
    quarra::IVideoDriver* driver = getVideoDriver();
    if (!driver) return;
    CCustomCuller* culler = GetCustomCuller();

    // 2. The lists start empty.
    RefPtr<quarra::ICameraSceneNode> active(getActiveCamera());
    lastCameraPosition = active ? active->getAbsolutePosition() : quarra::vector3d(0, 0, 0);
    CameraList.clear();
    LightList.clear();
    SolidList.clear();
    TransparentList.clear();
    ShadowList.clear();
    // Starts the frame clean, before the camera's far value is changed and anything is registered.
    if (culler) culler->cullDirty = 0;

    // 3-4. The depth split.
    quarra::ICameraSceneNode* managed = CameraManager::GetInstance()->GetActiveCameraNode();
    quarra::ICameraSceneNode* view = managed ? managed : active.get();
    // The near value is read before any pass changes it; DrawSea and the closing step set the
    // camera back to this number.
    const float n = view ? view->getNearValue() : 1.0f;
    float height = 0.0f;
    const bool hasPlayer = PlayerHeight(height);
    effectiveFar = ComputeFarDistance(farDistance, hasPlayer, height);
    nearSlice = ComputeNearSlice(renderDistance, n, effectiveFar, CameraManager::GetInstance()->GetActiveKind() == kCinematicCamera);
    // The near scene ends at the render distance and takes the depths from 0 to nearSlice. What
    // lies beyond is left to the far scene, which is drawn into the rest of the range and so
    // cannot cover near geometry.
    if (active) active->setFarValue(renderDistance);
    driver->setDepthRange(0.0f, nearSlice);

    // 5. The camera and the fades.
    CameraPosition = quarra::vector3d(0, 0, 0);
    if (active) {
        active->onRegisterSceneNode(0);
        CameraPosition = active->getAbsolutePosition();
        WriteFadeParameters(active.get());
    }

    // 6. Registration.
    {
        kzf::ProfileScope scope("registerSceneNodes");
        // Must come before the registration: the sea is collected on its own later, in DrawSea.
        if (seaNode) seaNode->setVisible(false);
        registerSceneNodes(root);
    }
    // 7. The clear.
    const bool covered = MenuCovers();
    if (!covered) driver->clearBuffers(1 | 2);
    // 8. The cinematic's bound models follow their nodes.
    if (ScriptManager::GetInstance()->modelSyncRequest) ScriptManager::GetInstance()->SyncCinematicModels();

    // 9. The water split.
    if (!root) {
        kzf::ProfileScope scope("water");
        if (TransparentList.size() >= 2) {
            kzf::ProfileScope sort("sort");
            // The sort has to precede the split, which looks for the first water entry and takes
            // all that follow. A list of fewer than two entries is in order already.
            quarra::heapSort(TransparentList.begin(), TransparentList.size(), TransparentOrder);
        }
        SplitWaterList();
    }

    // 10. Cameras.
    {
        kzf::ProfileScope scope("camera");
        CurrentPass = quarra::ESNRP_CAMERA;
        renderPlainList(CameraList, false, [](const SNodeEntry&) { return 0; });
    }
    // 11-12. Lights.
    driver->deleteAllDynamicLights();
    if (quarra::CGlobalMaterialParameterManager* globals = driver->getGlobalMaterialParameterManager())
        globals->setParameterColorf(driver->getSceneAmbientLightId(), 0, AmbientLight);
    {
        kzf::ProfileScope scope("lights");
        DayTime::GetInstance()->RegisterLights(this);
        // Cut after RegisterLights, so that any lights it adds count towards the driver's limit
        // too. Entries at the end are the ones dropped.
        LightList.truncate(driver->getMaxDynamicLightCount());
        CurrentPass = quarra::ESNRP_LIGHT;
        renderPlainList(LightList, true, [](const quarra::SLightEntry& e) { return e.Node ? e.Node->getRenderingLayer() : 0; });
    }
    // 13-14. Solid.
    driver->setDepthRange(0.0f, nearSlice);
    {
        kzf::ProfileScope scope("solid");
        SortSolidList(SolidList);
        // The list is not cleared: DrawSea empties it before reuse, and the next drawAll does so
        // at its start.
        renderSolidList(quarra::ESNRP_SOLID, SolidList, false);
    }
    // 15. The far scene.
    if (lowResSceneManager && active) {
        kzf::ProfileScope scope("drawAllLowRes");
        // The far pass takes this manager's active camera away and gives it back. The flag is
        // restored afterwards, so that the borrowing leaves no mark on the main culler.
        const uint8_t dirty = culler ? culler->cullDirty : 0;
        driver->setDepthRange(nearSlice, 1.0f);
        lowResSceneManager->drawAllLowRes(this);
        if (culler) culler->cullDirty = dirty;
        // The far pass used this same camera with other near and far values, so it is registered
        // again before the shadows.
        active->onRegisterSceneNode(0);
    }
    // 16. Shadows.
    driver->setDepthRange(0.0f, nearSlice);
    {
        kzf::ProfileScope scope("shadows");
        CurrentPass = quarra::ESNRP_SHADOW;
        renderPlainList(ShadowList, false, [](const SNodeEntry&) { return 0; });
    }
    // 17. The sky.
    if (skyBoxNode && !covered) {
        kzf::ProfileScope scope("skybox");
        skyBoxNode->render(0);
    }
    // waterList is refilled only when the whole scene is drawn. During a partial draw it still
    // holds the entries of an earlier frame, which must not be drawn.
    if (!root) {
        // 18. Water.
        renderTransparentList(quarra::ESNRP_TRANSPARENT, waterList, false);
        // 19. The sea.
        if (seaNode && active) DrawSea(active.get(), n, renderDistance, waterDepthBias);
    }
    // 20. Transparent, under the batch mesh's mutex: the streaming worker changes batches.
    {
        StreamedBatchMesh* mesh = world ? world->GetActiveBatchMesh() : nullptr;
        // The pointer is kept in a local, so that the unlock below reaches the same mutex even if
        // the world's active mesh has changed. Without a world or a mesh nothing is locked.
        kzf::Mutex* mutex = mesh ? &mesh->getStateMutex() : nullptr;
        if (mutex) mutex->Lock();
        kzf::ProfileScope scope("transparent");
        // A partial draw skipped the sort before the water split, so its list is sorted here. For
        // the whole scene the list is still in order, since the split only cut off its end.
        if (root && TransparentList.size() >= 2)
            quarra::heapSort(TransparentList.begin(), TransparentList.size(), TransparentOrder);
        renderTransparentList(quarra::ESNRP_TRANSPARENT, TransparentList, false);
        if (mutex) mutex->Unlock();
    }
    // 21. Bullet traces.
    if (bulletTraceNode) {
        bulletTraceNode->onRegisterSceneNode(0);
        bulletTraceNode->render(0);
    }
    // 22. The near camera again.
    if (view) {
        // The sea may have left the camera and the depth range on other values. What is drawn
        // after this function thus finds the near slice again.
        view->setNearValue(n);
        view->setFarValue(renderDistance);
        driver->setDepthRange(0.0f, nearSlice);
        RenderCamera(view);
    }
    // 23. Nodes removed during the frame go.
    {
        kzf::ProfileScope scope("clearDeletionList");
        // Runs after the last pass, because the lists drawn above may refer to nodes removed
        // during the frame.
        clearDeletionList();
    }
    // 24.
    CurrentPass = quarra::ESNRP_NONE;
    driver->setDepthRange(0.0f, nearSlice);
}

void CLowResSceneManager::drawAllLowRes(CCustomSceneManager* main) {
    if (CCustomCuller* culler = GetCustomCuller()) culler->cullDirty = 0;
    if (!GetSceneRenderSwitches().displayLowRes || !main) return;
    lowResFarDistance = computeLowResFarDistance();
    quarra::IVideoDriver* driver = getVideoDriver();
    const bool batching = driver && (driver->getOptions() & quarra::EVDO_DYNAMIC_BATCHING) != 0;
    if (batching) driver->setOption(quarra::EVDO_DYNAMIC_BATCHING, false);
    RefPtr<quarra::ICameraSceneNode> c(main->getActiveCamera());
    if (c) {
        // The camera is detached from the main manager before this one takes it over, and goes
        // back at the end. The local reference holds it in between.
        main->setActiveCamera(nullptr);
        const float a = c->getNearValue(), b = c->getFarValue();
        // On entry the far value is the render distance, so the far scene starts 2000 before the
        // near one ends: a render distance of 10000 gives a near value of 8000. The overlap leaves
        // no gap at the seam.
        c->setNearValue(b - 2000.0f);
        c->setFarValue(lowResFarDistance);
        RenderCamera(c.get());
        setActiveCamera(c.get());
        {
            kzf::ProfileScope scope("registerSceneNodes");
            registerSceneNodes(RefPtr<quarra::ISceneNode>(getRootSceneNode()));
        }
        SortSolidList(SolidList);
        // Cleared here because this function does not empty its lists before registering: entries
        // left over would be drawn again in the next frame.
        renderSolidList(quarra::ESNRP_SOLID, SolidList, true);
        // Whatever else registered in the far scene is not drawn there.
        TransparentList.clear();
        CameraList.clear();
        ShadowList.clear();
        LightList.clear();
        // The original values are put back and the camera rendered with them before the main
        // manager gets it again, so that its later passes continue with the near projection.
        c->setNearValue(a);
        c->setFarValue(b);
        RenderCamera(c.get());
        main->setActiveCamera(c.get());
    }
    // Switched on again only if it was on at the start, so the main scene's later passes find the
    // option as it was.
    if (batching) driver->setOption(quarra::EVDO_DYNAMIC_BATCHING, true);
}
