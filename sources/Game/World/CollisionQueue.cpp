/*
 * Collects extensions from other threads and creates or destroys them in Process. Add and Remove
 * keep an extension from being in both lists at once.
 */
#include "Game/World/CollisionQueue.h"

#include "Batching/SegmentExt.h"

#include "kzf/thread/SpinLock.h"

#include <algorithm>

CollisionQueue& CollisionQueue::Get() {
    static CollisionQueue queue;
    return queue;
}

void CollisionQueue::Add(SegmentExt* ext) {
    if (!ext) return;
    kzf::LockGuard<kzf::Mutex> guard(mutex_);
    // Once queued for removal the extension will be deleted, so it must not get a body.
    if (std::find(removals_.begin(), removals_.end(), ext) != removals_.end()) return;
    adds_.push_back(ext);
}

void CollisionQueue::Remove(SegmentExt* ext) {
    if (!ext) return;
    kzf::LockGuard<kzf::Mutex> guard(mutex_);
    adds_.erase(std::remove(adds_.begin(), adds_.end(), ext), adds_.end());
    if (std::find(removals_.begin(), removals_.end(), ext) == removals_.end()) removals_.push_back(ext);
}

void CollisionQueue::Process() {
    std::vector<SegmentExt*> adds, removals;
    {
        // The lists are swapped out so that deletion and body creation run without holding the
        // mutex.
        kzf::LockGuard<kzf::Mutex> guard(mutex_);
        adds.swap(adds_);
        removals.swap(removals_);
    }
    // The queue owns removed extensions, so callers must not use them after Remove.
    for (SegmentExt* ext : removals) delete ext;
    for (SegmentExt* ext : adds) {
        ext->prepareKind5();
        ext->createBody();
    }
}

size_t CollisionQueue::GetPendingAdds() {
    kzf::LockGuard<kzf::Mutex> guard(mutex_);
    return adds_.size();
}

size_t CollisionQueue::GetPendingRemovals() {
    kzf::LockGuard<kzf::Mutex> guard(mutex_);
    return removals_.size();
}
