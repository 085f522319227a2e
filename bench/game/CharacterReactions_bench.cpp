// Character reactions over 200 characters in object list 0, scattered over 4000 × 4000 units in
// four factions (a fifth of them police, which fight back):
//   - Threat: Character::onThreat from a gangster on a civilian; every bystander within reach
//     that is a friend of the victim's faction takes fright or turns on the gangster. Repeated
//     threats, as in a fight: the bystanders the first one enlisted are skipped as scared or
//     hostile, every other one goes through the faction and distance tests each time.
//   - Gunshot scare: the walk a weapon's shot makes over list 0 with GunshotScare's filter and
//     action (characters within 3000 units that do not fight back take fright); every shot does
//     the same work.
// Each against a hand-written loop over a flat array of the same characters (pointers to them, in
// list order) making the same distance and faction tests and the same marks through the
// characters' public operations; the pairs hold the list walks to 0.7 of those loops. For scale,
// each also runs on plain records copied out of the characters (position, faction, role and
// marks packed in 40 bytes), shown without a goal: no object walk comes near a packed array.
#include "Game/Varkon/Character.h"
#include "Game/Varkon/FactionsManager.h"
#include "Game/World/GameObjectManager.h"
#include "IO/DataStream/BufferStream.h"
#include "IO/DataStream/DataStream.h"
#include "kzf/memory/Memory.h"

#include "AppBenchMain.h"

#include "quarra/scene/CEmptySceneNode.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace {

using quarra::vector3d;

constexpr int kCharacters = 200;
constexpr int32_t kGangster = 3;

class BenchCharacter : public Character {
public:
    BenchCharacter() : Character(false) { sceneNode = new quarra::CEmptySceneNode(-1); }
    bool canTarget(LevelObject*) const override { return true; }
};

// The same characters as plain records.
struct Flat {
    float x, y, z;
    int32_t faction;
    bool fightsBack;
    bool seated;
    bool scared;
    bool hostile;
    void* target;
};

struct Data {
    Data() {
        FactionsManager* factions = FactionsManager::GetInstance();
        factions->SetDefaults();
        for (int32_t f = 0; f < FactionsManager::kFactionCount; ++f) factions->SetEnabled(f, true);
        factions->SetRelation(1, 2, 1);
        factions->SetRelation(2, 1, 1);
        factions->SetRelation(1, 4, 1);
        factions->SetRelation(4, 1, 1);
        GameObjectManager* manager = GameObjectManager::GetInstance();
        police = AddMetaType("police", {1});
        ped = AddMetaType("ped", {});
        std::mt19937 r(5);
        std::uniform_real_distribution<float> coordinate(-2000.0f, 2000.0f);
        for (int i = 0; i < kCharacters; ++i) {
            characters.push_back(std::make_unique<BenchCharacter>());
            BenchCharacter* c = characters.back().get();
            c->SetMetaType(i % 5 == 0 ? police : ped);
            c->m_faction = 1 + int32_t(r() % 4);
            c->SetPosition(vector3d(coordinate(r), coordinate(r), 0.0f));
            manager->AddToList(c, 0);
            const vector3d p = c->GetPosition();
            flat.push_back({p.X, p.Y, p.Z, c->m_faction, c->fightsBack(), false, false, false, nullptr});
        }
        victim = characters[1].get();
        victim->m_faction = 1;
        flat[1].faction = 1;
        flat[1].fightsBack = victim->fightsBack();
        gangster = std::make_unique<BenchCharacter>();
        gangster->SetMetaType(ped);
        gangster->m_faction = kGangster;
        shooter = characters[2].get();
    }
    ~Data() {
        GameObjectManager::GetInstance()->ClearAll();
        characters.clear();
    }
    static int32_t AddMetaType(const char* name, std::vector<int32_t> blips) {
        GameObjectManager* manager = GameObjectManager::GetInstance();
        LevelObjectData record;
        record.name = name;
        record.blips = std::move(blips);
        BufferStream buffer(BufferStream::kModeWritable, 0);
        DataStream stream(&buffer, 0);
        record.Write(stream);
        manager->metaTypes.emplace_back();
        manager->metaTypes.back().SetTemplate(buffer.GetData(), int32_t(buffer.GetLength()));
        manager->IndexMetaTypes();
        return int32_t(manager->metaTypes.size() - 1);
    }
    void Clear() {
        for (auto& c : characters) {
            c->m_isScared = false;
            c->m_targetIsEnemy = false;
            c->m_target = nullptr;
        }
    }
    void ClearFlat() {
        for (Flat& f : flat) {
            f.scared = false;
            f.hostile = false;
            f.target = nullptr;
        }
    }
    int Marked() const {
        int n = 0;
        for (auto& c : characters) n += c->m_isScared + c->m_targetIsEnemy;
        return n;
    }
    int MarkedFlat() const {
        int n = 0;
        for (const Flat& f : flat) n += f.scared + f.hostile;
        return n;
    }

    int32_t police = -1, ped = -1;
    std::vector<std::unique_ptr<BenchCharacter>> characters;
    std::vector<Flat> flat;
    BenchCharacter* victim = nullptr;
    BenchCharacter* shooter = nullptr;
    std::unique_ptr<BenchCharacter> gangster;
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

void BM_OnThreat(benchmark::State& state) {
    Data& d = D();
    const int32_t before = MemGetStats().numAllocs;
    d.Clear();
    for (auto _ : state) {
        d.victim->onThreat(d.gangster.get());
        benchmark::DoNotOptimize(d.victim->m_target);
    }
    state.counters["allocations"] =
        benchmark::Counter(double(MemGetStats().numAllocs - before), benchmark::Counter::kAvgIterations);
    state.counters["marked"] = d.Marked();
    state.SetItemsProcessed(int64_t(state.iterations()) * kCharacters);
}

void BM_RecordThreat(benchmark::State& state) {
    Data& d = D();
    const FactionsManager* factions = FactionsManager::GetInstance();
    Flat* const all = d.flat.data();
    Flat& victim = all[1];
    void* source = d.gangster.get();
    d.ClearFlat();
    for (auto _ : state) {
        if (!factions->IsFriendly(victim.faction, kGangster)) {
            if (!victim.target) victim.target = source;
            for (int i = 0; i < kCharacters; ++i) {
                Flat& c = all[i];
                if (&c == &victim || c.hostile || c.scared) continue;
                if (!factions->IsEnabled(c.faction) || !factions->IsFriendly(c.faction, victim.faction)) continue;
                const float dx = c.x - victim.x, dy = c.y - victim.y, dz = c.z - victim.z;
                if (dx * dx + dy * dy + dz * dz > (c.seated ? 4000000.0f : 1000000.0f)) continue;
                if (c.fightsBack) {
                    c.hostile = !factions->IsFriendly(c.faction, kGangster);
                    c.target = source;
                } else {
                    c.scared = true;
                }
            }
        }
        benchmark::DoNotOptimize(victim.target);
    }
    state.counters["marked"] = d.MarkedFlat() - (all[1].scared + all[1].hostile);
    state.SetItemsProcessed(int64_t(state.iterations()) * kCharacters);
}

void BM_FlatThreat(benchmark::State& state) {
    Data& d = D();
    const FactionsManager* factions = FactionsManager::GetInstance();
    std::vector<Character*> all;
    for (auto& c : d.characters) all.push_back(c.get());
    Character* victim = d.victim;
    Character* source = d.gangster.get();
    d.Clear();
    for (auto _ : state) {
        if (!factions->IsFriendly(victim->m_faction, source->m_faction)) {
            if (!victim->m_target) victim->m_target = source;
            const vector3d at = victim->GetPosition();
            for (Character* c : all) {
                if (c == victim || c->m_targetIsEnemy || c->m_isScared) continue;
                if (!factions->IsEnabled(c->m_faction) || !factions->IsFriendly(c->m_faction, victim->m_faction))
                    continue;
                const bool seated = c->m_currentVehicle && (c->m_stateFlags & Character::kStateSeated);
                if ((c->GetPosition() - at).getLengthSQ() > (seated ? 4000000.0f : 1000000.0f)) continue;
                if (c->fightsBack()) {
                    c->m_targetIsEnemy = !factions->IsFriendly(c->m_faction, source->m_faction);
                    c->m_target = source;
                } else {
                    c->m_isScared = true;
                }
            }
        }
        benchmark::DoNotOptimize(victim->m_target);
    }
    state.counters["marked"] = d.Marked();
    state.SetItemsProcessed(int64_t(state.iterations()) * kCharacters);
}

void BM_GunshotScare(benchmark::State& state) {
    Data& d = D();
    Character* shooter = d.shooter;
    d.Clear();
    const int32_t before = MemGetStats().numAllocs;
    for (auto _ : state) {
        // What Weapon::gunshot does for each shot taken.
        const GunshotScare scare(shooter);
        GameObjectManager::GetInstance()->ForEachInList(
            0, [&scare](LevelObject* object, int32_t&) { return scare.filter(object); },
            [](LevelObject* object, int32_t) { GunshotScare::action(object); });
    }
    state.counters["allocations"] =
        benchmark::Counter(double(MemGetStats().numAllocs - before), benchmark::Counter::kAvgIterations);
    state.counters["marked"] = d.Marked();
    state.SetItemsProcessed(int64_t(state.iterations()) * kCharacters);
}

void BM_RecordGunshotScare(benchmark::State& state) {
    Data& d = D();
    Flat* const all = d.flat.data();
    const Flat& shooter = all[2];
    d.ClearFlat();
    for (auto _ : state) {
        for (int i = 0; i < kCharacters; ++i) {
            Flat& c = all[i];
            if (&c == &shooter) continue;
            const float dx = c.x - shooter.x, dy = c.y - shooter.y, dz = c.z - shooter.z;
            if (dx * dx + dy * dy + dz * dz > 9000000.0f) continue;
            if (!c.fightsBack) c.scared = true;
        }
        benchmark::ClobberMemory();
    }
    state.counters["marked"] = d.MarkedFlat();
    state.SetItemsProcessed(int64_t(state.iterations()) * kCharacters);
}

void BM_FlatGunshotScare(benchmark::State& state) {
    Data& d = D();
    std::vector<Character*> all;
    for (auto& c : d.characters) all.push_back(c.get());
    const Character* shooter = d.shooter;
    d.Clear();
    for (auto _ : state) {
        const vector3d at = shooter->GetPosition();
        for (Character* c : all) {
            if (c == shooter || (c->GetPosition() - at).getLengthSQ() > 9000000.0f) continue;
            if (!c->fightsBack()) c->m_isScared = true;
        }
        benchmark::ClobberMemory();
    }
    state.counters["marked"] = d.Marked();
    state.SetItemsProcessed(int64_t(state.iterations()) * kCharacters);
}

// bench-pair: BM_OnThreat vs BM_FlatThreat >= 0.7
// bench-pair: BM_GunshotScare vs BM_FlatGunshotScare >= 0.7
// bench-pair: BM_OnThreat vs BM_RecordThreat
// bench-pair: BM_GunshotScare vs BM_RecordGunshotScare
BENCHMARK(BM_OnThreat);
BENCHMARK(BM_FlatThreat);
BENCHMARK(BM_RecordThreat);
BENCHMARK(BM_GunshotScare);
BENCHMARK(BM_FlatGunshotScare);
BENCHMARK(BM_RecordGunshotScare);

} // namespace

int main(int argc, char** argv) {
    return kzbench::runAppBenchmarks(argc, argv, false, &TearDown, &MemInitStats);
}
