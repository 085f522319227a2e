// The movie player's effect: every technique shares the one shader pair, chosen by defines, and
// differs in its blending. Nothing is depth tested or culled (a mirrored display turns the
// winding round).
#include "SwfEffectsLibrary.h"

#include "DefaultEffectLibrary.h"

#include "quarra/video/EShaderParameterType.h"
#include "quarra/video/SRenderState.h"

#include <algorithm>

namespace scenefile {

namespace {

using namespace quarra;

SRenderState blended(EBlendFactor source, EBlendFactor destination) {
    SRenderState s;
    s.RedMask = s.GreenMask = s.BlueMask = s.AlphaMask = 1;
    s.BlendEnable = 1;
    s.BlendEquation = EBE_ADD;
    s.BlendFactorSrc = source;
    s.BlendFactorDest = destination;
    s.DepthFunc = ECF_LEQUAL;
    s.StencilFunc = ECF_ALWAYS;
    s.StencilFuncMask = 255;
    s.SampleCoverageValue = 1;
    s.LineWidth = 1;
    s.PointSize = 1;
    return s;
}

SParameterDesc parameter(const char* name, uint16_t type, uint8_t valueType, std::vector<float> value) {
    SParameterDesc d;
    d.Name = name;
    d.ParameterType = type;
    d.ValueType = valueType;
    if (!value.empty()) d.Value = floatBytes(value.data(), value.size());
    return d;
}

// The shader inputs and the parameter each reads (indexes into the parameter list below); the
// parameter names are not GLSL names.
const struct {
    const char* input;
    uint32_t parameter;
} kInputs[] = {{"SwfTexture", 0},  {"DiffuseColor", 1},     {"SwfAdditive", 2},
               {"SwfBlurSize", 3}, {"SwfColorMatrix", 4}, {"SwfColorOffset", 5}};

STechniqueDesc technique(const char* name, const char* defines, const SRenderState& state) {
    SPassDesc p;
    p.VertexShader = "GLSL/SwfPlayer.vsh";
    p.FragmentShader = "GLSL/SwfPlayer.fsh";
    p.VertexDefines = p.FragmentDefines = defines;
    p.RenderState = renderStateBlock(state);
    for (const auto& input : kInputs) p.Bindings.push_back({input.input, 0, 0, "", input.parameter});
    return {name, {p}};
}

} // namespace

SEffectDesc swfPlayerEffectDescription(const std::vector<std::string>& without) {
    SEffectDesc e;
    e.Id = e.Name = "_1_-_Default-fx";
    e.Sets[0].Parameters = {
        parameter("texture", ESPT_TEXTURE, ESPVT_SAMPLER2D, {}),
        parameter("channel", ESPT_DIFFUSE_COLOR, ESPVT_FLOAT4, {0, 0, 0, 0}),
        parameter("additive-color", ESPT_CONSTANT, ESPVT_FLOAT4, {0, 0, 0, 0}),
        parameter("blur-size", ESPT_CONSTANT, ESPVT_FLOAT, {0}),
        parameter("color-matrix", ESPT_CONSTANT, ESPVT_FLOAT4X4, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}),
        parameter("color-matrix2", ESPT_CONSTANT, ESPVT_FLOAT4, {0, 0, 0, 0}),
    };
    const char* const premultiply = "#define PREMULTIPLY\n";
    // Straight alpha over the target; the others take the source premultiplied.
    const SRenderState normal = blended(EBLF_SRC_ALPHA, EBLF_ONE_MINUS_SRC_ALPHA);
    const SRenderState premultiplied = blended(EBLF_ONE, EBLF_ONE_MINUS_SRC_ALPHA);
    std::vector<STechniqueDesc> all = {
        technique("default", "", normal),
        // Destination times source, faded by the source's alpha.
        technique("multiply", premultiply, blended(EBLF_DST_COLOR, EBLF_ONE_MINUS_SRC_ALPHA)),
        // Source plus destination less their product, faded by the source's alpha.
        technique("screen", premultiply, blended(EBLF_ONE_MINUS_DST_COLOR, EBLF_ONE)),
        // Blending reads the destination only linearly: twice the product of source and
        // destination, faded by the source's alpha (the darker half of overlay).
        technique("overlay", "#define OVERLAY\n", blended(EBLF_DST_COLOR, EBLF_SRC_COLOR)),
        technique("default_premultiply", premultiply, premultiplied),
        technique("demultiply", "#define DEMULTIPLY\n", normal),
        technique("blurh", "#define BLUR_H\n", premultiplied),
        technique("blurv", "#define BLUR_V\n", premultiplied),
        // The matrix works on straight colour: the off-screen image is premultiplied, and so is
        // what the pass leaves in the other target.
        technique("color", "#define DEMULTIPLY\n#define COLOR_MATRIX\n#define PREMULTIPLY\n", premultiplied),
    };
    for (STechniqueDesc& t : all)
        if (std::find(without.begin(), without.end(), t.Name) == without.end())
            e.Sets[0].Techniques.push_back(std::move(t));
    return e;
}

bool buildSwfPlayerEffectsFile(SSceneFile& out, std::string* error, const std::vector<std::string>& without) {
    CSceneFileWriter writer;
    CColladaFileBuilder builder(writer);
    builder.setVersion("0,0,0,826");
    builder.addEffect(swfPlayerEffectDescription(without));
    builder.finish();
    return writer.build(out, error);
}

} // namespace scenefile
