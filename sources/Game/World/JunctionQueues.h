#pragma once
// The waiting queues of the road junctions: per junction a doubly linked list of the drivers
// waiting to cross, first come first served. A junction is found from a triangle id through its
// layer's junction index table (one entry per triangle of the layer, -1 where the triangle is
// no junction). The level data carries no such tables yet; a level or a test registers them
// here. Game thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class LevelObject;

struct JunctionQueueNode {
    JunctionQueueNode* next = nullptr;
    JunctionQueueNode* previous = nullptr;
    LevelObject* character = nullptr;
};

struct JunctionQueue {
    JunctionQueueNode* first = nullptr;
    JunctionQueueNode* last = nullptr;

    // The character's node, or null.
    JunctionQueueNode* Find(const LevelObject* character) const;
    // Appends a node for the character (owned by the queue).
    JunctionQueueNode* Append(LevelObject* character);
    // Unlinks and frees the character's node; false when it has none.
    bool Remove(const LevelObject* character);
    void Clear();
    ~JunctionQueue() { Clear(); }
};

class JunctionQueues {
public:
    static JunctionQueues& Get();

    // The junction index table of a layer and the number of junctions (queues) there are.
    void SetLayerTable(uint32_t sector, uint32_t layer, std::vector<int32_t> table);
    void SetJunctionCount(int32_t count);
    // The junction of a triangle id: -1 when its layer has no table, the triangle lies outside
    // it, or the entry is out of the junctions' range.
    int32_t JunctionOf(uint32_t triangleId) const;
    JunctionQueue* Queue(int32_t junction);
    // Takes the character out of whatever queue holds it.
    void Leave(const LevelObject* character);
    // Every table and queue forgotten (a new level, tests).
    void Clear();

private:
    std::map<uint32_t, std::vector<int32_t>> tables_;
    std::vector<std::unique_ptr<JunctionQueue>> queues_;
};
