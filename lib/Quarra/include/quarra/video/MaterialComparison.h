#pragma once
// How draws are ordered and batched by material: the 64-bit draw key, the sort order of render
// lists and the pass comparison that decides whether two draws can share one batch.
#include <cstdint>

namespace quarra {

class CMaterial;
class CMaterialRenderer;

// Brings a technique's key up to date when its first pass changed: the render-state hash in
// the low half, the first pass's shader id (0xFFFF without a shader) in the high half.
void refreshTechniqueKey(CMaterialRenderer* renderer, uint8_t technique);

// The draw key of the material's current technique, refreshing the technique key and the
// value key (types 13 and 17 excluded) first when they are stale:
// high word = shader id << 16 | value key high half, low word = state hash << 16 | value key
// low half.
uint64_t getMaterialDrawKey(CMaterial* material);

// True when a is drawn before b: lower draw key first; equal keys put fewer passes first, then
// CMaterial::isLess decides.
bool compareMaterialsForSort(CMaterial* a, CMaterial* b);

// Whether a draw with `b`'s technique can join a batch drawn with `a`'s: equal technique keys,
// equal value keys (both refreshed when stale, with the excluded types), the same pass count,
// and pass by pass the same shader, an equal render state and equal bound values apart from
// the excluded types.
bool materialPassesEqual(CMaterial* a, uint8_t techniqueA, CMaterial* b, uint8_t techniqueB, uint64_t excludedTypes);

} // namespace quarra
