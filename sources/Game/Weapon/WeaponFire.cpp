// A trigger pull of a weapon: whether a shot happens now, which gun fires from where and which
// way, the ammunition it takes, the aim and spread of each pellet, and the pellet's effect by the
// weapon's family (a launched projectile, a flame cone or a bullet ray with its damage, hit
// reaction, push and trace); then the characters within earshot are told.
#include "Game/Weapon/Weapon.h"

#include "Core/Application.h"
#include "Game/Camera/CameraManager.h"
#include "Game/States/DebugDraw.h"
#include "Game/States/GS3DStuff.h"
#include "Game/Varkon/BulletTraceManager.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/Weapon/Projectile.h"
#include "Game/Weapon/WeaponManager.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/PhysicMgr.h"
#include "Game/World/PhysicQueries.h"
#include "IO/Audio/SoundManager.h"
#include "kzf/debugger/Profiler.h"

#include "physics/Body.h"
#include "physics/World.h"
#include "quarra/IDevice.h"
#include "quarra/core/Matrix4.h"
#include "quarra/scene/CCollisionManager.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/scene/ICameraSceneNode.h"

#include <cmath>
#include <cstdlib>

using quarra::vector3d;

// One switch shared by every weapon; HitReaction reads it before playing blood on a victim.
bool Weapon::s_bloodEffects = true;

namespace {

constexpr float kFirePi = 3.14159265358979f;
// A shot that hits nothing has its trace drawn this far, whatever the weapon's range is.
constexpr float kMissLength = 7500.0f;
constexpr float kProjectileDebugLength = 5000.0f;
constexpr float kVehicleAimRaise = 100.0f;
// Used twice on a vehicle hit by heavy rounds: divided by the mass for the recorded contact, and
// undivided as the force on a dynamic body.
constexpr float kPushStrength = 50000.0f;
constexpr float kShotgunPushFactor = 0.5f;
constexpr float kSmallestLength = 1.1920929e-07f;
constexpr float kHearingRangeSq = 9000000.0f;
constexpr int32_t kSilentKind = 18;
constexpr int32_t kFlamethrowerKind = 32;
constexpr int32_t kTankCannonMetaTypes[2] = {493, 494};
constexpr uint32_t kProjectileDebugColour = 0xffffffffu;
// The victim's hit-reaction entry of its animation table.
constexpr int32_t kHitReactionEntry = 64;

// `v` as a unit vector into `out`; false, leaving `out` as it was, for a vector too short to
// have a direction.
bool NormaliseInto(const vector3d& v, vector3d& out) {
    // The length is taken before `out` is written, so callers may pass the same vector as input
    // and output, as Spread does. The negated test also refuses a length that is not a number.
    const float length = v.getLength();
    if (!(length > kSmallestLength)) return false;
    out = v * (1.0f / length);
    return true;
}

// Right-handed rotation of v about the unit axis by the angle (radians).
vector3d RotateAbout(const vector3d& v, const vector3d& axis, float angle) {
    // Rodrigues' formula: the part of v along the axis stays as it is and the rest turns. The axis
    // must have length 1, or the result is scaled as well as turned.
    const float c = std::cos(angle), s = std::sin(angle);
    return v * c + axis.crossProduct(v) * s + axis * (axis.dotProduct(v) * (1.0f - c));
}

// These kinds take the front or back rule in HitReaction. The softer vehicle push in ResolveBullet
// covers only 19 and 20 of them.
bool IsShotgunKind(int32_t kind) {
    return kind == 19 || kind == 20 || kind == 21 || kind == 31;
}

// The hit reaction of a victim of a weapon kind (without the shotguns' front and back rule).
int32_t ReactionAnimation(int32_t kind) {
    // Each family has three neighbouring animations and picks one at random: here 228, 229 or 230.
    if ((kind >= 8 && kind <= 18) || (kind >= 22 && kind <= 25) || kind == 27) return 228 + std::rand() % 3;
    if (kind == 26) return 232 + std::rand() % 3;
    if ((kind >= 28 && kind <= 30) || kind == 33 || kind == 34 || (kind >= 40 && kind <= 42) || IsShotgunKind(kind))
        return 222 + std::rand() % 3;
    if (kind == 32 || (kind >= 35 && kind <= 39) || kind == 43) return 225 + std::rand() % 3;
    // A kind in none of the families, such as 5, gets this one fixed reaction.
    return 87;
}

// Where a shot at the target aims.
vector3d AimPointOf(LevelObject* target) {
    // The target must not be null; Fire tests it first. A character inside a vehicle is aimed at
    // through the vehicle, at a point raised above its position, because the character's own aim
    // point is used only on foot.
    if (Character* c = AsCharacter(target)) {
        if (c->m_currentVehicle) return c->m_currentVehicle->GetPosition() + vector3d(0, 0, kVehicleAimRaise);
        return c->getAimPoint();
    }
    vector3d at = target->GetPosition();
    if (target->metaType && target->metaType->isVehicle) at.Z += kVehicleAimRaise;
    return at;
}

// A tank cannon the shooter drives keeps its shots within a radian of the turret's heading.
void KeepToTurret(const Character& shooter, vector3d& direction) {
    Vehicle* vehicle = shooter.m_currentVehicle;
    // Passengers, characters not yet seated and vehicles without a mounted weapon keep their
    // direction unchanged.
    if (!vehicle || !shooter.isDriving() || !(shooter.m_stateFlags & Character::kStateSeated)) return;
    const Weapon* cannon = vehicle->m_mountedWeapon;
    if (!cannon || (cannon->metaTypeIndex != kTankCannonMetaTypes[0] && cannon->metaTypeIndex != kTankCannonMetaTypes[1]))
        return;
    const float turret = cannon->sceneNode ? cannon->sceneNode->getRelativeTransformation().getRotationDegrees().Z : 0.0f;
    // Headings here are measured from the negative Y axis: (0, -1) is 0 and (1, 0) is a quarter
    // turn. The turret's rotation is relative to the vehicle, so the vehicle's own heading is
    // added.
    const vector3d f = vehicle->GetNegYAxis();
    const float yaw = turret * quarra::DEGTORAD + std::atan2(f.X, -f.Y);
    // The difference is brought into -pi to pi, so that headings on both sides of the half turn
    // compare as close neighbours.
    float a = yaw - std::atan2(direction.X, -direction.Y);
    while (a > kFirePi) a -= 2.0f * kFirePi;
    while (a < -kFirePi) a += 2.0f * kFirePi;
    // The cast drops the fraction before the test: 0.9 becomes 0 and the shot passes, while 1.2
    // becomes 1 and the shot is replaced. A replaced shot goes to the turret's exact heading, not
    // to the edge of the allowed arc.
    if (!(std::abs(int32_t(a)) > 0.1f)) return;
    // The height is read before the call overwrites `direction`, so the shot keeps its upward or
    // downward lean while its heading changes.
    const float z = direction.Z;
    NormaliseInto(vector3d(std::sin(yaw) * (1.0f - z), -std::cos(yaw) * (1.0f - z), z), direction);
}

// The end of a gun's shoot animation: back to idle.
void PlayIdleAtEnd(quarra::IClipTimelineController* clip, void*) {
    // A negative result means the model has no such clip; the gun then stays on the last frame
    // state it had.
    if (clip->setClipByName("idle") < 0) return;
    clip->setTime(clip->Start);
}

} // namespace

void Weapon::PlayShootAnimation(bool second) {
    quarra::IClipTimelineController* clip = second ? secondShootAnimator : shootAnimator;
    if (!clip || clip->setClipByName("shoot") < 0) return;
    clip->setLoop(looping);
    clip->setSpeed(1.0f);
    // Start is read only after the clip has been chosen, since it belongs to the clip now playing.
    // The callback then returns the gun to idle when the shot's clip ends.
    clip->setTime(clip->Start);
    clip->setEndCallback(&PlayIdleAtEnd, nullptr);
}

void Weapon::FireGun(Character* shooter, bool second) {
    // Fire writes to both vectors when it works out the aim, so each gun gets fresh locals of its
    // own; with two guns the second does not inherit the first one's aim.
    vector3d origin = GetMuzzle(second);
    vector3d direction = GetAimDirection(second);
    Fire(shooter, origin, direction);
}

bool Weapon::gunshot(Character* shooter) {
    if (!shooter) return false;
    const uint32_t now = Application::GetDeviceTimeMs();
    const bool playerClass = shooter->isPlayerType();
    // A player's throwable skips the rate test, because its own cooldown further down decides.
    // Other characters' throwables must pass both.
    if (!(playerClass && IsThrowable())) {
        const float rate = shooter->m_firingRate;
        if (rate <= 0.0f) return false;
        // A launcher or throwable with nothing loaded cannot fire; PrepareProjectile has to supply
        // the projectile first.
        if (FiresProjectiles() && !projectile) return false;
        // Since the last shot below 1000 / (rate x shots a second) ms, in a form that needs no
        // division (a weapon that fires no shots a second never fires).
        if (float(now - lastShotTime) * rate * float(fireRate) < 1000.0f) return false;
    }
    // Only a player is stopped by an empty clip; other characters go on to fire.
    if (!IsThrowable() && clip <= 0 && playerClass) {
        lastShotTime = now;
        // Clearing triggerPulled limits the dry click to one for each pull, even while the trigger
        // stays held.
        if (triggerPulled) {
            PlayDrySound(shooter);
            triggerPulled = false;
        }
        StopFireSound(SoundPosition(shooter, GetPosition()), shooter);
        return false;
    }

    // Alternating guns take turns through nextGunIsSecond: the last branch fires the first gun and
    // sets it, and this branch fires the second and clears it. A pair without the alternate flag
    // fires both guns on one pull, in the next branch.
    if ((weaponFlags & kFlagAlternate) && nextGunIsSecond) {
        PlayShootAnimation(true);
        nextGunIsSecond = false;
        FireGun(shooter, true);
    } else if ((weaponFlags & kFlagSecondModel) && !(weaponFlags & kFlagAlternate)) {
        PlayShootAnimation(false);
        FireGun(shooter, false);
        PlayShootAnimation(true);
        FireGun(shooter, true);
    } else if (IsLauncherKind(weaponKind)) {
        PlayShootAnimation(false);
        FireGun(shooter, false);
    } else if (IsThrowable()) {
        if (now - lastThrowTime > uint32_t(throwCooldown)) {
            PlayShootAnimation(false);
            vector3d direction = GetAimDirection(false);
            vector3d target;
            if (playerClass) {
                // When no camera ray is available the direction from GetAimDirection stays in use.
                // The target is an end point, so the thrower's position is subtracted to get a
                // direction.
                if (ThrowTarget(target)) NormaliseInto(target - shooter->GetPosition(), direction);
            } else {
                NormaliseInto(shooter->GetNegYAxis(), direction);
            }
            vector3d origin = GetMuzzle(false);
            Fire(shooter, origin, direction);
            Hide();
        } else if (triggerPulled) {
            PlayDrySound(shooter);
            triggerPulled = false;
        }
        lastThrowTime = now;
    } else {
        // A shooter in aiming mode fires without the gun's shoot animation.
        if (!shooter->isAimingWeapon()) PlayShootAnimation(false);
        nextGunIsSecond = true;
        FireGun(shooter, false);
    }

    kzf::ProfileScope scope("Weapon::gunshot");
    // The characters within earshot hear the shot.
    const GunshotScare hearing(shooter);
    GameObjectManager::GetInstance()->ForEachInList(
        0, [&hearing](LevelObject* object, int32_t&) { return hearing.filter(object); },
        [](LevelObject* object, int32_t) { GunshotScare::action(object); });
    return true;
}

bool Weapon::ThrowTarget(vector3d& target) {
    quarra::ICameraSceneNode* camera = CameraManager::GetInstance()->GetActiveCameraNode();
    quarra::IDevice* device = Application::GetDevice();
    quarra::CSceneManager* scene = device ? device->getSceneManager() : nullptr;
    quarra::CCollisionManager* collision = scene ? scene->getCollisionManager() : nullptr;
    if (!camera || !collision) return false;
    int32_t size[2] = {0, 0};
    Application::GetRenderTargetSize(size[0], size[1]);
    // The ray passes through the middle of the screen, and its far end serves as the point to
    // throw at.
    const int32_t centre[2] = {size[0] / 2, size[1] / 2};
    quarra::line3d ray;
    collision->getRayFromScreenCoordinates(ray, centre, camera);
    target = ray.end;
    return true;
}

void Weapon::Fire(Character* shooter, vector3d& origin, vector3d& direction) {
    if (!shooter) return;
    Vehicle* vehicle = shooter->m_currentVehicle;
    // A vehicle with a mounted weapon fires without using the shooter's ammunition or clip.
    const bool vehicleGun = vehicle && vehicle->m_mountedWeapon;
    if (!vehicleGun) {
        if (vehicle && shooter->m_shotsFromVehicleOrigin) origin = vehicle->GetPosition();
        // One round is taken for a whole trigger pull, however many pellets follow. The carried
        // count and the clip go down together, so the count includes the rounds already in the
        // clip.
        if (shooter->m_weapons) WeaponManager::GetInstance()->SubtractAmmo(ammoType, 1, *shooter->m_weapons);
        if (!IsThrowable()) --clip;
    }
    const bool mounted = vehicleGun || (weaponFlags & kFlagMounted);
    const bool aiming = shooter->isAimingWeapon();
    CameraManager* camera = CameraManager::GetInstance();
    // Each pellet recomputes its aim, and spread goes into `shot` alone. The base `direction`
    // therefore stays free of it, and pellets scatter around one line instead of drifting from one
    // to the next.
    for (int32_t pellet = 0; pellet < pellets; ++pellet) {
        vector3d shot = direction;
        // Aimed shots start at the camera and go to its target with no spread, so they land where
        // the view points.
        if (aiming) {
            origin = camera->GetPosition();
            NormaliseInto(camera->GetTarget() - origin, direction);
            shot = direction;
        } else {
            // A target decides the aim first, then the camera. A mounted gun without a target
            // keeps the direction its caller passed in.
            if (shooter->m_target) {
                NormaliseInto(AimPointOf(shooter->m_target) - origin, direction);
            } else if (!mounted) {
                NormaliseInto(camera->GetDirection(), direction);
            }
            KeepToTurret(*shooter, direction);
            shot = Spread(*shooter, direction);
            firedThisFrame = true;
        }
        if (FiresProjectiles()) {
            LaunchProjectile(shooter, shot);
        } else if (weaponKind == kFlamethrowerKind) {
            // The reach, angle and damage come from the weapon in the shooter's hand, and this
            // weapon stands in only when there is none.
            const Weapon* held = shooter->getCurrentWeapon();
            if (!held) held = this;
            FireCone(shooter, shooter->GetPosition(), shooter->GetNegYAxis(), float(held->range),
                     float(held->attackAngle), held->GetDamage());
        } else {
            ResolveBullet(shooter, origin, shot);
        }
    }
    if (aiming) camera->ApplyRecoil();
    lastShotTime = Application::GetDeviceTimeMs();
    if (!shooter->isPlayerType()) {
        PlayFireSound(shooter);
        return;
    }
    const bool rpg = weaponKind == 33 || weaponKind == 34;
    // The clip has already gone down, so 0 here means the last round was just fired and must still
    // be heard. Kinds 33 and 34 sound whatever the clip holds.
    if (!IsThrowable() && (clip >= 0 || rpg))
        PlayFireSound(shooter);
    else if (!(IsThrowable() && clip > 0))
        StopFireSound(SoundPosition(shooter, GetPosition()), shooter);
}

vector3d Weapon::Spread(const Character& shooter, const vector3d& direction) {
    const bool player = shooter.isPlayerType();
    const float low = player ? float(Character::s_minCone) : minCone;
    const float high = player ? float(Character::s_maxCone) : maxCone;
    // With both limits at 0 the weapon is exact, and `cone` keeps its former value.
    if (low == 0.0f && high == 0.0f) return direction;
    // Heat moves the cone between its limits: low 2, high 10 and heat 0.5 give 6 degrees, then the
    // shooter's accuracy scales it.
    cone = (low + (high - low) * heat) * shooter.accuracyFactor();
    const float r1 = float(std::rand() % 201 - 100);
    const float r2 = float(std::rand() % 201 - 100);
    // r1 runs from -100 to 100, so the turn is at most half the cone. With a cone of 6 and r1 of
    // 50 it is 1.5 degrees.
    const float aboutZ = r1 / 100.0f * (cone / 2.0f) * quarra::DEGTORAD;
    const float aboutShot = r2 / 100.0f * 180.0f * quarra::DEGTORAD;
    const vector3d turned = RotateAbout(direction, vector3d(0, 0, 1), aboutZ);
    // The sideways turn is then swung about the original shot by up to half a circle either way,
    // which carries the pellet above or below the line as well as beside it.
    vector3d spread = RotateAbout(turned, direction, aboutShot);
    NormaliseInto(spread, spread);
    return spread;
}

void Weapon::LaunchProjectile(Character* shooter, const vector3d& shot) {
    if (IsThrowable()) {
        Hide();
        flags &= ~kFlagDrawn;
    }
    // Only the first pellet finds a projectile; later ones of the same pull stop here.
    if (!projectile) return;
    const vector3d muzzle = GetMuzzle(false);
    projectile->SetOwner(shooter, shooter->m_target);
    Projectile* launched = projectile;
    // The weapon lets go of the projectile before launching it, so it holds no pointer to
    // something already in flight and can be given the next one.
    projectile = nullptr;
    launched->Launch(shot, muzzle, float(range));
    if (shooter->m_debugSwitches[Character::kDebugWeapon])
        DebugDraw::AddLine(muzzle, muzzle + shot * kProjectileDebugLength, kProjectileDebugColour);
}

void Weapon::ResolveBullet(Character* shooter, const vector3d& origin, const vector3d& shot) {
    vector3d direction = shot;
    NormaliseInto(shot, direction);
    vector3d ray = direction * float(range);
    vector3d hit, normal;
    ph::phFixture* fixture = nullptr;
    const bool clear =
        LevelObject::TestRay(shooter, origin, ray, true, true, false, true, &hit, &normal, &fixture, nullptr) != 0;
    // The fixture is set only by a hit. A hit on something without an owning object still draws a
    // trace but does no damage.
    LevelObject* object = clear ? nullptr : GetFixtureOwner(fixture);
    const vector3d end = clear ? origin + direction * kMissLength : hit;
    const bool heavy = (weaponFlags & kFlagHeavyRounds) != 0;
    if (weaponKind != kSilentKind)
        if (BulletTraceManager* traces = GetBulletTraceManager())
            traces->AddTrace(origin, end, !clear, normal, traceWidth, heavy ? 1 : 0);
    if (shooter->m_debugSwitches[Character::kDebugWeapon]) shooter->addDebugShot(origin, end, !clear);
    if (!object) return;

    // Damage is dealt for each pellet, so a weapon with several pellets can call this several
    // times in one pull. The victim reacts only when the call reports an effect.
    const bool took = object->TakeDamage(float(GetDamage()), damageType, shooter, metaTypeIndex) != 0;
    if (IsCharacterObject(object)) {
        if (took)
            if (Character* victim = AsCharacter(object)) HitReaction(shooter, victim, hit, normal);
        return;
    }
    // Only vehicles struck by heavy rounds are pushed; everything else has had its damage and is
    // done.
    if (!IsVehicleObject(object) || !heavy) return;
    vector3d d3;
    if (!NormaliseInto(end - origin, d3)) return;
    Vehicle* vehicle = AsVehicle(object);
    const float mass = float(vehicle ? vehicle->m_mass : 0);
    if (vehicle && mass > 0.0f) {
        const float factor = weaponKind == 19 || weaponKind == 20 ? kShotgunPushFactor : 1.0f;
        // The recorded push shrinks with mass: at mass 1000 it is 50, or 25 for kinds 19 and 20.
        // The mass test above keeps a zero mass out of the division.
        vehicle->RecordContact(d3 * (factor * kPushStrength / mass), d3, -2, nullptr);
        vehicle->OnCollisionImpulse(0.0f);
    }
    // The force on the body works in the ground plane only, so height is removed and the rest is
    // brought back to length 1.
    vector3d d2(d3.X, d3.Y, 0.0f);
    NormaliseInto(d2, d2);
    ph::phBody* body = object->GetBody();
    if (!body || body->GetType() != ph::kDynamicBody) return;
    body->SetAwake(true);
    const ph::Vec2 force(kPushStrength * d2.X, kPushStrength * d2.Y);
    // The hit is turned from world units into physics units, 100 to 1, to match the body's centre.
    const ph::Vec2 point(hit.X / 100.0f, hit.Y / 100.0f);
    body->force += force;
    // A force away from the centre of mass also turns the body; the torque is the lever arm
    // crossed with the force, so a hit in line with the centre gives none.
    body->torque += ph::Cross(point - body->GetWorldCenter(), force);
}

void Weapon::HitReaction(Character* shooter, Character* victim, const vector3d& hit, const vector3d& normal) {
    int32_t animation;
    if (IsShotgunKind(weaponKind)) {
        // Hit from the front the victim falls back along the shot; from behind it is thrown
        // forwards.
        if (victim->GetNegYAxis().dotProduct(normal) < 0.0f) {
            animation = 231;
            victim->SetRotation(shooter->GetRotation());
        } else {
            animation = ReactionAnimation(weaponKind);
            // The quaternion is a half turn, which leaves the victim facing opposite to the
            // shooter.
            victim->SetRotation(quarra::quaternion(0.0f, 0.0f, 1.0f, 0.0f) * shooter->GetRotation());
        }
    } else {
        animation = ReactionAnimation(weaponKind);
    }
    victim->remapAnimation(kHitReactionEntry, animation);
    if (s_bloodEffects) victim->playBloodFx(hit);
    SoundManager* sound = SoundManager::GetInstance();
    // The player hears the hit without a position; any other victim's sound comes from where it
    // stands.
    if (IsPlayer(victim)) {
        sound->playEx(nullptr, "env_impact_bullet_body", nullptr, false, 0.0f);
        return;
    }
    kzf::ProfileScope scope("SOUND 3D");
    const vector3d at = victim->GetPosition();
    const float position[3] = {at.X, at.Y, at.Z};
    sound->playEx(nullptr, "env_npc_impact_bullet_body", position, false, 0.0f);
}

void Weapon::FireCone(Character* shooter, const vector3d& position, const vector3d& forward, float reach,
                      float angle, int32_t damage) {
    ph::phWorld* world = PhysicMgr::GetWorld();
    if (!world) return;
    // The query object carries the cone, source and damage along, and the world hands it what lies
    // in the box. The box is only the coarse choice: it encloses the full reach on every side, not
    // just in front.
    TargetQueryCallback query(TargetQueryCallback::kFlame);
    query.source = shooter;
    query.attacker = shooter;
    query.radius = reach;
    query.coneAngle = angle;
    query.damage = damage;
    query.weaponId = metaTypeIndex;
    query.coneDirection[0] = forward.X;
    query.coneDirection[1] = forward.Y;
    query.coneDirection[2] = forward.Z;
    // One physics unit is 100 world units.
    const ph::AABB box{ph::Vec2((position.X - reach) / 100.0f, (position.Y - reach) / 100.0f),
                       ph::Vec2((position.X + reach) / 100.0f, (position.Y + reach) / 100.0f),
                       (position.Z - reach) / 100.0f, (position.Z + reach) / 100.0f};
    world->QueryAABB(&query, box);
}
