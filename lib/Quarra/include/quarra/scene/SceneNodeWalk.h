#pragma once
// The iterative pre-order walk every subtree operation uses: it follows the child lists and
// climbs through the parent links, never above the start node, with no recursion and no
// allocation.
#include "quarra/scene/ISceneNode.h"

#include <cstdint>

namespace quarra {

// What a visit tells the walk.
enum class ESceneWalk {
    Skip,     // leave the node's subtree out (the node is not "left" later)
    Descend,  // go into the children; the node is "left" after its last child
    Stop,     // end the walk at once
};

// Visits `start` and its subtree in pre-order. `visit(node)` answers an ESceneWalk; `leave(node)`
// runs for every node whose visit answered Descend, after its subtree (at once without
// children). Returns the number of nodes visited, skipped ones included. The start node needs
// no parent: the walk never steps to its siblings.
template <class Visit, class Leave>
inline uint32_t walkSceneNodes(ISceneNode* start, Visit&& visit, Leave&& leave) {
    uint32_t count = 0;
    ISceneNode* n = start;
    for (;;) {
        ++count;
        n->prefetchWalkSuccessors();
        const ESceneWalk step = visit(n);
        if (step == ESceneWalk::Stop) return count;
        if (step == ESceneWalk::Descend) {
            if (ISceneNode* child = n->getFirstChild()) {
                n = child;
                continue;
            }
            leave(n);
        }
        for (;;) {
            if (n == start) return count;
            // Every node below the start is in its parent's list.
            if (ISceneNode* sibling = n->getNextSiblingInList()) {
                n = sibling;
                break;
            }
            n = n->getParent();
            leave(n);
        }
    }
}

template <class Visit>
inline uint32_t walkSceneNodes(ISceneNode* start, Visit&& visit) {
    return walkSceneNodes(start, static_cast<Visit&&>(visit), [](ISceneNode*) {});
}

} // namespace quarra
