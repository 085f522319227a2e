// The placement of summoned followers around their leader.
#include "Game/Varkon/SpawnPoint.h"

#include "Core/StandInCalls.h"

#include <cstdio>

void SpawnMgr::SpawnFollowersAround(LevelObject* leader) {
    if (!leader) return;
    const quarra::vector3d at = leader->GetPosition();
    // The leader's forward and side directions: its node's negated second and first axes.
    const quarra::vector3d forward = leader->GetNegYAxis();
    const quarra::vector3d side = leader->GetNegXAxis();
    SpawnFollower(leader, at + forward * 120.0f, -1);
    SpawnFollower(leader, at + side * 120.0f, -1);
    SpawnFollower(leader, at - side * 120.0f, -1);
}

// STAND-IN for the follower spawn itself: see the header.
void SpawnMgr::SpawnFollower(LevelObject* leader, const quarra::vector3d& at, int32_t kind) {
    char text[160];
    std::snprintf(text, sizeof text, "SpawnMgr::SpawnFollower %s %.0f %.0f %.0f %d", leader ? leader->name.c_str() : "-",
                  double(at.X), double(at.Y), double(at.Z), int(kind));
    RecordStandInCall(text);
}
