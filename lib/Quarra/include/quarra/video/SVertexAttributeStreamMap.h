#pragma once
#include <atomic>
#include <cstdint>

namespace quarra {

class CVertexStreams;

// For each of the 32 vertex attributes, the index of the stream of a CVertexStreams record
// that feeds it, or -1. Counted (RefPtr<SVertexAttributeStreamMap>); made with new and freed by
// the last drop.
struct SVertexAttributeStreamMap {
    // No attribute is fed.
    SVertexAttributeStreamMap();
    // Each stream feeds its own attribute.
    explicit SVertexAttributeStreamMap(const CVertexStreams& streams);
    // pairCount (destination attribute, source attribute) byte pairs: the destination is fed by
    // the stream of the source attribute. With sorted, each search starts at the stream found
    // for the pair before. Destinations of 32 and above are ignored.
    SVertexAttributeStreamMap(const CVertexStreams& streams, uint32_t pairCount, const uint8_t* pairs, bool sorted);

    void grab() const { UseCount.fetch_add(1); }
    bool drop() const {
        if (UseCount.fetch_sub(1) != 1) return false;
        delete this;
        return true;
    }

    mutable std::atomic<int32_t> UseCount{0};
    int8_t StreamIndex[32];
};

} // namespace quarra
