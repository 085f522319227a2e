#pragma once
// The generated city's level file (seed 5, about 20,000 triangles) written in memory and read by
// a physics manager, which becomes the game's instance, for benchmarks that walk, shoot or listen
// in the city; the ground's extent in game units comes back with it.
#include "Game/World/PhysicMgr.h"

#include "quarra/io/IReadFile.h"

#include "CityGenerator.h"
#include "LevelFileWriter.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace kzbench {

inline bool loadGeneratedCityLevel(PhysicMgr& mgr, float lo[2], float hi[2]) {
    levelfile::CityOptions options;
    options.seed = 5;
    options.targetTriangles = 20000;
    levelfile::Level level = levelfile::GenerateCity(options);
    std::vector<uint8_t> bytes;
    std::string error;
    if (!levelfile::WriteLevel(level, {}, bytes, &error)) return false;
    quarra::RefPtr<quarra::IReadFile> file =
        quarra::createMemoryReadFile(bytes.data(), int32_t(bytes.size()), "city.bin", false);
    if (!mgr.ReadLevelData(file.get())) return false;
    PhysicMgr::SetInstance(&mgr);
    lo[0] = lo[1] = 1e9f;
    hi[0] = hi[1] = -1e9f;
    // The level file's units are a quarter of the game's.
    for (const levelfile::Sector& sector : level.sectors)
        for (const levelfile::Vertex& v : sector.vertices) {
            lo[0] = std::min(lo[0], v.x * 4.0f), hi[0] = std::max(hi[0], v.x * 4.0f);
            lo[1] = std::min(lo[1], v.y * 4.0f), hi[1] = std::max(hi[1], v.y * 4.0f);
        }
    return true;
}

} // namespace kzbench
