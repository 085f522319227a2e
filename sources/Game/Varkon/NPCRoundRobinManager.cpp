/*
 * Rations animation updates among registered characters: near the camera each gets one, while
 * distant ones share a per-frame budget handed out in rotation. Add and Remove maintain a circular
 * list plus a node count on each object, so Remove, Contains and Forget can dismiss an
 * unregistered object without a walk. Update goes round the list once from the cursor, writes the
 * animation flags and moves the cursor past the last distant character served. A debugger page is
 * given pointers to the settings of the single manager.
 */
#include "Game/Varkon/NPCRoundRobinManager.h"

#include "Core/PerformanceProfile.h"
#include "Core/tweak/TweakRegistry.h"
#include "Game/Camera/CameraManager.h"
#include "Game/Varkon/Character.h"
#include "Game/World/LevelObject.h"

#include "quarra/debugger/Tweakable.h"

#include <algorithm>

namespace {

// The debugger's page of the four settings, bound in place: an edit takes effect at the next
// frame's pass.
class RoundRobinTweaks : public quarra::Tweakable {
public:
    RoundRobinTweaks() : Tweakable("Round Robin") {
        NPCRoundRobinManager* m = NPCRoundRobinManager::GetInstance();
        AddBool("Round Robin Manager Activated", &m->activated);
        AddBool("Test Skippable Animation", &m->testSkippableAnimation);
        AddInt("Number of NPCs to update per frame", &m->npcsPerFrame);
        AddFloat("Distance (in meters) For Animation skipping", &m->skipDistance);
    }
};

quarra::Tweakable* CreateRoundRobinTweaks(void*) {
    return new RoundRobinTweaks;
}

const bool g_roundRobinPageRegistered = TweakRegistry::Register("RoundRobinTweaks", &CreateRoundRobinTweaks);

} // namespace

NPCRoundRobinManager::NPCRoundRobinManager() {
    // An empty list is the head linked to itself, so Add and Remove can relink neighbours without
    // null checks.
    head_.next = &head_;
    head_.previous = &head_;
    ApplyProfile(*GetPerformanceProfile());
}

namespace {
NPCRoundRobinManager* g_instance = nullptr;
}

NPCRoundRobinManager* NPCRoundRobinManager::GetInstance() {
    // Never deleted: objects destroyed at process exit may still ask it to forget them.
    if (!g_instance) g_instance = new NPCRoundRobinManager;
    return g_instance;
}

// Reads g_instance directly, so destroying an object never creates the manager. The loop ends
// because roundRobinNodes matches the object's nodes in the list and Remove lowers it by one each
// time.
void NPCRoundRobinManager::Forget(LevelObject* object) {
    if (!g_instance || !object) return;
    while (object->roundRobinNodes > 0) g_instance->Remove(object);
}

void NPCRoundRobinManager::ApplyProfile(const PerformanceProfile& profile) {
    activated = true;
    testSkippableAnimation = true;
    npcsPerFrame = std::max(profile.npcUpdatesPerFrame, 0);
    skipDistance = std::max(profile.npcAnimationSkipDistance, 0.0f);
}

NPCRoundRobinManager::Node* NPCRoundRobinManager::TakeNode() {
    if (!free_) {
        blocks_.push_back(std::make_unique<Node[]>(kBlockNodes));
        Node* block = blocks_.back().get();
        for (size_t i = 0; i < kBlockNodes; ++i) {
            block[i].next = free_;
            free_ = &block[i];
        }
    }
    Node* node = free_;
    free_ = node->next;
    return node;
}

void NPCRoundRobinManager::FreeNode(Node* node) {
    *node = Node();
    node->next = free_;
    free_ = node;
}

void NPCRoundRobinManager::Add(LevelObject* object) {
    if (!object) return;
    // A taken node still carries its free-list link in next, so both links are overwritten below.
    // The character is looked up once here, which spares Update the lookup.
    Node* node = TakeNode();
    node->object = object;
    node->character = AsCharacter(object);
    ++object->roundRobinNodes;
    node->previous = head_.previous;
    node->next = &head_;
    head_.previous->next = node;
    head_.previous = node;
    ++count_;
}

void NPCRoundRobinManager::Remove(LevelObject* object) {
    if (!object || object->roundRobinNodes == 0) return;
    for (Node* node = head_.next; node != &head_; node = node->next) {
        if (node->object != object) continue;
        // The cursor has to leave the node before it is freed, or the next pass would start inside
        // the free list.
        if (cursor_ == node) cursor_ = node->next;
        node->previous->next = node->next;
        node->next->previous = node->previous;
        // FreeNode reuses next for the free list, so the walk cannot continue from this node and
        // returns.
        FreeNode(node);
        --object->roundRobinNodes;
        --count_;
        return;
    }
}

bool NPCRoundRobinManager::Contains(const LevelObject* object) const {
    if (!object || object->roundRobinNodes == 0) return false;
    for (const Node* node = head_.next; node != &head_; node = node->next)
        if (node->object == object) return true;
    return false;
}

void NPCRoundRobinManager::Clear() {
    while (head_.next != &head_) {
        Node* node = head_.next;
        head_.next = node->next;
        // Registered objects are alive: a destroyed one removed its nodes on the way out.
        if (node->object) node->object->roundRobinNodes = 0;
        FreeNode(node);
    }
    head_.previous = &head_;
    cursor_ = &head_;
    count_ = 0;
}

void NPCRoundRobinManager::Update() {
    if (!activated) {
        for (Node* node = head_.next; node != &head_; node = node->next)
            if (node->character) node->character->m_animateThisFrame = true;
        return;
    }
    if (count_ == 0) return;
    cursor_ = FirstFrom(cursor_);

    const quarra::vector3d camera = CameraManager::GetInstance()->GetPosition();
    // A negative distance would square into a positive near radius.
    const float near = std::max(skipDistance, 0.0f) * 100.0f;
    // Compared squared to avoid a square root: a skipDistance of 20 gives 2000 units, 4000000
    // squared. At 0 no character counts as near, since the test is strictly less.
    const float nearSquared = near * near;
    const int32_t budget = std::max(npcsPerFrame, 0);
    int32_t used = 0;
    Node* last = nullptr;
    Node* node = cursor_;
    // FirstFrom steps over the head, so count_ steps visit each node once wherever the cursor
    // starts. Nodes without a character use up a step but no budget.
    for (int32_t visited = 0; visited < count_; ++visited, node = FirstFrom(node->next)) {
        Character* c = node->character;
        if (!c) continue;
        if ((c->GetPosition() - camera).getLengthSQ() < nearSquared) {
            c->m_animateThisFrame = true;
        } else if (used < budget) {
            c->m_animateThisFrame = true;
            last = node;
            ++used;
        } else {
            c->m_animateThisFrame = testSkippableAnimation && !c->isInSkippableAnimation();
        }
    }
    // With distant characters A to E, a budget of 2 and the cursor on A, this frame serves A and B
    // and leaves the cursor on C; the next serve C and D, then E and A. If none was served, the
    // cursor stays.
    if (last) cursor_ = FirstFrom(last->next);
}
