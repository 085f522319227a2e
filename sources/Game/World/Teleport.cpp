/*
 * Turns a player's approach to one trigger into a jump towards its partner. Construction enters
 * each teleport in two shared lists, and PairAll then links them by name, so it has to run once
 * the names are set and before an unload empties the pairing list. Update shows or hides the node
 * by camera distance, then tests the player's distance and, when armed, sets the target and starts
 * the script. The teleporting flag and its start time are shared by all teleports.
 */
#include "Game/World/Teleport.h"

#include "Game/Camera/CameraManager.h"
#include "Game/HUD/Minimap.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/World/World.h"

#include "quarra/core/Timer.h"

#include <algorithm>

using namespace quarra;

constinit const RttiRecord Teleport::kTypeRecord = {kRttiMagic, &Checkpoint::kTypeRecord, "Teleport"};

namespace {

const ObjectTypeAutoReg g_register(Teleport::kTypeId, "Teleport", CreateObjectOf<Teleport>,
                                   CreateObjectFromStream<Teleport>);

// The list pairing walks (emptied when any teleport unloads), and every teleport alive, whose
// links are cleared when one of them goes.
std::vector<Teleport*> g_teleports;
std::vector<Teleport*> g_alive;
bool g_teleporting = false;
uint32_t g_teleportStart = 0;

double DistanceSq(const vector3d& a, const vector3d& b) {
    const vector3d d = a - b;
    return double(d.X) * d.X + double(d.Y) * d.Y + double(d.Z) * d.Z;
}

} // namespace

Teleport::Teleport(bool deleteOnUnload) : Checkpoint(deleteOnUnload) {
    g_teleports.push_back(this);
    g_alive.push_back(this);
}

Teleport::~Teleport() {
    std::erase(g_teleports, this);
    std::erase(g_alive, this);
    // This teleport has already left the list, so the loop touches only the others.
    for (Teleport* t : g_alive)
        if (t->partner == this) t->partner = nullptr;
}

const std::vector<Teleport*>& Teleport::GetAll() {
    return g_teleports;
}

bool Teleport::IsTeleporting() {
    return g_teleporting;
}

void Teleport::ResetTeleporting() {
    g_teleporting = false;
    g_teleportStart = 0;
}

void Teleport::Load(const TriggerData& record) {
    Checkpoint::Load(record);
    radius = record.radius;
    if (metaTypeIndex == 103)
        if (Minimap* minimap = GetHudMinimap()) minimap->AddObjectMarker(this, 0);
    Detach();
    scriptIndex = record.scriptIndex;
}

void Teleport::Detach() {
    if (sceneNode) sceneNode->remove();
}

// The words must start at the same index and the text before them must match: "DockEnter" and
// "DockExit" both give 4 and share "Dock", so each becomes the other's partner. Text after the
// words is ignored.
void Teleport::PairAll() {
    for (Teleport* p : g_teleports) {
        const size_t enter = p->name.size() >= 5 ? p->name.find("Enter") : std::string::npos;
        if (enter == std::string::npos) continue;
        for (Teleport* q : g_teleports) {
            const size_t exit = q->name.size() >= 4 ? q->name.find("Exit") : std::string::npos;
            if (exit == std::string::npos || exit != enter) continue;
            if (p->name.compare(0, enter, q->name, 0, exit) != 0) continue;
            p->partner = q;
            q->partner = p;
        }
    }
}

float Teleport::Update() {
    if (ScriptManager::GetInstance()->HasCinematicScene()) {
        if (flags & kFlagNodeWanted) {
            flags &= ~kFlagNodeWanted;
            Detach();
        }
        return 1.0f;
    }
    const double cameraSq = DistanceSq(GetPosition(), CameraManager::GetInstance()->GetPosition());
    // Disarming here means that a player who dives inside the radius must first be seen outside it
    // before this end fires.
    if (underwaterOnly && !GetPlayerState().underWater) {
        flags &= ~kFlagNodeWanted;
        Detach();
        armed = false;
        g_teleporting = false;
        return 1.0f;
    }
    if ((flags & kFlagNodeWanted) && cameraSq > kShowRangeSq) {
        flags &= ~kFlagNodeWanted;
        Detach();
    } else if (cameraSq <= kShowRangeSq && !(flags & kFlagNodeWanted)) {
        flags |= kFlagNodeWanted;
        if (sceneNode)
            if (ISceneNode* root = World::GetInstance()->GetRootNode()) root->addChild(sceneNode.get());
    }
    // A hidden teleport stops here: it neither fires nor re-arms.
    if (!(flags & kFlagNodeWanted)) return 1.0f;

    const float result = Checkpoint::Update();
    LevelObject* player = GetPlayerObject();
    if ((flags & kFlagNodeWanted) && player) {
        // The product is taken in 64 bits: a radius of 50000 gives 2,500,000,000, too large for a
        // signed 32-bit integer.
        const double reachSq = double(int64_t(radius) * int64_t(radius));
        if (reachSq > DistanceSq(player->GetPosition(), GetPosition())) {
            // Without a partner there is nowhere to go: nothing happens.
            if (partner) {
                // This happens on every update with the player in reach, even when this end is
                // disarmed or the jump is refused.
                partner->armed = false;
                if (armed && PlayerMayTeleport()) {
                    g_teleporting = true;
                    g_teleportStart = Timer::getTime();
                    armed = false;
                    player->Reset();
                    // The target must be set before the script starts, because the script's first
                    // update runs right here.
                    PlayerTeleportTarget() = partner;
                    // A number naming no story script starts nothing.
                    if (Script* script = ScriptManager::GetInstance()->GetScript(scriptIndex, ScriptManager::kStoryScripts)) {
                        script->Start();
                        script->Update(0);
                    }
                }
            }
        } else {
            armed = true;
        }
    }
    // The shared flag can be cleared by whichever shown teleport updates after the cooldown, not
    // just the one that set it.
    if (g_teleporting && Timer::getTime() - g_teleportStart >= kCooldownMs) g_teleporting = false;
    return result;
}

void Teleport::Unload() {
    if (Minimap* minimap = GetHudMinimap()) minimap->RemoveObjectMarker(this);
    // The walk uses the list of living teleports because an earlier unload may already have
    // emptied the pairing list.
    for (Teleport* t : g_alive)
        if (t->partner == this) t->partner = nullptr;
    partner = nullptr;
    g_teleports.clear();
    // This comes last because it may delete the object, after which no member can be touched.
    Checkpoint::Unload();
}
