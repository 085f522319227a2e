#pragma once
// A shape tessellated at one curve tolerance: per layer, triangles per fill style and line
// strips per line style, built once and cached by the shape for the display scales it suits.
// Curves are flattened, the outlines of each fill style merged into contours and handed to the
// GLU tessellator with the odd winding rule.
#include "swfplayer/base/SwfArray.h"
#include "swfplayer/base/SwfGeometry.h"
#include "swfplayer/base/SwfMemory.h"

#include <cstdint>

namespace swfplayer {

class FillStyle;
class LineStyle;
class ShapeDefinition;
struct TessContext;

// The triangles of one fill style in one layer. Indices are 16 bits wide: triangles that would
// take a piece past 65,536 vertices go to the next piece of the chain.
struct FillMesh : SwfAllocated {
    static constexpr int32_t kMaxVertices = 65536;

    FillMesh() = default;
    ~FillMesh();
    FillMesh(const FillMesh&) = delete;
    FillMesh& operator=(const FillMesh&) = delete;

    SwfArray<float> vertices;   // x, y pairs, twips
    SwfArray<uint16_t> indices;  // three a triangle
    FillMesh* next = nullptr;    // owned
    // Appends the triangles of list (three indices into points each); only the vertices they
    // use are kept.
    void addTriangles(const float* points, int32_t floatCount, const uint32_t* list, int32_t indexCount);
};

struct LineStrip : SwfAllocated {
    int32_t lineStyle = 0;   // 0-based
    SwfArray<float> points;
};

struct MeshLayer {
    SwfArray<FillMesh*> fillMeshes;   // by 0-based fill style; null where the style has none
    SwfArray<LineStrip*> lineStrips;
};

class MeshSet : public SwfAllocated {
public:
    MeshSet(const ShapeDefinition& shape, float tolerance);
    ~MeshSet();
    MeshSet(const MeshSet&) = delete;
    MeshSet& operator=(const MeshSet&) = delete;

    void display(const SwfMatrix& matrix, const SwfCxform& cxform, const SwfArray<FillStyle>& fills,
                 const SwfArray<LineStyle>& lines, float ratio) const;

    float getTolerance() const { return tolerance_; }
    const SwfArray<MeshLayer>& layers() const { return layers_; }

    void addLayer();
    // The last layer's mesh of a fill style, made on first use.
    FillMesh* getMesh(int32_t fillStyle);
    void addLineStrip(int32_t lineStyle, const float* points, int32_t pointCount);

private:
    float tolerance_;
    SwfArray<MeshLayer> layers_;
};

// The render handler's triangle intersection: a context made once, and the region two
// triangles (three x, y pairs each) both cover, as one triangle strip of x, y pairs.
TessContext* createIntersectionContext();
void destroyIntersectionContext(TessContext* context);
void intersectTriangles(TessContext* context, const float first[6], const float second[6], SwfArray<float>* out);

} // namespace swfplayer
