#include "Game/Scripts/CinematicServices.h"

#include "Game/Camera/CameraManager.h"
#include "Game/Camera/SceneCamera.h"

#include "Core/StandInCalls.h"
#include "Game/HUD/HudManager.h"
#include "Game/HUD/RadioSelector.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/World/LevelObject.h"

#include "quarra/scene/ISceneNode.h"

#include <algorithm>
#include <string>

namespace cine {

namespace {

struct Values {
    bool scriptControlled = false;
    bool radioElementOff = false;
    bool sniperScope = false;
    quarra::RefPtr<quarra::ISceneNode> cameraSceneNode;
    LevelObject* sceneCamera = nullptr;
    bool dayClockPaused = false;
    bool dayLightingOn = true;
    std::vector<quarra::ISceneNode*> cinematicLights;
    bool hudSuppressed = false;
    bool touchReset = false;
};

Values& V() {
    static Values values;
    return values;
}

std::string NameOf(const LevelObject* object) {
    return object ? (object->name.empty() ? std::string("<unnamed>") : object->name) : std::string("none");
}

std::string NameOf(const quarra::ISceneNode* node) {
    const char* name = node ? node->getName() : nullptr;
    return node ? std::string(name ? name : "") : std::string("none");
}

} // namespace

void PlayerClearTargetLock() {
    RecordStandInCall("Player::ClearTargetLock");
}

void PlayerStandIdle() {
    RecordStandInCall("Character::standIdle");
}

void PlayerSetProperty(int32_t id, int32_t value) {
    RecordStandInCall("Character::setProperty " + std::to_string(id) + " " + std::to_string(value));
}

void PlayerStopCurrentAction() {
    RecordStandInCall("Character::stopCurrentAction");
}

void PlayerSetCinematicByte(int32_t value) {
    RecordStandInCall("Player::cinematic " + std::to_string(value));
}

void PlayerBringVehicleNear() {
    RecordStandInCall("Player::bringVehicleNear");
    if (Character* player = AsCharacter(GetPlayerObject())) player->relocatePlayerVehicle(player->GetPosition());
}

void PlayerSetCinematicBody(quarra::ISceneNode* model) {
    RecordStandInCall("Player::SetCinematicBody " + NameOf(model));
}

void PlayerTakeCinematicPose(quarra::ISceneNode* model) {
    RecordStandInCall("Player::TakeCinematicPose " + NameOf(model));
}

bool PlayerIsScriptControlled() {
    return V().scriptControlled;
}

void SetPlayerScriptControlled(bool on) {
    V().scriptControlled = on;
}

void PlayerClearOrders() {
    RecordStandInCall("Character::clearOrders");
}

void ClearCharacterPropertyStates() {
    RecordStandInCall("Character::ClearPropertyStates");
}

void ClearObjectsOfKind(int32_t kind) {
    RecordStandInCall("ClearObjectsOfKind " + std::to_string(kind));
}

void CharacterSetFlag400(LevelObject* character, bool refresh) {
    RecordStandInCall("Character::setFlag400 " + NameOf(character) + " " + (refresh ? "1" : "0"));
}

void CharacterClearFlag400(LevelObject* character, bool refresh) {
    RecordStandInCall("Character::clearFlag400 " + NameOf(character) + " " + (refresh ? "1" : "0"));
}

void CharacterClearTargets(LevelObject* character) {
    RecordStandInCall("Character::clearTargets " + NameOf(character));
}

bool IsRadioElementOff() {
    if (auto* radio = dynamic_cast<RadioSelector*>(CHudManager::GetInstance()->radioSelector)) return radio->IsRadioOff();
    return V().radioElementOff;
}

void SetRadioElementOff(bool off) {
    V().radioElementOff = off;
    if (auto* radio = dynamic_cast<RadioSelector*>(CHudManager::GetInstance()->radioSelector))
        radio->radioFlags = off ? radio->radioFlags | RadioSelector::kRadioOff : radio->radioFlags & ~RadioSelector::kRadioOff;
}

void SetSniperScopeShown(bool shown) {
    V().sniperScope = shown;
    RecordStandInCall(std::string("CHudManager::SniperScope ") + (shown ? "1" : "0"));
}

bool IsSniperScopeShown() {
    return V().sniperScope;
}

void SetMenuCinematicFlag(bool on) {
    RecordStandInCall(std::string("menu cinematic flag ") + (on ? "1" : "0"));
}

void SetCameraTargetFactor(float factor) {
    RecordStandInCall("camera target factor " + std::to_string(int(factor)));
}

void SetCameraSceneNode(quarra::ISceneNode* node) {
    V().cameraSceneNode = quarra::RefPtr<quarra::ISceneNode>(node);
    RecordStandInCall("camera scene node " + NameOf(node));
}

quarra::ISceneNode* GetCameraSceneNode() {
    return V().cameraSceneNode.get();
}

void SetSceneCamera(LevelObject* camera, bool follow) {
    V().sceneCamera = camera;
    // A scene camera of the level fills the camera manager's slot, carried with its object or
    // not; anything else empties it.
    auto* scene = camera && camera->GetTypeRecord() == &SceneCamera::kTypeRecord ? static_cast<SceneCamera*>(camera) : nullptr;
    if (scene) scene->attached = follow;
    CameraManager::GetInstance()->SetSceneCamera(scene);
    RecordStandInCall("camera scene camera " + NameOf(camera) + " " + (follow ? "1" : "0"));
}

LevelObject* GetSceneCamera() {
    return V().sceneCamera;
}

bool IsDayClockPaused() {
    return V().dayClockPaused;
}

void SetDayClockPaused(bool paused) {
    V().dayClockPaused = paused;
    RecordStandInCall(std::string("DayTime::pause ") + (paused ? "1" : "0"));
}

bool IsDayLightingOn() {
    return V().dayLightingOn;
}

void SetDayLightingOn(bool on) {
    V().dayLightingOn = on;
}

void AddCinematicLight(quarra::ISceneNode* light) {
    V().cinematicLights.push_back(light);
    RecordStandInCall("DayTime::AddCinematicLight " + NameOf(light));
}

void ClearCinematicLights() {
    V().cinematicLights.clear();
}

const std::vector<quarra::ISceneNode*>& GetCinematicLights() {
    return V().cinematicLights;
}

void RestoreDayLights() {
    RecordStandInCall("DayTime::RestoreLights");
}

bool IsHudSuppressed() {
    return V().hudSuppressed;
}

void SetHudSuppressed(bool suppressed) {
    V().hudSuppressed = suppressed;
}

bool IsTouchResetRequested() {
    return V().touchReset;
}

void SetTouchResetRequested(bool requested) {
    V().touchReset = requested;
}

void VehicleStopEngine(LevelObject* vehicle) {
    RecordStandInCall("Vehicle::stopEngine " + NameOf(vehicle));
}

void VehicleStartEngine(LevelObject* vehicle) {
    RecordStandInCall("Vehicle::startEngine " + NameOf(vehicle));
}

void VehicleRepair(LevelObject* vehicle) {
    RecordStandInCall("Vehicle::repair " + NameOf(vehicle));
    if (auto* v = dynamic_cast<Vehicle*>(vehicle)) v->repair(true);
}

void SetSceneMeshLighting(int32_t meshes, bool on) {
    RecordStandInCall("DayTime::SceneMeshLights " + std::to_string(meshes) + " " + (on ? "1" : "0"));
}

void SetSoundOverride(bool on) {
    RecordStandInCall(std::string("sound override ") + (on ? "1" : "0"));
}

void StopAllSfx() {
    RecordStandInCall("sound stop all sfx");
}

void Reset() {
    V() = Values();
}

} // namespace cine
