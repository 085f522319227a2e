#pragma once
#include "quarra/core/Color.h"
#include "quarra/core/Dimension2.h"
#include "quarra/core/IRefCounted.h"
#include "quarra/scene/CMesh.h"

#include <cstdint>

namespace quarra {

class CImage;
class IVideoDriver;
class SVertexStreamMapping;

// Procedural meshes. Each shape is one or two mesh buffers, each an interleaved vertex buffer
// laid out for every attribute of the caller's mask and a 16-bit triangle list, created on the
// driver with the usage given. The builders write positions, texture coordinate 0, normals and
// colour 0 when the mask has them (attribute mask 0x60003 gives 36-byte vertices: position at
// 0, texture coordinate at 12, normal at 20, colour at 32); every other byte of a vertex is 0.
//
// A shape whose vertices would not all be reachable through 16-bit indices (more than 65,536),
// a tile count of 0, a tesselation of 0 and sphere counts that the 32,767 rule brings below 2
// are refused: the mesh is null, nothing is created and one warning is logged.
class GeometryCreator {
public:
    // A buffer of vertexCount interleaved vertices (zeroed) and indexCount 16-bit indices drawn
    // as a triangle list. Null without a driver or memory, or beyond 65,536 vertices.
    static void createMeshBuffer(RefPtr<CMeshBuffer>& out, uint32_t attributeMask, IVideoDriver* driver,
                                 uint32_t vertexCount, uint32_t indexCount, uint8_t usage);
    // Maps the position stream, and texture coordinate 0, normal and colour 0 when the buffer's
    // mask has them, for the access; any mapping may be null, and one that is not made stays
    // empty.
    static void mapGeometryStreams(CMeshBuffer* buffer, SVertexStreamMapping* positions,
                                   SVertexStreamMapping* texCoords, SVertexStreamMapping* normals,
                                   SVertexStreamMapping* colours, uint32_t access);

    // A plane of tileCount tiles of tileSize in x and z around the origin, with sine hills of
    // hillHeight (countHills per axis; components below 0.01 count as 1) and texture
    // coordinates repeating textureRepeatCount times. Its one buffer (usage 4) is paired with
    // the material and attribute map given.
    static void createHillPlaneMesh(RefPtr<CMesh>& out, uint32_t attributeMask, IVideoDriver* driver,
                                    const dimension2df& tileSize, const dimension2du& tileCount, CMaterial* material,
                                    CMaterialVertexAttributeMap* attributeMap, float hillHeight,
                                    const dimension2df& countHills, const dimension2df& textureRepeatCount);
    // Always null: terrains are built by their scene node.
    static void createTerrainMesh(RefPtr<CMesh>& out, CImage* texture, CImage* heightmap,
                                  const dimension2df& stretchSize, float maxHeight, IVideoDriver* driver,
                                  const dimension2du& blockSize, bool debugBorders);
    // A shaft (an open cylinder of cylinderHeight) and a head (a cone up to height) in two
    // buffers.
    static void createArrowMesh(RefPtr<CMesh>& out, uint32_t attributeMask, IVideoDriver* driver,
                                uint32_t tesselationCylinder, uint32_t tesselationCone, float height,
                                float cylinderHeight, float widthCylinder, float widthCone, color colourCylinder,
                                color colourCone, uint8_t usage);
    // A cylinder standing on the origin along +y, its top moved by `oblique` in x.
    static void createCylinderMesh(RefPtr<CMesh>& out, uint32_t attributeMask, IVideoDriver* driver, float radius,
                                   float length, uint32_t tesselation, const color& colour, bool closeTop,
                                   float oblique, uint8_t usage);
    // A cone on the origin with its apex at (oblique, length, 0). It has no texture
    // coordinates of its own (they stay 0).
    static void createConeMesh(RefPtr<CMesh>& out, uint32_t attributeMask, IVideoDriver* driver, float radius,
                               float length, uint32_t tesselation, const color& colourTop, const color& colourBottom,
                               float oblique, uint8_t usage);
    // A latitude and longitude sphere around the origin; counts below 2 count as 2, and
    // products of 32,768 and more are brought below it.
    static void createSphereMesh(RefPtr<CMesh>& out, uint32_t attributeMask, IVideoDriver* driver, float radius,
                                 uint32_t polyCountX, uint32_t polyCountY, uint8_t usage);
    // A cube of edge `size` around the origin, four vertices per face.
    static void createCubeMesh(RefPtr<CMesh>& out, uint32_t attributeMask, IVideoDriver* driver, float size,
                               uint8_t usage);
};

} // namespace quarra
