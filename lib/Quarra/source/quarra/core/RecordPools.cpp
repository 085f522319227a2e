#include "quarra/core/RecordPools.h"

#include "quarra/core/detail/EnginePoolAllocator.h"

#include "kzf/memory/Memory.h"
#include "kzf/thread/SpinLock.h"

#include <boost/pool/object_pool.hpp>
#include <boost/pool/pool.hpp>

#include <new>

namespace quarra {

const matrix4 IdentityMatrix;

namespace {

constinit kzf::SpinLock g_poolLock;

// Pool chunks come from the engine allocation hook and go back at process exit.
using EnginePoolAllocator = detail::EnginePoolAllocator<0>;

constexpr std::size_t kFirstChunkRecords = 32;

// Records handed out and not returned, per pool; changed under g_poolLock.
std::size_t g_inUse[3];

boost::pool<EnginePoolAllocator>& MatrixPool() {
    static boost::pool<EnginePoolAllocator> pool(sizeof(matrix4), kFirstChunkRecords);
    return pool;
}

boost::pool<EnginePoolAllocator>& BoxPool() {
    static boost::pool<EnginePoolAllocator> pool(sizeof(box3d), kFirstChunkRecords);
    return pool;
}

// An object pool: at exit it runs the destructor of every record still held, which frees the
// record's list, before its chunks go.
boost::object_pool<SCullingRecord, EnginePoolAllocator>& CullingPool() {
    static boost::object_pool<SCullingRecord, EnginePoolAllocator> pool(kFirstChunkRecords);
    return pool;
}

} // namespace

kzf::SpinLock& getRecordPoolLock() {
    return g_poolLock;
}

matrix4* allocPooledMatrix() {
    void* p;
    {
        kzf::SpinLockGuard guard(g_poolLock);
        p = MatrixPool().malloc();
        if (p) ++g_inUse[size_t(ERecordPool::Matrix)];
    }
    return p ? new (p) matrix4() : nullptr;
}

void freePooledMatrix(matrix4* matrix) {
    if (!matrix) return;
    kzf::SpinLockGuard guard(g_poolLock);
    MatrixPool().free(matrix);
    --g_inUse[size_t(ERecordPool::Matrix)];
}

box3d* allocPooledBox() {
    void* p;
    {
        kzf::SpinLockGuard guard(g_poolLock);
        p = BoxPool().malloc();
        if (p) ++g_inUse[size_t(ERecordPool::Box)];
    }
    return p ? new (p) box3d() : nullptr;
}

void freePooledBox(box3d* box) {
    if (!box) return;
    kzf::SpinLockGuard guard(g_poolLock);
    BoxPool().free(box);
    --g_inUse[size_t(ERecordPool::Box)];
}

SCullingRecord* allocCullingRecord() {
    kzf::SpinLockGuard guard(g_poolLock);
    SCullingRecord* record = CullingPool().construct();
    if (record) ++g_inUse[size_t(ERecordPool::CullingRecord)];
    return record;
}

size_t getRecordPoolUseCount(ERecordPool pool) {
    kzf::SpinLockGuard guard(g_poolLock);
    const size_t index = size_t(pool);
    return index < 3 ? g_inUse[index] : 0;
}

size_t getRecordPoolRecordSize(ERecordPool pool) {
    kzf::SpinLockGuard guard(g_poolLock);
    switch (pool) {
    case ERecordPool::Matrix: return MatrixPool().get_requested_size();
    case ERecordPool::Box: return BoxPool().get_requested_size();
    case ERecordPool::CullingRecord: return sizeof(SCullingRecord);
    }
    return 0;
}

} // namespace quarra
