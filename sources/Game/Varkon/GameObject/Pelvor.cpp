/*
 * Runs two props: a statue visible across great distances and a door that opens when used. On each
 * update the statue sets its body's height and shows or hides itself by its distance from the
 * camera, while its separate far model follows its destruction instead, through OnEvent and
 * SetDestroyed. Both of those switch the far model and the body together, so the two have to be
 * kept in step. The door has no update of its own here and acts in OnEvent alone.
 */
#include "Game/Varkon/GameObject/Pelvor.h"

#include "Game/Camera/CameraManager.h"
#include "Game/States/StatueFarModel.h"
#include "StateMachine/StateMachine.h"

#include "physics/Body.h"
#include "quarra/scene/ICameraSceneNode.h"

constinit const RttiRecord Pelvor::kTypeRecord = {kRttiMagic, &GameObject::kTypeRecord, "Pelvor"};
constinit const RttiRecord TombDoor::kTypeRecord = {kRttiMagic, &GameObject::kTypeRecord, "TombDoor"};

namespace {

// The statue first, then the door.
const ObjectTypeAutoReg g_registerStatue(Pelvor::kTypeId, "Pelvor", CreateObjectOf<Pelvor>,
                                         CreateObjectFromStream<Pelvor>);
const ObjectTypeAutoReg g_registerDoor(TombDoor::kTypeId, "TombDoor", CreateObjectOf<TombDoor>,
                                       CreateObjectFromStream<TombDoor>);

void ShowFarModel(bool show) {
    if (quarra::ISceneNode* node = StatueFarModel().get()) node->setVisible(show);
}

// The active camera's position; the camera manager's while there is no active camera.
quarra::vector3d ActiveCameraPosition() {
    CameraManager* camera = CameraManager::GetInstance();
    if (quarra::ICameraSceneNode* node = camera->GetActiveCameraNode()) return node->getAbsolutePosition();
    return camera->GetPosition();
}

} // namespace

float Pelvor::UpdateBy(int32_t) {
    const float result = LevelObject::Update();
    const quarra::vector3d p = GetPosition();
    if (body) body->SetHeight(p.Z / 100.0f, ph::Vec3(0.0f, 0.0f, 1.0f));
    // With the main menu over the city, the statue stays shown or hidden as it was.
    if (GetStateStackFlags().mainMenuOverCity) return result;
    const float distanceSq = (p - ActiveCameraPosition()).getLengthSQ();
    // Compared in squares, the bound itself counting as near: at 100,000 units 1e10 shows the
    // statue, at 200,000 units 4e10 hides it.
    if (flags & kFlagNodeWanted) {
        if (distanceSq > kShowDistanceSq) Hide();
    } else if (distanceSq <= kShowDistanceSq) {
        Show();
    }
    return result;
}

void Pelvor::OnEvent(int32_t kind, LevelObject*) {
    if (kind != kEventDestroyed) return;
    PlayClipOnce("destroy");
    ShowFarModel(false);
    if (body) body->SetActive(false);
    StopTracking();
}

void Pelvor::SetDestroyed(bool on) {
    if (on) {
        health = 0;
        destroyed = true;
        Deactivate();
        ShowFarModel(false);
        if (body) body->SetActive(false);
        return;
    }
    health = maxHealth;
    destroyed = false;
    PlayIdleClip();
    ShowFarModel(true);
    if (body) body->SetActive(true);
}

void Pelvor::ResetState(bool force) {
    GameObject::ResetState(force);
    // The base reset has run by now; a statue kept destroyed stays down unless the reset is
    // forced.
    if (keepDestroyed && !force) return;
    PlayIdleClip();
    SetDestroyed(false);
}

void TombDoor::OnEvent(int32_t kind, LevelObject*) {
    if (kind != kEventUsed) return;
    // Without a clip controller the door opens with no clip or sound, yet its body is still
    // switched off.
    if (clipController) {
        PlayClipOnce("explosion");
        PlaySound3D("env_tomb_door_opening", false, 0.0f);
    }
    StopTracking();
    if (body) body->SetActive(false);
}
