/*
 * Builds two class records on first use, each with StateBase as its parent for IsKindOf.
 */
#include "StateMachine/GameStateKinds.h"

const RttiRecord& GSSpaceCheckAtStartupRtti() {
    static const RttiRecord record{kRttiMagic, &StateBaseRtti(), "GSSpaceCheckAtStartup"};
    return record;
}

const RttiRecord& GSMainRtti() {
    static const RttiRecord record{kRttiMagic, &StateBaseRtti(), "GSMain"};
    return record;
}
