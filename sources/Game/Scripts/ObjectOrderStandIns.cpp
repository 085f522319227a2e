/*
 * Keeps order state per object in one shared map and turns character orders into recorded calls.
 * State makes an entry on first use, while hasPendingMove only looks. Of the orders, setCatchUp
 * also stores its values and pickRandomDestination also asks the navigation layers for a point;
 * the others leave just their record.
 */
#include "Game/Scripts/ObjectOrderStandIns.h"

#include "Core/StandInCalls.h"
#include "Game/World/LevelObject.h"
#include "Game/World/PhysicAttributes.h"

#include <cstdio>
#include <string>
#include <unordered_map>

namespace {

// The keys are plain addresses and own nothing. A reference to an entry survives later insertions,
// but not ForgetAll.
std::unordered_map<const LevelObject*, ObjectOrderState>& OrderStates() {
    static std::unordered_map<const LevelObject*, ObjectOrderState> states;
    return states;
}

std::string NameOfOrdered(const LevelObject* object) {
    return object ? object->name : std::string("none");
}

// The navigation layers a random destination is taken from: the road, and the pavements.
constexpr int kRoadLayer = 0;
constexpr int kWalkLayer = 1;

} // namespace

namespace objectorders {

ObjectOrderState& State(const LevelObject* object) {
    return OrderStates()[object];
}

void ForgetAll() {
    OrderStates().clear();
}

bool hasPendingMove(const LevelObject* character) {
    auto& states = OrderStates();
    // Using find instead of the index operator keeps a mere question from adding an entry; an
    // object without one has no pending move.
    const auto found = states.find(character);
    return found != states.end() && found->second.pendingMove;
}

void cancelAction(LevelObject* character) {
    RecordStandInCall("Character::cancelAction " + NameOfOrdered(character));
}

void setCatchUp(LevelObject* character, LevelObject* target, float factor, int32_t b, int32_t a) {
    ObjectOrderState::CatchUp& order = State(character).catchUp;
    order = {target, factor, b, a, 1.0f};
    char text[64];
    std::snprintf(text, sizeof text, " %g %d %d", double(factor), b, a);
    RecordStandInCall("Character::setCatchUp " + NameOfOrdered(character) + " " + NameOfOrdered(target) + text);
}

void goToRolePoint(LevelObject* character, int32_t role) {
    RecordStandInCall("Character::goToRolePoint " + NameOfOrdered(character) + " " + std::to_string(role));
}

quarra::vector3d pickRandomDestination(LevelObject* character, bool driving) {
    RecordStandInCall("Character::pickRandomDestination " + NameOfOrdered(character));
    quarra::vector3d point;
    uint32_t triangle = kNoTriangle;
    // Driving asks layer 0, walking layer 1; the triangle is not used afterwards.
    GetRandomTriangleOfCategory(point, driving ? kRoadLayer : kWalkLayer, triangle);
    return point;
}

void leaveVehicleNow(LevelObject* character) {
    RecordStandInCall("Character::leaveVehicleNow " + NameOfOrdered(character));
}

} // namespace objectorders
