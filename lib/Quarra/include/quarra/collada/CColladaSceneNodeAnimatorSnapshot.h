#pragma once
// Captures the current values of every bound target of its cookie and plays them back as a
// constant pose, so that a blend tree can blend from the pose a character has now to a new
// animation. Its time never advances.
#include "quarra/collada/CColladaSceneNodeAnimatorSet.h"

#include <vector>

namespace quarra {

class CColladaSceneNodeAnimatorSnapshot : public CColladaSceneNodeAnimatorSet {
public:
    explicit CColladaSceneNodeAnimatorSnapshot(const RefPtr<CAnimationSet>& set);
    ~CColladaSceneNodeAnimatorSnapshot() override;

    // As the animator set, then keeps the cookie and sizes the values to its packed layout.
    void bind(ISceneNode* node, const RefPtr<CColladaAnimationTreeCookie>& cookie) override;
    // Drops the cookie kept by bind.
    void unbind(ISceneNode* node, const RefPtr<CColladaAnimationTreeCookie>& cookie) override;
    // The stored value of every enabled track with a target that the filter in force lets
    // through (a parent narrowing the evaluation reads no more than that).
    void computeIntoBlendSlot(float timeStep, const RefPtr<CColladaAnimationTreeCookie>& cookie, uint8_t* buffer,
                              int32_t slot, int32_t slotCount) override;
    void computeAndApply(float timeStep, const RefPtr<CColladaAnimationTreeCookie>& cookie) override;

    // Reads every bound target's current value (nothing before bind).
    void capture();
    const std::vector<uint8_t>& getValues() const { return Values; }

private:
    // Whether the values were sized for this cookie.
    bool fits(const CColladaAnimationTreeCookie& cookie) const;

    std::vector<uint8_t> Values;
    RefPtr<CColladaAnimationTreeCookie> BoundCookie;
};

} // namespace quarra
