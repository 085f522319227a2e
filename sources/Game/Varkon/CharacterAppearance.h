#pragma once
// A character's looks: its body is a modular skinned mesh whose option groups (head, torso,
// legs, ...) each show one option. These work on the character's node; a character wraps them.
#include "quarra/scene/ISceneNode.h"

#include <cstdint>

namespace quarra {
class CColladaModularSkinnedMeshSceneNode;
}

// The first node of either type in the node's subtree (the node itself included); null when
// there is none.
quarra::ISceneNode* findNodeOfType(quarra::ISceneNode* node, uint32_t type, uint32_t otherType);
// The first modular skinned mesh node in the node's subtree (the node itself included); null
// when there is none.
quarra::CColladaModularSkinnedMeshSceneNode* findMeshNode(quarra::ISceneNode* node);
// Gives the other node's mesh the option this node's mesh shows in every group the two share
// by name; groups the other mesh lacks, or options it does not offer in that group, are left
// as they are. False when either node has no modular mesh.
bool copyAppearance(quarra::ISceneNode* from, quarra::ISceneNode* to);
// Shows the named option in the named group of the node's mesh. False, changing nothing, when
// the mesh, the group or the option (looked for within that group) is missing.
bool setAppearanceOption(quarra::ISceneNode* node, const char* group, const char* option);
