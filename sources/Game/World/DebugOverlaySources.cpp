/*
 * Shares two function-local statics, built on first use and returned by reference, so that writers
 * and readers see the same data; a failed marker lookup leaves out untouched.
 */
#include "Game/World/DebugOverlaySources.h"

std::map<const LevelObject*, JumpMarkerLinks>& JumpMarkerLinkTable() {
    static std::map<const LevelObject*, JumpMarkerLinks> table;
    return table;
}

bool GetJumpMarkerLinks(const LevelObject* marker, JumpMarkerLinks& out) {
    const auto it = JumpMarkerLinkTable().find(marker);
    if (it == JumpMarkerLinkTable().end()) return false;
    out = it->second;
    return true;
}

std::vector<IntersectionQuery>& GetPendingIntersectionQueries() {
    static std::vector<IntersectionQuery> queries;
    return queries;
}
