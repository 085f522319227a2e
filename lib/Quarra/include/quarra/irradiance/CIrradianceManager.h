#pragma once
#include "quarra/io/IReadFile.h"
#include "quarra/irradiance/CIrradianceVolume.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace quarra {

class IDevice;

// Precomputed ambient lighting: the volumes of irradiance files, sampled at a point and
// turned into the constants of the irradiance shader parameters.
class CIrradianceManager {
public:
    // Mode bits.
    enum : uint32_t {
        EIM_BLEND = 1,          // blend several volumes (with one of the next two)
        EIM_WEIGHTED = 2,       // with EIM_BLEND: weighted sum of all volumes in reach
        EIM_TWO_VOLUMES = 4,    // with EIM_BLEND alone: between at most two volumes
        EIM_OUTSIDE_REACH = 8,  // volumes not containing a point still count within reach
    };

    struct SVolumeHit {
        const CIrradianceVolume* Volume;
        bool Inside;
    };
    struct SVolumeDistance {
        const CIrradianceVolume* Volume;
        float Distance;
    };

    // Without a device (or while it has no file system) files are opened by their plain path.
    explicit CIrradianceManager(IDevice* device = nullptr);
    ~CIrradianceManager();
    CIrradianceManager(const CIrradianceManager&) = delete;
    CIrradianceManager& operator=(const CIrradianceManager&) = delete;

    // Appends the volumes of the file at path (opened through the device's file system, so
    // archives and the data folder are searched), their boxes moved by offset. A file that
    // cannot be opened, is not an irradiance file or is damaged adds nothing (and says so in
    // the log); the volumes loaded before stay. True when the file's volumes were added.
    bool load(const char* path, const IrradianceVector& offset = IrradianceVector());
    // Destroys every volume, releases the list's memory and lets go of the file loaded last:
    // nothing of the manager's stays where the volumes were loaded.
    void clear();

    // The layer later samples use. Volumes that lack it count as absent meanwhile.
    void setLayer(int32_t layer);
    int32_t getLayer() const { return Layer; }
    void setMode(uint32_t mode) { Mode = mode; }
    uint32_t getMode() const { return Mode; }

    // Appends the volumes containing p, then (mode bit 3) the others within reach.
    void getVolumesAt(const IrradianceVector& p, std::vector<SVolumeHit>& out) const;
    // The volumes containing p at distance 0; when there are none (and mode bit 3) those
    // within reach with their distance.
    void getVolumeDistancesAt(const IrradianceVector& p, std::vector<SVolumeDistance>& out) const;

    void sample(SIrradianceSample& out, const IrradianceVector& p, int32_t layer) const;
    // The 33 floats of the irradiance shader parameters at p, for the current layer:
    // cAr, cAg, cAb, cBr, cBg, cBb (four each), cC (three), specular direction, intensity.
    void computeShaderConstants(float out[33], const IrradianceVector& p) const;

    size_t getVolumeCount() const { return Volumes.size(); }
    const CIrradianceVolume* getVolume(size_t i) const {
        return i < Volumes.size() ? Volumes[i].get() : nullptr;
    }

private:
    void getVolumesAt(const IrradianceVector& p, int32_t layer, std::vector<SVolumeHit>& out) const;
    void getVolumeDistancesAt(const IrradianceVector& p, int32_t layer,
                              std::vector<SVolumeDistance>& out) const;
    void sampleNearest(SIrradianceSample& out, const IrradianceVector& p, int32_t layer) const;
    void sampleWeighted(SIrradianceSample& out, const IrradianceVector& p, int32_t layer) const;
    void sampleTwoVolumes(SIrradianceSample& out, const IrradianceVector& p, int32_t layer) const;

    int32_t Layer = 0;
    float MaxDistance = 500.f;
    RefPtr<IReadFile> File; // the file loaded last
    IDevice* Device;
    std::vector<std::unique_ptr<CIrradianceVolume>> Volumes;
    uint32_t Mode = EIM_OUTSIDE_REACH;
};

} // namespace quarra
