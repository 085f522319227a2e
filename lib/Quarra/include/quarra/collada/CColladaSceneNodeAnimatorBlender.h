#pragma once
// Mixes any number of child animators with one weight per child. Children with weight 0 are not
// evaluated (their time stands still); one child with a weight plays alone, unblended; the
// others are evaluated into the slots of a blend buffer taken from the calling thread's scratch
// heap and blended per track, normalised (weights divided by their sum) or additively.
//
// Children are added before the blender is attached, and are bound through it (never attached
// themselves); every animator of the tree shares the root's cookie.
#include "quarra/collada/IColladaSceneNodeAnimator.h"

#include <cstdint>
#include <vector>

namespace quarra {

class CColladaSceneNodeAnimatorBlender : public IColladaSceneNodeAnimator {
public:
    CColladaSceneNodeAnimatorBlender();
    ~CColladaSceneNodeAnimatorBlender() override;

    // The first child's (0, null, nothing without children).
    float getDuration() const override;
    const RefPtr<CAnimationSet>& getAnimationSet() const override;
    // Keeps the cookie and binds every child with it.
    void bind(ISceneNode* node, const RefPtr<CColladaAnimationTreeCookie>& cookie) override;
    void unbind(ISceneNode* node, const RefPtr<CColladaAnimationTreeCookie>& cookie) override;
    void apply(float timeStep, const RefPtr<CColladaAnimationTreeCookie>& cookie) override;
    // The children write into the slots after the caller's `slotCount`, the blend into `slot`.
    void computeIntoBlendSlot(float timeStep, const RefPtr<CColladaAnimationTreeCookie>& cookie, uint8_t* buffer,
                              int32_t slot, int32_t slotCount) override;
    // The children plus the deepest child's own depth.
    int32_t getBlendDepth() const override;
    void computeAndApply(float timeStep, const RefPtr<CColladaAnimationTreeCookie>& cookie) override;
    int32_t getTrackCount() const override;
    const char* getTrackTargetName(int32_t index) const override;
    int32_t getTrackChannelType(int32_t index) const override;
    // A blender has no value of its own.
    void getTrackValue(int32_t, float, void*) override {}

    // Appends a child with weight 0.
    void addAnimator(const RefPtr<IColladaSceneNodeAnimator>& animator);
    // Ignored for an index that names no child.
    void setWeight(int32_t index, float weight);
    float getWeight(int32_t index) const;
    const std::vector<float>& getWeights() const { return Weights; }
    int32_t getActiveCount() const { return ActiveCount; }
    // 0: normalised blending, otherwise additive.
    void setAdditive(int32_t additive) { Additive = additive; }
    int32_t getAdditive() const { return Additive; }
    const std::vector<RefPtr<IColladaSceneNodeAnimator>>& getChildren() const { return Children; }

protected:
    // Divides the first `count` active weights by their sum; a zero sum makes the first 1.
    void normaliseActiveWeights(int32_t count);
    // The first child whose weight is not 0, null when none.
    IColladaSceneNodeAnimator* firstActiveChild() const;
    // Evaluates the children with a weight into the slots of `region` (ActiveCount of them),
    // filling the active weights in child order.
    void computeChildren(float timeStep, const RefPtr<CColladaAnimationTreeCookie>& cookie, uint8_t* region);

    std::vector<float> Weights;
    std::vector<float> ActiveWeights;
    int32_t ActiveCount = 0;
    int32_t Additive = 0;
    std::vector<RefPtr<IColladaSceneNodeAnimator>> Children;
};

// A buffer of the calling thread's scratch heap for one evaluation, returned when it goes.
class CScopedBlendBuffer {
public:
    explicit CScopedBlendBuffer(size_t size);
    ~CScopedBlendBuffer();
    CScopedBlendBuffer(const CScopedBlendBuffer&) = delete;
    CScopedBlendBuffer& operator=(const CScopedBlendBuffer&) = delete;
    // Null when the heap could not give the bytes.
    uint8_t* get() const { return Data; }

private:
    uint8_t* Data = nullptr;
    bool Owned = false;
    alignas(16) uint8_t Empty[16];
};

} // namespace quarra
