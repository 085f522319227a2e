/*
 * Finds an intro screen by walking the state stack and testing each record, so one covered by
 * another state still counts.
 */
#include "Game/Menus/GSMissionIntro.h"

const RttiRecord& GSMissionIntroRtti() {
    static const RttiRecord record{kRttiMagic, &StateBaseRtti(), "GSMissionIntro"};
    return record;
}

bool GSMissionIntro::IsActive() {
    StateMachine* machine = StateMachine::GetInstance();
    for (size_t i = 0; i < machine->StateCount(); ++i)
        if (machine->GetState(i)->IsKindOf(GSMissionIntroRtti())) return true;
    return false;
}
