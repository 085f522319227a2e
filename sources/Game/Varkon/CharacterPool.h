#pragma once
// The pool of ready character model instances. Building a character model costs a scene clone,
// an animation set and a blend tree with its bone masks, so spawning never does it: when the
// characters load, every file of the model table is loaded once and instances of it are built
// up front. An instance holds every model of its file with their levels of detail and shows the
// one a character grabs; the character gives it back when its scene node is released.
//
// Locks: each table entry has a recursive lock held around every search, grab and growth of the
// entry; a growth takes the global pool lock while it holds the entry's. The trim takes an
// entry's lock only when it is free. Giving an instance back takes neither: the in-use flag is
// atomic and cleared last, so a grab or trim that sees it clear finds the instance at rest.
#include "Game/Varkon/AnimatorTree.h"
#include "Game/Varkon/CharacterModels.h"
#include "Game/Varkon/SceneAnimationSet.h"

#include "quarra/core/IRefCounted.h"
#include "quarra/scene/CRootSceneNode.h"
#include "quarra/scene/ISceneNode.h"

#include <array>
#include <atomic>
#include <string>
#include <vector>

class AllInOneInfo {
public:
    AllInOneInfo() = default;
    // Model records first, then the tree, the animation set and the root.
    virtual ~AllInOneInfo();
    AllInOneInfo(const AllInOneInfo&) = delete;
    AllInOneInfo& operator=(const AllInOneInfo&) = delete;
    // The character animator's hooks; a pooled instance has nothing to do in them.
    virtual void onAnimationEvent() {}
    virtual void onAnimationEnd() {}

    // Clones the entry's file (loading it when it is not loaded), builds the blend tree with the
    // kind's bone masks and finds every model's nodes, hidden and detached. False when the file
    // or the tree cannot be made.
    bool construct(CharacterModelEntry& entry);

    struct Level {
        quarra::RefPtr<quarra::ISceneNode> node;
        // The level's skinned mesh node while its model is shown: an instance holds on to the
        // meshes of the model in use only.
        quarra::RefPtr<quarra::ISceneNode> skin;
    };
    using ModelLevels = std::array<Level, 6>;

    std::atomic<bool> inUse{false};
    quarra::RefPtr<quarra::ISceneNode> shadow;
    quarra::RefPtr<quarra::CRootSceneNode> root;
    SceneAnimationSet animationSet;
    AnimatorTree tree;
    std::vector<ModelLevels> models;
    int32_t selected = -1;
    int32_t kind = -1;
};

// Loads the three animation libraries, then builds the pool.
void LoadCharacterAnimationFiles();
// Builds every entry of the model table (once; later calls do nothing). The pedestrian rows'
// counts come from the device profile.
void buildCharacterPool();
// The root of a free instance showing the model the name names (the first model whose base
// name occurs in it, letter case ignored), grown by one instance when every instance is in use;
// null for a name without "char_" or naming no model.
quarra::RefPtr<quarra::ISceneNode> GrabCharacterNode(const std::string& name);
// An instance of any model: the first free one, else one grown; null before the build or with
// no model at all.
quarra::RefPtr<quarra::ISceneNode> grabAnyCharacterNode();
// Shrinks each entry whose lock is free to its kept count, removing free instances; an entry
// left without instances lets its file go.
void trimAllInOnes();
// Hands back the pooled instances among the node's children and hides and detaches its
// "char_" children; true when something was detached.
bool ReleaseNodeChildren(quarra::ISceneNode* node);
// Hands back the instance whose root the node is (detached from its parent); true when the node
// is an instance's root, out or already back.
bool ReleaseCharacterRoot(quarra::ISceneNode* root);
// Destroys every entry's instances, records and file (with the game data, while the engine is
// still there); the table keeps its constant columns, the pedestrian rows their default counts.
void ReleaseCharacterModels();

// The animation kind of a character's node (a pooled instance's root): 2 while the game object
// manager's stub flag is set, else the instance's kind; -1 for a node the pool did not hand out.
int32_t getAnimationKind(const quarra::ISceneNode* root);

// The instance whose root the node is, while it is handed out; null for any other node.
AllInOneInfo* findHandedInstance(const quarra::ISceneNode* root);

// The bone masks of a kind: mask n (1, 2, 4, 8, 16, 32) lists `count` bones; kind 2 and masks 1
// and 32 list none.
const char* const* CharacterBoneMask(int32_t kind, int32_t mask, size_t& count);
