#pragma once
// STAND-IN: the source of already processed vertices that the owner of a driver binding
// (skinned and processed meshes of the scene database) may attach to it, as far as the video
// driver uses it: its two look-ups by key. The scene database's providers implement and
// replace this interface.
#include <cstdint>

namespace quarra {

class CVertexStreams;

class IProcessedVertexProvider {
public:
    virtual ~IProcessedVertexProvider() = default;

    // The vertex record holding the processed vertices known under the key, or null.
    virtual CVertexStreams* getProcessedVertices(const void* key) = 0;
    // The vertex that the record's streams start with for the key.
    virtual uint32_t getProcessedFirstVertex(const void* key) = 0;
};

} // namespace quarra
