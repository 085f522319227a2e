#include "CityAssets.h"

#include "ColladaFileBuilder.h"
#include "DefaultEffectLibrary.h"

#include "quarra/core/Color.h"
#include "quarra/core/Geometry.h"
#include "quarra/io/IWriteFile.h"
#include "quarra/video/CImage.h"
#include "quarra/video/EShaderParameterType.h"
#include "quarra/video/EVertexAttribute.h"
#include "quarra/video/IImageWriter.h"
#include "quarra/video/SRenderState.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <sstream>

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

// A mesh of textured, vertex-coloured triangles: float positions, float texture coordinates
// and byte colours, each array on its own.
struct TexturedMesh {
    std::vector<float> positions, uvs;
    std::vector<uint8_t> colours;
    std::vector<uint16_t> indices;
    void vertex(float x, float y, float z, float u, float v, const uint8_t (&c)[4]) {
        positions.insert(positions.end(), {x, y, z});
        uvs.insert(uvs.end(), {u, v});
        colours.insert(colours.end(), std::begin(c), std::end(c));
    }
    uint16_t count() const { return uint16_t(positions.size() / 3); }
};

bool Numbers(std::istringstream& in, float* out, int count) {
    for (int i = 0; i < count; ++i)
        if (!(in >> out[i])) return false;
    return true;
}

// The texture's image (the image index-th added) and a material of effect 0 sampling it, both
// named after the texture without its extension.
void AddTexturedMaterial(scenefile::CColladaFileBuilder& b, const std::string& texture, int32_t imageIndex) {
    const std::string name = texture.substr(0, texture.rfind('.'));
    b.addImage(name + "-image", texture);
    scenefile::SMaterialDesc material;
    material.Name = name;
    material.EffectIndex = 0;
    scenefile::SParameterDesc sampler;
    sampler.Name = "Texture0";
    sampler.ValueType = quarra::ESPVT_SAMPLER2D;
    sampler.ImageIndex = imageIndex;
    material.Parameters.push_back(sampler);
    b.addMaterial(material);
}

} // namespace

const std::vector<std::string>& TextureKinds() {
    static const std::vector<std::string> kinds = {"facade_a", "facade_b", "facade_c", "roof",       "asphalt", "sidewalk",
                                                   "grass",    "crate",    "sky",      "sky_top",    "sky_bottom", "cube",
                                                   "water"};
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
            } else if (kind == "water") {
                // Blue with light ripple crests, repeating with the tile.
                const float pi2 = 6.2831853f, n = float(size);
                const float wave = std::sin(pi2 * (2.0f * float(x) + float(y)) / n) + std::sin(pi2 * 3.0f * float(y) / n);
                const int crest = wave > 1.4f ? 60 : wave > 0.9f ? 25 : 0;
                c = Grain({40 + crest, 104 + crest, 160 + crest / 2}, x, y, seed + 11, 6);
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

scenefile::SEffectDesc CityLitEffect() {
    using namespace scenefile;
    // The passes, states and parameters of the built-in "Unlit Textured" (opaque, depth tested
    // and written, back faces culled), its shaders the lit ones.
    SEffectDesc own;
    for (const SEffectDesc& e : defaultEffectDescriptions())
        if (e.Name == "Unlit Textured") own = e;
    own.Id = own.Name = kCityLitEffect;
    for (STechniqueDesc& technique : own.Sets[0].Techniques)
        for (SPassDesc& pass : technique.Passes) {
            pass.VertexShader = "GLSL/CityLit.vsh";
            pass.FragmentShader = "GLSL/CityLit.fsh";
            pass.VertexDefines = pass.FragmentDefines = "";
        }
    return own;
}

bool MaterialsFile(const std::vector<std::string>& textures, scenefile::SSceneFile& out, std::string* error) {
    using namespace scenefile;
    CSceneFileWriter w;
    CColladaFileBuilder b(w);
    b.setVersion("0,0,0,826");
    b.addEffect(CityLitEffect());
    for (size_t i = 0; i < textures.size(); ++i) AddTexturedMaterial(b, textures[i], int32_t(i));
    b.finish();
    return w.build(out, error);
}

namespace {

// An unlit blended pass state: every channel written, back faces drawn too, the depth buffer
// left alone; depth tested "Less or Equal" on request, added to what is there or blended over it.
quarra::SRenderState SkyPassState(bool depth, bool additive) {
    using namespace quarra;
    SRenderState s;
    s.RedMask = s.GreenMask = s.BlueMask = s.AlphaMask = 1;
    s.BlendEquation = EBE_ADD;
    s.BlendEnable = 1;
    s.BlendFactorSrc = EBLF_SRC_ALPHA;
    s.BlendFactorDest = additive ? EBLF_ONE : EBLF_ONE_MINUS_SRC_ALPHA;
    s.DepthFunc = ECF_LEQUAL;
    s.DepthTestEnable = depth ? 1 : 0;
    s.DepthMask = 0;
    s.CullFace = ECFACE_BACK;
    s.FrontFace = EFF_CCW;
    s.CullFaceEnable = 0;
    s.StencilFunc = ECF_ALWAYS;
    s.StencilFuncMask = 255;
    s.PolygonOffsetUnits = 1;
    s.SampleCoverageValue = 1;
    s.LineWidth = 1;
    s.PointSize = 1;
    return s;
}

scenefile::SParameterDesc TextureSampler(const char* name) {
    scenefile::SParameterDesc p;
    p.Name = name;
    p.ValueType = quarra::ESPVT_SAMPLER2D;
    p.ParameterType = quarra::ESPT_TEXTURE;
    return p;
}

// The texture matrix both screen effects start from: no offset, unit scale.
scenefile::SParameterDesc NeutralTextureMatrix() {
    scenefile::SParameterDesc p;
    p.Name = "TextureMatrix";
    p.ValueType = quarra::ESPVT_FLOAT4X4;
    p.ParameterType = quarra::ESPT_TEXTURE_MATRIX;
    const float neutral[5] = {0, 0, 0, 1, 1};
    p.Value = scenefile::floatBytes(neutral, 5);
    return p;
}

} // namespace

scenefile::SEffectDesc SkyEffect() {
    using namespace scenefile;
    // The unlit shaders, their texture named "Diffuse" and the fragment's alpha scaled by the
    // material's "Object_Alpha".
    const char* const defines = "#define VERTEX_COLOR\n#define TEXTURED\n#define TEXTURE_ALPHA\n#define OBJECT_ALPHA\n"
                                "#define Texture0 Diffuse\n";
    auto technique = [defines](const char* name, bool depth, bool additive) {
        SPassDesc pass;
        pass.VertexShader = "GLSL/Unlit.vsh";
        pass.FragmentShader = "GLSL/Unlit.fsh";
        pass.VertexDefines = pass.FragmentDefines = defines;
        pass.RenderState = renderStateBlock(SkyPassState(depth, additive));
        return STechniqueDesc{name, {pass}};
    };
    SEffectDesc e;
    e.Id = e.Name = kSkyEffect;
    // "Ad": added to the sky, "Al": blended over it; "Ndt": not depth tested.
    e.Sets[0].Techniques = {technique("L0_----_Ad_----_----_----_----", true, true),
                            technique("L0_----_Al_----_----_----_----", true, false),
                            technique("L0_----_Ad_----_----_----_Ndt", false, true)};
    SParameterDesc alpha;
    alpha.Name = "Object_Alpha";
    alpha.ValueType = quarra::ESPVT_FLOAT;
    alpha.ParameterType = quarra::ESPT_CONSTANT;
    const float one[1] = {1.0f};
    alpha.Value = floatBytes(one, 1);
    e.Sets[0].Parameters = {TextureSampler("Diffuse"), NeutralTextureMatrix(), alpha};
    return e;
}

scenefile::SEffectDesc BloomEffect() {
    using namespace scenefile;
    // Opaque over the whole screen: no blending, depth or culling.
    quarra::SRenderState state = SkyPassState(false, false);
    state.BlendEnable = 0;
    SPassDesc pass;
    pass.VertexShader = "GLSL/Unlit.vsh";
    pass.VertexDefines = "#define TEXTURED\n";
    pass.FragmentShader = "GLSL/Bloom.fsh";
    pass.RenderState = renderStateBlock(state);
    SEffectDesc e;
    e.Id = e.Name = kBloomEffect;
    e.Sets[0].Techniques = {STechniqueDesc{"default", {pass}}};
    e.Sets[0].Parameters = {TextureSampler("texture0"), NeutralTextureMatrix()};
    // The settings' defaults: the game sets all three before every composite.
    const struct {
        const char* name;
        float value[3];
    } vectors[] = {{"bloomThreshold", {0.05f, 0.05f, 0.05f}}, {"bloomFactor", {0.7f, 0.55f, 0.5f}}, {"sceneFactor", {0.8f, 0.8f, 0.8f}}};
    for (const auto& v : vectors) {
        SParameterDesc p;
        p.Name = v.name;
        p.ValueType = quarra::ESPVT_FLOAT3;
        p.ParameterType = quarra::ESPT_CONSTANT;
        p.Value = floatBytes(v.value, 3);
        e.Sets[0].Parameters.push_back(p);
    }
    return e;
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
    for (const std::string& given : effects) {
        // "NAME=BASE" takes the library's effect BASE under the name.
        const size_t equals = given.find('=');
        const std::string name = given.substr(0, equals);
        auto base = unlit;
        if (equals != std::string::npos) {
            const std::string wanted = given.substr(equals + 1);
            base = std::find_if(library.begin(), library.end(), [&](const SEffectDesc& e) { return e.Name == wanted; });
            if (base == library.end()) {
                if (error) *error = "the default effect library has no \"" + wanted + "\"";
                return false;
            }
        }
        SEffectDesc own = name == kSkyEffect ? SkyEffect() : name == kBloomEffect ? BloomEffect() : *base;
        own.Id = own.Name = name;
        b.addEffect(own);
    }
    b.finish();
    return w.build(out, error);
}

namespace {

// One scale track on the node: two keys in whole milliseconds, 0 and `ms`, in one on-demand
// block (the key times array, then the values), over the file's default range.
void AddScalePulse(scenefile::CColladaFileBuilder& b, const std::string& node, int32_t ms) {
    using namespace scenefile;
    b.setDefaultRange(SRangeDesc{"all", 0, ms});
    b.setSharedKeyTimes(0);
    // Channel type 10: the node's scale.
    b.addNodeVectorTrack("pulse", node, 10, {0, ms}, {1.0f, 1.0f, 1.0f, 1.5f, 1.5f, 1.5f});
}

} // namespace

bool ModelFile(const std::string& spec, scenefile::SSceneFile& out, std::string* error) {
    using namespace scenefile;
    struct Node {
        std::string name, parent;
        TexturedMesh mesh;
        float position[3] = {0, 0, 0};
        // The material its mesh draws with: the texture given last before the node.
        int32_t material = 0;
        // A skinned mesh's joints, and each vertex's joint (an index into them); empty for a
        // plain mesh.
        std::vector<std::string> joints;
        std::vector<quarra::box3d> jointBoxes;
        std::vector<uint8_t> vertexJoints;
    };
    SEffectDesc effect;
    std::vector<std::string> textures;
    std::vector<Node> nodes;
    // The node a scale pulse animates and the pulse's length (ms; 0: no animation), and the
    // named clips over it.
    std::string pulsed;
    int32_t pulseMs = 0;
    std::vector<SRangeDesc> clips;
    // The node a move animates instead (to its end place over moveMs), the node holding the
    // camera, and the nodes holding a light each.
    std::string moved;
    int32_t moveMs = 0;
    float moveTo[3] = {0, 0, 0};
    std::string cameraNode;
    std::vector<std::string> lightNodes;
    // Keyed position tracks (node, key times, three floats a key) and the last key's time.
    struct Path {
        std::string node;
        std::vector<int32_t> times;
        std::vector<float> values;
    };
    std::vector<Path> paths;
    int32_t pathMs = 0;
    auto fail = [&](int line, const std::string& what) {
        if (error) *error = "line " + std::to_string(line) + ": " + what;
        return false;
    };
    auto find = [&](const std::string& name) -> Node* {
        for (Node& n : nodes)
            if (n.name == name) return &n;
        return nullptr;
    };
    std::istringstream lines(spec);
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        std::istringstream in(line.substr(0, line.find('#')));
        std::string word;
        if (!(in >> word)) continue;
        if (word == "effect") {
            // The built-in "Unlit Textured" under the name, one technique of each name.
            const std::vector<SEffectDesc> library = defaultEffectDescriptions();
            auto unlit = std::find_if(library.begin(), library.end(), [](const SEffectDesc& e) { return e.Name == "Unlit Textured"; });
            if (unlit == library.end()) return fail(number, "the default effect library has no \"Unlit Textured\"");
            std::string name, technique;
            if (!(in >> name)) return fail(number, "effect NAME TECHNIQUE... expected");
            effect = *unlit;
            effect.Id = effect.Name = name;
            const STechniqueDesc base = effect.Sets[0].Techniques.at(0);
            effect.Sets[0].Techniques.clear();
            while (in >> technique) effect.Sets[0].Techniques.push_back(STechniqueDesc{technique, base.Passes});
            if (effect.Sets[0].Techniques.empty()) return fail(number, "an effect needs a technique");
        } else if (word == "tint") {
            // tint: the effect's colour is multiplied by the material's "DiffuseColor" (white
            // until someone sets it).
            if (effect.Name.empty()) return fail(number, "tint: no effect before it");
            for (STechniqueDesc& technique : effect.Sets[0].Techniques)
                for (SPassDesc& pass : technique.Passes) {
                    pass.VertexDefines += "#define MATERIAL_COLOR\n";
                    pass.FragmentDefines += "#define MATERIAL_COLOR\n";
                }
            SParameterDesc colour;
            colour.Name = "DiffuseColor";
            colour.ValueType = quarra::ESPVT_FLOAT4;
            colour.ParameterType = quarra::ESPT_DIFFUSE_COLOR;
            const float white[4] = {1, 1, 1, 1};
            colour.Value = floatBytes(white, 4);
            effect.Sets[0].Parameters.push_back(colour);
        } else if (word == "look") {
            // look LIBRARY EFFECT NAME: that effect's passes and parameters for every technique.
            if (effect.Name.empty()) return fail(number, "look: no effect before it");
            std::string rest;
            std::getline(in, rest);
            const size_t first = rest.find_first_not_of(" \t"), last = rest.find_last_not_of(" \t\r");
            const std::string name = first == std::string::npos ? "" : rest.substr(first, last - first + 1);
            const std::vector<SEffectDesc> library = defaultEffectDescriptions();
            auto look = std::find_if(library.begin(), library.end(), [&name](const SEffectDesc& e) { return e.Name == name; });
            if (look == library.end() || look->Sets[0].Techniques.empty())
                return fail(number, "look: the default library has no effect \"" + name + "\"");
            for (STechniqueDesc& technique : effect.Sets[0].Techniques) technique.Passes = look->Sets[0].Techniques[0].Passes;
            effect.Sets[0].Parameters = look->Sets[0].Parameters;
        } else if (word == "ring") {
            // ring NODE R0 Z0 R1 Z1 N U V0 V1 [GREY]: a band round the node's Z axis facing it.
            std::string name;
            float f[4] = {};
            int segments = 0;
            float t[3] = {};
            if (!(in >> name) || !Numbers(in, f, 4) || !(in >> segments) || !Numbers(in, t, 3))
                return fail(number, "ring NODE R0 Z0 R1 Z1 N U V0 V1 [GREY] expected");
            int grey = 255;
            if (!(in >> grey)) grey = 255;
            if (grey < 0 || grey > 255) return fail(number, "a grey from 0 to 255 expected");
            if (segments < 3 || segments > 4096) return fail(number, "ring: 3 to 4096 quads round expected");
            Node* node = find(name);
            if (!node) return fail(number, "ring: no node " + name);
            TexturedMesh& m = node->mesh;
            if (m.count() + 4 * segments > 65532) return fail(number, "node " + name + " has more vertices than 16-bit indices reach");
            const uint8_t g = uint8_t(grey);
            const uint8_t shade[4] = {g, g, g, 255};
            const double step = 2.0 * 3.14159265358979323846 / segments;
            for (int k = 0; k < segments; ++k) {
                const float c0 = float(std::cos(step * k)), s0 = float(std::sin(step * k));
                const float c1 = float(std::cos(step * (k + 1))), s1 = float(std::sin(step * (k + 1)));
                const float u0 = t[0] * float(k) / float(segments), u1 = t[0] * float(k + 1) / float(segments);
                const uint16_t at = m.count();
                // Counter-clockwise seen from the axis.
                m.vertex(f[0] * c0, f[0] * s0, f[1], u0, t[1], shade);
                m.vertex(f[2] * c0, f[2] * s0, f[3], u0, t[2], shade);
                m.vertex(f[2] * c1, f[2] * s1, f[3], u1, t[2], shade);
                m.vertex(f[0] * c1, f[0] * s1, f[1], u1, t[1], shade);
                m.indices.insert(m.indices.end(), {at, uint16_t(at + 1), uint16_t(at + 2), at, uint16_t(at + 2), uint16_t(at + 3)});
            }
        } else if (word == "path") {
            // path NODE MS X Y Z [MS X Y Z]...: the node's keyed place.
            std::string name;
            if (!(in >> name)) return fail(number, "path NODE MS X Y Z... expected");
            if (!find(name)) return fail(number, "path: no node " + name);
            if (!pulsed.empty() || !moved.empty()) return fail(number, "one animation a model");
            for (const Path& p : paths)
                if (p.node == name) return fail(number, "path " + name + " given twice");
            Path path{name, {}, {}};
            int32_t ms = 0;
            while (in >> ms) {
                float place[3];
                if (!Numbers(in, place, 3)) return fail(number, "path: MS X Y Z expected");
                if (path.times.empty() ? ms != 0 : ms <= path.times.back())
                    return fail(number, "path: keys from 0 at ascending times expected");
                path.times.push_back(ms);
                path.values.insert(path.values.end(), place, place + 3);
            }
            if (path.times.size() < 2) return fail(number, "path: two keys at least expected");
            pathMs = std::max(pathMs, path.times.back());
            paths.push_back(std::move(path));
        } else if (word == "texture") {
            std::string texture;
            if (!(in >> texture)) return fail(number, "texture FILE expected");
            // Materials are named after their textures, and one name is one material of a model.
            if (std::find(textures.begin(), textures.end(), texture) != textures.end())
                return fail(number, "texture " + texture + " given twice");
            textures.push_back(texture);
        } else if (word == "node") {
            std::string name, parent;
            if (!(in >> name >> parent)) return fail(number, "node NAME PARENT expected");
            if (find(name)) return fail(number, "node " + name + " given twice");
            if (parent != "-" && !find(parent)) return fail(number, "node " + name + ": no parent " + parent + " before it");
            Node node;
            node.name = name;
            node.parent = parent == "-" ? "" : parent;
            node.material = textures.empty() ? 0 : int32_t(textures.size()) - 1;
            // An optional place relative to the parent: all three or none.
            std::string rest;
            std::getline(in, rest);
            std::istringstream place(rest);
            if (rest.find_first_not_of(" \t\r") != std::string::npos &&
                (!Numbers(place, node.position, 3) || (place >> rest)))
                return fail(number, "node NAME PARENT [X Y Z] expected");
            nodes.push_back(node);
        } else if (word == "quad" || word == "box" || word == "skin") {
            // quad NODE X0 Y0 X1 Y1 Z U V [GREY]: the rectangle facing up, its texture repeated U
            // and V times, its vertex colour GREY (255 by default); box NODE X0 Y0 X1 Y1 Z0 Z1 U V:
            // the four sides and the top, shaded by the face's direction; skin NODE JOINT X0 Y0 X1
            // Y1 Z0 Z1 U V: such a box in the frame of the node JOINT, moving with it, drawn by
            // NODE's mesh (a node's boxes are all skinned or none; the skin's box is one of the
            // model, right in the boxes above NODE when NODE stands at the model's origin).
            std::string name, joint;
            float f[8] = {};
            const bool skin = word == "skin";
            const bool box = word == "box" || skin;
            if (!(in >> name) || (skin && !(in >> joint)) || !Numbers(in, f, box ? 8 : 7))
                return fail(number, word + ": NODE" + (skin ? " JOINT" : "") + " and numbers expected");
            int grey = 255;
            if (!box && !(in >> grey)) grey = 255;
            if (grey < 0 || grey > 255) return fail(number, "a grey from 0 to 255 expected");
            Node* node = find(name);
            if (!node) return fail(number, word + ": no node " + name);
            TexturedMesh& m = node->mesh;
            if (skin != !node->joints.empty() && !m.indices.empty())
                return fail(number, "node " + name + ": skinned and plain boxes in one mesh");
            uint8_t jointIndex = 0;
            if (skin) {
                if (!find(joint)) return fail(number, "skin: no joint node " + joint + " before it");
                const auto at = std::find(node->joints.begin(), node->joints.end(), joint);
                if (at == node->joints.end() && node->joints.size() == 255)
                    return fail(number, "node " + name + ": more than 255 joints");
                jointIndex = uint8_t(at - node->joints.begin());
                if (at == node->joints.end()) {
                    node->joints.push_back(joint);
                    node->jointBoxes.emplace_back();
                }
                node->jointBoxes[jointIndex].addInternalBox(
                    quarra::box3d({std::min(f[0], f[2]), std::min(f[1], f[3]), std::min(f[4], f[5])},
                                  {std::max(f[0], f[2]), std::max(f[1], f[3]), std::max(f[4], f[5])}));
            }
            const float x0 = f[0], y0 = f[1], x1 = f[2], y1 = f[3];
            const float z0 = f[4], z1 = box ? f[5] : f[4], u = box ? f[6] : f[5], v = box ? f[7] : f[6];
            auto face = [&m, u, v](const float (&a)[3], const float (&b)[3], const float (&c)[3], const float (&d)[3],
                                   const uint8_t (&shade)[4]) {
                if (m.count() > 65531) return false;
                const uint16_t first = m.count();
                m.vertex(a[0], a[1], a[2], 0, 0, shade);
                m.vertex(b[0], b[1], b[2], u, 0, shade);
                m.vertex(c[0], c[1], c[2], u, v, shade);
                m.vertex(d[0], d[1], d[2], 0, v, shade);
                m.indices.insert(m.indices.end(), {first, uint16_t(first + 1), uint16_t(first + 2), first,
                                                   uint16_t(first + 2), uint16_t(first + 3)});
                return true;
            };
            const uint8_t g = uint8_t(grey);
            const uint8_t lit[4] = {g, g, g, 255}, side[4] = {200, 200, 200, 255}, shadow[4] = {160, 160, 160, 255};
            bool fits = face({x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}, lit);
            if (box) {
                fits = fits && face({x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}, side) &&
                       face({x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1}, shadow) &&
                       face({x1, y1, z0}, {x0, y1, z0}, {x0, y1, z1}, {x1, y1, z1}, side) &&
                       face({x0, y1, z0}, {x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}, shadow);
            }
            if (!fits) return fail(number, "node " + name + " has more vertices than 16-bit indices reach");
            if (skin) node->vertexJoints.resize(m.count(), jointIndex);
        } else if (word == "animate") {
            // animate NODE MS: the scene's one animation, the node's scale growing from 1 to 1.5
            // over MS milliseconds (the file's whole range, played once by who loads it).
            std::string name;
            if (!(in >> name >> pulseMs) || pulseMs < 1) return fail(number, "animate NODE MS expected (MS at least 1)");
            if (!find(name)) return fail(number, "animate: no node " + name);
            if (!pulsed.empty() || !moved.empty() || !paths.empty()) return fail(number, "one animation a model");
            pulsed = name;
        } else if (word == "move") {
            // move NODE MS X Y Z: the scene's one animation, the node moving in a straight line
            // from its place to X Y Z (in its parent) over MS milliseconds.
            std::string name;
            if (!(in >> name >> moveMs) || moveMs < 1 || !Numbers(in, moveTo, 3))
                return fail(number, "move NODE MS X Y Z expected (MS at least 1)");
            if (!find(name)) return fail(number, "move: no node " + name);
            if (!pulsed.empty() || !moved.empty() || !paths.empty()) return fail(number, "one animation a model");
            moved = name;
        } else if (word == "camera" || word == "light") {
            // camera NODE: a perspective camera under the node, looking down its -Z axis with Y up;
            // light NODE: a white directional light under the node, named "<NODE>-light".
            std::string name;
            if (!(in >> name)) return fail(number, word + " NODE expected");
            if (!find(name)) return fail(number, word + ": no node " + name);
            if (word == "camera") {
                if (!cameraNode.empty()) return fail(number, "one camera a model");
                cameraNode = name;
            } else {
                if (std::find(lightNodes.begin(), lightNodes.end(), name) != lightNodes.end())
                    return fail(number, "light " + name + " given twice");
                lightNodes.push_back(name);
            }
        } else if (word == "clip") {
            // clip NAME START END: a named part of the animation, in milliseconds.
            SRangeDesc clip;
            if (!(in >> clip.Name >> clip.Start >> clip.End)) return fail(number, "clip NAME START END expected");
            if (pulsed.empty() && moved.empty() && paths.empty()) return fail(number, "clip: no animation before it");
            const int32_t length = !pulsed.empty() ? pulseMs : !moved.empty() ? moveMs : pathMs;
            if (clip.Start < 0 || clip.End <= clip.Start || clip.End > length)
                return fail(number, "clip " + clip.Name + ": 0 <= START < END <= the animation's length expected");
            clips.push_back(clip);
        } else {
            return fail(number, "unknown statement " + word);
        }
    }
    if (effect.Name.empty() || textures.empty()) return fail(number, "a model needs an effect and a texture");

    CSceneFileWriter w;
    CColladaFileBuilder b(w);
    b.setVersion("0,0,0,826");
    b.addEffect(effect);
    for (size_t i = 0; i < textures.size(); ++i) AddTexturedMaterial(b, textures[i], int32_t(i));

    // Each node with a mesh instances its own geometry, bound to its material (a 24-byte geometry
    // instance: +4 the reference, +12/+16 one 68-byte binding, +8 the local material's index).
    std::map<std::string, SNodeDesc> described;
    for (const Node& n : nodes) {
        SNodeDesc d;
        d.Id = d.Name = n.name;
        d.Position = {n.position[0], n.position[1], n.position[2]};
        if (!n.mesh.indices.empty()) {
            const TexturedMesh& m = n.mesh;
            SMeshDataDesc data;
            data.VertexCount = m.count();
            SVertexArrayDesc position, uv, colour;
            uv.Stride = 8;
            uv.ComponentCount = 2;
            uv.DataOffset = uint32_t(m.positions.size() * 4);
            colour.Stride = 4;
            colour.Format = quarra::EVVT_UNSIGNED_BYTE;
            colour.ComponentCount = 4;
            colour.DataOffset = uv.DataOffset + uint32_t(m.uvs.size() * 4);
            data.Arrays = {position, uv, colour};
            const auto* p = reinterpret_cast<const uint8_t*>(m.positions.data());
            const auto* t = reinterpret_cast<const uint8_t*>(m.uvs.data());
            data.VertexData.assign(p, p + m.positions.size() * 4);
            data.VertexData.insert(data.VertexData.end(), t, t + m.uvs.size() * 4);
            data.VertexData.insert(data.VertexData.end(), m.colours.begin(), m.colours.end());
            data.Box = {m.positions[0], m.positions[1], m.positions[2], m.positions[0], m.positions[1], m.positions[2]};
            for (size_t i = 0; i < m.positions.size(); ++i) {
                data.Box[i % 3] = std::min(data.Box[i % 3], m.positions[i]);
                data.Box[3 + i % 3] = std::max(data.Box[3 + i % 3], m.positions[i]);
            }
            SPrimitiveGroupDesc group;
            group.TexCoords[0] = 1;
            group.Color0 = 2;
            group.LastVertex = uint32_t(m.count() - 1);
            group.IndexCount = uint32_t(m.indices.size());
            group.Indices = indices16(m.indices);
            data.Groups = {group};
            const std::string geometry = n.name + "-mesh";
            b.addGeometry(SGeometryDesc{geometry, 0, b.writeMeshData(kResident, data)});
            // A skinned mesh is a skin controller over the geometry: each box's corners lie in
            // its joint's frame and follow that joint alone.
            std::string reference = "#" + geometry;
            if (!n.joints.empty()) {
                std::vector<std::array<float, 6>> boxes;
                for (const quarra::box3d& box : n.jointBoxes)
                    boxes.push_back({box.MinEdge.X, box.MinEdge.Y, box.MinEdge.Z, box.MaxEdge.X, box.MaxEdge.Y, box.MaxEdge.Z});
                const SSkinDataDesc skin = rigidSkin(reference, n.joints, n.vertexJoints, boxes);
                const std::string controller = n.name + "-skin";
                b.addController(SControllerDesc{0, controller, b.writeSkinData(kResident, skin)});
                reference = "#" + controller;
            }
            const SPlace instance = w.addRecord(kResident, 24);
            w.setPointer(instance + 4, b.text(reference));
            w.setU32(instance + 12, 1);
            const SPlace binding = w.addRecord(kResident, 68);
            w.setU32(binding + 8, uint32_t(n.material));
            w.setPointer(instance + 16, binding);
            d.Instances.push_back(SInstanceDesc{n.joints.empty() ? 3u : 2u, instance});
        }
        described[n.name] = d;
    }
    // Skins find their joints by scope id.
    for (const Node& n : nodes)
        for (const std::string& joint : n.joints) described[joint].ScopeId = joint;
    if (!cameraNode.empty()) {
        // The camera record (52 bytes: name, perspective, the vertical field of view, aspect,
        // near and far planes, the local up and view direction, no target) as the root's camera
        // table, and its instance (8 bytes: +4 the reference).
        const SPlace camera = w.addRecord(kResident, 52);
        w.setPointer(camera, b.text(cameraNode + "-camera"));
        w.setF32(camera + 8, 1.0f);
        w.setF32(camera + 12, 1.3333334f);
        w.setF32(camera + 16, 1.0f);
        w.setF32(camera + 20, 20000.0f);
        w.setF32(camera + 28, 1.0f);
        w.setF32(camera + 44, -1.0f);
        b.setTable(68, 1, camera);
        const SPlace instance = w.addRecord(kResident, 8);
        w.setPointer(instance + 4, b.text("#" + cameraNode + "-camera"));
        described[cameraNode].Instances.push_back(SInstanceDesc{1, instance});
    }
    if (!lightNodes.empty()) {
        // Directional light records (48 bytes: name, kind 3, white, intensity 1) end to end as
        // the root's light table; each instance (12 bytes) names its record at +4.
        // The records first, so that no text lands between them.
        std::vector<SPlace> records;
        for (size_t i = 0; i < lightNodes.size(); ++i) records.push_back(w.addRecord(kResident, 48));
        const SPlace first = records[0];
        for (size_t i = 0; i < lightNodes.size(); ++i) {
            const SPlace light = records[i];
            w.setPointer(light, b.text(lightNodes[i] + "-light"));
            w.setU32(light + 8, 3);
            w.setU32(light + 12, 0xFFFFFFFFu);
            w.setF32(light + 16, 1.0f);
        }
        b.setTable(76, uint32_t(lightNodes.size()), first);
        for (const std::string& name : lightNodes) {
            const SPlace instance = w.addRecord(kResident, 12);
            w.setPointer(instance + 4, b.text("#" + name + "-light"));
            described[name].Instances.push_back(SInstanceDesc{4, instance});
        }
    }
    // Children join their parents, the last node first, so that a child's own children are in
    // it before it joins.
    std::vector<SNodeDesc> top;
    for (auto n = nodes.rbegin(); n != nodes.rend(); ++n) {
        SNodeDesc& d = described[n->name];
        std::reverse(d.Children.begin(), d.Children.end());
        if (n->parent.empty()) top.push_back(d);
        else described[n->parent].Children.push_back(d);
    }
    std::reverse(top.begin(), top.end());
    b.addVisualScene("model", "model", top);
    b.addSceneInstance(6, "#model");
    if (!pulsed.empty()) AddScalePulse(b, pulsed, pulseMs);
    if (!moved.empty()) {
        const Node* n = find(moved);
        b.setDefaultRange(SRangeDesc{"all", 0, moveMs});
        b.setSharedKeyTimes(0);
        // Channel type 1: the node's position.
        b.addNodeVectorTrack("move", moved, 1, {0, moveMs},
                             {n->position[0], n->position[1], n->position[2], moveTo[0], moveTo[1], moveTo[2]});
    }
    if (!paths.empty()) {
        b.setDefaultRange(SRangeDesc{"all", 0, pathMs});
        b.setSharedKeyTimes(0);
        // One on-demand block holds every track's keys over the whole range (a block serves a
        // range of times to all animations): track k's key times are its array 2k, its values
        // array 2k + 1.
        const RegionId stream = w.addStream();
        const uint32_t arrays = uint32_t(2 * paths.size());
        // The kind word (1, as the single-track blocks have), then a (size, place) pair per array.
        const SPlace table = w.addRecord(stream, 4 + 8 * arrays);
        w.setU32(table, 1);
        for (size_t k = 0; k < paths.size(); ++k) {
            const Path& p = paths[k];
            const uint32_t timeBytes = uint32_t(p.times.size() * 4), valueBytes = uint32_t(p.values.size() * 4);
            const SPlace entry = table + 4 + 16 * uint32_t(k);
            w.setU32(entry, timeBytes);
            w.setPointer(entry + 4, w.addBytes(stream, p.times.data(), timeBytes));
            w.setU32(entry + 8, valueBytes);
            w.setPointer(entry + 12, w.addBytes(stream, p.values.data(), valueBytes));
        }
        b.addOnDemand(stream, 0, pathMs);
        for (size_t k = 0; k < paths.size(); ++k) {
            // Linear (1), times in milliseconds (4) in array 2k, three floats (kind 6) a key in
            // array 2k + 1, from byte 0 with a stride of 12; channel type 1: the node's place.
            std::array<uint8_t, 32> sampler{};
            auto put = [&sampler](uint32_t at, uint32_t v) { std::memcpy(sampler.data() + at, &v, 4); };
            put(0, 1);
            put(4, 4);
            put(12, uint32_t(2 * k));
            put(16, 6);
            put(20, 3);
            put(24, uint32_t(2 * k + 1));
            const uint16_t offset = 0, stride = 12;
            std::memcpy(sampler.data() + 28, &offset, 2);
            std::memcpy(sampler.data() + 30, &stride, 2);
            SAnimationDesc animation;
            animation.Name = "path-" + paths[k].node;
            animation.Samplers = {sampler};
            animation.Channels = {{paths[k].node, 1, "", 0}};
            const SPlace info = w.addRecord(kResident, 12);
            w.setU32(info, 0);
            w.setU32(info + 4, 1);
            const float stored[5] = {0, 0, 0, 1, 1};
            w.setPointer(info + 8, w.addBytes(kResident, stored, sizeof stored));
            animation.TargetInfo = info;
            b.addAnimation(animation);
        }
    }
    for (const SRangeDesc& clip : clips) b.addClip(clip);
    b.finish();
    return w.build(out, error);
}

} // namespace citygen
