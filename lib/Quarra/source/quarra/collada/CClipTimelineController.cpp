/*
 * Moves a playback time through the range Start to End, forwards or backwards, and wraps it or
 * stops it at the edge. With a clip table the range comes from the current clip, so setClip
 * rewrites Start and End; without one, setRange supplies them. EndReached ties advance to the
 * setters: in play without looping it lets the end callback run once per stop, until setTime or
 * setClip clears it.
 */
#include "quarra/collada/CClipTimelineController.h"

#include "quarra/core/Log.h"

#include <cmath>

namespace quarra {

namespace {

// ASCII case folding only: clip names are the scene file's bytes, not localised text.
bool sameIgnoringCase(const char* a, const char* b) {
    // Equality is tested before the terminator, so a shorter string fails where its zero byte
    // meets a letter, and a zero x means both strings ended together.
    for (;; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
        if (!x) return true;
    }
}

} // namespace

void CClipTimelineController::advance(float step) {
    const float d = step * Speed;
    const float t = Time + d;
    LastStep = std::fabs(d);
    // edge is the bound that play runs into, opposite the one a loop re-enters from. Landing
    // exactly on edge still counts as inside the range.
    float edge, opposite;
    if (d < 0.0f) {
        edge = Start;
        opposite = End;
        if (t >= Start) {
            Time = t;
            return;
        }
    } else {
        edge = End;
        opposite = Start;
        if (t <= End) {
            Time = t;
            return;
        }
    }
    float next;
    if (Loop) {
        // With a range of 10 to 20, Time 19 and d 3 give t 22 and a wrap to 12; Time 11 and d -3
        // give t 8 and a wrap to 18. A zero length goes straight to opposite, because fmod by zero
        // yields NaN.
        const float length = End - Start;
        // The remainder keeps the sign of t - edge: a backward wrap lands below the end.
        next = length == 0.0f ? opposite : opposite + std::fmod(t - edge, length);
    } else {
        if (EndReached) {
            Time = edge;
            return;
        }
        EndReached = true;
        next = edge;
    }
    // Runs before Time is written, so the callback still reads the time from before this step.
    if (EndCallback) EndCallback(this, EndCallbackUserData);
    Time = next;
}

bool CClipTimelineController::leavesRange(float step) const {
    const float d = step * Speed;
    const float t = Time + d;
    return d < 0.0f ? t < Start : t > End;
}

void CClipTimelineController::setTime(float time) {
    Time = time;
    EndReached = false;
}

void CClipTimelineController::setClip(int32_t index) {
    if (ClipTable && !validClip(index)) {
        printLogf(ELL_ERROR, "Animation clip %d outside the clip table (%u clips)", int(index), unsigned(ClipTable->Count));
        return;
    }
    CurrentClip = ClipTable ? index : 0;
    EndReached = false;
    // CurrentClip has to be set by now, since both getters read it.
    Start = getCurrentClipStart();
    End = getCurrentClipEnd();
    Time = Start;
}

int32_t CClipTimelineController::setClipByName(const char* name) {
    const int32_t index = findClip(name);
    if (index >= 0) setClip(index);
    return index;
}

int32_t CClipTimelineController::findClip(const char* name) const {
    // Without a table every name, even null, maps to index 0.
    if (!ClipTable) return 0;
    if (name) {
        for (uint32_t i = 0; i < ClipTable->Count; ++i) {
            const char* clip = (*ClipTable)[i].Name;
            if (clip && sameIgnoringCase(clip, name)) return int32_t(i);
        }
    }
    printLogf(ELL_ERROR, "Unknown animation clip: %s", name ? name : "");
    return -1;
}

int32_t CClipTimelineController::getClipCount() const {
    return ClipTable ? int32_t(ClipTable->Count) : 0;
}

float CClipTimelineController::getClipStart(int32_t index) const {
    return validClip(index) ? float((*ClipTable)[uint32_t(index)].Start) : Start;
}

float CClipTimelineController::getClipEnd(int32_t index) const {
    return validClip(index) ? float((*ClipTable)[uint32_t(index)].End) : End;
}

float CClipTimelineController::getClipLength(int32_t index) const {
    return getClipEnd(index) - getClipStart(index);
}

float CClipTimelineController::getCurrentClipStart() const {
    return getClipStart(CurrentClip);
}

float CClipTimelineController::getCurrentClipEnd() const {
    return getClipEnd(CurrentClip);
}

float CClipTimelineController::getCurrentClipLength() const {
    return getClipLength(CurrentClip);
}

int32_t CClipTimelineController::getCurrentClip() const {
    return CurrentClip;
}

const char* CClipTimelineController::getClipName(int32_t index) const {
    const char* name = validClip(index) ? (*ClipTable)[uint32_t(index)].Name : nullptr;
    return name ? name : "";
}

void CClipTimelineController::setLoop(bool loop) {
    Loop = loop;
}

bool CClipTimelineController::getLoop() const {
    return Loop;
}

void CClipTimelineController::setSpeed(float speed) {
    Speed = speed;
}

float CClipTimelineController::getSpeed() const {
    return Speed;
}

void CClipTimelineController::setRange(float start, float end, bool resetTime) {
    // A clip table owns the range: start and end are then ignored, but resetTime still rewinds to
    // the clip's Start.
    if (!ClipTable) {
        Start = start;
        End = end;
    }
    if (resetTime) setTime(Start);
}

void CClipTimelineController::setClipTable(const SAnimationClipTable* table) {
    // An empty table counts as none. Only the pointer is kept, so the table must stay alive while
    // it is set here.
    ClipTable = table && table->Count != 0 ? table : nullptr;
    if (ClipTable) {
        setClip(0);
    } else {
        Start = 0.0f;
        End = 1.0f;
    }
}

} // namespace quarra
