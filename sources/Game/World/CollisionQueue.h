#pragma once
// The world's collision registry as the streaming code reaches it: extensions read on the
// streaming task are queued for body creation, released ones for destruction, both under the
// world's mutex, and the world drains the queues on its own thread.
//
// STAND-IN until the world itself exists: it holds the queues and drains them the obvious way;
// the world's streaming update replaces this file.
#include "kzf/thread/Mutex.h"

#include <cstddef>
#include <vector>

class SegmentExt;

class CollisionQueue {
public:
    // The world's registry.
    static CollisionQueue& Get();

    // Queues the extension for body creation unless it is already queued for destruction.
    void Add(SegmentExt* ext);
    // Queues the extension for destruction (it leaves the creation queue).
    void Remove(SegmentExt* ext);
    // What the world does on its thread: destroys and frees the removed extensions, then
    // prepares the added ones (kind 5) and creates their bodies.
    void Process();

    size_t GetPendingAdds();
    size_t GetPendingRemovals();

private:
    kzf::Mutex mutex_;
    std::vector<SegmentExt*> adds_;
    std::vector<SegmentExt*> removals_;
};
