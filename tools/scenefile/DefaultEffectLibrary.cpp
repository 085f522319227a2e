// The default effect library's descriptions: one effect per built-in material renderer, named
// as the registry asks for them. Their shaders are the GLSL sources in the data folder's GLSL
// directory.
#include "DefaultEffectLibrary.h"

#include "quarra/video/EShaderParameterType.h"
#include "quarra/video/SRenderState.h"

#include <algorithm>

namespace scenefile {

namespace {

using namespace quarra;

enum EBlend { EB_OPAQUE, EB_ALPHA, EB_ADDITIVE };

// Every channel written, depth tested "Less or Equal" and written, back faces culled, no
// stencil; blending and the "No Depth" and "No Culling" variants on request. Blended passes
// leave the depth buffer alone.
SRenderState unlitState(EBlend blend, bool depth, bool culling) {
    SRenderState s;
    s.RedMask = s.GreenMask = s.BlueMask = s.AlphaMask = 1;
    s.BlendEquation = EBE_ADD;
    s.BlendFactorSrc = EBLF_ONE;
    s.BlendFactorDest = EBLF_ZERO;
    if (blend != EB_OPAQUE) {
        s.BlendEnable = 1;
        s.BlendFactorSrc = EBLF_SRC_ALPHA;
        s.BlendFactorDest = blend == EB_ADDITIVE ? EBLF_ONE : EBLF_ONE_MINUS_SRC_ALPHA;
    }
    s.DepthFunc = ECF_LEQUAL;
    s.DepthTestEnable = depth ? 1 : 0;
    s.DepthMask = depth && blend == EB_OPAQUE ? 1 : 0;
    s.CullFace = ECFACE_BACK;
    s.FrontFace = EFF_CCW;
    s.CullFaceEnable = culling ? 1 : 0;
    s.StencilFunc = ECF_ALWAYS;
    s.StencilFuncMask = 255;
    s.PolygonOffsetUnits = 1;
    s.SampleCoverageValue = 1;
    s.LineWidth = 1;
    s.PointSize = 1;
    return s;
}

// A parameter without a value of its own; matrices start as the identity, so that every entry
// carries a value. A texture matrix is stored as the texture transform it is built from (offset
// u, offset v, rotation in degrees, scale u, scale v): the neutral transform gives the identity,
// while sixteen matrix floats read as a transform would scale every coordinate to nothing.
SParameterDesc parameter(const char* name, uint16_t type, uint8_t valueType) {
    SParameterDesc d;
    d.Name = name;
    d.ValueType = valueType;
    d.ParameterType = type;
    if (valueType == ESPVT_FLOAT4X4 && type == ESPT_TEXTURE_MATRIX) {
        const float neutral[5] = {0, 0, 0, 1, 1};
        d.Value = floatBytes(neutral, 5);
    } else if (valueType == ESPVT_FLOAT4X4) {
        float identity[16] = {};
        for (int k = 0; k < 16; k += 5) identity[k] = 1;
        d.Value = floatBytes(identity, 16);
    }
    return d;
}

// A parameter whose four floats read as its value type (float .. float4, colorf).
SParameterDesc withDefault(const char* name, uint16_t type, uint8_t valueType, const float (&value)[4]) {
    SParameterDesc d = parameter(name, type, valueType);
    d.Value = floatBytes(value, 4);
    return d;
}

SParameterDesc white(const char* name, uint16_t type) {
    return withDefault(name, type, ESPVT_FLOAT4, {1, 1, 1, 1});
}

SPassDesc pass(const char* vertex, const char* fragment, const char* defines, const SRenderState& state) {
    SPassDesc p;
    p.VertexShader = vertex;
    p.VertexDefines = defines;
    p.FragmentShader = fragment;
    p.FragmentDefines = defines;
    p.RenderState = renderStateBlock(state);
    return p;
}

SEffectDesc effect(const char* name, const char* vertex, const char* fragment, const char* defines,
                   const SRenderState& state, std::vector<SParameterDesc> parameters) {
    SEffectDesc e;
    e.Id = e.Name = name;
    e.Sets[0].Techniques.push_back({"default", {pass(vertex, fragment, defines, state)}});
    e.Sets[0].Parameters = std::move(parameters);
    return e;
}

constexpr const char* kUnlitVS = "GLSL/Unlit.vsh";
constexpr const char* kUnlitFS = "GLSL/Unlit.fsh";

// The unlit family: vertex colour, material colour, a texture (with or without its alpha) and a
// colour filter, chosen by defines.
SEffectDesc unlit(const char* name, const char* defines, EBlend blend, bool depth, bool culling) {
    std::vector<SParameterDesc> parameters;
    const std::string d = defines;
    if (d.find("TEXTURED") != std::string::npos) {
        parameters.push_back(parameter("Texture0", ESPT_TEXTURE, ESPVT_SAMPLER2D));
        parameters.push_back(parameter("TextureMatrix", ESPT_TEXTURE_MATRIX, ESPVT_FLOAT4X4));
    }
    if (d.find("MATERIAL_COLOR") != std::string::npos) parameters.push_back(white("DiffuseColor", ESPT_DIFFUSE_COLOR));
    // The filter's uniform has no name the engine knows, so it reads a constant.
    if (d.find("COLOR_FILTER") != std::string::npos) parameters.push_back(white("ColorFilter", ESPT_CONSTANT));
    return effect(name, kUnlitVS, kUnlitFS, defines, unlitState(blend, depth, culling), std::move(parameters));
}

SEffectDesc forceCommitTexture() {
    // One technique per texture type, drawn by the technique of the texture's type: a point that
    // samples the texture and writes nothing, so that the driver uploads it. OpenGL ES 2 samples
    // only 2D and cube textures; the other types share the 2D pass.
    SRenderState state = unlitState(EB_OPAQUE, false, false);
    state.RedMask = state.GreenMask = state.BlueMask = state.AlphaMask = 0;
    SEffectDesc e;
    e.Id = e.Name = "Force Commit Texture";
    e.Sets[0].Parameters = {parameter("texture1d", ESPT_TEXTURE, ESPVT_SAMPLER1D),
                            parameter("texture2d", ESPT_TEXTURE, ESPVT_SAMPLER2D),
                            parameter("texture3d", ESPT_TEXTURE, ESPVT_SAMPLER3D),
                            parameter("textureCube", ESPT_TEXTURE, ESPVT_SAMPLERCUBE),
                            parameter("textureRect", ESPT_TEXTURE, ESPVT_SAMPLERRECT)};
    const char* const techniques[5] = {"texture1d", "texture2d", "texture3d", "textureCube", "textureRect"};
    for (uint32_t t = 0; t < 5; ++t) {
        SPassDesc p = pass("GLSL/ForceCommitTexture.vsh", "GLSL/ForceCommitTexture.fsh", t == 3 ? "#define CUBE\n" : "",
                           state);
        // A uniform named textureCube would hide the lookup function of that name. GLSL programs
        // list every uniform in input group 0; the parameter index is the set's (2D: 1, cube: 3).
        p.Bindings.push_back({t == 3 ? "CommitCubeTexture" : "CommitTexture", 0, 0, "", t == 3 ? 3u : 1u});
        e.Sets[0].Techniques.push_back({techniques[t], {p}});
    }
    return e;
}

} // namespace

std::vector<uint8_t> floatBytes(const float* values, size_t count) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(values);
    return std::vector<uint8_t>(p, p + count * sizeof(float));
}

SEffectDesc opaqueUnlitEffect(const std::string& name, const char* defines) {
    return unlit(name.c_str(), defines, EB_OPAQUE, true, true);
}

std::vector<SEffectDesc> defaultEffectDescriptions() {
    std::vector<SEffectDesc> e;
    const char* const vc = "#define VERTEX_COLOR\n";
    const char* const tex = "#define VERTEX_COLOR\n#define TEXTURED\n";
    const char* const texAlpha = "#define VERTEX_COLOR\n#define TEXTURED\n#define TEXTURE_ALPHA\n";
    e.push_back(unlit("Unlit Non Textured", vc, EB_OPAQUE, true, true));
    e.push_back(unlit("Unlit Non Textured Blend", vc, EB_ALPHA, true, true));
    e.push_back(unlit("Unlit Non Textured Blend Material Color", "#define MATERIAL_COLOR\n", EB_ALPHA, true, true));
    e.push_back(unlit("Unlit Non Textured No Depth", vc, EB_OPAQUE, false, true));
    e.push_back(unlit("Unlit Non Textured Blend No Depth", vc, EB_ALPHA, false, true));
    e.push_back(unlit("Unlit Textured", tex, EB_OPAQUE, true, true));
    e.push_back(unlit("Unlit Textured Blend", tex, EB_ALPHA, true, true));
    e.push_back(unlit("Unlit Textured Blend No Depth", tex, EB_ALPHA, false, true));
    e.push_back(unlit("Unlit Textured Additive Blend No Depth No Culling", texAlpha, EB_ADDITIVE, false, false));
    e.push_back(unlit("Unlit Textured Blend Texture Alpha No Culling", texAlpha, EB_ALPHA, true, false));
    e.push_back(unlit("Unlit Textured Blend Texture Alpha No Culling No Depth", texAlpha, EB_ALPHA, false, false));
    // Meshes without colours (the sky box) draw with this one: the texture alone.
    e.push_back(unlit("Unlit Textured No Depth", "#define TEXTURED\n#define TEXTURE_ALPHA\n", EB_OPAQUE, false, true));
    e.push_back(effect("Unlit Cube Map No Depth", "GLSL/UnlitCubeMap.vsh", "GLSL/UnlitCubeMap.fsh", "",
                       unlitState(EB_OPAQUE, false, true),
                       {parameter("CubeMap", ESPT_TEXTURE, ESPVT_SAMPLERCUBE)}));
    e.push_back(unlit("Unlit Textured Blend Color Filter", "#define VERTEX_COLOR\n#define TEXTURED\n"
                                                           "#define TEXTURE_ALPHA\n#define COLOR_FILTER\n",
                      EB_ALPHA, true, true));
    e.push_back(effect("Unlit Multi Textured Blend", "GLSL/UnlitMultiTextured.vsh", "GLSL/UnlitMultiTextured.fsh",
                       "", unlitState(EB_ALPHA, true, true),
                       {parameter("Texture0", ESPT_TEXTURE, ESPVT_SAMPLER2D),
                        parameter("Texture1", ESPT_TEXTURE, ESPVT_SAMPLER2D)}));
    e.push_back(effect("Unlit Two Texture Lerp No Matrices", "GLSL/TwoTextureLerp.vsh", "GLSL/TwoTextureLerp.fsh",
                       "", unlitState(EB_OPAQUE, false, false),
                       {parameter("Texture0", ESPT_TEXTURE, ESPVT_SAMPLER2D),
                        parameter("Texture1", ESPT_TEXTURE, ESPVT_SAMPLER2D),
                        withDefault("LerpFactor", ESPT_CONSTANT, ESPVT_FLOAT, {0.5f, 0, 0, 0})}));
    e.push_back(forceCommitTexture());
    return e;
}

void addDefaultEffectLibrary(CColladaFileBuilder& builder, const std::vector<std::string>& without) {
    for (const SEffectDesc& effect : defaultEffectDescriptions())
        if (std::find(without.begin(), without.end(), effect.Name) == without.end()) builder.addEffect(effect);
}

bool buildDefaultEffectLibrary(SSceneFile& out, std::string* error, const std::vector<std::string>& without) {
    CSceneFileWriter writer;
    CColladaFileBuilder builder(writer);
    builder.setVersion("0,0,0,826");
    addDefaultEffectLibrary(builder, without);
    builder.finish();
    return writer.build(out, error);
}

} // namespace scenefile
