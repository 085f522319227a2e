// The mesh scene node: registration by the blend bit of each buffer's material, the passes and
// the buffers each draws, the shadow receiver pass, clones and the "Mesh" attribute through
// the scene manager's mesh cache.
#include "SceneManagerTestKit.h"

#include "quarra/io/CAttributes.h"
#include "quarra/scene/CMesh.h"
#include "quarra/scene/CMeshCache.h"
#include "quarra/scene/CMeshSceneNode.h"

#include "../video/MaterialRendererTestKit.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace quarra;
using namespace scenetest;

namespace {

// A material of a renderer with one shaderless pass, blending or not.
RefPtr<CMaterial> makeMaterial(bool blended) {
    mrtest::RendererBuilder b;
    b.beginTechnique("t");
    SRenderState state;
    state.BlendEnable = blended ? 1 : 0;
    b.addPass(nullptr, {}, state);
    return CMaterial::allocate(b.build(nullptr, blended ? "blended" : "opaque").get(), "m");
}

// Records each draw as the name of the buffer drawn.
class DrawDriver : public SceneDriver {
public:
    using SceneDriver::SceneDriver;
    void drawPrimitives(CVertexStreams* streams, const SPrimitiveDescription&, void*, RefPtr<IRefCounted>*) override {
        draws.push_back(names.count(streams) ? names.at(streams) : "?");
    }
    std::map<const CVertexStreams*, std::string> names;
    std::vector<std::string> draws;
};

struct MeshScene {
    kztest::ScopedEngine engine;
    Trace trace;
    RefPtr<DrawDriver> driver{new DrawDriver(&trace)};
    RefPtr<RecordingCuller> culler{new RecordingCuller(&trace)};
    RefPtr<CSceneManager> manager{new CSceneManager(driver.get(), nullptr, culler.get(), nullptr, nullptr, nullptr)};
    RefPtr<SmallCamera> camera{new SmallCamera("cam", &trace)};
    RefPtr<CMaterial> opaque = makeMaterial(false), blended = makeMaterial(true);

    MeshScene() {
        manager->getRootSceneNode()->addChild(camera.get());
        manager->setActiveCamera(camera.get());
    }
    ~MeshScene() { manager->clear(); }

    // One buffer per letter: o opaque, b blended, n no material.
    RefPtr<CMesh> mesh(const std::string& kinds) {
        RefPtr<CMesh> m(new CMesh());
        for (size_t i = 0; i < kinds.size(); ++i) {
            RefPtr<CMeshBuffer> buffer(new CMeshBuffer());
            buffer->VertexStreams = CVertexStreams::allocate(1u << EVA_POSITION);
            buffer->PrimitiveStream.IndexCount = 3;
            driver->names[buffer->VertexStreams.get()] = std::string(1, kinds[i]) + std::to_string(i);
            m->addMeshBuffer(buffer.get(), kinds[i] == 'o' ? opaque.get() : kinds[i] == 'b' ? blended.get() : nullptr,
                             nullptr);
        }
        return m;
    }
    RefPtr<CMeshSceneNode> node(IMesh* mesh) {
        RefPtr<CMeshSceneNode> n(new CMeshSceneNode(mesh, 7, {1, 2, 3}, quaternion(), {1, 1, 1}));
        manager->getRootSceneNode()->addChild(n.get());
        return n;
    }
    // Registers and draws one frame; the passes the node entered and the buffers drawn.
    std::string frame() {
        driver->draws.clear();
        manager->drawInit(driver.get());
        manager->registerSceneNodes(nullptr);
        std::string passes;
        if (!manager->getSolidList().empty()) passes += "solid ";
        if (!manager->getTransparentList().empty()) passes += "transparent ";
        if (!manager->getShadowReceiverList().empty()) passes += "receiver ";
        manager->renderLists(driver.get(), true);
        std::string drawn;
        for (const std::string& d : driver->draws) drawn += d + " ";
        return passes + "| " + drawn;
    }
};

} // namespace

TEST(MeshSceneNode, PassesByBlendingAndTheBuffersEachDraws) {
    struct Case {
        const char* buffers;
        bool receiver;
        bool asSolid;
        const char* expected;
        uint32_t renders;
    } cases[] = {
        {"oo", false, false, "solid | o0 o1 ", 1},
        {"bb", false, false, "transparent | b0 b1 ", 1},
        {"obo", false, false, "solid transparent | o0 o2 b1 ", 2},
        // Transparent as solid: both registrations land in the solid pass, each drawing all.
        {"obo", false, true, "solid | o0 b1 o2 o0 b1 o2 ", 2},
        {"", true, false, "receiver | ", 0},
        {"", false, false, "| ", 0},
        {"nob", false, false, "solid transparent | o1 b2 ", 2},
        {"o", true, false, "solid receiver | o0 ", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buffers);
        MeshScene s;
        RefPtr<CMesh> mesh = s.mesh(c.buffers);
        RefPtr<CMeshSceneNode> n = s.node(mesh.get());
        n->setShadowReceiver(c.receiver);
        s.manager->setTransparentAsSolid(c.asSolid);
        EXPECT_EQ(s.frame(), c.expected);
        // One render per entry drawn (the receiver pass draws only through shadow targets).
        EXPECT_EQ(n->getRenderCount(), c.renders);
    }

    // No mesh: nothing registers, not even the receiver pass, and the box is empty.
    MeshScene s;
    RefPtr<CMeshSceneNode> bare = s.node(nullptr);
    bare->setShadowReceiver(true);
    EXPECT_EQ(s.frame(), "| ");
    EXPECT_TRUE(bare->getBoundingBox().isEmpty());
    EXPECT_EQ(bare->getMaterialCount(), 0u);
    EXPECT_EQ(bare->getMaterial(0), nullptr);
    EXPECT_EQ(bare->getAutomaticCulling(), 2u);
    EXPECT_EQ(bare->getType(), uint32_t(ESNT_MESH));
    bare->render(0);
    EXPECT_EQ(bare->getRenderCount(), 0u);
}

TEST(MeshSceneNode, WorldTransformCloneAndCullingMode) {
    MeshScene s;
    RefPtr<CMesh> mesh = s.mesh("ob");
    mesh->setBoundingBox(box3d(vector3d(-1, -2, -3), vector3d(1, 2, 3)));
    RefPtr<CMeshSceneNode> n = s.node(mesh.get());
    n->setAutomaticCulling(4);
    EXPECT_EQ(n->getAutomaticCulling(), 4u);
    EXPECT_EQ(n->getBoundingBox(), mesh->getBoundingBox());
    EXPECT_EQ(n->getMaterialCount(), 2u);
    EXPECT_EQ(n->getMaterial(1), s.blended);
    s.manager->getRootSceneNode()->updateAbsoluteTransformation(1);
    s.frame();
    EXPECT_TRUE(s.driver->getTransform(ETS_WORLD).equals(n->getAbsoluteTransformation()));

    // A clone: a new mesh over the same buffers, the node's place and id, not attached.
    n->setName("original");
    RefPtr<ISceneNode> copy = n->clone();
    ASSERT_NE(copy, nullptr);
    auto* c = static_cast<CMeshSceneNode*>(copy.get());
    EXPECT_EQ(c->getParent(), nullptr);
    EXPECT_EQ(c->getID(), 7);
    EXPECT_EQ(c->getPosition(), vector3d(1, 2, 3));
    EXPECT_STREQ(c->getName(), "original");
    RefPtr<IMesh> cloned = c->getMesh();
    EXPECT_NE(cloned, RefPtr<IMesh>(mesh.get()));
    EXPECT_EQ(cloned->getMeshBuffer(0), mesh->getMeshBuffer(0));
    cloned->setMaterial(0, s.blended.get(), nullptr);
    EXPECT_EQ(mesh->getMaterial(0), s.opaque);

    // setMesh takes the new mesh before letting the old one go.
    const int before = mesh->getReferenceCount();
    n->setMesh(mesh.get());
    EXPECT_EQ(mesh->getReferenceCount(), before);
    n->setMesh(nullptr);
    EXPECT_EQ(mesh->getReferenceCount(), before - 1);
}

TEST(MeshSceneNode, TheMeshAttributeGoesThroughTheCache) {
    MeshScene s;
    RefPtr<CMesh> cached = s.mesh("o"), other = s.mesh("b"), loose = s.mesh("o");
    s.manager->getMeshCache()->addMesh("Rock.bdae", cached.get());
    s.manager->getMeshCache()->addMesh("other", other.get());
    RefPtr<CMeshSceneNode> n = s.node(cached.get());

    RefPtr<CAttributes> a(new CAttributes());
    n->serializeAttributes(a.get(), nullptr);
    EXPECT_EQ(a->getString("Mesh"), EngineString("rock.bdae"));

    // Uncached: an empty name; reading it keeps the mesh.
    RefPtr<CMeshSceneNode> uncached = s.node(loose.get());
    RefPtr<CAttributes> empty(new CAttributes());
    uncached->serializeAttributes(empty.get(), nullptr);
    EXPECT_TRUE(empty->existsAttribute("Mesh"));
    EXPECT_EQ(empty->getString("Mesh"), EngineString(""));
    uncached->deserializeAttributes(empty.get(), nullptr);
    EXPECT_EQ(uncached->getMesh(), RefPtr<IMesh>(loose.get()));

    // A cached name replaces the mesh; a name the cache does not hold keeps it.
    a->setString("Mesh", "OTHER");
    uncached->deserializeAttributes(a.get(), nullptr);
    EXPECT_EQ(uncached->getMesh(), RefPtr<IMesh>(other.get()));
    a->setString("Mesh", "missing.bdae");
    uncached->deserializeAttributes(a.get(), nullptr);
    EXPECT_EQ(uncached->getMesh(), RefPtr<IMesh>(other.get()));
    EXPECT_EQ(uncached->getPosition(), vector3d(1, 2, 3)) << "the node's own attributes are read too";
}
