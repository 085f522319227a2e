#pragma once
#include "quarra/core/Geometry.h"
#include "quarra/core/IRefCounted.h"
#include "quarra/core/Vector.h"

namespace quarra {

// The pointer as the engine sees it: a position in pixels or relative to the view size.
class IPointerControl : public IRefCounted {
public:
    virtual void setFlag(bool value) = 0;
    virtual bool getFlag() const = 0;
    virtual void setPosition(const vector2d& position) = 0;
    // A position relative to the view size (0..1 on each side).
    virtual void setPosition(float x, float y) = 0;
    virtual void setPosition(const vector2di& position) = 0;
    virtual void setPosition(int32_t x, int32_t y) = 0;
    // In pixels.
    virtual vector2di getPosition() const = 0;
    // Relative to the view size.
    virtual vector2d getRelativePosition() const = 0;
    virtual void setReferenceRect(const rect* area) = 0;
};

} // namespace quarra
