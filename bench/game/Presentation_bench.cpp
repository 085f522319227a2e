// Level object presentation: the update of 5,000 objects with LOD node groups whose group does
// not change, against a hand-written loop doing the same distance and switch-distance scan over
// flat arrays; and the frustum test against a GLM box-against-six-planes test on the same boxes.
#include "Core/SceneLoading.h"
#include "Game/Camera/CameraManager.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/LevelObject.h"

#include "BenchMain.h"

#include <benchmark/benchmark.h>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <random>
#include <vector>

namespace {

using quarra::box3d;
using quarra::RefPtr;
using quarra::vector3d;

constexpr int kObjects = 5000;

// A node that reports whatever type it is built with. The scene below gives it a mesh type, so
// that the groups are built over what look like mesh nodes without loading a model.
class MeshPart : public LoadedModelNode {
public:
    MeshPart(const char* name, uint32_t type) : LoadedModelNode(name), type_(type) {}
    uint32_t getType() const override { return type_; }

private:
    uint32_t type_;
};

struct Scene {
    std::vector<LevelObject*> objects;
    // The same objects as flat arrays for the hand-written loop.
    std::vector<float> x, y, z;
    // The group each object held after its first update, which the hand-written scan compares its
    // own answer with.
    std::vector<uint8_t> groups;
    std::vector<float> switches;
};

// Built on the first call and kept for the rest of the process, so both benchmarks work on the
// same objects and setup stays out of the timed loops.
Scene& scene() {
    static Scene* s = [] {
        auto* out = new Scene;
        GameObjectManager* manager = GameObjectManager::GetInstance();
        // Entry 0 stays a default class; the objects use entry 1, the one given switch distances.
        manager->lodClasses.assign(2, LodClass());
        manager->lodClasses[1].name = "props";
        manager->lodClasses[1].switchDistances = {5, 20, 60, 150};
        out->switches = manager->lodClasses[1].switchDistances;
        CameraManager::GetInstance()->SetPosition(vector3d(0, 0, 0));
        std::mt19937 random(81);
        // Positions reach 40,000 on each axis, which the scan below divides by 100. The furthest
        // object is thus about 566 away against a last switch distance of 150, and roughly nine in
        // ten objects lie beyond every switch.
        std::uniform_real_distribution<float> coordinate(-40000, 40000);
        for (int i = 0; i < kObjects; ++i) {
            auto* o = new LevelObject(false);
            o->sceneNode = RefPtr<quarra::ISceneNode>(new LoadedModelNode("prop"));
            for (const char* parent : {"p_lod0", "p_lod1", "p_lod2", "p_lod3"}) {
                RefPtr<LoadedModelNode> p(new LoadedModelNode(parent));
                RefPtr<MeshPart> mesh(new MeshPart("mesh", kMeshNodeTypes[0]));
                p->addChild(mesh.get());
                o->sceneNode->addChild(p.get());
            }
            o->lodClass = 1;
            o->BuildNodeGroups();
            o->SetPosition(vector3d(coordinate(random), coordinate(random), 0));
            // This untimed update settles the group for the camera set above. Camera and objects
            // then stay put, so the timed updates find nothing to change. The group copied below
            // must be read after this call.
            o->Update();
            out->objects.push_back(o);
            // The position is read back from the object, so the flat arrays hold what it reports
            // and not the numbers drawn.
            const vector3d p = o->GetPosition();
            out->x.push_back(p.X);
            out->y.push_back(p.Y);
            out->z.push_back(p.Z);
            out->groups.push_back(o->lodGroup);
        }
        return out;
    }();
    return *s;
}

void BM_UpdateObjectsWithNodeGroups(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state) {
        float sum = 0;
        // The sum uses every return value, which keeps the compiler from dropping the calls.
        for (LevelObject* o : s.objects) sum += o->Update();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}

void BM_HandWrittenLodScan(benchmark::State& state) {
    Scene& s = scene();
    const vector3d camera = CameraManager::GetInstance()->GetPosition();
    for (auto _ : state) {
        int changed = 0;
        for (size_t i = 0; i < s.x.size(); ++i) {
            const float dx = s.x[i] - camera.X, dy = s.y[i] - camera.Y, dz = s.z[i] - camera.Z;
            // The division brings positions to the scale of the switch distances: an object 3,000
            // units away counts as 30, the first switch above 30 is 60, and the group is 2.
            const float distance = std::sqrt(dx * dx + dy * dy + dz * dz) / 100.0f;
            // The last group is the answer when no switch distance is greater, so an object at 400
            // gets group 3, the same as one at 100.
            uint8_t group = uint8_t(s.switches.size() - 1);
            // The list must rise, since the first greater entry wins. The comparison is strict: a
            // distance of exactly 20 passes the 20 entry and lands in group 2.
            for (size_t k = 0; k < s.switches.size(); ++k)
                if (s.switches[k] > distance) {
                    group = uint8_t(k);
                    break;
                }
            changed += group != s.groups[i];
        }
        benchmark::DoNotOptimize(changed);
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}

struct Frusta {
    std::vector<CameraFrustum> frusta;
    std::vector<box3d> boxes;
};

// Both frustum benchmarks share these 16 frusta and 4,096 boxes, built once from a fixed seed.
Frusta& frusta() {
    static Frusta* f = [] {
        auto* out = new Frusta;
        std::mt19937 random(1081);
        std::uniform_real_distribution<float> coordinate(-500, 500), size(0.5f, 120);
        for (int i = 0; i < 16; ++i) {
            const glm::vec3 eye(coordinate(random), coordinate(random), coordinate(random));
            const glm::vec3 target(coordinate(random), coordinate(random), coordinate(random));
            const glm::mat4 vp = glm::perspective(1.0f, 1.5f, 1.0f, 600.0f) * glm::lookAt(eye, target, glm::vec3(0, 0, 1));
            // GLM indexes a matrix by column, so after the transpose t[i] is row i of the
            // view-projection matrix.
            const glm::mat4 t = glm::transpose(vp);
            // A point is inside when its clip x, y and z each lie between -w and w. Every bound
            // becomes one plane, the w row plus or minus the row of that axis, which is at least 0
            // for points inside.
            const glm::vec4 inside[6] = {t[3] + t[0], t[3] - t[0], t[3] + t[1], t[3] - t[1], t[3] + t[2], t[3] - t[2]};
            CameraFrustum frustum;
            for (int p = 0; p < 6; ++p) {
                // The sign is turned so that the positive side is outside, and the division makes
                // the plane's value a true distance. Inside (-2, 0, 0, 10), meaning x up to 5,
                // becomes (1, 0, 0, -5), and a point at x = 7 gives 2, outside.
                const glm::vec4 plane = -inside[p] / glm::length(glm::vec3(inside[p]));
                frustum.planes[p] = quarra::plane3d(vector3d(plane.x, plane.y, plane.z), plane.w);
            }
            const glm::mat4 inverse = glm::inverse(vp);
            for (int c = 0; c < 8; ++c) {
                // The three bits of c choose the corner of the clip cube: c = 5 gives (1, -1, 1).
                // The inverse matrix takes it back to world space, where it still needs the
                // division by w.
                glm::vec4 corner = inverse * glm::vec4(c & 1 ? 1 : -1, c & 2 ? 1 : -1, c & 4 ? 1 : -1, 1);
                corner /= corner.w;
                frustum.box.addInternalPoint(vector3d(corner.x, corner.y, corner.z));
            }
            out->frusta.push_back(frustum);
        }
        for (int i = 0; i < 4096; ++i) {
            const vector3d lo(coordinate(random), coordinate(random), coordinate(random));
            // The sizes are at least 0.5, so the upper edge is above the lower one on every axis.
            out->boxes.emplace_back(lo, lo + vector3d(size(random), size(random), size(random)));
        }
        return out;
    }();
    return *f;
}

void BM_BoxInFrustum(benchmark::State& state) {
    Frusta& f = frusta();
    size_t i = 0;
    for (auto _ : state) {
        // The low 12 bits of i walk the boxes and the next four choose the frustum: i = 4096 is
        // box 0 with frustum 1. All 65,536 pairs come up before the order repeats, and the peer
        // uses the same order.
        benchmark::DoNotOptimize(BoxInFrustum(f.boxes[i & 4095], f.frusta[(i >> 12) & 15]));
        ++i;
    }
}

// The usual GLM formulation: for each plane, the box corner furthest along the plane's inward
// side must not lie in front of it.
bool GlmBoxInPlanes(const glm::vec3& lo, const glm::vec3& hi, const glm::vec4* planes) {
    for (int p = 0; p < 6; ++p) {
        const glm::vec3 n(planes[p]);
        // Takes lo where the normal is positive or zero and hi elsewhere. For normal (1, 0, 0), D
        // = -5 and a box from x = 6 to 8, the corner is at 6 and gives 1, so the whole box is
        // outside.
        const glm::vec3 corner = glm::mix(hi, lo, glm::vec3(glm::greaterThanEqual(n, glm::vec3(0))));
        if (glm::dot(n, corner) + planes[p].w > 0) return false;
    }
    return true;
}

void BM_GlmBoxInPlanes(benchmark::State& state) {
    Frusta& f = frusta();
    // Six planes in a row for each frustum, so frustum k starts at k * 6. This copying is done
    // before the timed loop.
    std::vector<glm::vec4> planes;
    for (const CameraFrustum& frustum : f.frusta)
        for (const quarra::plane3d& p : frustum.planes) planes.emplace_back(p.Normal.X, p.Normal.Y, p.Normal.Z, p.D);
    std::vector<glm::vec3> lo, hi;
    for (const box3d& b : f.boxes) {
        lo.emplace_back(b.MinEdge.X, b.MinEdge.Y, b.MinEdge.Z);
        hi.emplace_back(b.MaxEdge.X, b.MaxEdge.Y, b.MaxEdge.Z);
    }
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(GlmBoxInPlanes(lo[i & 4095], hi[i & 4095], &planes[((i >> 12) & 15) * 6]));
        ++i;
    }
}

BENCHMARK(BM_UpdateObjectsWithNodeGroups);
BENCHMARK(BM_HandWrittenLodScan);
// bench-pair: BM_UpdateObjectsWithNodeGroups vs BM_HandWrittenLodScan >= 0.333
BENCHMARK(BM_BoxInFrustum);
BENCHMARK(BM_GlmBoxInPlanes);
// bench-pair: BM_BoxInFrustum vs BM_GlmBoxInPlanes >= 1.0

} // namespace

int main(int argc, char** argv) {
    return kzbench::runBenchmarks(argc, argv);
}
