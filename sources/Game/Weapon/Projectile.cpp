// The projectile: its record, launch, flight, fuses, bounces and explosion.
#include "Game/Weapon/Projectile.h"

#include "Game/Combat/ExplosionEffects.h"
#include "Game/Varkon/Character.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"
#include "Game/World/PooledNode.h"
#include "Game/World/World.h"
#include "IO/Audio/SoundManager.h"
#include "IO/DataStream/DataStream.h"
#include "StateMachine/StateMachine.h"

#include "kzf/console/Console.h"
#include "kzf/debugger/Profiler.h"
#include "physics/Body.h"
#include "physics/Fixture.h"
#include "physics/Shape.h"
#include "physics/World.h"
#include "quarra/core/Matrix4.h"
#include "quarra/core/Timer.h"
#include "quarra/gui/ITimelineController.h"

#include <algorithm>
#include <cmath>
#include <string>

using quarra::quaternion;
using quarra::vector3d;

constinit const RttiRecord Projectile::kTypeRecord = {kRttiMagic, &LevelObject::kTypeRecord, "Projectile"};

namespace {

const ObjectTypeAutoReg g_register(Projectile::kTypeId, "Projectile", CreateObjectOf<Projectile>,
                                   Projectile::CreateFromStream);

// Below this a vector has no direction (and a horizontal part no length).
constexpr float kTiny = 1e-6f;
// The aim point of a homing projectile lies this much above its target.
constexpr float kAimRaise = 100.0f;
// The ground and wall triangles are asked for in a box this much round the projectile.
constexpr float kQueryMargin = 100.0f;
const vector3d kModelForward(0.0f, -1.0f, 0.0f);
const vector3d kUp(0.0f, 0.0f, 1.0f);

bool Normalised(const vector3d& v, vector3d& out) {
    const float length = v.getLength();
    if (!(length > kTiny) || !std::isfinite(length)) return false;
    out = v * (1.0f / length);
    return true;
}

uint32_t GameClockNow() {
    return quarra::Timer::getTime();
}

void PlaySound3D(const std::string& label, const vector3d& at) {
    kzf::ProfileScope scope("SOUND 3D");
    const float position[3] = {at.X, at.Y, at.Z};
    SoundManager::GetInstance()->playEx(nullptr, label, position, false, 0.0f);
}

} // namespace

quaternion ShortestArc(const vector3d& from, const vector3d& to, const vector3d& halfTurnAxis) {
    const float d = from.dotProduct(to);
    if (d >= 1.0f - kTiny) return quaternion();
    if (d <= -1.0f + kTiny) return quaternion(halfTurnAxis.X, halfTurnAxis.Y, halfTurnAxis.Z, 0.0f);
    const vector3d axis = from.crossProduct(to);
    quaternion q(axis.X, axis.Y, axis.Z, 1.0f + d);
    q.normalize();
    return q;
}

Projectile* AsProjectile(LevelObject* object) {
    return object && IsOfType(object->GetTypeRecord(), &Projectile::kTypeRecord) ? static_cast<Projectile*>(object)
                                                                                   : nullptr;
}

// --- record -------------------------------------------------------------------------------------

bool ProjectileData::Read(DataStream& s) {
    bool whole = LevelObjectData::Read(s);
    const auto next = [&]() {
        whole &= BytesLeft(s) >= 4;
        return whole ? s.ReadInt() : 0;
    };
    ignored = next();
    explosionScale = next();
    damage = next();
    blastRadius = next();
    if (whole) {
        const int64_t left = BytesLeft(s);
        const int32_t length = left >= 4 ? s.PeekInt() : -1;
        if (length < 0 || int64_t(length) > left - 4) {
            kzf::Println("Projectile %s: the explosion sound does not fit the %lld bytes left of its record",
                         name.c_str(), static_cast<long long>(left));
            whole = false;
        } else {
            s.ReadString(explosionSound);
        }
    }
    explosionKind = next();
    fuse = next();
    projectileFlags = next();
    size = next();
    speed = next();
    gravity = next();
    return whole;
}

void ProjectileData::Write(DataStream& s) const {
    LevelObjectData::Write(s);
    for (int32_t v : {ignored, explosionScale, damage, blastRadius}) s.WriteInt(v);
    s.WriteInt(int32_t(explosionSound.size()));
    for (char c : explosionSound) s.WriteByte(int8_t(c));
    for (int32_t v : {explosionKind, fuse, projectileFlags, size, speed, gravity}) s.WriteInt(v);
}

LevelObject* Projectile::CreateFromStream(DataStream& stream, int32_t deleteOnUnload) {
    ProjectileData record;
    if (!record.Read(stream)) return nullptr;
    auto* projectile = new Projectile(deleteOnUnload != 0);
    projectile->Load(record);
    projectile->PostLoad();
    return projectile;
}

// --- life ---------------------------------------------------------------------------------------

void Projectile::Load(const ProjectileData& record) {
    LevelObject::Load(record);
    explosionScale = record.explosionScale;
    damage = record.damage;
    blastRadius = record.blastRadius;
    explosionSound = record.explosionSound;
    explosionKind = record.explosionKind;
    fuse = record.fuse;
    projectileFlags = record.projectileFlags;
    size = record.size;
    if (size < 0) {
        // The body's circle and the ground window are made from it.
        kzf::Println("Projectile %s: a negative size %d, taken as 0", name.c_str(), static_cast<int>(size));
        size = 0;
    }
    speed = record.speed;
    gravity = float(record.gravity);
    if (!physicAttributes) physicAttributes = new PhysicAttributes(1, nullptr, false);
    if (quarra::ISceneNode* node = sceneNode.get()) {
        // A model without an idle clip (a rocket's fins) stays on the first frame of its clip.
        if (quarra::IClipTimelineController* clip = FirstClipController(node); clip && clip->findClip("idle") < 0) {
            clip->setLoop(false);
            clip->setTime(clip->Start);
        }
        if (quarra::RefPtr<quarra::ISceneNode> rocket = node->findNodeByName("gun_rocket")) rocket->setVisible(true);
    }
    ExplosionEffects::PrepareEffect(explosionKind);
}

void Projectile::Unload() {
    PhysicMgr::DestroyBody(PhysicMgr::GetWorld(), &body, 1);
    body = nullptr;
    delete physicAttributes;
    physicAttributes = nullptr;
    LevelObject::Unload();
}

void Projectile::OnObjectRemoved(LevelObject* other) {
    if (!other) return;
    if (owner == other) owner = nullptr;
    if (target == other) target = nullptr;
}

vector3d Projectile::GetPosition() const {
    return sceneNode ? LevelObject::GetPosition() : position_;
}

void Projectile::SetPosition(const vector3d& position) {
    position_ = position;
    LevelObject::SetPosition(position);
}

void Projectile::SetOwner(LevelObject* shooter, LevelObject* aimedAt) {
    owner = shooter;
    target = aimedAt;
    if (owner) PhysicAttributes::CopyPart(physicAttributes, owner->physicAttributes, 0, 0);
}

void Projectile::StartFuse() {
    launchTime = GameClockNow();
}

// --- launch -------------------------------------------------------------------------------------

void Projectile::Launch(const vector3d& launchDirection, const vector3d& launchPosition, float maxDistance) {
    direction = launchDirection;
    if (owner) PhysicAttributes::CopyPart(physicAttributes, owner->physicAttributes, 0, 0);
    vector3d position = launchPosition;
    if (const Character* shooter = AsCharacter(owner); shooter && shooter->m_inCover) position.Z += kCoverRaise;
    lastPosition = position;
    firstBounce = true;

    if (quarra::ISceneNode* node = sceneNode.get()) {
        // Off the weapon's dummy into the world where it stands, turned along the direction.
        const quarra::matrix4 absolute = node->getAbsoluteTransformation();
        World* world = World::GetIfMade();
        quarra::ISceneNode* root = world ? world->GetRootNode() : nullptr;
        if (root)
            root->addChild(node);
        else
            node->remove();
        node->setAbsoluteTransformation(absolute);
        vector3d along;
        if (Normalised(direction, along)) node->setRotation(ShortestArc(kModelForward, along, kUp));
        node->updateAbsoluteTransformation(1);
        node->setVisible(true);
    }
    // The flight starts where it is launched from (an owner in cover raised it above the dummy).
    SetPosition(position);
    CreateBody(position);
    // Fired, it is a spawned object of the world like any other: without its template's name,
    // so that the removal after its end unloads it rather than keeping it as a named object.
    name.clear();
    if (manager && list != &manager->lists[0]) {
        if (list) manager->RemoveFromList(this);
        manager->AddToList(this, 0);
    }
    if (body) {
        body->linearVelocity = ph::Vec2(direction.X * float(speed), direction.Y * float(speed));
        body->SetAwake(true);
    }
    if (projectileFlags & kStraight) {
        launchTime = GameClockNow();
        return;
    }
    BallisticSetUp(maxDistance);
}

void Projectile::CreateBody(const vector3d& position) {
    ph::phWorld* world = PhysicMgr::GetWorld();
    if (!world || body) return;
    const float extent = float(size) / 100.0f;
    auto* record = new BodyUserRecord;
    record->owner = this;
    ph::BodyDef def;
    def.type = ph::kDynamicBody;
    def.position = ph::Vec2(position.X / 100.0f, position.Y / 100.0f);
    def.lower = -extent;
    def.upper = extent;
    def.userData = record;
    body = world->CreateBody(&def);
    if (!body) {
        delete record;
        return;
    }
    if (physicAttributes) physicAttributes->body = body;
    ph::phCircleShape circle;
    circle.radius = extent;
    circle.bottom = -extent;
    circle.top = extent;
    ph::FixtureDef fixture;
    fixture.shape = &circle;
    fixture.friction = kFriction;
    fixture.density = 1.0f;
    fixture.restitution = (projectileFlags & kBounces) ? kRestitution : 0.0f;
    fixture.isSensor = (projectileFlags & kProximityFuse) != 0;
    fixture.filter.categoryBits = kCategory;
    fixture.filter.maskBits = 0xFFFF;
    // The owner's group: fixtures of category 0 in that group meet the projectile as they meet
    // its owner.
    const PhysicAttributes* ownerAttributes = owner ? owner->physicAttributes : nullptr;
    fixture.filter.groupIndex = int16_t(ownerAttributes ? ownerAttributes->slot + 1 : 0);
    body->CreateFixture(&fixture);
    body->SetHeight(position.Z / 100.0f, ph::Vec3(kUp.X, kUp.Y, kUp.Z));
}

void Projectile::BallisticSetUp(float maxDistance) {
    // The throw reaches the owner's throw distance, at most the weapon's range; a target within
    // it is where the arc comes down.
    float range = maxDistance;
    if (Character* thrower = AsCharacter(owner)) {
        if (thrower->m_targetDistance > maxDistance) thrower->m_targetDistance = maxDistance;
        range = thrower->m_targetDistance;
    }
    if (target) {
        const vector3d from = owner ? owner->GetPosition() : lastPosition;
        const float d = (target->GetPosition() - from).getLength();
        if (d > range)
            target = nullptr;
        else
            range = d;
    }
    // A speed of 0 never gets there: it explodes at its first update. A gravity of 0 does not
    // pull: it flies flat.
    apexTime = speed != 0 ? 10.0f * range / (2.0f * float(speed)) : 0.0f;
    verticalSpeed = gravity != 0.0f ? apexTime / gravity : 0.0f;
    if (target && owner && gravity != 0.0f && apexTime > 0.0f)
        verticalSpeed += (target->GetPosition().Z - owner->GetPosition().Z) / (2.0f * apexTime);
    height = lastPosition.Z;
    direction.Z = 0.0f;
    if (sceneNode) sceneNode->setScale(vector3d(1.0f, 1.0f, 1.0f));
}

// --- flight -------------------------------------------------------------------------------------

vector3d Projectile::Forward() const {
    return sceneNode ? GetNegYAxis() : direction;
}

void Projectile::Steer() {
    if (!target) return;
    const vector3d aim = target->GetPosition() + vector3d(0.0f, 0.0f, kAimRaise);
    vector3d towards, forward, halfway;
    if (!Normalised(aim - GetPosition(), towards) || !Normalised(Forward(), forward)) return;
    if (!Normalised(towards * 0.5f + forward * 0.5f, halfway)) {
        // Straight away from the aim point: half of the half turn, about a perpendicular axis.
        if (!Normalised(kUp.crossProduct(forward), halfway)) Normalised(vector3d(1, 0, 0).crossProduct(forward), halfway);
    }
    // halfway lies within a quarter turn of forward, so the arc never takes the half turn.
    const quaternion turn = ShortestArc(forward, halfway, kUp);
    if (quarra::ISceneNode* node = sceneNode.get()) {
        quaternion rotation = turn * node->getRotation();
        rotation.normalize();
        node->setRotation(rotation);
        node->updateAbsoluteTransformation(0);
    } else {
        direction = halfway;
    }
}

float Projectile::Update() {
    const StateMachine* machine = StateMachine::GetInstance();
    const double frame = machine ? machine->GetFrameTime() : 0.0;
    Update(int32_t(std::clamp(frame, 0.0, 1.0e9)));
    return 0.0f;
}

void Projectile::Update(int32_t elapsedMs) {
    if (exploded) return;
    const vector3d at = GetPosition();
    float ground = at.Z;
    float ceiling = kNoCeiling;
    if (physicAttributes) {
        ground = physicAttributes->UpdateGround(at, float(size), 0, 0);
        ceiling = physicAttributes->GetCeilingHeight();
    }

    if (body) {
        const ph::Vec2 b = body->GetPosition();
        const float bx = b.x * 100.0f, by = b.y * 100.0f;
        float z = at.Z;
        if (projectileFlags & kStraight) {
            z = StraightHeight(bx, by, elapsedMs);
        } else {
            z = BallisticHeight(elapsedMs, bx, by, ground, ceiling);
            if (exploded) return;
        }
        SetPosition(vector3d(bx, by, z));
        body->SetHeight(z / 100.0f, ph::Vec3(kUp.X, kUp.Y, kUp.Z));
    }
    if (exploded) return;

    const vector3d now = GetPosition();
    if ((projectileFlags & kProximityFuse) && target &&
        (target->GetPosition() - now).getLengthSQ() <= kCloseRange * kCloseRange) {
        Explode(true, true);
        return;
    }
    if ((projectileFlags & kStraight) && (now.Z <= ground + float(size) || now.Z + float(size) > ceiling)) {
        Explode(true, true);
        return;
    }
    // Summed wide: a long fuse from the data must not wrap round to an end at once.
    if (launchTime != 0 && uint64_t(GameClockNow()) >= uint64_t(launchTime) + uint64_t(std::max(fuse, 0))) {
        // A rocket at the end of its life just goes; a grenade's fuse sets it off.
        const bool ballistic = !(projectileFlags & kStraight);
        Explode(ballistic, ballistic);
        return;
    }
    if (physicAttributes) {
        kzf::ProfileScope scope("GetPhysicAttributes()->Update");
        physicAttributes->ResetGroundNormal();
        const float box[6] = {now.X - kQueryMargin, now.Y - kQueryMargin, now.Z - kQueryMargin,
                              now.X + kQueryMargin, now.Y + kQueryMargin, now.Z + kQueryMargin};
        QueryAABBKdTree(physicAttributes, elapsedMs, box);
    }
}

float Projectile::StraightHeight(float bx, float by, int32_t elapsedMs) {
    // The height follows the horizontal distance travelled at the slope of the flight: rise over
    // the length of the direction's horizontal part, which has no length when it flies straight
    // up or down (it then keeps its height: it does not move across the ground either).
    const auto climb = [&](const vector3d& along) {
        const float across = std::sqrt(along.X * along.X + along.Y * along.Y);
        if (!(across > kTiny)) return lastPosition.Z;
        const float travelled = std::sqrt((bx - lastPosition.X) * (bx - lastPosition.X) +
                                          (by - lastPosition.Y) * (by - lastPosition.Y));
        return lastPosition.Z + travelled * along.Z / across;
    };
    if ((projectileFlags & kHoming) && target) {
        vector3d flight;
        const vector3d here = GetPosition();
        if ((target->GetPosition() - here).getLengthSQ() < kCloseRange * kCloseRange) {
            Steer();
            if (!Normalised(target->GetPosition() - here, flight)) flight = Forward();
        } else {
            homingTimer += elapsedMs;
            if (homingTimer >= kSteerInterval) {
                Steer();
                homingTimer = 0;
            }
            flight = Forward();
        }
        body->linearVelocity = ph::Vec2(flight.X * float(speed), flight.Y * float(speed));
        const float z = climb(Forward());
        lastPosition = vector3d(bx, by, z);
        return z;
    }
    return climb(direction);
}

float Projectile::BallisticHeight(int32_t elapsedMs, float bx, float by, float ground, float ceiling) {
    if (speed == 0) {
        // It would take for ever to get anywhere.
        Explode(true, true);
        return height;
    }
    const float next = height + float(elapsedMs) * verticalSpeed;
    const bool bounces = (projectileFlags & kBounces) != 0;
    if (next <= ground + 1.0f) {
        if (!bounces) {
            SetPosition(vector3d(bx, by, ground + 1.0f));
            Explode(true, true);
            return ground + 1.0f;
        }
        body->linearVelocity *= kRestitution;
        if (firstBounce) {
            firstBounce = false;
            bounceSpeed = verticalSpeed = kRestitution * std::fabs(verticalSpeed);
            PlayBounceSound();
        } else {
            bounceSpeed = verticalSpeed = bounceSpeed * kRestitution;
        }
        height = ground + 1.0f;
        return height;
    }
    if (next + float(size) >= ceiling) {
        if (!bounces) {
            SetPosition(vector3d(bx, by, height));
            Explode(true, true);
            return height;
        }
        // Back down from where it is (not from the ground).
        body->linearVelocity *= kRestitution;
        PlayBounceSound();
        verticalSpeed = -kRestitution * std::fabs(verticalSpeed);
        return height;
    }
    height = next;
    if (gravity != 0.0f) verticalSpeed -= float(elapsedMs) / gravity;
    return next;
}

void Projectile::PlayBounceSound() {
    PlaySound3D("env_grenade_lands", GetPosition());
}

// --- endings ------------------------------------------------------------------------------------

void Projectile::Explode(bool withBlast, bool withSound) {
    if (exploded) return;
    const vector3d at = GetPosition();
    if (withSound && !explosionSound.empty()) PlaySound3D(explosionSound, at);
    if (withBlast && IsExplosive()) {
        const float scale = float(explosionScale);
        ExplosionEffects::Spawn(explosionKind, at, vector3d(scale, scale, scale), (projectileFlags & kShakes) != 0);
        ExplosionEffects::ApplyBlast(this, owner, at, float(blastRadius), damage, metaTypeIndex);
    }
    if (body) {
        body->SetAwake(false);
        body->linearVelocity = ph::Vec2(0.0f, 0.0f);
        body->angularVelocity = 0.0f;
    }
    exploded = true;
    flags |= kFlagRemove;
}

void Projectile::HitObject(LevelObject* object) {
    // Its body flies on until the removal takes it: what it touches meanwhile is not hit again.
    if (flags & kFlagRemove) return;
    flags |= kFlagRemove;
    if (object) object->TakeDamage(float(damage), 1, owner, metaTypeIndex);
}
