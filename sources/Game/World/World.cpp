// STAND-IN for the world: see the header.
#include "Game/World/World.h"

#include "Core/SceneLoading.h"

World::World() : root_(new LoadedModelNode("world root")) {}

World* World::GetInstance() {
    static World instance;
    return &instance;
}
