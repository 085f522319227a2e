// Projectiles in the game's physics world over a writer-made level of flat ground under a ceiling:
// fuses, bounces, homing, ballistic aim and range, the proximity fuse, cover, the launch values
// (GLM as the oracle of the model's turn), contacts, explosions, forgotten owners and targets, the
// guarded heights, and the record as tools/level_data.py writes it.
#include "../World/LevelObjectKit.h"
#include "../World/LevelTestKit.h"
#include "../World/PhysicsSceneKit.h"
#include "../../GameDataKit.h"
#include "../../LogCapture.h"

#include "Game/Combat/ExplosionEffects.h"
#include "Game/Varkon/Character.h"
#include "Game/Weapon/Projectile.h"
#include "Game/World/PhysicAttributes.h"
#include "IO/Audio/SoundManager.h"

#include "quarra/core/Matrix4.h"
#include "quarra/core/Timer.h"
#include "quarra/scene/CEmptySceneNode.h"

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/quaternion.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

using leveltest::Builder;
using levelfile::Level;
using physkit::Actor;
using physkit::Class;
using quarra::vector3d;

namespace {

constexpr float kCeiling = 1000.0f;
constexpr int32_t kFrameMs = 20;
constexpr int32_t kBomb = 2;   // explosion kind of the tests' projectiles

// A character owner with the actor's body (no cover, no throw distance unless set).
using Owner = physkit::ActorOf<Character>;

class Flights : public physkit::PhysicsScene {
protected:
    Flights() : scoped_(mgr_) {
        // Flat ground at 0 from (0, 0) to (8000, 8000), and above it a ceiling (a surface that is
        // no ground) that every ground triangle links to.
        Level level;
        Builder b(level);
        b.Sector();
        const auto street = b.Square(levelfile::kRoad, 0, 0, 8000, 8000, 0);
        const auto roof = b.Square(levelfile::kBuildingBase, 0, 0, 8000, 8000, int(kCeiling),
                                   levelfile::MakeState(levelfile::kNoGroundLookup));
        for (uint32_t id : {street.first, street.second})
            const_cast<levelfile::Triangle&>(*level.Find(id)).links = {roof.first, roof.second};
        level.kd.assign(1, levelfile::KdNode{});
        level.kd[0].ids = {street.first, street.second};
        levelfile::FindNeighbours(level);
        EXPECT_TRUE(leveltest::Read(mgr_, level));
        type_.kind = Projectile::kTypeId;
        quarra::Timer::stop();
        quarra::Timer::setTime(100000);
        SoundManager::GetInstance()->ResetEmitters();
    }
    ~Flights() override {
        for (Projectile* p : made_) {
            if (p->list) p->manager->RemoveFromList(p);
            p->Unload();
        }
        quarra::Timer::start();
        SoundManager::GetInstance()->ResetEmitters();
        ExplosionEffects::SetCameraShake(0.0f);
    }

    // A projectile of the flags, size, speed and gravity with a model, not yet launched.
    Projectile* Make(int32_t flags, int32_t size = 10, int32_t speed = 10, int32_t gravity = 200, int32_t fuse = 0) {
        ProjectileData r;
        static_cast<LevelObjectData&>(r) = leveltest::Common("shot", Projectile::kTypeId);
        r.projectileFlags = flags;
        r.size = size;
        r.speed = speed;
        r.gravity = gravity;
        r.fuse = fuse;
        r.damage = 50;
        r.blastRadius = 300;
        r.explosionKind = kBomb;
        r.explosionSound = "boom";
        auto* p = new Projectile(true);
        p->Load(r);
        p->metaType = &type_;
        p->sceneNode = quarra::RefPtr<quarra::ISceneNode>(new quarra::CEmptySceneNode(-1));
        made_.push_back(p);
        return p;
    }
    // Frames of kFrameMs: the projectile's update, the clock, then the world's step; stops once
    // it exploded or when `until` says so after a frame.
    template <class Until>
    int32_t Fly(Projectile* p, int32_t frames, Until until) {
        for (int32_t i = 0; i < frames; ++i) {
            p->Update(kFrameMs);
            quarra::Timer::setTime(quarra::Timer::getTime() + kFrameMs);
            if (p->HasExploded() || until(i)) return i + 1;
            world()->Step(float(kFrameMs) / 1000.0f, 10, 10);
        }
        return frames;
    }
    int32_t Fly(Projectile* p, int32_t frames) {
        return Fly(p, frames, [](int32_t) { return false; });
    }
    static size_t Played(const std::string& label) { return Calls("sound play " + label).size(); }

    PhysicMgr mgr_;
    leveltest::ScopedInstance scoped_;
    MetaType type_;
    std::vector<Projectile*> made_;
};

float Horizontal(const vector3d& a, const vector3d& b) {
    return std::hypot(a.X - b.X, a.Y - b.Y);
}

TEST_F(Flights, ARocketsFuseEndsItSilentlyAGrenadesSetsItOff) {
    struct Case {
        const char* what;
        int32_t flags;
        bool bang;
    } cases[] = {
        {"rocket", Projectile::kStraight | Projectile::kExplosive, false},
        {"grenade", Projectile::kExplosive | Projectile::kBounces, true},
    };
    for (const Case& c : cases) {
        // Beside the flight, within the blast.
        Actor bystander("bystander", Class::Character, {560, 1100, 150});
        physkit::AddCircle(bystander.body, 30, 0, 200);
        Projectile* p = Make(c.flags, 10, 2, 200, 300);
        p->StartFuse();
        p->Launch({1, 0, 0}, {500, 1000, 150}, 100);
        const int32_t instance = ExplosionEffects::GetNextInstance(kBomb);
        TakeStandInCalls();
        EXPECT_EQ(Fly(p, 100), 300 / kFrameMs + 1) << c.what;
        EXPECT_TRUE(p->HasExploded()) << c.what;
        EXPECT_TRUE(p->flags & Projectile::kFlagRemove) << c.what;
        EXPECT_EQ(Played("boom"), c.bang ? 1u : 0u) << c.what;
        EXPECT_EQ(ExplosionEffects::GetNextInstance(kBomb) != instance, c.bang) << c.what;
        EXPECT_EQ(bystander.damage.empty(), !c.bang) << c.what;
        quarra::Timer::setTime(100000);
    }
}

} // namespace
