// The default story's object commands, compiled from tools/default_story.txt by the script
// compiler: the mission spawns its target at its place under the name its wait
// then looks for, and the random encounter spawns one of its pedestrians at its place and lets it
// go at its end.
#include "Game/Scripts/ObjectCommands.h"

#include "Core/StandInCalls.h"
#include "Game/Scripts/Script.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Varkon/Player.h"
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
    Put("city_in_checkpoint_0", {1000, 2000, 0}, 0);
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

} // namespace
