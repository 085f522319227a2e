// The vehicle's debugger page: see the header.
#include "Game/Varkon/Vehicle/VehicleDebugPage.h"

#include "Core/Application.h"
#include "Game/Camera/CameraManager.h"
#include "Game/Render/CGameFactory.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Varkon/Vehicle/Jetpack.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/World/GameObjectManager.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The debug camera's kind, and the player's own camera it hands back to.
constexpr int32_t kDebugCameraKind = 5;
constexpr int32_t kPlayerCameraKind = 0;

// A null prefix or suffix counts as empty text. snprintf writes at most 255 characters and the
// terminator, so a very long vehicle name gives a shortened title and cannot run past the buffer.
std::string Title(const char* prefix, const std::string& name, const char* suffix) {
    char title[256];
    std::snprintf(title, sizeof title, "%s%s%s", prefix ? prefix : "", name.c_str(), suffix ? suffix : "");
    return title;
}

} // namespace

// The base class needs the title before this body runs, so a null vehicle has to be handled in the
// initializer list as well as below. The label of each variable is also its key: onChanged
// compares against the same text, so a label with a branch there must be renamed in both places.
VehicleDebugPage::VehicleDebugPage(Vehicle* v, const char* prefix, const char* suffix)
    : Tweakable(Title(prefix, v ? v->name : std::string(), suffix).c_str()), vehicle(v) {
    if (!vehicle) return;
    Vehicle& car = *vehicle;
    // The lean switches belong to Character::s_lean and JetpackTuning::Get(), not to this vehicle,
    // so a change made on one jetpack's page shows on the others too. Only "Debug lean" and "Max
    // velocity" are kept in the page itself.
    if (car.GetKind() == Jetpack::kTypeId) {
        LeanSettings& lean = Character::s_lean;
        BeginGroup("Lean");
        AddBool("Debug lean", &debugLean);
        AddBool("Update horizontal", &lean.updateHorizontal);
        AddBool("Update vertical", &lean.updateVertical);
        AddBool("Update lean from jetpack", &JetpackTuning::Get().updateLeanFromJetpack);
        AddFloat("Max velocity", &maxVelocity);
        SetRangeAndDesc("Max velocity", "[1.0f,10000.0f]", "");
        BeginGroup("Smoothing");
        AddBool("Horizontal", &lean.smoothHorizontal);
        AddBool("Vertical", &lean.smoothVertical);
        AddBool("Weights", &lean.smoothWeights);
        AddFloat("Max horizontal rate", &lean.maxHorizontalRate);
        SetRangeAndDesc("Max horizontal rate", "[0.0f,10.0f]", "");
        AddFloat("Max vertical rate", &lean.maxVerticalRate);
        SetRangeAndDesc("Max vertical rate", "[0.0f,10.0f]", "");
        AddFloat("Max weights rate", &lean.maxWeightsRate);
        SetRangeAndDesc("Max weights rate", "[0.0f,10.0f]", "");
        EndGroup();
        EndGroup();
    }
    // These switches are bound straight to the vehicle's own fields, which is why onChanged has no
    // branch for them.
    AddBool("Debug velocity", &car.m_debugVelocity);
    AddBool("Debug speed", &car.m_debugSpeed);
    AddBool("Debug dummies", &car.m_debugDummies);
    AddBool("Debug damage", &car.m_debugDamage);
    AddBool("Debug doors", &car.m_debugDoors);
    // All buttons share one string, since a button carries no value of its own. The name passed to
    // onChanged tells which one was pressed.
    AddButton("Open all doors", &button);
    AddButton("Close all doors", &button);
    AddButton("Reset doors", &button);
    AddInt("Damage percent", &damagePercent);
    SetRangeAndDesc("Damage percent", "[0,100]", "");
    // The sliders are offered only where there is a morph, and they start from its current weights
    // so that the page opens showing the present shape.
    if (car.m_morph) {
        deformFront = getMorphWeight1(car.m_morph);
        deformBack = getMorphWeight2(car.m_morph);
        AddFloat("Deform front", &deformFront);
        SetRangeAndDesc("Deform front", "[0,1]", "");
        AddFloat("Deform back", &deformBack);
        SetRangeAndDesc("Deform back", "[0,1]", "");
    }
    AddButton("Immobilize", &button);
    AddButton("Mobilize", &button);
    // The page edits a copy here, because lighting the fire also has to set the fire times.
    // onChanged writes both.
    setOnFire = car.m_onFire;
    AddBool("Set on fire", &setOnFire);
    AddButton("Add occupant tabs", &button);
    AddButton("Debug occupants", &button);
    AddButton("Debug doors state", &button);
    AddButton("Explode", &button);
    AddButton("Destroy", &button);
    AddButton("Debug camera", &button);
    // The switch stands for a single bit of the flags, so it is unpacked into a bool here and
    // packed again in onChanged.
    canDespawn = (car.flags & LevelObject::kFlagSpawned) != 0;
    AddBool("Can despawn", &canDespawn);
    // The label differs for named or aliased vehicles, but both labels lead to the same branch in
    // onChanged.
    AddButton(car.IsNamedOrAliased() ? "Disable" : "Despawn", &button);
}

void VehicleDebugPage::onChanged(const char* changed) {
    if (!vehicle || !changed) return;
    Vehicle& car = *vehicle;
    const std::string name = changed;
    if (name == "Open all doors") {
        // openDoor passes over doors that are already open or opening, so pressing the button
        // twice does not restart their clips.
        for (int32_t i = 0; i < car.m_doorCount; ++i) car.openDoor(i);
    } else if (name == "Close all doors") {
        car.closeAllDoors();
    } else if (name == "Reset doors") {
        car.resetDoors();
    } else if (name == "Damage percent") {
        // Kind 13 without a source sets the health to the rest of the maximum.
        car.TakeDamage(float(damagePercent), 13, nullptr, -1);
    } else if (name == "Deform front") {
        setMorphWeight1(car.m_morph, deformFront);
    } else if (name == "Deform back") {
        setMorphWeight2(car.m_morph, deformBack);
    } else if (name == "Immobilize") {
        car.makeKinematic();
    } else if (name == "Mobilize") {
        car.makeDynamic();
    } else if (name == "Set on fire") {
        car.m_onFire = setOnFire;
        // Both times take the same clock reading, so the fire starts afresh from the moment of the
        // change.
        car.m_fireStartTime = car.m_fireDamageTime = Application::GetDeviceTimeMs();
    } else if (name == "Add occupant tabs") {
        for (int32_t i = 0; i < car.m_seatCount; ++i)
            if (Character* occupant = car.m_seats[i].occupant) occupant->CreateDebugPage();
    } else if (name == "Explode") {
        car.Explode(true, true);
    } else if (name == "Destroy") {
        car.Explode(false, false);
    } else if (name == "Debug camera") {
        CameraManager* camera = CameraManager::GetInstance();
        // The button is a toggle on the active camera kind, not on the vehicle being watched. If
        // the debug camera is already following another vehicle, the first press returns to the
        // player and a second one brings it here.
        if (camera->GetActiveKind() == kDebugCameraKind)
            camera->SetCamera(kPlayerCameraKind, GetPlayerObject(), 0.0f);
        else
            camera->SetCamera(kDebugCameraKind, &car, 0.0f);
    } else if (name == "Can despawn") {
        if (canDespawn)
            car.flags |= LevelObject::kFlagSpawned;
        else
            car.flags &= ~uint32_t(LevelObject::kFlagSpawned);
    } else if (name == "Disable" || name == "Despawn") {
        // Deferred: the vehicle leaves the world now and is destroyed with this page at the
        // next purge, after this handler has returned.
        GameObjectManager* objects = GameObjectManager::GetInstance();
        // The vehicle stays alive until the purge, so the button can be pressed again in between.
        // The test keeps it from being handed over twice.
        if (!objects->IsPendingDeletion(&car)) objects->DestroyObject(&car, false);
    }
}

// A vehicle has at most one page: a second call keeps the existing one.
void Vehicle::CreateDebugPage() {
    if (!m_debugPage) m_debugPage = new VehicleDebugPage(this, "", "");
}

// The pointer is cleared before the delete, so code reached from the page's destructor finds no
// page instead of one half destroyed. With no page this does nothing, and it may be called
// repeatedly.
void Vehicle::ReleaseDebugPage() {
    VehicleDebugPage* page = m_debugPage;
    m_debugPage = nullptr;
    delete page;
}
