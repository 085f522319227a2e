#pragma once
// The game's contact listener and collision filter: where contacts of the physics world meet the
// game's rules (helicopter rotors, projectiles, vehicle sensors and collisions, characters run
// over, touched or pushed, cover walls, knocked-over street props, parked vehicles pushed aside).
// The listener keeps no state of its own; what it decides is handed to the objects involved.
//
// Called from inside the world's step (the world is locked): the handlers start actions, they
// never create or destroy bodies.
#include "physics/Math.h"
#include "physics/WorldCallbacks.h"

#include <cstdint>

class LevelObject;

// The climb onto a parked vehicle: the height of the probes above the character and the length
// of the horizontal probe from 30 units behind it (tweakable).
extern float gVehicleClimbHeight;
extern float gVehicleClimbReach;

class ContactListener : public ph::ContactListenerBase {
public:
    // The metatype index of the bouncing projectile, and the props that make a touching
    // character react.
    static constexpr int32_t kBouncingProjectile = 267;
    static constexpr int32_t kSpecialProps[5] = {77, 214, 236, 344, 505};
    // What a destroyed vehicle's wreck timer is set to when a projectile hits it.
    static constexpr int32_t kWreckTimerHit = 6000;

    // A contact starts touching: the pair handler for (A, B), then for (B, A) with the normal
    // reversed when the first order handled nothing.
    void Add(ph::Contact* contact) override;
    // Still touching: rotors go on striking, the vehicles' touch reactions, the player's contact
    // count.
    void Persist(ph::Contact* contact) override;
    // Stops touching: rotor strikes end, sensor counts fall, pushes end.
    void Remove(ph::Contact* contact) override;
    // Vehicles driving through knock-over props, parked vehicles pushed aside.
    void PreSolve(ph::Contact* contact, const ph::Manifold* oldManifold) override;
    // Impulses handed to the vehicles that ask, static hits, drivers' platforms.
    void PostSolve(ph::Contact* contact, const ph::ContactImpulse* impulse) override;

    // The one the game's world uses.
    static ContactListener* GetInstance();

    // Whether the pair was handled: self's fixture against other's, n the contact normal from
    // self towards other, rv the relative velocity at the contact (other's minus self's) and
    // point the first contact point (physics units). The contact, when given, is switched off
    // for this step when a knock-over prop falls.
    static bool HandlePair(ph::Contact* contact, ph::phFixture* self, ph::phFixture* other, const ph::Vec2& n,
                           const ph::Vec2& rv, const ph::Vec2& point);

    // A character's body touching world geometry (a fixture whose body has no owning object):
    // an airborne character facing the wall grabs a ledge within reach, a character on foot
    // walking into an obstacle climbs onto it or vaults over it, decided by ray probes. n is
    // the contact normal, expected to point from the wall towards the character.
    static void CharacterTouchesWorld(LevelObject* character, ph::phFixture* other, const ph::Vec2& n);

    // Contacts the player's body kept since the counter was last cleared.
    static int32_t GetPlayerContactCount();
    static void ClearPlayerContactCount();
};

class PhysicContactFilter : public ph::ContactFilter {
public:
    // All-zero filters never collide; categories and masks decide (with one category 0, the
    // groups must be equal); then the game's exceptions between characters and their vehicles
    // or platforms and between projectiles and their shooters.
    bool ShouldCollide(ph::phFixture* fixtureA, ph::phFixture* fixtureB) override;

    static PhysicContactFilter* GetInstance();
};
