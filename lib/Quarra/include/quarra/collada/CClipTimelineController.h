#pragma once
// The standard timeline controller: plays a range of an animation, either a clip of a scene
// file's clip table or a range set directly, with looping, a speed factor (negative plays
// backwards, 0 pauses) and an end callback called when an advance crosses a range edge.
// Times are milliseconds.
#include "quarra/collada/SColladaRoot.h"
#include "quarra/gui/ITimelineController.h"

#include <cstdint>

namespace quarra {

// The clip table of a loaded scene file: each clip a name and a range in whole milliseconds.
// It belongs to the file; whoever holds the controller keeps the file loaded.
using SAnimationClipTable = SResArray<SColladaRange>;

class CClipTimelineController : public IClipTimelineController {
public:
    CClipTimelineController() = default;
    ~CClipTimelineController() override = default;

    // Moves the time by step x speed. Crossing the edge the step heads for wraps the time to
    // the opposite edge when looping (a zero-length range lands on the opposite edge itself)
    // and calls the end callback at every wrap; without looping the first crossing stops at
    // the edge and calls the callback, later ones stop there silently until setTime or
    // setClip. The time is stored after the callback, so a time the callback sets is
    // overwritten while a speed or loop flag it sets stays.
    void advance(float step) override;
    // Whether step x speed would carry the time past the edge it heads for; looping or not.
    bool leavesRange(float step) const override;

    // Also re-arms the end callback of a controller that does not loop.
    void setTime(float time) override;
    // Selects a clip of the table: range from the clip, time at its start. Without a table
    // the clip stays 0 and the range as it is. An index outside the table changes nothing
    // and is logged.
    void setClip(int32_t index) override;
    int32_t setClipByName(const char* name) override;
    // The first clip whose name matches ignoring ASCII case; -1 (logged) when none does, 0
    // without a table.
    int32_t findClip(const char* name) const override;
    int32_t getClipCount() const override;
    // A clip's range; the current range without a table or for an index outside it.
    float getClipStart(int32_t index) const override;
    float getClipEnd(int32_t index) const override;
    float getClipLength(int32_t index) const override;
    float getCurrentClipStart() const override;
    float getCurrentClipEnd() const override;
    float getCurrentClipLength() const override;
    int32_t getCurrentClip() const override;
    // "" without a table or for an index outside it.
    const char* getClipName(int32_t index) const override;
    void setLoop(bool loop) override;
    bool getLoop() const override;
    void setSpeed(float speed) override;
    float getSpeed() const override;

    // The range (start, end) when there is no clip table (a table keeps its clip's range);
    // then, with resetTime, the time goes to the range start.
    virtual void setRange(float start, float end, bool resetTime);

    // Installs a clip table (not owned) and selects its first clip. Null, or a table without
    // clips, means no table: the range becomes (0, 1) and the clip and time stay.
    void setClipTable(const SAnimationClipTable* table);
    const SAnimationClipTable* getClipTable() const { return ClipTable; }
    // Set when an advance without looping reached an edge.
    bool isEndReached() const { return EndReached; }
    // The size of the last step advance took (step x speed, without its sign).
    float getLastStep() const { return LastStep; }

protected:
    bool validClip(int32_t index) const { return ClipTable && index >= 0 && uint32_t(index) < ClipTable->Count; }

    bool Loop = true;
    float LastStep = 0.0f;
    float Speed = 1.0f;
    const SAnimationClipTable* ClipTable = nullptr;
    int32_t CurrentClip = 0;
    bool EndReached = false;
};

} // namespace quarra
