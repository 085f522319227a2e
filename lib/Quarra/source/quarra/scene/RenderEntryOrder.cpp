// The orders of the solid and transparent render lists.
#include "quarra/scene/ISceneNode.h"
#include "quarra/scene/SRenderEntries.h"
#include "quarra/video/MaterialComparison.h"

namespace quarra {

namespace {

// The types a batch may differ in: 13 and 17.
constexpr uint64_t kBatchExcludedTypes = 0x22000;

// Entries with at least one material missing: both missing by node address, else by material
// address (a null material first).
template <class Entry>
bool compareWithoutMaterial(const Entry& a, const Entry& b) {
    if (!a.Material && !b.Material) return a.Node < b.Node;
    return a.Material < b.Material;
}

template <class Entry>
bool compareBatchKeys(const Entry& a, const Entry& b) {
    return a.Node->getRenderBatchKey(a.Data) < b.Node->getRenderBatchKey(b.Data);
}

} // namespace

bool compareSolidEntries(const SSolidEntry& a, const SSolidEntry& b) {
    if (a.Layer != b.Layer) return a.Layer > b.Layer;
    if (!a.Material || !b.Material) return compareWithoutMaterial(a, b);
    if (a.Material != b.Material) {
        // Differing keys decide as the material order does: the lower key first.
        const uint64_t ka = getMaterialDrawKey(a.Material), kb = getMaterialDrawKey(b.Material);
        if (ka != kb) return ka < kb;
    }
    return compareBatchKeys(a, b);
}

bool compareTransparentEntries(const STransparentEntry& a, const STransparentEntry& b) {
    if (a.Layer != b.Layer) return a.Layer > b.Layer;
    if (a.Distance != b.Distance) return a.Distance > b.Distance;
    if (!a.Material || !b.Material) return compareWithoutMaterial(a, b);
    if (!materialPassesEqual(a.Material, a.Material->getTechnique(), b.Material, b.Material->getTechnique(),
                             kBatchExcludedTypes))
        return compareMaterialsForSort(a.Material, b.Material);
    const int32_t ka = a.Node->getRenderBatchKey(a.Data), kb = b.Node->getRenderBatchKey(b.Data);
    if (ka != kb) return ka < kb;
    return a.Data < b.Data;
}

} // namespace quarra
