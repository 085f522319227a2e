#pragma once
// Helpers of the terrain tests: heightmaps written by ImageMagick with Pillow's reading of the
// written file, and readers of a terrain's vertex streams.
#include "quarra/scene/CTerrainSceneNode.h"
#include "quarra/video/CVertexStreams.h"

#include "../video/ImageTestKit.h"
#include "TestSupport.h"

#include <cstring>
#include <string>
#include <vector>

namespace terraintest {

using namespace quarra;

// A picture written by ImageMagick and Pillow's RGB pixels of that very file.
struct Heightmap {
    std::string path;
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;

    // The height the terrain must give vertex (r, c): the luminance of pixel
    // (width - 1 - r, c), 0 outside the picture.
    float expected(uint32_t r, uint32_t c) const {
        const uint32_t x = width - 1 - r, y = c;
        if (x >= width || y >= height) return 0;
        const uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
        return 0.3f * float(p[0]) + 0.59f * float(p[1]) + 0.11f * float(p[2]);
    }
};

// Runs `convert <arguments> <format><dir>/<name>` and reads the result with Pillow. TGA files
// are written with their top row first: ImageMagick's default TGA orientation labels the rows
// it writes as bottom-up, so that every other reader sees the picture upside down.
inline Heightmap writeHeightmap(const kztest::TempDir& dir, const std::string& arguments, const std::string& name,
                                uint32_t width, uint32_t height, const std::string& format = "") {
    Heightmap h;
    h.path = dir.file(name);
    h.width = width;
    h.height = height;
    const bool tga = name.size() > 4 && name.compare(name.size() - 4, 4, ".tga") == 0;
    if (!imgtest::tool("/usr/bin/convert " + arguments + (tga ? " -orient TopLeft " : " ") +
                       kztest::shellQuote(format + h.path)))
        return h;
    h.rgba = imgtest::pillowRGBA(h.path, dir);
    EXPECT_EQ(h.rgba.size(), size_t(width) * height * 4) << name;
    return h;
}

// A grey picture of exact values, value(x, y) for pixel (x, y), written as PGM and converted by
// ImageMagick into the named file.
template <class F>
Heightmap writeExactHeightmap(const kztest::TempDir& dir, const std::string& name, uint32_t width, uint32_t height,
                              F value) {
    std::string pgm = "P2\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) pgm += std::to_string(int(value(x, y))) + "\n";
    const std::string source = dir.file(name + ".pgm");
    kztest::writeFile(source, pgm);
    return writeHeightmap(dir, kztest::shellQuote(source), name, width, height);
}

// Reads element i of an attribute's stream from the buffer's client copy.
template <class T>
T readVertex(const CMeshBuffer* buffer, uint32_t attribute, uint32_t i) {
    T v{};
    const CVertexStreams* streams = buffer->VertexStreams.get();
    const SVertexStream* s = streams->findStream(attribute);
    if (s == streams->getStreamsEnd() || !s->Buffer || !s->Buffer->Data) {
        ADD_FAILURE() << "no stream for attribute " << attribute;
        return v;
    }
    std::memcpy(&v, static_cast<const uint8_t*>(s->Buffer->Data) + s->Offset + size_t(i) * s->Stride, sizeof v);
    return v;
}

inline const CMeshBuffer* localBuffer(const CTerrainSceneNode& t) {
    return t.getMesh()->getMeshBuffer(0).get();
}

// The index list written by the last index generation.
inline std::vector<uint32_t> renderedIndices(const CTerrainSceneNode& t) {
    const SPrimitiveDescription& p = t.getRenderBuffer()->PrimitiveStream;
    std::vector<uint32_t> out(p.IndexCount);
    const auto* data = static_cast<const uint8_t*>(p.IndexBuffer->Data) + p.IndexOffset;
    for (uint32_t i = 0; i < p.IndexCount; ++i) {
        if (p.IndexType == EIT_16BIT) {
            uint16_t v;
            std::memcpy(&v, data + 2 * size_t(i), 2);
            out[i] = v;
        } else {
            std::memcpy(&out[i], data + 4 * size_t(i), 4);
        }
    }
    return out;
}

} // namespace terraintest
