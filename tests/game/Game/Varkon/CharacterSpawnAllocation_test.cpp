// Spawning a character whose model comes from the character pool allocates nothing once the
// pools and the inventories are warm: the scene node, the activation and the spawn only hand
// out what was made before.
#include "Game/Render/SceneNodeManager.h"
#include "Game/Varkon/Character.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/World.h"

#include "kzf/memory/Memory.h"

#include "CharacterPoolKit.h"

namespace {

using poolkit::Pool;

TEST_F(Pool, SpawningAPooledCharacterAllocatesNothingOnceWarm) {
    buildCharacterPool();
    GameObjectManager* manager = GameObjectManager::GetInstance();
    manager->ClearAll();
    manager->metaTypes.clear();
    manager->metaTypes.emplace_back();
    SceneNodeManager* nodes = SceneNodeManager::GetInstance();
    nodes->Reset();
    manager->metaTypes[0].poolSlot = nodes->RegisterFile("./char_cop.bdae", 2, nullptr);
    if (!World::GetInstance()->GetRootNode()) World::GetInstance()->ReleaseDeviceObjects();

    // The metatype does not carry the character mark: the scheduler of non-player characters,
    // which lists marked characters as they come and go, records its calls until it is built.
    Character c(false);
    c.name = "char_cop";
    c.SetMetaType(0);
    auto spawn = [&] {
        c.CreateSceneNode(0, nullptr, 1);
        c.Activate();
        c.onspawn();
    };
    auto despawn = [&] {
        c.OnDespawn();
        c.Deactivate();
        c.ReleaseEffectNodes();
    };
    // Twice round to warm the pool's instance, the lists and the inventory. The model's slot
    // hands out the instance's root itself, and the despawn gives it back whole: every spawn
    // shows the same instance, which is free again in between.
    quarra::ISceneNode* instance = nullptr;
    for (int round = 0; round < 2; ++round) {
        spawn();
        ASSERT_NE(c.sceneNode, nullptr);
        if (!instance) instance = c.sceneNode.get();
        EXPECT_EQ(c.sceneNode.get(), instance) << round;
        EXPECT_EQ(getAnimationKind(instance), 0);
        despawn();
        EXPECT_EQ(getAnimationKind(instance), -1) << "back in the pool";
        EXPECT_EQ(instance->getParent(), nullptr);
    }
    const int32_t before = MemGetStats().numAllocs;
    spawn();
    const int32_t after = MemGetStats().numAllocs;
    EXPECT_EQ(c.sceneNode.get(), instance);
    EXPECT_NE(c.m_weapons, nullptr);
    EXPECT_EQ(after - before, 0);
    despawn();
    manager->RemoveFromList(&c);
    manager->metaTypes.clear();
    nodes->Reset();
}

} // namespace
