#pragma once
// STAND-IN: what the cinematic machinery and the camera, control-lock and cinematic commands ask
// of systems that are not built yet (the player character's cinematic actions, the clearing of
// spawned objects by kind, the radio element of the HUD, the camera family's scene camera and
// target factor, the day clock's pause and cinematic lights, the application's HUD suppression
// and touch-reset request, the vehicles' engine and repair as the scripts meet them). Each call
// that changes game state is recorded ("<owner>::<call> <arguments>"); the owners' own code
// replaces these functions.
#include <cstdint>
#include <vector>

class LevelObject;

namespace quarra {
class ISceneNode;
}

namespace cine {

// The player character's cinematic actions.
void PlayerClearTargetLock();     // "Player::ClearTargetLock"
void PlayerStandIdle();           // "Character::standIdle"
void PlayerSetProperty(int32_t id, int32_t value);  // "Character::setProperty <id> <value>"
void PlayerStopCurrentAction();   // "Character::stopCurrentAction"
void PlayerSetCinematicByte(int32_t value);  // "Player::cinematic <value>"
// Parks the player's last vehicle near where the player stands (Character::relocatePlayerVehicle;
// recorded "Player::bringVehicleNear").
void PlayerBringVehicleNear();
// The player takes the model as its cinematic body ("Player::SetCinematicBody <name>") and, while
// it is visible, its pose ("Player::TakeCinematicPose").
void PlayerSetCinematicBody(quarra::ISceneNode* model);
void PlayerTakeCinematicPose(quarra::ISceneNode* model);
// Whether the player is script controlled; its orders cleared ("Character::clearOrders").
bool PlayerIsScriptControlled();
void SetPlayerScriptControlled(bool on);
void PlayerClearOrders();

// Every character's property state byte cleared ("Character::ClearPropertyStates").
void ClearCharacterPropertyStates();
// Destroys the unnamed spawned objects of the object kind ("ClearObjectsOfKind <kind>").
void ClearObjectsOfKind(int32_t kind);
// A character's cinematic preparation and restoring ("Character::setFlag400 <name> <refresh>",
// "Character::clearFlag400 <name> <refresh>", "Character::clearTargets <name>").
void CharacterSetFlag400(LevelObject* character, bool refresh);
void CharacterClearFlag400(LevelObject* character, bool refresh);
void CharacterClearTargets(LevelObject* character);

// The HUD's radio element: its off bit, the radio selector's once the HUD is built (clear unless
// set).
bool IsRadioElementOff();
void SetRadioElementOff(bool off);
// The HUD's sniper-scope element ("CHudManager::SniperScope <0|1>").
void SetSniperScopeShown(bool shown);
bool IsSniperScopeShown();
// The menu layer's cinematic flag ("menu cinematic flag <0|1>").
void SetMenuCinematicFlag(bool on);

// The camera family: the target factor ("camera target factor <f>"), the scene node the scene
// camera kind 6 looks through ("camera scene node <name|none>"), the scene-camera level object
// of kind 3 with its follow flag ("camera scene camera <name|none> <follow>").
void SetCameraTargetFactor(float factor);
void SetCameraSceneNode(quarra::ISceneNode* node);
quarra::ISceneNode* GetCameraSceneNode();
void SetSceneCamera(LevelObject* camera, bool follow);
LevelObject* GetSceneCamera();

// The day clock's paused flag ("DayTime::pause <0|1>") and the lighting: whether the day-night
// lights are on, the cinematic lights handed over ("DayTime::AddCinematicLight <name>") and the
// normal lights restored ("DayTime::RestoreLights").
bool IsDayClockPaused();
void SetDayClockPaused(bool paused);
bool IsDayLightingOn();
void SetDayLightingOn(bool on);
void AddCinematicLight(quarra::ISceneNode* light);
void ClearCinematicLights();
const std::vector<quarra::ISceneNode*>& GetCinematicLights();
void RestoreDayLights();
// The light switch of the materials of a scene's meshes ("DayTime::SceneMeshLights <count> <0|1>").
void SetSceneMeshLighting(int32_t meshes, bool on);

// The application's HUD suppression and its pending touch-reset request.
bool IsHudSuppressed();
void SetHudSuppressed(bool suppressed);
bool IsTouchResetRequested();
void SetTouchResetRequested(bool requested);

// Vehicles as the scripts meet them ("Vehicle::stopEngine <name>", "Vehicle::startEngine <name>",
// "Vehicle::repair <name>").
void VehicleStopEngine(LevelObject* vehicle);
void VehicleStartEngine(LevelObject* vehicle);
void VehicleRepair(LevelObject* vehicle);

// The sound manager's override flag, raised around one play ("sound override <0|1>").
void SetSoundOverride(bool on);
// Stops every sound effect ("sound stop all sfx").
void StopAllSfx();

// Every value above back to its start (tests, a new game).
void Reset();

} // namespace cine
