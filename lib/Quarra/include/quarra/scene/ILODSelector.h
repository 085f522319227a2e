#pragma once
// STAND-IN: the level-of-detail selector as far as the scene database and the level-of-detail
// nodes built from scene files use it: a counted object that knows how many levels it selects
// among. The level-of-detail mesh scene node's selectors replace this file.
#include "quarra/core/IRefCounted.h"

#include <cstdint>

namespace quarra {

class ILODSelector : public IRefCounted {
public:
    // The number of levels (a selector made for n boundaries selects among n + 1 levels).
    virtual uint32_t getLevelCount() const = 0;
};

} // namespace quarra
