/*
 * Plays explosion models from a small pool per kind, passes blast damage to the physics world as a
 * box query, and keeps a camera shake that runs down. Spawn goes through PrepareEffect, which
 * moves the kind's rotation on and loads a model when its slot is still empty, then plays what the
 * slot holds. All state is static and shared by every caller. ReleaseAll empties the pools but
 * leaves the shake alone.
 */
#include "Game/Combat/ExplosionEffects.h"

#include "Core/Application.h"
#include "Game/World/PhysicMgr.h"
#include "Game/World/PhysicQueries.h"
#include "Game/World/PooledNode.h"
#include "Game/World/World.h"

#include "quarra/core/Log.h"
#include "quarra/gui/ITimelineController.h"
#include "quarra/scene/ISceneNode.h"

#include "physics/World.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

constexpr const char* kModelFiles[ExplosionEffects::kKindCount] = {
    "./p_explosion_regular_00.bdae", "./p_explosion_large_00.bdae",  "./p_explosion_01.bdae",
    "./p_explosion_grenade_00.bdae", "./p_explosion_cannon_00.bdae", "./p_explosion_rpg_00.bdae"};

} // namespace

// Plain data until used: nothing of the engine is touched before a world exists.
quarra::ISceneNode* ExplosionEffects::instances_[kKindCount][kInstancesPerKind] = {};
int32_t ExplosionEffects::nextInstance_[kKindCount] = {};
float ExplosionEffects::cameraShake_ = 0.0f;

const char* ExplosionEffects::ModelFile(int32_t kind) {
    return kind >= 1 && kind < kKindCount ? kModelFiles[kind] : kModelFiles[0];
}

void ExplosionEffects::PrepareEffect(int32_t kind) {
    const int32_t slot = Slot(kind);
    // The index moves before it is used, so the first explosion after a start or a release takes
    // slot 1, then 2, 0 and 1 again.
    nextInstance_[slot] = (nextInstance_[slot] + 1) % kInstancesPerKind;
    quarra::ISceneNode*& instance = instances_[slot][nextInstance_[slot]];
    if (instance) return;
    // The pool takes over the reference here and gives it back with the drop in ReleaseAll. After
    // a failed load the slot stays null, so the load is tried again when the rotation comes back
    // to it.
    instance = Application::LoadScene(ModelFile(kind), true).release();
    if (!instance) {
        quarra::printLog((std::string("ExplosionEffects: no explosion model ") + ModelFile(kind)).c_str(),
                         quarra::ELL_ERROR);
        return;
    }
    instance->setVisible(false);
    if (World* world = World::GetIfMade())
        if (quarra::ISceneNode* root = world->GetRootNode()) root->addChild(instance);
}

void ExplosionEffects::Spawn(int32_t kind, const quarra::vector3d& position, const quarra::vector3d&, bool shake) {
    PrepareEffect(kind);
    const int32_t slot = Slot(kind);
    // A model that did not load shows nothing; the shake still starts.
    PlayEffectOnce(instances_[slot][nextInstance_[slot]], position);
    // Set, not added: a second explosion during a shake restarts it and does not lengthen it.
    if (shake) cameraShake_ = kShakeMs;
}

void ExplosionEffects::ApplyBlast(LevelObject* source, LevelObject* attacker, const quarra::vector3d& centre,
                                  float radius, int32_t damage, int32_t weaponId) {
    ph::phWorld* world = PhysicMgr::GetWorld();
    if (!world) return;
    TargetQueryCallback query(TargetQueryCallback::kExplosion);
    query.source = source;
    query.attacker = attacker;
    query.radius = radius;
    query.damage = damage;
    query.weaponId = weaponId;
    // One physics unit is 100 world units.
    const ph::AABB box{ph::Vec2((centre.X - radius) / 100.0f, (centre.Y - radius) / 100.0f),
                       ph::Vec2((centre.X + radius) / 100.0f, (centre.Y + radius) / 100.0f),
                       (centre.Z - radius) / 100.0f, (centre.Z + radius) / 100.0f};
    // A centre X of 1000 with a radius of 300 gives a box from 7 to 13 physics units. Its corners
    // lie further out than the radius.
    world->QueryAABB(&query, box);
}

quarra::vector3d ExplosionEffects::GetCameraShakeOffset(int32_t elapsedMs) {
    if (cameraShake_ <= 0.0f) return quarra::vector3d();
    // The time comes off before the amplitude is taken: 1000 left and 16 ms passed give 984 and an
    // amplitude of 24.6. The frame that uses up the rest gets a zero offset.
    cameraShake_ = std::max(0.0f, cameraShake_ - float(elapsedMs));
    const float amplitude = cameraShake_ * 0.025f;
    float c[3];
    for (float& v : c) v = float((std::rand() % 201) - 100) * 0.01f * amplitude;
    return quarra::vector3d(c[0], c[1], c[2]);
}

int32_t ExplosionEffects::GetNextInstance(int32_t kind) {
    // PrepareEffect moves this on before use, so after a Spawn it names the slot which that Spawn
    // played.
    return nextInstance_[Slot(kind)];
}

quarra::ISceneNode* ExplosionEffects::GetInstance(int32_t kind, int32_t index) {
    return index >= 0 && index < kInstancesPerKind ? instances_[Slot(kind)][index] : nullptr;
}

void ExplosionEffects::ReleaseAll() {
    for (int32_t kind = 0; kind < kKindCount; ++kind) {
        for (quarra::ISceneNode*& instance : instances_[kind]) {
            if (!instance) continue;
            // The pool's own reference keeps the node alive through the removal, so the drop has
            // to come second.
            RemoveEffect(instance);
            instance->drop();
            instance = nullptr;
        }
        nextInstance_[kind] = 0;
    }
}
