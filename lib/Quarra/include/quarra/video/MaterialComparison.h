#pragma once
// How draws are ordered and batched by material: the 64-bit draw key, the sort order of render
// lists and the pass comparison that decides whether two draws can share one batch.
#include "quarra/video/CMaterial.h"

#include <cstdint>

namespace quarra {

// Brings a technique's key up to date when its first pass changed: the render-state hash in
// the low half, the first pass's shader id (0xFFFF without a shader) in the high half.
void refreshTechniqueKey(CMaterialRenderer* renderer, uint8_t technique);

// The draw key of a technique key and a value key: high word = shader id << 16 | value key high
// half, low word = state hash << 16 | value key low half.
constexpr uint64_t composeDrawKey(uint32_t techniqueKey, uint32_t valueKey) {
    const uint32_t high = (techniqueKey & 0xFFFF0000u) | valueKey >> 16;
    const uint32_t low = (techniqueKey & 0xFFFFu) << 16 | (valueKey & 0xFFFFu);
    return uint64_t(high) << 32 | low;
}

// The draw key of the material's current technique, its keys refreshed first when stale.
// Inline: render lists ask it for both sides of every comparison.
inline uint64_t getMaterialDrawKey(CMaterial* material) {
    return material->getDrawKey();
}

// compareMaterialsForSort for two materials whose draw keys are equal.
bool compareMaterialsWithEqualKeys(CMaterial* a, CMaterial* b);

// True when a is drawn before b: lower draw key first; equal keys put fewer passes first, then
// CMaterial::isLess decides.
inline bool compareMaterialsForSort(CMaterial* a, CMaterial* b) {
    if (a == b) return false;
    const uint64_t ka = getMaterialDrawKey(a), kb = getMaterialDrawKey(b);
    if (ka != kb) return ka < kb;
    return compareMaterialsWithEqualKeys(a, b);
}

// Whether a draw with `b`'s technique can join a batch drawn with `a`'s: both techniques
// exist, equal technique keys, equal value keys (both refreshed when stale, with the excluded
// types), the same pass count, and pass by pass the same shader, an equal render state and
// equal bound values apart from the excluded types.
bool materialPassesEqual(CMaterial* a, uint8_t techniqueA, CMaterial* b, uint8_t techniqueB, uint64_t excludedTypes);

} // namespace quarra
