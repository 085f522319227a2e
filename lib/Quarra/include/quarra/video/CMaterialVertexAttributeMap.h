#pragma once
// STAND-IN: the per-pass attribute-to-stream tables of a material renderer, as far as the video
// driver keeps one for its force-commit draw: one stream map per pass. The materials' own
// attribute map (tables per technique and pass, built from a renderer) replaces this file.
#include "quarra/core/IRefCounted.h"
#include "quarra/video/SVertexAttributeStreamMap.h"

#include <cstdint>

namespace quarra {

class CMaterialVertexAttributeMap {
public:
    static constexpr uint32_t kPassCount = 8;

    // The table of a pass (32 signed stream indices, -1 where an attribute is absent), or null.
    const int8_t* getPassTable(uint32_t pass) const {
        return pass < kPassCount && Passes[pass] ? Passes[pass]->StreamIndex : nullptr;
    }

    RefPtr<SVertexAttributeStreamMap> Passes[kPassCount];
};

} // namespace quarra
