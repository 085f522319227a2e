// The game's contact listener.
#include "Game/World/ContactListener.h"

#include "Batching/SegmentExt.h"
#include "Game/World/KnockedProps.h"
#include "Game/World/PhysicMgr.h"
#include "Game/World/PhysicQueries.h"

#include "physics/Body.h"
#include "physics/Contact.h"
#include "physics/Fixture.h"

ContactListener* ContactListener::GetInstance() {
    static ContactListener instance;
    return &instance;
}

void ContactListener::Add(ph::Contact* contact) {
    ph::phFixture* a = contact->GetFixtureA();
    ph::phFixture* b = contact->GetFixtureB();
    if (!HandlePair(contact, a, b)) HandlePair(contact, b, a);
}

bool ContactListener::HandlePair(ph::Contact* contact, ph::phFixture* self, ph::phFixture* other) {
    BodyUserRecord* record = GetBodyRecord(self->GetBody());
    if (!record || record->owner || !record->segment || other->IsSensor()) return false;
    if (record->segment->kind != SegmentExt::kKindKnockOver) return false;
    if (KnockOverProp(self, other, record->segment)) contact->SetEnabled(false);
    return true;
}
