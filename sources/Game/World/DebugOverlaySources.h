#pragma once
// STAND-IN: what the developer overlay reads of objects that do not exist yet: the jump markers'
// entry counts and linked objects (filled by tests; the jump marker class replaces it) and the
// navigation's pending intersection queries (the navigation update replaces it).
#include "quarra/core/Vector.h"

#include <cstdint>
#include <map>
#include <vector>

class LevelObject;

// The type of the jump markers.
inline constexpr int32_t kJumpMarkerType = 291;

struct JumpMarkerLinks {
    int32_t entryCount = 0;
    LevelObject* linked[2] = {};
};
std::map<const LevelObject*, JumpMarkerLinks>& JumpMarkerLinkTable();
// False for an object that is no jump marker.
bool GetJumpMarkerLinks(const LevelObject* marker, JumpMarkerLinks& out);

// A query waiting in the navigation's intersection queue: its point and squared radius.
struct IntersectionQuery {
    quarra::vector3d position;
    float radiusSquared = 0.0f;
};
std::vector<IntersectionQuery>& GetPendingIntersectionQueries();
