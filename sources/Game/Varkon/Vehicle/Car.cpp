// The car: creation and registration, its scene nodes and their cache, the tire animations,
// its sounds and the "Car" tweak page.
#include "Game/Varkon/Vehicle/Car.h"
#include "Game/Varkon/Vehicle/VehicleCreation.h"

#include "Core/SceneLoading.h"
#include "Core/tweak/TweakRegistry.h"
#include "Game/Render/SceneNodeManager.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Vehicles/VehicleSpawnRecord.h"
#include "Game/Vehicles/VehicleTypeRecords.h"
#include "Game/World/ObjectTypeRegistry.h"

#include "kzf/app/App.h"
#include "kzf/debugger/Profiler.h"
#include "quarra/debugger/Tweakable.h"
#include "quarra/gui/ITimelineController.h"
#include "quarra/video/CMaterial.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string_view>

using quarra::vector3d;

// Builds cars for the object registry and ties each one to its pooled scene node, its effects and
// its sounds. When a node is made, FillCarNodeCache looks up its named parts once and files them
// in a map keyed by the node; CreateSceneNode copies that entry into the car's fields, and
// ReleaseSceneNode hands the roof light back and drops the wheel pointers. Crush loads the tire
// animations and ReleaseBody takes them off again. Update and PlayContactSounds start and stop the
// loops through emitter handles kept in the car. The tweak page writes into the shared s_tweaks,
// which reach a car through getters that ask tweaksApply first.
Car::Tweaks Car::s_tweaks;
float Car::s_handbrakeClock = 0.0f;
float Car::s_driftClock = 0.0f;
bool Car::s_rewardsSuspended = false;
int32_t Car::s_tireAnimLoads = 0;

namespace {

const ObjectTypeAutoReg g_register(Car::kTypeId, "Car", &Car::create, &Car::createFromStream);

// The order must match kFrontLeft to kBackRight, since the same index picks the name here and the
// wheel in m_wheels.
constexpr const char* kWheelNodes[4] = {"wheel_front_left-node", "wheel_front_right-node", "wheel_back_left-node",
                                        "wheel_back_right-node"};
// Same wheel order as above; Crush pairs entry i with entry i of its own array of animator fields.
constexpr const char* kTireAnims[4] = {"anim_tire_front_left.bdae", "anim_tire_front_right.bdae",
                                       "anim_tire_back_left.bdae", "anim_tire_back_right.bdae"};
constexpr int32_t kCarPoolSlot = 33;

// The result carries no reference, so it is good only while the node tree itself keeps the node. A
// null root or an unknown name gives null.
quarra::ISceneNode* findNode(quarra::ISceneNode* root, const char* name) {
    return root ? root->findNodeByName(name).get() : nullptr;
}

// The car's words of a pooled car node, found when the pool makes the node.
struct CarNodeCache {
    quarra::ISceneNode* wheels[4] = {};
    quarra::ISceneNode* interior = nullptr;
    quarra::ISceneNode* root = nullptr;
    quarra::ISceneNode* bodyMesh = nullptr;
    quarra::ISceneNode* collision = nullptr;
    // -1 means no pool. The node manager answers 255 when it has no slot to give, and that is
    // turned into -1 before it is stored here.
    int32_t smokePool = -1;
    int32_t copLightPool = -1;
};

// Guards the map below, because cars may be built on a worker thread while others are built on the
// game thread. It is not recursive, so code holding it must not call FillCarNodeCache.
std::mutex g_carCacheLock;
std::map<const quarra::ISceneNode*, CarNodeCache>& CarCaches() {
    static std::map<const quarra::ISceneNode*, CarNodeCache> caches;
    return caches;
}

// The vehicle's cache filler, which the car's runs first.
NodeCallback g_vehicleCallback = nullptr;

// A metatype without a roof light, or a failed registration, yields -1. Any other result is 0 to
// 254, so the later cast back to uint8_t loses nothing.
int32_t copLightPoolOf(int32_t metaTypeIndex) {
    const char* file = Car::CopLightFile(metaTypeIndex);
    if (!file) return -1;
    const uint8_t slot = SceneNodeManager::GetInstance()->RegisterFile(file, 0, nullptr);
    return slot == 255 ? -1 : slot;
}

void FillCarNodeCache(quarra::ISceneNode* node, void* owner) {
    if (!node) return;
    // Runs before the lock is taken and on each call, even for a node that is already in the map.
    if (g_vehicleCallback) g_vehicleCallback(node, owner);
    std::lock_guard<std::mutex> lock(g_carCacheLock);
    // The first fill wins. The test has to come before the subscript below, which inserts an empty
    // entry for an unknown key and would make every node look filled.
    if (CarCaches().count(node)) return;
    CarNodeCache& c = CarCaches()[node];
    for (int32_t i = 0; i < 4; ++i) c.wheels[i] = findNode(node, kWheelNodes[i]);
    c.interior = findNode(node, "interior-node");
    c.root = findNode(node, "root-node");
    c.bodyMesh = findNode(node, "car_body-mesh-morpher-skin");
    const uint8_t smoke = SceneNodeManager::GetInstance()->RegisterFile("./p_smoke_01.bdae", 0, nullptr);
    c.smokePool = smoke == 255 ? -1 : smoke;
    // The assignment inside the condition is intended: the mesh is stored and, when present,
    // hidden, as it serves as source geometry for the collision mesh and not for display.
    if ((c.collision = findNode(node, "collision-mesh"))) c.collision->setVisible(false);
    const auto* car = static_cast<const Car*>(owner);
    // The roof light pool follows the metatype of the owner that came with the first fill; without
    // an owner there is none.
    c.copLightPool = car ? copLightPoolOf(car->metaTypeIndex) : -1;
}

// The "Car" tweak page: the override switch, the values and the "Refresh" button.
class CarTweakPage : public quarra::Tweakable {
public:
    CarTweakPage() : Tweakable("Car") {
        // The page gets the addresses of the shared fields and not copies, and the getters of the
        // car read those same fields.
        Car::Tweaks& t = Car::s_tweaks;
        AddButton("Refresh", &button_);
        AddBool("OverrideCarSpecs", &t.overrideSpecs);
        bindFloat("mass", &t.mass, "[1.0,7000.0]");
        bindFloat("braking", &t.braking, "[0.0,50000.0]");
        bindFloat("frontRearRatio", &t.frontRearRatio, "[0,1.0]");
        bindFloat("frontRearRatioBreaking", &t.frontRearRatioBreaking, "[0,1.0]");
        bindFloat("frontRearRatioBreakingReturnTime", &t.frontRearRatioBreakingReturnTime, "[0.001,5.0]");
        bindFloat("tireGrip", &t.tireGrip, "[0,20.0]");
        bindFloat("turning", &t.turning, "[0,180.0]");
    }

protected:
    void onValueChanged(const char* name) override {
        if (std::string_view(name) != "Refresh") return;
        LevelObject* player = GetPlayerObject();
        Character* c = AsCharacter(player);
        // With no player character, or one that is not in a car, null is passed and the values
        // stay as they are; the change notice still goes out.
        Car::refreshTweakSpecs(c ? AsCar(c->m_currentVehicle) : nullptr);
        NotifyChanged();
    }

private:
    void bindFloat(const char* name, float* value, const char* range) {
        AddFloat(name, value);
        SetRangeAndDesc(name, range, "");
    }
    quarra::EngineString button_;
};

quarra::Tweakable* CreateCarTweakPage(void*) {
    return new CarTweakPage();
}

const bool g_carPageRegistered = TweakRegistry::Register("Car", &CreateCarTweakPage);

// A null out is for one-shot sounds: no handle remains to move or stop them. A loop needs a
// handle, or nothing could end it.
void playAt(EmitterHandle* out, const char* label, const vector3d& p, bool loop, float fadeIn) {
    kzf::ProfileScope scope("SOUND 3D");
    const float at[3] = {p.X, p.Y, p.Z};
    SoundManager::GetInstance()->playEx(out, label, at, loop, fadeIn);
}

// A paused loop counts as running, otherwise a second one would be started over it.
bool playingOrPaused(const EmitterHandle& h) {
    const SoundManager* sound = SoundManager::GetInstance();
    return sound->isEmitterPlaying(h) || sound->isEmitterPaused(h);
}

} // namespace

const char* Car::CopLightFile(int32_t metaTypeIndex) {
    return metaTypeIndex == kBearcatMetaType     ? "./light_car_bearcat.bdae"
           : metaTypeIndex == kPoliceRichMetaType ? "./light_car_police_rich.bdae"
                                                  : nullptr;
}

Car* AsCar(LevelObject* object) {
    // Compares the address of the class record, so the match is exact: a class derived from Car
    // with its own record would give null.
    return object && object->GetTypeRecord() == &kCarTypeRecord ? static_cast<Car*>(object) : nullptr;
}

Car::Car(bool deleteOnUnload) : Vehicle(deleteOnUnload) {
    SetWheelCount(4);
}

Car::~Car() {
    SoundManager* sound = SoundManager::GetInstance();
    // Cut without a fade, unlike the 0.2 used in Update. The handle is reset whether or not it was
    // playing.
    if (playingOrPaused(m_failSound)) sound->stopEmitter(m_failSound, 0.0f);
    sound->resetEmitter(m_failSound);
    m_tireAnimFrontRight = m_tireAnimFrontLeft = m_tireAnimBackLeft = m_tireAnimBackRight = nullptr;
}

LevelObject* Car::create(int32_t deleteOnUnload) {
    return new Car(deleteOnUnload != 0);
}

LevelObject* Car::createFromStream(DataStream& stream, int32_t deleteOnUnload) {
    return CreateVehicleFromStream<Car>(stream, deleteOnUnload, "Car", &Car::Load);
}

const RttiRecord* Car::GetTypeRecord() const {
    return &kCarTypeRecord;
}

bool Car::tweaksApply() const {
    return s_tweaks.overrideSpecs && isPlayerDriving();
}

float Car::tweakedMass() const {
    return tweaksApply() ? s_tweaks.mass : float(m_mass);
}

float Car::GetTireGrip() const {
    return tweaksApply() ? s_tweaks.tireGrip : m_tireGrip;
}

float Car::GetBraking() const {
    // The page shows braking divided by 1.125 and this multiplies it back. A car with m_braking
    // 9000 is shown as 8000 after a refresh and, with the override on, still brakes with 9000.
    // Change both places together.
    return tweaksApply() ? s_tweaks.braking * 1.125f : m_braking;
}

void Car::refreshTweakSpecs(Car* car) {
    // A null car leaves the override switch as it was, too.
    if (!car) return;
    s_tweaks.overrideSpecs = false;
    s_tweaks.frontRearRatio = car->m_frontRearRatio;
    s_tweaks.frontRearRatioBreaking = car->m_frontRearRatioBraking;
    s_tweaks.frontRearRatioBreakingReturnTime = car->m_brakeRatioReturnTime;
    s_tweaks.mass = float(uint32_t(car->m_mass));
    s_tweaks.turning = car->m_maxSteerAngle;
    s_tweaks.braking = car->m_braking / 1.125f;
}

// --- scene nodes ----------------------------------------------------------------------------------

NodeCallback Car::GetNodeCallback() const {
    // Vehicle's filler is fetched once and kept for all cars. FillCarNodeCache skips the vehicle's
    // part while this is unset.
    if (!g_vehicleCallback) g_vehicleCallback = Vehicle::GetNodeCallback();
    return &FillCarNodeCache;
}

void Car::PostLoad() {
    Vehicle::PostLoad();
    if (HasSceneNode())
        SceneNodeManager::GetInstance()->prepareInstances(GetSceneNodeSlot(), this, kCarPoolSlot, GetNodeCallback());
}

quarra::ISceneNode* Car::CreateSceneNode(int32_t slot, void* out, int32_t b) {
    // A second call returns the node the car already has, without repeating any set-up.
    if (!HasSceneNode() || sceneNode) return sceneNode.get();
    // Called for its side effect: it sets g_vehicleCallback, which the direct call to
    // FillCarNodeCache below relies on.
    GetNodeCallback();
    // The vehicle's set-up attaches the shadow; the roof light waits for the context thread.
    m_creatingNode = true;
    // Slot 0 stands for the default: 0 becomes 33, while 12 stays 12.
    quarra::ISceneNode* made = Vehicle::CreateSceneNode(slot ? slot : kCarPoolSlot, out, b);
    m_creatingNode = false;
    if (!made) return nullptr;
    // A pool that did not call back leaves the car's words to be found here.
    FillCarNodeCache(sceneNode.get(), this);
    {
        // The lock covers just the copying and ends with this block, so the mesh building and the
        // light set-up below run without it.
        std::lock_guard<std::mutex> lock(g_carCacheLock);
        const CarNodeCache& c = CarCaches()[sceneNode.get()];
        for (int32_t i = 0; i < 4; ++i) m_wheels[i].m_node = c.wheels[i];
        m_interiorNode = c.interior;
        // This and the next two overwrite only when the part was found, so a value set by the
        // vehicle survives. The wheels and the interior are overwritten even with null.
        if (c.bodyMesh) m_bodyMeshNode = c.bodyMesh;
        if (c.root) m_rootNode = c.root;
        if (c.collision) m_collisionNode = c.collision;
        m_copLightNodeId = c.copLightPool;
    }
    if (quarra::ISceneNode* wheel = m_wheels[kFrontLeft].m_node) {
        const quarra::box3d& box = wheel->getBoundingBox();
        // Half the height of the box along Z, cut to a whole number: a box of 63 gives 31.5 and is
        // stored as 31. An inverted box would give a negative value, whose conversion to unsigned
        // is undefined, hence the clamp to 0.
        m_wheelRadius = uint32_t(std::max(0.0f, (box.MaxEdge.Z - box.MinEdge.Z) * 0.5f));
    }
    if (m_collisionNode) m_collisionMesh.BuildFromNode(m_collisionNode);
    // The roof light goes under the node on the thread that owns the graphics context; a car
    // made elsewhere gets it when the shadow is attached there.
    if (kzf::App::IsContextThread()) AttachShadow(false);
    // The body mesh starts closed, as when the last door has closed.
    if (m_bodyMeshNode) m_bodyDoorsOpen = false;
    // The body comes last, once the wheel radius and the collision mesh are in place.
    if (IsActive()) {
        kzf::ProfileScope scope("create body");
        CreateBody();
    }
    return sceneNode.get();
}

void Car::AttachShadow() {
    AttachShadow(true);
}

void Car::AttachShadow(bool attach) {
    if (attach) Vehicle::AttachShadow();
    // Besides skipping cars without a light, this makes repeated calls harmless: a light already
    // held is not taken a second time.
    if (m_creatingNode || m_copLightNodeId == -1 || m_copLight) return;
    kzf::ProfileScope scope("grab cop light");
    m_copLight = SceneNodeManager::GetInstance()->Take(uint8_t(m_copLightNodeId), nullptr, 0, nullptr, 0, nullptr);
    m_lightBarNode = m_copLight.get();
    if (!m_lightBarNode) return;
    m_lightBarNode->setVisible(false);
    // Without a root node the light hangs directly under the scene node.
    if (quarra::ISceneNode* parent = m_rootNode ? m_rootNode : sceneNode.get()) parent->addChild(m_lightBarNode);
}

void Car::ReleaseSceneNode() {
    if (!HasSceneNode() || !sceneNode) return;
    Vehicle::ReleaseSceneNode();
    if (m_copLight) {
        m_copLight->setVisible(false);
        // Taken off its parent before it goes back, or the next car to take it would get a node
        // still hanging under this one. The handle's reference keeps the node alive across the
        // removal.
        m_copLight->remove();
        if (m_copLightNodeId != -1) SceneNodeManager::GetInstance()->GiveBack(uint8_t(m_copLightNodeId), m_copLight.get());
        m_copLight = nullptr;
    }
    m_lightBarNode = nullptr;
    for (int32_t i = 0; i < 4; ++i) {
        // The smoke handles belong to the car and not to the wheel array, so all four are released
        // even when the wheels are already gone.
        m_wheelSmoke[i].Release();
        // A pooled car's unload frees its wheels before the level object's gives the node back.
        if (i >= m_wheelCount) continue;
        m_wheels[i].m_smokeNode = nullptr;
        m_wheels[i].m_smokeOn = false;
        m_wheels[i].m_node = nullptr;
    }
    m_interiorNode = nullptr;
    m_collisionNode = nullptr;
}

void Car::FindPartNodes() {
    quarra::ISceneNode* root = sceneNode.get();
    // Searches the tree afresh and not the cache, so a wheel missing from the present model
    // becomes null.
    for (int32_t i = 0; i < 4; ++i) m_wheels[i].m_node = findNode(root, kWheelNodes[i]);
    if (quarra::ISceneNode* wheel = m_wheels[kFrontLeft].m_node) {
        const quarra::box3d& box = wheel->getBoundingBox();
        m_wheelRadius = uint32_t(std::max(0.0f, (box.MaxEdge.Z - box.MinEdge.Z) * 0.5f));
    }
    // Looks the file up without registering it; on 255 the wheels simply keep the smoke pointers
    // they had.
    const uint8_t smoke = SceneNodeManager::GetInstance()->FindFile("./p_smoke_01.bdae");
    if (smoke != 255)
        for (int32_t i = 0; i < 4; ++i) {
            // A handle that already has a node is kept, so repeated calls do not draw more nodes
            // from the pool.
            if (!m_wheelSmoke[i].node) m_wheelSmoke[i].Acquire(smoke);
            if (m_wheelSmoke[i].node) {
                m_wheelSmoke[i].node->setVisible(false);
                // The wheel points into the car's own array; ReleaseSceneNode clears the pointer
                // when it releases the handle.
                m_wheels[i].m_smokeNode = &m_wheelSmoke[i];
            }
        }
    m_interiorNode = findNode(root, "interior-node");
    if (quarra::ISceneNode* node = findNode(root, "root-node")) m_rootNode = node;
    if (quarra::ISceneNode* node = findNode(root, "car_body-mesh-morpher-skin")) m_bodyMeshNode = node;
}

// --- damage ---------------------------------------------------------------------------------------

void Car::Crush(Vehicle* by) {
    Vehicle::Crush(by);
    if (m_tireAnimsLoaded) return;
    m_tireAnimsLoaded = true;
    // Listed in the order of kTireAnims, which differs from the order the fields are declared in.
    quarra::RefPtr<quarra::ISceneNodeAnimator>* anims[4] = {&m_tireAnimFrontLeft, &m_tireAnimFrontRight,
                                                            &m_tireAnimBackLeft, &m_tireAnimBackRight};
    // Counts one per set of four, not one per file.
    ++s_tireAnimLoads;
    for (int32_t i = 0; i < 4; ++i) {
        *anims[i] = LoadSceneAnimation(kTireAnims[i], nullptr);
        if (*anims[i] && sceneNode) sceneNode->addAnimator(anims[i]->get());
    }
}

void Car::ReleaseBody() {
    Vehicle::ReleaseBody();
    for (quarra::RefPtr<quarra::ISceneNodeAnimator>* anim :
         {&m_tireAnimFrontLeft, &m_tireAnimFrontRight, &m_tireAnimBackLeft, &m_tireAnimBackRight}) {
        // Removal needs the same animator that Crush added, which is why the fields hold on to
        // them. Without a scene node just the reference is dropped.
        if (*anim && sceneNode) sceneNode->removeAnimator(anim->get());
        *anim = nullptr;
    }
    m_tireAnimsLoaded = false;
}

// --- sounds ---------------------------------------------------------------------------------------

void Car::Update(float dt) {
    kzf::ProfileScope scope("car::update");
    // Must be stored before the vehicle's update, which runs PlayContactSounds and
    // UpdateKindEffects in the forms that read m_frameMs.
    m_frameMs = dt;
    Vehicle::Update(dt);
    // With the full model shown, each material of the node is looked at and let go: a material
    // that only the root's list still holds besides the look leaves that list with the release.
    if (lodGroup == 0 && m_lod0Shown && sceneNode) {
        const uint32_t count = sceneNode->getMaterialCount();
        for (uint32_t i = 0; i < count; ++i) quarra::RefPtr<quarra::CMaterial> look = sceneNode->getMaterial(i);
    }
    SoundManager* sound = SoundManager::GetInstance();
    if (m_smokeStarted && m_health > 0) {
        const vector3d at = m_particleAttachNode ? m_particleAttachNode->getAbsolutePosition() : GetPosition();
        // A running loop is moved along with the car each frame; one that is not playing is
        // started, which also restarts it if it ended by itself.
        if (sound->isEmitterPlaying(m_failSound)) {
            const float p[3] = {at.X, at.Y, at.Z};
            sound->setEmitterPosition(m_failSound, p);
        } else {
            playAt(&m_failSound, "car_failing", at, true, 0.2f);
        }
    } else if (sound->isEmitterPlaying(m_failSound)) {
        sound->stopEmitter(m_failSound, 0.2f);
        sound->resetEmitter(m_failSound);
    }
}

void Car::StopEffects(bool all) {
    Vehicle::StopEffects(all);
    SoundManager* sound = SoundManager::GetInstance();
    sound->stopEmitter(m_failSound, 0.2f);
    // Despite their names, m_engineSound holds the skid loop and m_engineSound2 the brake loop, as
    // PlayContactSounds fills them.
    sound->stopEmitter(m_engineSound, 0.0f);
    sound->stopEmitter(m_engineSound2, 0.0f);
    for (EmitterHandle* h : {&m_failSound, &m_engineSound, &m_engineSound2}) sound->resetEmitter(*h);
}

bool Car::handbrakeSlides() const {
    return (m_driveFlags & kDriveBrake) && (m_wheels[kBackLeft].m_contact || m_wheels[kBackRight].m_contact) &&
           m_motionState == 1;
}

void Car::PlayContactSounds(float frameMs) {
    // Leaves before any section, so requests such as m_tankStartRequest stay set until a frame
    // that passes this test.
    if (!(m_driveFlags & kDriveEngineOn) || !isPlayerAboard()) return;
    SoundManager* sound = SoundManager::GetInstance();
    const auto playLoop = [&](EmitterHandle& h, const char* label) {
        sound->playEx(&h, label, nullptr, true, 0.0f);
    };
    const auto stopOnce = [&](EmitterHandle& h, bool& stopped) {
        // A fading emitter can still report that it is playing. The flag lets one stop through per
        // loop, so the 0.5 fade is not asked for again each frame.
        if (stopped) return;
        stopped = true;
        sound->stopEmitter(h, 0.5f);
    };

    // 1. Skid loop.
    const bool skids = m_skid > 0.0f && allWheelsTouching();
    if (playingOrPaused(m_engineSound)) {
        // m_wasAirborne is still the value from an earlier frame here, since section 3 updates it
        // further down. On the landing frame it is therefore still set and ends the loop.
        if (!(skids && !m_wasAirborne)) stopOnce(m_engineSound, m_skidStopped);
    } else {
        m_skidStopped = false;
        if (skids) playLoop(m_engineSound, "skid_long");
    }

    // 2. Brake loop.
    const bool slides = handbrakeSlides();
    const char* brakeLabel = metaTypeIndex == kBusMetaType ? "bus_brake" : "brake_long";
    if (playingOrPaused(m_engineSound2)) {
        // The loop is held by the condition that started it. If a handbrake slide (mode 0) turns
        // into m_motionState 3, slides becomes false and the loop fades; mode 1 can start only
        // once the handle is neither playing nor paused.
        const bool keep = m_brakeMode == 0 ? slides && !m_wasAirborne : m_motionState == 3;
        if (!keep) stopOnce(m_engineSound2, m_brakeStopped);
    } else {
        m_brakeStopped = false;
        if (slides) {
            m_brakeMode = 0;
            playLoop(m_engineSound2, brakeLabel);
        } else if (m_accelerate > 0.0f && m_motionState == 3) {
            m_brakeMode = 1;
            playLoop(m_engineSound2, brakeLabel);
        }
    }

    // 3. Landing.
    if (isAirborne() && !m_snapToWater) m_wasAirborne = true;
    // The flag stays set through the whole flight and is cleared by the first wheel to touch, so
    // one flight gives one impact sound.
    if (m_wasAirborne && anyWheelTouching()) {
        m_wasAirborne = false;
        playAt(nullptr, "env_car_impact_small", GetPosition(), false, 0.0f);
    }

    // 4.
    if (frameMs >= 2.0f) updateEngineRevs(m_speed * 3.6f);

    // 5. The tanks' start.
    if (metaTypeIndex == kTankMetaTypes[0] || metaTypeIndex == kTankMetaTypes[1]) {
        if (m_tankStartRequest) {
            playAt(&m_tankStartSound, "tank_accelerate", GetPosition(), false, 0.0f);
            m_tankStartRequest = false;
        }
        // Tested after the start above, so the sound follows the tank from its first frame on.
        if (sound->isEmitterPlaying(m_tankStartSound)) {
            const vector3d at = GetPosition();
            const float p[3] = {at.X, at.Y, at.Z};
            sound->setEmitterPosition(m_tankStartSound, p);
        }
    }
    // 6. The bus's air brake.
    if (metaTypeIndex == kBusMetaType && m_airBrakeRequest) {
        // Played without a handle, so it stays where the bus was when it began.
        playAt(nullptr, "env_bus_brake_air", GetPosition(), false, 0.0f);
        m_airBrakeRequest = false;
    }
}
