// The default story's object commands, compiled from tools/default_story.txt by the script
// compiler: the mission spawns its target at its place under the name its wait
// then looks for, and the random encounter spawns one of its pedestrians at its place and lets it
// go at its end; the mission's second checkpoint is reached and its target dealt with under the
// countdown.
#include "Game/Scripts/ObjectCommands.h"

#include "Core/StandInCalls.h"
#include "Game/HUD/GPS.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/Scripts/Script.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Scripts/StoryCheckpointCommands.h"
#include "Game/Scripts/StoryTargetCommands.h"
#include "Game/Story/StoryManager.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Varkon/Player.h"
#include "Game/World/Checkpoint.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/LevelObject.h"
#include "IO/FileSystem/FileSystemBase.h"

#include "ScriptCompiler.h"
#include "../World/LevelObjectKit.h"
#include "../../DeviceApplication.h"

#include "quarra/scene/CEmptySceneNode.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class DefaultStoryObjects : public leveltest::LevelObjects {
protected:
    DefaultStoryObjects() { Reset(); }
    ~DefaultStoryObjects() override {
        Reset();
        manager->ClearAll();
    }
    static void Reset() {
        ScriptManager::GetInstance()->Clear();
        Player::GetInstance()->Reset();
        TakeStandInCalls();
    }
    void LoadStory() {
        const std::vector<uint8_t> text = kztest::readFile(kztest::sourceDir() + "/tools/default_story.txt");
        scriptc::CompiledFiles files;
        std::string error;
        ASSERT_TRUE(scriptc::Compile(std::string(text.begin(), text.end()), "default_story.txt", files, &error)) << error;
        ASSERT_TRUE(scriptc::WriteFiles(files, app_.data(), &error)) << error;
        ScriptManager::GetInstance()->LoadScriptNames();
        ScriptManager::GetInstance()->LoadAllScripts();
    }
    LevelObject* Put(const std::string& name, const quarra::vector3d& at, int32_t list) {
        auto* o = new LevelObject(true);
        o->name = name;
        o->sceneNode = new quarra::CEmptySceneNode(-1);
        o->SetPosition(at);
        if (list == 0) o->flags |= LevelObject::kFlagActive;
        manager->AddToList(o, list);
        return o;
    }
    static Script* Story(const char* name) { return ScriptManager::GetInstance()->GetScriptByName(name, kStoryScript); }

    gametest::DeviceApplication app_;
    DataFileSystem fileSystem_;
};

TEST_F(DefaultStoryObjects, TheMissionSpawnsItsTargetAndTheEncounterSpawnsAndReleases) {
    LoadStory();
    // Stand-ins for the city's pedestrian templates at their metatype numbers (placed
    // transformations, which keep their place without a model), and the places the story names.
    manager->metaTypes.resize(642);
    for (int32_t index : {640, 641}) {
        const std::vector<uint8_t> bytes = leveltest::BytesOf(leveltest::Common("Pedestrian_" + std::to_string(index), 16));
        manager->metaTypes[size_t(index)].SetTemplate(bytes.data(), int32_t(bytes.size()));
    }
    manager->IndexMetaTypes();
    Put("Spot_Mission1_Target", {1000, 2000, 0}, 0);
    Put("city_in_checkpoint_1", {3000, 4000, 0}, 0);
    LevelObject* item = Put("city_in_item_0", {0, 0, 0}, 2);

    // The mission's target: spawned at its place under the alias its kill wait names.
    Script* mission = Story("Mission1");
    ASSERT_NE(mission, nullptr);
    int32_t spawnAt = -1, waitAt = -1;
    for (int32_t i = 0; i < mission->GetCount(); ++i) {
        const int32_t id = mission->GetCommandAt(i)->GetId();
        if (id == ObjectSpawnFromList::kId && spawnAt < 0) spawnAt = i;
        if (id == StoryWaitKilledParams::kId) waitAt = i;
    }
    ASSERT_GE(spawnAt, 0);
    ASSERT_GE(waitAt, 0);
    mission->GetCommandAt(spawnAt)->Start();
    const auto* wait = dynamic_cast<const StoryWaitKilledParams*>(mission->GetCommandAt(waitAt));
    ASSERT_NE(wait, nullptr);
    LevelObject* target = ScriptManager::GetInstance()->FindObjectByName(wait->target1.c_str());
    ASSERT_NE(target, nullptr);
    EXPECT_TRUE(target->metaTypeIndex == 640 || target->metaTypeIndex == 641);
    EXPECT_TRUE(target->IsActive());
    EXPECT_EQ(target->GetPosition(), quarra::vector3d(1000, 2000, 0));
    EXPECT_EQ(target->ownerScript, mission);
    EXPECT_FALSE(item->IsActive()) << "the revealed pickup stays where it was";

    // The encounter: one pedestrian at the first checkpoint, let go when the script ends.
    Script* encounter = Story("Encounter1");
    ASSERT_NE(encounter, nullptr);
    encounter->Start();
    encounter->Update(16);
    LevelObject* stranger = ScriptManager::GetInstance()->FindObjectByName("Encounter1_Stranger");
    ASSERT_NE(stranger, nullptr);
    EXPECT_TRUE(stranger->metaTypeIndex == 640 || stranger->metaTypeIndex == 641);
    EXPECT_EQ(stranger->GetPosition(), quarra::vector3d(3000, 4000, 0));
    EXPECT_TRUE(stranger->IsActive());
    for (int frame = 0; frame < 400 && encounter->state != kScriptIdle; ++frame) encounter->Update(16);
    EXPECT_EQ(encounter->state, kScriptIdle);
    EXPECT_TRUE(stranger->released);
}

TEST_F(DefaultStoryObjects, TheMissionsCheckpointAndItsTargetAreReachedAndKilled) {
    LoadStory();
    // Metatypes of the kinds the places are: a checkpoint, a character.
    manager->metaTypes.reserve(4);
    const int32_t gates = AddMetaType("gate", 11);
    const int32_t people = AddMetaType("ped", 10);
    manager->metaTypes[size_t(people)].kindMask |= GameObjectManager::kCharacterBit;
    manager->markerSlots = {0, 0, 0};
    manager->markerIcons = {1, 2, 3};
    auto place = [&](LevelObject* o, const std::string& name, const quarra::vector3d& at, int32_t type, int32_t list) {
        o->name = name;
        o->sceneNode = new quarra::CEmptySceneNode(-1);
        o->SetMetaType(type);
        o->SetPosition(at);
        if (list == 0) o->flags |= LevelObject::kFlagActive;
        manager->AddToList(o, list);
    };
    auto* checkpoint = new Checkpoint(false);
    place(checkpoint, "city_in_checkpoint_0", {1000, 2000, 0}, gates, 0);
    // The target the mission spawned before the wait, under its alias.
    auto* target = new Character(false);
    place(target, "Mission1_Target", {1000, 2000, 0}, people, 0);
    auto* hero = new Character(false);
    place(hero, "hero", {5000, 5000, 0}, people, 0);
    SetPlayerObject(hero);

    // The mission script stands at its wait for the second checkpoint.
    Script* mission = Story("Mission1");
    ASSERT_NE(mission, nullptr);
    int32_t checkpointAt = -1, killedAt = -1;
    for (int32_t i = 0; i < mission->GetCount(); ++i) {
        ScriptCommand* c = mission->GetCommandAt(i);
        if (auto* wait = dynamic_cast<StoryWaitCheckpoint*>(c); wait && wait->checkpoint.text == "city_in_checkpoint_0")
            checkpointAt = i;
        if (dynamic_cast<StoryWaitKilled*>(c)) killedAt = i;
    }
    ASSERT_GE(checkpointAt, 0);
    ASSERT_GT(killedAt, checkpointAt);
    mission->current = checkpointAt - 1;
    mission->Start();
    mission->StartNextCommand();
    EXPECT_EQ(GPS::GetInstance()->GetDestinations().size(), 1u) << "the route leads there";
    for (int frame = 0; frame < 3; ++frame) mission->Update(16);
    EXPECT_EQ(mission->current, checkpointAt);
    EXPECT_TRUE(NativeMenuMgr::GetInstance()->HasMapPoint(checkpoint));
    const int32_t steps = ScriptManager::GetInstance()->GetVariable(1);

    // On the checkpoint: reached; the target is dealt with under the countdown.
    hero->SetPosition({1100, 2100, 0});
    mission->Update(16);
    EXPECT_EQ(mission->current, killedAt);
    EXPECT_EQ(ScriptManager::GetInstance()->GetVariable(1), steps + 1);
    EXPECT_FALSE(NativeMenuMgr::GetInstance()->HasMapPoint(checkpoint));
    EXPECT_TRUE(GPS::GetInstance()->GetDestinations().empty());
    EXPECT_EQ(StoryManager::GetInstance()->GetMission()->GetConditionCount(), 1) << "the countdown";
    EXPECT_TRUE(NativeMenuMgr::GetInstance()->HasMapPoint(target)) << "marked";
    for (int frame = 0; frame < 3; ++frame) mission->Update(16);
    EXPECT_EQ(mission->current, killedAt);

    // Killed: the next step.
    target->m_stateFlags |= Character::kStateDead;
    mission->Update(16);
    EXPECT_EQ(mission->finishCount, 1) << "on through the mission's end";
    EXPECT_EQ(ScriptManager::GetInstance()->GetVariable(1), steps + 2);
    EXPECT_FALSE(NativeMenuMgr::GetInstance()->HasMapPoint(target));

    SetPlayerObject(nullptr);
    mission->Stop();
    StoryManager::GetInstance()->Reset();
    GPS::GetInstance()->ClearDestinations();
    NativeMenuMgr::GetInstance()->mapPoints.clear();
    for (LevelObject* o : {static_cast<LevelObject*>(checkpoint), static_cast<LevelObject*>(target),
                           static_cast<LevelObject*>(hero)}) {
        if (o->list) manager->RemoveFromList(o);
        delete o;
    }
    manager->markerSlots.clear();
    manager->markerIcons.clear();
}

} // namespace
