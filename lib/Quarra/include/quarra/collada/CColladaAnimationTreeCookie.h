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
#include <cstring>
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

// Copies one packed track value. Node positions and rotations (12 and 16 bytes) are copies of a
// known size, which the compiler makes a few moves instead of a library call.
inline void copyTrackValue(uint8_t* to, const uint8_t* from, uint32_t size) {
    if (size == 12)
        std::memcpy(to, from, 12);
    else if (size == 16)
        std::memcpy(to, from, 16);
    else
        std::memcpy(to, from, size);
}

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

    // Rebuilds the enabled track list when the filter was replaced or changed in place since
    // the last call.
    void updateTrackLists();
    // Replaces the filter (null: every track enabled); the list is rebuilt at the next update.
    void setTrackFilter(CColladaAnimationFilter* filter);
    // For an evaluation that narrows the filter for its children and then puts the filter in
    // force back: the filter is replaced, the lists stay as they are (still those of the filter
    // put back at the end).
    void setEvaluationFilter(CColladaAnimationFilter* filter) { TrackFilter = filter; }
    CColladaAnimationFilter* getTrackFilter() const { return TrackFilter.get(); }
    bool areListsDirty() const {
        return ListsDirty || (TrackFilter && TrackFilter->getGeneration() != ListsFilterGeneration);
    }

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

    // Calls f(track) for every enabled track with a target that is also in `a` and `b` (null
    // filters let every track through), ascending: a walk over the set bits, so that the
    // evaluations spend nothing on the tracks they leave out.
    template <class F>
    void forEachLiveTrack(const CColladaAnimationFilter* a, const CColladaAnimationFilter* b, F&& f) const {
        const uint32_t* wa = a ? a->getWords().data() : nullptr;
        const uint32_t* wb = b ? b->getWords().data() : nullptr;
        const size_t na = a ? a->getWords().size() : 0, nb = b ? b->getWords().size() : 0;
        for (size_t w = 0; w < LiveWords.size(); ++w) {
            uint32_t bits = LiveWords[w];
            if (wa) bits &= w < na ? wa[w] : 0u;
            if (wb) bits &= w < nb ? wb[w] : 0u;
            for (; bits; bits &= bits - 1) f(uint32_t(w * 32 + uint32_t(__builtin_ctz(bits))));
        }
    }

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
    uint32_t ListsFilterGeneration = 0; // of the filter the lists were built from
    std::vector<uint16_t> EnabledTracks; // room for every track from the start
    std::vector<uint32_t> TargetWords;   // one bit per track with a target
    std::vector<uint32_t> LiveWords;     // the enabled tracks of TargetWords
    RefPtr<CAnimationSet> Set;
};

} // namespace quarra
