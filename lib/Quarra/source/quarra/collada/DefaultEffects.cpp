// STAND-IN for the scene file "./DefaultEffects.bdae": the project's default effect library
// described in code, one effect per built-in material renderer, named as the registry asks for
// them. Their shaders are the GLSL sources in the data folder's GLSL directory. Once scene files
// can be read, a writer in tools/ produces the file from these descriptions and this source goes.
#include "quarra/collada/CColladaDatabase.h"

#include "quarra/video/EShaderParameterType.h"

#include <string>

namespace quarra {

namespace {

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

SCodeEffectParameter parameter(const char* name, uint16_t type, uint8_t valueType) {
    SCodeEffectParameter p;
    p.Name = name;
    p.Type = type;
    p.ValueType = valueType;
    return p;
}

SCodeEffectParameter white(const char* name, uint16_t type) {
    SCodeEffectParameter p = parameter(name, type, ESPVT_FLOAT4);
    p.HasDefault = true;
    p.Default[0] = p.Default[1] = p.Default[2] = p.Default[3] = 1;
    return p;
}

SCodeEffect effect(const char* name, const char* vertex, const char* fragment, const char* defines,
                      const SRenderState& state, std::vector<SCodeEffectParameter> parameters) {
    SCodeEffect e;
    e.Name = name;
    SCodeEffectTechnique technique;
    technique.Name = "default";
    SCodeEffectPass pass;
    pass.VertexShader = vertex;
    pass.VertexDefines = defines;
    pass.FragmentShader = fragment;
    pass.FragmentDefines = defines;
    pass.RenderState = state;
    technique.Passes.push_back(pass);
    e.Techniques.push_back(technique);
    e.Parameters = std::move(parameters);
    return e;
}

constexpr const char* kUnlitVS = "GLSL/Unlit.vsh";
constexpr const char* kUnlitFS = "GLSL/Unlit.fsh";

// The unlit family: vertex colour, material colour, a texture (with or without its alpha) and a
// colour filter, chosen by defines.
SCodeEffect unlit(const char* name, const char* defines, EBlend blend, bool depth, bool culling) {
    std::vector<SCodeEffectParameter> parameters;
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

SCodeEffect forceCommitTexture() {
    // One technique per texture type, drawn by the technique of the texture's type: a point that
    // samples the texture and writes nothing, so that the driver uploads it. OpenGL ES 2 samples
    // only 2D and cube textures; the other types share the 2D pass.
    SRenderState state = unlitState(EB_OPAQUE, false, false);
    state.RedMask = state.GreenMask = state.BlueMask = state.AlphaMask = 0;
    SCodeEffect e;
    e.Name = "Force Commit Texture";
    const char* const techniques[5] = {"texture1d", "texture2d", "texture3d", "textureCube", "textureRect"};
    for (uint32_t t = 0; t < 5; ++t) {
        SCodeEffectTechnique technique;
        technique.Name = techniques[t];
        SCodeEffectPass pass;
        pass.VertexShader = "GLSL/ForceCommitTexture.vsh";
        pass.FragmentShader = "GLSL/ForceCommitTexture.fsh";
        pass.VertexDefines = pass.FragmentDefines = t == 3 ? "#define CUBE\n" : "";
        pass.RenderState = state;
        // A uniform named textureCube would hide the lookup function of that name.
        pass.Bindings.push_back({t == 3 ? "CommitCubeTexture" : "CommitTexture", t == 3 ? "textureCube" : "texture2d"});
        technique.Passes.push_back(pass);
        e.Techniques.push_back(technique);
    }
    e.Parameters = {parameter("texture1d", ESPT_TEXTURE, ESPVT_SAMPLER1D),
                    parameter("texture2d", ESPT_TEXTURE, ESPVT_SAMPLER2D),
                    parameter("texture3d", ESPT_TEXTURE, ESPVT_SAMPLER3D),
                    parameter("textureCube", ESPT_TEXTURE, ESPVT_SAMPLERCUBE),
                    parameter("textureRect", ESPT_TEXTURE, ESPVT_SAMPLERRECT)};
    return e;
}

SColladaCodeSceneFile makeLibrary() {
    SColladaCodeSceneFile file;
    auto& e = file.Effects;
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
    SCodeEffectParameter lerp = parameter("LerpFactor", ESPT_CONSTANT, ESPVT_FLOAT);
    lerp.HasDefault = true;
    lerp.Default[0] = 0.5f;
    e.push_back(effect("Unlit Two Texture Lerp No Matrices", "GLSL/TwoTextureLerp.vsh", "GLSL/TwoTextureLerp.fsh",
                       "", unlitState(EB_OPAQUE, false, false),
                       {parameter("Texture0", ESPT_TEXTURE, ESPVT_SAMPLER2D),
                        parameter("Texture1", ESPT_TEXTURE, ESPVT_SAMPLER2D), lerp}));
    e.push_back(forceCommitTexture());
    return file;
}

} // namespace

const SColladaCodeSceneFile& getDefaultEffectLibrary() {
    static const SColladaCodeSceneFile library = makeLibrary();
    return library;
}

} // namespace quarra
