#pragma once
// The controller an animator set makes when it is given none: advance takes an absolute
// time, not a step, and folds it into the range's length (the range start is not added). It
// never calls the end callback and ignores looping and speed.
#include "quarra/collada/CClipTimelineController.h"

namespace quarra {

class CWrapTimelineController : public CClipTimelineController {
public:
    CWrapTimelineController() = default;
    ~CWrapTimelineController() override = default;

    // setTime(time mod (end - start)), the remainder taken in double precision; 0 when the
    // range is empty or reversed.
    void advance(float time) override;
};

} // namespace quarra
