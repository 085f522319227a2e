/*
 * Lets a shared nonzero group index decide collision by its sign; otherwise the category and mask
 * bits must match both ways.
 */
#include "physics/WorldCallbacks.h"

#include "physics/Fixture.h"

namespace ph {

bool ContactFilter::ShouldCollide(phFixture* fixtureA, phFixture* fixtureB) {
    const Filter& a = fixtureA->filter;
    const Filter& b = fixtureB->filter;
    if (a.groupIndex == b.groupIndex && a.groupIndex != 0) return a.groupIndex > 0;
    return (a.maskBits & b.categoryBits) != 0 && (a.categoryBits & b.maskBits) != 0;
}

} // namespace ph
