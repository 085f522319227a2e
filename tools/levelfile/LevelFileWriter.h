#pragma once
// Writes a level collision and navigation file from a Level (LevelDescription.h).
//
//     levelfile::Level level = levelfile::GenerateCity({.seed = 7, .targetTriangles = 50000});
//     // or fill level.sectors by hand, then:
//     levelfile::FindNeighbours(level);
//     levelfile::BuildKdTree(level);
//     std::vector<uint8_t> bytes;
//     std::string error;
//     if (!levelfile::WriteLevel(level, {}, bytes, &error) ||
//         !levelfile::SaveFile("city.bin", bytes, &error)) ...
//
// The writer writes what the description says: it checks only what the file cannot hold
// (counts beyond their fields), so tests can describe broken files too.
#include "LevelDescription.h"

#include <cstdint>
#include <string>
#include <vector>

namespace levelfile {

struct WriteOptions {
    // The link and kd-id capacity hints; -1 writes the exact totals.
    int32_t linkCapacity = -1;
    int32_t idCapacity = -1;
    // The reader ignores eight int32 fields of each sector. 0 writes them as 0; any other
    // value fills them with noise from this seed.
    uint32_t noiseSeed = 0;
};

// Byte offsets of fields of the written file, for tests that damage one of them.
struct FileOffsets {
    size_t areaCount = 0;
    struct SectorOffsets {
        size_t layerCount = 0;
        std::vector<size_t> triangleCount;    // per layer
        std::vector<size_t> neighbours;       // per layer: the first neighbour record
        std::vector<size_t> edgeFlag;         // per layer: the has-edge-bytes byte
        std::vector<size_t> areaFlag;         // per layer: the has-areas byte
        size_t categoryLayer = 0;
        std::vector<size_t> linkCount;        // per layer: the first triangle's link count
        size_t vertexCount = 0;
        std::vector<size_t> vertexIndices;    // per layer: the first triangle's indices
    };
    std::vector<SectorOffsets> sectors;
    size_t kdNodeCount = 0;
    std::vector<size_t> kdNodes;              // each node's axis byte
};

// The file's bytes. False (with a message) when a count does not fit its field: more than
// 65535 areas, triangles in a layer, vertices in a sector, links of a triangle or ids of a
// kd leaf. offsets, when given, receives where fields went.
bool WriteLevel(const Level& level, const WriteOptions& options, std::vector<uint8_t>& out, std::string* error,
                FileOffsets* offsets = nullptr);

// Writes bytes to path, checking the write, the flush and the close. False with a message.
bool SaveFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error);

// The level as the JSON description tools/level_file.py reads (kd nodes included).
std::string ToJson(const Level& level, const WriteOptions& options);

} // namespace levelfile
