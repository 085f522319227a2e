// Objects made from templates on two worker threads while the game thread moves other objects
// between the lists: the classes built so far create without touching a list or any other shared
// state, and the templates' kind bits are set atomically.
#include "Game/World/GameObjectManager.h"
#include "Game/World/LevelObjectData.h"
#include "Game/World/Path.h"
#include "IO/DataStream/BufferStream.h"
#include "IO/DataStream/DataStream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

template <class R>
std::vector<uint8_t> BytesOf(const R& record) {
    BufferStream buffer(BufferStream::kModeWritable, 0);
    DataStream stream(&buffer, 0);
    record.Write(stream);
    return std::vector<uint8_t>(buffer.GetData(), buffer.GetData() + buffer.GetLength());
}

} // namespace

TEST(ObjectLoadingStress, TemplatesMakeObjectsOnWorkersWhileTheListsChange) {
    GameObjectManager* manager = GameObjectManager::GetInstance();
    manager->ClearAll();
    manager->metaTypes.clear();
    // Kinds 0, 2 (no class), 16, 23 and 29, one with a model loaded per object.
    const int32_t kinds[] = {0, 2, 16, 23, 29};
    for (int32_t kind : kinds) {
        PathData r;
        r.kind = kind;
        r.name = "template_" + std::to_string(kind);
        r.rotation[0] = 2147483647;
        if (kind == 16) r.modelFile = "marker.bdae";
        std::vector<uint8_t> bytes = kind == 23 ? BytesOf(r) : BytesOf(static_cast<const LevelObjectData&>(r));
        manager->metaTypes.emplace_back();
        manager->metaTypes.back().SetTemplate(bytes.data(), int32_t(bytes.size()));
    }
    manager->IndexMetaTypes();

    std::vector<LevelObject*> moving;
    for (int i = 0; i < 16; ++i) {
        auto* o = new LevelObject(true);
        o->name = "moving_" + std::to_string(i);
        manager->AddToList(o, i % 3);
        moving.push_back(o);
    }

    std::atomic<bool> start{false};
    constexpr int kPerWorker = 300;
    std::vector<LevelObject*> made[2];
    std::vector<std::thread> workers;
    for (int w = 0; w < 2; ++w)
        workers.emplace_back([&, w] {
            while (!start.load()) std::this_thread::yield();
            for (int i = 0; i < kPerWorker; ++i) made[w].push_back(manager->CreateFromMetaType((i + w) % 5));
        });
    start = true;
    for (int round = 0; round < 2000; ++round) {
        LevelObject* o = moving[size_t(round) % moving.size()];
        o->MoveToList(round % 4);
    }
    for (auto& t : workers) t.join();

    for (auto& list : made)
        for (LevelObject* o : list) {
            ASSERT_NE(o, nullptr);
            EXPECT_EQ(o->list, nullptr) << "a template's object joins no list";
            delete o;
        }
    for (size_t i = 0; i < 5; ++i) EXPECT_TRUE(manager->metaTypes[i].HasKind(kinds[i])) << kinds[i];
    manager->ClearAll();
    manager->metaTypes.clear();
    manager->IndexMetaTypes();
}
