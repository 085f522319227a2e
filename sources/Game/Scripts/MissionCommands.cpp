#include "Game/Scripts/MissionCommands.h"

#include "Core/Application.h"
#include "Core/StandInCalls.h"
#include "Game/HUD/HudManager.h"
#include "Game/Persistence/SaveFile.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/States/GS3DStuff.h"
#include "Game/Story/SideMissions.h"
#include "Game/Story/StoryManager.h"
#include "Game/Varkon/Player.h"

void MissionStart::Start() {
    // A checkpoint of an earlier mission must not bring the player back into it.
    ClearMissionCheckpoint();
    ScriptManager* scripts = ScriptManager::GetInstance();
    scripts->missionScript = owner;
    RecordStandInCall("Player::switchTo main");
    if (showMap) EnterMapMode();
    Application::SetPendingMenuAction(1);
    if (!scripts->IsCinematicPlaying()) {
        CHudManager* hud = CHudManager::GetInstance();
        hud->ShowHud();
        hud->EnableScreenTouch();
        hud->UnblockInput();
    }
}

int32_t MissionStart::Update(int32_t) {
    StoryManager* story = StoryManager::GetInstance();
    switch (story->GetMission()->GetState()) {
    case kMissionNone: {
        ScriptManager* scripts = ScriptManager::GetInstance();
        // During a cinematic skip the mission starts without waiting for a fade.
        story->StartMission(missionIndex, scripts->IsSkippingCinematic() ? 0 : -1, withIntro == 0);
        scripts->SuspendCharacterScripts(owner, -1, -1);
        return 0;
    }
    case kMissionStarting:
    case kMissionRunning:
        return 1;
    default:
        return 0;
    }
}

void MissionStart::Skip() {
    StoryManager::GetInstance()->StartMission(missionIndex, 0, true);
    ScriptManager::GetInstance()->SuspendCharacterScripts(owner, -1, -1);
}

void MissionStart::Rewind() {
    ScriptManager::GetInstance()->ResumeCharacterScripts();
    StoryManager* story = StoryManager::GetInstance();
    story->GetMission()->Reset();
    story->ClearProtectList();
    PlayerStandIn* player = Player::GetInstance();
    player->hijackable = true;
    player->throwable = true;
    if (Player* current = Player::GetCurrent()) current->m_isHijackable = current->m_isThrowableOutOfVehicle = true;
    RandomEncountersEnable();
}

void MissionStop::Start() {
    StoryManager::GetInstance()->StopMission(succeeded != 0);
    ScriptManager* scripts = ScriptManager::GetInstance();
    scripts->SetSaveOnFinishScript(owner);
    scripts->ResumeCharacterScripts();
    scripts->missionScript = nullptr;
}

void MissionObjective::Start() {
    StoryManager* story = StoryManager::GetInstance();
    if (story->GetMission()->GetCurrentRecord()) story->SetObjective(textId, false);
}
