/*
 * Runs trains by placing an engine and its cars at distances along a path. MoveTrain works out the
 * speed, advances the engine's pathDistance and derives each car's centre from it; Sample turns
 * such a distance into a position and a heading for the car's body, and updatePostPhysics later
 * lays the models on the path where the bodies are. At an end of the path Reverse turns the train
 * round and hands the run to the next one in TrainManager. Engine and cars hold plain pointers to
 * each other, which OnObjectRemoved clears. The explosive car adds a deforming body, explosions
 * and effect nodes to the common car.
 */
#include "Game/Varkon/GameObject/Train.h"

#include "Game/Camera/CameraManager.h"
#include "Game/Combat/ExplosionEffects.h"
#include "Game/Render/SceneNodeManager.h"
#include "Game/Varkon/GameObject/TrainManager.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/Path.h"
#include "Game/World/PhysicMgr.h"
#include "Game/World/World.h"

#include "kzf/debugger/Profiler.h"
#include "kzf/console/Console.h"
#include "kzf/memory/Memory.h"
#include "physics/Body.h"
#include "physics/Fixture.h"
#include "physics/Shape.h"
#include "physics/World.h"
#include "quarra/collada/CColladaMorphingMesh.h"
#include "quarra/core/Matrix4.h"
#include "quarra/gui/ITimelineController.h"
#include "quarra/scene/IMeshSceneNode.h"

#include <algorithm>
#include <cmath>

using namespace quarra;

constinit const RttiRecord TrainCar::kTypeRecord = {kRttiMagic, &GameObject::kTypeRecord, "TrainCar"};
constinit const RttiRecord EngineCar::kTypeRecord = {kRttiMagic, &TrainCar::kTypeRecord, "EngineCar"};
constinit const RttiRecord PassengerCar::kTypeRecord = {kRttiMagic, &TrainCar::kTypeRecord, "PassengerCar"};
constinit const RttiRecord CargoCar::kTypeRecord = {kRttiMagic, &TrainCar::kTypeRecord, "CargoCar"};
constinit const RttiRecord ExplosiveCar::kTypeRecord = {kRttiMagic, &TrainCar::kTypeRecord, "ExplosiveCar"};

namespace {

const char* const kSourceTag = "Game/Varkon/GameObject/Train";

const ObjectTypeAutoReg g_trainCar(TrainCar::kTypeId, "TrainCar", CreateObjectOf<TrainCar>,
                                   CreateObjectFromStream<TrainCar>);
const ObjectTypeAutoReg g_engineCar(EngineCar::kTypeId, "EngineCar", CreateObjectOf<EngineCar>,
                                    CreateObjectFromStream<EngineCar>);
const ObjectTypeAutoReg g_passengerCar(PassengerCar::kTypeId, "PassengerCar", CreateObjectOf<PassengerCar>,
                                       CreateObjectFromStream<PassengerCar>);
const ObjectTypeAutoReg g_cargoCar(CargoCar::kTypeId, "CargoCar", CreateObjectOf<CargoCar>,
                                   CreateObjectFromStream<CargoCar>);
const ObjectTypeAutoReg g_explosiveCar(ExplosiveCar::kTypeId, "ExplosiveCar", CreateObjectOf<ExplosiveCar>,
                                       CreateObjectFromStream<ExplosiveCar>);

constexpr float kPi = 3.14159265358979f;
constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kRadiansToDegrees = 57.29577951f;
// Speeds near the ends of a path: the squared distance at which a train has slowed to its top
// speed's... (16,000,000: 4000 units), and the least speed in metres per second.
constexpr float kSlowDownSq = 16000000.0f;
constexpr float kLeastSpeed = 0.5f;
// A train's speed ratio is its speed over this (units per second).
constexpr float kFullRatioSpeed = 1500.0f;

// The order matters: SpinWheels takes entries 2 and 3 as the back wheels and finds the front wheel
// of the same side two places before.
const char* const kWheelNames[4] = {"wheel_front_left-node", "wheel_front_right-node", "wheel_back_left-node",
                                    "wheel_back_right-node"};

// A rotation of angle radians about a unit axis.
quaternion AxisAngle(const vector3d& axis, float angle) {
    // A quaternion holds half the angle: a quarter turn about Z gives (0, 0, 0.707, 0.707). An
    // axis that is not of unit length would give a quaternion that is not a pure rotation.
    const float s = std::sin(angle * 0.5f);
    return quaternion(axis.X * s, axis.Y * s, axis.Z * s, std::cos(angle * 0.5f));
}

vector3d EulerDegreesOf(const quaternion& q) {
    matrix4 m;
    q.getMatrix(m);
    return m.getRotationDegrees();
}

// The node's absolute up axis (the third row of its absolute matrix).
ph::Vec3 UpAxisOf(ISceneNode* node) {
    // Without a node the car counts as upright.
    if (!node) return ph::Vec3(0.0f, 0.0f, 1.0f);
    const matrix4& m = node->getAbsoluteTransformation();
    return ph::Vec3(m[8], m[9], m[10]);
}

} // namespace

bool TrainCar::IsCarMetaType(int32_t index) {
    for (int32_t m : kCarMetaTypes)
        if (m == index) return true;
    return false;
}

// Walks w units on from p, which lies on the given segment, and carries what is left over each
// corner. The sign and the fraction of w are dropped. With points (0,0,0), (100,0,0), (100,100,0),
// p at (60,0,0) and w 80.9, 80 units are walked: 40 to the corner, then 40 along the second
// segment, giving (100,40,0). A walk longer than the path stops at its last point.
vector3d WalkAlongPath(const Path& path, vector3d p, int32_t segment, float w) {
    float left = std::fabs(std::trunc(w));
    const int32_t last = path.GetPointCount() - 1;
    if (segment < 0) segment = 0;
    while (segment < last) {
        const vector3d& a = path.points[size_t(segment)];
        const vector3d& b = path.points[size_t(segment) + 1];
        const vector3d toEnd = b - p;
        const float length = toEnd.getLength();
        // A start that already lies on the segment's end has no direction to move in; the guard
        // avoids dividing by zero, and the loop goes on to the next segment.
        const vector3d moved = length > 0.0f ? p + toEnd * (left / length) : p;
        const vector3d q = ClosestPointOnSegment(a, b, moved);
        if (!(q == b)) return q;
        // The segment's end reached: what is left goes on along the next one.
        left -= length;
        p = b;
        ++segment;
        if (left <= 0.0f) return p;
    }
    return p;
}

// --- the car ------------------------------------------------------------------------------------

void TrainCar::ApplySpawnRecord(const GameObjectData& record) {
    GameObject::ApplySpawnRecord(record);
    SetMetaTypeFlag(3);
    if (HasSceneNode()) return;
    if (!sceneNode) LevelObject::CreateSceneNode(0, nullptr, 1);
    FindModelParts();
    // Activate returns at once for a car that is already active, so such a car gets its body here.
    if (IsActive()) Init();
}

void TrainCar::FindModelParts() {
    if (!sceneNode) return;
    // Plain pointers to nodes of the model, good as long as those nodes live. A wheel the model
    // lacks stays null, and SpinWheels passes over it.
    for (int i = 0; i < 4; ++i) wheels[i] = sceneNode->findNodeByUID(kWheelNames[i]).get();
    wheelRadius = 0;
    if (wheels[0]) {
        const box3d& box = wheels[0]->getBoundingBox();
        const float radius = (box.MaxEdge.Y - box.MinEdge.Y) / 2.0f;
        // Half the wheel's Y extent in whole units: a box from -45.5 to 45.5 gives 45. A result of
        // 0 tells SpinWheels to leave the wheels alone, and the test keeps a negative float from
        // being converted to an unsigned value.
        wheelRadius = radius > 0.0f ? uint32_t(radius) : 0u;
    }
    if (RefPtr<ISceneNode> mesh = sceneNode->findNodeByUID("collision-mesh")) mesh->setVisible(false);
}

void TrainCar::Activate() {
    if (IsActive()) return;
    GameObject::Activate();
    Init();
}

void TrainCar::Deactivate() {
    if (!IsActive()) return;
    GameObject::Deactivate();
}

void TrainCar::Unload() {
    DestroyPhysics();
    GameObject::Unload();
}

// A reversed car stands turned about on the track, so its model's forward axis is negated to give
// the same direction as for an unturned car.
vector3d TrainCar::GetNegYAxis() const {
    const vector3d axis = LevelObject::GetNegYAxis();
    return reversed ? axis * -1.0f : axis;
}

void TrainCar::SetPosition(const vector3d& position) {
    LevelObject::SetPosition(position);
    if (!body) return;
    // World units are a hundredth of the physics units' size: a car at 2500 units has its body at
    // 25. The angle is kept here, since SetRotationEuler sets it.
    body->SetHeight(position.Z / 100.0f, UpAxisOf(sceneNode.get()));
    body->SetTransform(ph::Vec2(position.X / 100.0f, position.Y / 100.0f), body->GetAngle());
}

// Takes a direction, not angles, and turns just the body; AlignToPath later turns the model to
// match. The model faces -Y at angle 0, so direction (0,-1) gives 0 and (1,0) gives a quarter
// turn. A reversed car gets half a turn more.
void TrainCar::SetRotationEuler(const vector3d& direction) {
    if (!body) return;
    float angle = std::atan2(direction.X, -direction.Y);
    if (reversed) angle += kPi;
    body->SetTransform(body->GetPosition(), angle);
}

void TrainCar::Init() {
    if (!sceneNode) LevelObject::CreateSceneNode(0, nullptr, 1);
    if (sceneNode) {
        sceneNode->setVisible(true);
        if (ISceneNode* root = World::GetInstance()->GetRootNode()) root->addChild(sceneNode.get());
    }
    if (!body) CreateTrainBody();
    // The car starts hidden; EngineCar::UpdateVisibility shows it once the camera is near enough.
    Hide();
}

void TrainCar::DestroyPhysics() {
    ownerTrain = nullptr;
    ReleaseDebugPage();
    PhysicMgr::DestroyBody(PhysicMgr::GetWorld(), &body, 1);
}

void TrainCar::OnObjectRemoved(LevelObject* other) {
    // A character the car hits reads its train's speed and state: an engine freed on its own
    // would be read after it is gone.
    if (other && other == ownerTrain) ownerTrain = nullptr;
    GameObject::OnObjectRemoved(other);
}

void TrainCar::Show() {
    // Set, not counted: however many times Hide was called, one Show undoes it.
    showCount = 0;
    GameObject::Show();
}

void TrainCar::Hide() {
    showCount = 1;
    GameObject::Hide();
}

void TrainCar::DisableBody() {
    if (body) body->SetActive(false);
}

// Builds the body as a capsule, a circle at each end and a box between them, and measures the car
// on the way. The train's spacing rests on carLength, so a car needs its body before the train is
// laid out with it. Calling it again once the body exists does nothing.
void TrainCar::CreateTrainBody() {
    if (body || !sceneNode) return;
    ph::phWorld* world = PhysicMgr::GetWorld();
    if (!world) return;
    // The box is taken in the model's own space, with the node at the origin unturned; the car
    // keeps its placement (a car placed by the level data, not yet by a train, stays where it
    // was put, its body with it, turned as its model).
    const vector3d placed = sceneNode->getPosition();
    const quaternion turned = sceneNode->getRotation();
    yawDegrees = EulerDegreesOf(turned).Z;
    sceneNode->setPosition(vector3d(0.0f, 0.0f, 0.0f));
    sceneNode->setRotation(quaternion(0.0f, 0.0f, 0.0f, 1.0f));
    sceneNode->updateAbsoluteTransformation(0);
    const box3d box = sceneNode->getBoundingBox();
    const vector3d p = GetPosition();
    carLength = (box.MaxEdge.Y - p.Y) - (box.MinEdge.Y - p.Y);
    carWidth = (box.MaxEdge.X - p.X) - (box.MinEdge.X - p.X);
    carHeight = (box.MaxEdge.Z - p.Z) - (box.MinEdge.Z - p.Z);
    // The placement goes back before any of the early returns below, so a failure to make the body
    // does not leave the model at the origin.
    sceneNode->setPosition(placed);
    sceneNode->setRotation(turned);
    sceneNode->updateAbsoluteTransformation(0);

    // Allocated before the body, so that no body is made without a record of its owner; it is
    // freed again if the body cannot be made.
    auto* user = new (kSourceTag, __LINE__) BodyUserRecord();
    if (!user) return;
    user->owner = this;
    const float lower = (box.MinEdge.Z - p.Z) / 100.0f, upper = (box.MaxEdge.Z - p.Z) / 100.0f;
    ph::BodyDef def;
    // A kinematic body goes where it is put and is not pushed back by what it hits, which suits a
    // train tied to its path.
    def.type = ph::kKinematicBody;
    def.allowSleep = true;
    def.awake = true;
    def.fixedRotation = false;
    def.bullet = false;
    def.active = true;
    def.lower = lower;
    def.upper = upper;
    body = world->CreateBody(&def);
    if (!body) {
        delete user;
        return;
    }
    const float hw = (box.MaxEdge.X - p.X) / 100.0f;
    // The circle centres lie half a width inside the ends, so the rounded ends finish flush with
    // the box. With Y from -10 to 10 metres and a half width of 1.5, the centres are at -8.5 and
    // 8.5 and the circles reach -10 and 10. The half width is read from the +X side alone, which
    // presumes a model centred on its origin.
    const float y0 = (box.MinEdge.Y - p.Y) / 100.0f + hw;
    const float y1 = (box.MaxEdge.Y - p.Y) / 100.0f - hw;
    auto add = [&](const ph::Shape* shape) {
        ph::FixtureDef fixture;
        fixture.shape = shape;
        fixture.friction = 0.2f;
        fixture.restitution = 0.0f;
        fixture.density = 1.0f;
        fixture.isSensor = false;
        fixture.filter.categoryBits = kCategory;
        fixture.filter.maskBits = 0xFFFF;
        fixture.filter.groupIndex = 0;
        body->CreateFixture(&fixture);
    };
    for (float y : {y1, y0}) {
        ph::phCircleShape circle;
        circle.radius = hw;
        circle.p = ph::Vec2(0.0f, y);
        circle.bottom = lower;
        circle.top = upper;
        add(&circle);
    }
    body->SetHeight(placed.Z / 100.0f, UpAxisOf(sceneNode.get()));
    body->SetTransform(ph::Vec2(placed.X / 100.0f, placed.Y / 100.0f), yawDegrees * kDegreesToRadians);
    {
        ph::phPolygonShape polygon;
        const ph::Vec2 v[4] = {ph::Vec2(-hw, y0), ph::Vec2(hw, y0), ph::Vec2(hw, y1), ph::Vec2(-hw, y1)};
        const float heights[8] = {upper, upper, upper, upper, lower, lower, lower, lower};
        polygon.Set(v, 4, heights);
        add(&polygon);
    }
    body->ResetMassData();
    // The inertia is that of a solid box, mass times (width squared plus length squared) over 12:
    // 3 by 20 metres gives 10000 * 409 / 12, about 340,833. These fixed values are set after
    // ResetMassData, which works the mass out from the fixtures and would otherwise replace them.
    const float side = 2.0f * hw, length = 2.0f * hw + y1 - y0;
    massData.mass = 10000.0f;
    massData.center[0] = massData.center[1] = 0.0f;
    massData.inertia = 10000.0f * (side * side + length * length) / 12.0f;
    ph::MassData mass{massData.mass, ph::Vec2(0.0f, 0.0f), massData.inertia};
    body->SetMassData(&mass);
    body->userData = user;
}

// Lays the model on the segment from a to b at p: the yaw comes from the body and the pitch from
// the segment's slope. A rise of 3 over a run of 4 pitches it by about 36.9 degrees. The pitch
// axis is level and lies across the track; a vertical or zero-length segment has none, and then
// only the yaw is applied.
void TrainCar::AlignToPath(const vector3d& a, const vector3d& b, const vector3d& p) {
    vector3d d = b - a;
    if (d.getLength() > 0.0f) d.normalize();
    if (!sceneNode) return;
    sceneNode->setPosition(p);
    sceneNode->updateAbsoluteTransformation(0);
    if (body) body->SetHeight(p.Z / 100.0f, ph::Vec3(0.0f, 0.0f, 1.0f));
    const quaternion yaw = AxisAngle(vector3d(0.0f, 0.0f, 1.0f), body ? body->GetAngle() : 0.0f);
    vector3d axis = d.crossProduct(vector3d(0.0f, 0.0f, 1.0f));
    quaternion pitch(0.0f, 0.0f, 0.0f, 1.0f);
    if (axis.getLength() > 0.0f) {
        axis.normalize();
        pitch = AxisAngle(axis, std::atan2(d.Z, std::sqrt(d.X * d.X + d.Y * d.Y)));
    }
    sceneNode->setRotation(pitch * yaw);
}

void TrainCar::SpinWheels(float dt, bool runsForward) {
    float v = 0.0f;
    if (body) v = body->linearVelocity.Length();
    // The train moves its cars by placing them, so their bodies often report no velocity:
    // the train's own speed (units per second) stands in then.
    if (v == 0.0f && ownerTrain) v = std::fabs(ownerTrain->currentSpeed) / 100.0f;
    if (wheelRadius == 0 || v == 0.0f) return;
    // The angle rolled is the distance over the radius, both in metres: 10 metres per second for
    // 0.05 seconds on a wheel of 50 units is 0.5 / 0.5, one radian or about 57.3 degrees.
    const float turn = (runsForward ? 1.0f : -1.0f) * dt * v / (float(wheelRadius) / 100.0f);
    for (int back = 2; back < 4; ++back) {
        ISceneNode* wheel = wheels[back];
        if (!wheel) continue;
        vector3d angles = EulerDegreesOf(wheel->getRotation());
        angles.X += turn * kRadiansToDegrees;
        wheel->setRotation(QuaternionFromEulerDegrees(angles));
        // The front wheel copies its back wheel's rotation instead of adding its own turn, so the
        // two cannot drift apart.
        if (ISceneNode* front = wheels[back - 2]) front->setRotation(wheel->getRotation());
    }
}

// --- the engine ---------------------------------------------------------------------------------

EngineCar::~EngineCar() {
    // The manager's list holds plain engine pointers, so an engine still registered when it is
    // destroyed has to sign off.
    if (registered) TrainManager::GetInstance()->UnregisterTrain(this);
}

void EngineCar::Activate() {
    TrainCar::Activate();
    // An engine that left the game and came back (a named one is only switched off) is its
    // cars' train again: they forgot it when it left.
    for (TrainCar* car : cars) car->ownerTrain = this;
    // The path has to be set before activation for the train to be registered here; the registered
    // flag keeps it from being entered twice.
    if (!path || registered) return;
    if (path->GetPointCount() < 2) {
        kzf::Println("EngineCar %s: path %s has fewer than two points; the train does not run", name.c_str(),
                     path->name.c_str());
        return;
    }
    TrainManager::GetInstance()->RegisterTrain(this);
}

void EngineCar::Deactivate() {
    if (registered) TrainManager::GetInstance()->UnregisterTrain(this);
    TrainCar::Deactivate();
}

void EngineCar::Unload() {
    if (registered) TrainManager::GetInstance()->UnregisterTrain(this);
    DestroyPhysics();
    DestroyPhysics();
    GameObject::Unload();
}

// Stops the whole train and parks it until SetTopSpeed is called or Reverse picks it for its turn.
// In the loop, index 0 stands for the engine and index i for cars[i - 1]; UpdateVisibility and
// updatePostPhysics count the same way.
void EngineCar::Reset() {
    for (size_t i = 0; i <= cars.size(); ++i) {
        TrainCar* car = i == 0 ? this : cars[i - 1];
        ph::phBody* b = car->GetCarBody();
        if (!b || b->GetType() == ph::kStaticBody) continue;
        b->linearVelocity = ph::Vec2(0.0f, 0.0f);
        b->angularVelocity = 0.0f;
    }
    parked = true;
}

void EngineCar::Init() {
    // Has to come first: it creates the body and with it carLength, which the train length below
    // is built from.
    TrainCar::Init();
    if (!path) return;
    forward = true;
    accelTimer = kRampMs;
    // The train length is the least distance the front can have, so the train starts with its tail
    // at the start of the path.
    MoveTo(GetTrainLength());
}

void EngineCar::OnObjectRemoved(LevelObject* other) {
    // Any car the train holds, whatever its template: a car of another template freed here
    // would otherwise be read on the next step.
    if (other) cars.erase(std::remove(cars.begin(), cars.end(), other), cars.end());
    TrainCar::OnObjectRemoved(other);
}

// Neither moves nor registers the train: Activate registers it, and MoveTo puts it on the path.
void EngineCar::SetPath(Path* p) {
    path = p;
    forward = true;
    pathSegment = 0;
}

void EngineCar::AddCar(TrainCar* car, int32_t flip) {
    if (!car) return;
    // An inactive car is activated first, so that it has its body and its measured length before
    // it is placed.
    if (!car->IsActive()) car->Activate();
    // This toggles the car's facing, so a car already reversed is turned back to normal.
    if (flip == 1) car->reversed = !car->reversed;
    cars.push_back(car);
    car->ownerTrain = this;
}

void EngineCar::SetTopSpeed(float metresPerSecond) {
    topSpeed = metresPerSecond;
    parked = false;
}

void EngineCar::MoveToPathPoint(int32_t index) {
    if (!path || path->GetPointCount() == 0) return;
    const int32_t last = path->GetPointCount() - 1;
    // Any index outside the path, such as -1, stands for the last point.
    if (index < 0 || index > last) index = last;
    MoveTo(path->distances[size_t(index)]);
}

void EngineCar::Destroy() {
    // Works on a copy, because OnObjectRemoved erases cars from the member list while they are
    // being destroyed. The engine goes last, and nothing of it is touched afterwards.
    const std::vector<TrainCar*> copy = cars;
    for (TrainCar* car : copy) manager->DestroyObject(car, true);
    manager->DestroyObject(this, true);
}

// Each car brings one gap, the one in front of it, so there is none behind the last car.
float EngineCar::GetTrainLength() const {
    float length = carLength;
    for (const TrainCar* car : cars) length += car->carLength + kGap;
    return length;
}

float EngineCar::GetPathLength() const {
    return path && !path->distances.empty() ? path->distances.back() : 0.0f;
}

// Rests the car on two points of the path, 0.4 of its length to either side of its centre c, much
// as a real car rests on its bogies. With a length of 1000 and c at 5000, the points lie at 4600
// and 5400, and the car stands 400 units from the first towards the second. On a bend it therefore
// cuts the corner slightly. The segment kept is that of the rear point.
void EngineCar::Sample(TrainCar* car, float c) {
    if (!path) return;
    const float L = car->carLength;
    int32_t segment = 0;
    bool atEnd = false;
    const vector3d p0 = path->GetPointAtDistance(c - 0.4f * L, segment, atEnd);
    car->pathSegment = segment;
    const vector3d p1 = WalkAlongPath(*path, p0, segment, 0.8f * L);
    vector3d dir = p1 - p0;
    if (dir.getLength() > 0.0f) dir.normalize();
    car->SetPosition(p0 + dir * (0.4f * L));
    car->SetRotationEuler(dir);
}

void EngineCar::MoveTo(float x) {
    if (!path) return;
    // The minimum is applied last, so on a path shorter than the train the train length wins.
    const float front = std::max(std::min(x, GetPathLength()), GetTrainLength());
    // From here on distances are those of car centres. For an engine of 2000, one car of 1500 and
    // a gap g, asking for 0 gives a front of 3500 + g, the engine's centre at 2500 + g and the
    // car's at 750, so its tail is exactly at 0.
    pathDistance = front - carLength / 2.0f;
    Sample(this, pathDistance);
    float t = carLength;
    for (TrainCar* car : cars) {
        t += car->carLength / 2.0f + kGap;
        car->pathDistance = front - t;
        Sample(car, car->pathDistance);
        t += car->carLength / 2.0f;
    }
}

// Takes topSpeed in metres per second and returns units per second. After a start or a turn the
// speed rises evenly while accelTimer runs out, half of it left meaning half speed, and braking is
// not looked at until then. It also clears the waiting mark that MoveTrain set at a turn.
float EngineCar::ComputeSpeed(float dt) {
    waiting = false;
    const float v = topSpeed;
    float speed = v;
    if (accelTimer >= 1) {
        accelTimer = std::max(0, int32_t(float(accelTimer) - dt * 1000.0f));
        speed = v * std::clamp(1.0f - float(accelTimer) / float(kRampMs), 0.0f, 1.0f);
        return speed * 100.0f;
    }
    if (!path) return speed * 100.0f;
    const int32_t count = path->GetPointCount();
    const LevelObject* reference = nullptr;
    vector3d end;
    if (forward) {
        // Braking is looked at on the last few segments alone; with 20 points that is from segment
        // 16 on. Going back, the last car leads, so its distance to the first point counts
        // instead.
        if (pathSegment >= count - 4 && count > 0) {
            end = path->points.back();
            reference = this;
        }
    } else {
        const TrainCar* last = cars.empty() ? this : cars.back();
        if (last->pathSegment <= 2 && count > 0) {
            end = path->points.front();
            reference = last;
        }
    }
    if (reference) {
        const float d2 = (reference->GetPosition() - end).getLengthSQ();
        // The speed falls with the square of the distance: 2000 units from the end it is 4,000,000
        // / 16,000,000, a quarter of the top speed. The least speed keeps the train from stalling
        // short of the end, where it has to arrive to turn round.
        speed = std::max(std::min(v, d2 / kSlowDownSq * v), kLeastSpeed);
    }
    return speed * 100.0f;
}

void EngineCar::MoveTrain(float dt) {
    kzf::ProfileScope profile("MoveTrain");
    currentSpeed = ComputeSpeed(dt);
    if (parked || waiting || !path) return;
    // A very short frame counts as 5 milliseconds for the move: at 1000 units per second the train
    // advances at least 5 units.
    const float step = std::max(dt, 0.005f) * currentSpeed * (forward ? 1.0f : -1.0f);
    const float centre = pathDistance + step;
    const float front = centre + carLength / 2.0f;
    // Going back, the front must stay at least a train length from the start, or the tail would
    // run off it. The step that would overrun is not taken; the train turns and waits until the
    // next call.
    if ((forward && front > GetPathLength()) || (!forward && front < GetTrainLength())) {
        Reverse();
        waiting = true;
        return;
    }
    // 750 units per second gives 0.5, and 1500 or more gives 1; a train with a top speed below 1
    // metre per second reports 0.
    const float ratio = topSpeed < 1.0f ? 0.0f : std::clamp(currentSpeed / kFullRatioSpeed, 0.0f, 1.0f);
    pathDistance = centre;
    Sample(this, centre);
    SpinWheels(dt, forward);
    speedRatio = ratio;
    // Away from the camera the engine alone is moved. The cars lose nothing by it, since their
    // distances are derived from the engine's centre and not from their own last ones, so they
    // fall into place on the first step after the train comes near.
    if (!nearCamera) return;
    float before = 0.0f;
    for (TrainCar* car : cars) {
        car->pathDistance = centre - (carLength / 2.0f + kGap + car->carLength / 2.0f + before);
        Sample(car, car->pathDistance);
        car->SpinWheels(dt, forward);
        car->speedRatio = ratio;
        before += car->carLength + kGap;
    }
}

void EngineCar::Reverse() {
    forward = !forward;
    accelTimer = kRampMs;
    TrainManager* trains = TrainManager::GetInstance();
    const int32_t count = int32_t(trains->trains.size());
    // Parks the train whose turn it was and frees the next in the list, wrapping round: of three
    // trains, 2 is followed by 0. A single train is parked and freed again at once, and an empty
    // list gives -1.
    if (trains->current >= 0 && trains->current < count) trains->trains[size_t(trains->current)]->Reset();
    trains->current = count == 0 ? -1 : (trains->current + 1) % count;
    if (trains->current >= 0) trains->trains[size_t(trains->current)]->parked = false;
    if (!nearCamera) MoveTo(GetPathLength());
}

void EngineCar::UpdateVisibility() {
    const vector3d camera = CameraManager::GetInstance()->GetPosition();
    const float g = GetTrainLength();
    // Taking off the squared train length makes a long train count as near from farther away, as
    // its tail may be close while the engine is not. For a length of 5000 with the engine 8000
    // off, 64,000,000 - 25,000,000 leaves 39,000,000.
    const float f = (GetPosition() - camera).getLengthSQ() - g * g;
    if (f < kNearSq) {
        nearCamera = true;
    } else if (f > kFarSq) {
        if (nearCamera) {
            Hide();
            for (TrainCar* car : cars)
                if (car->flags & kFlagNodeWanted) car->Hide();
        }
        nearCamera = false;
        return;
    } else if (!nearCamera) {
        // Between the two bounds a train keeps the state it had, so that it does not flicker at a
        // single limit. One that counts as far stays hidden here, and one that counts as near has
        // its cars tested singly below.
        return;
    }
    for (size_t i = 0; i <= cars.size(); ++i) {
        TrainCar* car = i == 0 ? this : cars[i - 1];
        const float e = (car->GetPosition() - camera).getLengthSQ();
        const bool shown = (car->flags & kFlagNodeWanted) != 0;
        if (e < kNearSq && !shown)
            car->Show();
        else if (shown && e > kFarSq)
            car->Hide();
    }
}

void EngineCar::updatePostPhysics() {
    kzf::ProfileScope profile("Train::updatePostPhysics");
    LevelObject::Update();
    if (!path || path->GetPointCount() < 2) return;
    for (size_t i = 0; i <= cars.size(); ++i) {
        TrainCar* car = i == 0 ? this : cars[i - 1];
        const ph::phBody* b = car->GetCarBody();
        if (!b) continue;
        // The body gives X and Y alone; the height is taken from the closest point on the path.
        const vector3d q(b->GetPosition().x * 100.0f, b->GetPosition().y * 100.0f, 0.0f);
        int32_t segment = 0;
        vector3d r;
        path->FindClosestSegment(q, segment, r);
        // Kept to the last segment, since the next point is read as well: with 10 points a segment
        // of 9 becomes 8.
        segment = std::min(segment, path->GetPointCount() - 2);
        car->AlignToPath(path->points[size_t(segment)], path->points[size_t(segment) + 1], vector3d(q.X, q.Y, r.Z));
    }
}

// --- the explosive car --------------------------------------------------------------------------

namespace {

const char* const kSmokeDummies[5] = {"dummy_p_smoke_00_-node", "dummy_p_smoke_01-node", "dummy_p_smoke_02-node",
                                      "dummy_p_smoke_03-node", "dummy_p_smoke_04-node"};
const char* const kExplosionSmokeDummies[3] = {"dummy_x_p_smoke_00_-node", "dummy_x_p_smoke_01-node",
                                               "dummy_x_p_smoke_02-node"};
const char* const kFireDummies[2] = {"dummy_x_p_fire_00-node", "dummy_x_p_fire_01-node"};

// The morphing mesh drawn by the node, or null.
CColladaMorphingMesh* MorphingMeshOf(ISceneNode* node) {
    auto* meshNode = dynamic_cast<IMeshSceneNode*>(node);
    if (!meshNode) return nullptr;
    return dynamic_cast<CColladaMorphingMesh*>(meshNode->getMesh().get());
}

// Entry 0 of a morphing mesh is its base: the first morph target's weight is entry 1's.
constexpr uint32_t kFirstTarget = 1;

} // namespace

void ExplosiveCar::ApplySpawnRecord(const GameObjectData& record) {
    TrainCar::ApplySpawnRecord(record);
    if (!HasSceneNode() && sceneNode) {
        const SSceneNodeList& children = sceneNode->getChildren();
        // The model's first child is taken as the mesh that deforms, so the order of nodes in the
        // model matters.
        morphNode = RefPtr<ISceneNode>(children.empty() ? nullptr : children.front());
        auto find = [this](const char* const* names, size_t count, std::vector<ISceneNode*>& out) {
            // Names the model lacks are skipped and the rest close up, so a place in the list need
            // not match the number in the name.
            out.clear();
            for (size_t i = 0; i < count; ++i)
                if (RefPtr<ISceneNode> node = sceneNode->findNodeByUID(names[i])) out.push_back(node.get());
        };
        find(kSmokeDummies, 5, smokeDummies);
        find(kExplosionSmokeDummies, 3, explosionSmokeDummies);
        find(kFireDummies, 2, fireDummies);
        {
            kzf::ProfileScope profile("grab file smoke");
            SceneNodeManager* pool = SceneNodeManager::GetInstance();
            const uint8_t smokeSlot = pool->RegisterFile(kSmokeFile, 0, nullptr);
            const uint8_t fireSlot = pool->RegisterFile(kFireFile, 0, nullptr);
            auto hang = [&](uint8_t slot, const std::vector<ISceneNode*>& dummies, std::vector<RefPtr<ISceneNode>>& out) {
                out.clear();
                for (ISceneNode* dummy : dummies) {
                    // Each dummy gets its own effect node, hidden for now. When the pool gives
                    // none the dummy is passed over, so the effect lists may be shorter than the
                    // dummy lists.
                    RefPtr<ISceneNode> effect = pool->Take(slot, this, 0, nullptr, 0, nullptr);
                    if (!effect) continue;
                    effect->setVisible(false);
                    dummy->addChild(effect.get());
                    out.push_back(effect);
                }
            };
            hang(smokeSlot, smokeDummies, smokeEffects);
            hang(fireSlot, fireDummies, fireEffects);
        }
        clipController = FirstClipController(sceneNode.get());
        HoldSwitchClip(destroyed || health == 0);
        lodBodyNode = sceneNode->findNodeByUID("train_body_lod1-node");
    }
    explosionKind = record.value4;
    ExplosionEffects::PrepareEffect(explosionKind);
}

// Uses one clip as a switch between two still poses: its middle is the whole car and its end the
// wreck. For a clip from 0 to 2000 that is time 1000 or 2000. The clip has to be chosen before its
// start and end are read, and speed 0 keeps the pose from running on.
void ExplosiveCar::HoldSwitchClip(bool atEnd) {
    if (!clipController) return;
    clipController->setSpeed(0.0f);
    clipController->setClipByName(kClip);
    const float start = clipController->getCurrentClipStart(), end = clipController->getCurrentClipEnd();
    clipController->setTime(atEnd ? end : (start + end) / 2.0f);
}

void ExplosiveCar::Activate() {
    if (!IsActive()) {
        GameObject::Activate();
        Init();
        SelectNodeGroup(0);
    }
    // Done for an already active car too, so each activation brings the car back whole.
    ResetState(false);
}

int32_t ExplosiveCar::SelectNodeGroup(int32_t) {
    if (lodBodyNode) lodBodyNode->setVisible(false);
    return 0;
}

float ExplosiveCar::GetMorphWeight() const {
    CColladaMorphingMesh* mesh = MorphingMeshOf(morphNode.get());
    if (!mesh || mesh->getMorphEntryCount() <= kFirstTarget) return 0.0f;
    return mesh->getMorphEntry(kFirstTarget).Weight;
}

void ExplosiveCar::SetMorphWeight(float weight) {
    CColladaMorphingMesh* mesh = MorphingMeshOf(morphNode.get());
    if (!mesh || mesh->getMorphEntryCount() <= kFirstTarget) return;
    float& current = mesh->getMorphEntry(kFirstTarget).Weight;
    // An unchanged weight returns early, so the mesh is not marked for an update it does not need.
    if (current == weight) return;
    current = weight;
    mesh->setDirtyMask(0xFFFFFFFFu);
}

int32_t ExplosiveCar::TakeDamage(float amount, int32_t kind, LevelObject* source, int32_t value) {
    if (amount == kIgnoredDamage) return 0;
    // The base takes the health off first, because the deformation below is worked out from what
    // is left: 50 of 200 gives a weight of 0.75.
    GameObject::TakeDamage(amount, kind, source, value);
    // A car without a maximum health counts as wholly deformed (no division by it).
    const float lost = maxHealth == 0 ? 1.0f : 1.0f - float(health) / float(maxHealth);
    if (morphNode) SetMorphWeight(std::min(1.0f, lost));
    return 1;
}

// Restores the car whatever the argument says and does not call the base reset.
void ExplosiveCar::ResetState(bool) {
    health = maxHealth;
    destroyed = false;
    HoldSwitchClip(false);
    SetMorphWeight(0.0f);
    stateFlags = 0;
}

void ExplosiveCar::OnEvent(int32_t kind, LevelObject*) {
    if (kind == kEventDestroyed && clipController) {
        const vector3d p = GetPosition();
        // The blasts sit at the centre and 0.3 of the length to either side: 300 units each way
        // for a car 1000 long.
        const vector3d along = GetNegYAxis() * (0.3f * carLength);
        const vector3d points[3] = {p, p + along, p - along};
        for (const vector3d& at : points)
            ExplosionEffects::Spawn(explosionKind, at, vector3d(50.0f, 50.0f, 50.0f), true);
        SoundManager* sound = SoundManager::GetInstance();
        for (const vector3d& at : points) {
            kzf::ProfileScope profile("SOUND 3D");
            const float where[3] = {at.X, at.Y, at.Z};
            // A setting of the shared sound manager, put back after the call so that it does not
            // carry over to other sounds.
            sound->play3D = true;
            EmitterHandle handle;
            sound->playEx(&handle, kExplosionSound, where, false, 0.0f);
            sound->play3D = false;
        }
        // The wreck pose.
        clipController->setLoop(false);
        clipController->setTime(clipController->getCurrentClipEnd());
        // The smoke rises from the wreck's smoke points (taken in turn when there are fewer of
        // them); the fire stays at its own.
        for (size_t i = 0; i < smokeEffects.size(); ++i) {
            ISceneNode* effect = smokeEffects[i].get();
            if (explosionSmokeDummies.empty()) break;
            // Holds a reference while the node has no parent, since remove() gives up the one its
            // old parent had.
            RefPtr<ISceneNode> keep(effect);
            effect->remove();
            // With five effects and three points, the points are taken in the order 0, 1, 2, 0, 1.
            explosionSmokeDummies[i % explosionSmokeDummies.size()]->addChild(effect);
        }
        for (size_t i = 0; i < fireEffects.size() && i < fireDummies.size(); ++i) {
            ISceneNode* effect = fireEffects[i].get();
            if (effect->getParent() == fireDummies[i]) continue;
            RefPtr<ISceneNode> keep(effect);
            effect->remove();
            fireDummies[i]->addChild(effect);
        }
    }
    StopTracking();
}

void ExplosiveCar::SetTracked(bool on, bool withMarker) {
    GameObject::SetTracked(on, withMarker);
    // The base call comes first, so the marker is there to be moved if one was made; it is raised
    // 200 units above the car's origin.
    if (!withMarker || !markerNode) return;
    matrix4 m;
    m.makeIdentity();
    m.setTranslation(vector3d(0.0f, 0.0f, 200.0f));
    markerNode->setRelativeTransformation(m);
}
