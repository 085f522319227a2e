/*
 * Turns a list of vertices into a scene node and lets a test read them back. MeshNode calls
 * MakeBuffer to copy the vertices into one driver buffer that three streams share, then puts the
 * mesh under a UidMeshNode. Vertices and ColorOf go the other way, from a mesh buffer to its
 * vertices and their colours.
 */
#pragma once
// Meshes for the sky box tests: interleaved position, uv and colour vertices in a vertex
// buffer of the null driver, under mesh nodes with the source ids the sky box looks for.
#include "quarra/core/Color.h"
#include "quarra/scene/CMesh.h"
#include "quarra/scene/CMeshBuffer.h"
#include "quarra/scene/CMeshSceneNode.h"
#include "quarra/video/CVertexStreams.h"
#include "quarra/video/EVertexAttribute.h"
#include "quarra/video/IBuffer.h"
#include "quarra/video/IVideoDriver.h"

#include <cstring>
#include <string>
#include <vector>

namespace skytest {

using quarra::color;
using quarra::RefPtr;

class UidMeshNode : public quarra::CMeshSceneNode {
public:
    UidMeshNode(quarra::IMesh* mesh, const char* uid)
        : CMeshSceneNode(mesh, -1, {0, 0, 0}, quarra::quaternion(), {1, 1, 1}), uid_(uid) {}
    const char* getUID() const override { return uid_.c_str(); }

private:
    // Holds its own copy of the text, so the pointer from getUID does not depend on the caller's
    // string.
    std::string uid_;
};

// Interleaved position (3 floats), uv (2 floats) and colour (4 bytes) per vertex.
struct Vertex {
    float x, y, z, u, v;
    // Starts at byte 20, after five floats, which makes a vertex 24 bytes; the offsets in
    // MakeBuffer repeat this layout by hand and must change with it.
    uint8_t rgba[4];
};

inline RefPtr<quarra::CMeshBuffer> MakeBuffer(quarra::IVideoDriver* driver, const std::vector<Vertex>& vertices) {
    const uint32_t size = uint32_t(vertices.size() * sizeof(Vertex));
    auto* bytes = new uint8_t[size];
    std::memcpy(bytes, vertices.data(), size);
    RefPtr<quarra::IBuffer> data = driver->createBuffer(quarra::EBT_VERTEX, quarra::EBU_DYNAMIC, size, bytes, true);
    // Each attribute in the loop below needs its bit here, as the result of findStream is used
    // without a null check.
    const uint32_t mask = 1u << quarra::EVA_POSITION | 1u << quarra::EVA_TEXCOORD0 | 1u << quarra::EVA_COLOR0;
    RefPtr<quarra::CVertexStreams> streams = quarra::CVertexStreams::allocate(uint32_t(vertices.size()), mask, 1, nullptr, nullptr);
    struct Layout {
        uint32_t attribute, offset, type, components;
    };
    for (const Layout& l : {Layout{quarra::EVA_POSITION, 0, quarra::EVVT_FLOAT, 3}, Layout{quarra::EVA_TEXCOORD0, 12, quarra::EVVT_FLOAT, 2},
                            Layout{quarra::EVA_COLOR0, 20, quarra::EVVT_UNSIGNED_BYTE, 4}}) {
        quarra::SVertexStream* s = streams->findStream(l.attribute);
        s->Buffer = data;
        s->Offset = l.offset;
        s->ValueType = uint16_t(l.type);
        s->ComponentCount = uint16_t(l.components);
        // Streams step by whole vertices: the uv of vertex 2 lies at 12 + 2 * 24 = 60.
        s->Stride = sizeof(Vertex);
    }
    RefPtr<quarra::CMeshBuffer> buffer(new quarra::CMeshBuffer());
    buffer->VertexStreams = streams;
    return buffer;
}

inline const Vertex* Vertices(const quarra::CMeshBuffer& buffer) {
    // The cast works because position is at offset 0 and the buffer holds whole Vertex records.
    return static_cast<const Vertex*>(buffer.VertexStreams->findStream(quarra::EVA_POSITION)->Buffer->Data);
}

inline color ColorOf(const Vertex& v) {
    return color(v.rgba[0], v.rgba[1], v.rgba[2], v.rgba[3]);
}

inline RefPtr<quarra::ISceneNode> MeshNode(quarra::IVideoDriver* driver, const char* uid, const std::vector<Vertex>& vertices) {
    RefPtr<quarra::CMesh> mesh(new quarra::CMesh());
    mesh->addMeshBuffer(MakeBuffer(driver, vertices).get(), nullptr, nullptr);
    return RefPtr<quarra::ISceneNode>(new UidMeshNode(mesh.get(), uid));
}

} // namespace skytest
