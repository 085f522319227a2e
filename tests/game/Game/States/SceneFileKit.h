#pragma once
// Scene files for the in-game state's GL tests, written by the scene file writer of
// tools/scenefile: an unlit effect over two small GLSL ES shaders (which the test writes next
// to the files), and model files of named nodes drawing one triangle with the file's material 0.
#include "quarra/video/EShaderParameterType.h"
#include "quarra/video/SRenderState.h"

#include "ColladaFileBuilder.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace scenekit {

inline scenefile::SParameterDesc FloatParameter(const char* name, uint32_t valueType, uint32_t type, std::vector<float> values) {
    scenefile::SParameterDesc p;
    p.Name = name;
    p.ValueType = valueType;
    p.ParameterType = type;
    p.Value.resize(values.size() * sizeof(float));
    std::memcpy(p.Value.data(), values.data(), p.Value.size());
    return p;
}

inline constexpr const char* kUnlitVertexShader = R"(attribute highp vec4 Vertex;
uniform highp mat4 WorldViewProjectionMatrix;
void main(void) { gl_Position = WorldViewProjectionMatrix * Vertex; }
)";
inline constexpr const char* kUnlitFragmentShader = R"(precision mediump float;
uniform lowp vec4 DiffuseColor;
uniform float Object_Alpha;
#ifdef TEXTURED
uniform sampler2D Texture0;
#endif
void main(void) {
    vec4 colour = DiffuseColor * Object_Alpha;
#ifdef TEXTURED
    colour *= texture2D(Texture0, vec2(0.5));
#endif
#ifdef EXTRA_FLOATS
    colour.rgb += vec3(EXTRA_FLOATS) * 0.000001;
#endif
    gl_FragColor = colour;
}
)";

// An unlit effect over the shaders above: a material colour, optionally a texture, the object
// alpha, and float parameters of those names (0 at first), which the fragment shader declares
// and reads (too little to show) so that they stay inputs of the passes.
inline scenefile::SEffectDesc UnlitEffect(const std::string& name, bool textured, const std::vector<std::string>& techniques,
                                          const std::vector<std::string>& floats = {}) {
    scenefile::SEffectDesc e;
    e.Id = e.Name = name;
    std::vector<scenefile::SParameterDesc>& parameters = e.Sets[0].Parameters;
    parameters.push_back(FloatParameter("DiffuseColor", quarra::ESPVT_FLOAT4, quarra::ESPT_DIFFUSE_COLOR, {0.5f, 0.5f, 0.5f, 1}));
    if (textured) {
        scenefile::SParameterDesc texture;
        texture.Name = "Texture0";
        texture.ValueType = quarra::ESPVT_SAMPLER2D;
        texture.ParameterType = quarra::ESPT_TEXTURE;
        parameters.push_back(texture);
    }
    parameters.push_back(FloatParameter("Object_Alpha", quarra::ESPVT_FLOAT, quarra::ESPT_CONSTANT, {1}));
    const uint32_t alphaIndex = textured ? 2 : 1;
    for (const std::string& f : floats) parameters.push_back(FloatParameter(f.c_str(), quarra::ESPVT_FLOAT, quarra::ESPT_CONSTANT, {0}));
    for (const std::string& t : techniques) {
        scenefile::SPassDesc pass;
        pass.VertexShader = "unlit.vsh";
        pass.FragmentShader = "unlit.fsh";
        pass.VertexDefines = pass.FragmentDefines = textured ? "#define TEXTURED\n" : "";
        std::string sum;
        for (const std::string& f : floats) {
            pass.FragmentDefines += "uniform mediump float " + f + ";\n";
            sum += (sum.empty() ? "" : " + ") + f;
        }
        if (!sum.empty()) pass.FragmentDefines += "#define EXTRA_FLOATS (" + sum + ")\n";
        quarra::SRenderState state;
        state.DepthTestEnable = 1;
        state.DepthMask = 1;
        pass.RenderState = scenefile::renderStateBlock(state);
        pass.Bindings.push_back({"DiffuseColor", 0, 0, "", 0});
        if (textured) pass.Bindings.push_back({"Texture0", 0, 0, "", 1});
        pass.Bindings.push_back({"Object_Alpha", 0, 0, "", alphaIndex});
        for (size_t i = 0; i < floats.size(); ++i) pass.Bindings.push_back({floats[i], 0, 0, "", uint32_t(alphaIndex + 1 + i)});
        e.Sets[0].Techniques.push_back(scenefile::STechniqueDesc{t, {pass}});
    }
    return e;
}

inline bool SaveFile(scenefile::CSceneFileWriter& w, const std::string& path) {
    scenefile::SSceneFile file;
    std::string error;
    EXPECT_TRUE(w.build(file, &error)) << error;
    return file.save(path);
}


// The two shader files the unlit effect names, written into a folder.
inline bool WriteUnlitShaders(const kztest::TempDir& folder) {
    return kztest::writeFile(folder.file("unlit.vsh"), std::string(kUnlitVertexShader)) &&
           kztest::writeFile(folder.file("unlit.fsh"), std::string(kUnlitFragmentShader));
}

// A node of a model file: `name`, drawing the triangle when `mesh`, with its children.
struct ModelNode {
    std::string name;
    bool mesh = false;
    std::vector<ModelNode> children;
};

// Adds the triangle (corners (0, 0, 0), (100, 0, 0), (0, 100, 0)) to the file's geometries;
// the maker returns a new instance of it on each call, bound to the file's material 0 when
// `material`.
inline std::function<scenefile::SPlace()> AddTriangle(scenefile::CColladaFileBuilder& b, bool material) {
    scenefile::CSceneFileWriter& w = b.writer();
    scenefile::SMeshDataDesc triangle;
    triangle.VertexCount = 3;
    triangle.Arrays = {scenefile::SVertexArrayDesc{}};
    const float corners[9] = {0, 0, 0, 100, 0, 0, 0, 100, 0};
    triangle.VertexData.resize(sizeof corners);
    std::memcpy(triangle.VertexData.data(), corners, sizeof corners);
    triangle.Box = {0, 0, 0, 100, 100, 0};
    scenefile::SPrimitiveGroupDesc group;
    group.LastVertex = 2;
    group.IndexCount = 3;
    group.Indices = scenefile::indices16({0, 1, 2});
    triangle.Groups = {group};
    b.addGeometry(scenefile::SGeometryDesc{"triangle", 0, b.writeMeshData(scenefile::kResident, triangle)});
    // A geometry instance (24 bytes): +4 the reference, +12/+16 one binding (68 bytes) of the
    // local material 0.
    return [&b, &w, material]() {
        const scenefile::SPlace r = w.addRecord(scenefile::kResident, 24);
        w.setPointer(r + 4, b.text("#triangle"));
        if (material) {
            w.setU32(r + 12, 1);
            w.setPointer(r + 16, w.addRecord(scenefile::kResident, 68));
        }
        return r;
    };
}

// A model file: the effects, material 0 of effect 0 (when there is one) and the nodes as a
// visual scene; each mesh node instances one triangle bound to material 0.
inline bool WriteModelFile(const std::string& path, const std::vector<scenefile::SEffectDesc>& effects,
                           const std::vector<ModelNode>& nodes) {
    scenefile::CSceneFileWriter w;
    scenefile::CColladaFileBuilder b(w);
    b.setVersion("0,0,0,826");
    for (const scenefile::SEffectDesc& e : effects) b.addEffect(e);
    if (!effects.empty()) {
        scenefile::SMaterialDesc m;
        m.Name = "surface";
        m.EffectIndex = 0;
        b.addMaterial(m);
    }
    const std::function<scenefile::SPlace()> instance = AddTriangle(b, !effects.empty());
    std::function<scenefile::SNodeDesc(const ModelNode&)> describe = [&](const ModelNode& n) {
        scenefile::SNodeDesc d;
        d.Id = d.Name = n.name;
        if (n.mesh) d.Instances.push_back(scenefile::SInstanceDesc{3, instance()});
        for (const ModelNode& c : n.children) d.Children.push_back(describe(c));
        return d;
    };
    std::vector<scenefile::SNodeDesc> described;
    for (const ModelNode& n : nodes) described.push_back(describe(n));
    b.addVisualScene("model", "model", described);
    b.addSceneInstance(6, "#model");
    b.finish();
    return SaveFile(w, path);
}

} // namespace scenekit
