// Model scene files written by the collision model writer, loaded through the scene file cache
// and the scene database: the "collision-mesh" node beside the visible one gives the shape's
// triangles and box, and a segment cast down onto the car's roof stops at the roof.
#include "Game/World/CollisionMesh.h"

#include "CollisionModelFile.h"
#include "TestSupport.h"
#include "../../../Quarra/core/EngineTestSupport.h"

#include "quarra/collada/CColladaDatabase.h"
#include "quarra/collada/CColladaResFileManager.h"
#include "quarra/collada/SResFile.h"
#include "quarra/core/Matrix4.h"
#include "quarra/io/CKzfFileSystem.h"
#include "quarra/scene/CRootSceneNode.h"
#include "quarra/video/CNullDriver.h"

#include <gtest/gtest.h>

#include <cstdlib>

using quarra::box3d;
using quarra::vector3d;

namespace {

std::string binaryDir() {
    const char* dir = std::getenv("KZ_BINARY_DIR");
    return dir && *dir ? dir : ".";
}

} // namespace

TEST(CollisionModel, TheCollisionMeshNodeOfEveryModelLoadsThroughTheSceneDatabase) {
    kztest::ScopedEngine engine;
    kztest::TempDir dir;
    quarra::RefPtr<quarra::CKzfFileSystem> fileSystem(new quarra::CKzfFileSystem(nullptr));
    quarra::RefPtr<quarra::CColladaResFileManager> cache(new quarra::CColladaResFileManager(nullptr, fileSystem.get()));
    quarra::RefPtr<quarra::CNullDriver> driver(new quarra::CNullDriver(nullptr));
    struct Case {
        const char* kind;
        float roof; // the height a segment cast down through the middle stops at
    } cases[] = {{"car", 150}, {"crate", 100}, {"bench", 45}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::string path = dir.file(std::string(c.kind) + ".bdae");
        // The command line writes the file.
        ASSERT_EQ(kztest::run(kztest::shellQuote(binaryDir() + "/tools/collisionmesh/collision_model_writer") +
                              " " + c.kind + " " + kztest::shellQuote(path)),
                  0);
        std::vector<quarra::triangle3d> visible, shape;
        ASSERT_TRUE(collisionmesh::ModelShapes(c.kind, visible, shape));
        box3d bounds;
        for (const quarra::triangle3d& t : shape)
            for (const vector3d& p : {t.pointA, t.pointB, t.pointC}) bounds.addInternalPoint(p);

        quarra::CColladaDatabase db(path.c_str());
        ASSERT_TRUE(db.isLoaded());
        quarra::RefPtr<quarra::CRootSceneNode> root = db.constructScene(driver.get(), 0);
        ASSERT_TRUE(root);
        quarra::RefPtr<quarra::ISceneNode> model = root->findNodeByUID(c.kind);
        quarra::RefPtr<quarra::ISceneNode> hull = root->findNodeByUID("collision-mesh");
        ASSERT_TRUE(model && hull);
        EXPECT_TRUE(model->isVisible());
        EXPECT_FALSE(hull->isVisible());
        ASSERT_EQ(hull->getChildren().size(), 1u);

        CollisionMesh mesh;
        ASSERT_TRUE(mesh.BuildFromNode(hull->getFirstChild()));
        EXPECT_EQ(mesh.Triangles().size(), shape.size());
        mesh.Transform(quarra::matrix4());
        EXPECT_EQ(mesh.GetBox(), bounds);
        float fraction = 0;
        vector3d point;
        const vector3d start(0, 0, 1000), end(0, 0, -10);
        ASSERT_EQ(mesh.IntersectSegment(start, end, fraction, point, nullptr), 1);
        EXPECT_NEAR(point.Z, c.roof, 1e-3f);
        EXPECT_NEAR(fraction, (1000 - c.roof) / 1010, 1e-5f);
    }
    cache = nullptr;
    quarra::SResFile::clearBankRegistry();
}
