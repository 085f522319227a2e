// The motorbike: creation and registration, its drive, brake, reverse and idle steps, the rider's
// pose, the riding tutorial, the lean and the "Moto" tweak page.
#include "Game/Varkon/Vehicle/Motorbike.h"
#include "Game/Varkon/Vehicle/VehicleCreation.h"

#include "IO/Audio/SoundManager.h"

#include "Core/tweak/TweakRegistry.h"
#include "Game/Render/SceneNodeManager.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Story/StoryManager.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Vehicles/VehicleSpawnRecord.h"
#include "Game/Vehicles/VehicleTypeRecords.h"
#include "Game/World/ObjectTypeRegistry.h"
#include "IO/DataStream/DataStream.h"

#include "kzf/console/Console.h"
#include "physics/Body.h"
#include "quarra/debugger/Tweakable.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <string_view>

using quarra::vector3d;

// Bikes come in through the type registry, take their settings from a spawn record and get their
// part nodes through a lock-guarded cache keyed by scene node. In the step methods, input, rider
// and contact state become a brake force, a steering angle and a lean. The lean reads
// m_shapedSteer, which the steering step writes. m_riderPosed links the steps: driving,
// collisions, idling and Reset change it, and braking and leaning branch on it. The tweak values
// are shared statics that replace a bike's own specs only while the player drives and the override
// is on.
Moto::Tweaks Moto::s_tweaks;
bool Moto::s_tutorialShown = false;
float Moto::s_handbrakeClock = 0.0f;
float Moto::s_driftClock = 0.0f;

namespace {

const ObjectTypeAutoReg g_register(Moto::kTypeId, "Moto", &Moto::create, &Moto::createFromStream);

constexpr int32_t kMotoPoolSlot = 28;

// The result is a borrowed raw pointer: nothing here keeps the node alive, so it is good only as
// long as the tree under root holds it. A null root gives null.
quarra::ISceneNode* findMotoNode(quarra::ISceneNode* root, const char* name) {
    return root ? root->findNodeByName(name).get() : nullptr;
}

// The bike's words of a pooled bike node, found when the pool makes the node.
struct MotoNodeCache {
    quarra::ISceneNode* wheels[2] = {};
    quarra::ISceneNode* morpher = nullptr;
    quarra::ISceneNode* body = nullptr;
    int32_t smokePool = -1;
};

std::mutex g_motoCacheLock;
// The map is built on the first call, so it does not depend on the order in which static objects
// are initialised. Touch it only with g_motoCacheLock held.
std::map<const quarra::ISceneNode*, MotoNodeCache>& MotoCaches() {
    static std::map<const quarra::ISceneNode*, MotoNodeCache> caches;
    return caches;
}

// The vehicle's cache filler, which the bike's runs first.
NodeCallback g_motoVehicleCallback = nullptr;

// This is the callback handed to the node pool, and CreateSceneNode also calls it directly. It
// takes g_motoCacheLock itself, and a std::mutex is not recursive, so no caller may hold that
// lock.
void FillMotoNodeCache(quarra::ISceneNode* node, void* owner) {
    if (!node) return;
    if (g_motoVehicleCallback) g_motoVehicleCallback(node, owner);
    std::lock_guard<std::mutex> lock(g_motoCacheLock);
    // The first entry for a node stays, which makes a second call harmless. It also means an entry
    // must be erased before its address can stand for another node.
    if (MotoCaches().count(node)) return;
    MotoNodeCache& c = MotoCaches()[node];
    c.wheels[Moto::kFront] = findMotoNode(node, "wheel_front-node");
    c.wheels[Moto::kBack] = findMotoNode(node, "wheel_back-node");
    c.morpher = findMotoNode(node, "car_body-mesh-morpher");
    c.body = findMotoNode(node, "car_body-node");
    // Looked up, not registered: the pool calls this while it walks its own slots.
    const uint8_t smoke = SceneNodeManager::GetInstance()->FindFile("./p_smoke_01.bdae");
    // FindFile reports a missing file as 255, which becomes -1 here so that it cannot pass for a
    // slot number.
    c.smokePool = smoke == 255 ? -1 : smoke;
}

// The "Moto" tweak page: the override switch, the values and the "RefreshMoto" button.
class MotoTweakPage : public quarra::Tweakable {
public:
    MotoTweakPage() : Tweakable("Moto") {
        // The page binds the addresses of the static values, so an edit takes effect at the next
        // read and the pointers outlive any bike or page.
        Moto::Tweaks& t = Moto::s_tweaks;
        AddButton("RefreshMoto", &button_);
        AddBool("OverrideMotoSpecs", &t.overrideSpecs);
        bindFloat("springStiffness", &t.springStiffness, "[0.0,100.0]");
        bindFloat("springDamping", &t.springDamping, "[0.0,100.0]");
        bindFloat("springLengthOverWheel", &t.springLengthOver, "[0.0,100.0]");
        bindFloat("springLengthUnderWheel", &t.springLengthUnder, "[0.0,100.0]");
        bindFloat("mass(moto)", &t.mass, "[1.0,400.0]");
        bindFloat("braking(moto)", &t.braking, "[0.0,5000.0]");
        bindFloat("tireGrip(moto)", &t.tireGrip, "[0,2.0]");
        bindFloat("tireGripBrakingFactor(moto)", &t.tireGripBrakingFactor, "[0,1.0]");
        bindFloat("turning(moto)", &t.turning, "[0,180.0]");
        bindFloat("frontRearRatioMoto", &t.frontRearRatio, "[0,1.0]");
        bindFloat("frontRearRatioBreakingMoto", &t.frontRearRatioBraking, "[0,1.0]");
    }

protected:
    void onValueChanged(const char* name) override {
        // Value edits need no work, since they are written straight into the bound statics. Only
        // the button gets past this line, and the names are compared by content, not by pointer.
        if (std::string_view(name) != "RefreshMoto") return;
        Character* c = AsCharacter(GetPlayerObject());
        // If the player is no character or rides something other than a bike, null is passed and
        // the tweaks stay as they are.
        Moto::refreshTweakSpecs(c ? AsMoto(c->m_currentVehicle) : nullptr);
        NotifyChanged();
    }

private:
    void bindFloat(const char* name, float* value, const char* range) {
        AddFloat(name, value);
        SetRangeAndDesc(name, range, "");
    }
    quarra::EngineString button_;
};

quarra::Tweakable* CreateMotoTweakPage(void*) {
    return new MotoTweakPage();
}

// The constant exists for its initialiser, which registers the page factory during static
// initialisation.
const bool g_motoPageRegistered = TweakRegistry::Register("Moto", &CreateMotoTweakPage);

constexpr float kDegToRad = 3.14159265f / 180.0f;
constexpr float kGoldenPower = 1.6180340051651f;

// Height is left out, so slopes and jumps do not change the headings compared with it.
float dot2(const vector3d& a, const vector3d& b) {
    return a.X * b.X + a.Y * b.Y;
}

} // namespace

// The class record is compared for identity, so an object whose GetTypeRecord returns another
// record gives null, even if its class derives from Moto. Null input is allowed.
Moto* AsMoto(LevelObject* object) {
    return object && object->GetTypeRecord() == &kMotoTypeRecord ? static_cast<Moto*>(object) : nullptr;
}

Moto::Moto(bool deleteOnUnload) : Vehicle(deleteOnUnload) {
    SetWheelCount(2);
}

LevelObject* Moto::create(int32_t deleteOnUnload) {
    return new Moto(deleteOnUnload != 0);
}

LevelObject* Moto::createFromStream(DataStream& stream, int32_t deleteOnUnload) {
    return CreateVehicleFromStream<Moto>(stream, deleteOnUnload, "Moto", &Moto::LoadMoto);
}

void Moto::LoadMoto(const VehicleSpawnRecord& record) {
    Load(record);
    // The clamp comes before the unsigned conversion: a cap of -1 would otherwise turn into
    // 4294967295.
    m_reverseSpeedCap = uint32_t(std::max(0, record.moto.reverseSpeedCap));
}

const RttiRecord* Moto::GetTypeRecord() const {
    return &kMotoTypeRecord;
}

bool Moto::tweaksApply() const {
    return s_tweaks.overrideSpecs && isPlayerDriving();
}

float Moto::GetTireGrip() const {
    if (!isPlayerDriving()) return m_tireGrip;
    const bool tweaked = s_tweaks.overrideSpecs;
    float grip = tweaked ? s_tweaks.tireGrip : m_tireGrip;
    // The brake-turn factor applies to the player's bike alone; the early return above gives other
    // riders the plain grip. With grip 1.0 and factor 0.5, the result is 0.5 while m_brakeTurnTime
    // runs.
    if (m_brakeTurnTime > 0.0f) grip *= tweaked ? s_tweaks.tireGripBrakingFactor : m_tireGripBrakingFactor;
    return grip;
}

float Moto::GetBraking() const {
    // The tweak value is kept without the 1.125 factor, which refreshTweakSpecs divides out. A
    // bike with m_braking 2250 shows 2000 on the page and brakes with 2250 again once the override
    // is on.
    return tweaksApply() ? s_tweaks.braking * 1.125f : m_braking;
}

void Moto::refreshTweakSpecs(Moto* bike) {
    if (!bike) return;
    Tweaks& t = s_tweaks;
    // The switch goes off along with the copy, so after a refresh the bike rides on its own specs
    // until the override is set again. A null bike leaves even the switch untouched.
    t.overrideSpecs = false;
    t.springStiffness = bike->m_springStiffness;
    t.springDamping = bike->m_springDamping;
    t.springLengthOver = bike->m_springLengthOver;
    t.springLengthUnder = bike->m_springLengthUnder;
    t.mass = float(bike->m_mass);
    t.tireGrip = bike->m_tireGrip;
    t.tireGripBrakingFactor = bike->m_tireGripBrakingFactor;
    t.turning = bike->m_maxSteerAngle;
    t.frontRearRatio = bike->m_frontRearRatio;
    t.frontRearRatioBraking = bike->m_frontRearRatioBraking;
    t.braking = bike->m_braking / 1.125f;
}

NodeCallback Moto::GetNodeCallback() const {
    // The qualified call gets the base filler; a virtual call would come back to this override.
    // FillMotoNodeCache depends on the pointer stored here, so this must run before a node is
    // filled.
    if (!g_motoVehicleCallback) g_motoVehicleCallback = Vehicle::GetNodeCallback();
    return &FillMotoNodeCache;
}

void Moto::PostLoad() {
    Vehicle::PostLoad();
    if (HasSceneNode())
        SceneNodeManager::GetInstance()->prepareInstances(GetSceneNodeSlot(), this, kMotoPoolSlot, GetNodeCallback());
}

quarra::ISceneNode* Moto::CreateSceneNode(int32_t slot, void* out, int32_t b) {
    if (!HasSceneNode() || sceneNode) return sceneNode.get();
    // Called only for its side effect of storing the vehicle's filler, which the fill below needs
    // if PostLoad has not already fetched it.
    GetNodeCallback();
    if (!Vehicle::CreateSceneNode(slot ? slot : kMotoPoolSlot, out, b)) return nullptr;
    // A pool that did not call back leaves the bike's words to be found here.
    FillMotoNodeCache(sceneNode.get(), this);
    {
        std::lock_guard<std::mutex> lock(g_motoCacheLock);
        const MotoNodeCache& c = MotoCaches()[sceneNode.get()];
        for (int32_t i = 0; i < 2; ++i) m_wheels[i].m_node = c.wheels[i];
        // Without a morpher, m_rootNode keeps the value it had before. The wheel and body pointers
        // are overwritten even when they are null.
        if (c.morpher) m_rootNode = c.morpher;
        m_bikeBodyNode = c.body;
    }
    if (quarra::ISceneNode* wheel = m_wheels[kFront].m_node) {
        const quarra::box3d& box = wheel->getBoundingBox();
        // Half the height of the wheel's box, cut to a whole number: a box 65 high gives 32. The
        // lower bound keeps an inverted box from reaching the unsigned conversion as a negative.
        m_wheelRadius = uint32_t(std::max(0.0f, (box.MaxEdge.Z - box.MinEdge.Z) * 0.5f));
    }
    if (IsActive()) CreateBody();
    return sceneNode.get();
}

void Moto::ReleaseSceneNode() {
    if (!HasSceneNode() || !sceneNode) return;
    {
        // The node may be freed once it is let go: its words are found again when it is taken.
        std::lock_guard<std::mutex> lock(g_motoCacheLock);
        // A later node could be given the same address, and the filler would then keep this entry
        // with its dead pointers. The erase comes before the base release because sceneNode is the
        // key.
        MotoCaches().erase(sceneNode.get());
    }
    Vehicle::ReleaseSceneNode();
    m_bikeBodyNode = nullptr;
    for (int32_t i = 0; i < 2; ++i) {
        m_wheelSmoke[i].Release();
        // This points into m_wheelSmoke, whose handle has just been released, so it is cleared
        // along with it.
        m_wheels[i].m_smokeNode = nullptr;
        m_wheels[i].m_smokeOn = false;
        m_wheels[i].m_node = nullptr;
    }
}

void Moto::FindPartNodes() {
    quarra::ISceneNode* root = sceneNode.get();
    const auto find = [root](const char* name) { return root ? root->findNodeByName(name).get() : nullptr; };
    m_wheels[kFront].m_node = find("wheel_front-node");
    m_wheels[kBack].m_node = find("wheel_back-node");
    if (quarra::ISceneNode* node = find("car_body-mesh-morpher")) m_rootNode = node;
    m_bikeBodyNode = find("car_body-node");
    const uint8_t smoke = SceneNodeManager::GetInstance()->FindFile("./p_smoke_01.bdae");
    if (smoke == 255) return;
    for (int32_t i = 0; i < 2; ++i) {
        // A handle that already has a node is kept, so a repeated call does not acquire a second
        // smoke for the same wheel.
        if (!m_wheelSmoke[i].node) m_wheelSmoke[i].Acquire(smoke);
        if (m_wheelSmoke[i].node) {
            m_wheelSmoke[i].node->setVisible(false);
            m_wheels[i].m_smokeNode = &m_wheelSmoke[i];
        }
    }
}

void Moto::ComputeWheelBase() {
    vector3d sum;
    for (int32_t i = 0; i < 2; ++i) {
        quarra::ISceneNode* node = m_wheels[i].m_node;
        // A wheel without a node falls back on its last local position. With wheels at Y -70 and
        // 60 the centre comes out at Y -5.
        const vector3d p = node ? node->getPosition() : m_wheels[i].m_localPos;
        m_wheels[i].m_localPos = vector3d(p.X, p.Y, 0.0f);
        sum += m_wheels[i].m_localPos;
    }
    m_wheelCentre = sum * 0.5f;
}

void Moto::Reset() {
    Vehicle::Reset();
    m_riderPosed = false;
}

void Moto::StartEngine() {
    Vehicle::StartEngine();
    // The flag is set only when the tutorial really appears. A start during a cinematic, or by
    // another driver, leaves it for a later start.
    if (s_tutorialShown || !(StoryManager::GetInstance()->tutorialsEnabled & 1u)) return;
    if (ScriptManager::GetInstance()->IsCinematicPlaying() || !isPlayerDriving()) return;
    s_tutorialShown = true;
    NativeMenuMgr::GetInstance()->ShowTutorial(kTutorialTitle, kTutorialText, 0);
}

void Moto::UpdateDrive(float dt) {
    Vehicle::UpdateDrive(dt);
    // While m_riderPosed is set the pose is not started again. With no rider the flag stays clear,
    // so the pose can still play once someone gets on.
    if (m_riderPosed || m_burnout) return;
    Character* rider = AsCharacter(getOccupant(0));
    if (!rider) return;
    // A rider busy with a target of its own keeps its pose; the bike counts it as posed anyway.
    if (!rider->m_target) rider->playAnimation(kRidingPoseAnimation, 1.0f, 125, nullptr);
    m_riderPosed = true;
}

void Moto::UpdateBrake(float) {
    m_brakeRamp = std::max(m_brakeRamp, 80.0f);
    const bool player = isPlayerDriving();
    if (m_motionState == 1) {
        // A negative m_appliedBrake is a force against the heading. This state takes its strength
        // from GetBraking, so the tweak page affects it; the m_brakePower branch below ignores the
        // page.
        m_appliedBrake = -(GetBraking() * m_brakeForce);
    } else if (!player) {
        if (m_freeTumble & 1) m_coasting = true;
        else Reset();
        m_driveFlags |= kDriveBrake;
    } else if ((m_driveFlags & kDriveParkedHeld) || m_riderPosed) {
        m_coasting = true;
    } else {
        m_appliedBrake = -m_brakePower;
        if (m_body) m_body->SetAwake(true);
    }
    if (!player || m_appliedBrake >= 0.0f || m_skid <= 0.0f) return;
    // No brake force while the bike slides sideways: its velocity more than about 26 degrees off
    // its heading. A bike standing still slides nowhere (its direction is undefined).
    const float speed2 = dot2(m_velocity, m_velocity);
    if (speed2 <= 0.0f) return;
    const vector3d heading = GetNegYAxis();
    const float headingLength = std::sqrt(dot2(heading, heading));
    if (headingLength <= 0.0f) return;
    // The quotient is the cosine between velocity and heading. Velocity (6, -8) against heading
    // (0, -1) gives 0.8, below 0.9, so the force is dropped.
    if (dot2(m_velocity, heading) / (std::sqrt(speed2) * headingLength) < 0.9f) m_appliedBrake = 0.0f;
}

void Moto::UpdateReverse(float) {
    m_appliedBrake = -m_brakePower;
}

void Moto::UpdateIdle(float) {
    if ((m_freeTumble & 1) || m_speed > 0.5f) return;
    // Idling acts only on a bike that is already coasting and at or below 0.5 speed. Clearing
    // m_riderPosed lets the next drive step play the pose again.
    if (!m_coasting || m_burnout) return;
    if (m_motionState != 0) Reset();
    m_riderPosed = false;
}

void Moto::ProcessCollision() {
    Vehicle::ProcessCollision();
    // A hit counts as posed, so UpdateDrive leaves the rider's animation alone until Reset or
    // UpdateIdle clears the flag.
    m_riderPosed = true;
}

void Moto::updateSteering() {
    if (m_freeTumble & 1) return;
    float angle = 0.0f;
    if (Character* rider = getOccupant(0)) {
        // A bike lifted off one wheel steers less: not at all once the wheel line stands upright.
        if (m_liftGroundRatio > 0.0f)
            m_steerAmount *= std::clamp(1.0f + m_lodDistanceA - m_liftGroundRatio, 0.0f, 1.0f);
        const float sign = m_steerRight == 0 ? -1.0f : 1.0f;
        const float turning = (tweaksApply() ? s_tweaks.turning : m_maxSteerAngle) * kDegToRad;
        const float a = m_steerAmount;
        if (isPlayerDriving() || rider->m_crashCorrectState != 2) {
            // The exponent is above 1, so small inputs steer more finely while 0 and 1 stay put:
            // 0.5 becomes about 0.33. The absolute value keeps pow from returning NaN for a
            // negative amount.
            m_shapedSteer = a == 0.0f ? 0.0f : a == 1.0f ? 1.0f : std::pow(std::fabs(a), kGoldenPower);
            // The angle shrinks in line with speed: at half of m_maxSpeed with a falloff of 0.5,
            // 75 percent is left. A bike without a top speed skips the division.
            const float falloff = m_maxSpeed > 0.0f ? 1.0f - m_speed / m_maxSpeed * m_steerSpeedFalloff : 1.0f;
            angle = turning * m_shapedSteer * sign * falloff * m_steerScale;
        } else {
            // A rider correcting a crash steers straight at its steering point.
            m_shapedSteer = a;
            const vector3d to = rider->m_steerPoint - GetPosition();
            const vector3d forward = GetNegYAxis();
            const float lt = std::sqrt(to.X * to.X + to.Y * to.Y), lf = std::sqrt(dot2(forward, forward));
            const float c = lt > 0.0f && lf > 0.0f ? dot2(to, forward) / (lt * lf) : 1.0f;
            // acos gives an angle without a side, so m_steerRight supplies the sign. Rounding can
            // push the cosine just past 1, where acos returns NaN, hence the clamp. The turn limit
            // still applies, but the speed falloff does not.
            angle = std::min(std::acos(std::clamp(c, -1.0f, 1.0f)), turning) * sign;
        }
    }
    m_steerAngle = -angle;
}

void Moto::updateLean() {
    float& lean = m_bodyTilt[1];
    const float v2 = m_velocity.X * m_velocity.X + m_velocity.Y * m_velocity.Y + m_velocity.Z * m_velocity.Z;
    if (v2 == 0.0f || (m_appliedBrake < 0.0f && !m_riderPosed) || m_burnout) {
        lean = 0.0f;
        return;
    }
    // The side axis of the body (of the node for a bike without one).
    const vector3d side = m_body ? vector3d(m_body->xf.R.col1.x, m_body->xf.R.col1.y, 0.0f) : -GetNegXAxis();
    const float sideSpeed = side.dotProduct(m_velocity);
    // The sideways share of the squared speed, from 0 for straight riding towards 1 for a pure
    // slide: 5 sideways out of 10 gives 0.25. Tiny speeds count as no slide.
    const float f = v2 <= 0.01f ? 0.0f : sideSpeed * sideSpeed / v2;
    const float r = m_maxSpeed > 0.0f ? std::clamp(m_speed / m_maxSpeed, 0.0f, 1.0f) : 0.0f;
    // This divides the step below, so it works as a time constant: 0.25 at a standstill, 0.75 at
    // top speed, and a larger value follows the target more slowly. It cannot reach zero.
    float rate = 0.75f * r + 0.25f * (1.0f - r);
    const bool player = isPlayerDriving();
    const float s = player ? 1.0f : (m_maxSpeed > 0.0f ? m_speed / m_maxSpeed : 0.0f);
    const float l = m_steerRight == 0 ? 1.0f : -1.0f;
    const float sign = sideSpeed > 0.0f ? 1.0f : sideSpeed < 0.0f ? -1.0f : 0.0f;
    // Turning fades out as sliding grows. Full steering with f at 0.25 gives 1.5, cut to 1.25,
    // plus 0.375 for a slide to the same side. The sum may pass 1; the lean itself is clamped
    // afterwards.
    const float target = std::clamp(2.0f * (1.0f - f) * l * m_shapedSteer * s, -1.25f, 1.25f) + 1.5f * sign * f;
    // Held at full lean while the target has come back inside: ease out slowly.
    if (player && std::trunc(std::fabs(lean)) - std::trunc(std::fabs(target)) >= 1.0f) rate *= 0.25f;
    lean = std::clamp(lean + (target - lean) / rate * m_stepTime, -1.0f, 1.0f);
    // The shrunk value is stored and becomes the start of the next step. At 2.5 the factor is 0.5,
    // and at zero speed the lean is gone.
    if (m_speed < 10.0f) lean *= std::sqrt(std::max(0.0f, m_speed) / 10.0f);
}

void Moto::ApplyImpulseAt(const vector3d& impulse, float speedKmh) {
    (void)speedKmh;   // the impact speed scales the push and is divided out again: it cancels
    const float a = impulse.dotProduct(GetNegYAxis());
    // One end at most is kicked. A forward part of -10 gives the front 150 and the back nothing;
    // 40 would give the back 600 and is held at 500.
    const float kicks[2] = {std::clamp(-15.0f * a, 0.0f, 500.0f), std::clamp(15.0f * a, 0.0f, 500.0f)};
    for (int32_t i = 0; i < m_wheelCount && i < 2; ++i) {
        m_wheels[i].m_verticalSpeed += kicks[i];
        m_wheels[i].m_contact = false;
    }
}

// --- sounds ---------------------------------------------------------------------------------------

void Moto::Update(float dt) {
    // Stored before the base update, because the overrides without a parameter read m_frameMs when
    // that update runs them.
    m_frameMs = dt;
    Vehicle::Update(dt);
}

void Moto::PlayContactSounds(float frameMs) {
    if (!(m_driveFlags & kDriveEngineOn) || !isPlayerAboard()) return;
    SoundManager* sound = SoundManager::GetInstance();
    const auto playingOrPaused = [sound](const EmitterHandle& h) {
        return sound->isEmitterPlaying(h) || sound->isEmitterPaused(h);
    };
    const auto stopOnce = [sound](EmitterHandle& h, bool& stopped) {
        // An emitter may still report itself as playing after the stop call. The guard keeps the
        // stop from being repeated each frame, and it is cleared once the emitter is neither
        // playing nor paused.
        if (stopped) return;
        stopped = true;
        sound->stopEmitter(h, 0.5f);
    };
    const auto playAt = [sound](EmitterHandle* out, const char* label, const vector3d& p) {
        const float at[3] = {p.X, p.Y, p.Z};
        sound->playEx(out, label, at, false, 0.0f);
    };
    // The skid loop.
    const bool skids = m_skid > 0.0f && allWheelsTouching();
    // m_engineSound holds the skid loop here and m_engineSound2 the brake loop. Both tests see
    // m_wasAirborne as the previous frame left it, since the landing code below updates it.
    if (playingOrPaused(m_engineSound)) {
        if (!(skids && !m_wasAirborne)) stopOnce(m_engineSound, m_skidStopped);
    } else {
        m_skidStopped = false;
        if (skids) sound->playEx(&m_engineSound, "skid_long", nullptr, true, 0.0f);
    }
    // The brake loop: the handbrake slide only, on either wheel.
    const bool slides = (m_driveFlags & kDriveBrake) && (m_wheels[kFront].m_contact || m_wheels[kBack].m_contact) &&
                        m_motionState == 1;
    if (playingOrPaused(m_engineSound2)) {
        if (!(slides && !m_wasAirborne)) stopOnce(m_engineSound2, m_brakeStopped);
    } else {
        m_brakeStopped = false;
        if (slides) sound->playEx(&m_engineSound2, "brake_long", nullptr, true, 0.0f);
    }
    // The landing.
    if (isAirborne() && !m_snapToWater) m_wasAirborne = true;
    // The latch lasts until a wheel touches, so each landing plays one impact however long the
    // jump was.
    if (m_wasAirborne && anyWheelTouching()) {
        m_wasAirborne = false;
        playAt(nullptr, "env_bike_impact_small", GetPosition());
    }
    if (frameMs > 1.0f) updateEngineRevs(m_speed * 3.6f);
    // The start burn of its own metatype.
    if (metaTypeIndex != kStartBurnMetaType) return;
    if (m_tankStartRequest && m_motionState == 1) {
        playAt(&m_tankStartSound, "env_bike_start_burn", GetPosition());
        // Clearing the request makes the sound play once per request; the emitter then follows the
        // bike until it ends.
        m_tankStartRequest = false;
    }
    if (sound->isEmitterPlaying(m_tankStartSound)) {
        const vector3d at = GetPosition();
        const float p[3] = {at.X, at.Y, at.Z};
        sound->setEmitterPosition(m_tankStartSound, p);
    } else if (!m_tankStartRequest) {
        sound->resetEmitter(m_tankStartSound);
    }
}
