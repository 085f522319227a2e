// Camera-facing scene nodes against the same math written with GLM, in one binary:
//   refreshAbsoluteTransformation on 10,000 facing nodes    vs a GLM loop over the same records,
//   (100 parents, a quarter turning about an axis, half        parents, relative matrices and
//    aligned with the camera's axes)                          camera, writing the same matrices
// Compare the "min" rows (--benchmark_repetitions=7); KZ_FACING_NODES sets another node count.
#include "quarra/collada/CColladaCameraFacingSceneNode.h"
#include "quarra/core/EngineHooks.h"
#include "quarra/scene/CCameraSceneNode.h"
#include "quarra/scene/CEmptySceneNode.h"
#include "quarra/scene/CSceneManager.h"

#include "kzf/app/AppPlatform.h"

#include "BenchMain.h"

#include <benchmark/benchmark.h>
#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

using namespace quarra;

namespace {

// Read once during static initialisation, before main. Text that isn't a number makes atoi return
// 0, which leaves the scene without facing nodes.
const uint32_t kNodes = getenv("KZ_FACING_NODES") ? uint32_t(atoi(getenv("KZ_FACING_NODES"))) : 10000;
constexpr uint32_t kParents = 100;

// A node description together with the bytes its Facing view points at. The 32 bytes are two
// 4-byte integers, kind and mode, followed by six floats.
struct Record {
    SColladaNode Node;
    uint8_t Facing[32];
};

struct Scene {
    RefPtr<CSceneManager> manager;
    RefPtr<CCameraSceneNode> camera;
    std::vector<RefPtr<CEmptySceneNode>> parents;
    std::vector<Record> records;
    std::vector<RefPtr<CColladaCameraFacingSceneNode>> nodes;
    // The peer's data.
    std::vector<SColladaFacing> facing;
    std::vector<int32_t> parent;
    std::vector<glm::mat4> parentMatrix, relative, absolute;
    glm::mat4 view;
    glm::vec3 eye;
};

// Builds the engine's scene and the peer's flat arrays side by side. Returning the Scene from the
// lambda is harmless to the stored pointers, because moving a vector keeps its heap block.
Scene& scene() {
    static Scene s = [] {
        Scene s;
        s.manager = new CSceneManager(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        s.camera = new CCameraSceneNode(1, {300, -200, 150}, {0, 0, 0}, false);
        s.camera->setUpVector({0, 0, 1});
        s.manager->getRootSceneNode()->addChild(s.camera.get());
        s.manager->setActiveCamera(s.camera.get());
        s.camera->updateAbsoluteTransformation(0);
        // The camera's absolute position is updated first and its matrices second; only then is
        // the view matrix copied for GLM.
        s.camera->updateMatrices();
        s.view = glm::make_mat4(s.camera->getViewMatrix().pointer());
        // Repeats the position given to the camera above; the two must be changed together, or the
        // peer would face another point.
        s.eye = glm::vec3(300, -200, 150);

        std::mt19937 rng(3);
        std::uniform_real_distribution<float> u(-1, 1);
        for (uint32_t i = 0; i < kParents; ++i) {
            RefPtr<CEmptySceneNode> p(new CEmptySceneNode(0));
            p->setPosition({u(rng) * 100, u(rng) * 100, u(rng) * 10});
            p->setRotation(quaternion(0, 0, u(rng), 1).normalize());
            s.manager->getRootSceneNode()->addChild(p.get());
            // Needed before the matrix is copied below, so that the peer gets the parent's final
            // position and rotation.
            p->updateAbsoluteTransformation(0);
            s.parents.push_back(p);
            s.parentMatrix.push_back(glm::make_mat4(p->getAbsoluteTransformation().pointer()));
        }
        // Sized once and never grown: facing nodes are built with pointers into this vector, and
        // each Facing view points into its own record.
        s.records.resize(kNodes);
        for (uint32_t i = 0; i < kNodes; ++i) {
            Record& r = s.records[i];
            // The pattern repeats every four nodes: kind 2 with mode 0, kind 0 with mode 2, kind 0
            // with mode 0, kind 0 with mode 2. Kind 2 never meets mode 2. Since 100 is a multiple
            // of 4, all children of one parent share the same kind and mode.
            const int32_t kind = i % 4 == 0 ? 2 : 0, mode = i % 2 ? 2 : 0;
            const float v[6] = {0, 1, 0, 0, 0, 1};
            std::memcpy(r.Facing, &kind, 4);
            std::memcpy(r.Facing + 4, &mode, 4);
            std::memcpy(r.Facing + 8, v, sizeof v);
            // Set before the node is constructed from this record below.
            r.Node.Facing = SResView{r.Facing, sizeof r.Facing};
            RefPtr<CColladaCameraFacingSceneNode> n(new CColladaCameraFacingSceneNode(nullptr, &r.Node));
            n->setPosition({u(rng), u(rng), u(rng)});
            s.parents[i % kParents]->addChild(n.get());
            s.nodes.push_back(n);
            // The peer takes the values as the node reports them, so both sides work from the same
            // decoded record.
            s.facing.push_back(n->getFacing());
            s.parent.push_back(int32_t(i % kParents));
            // Copied after setPosition, so it contains the node's offset from its parent.
            s.relative.push_back(glm::make_mat4(n->getRelativeTransformation().pointer()));
        }
        s.absolute.resize(kNodes);
        return s;
    }();
    return s;
}

void BM_FacingNodesRefresh(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state) {
        for (const RefPtr<CColladaCameraFacingSceneNode>& n : s.nodes) n->refreshAbsoluteTransformation();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(s.nodes.size()));
}

// Returns a zero vector unchanged instead of dividing by zero. For (3, 4, 0) the squared length is
// 25, the factor 0.2 and the result (0.6, 0.8, 0).
inline glm::vec3 norm(const glm::vec3& v) {
    const float l2 = glm::dot(v, v);
    return l2 == 0.0f ? v : v * (1.0f / std::sqrt(l2));
}

void BM_PeerGlmFacing(benchmark::State& state) {
    Scene& s = scene();
    const glm::mat4& V = s.view;
    // GLM indexes by column first, so these are the rows of the view matrix's rotation: the
    // camera's own axes expressed in world space.
    const glm::vec3 viewAxis(V[0][2], V[1][2], V[2][2]), right(V[0][0], V[1][0], V[2][0]), up(V[0][1], V[1][1], V[2][1]);
    for (auto _ : state) {
        for (size_t i = 0; i < s.facing.size(); ++i) {
            const SColladaFacing& f = s.facing[i];
            const glm::mat4& P = s.parentMatrix[size_t(s.parent[i])];
            const glm::mat3 P3(P);
            const glm::vec3 p(P[3]);
            // Brings the record's directions into world space with the parent's 3x3 part.
            // Normalising removes any scale the parent has.
            const glm::vec3 w1 = norm(P3 * glm::vec3(f.Front.X, f.Front.Y, f.Front.Z));
            const glm::vec3 w2 = norm(P3 * glm::vec3(f.Axis.X, f.Axis.Y, f.Axis.Z));
            const glm::vec3 c = norm(glm::cross(w2, w1));
            // c, d and w1 now form a right-angled frame of unit vectors. With w1 = (0,0,1) and w2
            // = (0,1,0), c is (1,0,0) and d is (0,1,0).
            const glm::vec3 d = norm(glm::cross(w1, c));
            // Mode 2 uses one direction for all nodes, the camera's axis; otherwise each node
            // faces the eye as seen from its parent's origin, not from its own offset position.
            const glm::vec3 F = f.Mode == 2 ? viewAxis : norm(s.eye - p);
            glm::mat3 R;
            if (f.Kind == 2) {
                // h is F with its part along w2 removed, and k is the same for w1, so the angle
                // between them is the turn about w2 alone.
                const glm::vec3 h = norm(glm::cross(glm::cross(w2, F), w2)), k = norm(glm::cross(c, w2));
                // Rounding can push the dot product just past 1, where acos would return NaN.
                float theta = std::acos(glm::clamp(glm::dot(h, k), -1.0f, 1.0f));
                // acos gives only 0 to pi, so the direction of the turn is taken from the cross
                // product. With w2 = (0,1,0), k = (0,0,1) and h = (1,0,0) the test yields 1 and
                // the angle stays at +90 degrees.
                if (glm::dot(w2, glm::cross(k, h)) < 0) theta = -theta;
                const glm::vec3 a = w2 * std::sin(theta * 0.5f);
                const float w = std::cos(theta * 0.5f);
                // Expands the quaternion (a, w) into a matrix, column by column. For the 90-degree
                // turn above, the third column becomes (1,0,0), so k is carried onto h.
                R = glm::mat3(1 - 2 * (a.y * a.y + a.z * a.z), 2 * (a.x * a.y + a.z * w), 2 * (a.x * a.z - a.y * w),
                              2 * (a.x * a.y - a.z * w), 1 - 2 * (a.x * a.x + a.z * a.z), 2 * (a.y * a.z + a.x * w),
                              2 * (a.x * a.z + a.y * w), 2 * (a.y * a.z - a.x * w), 1 - 2 * (a.x * a.x + a.y * a.y));
            } else {
                glm::vec3 uu = right, vv = up;
                if (f.Mode != 2) {
                    uu = norm(glm::cross(up, F));
                    vv = glm::cross(F, uu);
                }
                // The transpose of an orthonormal frame is its inverse, so R carries c to uu, d to
                // vv and w1 to F.
                R = glm::mat3(uu, vv, F) * glm::transpose(glm::mat3(c, d, w1));
            }
            glm::mat4 A(R * P3);
            // The parent's origin is put back unrotated, so the turn pivots about it. Multiplying
            // by the relative matrix afterwards makes the node's own offset swing with the turn.
            A[3] = glm::vec4(p, 1);
            s.absolute[i] = A * s.relative[i];
        }
        benchmark::DoNotOptimize(s.absolute.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(s.facing.size()));
}

} // namespace

BENCHMARK(BM_FacingNodesRefresh)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", kzbench::fastest);
BENCHMARK(BM_PeerGlmFacing)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", kzbench::fastest);

int main(int argc, char** argv) {
    kzbench::absoluteOutputPath(argc, argv);
    kzf::AppPlatform platform(argc, argv);
    engineDeviceStarted();
    // Builds the scene up front, outside any benchmark.
    scene();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The scene is a function static, so its engine objects are released here, before the engine
    // ends. The records stay in place, as the nodes were built with pointers to them.
    scene().nodes.clear();
    scene().parents.clear();
    scene().camera = nullptr;
    scene().manager->clear();
    scene().manager = nullptr;
    engineDeviceEnded();
    return 0;
}
