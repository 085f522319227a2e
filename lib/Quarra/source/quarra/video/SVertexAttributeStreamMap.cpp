/*
 * Builds a table from vertex attribute number to stream position, either directly from the streams
 * or through destination and source pairs. Entries without a stream stay -1.
 */
#include "quarra/video/SVertexAttributeStreamMap.h"

#include "quarra/video/CVertexStreams.h"

#include <cstring>

namespace quarra {

SVertexAttributeStreamMap::SVertexAttributeStreamMap() {
    // Filling every byte with 0xFF makes each signed entry read as -1.
    std::memset(StreamIndex, -1, sizeof StreamIndex);
}

SVertexAttributeStreamMap::SVertexAttributeStreamMap(const CVertexStreams& streams) {
    std::memset(StreamIndex, -1, sizeof StreamIndex);
    const SVertexStream* first = streams.getStreams();
    // If two streams carry the same attribute, the later one wins.
    for (const SVertexStream* s = first; s != streams.getStreamsEnd(); ++s)
        if (s->Attribute < 32) StreamIndex[s->Attribute] = int8_t(s - first);
}

SVertexAttributeStreamMap::SVertexAttributeStreamMap(const CVertexStreams& streams, uint32_t pairCount,
                                                     const uint8_t* pairs, bool sorted) {
    std::memset(StreamIndex, -1, sizeof StreamIndex);
    const SVertexStream* first = streams.getStreams();
    const SVertexStream* end = streams.getStreamsEnd();
    const SVertexStream* from = first;
    for (uint32_t i = 0; i < pairCount; ++i) {
        const uint8_t destination = pairs[2 * i], source = pairs[2 * i + 1];
        // With sorted set, the pairs' sources must follow stream order, as the search never goes
        // back. It restarts at the last hit itself, so repeated sources still match.
        const SVertexStream* s = CVertexStreams::findStream(source, sorted ? from : first, end);
        // A pair that finds nothing keeps the start, so that one absent attribute does not hide
        // the ones after it.
        if (s == end) continue;
        from = s;
        if (destination < 32) StreamIndex[destination] = int8_t(s - first);
    }
}

} // namespace quarra
