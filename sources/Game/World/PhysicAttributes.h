#pragma once
// STAND-IN: an object's ground-contact and collision state as the level-object base meets it:
// the current part record with its ground triangle id, and placing the object at a position
// with a height (recorded as "PhysicAttributes::Place x y z height"). The per-object ground
// contact code replaces this file and its source.
#include "quarra/core/Vector.h"

#include <cstdint>

// One ground-contact record: the packed id of the level triangle under the object (-1: none)
// and the two ground values a vehicle's driver takes over.
struct PhysicPart {
    int32_t groundTriangle = -1;
    float groundValues[2] = {};
};

class PhysicAttributes {
public:
    PhysicPart* GetCurrentPart() { return &part; }
    void PlaceAt(const quarra::vector3d& position, float height);

    PhysicPart part;
};
