#include "VehicleModelFiles.h"

#include "CollisionMeshWriter.h"
#include "CollisionModelFile.h"
#include "ColladaFileBuilder.h"
#include "DefaultEffectLibrary.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>

namespace vehiclemodels {

ModelPart Node(const std::string& name, std::vector<ModelPart> children) {
    ModelPart p;
    p.name = name;
    p.children = std::move(children);
    return p;
}

ModelPart Drawn(const std::string& name, const quarra::box3d& box, const char* material, bool visible,
                std::vector<ModelPart> children) {
    ModelPart p = Node(name, std::move(children));
    p.box = box;
    p.draws = true;
    p.visible = visible;
    p.material = material;
    return p;
}

ModelPart Placed(ModelPart part, const quarra::vector3d& at) {
    part.position = at;
    return part;
}

ModelPart Skinned(const std::string& name, std::vector<SkinBox> boxes, const char* material) {
    ModelPart p = Node(name);
    p.skin = std::move(boxes);
    p.draws = true;
    p.material = material;
    return p;
}

namespace {

using namespace scenefile;

using Part = ModelPart;
using Paint = ModelPaint;

const Paint kPaints[] = {
    {"car_texture", {1, 1, 1}},     {"car_texture_damage", {0.5f, 0, 0}}, {"interior", {0.5f, 0.5f, 0.5f}},
    {"windows", {0, 1, 1}},         {"car_lod2", {1, 1, 1}},             {"car_lod3", {1, 1, 1}},
    {"wheels", {0.1f, 0.1f, 0.1f}}, {"shadows", {0, 0, 0}},              {"shadows_alpha", {0, 0, 0}},
};

// Texel centres of the paint image (three texels in a row): white for every part but the
// bodies, then the body's two colour variants.
constexpr float kWhiteU = 1.0f / 6.0f, kFirstVariantU = 0.5f, kSecondVariantU = 5.0f / 6.0f;

// The mesh data of boxes, each with corners of its own (boxes that share corners still move
// apart when skinned), with `sets` texture-coordinate sets after the positions, set k holding
// `u[k]` (v 0.5) at every corner.
bool PaintedMesh(const std::vector<quarra::box3d>& boxes, const std::vector<float>& u, SMeshDataDesc& out,
                 std::vector<uint32_t>* corners = nullptr) {
    if (corners) corners->clear();
    std::vector<uint16_t> indices;
    std::vector<uint8_t> positions;
    quarra::box3d bounds;
    for (const quarra::box3d& box : boxes) {
        SMeshDataDesc one;
        if (!collisionmesh::MeshData(collisionmesh::Box(box), one) || one.Groups.empty()) return false;
        const size_t base = positions.size() / 12;
        if (base + one.VertexCount > 65536) return false;
        positions.insert(positions.end(), one.VertexData.begin(), one.VertexData.begin() + one.VertexCount * 12);
        const std::vector<uint8_t>& bytes = one.Groups[0].Indices;
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
            uint16_t index;
            std::memcpy(&index, bytes.data() + i, 2);
            indices.push_back(uint16_t(base + index));
        }
        bounds.addInternalBox(box);
        if (corners) corners->push_back(one.VertexCount);
    }
    if (positions.empty()) return false;
    out = SMeshDataDesc();
    out.VertexCount = uint32_t(positions.size() / 12);
    out.Arrays = {SVertexArrayDesc{}};
    out.VertexData = std::move(positions);
    out.Box = {bounds.MinEdge.X, bounds.MinEdge.Y, bounds.MinEdge.Z, bounds.MaxEdge.X, bounds.MaxEdge.Y, bounds.MaxEdge.Z};
    SPrimitiveGroupDesc group;
    group.LastVertex = out.VertexCount - 1;
    group.IndexCount = uint32_t(indices.size());
    group.Indices = indices16(indices);
    out.Groups = {group};
    const uint32_t n = out.VertexCount;
    for (size_t k = 0; k < u.size(); ++k) {
        SVertexArrayDesc uv;
        uv.Stride = 8;
        uv.ComponentCount = 2;
        uv.DataOffset = uint32_t(out.VertexData.size());
        out.Arrays.push_back(uv);
        for (uint32_t v = 0; v < n; ++v) {
            const float texel[2] = {u[k], 0.5f};
            const auto* bytes = reinterpret_cast<const uint8_t*>(texel);
            out.VertexData.insert(out.VertexData.end(), bytes, bytes + 8);
        }
        out.Groups[0].TexCoords[k] = int8_t(k + 1);
    }
    return true;
}

// The node the vehicle deforms, under the body's LOD group.
const char* const kBodyNode = "car_body-mesh-morpher-skin";

// The body's morph targets: its front pushed in, then its rear, by a quarter of its length.
std::vector<quarra::box3d> Crumples(const quarra::box3d& body) {
    const float dent = (body.MaxEdge.Y - body.MinEdge.Y) / 4;
    quarra::box3d front = body, rear = body;
    front.MinEdge.Y += dent;
    rear.MaxEdge.Y -= dent;
    return {front, rear};
}

// A morph controller's data (32 bytes): the base geometry, the normalized method (the base
// weighs what the targets leave), the target geometries' indexes, each weighing 0.
SPlace MorphData(CSceneFileWriter& w, CColladaFileBuilder& b, const std::string& base,
                 const std::vector<uint32_t>& targets) {
    const SPlace data = w.addRecord(kResident, 32);
    w.setPointer(data, b.text("#" + base));
    w.setU32(data + 4, 0);
    w.setU32(data + 16, uint32_t(targets.size()));
    const std::vector<float> weights(targets.size(), 0.0f);
    w.setPointer(data + 20, w.addBytes(kResident, targets.data(), uint32_t(targets.size() * 4)));
    w.setPointer(data + 28, w.addBytes(kResident, weights.data(), uint32_t(weights.size() * 4)));
    return data;
}

const char* const kPlainTechnique = "L1_----_----_----_----_----_----";
const char* const kAlphaTechnique = "L1_----_Al_----_----_----_Dm";

// The car along y (its front at negative y), 400 long, 180 wide, its roof at 150.
const Part& CarTree() {
    static const Part car = [] {
        const quarra::box3d body({-90, -200, 30}, {90, 200, 110});
        const quarra::box3d cabin({-80, -60, 110}, {80, 100, 150});
        // A wheel's node stands at the wheel's place, its tyre round it: the car's tilt and
        // height come from where its wheel nodes are (all four at the middle gave the car no
        // forward or side at all, and it drove stood on its tail).
        auto wheel = [](const char* name, float x, float y, std::vector<Part> children = {}) {
            return Placed(Node(name, std::move(children)), quarra::vector3d(x, y, 0));
        };
        // The four tyres are one skinned draw, each tyre turning and steering with its wheel's
        // node (four draws of a car on screen become one). It hangs under the front left
        // wheel, so that the wheel groups' and the wheels' hiding hide it, and that wheel's box
        // (the skin's: the four tyres) still gives the wheels' radius from its height. A skin's
        // box is a box of the model, which the node boxes above it take as their own: its node
        // stands back at the model's origin.
        const quarra::box3d tyre({-15, -35, 0}, {15, 35, 70});
        const float wheelX = 80, wheelY = 130;
        const Part tyres = Placed(Skinned("wheels-mesh",
                                          {{"wheel_front_left-node", tyre}, {"wheel_front_right-node", tyre},
                                           {"wheel_back_left-node", tyre}, {"wheel_back_right-node", tyre}},
                                          "wheels"),
                                  quarra::vector3d(wheelX, wheelY, 0));
        Part root = Node("car-node");
        root.children = {
            Node("car_body-node", {Drawn(kBodyNode, body, "car_texture")}),
            // The interior lies inside the closed body and the second window box inside the
            // cabin's (the windows are opaque): both keep their nodes and materials for the
            // vehicle's LOD slots and techniques, their meshes out of sight, where drawn they
            // only cost a draw each of every car on screen.
            Node("interior-node",
                 {Drawn("interior-mesh", quarra::box3d({-70, -50, 60}, {70, 90, 105}), "interior", false)}),
            Node("windows-node", {Drawn("windows-mesh", cabin, "windows")}),
            Node("windows1-node",
                 {Drawn("windows1-mesh", quarra::box3d({-81, -61, 115}, {81, 101, 145}), "windows", false)}),
            Node("windows_lod1-node", {Drawn("windows_lod1-mesh", cabin, "windows")}),
            Node("car_body_lod2-node",
                 {Drawn("car_body_lod2-mesh", quarra::box3d({-90, -200, 0}, {90, 200, 150}), "car_lod2")}),
            Node("car_body_lod3-node",
                 {Drawn("car_body_lod3-mesh", quarra::box3d({-90, -200, 0}, {90, 200, 120}), "car_lod3")}),
            Node("wheel_back-node",
                 {wheel("wheel_back_left-node", -wheelX, wheelY), wheel("wheel_back_right-node", wheelX, wheelY)}),
            Node("wheel_front-node",
                 {wheel("wheel_front_left-node", -wheelX, -wheelY, {tyres}),
                  wheel("wheel_front_right-node", wheelX, -wheelY)}),
            // The door nodes stand where a character gets in and out, on the ground beside the
            // body (a character left at a node inside the body would be stuck in it); each door's
            // panel hangs back on the body's side, drawn while the door opens or stands open (a
            // closed door is the body's).
            Placed(Node("door_fl-node", {Drawn("door_fl-mesh", quarra::box3d({-92 + kDoorNodeX, -40, 40}, {-90 + kDoorNodeX, 40, 110}),
                                               "car_texture")}),
                   quarra::vector3d(-kDoorNodeX, 0, 0)),
            Placed(Node("door_fr-node", {Drawn("door_fr-mesh", quarra::box3d({90 - kDoorNodeX, -40, 40}, {92 - kDoorNodeX, 40, 110}),
                                               "car_texture")}),
                   quarra::vector3d(kDoorNodeX, 0, 0)),
            // The front seats, inside the cabin behind the windscreen.
            Placed(Node("seat_0-node"), quarra::vector3d(-40, 10, 40)),
            Placed(Node("seat_1-node"), quarra::vector3d(40, 10, 40)),
            Node("dummy_light_01-node"),
            Node("dummy_light_02-node"),
            Node("dummy_headlight_01-node"),
            Node("dummy_headlight_02-node"),
            Node("dummy_p_smoke_00-node"),
            Node("dummy_weapon_00-node"),
            Drawn("shadow-node", quarra::box3d({-95, -205, 1}, {95, 205, 1}), "shadows"),
            Drawn("collision-mesh", quarra::box3d({-90, -200, 0}, {90, 200, 150}), "wheels", false),
        };
        return root;
    }();
    return car;
}

// A float parameter (an effect's with its type, a material's with its key) of those values.
SParameterDesc Floats(const char* name, uint32_t valueType, uint32_t type, const std::vector<float>& values) {
    SParameterDesc p;
    p.Name = p.Key = name;
    p.ValueType = valueType;
    p.ParameterType = type;
    p.Value = floatBytes(values.data(), values.size());
    return p;
}

// An unlit effect of the colour, the object alpha and the paint: each technique name that ends in
// "Fade" or is the alpha technique blends, the others are opaque.
SEffectDesc UnlitEffect(const std::string& id, const std::vector<std::string>& techniques) {
    SEffectDesc e;
    e.Id = e.Name = id;
    e.Sets[0].Parameters = {Floats("DiffuseColor", quarra::ESPVT_FLOAT4, quarra::ESPT_DIFFUSE_COLOR, {1, 1, 1, 1}),
                            Floats("Object_Alpha", quarra::ESPVT_FLOAT, quarra::ESPT_CONSTANT, {1})};
    SParameterDesc texture;
    texture.Name = "Texture0";
    texture.ValueType = quarra::ESPVT_SAMPLER2D;
    texture.ParameterType = quarra::ESPT_TEXTURE;
    e.Sets[0].Parameters.push_back(texture);
    for (const std::string& t : techniques) {
        const bool blends = t.find("Fade") != std::string::npos || t.rfind(kAlphaTechnique, 0) == 0;
        SPassDesc pass;
        pass.VertexShader = kVertexShaderFile;
        pass.FragmentShader = kFragmentShaderFile;
        quarra::SRenderState state;
        state.RedMask = state.GreenMask = state.BlueMask = state.AlphaMask = 1;
        state.BlendEquation = quarra::EBE_ADD;
        state.BlendFactorSrc = blends ? quarra::EBLF_SRC_ALPHA : quarra::EBLF_ONE;
        state.BlendFactorDest = blends ? quarra::EBLF_ONE_MINUS_SRC_ALPHA : quarra::EBLF_ZERO;
        state.BlendEnable = blends ? 1 : 0;
        state.DepthFunc = quarra::ECF_LEQUAL;
        state.DepthTestEnable = 1;
        state.DepthMask = blends ? 0 : 1;
        state.CullFace = quarra::ECFACE_BACK;
        state.FrontFace = quarra::EFF_CCW;
        state.CullFaceEnable = 1;
        state.StencilFunc = quarra::ECF_ALWAYS;
        state.StencilFuncMask = 255;
        state.SampleCoverageValue = 1;
        state.LineWidth = 1;
        state.PointSize = 1;
        pass.RenderState = renderStateBlock(state);
        pass.VertexDefines = pass.FragmentDefines = "#define TEXTURED\n";
        pass.Bindings = {{"DiffuseColor", 0, 0, "", 0}, {"Object_Alpha", 0, 0, "", 1}, {"Texture0", 0, 0, "", 2}};
        e.Sets[0].Techniques.push_back(STechniqueDesc{t, {pass}});
    }
    return e;
}

// A geometry or controller instance (24 bytes) whose one binding (68 bytes) names a material of
// the file.
SPlace BoundInstance(CSceneFileWriter& w, CColladaFileBuilder& b, const std::string& mesh, uint32_t material) {
    const SPlace r = collisionmesh::GeometryInstance(w, b, mesh);
    const SPlace binding = w.addRecord(kResident, 68);
    w.setU32(binding + 8, material);
    w.setU32(r + 12, 1);
    w.setPointer(r + 16, binding);
    return r;
}

} // namespace

const char* const kVertexShaderFile = "vehicle_unlit.vsh";
const char* const kFragmentShaderFile = "vehicle_unlit.fsh";
const char* const kPaintImage = "car_paint.tga";
// The material's colour and alpha are vertex uniforms, as in the engine's unlit shaders: a part
// that differs from the one drawn before only in them leaves the fragment stage's state alone.
const char* const kVertexShader = R"(attribute highp vec4 Vertex;
uniform highp mat4 WorldViewProjectionMatrix;
uniform lowp vec4 DiffuseColor;
uniform float Object_Alpha;
varying lowp vec4 vColour;
#ifdef TEXTURED
attribute mediump vec2 TexCoord0;
varying mediump vec2 vTexCoord0;
#endif
void main(void) {
    gl_Position = WorldViewProjectionMatrix * Vertex;
    vColour = vec4(DiffuseColor.rgb, DiffuseColor.a * Object_Alpha);
#ifdef TEXTURED
    vTexCoord0 = TexCoord0;
#endif
}
)";
const char* const kFragmentShader = R"(precision mediump float;
varying lowp vec4 vColour;
#ifdef TEXTURED
uniform sampler2D Texture0;
varying mediump vec2 vTexCoord0;
#endif
void main(void) {
    lowp vec4 colour = vColour;
#ifdef TEXTURED
    colour *= texture2D(Texture0, vTexCoord0);
#endif
    gl_FragColor = colour;
}
)";

const std::vector<std::string>& CarNodeNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        std::function<void(const Part&)> walk = [&](const Part& p) {
            out.push_back(p.name);
            for (const Part& c : p.children) walk(c);
        };
        walk(CarTree());
        return out;
    }();
    return names;
}

bool CarFile(SSceneFile& out, std::string* error) {
    return ModelFile(CarTree(), std::vector<ModelPaint>(std::begin(kPaints), std::end(kPaints)), out, error);
}

bool ModelFile(const ModelPart& tree, const std::vector<ModelPaint>& paints, SSceneFile& out, std::string* error,
               const std::function<void(CColladaFileBuilder&)>& animate) {
    CSceneFileWriter w;
    CColladaFileBuilder b(w);
    b.setVersion("0,0,0,826");
    b.setUpAxis(2);
    // The car shader's twelve techniques: the window set, then the same six without.
    std::vector<std::string> car = {kPlainTechnique, kAlphaTechnique, "Body", "BodyFade", "Interior", "InteriorFade"};
    for (size_t i = 0; i < 6; ++i) car.push_back(car[i] + " without windows");
    b.addEffect(UnlitEffect("CarShader", car));
    b.addImage("car_paint-image", kPaintImage);
    std::map<std::string, uint32_t> materials;
    for (const Paint& paint : paints) {
        SMaterialDesc m;
        m.Name = paint.name;
        m.EffectIndex = 0;
        m.Parameters = {Floats("DiffuseColor", quarra::ESPVT_FLOAT4, 0, {paint.rgb[0], paint.rgb[1], paint.rgb[2], 1})};
        SParameterDesc sampler;
        sampler.Name = sampler.Key = "Texture0";
        sampler.ValueType = quarra::ESPVT_SAMPLER2D;
        sampler.ImageIndex = 0;
        m.Parameters.push_back(sampler);
        materials[paint.name] = b.addMaterial(m);
    }
    // Skins find their joints by scope id.
    std::set<std::string> joints;
    std::function<void(const Part&)> findJoints = [&](const Part& p) {
        for (const SkinBox& s : p.skin) joints.insert(s.joint);
        for (const Part& c : p.children) findJoints(c);
    };
    findJoints(tree);
    std::function<bool(const Part&, SNodeDesc&)> describe = [&](const Part& p, SNodeDesc& d) {
        d.Id = d.Name = p.name;
        if (joints.count(p.name)) d.ScopeId = p.name;
        d.Position = {p.position.X, p.position.Y, p.position.Z};
        d.Visible = p.visible ? 1 : 0;
        if (p.draws) {
            // The car shader samples the paint: the body draws its first variant and carries
            // both (the colour variants), the other parts draw white.
            std::vector<float> u;
            if (p.material == "car_texture" && p.name == kBodyNode)
                u = {kFirstVariantU, kFirstVariantU, kSecondVariantU};
            else if (p.material == "car_lod2" || p.material == "car_lod3")
                u = {kFirstVariantU};
            else
                u = {kWhiteU};
            SMeshDataDesc mesh;
            std::vector<quarra::box3d> boxes;
            for (const SkinBox& s : p.skin) boxes.push_back(s.box);
            if (boxes.empty()) boxes.push_back(p.box);
            std::vector<uint32_t> corners;
            if (!PaintedMesh(boxes, u, mesh, &corners)) return false;
            const std::string geometry = p.name + "-geometry";
            b.addGeometry(SGeometryDesc{geometry, 0, b.writeMeshData(kResident, mesh)});
            if (!p.skin.empty()) {
                // Each box's corners lie in its joint's frame and follow that joint alone.
                std::vector<std::string> skinJoints;
                std::vector<uint8_t> vertexJoints;
                std::vector<std::array<float, 6>> jointBoxes;
                for (size_t k = 0; k < p.skin.size(); ++k) {
                    skinJoints.push_back(p.skin[k].joint);
                    const quarra::box3d& box = p.skin[k].box;
                    jointBoxes.push_back(
                        {box.MinEdge.X, box.MinEdge.Y, box.MinEdge.Z, box.MaxEdge.X, box.MaxEdge.Y, box.MaxEdge.Z});
                    vertexJoints.insert(vertexJoints.end(), corners[k], uint8_t(k));
                }
                const SSkinDataDesc skin = rigidSkin("#" + geometry, skinJoints, vertexJoints, jointBoxes);
                const std::string controller = p.name + "-skin";
                b.addController(SControllerDesc{0, controller, b.writeSkinData(kResident, skin)});
                d.Instances.push_back(SInstanceDesc{2, BoundInstance(w, b, controller, materials.at(p.material))});
            } else if (p.name != kBodyNode) {
                d.Instances.push_back(SInstanceDesc{3, BoundInstance(w, b, geometry, materials.at(p.material))});
            } else {
                // The body deforms: a morph over its box with a front and a rear crumple.
                std::vector<uint32_t> targets;
                const std::vector<quarra::box3d> crumples = Crumples(p.box);
                for (size_t k = 0; k < crumples.size(); ++k) {
                    SMeshDataDesc target;
                    if (!PaintedMesh({crumples[k]}, u, target)) return false;
                    targets.push_back(b.addGeometry(SGeometryDesc{geometry + (k == 0 ? "-front" : "-rear"), 0,
                                                                  b.writeMeshData(kResident, target)}));
                }
                const std::string morph = p.name + "-morph";
                b.addController(SControllerDesc{1, morph, MorphData(w, b, geometry, targets)});
                d.Instances.push_back(SInstanceDesc{2, BoundInstance(w, b, morph, materials.at(p.material))});
            }
        }
        for (const Part& c : p.children) {
            d.Children.emplace_back();
            if (!describe(c, d.Children.back())) return false;
        }
        return true;
    };
    SNodeDesc root;
    if (!describe(tree, root)) {
        if (error) *error = "a part's box has no corners";
        return false;
    }
    b.addVisualScene("model", "model", {root});
    b.addSceneInstance(6, "#model");
    if (animate) animate(b);
    b.finish();
    return w.build(out, error);
}

const std::vector<std::string>& PoolFiles() {
    static const std::vector<std::string> files = {
        "light_car_light_00.bdae",   "light_car_headlight_00.bdae",    "light_car_light_01.bdae",
        "p_smoke_00.bdae",           "p_fire_00.bdae",                 "p_water_boat_00.bdae",
        "p_smoke_01.bdae",           "p_firejetpack_00.bdae",          "p_jetpack_fire.bdae",
        "p_jetpack_smoke.bdae",      "p_crushed_car_00.bdae",          "light_car_bearcat.bdae",
        "light_car_police_rich.bdae", "light_boat_speedboat_police.bdae", "p_nitro_moto.bdae",
        "p_nitro.bdae",              "p_heavy_hit.bdae",
    };
    return files;
}

bool PoolFile(const std::string& file, SSceneFile& out, std::string* error) {
    CSceneFileWriter w;
    CColladaFileBuilder b(w);
    b.setVersion("0,0,0,826");
    b.setUpAxis(2);
    const size_t slash = file.find_last_of('/');
    std::string stem = file.substr(slash == std::string::npos ? 0 : slash + 1);
    stem = stem.substr(0, stem.rfind('.'));
    SNodeDesc node;
    node.Id = node.Name = stem + "-node";
    b.addVisualScene("model", "model", {node});
    b.addSceneInstance(6, "#model");
    if (stem == "p_crushed_car_00") {
        b.setDefaultRange(SRangeDesc{"all", 0, kCrushClipMs});
        b.setSharedKeyTimes(0);
        b.addNodeVectorTrack(node.Name + "-spread", node.Name, 10, {0, kCrushClipMs},
                             {1, 1, 1, kCrushDustScale, kCrushDustScale, kCrushDustScale});
        b.addClip(SRangeDesc{"crush", 0, kCrushClipMs});
    }
    b.finish();
    return w.build(out, error);
}

const char* const kExplodeAnimFile = "anim_car_explode.bdae";

bool ExplodeAnimationFile(SSceneFile& out, std::string* error) {
    CSceneFileWriter w;
    CColladaFileBuilder b(w);
    b.setVersion("0,0,0,826");
    b.setUpAxis(2);
    b.setDefaultRange(SRangeDesc{"all", 0, kExplodeClipMs});
    b.setSharedKeyTimes(0);
    b.addNodeVectorTrack("car_body-node-thrown", "car_body-node", 1, {0, kExplodePeakMs, kExplodeClipMs},
                         {0, 0, 0, 0, 0, kExplodeLift, 0, 0, 0});
    b.addClip(SRangeDesc{"car_explode", 0, kExplodeClipMs});
    b.finish();
    return w.build(out, error);
}

const std::vector<TireAnimation>& TireAnimations() {
    static const std::vector<TireAnimation> tires = {{"wheel_front_left-node", "anim_tire_front_left.bdae"},
                                                     {"wheel_front_right-node", "anim_tire_front_right.bdae"},
                                                     {"wheel_back_left-node", "anim_tire_back_left.bdae"},
                                                     {"wheel_back_right-node", "anim_tire_back_right.bdae"}};
    return tires;
}

bool TireAnimationFile(const TireAnimation& tire, SSceneFile& out, std::string* error) {
    CSceneFileWriter w;
    CColladaFileBuilder b(w);
    b.setVersion("0,0,0,826");
    b.setUpAxis(2);
    b.setDefaultRange(SRangeDesc{"all", 0, kTireClipMs});
    b.setSharedKeyTimes(0);
    b.addNodeVectorTrack(tire.node + "-flat", tire.node, 10, {0, kTireClipMs},
                         {1, 1, 1, 1, 1, kFlatTireScale});
    b.addClip(SRangeDesc{"flat_tire", 0, kTireClipMs});
    b.finish();
    return w.build(out, error);
}

const std::vector<DoorAnimation>& DoorAnimations() {
    static const std::vector<DoorAnimation> doors = {{"door_fl-node", "car_door_fl.bdae", -1.0f},
                                                     {"door_fr-node", "car_door_fr.bdae", 1.0f}};
    return doors;
}

bool DoorAnimationFile(const DoorAnimation& door, SSceneFile& out, std::string* error) {
    CSceneFileWriter w;
    CColladaFileBuilder b(w);
    b.setVersion("0,0,0,826");
    b.setUpAxis(2);
    // One position track from the door node's place: out by kDoorSwing along the door's side
    // over the opening half, back over the closing half.
    b.setDefaultRange(SRangeDesc{"all", 0, 2 * kDoorClipMs});
    b.setSharedKeyTimes(0);
    b.addNodeVectorTrack(door.node + "-swing", door.node, 1, {0, kDoorClipMs, 2 * kDoorClipMs},
                         {door.side * kDoorNodeX, 0, 0, door.side * (kDoorNodeX + kDoorSwing), 0, 0,
                          door.side * kDoorNodeX, 0, 0});
    b.addClip(SRangeDesc{"car_open_door", 0, kDoorClipMs});
    b.addClip(SRangeDesc{"car_close_door", kDoorClipMs, 2 * kDoorClipMs});
    b.finish();
    return w.build(out, error);
}

bool WriteAll(const std::string& folder, std::string* error) {
    auto save = [&](const SSceneFile& file, const std::string& name) {
        if (file.save(folder + "/" + name)) return true;
        if (error) *error = "writing " + name + " failed: " + std::strerror(errno);
        return false;
    };
    for (const auto& [name, text] : {std::pair{kVertexShaderFile, kVertexShader}, std::pair{kFragmentShaderFile, kFragmentShader}}) {
        FILE* f = std::fopen((folder + "/" + name).c_str(), "wb");
        const size_t length = std::strlen(text);
        const bool written = f && std::fwrite(text, 1, length, f) == length;
        if (!(f && std::fclose(f) == 0 && written)) {
            if (error) *error = std::string("writing ") + name + " failed";
            return false;
        }
    }
    SSceneFile car;
    if (!CarFile(car, error) || !save(car, "car_sedan.bdae")) return false;
    for (const std::string& name : PoolFiles()) {
        SSceneFile pool;
        if (!PoolFile(name, pool, error) || !save(pool, name)) return false;
    }
    for (const DoorAnimation& door : DoorAnimations()) {
        SSceneFile animation;
        if (!DoorAnimationFile(door, animation, error) || !save(animation, door.file)) return false;
    }
    for (const TireAnimation& tire : TireAnimations()) {
        SSceneFile animation;
        if (!TireAnimationFile(tire, animation, error) || !save(animation, tire.file)) return false;
    }
    if (!WriteHelicopterFiles(folder, error) || !WriteBikeFiles(folder, error) ||
        !WriteJetpackFiles(folder, error) || !WriteAirplaneFiles(folder, error))
        return false;
    SSceneFile explode;
    return ExplodeAnimationFile(explode, error) && save(explode, kExplodeAnimFile);
}

} // namespace vehiclemodels
