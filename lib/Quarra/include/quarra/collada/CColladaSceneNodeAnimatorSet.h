#pragma once
// The leaf of every animator tree: plays one animation (one library) of an animation set on its
// own timeline controller, reading the keys of the library's streamed blocks. It evaluates the
// cookie's enabled tracks either straight into their targets or into one slot of a blender's
// blend buffer.
//
// Blend buffer layout (shared by every blending step): a buffer for N slots holds, for track t,
// the N values of t one after the other from byte N x offset(t); slot s lies at
// N x offset(t) + s x size(t). A nested blender uses the bytes after its parent's N slots.
//
// Nothing here allocates per frame: key hints are kept per track, so successive frames start
// their key search at the last key, and a library whose animations share their key times is
// searched once for all tracks.
#include "quarra/collada/IColladaSceneNodeAnimator.h"

#include <cstdint>
#include <vector>

namespace quarra {

class CColladaDatabase;
struct SStreamedAnimationBlock;

class CColladaSceneNodeAnimatorSet : public IColladaSceneNodeAnimator {
public:
    // Plays animation 0 of the set on a new clip controller.
    explicit CColladaSceneNodeAnimatorSet(const RefPtr<CAnimationSet>& set);
    // A set of the database's file alone, compiled.
    explicit CColladaSceneNodeAnimatorSet(const CColladaDatabase& database);
    // Releases the held block, then the set.
    ~CColladaSceneNodeAnimatorSet() override;

    // Installs the controller (a new wrap controller for null) and selects the current
    // animation again on it.
    void setController(IClipTimelineController* controller) override;
    const RefPtr<CAnimationSet>& getAnimationSet() const override { return Set; }
    void bind(ISceneNode* node, const RefPtr<CColladaAnimationTreeCookie>& cookie) override;
    void unbind(ISceneNode* node, const RefPtr<CColladaAnimationTreeCookie>& cookie) override;
    // Rebuilds the cookie's lists when needed, then computeAndApply.
    void apply(float timeStep, const RefPtr<CColladaAnimationTreeCookie>& cookie) override;
    // Without tracks and events nothing happens (not even the time advances); otherwise the time
    // advances by the step and the tracks are evaluated at the new time.
    void computeIntoBlendSlot(float timeStep, const RefPtr<CColladaAnimationTreeCookie>& cookie, uint8_t* buffer,
                              int32_t slot, int32_t slotCount) override;
    void computeAndApply(float timeStep, const RefPtr<CColladaAnimationTreeCookie>& cookie) override;
    int32_t getTrackCount() const override;
    const char* getTrackTargetName(int32_t index) const override;
    int32_t getTrackChannelType(int32_t index) const override;
    // The track's value of the current animation at the time; nothing for a track the library
    // does not give, or whose keys cannot be had.
    void getTrackValue(int32_t index, float time, void* out) override;

    // Selects the library played: its clip table (or its range) on the controller, the
    // duration, and an events dispatcher when the library has events. An index past the
    // libraries is refused with a log line.
    virtual void setAnimation(int32_t index);
    int32_t getAnimationCount() const;
    int32_t getCurrentAnimation() const { return CurrentAnimation; }
    // Evaluates the tracks at an animation time into a blend slot, the controller untouched.
    void computeIntoBlendSlotAt(float previousTime, float time, const RefPtr<CColladaAnimationTreeCookie>& cookie,
                                uint8_t* buffer, int32_t slot, int32_t slotCount);

    const std::vector<int32_t>& getKeyHints() const { return KeyHints; }
    const SStreamedAnimationBlock* getHeldBlock() const { return Block; }

protected:
    // Whether the set has tracks or the animator events (else evaluation does nothing).
    bool hasWork() const;

    RefPtr<CAnimationSet> Set;
    std::vector<int32_t> KeyHints;
    int32_t SourceBase = 0;
    int32_t CurrentAnimation = 0;
    SStreamedAnimationBlock* Block = nullptr;

private:
    void init();
    // The held block for the key of time T in the current clip, null when none can be had.
    const SStreamedAnimationBlock* blockFor(float time);
    // Evaluates the cookie's enabled tracks that have a target and pass its filter at `time`,
    // into slot `slot` of `slotCount` of the buffer, or (Apply) into their targets.
    template <bool Apply>
    void evaluateTracks(float time, CColladaAnimationTreeCookie& cookie, uint8_t* buffer, int32_t slot,
                        int32_t slotCount);
};

} // namespace quarra
