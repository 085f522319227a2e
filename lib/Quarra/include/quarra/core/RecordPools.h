#pragma once
#include "quarra/core/Geometry.h"
#include "quarra/core/Matrix4.h"

#include <cstddef>
#include <cstdint>
#include <list>

namespace kzf {
class SpinLock;
}

namespace quarra {

class ISceneNode;

// One record of the scene graph's culling tree: a single node (kind 0), a node with its
// subtree (1) or a group made by scene-file nodes (2), with its sub-records.
struct SCullingRecord {
    int32_t kind = 0;
    ISceneNode* node = nullptr;
    std::list<SCullingRecord*> subRecords;
};

// The engine's process-wide record pools. Each takes its chunks from the engine allocation
// hook (the first holds 32 records, each later one twice as many as the one before), hands
// records out under one spin lock and frees its chunks at process exit.
enum class ERecordPool { Matrix, Box, CullingRecord };

// The lock every pool operation below takes, for callers that must take it around more work.
kzf::SpinLock& getRecordPoolLock();

// A pooled matrix, set to the identity (flagged); null when memory is exhausted.
matrix4* allocPooledMatrix();
void freePooledMatrix(matrix4* matrix);
// A pooled box, empty; null when memory is exhausted.
box3d* allocPooledBox();
void freePooledBox(box3d* box);
// A culling record; records are not returned one by one: the pool destroys every record it
// still holds (and with it each record's list) at process exit.
SCullingRecord* allocCullingRecord();

// Records of a pool handed out and not yet returned (culling records are never returned).
size_t getRecordPoolUseCount(ERecordPool pool);

// The record size a pool was made for.
size_t getRecordPoolRecordSize(ERecordPool pool);

} // namespace quarra
