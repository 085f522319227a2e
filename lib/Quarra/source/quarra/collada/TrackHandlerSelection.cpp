// The choice of a keyed animation's handler from its first channel's type, its first sampler's
// value kind and components, its target info and its quantization record.
#include "quarra/collada/CFloatTrackHandler.h"
#include "quarra/collada/CTextureTransformTrackHandler.h"
#include "quarra/collada/CTrackHandlerFamilies.h"
#include "quarra/collada/CVisibilityTrackHandler.h"
#include "quarra/collada/IAnimationTrackHandler.h"

namespace quarra {

namespace {

using K = ETrackKeyNumbers;

// Types that drive a whole particle vector. Six of them are followed by their x, y and z types, as
// 59 is by 60, 61 and 62; 37 and 43 are not, so 38 or 44 ends up at the plain float handler.
bool isParticleVector(int32_t type) {
    switch (type) {
    case 37: case 43: case 59: case 63: case 67: case 74: case 78: case 90: return true;
    default: return false;
    }
}

// The component a particle type drives alone: 0 x, 1 y, 2 z; -1 for the others.
int particleComponent(int32_t type) {
    switch (type) {
    case 60: case 64: case 68: case 75: case 79: case 91: return 0;
    case 61: case 65: case 69: case 76: case 80: case 92: return 1;
    case 62: case 66: case 70: case 77: case 81: case 93: return 2;
    default: return -1;
    }
}

// Picks the singleton of a node handler template for the number format of its keys. A format above
// 2 gives null, and so no handler for the animation.
template <template <ETrackKeyNumbers> class Member>
const IAnimationTrackHandler* byKeyFormat(uint32_t format) {
    switch (format) {
    case 0: return &Member<K::Int8>::instance();
    case 1: return &Member<K::Int16>::instance();
    case 2: return &Member<K::Float>::instance();
    default: return nullptr;
    }
}

const IAnimationTrackHandler* nodeHandler(int32_t type, uint32_t format) {
    switch (type) {
    case 1: return byKeyFormat<CNodePositionTrackHandler>(format);
    case 2: return byKeyFormat<CNodePositionXTrackHandler>(format);
    case 3: return byKeyFormat<CNodePositionYTrackHandler>(format);
    case 4: return byKeyFormat<CNodePositionZTrackHandler>(format);
    case 5: return byKeyFormat<CNodeRotationTrackHandler>(format);
    case 6: case 7: case 8: case 9: return byKeyFormat<CNodeRotationAngleTrackHandler>(format);
    case 10: return byKeyFormat<CNodeScaleTrackHandler>(format);
    case 11: return byKeyFormat<CNodeScaleXTrackHandler>(format);
    case 12: return byKeyFormat<CNodeScaleYTrackHandler>(format);
    case 13: return byKeyFormat<CNodeScaleZTrackHandler>(format);
    default: return nullptr;
    }
}

// Target info: component mask and count; without one, mask 0 and count 1.
struct STargetInfo {
    bool Present = false;
    uint32_t Mask = 0;
    uint32_t Count = 1;
};

STargetInfo targetInfo(const SColladaAnimation& animation) {
    STargetInfo info;
    // A record too short for both words counts as absent, so the defaults stand.
    if (animation.TargetInfo && animation.TargetInfo.has(0, 8)) {
        info.Present = true;
        info.Mask = animation.TargetInfo.u32(0);
        info.Count = animation.TargetInfo.u32(4);
    }
    return info;
}

// A sampler of four or three components chooses the whole colour, and the target info is not
// looked at. A single component needs the info to say which part of the target it drives: mask 4
// with a count of 4 gives the blue handler, while mask 3 gives null.
const IAnimationTrackHandler* byteParameter(uint32_t components, const STargetInfo& info) {
    if (components == 4) return &CMaterialColorRGBATrackHandler::instance();
    if (components == 3) return &CMaterialColorRGBTrackHandler::instance();
    if (components != 1 || !info.Present || info.Count < 2) return nullptr;
    switch (info.Mask) {
    case 1: return &CMaterialColorRedTrackHandler::instance();
    case 2: return &CMaterialColorGreenTrackHandler::instance();
    case 4: return &CMaterialColorBlueTrackHandler::instance();
    case 8: return &CMaterialColorAlphaTrackHandler::instance();
    case 15: return &CMaterialColorRGBATrackHandler::instance();
    default: return nullptr;
    }
}

// Chooses by the sampler's components first; with one component the target's count and mask
// decide. Count 3 with mask 4 gives the z handler of a three-vector, and count 2 with mask 4 gives
// null, since that target has no third component.
const IAnimationTrackHandler* floatParameter(uint32_t components, const STargetInfo& info) {
    switch (components) {
    case 2: return &CMaterialVector2TrackHandler::instance();
    case 3: return &CMaterialVector3TrackHandler::instance();
    case 4: return &CMaterialVector4TrackHandler::instance();
    case 1: break;
    default: return nullptr;
    }
    const uint32_t c = info.Present ? info.Count : 1;
    // d is 1 to 4 for the masks 1, 2, 4 and 8, and 0 for anything else, a missing info included.
    // So mask 3 counts as no single component, and at counts 2 to 4 it gets the whole-vector
    // handler.
    const uint32_t d = !info.Present ? 0 : info.Mask == 1 ? 1 : info.Mask == 2 ? 2 : info.Mask == 4 ? 3 : info.Mask == 8 ? 4 : 0;
    switch (c) {
    case 1:
        // Mask 1 and no single component both mean the lone float; a mask of 2, 4 or 8 points
        // outside a target of one component.
        return d <= 1 ? &CMaterialFloatTrackHandler::instance() : nullptr;
    case 2:
        if (d == 0) return &CMaterialVector2TrackHandler::instance();
        if (d == 1) return &CMaterialVector2XTrackHandler::instance();
        if (d == 2) return &CMaterialVector2YTrackHandler::instance();
        return nullptr;
    case 3:
        // The y and z masks drive the y and z components.
        if (d == 0) return &CMaterialVector3TrackHandler::instance();
        if (d == 1) return &CMaterialVector3XTrackHandler::instance();
        if (d == 2) return &CMaterialVector3YTrackHandler::instance();
        if (d == 3) return &CMaterialVector3ZTrackHandler::instance();
        return nullptr;
    case 4:
        if (d == 0) return &CMaterialVector4TrackHandler::instance();
        if (d == 1) return &CMaterialVector4XTrackHandler::instance();
        if (d == 2) return &CMaterialVector4YTrackHandler::instance();
        if (d == 3) return &CMaterialVector4ZTrackHandler::instance();
        return &CMaterialVector4WTrackHandler::instance();
    default:
        return nullptr;
    }
}

} // namespace

// Tests run from the narrow cases to the broad: node types, single types, texture transforms,
// material parameters, particle vectors, and last a float handler for what remains. Null means
// that the animation has no handler, and callers must expect it.
const IAnimationTrackHandler* selectTrackHandler(const SColladaAnimation& animation) {
    // Guards the reads of the first channel below and of the first sampler for type 114.
    if (animation.ChannelCount < 1 || animation.Channels.Count < 1 || animation.Samplers.Size < 32) return nullptr;
    const int32_t type = animation.Channels.Items[0].Type;
    if (type < 1 || type > 119) return nullptr;
    if (type <= 13) {
        // Without a quantization record the keys are taken as floats, which is format 2.
        const uint32_t format = animation.Quantization ? animation.Quantization.u32(0) : 2;
        return nodeHandler(type, format);
    }
    switch (type) {
    case 14: return &CCameraFovTrackHandler::instance();
    case 15: return &CCameraOrthoSizeTrackHandler::instance();
    case 16: return &CCameraNearTrackHandler::instance();
    case 17: return &CCameraFarTrackHandler::instance();
    case 18: return &CMorphWeightTrackHandler::instance();
    case 19: return &CLightColorTrackHandler::instance();
    case 20: return &CLightScalarTrackHandler::instance();
    case 24: return &CVisibilityTrackHandler::instance();
    default: break;
    }
    if (type >= 115) return &CTextureTransformTrackHandler::instance();
    if (type == 114) {
        // Only value kinds 1 and 6 are served, by the byte and the float choice.
        const SAnimationSampler s = getSampler(animation, 0);
        const STargetInfo info = targetInfo(animation);
        if (s.valueKind() == 1) return byteParameter(s.components(), info);
        if (s.valueKind() == 6) return floatParameter(s.components(), info);
        return nullptr;
    }
    if (isParticleVector(type)) return &CParticleVector3TrackHandler::instance();
    switch (particleComponent(type)) {
    case 0: return &CParticleVector3XTrackHandler::instance();
    case 1: return &CParticleVector3YTrackHandler::instance();
    case 2: return &CParticleVector3ZTrackHandler::instance();
    default: break;
    }
    // Type 24 has returned above, so this turns down 21 to 23, 25 to 31 and 99 to 113. What
    // reaches the float handler is 32 to 98 without the particle types.
    if ((type >= 21 && type <= 31) || type >= 99) return nullptr;
    return &CFloatTrackHandler::instance();
}

namespace {

// Compares the handler's address with each member's singleton. The fold over || stops at the first
// match, where the comma expression copies kLayout and yields true; with no match out stays as it
// was.
template <class... Members>
bool layoutOf(const IAnimationTrackHandler* handler, STrackKeyLayout& out) {
    return ((handler == &Members::instance() ? (out = Members::kLayout, true) : false) || ...);
}

// Each key number kind has its own ten singletons, so the caller has to try this once for every
// kind.
template <ETrackKeyNumbers N>
bool nodeLayout(const IAnimationTrackHandler* handler, STrackKeyLayout& out) {
    return layoutOf<CNodePositionTrackHandler<N>, CNodePositionXTrackHandler<N>, CNodePositionYTrackHandler<N>,
                    CNodePositionZTrackHandler<N>, CNodeScaleTrackHandler<N>, CNodeScaleXTrackHandler<N>,
                    CNodeScaleYTrackHandler<N>, CNodeScaleZTrackHandler<N>, CNodeRotationTrackHandler<N>,
                    CNodeRotationAngleTrackHandler<N>>(handler, out);
}

} // namespace

// Recovers the key layout from the handler alone, so it must know each handler that
// selectTrackHandler() can return. One added there and not here gives false.
bool getTrackKeyLayout(const IAnimationTrackHandler* handler, STrackKeyLayout& out) {
    if (!handler) return false;
    if (handler == &CFloatTrackHandler::instance() || handler == &CMorphWeightTrackHandler::instance() ||
        handler == &CVisibilityTrackHandler::instance()) {
        out = STrackKeyLayout{1, 4, 0};
        return true;
    }
    if (handler == &CTextureTransformTrackHandler::instance()) {
        out = STrackKeyLayout{1, 4, 20};
        return true;
    }
    return nodeLayout<K::Int8>(handler, out) || nodeLayout<K::Int16>(handler, out) ||
           nodeLayout<K::Float>(handler, out) ||
           layoutOf<CMaterialColorRGBTrackHandler, CMaterialColorRGBATrackHandler, CMaterialColorRedTrackHandler,
                    CMaterialColorGreenTrackHandler, CMaterialColorBlueTrackHandler, CMaterialColorAlphaTrackHandler,
                    CMaterialVector4TrackHandler, CMaterialVector4XTrackHandler, CMaterialVector4YTrackHandler,
                    CMaterialVector4ZTrackHandler, CMaterialVector4WTrackHandler, CMaterialVector3TrackHandler,
                    CMaterialVector3XTrackHandler, CMaterialVector3YTrackHandler, CMaterialVector3ZTrackHandler,
                    CMaterialVector2TrackHandler, CMaterialVector2XTrackHandler, CMaterialVector2YTrackHandler,
                    CMaterialFloatTrackHandler, CParticleVector3TrackHandler, CParticleVector3XTrackHandler,
                    CParticleVector3YTrackHandler, CParticleVector3ZTrackHandler, CLightColorTrackHandler,
                    CLightScalarTrackHandler, CCameraFovTrackHandler, CCameraOrthoSizeTrackHandler,
                    CCameraNearTrackHandler, CCameraFarTrackHandler>(handler, out);
}

} // namespace quarra
