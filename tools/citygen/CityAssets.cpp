#include "CityAssets.h"

#include "ColladaFileBuilder.h"
#include "DefaultEffectLibrary.h"

#include "quarra/core/Color.h"
#include "quarra/io/IWriteFile.h"
#include "quarra/video/CImage.h"
#include "quarra/video/EShaderParameterType.h"
#include "quarra/video/IImageWriter.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace citygen {

namespace {

// A repeatable hash of a texel and the seed, 0..255.
uint32_t Noise(uint32_t x, uint32_t y, uint32_t seed) {
    uint32_t h = x * 374761393u + y * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return (h ^ (h >> 16)) & 0xFF;
}

struct Rgb {
    int r, g, b;
};

// The colour with a little noise (amplitude a) added to every channel.
Rgb Grain(Rgb c, uint32_t x, uint32_t y, uint32_t seed, int a) {
    const int n = int(Noise(x, y, seed)) * 2 * a / 255 - a;
    return {c.r + n, c.g + n, c.b + n};
}

uint8_t Clamp(int v) {
    return uint8_t(std::min(255, std::max(0, v)));
}

// Facades: a wall with a grid of windows, `rows` floors and `columns` windows a tile.
Rgb Facade(uint32_t x, uint32_t y, uint32_t size, uint32_t seed, Rgb wall, Rgb glass, uint32_t columns, uint32_t rows) {
    const uint32_t cw = size / columns, rh = size / rows;
    const uint32_t u = x % cw, v = y % rh;
    const bool window = u >= cw / 4 && u < cw - cw / 4 && v >= rh / 4 && v < rh - rh / 5;
    if (!window) return Grain(wall, x, y, seed, 10);
    // Some windows lit.
    const bool lit = Noise(x / cw, y / rh, seed + 7) < 40;
    return lit ? Rgb{230, 210, 140} : Grain(glass, x, y, seed, 6);
}

class MemoryWriteFile : public quarra::IWriteFile {
public:
    int32_t write(const void* buffer, uint32_t size) override {
        const auto* p = static_cast<const uint8_t*>(buffer);
        data.insert(data.end(), p, p + size);
        return int32_t(size);
    }
    bool flush() override { return true; }
    bool seek(int32_t, bool) override { return false; }
    int32_t getPos() const override { return int32_t(data.size()); }
    const char* getFileName() const override { return "texture.tga"; }
    const char* getFullPath() const override { return "texture.tga"; }
    std::vector<uint8_t> data;
};

bool SaveBytes(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        if (error) *error = path + ": " + std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    const bool flushed = std::fflush(f) == 0;
    const bool closed = std::fclose(f) == 0;
    if (!written || !flushed || !closed) {
        if (error) *error = path + ": writing failed";
        return false;
    }
    return true;
}

} // namespace

const std::vector<std::string>& TextureKinds() {
    static const std::vector<std::string> kinds = {"facade_a", "facade_b", "facade_c", "roof",       "asphalt", "sidewalk",
                                                   "grass",    "crate",    "sky",      "sky_top",    "sky_bottom", "cube"};
    return kinds;
}

std::vector<uint8_t> TexturePixels(const std::string& kind, uint32_t size, uint32_t seed) {
    const auto& kinds = TextureKinds();
    if (size == 0 || std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) return {};
    std::vector<uint8_t> out(size_t(size) * size * 4);
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x) {
            Rgb c{0, 0, 0};
            if (kind == "facade_a") {
                c = Facade(x, y, size, seed, {196, 170, 128}, {52, 70, 96}, 4, 4);
            } else if (kind == "facade_b") {
                c = Facade(x, y, size, seed + 1, {120, 130, 142}, {70, 110, 140}, 2, 4);
            } else if (kind == "facade_c") {
                c = Facade(x, y, size, seed + 2, {150, 72, 56}, {40, 44, 52}, 4, 4);
            } else if (kind == "roof") {
                c = Grain({88, 88, 92}, x, y, seed + 3, 14);
            } else if (kind == "asphalt") {
                // Dashed white edge lines along v.
                const bool line = (x < size / 32 || x >= size - size / 32) && (y / (size / 4)) % 2 == 0;
                c = line ? Rgb{220, 220, 210} : Grain({62, 62, 66}, x, y, seed + 4, 12);
            } else if (kind == "sidewalk") {
                const bool joint = x % (size / 4) == 0 || y % (size / 4) == 0;
                c = joint ? Rgb{130, 130, 128} : Grain({176, 174, 168}, x, y, seed + 5, 8);
            } else if (kind == "grass") {
                c = Grain({70, 128, 52}, x, y, seed + 6, 24);
            } else if (kind == "crate") {
                const bool edge = x < size / 8 || y < size / 8 || x >= size - size / 8 || y >= size - size / 8;
                c = edge ? Rgb{110, 72, 36} : Grain({176, 124, 66}, x, y, seed + 8, 16);
            } else if (kind == "sky_top") {
                // The zenith: the deep blue of the side faces' top row, a little lighter towards
                // the edges where it meets them.
                const float dx = float(x) / float(size - 1) - 0.5f, dy = float(y) / float(size - 1) - 0.5f;
                const float t = std::min(1.0f, 2.0f * std::max(std::fabs(dx), std::fabs(dy)));
                c = {int(90 - 10 * (1 - t)), int(140 - 10 * (1 - t)), int(210 - 6 * (1 - t))};
            } else if (kind == "sky_bottom") {
                c = Grain({96, 100, 104}, x, y, seed + 9, 6);
            } else if (kind == "cube") {
                // The reflection: sky in the upper half, the city's grey below the horizon.
                const float t = float(y) / float(size - 1);
                c = t < 0.5f ? Rgb{int(90 + 220 * t), int(140 + 160 * t), int(210 + 60 * t)}
                             : Grain({110, 112, 116}, x, y, seed + 10, 10);
            } else {   // sky: light at the horizon (the bottom rows), deeper blue above
                const float t = float(y) / float(size - 1);
                c = {int(90 + 110 * t), int(140 + 80 * t), int(210 + 30 * t)};
            }
            uint8_t* p = &out[(size_t(y) * size + x) * 4];
            p[0] = Clamp(c.r);
            p[1] = Clamp(c.g);
            p[2] = Clamp(c.b);
            p[3] = 255;
        }
    return out;
}

bool WriteTextures(const std::string& folder, uint32_t size, uint32_t seed, std::string* error) {
    quarra::RefPtr<quarra::IImageWriter> writer = quarra::createImageWriterTGA();
    for (const std::string& kind : TextureKinds()) {
        const std::vector<uint8_t> pixels = TexturePixels(kind, size, seed);
        quarra::RefPtr<quarra::CImage> image(new quarra::CImage(quarra::video::EPF_R8G8B8A8, size, size));
        for (uint32_t y = 0; y < size; ++y)
            for (uint32_t x = 0; x < size; ++x) {
                const uint8_t* p = &pixels[(size_t(y) * size + x) * 4];
                image->setPixel(x, y, quarra::color(p[0], p[1], p[2], p[3]));
            }
        quarra::RefPtr<MemoryWriteFile> file(new MemoryWriteFile);
        const std::string path = folder + "/city_" + kind + ".tga";
        if (!writer->writeImage(file.get(), image.get())) {
            if (error) *error = path + ": the image writer refused the texture";
            return false;
        }
        if (!SaveBytes(path, file->data, error)) return false;
    }
    return true;
}

bool MaterialsFile(const std::vector<std::string>& textures, scenefile::SSceneFile& out, std::string* error) {
    using namespace scenefile;
    CSceneFileWriter w;
    CColladaFileBuilder b(w);
    b.setVersion("0,0,0,826");
    // The built-in "Unlit Textured" (vertex colour times texture) under an id of this file.
    for (const SEffectDesc& e : defaultEffectDescriptions())
        if (e.Name == "Unlit Textured") {
            SEffectDesc own = e;
            own.Id = own.Name = "City Unlit Textured";
            b.addEffect(own);
        }
    for (size_t i = 0; i < textures.size(); ++i) {
        const std::string& texture = textures[i];
        const std::string name = texture.substr(0, texture.rfind('.'));
        b.addImage(name + "-image", texture);
        SMaterialDesc m;
        m.Name = name;
        m.EffectIndex = 0;
        SParameterDesc sampler;
        sampler.Name = "Texture0";
        sampler.ValueType = quarra::ESPVT_SAMPLER2D;
        sampler.ImageIndex = int32_t(i);
        m.Parameters.push_back(sampler);
        b.addMaterial(m);
    }
    b.finish();
    return w.build(out, error);
}

bool EffectsFile(const std::vector<std::string>& effects, scenefile::SSceneFile& out, std::string* error) {
    using namespace scenefile;
    CSceneFileWriter w;
    CColladaFileBuilder b(w);
    b.setVersion("0,0,0,826");
    const std::vector<SEffectDesc> library = defaultEffectDescriptions();
    auto unlit = std::find_if(library.begin(), library.end(), [](const SEffectDesc& e) { return e.Name == "Unlit Textured"; });
    if (unlit == library.end()) {
        if (error) *error = "the default effect library has no \"Unlit Textured\"";
        return false;
    }
    for (const std::string& name : effects) {
        SEffectDesc own = *unlit;
        own.Id = own.Name = name;
        b.addEffect(own);
    }
    b.finish();
    return w.build(out, error);
}

} // namespace citygen
