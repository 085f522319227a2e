/*
 * Collects scene nodes into one list per render pass, draws those lists in a fixed order, and also
 * advances animation and saves or loads the node tree as XML. A frame resets its counters, takes
 * the sorting position from the active camera, lets the culler register nodes, draws the shadow
 * receiver targets and then the remaining passes. Registration files each entry by pass, and the
 * distances stored there depend on the camera step having run first. The lists hold plain node
 * pointers, so nodes queued for deletion are released only when no list can still refer to them.
 * Scene files are written and read with explicit stacks, and node types are resolved through the
 * registered factories, newest first.
 */
#include "quarra/scene/CSceneManager.h"

#include "quarra/IPointerControl.h"
#include "quarra/core/Log.h"
#include "quarra/core/ObjectTracking.h"
#include "quarra/core/Timer.h"
#include "quarra/gui/CGUIEnvironment.h"
#include "quarra/io/CAttributes.h"
#include "quarra/io/CXMLAttributesReader.h"
#include "quarra/io/CXMLAttributesWriter.h"
#include "quarra/io/IFileSystem.h"
#include "quarra/io/IReadFile.h"
#include "quarra/io/IWriteFile.h"
#include "quarra/io/IXMLReader.h"
#include "quarra/io/IXMLWriter.h"
#include "quarra/io/SAttributeOptions.h"
#include "quarra/particlesystem/ParticleSystemShared.h"
#include "quarra/scene/CCollisionManager.h"
#include "quarra/scene/CDefaultSceneNodeFactory.h"
#include "quarra/scene/CEmptySceneNode.h"
#include "quarra/scene/CMeshCache.h"
#include "quarra/scene/ICameraSceneNode.h"
#include "quarra/scene/ICuller.h"
#include "quarra/scene/ISceneNodeAnimator.h"
#include "quarra/scene/ISceneUserDataSerializer.h"
#include "quarra/scene/IShadowReceiverTarget.h"
#include "quarra/scene/SceneNodeWalk.h"
#include "quarra/video/CGlobalMaterialParameterManager.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CMaterialRenderer.h"
#include "quarra/video/CProgrammableGLDriver.h"
#include "quarra/video/IVideoDriver.h"

#include "kzf/debugger/Profiler.h"
#include "kzf/memory/Memory.h"

#include <atomic>
#include <cwchar>
#include <string>

namespace quarra {

namespace {

constexpr const char* kSourceTag = "scene/CSceneManager";

// The root of a manager's scene: an empty node whose attributes are the scene's.
class CSceneRootNode : public CEmptySceneNode {
public:
    // The manager is stored twice: as the node's ordinary SceneManager and as Owner, which the
    // attribute overrides below use.
    explicit CSceneRootNode(CSceneManager* manager) : CEmptySceneNode(0), Owner(manager) {
        setName("Scene Manager Root");
        SceneManager = manager;
    }
    uint32_t getType() const override { return ESNT_SCENE_MANAGER; }
    void serializeAttributes(CAttributes* attributes, const SAttributeOptions*) const override {
        // Saving the root therefore goes through the manager, which adds the ambient light that no
        // node holds.
        Owner->serializeAttributes(attributes);
    }
    void deserializeAttributes(CAttributes* attributes, const SAttributeOptions*) override {
        Owner->deserializeAttributes(attributes);
    }

private:
    // A plain back pointer: the manager holds the root by counted reference, so a counted one here
    // would keep both alive for good.
    CSceneManager* Owner;
};

// The stencil step's material: one per process, set by whoever makes it.
std::atomic<CMaterial*> g_stencilShadowMaterial{nullptr};

// The drawn-node source the manager gives a programmable driver: the node of the entry being
// drawn, null outside the drawing of a list.
IDrawnNode* drawnNodeOf(void* context) {
    // The context is the pointer the constructor passed to setDrawnNodeSource, so the cast must
    // name that same type.
    return static_cast<CSceneManager*>(context)->getDrawnNode();
}

// A profiler event for the primary renderer only (no name: none).
class SProfileEvent {
public:
    // A null name leaves Profiler null, and the destructor tests the same field, so begin and end
    // calls stay paired.
    explicit SProfileEvent(const char* name) : Profiler(name ? kzf::getProfiler() : nullptr) {
        if (Profiler) Profiler->Begin(kzf::ProfilerScopeRecord{name, nullptr});
    }
    ~SProfileEvent() {
        if (Profiler) Profiler->End();
    }
    // A copy would end the same profiler scope a second time.
    SProfileEvent(const SProfileEvent&) = delete;
    SProfileEvent& operator=(const SProfileEvent&) = delete;

private:
    kzf::Profiler* Profiler;
};

// Decides from pass 0 of the material's current technique alone. A material without a renderer or
// without that pass counts as opaque.
bool usesBlending(CMaterial* material) {
    const CMaterialRenderer* renderer = material->getRenderer();
    if (!renderer) return false;
    const SRenderPass* pass = renderer->getPass(material->getTechnique(), 0);
    return pass && pass->RenderState.BlendEnable;
}

// Squared lengths keep the order of the real ones without a square root: distances 3 and 4 become
// 9 and 16.
float squaredDistance(const vector3d& a, const vector3d& b) {
    return (a - b).getLengthSQ();
}

} // namespace

// A null mesh cache is replaced by one of the manager's own. The default factory takes slot 0, and
// because lookups run from the back, factories added later take precedence over it.
CSceneManager::CSceneManager(IVideoDriver* driver, IFileSystem* fileSystem, ICuller* culler,
                             IPointerControl* pointerControl, CMeshCache* meshCache, CGUIEnvironment* guiEnvironment)
    : Driver(driver),
      FileSystem(fileSystem),
      GUIEnvironment(guiEnvironment),
      PointerControl(pointerControl),
      Culler(culler),
      RegistrationTarget(this),
      MeshCache(meshCache) {
    if (Driver) Driver->setClearStencil(127);
    Root = RefPtr<ISceneNode>(new (0, 0, kSourceTag, __LINE__) CSceneRootNode(this));
    if (!MeshCache) MeshCache = RefPtr<CMeshCache>(new (0, 0, kSourceTag, __LINE__) CMeshCache(driver));
    CollisionManager = RefPtr<CCollisionManager>(new (0, 0, kSourceTag, __LINE__) CCollisionManager(this, driver));
    NodeFactories.emplace_back(new (0, 0, kSourceTag, __LINE__)
                                   CDefaultSceneNodeFactory(this, pointerControl, fileSystem));
    for (color& c : ShadowColours) c = color(0, 0, 0, 150);
    // The cast gives null for a null driver or another kind of driver, and then no hook is
    // installed. The hook carries a plain pointer to this manager, so the destructor has to take
    // it out again.
    if (auto* gl = dynamic_cast<CProgrammableGLDriver*>(driver)) gl->setDrawnNodeSource(&drawnNodeOf, this);
    markObjectCreated(this);
}

CSceneManager::~CSceneManager() {
    // Nothing is drawn any more: the nodes kept for the lists go with the queued ones.
    for (auto* list : {&CameraList, &SkyBoxList, &ShadowVolumeList, &ShadowList, &ShadowReceiverList}) list->clear();
    // The lists are emptied before clearDeletionList, which releases KeptAlive only when it finds
    // every list empty.
    LightList.clear();
    SolidList.clear();
    TransparentList.clear();
    clearDeletionList();
    if (auto* gl = dynamic_cast<CProgrammableGLDriver*>(Driver.get())) {
        // The driver can be held by others and outlive this object, so it must lose the callback
        // and its context here.
        gl->setDrawnNodeSource(nullptr, nullptr);
        gl->releaseDrawnNode();
    }
    GUIEnvironment = nullptr;
    PointerControl = nullptr;
    FileSystem = nullptr;
    CollisionManager = nullptr;
    ActiveCamera = nullptr;
    MeshCache = nullptr;
    NodeFactories.clear();
    Culler = nullptr;
    // Nodes that outlive the scene must not reach this manager.
    Root->setSceneManager(nullptr);
    // The root goes while Driver is still held, so a node freed with it can still rely on the
    // driver being alive.
    Root = nullptr;
    releaseParticleSystemShared();
    Driver = nullptr;
    markObjectDestroyed(this);
}

// The new material is grabbed before the old one is dropped, so setting the same material again
// cannot free it: its count goes from 1 to 2 and back to 1. Null removes the material, which turns
// the stencil step in renderPasses off.
void CSceneManager::setStencilShadowMaterial(CMaterial* material) {
    if (material) material->grab();
    if (CMaterial* old = g_stencilShadowMaterial.exchange(material)) old->drop();
}

// The pointer is borrowed: the count is not raised, and the reference stays with the global.
CMaterial* CSceneManager::getStencilShadowMaterial() {
    return g_stencilShadowMaterial.load();
}

// --- registration -----------------------------------------------------------------------------

bool CSceneManager::registerNodeForRendering(ISceneNode* node, intptr_t, CMaterial* material, uint32_t data,
                                             uint32_t pass, const vector3d* position, int32_t layer) {
    if (pass > ESNRP_TRANSPARENT || !node) return false;
    // kNodeRenderingLayer is a marker and no real layer; it asks for the layer the node itself
    // carries.
    if (layer == kNodeRenderingLayer) layer = node->getRenderingLayer();
    if (pass == ESNRP_AUTOMATIC)
        pass = (material && !TransparentAsSolid && usesBlending(material)) ? ESNRP_TRANSPARENT : ESNRP_SOLID;
    // Catches callers that ask for the transparent pass by name; the automatic choice above
    // already honours the flag.
    if (pass == ESNRP_TRANSPARENT && TransparentAsSolid) pass = ESNRP_SOLID;

    switch (pass) {
    case ESNRP_CAMERA:
        // A camera already listed is refused, so one reached twice during registration is drawn
        // once. The other lists accept the same node repeatedly.
        for (const SRenderPair& e : CameraList)
            if (e.Node == node) return false;
        return CameraList.push_back({node, data});
    case ESNRP_LIGHT: {
        const vector3d extent = node->getBoundingBox().getExtent();
        // Half the squared box extent is taken off, so large lights rank as nearer. A light 10
        // away with an extent of length 10 gets 100 - 50 = 50 and sorts ahead of a light without
        // extent 8 away, at 64. The result can be negative.
        const double distance = double(squaredDistance(CameraPosition, node->getAbsolutePosition())) -
                                0.5 * double(extent.getLengthSQ());
        return LightList.push_back({node, data, distance});
    }
    case ESNRP_SKY_BOX: return SkyBoxList.push_back({node, data});
    case ESNRP_SHADOW_VOLUME: return ShadowVolumeList.push_back({node, data});
    case ESNRP_SHADOW: return ShadowList.push_back({node, data});
    case ESNRP_SHADOW_RECEIVER: return ShadowReceiverList.push_back({node, data});
    case ESNRP_SOLID: return SolidList.push_back({node, data, material, layer});
    case ESNRP_TRANSPARENT: {
        // A caller can pass its own position, so that one node's entries sort at different places.
        const vector3d at = position ? *position : node->getAbsolutePosition();
        // The offset is added to a squared distance and so works in squared units: a node 5 away
        // with offset 11 gets 25 + 11 = 36 and sorts as if it were 6 away.
        const float distance = squaredDistance(CameraPosition, at) + node->getCameraOffset();
        return TransparentList.push_back({node, data, material, layer, distance});
    }
    default: return false;
    }
}

// Does nothing without an active camera or a culler.
void CSceneManager::registerSceneNodes(const RefPtr<ISceneNode>& start) {
    kzf::ProfileScope profile("[Quarra] CSceneManager::registerSceneNodes");
    if (!ActiveCamera || !Culler) return;
    Culler->registerSceneNodes(this, start);
    // The culler's counts are added up, so several registrations in one frame are totalled until
    // drawInit resets them.
    VisitedCount += Culler->getVisitedCount();
    TestedCount += Culler->getTestedCount();
    CulledCount += Culler->getCulledCount();
}

void CSceneManager::registerSceneNodeArray(const SSceneNodeArray& nodes) {
    if (!ActiveCamera || !Culler) return;
    Culler->registerSceneNodeArray(this, nodes);
    VisitedCount += Culler->getVisitedCount();
    TestedCount += Culler->getTestedCount();
    CulledCount += Culler->getCulledCount();
}

// Walks the tree without the culler; null means the whole scene. A node that is not truly visible
// hides its subtree, and so does one whose registerSceneNode returns anything but 1.
void CSceneManager::registerSubtreeUnculled(ISceneNode* start) {
    if (!start) start = Root.get();
    walkSceneNodes(start, [](ISceneNode* n) {
        if (!n->isTrulyVisible()) return ESceneWalk::Skip;
        return n->registerSceneNode(0) == 1 ? ESceneWalk::Descend : ESceneWalk::Skip;
    });
}

void CSceneManager::registerArrayUnculled(const SSceneNodeArray& nodes) {
    for (const RefPtr<ISceneNode>& n : nodes) registerSubtreeUnculled(n.get());
}

// --- drawing ----------------------------------------------------------------------------------

void CSceneManager::drawAll(const RefPtr<ISceneNode>& start, bool skipRegistration, bool clearLists) {
    kzf::ProfileScope profile("[Quarra] CSceneManager::drawAll");
    drawInit(Driver.get());
    // Skipping registration draws the lists as an earlier call left them, for example after a draw
    // with clearLists false. CameraPosition then keeps its earlier value too.
    if (!skipRegistration) {
        setupCamera();
        registerSceneNodes(start);
    }
    // Runs before the main passes because it switches the active camera and clear colour, and puts
    // both back before renderLists starts.
    drawShadowReceivers();
    renderLists(Driver.get(), clearLists);
    CurrentPass = ESNRP_NONE;
}

// Works like drawAll for a set of start nodes, but stays with the driver given to the last
// drawInit, where drawAll goes back to the manager's own.
void CSceneManager::drawAllArray(const SSceneNodeArray& nodes, bool skipRegistration, bool clearLists) {
    kzf::ProfileScope profile("[Quarra] CSceneManager::drawAll SSceneNodeArray&");
    drawInit(CurrentDriver);
    if (!skipRegistration) {
        setupCamera();
        registerSceneNodeArray(nodes);
    }
    drawShadowReceivers();
    renderLists(CurrentDriver, clearLists);
    CurrentPass = ESNRP_NONE;
}

void CSceneManager::drawInit(IVideoDriver* driver) {
    kzf::ProfileScope profile("[Quarra] CSceneManager::drawInit");
    CurrentDriver = driver;
    // The animation counts are reset here as well, so they cover the animate calls made since the
    // previous drawInit.
    VisitedCount = TestedCount = CulledCount = PostAnimatedCount = AnimatedCount = 0;
}

void CSceneManager::setupCamera() {
    kzf::ProfileScope profile("[Quarra] CSceneManager::setupCamera");
    // Without an active camera, distances are measured from the origin rather than from a stale
    // position.
    CameraPosition = vector3d(0, 0, 0);
    if (!ActiveCamera) return;
    // A reference for the call: registration may change the active camera.
    RefPtr<ICameraSceneNode> camera = ActiveCamera;
    camera->onRegisterSceneNode(0);
    // Read after registration and from the held camera, so a change of active camera in between
    // does not mix two cameras.
    CameraPosition = camera->getAbsolutePosition();
}

// Draws one list in its current order and publishes each entry with its successor, which nodes
// read through getCurrentRenderEntry and getNextRenderEntry. A node must not register into the
// same list while it renders: the count is fixed beforehand, and the final pop_back expects the
// sentinel to be last still.
template <class List, class Layer>
void CSceneManager::drawList(List& list, uint32_t pass, bool secondary, bool clearList, Layer layerOf) {
    CurrentPass = pass;
    using Entry = std::remove_reference_t<decltype(list[0])>;
    // An entry with a null node ends the list, so list[i + 1] is valid for the last real entry
    // too. Three entries become four, i runs from 0 to 2, and the last one sees the sentinel as
    // its successor.
    Entry sentinel{};
    // Without room for the sentinel the whole list is skipped, but it is still emptied on request
    // so that its node pointers do not linger.
    if (!list.push_back(sentinel)) {
        printLog("CSceneManager: out of memory for a render list", ELL_ERROR);
        if (clearList) list.clear();
        return;
    }
    const size_t count = list.size() - 1;
    // Marks the span in which an entry counts as being drawn; it ends before the sentinel is
    // removed.
    DrawingList = true;
    for (size_t i = 0; i < count; ++i) {
        const Entry& e = list[i];
        const Entry& next = list[i + 1];
        CurrentEntry = {e.Node, e.Data, layerOf(e)};
        // The node is tested first because the light list's layerOf reads the layer through the
        // node, which is null in the sentinel.
        NextEntry = {next.Node, next.Data, next.Node ? layerOf(next) : 0};
        if (ISceneNode* node = e.Node) {
            if (secondary)
                node->renderSecondary(e.Data);
            else
                node->render(e.Data);
        }
    }
    DrawingList = false;
    list.pop_back();
    if (clearList) list.clear();
    CurrentPass = ESNRP_NONE;
}

void CSceneManager::renderLists(IVideoDriver* driver, bool clearLists) {
    kzf::ProfileScope profile("[Quarra] CSceneManager::renderLists");
    renderPasses(driver, clearLists, false);
}

// Draws through renderSecondary and always empties the lists, so it has to come after any primary
// drawing of the same lists.
void CSceneManager::renderListsSecondary(IVideoDriver* driver) {
    renderPasses(driver, true, true);
}

// Sorts and draws the lists in pass order. Both renderers share it; they differ in the node method
// called and in the profiler scopes. A null driver skips the light setup and the stencil step,
// while the nodes are still called.
void CSceneManager::renderPasses(IVideoDriver* driver, bool clearLists, bool secondary) {
    auto noLayer = [](const SRenderPair&) { return 0; };
    auto entryLayer = [](const auto& e) { return e.Layer; };
    auto byData = [](const SRenderPair& a, const SRenderPair& b) { return a.Data < b.Data; };
    // Profiler scopes only for the primary renderer.
    auto scope = [secondary](const char* name) { return secondary ? nullptr : name; };

    drawList(CameraList, ESNRP_CAMERA, secondary, clearLists, noLayer);
    {
        SProfileEvent profile(scope("[Quarra] renderList ESNRP_LIGHT"));
        if (driver) {
            // The driver's lights are dropped before the light list is drawn, so lights from an
            // earlier drawing do not pile up.
            driver->deleteAllDynamicLights();
            if (CGlobalMaterialParameterManager* globals = driver->getGlobalMaterialParameterManager())
                globals->setParameterColorf(driver->getSceneAmbientLightId(), 0, AmbientLight);
        }
        // Lower layers come first, then nearer lights. The layer is read from the node here, since
        // light entries do not store one.
        if (LightList.size() >= 2)
            heapSort(LightList.begin(), LightList.size(), [](const SLightEntry& a, const SLightEntry& b) {
                const int32_t la = a.Node->getRenderingLayer(), lb = b.Node->getRenderingLayer();
                if (la != lb) return la < lb;
                return a.Distance < b.Distance;
            });
        // This must follow the sort, so that the cut hits the least important lights. With room
        // for two, entries (layer 1, distance 4), (layer 0, 64) and (layer 0, 50) keep the two of
        // layer 0. The cut is permanent: a kept list is redrawn without the lost lights.
        if (driver) LightList.truncate(driver->getMaxDynamicLightCount());
        drawList(LightList, ESNRP_LIGHT, secondary, clearLists,
                 [](const SLightEntry& e) { return e.Node->getRenderingLayer(); });
    }
    {
        SProfileEvent profile(scope("[Quarra] renderList ESNRP_SKY_BOX"));
        drawList(SkyBoxList, ESNRP_SKY_BOX, secondary, clearLists, noLayer);
    }
    {
        SProfileEvent profile(scope("[Quarra] renderList ESNRP_SOLID"));
        if (SolidList.size() >= 2) heapSort(SolidList.begin(), SolidList.size(), compareSolidEntries);
        drawList(SolidList, ESNRP_SOLID, secondary, clearLists, entryLayer);
    }
    // The test covers the stencil step too, so a frame without shadow volumes never darkens the
    // screen. It is made before drawList, which may empty the list.
    if (!ShadowVolumeList.empty()) {
        SProfileEvent profile(scope("[Quarra] renderList ESNRP_SHADOW_VOLUME"));
        if (ShadowVolumeList.size() >= 2) heapSort(ShadowVolumeList.begin(), ShadowVolumeList.size(), byData);
        drawList(ShadowVolumeList, ESNRP_SHADOW_VOLUME, secondary, clearLists, noLayer);
        // The stencil step needs its material; nothing makes one unless the game does.
        if (CMaterial* material = getStencilShadowMaterial(); material && driver) {
            driver->setMaterial(material, material->getTechnique(), nullptr);
            // Comes after every volume has been drawn and before the shadow and transparent
            // passes.
            driver->drawStencilShadow(ShadowColours);
        }
    }
    {
        SProfileEvent profile(scope("[Quarra] renderList ESNRP_SHADOW"));
        if (ShadowList.size() >= 2) heapSort(ShadowList.begin(), ShadowList.size(), byData);
        drawList(ShadowList, ESNRP_SHADOW, secondary, clearLists, noLayer);
    }
    {
        SProfileEvent profile(scope("[Quarra] renderList ESNRP_TRANSPARENT"));
        if (TransparentList.size() >= 2)
            heapSort(TransparentList.begin(), TransparentList.size(), compareTransparentEntries);
        drawList(TransparentList, ESNRP_TRANSPARENT, secondary, clearLists, entryLayer);
    }
    // Receiver entries are drawn only into receiver targets; without targets nothing would ever
    // empty them, and their node pointers would go stale.
    if (ShadowReceiverTargets.empty()) ShadowReceiverList.clear();
    // Deletion waits until the passes are drawn, because a queued node may still have been in one
    // of the lists.
    clearDeletionList();
}

void CSceneManager::drawShadowReceivers() {
    kzf::ProfileScope profile("[Quarra] CSceneManager::drawShadowReceivers");
    // Returning early leaves the camera and clear colour untouched. Entries without any target are
    // emptied at the end of renderPasses.
    if (ShadowReceiverTargets.empty() || ShadowReceiverList.empty()) return;
    IVideoDriver* driver = Driver.get();
    // Holds a reference, since setting a target's camera could otherwise release the last one to
    // the scene's camera.
    RefPtr<ICameraSceneNode> saved = ActiveCamera;
    const color savedClear = driver ? driver->getClearColor() : color();
    for (size_t t = 0; t < ShadowReceiverTargets.size(); ++t) {
        IShadowReceiverTarget* target = ShadowReceiverTargets[t].get();
        if (driver) driver->setClearColor(target->ClearColor);
        // Goes through the noticing setter so that the culler learns of each switch, and of the
        // switch back at the end.
        setActiveCameraNoticed(target->getCamera());
        target->begin(driver);
        const int32_t passes = target->getPassCount();
        const bool lastTarget = t + 1 == ShadowReceiverTargets.size();
        for (int32_t p = 0; p < passes; ++p) {
            target->setPass(p);
            if (ICameraSceneNode* camera = ActiveCamera.get()) {
                // Refreshed after setPass and before the camera renders, so a camera changed for
                // this pass is used in its new state.
                camera->updateAbsoluteTransformation(0);
                camera->updateMatrices();
                // The pass draws mirrored in x. The camera keeps its own matrix: it rebuilds it
                // only when a lens value changes, so a mirror left on it would flip again on the
                // next pass and frame.
                const matrix4 own = camera->getProjectionMatrix();
                // Setting the mirrored matrix passes false for this flag, so the camera's own
                // value has to be kept for the restore.
                const bool orthogonal = camera->isOrthogonal();
                matrix4 projection = own;
                // These four elements produce clip space x, so a point at x 0.5 lands at -0.5.
                // Mirroring one axis also reverses the winding of triangles.
                projection[0] = -projection[0];
                projection[4] = -projection[4];
                projection[8] = -projection[8];
                projection[12] = -projection[12];
                camera->setProjectionMatrix(projection, false);
                camera->render(0);
                camera->setProjectionMatrix(own, orthogonal);
            }
            target->beginPass(driver);
            if (driver) driver->clearBuffers(3);
            // All targets and passes share one list, so only the very last drawing may empty it:
            // with two targets of three passes it is drawn six times and cleared on the sixth. If
            // the last target has no passes this is never reached, and the clear after the loop
            // does the work.
            drawList(ShadowReceiverList, ESNRP_SHADOW_RECEIVER, false, lastTarget && p + 1 == passes,
                     [](const SRenderPair&) { return 0; });
            target->endPass(driver);
        }
    }
    if (driver) driver->setClearColor(savedClear);
    setActiveCameraNoticed(saved.get());
    // Every target drew: nothing stays for the next frame.
    ShadowReceiverList.clear();
}

// --- animation ----------------------------------------------------------------------------------

void CSceneManager::animate(float timeMs, int32_t mode) {
    ++AnimateCalls;
    float now, delta;
    // This exact value is a marker meaning "take the time from the timer"; other values are a step
    // in milliseconds. From TimeMs 1000, a step of 16 gives now 1016, while the marker with the
    // timer at 1040 gives a delta of 40.
    if (timeMs == -123456.0f) {
        now = float(Timer::getTime());
        delta = now - TimeMs;
    } else {
        now = TimeMs + timeMs;
        delta = timeMs;
    }
    TimeMs = now;
    // Only the delta is clamped, not the clock: after a pause of 25000 the nodes get a step of
    // 10000, yet TimeMs moves on by the full amount. A timer that runs backwards gives 0.
    LastDeltaMs = delta < 0.0f ? 0.0f : (delta > 10000.0f ? 10000.0f : delta);

    // A culler that returns 1 has done the animation itself; otherwise the whole tree is walked.
    // Mode 1 is the post-animation round.
    if (Culler && Culler->animate(this, mode) == 1) {
        (mode == 1 ? PostAnimatedCount : AnimatedCount) += Culler->getAnimatedCount();
    } else {
        // A reference for the duration of the walk, as node code runs inside it.
        RefPtr<ISceneNode> root = Root;
        // The two walks take different values: post-animation gets the absolute time, animation
        // the clamped step.
        if (mode == 1)
            PostAnimatedCount += root->onPostAnimateSubtree(now);
        else
            AnimatedCount += root->onAnimateSubtree(LastDeltaMs);
    }
    // Objects queued while this ran wait for the next animate.
    const size_t queued = PostAnimationObjects.size();
    // Indexed rather than iterated, because animateNode may queue more objects and make the vector
    // reallocate.
    for (size_t i = 0; i < queued; ++i) PostAnimationObjects[i]->animateNode(nullptr, now);
    // Removes only those that ran: with two queued and a third added meanwhile, the third moves to
    // the front and waits.
    PostAnimationObjects.erase(PostAnimationObjects.begin(), PostAnimationObjects.begin() + ptrdiff_t(queued));
}

// Queued objects are held by reference and run once, with a null node, at the end of the next
// animate call in either mode.
void CSceneManager::addPostAnimationObject(ISceneNodeAnimator* object) {
    if (object) PostAnimationObjects.emplace_back(object);
}

// --- camera, entries, deletion ------------------------------------------------------------------

void CSceneManager::setActiveCamera(ICameraSceneNode* camera) {
    setActiveCameraNoticed(camera);
}

// Setting the same camera again does not disturb the culler. It is told after the swap, so it
// already sees the new camera; null is accepted.
void CSceneManager::setActiveCameraNoticed(ICameraSceneNode* camera) {
    if (ActiveCamera.get() == camera) return;
    ActiveCamera = camera;
    if (Culler) Culler->onActiveCameraChanged(this);
}

// Either output may be null. The values are those of the entry drawList published last.
ISceneNode* CSceneManager::getCurrentRenderEntry(uint32_t* data, int32_t* layer) const {
    if (data) *data = CurrentEntry.Data;
    if (layer) *layer = CurrentEntry.Layer;
    return CurrentEntry.Node;
}

// On the last entry of a list this gives a null node and layer 0, which tells the node being drawn
// that nothing follows it.
ISceneNode* CSceneManager::getNextRenderEntry(uint32_t* data, int32_t* layer) const {
    if (data) *data = NextEntry.Data;
    if (layer) *layer = NextEntry.Layer;
    return NextEntry.Node;
}

// The queue holds a reference, so a node may queue itself while it is being drawn or animated and
// stays valid until the passes end.
void CSceneManager::addToDeletionQueue(ISceneNode* node) {
    if (node) DeletionList.emplace_back(node);
}

// Every list that holds node pointers must be tested here, as KeptAlive is released on the
// strength of this answer. A new list has to be added.
bool CSceneManager::renderListsEmpty() const {
    return CameraList.empty() && LightList.empty() && SkyBoxList.empty() && SolidList.empty() &&
           ShadowVolumeList.empty() && ShadowList.empty() && ShadowReceiverList.empty() && TransparentList.empty();
}

void CSceneManager::clearDeletionList() {
    // The queue's own reference keeps each node alive while it is detached from its parent.
    for (const RefPtr<ISceneNode>& n : DeletionList) n->remove();
    // Kept lists (drawn with clearLists false) still point at the nodes: they leave the scene
    // now but stay alive until the lists are emptied.
    if (renderListsEmpty()) {
        KeptAlive.clear();
    } else {
        // The references are moved on, so these nodes live until a later call finds all lists
        // empty.
        for (RefPtr<ISceneNode>& n : DeletionList) KeptAlive.push_back(std::move(n));
    }
    DeletionList.clear();
}

RefPtr<IMesh> CSceneManager::getMeshByName(const char* name) const {
    return MeshCache ? MeshCache->getMeshByName(name) : nullptr;
}

void CSceneManager::addShadowReceiverTarget(IShadowReceiverTarget* target) {
    if (target) ShadowReceiverTargets.emplace_back(target);
}

// Empties the tree and the receiver targets. The root with its attributes, the factories and the
// active camera stay.
void CSceneManager::clear() {
    Root->removeAll();
    ShadowReceiverTargets.clear();
}

// --- factories, searches, attributes, files ---------------------------------------------------

void CSceneManager::addSceneNodeFactory(ISceneNodeFactory* factory) {
    if (factory) NodeFactories.emplace_back(factory);
}

ISceneNodeFactory* CSceneManager::getSceneNodeFactory(uint32_t index) const {
    return index < NodeFactories.size() ? NodeFactories[index].get() : nullptr;
}

RefPtr<ISceneNode> CSceneManager::addSceneNode(const char* typeName, ISceneNode* parent) {
    if (!parent) parent = Root.get();
    // Runs from the newest factory to the default one at index 0. The decrement happens inside the
    // test, so the unsigned index never passes below zero in the body. The first factory to return
    // a node wins.
    for (size_t i = NodeFactories.size(); i-- > 0;)
        if (RefPtr<ISceneNode> node = NodeFactories[i]->addSceneNode(typeName, parent)) return node;
    return nullptr;
}

// In this and the following searches a null start means the whole scene.
RefPtr<ISceneNode> CSceneManager::findNodeById(int32_t id, ISceneNode* start) {
    return (start ? start : Root.get())->findNodeById(id);
}

RefPtr<ISceneNode> CSceneManager::findNodeByUID(const char* uid, ISceneNode* start) {
    return (start ? start : Root.get())->findNodeByUID(uid);
}

RefPtr<ISceneNode> CSceneManager::findNodeByName(const char* name, ISceneNode* start) {
    return (start ? start : Root.get())->findNodeByName(name);
}

RefPtr<ISceneNode> CSceneManager::findNodeByType(uint32_t type, ISceneNode* start) {
    return (start ? start : Root.get())->findNodeByType(type);
}

uint32_t CSceneManager::findNodesByType(uint32_t type, SSceneNodeArray& out, ISceneNode* start) {
    return (start ? start : Root.get())->findNodesByType(type, out);
}

// Reached through the root node when a scene is written, and names only what deserializeAttributes
// reads back.
void CSceneManager::serializeAttributes(CAttributes* out) const {
    if (!out) return;
    out->addString("Name", Root->getName());
    out->addInt("Id", Root->getID());
    out->addColorf("AmbientLight", AmbientLight);
}

void CSceneManager::deserializeAttributes(CAttributes* in) {
    if (!in) return;
    // An absent entry keeps its value, as for every node.
    if (in->existsAttribute("Name")) Root->setName(in->getString("Name"));
    if (in->existsAttribute("Id")) Root->setID(in->getInt("Id"));
    if (in->existsAttribute("AmbientLight")) AmbientLight = in->getColorf("AmbientLight");
    // The root is forced back to an identity transform whatever the file held, so its children's
    // positions remain world positions.
    Root->setPosition(vector3d(0, 0, 0));
    Root->setRotation(quaternion(0, 0, 0, 1));
    Root->setScale(vector3d(1, 1, 1));
    Root->setVisible(true);
    Root->setAutomaticCulling(0);
    // This matters for saving: writeSceneNode writes nothing for a debug node, so a debug root
    // would leave the file without a scene.
    Root->setIsDebugObject(false);
    // Has to follow the setters above, so that the absolute transform is rebuilt from the reset
    // values.
    Root->updateAbsoluteTransformation(0);
}

// --- XML scene files -------------------------------------------------------------------------------

namespace {

constexpr const wchar_t* kSceneElement = L"quarra_scene";
constexpr const wchar_t* kNodeElement = L"node";

// A type name of the factories in the writer's characters.
std::wstring widened(const char* text) {
    std::wstring w;
    // The cast through unsigned char stops bytes above 127 from turning into negative values where
    // char is signed: 0xE9 stays 0xE9. Null gives an empty string.
    for (const char* c = text; c && *c; ++c) w.push_back(wchar_t(static_cast<unsigned char>(*c)));
    return w;
}

// The low byte of each character, as the factories' names are plain bytes.
EngineString narrowed(const wchar_t* text) {
    std::string s;
    // Wider characters lose their upper bits, so 0x0141 becomes 0x41, the letter A.
    for (const wchar_t* c = text; c && *c; ++c) s.push_back(char(static_cast<unsigned char>(*c & 0xFF)));
    return EngineString(s.c_str());
}

// A null name matches nothing, which lets callers pass the reader's node name unchecked.
bool named(const wchar_t* name, const wchar_t* wanted) {
    return name && std::wcscmp(name, wanted) == 0;
}

} // namespace

bool CSceneManager::saveScene(const char* fileName, ISceneUserDataSerializer* serializer) {
    RefPtr<IWriteFile> file = FileSystem && fileName ? FileSystem->createAndWriteFile(fileName, false) : nullptr;
    if (!file) return false;
    return saveScene(file.get(), serializer);
}

bool CSceneManager::saveScene(IWriteFile* file, ISceneUserDataSerializer* serializer) {
    if (!file || !FileSystem) return false;
    RefPtr<IXMLWriter> writer = FileSystem->createXMLWriter(file);
    if (!writer) return false;
    writer->writeXMLHeader();
    const bool whole = writeSceneNode(writer.get(), Root.get(), serializer, file->getFileName());
    // A file that did not take everything, or that lacks nodes cut off at the depth limit, is
    // no saved scene.
    const bool flushed = writer->flush();
    // The flush result was taken beforehand, so a cut tree does not short-circuit the flush away.
    return whole && flushed;
}

// Writes the subtree depth first. A skipped debug node still counts as success; false means there
// was no writer or that nodes were cut off at the depth limit.
bool CSceneManager::writeSceneNode(IXMLWriter* writer, ISceneNode* node, ISceneUserDataSerializer* serializer,
                                   const char* fileName) {
    if (!writer) return false;
    if (!node || node->isDebugObject()) return true;
    struct SFrame {
        // Frames hold plain node pointers and iterators into the child lists, so the tree must not
        // change while it is written, not even from the serializer's callbacks.
        ISceneNode* Node;
        SSceneNodeList::iterator Next;
        bool Scene;
    };
    // The writer indents each element by its depth, so a chain of many thousand levels would
    // make a file of billions of tabs: deeper subtrees are left out, with one line.
    std::vector<SFrame> open;
    bool cut = false;
    auto begin = [&](ISceneNode* n) {
        const bool scene = n == Root.get();
        if (scene) {
            writer->writeElement(kSceneElement, false);
        } else {
            const char* typeName = nullptr;
            // Asks the factories in the same newest-first order that startSceneNode uses on
            // loading.
            for (size_t i = NodeFactories.size(); i-- > 0 && !typeName;)
                typeName = NodeFactories[i]->getCreateableSceneNodeTypeNameOf(n->getType());
            const std::wstring type = widened(typeName);
            writer->writeElement(kNodeElement, false, L"type", type.c_str());
        }
        writer->writeLineBreak();
        writer->writeLineBreak();

        if (RefPtr<CAttributes> attributes = FileSystem->createEmptyAttributes(CurrentDriver)) {
            n->serializeAttributes(attributes.get(), nullptr);
            // An empty attribute set writes no element at all.
            if (attributes->getAttributeCount() > 0) {
                RefPtr<CXMLAttributesWriter> out(new (0, 0, kSourceTag, __LINE__)
                                                     CXMLAttributesWriter(writer, false));
                out->write(attributes.get());
                writer->writeLineBreak();
            }
        }
        if (n->getMaterialCount() != 0 && CurrentDriver) {
            writer->writeElement(L"materials", false);
            writer->writeLineBreak();
            writer->writeClosingTag(L"materials");
            writer->writeLineBreak();
        }
        if (serializer) {
            if (RefPtr<CAttributes> data = serializer->createUserData(n)) {
                writer->writeLineBreak();
                writer->writeElement(L"userData", false);
                writer->writeLineBreak();
                RefPtr<CXMLAttributesWriter> out(new (0, 0, kSourceTag, __LINE__) CXMLAttributesWriter(writer, false));
                out->write(data.get());
                writer->writeClosingTag(L"userData");
                writer->writeLineBreak();
                writer->writeLineBreak();
            }
        }
        // Pushed once the node's own data is written, so its children land inside the element. The
        // closing tag follows when the frame is popped.
        open.push_back({n, n->getChildren().begin(), scene});
    };
    begin(node);
    while (!open.empty()) {
        SFrame& top = open.back();
        if (top.Next != top.Node->getChildren().end()) {
            ISceneNode* child = *top.Next;
            // Advanced before begin, which pushes a frame and may reallocate the vector, leaving
            // top dangling. The continue after begin fetches it anew.
            ++top.Next;
            if (child->isDebugObject()) continue;
            // The size of the stack is the number of open levels: with a limit of 3, the root, a
            // child and a grandchild are written and anything below is left out. The scan goes on,
            // so shallower siblings still get written.
            if (open.size() >= kMaxSceneFileDepth) {
                if (!cut)
                    printLogf(ELL_WARNING, "scene file %s: nodes deeper than %u levels are not written",
                              fileName ? fileName : "", unsigned(kMaxSceneFileDepth));
                cut = true;
                continue;
            }
            begin(child);
            continue;
        }
        writer->writeClosingTag(top.Scene ? kSceneElement : kNodeElement);
        writer->writeLineBreak();
        writer->writeLineBreak();
        open.pop_back();
    }
    return !cut;
}

bool CSceneManager::loadScene(const char* fileName, ISceneUserDataSerializer* serializer) {
    RefPtr<IReadFile> file = FileSystem && fileName ? FileSystem->createAndOpenFile(fileName) : nullptr;
    if (!file) {
        printLogWithHint("Unable to open scene file", fileName ? fileName : "", ELL_ERROR);
        return false;
    }
    return loadScene(file.get(), serializer);
}

// Loaded nodes are added to the current scene; nothing is cleared first. True means the XML reader
// could be made: elements of unknown type are logged and do not change the result.
bool CSceneManager::loadScene(IReadFile* file, ISceneUserDataSerializer* serializer) {
    if (!file) {
        printLog("Unable to open scene file", ELL_ERROR);
        return false;
    }
    RefPtr<IXMLReader> reader = FileSystem ? FileSystem->createXMLReader(file) : nullptr;
    if (!reader) {
        printLogWithHint("Scene is not a valid XML file", file->getFileName(), ELL_ERROR);
        return false;
    }
    while (reader->read()) readSceneNode(reader.get(), nullptr, serializer);
    return true;
}

// Without a parent only the scene element is accepted, and it maps to the existing root. A node
// element below a null entry therefore gives null as well, so the whole subtree of an unknown type
// is passed over.
RefPtr<ISceneNode> CSceneManager::startSceneNode(IXMLReader* reader, ISceneNode* parent) {
    const wchar_t* name = reader->getNodeName();
    if (!parent) return named(name, kSceneElement) ? Root : nullptr;
    if (!named(name, kNodeElement)) return nullptr;
    const EngineString type = narrowed(reader->getAttributeValueSafe(L"type"));
    for (size_t i = NodeFactories.size(); i-- > 0;)
        if (RefPtr<ISceneNode> node = NodeFactories[i]->addSceneNode(type.c_str(), parent)) return node;
    printLogWithHint("Could not create scene node of unknown type", type.c_str(), ELL_INFORMATION);
    return nullptr;
}

// Reads from the reader's current element to its end tag. If the reader stands on something ahead
// of the scene element, a null entry is opened, and the scene element met inside it still becomes
// the root because its parent is null.
void CSceneManager::readSceneNode(IXMLReader* reader, ISceneNode* parent, ISceneUserDataSerializer* serializer) {
    if (!reader) return;
    // One entry per element being read (its node may be null): nesting costs no stack.
    std::vector<RefPtr<ISceneNode>> open;
    open.push_back(startSceneNode(reader, parent));
    auto finish = [&] {
        // Called when an element closes, after its attributes, user data and children, so the
        // serializer sees children before their parent.
        if (serializer && open.back()) serializer->onCreateNode(open.back().get());
        open.pop_back();
    };
    while (!open.empty() && reader->read()) {
        ISceneNode* node = open.back().get();
        const wchar_t* name = reader->getNodeName();
        const EXML_NODE type = reader->getNodeType();
        if (type == EXN_ELEMENT) {
            if (named(name, L"attributes")) {
                RefPtr<CAttributes> attributes = FileSystem ? FileSystem->createEmptyAttributes(CurrentDriver) : nullptr;
                if (!attributes) continue;
                RefPtr<CXMLAttributesReader> in(new (0, 0, kSourceTag, __LINE__) CXMLAttributesReader(reader, true));
                in->read(attributes.get());
                // The attributes are read even when there is no node, which moves the reader past
                // them. For the root this ends in the manager's deserializeAttributes.
                if (node) node->deserializeAttributes(attributes.get(), nullptr);
            } else if (named(name, L"materials")) {
                // This reader and the user data one run to their own closing tag, so attributes
                // elements nested in them are not taken for the node's own.
                readMaterials(reader, node);
            } else if (named(name, L"userData")) {
                readUserData(reader, node, serializer);
            } else if (named(name, kNodeElement) || named(name, kSceneElement)) {
                // A null result is pushed too: each end tag pops one entry, so the stack has to
                // match the nesting of the elements.
                open.push_back(startSceneNode(reader, node));
            } else {
                const EngineString element = narrowed(name);
                printLogWithHint("Found unknown element in quarra scene file", element.c_str(), ELL_INFORMATION);
            }
        } else if (type == EXN_ELEMENT_END && (named(name, kNodeElement) || named(name, kSceneElement))) {
            finish();
        }
    }
    // A file cut short: the elements still open end with it.
    while (!open.empty()) finish();
}

void CSceneManager::readMaterials(IXMLReader* reader, ISceneNode* node) {
    if (node) (void)node->getMaterialCount();
    while (reader->read()) {
        const EXML_NODE type = reader->getNodeType();
        if (type == EXN_ELEMENT && named(reader->getNodeName(), L"attributes")) {
            RefPtr<CAttributes> attributes = FileSystem ? FileSystem->createEmptyAttributes(CurrentDriver) : nullptr;
            if (!attributes) continue;
            RefPtr<CXMLAttributesReader> in(new (0, 0, kSourceTag, __LINE__) CXMLAttributesReader(reader, false));
            in->read(attributes.get());
        } else if (type == EXN_ELEMENT_END && named(reader->getNodeName(), L"materials")) {
            return;
        }
    }
}

// Consumes the element even without a node or serializer, which keeps the caller's position in the
// file right. It stops at the closing tag or at the end of the file.
void CSceneManager::readUserData(IXMLReader* reader, ISceneNode* node, ISceneUserDataSerializer* serializer) {
    while (reader->read()) {
        const EXML_NODE type = reader->getNodeType();
        if (type == EXN_ELEMENT && named(reader->getNodeName(), L"attributes")) {
            RefPtr<CAttributes> attributes = FileSystem ? FileSystem->createEmptyAttributes(CurrentDriver) : nullptr;
            if (!attributes) continue;
            RefPtr<CXMLAttributesReader> in(new (0, 0, kSourceTag, __LINE__) CXMLAttributesReader(reader, true));
            in->read(attributes.get());
            // Each attributes block in the element leads to a callback of its own, with a fresh
            // attribute set.
            if (serializer && node) serializer->onReadUserData(node, attributes.get());
        } else if (type == EXN_ELEMENT_END && named(reader->getNodeName(), L"userData")) {
            return;
        }
    }
}

} // namespace quarra
