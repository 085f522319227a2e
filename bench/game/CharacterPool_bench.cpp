// The character pool's point: a spawning character takes a ready instance by model name and
// gives it back, instead of building the model. Taking a free instance of the generated
// pedestrian file and handing it back, against CColladaDatabase::constructScene of the same file
// (the clone each spawn would otherwise make, and its teardown at the despawn); and a trim that
// finds nothing to remove, against the same take and give-back.
#include "Core/PerformanceProfile.h"
#include "Game/Varkon/CharacterPool.h"
#include "Game/Varkon/SceneAnimationSet.h"
#include "IO/FileSystem/FileSystemBase.h"

#include "quarra/collada/CColladaDatabase.h"
#include "quarra/scene/CEmptySceneNode.h"

#include "CharacterLibrary.h"
#include "DeviceApplication.h"
#include "GameBenchMain.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

struct Setup {
    gametest::DeviceApplication app;
    DataFileSystem fileSystem;
    std::unique_ptr<quarra::CColladaDatabase> pedestrians;
    quarra::RefPtr<quarra::ISceneNode> holder{new quarra::CEmptySceneNode(-1)};
};

Setup* g_setup = nullptr;

bool makeSetup() {
    g_setup = new Setup;
    Setup& s = *g_setup;
    for (int kind = 0; kind < 2; ++kind) {
        const std::string path = s.app.data() + "/" + animlib::characterLibraryFileName(kind);
        if (!animlib::saveLibrary(animlib::makeCharacterLibrary(kind), path)) return false;
        quarra::CColladaDatabase library(path.c_str());
        if (!library.isLoaded()) return false;
        SceneAnimationSet::SetLibrary(kind, library);
    }
    // The data's pedestrian, player and story files.
    for (const animlib::ModelFile& file : animlib::defaultModelFiles())
        if (!animlib::saveModelFile(file.Nodes, s.app.data() + "/" + file.Name)) return false;
    // Every instance kept: the trim has nothing to remove.
    PerformanceProfile* profile = GetPerformanceProfile();
    profile->maxMalePedestrianPreloadedInstances = profile->minMalePedestrianPreloadedInstances = 4;
    profile->maxFemalePedestrianPreloadedInstances = profile->minFemalePedestrianPreloadedInstances = 4;
    buildCharacterPool();
    if (GetCharacterModelTable()[0].instances.size() != 4) return false;
    s.pedestrians = std::make_unique<quarra::CColladaDatabase>(GetCharacterModelTable()[0].file);
    return s.pedestrians->isLoaded();
}

void BM_GrabAndGiveBack(benchmark::State& state) {
    Setup& s = *g_setup;
    for (auto _ : state) {
        quarra::RefPtr<quarra::ISceneNode> root = GrabCharacterNode("char_ped_m02");
        if (!root) {
            state.SkipWithError("no instance");
            break;
        }
        s.holder->addChild(root.get());
        ReleaseNodeChildren(s.holder.get());
    }
}

void BM_ConstructScene(benchmark::State& state) {
    Setup& s = *g_setup;
    for (auto _ : state) {
        quarra::RefPtr<quarra::CRootSceneNode> root = s.pedestrians->constructScene(nullptr, 0);
        benchmark::DoNotOptimize(root.get());
        // The modular meshes hold their root: emptied, the clone goes, as a despawned
        // character's would.
        root->removeAll();
    }
}

void BM_TrimNothing(benchmark::State& state) {
    for (auto _ : state) trimAllInOnes();
    if (GetCharacterModelTable()[0].instances.size() != 4) state.SkipWithError("the trim removed instances");
}

} // namespace

BENCHMARK(BM_GrabAndGiveBack);
BENCHMARK(BM_ConstructScene);
BENCHMARK(BM_TrimNothing);
// bench-pair: BM_GrabAndGiveBack vs BM_ConstructScene >= 100
// bench-pair: BM_TrimNothing vs BM_GrabAndGiveBack >= 1

namespace {

void tearDown() {
    if (g_setup) {
        ReleaseCharacterModels();
        SceneAnimationSet::ReleaseSharedTemplates();
        g_setup->pedestrians.reset();
        g_setup->holder = nullptr;
        delete g_setup;
    }
}

} // namespace

int main(int argc, char** argv) {
    return kzbench::runGameBenchmarks(argc, argv, makeSetup, tearDown, "the character pool");
}
