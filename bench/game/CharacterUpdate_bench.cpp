// 100 characters walking on a generated level (about 20,000 triangles), each with its own model
// of the generated 70-bone biped playing a looping walk under an upper-body walk, a body in the
// physics world and its ground state: one frame of Character::Update for all of them, against
// the three heavy calls of that frame made alone on the same characters (the animator's
// animate, the physics attributes' update with the character's box, and the ground query of
// the physics step). The loop's own work may add at most 30 %. Both move every character the
// same few units along its walk first, so that the ground queries walk across triangles.
#include "Game/Varkon/AnimationManager.h"
#include "Game/Varkon/AnimatorTree.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/SceneAnimationSet.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"
#include "IO/FileSystem/FileSystemBase.h"

#include "quarra/collada/CColladaDatabase.h"
#include "quarra/io/IReadFile.h"
#include "quarra/scene/CRootSceneNode.h"

#include "CharacterLibrary.h"
#include "DeviceApplication.h"
#include "GameBenchMain.h"
#include "GeneratedCityLevel.h"
#include "CharacterAnimationKit.h"
#include "GameDataKit.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using quarra::vector3d;

constexpr int kCharacters = 100;
constexpr int32_t kStepMs = 16;
constexpr int kSteps = 256;

struct Walker {
    quarra::RefPtr<quarra::CRootSceneNode> model;
    AnimatorTree tree;
    std::unique_ptr<Character> character;
    std::vector<vector3d> path;
};

struct Setup {
    gametest::DeviceApplication app;
    DataFileSystem fileSystem;
    animlib::Library library = animlib::makeCharacterLibrary(0);
    SceneAnimationSet set;
    PhysicMgr mgr;
    std::vector<std::unique_ptr<Walker>> walkers;
    int step = 0;
};

Setup* g_setup = nullptr;

bool makeLevel(Setup& s, float lo[2], float hi[2]) {
    return kzbench::loadGeneratedCityLevel(s.mgr, lo, hi);
}

bool makeSetup() {
    g_setup = new Setup;
    Setup& s = *g_setup;
    // Descriptions: 0 the walk (root motion), 1 the upper body's walk.
    const char* tables = R"({"descriptions": [{"clip": 1, "loop": true, "rootMotion": 7},)"
                         R"({"clip": 3, "kind": 3, "loop": true}],)"
                         R"("sets": [{"fill": -1, "entries": {"Walk": 0, "Walk_Sub": 1}}], "common": {"fill": "keep"}})";
    const std::unique_ptr<quarra::CColladaDatabase> database =
        kzbench::loadCharacterAnimations(s.app.data(), s.library, tables, s.set);
    if (!database) return false;
    float lo[2] = {0.0f, 0.0f}, hi[2] = {0.0f, 0.0f};
    if (!makeLevel(s, lo, hi)) return false;
    CreatePhysicsWorld();

    std::mt19937 rng(17);
    std::uniform_real_distribution<float> x(lo[0] + 200, hi[0] - 200), y(lo[1] + 200, hi[1] - 200),
        turn(-0.2f, 0.2f), angle(0, 6.2831853f);
    for (int i = 0; i < kCharacters; ++i) {
        auto w = std::make_unique<Walker>();
        w->model = database->constructScene(nullptr, 0);
        if (!w->model || !w->tree.build(w->model.get(), s.set)) return false;
        // A walk of 4 units a frame (a walking character at 60 frames a second), turning a
        // little, bouncing off the level's edge; heights come from the ground step.
        float px = x(rng), py = y(rng), a = angle(rng);
        for (int k = 0; k < kSteps; ++k) {
            a += turn(rng);
            px += 4 * std::cos(a);
            py += 4 * std::sin(a);
            if (px < lo[0] + 100 || px > hi[0] - 100) a = 3.1415927f - a, px = std::clamp(px, lo[0] + 100, hi[0] - 100);
            if (py < lo[1] + 100 || py > hi[1] - 100) a = -a, py = std::clamp(py, lo[1] + 100, hi[1] - 100);
            w->path.emplace_back(px, py, 0.0f);
        }
        w->character = std::make_unique<Character>(false);
        Character& c = *w->character;
        c.name = "walker";
        c.sceneNode = quarra::RefPtr<quarra::ISceneNode>(w->model.get());
        SkeletonBinding binding;
        binding.bind(w->model.get(), &s.set, &w->tree, 0);
        c.m_animator.setBinding(binding);
        if (const AnimationSet* row = AnimationManager::GetInstance()->getSet(0)) c.m_animator.m_set = *row;
        c.LevelObject::SetPosition(w->path[0]);
        w->model->updateAbsoluteTransformation(0);
        c.createBody();
        if (!c.m_body) return false;
        c.physicAttributes->waterLevel = -100000.0f;
        c.playAnimation(Anim::Walk, 1.0f, 0, &Character::onAnimationEnd);
        c.playAnimation(Anim::Walk_Sub, 1.0f, 0, &Character::onAnimationEnd);
        // On the ground from the start.
        c.UpdatePhysic(kStepMs);
        s.walkers.push_back(std::move(w));
    }
    return true;
}

// Every character a step further along its walk, at the height it stands at.
void moveAll(Setup& s) {
    const int k = s.step++ % kSteps;
    for (auto& w : s.walkers) {
        quarra::ISceneNode* node = w->model.get();
        const vector3d p = w->path[size_t(k)];
        node->setPosition(vector3d(p.X, p.Y, node->getPosition().Z));
        node->updateAbsoluteTransformation(0);
    }
}

void BM_CharacterUpdate(benchmark::State& state) {
    Setup& s = *g_setup;
    for (auto _ : state) {
        moveAll(s);
        for (auto& w : s.walkers) w->character->Update(kStepMs);
        // What the frame's static-collision update would take.
        PhysicAttributes::GetRequests().clear();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCharacters);
}

void BM_CharacterHeavyCalls(benchmark::State& state) {
    Setup& s = *g_setup;
    for (auto _ : state) {
        moveAll(s);
        for (auto& w : s.walkers) {
            Character& c = *w->character;
            c.m_animator.animate(kStepMs);
            const quarra::box3d box = c.GetBoundingBox();
            const vector3d at = c.sceneNode->getAbsolutePosition();
            const float height = c.collisionBoxHeight();
            const vector3d low = box.isEmpty() ? at : at + box.MinEdge;
            const vector3d high = box.isEmpty() ? at + vector3d(0.0f, 0.0f, height) : at + box.MaxEdge;
            const float corners[6] = {low.X, low.Y, low.Z, high.X, high.Y, high.Z};
            c.physicAttributes->Update(kStepMs, corners);
            benchmark::DoNotOptimize(c.physicAttributes->UpdateGround(at, height, 0, 0.0f));
        }
        PhysicAttributes::GetRequests().clear();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCharacters);
}

} // namespace

BENCHMARK(BM_CharacterUpdate);
BENCHMARK(BM_CharacterHeavyCalls);
// bench-pair: BM_CharacterUpdate vs BM_CharacterHeavyCalls >= 1/1.3

namespace {

void tearDown() {
    if (g_setup) {
        for (auto& w : g_setup->walkers) {
            w->character->m_animator.setBinding(SkeletonBinding());
            w->character->releaseBody();
            if (w->character->physicAttributes) DestroyPhysicAttributes(w->character->physicAttributes);
            w->character->physicAttributes = nullptr;
            w->character->sceneNode = nullptr;
            w->character.reset();
            w->tree.destroy();
        }
        g_setup->walkers.clear();
        if (PhysicMgr::GetWorld()) DestroyPhysicsWorld();
        PhysicMgr::SetInstance(nullptr);
        g_setup->set.release();
        SceneAnimationSet::ReleaseSharedTemplates();
        AnimationManager::destroy();
        delete g_setup;
    }
}

} // namespace

int main(int argc, char** argv) {
    return kzbench::runGameBenchmarks(argc, argv, makeSetup, tearDown, "the characters");
}
