/*
 * Wraps time to its remainder over End - Start, or 0 without positive length.
 */
#include "quarra/collada/CWrapTimelineController.h"

#include <cmath>

namespace quarra {

void CWrapTimelineController::advance(float time) {
    const float length = End - Start;
    setTime(length > 0.0f ? float(std::fmod(double(time), double(length))) : 0.0f);
}

} // namespace quarra
