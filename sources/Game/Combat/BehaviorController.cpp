// STAND-IN for the behaviour controller: see the header.
#include "Game/Combat/BehaviorController.h"

constinit const Behavior BehaviorController::kPlayer = {"PLAYER"};
constinit const Behavior BehaviorController::kDie = {"DIE"};
constinit const Behavior BehaviorController::kShutdown = {"SHUTDOWN"};
constinit const Behavior BehaviorController::kCharacter = {"Character"};
constinit const Behavior BehaviorController::kInVehicle = {"InVehicle"};
