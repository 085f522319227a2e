#pragma once
#include "quarra/core/IRefCounted.h"
#include "quarra/video/CVertexStreams.h"
#include "quarra/video/SPrimitiveDescription.h"

#include <cstdint>

namespace quarra {

class IVideoDriver;
struct SBatchRecord;
struct SBufferOptions;
struct SColladaMeshData;

// The unit of drawable geometry: one set of vertex streams and one description of the
// primitives drawn from them. Builders fill the fields and then share the buffer; readers use
// the fields directly (the draw passes VertexStreams and PrimitiveStream to the driver's
// drawPrimitives, meshes take their boxes from the positions of [FirstVertex, EndVertex)).
class CMeshBuffer : public IRefCounted {
public:
    CMeshBuffer() = default;
    // A buffer over primitive group `group` of scene-file mesh data: vertex 0 of the buffer is
    // the group's first vertex, the indices are the group's (16-bit, or 32-bit when its vertex
    // range spans 65,536 vertices or more). The mesh's shared vertex buffer and the group's
    // index buffer are made on first need with the options' usage (an existing one of another
    // usage is switched to it) and committed when the options ask; one process-wide lock makes
    // each of them once whichever threads build at the same time. Null, with an error naming
    // the mesh, for a group whose primitive code, array indices, vertex range, indices or data
    // sizes are unusable.
    static RefPtr<CMeshBuffer> create(IVideoDriver* driver, SColladaMeshData& mesh, uint32_t group,
                                      const SBufferOptions& vertexOptions, const SBufferOptions& indexOptions);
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
    // The buffer's record in a batcher of many buffers (not owned), or null.
    SBatchRecord* BatchRecord = nullptr;
};

} // namespace quarra
