#pragma once
// The game's contact listener: where contacts of the physics world meet the game's rules. It
// keeps no state of its own; what it decides is handed to the objects involved.
//
// Called from inside the world's step (the world is locked): it starts actions, it never creates
// or destroys bodies.
#include "physics/WorldCallbacks.h"

class ContactListener : public ph::ContactListenerBase {
public:
    // A contact starts touching: the pair handler for (A, B), then for (B, A) when the first
    // order handled nothing.
    void Add(ph::Contact* contact) override;

    // The one the game's world uses.
    static ContactListener* GetInstance();

    // Whether the pair (self, other) of the contact was handled: a knock-over street prop (self)
    // touched by a fixture that is not a sensor is knocked over when the hit is hard enough, and
    // the contact is then switched off for this step, so that the solver does not stop the
    // hitting body against a prop that no longer collides.
    static bool HandlePair(ph::Contact* contact, ph::phFixture* self, ph::phFixture* other);
};
