/*
 * Carries a vehicle through its life, from the spawn record through activation, physics body and
 * contacts to unload. Load fills the fields, and Activate and onspawn run Init, which builds the
 * body from a scene node's box. Deactivate and OnDespawn go back through Reset and ReleaseBody.
 * The body works in metres and the scene in hundredths of them, so positions are divided or
 * multiplied by 100 wherever they cross. The state bits in m_driveFlags and the wheels' m_contact
 * are shared by nearly everything here. Seats and characters point at each other, so each path
 * that empties a seat also has to settle the character's side.
 */
#include "Game/Varkon/Vehicle/Vehicle.h"

#include "Core/Application.h"
#include "Core/SceneLoading.h"
#include "Core/StandInCalls.h"
#include "Game/Combat/SpawnManager.h"
#include "Game/HUD/Minimap.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/States/DebugDraw.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Varkon/Vehicle/VehicleCameraTable.h"
#include "Game/Vehicles/SkidMarks.h"
#include "Game/Vehicles/VehicleSpawnRecord.h"
#include "Game/Weapon/Weapon.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"

#include "physics/Body.h"
#include "physics/Fixture.h"
#include "physics/Shape.h"
#include "physics/World.h"

#include "kzf/console/Console.h"
#include "kzf/debugger/Profiler.h"
#include "quarra/core/Matrix4.h"
#include "quarra/gui/ITimelineController.h"

#include <algorithm>
#include <cmath>

using quarra::vector3d;

// AsVehicle tests objects against the address of this record, and the link to LevelObject's record
// makes the parent type known. Being constinit, it is filled before any constructor of a static
// object runs.
constinit const RttiRecord Vehicle::kTypeRecord = {kRttiMagic, &LevelObject::kTypeRecord, "Vehicle"};

// While this is false Activate returns before it changes anything.
bool Vehicle::s_enableVehicles = true;
bool Vehicle::s_playerLeftDriverSeat = false;

namespace {

constexpr float kDegToRad = 0.017453292f;
// Used for m_weight alone: a mass of 1500 weighs about 14710.
constexpr float kGravity = 9.80665f;
// Value kinds of GetValue.
enum ValueKind : int32_t {
    kValueHit = 5,
    kValueAimedAt = 6,
    // The siren and the door lock are the two kinds that SetProperty can also write.
    kValueSiren = 63,
    kValueDestroyed = 121,
    kValueDoorAnims = 162,
    kValueDoorsLocked = 163,
    kValueDriverSeated = 165,
    kValueSpeedKmh = 166,
    kValueBurning = 167,
    kValueZero = 168,
    kValueOnWater = 169,
    kValueMovingDynamic = 170,
};
constexpr int32_t kAreaKindWater = 6;

bool isScripted(const Character* c) {
    return c->m_isScripted || c->m_forceScripted;
}

// The ground probes start afresh: no triangle, no ground found.
void resetProbes(PhysicAttributes* attrs) {
    // A vehicle without a body may have no attributes yet, and SetPosition calls this regardless.
    // What the probes found at the old place says nothing about the new one.
    if (!attrs) return;
    for (int32_t i = 0; i < attrs->partCount; ++i) {
        PhysicPart& p = attrs->parts[i];
        p.triangle = kNoTriangle;
        p.position = vector3d(0.0f, 0.0f, kNoGround);
        p.groundPoint = p.position;
    }
}

// The point is in world metres. Sensors are normally left out, because the vehicle's sensor box
// reaches well past its solid shape and would report points that the vehicle does not cover.
bool insideBody(const ph::phBody* body, const ph::Vec2& p, bool withSensors) {
    for (const ph::phFixture* f = body->GetFixtureList(); f; f = f->GetNext())
        if ((withSensors || !f->IsSensor()) && f->GetShape()->TestPoint(body->xf, p)) return true;
    return false;
}

} // namespace

// The list receives the addresses of this object's own five handles. The destructor takes the same
// five out again, so a handle added here must be added there too.
Vehicle::Vehicle(bool deleteOnUnload) : LevelObject(deleteOnUnload) {
    effectNodes.push_back(&m_nitroEffect);
    effectNodes.push_back(&m_extraEffect);
    for (PooledNode* h : {&m_smokeEffect, &m_fireEffect, &m_crushEffect}) effectNodes.push_back(h);
}

Vehicle::~Vehicle() {
    // The scene node may outlive the vehicle: its explode animation must not call it back.
    detachExplodeAnim();
    // The derived part is already gone when this destructor runs, so the call is bound by name to
    // this class's version.
    Vehicle::ReleaseDebugPage();
    FreeSeatsAndDoors();
    FreeWheels();
    // A vehicle deleted without Unload must not leave a body naming it in the world.
    if (m_body) PhysicMgr::DestroyBody(PhysicMgr::GetWorld(), &m_body, 1);
    // The attributes were made for the body and go after it, in the same order as in Unload and
    // ReleaseBody.
    if (physicAttributes) DestroyPhysicAttributes(physicAttributes);
    physicAttributes = nullptr;
    delete m_engineSoundInput;
    // One meta type does not own its sound controller, so it must not delete it. After Unload the
    // pointer is null and the delete does nothing.
    if (metaTypeIndex != kSharedEngineSoundMetaType) delete m_engineSoundController;
    for (quarra::ISceneNode* node : m_sunOcclusionNodes)
        if (node) node->drop();
    m_sunOcclusionNodes.clear();
    // The handles are the object's own: the level object's list must not outlive them.
    effectNodes.erase(std::remove_if(effectNodes.begin(), effectNodes.end(),
                                     [this](PooledNode* h) {
                                         return h == &m_nitroEffect || h == &m_extraEffect || h == &m_smokeEffect ||
                                                h == &m_fireEffect || h == &m_crushEffect;
                                     }),
                      effectNodes.end());
}

// --- seats and wheels ---------------------------------------------------------------------------

void Vehicle::SetSeatCount(int32_t count) {
    // Every call starts a new table of empty seats, so occupants do not carry over and a pointer
    // into the old table is dead afterwards. A negative count is taken as zero and leaves m_seats
    // null, which the loops over m_seatCount never touch.
    delete[] m_seats;
    m_seats = nullptr;
    m_seatCount = count > 0 ? count : 0;
    if (m_seatCount) m_seats = new VehicleSeat[size_t(m_seatCount)];
}

void Vehicle::SetWheelCount(int32_t count) {
    // As with the seats, the array is replaced as a whole: contacts, loads and skid trails of the
    // old wheels are not carried over, and pointers to them become invalid.
    FreeWheels();
    m_wheelCount = count > 0 ? count : 0;
    if (m_wheelCount) m_wheels = new VehicleWheel[size_t(m_wheelCount)];
}

void Vehicle::FreeSeatsAndDoors() {
    // A character left seated must not keep a vehicle that is unloaded or gone.
    for (int32_t i = 0; i < m_seatCount; ++i) {
        Character* c = m_seats[i].occupant;
        // The comparison spares a character that has already been given another vehicle. The field
        // is written directly here, without going through setVehicle.
        if (c && c->m_currentVehicle == this) c->m_currentVehicle = nullptr;
    }
    delete[] m_seats;
    m_seats = nullptr;
    m_seatCount = 0;
    delete[] m_doors;
    m_doors = nullptr;
    m_doorCount = 0;
}

void Vehicle::FreeWheels() {
    delete[] m_wheels;
    m_wheels = nullptr;
    m_wheelCount = 0;
}

int32_t Vehicle::findSeat(const Character* character) const {
    // Empty seats hold null, so without this test a null character would be found in the first
    // empty seat.
    if (!character) return -1;
    for (int32_t i = 0; i < m_seatCount; ++i)
        if (m_seats[i].occupant == character) return i;
    return -1;
}

int32_t Vehicle::removeOccupant(const Character* character) {
    const int32_t seat = findSeat(character);
    // Only the seat is cleared. The character's m_currentVehicle still names this vehicle until
    // the caller settles it, as Deactivate and Unload do. The result is the seat that was vacated,
    // or -1.
    if (seat >= 0) m_seats[seat].occupant = nullptr;
    return seat;
}

// --- load -------------------------------------------------------------------------------------

void Vehicle::Load(const VehicleSpawnRecord& r) {
    // Copies the record into the fields. A few steps depend on earlier ones: the weight needs the
    // corrected mass, and the seats and doors must be built before their nodes are bound near the
    // end.
    LevelObject::Load(r);
    flags |= kFlagVehicleRecord;
    SetMetaTypeFlag(2);
    // The flag is only cleared here, for the listed meta types; for others it keeps the value it
    // had.
    for (int32_t index : kPlainKindMetaTypes)
        if (metaTypeIndex == index) m_kindFlag = false;

    m_interiorAtLod1 = r.interiorAtLod1;
    m_animationSetIndex = r.animationSetIndex;
    m_braking = float(r.brakingBase) * r.brakingFactor;
    m_burnoutAllowed = r.burnoutAllowed;
    m_spawnByte2 = r.spawnByte2;
    m_fullWheelPhysics = r.fullWheelPhysics;
    m_spawnInt8a = r.spawnInt8a;
    m_spawnInt8b = r.spawnInt8b;
    m_dragForce = float(r.dragForce);
    m_ramDamageFactor = float(r.ramDamageFactor);
    m_spawnInt8e = r.spawnInt8e;
    m_crushHeight = r.crushHeight;
    m_spawnRadioStation = r.spawnRadioStation;
    // The engine sounds from the sound manager's packs (none when the tables hold no such id).
    m_soundProfile = SoundManager::GetInstance()->findVehicleSoundPack(r.engineSoundProfile);
    // Without a matching pack both loop names keep their former values.
    if (const NpcVehicleSoundPack* npc = SoundManager::GetInstance()->findNpcVehicleSoundPack(r.engineSoundEntry)) {
        m_idleLoopName = npc->idleSound;
        m_driveLoopName = npc->driveSound;
    }
    m_skidDecaySpeed = r.skidDecaySpeed;
    m_spawnFlag12 = r.spawnFlag12;
    // This list is appended to while m_driverMetaTypes is replaced. Unload clears both, and a
    // second Load relies on that to avoid holding the entries twice.
    m_spawnInts.insert(m_spawnInts.end(), r.spawnInts.begin(), r.spawnInts.end());
    m_driverMetaTypes = r.spawnInts;
    m_turretLimitB = r.turretLimitB;
    m_enginePower = float(r.enginePower);
    m_tuning16 = r.tuning16;
    m_spawnValue17 = float(r.spawnValue17);
    m_tuning18 = r.tuning18;
    m_explosionKind = r.explosionKind;
    m_floatDepth = float(r.floatDepth);
    m_frontRearRatio = r.frontRearRatio;
    m_frontRearRatioBraking = r.frontRearRatioBraking;
    m_brakeRatioReturnTime = r.brakeRatioReturnTime;
    m_gearbox = r.gearbox;
    m_impactSoundBig = r.impactSoundBig;
    m_cacheMorphTarget = r.cacheMorphTarget;
    m_riderHeight = float(r.riderHeight);
    m_spawnKind = r.spawnKind;
    m_crushable = r.crushable;
    m_canCrush = r.canCrush;
    m_turretValue29 = r.turretValue29;
    m_turretValue30 = r.turretValue30;
    m_spawnByte31 = r.spawnByte31;
    // Mass and health divide the steps and the health ratios.
    m_mass = r.mass;
    if (m_mass <= 0) {
        kzf::Println("Vehicle %s: mass %d taken as 1", name.c_str(), int(r.mass));
        m_mass = 1;
    }
    // Taken after the correction above, so the weight is never zero or negative.
    m_weight = float(m_mass) * kGravity;
    m_turretLimitA = r.turretLimitA;
    m_initialHealth = r.health;
    if (m_initialHealth <= 0) {
        kzf::Println("Vehicle %s: health %d taken as 1", name.c_str(), int(r.health));
        m_initialHealth = 1;
    }
    m_maxHealth = m_health = m_initialHealth;
    // The record gives km/h. These two speeds are in m/s, so 180 becomes 50, while the gear speeds
    // on the next line stay in km/h.
    m_maxSpeed = m_roadSpeed = float(r.topSpeedKmh) * 1000.0f / 3600.0f;
    m_gearTopSpeed = m_gearTopSpeedBase = float(r.topSpeedKmh);
    m_impactSoundMedium = r.impactSoundMedium;
    m_turretValue37 = r.turretValue37;
    m_fixedDriverPose = r.fixedDriverPose;
    m_driverLean = r.driverLean;
    m_brakePower = float(r.brakePower);
    BuildSeatsAndDoors(r.layout);
    // A model without an entry in the table keeps the camera values it already has.
    if (const VehicleCameraValues* camera = VehicleCameraTable::Get()->Find(r.modelFile)) {
        m_cameraDistance = camera->distance;
        m_cameraElevation = camera->elevation;
        m_lookAtHeight = camera->lookAtHeight;
        m_lookAtDepth = camera->lookAtDepth;
    }
    m_spawnValue43 = float(r.spawnValue43);
    m_impactSoundSmall = r.impactSoundSmall;
    m_spawnTuning46 = r.spawnTuning46;
    m_springDamping = r.springDamping;
    m_springLengthOver = r.springLengthOver;
    m_springLengthUnder = r.springLengthUnder;
    m_springStiffness = r.springStiffness;
    m_steerSpeedFalloff = r.steerSpeedFalloff;
    m_steerScale = r.steerScale;
    m_tireGrip = r.tireGrip;
    m_tireGripBrakingFactor = r.tireGripBrakingFactor;
    m_crashFactor = r.crashFactor;
    m_spawnInt48 = r.spawnInt48;
    m_maxSteerAngle = float(r.maxSteerAngle);
    m_weightTransfer = r.weightTransfer;
    m_skidWidth = r.skidWidth;
    m_liftScale = r.liftScale;
    // Both factors are widened before they are multiplied: 50000 squared is 2.5 billion, which a
    // signed 32-bit product cannot hold.
    m_spawnSquare = int64_t(r.param0) * int64_t(r.param0);

    // The turret cone: the angle of (sqrt(a² - b²), b) against the x axis; a vector of no
    // length stays zero, as a normalised zero does.
    const double a = r.turretLimitA, b = r.turretLimitB;
    // With a = 5 and b = 3 this gives x = 4, a length of 5 and a cosine of 0.8, so the cone is
    // about 0.64 rad. If b is larger than a, the root is held at zero and the angle becomes a
    // quarter turn; two zeros end there too. The sign of b makes no difference.
    const double x = std::sqrt(std::max(0.0, a * a - b * b));
    const double length = std::hypot(x, b);
    const double cosine = length > 0.0 ? x / length : 0.0;
    m_turretConeAngle = float(std::acos(std::clamp(cosine, -1.0, 1.0)));

    // An id of zero or less means that the vehicle carries no mounted weapon.
    if (r.weaponId > 0) m_mountedWeapon = Weapon::CreateMountedWeapon(r.weaponId);
    LoadExplodeAnim(GetExplodeAnimFile());
    m_hitThisFrame = false;

    // This branch serves a vehicle that came with a fixed node. One that reports HasSceneNode gets
    // its node later, through loadSceneNode.
    if (!HasSceneNode() && sceneNode) {
        // The model's door and seat nodes stand where the vehicle was placed: a parked vehicle
        // moves no node that would place them later, and the entry tests measure from them.
        sceneNode->updateAbsoluteTransformation(1);
        BindDoorAndSeatNodes(sceneNode.get());
        // Its levels of detail and its kind's parts (wheels, rotors, nozzles), as a pooled node's
        // are found when the pool makes it: without them the model shows every level at once
        // and nothing drives it.
        FindLodNodes(sceneNode.get());
        FindPartNodes();
        quarra::matrix4 m;
        GetRotation().getMatrix(m);
        const vector3d degrees = m.getRotationDegrees();
        // CreateBody turns the new body by this yaw, so it has to be known before the first Init.
        m_bodyYawDeg = degrees.Z;
        m_bodyTilt[0] = degrees.X;
        m_bodyTilt[1] = degrees.Y;
    }
}

void Vehicle::LoadExplodeAnim(const char* file) {
    // The old animator must be detached before the pointer is overwritten, since afterwards its
    // end callback could no longer be reached. A null or empty file name leaves the vehicle
    // without an animator.
    detachExplodeAnim();
    m_explodeAnim = file ? file : "";
    m_explodeAnimator = m_explodeAnim.empty() ? nullptr : LoadSceneAnimation(m_explodeAnim, nullptr);
    if (m_explodeAnimator && !m_explodeAnimator->getController()) {
        kzf::Println("%s: the explode animation %s has no clip: the wheels freeze at once", name.c_str(),
                     m_explodeAnim.c_str());
        m_explodeAnimator = nullptr;
    }
}

void Vehicle::detachExplodeAnim() {
    // Breaks both links to the animator, the clip's end callback and the attachment to the node,
    // but leaves m_explodeAnimator set. Callers that go on using the vehicle must replace the
    // pointer or null it themselves.
    if (!m_explodeAnimator) return;
    if (quarra::IClipTimelineController* clip = m_explodeAnimator->getController().get())
        clip->setEndCallback(nullptr, nullptr);
    if (sceneNode) sceneNode->removeAnimator(m_explodeAnimator.get());
}

// --- lifecycle ----------------------------------------------------------------------------------

void Vehicle::Activate() {
    if (!s_enableVehicles) return;
    // Read before the base call, which changes the answer. Init runs only on the change from
    // inactive to active; on a vehicle already in use it would wipe the drive flags, the speed and
    // the wheel contacts. The repair below runs on every call.
    const bool wasActive = IsActive();
    LevelObject::Activate();
    m_driveFlags &= ~uint32_t(kDriveActivated);
    if (!wasActive) {
        Init();
        if (m_shadowProjector) m_shadowProjector->setVisible(true);
        flags |= kFlagInWorld;
    }
    repair(false);
    m_fadeReady = false;
}

void Vehicle::Deactivate() {
    if (!IsActive()) return;
    if (Character* driver = getOccupant(0)) {
        driver->leaveVehicleAtOnce();
        // An ordinary driver goes away with the vehicle. The player and scripted characters are
        // only made to leave it and stay active.
        if (!IsPlayer(driver) && !isScripted(driver)) {
            removeOccupant(driver);
            if (driver->m_currentVehicle == this) driver->setVehicle(nullptr);
            driver->Deactivate();
        }
    }
    if (m_driveFlags & kDriveMission) setMissionVehicle(false, false);
    if (m_shadowProjector) m_shadowProjector->setVisible(false);
    m_driveFlags &= ~uint32_t(kDriveSiren);
    StopEffects(true);
    repair(false);
    // Reset does nothing on an inactive vehicle, so it has to come before the base Deactivate. It
    // also has to precede ReleaseBody, because it stops the body that is released there.
    Reset();
    ReleaseBody();
    LevelObject::Deactivate();
}

void Vehicle::loadSceneNode(void* data) {
    // The argument is used only as a yes or no and is never read through, which is why onspawn can
    // pass the number 1 as a pointer. A fixed node, or one already made, is left as it is.
    if (!HasSceneNode() || sceneNode) return;
    CreateSceneNode(0, nullptr, data != nullptr);
    if (sceneNode) ApplySunOcclusion();
}

void Vehicle::onspawn() {
    kzf::ProfileScope scope("vehicle onspawn");
    // The node comes first because CreateBody, called from Init, measures a node's box and gives
    // up without one. ResetBodyPosition comes after Init, when there is a body to place.
    loadSceneNode(reinterpret_cast<void*>(1));
    m_fadeReady = false;
    flags |= kFlagNodeWanted;
    LevelObject::onspawn();
    Init();
    SetUV(true);
    ShowNode();
    ResetBodyPosition();
    if (m_shadowProjector) m_shadowProjector->setVisible(true);
    flags |= kFlagInWorld;
    m_fadingIn = true;
    m_fadeInTime = 1000;
    m_crushTimer = 1000;
    m_crushState = 0;
    if (m_crushNode && m_crushNode->node) m_crushNode->node->setVisible(false);
    // A vehicle with an owner script is not set to the start of the fade here.
    if (!ownerScript) SetFade(true, 0.0f);
    m_driveFlags &= ~uint32_t(kDriveBrake);
}

void Vehicle::OnDespawn() {
    LevelObject::OnDespawn();
    m_fadeTime = -5000;
    flags &= ~uint32_t(kFlagSpawnClear);
    m_driveFlags &= ~uint32_t(kDriveSiren);
    repair(false);
    // The occupants first: the body's release empties the seats, and the driver would be left
    // in the world believing itself seated.
    for (int32_t i = 0; i < m_seatCount; ++i) {
        Character* c = m_seats[i].occupant;
        if (!c) continue;
        m_seats[i].occupant = nullptr;
        // Seat 0 is the driver's. The driver is despawned through the spawn manager, while
        // passengers are only hidden and separated from the vehicle.
        if (i == 0) {
            c->flags |= kFlagSpawned;
            if (c->m_currentVehicle == this) c->setVehicle(nullptr);
            SpawnManager::GetInstance()->Despawn(c);
        } else {
            c->hideWithVehicle();
            if (c->m_currentVehicle == this) c->setVehicle(nullptr);
        }
    }
    Reset();
    ReleaseBody();
    // What its sensor last met and what it last hit belong to this life of the vehicle: spawned
    // again from its pool it starts without them (the contact listener reads the first through
    // this vehicle when another car's sensor meets it).
    m_sensorOther = nullptr;
    m_impactObject = nullptr;
    StopEffects(true);
    SetFade(false, 1.0f);
    // A node made by loadSceneNode is given back, while a fixed node belongs to the vehicle and is
    // only hidden.
    if (HasSceneNode())
        ReleaseSceneNode();
    else
        HideNode();
}

void Vehicle::PrepareForReuse() {
    if (IsActive()) OnDespawn();
}

void Vehicle::Reset() {
    if (!IsActive()) return;
    LevelObject::Reset();
    // Only the three driving inputs are dropped. Siren, mission and other bits survive a Reset; it
    // is Init that clears them all.
    m_driveFlags &= ~uint32_t(kDriveThrottle | kDriveBrake | kDriveSteer);
    // Both are zeroed together because their difference is read as acceleration. If a vehicle
    // stopped from 20 kept the old previous value, the next step would take it for a change of 20
    // and shift the load between the wheels.
    m_velocity = m_prevVelocity = vector3d();
    if (m_body) {
        m_body->linearVelocity = ph::Vec2(0.0f, 0.0f);
        m_body->angularVelocity = 0.0f;
    }
    if (m_engineSoundInput) *m_engineSoundInput = EngineSoundInput();
    m_driveInput[0] = m_driveInput[1] = 0.0f;
}

void Vehicle::Init() {
    kzf::ProfileScope scope("create body");
    // Init can run twice in one life, from Activate and from onspawn, so a body that already
    // exists is kept. The state below is reset each time.
    if (!m_body) CreateBody();
    // With no contact set, the vehicle counts as airborne until a physics step finds the ground
    // under a wheel.
    for (int32_t i = 0; i < m_wheelCount; ++i) m_wheels[i].m_contact = false;
    m_driveFlags = 0;
    m_contactFlags = 0;
    m_fireSoundOn = false;
    m_burnTime = 0;
    m_speed = 0.0f;
    m_targetSpeed = m_maxSpeed;
    repair(false);
    m_snapToWater = true;
    m_sirenVariantPending = false;
    m_kinematic = false;
    m_maxHealth = m_initialHealth;
    m_inWater = false;
    m_swapSeatA = m_swapSeatB = -1;
    m_storedDamage = 0;
    m_aimedAtBy = nullptr;
    for (int32_t i = 0; i < m_doorCount; ++i) m_doors[i].state = 0;
    showDoorPanels();
    flags &= ~kFlagSpawnMark;
    SetUV(false);
}

void Vehicle::Unload() {
    StopEffects(true);
    m_driveFlags &= ~uint32_t(kDriveSiren);
    if (m_driveFlags & kDriveMission) setMissionVehicle(false, false);
    // The player driving it leaves at once and has no vehicle any more.
    Character* driver = getOccupant(0);
    LevelObject* player = GetPlayerObject();
    // The second half catches a player whose current vehicle is this one although the driver's
    // seat holds somebody else or nobody.
    if ((driver && IsPlayer(driver)) || (player && PlayerVehicle() == this)) {
        if (Character* p = AsCharacter(player)) {
            p->leaveVehicleAtOnce();
            if (p->m_currentVehicle == this) p->setVehicle(nullptr);
            removeOccupant(p);
        }
        GetPlayerState().currentVehicle = nullptr;
    }
    if (m_body) {
        StopEngine();
        m_brakeJoint = nullptr;
        PhysicMgr::DestroyBody(PhysicMgr::GetWorld(), &m_body, 1);
    }
    if (physicAttributes) {
        DestroyPhysicAttributes(physicAttributes);
        physicAttributes = nullptr;
    }
    if (metaTypeIndex != kSharedEngineSoundMetaType) delete m_engineSoundController;
    m_engineSoundController = nullptr;
    delete m_engineSoundInput;
    m_engineSoundInput = nullptr;
    detachExplodeAnim();
    m_explodeAnim.clear();
    m_explodeAnimator = nullptr;
    if (m_crushNode) m_crushNode->Release();
    if (m_shadowProjector) m_shadowProjector->setVisible(false);
    m_spawnInts.clear();
    m_driverMetaTypes.clear();
    FreeSeatsAndDoors();
    if (m_mountedWeapon) Weapon::ReleaseMountedWeapon(m_mountedWeapon);
    m_mountedWeapon = nullptr;
    FreeWheels();
    // Last: an object made to be deleted at unload is gone afterwards.
    LevelObject::Unload();
}

// --- queries ------------------------------------------------------------------------------------

int32_t Vehicle::GetValue(int32_t kind) const {
    // Yes or no answers come back as 1 or 0, and a kind not listed here is passed on to
    // LevelObject.
    switch (kind) {
    case kValueHit:
        return m_hitThisFrame;
    case kValueAimedAt:
        return m_aimedAtBy != nullptr;
    case kValueSiren:
        return (m_driveFlags & kDriveSiren) != 0;
    case kValueDestroyed:
        return IsDestroyed();
    case kValueDoorAnims:
        return m_hasDoorAnims;
    case kValueDoorsLocked:
        return m_doorsLocked;
    case kValueDriverSeated:
        return getOccupant(0) != nullptr;
    case kValueSpeedKmh:
        // The fraction is cut off, not rounded: 59.9 is reported as 59.
        return int32_t(GetSpeed());
    case kValueBurning:
        return m_fireNode != nullptr && IsDestroyed();
    case kValueZero:
        return 0;
    case kValueOnWater:
        return isInWaterArea();
    case kValueMovingDynamic:
        return (flags & kFlagActive) && m_body && m_body->GetType() != ph::kKinematicBody && m_speed > 0.0f;
    default:
        return LevelObject::GetProperty(kind);
    }
}

void Vehicle::SetProperty(int32_t id, int32_t value) {
    if (id == kValueSiren) {
        m_driveFlags = value ? m_driveFlags | kDriveSiren : m_driveFlags & ~uint32_t(kDriveSiren);
    } else if (id == kValueDoorsLocked) {
        // Without door animations the request is ignored and the lock stays as it was.
        if (m_hasDoorAnims) m_doorsLocked = value != 0;
    }
}

bool Vehicle::IsInWorld() const {
    if (!LevelObject::IsInWorld() || m_destroyed || m_crushState != 0) return false;
    // A vehicle in the water still counts as in the world while it moves faster than 0.1; once it
    // has come to rest there it does not.
    return !m_inWater || m_speed > 0.1f;
}

vector3d Vehicle::GetVelocity() const {
    // The body moves in the plane only, so the height component is always zero, and without a body
    // the result is zero throughout.
    if (!m_body) return vector3d();
    return vector3d(m_body->linearVelocity.x, m_body->linearVelocity.y, 0.0f);
}

quarra::box3d Vehicle::GetBoundingBox() const {
    // Taken from the most specific source at hand: the collision mesh, then the light bar's node,
    // then the general box.
    if (m_collisionNode) return m_collisionMesh.GetBox();
    if (m_lightBarNode) return m_lightBarNode->getBoundingBox();
    return LevelObject::GetBoundingBox();
}

void Vehicle::HideNode() {
    LevelObject::HideNode();
    if (m_shadowProjector) m_shadowProjector->setVisible(false);
}

void Vehicle::ForgetObject(LevelObject* object) {
    // Must run before the object goes away, since these are plain pointers that nothing else
    // resets. Seats and door reservations are searched only when the object is a character.
    if (!object) return;
    if (m_impactObject == object) m_impactObject = nullptr;
    if (m_aimedAtBy == object) m_aimedAtBy = nullptr;
    if (m_linkedCharacter == object) m_linkedCharacter = nullptr;
    // The contact listener reads it at this vehicle's next sensor contact.
    if (m_sensorOther == object) m_sensorOther = nullptr;
    if (const Character* c = AsCharacter(object)) {
        for (int32_t i = 0; i < m_seatCount; ++i)
            if (m_seats[i].occupant == c) m_seats[i].occupant = nullptr;
        for (int32_t i = 0; i < m_doorCount; ++i)
            if (m_doors[i].reservedBy == c) m_doors[i].reservedBy = nullptr;
    }
}

bool Vehicle::isAirborne() const {
    return !anyWheelTouching();
}

bool Vehicle::anyWheelTouching() const {
    // With no wheels the answer is false, so such a vehicle counts as airborne, while
    // allWheelsTouching returns true for it. Code that serves vehicles without wheels should not
    // treat the two as opposites.
    for (int32_t i = 0; i < m_wheelCount; ++i)
        if (m_wheels[i].m_contact) return true;
    return false;
}

bool Vehicle::allWheelsTouching() const {
    for (int32_t i = 0; i < m_wheelCount; ++i)
        if (!m_wheels[i].m_contact) return false;
    return true;
}

bool Vehicle::isInWaterArea() const {
    if (!physicAttributes || physicAttributes->partCount == 0) return false;
    // Part 0 is the probe of the vehicle itself; the wheels use the parts from 1 upwards.
    return physicAttributes->parts[0].surface == kAreaKindWater;
}

bool Vehicle::isUnderWater() const {
    if (!physicAttributes) return false;
    const vector3d p = GetPosition();
    return p.Z < physicAttributes->GetWaterHeight(p);
}

bool Vehicle::IsAtRest() const {
    // The tolerance applies to each axis separately. A vehicle whose position lies below the water
    // surface counts as at rest even while it moves.
    if (std::fabs(m_velocity.X) <= 1e-6f && std::fabs(m_velocity.Y) <= 1e-6f && std::fabs(m_velocity.Z) <= 1e-6f)
        return true;
    return isUnderWater();
}

void Vehicle::addHealth(int32_t amount, bool raiseMax) {
    // With health 90 of 100 and an amount of 25, raiseMax lifts both to 115; without it the health
    // stops at 100. A negative amount is not held at zero here.
    m_health += amount;
    if (m_health > m_maxHealth) {
        if (raiseMax)
            m_maxHealth = m_health;
        else
            m_health = m_maxHealth;
    }
}

const std::string& Vehicle::GetImpactSound(float speedKmh, int32_t kind, LevelObject*) const {
    // The kind is looked at before the speed, so kinds 10 and 13 sound small however fast the
    // impact. The limits are exclusive: exactly 60 km/h is still a medium impact. The result
    // refers to a member and changes with the next Load.
    if (kind == 10 || kind == 13) return m_impactSoundSmall;
    if (speedKmh > 60.0f) return m_impactSoundBig;
    if (speedKmh > 30.0f) return m_impactSoundMedium;
    return m_impactSoundSmall;
}

void Vehicle::setMissionVehicle(bool on, bool withMarker) {
    if (on) {
        m_driveFlags |= kDriveMission;
        flags |= kFlagInWorld;
        if (!withMarker) return;
        SetMarker(0);
        if (Minimap* minimap = GetHudMinimap()) minimap->AddObjectMarker(this, mapIcon);
        NativeMenuMgr* menus = NativeMenuMgr::GetInstance();
        if (!menus->HasMapPoint(this)) menus->AddMapPoint(this, mapIcon);
        return;
    }
    // Switching off removes the marker and the map points whether or not they were asked for,
    // because the flag does not record that.
    m_driveFlags &= ~uint32_t(kDriveMission);
    SetMarker(-1);
    if (Minimap* minimap = GetHudMinimap()) minimap->RemoveObjectMarker(this);
    NativeMenuMgr::GetInstance()->RemoveMapPoints(this);
}

void Vehicle::RecordContact(const vector3d& velocity, const vector3d& normal, int32_t value, LevelObject* object) {
    // Only the latest contact is kept; each call overwrites the one before. A crusher's contact
    // with a crushable vehicle is stored as well, but does not raise the count.
    m_impactVelocity = velocity;
    m_impactNormal = normal;
    m_impactValue = value;
    m_impactObject = object;
    m_impactDirty = true;
    // A crusher's contact with what it crushes is the crush test's, not a collision.
    const Vehicle* other = AsVehicle(object);
    if (m_canCrush && other && other->m_crushable) return;
    ++m_contactCount;
}

// --- the body -----------------------------------------------------------------------------------

void Vehicle::CreateBody() {
    ph::phWorld* world = PhysicMgr::GetWorld();
    if (!world || m_body) return;
    // The first of the three nodes that exists gives the size of the body, with the collision node
    // preferred.
    quarra::ISceneNode* shapeNode = m_collisionNode ? m_collisionNode : m_rootNode ? m_rootNode : sceneNode.get();
    if (!shapeNode) return;
    const quarra::box3d box = shapeNode->getBoundingBox();
    const float lower = box.MinEdge.Z / 100.0f, upper = box.MaxEdge.Z / 100.0f;
    m_bodyExtent[0] = box.MaxEdge.Y - box.MinEdge.Y;
    m_bodyExtent[1] = box.MaxEdge.X - box.MinEdge.X;

    // This function owns the record until a body carries it, so it is deleted here only when the
    // creation fails.
    auto* record = new BodyUserRecord;
    record->owner = this;
    ph::BodyDef def;
    def.type = ph::kDynamicBody;
    def.awake = true;
    def.allowSleep = true;
    def.fixedRotation = false;
    def.bullet = true;
    def.active = true;
    def.lower = lower;
    def.upper = upper;
    def.userData = record;
    m_body = world->CreateBody(&def);
    if (!m_body) {
        delete record;
        return;
    }
    // One part for the vehicle itself and one for each wheel, which is why the wheel with index i
    // uses part i + 1.
    if (!physicAttributes) physicAttributes = new PhysicAttributes(m_wheelCount + 1, m_body, false);

    const float w = box.MaxEdge.X / 100.0f;
    const float L = (box.MaxEdge.Y - box.MinEdge.Y) / 100.0f;
    // The solid shape is a capsule: two circles of radius w with a box between their centres. A
    // box from -100 to 100 across and -250 to 250 along gives w = 1, L = 5 and centres at -1.5 and
    // 1.5. In a body shorter than it is wide the two values cross over, so they are sorted before
    // use. The width comes from the right edge alone and assumes a box centred on the axis.
    const float y0 = box.MinEdge.Y / 100.0f + w, y1 = box.MaxEdge.Y / 100.0f - w;
    const float lo = std::min(y0, y1), hi = std::max(y0, y1);
    ph::Filter bodyFilter;
    bodyFilter.categoryBits = kCategoryBody;
    bodyFilter.maskBits = 0xFFFF;
    // The solid shapes of one vehicle share this group index. Adding one keeps slot 0 from giving
    // an index of zero.
    bodyFilter.groupIndex = int16_t(physicAttributes->slot + 1);

    auto fixture = [&](ph::Shape& shape, const ph::Filter& filter, bool sensor) {
        ph::FixtureDef f;
        f.shape = &shape;
        f.friction = 0.2f;
        f.restitution = 0.0f;
        f.density = sensor ? 0.0f : 1.0f;
        f.isSensor = sensor;
        f.filter = filter;
        m_body->CreateFixture(&f);
    };
    auto box4 = [&](float x0, float x1, float yLow, float yHigh, const ph::Filter& filter, bool sensor) {
        ph::phPolygonShape shape;
        // The corners run counter-clockwise as long as each lower bound is passed first, which is
        // one reason for sorting lo and hi. The heights list the four upper values, then the four
        // lower ones.
        const ph::Vec2 v[4] = {ph::Vec2(x0, yLow), ph::Vec2(x1, yLow), ph::Vec2(x1, yHigh), ph::Vec2(x0, yHigh)};
        const float heights[8] = {upper, upper, upper, upper, lower, lower, lower, lower};
        shape.Set(v, 4, heights);
        shape.radius = 0.01f;
        fixture(shape, filter, sensor);
    };
    for (const float y : {hi, lo}) {
        ph::phCircleShape circle;
        circle.radius = w;
        circle.p = ph::Vec2(0.0f, y);
        circle.bottom = lower;
        circle.top = upper;
        fixture(circle, bodyFilter, false);
    }
    ph::Filter sensorFilter;
    sensorFilter.categoryBits = kCategorySensor;
    sensorFilter.maskBits = 0xFFFF;
    // Forward is the negative Y direction, so this box looks ahead. With L = 5 it spans from -5.5
    // to -1.5, which is 3 m beyond the front end and 1 m inside it.
    box4(-w, w, -L / 2.0f - 3.0f, -L / 2.0f + 1.0f, sensorFilter, true);

    // The capsule's resting pitch.
    const float inner = hi - lo;
    // With w = 1 and centres 3 m apart the ratio is 1/6 and the angle about 0.17 rad. If both
    // circles share one centre, the ratio is taken as 1 and the angle is a quarter turn.
    const float ratio = inner > 0.0f ? (w / inner) * 0.5f : 1.0f;
    m_attitudeAngle = std::asin(std::clamp(ratio, -1.0f, 1.0f));

    const vector3d p = GetPosition();
    m_body->SetTransform(ph::Vec2(p.X / 100.0f, p.Y / 100.0f), m_bodyYawDeg * kDegToRad);
    m_body->SetHeight(p.Z / 100.0f, ph::Vec3(0.0f, 0.0f, 1.0f));
    // This is the body's only solid polygon, and GetFootprint depends on finding it.
    box4(-w, w, lo, hi, bodyFilter, false);

    const float W = 2.0f * w;
    const float length = W + inner;
    ph::MassData mass;
    mass.mass = float(m_mass);
    mass.center = ph::Vec2(0.0f, 0.0f);
    // The inertia of a solid rectangle about its centre. For the 5 by 2 m capsule above and a mass
    // of 1200 it is 1200 * 29 / 12 = 2900. Setting it explicitly replaces whatever the fixture
    // densities add up to.
    mass.I = mass.mass * (length * length + W * W) / 12.0f;
    m_body->SetMassData(&mass);
    // Kept so that makeDynamic can restore the same values after a kinematic phase.
    m_bodyMassData[0] = mass.mass;
    m_bodyMassData[1] = m_bodyMassData[2] = 0.0f;
    m_bodyMassData[3] = mass.I;
    ComputeWheelBase();
    for (int32_t i = 0; i < m_wheelCount; ++i) {
        m_wheels[i].m_load = float(m_mass) / 4.0f;
        m_wheels[i].m_springOffset = 0.0f;
    }
}

void Vehicle::ReleaseBody() {
    // The smoke, seats and doors are reset even when there is no body; only the steps that need
    // one depend on it. The seat and door tables stay allocated, unlike in FreeSeatsAndDoors.
    for (int32_t i = 0; i < m_wheelCount; ++i)
        if (PooledNode* smoke = m_wheels[i].m_smokeNode) smoke->Release();
    if (m_body) {
        OnEnterWater();
        // The world destroys the burnout pin with the body.
        m_brakeJoint = nullptr;
        PhysicMgr::DestroyBody(PhysicMgr::GetWorld(), &m_body, 1);
        if (m_shadowNode) m_shadowNode->setVisible(false);
        if (physicAttributes) {
            DestroyPhysicAttributes(physicAttributes);
            physicAttributes = nullptr;
        }
    }
    m_aimedAtBy = nullptr;
    m_doorsLocked = false;
    m_driveFlags &= ~uint32_t(kDriveSpeedLocked);
    ReleaseDebugPage();
    // An emptied seat lets go of its occupant too, which would otherwise keep a vehicle that
    // may be unloaded next.
    for (int32_t i = 0; i < m_seatCount; ++i) {
        Character* c = m_seats[i].occupant;
        m_seats[i].occupant = nullptr;
        // The character was read before its seat was emptied, so the seat is already free when
        // setVehicle runs. One that belongs to another vehicle by now is left alone.
        if (c && c->m_currentVehicle == this) c->setVehicle(nullptr);
    }
    for (int32_t i = 0; i < m_doorCount; ++i) {
        m_doors[i].state = 0;
        m_doors[i].reservedBy = nullptr;
        m_doors[i].reserved = false;
    }
    ReleaseDebugPage();
    m_hitThisFrame = false;
}

void Vehicle::SetPosition(const vector3d& position) {
    kzf::ProfileScope scope("SetTransform");
    LevelObject::SetPosition(position);
    if (sceneNode) m_collisionMesh.Transform(sceneNode->getAbsoluteTransformation());
    {
        kzf::ProfileScope reset("reset");
        resetProbes(physicAttributes);
    }
    if (m_body) {
        quarra::matrix4 m;
        GetRotation().getMatrix(m);
        // The vehicle's own up direction goes to the body together with the height, so a tilted
        // vehicle keeps its slope after the move. The heading is passed back unchanged on the line
        // that sets the transform.
        const vector3d up = m.rotateVect(vector3d(0.0f, 0.0f, 1.0f));
        m_body->SetHeight(position.Z / 100.0f, ph::Vec3(up.X, up.Y, up.Z));
        m_body->SetTransform(ph::Vec2(position.X / 100.0f, position.Y / 100.0f), m_body->GetAngle());
    }
    ResetBodyPosition();
}

void Vehicle::SetRotation(const quarra::quaternion& rotation) {
    LevelObject::SetRotation(rotation);
    quarra::matrix4 m;
    rotation.getMatrix(m);
    const vector3d degrees = m.getRotationDegrees();
    // The stored angles follow the new rotation, but a body that already exists is not turned
    // here.
    m_bodyYawDeg = degrees.Z;
    m_bodyTilt[0] = degrees.X;
    m_bodyTilt[1] = degrees.Y;
}

void Vehicle::makeKinematic() {
    if (m_kinematic) return;
    // While a cinematic is being skipped the body stays dynamic and m_kinematic stays false, so a
    // later makeDynamic returns at once. The vehicle is stopped either way.
    if (!ScriptManager::GetInstance()->IsSkippingCinematic()) {
        if (m_body) m_body->SetType(ph::kKinematicBody);
        m_kinematic = true;
    }
    Reset();
}

void Vehicle::makeDynamic() {
    if (!m_kinematic) return;
    if (m_body) {
        m_body->SetType(ph::kDynamicBody);
        ph::MassData mass;
        mass.mass = m_bodyMassData[0];
        mass.center = ph::Vec2(m_bodyMassData[1], m_bodyMassData[2]);
        mass.I = m_bodyMassData[3];
        // The saved values have to follow the change of type, because the fixture densities do not
        // add up to the vehicle's real mass.
        m_body->SetMassData(&mass);
    }
    m_kinematic = false;
    Reset();
}

void Vehicle::activateBody() {
    if (m_body) m_body->SetActive(true);
}

void Vehicle::deactivateBody() {
    if (m_body) m_body->SetActive(false);
}

void Vehicle::computeWheelCentreWorld() {
    m_rotatedCentre = m_wheelCentre;
    if (sceneNode) m_rotatedCentre = sceneNode->getAbsoluteTransformation().transformVect(m_wheelCentre);
    if (m_body) {
        // X and Y follow the body, converted to scene units, while the height keeps its last
        // value.
        const ph::Vec2& p = m_body->GetPosition();
        m_lastDrivenPosition = vector3d(p.x * 100.0f, p.y * 100.0f, m_lastDrivenPosition.Z);
    }
}

bool Vehicle::GetFootprint(vector3d corners[4]) const {
    if (!IsActive() || !m_body) return false;
    for (const ph::phFixture* f = m_body->GetFixtureList(); f; f = f->GetNext()) {
        // The sensor box is also a polygon and is skipped, which leaves the box between the two
        // circles. The footprint therefore lacks the rounded ends. On failure the corners are left
        // untouched.
        if (f->IsSensor() || f->GetType() != ph::Shape::kPolygon) continue;
        const auto* shape = static_cast<const ph::phPolygonShape*>(f->GetShape());
        if (shape->vertexCount < 4) continue;
        const float z = GetPosition().Z;
        for (int32_t i = 0; i < 4; ++i) {
            const ph::Vec2 p = m_body->GetWorldPoint(shape->vertices[i]);
            corners[i] = vector3d(p.x * 100.0f, p.y * 100.0f, z);
        }
        return true;
    }
    return false;
}

void Vehicle::DrawFootprint() {
    vector3d corners[4];
    if (!GetFootprint(corners)) return;
    // The remainder leads the last line back to the first corner and closes the outline.
    for (int32_t i = 0; i < 4; ++i) DebugDraw::AddLineRaised(corners[i], corners[(i + 1) % 4], 50.0f, 0xFFFFFFFFu);
}

// --- contacts -----------------------------------------------------------------------------------

void Vehicle::CrushTest(Vehicle* a, Vehicle* b, bool begin) {
    if (!a || !b) return;
    const uint32_t now = Application::GetDeviceTimeMs();
    for (Vehicle* v : {a, b}) {
        v->m_contactFlags = begin ? 1 : 0;
        v->m_contactTime = now;
    }
    // If both vehicles can crush, a takes the part of the crusher. If neither can, crusher is null
    // and the test below ends the call before anything else is read.
    Vehicle* crusher = a->m_canCrush ? a : b->m_canCrush ? b : nullptr;
    Vehicle* crushed = crusher == a ? b : a;
    if (!crusher || !crushed->m_crushable || !crusher->m_body || !crushed->m_body) return;

    const vector3d position = crushed->GetPosition();
    // A vehicle counts as under the crusher when its position lies within the crusher's solid
    // shape; a mere touch at the edge is not enough.
    const bool under = insideBody(crusher->m_body, ph::Vec2(position.X / 100.0f, position.Y / 100.0f), false);
    bool standing = false;
    for (int32_t i = 0; i < crusher->m_wheelCount; ++i) {
        VehicleWheel& wheel = crusher->m_wheels[i];
        const ph::Vec2 p(wheel.m_worldPos.X / 100.0f, wheel.m_worldPos.Y / 100.0f);
        if (!insideBody(crushed->m_body, p, false)) continue;
        // This is only ever set here; ResetContacts takes it back. While it is set, the wheel
        // rests higher by the crushed vehicle's crush height.
        wheel.m_onCrushedVehicle = true;
        wheel.m_crushRestOffset = crushed->m_crushHeight;
        standing = true;
    }
    // Crush runs on the change from outside to under, so staying beneath the crusher does not
    // repeat it. The crushed vehicle has to leave and come under again before it is crushed once
    // more.
    if (under && !crushed->m_underCrusher) crushed->Crush(crusher);
    crushed->m_underCrusher = under;
    if (!standing && crushed->m_crushState != 0) crushed->m_driveFlags &= ~uint32_t(kDriveCrushed);
}

void Vehicle::ResetContacts() {
    // The rest offset may keep its old value, since it counts only while this flag is set.
    for (int32_t i = 0; i < m_wheelCount; ++i) m_wheels[i].m_onCrushedVehicle = false;
}

Approached Vehicle::approach(float value, float target, float rate, float, float step) {
    // Moves the value by at most rate times step and never past the target: from 0.9 towards 0
    // with rate 0.2 and step 0.5 it gives 0.8, and 0.05 lands exactly on 0. The sign of the rate
    // does not matter, and the unnamed parameter is ignored.
    const float delta = std::fabs(rate * step);
    if (value < target)
        value = std::min(value + delta, target);
    else if (value > target)
        value = std::max(value - delta, target);
    return {value, target};
}

// --- wheel marks --------------------------------------------------------------------------------

void Vehicle::DrawWheelMarks(uint32_t colour) {
    if (!HasWheels() || m_wheelCount == 0) return;
    const bool braking = (m_driveFlags & kDriveBrake) && m_motionState == 1;
    const bool nitro = m_nitroThrottle > 0.01f;
    if (!braking && !(m_skid > 0.0f) && !nitro) return;
    // Nitro marks only the rear wheels: the last two, the first of a two-wheeled vehicle.
    const int32_t firstRear = m_wheelCount == 2 ? 0 : std::max(0, m_wheelCount - 2);
    const int32_t lastRear = m_wheelCount == 2 ? 0 : m_wheelCount - 1;
    for (int32_t i = 0; i < m_wheelCount; ++i) {
        VehicleWheel& wheel = m_wheels[i];
        if (!wheel.m_marks) continue;
        // Nitro takes precedence: while it burns, the front wheels leave no marks even in a skid
        // or under braking.
        if (nitro && (i < firstRear || i > lastRear)) continue;
        // The trail is made when a wheel first needs one. If none is to be had, the wheel is
        // passed over and asks again at the next call.
        if (!wheel.m_skidTrail) wheel.m_skidTrail = SkidMarkManager::GetInstance()->CreateTrail(m_skidWidth);
        if (!wheel.m_skidTrail) continue;
        const uint32_t c = nitro ? 0xFF0000u : colour;
        // Half nitro gives 25 and full nitro 50; the other marks pass 0.
        const int32_t alpha = nitro ? int32_t(m_nitroThrottle * 50.0f) : 0;
        wheel.m_skidTrail->Extend(wheel.m_worldPos + vector3d(0.0f, 0.0f, 3.0f), vector3d(0.0f, 0.0f, 1.0f), c,
                                  alpha);
    }
}

std::vector<SkidTrail*> Vehicle::GetWheelValues() const {
    // One entry for each wheel, in wheel order, so an index here matches the wheel's own. A wheel
    // that has not left a mark yet gives null, and the trails are only lent to the caller.
    std::vector<SkidTrail*> out;
    out.reserve(size_t(m_wheelCount));
    for (int32_t i = 0; i < m_wheelCount; ++i) out.push_back(m_wheels[i].m_skidTrail);
    return out;
}

std::vector<PooledNode*> Vehicle::GetWheelSmokeNodes() const {
    std::vector<PooledNode*> out;
    out.reserve(size_t(m_wheelCount));
    for (int32_t i = 0; i < m_wheelCount; ++i) out.push_back(m_wheels[i].m_smokeNode);
    return out;
}

Vehicle* AsVehicle(LevelObject* object) {
    // The cast holds only because the type record is tested first; null or another kind of object
    // gives null.
    return object && IsOfType(object->GetTypeRecord(), &Vehicle::kTypeRecord) ? static_cast<Vehicle*>(object) : nullptr;
}

const Vehicle* AsVehicle(const LevelObject* object) {
    // Taking the const away only serves to reuse the test above, which changes nothing, and the
    // result is const again.
    return AsVehicle(const_cast<LevelObject*>(object));
}
