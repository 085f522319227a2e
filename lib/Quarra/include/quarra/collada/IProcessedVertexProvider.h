#pragma once
// A source of already processed vertices that the owner of a driver binding may attach to it:
// the video driver then points the binding's streams at the provider's record (found by key)
// instead of filling a buffer of its own.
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
