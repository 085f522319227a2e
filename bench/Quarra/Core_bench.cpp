// The engine core's hot paths against their everyday peers, on the same input in one binary:
//   shared-string lookups of existing names   vs std::unordered_set<std::string> + std::shared_mutex
//   scratch-heap buffers in stack order       vs malloc/free
//   matrix4::multiply / multiplyAffine        vs glm::mat4 products
#include "quarra/core/EngineHooks.h"
#include "quarra/core/Matrix4.h"
#include "quarra/core/ProcessBufferHeap.h"
#include "quarra/core/Quaternion.h"
#include "quarra/core/SSharedString.h"

#include "kzf/app/AppPlatform.h"

#include "BenchMain.h"

#include <benchmark/benchmark.h>
#include <glm/glm.hpp>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace {

// ----------------------------------------------------------------------------- shared strings

// Names shaped like the material, technique and parameter names the engine interns.
const std::vector<std::string>& Names() {
    // Built once and constant from then on, so benchmark threads can read it without a lock. The
    // number at the end makes the 256 names distinct: index 9 gives "normalMap9".
    static const std::vector<std::string> names = [] {
        std::vector<std::string> v;
        const char* stems[] = {"diffuseTexture", "normalMap", "Unlit Textured Blend", "specularPower", "LightColor",
                               "skin_technique", "WorldViewProjection", "city/buildings/facade_"};
        for (int i = 0; i < 256; ++i) v.push_back(std::string(stems[i % 8]) + std::to_string(i));
        return v;
    }();
    return names;
}

// Handles that keep the names interned while the benchmarks run. main fills them in the order of
// Names(), so index k means the same name in both lists.
std::vector<quarra::SSharedString>& Interned() {
    static std::vector<quarra::SSharedString> held;
    return held;
}

// Times lookups of names that already exist. Each acquire adds one to the entry's count, which the
// thread tallies per name in its own vector, so the timed loop pays for no release.
void BM_SharedStringAcquire(benchmark::State& state) {
    const auto& names = Names();
    std::vector<int32_t> taken(names.size());
    // Threads start 37 names apart, so thread 1 begins at name 37 while thread 0 begins at name 0.
    size_t i = state.thread_index() * 37;
    for (auto _ : state) {
        size_t k = i % names.size();
        quarra::SSharedStringHeapEntry* e = quarra::SSharedStringHeapEntry::acquire(names[k].c_str(), true);
        benchmark::DoNotOptimize(e);
        ++taken[k];
        ++i;
    }
    // Given back in one step per name after the timed loop: the entries stay held by the
    // interned handles, so no count reaches 0 here.
    for (size_t k = 0; k < names.size(); ++k) Interned()[k].getEntry()->count.fetch_sub(taken[k]);
    state.SetItemsProcessed(state.iterations());
}

// is_transparent here and std::equal_to<> in the set together allow find() with a string_view.
// Without either, each lookup would have to build a std::string first.
struct TransparentHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};

// Filled in main before any benchmark runs and only read afterwards. The shared lock is still
// taken for each lookup, since its cost is part of what is compared.
std::unordered_set<std::string, TransparentHash, std::equal_to<>> g_peerSet;
std::shared_mutex g_peerLock;

void BM_PeerSetFind(benchmark::State& state) {
    const auto& names = Names();
    size_t i = state.thread_index() * 37;
    for (auto _ : state) {
        const char* name = names[i % names.size()].c_str();
        std::shared_lock<std::shared_mutex> lock(g_peerLock);
        // The view is made from a bare char pointer, so its length is measured each time.
        // SSharedStringHeapEntry::acquire is likewise given only a pointer.
        auto it = g_peerSet.find(std::string_view(name));
        // The shared lock is held to the end of the loop body, so the element is still protected
        // when its address is taken.
        benchmark::DoNotOptimize(it == g_peerSet.end() ? nullptr : &*it);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}

// ----------------------------------------------------------------------------- scratch heap

const size_t kBurst[8] = {48, 200, 16, 1000, 64, 24, 512, 128};

// Each iteration takes a burst of eight buffers, 1,992 bytes in total, and gives them back last
// first.
void BM_ScratchHeapStack(benchmark::State& state) {
    quarra::prepareProcessBufferHeap(quarra::kFrameThreadScratchBytes);
    void* p[8];
    for (auto _ : state) {
        for (int k = 0; k < 8; ++k) p[k] = quarra::allocProcessBuffer(kBurst[k]);
        benchmark::DoNotOptimize(p);
        for (int k = 7; k >= 0; --k) quarra::freeProcessBuffer(p[k]);
    }
    // Called only after the loop, when each buffer of the last burst has been freed.
    quarra::prepareProcessBufferHeap(0);
    state.SetItemsProcessed(state.iterations() * 8);
}

void BM_PeerMallocStack(benchmark::State& state) {
    void* p[8];
    for (auto _ : state) {
        for (int k = 0; k < 8; ++k) p[k] = std::malloc(kBurst[k]);
        // Makes the pointers count as used; otherwise the compiler may remove matching malloc and
        // free calls altogether.
        benchmark::DoNotOptimize(p);
        for (int k = 7; k >= 0; --k) std::free(p[k]);
    }
    state.SetItemsProcessed(state.iterations() * 8);
}

// ----------------------------------------------------------------------------- matrices

constexpr int kMatrices = 128;

// Holds each matrix twice, once per library and with the same bits, so the engine and GLM multiply
// identical numbers.
struct MatrixInput {
    std::vector<quarra::matrix4> a, b, out;
    std::vector<glm::mat4> ga, gb, gout;
    MatrixInput() {
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> angle(-3, 3), scale(0.5f, 2), move(-100, 100);
        // Makes 256 matrices: the first 128 become left operands and the rest right operands.
        for (int i = 0; i < 2 * kMatrices; ++i) {
            quarra::quaternion q;
            q.fromEulerRadians(angle(rng), angle(rng), angle(rng));
            quarra::matrix4 m(quarra::matrix4::EM4CONST_NOTHING);
            q.getMatrix(m);
            float s = scale(rng);
            // Scales floats 0 to 10, which include the three axes at 0-2, 4-6 and 8-10. Floats 3
            // and 7 are zero in a rotation matrix and stay so, and stopping before 11 leaves float
            // 15 at 1, so the matrix remains affine.
            for (int k = 0; k < 11; ++k) m[k] *= s;
            m.setTranslation({move(rng), move(rng), move(rng)});
            glm::mat4 g;
            // Copies the 16 floats unchanged, so element k has the same position in memory in both
            // types.
            std::memcpy(&g[0][0], m.pointer(), sizeof(float) * 16);
            (i < kMatrices ? a : b).push_back(m);
            (i < kMatrices ? ga : gb).push_back(g);
        }
        // Outputs are sized here so that the timed loops only assign.
        out.assign(kMatrices, quarra::matrix4());
        gout.assign(kMatrices, glm::mat4(1.0f));
    }
};

MatrixInput& Input() {
    static MatrixInput input;
    return input;
}

void BM_Multiply(benchmark::State& state) {
    auto& in = Input();
    for (auto _ : state) {
        for (int i = 0; i < kMatrices; ++i) quarra::matrix4::multiply(in.a[i], in.b[i], in.out[i]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kMatrices);
}

// Reads the same inputs as BM_Multiply. They are built from rotation, uniform scale and
// translation alone, so they are all affine.
void BM_MultiplyAffine(benchmark::State& state) {
    auto& in = Input();
    for (auto _ : state) {
        for (int i = 0; i < kMatrices; ++i) quarra::matrix4::multiplyAffine(in.a[i], in.b[i], in.out[i]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kMatrices);
}

// The peer for both engine products. GLM's operator does the full 4x4 product and takes no
// advantage of the affine inputs.
void BM_PeerGlmMultiply(benchmark::State& state) {
    auto& in = Input();
    for (auto _ : state) {
        for (int i = 0; i < kMatrices; ++i) in.gout[i] = in.ga[i] * in.gb[i];
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kMatrices);
}

} // namespace

// UseRealTime bases the rates on wall-clock time, so time a thread spends waiting for the other
// shows in the two-thread result.
BENCHMARK(BM_SharedStringAcquire)->Threads(1)->Threads(2)->UseRealTime();
BENCHMARK(BM_PeerSetFind)->Threads(1)->Threads(2)->UseRealTime();
BENCHMARK(BM_ScratchHeapStack);
BENCHMARK(BM_PeerMallocStack);
BENCHMARK(BM_Multiply);
BENCHMARK(BM_MultiplyAffine);
BENCHMARK(BM_PeerGlmMultiply);
// bench-pair: BM_SharedStringAcquire/threads:1 vs BM_PeerSetFind/threads:1 >= 1
// bench-pair: BM_SharedStringAcquire/threads:2 vs BM_PeerSetFind/threads:2
// bench-pair: BM_ScratchHeapStack vs BM_PeerMallocStack >= 3
// bench-pair: BM_Multiply vs BM_PeerGlmMultiply >= 1
// bench-pair: BM_MultiplyAffine vs BM_PeerGlmMultiply >= 1

int main(int argc, char** argv) {
    kzbench::absoluteOutputPath(argc, argv);
    kzf::AppPlatform platform(argc, argv);
    quarra::engineDeviceStarted();
    // Both tables must be full before the benchmarks start: the acquire benchmark indexes
    // Interned() by name number, and the peer set has no writer later on.
    for (const auto& n : Names()) {
        Interned().emplace_back(n.c_str());
        g_peerSet.insert(n);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The vector is a function static and would otherwise release its handles after main returns,
    // when the engine has already ended.
    Interned().clear();
    quarra::engineDeviceEnded();
    return 0;
}
