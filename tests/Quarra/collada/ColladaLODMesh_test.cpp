// Level-of-detail selectors and the level-of-detail mesh node: the range and projected-size
// choices with hysteresis, the silhouette area against the convex hull of the projected corners
// (GLM), validation, ranges, written bytes read back with Python's struct module; the node's one
// selection per frame, packed registration ids, ids that cannot be packed, box, UID and clone;
// and a writer-made level-of-detail instance built by the scene database.
#include "ColladaMeshTestKit.h"

#include "quarra/collada/CColladaLODMeshSceneNode.h"
#include "quarra/collada/CLODSelectors.h"
#include "quarra/core/Timer.h"
#include "quarra/io/CKzfFileSystem.h"
#include "quarra/io/IWriteFile.h"
#include "quarra/scene/CCameraSceneNode.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace meshtest;

namespace {

// Two units wide on each axis, so a camera at x on the X axis is x - 1 from the box: 16 gives 15,
// and 0.5 lies inside.
const box3d kUnitBox(vector3d(-1, -1, -1), vector3d(1, 1, 1));

// Looks at the origin from the given position. A test whose answer depends on the projection calls
// updateMatrices() on the result itself, as the one with the camera at (0, 0, 3) does.
RefPtr<CCameraSceneNode> cameraAt(const vector3d& position) {
    return RefPtr<CCameraSceneNode>(new CCameraSceneNode(0, position, vector3d(0, 0, 0), false));
}

// The area of the convex hull of the points (monotone chain).
float hullArea(std::vector<glm::vec2> p) {
    // The chain needs its points from left to right. Equal x is ordered by y, so corners that
    // project onto one vertical line still have a fixed order.
    std::sort(p.begin(), p.end(), [](glm::vec2 a, glm::vec2 b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    // Twice the signed area of the triangle o, a, b, positive for a left turn: (0, 0), (1, 0), (1,
    // 1) gives 1.
    auto cross = [](glm::vec2 o, glm::vec2 a, glm::vec2 b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); };
    // Room for both chains before any point is dropped. The points must not be empty: the second
    // loop starts at p.size() - 1, which would wrap round.
    std::vector<glm::vec2> h(2 * p.size());
    size_t k = 0;
    // Lower chain, left to right. A middle point that turns right or lies on the line (cross
    // product <= 0) is popped, so collinear and repeated points leave no vertex behind.
    for (size_t i = 0; i < p.size(); ++i) {
        while (k >= 2 && cross(h[k - 2], h[k - 1], p[i]) <= 0) --k;
        h[k++] = p[i];
    }
    // Upper chain, right to left, starting from the last but one point. With t = k + 1 the pops
    // stop at the end of the lower chain: if that has 3 points, nothing is popped until 4 are
    // stored.
    for (size_t i = p.size() - 1, t = k + 1; i > 0; --i) {
        while (k >= t && cross(h[k - 2], h[k - 1], p[i - 1]) <= 0) --k;
        h[k++] = p[i - 1];
    }
    // The way back ends on p[0], which is already h[0], so the repeated last point is cut off.
    h.resize(k - 1);
    float area = 0;
    // Shoelace sum over the edges. The modulo joins the last vertex to the first, without which
    // the polygon would stay open.
    for (size_t i = 0; i < h.size(); ++i) {
        const glm::vec2 a = h[i], b = h[(i + 1) % h.size()];
        area += a.x * b.y - b.x * a.y;
    }
    // The sum is twice the signed area, hence the half; the absolute value makes the direction of
    // the walk irrelevant.
    return 0.5f * std::fabs(area);
}

// A selector that answers a chosen level and counts its questions.
class ScriptedSelector : public ILODSelector {
public:
    explicit ScriptedSelector(uint32_t levels) : Levels(levels) {}
    // Ignores the camera, the box and the current level. Answer goes back unchecked against
    // Levels, so a test must keep it in range itself.
    uint32_t select(const ICameraSceneNode*, const box3d&, uint32_t, float maxDistance) override {
        ++Calls;
        LastMaxDistance = maxDistance;
        return Answer;
    }
    uint32_t getLevelCount() const override { return Levels; }
    uint32_t Levels;
    uint32_t Answer = 0;
    int Calls = 0;
    float LastMaxDistance = 0;
};

} // namespace

TEST(LODSelectors, RangeChoosesTheFirstLevelWhoseDistanceLiesBeyondTheBox) {
    // Two boundaries make three levels. With both margins 0 the current level has no say, so the
    // cases depend on the distance alone. A maximum distance of -1 sets no limit: at 15 the answer
    // is still level 1.
    CDistanceLODSelector selector({10, 20}, {0, 0});
    struct Case {
        vector3d camera;
        uint32_t current;
        float maxDistance;
        uint32_t expected;
    } cases[] = {
        {{16, 0, 0}, 0, -1, 1},  // 15 from the box
        {{26, 0, 0}, 0, -1, 2},  // 25
        {{0.5f, 0, 0}, 2, -1, 0}, // inside
        {{61, 0, 0}, 0, 50, 2},  // beyond the maximum distance
        {{26, 0, 0}, 0, 50, 2},
        {{1, 11, 0}, 0, -1, 1},  // exactly 10: not beyond the first boundary
    };
    for (const Case& c : cases) {
        RefPtr<CCameraSceneNode> camera = cameraAt(c.camera);
        EXPECT_EQ(selector.select(camera.get(), kUnitBox, c.current, c.maxDistance), c.expected) << c.camera.X;
    }
    // Hysteresis counts towards coarser levels only.
    CDistanceLODSelector damped({10, 20}, {3, 3});
    // These three fit a margin taken off the boundaries of levels coarser than the current one. At
    // 18 from level 0, level 1 ends at 20 - 3 = 17 and level 2 is chosen; from level 2 the plain
    // 20 holds and gives level 1. At 8 level 0 keeps its own boundary of 10.
    EXPECT_EQ(damped.selectForDistance(18, 0, -1), 2u);
    EXPECT_EQ(damped.selectForDistance(18, 2, -1), 1u);
    EXPECT_EQ(damped.selectForDistance(8, 0, -1), 0u);
    // Without a camera there is no distance to measure, and the coarsest level is the answer.
    EXPECT_EQ(damped.select(nullptr, kUnitBox, 0, -1), 2u);
    // No boundaries leave one level, so level 0 is both the finest and the coarsest.
    EXPECT_EQ(CDistanceLODSelector(std::vector<float>{}, {}).select(nullptr, kUnitBox, 0, -1), 0u);
    EXPECT_EQ(selector.getType(), makeSceneNodeType('r', 'a', 'n', 'g'));
}

TEST(LODSelectors, ProjectedSizeChoosesTheFinestLevelWhoseThresholdTheAreaPasses) {
    // Thresholds fall from fine to coarse, and moving to a finer level must pass the threshold
    // plus its margin. An area of 0.52 keeps level 0 but does not bring level 1 back to it, since
    // that takes more than 0.55; 0.56 does. In the same way 0.12 stays at level 2, as 0.1 + 0.05
    // is not reached.
    CProjectedSizeLODSelector selector({0.5f, 0.1f}, {0.05f, 0.05f});
    struct Case {
        float area;
        uint32_t current;
        uint32_t expected;
    } cases[] = {
        {0.52f, 1, 1}, {0.52f, 0, 0}, {0.56f, 1, 0}, {0.3f, 0, 1}, {0.12f, 2, 2}, {0.3f, 2, 1}, {0.05f, 0, 2}, {-1.0f, 0, 2}, {0, 0, 2},
    };
    for (const Case& c : cases) EXPECT_EQ(selector.selectForArea(c.area, c.current), c.expected) << c.area;
    // Inside the box: area -1, the coarsest level; without a camera area 0.
    RefPtr<CCameraSceneNode> inside = cameraAt({0.2f, 0.1f, 0});
    EXPECT_EQ(selector.select(inside.get(), kUnitBox, 0, -1), 2u);
    EXPECT_EQ(selector.select(nullptr, kUnitBox, 0, -1), 2u);
    // The coarsest level of a selector without thresholds is level 0, even from inside the box.
    EXPECT_EQ(CProjectedSizeLODSelector(std::vector<float>{}, {}).select(inside.get(), kUnitBox, 0, -1), 0u);
    // A camera just in front of a large box sees most of the screen: the finest level.
    RefPtr<CCameraSceneNode> near = cameraAt({0, 0, 3});
    // Brings the matrices up to date by hand, because this camera is in no scene that would
    // animate it.
    near->updateMatrices();
    // Starts from the coarsest level, so the area has to pass 0.5 with its margin, not just 0.5.
    EXPECT_EQ(selector.select(near.get(), kUnitBox, 2, -1), 0u);
}

TEST(LODSelectors, ProjectedAreaIsTheHullOfTheProjectedCorners) {
    // A fixed seed, so a failing case number can be run again with the same box and camera.
    std::mt19937 random(70);
    // No edge is shorter than 0.2, which keeps the boxes from collapsing into a plane or a line.
    std::uniform_real_distribution<float> unit(-1, 1), size(0.2f, 3);
    for (int n = 0; n < 300; ++n) {
        const glm::vec3 lo(unit(random) * 5, unit(random) * 5, unit(random) * 5);
        const glm::vec3 hi = lo + glm::vec3(size(random), size(random), size(random));
        const glm::vec3 centre = (lo + hi) * 0.5f;
        glm::vec3 direction(unit(random), unit(random), unit(random));
        // Normalising a vector close to zero would give an unstable direction or NaN.
        if (glm::length(direction) < 0.1f) direction = glm::vec3(1, 0, 0);
        // Far enough that every corner lies in front of the camera.
        const glm::vec3 eye = centre + glm::normalize(direction) * (8.0f + 10.0f * std::fabs(unit(random)));
        // Aims up to 0.5 off the centre on each axis, so the box is not always in the middle of
        // the view.
        const glm::vec3 target = centre + glm::vec3(unit(random), unit(random), unit(random)) * 0.5f;
        // lookAt builds its axes from cross products with the up vector, which vanish when the
        // view runs along it. Close to the Z axis, Y takes over.
        const glm::vec3 up = std::fabs(glm::normalize(eye - target).z) > 0.95f ? glm::vec3(0, 1, 0) : glm::vec3(0, 0, 1);
        const glm::mat4 clip = glm::perspectiveRH_NO(0.9f + 0.5f * unit(random), 1.5f, 0.5f, 100.0f) *
                               glm::lookAtRH(eye, target, up);
        std::vector<glm::vec2> corners;
        // The bits of k pick the low or high edge on each axis: k = 5 is hi.x, lo.y, hi.z.
        for (int k = 0; k < 8; ++k) {
            const glm::vec4 c = clip * glm::vec4(k & 1 ? hi.x : lo.x, k & 2 ? hi.y : lo.y, k & 4 ? hi.z : lo.z, 1);
            corners.emplace_back(c.x / c.w, c.y / c.w);
        }
        matrix4 m;
        // Sixteen floats copied as they lie in memory, so the test takes matrix4 to hold its
        // elements in GLM's order.
        std::memcpy(m.pointer(), &clip[0][0], 64);
        const float area = CProjectedSizeLODSelector::projectedArea(
            box3d(vector3d(lo.x, lo.y, lo.z), vector3d(hi.x, hi.y, hi.z)), vector3d(eye.x, eye.y, eye.z), m);
        const float hull = hullArea(corners);
        // An absolute part for small hulls and a relative one for large: a hull of 2 may differ by
        // 0.0003.
        EXPECT_NEAR(area, hull, 1e-4f + 1e-4f * hull) << "case " << n;
    }
}

// Both selectors get the same two vectors because their rules differ. An accepted pair gives one
// level more than it has values; a refused one leaves a single level. A distance of 0 or a margin
// as large as its distance is refused by the range selector only, and a value of 5e9 by the
// projected-size selector only.
TEST(LODSelectors, ConstructionFromVectorsIsValidated) {
    struct Case {
        const char* what;
        std::vector<float> first, second;
        uint32_t rangeLevels, projectedLevels;
    } cases[] = {
        {"valid", {100, 200}, {99, 10}, 3, 3},
        {"lengths differ", {100, 200}, {1}, 1, 1},
        {"distance 0", {0, 50}, {-1, 1}, 1, 3},
        {"hysteresis equals distance", {100}, {100}, 1, 2},
        {"threshold too large", {5e9f}, {0}, 2, 1},
        {"none", {}, {}, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CDistanceLODSelector(c.first, c.second).getLevelCount(), c.rangeLevels);
        EXPECT_EQ(CProjectedSizeLODSelector(c.first, c.second).getLevelCount(), c.projectedLevels);
    }
}

TEST(LODSelectors, RangesAndScaledDistances) {
    const float distances[] = {10, 30}, hysteresis[] = {1, 2};
    CDistanceLODSelector s(distances, hysteresis, 2);
    struct Case {
        uint32_t level;
        float nearDistance, farDistance;
    } cases[] = {{0, 0, 10}, {1, 10, 30}, {2, 30, 1000000}};
    // A level reaches from the boundary before it to its own. The last has no boundary of its own
    // and ends at 1000000.
    for (const Case& c : cases) {
        // Neither -1 is an expected value, so both must have been written by the call.
        float n = -1, f = -1;
        s.getLevelRange(c.level, n, f);
        EXPECT_EQ(n, c.nearDistance);
        EXPECT_EQ(f, c.farDistance);
    }
    // Each array holds one value more than the selector has boundaries. The 99s must not show up
    // in the results.
    const float scaled[] = {20, 40, 99}, reference[] = {5, 15, 99}, margins[] = {4, 6, 99};
    // The count of 3 is cut to the two boundaries, and the factor 2 applies to all three arrays:
    // 20 becomes 40, reference 5 becomes 10, margin 4 becomes 8.
    s.setScaledDistances(scaled, reference, margins, 3, 2.0f);
    EXPECT_EQ(s.getDistances(), std::vector<float>({40, 80}));
    EXPECT_EQ(s.getReferenceDistances(), std::vector<float>({10, 30}));
    EXPECT_EQ(s.getHysteresis(), std::vector<float>({8, 12}));
    float n, f;
    // Reads the reference distances 10 and 30, not the scaled 40 and 80.
    s.getLevelReferenceRange(1, n, f);
    EXPECT_EQ(n, 10.0f);
    EXPECT_EQ(f, 30.0f);
    CDistanceLODSelector empty(std::vector<float>{}, {});
    empty.getLevelRange(0, n, f);
    EXPECT_EQ(n, 0.0f);
    EXPECT_EQ(f, 1000000.0f);
}

TEST(LODSelectors, WrittenBytesReadBackWithPythonStruct) {
    kztest::ScopedEngine engine;
    kztest::TempDir dir;
    RefPtr<CKzfFileSystem> fs(new CKzfFileSystem(nullptr));
    const float distances[] = {10.5f, 20}, hysteresis[] = {1, 2.25f};
    CDistanceLODSelector range(distances, hysteresis, 2);
    range.setName("tree");
    // A count of 1 takes only the first value of each array, 10.5 and 1.
    CProjectedSizeLODSelector projected(distances, hysteresis, 1);
    const std::string rangePath = dir.file("range.bin"), projectedPath = dir.file("proj.bin");
    for (auto [selector, path] : {std::pair<ILODSelector*, std::string>{&range, rangePath}, {&projected, projectedPath}}) {
        RefPtr<IWriteFile> file = fs->createAndWriteFile(path.c_str(), false);
        ASSERT_TRUE(file);
        EXPECT_TRUE(selector->write(file.get()));
        // The bytes have to be in the file before the Python process opens it.
        EXPECT_TRUE(file->flush());
    }
    // The '<' reads little-endian without padding: four floats and a 32-bit number are 20 bytes
    // for the range selector, two floats and a number 12 for the other. What follows is printed
    // raw.
    const std::string script =
        "import struct,sys\n"
        "d=open(sys.argv[1],'rb').read(); print(struct.unpack('<4fI',d[:20]), d[20:])\n"
        "d=open(sys.argv[2],'rb').read(); print(struct.unpack('<2fI',d[:12]), d[12:])\n";
    const std::string out = kztest::runOutput(std::string(kztest::python3()) + " -c " + kztest::shellQuote(script) + " " +
                                              kztest::shellQuote(rangePath) + " " + kztest::shellQuote(projectedPath));
    // The boundaries come first, then the margins, then the length of the name with its closing
    // zero: 5 for "tree", 1 for the selector without a name. The values are exact in binary, so
    // Python prints them short.
    EXPECT_EQ(out, "(10.5, 20.0, 1.0, 2.25, 5) b'tree\\x00'\n(10.5, 1.0, 1) b'\\x00'\n");
}

// --- the node ---------------------------------------------------------------------------------

TEST(ColladaLODMeshSceneNode, SelectsOncePerFrameAndRegistersPackedIds) {
    NodeScene s;
    RefPtr<ScriptedSelector> selector(new ScriptedSelector(3));
    RefPtr<CColladaLODMeshSceneNode> node(
        new CColladaLODMeshSceneNode(selector.get(), nullptr, 4, {}, quaternion(), {1, 1, 1}));
    ASSERT_EQ(node->getLevelCount(), 3u);
    std::vector<RefPtr<ScriptedMesh>> meshes;
    // One mesh for level 0, two for level 1 and none for level 2, which later serves as the id
    // without a mesh.
    for (uint32_t level : {0u, 1u, 1u}) {
        meshes.emplace_back(new ScriptedMesh(2));
        ScriptedMesh& m = *meshes.back();
        m.Answers0 = {16, 16};
        m.Answers1 = {0, 0};
        m.Materials = {makeMaterial(false), makeMaterial(true)};
        // The boxes are 1, 2 and 3 wide, so the node's box tells which level it was made from.
        m.Box = box3d(vector3d(0, 0, 0), vector3d(float(meshes.size()), 1, 1));
        // Ids are texts of the file, kept by pointer.
        static const char* const kNames[] = {"mesh0", "mesh1", "mesh2"};
        m.setId(kNames[meshes.size() - 1]);
        EXPECT_TRUE(node->appendMesh(level, &m));
    }
    // Levels run from 0 to 2, so 3 is refused, and so is a null mesh.
    EXPECT_FALSE(node->appendMesh(3, meshes[0].get()));
    EXPECT_FALSE(node->appendMesh(0, nullptr));
    s.root()->addChild(node.get());
    EXPECT_STREQ(node->getUID(), "mesh0");
    EXPECT_EQ(node->getBoundingBox(), box3d(vector3d(0, 0, 0), vector3d(1, 1, 1)));

    // Level 1 from now on; asked once however often the node is animated in a frame.
    selector->Answer = 1;
    // A tick starts a new frame for the node. Without one, further onAnimate() calls keep the
    // level already chosen.
    Timer::tick();
    node->onAnimate(0);
    node->onAnimate(0);
    EXPECT_EQ(selector->Calls, 1);
    EXPECT_EQ(selector->LastMaxDistance, -1.0f);
    EXPECT_EQ(node->getCurrentLevel(), 1u);
    Timer::tick();
    node->onAnimate(0);
    EXPECT_EQ(selector->Calls, 2);
    // The union of level 1's two boxes, 2 and 3 wide.
    EXPECT_EQ(node->getBoundingBox(), box3d(vector3d(0, 0, 0), vector3d(3, 1, 1)));
    EXPECT_STREQ(node->getUID(), "mesh1");

    // The level sits in the top byte, the mesh index in the next, and the buffer index plus one in
    // the low bits: level 1, mesh 1, buffer 1 is 0x01010002.
    const uint32_t a = CColladaLODMeshSceneNode::packId(1, 0, 0), b = CColladaLODMeshSceneNode::packId(1, 1, 1);
    EXPECT_EQ(a, 0x01000001u);
    EXPECT_EQ(b, 0x01010002u);
    // Buffer 0 of each mesh is opaque and goes to list 4, buffer 1 blends and goes to list 8.
    // Adding 0x10000 to an id steps to the next mesh, adding 1 to the next buffer.
    EXPECT_EQ(s.registrations(), "4:" + std::to_string(a) + " 4:" + std::to_string(a + 0x10000) + " 8:" +
                                     std::to_string(a + 1) + " 8:" + std::to_string(b) + " ");
    // Drawing an id makes its mesh the node's mesh and draws its buffer.
    meshes[2]->Calls.clear();
    node->render(b);
    EXPECT_EQ(node->getColladaMesh(), meshes[2].get());
    EXPECT_EQ(meshes[2]->Calls, std::vector<std::string>{"prepare 1 1"});
    // An id that names no mesh leaves the mesh drawn last in place.
    node->render(CColladaLODMeshSceneNode::packId(2, 0, 0)); // no mesh there
    EXPECT_EQ(node->getColladaMesh(), meshes[2].get());
    // The node's per-frame hook goes to the mesh it drew last.
    meshes[2]->Calls.clear();
    // Still the same frame, so no level is chosen, yet the mesh's hook runs.
    node->onAnimate(0);
    EXPECT_EQ(meshes[2]->Calls, std::vector<std::string>{"animate 0"});

    // Without a camera the level stays.
    s.manager->setActiveCamera(nullptr);
    // Differs from the current level, so a question asked without a camera would show in the level
    // as well as in the count.
    selector->Answer = 0;
    Timer::tick();
    node->onAnimate(0);
    EXPECT_EQ(selector->Calls, 2);
    EXPECT_EQ(node->getCurrentLevel(), 1u);

    // The copy shares the selector and takes the ID over, but starts without meshes.
    RefPtr<ISceneNode> copy = node->clone();
    auto* lod = dynamic_cast<CColladaLODMeshSceneNode*>(copy.get());
    ASSERT_TRUE(lod);
    EXPECT_EQ(lod->getSelector(), selector.get());
    EXPECT_EQ(lod->getID(), 4);
    EXPECT_TRUE(lod->getLevelMeshes(1).empty());
    EXPECT_EQ(lod->getType(), makeSceneNodeType('d', 'a', 'e', 'l'));
}

TEST(ColladaLODMeshSceneNode, BuffersThatIdsCannotNameAreNotRegistered) {
    kztest::ScopedLogger log;
    NodeScene s;
    // 300 levels, so that level 256 exists although the id's level byte ends at 255.
    RefPtr<ScriptedSelector> selector(new ScriptedSelector(300));
    RefPtr<CColladaLODMeshSceneNode> node(
        new CColladaLODMeshSceneNode(selector.get(), nullptr, 0, {}, quaternion(), {1, 1, 1}));
    RefPtr<ScriptedMesh> mesh(new ScriptedMesh(1));
    mesh->Answers0 = {16};
    mesh->Materials = {makeMaterial(false)};
    // One mesh may be appended many times; each entry has its own index and so its own id.
    for (int i = 0; i < 257; ++i) node->appendMesh(0, mesh.get());
    node->appendMesh(256, mesh.get());
    s.root()->addChild(node.get());
    // 256 of the 257 meshes of level 0.
    const std::string registered = s.registrations();
    // Each registration ends in a space, so the spaces count them. Indexes 0 to 255 fit the mesh
    // byte, index 256 does not.
    EXPECT_EQ(std::count(registered.begin(), registered.end(), ' '), 256);
    selector->Answer = 256;
    Timer::tick();
    node->onAnimate(0);
    EXPECT_EQ(s.registrations(), "");
    size_t lines = 0;
    for (const auto& l : log->lines()) lines += l.text.find("cannot be named by a registration id") != std::string::npos;
    // Two cases could not be named, mesh 256 of level 0 and then level 256, but the message
    // appears once.
    EXPECT_EQ(lines, 1u);
}

TEST(ColladaLODMeshSceneNode, AWriterMadeInstanceBuildsItsLevelsFromTheFilesGeometries) {
    CacheFixture f;
    kztest::ScopedLogger log;
    const std::string path = f.save("lod.bdae", writeFile([&](CSceneFileWriter& w, CColladaFileBuilder& b) {
        b.addGeometry(SGeometryDesc{"near", 0, b.writeMeshData(kResident, quad(1.0f))});
        b.addGeometry(SGeometryDesc{"far", 0, b.writeMeshData(kResident, quad(2.0f))});
        // A range selector of two levels: boundary 30, hysteresis 1.
        const SPlace data = w.addRecord(kResident, 12), values = w.addRecord(kResident, 16);
        w.setU32(data, 0);
        w.setU32(data + 4, 2);
        w.setPointer(data + 8, values);
        const float boundary = 30, margin = 1;
        w.setPointer(values + 4, w.addBytes(kResident, &boundary, 4));
        w.setPointer(values + 12, w.addBytes(kResident, &margin, 4));
        // The id "selector" is what the mesh record's "#selector" refers to.
        b.addController(SControllerDesc{3, "selector", data});
        const SPlace lodMesh = w.addRecord(kResident, 12);
        setText(w, b, lodMesh, "#selector");
        w.setU32(lodMesh + 4, 2);
        // Two entries of 8 bytes, a number and a pointer to a mesh instance each. Their order sets
        // the levels: "near" becomes level 0, "far" level 1.
        const SPlace entries = w.addRecord(kResident, 16);
        w.setPointer(lodMesh + 8, entries);
        w.setU32(entries, 3);
        w.setPointer(entries + 4, meshInstance(w, b, "#near", {}, 0));
        w.setU32(entries + 8, 3);
        w.setPointer(entries + 12, meshInstance(w, b, "#far", {}, 0));
        SNodeDesc top;
        top.Id = "top";
        top.Instances.push_back(SInstanceDesc{14, lodMesh});
        b.addVisualScene("scene", "scene", {top});
        b.addSceneInstance(6, "#scene");
    }));
    RefPtr<CNullDriver> driver(new CNullDriver(nullptr));
    CColladaDatabase db(path.c_str());
    RefPtr<CRootSceneNode> root = db.constructScene(driver.get(), 0);
    ASSERT_TRUE(root);
    SSceneNodeArray found;
    root->findNodesByType(CColladaLODMeshSceneNode::kType, found);
    ASSERT_EQ(found.size(), 1u);
    // The search was by this class's own type, which is what permits the static_cast.
    auto* lod = static_cast<CColladaLODMeshSceneNode*>(found[0].get());
    auto* selector = dynamic_cast<CDistanceLODSelector*>(lod->getSelector());
    ASSERT_TRUE(selector);
    EXPECT_EQ(selector->getDistances(), std::vector<float>{30});
    ASSERT_EQ(lod->getLevelMeshes(0).size(), 1u);
    ASSERT_EQ(lod->getLevelMeshes(1).size(), 1u);
    EXPECT_STREQ(lod->getLevelMeshes(1)[0]->getId(), "far");
    // quad() writes each of its two triangles as a group, and each group becomes a buffer.
    EXPECT_EQ(lod->getLevelMeshes(1)[0]->getMeshBufferCount(), 2u);
    EXPECT_STREQ(lod->getUID(), "near");
    // The box of "near", half a side being 1. Taking "far" in as well would stretch it to 2.
    EXPECT_EQ(lod->getBoundingBox(), box3d(vector3d(-1, -1, 0), vector3d(1, 1, 0)));
}
