/*
 * Drives the real script manager singleton with scripts that a test passes as text. Fixture swaps
 * one entry in the manager's table of command creators, resets the shared singletons and puts in
 * its own player object; Load then compiles the text, writes the files into the test's data folder
 * and has the manager read them back. A test moves scripts or cinematic states on and reads the
 * recorded calls with Calls. The singletons outlive a test, so the destructor undoes the table
 * entry and the player pointer.
 */
#pragma once
// What the cinematic tests share: a script manager over scripts compiled in the test, the player
// object, and every stand-in's record and value back to its start around each test.
#include "Core/StandInCalls.h"
#include "Game/AI/WantedLevelManager.h"
#include "Game/Camera/CameraManager.h"
#include "Game/ControlHandlers/ControlManager.h"
#include "Game/HUD/HudManager.h"
#include "Game/Menus/MissionMenus.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/Scripts/CinematicServices.h"
#include "Game/Scripts/Mission.h"
#include "Game/Scripts/Script.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/States/GS3DStuff.h"
#include "Game/Story/StoryManager.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/PlayerMissionEnd.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Varkon/SpawnPoint.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/LevelObject.h"
#include "IO/FileSystem/FileSystemBase.h"
#include "StateMachine/StateMachine.h"

#include "ScriptCompiler.h"
#include "../../DeviceApplication.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace cinetest {

inline ScriptManager* m() {
    return ScriptManager::GetInstance();
}

inline void ResetAll() {
    m()->Clear();
    StoryManager::GetInstance()->Reset();
    StateMachine::GetInstance()->Clear();
    Player::GetInstance()->Reset();
    GetPlayerMissionState() = PlayerMissionState();
    GetPlayerState() = PlayerState();
    CHudManager::GetInstance()->Reset();
    CameraManager::GetInstance()->Reset();
    CControlManager::GetInstance()->Reset();
    // The controls at rest on foot, as between the game's transitions.
    CControlManager::GetInstance()->SetResting(CControlManager::kOnFoot);
    NativeMenuMgr::GetInstance()->inGameTextLayout = false;
    WantedLevelManager::GetInstance()->Reset();
    SpawnMgr::GetInstance()->spawnSuspended = false;
    SetCinematicOverlay(false);
    ResetStreamingTransition();
    cine::Reset();
    // Has to stay last: the resets above may record calls themselves, and taking the record here
    // throws those away.
    TakeStandInCalls();
}

// The calls recorded since the last take that start with one of the prefixes.
inline std::vector<std::string> Calls(const std::vector<std::string>& prefixes) {
    std::vector<std::string> out;
    for (const std::string& call : TakeStandInCalls())
        for (const std::string& p : prefixes)
            if (call.compare(0, p.size(), p) == 0) {
                out.push_back(call);
                break;
            }
    return out;
}

inline bool Has(const std::vector<std::string>& calls, const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// StoryWait in these scripts holds its script until done is set.
class Hold : public ScriptCommandOf<StoryWaitParams> {
public:
    explicit Hold(Script* owner) : ScriptCommandOf(owner) {}
    // The elapsed time and the script's duration are ignored, so even duration=0 holds.
    int32_t Update(int32_t) override { return done ? 1 : 0; }
    bool done = false;
};

inline ScriptCommand* CreateHold(Script* owner) {
    return new Hold(owner);
}

class Fixture : public ::testing::Test {
protected:
    Fixture() {
        // The table must be saved before the next line changes it, or the destructor would put
        // CreateHold back.
        std::memcpy(saved_, m()->creators, sizeof saved_);
        m()->creators[StoryWaitParams::kId] = &CreateHold;
        ResetAll();
        player_.name = "Hero";
        SetPlayerObject(&player_);
    }
    ~Fixture() override {
        ResetAll();
        // player_ dies with the fixture, so the global pointer to it must go first.
        SetPlayerObject(nullptr);
        std::memcpy(m()->creators, saved_, sizeof saved_);
    }

    // A failed ASSERT leaves only this function, not its caller. Names are loaded before the
    // scripts, and the mission records come from the files just written.
    void Load(const std::string& source) {
        scriptc::CompiledFiles files;
        std::string error;
        ASSERT_TRUE(scriptc::Compile(source, "cine.txt", files, &error)) << error;
        ASSERT_TRUE(scriptc::WriteFiles(files, app_.data(), &error)) << error;
        m()->LoadScriptNames();
        m()->LoadAllScripts();
        StoryManager::GetInstance()->GetMission()->LoadRecords("./Missions.gmap");
    }
    // An unknown name fails the test without stopping it, and the caller gets null.
    Script* S(const char* name) {
        Script* s = m()->GetScriptByName(name, kStoryScript);
        EXPECT_NE(s, nullptr) << name;
        return s;
    }
    int32_t Index(const char* name) { return m()->GetScriptIndex(S(name)); }

    gametest::DeviceApplication app_;
    DataFileSystem fileSystem_;
    LevelObject player_{false};
    ScriptCommandCreator saved_[kScriptCommandIds];
};

} // namespace cinetest
