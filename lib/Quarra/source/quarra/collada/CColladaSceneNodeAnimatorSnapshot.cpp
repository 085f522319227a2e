/*
 * Holds a frozen pose: capture() reads the current values of the bound targets into Values, and
 * the compute methods hand those bytes back whatever time step they are given. bind() has to come
 * first, because it sizes Values from the cookie, and capture() reads through the cookie bound
 * last. Values are read or written only after fits() accepts the cookie, so one with another track
 * count or a larger layout is ignored.
 */
#include "quarra/collada/CColladaSceneNodeAnimatorSnapshot.h"

#include <cstring>

namespace quarra {

CColladaSceneNodeAnimatorSnapshot::CColladaSceneNodeAnimatorSnapshot(const RefPtr<CAnimationSet>& set)
    : CColladaSceneNodeAnimatorSet(set) {}

CColladaSceneNodeAnimatorSnapshot::~CColladaSceneNodeAnimatorSnapshot() = default;

void CColladaSceneNodeAnimatorSnapshot::bind(ISceneNode* node, const RefPtr<CColladaAnimationTreeCookie>& cookie) {
    CColladaSceneNodeAnimatorSet::bind(node, cookie);
    BoundCookie = cookie;
    // A new bind discards the earlier pose: the bytes are zero until capture() runs, and a null
    // cookie leaves none.
    Values.assign(cookie ? cookie->getTotalValueBytes() : 0, 0);
}

void CColladaSceneNodeAnimatorSnapshot::unbind(ISceneNode* node, const RefPtr<CColladaAnimationTreeCookie>& cookie) {
    CColladaSceneNodeAnimatorSet::unbind(node, cookie);
    BoundCookie = nullptr;
}

bool CColladaSceneNodeAnimatorSnapshot::fits(const CColladaAnimationTreeCookie& cookie) const {
    return Set && Set->getTrackCount() == cookie.getTrackCount() && Values.size() >= cookie.getTotalValueBytes();
}

void CColladaSceneNodeAnimatorSnapshot::capture() {
    if (!BoundCookie || !fits(*BoundCookie)) return;
    const CColladaAnimationTreeCookie& c = *BoundCookie;
    // A track without a target is skipped and keeps the bytes it already had.
    for (uint32_t t = 0; t < c.getTrackCount(); ++t)
        if (const void* target = c.getTarget(t))
            c.getHandler(t)->readTargetValue(target, Values.data() + c.getValueOffsets()[t]);
}

void CColladaSceneNodeAnimatorSnapshot::computeIntoBlendSlot(float, const RefPtr<CColladaAnimationTreeCookie>& cookie,
                                                             uint8_t* buffer, int32_t slot, int32_t slotCount) {
    if (!cookie || !buffer || !fits(*cookie)) return;
    const CColladaAnimationTreeCookie& c = *cookie;
    const uint8_t* sizes = c.getValueSizes();
    const uint16_t* offsets = c.getValueOffsets();
    const uint8_t* values = Values.data();
    c.forEachLiveTrack(c.getTrackFilter(), nullptr, [&](uint32_t t) {
        // The slots of one track lie side by side. With slotCount 2, a track at offset 12 with
        // 4-byte values puts slot 1 at 2 * 12 + 1 * 4 = 28.
        copyTrackValue(buffer + size_t(slotCount) * offsets[t] + size_t(slot) * sizes[t], values + offsets[t], sizes[t]);
    });
}

void CColladaSceneNodeAnimatorSnapshot::computeAndApply(float, const RefPtr<CColladaAnimationTreeCookie>& cookie) {
    if (!cookie || !fits(*cookie)) return;
    const CColladaAnimationTreeCookie& c = *cookie;
    const uint16_t* offsets = c.getValueOffsets();
    c.forEachLiveTrack(c.getTrackFilter(), nullptr, [&](uint32_t t) {
        c.getHandler(t)->applyValue(Values.data() + offsets[t], c.getTarget(t), c.getBinding(t));
    });
}

} // namespace quarra
