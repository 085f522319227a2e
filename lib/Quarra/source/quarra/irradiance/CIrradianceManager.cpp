/*
 * Loads irradiance volumes from a file and turns them into lighting values at a point. Loading
 * checks the file, moves its data into memory and hands over the volumes once they have all been
 * read. Sampling picks volumes of one layer that contain the point or reach it, and the bits of
 * Mode decide how they are combined. Each volume reads its records through the file it was loaded
 * from, so even the const sampling methods move that file's position.
 */
#include "quarra/irradiance/CIrradianceManager.h"

#include "quarra/IDevice.h"
#include "quarra/core/Log.h"
#include "quarra/io/IFileSystem.h"

#include <cmath>
#include <cstring>
#include <new>

namespace quarra {

namespace {

constexpr uint32_t IRRADIANCE_MAGIC = 0x5368494D; // "MIhS"
constexpr uint32_t IRRADIANCE_VERSION = 2;
// Magic, version and volume count, four bytes each.
constexpr int32_t FILE_HEADER_SIZE = 12;
// The smallest volume is a 36-byte header and one record, as it has at least one layer and one
// cell on each axis.
constexpr int32_t MIN_VOLUME_SIZE = 36 + int32_t(sizeof(SIrradianceSample));

bool readU32(IReadFile* file, uint32_t& value) {
    unsigned char b[4];
    if (file->read(b, 4) != 4) return false;
    std::memcpy(&value, b, 4);
    return true;
}

// How far along the way to the zero sample a point at distance d lies: d / radius, limited
// to 1 so that points beyond the radius fade out instead of turning negative.
float fadeFraction(float d, float radius) {
    // With radius 4, distance 1 gives 0.25 and distance 4 gives 1. A radius of 0 gives 1 without
    // dividing.
    return d < radius ? d / radius : 1.f;
}

// The same cell data served from memory: sampling seeks and reads the file eight times per
// volume, which costs a system call each on a disk file.
RefPtr<IReadFile> loadIntoMemory(IReadFile* file) {
    if (file->isMemoryFile()) return RefPtr<IReadFile>(file);
    const int32_t size = file->getSize();
    uint8_t* block = new (std::nothrow) uint8_t[size_t(size > 0 ? size : 1)];
    if (!block) return nullptr;
    RefPtr<IReadFile> memory = createMemoryReadFile(block, size, file->getFileName(), true);
    // The position is carried over to the copy: load has already read the magic and version, so
    // reading goes on at the volume count.
    const int32_t pos = file->getPos();
    if (!file->seek(0, false) || file->read(block, uint32_t(size)) != size || !memory->seek(pos, false))
        return nullptr;
    return memory;
}

} // namespace

CIrradianceManager::CIrradianceManager(IDevice* device) : Device(device) {}

CIrradianceManager::~CIrradianceManager() {
    clear();
}

void CIrradianceManager::clear() {
    // The list's memory goes with the volumes: loaded inside an arena over a work file it lies
    // in that file, which may close (or be handed out anew by the next load) while the manager
    // stays.
    std::vector<std::unique_ptr<CIrradianceVolume>>().swap(Volumes);
    // The file goes with its volumes: a loader that reuses their memory (an arena over a work
    // file) must not find it released later by the next load.
    File = nullptr;
}

// A successful load appends to the volumes already held, so call clear first to replace them. When
// a load fails, Volumes is unchanged, but File may already refer to the new file.
bool CIrradianceManager::load(const char* path, const IrradianceVector& offset) {
    const char* name = path ? path : "";
    IFileSystem* fileSystem = Device ? Device->getFileSystem() : nullptr;
    RefPtr<IReadFile> file = fileSystem ? fileSystem->createAndOpenFile(name) : createReadFile(name);
    if (!file) {
        printLogf(ELL_ERROR,
                  "ERROR: Irradiance Manager: The file %s cannot be opened.\n"
                  "*** IRRADIANCE WILL NOT BE ENABLE. ***",
                  name);
        return false;
    }
    File = file;

    uint32_t magic = 0, version = 0;
    if (!readU32(file.get(), magic) || magic != IRRADIANCE_MAGIC) {
        printLogf(ELL_ERROR,
                  "ERROR: Irradiance Manager: The file %s is not a valid file for irradiance.\n"
                  "*** IRRADIANCE WILL NOT BE ENABLE. ***",
                  name);
        return false;
    }
    if (!readU32(file.get(), version) || version != IRRADIANCE_VERSION) {
        printLogf(ELL_WARNING,
                  "WARNING: Irradiance Manager: The file %s is of a different version, please "
                  "rebuild irradiance.\n*** IRRADIANCE WILL NOT BE ENABLE. ***",
                  name);
        return false;
    }

    // Done after the magic and version checks, so that a file of the wrong kind is not read whole.
    file = loadIntoMemory(file.get());
    if (!file) {
        printLogf(ELL_ERROR,
                  "ERROR: Irradiance Manager: The file %s cannot be read.\n"
                  "*** IRRADIANCE WILL NOT BE ENABLE. ***",
                  name);
        return false;
    }
    File = file;

    uint32_t rawCount = 0;
    // A failed read gives -1, and a stored count above 2147483647 turns negative as well, so one
    // test below catches both.
    const int32_t count = readU32(file.get(), rawCount) ? int32_t(rawCount) : -1;
    // Bounding the count by the file size comes before reserve, which would otherwise request
    // memory for whatever a damaged file claims. A file that ends right after its 12-byte header
    // can hold 0 volumes.
    if (count < 0 || count > (file->getSize() - FILE_HEADER_SIZE) / MIN_VOLUME_SIZE) {
        printLogf(ELL_ERROR,
                  "ERROR: Irradiance Manager: The file %s is damaged: its volume count %d does "
                  "not fit in it.\n*** IRRADIANCE WILL NOT BE ENABLE. ***",
                  name, count);
        return false;
    }

    // All or nothing: one damaged volume rejects the file.
    std::vector<std::unique_ptr<CIrradianceVolume>> loaded;
    loaded.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        auto volume = std::make_unique<CIrradianceVolume>();
        // A volume that loads leaves the file position just past its last record, which is where
        // the next header starts. The volumes must therefore be loaded in file order.
        CIrradianceVolume::ELoadResult result = volume->load(file.get(), offset);
        if (result != CIrradianceVolume::ELR_OK) {
            printLogf(ELL_ERROR,
                      "ERROR: Irradiance Manager: The file %s is damaged: volume %d: %s.\n"
                      "*** IRRADIANCE WILL NOT BE ENABLE. ***",
                      name, i, CIrradianceVolume::describe(result));
            return false;
        }
        loaded.push_back(std::move(volume));
    }
    for (auto& volume : loaded) Volumes.push_back(std::move(volume));
    return true;
}

// The layer is set even if volumes lack it; they are then skipped when sampling. Volumes loaded
// later are not counted in this warning.
void CIrradianceManager::setLayer(int32_t layer) {
    Layer = layer;
    size_t missing = 0;
    for (const auto& volume : Volumes)
        if (!volume->hasLayer(layer)) ++missing;
    if (missing)
        printLogf(ELL_WARNING,
                  "WARNING: Irradiance Manager: layer %d is missing from %zu of %zu volumes; "
                  "they are left out.",
                  layer, missing, Volumes.size());
}

void CIrradianceManager::getVolumesAt(const IrradianceVector& p, std::vector<SVolumeHit>& out) const {
    getVolumesAt(p, Layer, out);
}

void CIrradianceManager::getVolumeDistancesAt(const IrradianceVector& p,
                                              std::vector<SVolumeDistance>& out) const {
    getVolumeDistancesAt(p, Layer, out);
}

void CIrradianceManager::getVolumesAt(const IrradianceVector& p, int32_t layer,
                                      std::vector<SVolumeHit>& out) const {
    // Results are appended without clearing out. The separate passes put containing volumes ahead
    // of those that merely reach the point.
    for (const auto& volume : Volumes)
        if (volume->hasLayer(layer) && volume->contains(p)) out.push_back({volume.get(), true});
    if (!(Mode & EIM_OUTSIDE_REACH)) return;
    for (const auto& volume : Volumes)
        if (volume->hasLayer(layer) && !volume->contains(p) &&
            volume->getRadius() >= volume->distanceTo(p))
            out.push_back({volume.get(), false});
}

void CIrradianceManager::getVolumeDistancesAt(const IrradianceVector& p, int32_t layer,
                                              std::vector<SVolumeDistance>& out) const {
    // out may already hold entries, so the test below compares sizes to learn whether this call
    // found a containing volume.
    const size_t first = out.size();
    for (const auto& volume : Volumes)
        if (volume->hasLayer(layer) && volume->contains(p)) out.push_back({volume.get(), 0.f});
    // Unlike getVolumesAt, one containing volume is enough to leave out those that merely reach
    // the point, so the two kinds never mix in one call's results.
    if (out.size() != first || !(Mode & EIM_OUTSIDE_REACH)) return;
    for (const auto& volume : Volumes) {
        if (!volume->hasLayer(layer)) continue;
        float d = volume->distanceTo(p);
        if (volume->getRadius() >= d) out.push_back({volume.get(), d});
    }
}

// EIM_WEIGHTED wins when EIM_TWO_VOLUMES is set too. EIM_BLEND with neither of them gives a zero
// sample.
void CIrradianceManager::sample(SIrradianceSample& out, const IrradianceVector& p, int32_t layer) const {
    if (!(Mode & EIM_BLEND))
        sampleNearest(out, p, layer);
    else if (Mode & EIM_WEIGHTED)
        sampleWeighted(out, p, layer);
    else if (Mode & EIM_TWO_VOLUMES)
        sampleTwoVolumes(out, p, layer);
    else
        out.setZero();
}

void CIrradianceManager::sampleNearest(SIrradianceSample& out, const IrradianceVector& p,
                                       int32_t layer) const {
    // Where volumes overlap, the first in load order wins, whatever its size.
    for (const auto& volume : Volumes)
        if (volume->hasLayer(layer) && volume->contains(p)) {
            volume->sample(out, p, layer, volume->getFile());
            return;
        }
    if (Mode & EIM_OUTSIDE_REACH) {
        const CIrradianceVolume* nearest = nullptr;
        float nearestDistance = 0.f;
        for (const auto& volume : Volumes) {
            if (!volume->hasLayer(layer)) continue;
            float d = volume->distanceTo(p);
            // The limit here is MaxDistance, not the volume's own radius. With MaxDistance 10, a
            // volume of radius 5 at distance 7 can still be chosen, but its fade fraction is then
            // 1. On equal distances the earlier volume stays.
            if (d <= MaxDistance && (!nearest || d < nearestDistance)) {
                nearest = volume.get();
                nearestDistance = d;
            }
        }
        if (nearest) {
            SIrradianceSample s, zero;
            nearest->sample(s, p, layer, nearest->getFile());
            out.lerp(s, zero, fadeFraction(nearestDistance, nearest->getRadius()));
            return;
        }
    }
    // Nothing was found: the result is magenta, where the blending samplers give zero.
    out.setConstant(1.f, 0.f, 1.f);
}

void CIrradianceManager::sampleWeighted(SIrradianceSample& out, const IrradianceVector& p,
                                        int32_t layer) const {
    std::vector<SVolumeHit> hits;
    getVolumesAt(p, layer, hits);
    out.setZero();
    float weightSum = 0.f;
    SIrradianceSample s;
    for (const SVolumeHit& hit : hits) {
        hit.Volume->sample(s, p, layer, hit.Volume->getFile());
        // A containing volume counts fully; one outside loses weight with distance, so at distance
        // 3 with radius 4 it weighs 0.25.
        float weight = hit.Inside ? 1.f : 1.f - fadeFraction(hit.Volume->distanceTo(p), hit.Volume->getRadius());
        if (weight != 1.f) s.scale(weight);
        out.add(s);
        weightSum += weight;
    }
    // Two hits with weights 1 and 0.5 are divided by 1.5. A lone hit is not divided, as that would
    // cancel its fade and make the light stop abruptly at the edge of its reach.
    if (hits.size() >= 2 && weightSum > 0.f) out.scale(1.f / weightSum);
}

void CIrradianceManager::sampleTwoVolumes(SIrradianceSample& out, const IrradianceVector& p,
                                          int32_t layer) const {
    std::vector<SVolumeDistance> near;
    getVolumeDistancesAt(p, layer, near);
    if (near.empty()) {
        out.setZero();
        return;
    }
    // Containing volumes are listed with distance 0 and without others, so testing the first entry
    // is enough. Further containing volumes are ignored.
    if (near[0].Distance == 0.f) {
        near[0].Volume->sample(out, p, layer, near[0].Volume->getFile());
        return;
    }
    SIrradianceSample s0, s1;
    if (near.size() == 2) {
        near[0].Volume->sample(s0, p, layer, near[0].Volume->getFile());
        near[1].Volume->sample(s1, p, layer, near[1].Volume->getFile());
        float sum = near[0].Distance + near[1].Distance;
        // The nearer volume gets the larger share: distances 1 and 3 give t = 0.25, so 75% of s0
        // and 25% of s1.
        out.lerp(s0, s1, sum > 0.f ? near[0].Distance / sum : 0.f);
        return;
    }
    if (near.size() > 2) {
        printLog("Warning : can't modulate more than 2 volumes...", ELL_INFORMATION);
        out.setZero();
        return;
    }
    // With a single volume, s1 is left unsampled and serves as the far end of the fade.
    near[0].Volume->sample(s0, p, layer, near[0].Volume->getFile());
    out.lerp(s0, s1, fadeFraction(near[0].Distance, near[0].Volume->getRadius()));
}

// Fills 33 floats: three groups of four from 0, three more from 12, one value per colour channel
// from 24, and six direction floats from 27. The shader must read them in this layout.
void CIrradianceManager::computeShaderConstants(float out[33], const IrradianceVector& p) const {
    SIrradianceSample s;
    sample(s, p, Layer);

    const float sqrtPi = 1.7724539f;
    // Each factor is a spherical harmonic normalisation constant times the cosine-lobe factor of
    // its band over pi: 1, 2/3 and 1/4. For c1 that is sqrt(3) / (2 sqrt(pi)) * 2/3, about 0.326.
    const float c0 = 1.f / (2.f * sqrtPi);
    const float c1 = std::sqrt(3.f) / (3.f * sqrtPi);
    const float c2 = std::sqrt(15.f) / (8.f * sqrtPi);
    const float c3 = std::sqrt(5.f) / (16.f * sqrtPi);
    const float c4 = c2 / 2.f;

    for (int c = 0; c < 3; ++c) {
        const float* L = s.Values + SIrradianceSample::coefficient(c, 0);
        float* a = out + 4 * c;
        // For a normal (x, y, z), this group is the dot product with (x, y, z, 1). The next holds
        // the factors of xy, yz, zz and xz, and the last value that of xx - yy.
        a[0] = -c1 * L[3];
        a[1] = -c1 * L[1];
        a[2] = c1 * L[2];
        // The L[6] basis function is 3zz - 1: its -1 is folded into this constant, and the 3zz
        // part goes to b[2].
        a[3] = c0 * L[0] - c3 * L[6];
        float* b = out + 12 + 4 * c;
        b[0] = c2 * L[4];
        b[1] = -c2 * L[5];
        b[2] = 3.f * c3 * L[6];
        b[3] = -c2 * L[7];
        out[24 + c] = c4 * L[8];
    }
    for (int i = 0; i < 6; ++i) out[27 + i] = s.Values[SIrradianceSample::SPECULAR_DIRECTION + i];
}

} // namespace quarra
