#pragma once
#include "quarra/io/IReadFile.h"
#include "quarra/irradiance/SIrradianceSample.h"

#include <cstdint>

namespace quarra {

// One box of the world laid out as a regular grid of cells, each cell a sample record per
// data layer. The records stay in the file and are read as they are needed.
class CIrradianceVolume {
public:
    // Why a volume could not be loaded, for the loader's message.
    enum ELoadResult {
        ELR_OK,
        ELR_TRUNCATED,       // its header lies past the end of the file
        ELR_BAD_BOX,         // a coordinate is not finite, or minimum above maximum
        ELR_BAD_CELL_SIZE,   // 0, below 0 or not a number
        ELR_BAD_LAYER_COUNT, // below 1
        ELR_RECORDS_PAST_END // its cell records run past the end of the file
    };
    static const char* describe(ELoadResult result);

    // Reads the volume's header at the file's position, moves its box by offset and leaves
    // the file just past its cell records. Everything is checked against the file's size.
    ELoadResult load(IReadFile* file, const IrradianceVector& offset);

    // Trilinear sample of layer at p, read from file; false (and a zero sample) when the
    // volume lacks the layer.
    bool sample(SIrradianceSample& out, const IrradianceVector& p, int32_t layer,
                IReadFile* file) const;
    // Euclidean distance from p to the box; 0 inside.
    float distanceTo(const IrradianceVector& p) const;
    // Bounds inclusive.
    bool contains(const IrradianceVector& p) const;
    bool hasLayer(int32_t layer) const { return layer >= 0 && layer < LayerCount; }

    // The file the volume was loaded from (its records are read from there).
    IReadFile* getFile() const { return File.get(); }
    const IrradianceVector& getMinimum() const { return Minimum; }
    const IrradianceVector& getMaximum() const { return Maximum; }
    float getCellSize() const { return CellSize; }
    float getRadius() const { return Radius; }
    int32_t getLayerCount() const { return LayerCount; }
    int32_t getCellCount(int axis) const { return Cells[axis]; }

private:
    void readRecord(SIrradianceSample& out, int64_t index, IReadFile* file) const;

    RefPtr<IReadFile> File;
    int64_t FirstRecord = 0; // file position of the first cell record
    IrradianceVector Minimum, Maximum;
    float CellSize = 0.f;
    float InvCellSize = 0.f;
    int32_t LayerCount = 0;
    int32_t Cells[3] = {0, 0, 0};
    int64_t CellCount = 0; // records per layer
    float Radius = 0.f;
};

} // namespace quarra
