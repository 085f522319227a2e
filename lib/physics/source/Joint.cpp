#include "physics/Joint.h"

#include "physics/BlockAllocator.h"

namespace ph {

Joint::Joint(const JointDef* def)
    : type(def->type), prev(nullptr), next(nullptr), bodyA(def->bodyA), bodyB(def->bodyB), islandFlag(false),
      collideConnected(def->collideConnected), userData(def->userData), localCenterA(0.0f, 0.0f),
      localCenterB(0.0f, 0.0f), invMassA(0.0f), invIA(0.0f), invMassB(0.0f), invIB(0.0f) {
    edgeA = {nullptr, nullptr, nullptr, nullptr};
    edgeB = {nullptr, nullptr, nullptr, nullptr};
}

Joint* Joint::Create(const JointDef*, BlockAllocator*) {
    // The kinds come with their own records.
    return nullptr;
}

void Joint::Destroy(Joint* joint, BlockAllocator*) {
    joint->~Joint();
}

} // namespace ph
