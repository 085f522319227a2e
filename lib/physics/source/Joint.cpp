/*
 * Joints are built and released here in block allocator memory. Create checks the definition, uses
 * its type to choose the concrete record and constructs it in place, and Destroy looks the size up
 * again from the stored type to hand the block back. Both must be given the same allocator.
 */
#include "physics/Joint.h"

#include "physics/BlockAllocator.h"
#include "physics/Joints.h"

#include <new>

namespace ph {

Joint::Joint(const JointDef* def)
    : type(def->type), prev(nullptr), next(nullptr), bodyA(def->bodyA), bodyB(def->bodyB), islandFlag(false),
      collideConnected(def->collideConnected), userData(def->userData), localCenterA(0.0f, 0.0f),
      localCenterB(0.0f, 0.0f), invMassA(0.0f), invIA(0.0f), invMassB(0.0f), invIB(0.0f) {
    // Both edges start with null links: construction copies the definition but attaches the joint
    // to no list.
    edgeA = {nullptr, nullptr, nullptr, nullptr};
    edgeB = {nullptr, nullptr, nullptr, nullptr};
}

namespace {

// The cast to D is unchecked, so each caller must pair a record type with the definition type that
// belongs to its kind. A failed allocation comes back as null.
template <class T, class D>
Joint* Make(const JointDef* def, BlockAllocator* allocator) {
    void* memory = allocator->Allocate(int32_t(sizeof(T)));
    if (!memory) return nullptr;
    return new (memory) T(static_cast<const D*>(def));
}

bool GearableKind(const Joint* joint) {
    return joint && (joint->type == kRevoluteJoint || joint->type == kPrismaticJoint);
}

// These sizes must equal the sizeof(T) that Make requested. A new joint kind therefore needs a
// case here as well as in Create; 0 marks an unknown type.
int32_t RecordSize(int32_t type) {
    switch (type) {
        case kRevoluteJoint: return int32_t(sizeof(RevoluteJoint));
        case kPrismaticJoint: return int32_t(sizeof(PrismaticJoint));
        case kDistanceJoint: return int32_t(sizeof(DistanceJoint));
        case kPulleyJoint: return int32_t(sizeof(PulleyJoint));
        case kMouseJoint: return int32_t(sizeof(MouseJoint));
        case kGearJoint: return int32_t(sizeof(GearJoint));
        case kLineJoint: return int32_t(sizeof(LineJoint));
        case kWeldJoint: return int32_t(sizeof(WeldJoint));
        case kFrictionJoint: return int32_t(sizeof(FrictionJoint));
        default: return 0;
    }
}

} // namespace

Joint* Joint::Create(const JointDef* def, BlockAllocator* allocator) {
    if (def->type == kGearJoint) {
        // A gear reads its joints as revolute or prismatic ones: any other kind (or none)
        // would have it read another record's members.
        auto* gear = static_cast<const GearJointDef*>(def);
        if (!GearableKind(gear->joint1) || !GearableKind(gear->joint2)) return nullptr;
        return Make<GearJoint, GearJointDef>(def, allocator);
    }
    // The gear branch has already returned, so this body check applies to the other kinds.
    if (!def->bodyA || !def->bodyB) return nullptr;
    switch (def->type) {
        case kRevoluteJoint: return Make<RevoluteJoint, RevoluteJointDef>(def, allocator);
        case kPrismaticJoint: return Make<PrismaticJoint, PrismaticJointDef>(def, allocator);
        case kDistanceJoint: return Make<DistanceJoint, DistanceJointDef>(def, allocator);
        case kPulleyJoint:
            // The pulley divides by its ratio.
            if (static_cast<const PulleyJointDef*>(def)->ratio == 0.0f) return nullptr;
            return Make<PulleyJoint, PulleyJointDef>(def, allocator);
        case kMouseJoint: return Make<MouseJoint, MouseJointDef>(def, allocator);
        case kLineJoint: return Make<LineJoint, LineJointDef>(def, allocator);
        case kWeldJoint: return Make<WeldJoint, WeldJointDef>(def, allocator);
        case kFrictionJoint: return Make<FrictionJoint, FrictionJointDef>(def, allocator);
        default: return nullptr;
    }
}

void Joint::Destroy(Joint* joint, BlockAllocator* allocator) {
    // The size is read first, because the type may not be read once the destructor has run. The
    // joint must not be null.
    int32_t size = RecordSize(joint->type);
    joint->~Joint();
    if (size > 0) allocator->Free(joint, size);
}

} // namespace ph
