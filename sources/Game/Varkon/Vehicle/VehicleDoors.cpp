// The vehicle's doors and seats: the layout from the doors-and-seats table, the animated doors
// with their sounds, the door choice for characters, the seat changes and the seat animations.
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/Varkon/Vehicle/VehicleDoorsAndSeats.h"

#include "Game/Achievements/Achievements.h"
#include "Game/Camera/CameraManager.h"
#include "Game/HUD/HudManager.h"
#include "Game/Varkon/FactionsManager.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Weapon/WeaponManager.h"
#include "Game/World/GameObjectManager.h"

#include "quarra/gui/ITimelineController.h"
#include "quarra/scene/IMeshSceneNode.h"
#include "quarra/scene/ISceneNodeAnimator.h"

#include <cmath>
#include <limits>

using quarra::vector3d;

namespace {

constexpr int32_t kBoatKind = 6;
// How high above the vehicle and the character the door rays start.
constexpr float kRayLift = 50.0f;
// The comparison in acceptsPassenger is strict, so a vehicle at exactly 30 still takes passengers.
constexpr float kMaxPassengerSpeedKmh = 30.0f;

// Compares the name in the type record. A vehicle without a record or a name counts as no jetpack.
bool isJetpack(const Vehicle* v) {
    const RttiRecord* record = v->GetTypeRecord();
    return record && record->name && std::string(record->name) == "Jetpack";
}

// With a mask of several bits, one of them being set is enough.
bool wants(const Character* c, uint32_t bit) {
    return (c->m_wantFlags & bit) != 0;
}

bool friendly(const Character* a, const Character* b) {
    return FactionsManager::GetInstance()->IsFriendly(a->m_faction, b->m_faction);
}

// Height is ignored, so a door above or below the character is judged by its ground distance
// alone. The square root is left out because callers only compare results: (0, 0, 0) and (3, 4,
// 50) give 25.
float horizontalDistanceSq(const vector3d& a, const vector3d& b) {
    const float dx = a.X - b.X, dy = a.Y - b.Y;
    return dx * dx + dy * dy;
}

// Folds a missing animator and a missing controller into one null, so callers need a single test.
// The pointer is borrowed and lives no longer than the animator's controller.
quarra::IClipTimelineController* controllerOf(quarra::ISceneNodeAnimator* animator) {
    return animator ? animator->getController().get() : nullptr;
}

// The camera kinds of the seat changes: on foot, and the one that follows a vehicle.
constexpr int32_t kCameraOnFoot = 0;
constexpr int32_t kCameraDriving = 1;
constexpr int32_t kCameraFlight = 2;
constexpr int32_t kCameraJetpack = 7;
constexpr int32_t kHelicopterKind = 7;
constexpr int32_t kAirplaneKind = 8;

} // namespace

// The kind is tested before the jetpack type, and whatever matches neither gets the driving
// camera.
int32_t Vehicle::GetDriverCameraKind() const {
    if (GetKind() == kHelicopterKind || GetKind() == kAirplaneKind) return kCameraFlight;
    if (GameObjectManager::GetInstance()->IsJetpackType(metaTypeIndex)) return kCameraJetpack;
    return kCameraDriving;
}

// --- the layout ---------------------------------------------------------------------------------

void Vehicle::BuildSeatsAndDoors(int32_t layout) {
    // The old arrays go first, so pointers to earlier seats or doors are invalid after this call.
    // The layout number is stored even when it has no record; BindDoorAndSeatNodes checks its
    // range again before using it.
    FreeSeatsAndDoors();
    m_hasDoorAnims = false;
    m_layout = layout;
    const DoorsAndSeatsRecord* record = VehicleDoorsAndSeats::Get()->GetRecord(layout);
    if (!record) return;
    SetSeatCount(record->GetSeatCount());
    for (int32_t i = 0; i < m_seatCount; ++i) {
        VehicleSeat& seat = m_seats[i];
        // The table may list fewer door pairs than seats. A seat past the end of the list keeps
        // the door numbers it got from SetSeatCount.
        if (size_t(i) < record->seatDoors.size()) {
            seat.door0 = record->seatDoors[size_t(i)][0];
            seat.door1 = record->seatDoors[size_t(i)][1];
        }
        seat.noDoor = seat.door0 == -1 && seat.door1 == -1;
    }
    m_doorCount = record->GetDoorCount();
    if (m_doorCount) m_doors = new VehicleDoor[size_t(m_doorCount)];
    for (int32_t i = 0; i < m_doorCount; ++i) {
        VehicleDoor& door = m_doors[i];
        door.index = i;
        // values[0] is the seat the door leads to, as canUseDoor and firstEnterableSeat read it. A
        // door missing from the list gets -1, which means no seat.
        if (size_t(i) < record->doorSeats.size()) {
            door.values[0] = record->doorSeats[size_t(i)][0];
            door.values[1] = record->doorSeats[size_t(i)][1];
        } else {
            door.values[0] = door.values[1] = -1;
        }
        // One door with an animation file is enough to set the flag for the whole vehicle. While
        // it is false, openDoor and closeDoor do nothing and the isDoor... queries answer false.
        if (size_t(i) < record->doorAnimFiles.size() && !record->doorAnimFiles[size_t(i)].empty())
            m_hasDoorAnims = true;
    }
    m_doorOpenSound = record->openSound;
    m_doorCloseSound = record->closeSound;
}

// BuildSeatsAndDoors must have run before, since the loops here fill the arrays it allocated from
// the same record. The nodes are kept as plain pointers into the tree under root, so they have to
// be bound again whenever that tree is replaced.
void Vehicle::BindDoorAndSeatNodes(quarra::ISceneNode* root) {
    const VehicleDoorsAndSeats* table = VehicleDoorsAndSeats::Get();
    const DoorsAndSeatsRecord* record = m_layout >= 0 && m_layout < table->GetCount() ? table->GetRecord(m_layout)
                                                                                      : nullptr;
    if (!record || !root) return;
    for (int32_t i = 0; i < m_doorCount; ++i) {
        VehicleDoor& door = m_doors[i];
        door.node = root->findNodeByName(record->doorNodes[size_t(i)].c_str()).get();
        door.animator = nullptr;
        door.openClip = door.closeClip = -1;
        const std::string& file =
            size_t(i) < record->doorAnimFiles.size() ? record->doorAnimFiles[size_t(i)] : std::string();
        // A file that does not load leaves the door without animator: it never moves.
        door.animator = AddDoorAnimator(door.node, file);
        quarra::IClipTimelineController* controller = controllerOf(door.animator);
        // Without a controller both clip numbers stay at -1, the value startDoorClip takes as "do
        // not select a clip".
        if (!controller) continue;
        door.openClip = controller->findClip("car_open_door");
        door.closeClip = controller->findClip("car_close_door");
    }
    for (int32_t i = 0; i < m_seatCount; ++i)
        m_seats[i].dummy = root->findNodeByName(record->seatNodes[size_t(i)].c_str()).get();
    // The doors that have an animator and are closed have their panels hidden from the start.
    showDoorPanels();
}

// --- doors --------------------------------------------------------------------------------------

namespace {

// The door's clip has ended: opening becomes open, closing becomes closed.
void onDoorClipEnd(quarra::IClipTimelineController* controller, void* data) {
    auto* door = static_cast<VehicleDoor*>(data);
    // The callback serves one clip only. It is removed even when the door turns out to be
    // unusable, so the next clip has to register it again.
    if (controller) controller->setEndCallback(nullptr, nullptr);
    if (!door || !door->vehicle) return;
    Vehicle* vehicle = door->vehicle;
    // The states are 0 closed, 1 opening, 2 open and 3 closing. A door in state 0 or 2 has no move
    // to finish and is left alone.
    if (door->state == 1) {
        door->state = 2;
    } else if (door->state == 3) {
        door->state = 0;
        vehicle->showDoorPanels();
        // The door's own state is already 0 here, so it does not count itself as active. With two
        // doors open, the first to close finds the other in state 2 and changes nothing; the
        // second clears the flag and raises the count by one.
        if (!vehicle->anyDoorActive() && vehicle->m_bodyDoorsOpen) {
            vehicle->m_bodyDoorsOpen = false;
            ++vehicle->m_lastDoorClosedCount;
        }
    }
}

// Starts the door's clip towards the state (1 opening, 3 closing); its end finishes the move.
void startDoorClip(Vehicle* vehicle, VehicleDoor* door, int32_t index, int32_t state, int32_t clip,
                   quarra::IClipTimelineController* controller) {
    // The state is set before showDoorPanels runs below, because the panels' visibility follows
    // from it. The vehicle is stored in the door because the end callback receives only the door.
    door->state = state;
    door->vehicle = vehicle;
    door->index = index;
    if (clip >= 0) controller->setClip(clip);
    controller->setLoop(false);
    // The clip starts from its beginning, even when the door is turned round halfway through the
    // opposite move.
    controller->setTime(controller->Start);
    // The callback holds a raw pointer into the vehicle's door array, so that array must outlive
    // the running clip, or the callback must be removed first.
    controller->setEndCallback(onDoorClipEnd, door);
    vehicle->showDoorPanels();
}

// Shows or hides every mesh node under the node.
void showMeshes(quarra::ISceneNode* node, bool show) {
    if (!node) return;
    if (dynamic_cast<quarra::IMeshSceneNode*>(node)) node->setVisible(show);
    for (quarra::ISceneNode* child : node->getChildren()) showMeshes(child, show);
}

} // namespace

// A closed door and one that is closing can both be opened. The door counts as open only once
// onDoorClipEnd has moved it from state 1 to 2.
void Vehicle::openDoor(int32_t index) {
    VehicleDoor* door = m_hasDoorAnims ? GetDoor(index) : nullptr;
    if (!door || door->state == 1 || door->state == 2) return;
    quarra::IClipTimelineController* controller = controllerOf(door->animator);
    // A door without animation never moves, so it neither opens nor closes.
    if (!controller) return;
    // This must be asked before startDoorClip, which makes the door itself active. It marks the
    // first door of a round, and onDoorClipEnd clears the mark when the last one has closed.
    if (!anyDoorActive()) m_bodyDoorsOpen = true;
    startDoorClip(this, door, index, 1, door->openClip, controller);
    float position[3] = {-1.0f, -1.0f, -1.0f};
    if (door->node) {
        const vector3d p = door->node->getAbsolutePosition();
        position[0] = p.X, position[1] = p.Y, position[2] = p.Z;
    }
    if (!m_doorOpenSound.empty()) SoundManager::GetInstance()->playEx(nullptr, m_doorOpenSound, position, false, 0.0f);
}

// Works on an open or an opening door. It only starts the move: the state stays 3 until the clip
// ends, and the panel remains visible until then. The sound comes from the vehicle's position,
// unlike the opening sound, which comes from the door's node.
void Vehicle::closeDoor(int32_t index) {
    VehicleDoor* door = m_hasDoorAnims ? GetDoor(index) : nullptr;
    if (!door || door->state == 0 || door->state == 3) return;
    quarra::IClipTimelineController* controller = controllerOf(door->animator);
    if (!controller) return;
    startDoorClip(this, door, index, 3, door->closeClip, controller);
    const vector3d p = GetPosition();
    const float position[3] = {p.X, p.Y, p.Z};
    if (!m_doorCloseSound.empty())
        SoundManager::GetInstance()->playEx(nullptr, m_doorCloseSound, position, false, 0.0f);
}

void Vehicle::closeAllDoors() {
    for (int32_t i = 0; i < m_doorCount; ++i) closeDoor(i);
}

// Puts the doors in the closed state at once, without sounds and without waiting for a clip.
// m_lastDoorClosedCount is not raised, so a reset is not counted as a normal closing.
void Vehicle::resetDoors() {
    for (int32_t i = 0; i < m_doorCount; ++i) {
        VehicleDoor& door = m_doors[i];
        if (quarra::IClipTimelineController* controller = controllerOf(door.animator)) {
            if (door.closeClip >= 0) controller->setClip(door.closeClip);
            controller->setTime(controller->Start);
            // Without this, a clip that was interrupted by the reset could still report its end
            // and act on the door's state later.
            controller->setEndCallback(nullptr, nullptr);
        }
        door.state = 0;
    }
    m_bodyDoorsOpen = false;
    showDoorPanels();
}

// An animated door's panel is drawn while the door is opening, open or closing, and hidden once it
// is closed. Visibility is derived from the state alone, so this has to be called after a state is
// changed.
void Vehicle::showDoorPanels() {
    // A door without animation never moves: its node may be the body itself (a rider's layout).
    for (int32_t i = 0; i < m_doorCount; ++i)
        if (m_doors[i].animator) showMeshes(m_doors[i].node, m_doors[i].state != 0);
}

bool Vehicle::isDoorOpen(int32_t index) const {
    return m_hasDoorAnims && index >= 0 && index < m_doorCount && m_doors[index].state == 2;
}

bool Vehicle::isDoorOpening(int32_t index) const {
    return m_hasDoorAnims && index >= 0 && index < m_doorCount && m_doors[index].state == 1;
}

bool Vehicle::isDoorClosing(int32_t index) const {
    return m_hasDoorAnims && index >= 0 && index < m_doorCount && m_doors[index].state == 3;
}

// A door on its way to closed already counts as closed here, whereas allDoorsClosed waits for
// state 0. For a door in state 3 this gives true and allDoorsClosed gives false. Without door
// animations the answer is false, so false does not mean that the door stands open.
bool Vehicle::isDoorClosed(int32_t index) const {
    return m_hasDoorAnims && index >= 0 && index < m_doorCount &&
           (m_doors[index].state == 0 || m_doors[index].state == 3);
}

// A vehicle without doors counts as having them all closed.
bool Vehicle::allDoorsClosed() const {
    for (int32_t i = 0; i < m_doorCount; ++i)
        if (m_doors[i].state != 0) return false;
    return true;
}

bool Vehicle::anyDoorActive() const {
    for (int32_t i = 0; i < m_doorCount; ++i)
        if (m_doors[i].state != 0) return true;
    return false;
}

quarra::ISceneNode* Vehicle::getDoorNode(int32_t index) const {
    return index >= 0 && index < m_doorCount ? m_doors[index].node : nullptr;
}

// An unknown door or one without a node gives (-1, -1, -1), which is also a valid place in the
// world. Test getDoorNode first where the difference matters.
vector3d Vehicle::getDoorPosition(int32_t index) const {
    quarra::ISceneNode* node = getDoorNode(index);
    return node ? node->getAbsolutePosition() : vector3d(-1.0f, -1.0f, -1.0f);
}

Character* Vehicle::getDoorReservation(int32_t index) const {
    return index >= 0 && index < m_doorCount ? m_doors[index].reservedBy : nullptr;
}

// Looks at distance only, not at reservations or at whether the door can be used. On a tie the
// lower index wins, and the result is null when no door has a node.
quarra::ISceneNode* Vehicle::nearestDoor(const vector3d& point) const {
    quarra::ISceneNode* best = nullptr;
    float bestDistance = std::numeric_limits<float>::max();
    for (int32_t i = 0; i < m_doorCount; ++i) {
        quarra::ISceneNode* node = m_doors[i].node;
        if (!node) continue;
        const float d = horizontalDistanceSq(node->getAbsolutePosition(), point);
        if (d < bestDistance) bestDistance = d, best = node;
    }
    return best;
}

int32_t Vehicle::nearestDoorFor(const Character* character) const {
    if (!character) return -1;
    // The player is offered only the first two doors, in step with canUseDoor, which refuses him
    // an index above 1.
    const int32_t doors = IsPlayer(character) ? std::min(m_doorCount, 2) : m_doorCount;
    const vector3d point = character->GetPosition();
    int32_t best = -1;
    float bestDistance = std::numeric_limits<float>::max();
    for (int32_t i = 0; i < doors; ++i) {
        if (!m_doors[i].node) continue;
        const float d = horizontalDistanceSq(m_doors[i].node->getAbsolutePosition(), point);
        if (d < bestDistance) bestDistance = d, best = i;
    }
    return best;
}

// Answers without reserving anything; reserveDoor does that. The plain state tests come first and
// the ray test last, so rays are cast only for doors that pass the rest.
bool Vehicle::canUseDoor(Character* character, int32_t index) {
    VehicleDoor* door = GetDoor(index);
    if (!door || !character) return false;
    // This flag blocks the door for everyone, including the character in reservedBy. The
    // reservation by a character, tested further down, can be overridden.
    if (door->reserved) return false;
    const bool player = IsPlayer(character);
    if (player && index > 1) return false;
    // A character who wants to drive may use only the doors that belong to seat 0. If those are 0
    // and -1, door 1 is refused even when it is free.
    if (character->m_stateFlags & Character::kStateWantToDrive) {
        const VehicleSeat* driverSeat = GetSeat(0);
        if (!driverSeat || (index != driverSeat->door0 && index != driverSeat->door1)) return false;
    }
    const bool hijacking = wants(character, Character::kWantHijackVehicle);
    // Characters other than the player hijack only through door 0, and only while the vehicle is
    // out of the water with at least one wheel touching.
    if (!player && hijacking && (index != 0 || isUnderWater() || !anyWheelTouching())) return false;

    const int32_t seat = door->values[0];
    Character* occupant = getOccupant(seat);
    if (occupant && occupant != character) {
        // A seat held by someone else closes the door unless the character is the player entering,
        // a hijacker, or an attacker on a jetpack. Even then, an occupant who is not hijackable
        // gives way only to a friendly character.
        const bool mayTake = (player && wants(character, Character::kWantEnterVehicle)) || hijacking ||
                             (isJetpack(this) && wants(character, Character::kWantAttack));
        if (!mayTake) return false;
        if (!occupant->m_isHijackable && !friendly(character, occupant)) return false;
    }

    // Another character's reservation holds while the door is moving. Otherwise it counts only as
    // long as its owner still targets this vehicle and is active, blocked, or a named character
    // wanting to enter. A reserver who has turned to another vehicle no longer keeps the door, and
    // reserveDoor may overwrite him.
    Character* reserver = door->reservedBy;
    if (reserver && reserver != character) {
        if (door->state == 1 || door->state == 3) return false;
        Character* driver = getOccupant(0);
        if (index == 0 && driver && driver->m_designatedDriver && friendly(driver, character)) return false;
        if (reserver->m_targetVehicle == this) {
            if (reserver->IsActive() || (reserver->m_stateFlags & Character::kStateBlocked)) return false;
            if (wants(reserver, Character::kWantEnterVehicle) && reserver->IsNamedOrAliased()) return false;
        }
    }
    return CanEnterByDoor(index, character, nullptr, false);
}

int32_t Vehicle::reserveDoor(Character* character, int32_t index) {
    if (!character || m_doorCount == 0) return -1;
    // An index of -2 asks for the nearest door. Other negative values go straight to the search
    // below, and so does -2 when no door has a node.
    if (index == -2) index = nearestDoorFor(character);
    int32_t chosen = index >= 0 && canUseDoor(character, index) ? index : -1;
    if (chosen < 0) {
        // The nearest usable door, then the first other usable one.
        const vector3d point = character->GetPosition();
        float bestDistance = std::numeric_limits<float>::max();
        for (int32_t i = 0; i < m_doorCount; ++i) {
            // The door asked for has already been refused, so it is not tested again.
            if (i == index || !m_doors[i].node || !canUseDoor(character, i)) continue;
            const float d = horizontalDistanceSq(m_doors[i].node->getAbsolutePosition(), point);
            if (d < bestDistance) bestDistance = d, chosen = i;
        }
        // Doors without a node have no distance and were skipped above, so they get their chance
        // here. If door 0 has a node but is refused and door 1 has none but is usable, door 1 is
        // chosen.
        for (int32_t i = 0; chosen < 0 && i < m_doorCount; ++i)
            if (i != index && canUseDoor(character, i)) chosen = i;
    }
    if (chosen < 0) return -1;
    // The reservation is recorded on both sides: the door knows its character and the character
    // knows its door. The two must be kept in step.
    m_doors[chosen].reservedBy = character;
    character->m_doorIndex = chosen;
    return chosen;
}

// A true result from TestRay is taken as a clear way. The character matters only when check is
// set, which adds a second ray from above him to the door.
bool Vehicle::CanEnterByDoor(int32_t index, Character* character, int32_t*, bool check) {
    quarra::ISceneNode* node = getDoorNode(index);
    if (index < 0 || index >= m_doorCount) return false;
    // A door without a node is reached where the vehicle stands.
    const vector3d target = node ? node->getAbsolutePosition() : GetPosition();
    // The ray starts above the vehicle and its vector is relative to that start. For a vehicle at
    // (0, 0, 0) and a door at (100, 0, 40) it runs from (0, 0, 50) by (100, 0, -10).
    const vector3d from = GetPosition() + vector3d(0.0f, 0.0f, kRayLift);
    vector3d delta = target - from;
    if (!LevelObject::TestRay(this, from, delta, false, false, false, false, nullptr, nullptr, nullptr, nullptr))
        return false;
    if (check && character) {
        const vector3d start = character->GetPosition() + vector3d(0.0f, 0.0f, kRayLift);
        vector3d toDoor = target - start;
        if (!LevelObject::TestRay(this, start, toDoor, false, false, false, false, nullptr, nullptr, nullptr,
                                  nullptr))
            return false;
    }
    return true;
}

// Tests only the way between the vehicle and its doors, not the character's own path. A vehicle
// without doors gives false, and acceptsPassenger then refuses as well.
bool Vehicle::CanEnter(Character* character) {
    for (int32_t i = 0; i < m_doorCount; ++i)
        if (CanEnterByDoor(i, character, nullptr, false)) return true;
    return false;
}

// --- seats --------------------------------------------------------------------------------------

int32_t Vehicle::firstFreeSeat(const Character* except) const {
    // The seat of the excepted character counts as free, so the result may be the seat he already
    // has.
    for (int32_t i = 0; i < m_seatCount; ++i)
        if (!m_seats[i].occupant || m_seats[i].occupant == except) return i;
    return -1;
}

int32_t Vehicle::firstEnterableSeat() const {
    for (int32_t i = 0; i < m_seatCount; ++i) {
        const VehicleSeat& seat = m_seats[i];
        if (seat.occupant) continue;
        // The seat behind the door used to reach this one must be free too; a seat with no such
        // door (none, or one past the doors) only needs to be free itself.
        const int32_t door = seat.door1;
        if (door < 0 || door >= m_doorCount) return i;
        // For a seat whose door1 is 1, where door 1 leads to seat 1, an occupant in seat 1 makes
        // this seat unreachable and the search goes on.
        const int32_t behind = m_doors[door].values[0];
        if (behind < 0 || behind >= m_seatCount || !m_seats[behind].occupant) return i;
    }
    return -1;
}

// Does not ask whether the target seat is free: an occupant there is replaced without being told,
// so callers pick an empty seat or clear it first, as swapSeats and moveToFreeSeat do.
void Vehicle::changeSeat(Character* occupant, int32_t from, int32_t to) {
    if (!occupant || !GetSeat(to)) return;
    const bool player = IsPlayer(occupant);
    CameraManager* camera = CameraManager::GetInstance();
    // The driver's duties end before the seats change: the wish to drive is dropped, and for the
    // player the engine stops and the camera returns to him.
    if (from == 0) {
        occupant->m_stateFlags &= ~uint32_t(Character::kStateWantToDrive);
        if (player) {
            StopEngine();
            s_playerLeftDriverSeat = true;
            camera->SetCamera(kCameraOnFoot, occupant, 0.0f, 0);
        }
    }
    // The old seat is emptied only if it still holds this occupant. In swapSeats(0, 1) the first
    // character is already in seat 1 when the second leaves it, and clearing it blindly would
    // remove him.
    if (VehicleSeat* old = GetSeat(from); old && old->occupant == occupant) old->occupant = nullptr;
    m_seats[to].occupant = occupant;
    occupant->m_seat = to;
    occupant->sitInVehicle(this, to);
    // Only the player's taking of the wheel starts the engine and moves the camera to the vehicle.
    // The speed lock is lifted and the target speed goes back to the maximum, so a limit set
    // earlier does not carry over.
    if (to == 0 && player) {
        m_driveFlags &= ~uint32_t(kDriveSpeedLocked);
        m_targetSpeed = GetMaxSpeed();
        StartEngine();
        s_playerLeftDriverSeat = false;
        camera->SetCamera(GetDriverCameraKind(), this, 0.0f, 0);
    }
    // The weapon in hand suits the new seat: the player selects it again through its own
    // selection rules, others take it up again.
    if (player) {
        if (Weapon* inHand = WeaponManager::GetInstance()->GetCurrentWeapon(occupant->m_weapons))
            occupant->selectWeapon(inHand->GetWeaponId());
    } else {
        occupant->equipWeapon(occupant->getCurrentWeapon(), true, false);
    }
    // Comes last, when the seat, the camera and the weapon already match the new place.
    OnSeatChanged();
}

void Vehicle::swapSeats(int32_t a, int32_t b, bool remember) {
    if (a < 0 || b < 0 || a >= m_seatCount || b >= m_seatCount) return;
    Character* first = m_seats[a].occupant;
    Character* second = m_seats[b].occupant;
    // Both seats are emptied before either character moves, so neither call of changeSeat finds
    // the other one still in its target. With one seat empty the swap becomes a plain move.
    m_seats[a].occupant = m_seats[b].occupant = nullptr;
    if (first) changeSeat(first, a, b);
    if (second) changeSeat(second, b, a);
    // The pair is remembered only for a true exchange of two characters, not for a move into an
    // empty seat.
    if (first && second && remember) {
        m_swapSeatA = a;
        m_swapSeatB = b;
    }
}

// Takes the free seat with the lowest number. Returns false when the seat left is empty or no
// other one is free.
bool Vehicle::moveToFreeSeat(int32_t from) {
    Character* occupant = getOccupant(from);
    if (!occupant) return false;
    for (int32_t i = 0; i < m_seatCount; ++i) {
        if (i == from || m_seats[i].occupant) continue;
        changeSeat(occupant, from, i);
        return true;
    }
    return false;
}

void Vehicle::notifyOccupants(float amount, int32_t kind, LevelObject* source) {
    for (int32_t i = 0; i < m_seatCount; ++i) {
        Character* c = m_seats[i].occupant;
        if (!c) continue;
        // Each occupant receives the whole amount, not a share: 40 with three occupants means 40
        // for each of them.
        c->TakeDamage(amount, kind, source, 0);
        if (!IsPlayer(c)) continue;
        if (m_spawnFlag12)
            CHudManager::GetInstance()->FlashHealthBar(false);
        else
            CHudManager::GetInstance()->FlashHitIndicator(0);
        // The cast drops the fraction, so 12.9 is recorded as 12.
        Achievements::GetInstance()->RecordVehicleBestA(int32_t(amount));
    }
}

// Marks the occupants other than the character himself, who may already be sitting in the vehicle.
void Vehicle::setSeatClaimant(Character* character) {
    for (int32_t i = 0; i < m_seatCount; ++i) {
        Character* c = m_seats[i].occupant;
        if (!c || c == character) continue;
        c->m_stateFlags2 |= Character::kState2Property79;
        c->m_seatClaimant = character;
    }
}

// The vehicle's own state is tested before CanEnter, which casts rays, and the occupants are
// looked at last.
bool Vehicle::acceptsPassenger(Character* character) {
    if (!character) return false;
    if (flags & kFlagSpawnMark) return false;
    if (IsDestroyed() || m_crushState != 0) return false;
    // Being in the water rules out every kind of vehicle except a boat.
    if (m_inWater && GetKind() != kBoatKind) return false;
    if (GetSpeed() > kMaxPassengerSpeedKmh) return false;
    if (!CanEnter(character)) return false;
    bool inside = false, seatFree = false;
    int32_t counted = 0;
    for (int32_t i = 0; i < m_seatCount; ++i) {
        Character* c = m_seats[i].occupant;
        if (!c) {
            seatFree = true;
            continue;
        }
        if (c == character) {
            inside = true;
            continue;
        }
        if (FactionsManager::GetInstance()->IsFriendly(character->m_faction, c->m_faction)) continue;
        // One unfriendly occupant is enough to refuse a boat. In other vehicles, only unfriendly
        // occupants who are not hijackable are counted against the character.
        if (GetKind() == kBoatKind) return false;
        if (!c->m_isHijackable) ++counted;
    }
    // Refuses when such occupants hold all the seats. With four seats and four of them, 4 == 4
    // refuses; with three and an empty seat, the count is 3 and the free seat lets the character
    // in.
    if (m_seatCount > 0 && counted == m_seatCount) return false;
    if (inside || seatFree) return true;
    // The vehicle is full and the character is not in it, but someone inside can give way. Only
    // the player is accepted then.
    return IsPlayer(character);
}

int32_t Vehicle::GetSeatAnimation(SeatAction action, int32_t seat) {
    // Seats 0 and 2 are on one side, 1 and 3 on the other.
    static constexpr int32_t kSides[kSeatActionCount][2] = {
        {197, 198}, {173, 174}, {175, 176}, {185, 186}, {188, 189},
        {182, 183}, {179, 180}, {202, 203}, {207, 208}, {201, 200},
    };
    // An unknown action or a seat outside 0 to 3 gives -1, so callers must check before playing
    // the result.
    if (action < 0 || action >= kSeatActionCount || seat < 0 || seat > 3) return -1;
    // The lowest bit of the seat picks the column: seat 3 with action 1 gives 3 & 1 = 1 and so
    // 174, while seat 2 gives 173.
    return kSides[action][seat & 1];
}
