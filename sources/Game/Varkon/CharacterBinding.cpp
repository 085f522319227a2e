// Binding a character's animation to its model's skeleton: the set and tree of a pooled model,
// or ones built for any other node, the named bones, the first mesh and the shadow.
#include "Game/Varkon/Character.h"

#include "Game/Render/ShadowManager.h"
#include "Game/Varkon/AnimatorTree.h"
#include "Game/Varkon/CharacterPool.h"
#include "Game/Varkon/SceneAnimationSet.h"
#include "Game/World/GameObjectManager.h"

#include "kzf/debugger/Profiler.h"
#include "quarra/collada/CColladaMeshSceneNode.h"
#include "quarra/collada/CColladaModularSkinnedMesh.h"
#include "quarra/collada/CColladaSkinnedMeshSceneNode.h"
#include "quarra/scene/IMeshSceneNode.h"
#include "quarra/scene/SceneNodeWalk.h"

#include <atomic>
#include <cstring>

using namespace quarra;

namespace {

// Connects a model node to an animation set and tree. A node found as a pooled instance borrows
// the pair in its pool record, and any other node gets a pair built on the spot. The
// SkeletonBinding receives plain pointers, so whoever keeps the pair must outlive the binding:
// bindAnimation stores a built pair in the character, while bindSkeleton hands it to the caller.
// The counter goes up for each build attempt, failed ones included.
std::atomic<int32_t> g_builtBindings{0};

// Helper meshes of a character model (the ground plane, the jump marker) are never its skin.
bool isHelperMesh(const char* name) {
    // Matches anywhere in the name and minds case beyond the first letter: "GroundPlane01" is a
    // helper, "PLANE" is not.
    return std::strstr(name, "Plane") || std::strstr(name, "plane") || std::strstr(name, "Jump") ||
           std::strstr(name, "jump");
}

ISceneNode* firstMeshNode(ISceneNode* node) {
    ISceneNode* found = nullptr;
    walkSceneNodes(
        node,
        [&](ISceneNode* n) {
            const uint32_t type = n->getType();
            const bool mesh = type == CColladaMeshSceneNode::kType || type == CColladaSkinnedMeshSceneNode::kType ||
                              type == CColladaModularSkinnedMeshSceneNode::kType;
            // Descend is also the answer for a rejected helper, so a real skin hanging below one
            // is still found.
            if (!mesh || isHelperMesh(n->getName())) return ESceneWalk::Descend;
            found = n;
            return ESceneWalk::Stop;
        },
        [](ISceneNode*) {});
    return found;
}

} // namespace

int32_t Character::GetBuiltBindingCount() {
    return g_builtBindings.load();
}

void Character::releaseOwnBinding() {
    // The tree was built against the set, so it is taken down first.
    if (m_ownTree) m_ownTree->destroy();
    if (m_ownSet) m_ownSet->release();
    m_ownTree.reset();
    m_ownSet.reset();
}

void Character::bindAnimation(SkeletonBinding& binding, ISceneNode* node, bool addShadow) {
    kzf::ProfileScope scope("bindAnimation");
    if (!node) node = sceneNode.get();
    if (!node) return;
    // The character owns nothing here: set and tree stay in the pool record, and an own pair from
    // an earlier bind is left alone.
    if (AllInOneInfo* pooled = findHandedInstance(node)) {
        binding.bind(node, &pooled->animationSet, &pooled->tree, pooled->kind);
        node->updateAbsoluteTransformation(1);
    } else {
        const int32_t kind =
            GameObjectManager::GetInstance()->StubFlag() ? 2 : m_animator.getBinding().library;
        auto set = std::make_unique<SceneAnimationSet>();
        auto tree = std::make_unique<AnimatorTree>();
        const bool built = set->init(kind) && tree->build(node, *set);
        ++g_builtBindings;
        binding.bind(node, built ? set.get() : nullptr, built ? tree.get() : nullptr, kind);
        // The set and tree built before go; the animator must not keep playing on them.
        SkeletonBinding& current = m_animator.m_binding;
        // This has to precede releaseOwnBinding, which empties m_ownTree and would make the
        // comparison fail. When the binding being filled is the animator's own, it already points
        // at the new pair and must not be cleared.
        if (&binding != &current && current.tree && current.tree == m_ownTree.get()) current = SkeletonBinding();
        releaseOwnBinding();
        if (built) {
            m_ownSet = std::move(set);
            m_ownTree = std::move(tree);
        } else {
            // The binding was given null for both, so freeing the failed pair leaves no pointer to
            // it behind.
            tree->destroy();
            set->release();
        }
        // A tree without a mesh keeps none, and the mesh held before goes all the same.
        ISceneNode* skin = firstMeshNode(node);
        auto* meshNode = dynamic_cast<IMeshSceneNode*>(skin);
        binding.skin = skin;
        binding.skinMesh = meshNode ? meshNode->getMesh() : RefPtr<IMesh>();
    }
    if (addShadow && binding.shadow) ShadowManager::GetInstance()->AddShadow(binding.shadow);
}

// Takes the same two routes as bindAnimation, but the library comes from the caller and no shadow
// is registered. On the pooled route or after a failed build, the set and tree passed in keep what
// they held.
void Character::bindSkeleton(SkeletonBinding& binding, ISceneNode* node, int32_t library,
                             std::unique_ptr<SceneAnimationSet>& set, std::unique_ptr<AnimatorTree>& tree) {
    kzf::ProfileScope scope("bindAnimation");
    if (!node) return;
    if (AllInOneInfo* pooled = findHandedInstance(node)) {
        binding.bind(node, &pooled->animationSet, &pooled->tree, pooled->kind);
        node->updateAbsoluteTransformation(1);
        return;
    }
    auto builtSet = std::make_unique<SceneAnimationSet>();
    auto builtTree = std::make_unique<AnimatorTree>();
    const bool built = builtSet->init(library) && builtTree->build(node, *builtSet);
    ++g_builtBindings;
    binding.bind(node, built ? builtSet.get() : nullptr, built ? builtTree.get() : nullptr, library);
    if (built) {
        set = std::move(builtSet);
        tree = std::move(builtTree);
    } else {
        builtTree->destroy();
        builtSet->release();
    }
    ISceneNode* skin = firstMeshNode(node);
    auto* meshNode = dynamic_cast<IMeshSceneNode*>(skin);
    binding.skin = skin;
    binding.skinMesh = meshNode ? meshNode->getMesh() : RefPtr<IMesh>();
}
