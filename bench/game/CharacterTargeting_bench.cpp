// Target choice and shared sightings over characters in object list 0, scattered over
// 4000 × 4000 units:
//   - Best target: Character::findBestTarget of a gang member among 50 and among 200 characters
//     of a hostile faction (every one a candidate): the collection along the list with the
//     target tests, then the choice by the three measures and the threat score.
//   - Sighting share: what canSee asks first for each of 200 characters about one object, as
//     the wanted level's witness search asks it (one SightingShare scope round the 200
//     questions): whether an alerted friend within 1000 units targets it (the ray test that
//     follows in canSee is left out on both sides).
// Each against a hand-written loop over a flat array of the same characters (pointers, in list
// order) computing the same measures through the characters' public operations; the pairs hold
// the game's code to 0.7 of those loops.
#include "Game/Varkon/Character.h"
#include "Game/Varkon/FactionsManager.h"
#include "Game/Varkon/SightingShare.h"
#include "Game/World/GameObjectManager.h"
#include "kzf/memory/Memory.h"

#include "AppBenchMain.h"

#include "quarra/scene/CEmptySceneNode.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

using quarra::vector3d;

constexpr int kCharacters = 200;
constexpr int32_t kGang = 3;
constexpr int32_t kRivals = 4;
constexpr float kShareRange = 1000.0f;

class BenchCharacter : public Character {
public:
    BenchCharacter() : Character(false) {
        sceneNode = new quarra::CEmptySceneNode(-1);
        flags |= kObjectTargetable;
    }
};

struct Data {
    Data() {
        FactionsManager* factions = FactionsManager::GetInstance();
        factions->SetDefaults();
        for (int32_t f = 0; f < FactionsManager::kFactionCount; ++f) factions->SetEnabled(f, true);
        factions->SetRelation(kGang, kRivals, -1);
        factions->SetRelation(kRivals, kGang, -1);
        std::mt19937 r(129);
        std::uniform_real_distribution<float> coordinate(-2000.0f, 2000.0f);
        shooter = std::make_unique<BenchCharacter>();
        shooter->m_faction = kGang;
        shooter->SetPosition(vector3d(0.0f, 0.0f, 0.0f));
        for (int i = 0; i < kCharacters; ++i) {
            characters.push_back(std::make_unique<BenchCharacter>());
            BenchCharacter* c = characters.back().get();
            c->m_faction = kRivals;
            c->SetPosition(vector3d(coordinate(r), coordinate(r), 0.0f));
            // A third of them alerted and after the same object (the sightings to share).
            if (i % 3 == 0) {
                c->m_isAlerted = true;
                c->m_target = shooter.get();
            }
        }
    }
    ~Data() {
        GameObjectManager::GetInstance()->ClearAll();
        characters.clear();
    }
    // The first n characters, and only they, in list 0.
    void Enlist(int n) {
        GameObjectManager* manager = GameObjectManager::GetInstance();
        for (auto& c : characters)
            if (c->list) manager->RemoveFromList(c.get());
        for (int i = 0; i < n; ++i) manager->AddToList(characters[size_t(i)].get(), 0);
    }
    std::vector<Character*> Flat(int n) const {
        std::vector<Character*> out;
        for (int i = 0; i < n; ++i) out.push_back(characters[size_t(i)].get());
        return out;
    }

    std::vector<std::unique_ptr<BenchCharacter>> characters;
    std::unique_ptr<BenchCharacter> shooter;
};

std::unique_ptr<Data> g_data;

Data& D() {
    if (!g_data) g_data = std::make_unique<Data>();
    return *g_data;
}

// The characters leave the lists while the platform still stands.
void TearDown() {
    g_data.reset();
}

void BM_FindBestTarget(benchmark::State& state) {
    Data& d = D();
    const int n = int(state.range(0));
    d.Enlist(n);
    Character* shooter = d.shooter.get();
    shooter->findBestTarget();
    const int32_t before = MemGetStats().numAllocs;
    LevelObject* chosen = nullptr;
    for (auto _ : state) {
        chosen = shooter->findBestTarget();
        benchmark::DoNotOptimize(chosen);
    }
    state.counters["allocations"] =
        benchmark::Counter(double(MemGetStats().numAllocs - before), benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
    for (int i = 0; i < n; ++i)
        if (d.characters[size_t(i)].get() == chosen) state.counters["chosen"] = i;
}

// The same search over a flat array: the eye and aim of a character that is not the player, the
// same acceptance (targetable and the character's target test), the same three measures and
// the same choice.
void BM_FlatBestTarget(benchmark::State& state) {
    Data& d = D();
    const int n = int(state.range(0));
    d.Enlist(n);
    const std::vector<Character*> all = d.Flat(n);
    const Character* shooter = d.shooter.get();
    struct Measured {
        Character* c;
        float distanceSq, eyeDistanceSq, angle;
    };
    std::vector<Measured> measured;
    measured.reserve(size_t(n));
    Character* chosen = nullptr;
    for (auto _ : state) {
        measured.clear();
        const vector3d eye = shooter->GetPosition();
        const vector3d aim = shooter->GetNegYAxis();
        const vector3d at = shooter->GetPosition();
        for (Character* c : all) {
            if (!c->isTargetable() || !shooter->canTarget(c)) continue;
            const vector3d p = c->GetPosition();
            const vector3d toward = p - eye;
            const float eyeSq = toward.getLengthSQ();
            float cosine = 1.0f;
            if (eyeSq > 0.0f) cosine = std::max(-1.0f, aim.dotProduct(toward) / std::sqrt(eyeSq));
            measured.push_back({c, (p - at).getLengthSQ(), eyeSq, 1.0f - cosine});
        }
        float best[3] = {0.0f, 0.0f, 0.0f};
        for (const Measured& m : measured) {
            const float v[3] = {m.distanceSq, m.eyeDistanceSq, m.angle};
            for (int i = 0; i < 3; ++i)
                if (v[i] != 0.0f && (best[i] == 0.0f || v[i] < best[i])) best[i] = v[i];
        }
        auto ratio = [](float b, float mine) { return mine > 0.0f ? b / mine : 0.0f; };
        chosen = nullptr;
        float top = 0.0f;
        for (const Measured& m : measured) {
            const float score = ratio(best[0], m.distanceSq) * shooter->m_targetFactors[0] +
                                ratio(best[1], m.eyeDistanceSq) * shooter->m_targetFactors[1] +
                                ratio(best[2], m.angle) * shooter->m_targetFactors[2] +
                                shooter->getTargetScore(m.c) * shooter->m_targetFactors[3];
            if (!chosen || score > top) {
                chosen = m.c;
                top = score;
            }
        }
        benchmark::DoNotOptimize(chosen);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
    for (int i = 0; i < n; ++i)
        if (all[size_t(i)] == chosen) state.counters["chosen"] = i;
}

void BM_ShareSightings(benchmark::State& state) {
    Data& d = D();
    d.Enlist(kCharacters);
    LevelObject* object = d.shooter.get();
    const int32_t before = MemGetStats().numAllocs;
    int shared = 0;
    for (auto _ : state) {
        shared = 0;
        const SightingShare::Scope scope;
        for (auto& c : d.characters) shared += c->shareSighting(object);
        benchmark::DoNotOptimize(shared);
    }
    state.counters["allocations"] =
        benchmark::Counter(double(MemGetStats().numAllocs - before), benchmark::Counter::kAvgIterations);
    state.counters["shared"] = shared;
    state.SetItemsProcessed(int64_t(state.iterations()) * kCharacters);
}

// The same questions over a flat array: for each asker whose faction shares sightings, the
// first other character that is alerted, targets the object, is friendly and stands within
// reach; the asker then looks at the object.
void BM_FlatShareSightings(benchmark::State& state) {
    Data& d = D();
    d.Enlist(kCharacters);
    const std::vector<Character*> all = d.Flat(kCharacters);
    const FactionsManager* factions = FactionsManager::GetInstance();
    LevelObject* object = d.shooter.get();
    int shared = 0;
    for (auto _ : state) {
        shared = 0;
        for (Character* asker : all) {
            if (!factions->IsEnabled(asker->m_faction)) continue;
            const vector3d me = asker->GetPosition();
            const float range = asker->isSeated() ? 2.0f * kShareRange : kShareRange;
            for (Character* c : all) {
                if (c == asker || c->m_target != object || !c->m_isAlerted ||
                    !factions->IsFriendly(c->m_faction, asker->m_faction))
                    continue;
                if ((c->GetPosition() - me).getLengthSQ() > range * range) continue;
                asker->m_lookPoint = object->GetPosition();
                asker->setOwnLookPoint(true);
                ++shared;
                break;
            }
        }
        benchmark::DoNotOptimize(shared);
    }
    state.counters["shared"] = shared;
    state.SetItemsProcessed(int64_t(state.iterations()) * kCharacters);
}

// bench-pair: BM_FindBestTarget/50 vs BM_FlatBestTarget/50 >= 0.7
// bench-pair: BM_FindBestTarget/200 vs BM_FlatBestTarget/200 >= 0.7
// bench-pair: BM_ShareSightings vs BM_FlatShareSightings >= 0.7
BENCHMARK(BM_FindBestTarget)->Arg(50)->Arg(200);
BENCHMARK(BM_FlatBestTarget)->Arg(50)->Arg(200);
BENCHMARK(BM_ShareSightings);
BENCHMARK(BM_FlatShareSightings);

} // namespace

int main(int argc, char** argv) {
    return kzbench::runAppBenchmarks(argc, argv, false, &TearDown, &MemInitStats);
}
