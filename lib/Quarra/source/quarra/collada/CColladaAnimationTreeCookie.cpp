/*
 * Binds the tracks of an animation set to the objects they drive below one scene node, and keeps
 * the list of tracks to evaluate. The constructor resolves each channel once through findTarget
 * and stores the address with a bit in TargetWords. updateTrackLists later combines those bits
 * with the track filter into EnabledTracks and LiveWords, and rebuilds them only when they are out
 * of date. The proxy stands for the cookie towards holders that may outlive it, and the destructor
 * clears its pointer.
 */
#include "quarra/collada/CColladaAnimationTreeCookie.h"

#include "quarra/collada/CColladaMorphingMesh.h"
#include "quarra/collada/IColladaParticleSystemSceneNode.h"
#include "quarra/collada/IColladaSceneNodeAnimator.h"
#include "quarra/particlesystem/CParticleSystem.h"
#include "quarra/scene/CLightSceneNode.h"
#include "quarra/scene/CRootSceneNode.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CMaterialRenderer.h"

#include <algorithm>

namespace quarra {

namespace {

// The particle system parameter a channel type drives, and for the six parameters the system
// may drive otherwise, the number of that flag (-1 for the others).
struct SParticleChannel {
    const char* Name;
    int32_t Flag;
};

// Several types can drive one parameter: 33 and 59 to 62 all give TargetSize. An unlisted type
// gives a null name, which findTarget turns into no target.
SParticleChannel particleChannel(int32_t type) {
    switch (type) {
    case 32: case 55: return {"BirthRate", -1};
    case 56: return {"BirthRateVariation", -1};
    case 33: case 59: case 60: case 61: case 62: return {"TargetSize", -1};
    case 34: case 63: case 64: case 65: case 66: return {"SizeVariation", -1};
    case 67: case 68: case 69: case 70: return {"SizeScale", 0};
    case 35: case 71: return {"Speed", -1};
    case 36: case 72: return {"SpeedVariation", -1};
    case 73: return {"SpeedScale", 1};
    case 37: case 74: case 75: case 76: case 77: return {"Direction", -1};
    case 38: case 78: case 79: case 80: case 81: return {"DirectionVariation", -1};
    case 39: case 87: return {"SpinTime", -1};
    case 40: case 88: return {"SpinVariation", -1};
    case 41: case 85: return {"SpinPhase", -1};
    case 42: case 86: return {"SpinPhaseVariation", -1};
    case 43: return {"SpinAxis", -1};
    case 44: return {"SpinAxisVariation", -1};
    case 89: return {"SpinScale", 2};
    case 90: case 91: case 92: case 93: return {"SpinPivotPoint", -1};
    case 45: return {"AnimOffset", -1};
    case 46: return {"AnimOffsetVariation", -1};
    case 47: return {"DiffuseColorAnimLength", -1};
    case 48: return {"DiffuseColorAnimLengthVariation", -1};
    case 49: return {"DiffuseColorAnimScaleMultiplier", -1};
    case 50: return {"DiffuseColorAnimScaleMultiplierVariation", -1};
    case 51: return {"TextureTranformAnimLength", -1};
    case 52: return {"TextureTranformAnimLengthVariation", -1};
    case 53: return {"TextureTransformAnimScaleMultiplier", -1};
    case 54: return {"TextureTransformAnimScaleMultiplierVariation", -1};
    case 57: return {"Life", -1};
    case 58: return {"LifeVariation", -1};
    case 82: return {"RadiusLength", -1};
    case 83: return {"Width", -1};
    case 84: return {"Height", -1};
    case 94: return {"MotionRandom", -1};
    case 95: return {"MotionRandomVariation", -1};
    case 96: return {"MotionRandomScale", 3};
    case 97: return {"MotionRandomChangeTime", 4};
    case 98: return {"MotionRandomRandomness", 5};
    default: return {nullptr, -1};
    }
}

// These types are looked up by UID below any root node, while the others need a scene file's root.
bool isNodeChannel(int32_t type) {
    return (type >= 1 && type <= 5) || (type >= 9 && type <= 13) || type == 24;
}

} // namespace

CColladaAnimationTreeCookie::CColladaAnimationTreeCookie(ISceneNode* node, IColladaSceneNodeAnimator* animator)
    : Node(node), Animator(animator) {
    // 1. The proxy, and the set's layout.
    Proxy = RefPtr<CColladaAnimationTreeCookieProxy>(new CColladaAnimationTreeCookieProxy(this));
    // Without an animator or a set the count is 0, and the cookie stays valid with empty lists.
    const RefPtr<CAnimationSet> set = animator ? animator->getAnimationSet() : nullptr;
    const uint32_t count = set ? set->getTrackCount() : 0;
    if (set && count) {
        // Plain pointers into the set's own arrays, usable only as long as Set keeps the set
        // alive.
        ValueSizes = set->getValueSizes().data();
        ValueOffsets = set->getValueOffsets().data();
        for (uint32_t t = 0; t < count; ++t) TotalValueBytes += ValueSizes[t];
    }
    // 2. The lists, with room for every track.
    EnabledTracks.reserve(count);
    Targets.assign(count, nullptr);
    Bindings.assign(count, nullptr);
    Handlers.assign(count, nullptr);
    for (uint32_t t = 0; t < count; ++t) Handlers[t] = set->getTrackHandler(t);
    // 3. One slot per blend step below the animator.
    const int32_t depth = animator ? animator->getBlendDepth() : 0;
    // Values of 4, 12 and 16 bytes with a depth of 3 need 32 * 3 = 96 bytes. A negative depth
    // counts as 0.
    BlendBufferSize = TotalValueBytes * uint32_t(std::max(depth, 0));
    // 4. The targets.
    Set = set;
    // Rounds up to whole words: 40 tracks take 71 / 32 = 2.
    const size_t words = (size_t(count) + 31) / 32;
    TargetWords.assign(words, 0);
    LiveWords.assign(words, 0);
    if (!node) return;
    // Track 37 is bit 5 of word 1. A track whose target is not found keeps a null entry and a
    // clear bit, so it can be enabled without becoming live.
    for (uint32_t t = 0; t < count; ++t)
        if (const SColladaAnimationChannel* channel = set->getTrack(t))
            if ((Targets[t] = findTarget(node, *channel, Bindings[t]))) TargetWords[t / 32] |= 1u << (t % 32);
}

CColladaAnimationTreeCookie::~CColladaAnimationTreeCookie() {
    // The cookie owns the bindings that findTarget allocated; most kinds of track have a null
    // entry, which delete ignores.
    for (CColladaAnimationTrackMaterial* binding : Bindings) delete binding;
    Set = nullptr;
    TrackFilter = nullptr;
    // Filters and track weights hold the proxy too, so it can outlive the cookie; the null tells
    // them that the cookie is gone.
    Proxy->Cookie.store(nullptr, std::memory_order_release);
}

void* CColladaAnimationTreeCookie::findTarget(ISceneNode* root, const SColladaAnimationChannel& channel,
                                              CColladaAnimationTrackMaterial*& binding) {
    // Only the material parameters at the end of this method set a binding, so the other types
    // must leave it null.
    binding = nullptr;
    const int32_t type = channel.Type;
    const char* name = channel.TargetName;
    if (!root || !name) return nullptr;
    // The result is a bare address without a reference, so the scene has to keep the target alive.
    // The channel type alone tells what it points to, and a reader must cast back to that same
    // type.
    if (isNodeChannel(type)) return static_cast<void*>(root->findNodeByUID(name).get());
    // The other targets are in the registries of a scene file's root.
    auto* fileRoot = dynamic_cast<CRootSceneNode*>(root);
    if (!fileRoot) return nullptr;
    if (type >= 14 && type <= 17) return static_cast<void*>(fileRoot->findCamera(name).get());
    if (type == 18) {
        // Entry 0 is the base mesh; a sub-target past the morph targets has no weight.
        RefPtr<IColladaMesh> mesh = fileRoot->findMorphingMesh(name);
        auto* morph = dynamic_cast<CColladaMorphingMesh*>(mesh.get());
        // Sub-target 0 is entry 1. With three entries in all, sub-target 1 is the last valid one
        // and 2 gives entry 3, which is refused.
        const uint64_t entry = uint64_t(channel.SubTarget) + 1;
        if (!morph || entry >= morph->getMorphEntryCount()) return nullptr;
        return &morph->getMorphEntry(uint32_t(entry)).Weight;
    }
    if (type == 19 || type == 20) {
        // The target is the light inside the node, not the node itself.
        auto* light = dynamic_cast<CLightSceneNode*>(fileRoot->findLight(name).get());
        return light ? light->getLight() : nullptr;
    }
    if (type == 30) return fileRoot->getMaterialByName(name, nullptr).get();
    if (type >= 32 && type <= 98) {
        const SParticleChannel parameter = particleChannel(type);
        RefPtr<IColladaParticleSystemSceneNode> node = fileRoot->findParticleSystem(name);
        if (!node || !parameter.Name) return nullptr;
        const CParticleSystem* system = node->getParticleSystem();
        // A parameter the system already drives in another way gets no target, so the track does
        // not write over it.
        if (parameter.Flag >= 0 && system && system->isDrivenOtherwise(uint32_t(parameter.Flag))) return nullptr;
        return node->getSystemParameter(parameter.Name);
    }
    if (type >= 114 && type <= 119) {
        RefPtr<CMaterial> material = fileRoot->getMaterialByName(name, nullptr);
        const CMaterialRenderer* renderer = material ? material->getRenderer() : nullptr;
        if (!renderer || !channel.SubTargetName) return nullptr;
        const uint16_t id = renderer->getParameterID(channel.SubTargetName, 0);
        // 0xFFFF is the renderer's answer for an unknown parameter name.
        if (id == 0xFFFF) return nullptr;
        // Allocated after the last check, so a null result does not leave a binding behind.
        // Ownership passes to the caller.
        binding = new CColladaAnimationTrackMaterial(channel.SubTargetName, id);
        return material.get();
    }
    return nullptr;
}

void CColladaAnimationTreeCookie::updateTrackLists() {
    if (!areListsDirty()) return;
    const CColladaAnimationFilter* filter = TrackFilter.get();
    // Only tracks of the set: an inverted filter also holds the bits past the track count.
    const uint32_t count = getTrackCount();
    EnabledTracks.clear();
    std::fill(LiveWords.begin(), LiveWords.end(), 0u);
    // A track is live when it is both enabled and has a target. Track numbers are stored in 16
    // bits.
    auto enable = [&](uint32_t t) {
        EnabledTracks.push_back(uint16_t(t));
        LiveWords[t / 32] |= TargetWords[t / 32] & (1u << (t % 32));
    };
    if (!filter) {
        for (uint32_t t = 0; t < count; ++t) enable(t);
    } else {
        // Visits set bits from low to high by clearing the lowest each time: 10100 in binary gives
        // 2, then 4. EnabledTracks therefore comes out in ascending order, as it does without a
        // filter.
        const std::vector<uint32_t>& words = filter->getWords();
        for (uint32_t w = 0; w < words.size() && w * 32 < count; ++w)
            for (uint32_t bits = words[w]; bits; bits &= bits - 1) {
                const uint32_t t = w * 32 + uint32_t(__builtin_ctz(bits));
                // The remaining bits of the word are higher still, so the rest can be skipped.
                // With 40 tracks, bit 8 of word 1 is track 40 and ends the scan.
                if (t >= count) break;
                enable(t);
            }
        // Records which state of the filter the lists reflect, so that a later change to it can be
        // noticed.
        ListsFilterGeneration = filter->getGeneration();
    }
    ListsDirty = false;
}

void CColladaAnimationTreeCookie::setTrackFilter(CColladaAnimationFilter* filter) {
    TrackFilter = filter;
    // Set by hand because a different filter may happen to carry the same generation number as the
    // old one.
    ListsDirty = true;
}

} // namespace quarra
