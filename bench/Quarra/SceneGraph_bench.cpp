// The scene graph's per-frame transformation walk and the world box, against their plain peers,
// on the same input in one binary:
//   the walk over 100,000 nodes after the root moved    vs a flat multiplyAffine loop over a
//                                                         parent-index array of the same matrices
//   the walk over the same scene unchanged              (ns per node)
//   matrix4::transformBox                               vs GLM transforming the 8 corners
// Compare the times of each pair (--benchmark_repetitions=7: the "min" rows); "allocs" counts
// heap allocations per iteration. KZ_SCENE_NODES sets another node count.
#include "quarra/core/EngineHooks.h"
#include "quarra/core/Matrix4.h"
#include "quarra/core/Quaternion.h"
#include "quarra/scene/ISceneNode.h"

#include "kzf/app/AppPlatform.h"
#include "kzf/memory/Memory.h"

#include "BenchMain.h"

#include <benchmark/benchmark.h>
#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <random>
#include <vector>

using namespace quarra;

namespace {

// Builds one random node tree, and copies its relative matrices into flat arrays, so that the
// recursive update and a plain loop do the same multiplications. main() makes the tree before
// timing; the walk benchmarks then update it through the root, while the peer works on the arrays
// alone. The box pair shares a second fixed input, made on first use. Both inputs are
// function-local statics that outlive main(), so the tree's root has to be released by hand. The
// node count is read once at start-up; text that is not a number gives 0, which still leaves the
// root.
const uint32_t kNodes = getenv("KZ_SCENE_NODES") ? uint32_t(atoi(getenv("KZ_SCENE_NODES"))) : 100000;
constexpr uint32_t kFanOut = 10;

class BenchNode : public ISceneNode {
public:
    // The box is fixed and render() is empty, so a walk over these nodes costs only the base
    // class's transformation work.
    BenchNode(const vector3d& position, const quaternion& rotation, const vector3d& scale)
        : ISceneNode(0, position, rotation, scale) {}
    void render(uint32_t) override {}
    const box3d& getBoundingBox() const override { return Box; }
    RefPtr<ISceneNode> clone() override { return nullptr; }

    box3d Box{vector3d(-1, -1, -1), vector3d(1, 1, 1)};
};

// The three arrays share one index, the node's pre-order position, and parent[i] is below i for
// every node but the root. The peer loop depends on that order.
struct Scene {
    RefPtr<BenchNode> root;
    // The peer's data: the same relative matrices in pre-order with each node's parent index.
    std::vector<matrix4> relative, absolute;
    std::vector<int32_t> parent;
};

// A complete tree of kNodes nodes with kFanOut children per inner node (node i's children are
// kFanOut * i + 1 ... kFanOut * i + kFanOut), allocated in pre-order as a scene file lays its
// nodes out, with random small transformations.
Scene& scene() {
    static Scene s = [] {
        Scene s;
        // The fixed seed gives repeated runs of one binary the same tree, so their times can be
        // compared.
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> angle(-0.5f, 0.5f), move(-2, 2), scale(0.9f, 1.1f);
        auto make = [&]() {
            quaternion q;
            q.fromEulerRadians(angle(rng), angle(rng), angle(rng));
            return RefPtr<BenchNode>(new BenchNode({move(rng), move(rng), move(rng)}, q, {scale(rng), scale(rng), scale(rng)}));
        };
        // Pre-order over the implicit tree; the peer gets the same order with parent positions.
        struct Open {
            // index is the number in the implicit tree and yields the children's numbers; position
            // is the parent's place in the pre-order arrays. The two differ from the second level
            // on: node 11 is visited third, at position 2.
            uint32_t index;
            ISceneNode* node;
            int32_t position;
        };
        s.root = make();
        std::vector<Open> todo;
        std::vector<ISceneNode*> order;
        auto pushChildren = [&](uint32_t index, ISceneNode* node, int32_t position) {
            // Children go on the stack from last to first, so that the first is popped first. Node
            // 0 pushes 10 down to 1; popping 1 pushes 20 down to 11, so the visit runs 0, 1, 11
            // and reaches 2 only after the whole subtree of 1.
            for (uint32_t k = kFanOut; k >= 1; --k) {
                const uint32_t child = kFanOut * index + k;
                if (child < kNodes) todo.push_back({child, node, position});
            }
        };
        order.push_back(s.root.get());
        // The root has no parent; -1 must never be used as an index, which is why the peer starts
        // at 1.
        s.parent.push_back(-1);
        pushChildren(0, s.root.get(), 0);
        while (!todo.empty()) {
            const Open o = todo.back();
            todo.pop_back();
            RefPtr<BenchNode> n = make();
            o.node->addChild(n.get());
            // Taken before the push, so it is the index this node is about to get in order and in
            // parent.
            const int32_t position = int32_t(order.size());
            order.push_back(n.get());
            s.parent.push_back(o.position);
            pushChildren(o.index, n.get(), position);
        }
        // The absolute matrices must be computed before the loop below copies them.
        s.root->updateAbsoluteTransformation(1);
        for (ISceneNode* n : order) {
            // Reading the matrices back from the nodes, not rebuilding them from the random
            // values, gives the peer exactly what the walk multiplies.
            s.relative.push_back(static_cast<BenchNode*>(n)->getRelativeTransformation());
            s.absolute.push_back(n->getAbsoluteTransformation());
        }
        return s;
    }();
    return s;
}

void BM_TransformWalkAfterRootMoved(benchmark::State& state) {
    Scene& s = scene();
    float x = 0;
    // Snapshot taken after scene() returned, so building the tree never counts as an allocation of
    // the walk.
    const int64_t allocs = MemGetStats().numAllocs;
    for (auto _ : state) {
        // x runs 1, 2, ... 101, 0, 1, so each iteration gives the root another position than the
        // one before. With a constant position the node could find nothing to update.
        x = x > 100 ? 0 : x + 1;
        s.root->setPosition({x, 0, 0});
        benchmark::DoNotOptimize(s.root->updateAbsoluteTransformation(1));
    }
    state.counters["allocs"] = double(MemGetStats().numAllocs - allocs) / double(state.iterations());
    state.counters["nodes"] = double(s.relative.size());
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(s.relative.size()));
}

void BM_PeerFlatMultiplyAffine(benchmark::State& state) {
    Scene& s = scene();
    const size_t n = s.relative.size();
    matrix4* abs = s.absolute.data();
    const matrix4* rel = s.relative.data();
    const int32_t* parent = s.parent.data();
    float x = 0;
    for (auto _ : state) {
        x = x > 100 ? 0 : x + 1;
        // Works on a copy, so rel[0] keeps the root's own translation for later runs.
        matrix4 root = rel[0];
        root.setTranslation({x, 0, 0});
        abs[0] = root;
        // Pre-order makes one forward pass enough: abs[parent[i]] was already rewritten in this
        // iteration when node i reads it. In another order some nodes would use the previous
        // iteration's parent.
        for (size_t i = 1; i < n; ++i) matrix4::multiplyAffine(abs[parent[i]], rel[i], abs[i]);
        benchmark::DoNotOptimize(abs);
        // Makes the compiler treat the matrices as read here, so it cannot drop the stores of an
        // iteration that the next one overwrites.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
}

void BM_TransformWalkUnchanged(benchmark::State& state) {
    Scene& s = scene();
    // Settles any root move left by an earlier benchmark, so that the first timed walk already
    // finds the scene unchanged.
    s.root->updateAbsoluteTransformation(1);
    const int64_t allocs = MemGetStats().numAllocs;
    for (auto _ : state) benchmark::DoNotOptimize(s.root->updateAbsoluteTransformation(1));
    state.counters["allocs"] = double(MemGetStats().numAllocs - allocs) / double(state.iterations());
    // A rate is count divided by time, and the inversion turns it into seconds per node. For
    // example, 10 iterations over 100,000 nodes in 1 ms give 1e-9, which the console prints as 1n.
    state.counters["ns_per_node"] = benchmark::Counter(double(state.iterations()) * double(s.relative.size()),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(s.relative.size()));
}

// --- world boxes ------------------------------------------------------------------------------

struct Boxes {
    // Parallel arrays: entry i of glmMatrices holds the same sixteen floats as matrices[i], and
    // both benchmarks apply them to boxes[i].
    std::vector<matrix4> matrices;
    std::vector<box3d> boxes;
    std::vector<glm::mat4> glmMatrices;
};

Boxes& boxes() {
    static Boxes b = [] {
        Boxes b;
        std::mt19937 rng(2);
        std::uniform_real_distribution<float> angle(-3, 3), move(-100, 100), size(0.1f, 10);
        for (int i = 0; i < 1024; ++i) {
            quaternion q;
            q.fromEulerRadians(angle(rng), angle(rng), angle(rng));
            matrix4 m;
            m.setRotationScale(q, {size(rng), size(rng), size(rng)});
            m.setTranslation({move(rng), move(rng), move(rng)});
            b.matrices.push_back(m);
            // make_mat4 copies the floats in memory order without transposing, so the pair relies
            // on matrix4 having GLM's layout, with the translation in elements 12 to 14.
            b.glmMatrices.push_back(glm::make_mat4(m.pointer()));
            const vector3d lo(move(rng), move(rng), move(rng));
            // The sizes are at least 0.1, so the upper edge lies above the lower one on each axis.
            b.boxes.push_back(box3d(lo, lo + vector3d(size(rng), size(rng), size(rng))));
        }
        return b;
    }();
    return b;
}

void BM_TransformBox(benchmark::State& state) {
    Boxes& b = boxes();
    const size_t n = b.boxes.size();
    for (auto _ : state) {
        for (size_t i = 0; i < n; ++i) {
            // transformBox changes its argument, so it gets a copy; otherwise each iteration would
            // transform the previous result and the input would drift.
            box3d box = b.boxes[i];
            b.matrices[i].transformBox(box);
            benchmark::DoNotOptimize(box);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
}

void BM_PeerGlmEightCorners(benchmark::State& state) {
    Boxes& b = boxes();
    const size_t n = b.boxes.size();
    for (auto _ : state) {
        for (size_t i = 0; i < n; ++i) {
            const box3d& box = b.boxes[i];
            const glm::mat4& m = b.glmMatrices[i];
            // Starting from the opposite extremes lets the first corner replace both. The lower
            // one is -max(), since min() is the smallest positive float.
            glm::vec3 mn(std::numeric_limits<float>::max()), mx(-std::numeric_limits<float>::max());
            for (int c = 0; c < 8; ++c) {
                // The low three bits of c pick the edge for X, Y and Z: c = 5 (binary 101) takes
                // the maximum X, minimum Y and maximum Z. The fourth component 1 lets the
                // translation act.
                const glm::vec4 p = m * glm::vec4(c & 1 ? box.MaxEdge.X : box.MinEdge.X, c & 2 ? box.MaxEdge.Y : box.MinEdge.Y,
                                                  c & 4 ? box.MaxEdge.Z : box.MinEdge.Z, 1.0f);
                mn = glm::min(mn, glm::vec3(p));
                mx = glm::max(mx, glm::vec3(p));
            }
            benchmark::DoNotOptimize(mn);
            benchmark::DoNotOptimize(mx);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
}

} // namespace

// The "min" statistic is computed over repetitions, so it needs more than one of them to appear.
BENCHMARK(BM_TransformWalkAfterRootMoved)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", kzbench::fastest);
BENCHMARK(BM_PeerFlatMultiplyAffine)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", kzbench::fastest);
BENCHMARK(BM_TransformWalkUnchanged)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", kzbench::fastest);
// One iteration covers all 1024 boxes, so the printed time is for the whole set and not for one
// box.
BENCHMARK(BM_TransformBox)->ComputeStatistics("min", kzbench::fastest);
BENCHMARK(BM_PeerGlmEightCorners)->ComputeStatistics("min", kzbench::fastest);

int main(int argc, char** argv) {
    // Gets the arguments before benchmark::Initialize, which removes the flags it recognises from
    // argv.
    kzbench::absoluteOutputPath(argc, argv);
    kzf::AppPlatform platform(argc, argv);
    engineDeviceStarted();
    // Builds the tree now, so that no benchmark has to do it on its first call.
    scene();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The static scene is destroyed only after main() returns. Dropping the root here releases the
    // nodes while the engine is still up.
    scene().root = nullptr;
    engineDeviceEnded();
    return 0;
}
