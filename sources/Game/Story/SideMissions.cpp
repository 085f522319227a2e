// STAND-IN for the side missions: see the header.
#include "Game/Story/SideMissions.h"

#include "Core/StandInCalls.h"
#include "Game/World/LevelObject.h"

void SideMissionForgetTarget(LevelObject* object) {
    RecordStandInCall("SideMission::Forget " + object->name);
}
