#include "quarra/video/EVideoTypes.h"

namespace quarra {

const char* const* getLightTypeNames() {
    static const char* const names[] = {"Point", "Spot", "Directional", "Ambient", nullptr};
    return names;
}

const char* const* getBlendFactorNames() {
    static const char* const names[] = {"Zero",
                                        "One",
                                        "Source Color",
                                        "1 - Source Color",
                                        "Source Alpha",
                                        "1 - Source Alpha",
                                        "Destination Color",
                                        "1 - Destination Color",
                                        "Destination Alpha",
                                        "1 - Destination Alpha",
                                        "Constant Color",
                                        "1 - Constant Color",
                                        "Constant Alpha",
                                        "1 - Constant Alpha",
                                        "Source Alpha Saturate",
                                        "Separate",
                                        nullptr};
    return names;
}

const char* const* getBlendEquationNames() {
    static const char* const names[] = {"Add", "Subtract", "Reverse Subtract", "Min", "Max", "Separate", nullptr};
    return names;
}

const char* const* getCullFaceNames() {
    static const char* const names[] = {"Back", "Front", "Front and Back", nullptr};
    return names;
}

const char* const* getFrontFaceNames() {
    static const char* const names[] = {"Counterclockwise", "Clockwise", nullptr};
    return names;
}

const char* const* getCompareFunctionNames() {
    static const char* const names[] = {"Never",   "Less",      "Equal",            "Less or Equal", "Greater",
                                        "Not Equal", "Greater or Equal", "Always", "Separate",      nullptr};
    return names;
}

const char* const* getPolygonModeNames() {
    static const char* const names[] = {"Fill", "Line", "Point", nullptr};
    return names;
}

const char* const* getStencilOperationNames() {
    static const char* const names[] = {"Keep",           "Zero",      "Replace",        "Increment",
                                        "Increment Wrap", "Decrement", "Decrement Wrap", "Invert",
                                        "Separate",       nullptr};
    return names;
}

const char* const* getShaderParameterValueTypeNames() {
    static const char* const names[] = {"ubyte",     "int",       "int2",        "int3",        "int4",
                                        "float",     "float2",    "float3",      "float4",      "float2x2",
                                        "float3x3",  "float4x4",  "sampler1D",   "sampler2D",   "sampler3D",
                                        "samplerCUBE", "samplerRECT", "color",   "colorf",      "light",
                                        nullptr};
    return names;
}

const char* const* getShaderParameterTypeNames() {
    static const char* const names[] = {
        "Constant", "Color", "Texture", "Texture Matrix", "Texture Env Color", "Ambient Color", "Diffuse Color",
        "Specular Color", "Second Specular Color", "Emsission Color", "Shininess", "Second Shininess", "Alpha Ref",
        "Bone Matrices", "Bone Texture", "Bone Texture Params", "Bone Quaternions", "Weight Mask",
        "ColorGen Constant Color", "Material Specualr D0 LookupTable", "Material Specualr D1 LookupTable",
        "Material Reflection R LookupTable", "Material Reflection G LookupTable",
        "Material Reflection B LookupTable", "Material fresnel LookupTable", "Buffer Color", "Light",
        "Light Position", "Light Position in Object Space", "Light Direction", "Light Direction in Object Space",
        "Light Attenuation", "Light Intensity", "Light Ambient Color", "Light Diffuse Color",
        "Light Specular Color", "Light Second Specular Color", "Premultiplied Light Ambient Color",
        "Premultiplied Light Diffuse Color", "Premultiplied Light Specular Color",
        "Premultiplied Light Second Specular Color", "Use Light For Shadow", "Light Spot Exponent",
        "Light Spot Cutoff", "Light Cone Angles", "Light Atenuation LookupTable", "Light spotlight LookupTable",
        "Scene Ambient Light", "Fog Color", "Fog Density", "Fog Start End", "Framebuffer Color",
        "Framebuffer Depth", "Clip Plane", "Texture Bias", "Texture Size", "Texture Size Inv",
        "Texture Size Plus Inv", "Texture Width", "Texture Width Inv", "Texture Height", "Texture Height Inv",
        "Texture Depth", "Texture Depth Inv", "Texture Alpha", "Texture Alpha Channel",
        "Texture Alpha Channel Mask", "Point Size", "Model Matrix", "View Matrix", "Projection Matrix",
        "Model View Matrix", "Model View Projection Matrix", "View Projection Matrix", "Model Matrix Inverse",
        "View Matrix Inverse", "View Projection Matrix Inverse", "Model View Inverse",
        "Model View Projection Inverse", "Model Matrix Inverse Transpose", "View Matrix Inverse Transpose",
        "View Projection Matrix Inverse Transpose", "View Projection Matrix Transpose",
        "Model View Matrix Inverse Transpose", "Model View Projection Inverse Transpose", "Model Matrix Transpose",
        "View Matrix Transpose", "Model View Matrix Transpose", "Model View Projection Matrix Transpose",
        "Projection Matrix Inverse", "Projection Matrix Transpose", "Projection Matrix Inverse Transpose",
        "Camera Near and Far", "Eye Position", "Eye Position in Object Space", "Viewport", "Viewport Dimensions",
        "Viewport Dimensions Inverse", "Time", "TexCoord Scale Offset", "TexCoord Scale", "TexCoord Offset",
        "Position Vertex Attribute Normalizer", "Normal Vertex Attribute Normalizer",
        "Tangent 0 Vertex Attribute Normalizer", "Tangent 1 Vertex Attribute Normalizer",
        "Tangent 2 Vertex Attribute Normalizer", "Tangent 3 Vertex Attribute Normalizer",
        "Binormal 0 Vertex Attribute Normalizer", "Binormal 1 Vertex Attribute Normalizer",
        "Binormal 2 Vertex Attribute Normalizer", "Binormal 3 Vertex Attribute Normalizer",
        "Color 0 Vertex Attribute Normalizer", "Color 1 Vertex Attribute Normalizer",
        "TexCoord 0 Vertex Attribute Normalizer", "TexCoord 1 Vertex Attribute Normalizer",
        "TexCoord 2 Vertex Attribute Normalizer", "TexCoord 3 Vertex Attribute Normalizer",
        "TexCoord 4 Vertex Attribute Normalizer", "TexCoord 5 Vertex Attribute Normalizer",
        "TexCoord 6 Vertex Attribute Normalizer", "TexCoord 7 Vertex Attribute Normalizer",
        "Skin Weights Vertex Attribute Normalizer", "Skin Indices Vertex Attribute Normalizer", "Irradiance cAr",
        "Irradiance cAg", "Irradiance cAb", "Irradiance cBr", "Irradiance cBg", "Irradiance cBb", "Irradiance cC",
        "Irradiance Specular Direction", "Irradiance Specular Intensity",
        nullptr};
    static_assert(sizeof names / sizeof names[0] == ESPT_COUNT + 1, "one name per kind");
    return names;
}

const char* const* getBufferUsageNames() {
    // Usage 4 (client buffers) has no name.
    static const char* const names[] = {"Static", "Dynamic", "Stream", "System", nullptr};
    return names;
}

const char* const* getTextureTypeNames() {
    static const char* const names[] = {"1D",        "2D",          "3D",         "Cube Map", "Rectangle",
                                        "Shadow 2D", "Shadow Cube", "Projection", nullptr};
    return names;
}

const char* const* getTextureLayoutNames() {
    static const char* const names[] = {"Linear", "Linear Uniform Pitch", "Tiled 32", "Swizzled", "PSP2 Raw",
                                        nullptr};
    return names;
}

const char* const* getTextureUsageNames() {
    static const char* const names[] = {"Static", "Dynamic", "Stream", "System", nullptr};
    return names;
}

const char* const* getTextureFilterNames() {
    static const char* const names[] = {"Nearest",
                                        "Linear",
                                        "Nearest Mipmap Nearest",
                                        "Linear Mipmap Nearest",
                                        "Nearest Mipmap Linear",
                                        "Linear Mipmap Linear",
                                        nullptr};
    return names;
}

const char* const* getTextureWrapNames() {
    static const char* const names[] = {"Repeat", "Clamp", "Clamp to Edge", "Clamp to Border", "Mirror", nullptr};
    return names;
}

const char* getTextureTypeDisplayName(uint32_t type) {
    return type < ETT_COUNT ? getTextureTypeNames()[type] : "unknown";
}

} // namespace quarra
