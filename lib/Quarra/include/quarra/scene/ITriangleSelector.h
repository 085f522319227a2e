#pragma once
// Collision geometry a scene node may carry: a source of world-space triangles for the
// collision queries. The engine has no implementation; games bring their own.
#include "quarra/core/Geometry.h"
#include "quarra/core/IRefCounted.h"

#include <cstdint>

namespace quarra {

class matrix4;

class ITriangleSelector : public virtual IRefCounted {
public:
    ~ITriangleSelector() override = default;

    // The most triangles the selector can hand out.
    virtual int32_t getTriangleCount() const = 0;
    // Writes at most `capacity` triangles that may touch `box` into `out`, each transformed by
    // `transform` when one is given, and their number into `outCount`.
    virtual void getTrianglesInBox(triangle3d* out, int32_t capacity, int32_t& outCount, const box3d& box,
                                   const matrix4* transform) const = 0;
};

} // namespace quarra
