#pragma once
// Binds an animator tree to one scene: made by an animator when it is attached to a node
// (normally a scene file's root node), and handed to every evaluation of the animators of the
// tree. For every track of the animator's animation set it finds the object the track drives
// (a scene node, a camera, a morph weight, a light, a material, a particle system parameter),
// and it keeps the packed value layout, the optional track filter and the ascending list of the
// tracks the animators compute.
//
// Filters and track weights refer to the cookie through its weak-reference proxy, which the
// cookie clears when it goes, so they never keep it alive.
#include "quarra/collada/CAnimationSet.h"
#include "quarra/collada/CColladaAnimationFilter.h"
#include "quarra/collada/CColladaAnimationTrackMaterial.h"
#include "quarra/core/IRefCounted.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace quarra {

class ISceneNode;
class IColladaSceneNodeAnimator;
class CColladaAnimationTreeCookie;
struct SColladaAnimationChannel;

// The weak reference to a cookie: null once the cookie is gone.
class CColladaAnimationTreeCookieProxy : public IRefCounted {
public:
    CColladaAnimationTreeCookie* getCookie() const { return Cookie.load(std::memory_order_acquire); }

private:
    friend class CColladaAnimationTreeCookie;
    explicit CColladaAnimationTreeCookieProxy(CColladaAnimationTreeCookie* cookie) : Cookie(cookie) {}
    std::atomic<CColladaAnimationTreeCookie*> Cookie;
};

class CColladaAnimationTreeCookie : public virtual IRefCounted {
public:
    // Neither is held by a counted reference: the node holds the animator, and the animator
    // the cookie. The animator's set and blend depth are read here, and every track is bound.
    CColladaAnimationTreeCookie(ISceneNode* node, IColladaSceneNodeAnimator* animator);
    // Destroys the bindings and clears the proxy: filters and weights then see no cookie.
    ~CColladaAnimationTreeCookie() override;

    // The target of one channel under `root` (searched through its subtree, and through its
    // registries when it is a scene file's root), or null; for material parameters also the
    // binding, which the caller then owns.
    static void* findTarget(ISceneNode* root, const SColladaAnimationChannel& channel,
                            CColladaAnimationTrackMaterial*& binding);

    // Rebuilds the enabled track list when the filter changed since the last call.
    void updateTrackLists();
    // Replaces the filter (null: every track enabled); the list is rebuilt at the next update.
    void setTrackFilter(CColladaAnimationFilter* filter);
    CColladaAnimationFilter* getTrackFilter() const { return TrackFilter.get(); }
    bool areListsDirty() const { return ListsDirty; }

    ISceneNode* getRootNode() const { return Node; }
    IColladaSceneNodeAnimator* getAnimator() const { return Animator; }
    const RefPtr<CColladaAnimationTreeCookieProxy>& getProxy() const { return Proxy; }
    const RefPtr<CAnimationSet>& getAnimationSet() const { return Set; }

    uint32_t getTrackCount() const { return uint32_t(Targets.size()); }
    const uint8_t* getValueSizes() const { return ValueSizes; }
    const uint16_t* getValueOffsets() const { return ValueOffsets; }
    uint32_t getTotalValueBytes() const { return TotalValueBytes; }
    uint32_t getBlendBufferSize() const { return BlendBufferSize; }
    void* getTarget(uint32_t track) const { return Targets[track]; }
    const CColladaAnimationTrackMaterial* getBinding(uint32_t track) const { return Bindings[track]; }
    const std::vector<void*>& getTargets() const { return Targets; }
    // The set's handler of a track, kept here for the evaluations.
    const IAnimationTrackHandler* getHandler(uint32_t track) const { return Handlers[track]; }

    // The enabled tracks, ascending.
    const uint16_t* getEnabledTracks() const { return EnabledTracks.data(); }
    uint32_t getEnabledTrackCount() const { return uint32_t(EnabledTracks.size()); }

private:
    ISceneNode* Node;
    IColladaSceneNodeAnimator* Animator;
    RefPtr<CColladaAnimationTreeCookieProxy> Proxy;
    const uint8_t* ValueSizes = nullptr;
    const uint16_t* ValueOffsets = nullptr;
    uint32_t TotalValueBytes = 0;
    std::vector<void*> Targets;
    std::vector<CColladaAnimationTrackMaterial*> Bindings; // owned
    std::vector<const IAnimationTrackHandler*> Handlers;
    uint32_t BlendBufferSize = 0;
    RefPtr<CColladaAnimationFilter> TrackFilter;
    bool ListsDirty = true;
    std::vector<uint16_t> EnabledTracks; // room for every track from the start
    RefPtr<CAnimationSet> Set;
};

} // namespace quarra
