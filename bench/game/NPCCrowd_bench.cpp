// A crowd of 100 NPCs around the player, each with its own model of the generated 70-bone biped
// bound to its animator: ten police after the wanted player in sight, the other ninety on a path
// loop. NPC::updateState for every NPC of the crowd (its decision step: the player's distance,
// hostility, the police response with their sight and target choice, the guard and faction
// tests) against CharacterAnimator::animate for the same NPCs in the same run (a whole-body clip
// under an upper-body one). The decision step must cost no more than the animation; the sight
// and target scans walk the crowd once per attacker, so they stay linear in the crowd. Items are
// NPCs per frame.
#include "Game/AI/WantedLevelManager.h"
#include "Game/Varkon/AnimationManager.h"
#include "Game/Varkon/AnimatorTree.h"
#include "Game/Varkon/NPC.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Varkon/SceneAnimationSet.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/Path.h"
#include "IO/DataStream/BufferStream.h"
#include "IO/DataStream/DataStream.h"
#include "IO/FileSystem/FileSystemBase.h"

#include "quarra/collada/CColladaDatabase.h"
#include "quarra/scene/CEmptySceneNode.h"
#include "quarra/scene/CRootSceneNode.h"

#include "CharacterLibrary.h"
#include "DeviceApplication.h"
#include "GameBenchMain.h"
#include "CharacterAnimationKit.h"
#include "GameDataKit.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kCrowd = 100;
constexpr int kPolice = 10;
constexpr int32_t kStepMs = 16;

struct Member {
    quarra::RefPtr<quarra::CRootSceneNode> model;
    AnimatorTree tree;
    std::unique_ptr<NPC> npc;
};

struct Setup {
    gametest::DeviceApplication app;
    DataFileSystem fileSystem;
    animlib::Library library = animlib::makeCharacterLibrary(0);
    SceneAnimationSet set;
    std::vector<std::unique_ptr<Member>> crowd;
    std::unique_ptr<Character> player;
    std::unique_ptr<Path> loop;
};

Setup* g_setup = nullptr;

int32_t addMetaType(const char* name, std::vector<int32_t> blips) {
    GameObjectManager* manager = GameObjectManager::GetInstance();
    LevelObjectData r;
    r.kind = NPC::kTypeId;
    r.name = name;
    r.blips = std::move(blips);
    r.rotation[0] = 2147483647;
    BufferStream buffer(BufferStream::kModeWritable, 0);
    DataStream stream(&buffer, 0);
    r.Write(stream);
    manager->metaTypes.emplace_back();
    manager->metaTypes.back().SetTemplate(buffer.GetData(), int32_t(buffer.GetLength()));
    manager->IndexMetaTypes();
    return int32_t(manager->metaTypes.size() - 1);
}

bool makeSetup() {
    g_setup = new Setup;
    Setup& s = *g_setup;
    // Descriptions: 0 run, 1 reload (upper body).
    const char* tables = R"({"descriptions": [{"clip": 2, "loop": true}, {"clip": 3, "kind": 3, "loop": true}],)"
                         R"("sets": [{"fill": -1}], "common": {"fill": "keep"}})";
    const std::unique_ptr<quarra::CColladaDatabase> database =
        kzbench::loadCharacterAnimations(s.app.data(), s.library, tables, s.set);
    if (!database) return false;

    GameObjectManager* manager = GameObjectManager::GetInstance();
    manager->metaTypes.reserve(4);
    const int32_t ped = addMetaType("ped", {});
    // A police model: its wanted-level list starts with a level.
    const int32_t cop = addMetaType("cop", {1});
    WantedLevelManager::GetInstance()->SetWantedLevel(2);

    s.player = std::make_unique<Character>(false);
    s.player->name = "hero";
    s.player->SetMetaType(ped);
    s.player->sceneNode = new quarra::CEmptySceneNode(-1);
    s.player->SetPosition(quarra::vector3d(1000, 1000, 0));
    s.player->flags |= LevelObject::kFlagActive;
    manager->AddToList(s.player.get(), 0);
    SetPlayerObject(s.player.get());
    s.loop = std::make_unique<Path>(false);
    for (const quarra::vector3d& p : {quarra::vector3d(0, 0, 0), quarra::vector3d(2000, 0, 0),
                                      quarra::vector3d(2000, 2000, 0), quarra::vector3d(0, 2000, 0)})
        s.loop->AddPoint(p);

    for (int i = 0; i < kCrowd; ++i) {
        auto m = std::make_unique<Member>();
        m->model = database->constructScene(nullptr, 0);
        if (!m->model || !m->tree.build(m->model.get(), s.set)) return false;
        m->npc = std::make_unique<NPC>(false);
        NPC& npc = *m->npc;
        const bool police = i < kPolice;
        npc.name = (police ? "cop_" : "ped_") + std::to_string(i);
        npc.SetMetaType(police ? cop : ped);
        npc.sceneNode = m->model;
        npc.SetPosition(quarra::vector3d(float(200 * (i % 10)), float(200 * (i / 10)), 0));
        npc.sceneNode->updateAbsoluteTransformation(0);
        npc.flags |= LevelObject::kFlagActive;
        npc.m_faction = police ? 2 : 1;
        npc.m_guardDetectionRadius = npc.m_defaultGuardDetectionRadius = 3000.0f;
        SkeletonBinding binding;
        binding.bind(m->model.get(), &s.set, &m->tree, 0);
        npc.m_animator.setBinding(binding);
        npc.m_animator.play(kzbench::requestChannel(0, true), 0);
        npc.m_animator.play(kzbench::requestChannel(1, true), 0);
        for (int f = 0; f < i % 20; ++f) npc.m_animator.animate(kStepMs);
        if (police) {
            npc.m_wantFlags |= Character::kWantAttack;
            npc.m_target = s.player.get();
        } else {
            npc.setPath(s.loop.get(), true, false, false, 0, 0);
            npc.startPath();
        }
        manager->AddToList(&npc, 0);
        s.crowd.push_back(std::move(m));
    }
    return true;
}

void BM_NpcUpdateState(benchmark::State& state) {
    Setup& s = *g_setup;
    for (auto _ : state) {
        for (auto& m : s.crowd) m->npc->updateState();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCrowd);
}

void BM_NpcAnimate(benchmark::State& state) {
    Setup& s = *g_setup;
    for (auto _ : state) {
        for (auto& m : s.crowd) m->npc->m_animator.animate(kStepMs);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCrowd);
}

} // namespace

BENCHMARK(BM_NpcUpdateState);
BENCHMARK(BM_NpcAnimate);
// bench-pair: BM_NpcUpdateState vs BM_NpcAnimate >= 1.0

namespace {

void tearDown() {
    if (!g_setup) return;
    GameObjectManager* manager = GameObjectManager::GetInstance();
    for (auto& m : g_setup->crowd) {
        if (m->npc->list) manager->RemoveFromList(m->npc.get());
        m->npc->m_animator.setBinding(SkeletonBinding());
        m->npc->sceneNode = nullptr;
        m->npc.reset();
        m->tree.destroy();
    }
    g_setup->crowd.clear();
    if (g_setup->player && g_setup->player->list) manager->RemoveFromList(g_setup->player.get());
    SetPlayerObject(nullptr);
    g_setup->player.reset();
    g_setup->set.release();
    SceneAnimationSet::ReleaseSharedTemplates();
    AnimationManager::destroy();
    delete g_setup;
}

} // namespace

int main(int argc, char** argv) {
    return kzbench::runGameBenchmarks(argc, argv, makeSetup, tearDown, "the NPC crowd");
}
