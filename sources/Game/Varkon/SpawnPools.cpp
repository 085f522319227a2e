// The spawn manager's pools and background spawns. A pooled model's first instances are made
// on a worker of the CPU task handler, one at a time, from the delayed queue; from then on its
// objects wait in its pool between uses while zones in range or the current wanted level want
// it, and go to the collection list (unloaded on the next update) once nothing does.
//
// Threads: everything here runs on the game thread except DelayedSpawnTask::run. The queue and
// the running task are touched only under the queue's mutex; the worker writes only its task's
// result, which the game thread reads after it has seen the task finished.
#include "Game/Varkon/SpawnPoint.h"

#include "Core/GameQueries.h"
#include "Core/PerformanceProfile.h"
#include "Game/AI/WantedLevelManager.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/World/World.h"
#include "kzf/console/Console.h"
#include "kzf/debugger/PerfCounters.h"
#include "kzf/debugger/Profiler.h"
#include "kzf/thread/SpinLock.h"
#include "quarra/task/CCpuTaskConsumer.h"
#include "quarra/task/CCpuTaskQueue.h"

#include <algorithm>

namespace {

GameObjectManager* Objects() { return GameObjectManager::GetInstance(); }

const MetaType* Meta(int32_t index) { return Objects()->GetMetaType(index); }

bool IsPolice(const MetaType* meta) { return meta && !meta->blips.empty() && meta->blips[0] >= 0; }

// The character bit of the kind mask is set once a character was made from the template; a
// template of the non-player character kind is one before that.
bool IsCharacter(const MetaType* meta) { return meta && (meta->HasKind(1) || meta->kind == 10); }

bool ListsLevel(const MetaType* meta, int32_t level) {
    return meta && std::find(meta->blips.begin(), meta->blips.end(), level) != meta->blips.end();
}

// Unload deletes what the loader made; anything else is deleted here.
void UnloadObject(LevelObject* object) {
    if (object->list) Objects()->RemoveFromList(object);
    const bool deletes = object->deleteOnUnload;
    object->Unload();
    if (!deletes) delete object;
}

} // namespace

// --- the background task -----------------------------------------------------------------------

DelayedSpawnTask::DelayedSpawnTask(const SpawnRequest& r, uint32_t consumerMask)
    : quarra::CCpuTask(consumerMask), request(r) {}

void DelayedSpawnTask::start() {
    if (getConsumerMask() != 0 && quarra::CCpuTaskQueue::getWorkerQueue().push(this)) return;
    run();
}

void DelayedSpawnTask::run() {
    // The object is made without joining a list or the scene: the game thread attaches it.
    LevelObject* object = GameObjectManager::GetInstance()->CreateFromMetaType(request.metatype);
    if (object) {
        object->loadSceneNode(nullptr);
        object->name.clear();
        object->flags |= SpawnMgr::kFlagMadeBySpawnMgr;
    }
    result = object;
    finish();
}

// --- pools -------------------------------------------------------------------------------------

bool SpawnMgr::IsPoolIndex(int32_t metatype) const {
    return metatype >= 0 && metatype < kPoolCount && size_t(metatype) < Objects()->metaTypes.size();
}

void SpawnMgr::Init() {
    for (int32_t level = 0; level < kWantedLevels; ++level) {
        pooledByWantedLevel[level].clear();
        policeByWantedLevel[level].clear();
    }
    const std::vector<MetaType>& table = Objects()->metaTypes;
    if (table.size() > size_t(kPoolCount))
        kzf::Println("[spawn] %d metatypes; those from %d on have no spawn pool", int(table.size()), int(kPoolCount));
    const int32_t count = int32_t(std::min(table.size(), size_t(kPoolCount)));
    for (int32_t i = 0; i < count; ++i) {
        const MetaType& meta = table[size_t(i)];
        SpawnPool& pool = pools[i];
        pool.metatype = i;
        pool.preloadCount = meta.preloadCount;
        // A point's or zone's metatype keeps the kind its list gave it when it was loaded.
        if (!pool.configured) pool.kind = meta.kind;
        pool.hasWantedLevels = !meta.blips.empty();
        std::vector<int32_t>* lists = meta.pooled ? pooledByWantedLevel
                                      : IsCharacter(&meta) ? policeByWantedLevel
                                                           : nullptr;
        if (!lists) continue;
        // Only levels 0 to 5 name a list (a leading -1 of a model that is no police one names none).
        for (int32_t level : meta.blips)
            if (level >= 0 && level < kWantedLevels && (lists[level].empty() || lists[level].back() != i))
                lists[level].push_back(i);
    }
    CreateDebugPage();
}

LevelObject* SpawnMgr::getSpawnObject(int32_t metatype) {
    if (!IsPoolIndex(metatype)) return nullptr;
    SpawnPool& pool = pools[metatype];
    GameObjectManager* objects = Objects();
    if (!pool.freeObjects.empty()) {
        LevelObject* object = pool.freeObjects.back();
        pool.freeObjects.pop_back();
        if (object) {
            objects->AddToList(object, object->listIndex < GameObjectManager::kListCount ? object->listIndex : 2);
            return object;
        }
    }
    const MetaType* meta = Meta(metatype);
    if (meta->pooled && pool.loadedCount == 0) return nullptr;
    if (meta->kind != 10) return nullptr;
    kzf::ProfileScope scope("getSpawnObject -> CreateGameObjectFromMetatype");
    LevelObject* object = objects->CreateFromMetaType(metatype);
    if (!object) return nullptr;
    object->loadSceneNode(reinterpret_cast<void*>(1));
    object->name.clear();
    object->flags |= kFlagMadeBySpawnMgr;
    if (meta->pooled) ++pool.loadedCount;
    objects->AddToList(object, object->listIndex < GameObjectManager::kListCount ? object->listIndex : 2);
    return object;
}

bool SpawnMgr::Held(const LevelObject* object) const {
    if (std::find(collectionList.begin(), collectionList.end(), object) != collectionList.end()) return true;
    if (!IsPoolIndex(object->metaTypeIndex)) return false;
    const std::vector<LevelObject*>& free = pools[object->metaTypeIndex].freeObjects;
    return std::find(free.begin(), free.end(), object) != free.end();
}

void SpawnMgr::ReleaseObject(LevelObject* object) {
    if (!object || !(object->flags & kFlagMadeBySpawnMgr)) return;
    // Held twice it would be handed out, or unloaded, twice.
    if (Held(object)) return;
    const int32_t m = object->metaTypeIndex;
    if (IsPoolIndex(m) && pools[m].demand >= 1) {
        object->PrepareForReuse();
        pools[m].freeObjects.push_back(object);
        ++returnedToPools;
        return;
    }
    object->OnDespawn();
    collectionList.push_back(object);
}

void SpawnMgr::TellPooledObjects(LevelObject* removed) {
    if (!removed) return;
    // By index: a told object may change the pools.
    for (SpawnPool& pool : pools)
        for (size_t i = 0; i < pool.freeObjects.size(); ++i)
            if (LevelObject* waiting = pool.freeObjects[i]; waiting && waiting != removed) waiting->OnObjectRemoved(removed);
}

void SpawnMgr::UpdateGarbageCollector() {
    kzf::ProfileScope scope("UpdateGarbageCollector");
    while (!collectionList.empty()) {
        LevelObject* object = collectionList.back();
        collectionList.pop_back();
        UnloadObject(object);
        ++unloadedObjects;
    }
}

void SpawnMgr::RaiseDemand(int32_t metatype, SpawnZone* zone) {
    if (!IsPoolIndex(metatype) || !Meta(metatype)->pooled) return;
    SpawnPool& pool = pools[metatype];
    if (pool.demand++ != 0) return;
    const int32_t requests = std::max(1, pool.preloadCount);
    kzf::LockGuard<kzf::Mutex> guard(queueMutex_);
    for (int32_t i = 0; i < requests; ++i) queue_.push_back(SpawnRequest{zone, metatype, true});
}

void SpawnMgr::LowerDemand(int32_t metatype) {
    if (!IsPoolIndex(metatype) || !Meta(metatype)->pooled) return;
    SpawnPool& pool = pools[metatype];
    if (pool.demand < 1) return;
    if (--pool.demand == 0) Trim(pool);
}

void SpawnMgr::Trim(SpawnPool& pool) {
    while (pool.freeObjects.size() > size_t(std::max(pool.preloadCount, 0))) {
        LevelObject* object = pool.freeObjects.back();
        pool.freeObjects.pop_back();
        if (!object) continue;
        object->flags |= kFlagTrimmed;
        Objects()->DestroyObject(object, false);
    }
    pool.loadedCount = 0;
}

void SpawnMgr::OnWantedLevelChanged(int32_t oldLevel, int32_t newLevel) {
    const int32_t count = int32_t(std::min(Objects()->metaTypes.size(), size_t(kPoolCount)));
    // The new level first, so that a model of both levels never falls to 0 on the way.
    for (int32_t i = 0; i < count; ++i) {
        const MetaType* meta = Meta(i);
        if (meta->pooled && ListsLevel(meta, newLevel)) RaiseDemand(i, nullptr);
    }
    for (int32_t i = 0; i < count; ++i) {
        const MetaType* meta = Meta(i);
        if (meta->pooled && ListsLevel(meta, oldLevel) && pools[i].demand >= 1) LowerDemand(i);
    }
}

void SpawnZone::notifyInRange() {
    SpawnMgr* mgr = SpawnMgr::GetInstance();
    if (!mgr->IsPoolIndex(metaTypeIndex)) return;
    for (int32_t m : mgr->pools[metaTypeIndex].metatypes) mgr->RaiseDemand(m, this);
}

void SpawnZone::notifyOutOfRange() {
    SpawnMgr* mgr = SpawnMgr::GetInstance();
    if (!mgr->IsPoolIndex(metaTypeIndex)) return;
    for (int32_t m : mgr->pools[metaTypeIndex].metatypes) mgr->LowerDemand(m);
}

// --- the delayed queue -------------------------------------------------------------------------

void SpawnMgr::CountDelayed(SpawnCounts& counts) {
    kzf::LockGuard<kzf::Mutex> guard(queueMutex_);
    for (const SpawnRequest& r : queue_) {
        if (!r.zone) continue;
        switch (r.zone->kind) {
        case kSpawnCivilian:
        case kSpawnCops:
            ++counts.civilians;
            if (r.police) ++counts.copCiv;
            break;
        case kSpawnVehicle:
            ++counts.vehicles;
            ++counts.civilians;
            if (r.police) ++counts.copVehicle;
            break;
        case kSpawnParkedVehicle:
            ++counts.parked;
            break;
        default:
            break;
        }
    }
}

size_t SpawnMgr::GetDelayedCount() {
    kzf::LockGuard<kzf::Mutex> guard(queueMutex_);
    return queue_.size();
}

bool SpawnMgr::IsDelayedTaskRunning() {
    kzf::LockGuard<kzf::Mutex> guard(queueMutex_);
    return task_ != nullptr;
}

void SpawnMgr::CheckDelayed() {
    kzf::ProfileScope scope("CheckDelayed");
    // Only the game thread changes the queue and the running task, so it may read them unlocked:
    // with neither there is nothing to finish or start, and no lock to take.
    const int32_t length = int32_t(queue_.size());
    if (length != publishedDelayed_) {
        SetDebugCounter("spawn.numDelayed", length);
        publishedDelayed_ = length;
    }
    if (length == 0 && !task_) {
        if (refillRequested) EndRefill();
        return;
    }
    bool ended = false;
    {
        kzf::LockGuard<kzf::Mutex> guard(queueMutex_);
        if (task_) {
            if (!task_->IsFinished()) return;
            FinishTask();
        }
        StartNext();
        ended = refillRequested && queue_.empty() && !task_;
    }
    // Outside the lock: the end despawns objects, which may reach the queue again.
    if (ended) EndRefill();
}

void SpawnMgr::FinishTask() {
    DelayedSpawnTask* task = task_;
    task_ = nullptr;
    // The finished flag is set inside the task's completion: its lock is released only after.
    task->wait(0);
    LevelObject* object = task->result;
    const SpawnRequest request = task->request;
    delete task;
    if (!queue_.empty()) queue_.pop_front();
    if (!object) {
        kzf::Println("[spawn] the background spawn of metatype %d made no object; request dropped",
                     int(request.metatype));
        return;
    }
    if (object->sceneNode)
        if (quarra::ISceneNode* root = World::GetInstance()->GetRootNode()) root->addChild(object->sceneNode.get());
    const MetaType* meta = Meta(request.metatype);
    if (meta && meta->pooled)
        if (Vehicle* vehicle = AsVehicle(object)) {
            vehicle->AttachShadow();
            // Until a spawn places it, it is in no list and nowhere in the world: shown, it would
            // stand at the world's origin, walked by the scene's passes every frame and drawn for
            // any camera near it. The vehicle's hide takes its shadow too; its spawn shows both.
            vehicle->HideNode();
        }
    if (meta && meta->kind == 10) kzf::Println("%s", "");
    if (IsPoolIndex(request.metatype) && pools[request.metatype].demand != 0) {
        pools[request.metatype].freeObjects.push_back(object);
        ++pools[request.metatype].loadedCount;
    } else {
        collectionList.push_back(object);
    }
}

void SpawnMgr::StartNext() {
    if (queue_.empty() || task_) return;
    if (!refillRequested && !(worldReady ? worldReady() : IsWorldReady())) return;
    // Police first: the first police request moves to the front.
    auto police = std::find_if(queue_.begin(), queue_.end(),
                               [](const SpawnRequest& r) { return IsPolice(Meta(r.metatype)); });
    if (police != queue_.begin() && police != queue_.end()) {
        const SpawnRequest r = *police;
        queue_.erase(police);
        queue_.push_front(r);
    }
    const SpawnRequest& front = queue_.front();
    const MetaType* meta = Meta(front.metatype);
    if (meta && meta->pooled && !IsPolice(meta)) {
        int32_t loaded = 0;
        for (const SpawnPool& pool : pools) loaded += pool.loadedCount > 0 ? 1 : 0;
        const PerformanceProfile* profile = GetPerformanceProfile();
        if (profile && loaded > profile->maxVehicleInstances) {
            queue_.pop_front();
            return;
        }
    }
    const uint32_t mask = taskConsumerMask < 0 ? quarra::getWorkerConsumerMask() : uint32_t(taskConsumerMask);
    task_ = new DelayedSpawnTask(front, mask);
    task_->start();
}

void SpawnMgr::ResetPools() {
    DelayedSpawnTask* task = nullptr;
    {
        kzf::LockGuard<kzf::Mutex> guard(queueMutex_);
        task = task_;
        task_ = nullptr;
        queue_.clear();
    }
    if (task) {
        task->wait(0);
        if (task->result) UnloadObject(task->result);
        delete task;
    }
    UpdateGarbageCollector();
    for (SpawnPool& pool : pools) {
        // Newest first.
        while (!pool.freeObjects.empty()) {
            LevelObject* object = pool.freeObjects.back();
            pool.freeObjects.pop_back();
            if (object) UnloadObject(object);
        }
        pool.demand = 0;
        pool.loadedCount = 0;
    }
    for (int32_t level = 0; level < kWantedLevels; ++level) {
        pooledByWantedLevel[level].clear();
        policeByWantedLevel[level].clear();
    }
    lastWantedLevel = -1;
    publishedDelayed_ = -1;
}
