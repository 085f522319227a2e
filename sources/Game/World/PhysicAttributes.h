#pragma once
// An object's ground-contact and collision state as the level objects meet it: the level's
// physics stand-in holds it.
#include "Game/World/PhysicMgr.h"
