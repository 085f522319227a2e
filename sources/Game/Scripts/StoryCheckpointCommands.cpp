/*
 * Implements script commands that hold a story script until the player reaches a checkpoint, takes
 * a given vehicle or lands, plus the setup and rewind of a photo wait. Apart from the landing
 * wait, the commands resolve their target in Start and keep it in owner->subject. The Update
 * methods here return 0 to go on waiting and 1 when the wait is over. Both checkpoint commands
 * share TestCheckpointReached, which decides whether the player has arrived and also updates map
 * marks, messages and the saved objective. ScriptManager's savedObjective is shared state: -1
 * means that nothing is saved.
 */
#include "Game/Scripts/StoryCheckpointCommands.h"

#include "Game/AI/WantedLevelManager.h"
#include "Game/Camera/CameraManager.h"
#include "Game/ControlHandlers/ControlManager.h"
#include "Game/HUD/GPS.h"
#include "Game/HUD/HudManager.h"
#include "Game/Menus/InGameTextLayout.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/Scripts/Mission.h"
#include "Game/Scripts/ObjectiveMarks.h"
#include "Game/Scripts/Script.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Scripts/StoryStandIns.h"
#include "Game/Story/StoryManager.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/PlayerMissionEnd.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/Weapon/Weapon.h"
#include "Game/World/Checkpoint.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/Shop.h"

#include "kzf/console/Console.h"

#include <algorithm>
#include <cmath>
#include <string>

using quarra::vector3d;

namespace {

// Player state that keeps every checkpoint out of reach.
constexpr uint32_t kBusyInVehicleSequence = 1u << 31;
// Tested against the upper half of the 64-bit player state, so these are bits 32 and 34 of the
// whole value.
constexpr uint32_t kSecondBusyBits = (1u << 0) | (1u << 2);
// The want flags of leaving a vehicle (getting out, thrown out).
constexpr uint32_t kLeavingVehicleBits = (1u << 2) | (1u << 3);
// A nonzero value in any one of these player properties blocks the reach.
constexpr int32_t kBlockingProperties[] = {44, 45, 46};
constexpr int32_t kAimingProperty = 55;
constexpr int32_t kFallingProperty = 131;

GameObjectManager* Objects() {
    return GameObjectManager::GetInstance();
}

// Gives null both for a null object and for one of another type, so the result of ResolveRole can
// be passed in directly and needs a single check afterwards.
Checkpoint* AsCheckpoint(LevelObject* object) {
    return object && IsOfType(object->GetTypeRecord(), &Checkpoint::kTypeRecord) ? static_cast<Checkpoint*>(object)
                                                                                  : nullptr;
}

Shop* AsShop(LevelObject* object) {
    return object && IsOfType(object->GetTypeRecord(), &Shop::kTypeRecord) ? static_cast<Shop*>(object) : nullptr;
}

Mission* CurrentMission() {
    return StoryManager::GetInstance()->GetMission();
}

// A player object that is not a Character yields 0, which the caller reads as not leaving a
// vehicle.
uint32_t WantFlags(const LevelObject* player) {
    const Character* c = AsCharacter(player);
    return c ? c->m_wantFlags : 0;
}

// Prefers the respect of the current player object and falls back to the points stored in the
// Player singleton when there is none.
int32_t PlayerRespect() {
    if (const Player* current = Player::GetCurrent()) return current->getRespect();
    return Player::GetInstance()->respectPoints;
}

// The vehicle the player sits in (the seated bit set and a vehicle held); null on foot.
LevelObject* SeatedVehicle() {
    LevelObject* vehicle = GetPlayerVehicle();
    return vehicle && (GetPlayerStateFlags64() & Character::kStateSeated) ? vehicle : nullptr;
}

bool IsNoGpsMetaType(int32_t metaType) {
    const auto& list = StoryWaitCheckpoint::kNoGpsMetaTypes;
    return std::find(std::begin(list), std::end(list), metaType) != std::end(list);
}

void LogMissing(const Script* owner, const char* command, const ScriptText& reference, const char* consequence) {
    kzf::Println("%s in script %s: \"%s\" names nothing it can use; %s", command,
                 ScriptManager::GetInstance()->GetScriptName(owner).c_str(), reference.c_str(), consequence);
}

} // namespace

namespace storycheckpoint {

void RemoveMapEntries(LevelObject* object) {
    if (!object) return;
    CHudManager::GetInstance()->SetObjectOnMiniMap(object, false, 1);
    NativeMenuMgr::GetInstance()->RemoveMapPoints(object);
}

// The HasMapPoint test keeps a repeated call from adding a second map point for the same object.
void AddMapEntries(LevelObject* object) {
    if (!object) return;
    CHudManager::GetInstance()->SetObjectOnMiniMap(object, true, 1);
    NativeMenuMgr* menus = NativeMenuMgr::GetInstance();
    if (!menus->HasMapPoint(object)) menus->AddMapPoint(object, object->GetMapIcon());
}

// With apply false this is a probe: inside the radius it returns true without checking wanted
// level, respect level or grounding, and it does not remove the checkpoint. It is not free of side
// effects, though, since it still updates the marks, may show a travel text and reveals a shop.
// With apply true all conditions count, and a successful reach is carried out at once. Anything
// that is not a checkpoint, or a missing player, gives false.
bool TestCheckpointReached(LevelObject* object, bool apply, int32_t minimumLevel, bool showMarker) {
    Checkpoint* checkpoint = AsCheckpoint(object);
    LevelObject* player = GetPlayerObject();
    if (!checkpoint || !player) return false;

    // 1. A player busy with something else reaches nothing.
    const uint64_t flags = GetPlayerStateFlags64();
    // The low word holds the vehicle sequence bit and the high word the second set, hence the
    // shift by 32 before the second mask.
    if ((uint32_t(flags) & kBusyInVehicleSequence) || (uint32_t(flags >> 32) & kSecondBusyBits)) return false;
    if (WantFlags(player) & kLeavingVehicleBits) return false;
    for (int32_t id : kBlockingProperties)
        if (player->GetProperty(id) != 0) return false;
    if (player->GetHealth() < 1) return false;

    // 2. Where the player is: its vehicle's place while seated.
    LevelObject* vehicle = SeatedVehicle();
    vector3d at;
    if (vehicle) {
        at = vehicle->GetPosition();
    } else {
        // Falling only matters on foot; a seated player is measured by the vehicle and skips this
        // test.
        if (player->GetProperty(kFallingProperty) != 0) return false;
        at = player->GetPosition();
    }

    bool result = false;
    // Shops take their own branch, so radius, wanted limits, minimumLevel, marks and texts below
    // do not apply to them.
    const int32_t kind = checkpoint->GetKind();
    if (kind == kShopKind) {
        // 3. A shop is reached by entering it; it shows itself as the camera comes near.
        Shop* shop = AsShop(checkpoint);
        if (shop) {
            shop->Reveal();
            result = shop->IsEntered();
        }
    } else {
        // 4. Strictly inside the radius.
        const vector3d c = checkpoint->GetPosition();
        const double dx = double(c.X) - at.X, dy = double(c.Y) - at.Y, dz = double(c.Z) - at.Z;
        // The comparison is strict: with radius 5 and offsets 3, 4 and 0 the distance is exactly 5
        // and the player is still outside. A radius of 0 can never be reached.
        const bool inside = float(std::sqrt(dx * dx + dy * dy + dz * dz)) < float(checkpoint->radius);
        // 5. Checkpoints for one way of travelling.
        int32_t text = -1;
        bool reachable = true;
        // The travel text appears only inside the radius, so a player passing at a distance in the
        // wrong way of travel is not told anything.
        if (checkpoint->metaTypeIndex == kFootOnlyMetaType && vehicle) {
            reachable = false;
            if (inside) text = kTextOnFootOnly;
        } else if (checkpoint->metaTypeIndex == kVehicleOnlyMetaType && !vehicle) {
            reachable = false;
            if (inside) text = kTextNeedsVehicle;
        }
        // 6, 7. Inside and reachable: the block, then the mission's conditions.
        if (reachable && inside && player->GetProperty(kAimingProperty) == 0 &&
            storystandin::GetPlayerStoryBytes().checkpointBlock != 1) {
            if (!apply) {
                result = true;
            } else {
                const int32_t wanted = WantedLevelManager::GetInstance()->GetLevel();
                // A limit of -1 switches that bound off, and the bounds themselves are allowed:
                // with maxWanted 2, level 2 passes and level 3 gets the text. The chain stops at
                // the first failed condition, so only one reason is shown at a time.
                if (checkpoint->maxWanted() != -1 && wanted > checkpoint->maxWanted()) {
                    text = kTextTooWanted;
                } else if (checkpoint->minWanted() != -1 && wanted < checkpoint->minWanted()) {
                    text = kTextNotWantedEnough;
                } else if (StoryManager::GetInstance()->LevelForRespect(PlayerRespect()) < minimumLevel) {
                    text = kTextLevelTooLow;
                } else if (checkpoint->needGrounded() && vehicle) {
                    // Applies only to a seated player. The vehicle must have all wheels down or be
                    // in a water area; otherwise the result stays false with no text, and a later
                    // test can succeed once it has settled.
                    const Vehicle* v = AsVehicle(vehicle);
                    result = v && (v->allWheelsTouching() || v->isInWaterArea());
                } else {
                    result = true;
                }
            }
        }

        // 8. The marks stay while the checkpoint is still to be reached.
        const bool marked = checkpoint->shown() && showMarker && (!apply || !result);
        NativeMenuMgr* menus = NativeMenuMgr::GetInstance();
        if (marked) {
            if (!menus->HasMapPoint(checkpoint)) menus->AddMapPoint(checkpoint, checkpoint->GetMapIcon());
        } else {
            menus->RemoveMapPoints(checkpoint);
        }
        // For a checkpoint that is not shown the minimap is left alone, while its map points have
        // already been removed above.
        if (checkpoint->shown()) CHudManager::GetInstance()->SetObjectOnMiniMap(checkpoint, marked, 1);

        // 9. What keeps the player out, or the reach.
        if (!result || !apply) {
            // A text of -1 here means there is nothing to say, so whatever is on display stays. On
            // a reach, -1 is passed on purpose to replace an earlier hint.
            if (text != -1) CurrentMission()->ShowTaskText(text);
        } else {
            if (checkpoint->stopPlayer()) player->Reset();
            // Teleport checkpoints stay in the world after use. For the others the object is still
            // read after this call, since its position is needed to remove the GPS destination.
            if (kind != kTeleportKind) Objects()->DestroyObject(checkpoint, false);
            CurrentMission()->ShowTaskText(-1);
        }
    }

    // 10. Reached: the objective and the route are done with.
    if (result && apply) {
        ScriptManager::GetInstance()->savedObjective = -1;
        storystandin::GetPlayerStoryBytes().pendingObject = nullptr;
        GPS::GetInstance()->RemoveDestination(checkpoint->GetPosition());
    }
    return result;
}

} // namespace storycheckpoint

using namespace storycheckpoint;

// --- StoryWaitCheckpoint -------------------------------------------------------------------------

LevelObject* StoryWaitCheckpoint::Resolve() {
    // An object of the wrong type counts as missing. The reported_ flag limits the log to one
    // line, however often the command resolves its target.
    LevelObject* object = AsCheckpoint(owner->ResolveRole(checkpoint));
    if (!object && !reported_) {
        reported_ = true;
        LogMissing(owner, "StoryWaitCheckpoint", checkpoint, "the command keeps waiting");
    }
    return object;
}

// Common end for skipping and fast-forwarding: it leaves the state a reach would, without testing
// where the player is. Only an active object is taken out of the world, but marks, saved objective
// and route are cleared in either case.
void StoryWaitCheckpoint::TakeAway(LevelObject* object, bool movePlayer) {
    if (!object) return;
    if (object->IsActive()) Objects()->DestroyObject(object, false);
    if (movePlayer)
        if (LevelObject* player = GetPlayerObject()) player->MoveTo(object);
    ScriptManager::GetInstance()->savedObjective = -1;
    RemoveMapEntries(object);
    GPS::GetInstance()->RemoveDestination(object->GetPosition());
}

// Update works on owner->subject, so this must run first; with a null subject Update keeps
// returning 0.
void StoryWaitCheckpoint::Start() {
    Checkpoint* object = AsCheckpoint(Resolve());
    owner->subject = object;
    if (!object) return;
    Objects()->EnableObject(object);
    // A negative radius in the command keeps the one the checkpoint already has; 0 or more
    // overrides it.
    if (radius >= 0) object->radius = radius;
    // A hidden checkpoint stays enabled and can still be reached, but it gets no GPS route and no
    // log line.
    if (!show) {
        object->Hide();
        return;
    }
    if (object->shown() && !IsNoGpsMetaType(object->metaTypeIndex))
        GPS::GetInstance()->AddDestination(object->GetPosition());
    // A mission's script waiting at a shown checkpoint outside its mission offers the mission
    // there: a player's report (and a headless run) tells where the story goes on.
    const int32_t mission = owner->GetMissionId();
    if (mission != -1 && mission != CurrentMission()->GetCurrentIndex()) {
        // The logged distance is horizontal only: offsets of 300 and 400 give 500, whatever the
        // height difference. Without a player it is 0, as the checkpoint's own place is used for
        // both ends.
        const vector3d at = object->GetPosition();
        const LevelObject* player = GetPlayerObject();
        const vector3d from = player ? player->GetPosition() : at;
        kzf::Println("Story: %s offers mission %d at %s (%.0f, %.0f, %.0f), %.0f units from the player",
                     ScriptManager::GetInstance()->GetScriptName(owner).c_str(), int(mission), object->name.c_str(),
                     double(at.X), double(at.Y), double(at.Z), double(std::hypot(at.X - from.X, at.Y - from.Y)));
    }
}

// Moves the player to the checkpoint, as if it had been walked to. The subject is preferred, and
// resolving again covers a command whose Start has not set one.
void StoryWaitCheckpoint::Skip() {
    LevelObject* object = AsCheckpoint(owner->subject);
    TakeAway(object ? object : Resolve(), true);
}

// Unlike Skip, this leaves the player where it is.
void StoryWaitCheckpoint::FastForward() {
    TakeAway(Resolve(), false);
}

int32_t StoryWaitCheckpoint::Update(int32_t) {
    LevelObject* object = AsCheckpoint(owner->subject);
    if (!object) return 0;
    // Reaching it may take the checkpoint out of the world.
    const std::string name = object->name;
    if (!TestCheckpointReached(object, true, minimumPlayerLevel, show && showOnMinimap)) return 0;
    kzf::Println("Story: %s reached %s", ScriptManager::GetInstance()->GetScriptName(owner).c_str(), name.c_str());
    return 1;
}

// Teleport checkpoints are left untouched, matching the reach itself, which does not remove them
// either.
void StoryWaitCheckpoint::Rewind() {
    LevelObject* object = Resolve();
    if (!object || object->GetKind() == kTeleportKind) return;
    Objects()->DestroyObject(object, false);
    RemoveMapEntries(object);
    GPS::GetInstance()->RemoveDestination(object->GetPosition());
}

// Hidden checkpoints have no marks or route to withdraw, so they are left as they are.
void StoryWaitCheckpoint::Pause() {
    if (!show) return;
    LevelObject* object = Resolve();
    if (!object) return;
    RemoveMapEntries(object);
    Objects()->DestroyObject(object, false);
    GPS::GetInstance()->RemoveDestination(object->GetPosition());
}

void StoryWaitCheckpoint::Resume() {
    if (!show || !showOnMinimap) return;
    LevelObject* object = Resolve();
    if (!object) return;
    AddMapEntries(object);
    Objects()->EnableObject(object);
    GPS::GetInstance()->AddDestination(object->GetPosition());
}

// --- StoryWaitCheckpointVehicle ------------------------------------------------------------------

void StoryWaitCheckpointVehicle::Start() {
    LevelObject* object = AsCheckpoint(owner->ResolveRole(checkpoint));
    owner->subject = object;
    if (!object) {
        if (!reported_) LogMissing(owner, "StoryWaitCheckpointVehicle", checkpoint, "the command keeps waiting");
        reported_ = true;
        return;
    }
    // Out of the world: the test below measures the place, the player sees no checkpoint.
    Objects()->DestroyObject(object, false);
}

// The saved objective doubles as the state of the hints. On foot with -1 saved, the mission's
// text, say 120, is stored and textOnFoot is shown; getting into a vehicle finds 120, resets it to
// -1 and shows textInVehicle. At the place in the wrong vehicle, textWrongVehicle is both shown
// and stored. Each branch compares before it sets, so a text is issued on a change and not on
// every update.
int32_t StoryWaitCheckpointVehicle::Update(int32_t) {
    LevelObject* object = AsCheckpoint(owner->subject);
    if (!object) return 0;
    ScriptManager* scripts = ScriptManager::GetInstance();
    StoryManager* story = StoryManager::GetInstance();
    const LevelObject* vehicle = GetPlayerVehicle();
    // A vehicleName shorter than two characters accepts any vehicle.
    const bool rightVehicle = vehicle && (vehicleName.size() < 2 || vehicle->name == vehicleName.text);
    // Probing first keeps the checkpoint from being used up by a player who arrives on foot or in
    // the wrong vehicle; the call with apply set is made only for the right one.
    if (TestCheckpointReached(object, false, -1, true)) {
        if (rightVehicle) {
            TestCheckpointReached(object, true, -1, true);
            return 1;
        }
        if (scripts->savedObjective != textWrongVehicle) {
            story->SetObjective(textWrongVehicle, false);
            scripts->savedObjective = textWrongVehicle;
        }
        return 0;
    }
    // Reached away from the place in any vehicle, right or wrong, so driving off with the wrong
    // one brings textInVehicle back.
    if (vehicle) {
        if (scripts->savedObjective != -1) {
            scripts->savedObjective = -1;
            story->SetObjective(textInVehicle, false);
        }
        return 0;
    }
    if (scripts->savedObjective == -1) {
        scripts->savedObjective = CurrentMission()->GetObjectiveText();
        story->SetObjective(textOnFoot, false);
    } else if (scripts->savedObjective == textWrongVehicle) {
        scripts->savedObjective = -1;
    }
    return 0;
}

// Clears the map entries too, because the probe in Update may have added them.
void StoryWaitCheckpointVehicle::Rewind() {
    LevelObject* object = AsCheckpoint(owner->ResolveRole(checkpoint));
    if (!object || object->GetKind() == kTeleportKind) return;
    Objects()->DestroyObject(object, false);
    RemoveMapEntries(object);
}

// --- StoryWaitStolen -----------------------------------------------------------------------------

void StoryWaitStolen::Start() {
    LevelObject* object = owner->ResolveRole(vehicle);
    owner->subject = object;
    if (!object) {
        if (!reported_) LogMissing(owner, "StoryWaitStolen", vehicle, "the wait does not end");
        reported_ = true;
        return;
    }
    // Without mark the command waits silently: no marker and no route, and Unmark likewise does
    // nothing.
    if (!mark) return;
    MarkObjectForPlayer(object, 1);
    // The route leads to where the vehicle stands now; Update does not move the destination if the
    // vehicle is driven away.
    GPS::GetInstance()->AddDestination(object->GetPosition());
}

// Shared by the normal end, Skip and Rewind. The destinations are cleared as a whole, which needs
// no position; the vehicle may no longer be where Start found it.
void StoryWaitStolen::Unmark() {
    if (!mark) return;
    UnmarkObjectForPlayer(owner->subject);
    GPS::GetInstance()->ClearDestinations();
}

int32_t StoryWaitStolen::Update(int32_t) {
    const LevelObject* object = owner->subject;
    // The null test matters: on foot SeatedVehicle is null too, so an unresolved target would
    // otherwise compare equal and end the wait. Holding the vehicle without being seated in it
    // does not count.
    if (!object || SeatedVehicle() != object) return 0;
    Unmark();
    return 1;
}

void StoryWaitStolen::Skip() {
    Unmark();
}

void StoryWaitStolen::Rewind() {
    Unmark();
}

// --- WaitForPlayerLanding ------------------------------------------------------------------------

int32_t WaitForPlayerLanding::Update(int32_t) {
    const Vehicle* vehicle = AsVehicle(GetPlayerVehicle());
    // Also ends at once when the player has no vehicle, and counts water as a landing even while
    // the vehicle reports being airborne.
    return !vehicle || !vehicle->isAirborne() || vehicle->isInWater() ? 1 : 0;
}

// --- StoryWaitPhoto ------------------------------------------------------------------------------

void StoryWaitPhoto::Start() {
    LevelObject* object = owner->ResolveRole(target);
    owner->subject = object;
    // A missing target is only logged; the timer and ammunition values below are set up
    // regardless.
    if (object) MarkObjectForPlayer(object, 0);
    else LogMissing(owner, "StoryWaitPhoto", target, "nothing is marked");
    photoTimer = 2000;
    const Character* player = AsCharacter(GetPlayerObject());
    const Weapon* weapon = player ? player->getCurrentWeapon() : nullptr;
    // Records the clip of the weapon in hand at the start, or 0 if the player has none.
    photoAmmo = weapon ? weapon->clip : 0;
    photoTaken = 0;
}

void StoryWaitPhoto::Rewind() {
    // Resolves the target afresh instead of relying on owner->subject.
    UnmarkObjectForPlayer(owner->ResolveRole(target));
    InGameTextLayout::GetInstance()->SetInGameText7(-1);
    LevelObject* player = GetPlayerObject();
    const Character* c = AsCharacter(player);
    // Controls and camera are reset only for a player who is aiming, so a rewind at any other
    // moment does not disturb them.
    if (!c || !c->isAimingWeapon()) return;
    CControlManager::GetInstance()->SwitchToDefault(true);
    CameraManager::GetInstance()->SetCamera(0, player, 0.0f, 0);
}

// The table is taken by reference with its size in the type, so an array of another length does
// not compile. A command added to this group needs its own line here.
void RegisterStoryCheckpointCommands(ScriptCommandCreator (&creators)[kScriptCommandIds]) {
    RegisterScriptCommand<StoryWaitCheckpoint>(creators);
    RegisterScriptCommand<StoryWaitCheckpointVehicle>(creators);
    RegisterScriptCommand<StoryWaitStolen>(creators);
    RegisterScriptCommand<WaitForPlayerLanding>(creators);
    RegisterScriptCommand<StoryWaitPhoto>(creators);
}
