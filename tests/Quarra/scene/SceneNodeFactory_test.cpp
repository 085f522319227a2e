// The default scene node factory: each row of its table by name and by code, with the row's
// arguments, attachment, the names that make nothing, and the type queries.
#include "SceneManagerTestKit.h"
#include "TestSupport.h"

#include "quarra/io/CKzfFileSystem.h"
#include "quarra/io/IFileSystem.h"
#include "quarra/scene/CBillboardSceneNode.h"
#include "quarra/scene/CDefaultSceneNodeFactory.h"
#include "quarra/scene/CLightSceneNode.h"
#include "quarra/scene/CMeshSceneNode.h"
#include "quarra/scene/CTerrainSceneNode.h"
#include "quarra/scene/CTextSceneNode.h"
#include "quarra/scene/GeometryCreator.h"
#include "quarra/video/IBuffer.h"

#include <gtest/gtest.h>

#include <string>

using namespace quarra;
using namespace scenetest;

namespace {

// The order of the members matters: the driver keeps a pointer to the trace, and the manager is
// built from the driver and the file system. Members are destroyed in reverse, so each outlives
// those built from it.
struct FactoryScene {
    kztest::ScopedEngine engine;
    Trace trace;
    RefPtr<SceneDriver> driver{new SceneDriver(&trace)};
    RefPtr<CKzfFileSystem> fs{new CKzfFileSystem(nullptr)};
    RefPtr<CSceneManager> manager{new CSceneManager(driver.get(), fs.get(), nullptr, nullptr, nullptr, nullptr)};
    // Borrowed from the manager and valid no longer than it.
    ISceneNodeFactory* factory = manager->getSceneNodeFactory(0);
    // The destructor body runs before any member is destroyed, so the manager is cleared while the
    // driver, the file system and the engine still exist.
    ~FactoryScene() { manager->clear(); }
};

// Takes an array of exactly five chars, four letters and the terminator, so a literal of another
// length does not compile. Shorter names are filled up with an underscore, as in "cam_".
constexpr uint32_t code(const char (&c)[5]) {
    return makeSceneNodeType(c[0], c[1], c[2], c[3]);
}

} // namespace

TEST(SceneNodeFactory, EachRowMakesItsNodeByNameAndByCode) {
    // The rows stand in the factory's index order, since the test compares row i with the
    // factory's type i.
    struct Row {
        const char* name;
        uint32_t code;
        uint32_t nodeType;  // 0: no node
    } rows[] = {
        {"cube", code("cube"), ESNT_MESH},        {"sphere", code("sphr"), ESNT_MESH},
        {"text", code("text"), ESNT_TEXT},        {"terrain", code("terr"), ESNT_TERRAIN},
        {"skyBox", code("sky_"), ESNT_SKY_BOX},   {"shadowVolume", code("shdw"), 0},
        {"mesh", code("mesh"), ESNT_MESH},        {"light", code("lght"), ESNT_LIGHT},
        {"empty", code("emty"), ESNT_EMPTY},      {"camera", code("cam_"), ESNT_CAMERA},
        {"billBoard", code("bill"), ESNT_BILLBOARD},
    };
    FactoryScene s;
    ASSERT_NE(s.factory, nullptr);
    // A fatal check, because the loop below indexes a fixed 11 rows on both sides.
    ASSERT_EQ(s.factory->getCreatableSceneNodeTypeCount(), 11u);
    for (uint32_t i = 0; i < 11; ++i) {
        const Row& r = rows[i];
        SCOPED_TRACE(r.name);
        EXPECT_EQ(s.factory->getCreateableSceneNodeType(i), r.code);
        EXPECT_STREQ(s.factory->getCreateableSceneNodeTypeName(i), r.name);
        EXPECT_STREQ(s.factory->getCreateableSceneNodeTypeNameOf(r.code), r.name);
        ISceneNode* root = s.manager->getRootSceneNode();
        // The first pass creates by name, the second by code. Both must give the same kind of
        // node, appended to the root.
        for (int byCode = 0; byCode < 2; ++byCode) {
            RefPtr<ISceneNode> n = byCode ? s.factory->addSceneNode(r.code, root) : s.factory->addSceneNode(r.name, root);
            // A row can be listed, with a name and a code that both resolve, and still create
            // nothing.
            if (!r.nodeType) {
                EXPECT_EQ(n, nullptr);
                continue;
            }
            // Fatal, as the following lines dereference the node.
            ASSERT_TRUE(n);
            EXPECT_EQ(n->getType(), r.nodeType);
            EXPECT_EQ(n->getParent(), root);
            EXPECT_EQ(root->getChildren().back(), n.get()) << "the parent's last child";
        }
    }
    // Index 11 is one past the last row. The type query answers with the unknown type, the two
    // name queries with null.
    EXPECT_EQ(s.factory->getCreateableSceneNodeType(11), uint32_t(ESNT_UNKNOWN));
    EXPECT_EQ(s.factory->getCreateableSceneNodeTypeName(11), nullptr);
    EXPECT_EQ(s.factory->getCreateableSceneNodeTypeNameOf(code("xxxx")), nullptr);
}

TEST(SceneNodeFactory, EachRowsArguments) {
    FactoryScene s;
    // The cube of edge 1 and the sphere of radius 5 of 16 x 16 segments.
    RefPtr<ISceneNode> cube = s.factory->addSceneNode("cube", nullptr);
    // The cast relies on the cube row making a mesh node, which the previous test checks through
    // getType.
    RefPtr<IMesh> cubeMesh = static_cast<CMeshSceneNode*>(cube.get())->getMesh();
    ASSERT_TRUE(cubeMesh);
    // An edge of 1 centred on the origin runs from -0.5 to 0.5 on each axis.
    EXPECT_EQ(cubeMesh->getBoundingBox(), box3d(vector3d(-0.5f, -0.5f, -0.5f), vector3d(0.5f, 0.5f, 0.5f)));
    EXPECT_EQ(cube->getID(), 0);
    RefPtr<ISceneNode> sphere = s.factory->addSceneNode("sphere", nullptr);
    RefPtr<IMesh> sphereMesh = static_cast<CMeshSceneNode*>(sphere.get())->getMesh();
    ASSERT_TRUE(sphereMesh);
    EXPECT_NEAR(sphereMesh->getBoundingBox().MaxEdge.Y, 5.0f, 1e-4f);
    RefPtr<CMesh> reference;
    // The bounding box shows only the radius. The segment counts are checked by building a sphere
    // with 16 x 16 directly and comparing the number of vertices.
    GeometryCreator::createSphereMesh(reference, 0x60003, s.driver.get(), 5.0f, 16, 16, EBU_CLIENT);
    ASSERT_TRUE(reference);
    EXPECT_EQ(sphereMesh->getMeshBuffer(0)->VertexStreams->VertexCount,
              reference->getMeshBuffer(0)->VertexStreams->VertexCount);
    RefPtr<ISceneNode> mesh = s.factory->addSceneNode("mesh", nullptr);
    // The row gives a mesh node without a mesh; the caller has to set one.
    EXPECT_EQ(static_cast<CMeshSceneNode*>(mesh.get())->getMesh(), nullptr);

    RefPtr<ISceneNode> text = s.factory->addSceneNode("text", nullptr);
    auto* t = static_cast<CTextSceneNode*>(text.get());
    EXPECT_EQ(std::wstring(t->getText().c_str()), L"example");
    EXPECT_EQ(t->getTextColour(), color(255, 255, 255, 100));

    RefPtr<ISceneNode> bill = s.factory->addSceneNode("billBoard", nullptr);
    auto* b = static_cast<CBillboardSceneNode*>(bill.get());
    EXPECT_EQ(b->getSize(), dimension2df(1, 1));
    color top, bottom;
    b->getColor(top, bottom);
    EXPECT_EQ(top, color(255, 255, 255, 255));
    EXPECT_EQ(bottom, color(255, 255, 255, 255));
    // The billboard row uses the id -1, where the cube and the empty node get 0.
    EXPECT_EQ(bill->getID(), -1);

    // A node made without parent is the caller's alone.
    RefPtr<ISceneNode> empty = s.factory->addSceneNode("empty", nullptr);
    EXPECT_EQ(empty->getParent(), nullptr);
    // No parent and no manager list holds the node, so it dies with this RefPtr.
    EXPECT_EQ(empty->getReferenceCount(), 1);
    EXPECT_EQ(empty->getID(), 0);

    // The camera replaces the active camera.
    RefPtr<ISceneNode> first = s.factory->addSceneNode("camera", s.manager->getRootSceneNode());
    EXPECT_EQ(s.manager->getActiveCamera(), first.get());
    // The first camera is still alive and still attached here, so the change of the active camera
    // comes from creating the second one.
    RefPtr<ISceneNode> second = s.factory->addSceneNode("camera", s.manager->getRootSceneNode());
    EXPECT_EQ(s.manager->getActiveCamera(), second.get());
    EXPECT_EQ(static_cast<ICameraSceneNode*>(second.get())->getTarget(), vector3d(0, 0, 100));

    // Names are exact: nothing for another case, a listed name without node, or an unknown one.
    for (const char* name : {"Camera", "shadowVolume", "cubes", "", "unkn"})
        EXPECT_EQ(s.factory->addSceneNode(name, s.manager->getRootSceneNode()), nullptr) << name;
    // A null name gives null just as an empty one does. The cast names the overload that takes a
    // name.
    EXPECT_EQ(s.factory->addSceneNode(static_cast<const char*>(nullptr), nullptr), nullptr);

    // The terrain reads a heightmap through the factory's file system.
    kztest::TempDir dir;
    const std::string heightmap = dir.file("hills.png");
    // Needs ImageMagick's convert command; without it the exit status is not 0 and the test stops
    // here. The path is quoted because it passes through a shell.
    ASSERT_EQ(kztest::run("convert -size 17x17 gradient: " + kztest::shellQuote(heightmap)), 0);
    RefPtr<ISceneNode> terrain = s.factory->addSceneNode("terrain", s.manager->getRootSceneNode());
    RefPtr<IReadFile> file = s.fs->createAndOpenFile(heightmap.c_str());
    ASSERT_TRUE(file);
    EXPECT_TRUE(static_cast<CTerrainSceneNode*>(terrain.get())->loadHeightmap(file.get(), color(255, 255, 255, 255), 0));
    // The grid size equals the edge of the image in pixels, 17 for the 17 x 17 heightmap.
    EXPECT_EQ(static_cast<CTerrainSceneNode*>(terrain.get())->getGridSize(), 17);
}
