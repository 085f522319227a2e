#pragma once
// STAND-IN: the character code as the level objects meet it. The pool of character nodes has
// none to give here. ReleaseNodeChildren hides and detaches the children whose name contains
// "char_" (characters riding on the node); the per-node animation work it also drops belongs
// to the character animator and is not here. The character classes replace this file and its
// source.
#include "quarra/core/IRefCounted.h"
#include "quarra/scene/ISceneNode.h"

#include <string>

// A pooled character node of the model, or null when the pool has none.
quarra::RefPtr<quarra::ISceneNode> TakePooledCharacterNode(const std::string& model);
void ReleaseNodeChildren(quarra::ISceneNode* node);
// Trims the character resource caches to the device profile's limits (recorded
// "TrimCharacterCaches"; the caches come with the characters).
void TrimCharacterCaches();
