#pragma once
// The game's answers to the physics world's questions: the ray-cast callback of the level ray
// test (the nearest fixture along a segment, tested against the fixtures' vertical extents), the
// area-query callback of explosions, weapon cones, flames, the cover search and the camera, and
// the destruction listener that lets go of knocked-over props and cover when fixtures die.
//
// Game thread only; the callbacks run inside the world's queries.
#include "Game/World/GameObjectManager.h"
#include "Game/World/LevelObject.h"
#include "Game/World/PhysicMgr.h"

#include "physics/Body.h"
#include "physics/Fixture.h"
#include "physics/WorldCallbacks.h"

#include <cstdint>

class Character;

// Inline: the contact listener asks these for every touching contact of every step.

// The user record of a body (null without one).
inline BodyUserRecord* GetBodyRecord(const ph::phBody* body) {
    return body ? static_cast<BodyUserRecord*>(body->userData) : nullptr;
}
// The level object owning a fixture's body (null for world geometry).
inline LevelObject* GetFixtureOwner(const ph::phFixture* fixture) {
    const BodyUserRecord* record = fixture ? GetBodyRecord(fixture->GetBody()) : nullptr;
    return record ? record->owner : nullptr;
}
// The object classes the queries tell apart, from the object's metatype.
inline bool IsCharacterObject(const LevelObject* object) {
    return object && object->metaType && object->metaType->HasKind(1);
}
inline bool IsVehicleObject(const LevelObject* object) {
    return object && object->metaType && object->metaType->isVehicle;
}

// The nearest fixture along a segment whose vertical range the segment passes through.
class RayQueryCallback : public ph::RayCastCallback {
public:
    float ReportFixture(ph::phFixture* fixture, const ph::Vec2& point, const ph::Vec2& normal, float fraction,
                        const ph::RayCastInput& input, int32_t childIndex) override;

    // The asking object: its fixtures (and, for a character, its current vehicle's) are skipped.
    LevelObject* ignore = nullptr;
    ph::phFixture* fixture = nullptr;
    float normal[2] = {0.0f, 0.0f};
    // Skip vehicles that have a collision mesh (the ray test tests their meshes itself).
    bool skipMeshVehicles = false;
    // Skip knock-over props.
    bool skipProps = false;
    // Heights of the ray's two ends, physics units.
    float startZ = 0.0f;
    float endZ = 0.0f;
    float fraction = 1.0f;
    int32_t childIndex = 0;
};

// One box query with one of five effects on the fixtures found.
class TargetQueryCallback : public ph::QueryCallback {
public:
    enum Mode : int32_t { kExplosion = 0, kCone = 1, kFlame = 2, kCover = 3, kCamera = 4 };
    // The weapon whose blast reaches three times the radius.
    static constexpr int32_t kWideBlastWeapon = 325;

    explicit TargetQueryCallback(int32_t mode);

    // Always true: every overlapping fixture is visited.
    bool ReportFixture(ph::phFixture* fixture) override;
    // The cover search (kCover) over the box: the world's query with this callback, the fixtures
    // weighed nearest first. The cover found is the one the query's order gives (the nearest
    // point, the first reported of equally near ones), with less read on the way.
    void QueryCover(const ph::phWorld* world, const ph::AABB& box);

    int32_t mode;
    // The asking object (blast origin, attacker, searching character, the camera's character)
    // and the object credited with blast damage.
    LevelObject* source = nullptr;
    LevelObject* attacker = nullptr;
    float radius = 0.0f;
    int32_t damage = 0;
    int32_t damageType = 0;
    int32_t weaponId = 0;
    // Half-angle in degrees and unit axis of a cone.
    float coneAngle = 0.0f;
    float coneDirection[3] = {0.0f, 0.0f, 0.0f};
    // The cover found: fixture, search origin and edge end point (physics units), the cover
    // point (world units), the edge's normal, its index and the squared distance to the
    // character (-1: none yet).
    ph::phFixture* coverFixture = nullptr;
    float coverOrigin[2] = {0.0f, 0.0f};
    float coverEdgeEnd[2] = {0.0f, 0.0f};
    float coverPoint[3] = {0.0f, 0.0f, 0.0f};
    float coverNormal[2] = {0.0f, 0.0f};
    int32_t coverEdge = 0;
    float bestDistance2 = -1.0f;
    // The camera's two rays (start x, y, end x, y, start z, end z; world units) and the nearest
    // hit fraction of each.
    float ray1[6] = {0, 0, 0, 0, 0, 0};
    float ray2[6] = {0, 0, 0, 0, 0, 0};
    float fraction1 = 1.0f;
    float fraction2 = 1.0f;

private:
    // The explosion, cone, flame and camera modes.
    void OtherModes(ph::phFixture* fixture);
    void Explode(LevelObject* owner);
    void Cone(LevelObject* owner, bool flame);
    // The fixture weighed as cover, order being its place in the query's reports.
    void Cover(ph::phFixture* fixture, int32_t order);
    // The body is cover for the searcher: a cover wall's segment, or an owner flagged as cover
    // (a vehicle only for the player, whole and standing).
    bool CoverQualifies(const BodyUserRecord* record) const;
    // What the cover search needs of the searching character, taken at its first fixture (the
    // query visits every fixture of the box; the character does not change meanwhile).
    void PrepareCoverSeeker();
    // The squared distance (world units) to the fixture's box: no cover point on it is nearer.
    float CoverBound(const ph::phFixture* fixture) const;
    bool LosesToBestCover(float distance2, int32_t order) const;
    // Weighs the held-back fixtures, nearest box first.
    void SettleCoverBatch();
    void CameraRays(ph::phFixture* fixture, BodyUserRecord* record, LevelObject* owner);

    struct CoverSeeker {
        const LevelObject* preparedFor = nullptr;
        Character* character = nullptr;
        const ph::phBody* body = nullptr;
        quarra::vector3d at;
        // at.X and at.Y in physics units.
        float atX = 0.0f;
        float atY = 0.0f;
        bool inCover = false;
        bool blocked = false;
        bool isPlayer = false;
        bool fromThreat = false;
        bool debug = false;
        bool nearestFirst = false;
        float origin[2] = {0.0f, 0.0f};
    } seeker_;

    // The bound is cut by this before it turns a held-back fixture away: the box's rounding
    // must not decide between two points a few units in the last place apart.
    static constexpr float kBoundSlack = 0.99999f;
    static constexpr int32_t kCoverBatch = 16;
    // The bound of a held-back fixture already weighed.
    static constexpr float kSettled = 3.0e38f;
    ph::phFixture* candidateFixtures_[kCoverBatch];
    float candidateBounds_[kCoverBatch];
    int32_t candidateOrders_[kCoverBatch];
    int32_t candidateCount_ = 0;
    int32_t reported_ = 0;
    int32_t bestOrder_ = -1;
    bool nearestFirstAllowed_ = false;
};

// Told by the world when fixtures die with their bodies.
class PhysicDestructionListener : public ph::DestructionListener {
public:
    void JointDestroyed(ph::Joint*) override {}
    // Releases a knocked-over prop whose hitting fixture this is, and sends the character in
    // cover against the fixture's body out of cover.
    void FixtureDestroyed(ph::phFixture* fixture) override;

    // The one the game's world uses.
    static PhysicDestructionListener* GetInstance();
};
