/*
 * Holds a script at a named checkpoint: Start resolves it into the script's subject, and Update
 * compares its distance to the player with the radius, returning 1 once inside.
 */
#include "Game/Scripts/StoryWaitStandIns.h"

#include "Game/Scripts/Script.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/World/LevelObject.h"

namespace {

ScriptCommand* CreateCheckpointWait(Script* owner) {
    return new StoryWaitCheckpointStandIn(owner);
}

} // namespace

void StoryWaitCheckpointStandIn::Start() {
    owner->subject = owner->ResolveRole(checkpoint);
}

int32_t StoryWaitCheckpointStandIn::Update(int32_t) {
    const LevelObject* player = GetPlayerObject();
    const LevelObject* target = owner->subject;
    if (!player || !target) return 0;
    const quarra::vector3d a = player->GetPosition(), b = target->GetPosition();
    const double dx = double(a.X) - b.X, dy = double(a.Y) - b.Y, dz = double(a.Z) - b.Z;
    // Comparing squares needs no square root, and the edge counts as inside: offsets 3, 4 and 0
    // give 25, which passes radius 5.
    return dx * dx + dy * dy + dz * dz <= double(radius) * double(radius) ? 1 : 0;
}

void RegisterStoryWaitStandIns(ScriptCommandCreator (&creators)[kScriptCommandIds]) {
    ScriptCommandCreator& slot = creators[StoryWaitCheckpointParams::kId];
    if (!slot) slot = &CreateCheckpointWait;
}
