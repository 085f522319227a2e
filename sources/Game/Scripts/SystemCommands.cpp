/*
 * Carries script commands out on the game's shared systems: sound, menu states, spawner, streaming
 * and missions. Many act once in Start; the sound commands and the repeating random value act in
 * Update, where returning 1 lets the script go on and 0 holds it. Only the streaming wait returns
 * 0, stepping through its phases over many frames. Effects mostly land in singletons rather than
 * in the command, so Skip, Rewind and FastForward work by setting that shared state again. A
 * command can be created from the table only after RegisterSystemCommands has run.
 */
#include "Game/Scripts/SystemCommands.h"

#include "Core/GameQueries.h"
#include "Core/StandInCalls.h"
#include "Game/HUD/HudManager.h"
#include "Game/Menus/GSCarRentalMenu.h"
#include "Game/Menus/MenuStates.h"
#include "Game/Menus/MissionMenus.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/Scripts/Script.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/States/GS3DStuff.h"
#include "Game/Story/StoryManager.h"
#include "Game/Varkon/CharacterState.h"
#include "Game/Varkon/DayTime.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Varkon/SpawnPoint.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/LevelObject.h"
#include "Game/World/PhysicQueries.h"
#include "IO/Audio/SoundManager.h"
#include "StateMachine/StateMachine.h"

#include "kzf/console/Console.h"
#include "kzf/thread/Time.h"

#include <cstdlib>
#include <string>

namespace {

void PlayLabel(const ScriptText& label, bool loop) {
    // The emitter is not kept: the label is stopped by name.
    SoundManager::GetInstance()->playEx(nullptr, label.text, nullptr, loop, 1.0f);
}

void StopLabel(const ScriptText& label, float fade) {
    SoundManager::GetInstance()->stop(label.text, fade);
}

constexpr float kMusicFade = 1.0f;
constexpr float kSfxFade = 0.5f;

void StreamingWaitKzfSleep(uint32_t ms) {
    kzf::Sleep(ms);
}

// Never null, because SetStreamingWaitSleep replaces null with the default; the streaming wait
// therefore calls it without a check.
StreamingWaitSleep g_streamingWaitSleep = &StreamingWaitKzfSleep;

// STAND-IN for Character::resetMovementState until the character's own lands: the character's
// path and move order are dropped (recorded "Character::resetMovementState <name>").
void ResetMovementState(LevelObject* character) {
    RecordStandInCall("Character::resetMovementState " + character->name);
    character::clearPath(character);
    character::setMoveTarget(character, nullptr);
}

} // namespace

// --- music and sound -----------------------------------------------------------------------------

int32_t SystemPlayMusic::Update(int32_t) {
    PlayLabel(label, loop == 1);
    return 1;
}

void SystemPlayMusic::Rewind() {
    // The label may still be playing long after Update returned, so going back over the command
    // has to stop it.
    StopLabel(label, kMusicFade);
}

int32_t SystemStopMusic::Update(int32_t) {
    StopLabel(label, kMusicFade);
    return 1;
}

void SystemStopMusic::Skip() {
    // The stop belongs to Update, which a skipped command may not have reached, so the skip does
    // it itself.
    StopLabel(label, kMusicFade);
}

int32_t SystemPlaySfx::Update(int32_t) {
    PlayLabel(label, false);
    return 1;
}

void SystemPlaySfx::Skip() {
    if (ScriptManager::GetInstance()->HasCinematicScene()) StopLabel(label, kSfxFade);
}

void SystemPlaySfx::Rewind() {
    StopLabel(label, kSfxFade);
}

int32_t SystemStopSfx::Update(int32_t) {
    StopLabel(label, kSfxFade);
    return 1;
}

void SystemStopSfx::Skip() {
    if (ScriptManager::GetInstance()->HasCinematicScene()) StopLabel(label, kSfxFade);
}

// --- menus and shops -----------------------------------------------------------------------------

void SystemPushMenu::Start() {
    if (menu == 1) StateMachine::GetInstance()->PushState(new GSCustomShopMenu());
    else if (menu == 0) StateMachine::GetInstance()->PushState(new GSWeaponShopMenu());
}

void SystemOpenShop::Start() {
    const LevelObject* shop = owner->ResolveRole(shopObject);
    if (!shop) {
        kzf::Println("SystemOpenShop: no shop object \"%s\"; no shop opens", shopObject.c_str());
        return;
    }
    const std::string& name = shop->name;
    auto contains = [&name](const char* pattern) { return name.find(pattern) != std::string::npos; };
    StateMachine* states = StateMachine::GetInstance();
    // The patterns match anywhere in the name, and the first branch that fits wins. Init gets 1
    // for a checkpoint shop and 0 for safehouse furniture: "CheckpointShopClothes_3" gives 1,
    // "Marker_SAFEHOUSE_WARDROBE" gives 0. A name with none of the patterns opens nothing and logs
    // nothing.
    if (contains("CheckpointShopClothes_") || contains("Marker_SAFEHOUSE_WARDROBE")) {
        auto* menu = new GSCustomShopMenu();
        states->PushState(menu);
        menu->Init(contains("CheckpointShopClothes_") ? 1 : 0, name.c_str());
    } else if (contains("Marker_SAFEHOUSE_GUNRACK") || contains("CheckpointShopWeapon_")) {
        auto* menu = new GSWeaponShopMenu();
        states->PushState(menu);
        menu->Init(contains("Marker_SAFEHOUSE_GUNRACK") ? 0 : 1, name.c_str());
    } else if (contains("CheckpointShopCarRental_")) {
        auto* menu = new GSCarRentalMenu();
        states->PushState(menu);
        menu->Init(1, name.c_str());
    }
}

void SystemCloseShop::Start() {
    // Done before the player is looked up, so the shops go off even when there is no player
    // object.
    NativeMenuMgr::GetInstance()->SetShopsActive(false);
    LevelObject* player = GetPlayerObject();
    if (!player) return;
    const bool inVehicle = character::getCurrentVehicle(player) != nullptr;
    // Busy: aiming or falling (properties 55 and 131).
    const bool busy = player->GetProperty(55) != 0 || player->GetProperty(131) != 0;
    if (!inVehicle && !busy) player->Reset();
}

namespace {
bool IsInGameMenuName(const ScriptText& name) {
    return name.text == "InGameMenu";
}
} // namespace

void SystemOpenMenu::Start() {
    if (IsInGameMenuName(menuName)) StateMachine::GetInstance()->PushState(new GSInGameMenu());
}

void SystemCloseMenu::Start() {
    if (!IsInGameMenuName(menuName)) return;
    // The cast gives null for any other top state, so an in-game menu lying under another state
    // stays open. The menu is asked to close, not popped here.
    if (auto* menu = dynamic_cast<GSInGameMenu*>(StateMachine::GetInstance()->GetTopState())) menu->RequestClose();
}

void SystemActivateHud::Start() {
    CHudManager* hud = CHudManager::GetInstance();
    if (!on) {
        hud->HideHud();
        hud->DisableScreenTouch();
        hud->BlockInput();
        return;
    }
    NativeMenuMgr* menus = NativeMenuMgr::GetInstance();
    // Leaving early keeps hudRestorePending set, so an "on" that comes while an overlay is up does
    // not use up the request; a later "on" can still restore the HUD.
    if (HasCinematicOverlay() || !menus->hudRestorePending) return;
    hud->ShowHud();
    hud->EnableScreenTouch();
    hud->UnblockInput();
    menus->hudRestorePending = false;
}

// --- random values -------------------------------------------------------------------------------

int32_t ScriptRandomValue(int32_t maximum, int32_t minimum) {
    // Equal bounds would make the range 0 and the remainder below a division by zero; reversed
    // bounds leave the same way.
    if (maximum <= minimum) return minimum;
    // In 64 bits: the range of two far-apart int32 does not fit an int32.
    const int64_t range = int64_t(maximum) - minimum;
    // The maximum itself is never returned: for 3 to 10 the range is 7, and a draw of 25 leaves 4
    // and gives 7, while the largest remainder, 6, gives 9.
    return int32_t(minimum + int64_t(std::rand()) % range);
}

void SystemRandom::Start() {
    const int32_t value = ScriptRandomValue(maximum, minimum);
    // The value is drawn before this test, so rand() moves on even when the script has no subject.
    if (LevelObject* subject = owner->subject) subject->SetProperty(propertyId, value);
}

int32_t SystemRepeatRandom::Update(int32_t elapsedMs) {
    // With a period of 1000 and frames of 16 ms each update takes off 160: six updates leave 40,
    // and the seventh goes below zero and draws. The 64-bit product cannot overflow.
    const int64_t left = int64_t(countdown) - int64_t(elapsedMs) * 10;
    if (left > 0) {
        countdown = int32_t(left);
        return 1;
    }
    const int32_t value = ScriptRandomValue(maximum, minimum);
    if (LevelObject* subject = owner->subject) subject->SetProperty(0, value);
    // Starts from the full period; the time by which the countdown overshot is dropped, not
    // carried over.
    countdown = period;
    return 1;
}

// --- population, streaming, world ----------------------------------------------------------------

void SystemSpawnEnable::Start() {
    SpawnMgr::GetInstance()->spawnEnabled = on != 0;
}

void SystemSpawnEnable::FastForward() {
    SpawnMgr::GetInstance()->spawnEnabled = true;
}

void SystemSpawnEnable::Rewind() {
    SpawnMgr::GetInstance()->spawnEnabled = true;
}

void SystemActivateSpawn::Start() {
    // Inverted, and a different flag from the spawnEnabled that SystemSpawnEnable writes: neither
    // command undoes the other.
    SpawnMgr::GetInstance()->spawnSuspended = on == 0;
}

void SystemPreventSpawnInFrontOfVehicle::Start() {
    // With the command off the vehicle text is not resolved at all; a text that resolves to null
    // clears the entry too.
    SpawnMgr::GetInstance()->preventSpawnInFrontOf = on ? owner->ResolveRole(vehicle) : nullptr;
}

void SystemPreventSpawnInFrontOfVehicle::Rewind() {
    SpawnMgr::GetInstance()->preventSpawnInFrontOf = nullptr;
}

void SystemActivateStreaming::Start() {
    SetWorldStreamingOn(on != 0);
}

void SetStreamingWaitSleep(StreamingWaitSleep sleep) {
    g_streamingWaitSleep = sleep ? sleep : &StreamingWaitKzfSleep;
}

void SystemWaitForStreaming::Start() {
    if (holdScripts) ScriptManager::GetInstance()->SetWaitForStreaming(true);
    // A looping script can start the same command again, so every counter goes back to zero here.
    phase = 0;
    phaseFrames = 0;
    phaseTime = 0;
    totalTime = 0;
    showingWait = false;
}

void SystemWaitForStreaming::Skip() {
    // Update lowers this flag when it leaves phase 0 and raises it only at the end, so a skip in
    // between must raise it or the player would go on counting as not streamed in.
    PlayerStreamingReady() = true;
}

int32_t SystemWaitForStreaming::Update(int32_t elapsedMs) {
    // Remembered so that the end of the update can tell whether the phase changed during it.
    const int32_t entry = phase;
    ScriptManager* scripts = ScriptManager::GetInstance();
    if (phase == 0) {
        // Updates one to five only count; the sixth sees 5, resets the characters and moves on.
        if (phaseFrames >= kSettleFrames) {
            LevelObject* player = GetPlayerObject();
            if (const GameObjectManager* objects = GameObjectManager::GetInstance())
                for (LevelObject* o = objects->GetListHead(0); o; o = o->next)
                    if (o != player && IsCharacterObject(o)) ResetMovementState(o);
            // The loop leaves the player out, so the player is reset exactly once, and also when
            // there is no object manager.
            if (player) ResetMovementState(player);
            PlayerStreamingReady() = false;
            phase = 1;
        }
    } else if (phase == 1) {
        SetWaitingForWorld(true);
        // totalTime runs from Start, so the settling frames count towards the two seconds as well.
        if (totalTime > kShowWaitAfterMs && !showingWait) {
            showingWait = true;
            scripts->ShowStreamingWait();
        }
        if (IsWorldReady()) {
            if (phaseFrames >= kReadyFrames) phase = 2;
        } else {
            // The shared count below turns this into 1, so the next ready updates see 1, 2, 3 and
            // 4 and the fourth moves on. A world that is ready from the first update of this phase
            // sees 0 first and takes five.
            phaseFrames = 0;
            g_streamingWaitSleep(kNotReadySleepMs);
        }
    } else {
        SetWaitingForWorld(false);
        // The text is hidden only if this command showed it, which keeps the show and hide calls
        // paired.
        if (showingWait) {
            scripts->HideStreamingWait();
            showingWait = false;
        }
        // The count starts at 0 on entering the phase, so the twelfth update sees 11 and ends the
        // wait.
        if (phaseFrames >= kFinishFrames) {
            PlayerStreamingReady() = true;
            return 1;
        }
    }
    // Frames count only within one phase. The update that changes the phase is not counted, so the
    // next phase starts from 0.
    if (phase == entry) {
        phaseFrames += 1;
        phaseTime += elapsedMs;
    } else {
        phaseFrames = 0;
        phaseTime = 0;
    }
    totalTime += elapsedMs;
    return 0;
}

void SystemSwitchLocation::Start() {
    // With preset 5 active, asking for 5 selects 2, so repeating the command toggles back to the
    // city; asking for 2 selects 2 either way.
    SelectWorldPreset(preset == GetWorldPreset() ? kCityPreset : preset);
}

void SystemSetLightZone::Start() {
    DayTime::GetInstance()->SetLightZone(zoneName.text, value);
}

// --- the mission ---------------------------------------------------------------------------------

void SystemSkipCurrentMission::Start() {
    // Nothing after this line reads owner or a parameter, so the rest does not depend on the state
    // in which Stop leaves the script. Keep it that way when adding steps.
    owner->Stop();
    StoryManager* story = StoryManager::GetInstance();
    const Mission* mission = story->GetMission();
    // Without a mission, or with one that has no current record, the sound and the skip are left
    // out, but the player is still prepared and the scripts are still held.
    if (mission && mission->GetCurrentRecord()) {
        SoundManager::GetInstance()->playEx(nullptr, "menu_ok", nullptr, false, 1.0f);
        story->SkipMission();
    }
    Player::GetInstance()->prepareForMission(kMissionSpawnKind);
    ScriptManager::GetInstance()->SetWaitForStreaming(true);
}

void RegisterSystemCommands(ScriptCommandCreator (&creators)[kScriptCommandIds]) {
    RegisterScriptCommand<SystemPlayMusic>(creators);
    RegisterScriptCommand<SystemStopMusic>(creators);
    RegisterScriptCommand<SystemPlaySfx>(creators);
    RegisterScriptCommand<SystemStopSfx>(creators);
    RegisterScriptCommand<SystemPushMenu>(creators);
    RegisterScriptCommand<SystemOpenShop>(creators);
    RegisterScriptCommand<SystemCloseShop>(creators);
    RegisterScriptCommand<SystemOpenMenu>(creators);
    RegisterScriptCommand<SystemCloseMenu>(creators);
    RegisterScriptCommand<SystemActivateHud>(creators);
    RegisterScriptCommand<SystemRandom>(creators);
    RegisterScriptCommand<SystemRepeatRandom>(creators);
    RegisterScriptCommand<SystemSpawnEnable>(creators);
    RegisterScriptCommand<SystemActivateSpawn>(creators);
    RegisterScriptCommand<SystemPreventSpawnInFrontOfVehicle>(creators);
    RegisterScriptCommand<SystemActivateStreaming>(creators);
    RegisterScriptCommand<SystemWaitForStreaming>(creators);
    RegisterScriptCommand<SystemSwitchLocation>(creators);
    RegisterScriptCommand<SystemSetLightZone>(creators);
    RegisterScriptCommand<SystemSkipCurrentMission>(creators);
}
