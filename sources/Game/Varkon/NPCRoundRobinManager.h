#pragma once
// The per-frame update budget of the non-player characters. Every character of the object
// manager's list 0 is registered here; once a frame, before the characters update, Update sets
// each one's per-frame animation flag (Character::m_animateThisFrame, read by its animator):
// characters near the camera always update; of the distant ones, npcsPerFrame a frame update in
// turn, in rotation; the other distant ones skip the frame unless they play an animation that
// must not be interrupted (or the skippable test is off, when they all skip).
//
// The registered characters form a circular doubly linked list whose head is the manager's own
// node; the cursor is where the next frame's pass starts. Nodes come from blocks the manager
// keeps for the process: registration may grow a block, a frame never allocates. Game thread
// only.
#include <cstdint>
#include <memory>
#include <vector>

class Character;
class LevelObject;
struct PerformanceProfile;

class NPCRoundRobinManager {
public:
    // Made on first use with the current performance profile's values and both switches on.
    static NPCRoundRobinManager* GetInstance();

    NPCRoundRobinManager(const NPCRoundRobinManager&) = delete;
    NPCRoundRobinManager& operator=(const NPCRoundRobinManager&) = delete;

    // Off: every registered character updates every frame.
    bool activated = true;
    // On: a distant character beyond the budget updates anyway unless its animation may be
    // skipped (Character::isInSkippableAnimation).
    bool testSkippableAnimation = true;
    // Distant characters given their full update a frame; below 0 counts as 0.
    int32_t npcsPerFrame = 0;
    // Metres from the camera within which characters always update; below 0 counts as 0.
    float skipDistance = 0.0f;

    // Both switches on, the budget and the distance from the profile (negative values as 0).
    void ApplyProfile(const PerformanceProfile& profile);

    // Appends a node for the object. Objects that are no characters are kept in the rotation
    // but never flagged or counted.
    void Add(LevelObject* object);
    // Unlinks the first node of the object; the cursor on it moves to the next node (the head
    // when it was the last). Nothing when the object is not registered.
    void Remove(LevelObject* object);
    // The frame's pass: see the file comment.
    void Update();
    // Removes every node of the object: an object deleted while still registered (its list
    // cleared without a removal, or added twice) leaves no node behind.
    static void Forget(LevelObject* object);

    int32_t GetCount() const { return count_; }
    bool Contains(const LevelObject* object) const;
    // The object the next pass starts at (null while the cursor is on the head).
    LevelObject* GetCursorObject() const { return cursor_->object; }
    // Forgets every registration (nodes go back to the free list).
    void Clear();

private:
    struct Node {
        Node* next = nullptr;
        Node* previous = nullptr;
        LevelObject* object = nullptr;
        Character* character = nullptr;
    };
    static constexpr size_t kBlockNodes = 256;

    NPCRoundRobinManager();
    Node* TakeNode();
    void FreeNode(Node* node);
    Node* FirstFrom(Node* node) const { return node == &head_ ? head_.next : node; }

    Node head_;
    Node* cursor_ = &head_;
    Node* free_ = nullptr;
    int32_t count_ = 0;
    std::vector<std::unique_ptr<Node[]>> blocks_;
};
