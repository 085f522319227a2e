/*
 * Chooses a level of detail from a box's projected area or from a distance, where a lower level is
 * finer and a result equal to the number of boundaries lies past the last one. The current level
 * is an input to both choices, so a value hovering near a boundary can be treated differently
 * depending on where it came from. Vector constructors that reject their input leave the selector
 * empty, and an empty selector answers level 0. Writing puts the raw float arrays before the name.
 */
#include "quarra/collada/CLODSelectors.h"

#include "quarra/core/Matrix4.h"
#include "quarra/io/IWriteFile.h"
#include "quarra/scene/ICameraSceneNode.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace quarra {

namespace {

// The silhouette of a box seen from outside, by the eye's position code (1 left of min x, 2
// right of max x, 4 below min y, 8 above max y, 16 above max z, 32 below min z): up to six
// corners in order; codes without an entry (the eye inside the box) have none.
struct SSilhouette {
    uint8_t Count;
    uint8_t Corners[6];
};

// One set bit means one visible face and four corners; two or three bits give six. Code 21 (left,
// below, above max z) lists 0, 1, 5, 6, 7, 3: corner 4 is nearest to the eye and corner 2
// farthest, so both fall inside the outline and are left out.
constexpr SSilhouette makeSilhouettes(int code) {
    switch (code) {
    case 1: return {4, {0, 4, 7, 3}};
    case 2: return {4, {1, 2, 6, 5}};
    case 4: return {4, {0, 1, 5, 4}};
    case 5: return {6, {0, 1, 5, 4, 7, 3}};
    case 6: return {6, {0, 1, 2, 6, 5, 4}};
    case 8: return {4, {2, 3, 7, 6}};
    case 9: return {6, {0, 4, 7, 6, 2, 3}};
    case 10: return {6, {1, 2, 3, 7, 6, 5}};
    case 16: return {4, {4, 5, 6, 7}};
    case 17: return {6, {0, 4, 5, 6, 7, 3}};
    case 18: return {6, {1, 2, 6, 7, 4, 5}};
    case 20: return {6, {0, 1, 5, 6, 7, 4}};
    case 21: return {6, {0, 1, 5, 6, 7, 3}};
    case 22: return {6, {0, 1, 2, 6, 7, 4}};
    case 24: return {6, {2, 3, 7, 4, 5, 6}};
    case 25: return {6, {0, 4, 5, 6, 2, 3}};
    case 26: return {6, {1, 2, 3, 7, 4, 5}};
    case 32: return {4, {0, 3, 2, 1}};
    case 33: return {6, {0, 4, 7, 3, 2, 1}};
    case 34: return {6, {0, 3, 2, 6, 5, 1}};
    case 36: return {6, {0, 3, 2, 1, 5, 4}};
    case 37: return {6, {1, 5, 4, 7, 3, 2}};
    case 38: return {6, {0, 3, 2, 6, 5, 4}};
    case 40: return {6, {0, 3, 7, 6, 2, 1}};
    case 41: return {6, {0, 4, 7, 6, 2, 1}};
    case 42: return {6, {0, 3, 7, 6, 5, 1}};
    default: return {0, {0, 0, 0, 0, 0, 0}};
    }
}

struct SSilhouetteTable {
    SSilhouette Entries[64];
    // Six position bits give 64 codes. Contradictory ones, such as 3 (left and right at once), get
    // an empty entry, so any code can index the table.
    constexpr SSilhouetteTable() : Entries() {
        for (int i = 0; i < 64; ++i) Entries[i] = makeSilhouettes(i);
    }
};

constexpr SSilhouetteTable kSilhouettes;

bool writeFloats(IWriteFile* file, const std::vector<float>& values) {
    const uint32_t bytes = uint32_t(values.size() * sizeof(float));
    // An empty array counts as written without touching the file. No element count is stored, so
    // the data alone does not tell a reader how many floats to expect.
    return bytes == 0 || file->write(values.data(), bytes) == int32_t(bytes);
}

} // namespace

bool ILODSelector::write(IWriteFile* file) const {
    return writeName(file);
}

bool ILODSelector::writeName(IWriteFile* file) const {
    if (!file) return false;
    // The length includes the terminating zero: a name of 3 characters writes the number 4, then 4
    // bytes.
    const uint32_t length = uint32_t(Name.size()) + 1;
    if (file->write(&length, 4) != 4) return false;
    return file->write(Name.c_str(), length) == int32_t(length);
}

// --- projected size ----------------------------------------------------------------------------

CProjectedSizeLODSelector::CProjectedSizeLODSelector(const float* thresholds, const float* hysteresis, uint32_t count)
    : Thresholds(thresholds, thresholds + count), Hysteresis(hysteresis, hysteresis + count) {}

CProjectedSizeLODSelector::CProjectedSizeLODSelector(const std::vector<float>& thresholds,
                                                     const std::vector<float>& hysteresis) {
    // On a size mismatch both arrays stay empty, which keeps the rule that every threshold has its
    // hysteresis at the same index. The negated comparison below also rejects NaN.
    if (thresholds.size() != hysteresis.size()) return;
    for (float t : thresholds)
        if (!(t < 4294967296.0f)) return;
    Thresholds = thresholds;
    Hysteresis = hysteresis;
}

// Projects the outline corners to the screen and measures the polygon they form. The result is in
// normalised device units, where the full view spans 2 by 2 and so covers an area of 4.
float CProjectedSizeLODSelector::projectedArea(const box3d& box, const vector3d& eye, const matrix4& clip) {
    const vector3d& lo = box.MinEdge;
    const vector3d& hi = box.MaxEdge;
    const uint32_t code = (eye.X < lo.X ? 1u : 0u) | (eye.X > hi.X ? 2u : 0u) | (eye.Y < lo.Y ? 4u : 0u) |
                          (eye.Y > hi.Y ? 8u : 0u) | (eye.Z > hi.Z ? 16u : 0u) | (eye.Z < lo.Z ? 32u : 0u);
    const SSilhouette& s = kSilhouettes.Entries[code];
    // Without an outline there is nothing to measure, and -1 is returned in place of an area.
    if (s.Count == 0) return -1.0f;
    const float* m = clip.pointer();
    const float xs[2] = {lo.X, hi.X}, ys[2] = {lo.Y, hi.Y}, zs[2] = {lo.Z, hi.Z};
    float x[6], y[6];
    for (uint32_t i = 0; i < s.Count; ++i) {
        const uint8_t k = s.Corners[i];
        // Corners 0-3 lie at min z, 4-7 at max z; 1, 2, 5, 6 at max x; 2, 3, 6, 7 at max y.
        const float px = xs[(0x66u >> k) & 1], py = ys[(0xCCu >> k) & 1], pz = zs[k >> 2];
        // The divide by w is folded into a reciprocal used for both x and y. The matrix is read
        // with its translation in elements 12 to 15.
        const float w = 1.0f / (m[3] * px + m[7] * py + m[11] * pz + m[15]);
        x[i] = (m[0] * px + m[4] * py + m[8] * pz + m[12]) * w;
        y[i] = (m[1] * px + m[5] * py + m[9] * pz + m[13]) * w;
    }
    // Trapezoid form of the polygon area, starting with the edge from the last corner to the
    // first. The corners must stay in outline order, and the sign of the result follows their
    // winding on screen.
    float sum = 0;
    for (uint32_t i = 0, prev = s.Count - 1; i < s.Count; prev = i++) sum += (x[prev] - x[i]) * (y[prev] + y[i]);
    return 0.5f * sum;
}

uint32_t CProjectedSizeLODSelector::selectForArea(float area, uint32_t currentLevel) const {
    const uint32_t n = uint32_t(Thresholds.size());
    uint32_t i = 0;
    while (i < n && !(Thresholds[i] < area)) ++i;
    // Finer than now: only once the area passed the threshold by the hysteresis.
    if (i < currentLevel && i < n && area - Hysteresis[i] < Thresholds[i]) return i + 1;
    return i;
}

uint32_t CProjectedSizeLODSelector::select(const ICameraSceneNode* camera, const box3d& box, uint32_t currentLevel,
                                           float) {
    float area = 0;
    if (camera) {
        auto* c = const_cast<ICameraSceneNode*>(camera);
        matrix4 clip;
        // Projection times view takes world positions straight to clip space, so the box and the
        // eye must both be in world space.
        matrix4::multiply(c->getProjectionMatrix(), c->getViewMatrix(), clip);
        area = projectedArea(box, c->getAbsolutePosition(), clip);
    }
    return selectForArea(area, currentLevel);
}

bool CProjectedSizeLODSelector::write(IWriteFile* file) const {
    return file && writeFloats(file, Thresholds) && writeFloats(file, Hysteresis) && writeName(file);
}

// --- range --------------------------------------------------------------------------------------

CDistanceLODSelector::CDistanceLODSelector(const float* distances, const float* hysteresis, uint32_t count)
    : Distances(distances, distances + count), ReferenceDistances(Distances), Hysteresis(hysteresis, hysteresis + count) {}

CDistanceLODSelector::CDistanceLODSelector(const std::vector<float>& distances, const std::vector<float>& hysteresis) {
    // A selector is filled completely or not at all: each distance must be positive and larger
    // than its hysteresis, and NaN fails both tests.
    if (distances.size() != hysteresis.size()) return;
    for (size_t i = 0; i < distances.size(); ++i)
        if (!(distances[i] > 0.0f) || !(hysteresis[i] < distances[i])) return;
    Distances = distances;
    ReferenceDistances = distances;
    Hysteresis = hysteresis;
}

uint32_t CDistanceLODSelector::selectForDistance(float d, uint32_t currentLevel, float maxDistance) const {
    const uint32_t n = uint32_t(Distances.size());
    if (n == 0) return 0;
    // A negative maxDistance switches this cut-off off. Otherwise reaching it exactly already
    // gives n, whatever the boundaries say.
    if (maxDistance >= 0 && d >= maxDistance) return n;
    for (uint32_t i = 0; i < n; ++i) {
        // Coarser than now: only once the distance passed the boundary by the hysteresis.
        const float compared = i > currentLevel ? d + Hysteresis[i] : d;
        if (Distances[i] > compared) return i;
    }
    return n;
}

bool CDistanceLODSelector::write(IWriteFile* file) const {
    return file && writeFloats(file, Distances) && writeFloats(file, Hysteresis) && writeName(file);
}

namespace {

// Boundaries 10 and 20 give 0 to 10 for level 0, 10 to 20 for level 1, and 20 to 1000000 for level
// 2 and anything above, since the index is clamped to the last boundary.
void rangeOf(const std::vector<float>& d, uint32_t level, float& nearDistance, float& farDistance) {
    if (d.empty()) {
        nearDistance = 0;
        farDistance = 1000000.0f;
        return;
    }
    nearDistance = level == 0 ? 0.0f : d[std::min<size_t>(level, d.size()) - 1];
    farDistance = level < d.size() ? d[level] : 1000000.0f;
}

} // namespace

void CDistanceLODSelector::getLevelRange(uint32_t level, float& nearDistance, float& farDistance) const {
    rangeOf(Distances, level, nearDistance, farDistance);
}

void CDistanceLODSelector::getLevelReferenceRange(uint32_t level, float& nearDistance, float& farDistance) const {
    rangeOf(ReferenceDistances.empty() ? Distances : ReferenceDistances, level, nearDistance, farDistance);
}

void CDistanceLODSelector::setScaledDistances(const float* distances, const float* referenceDistances,
                                              const float* hysteresis, uint32_t count, float factor) {
    // The arrays never grow here: surplus input is ignored, and entries past count keep their old
    // values.
    const size_t n = std::min<size_t>(Distances.size(), count);
    for (size_t i = 0; i < n; ++i) {
        // Scaling starts from the caller's numbers, not the stored ones, so repeated calls with
        // the same arrays do not compound.
        Distances[i] = factor * distances[i];
        if (i < ReferenceDistances.size()) ReferenceDistances[i] = factor * referenceDistances[i];
        if (i < Hysteresis.size()) Hysteresis[i] = factor * hysteresis[i];
    }
}

} // namespace quarra
