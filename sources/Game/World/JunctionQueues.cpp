// The junction waiting queues: see the header.
#include "Game/World/JunctionQueues.h"

#include "Game/World/PhysicMgr.h"

// Walks from the head, so a character appended twice is found by its earlier node.
JunctionQueueNode* JunctionQueue::Find(const LevelObject* character) const {
    for (JunctionQueueNode* n = first; n; n = n->next)
        if (n->character == character) return n;
    return nullptr;
}

// Does not look for an existing node: a caller that wants one place per character asks Find first.
JunctionQueueNode* JunctionQueue::Append(LevelObject* character) {
    auto* node = new JunctionQueueNode;
    node->character = character;
    node->previous = last;
    if (last)
        last->next = node;
    else
        first = node;
    last = node;
    return node;
}

// Takes out one node per call, the one nearest the head. The order of those left behind is
// unchanged.
bool JunctionQueue::Remove(const LevelObject* character) {
    JunctionQueueNode* node = Find(character);
    if (!node) return false;
    if (node->previous)
        node->previous->next = node->next;
    else
        first = node->next;
    if (node->next)
        node->next->previous = node->previous;
    else
        last = node->previous;
    delete node;
    return true;
}

void JunctionQueue::Clear() {
    while (first) {
        JunctionQueueNode* next = first->next;
        delete first;
        first = next;
    }
    // The loop leaves first null; without this, last would point at a freed node and the next
    // Append would link to it.
    last = nullptr;
}

JunctionQueues& JunctionQueues::Get() {
    static JunctionQueues instance;
    return instance;
}

void JunctionQueues::SetLayerTable(uint32_t sector, uint32_t layer, std::vector<int32_t> table) {
    // The key holds the sector above three layer bits: sector 5, layer 2 gives 42. JunctionOf must
    // build the same key.
    tables_[(sector << 3) | (layer & 7)] = std::move(table);
}

void JunctionQueues::SetJunctionCount(int32_t count) {
    if (count < 0) count = 0;
    // Growing keeps the existing queues with their waiting drivers; shrinking destroys the surplus
    // queues and their nodes.
    queues_.resize(size_t(count));
    for (auto& q : queues_)
        if (!q) q = std::make_unique<JunctionQueue>();
}

int32_t JunctionQueues::JunctionOf(uint32_t id) const {
    if (id == kNoTriangle) return -1;
    const auto it = tables_.find((NavSectorOf(id) << 3) | NavLayerOf(id));
    if (it == tables_.end()) return -1;
    const uint32_t triangle = NavTriangleOf(id);
    if (triangle >= it->second.size()) return -1;
    const int32_t junction = it->second[triangle];
    // Checked against the present queue count, so entries registered before SetJunctionCount read
    // as -1 until it has run.
    return junction >= 0 && size_t(junction) < queues_.size() ? junction : -1;
}

JunctionQueue* JunctionQueues::Queue(int32_t junction) {
    return junction >= 0 && size_t(junction) < queues_.size() ? queues_[size_t(junction)].get() : nullptr;
}

void JunctionQueues::Leave(const LevelObject* character) {
    // SetJunctionCount fills each slot, so no pointer here is null.
    for (auto& q : queues_) q->Remove(character);
}

void JunctionQueues::Clear() {
    tables_.clear();
    queues_.clear();
}
