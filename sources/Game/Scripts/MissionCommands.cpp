/*
 * Takes a mission script through its start, its steps and its end by calling the managers that
 * hold the state. MissionStart claims the script in Start, then its Update polls the mission's
 * state and lets the script go on once that state is starting or running. MissionStop gives the
 * claim up again and resumes the character scripts that were suspended at the start. The other
 * commands do their work in one call and keep nothing between frames.
 */
#include "Game/Scripts/MissionCommands.h"

#include "Core/Application.h"
#include "Core/StandInCalls.h"
#include "Game/Achievements/Achievements.h"
#include "Game/HUD/HudManager.h"
#include "Game/Menus/MissionMenus.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/Persistence/SaveFile.h"
#include "Game/Scripts/ActorOrderStandIns.h"
#include "Game/Scripts/CinematicServices.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/States/GS3DStuff.h"
#include "Game/Story/SideMissions.h"
#include "Game/Story/StoryManager.h"
#include "Game/Varkon/FactionsManager.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/PlayerMissionEnd.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/World/Item.h"
#include "IO/Audio/SoundManager.h"

namespace {

// A last vehicle this wrecked is repaired for the mission.
constexpr int32_t kWreckedHealth = 9;

} // namespace

void MissionStart::Start() {
    ScriptManager* scripts = ScriptManager::GetInstance();
    scripts->SetReleaseVarWaits(false);
    // A checkpoint of an earlier mission must not bring the player back into it.
    ClearMissionCheckpoint();
    // From here until MissionStop clears the pointer, or another start replaces it, this script
    // counts as the mission script. Rewind leaves it set.
    scripts->missionScript = owner;
    if (GetPlayerVehicle() && !cine::IsRadioElementOff()) SoundManager::GetInstance()->stopRadio();
    // The repair is for a last vehicle at 9 health or less; one at 10 is left as it is.
    if (Vehicle* last = PlayerLastVehicle(); last && last->GetHealth() <= kWreckedHealth)
        last->repair(true);
    RecordStandInCall("Player::switchTo main");
    if (Player* main = Player::GetMainPlayer(); main && main != Player::GetCurrent()) Player::switchTo(main);
    NativeMenuMgr* menus = NativeMenuMgr::GetInstance();
    if (menus->inGameTextLayout) menus->CloseAllTutorials();
    scripts->achievementCooldown = 1;
    if (showMap) EnterMapMode();
    Application::SetPendingMenuAction(1);
    // While a cinematic plays, the HUD and the input are left as they are.
    if (!scripts->IsCinematicPlaying()) {
        CHudManager* hud = CHudManager::GetInstance();
        hud->ShowHud();
        hud->EnableScreenTouch();
        hud->UnblockInput();
    }
}

// Returns 0 to hold the script and 1 to let it go on. The first pass in kMissionNone starts the
// mission and still returns 0; later passes wait through the fade and the intro until the state is
// starting or running. If the state is still none on the next frame, the start is tried again.
int32_t MissionStart::Update(int32_t) {
    StoryManager* story = StoryManager::GetInstance();
    ScriptManager* scripts = ScriptManager::GetInstance();
    switch (story->GetMission()->GetState()) {
    case kMissionNone:
        // A level-unlock popup holds the start until it closes.
        if (!IsMenuBridgeReady()) return 0;
        // During a cinematic skip the mission starts without waiting for a fade.
        story->StartMission(missionIndex, scripts->IsSkippingCinematic() ? 0 : -1, withIntro == 0);
        // The matching resume is in MissionStop::Start and in Rewind, so a started mission has to
        // end through one of them for the character scripts to go on.
        scripts->SuspendCharacterScripts(owner, -1, -1);
        return 0;
    case kMissionStarting:
    case kMissionRunning:
        if (showMap) scripts->SetWaitForStreaming(true);
        return 1;
    // A completed or failed mission lands here too, so a start that follows one waits until the
    // state is back to none.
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
    // The two flags are kept both on the object from GetInstance and on the current Player, so
    // both are set; the second only when there is a current player.
    PlayerStandIn* player = Player::GetInstance();
    player->hijackable = true;
    player->throwable = true;
    if (Player* current = Player::GetCurrent()) current->m_isHijackable = current->m_isThrowableOutOfVehicle = true;
    RandomEncountersEnable();
}

void MissionStop::Start() {
    // The mission is stopped while this script is still the mission script; the pointer is cleared
    // last.
    StoryManager::GetInstance()->StopMission(succeeded != 0);
    ScriptManager* scripts = ScriptManager::GetInstance();
    scripts->SetSaveOnFinishScript(owner);
    scripts->ResumeCharacterScripts();
    scripts->missionScript = nullptr;
}

void MissionObjective::Start() {
    StoryManager* story = StoryManager::GetInstance();
    // Without a current mission the index is -1 and the record is null, so the text is not set.
    if (story->GetMission()->GetCurrentRecord()) story->SetObjective(textId, false);
}

void GameSave::Start() {
    SetMissionCheckpoint(owner, StoryManager::GetInstance()->GetMission());
}

void ItemPlace::Start() {
    if (LevelObject* place = actororders::Resolve(*this, object)) Item::SpawnScriptItem(metaType, place->GetPosition());
}

void ItemPlace::Rewind() {
    Item::ClearScriptItems();
}

void ItemRemoveAll::Start() {
    Item::ClearScriptItems();
}

void FactionStatus::Start() {
    FactionsManager::GetInstance()->SetEnabled(faction, enabled != 0);
}

void FactionStatus::Rewind() {
    FactionsManager::GetInstance()->SetEnabled(faction, true);
}

void MissionReward::Start() {
    NativeMenuMgr::GetInstance()->ShowReplayableMissionComplete(titleTextId, messageTextId);
    if (!music.empty()) SoundManager::GetInstance()->playMusic(music.text);
}

void MissionChapterEndAchievement::Start() {
    Achievements::GetInstance()->CountScriptEvent(chapter);
}

// Enters the creators of the six commands listed; MissionStart, MissionStop and MissionObjective
// are not among them. The table is taken by reference to an array, so one of another length does
// not compile.
void RegisterMissionCommands(ScriptCommandCreator (&creators)[kScriptCommandIds]) {
    RegisterScriptCommand<GameSave>(creators);
    RegisterScriptCommand<ItemPlace>(creators);
    RegisterScriptCommand<ItemRemoveAll>(creators);
    RegisterScriptCommand<FactionStatus>(creators);
    RegisterScriptCommand<MissionReward>(creators);
    RegisterScriptCommand<MissionChapterEndAchievement>(creators);
}
