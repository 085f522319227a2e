#pragma once
#include "quarra/core/IRefCounted.h"
#include "quarra/video/CVertexStreams.h"
#include "quarra/video/SPrimitiveDescription.h"

#include <cstdint>

namespace quarra {

// The unit of drawable geometry: one set of vertex streams and one description of the
// primitives drawn from them. Builders fill the fields and then share the buffer; readers use
// the fields directly (the draw passes VertexStreams and PrimitiveStream to the driver's
// drawPrimitives, meshes take their boxes from the positions of [FirstVertex, EndVertex)).
class CMeshBuffer : public IRefCounted {
public:
    CMeshBuffer() = default;
    // An owned attached object is destroyed first; then the index buffer and the vertex
    // streams are released, in that order.
    ~CMeshBuffer() override;
    // Runs the attached object's last-release hook, when there is an attached object.
    void onLastRelease() override;

    // Attaches an object (any counted engine object, or null); the buffer destroys it at its
    // end when `owns` is set. A previous owned object is destroyed first.
    void setAttachedObject(IRefCounted* object, bool owns);

    RefPtr<CVertexStreams> VertexStreams;
    SPrimitiveDescription PrimitiveStream;
    // An object riding along with the buffer to the driver's draw; never counted.
    IRefCounted* AttachedObject = nullptr;
    // Whether the buffer destroys AttachedObject; only read while one is attached.
    bool OwnsAttachedObject = true;
    // 1 for buffers whose contents are produced at run time (append and skinning output
    // buffers), 0 for buffers built with their final data.
    uint8_t RuntimeFilled = 0;
};

} // namespace quarra
