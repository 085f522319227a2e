#pragma once
#include "quarra/core/IRefCounted.h"
#include "quarra/video/CVertexStreams.h"
#include "quarra/video/IBuffer.h"

#include <cstdint>
#include <cstring>

namespace quarra {

// One level of mapping of a whole buffer, ended by unmap or by the destructor. The buffer is
// held while it is mapped.
class SBufferMapping {
public:
    SBufferMapping() = default;
    SBufferMapping(IBuffer* buffer, uint32_t access) { map(buffer, access); }
    ~SBufferMapping() { unmap(); }
    SBufferMapping(const SBufferMapping&) = delete;
    SBufferMapping& operator=(const SBufferMapping&) = delete;

    // Ends the mapping held, then maps the buffer from its first byte to its end for the
    // access. Nothing is mapped without a buffer or when the buffer has nothing to map.
    void map(IBuffer* buffer, uint32_t access);
    void unmap();

    uint8_t* data() const { return Data; }
    uint32_t size() const { return Buffer ? Buffer->Size : 0; }
    explicit operator bool() const { return Data != nullptr; }

private:
    RefPtr<IBuffer> Buffer;
    uint8_t* Data = nullptr;
};

// A window on one vertex attribute's stream while its buffer is mapped: the element of vertex i
// lies at element(i) = client data + the stream's offset + i * the stream's stride. The typed
// accessors serve the three element forms the builders write (three floats, two floats and
// four-byte colours) and work on any alignment.
class SVertexStreamMapping {
public:
    SVertexStreamMapping() = default;
    ~SVertexStreamMapping() { unmap(); }
    SVertexStreamMapping(const SVertexStreamMapping&) = delete;
    SVertexStreamMapping& operator=(const SVertexStreamMapping&) = delete;

    // Ends the mapping held, then maps the stream's buffer whole for the access. A stream
    // without buffer, or one whose buffer cannot be mapped, leaves the mapping empty.
    void map(const SVertexStream& stream, uint32_t access);
    void unmap();

    explicit operator bool() const { return Base != nullptr; }
    uint8_t* element(uint32_t i) const { return Base + size_t(i) * Stride; }
    uint32_t getStride() const { return Stride; }
    // The number of whole elements from vertex 0 that lie inside the buffer.
    uint32_t getCount() const { return Count; }

    template <class T>
    T get(uint32_t i) const {
        T v;
        std::memcpy(&v, element(i), sizeof v);
        return v;
    }
    template <class T>
    void set(uint32_t i, const T& v) const {
        std::memcpy(element(i), &v, sizeof v);
    }

private:
    SBufferMapping Mapping;
    uint8_t* Base = nullptr;
    uint32_t Stride = 0;
    uint32_t Count = 0;
};

} // namespace quarra
