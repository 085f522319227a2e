#pragma once
// Binds an animator tree to one scene: made by an animator when it is attached to a node
// (normally a scene file's root node), and handed to every evaluation of the animators of the
// tree. So far it knows its node and the animator that made it; the track targets it binds
// come with the animation set.
#include "quarra/core/IRefCounted.h"

namespace quarra {

class ISceneNode;
class IColladaSceneNodeAnimator;

class CColladaAnimationTreeCookie : public virtual IRefCounted {
public:
    // Neither is held by a counted reference: the node holds the animator, and the animator
    // the cookie.
    CColladaAnimationTreeCookie(ISceneNode* node, IColladaSceneNodeAnimator* animator);
    ~CColladaAnimationTreeCookie() override = default;

    ISceneNode* getRootNode() const { return Node; }
    IColladaSceneNodeAnimator* getAnimator() const { return Animator; }

private:
    ISceneNode* Node;
    IColladaSceneNodeAnimator* Animator;
};

} // namespace quarra
