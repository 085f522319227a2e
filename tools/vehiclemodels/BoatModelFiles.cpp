/*
 * Builds the speedboat, single-colour plates and a file of custom effects as scene files in
 * memory, and saves the two boats and the effects into a folder. A builder function creates its
 * own writer and file builder, adds effects first, then any materials and nodes, and ends with
 * finish and build. Materials refer to their effect by index 0, so the effect for the parts has to
 * be the first one added. Triangles become a node in DrawnNode, which stores them as a named
 * geometry and binds a material to its instance. Failures return false, with a message if the
 * caller passed a string for it.
 */
#include "BoatModelFiles.h"

#include "VehicleModelFiles.h"

#include "CollisionMeshWriter.h"
#include "CollisionModelFile.h"
#include "ColladaFileBuilder.h"
#include "DefaultEffectLibrary.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace vehiclemodels {

// Constants at namespace scope are private to their source file by default. The extern
// declarations in BoatModelFiles.h, included above, are what lets other files link to these.
const char* const kBoatFile = "boat_speed.bdae";
const char* const kBoatWithoutPropellerFile = "boat_no_propeller.bdae";
const char* const kCustomNonTexturedFile = "CustomNonTextured.bdae";
const char* const kClipEffect = "Custom Non Textured No Color Mask";
const char* const kUnlitEffect = "Custom Unlit Non Textured";
const char* const kRouteEffect = "Custom Non Textured Blend No Depth";

namespace {

using namespace scenefile;

// VehicleModelFiles.cpp has its own copies of these two strings, so a change to a technique name
// has to be made in both places.
const char* const kPlainTechnique = "L1_----_----_----_----_----_----";
const char* const kAlphaTechnique = "L1_----_Al_----_----_----_Dm";

// The number of values has to fit valueType: four for a FLOAT4, one for a FLOAT. The name also
// serves as the key.
SParameterDesc Floats(const char* name, uint32_t valueType, uint32_t type, const std::vector<float>& values) {
    SParameterDesc p;
    p.Name = p.Key = name;
    p.ValueType = valueType;
    p.ParameterType = type;
    p.Value = floatBytes(values.data(), values.size());
    return p;
}

// What a pass draws: colour or not, blended or not.
struct PassKind {
    // The defaults describe an ordinary opaque pass. Without colour a pass still writes depth,
    // provided it doesn't blend.
    bool colour = true;
    bool blends = false;
};

// An unlit effect of one colour: one pass per technique, drawn on both faces.
SEffectDesc Effect(const std::string& id, const std::vector<std::pair<std::string, PassKind>>& techniques) {
    SEffectDesc e;
    e.Id = e.Name = id;
    e.Sets[0].Parameters = {Floats("DiffuseColor", quarra::ESPVT_FLOAT4, quarra::ESPT_DIFFUSE_COLOR, {1, 1, 1, 1}),
                            Floats("Object_Alpha", quarra::ESPVT_FLOAT, quarra::ESPT_CONSTANT, {1})};
    for (const auto& [name, kind] : techniques) {
        SPassDesc pass;
        // The pass sets no defines, so the TEXTURED parts of the shared shaders drop out and these
        // meshes need no texture coordinates.
        pass.VertexShader = kVertexShaderFile;
        pass.FragmentShader = kFragmentShaderFile;
        quarra::SRenderState state;
        const uint8_t mask = kind.colour ? 1 : 0;
        state.RedMask = state.GreenMask = state.BlueMask = state.AlphaMask = mask;
        state.BlendEquation = quarra::EBE_ADD;
        // Blending mixes by source alpha: at 0.25 the result is a quarter of the new colour and
        // three quarters of what was there. An opaque pass replaces the old colour.
        state.BlendFactorSrc = kind.blends ? quarra::EBLF_SRC_ALPHA : quarra::EBLF_ONE;
        state.BlendFactorDest = kind.blends ? quarra::EBLF_ONE_MINUS_SRC_ALPHA : quarra::EBLF_ZERO;
        state.BlendEnable = kind.blends ? 1 : 0;
        state.DepthFunc = quarra::ECF_LEQUAL;
        state.DepthTestEnable = 1;
        // A blended pass tests depth but doesn't write it, so it can't hide things drawn after it.
        state.DepthMask = kind.blends ? 0 : 1;
        state.CullFace = quarra::ECFACE_BACK;
        state.FrontFace = quarra::EFF_CCW;
        // With culling off, the flat plates can be seen from below as well as from above.
        state.CullFaceEnable = 0;
        state.StencilFunc = quarra::ECF_ALWAYS;
        state.StencilFuncMask = 255;
        state.SampleCoverageValue = 1;
        state.LineWidth = 1;
        state.PointSize = 1;
        pass.RenderState = renderStateBlock(state);
        pass.Bindings = {{"DiffuseColor", 0, 0, "", 0}, {"Object_Alpha", 0, 0, "", 1}};
        e.Sets[0].Techniques.push_back(STechniqueDesc{name, {pass}});
    }
    return e;
}

// The plain unlit effect of the models: opaque and blended.
SEffectDesc PartEffect() {
    return Effect("BoatPlain", {{kPlainTechnique, PassKind{}}, {kAlphaTechnique, PassKind{true, true}}});
}

// Uses the box's minimum z and ignores its maximum. The corners run counter-clockwise seen from
// above, which makes both triangles face up: a box from (0, 0) to (2, 1) gives (0,0) (2,0) (2,1)
// and (0,0) (2,1) (0,1).
std::vector<quarra::triangle3d> Plate(const quarra::box3d& box) {
    const float z = box.MinEdge.Z;
    const quarra::vector3d a(box.MinEdge.X, box.MinEdge.Y, z), b(box.MaxEdge.X, box.MinEdge.Y, z),
        c(box.MaxEdge.X, box.MaxEdge.Y, z), d(box.MinEdge.X, box.MaxEdge.Y, z);
    return {quarra::triangle3d(a, b, c), quarra::triangle3d(a, c, d)};
}

// A geometry instance whose one binding names a material of the file.
SPlace BoundInstance(CSceneFileWriter& w, CColladaFileBuilder& b, const std::string& mesh, uint32_t material) {
    const SPlace r = collisionmesh::GeometryInstance(w, b, mesh);
    const SPlace binding = w.addRecord(kResident, 68);
    // The binding carries the material's index, and the instance then gets a binding count of 1
    // and a pointer to that binding.
    w.setU32(binding + 8, material);
    w.setU32(r + 12, 1);
    w.setPointer(r + 16, binding);
    return r;
}

// A node drawing the triangles in the material.
bool DrawnNode(CSceneFileWriter& w, CColladaFileBuilder& b, const std::string& name,
               const std::vector<quarra::triangle3d>& soup, uint32_t material, SNodeDesc& out) {
    SMeshDataDesc mesh;
    // Returns before anything is added to the builder, and leaves out untouched.
    if (!collisionmesh::MeshData(soup, mesh)) return false;
    // The geometry's name comes from the node's, and the instance below finds it by that name, so
    // node names within a file have to be unique.
    const std::string geometry = name + "-geometry";
    b.addGeometry(SGeometryDesc{geometry, 0, b.writeMeshData(kResident, mesh)});
    out.Id = out.Name = name;
    // The instance is appended, so out should be a fresh node. Kind 3 goes with a geometry; the
    // skins and morphs in VehicleModelFiles.cpp use 2.
    out.Instances.push_back(SInstanceDesc{3, BoundInstance(w, b, geometry, material)});
    return true;
}

uint32_t Material(CColladaFileBuilder& b, const char* name, const float rgb[3], float alpha = 1.0f) {
    SMaterialDesc m;
    m.Name = name;
    m.EffectIndex = 0;
    m.Parameters = {Floats("DiffuseColor", quarra::ESPVT_FLOAT4, 0, {rgb[0], rgb[1], rgb[2], alpha})};
    return b.addMaterial(m);
}

// Has no instance and so draws nothing: it serves as a group or as a named place.
SNodeDesc Empty(const char* name, float x = 0, float y = 0, float z = 0) {
    SNodeDesc n;
    n.Id = n.Name = name;
    n.Position = {x, y, z};
    return n;
}

} // namespace

bool BoatFile(bool withPropeller, SSceneFile& out, std::string* error) {
    CSceneFileWriter w;
    CColladaFileBuilder b(w);
    b.setVersion("0,0,0,826");
    b.setUpAxis(2);
    b.addEffect(PartEffect());
    const uint32_t hull = Material(b, "boat_hull", kHullColour);
    const float grey[3] = {0.3f, 0.3f, 0.3f};
    const uint32_t parts = Material(b, "boat_parts", grey);
    // Returns false so that a failing step can set the message and leave in one statement.
    auto fail = [&] {
        if (error) *error = "a part of the boat has no triangles";
        return false;
    };

    SNodeDesc root = Empty("boat-node");
    SNodeDesc body = Empty("car_body-node");
    SNodeDesc floor;
    if (!DrawnNode(w, b, "car_body-mesh", Plate(quarra::box3d({-kHullHalfWidth, kHullFront, 0}, {kHullHalfWidth, kHullBack, 0})),
                   hull, floor))
        return fail();
    // Children are copied in, so a node has to be complete before it is pushed; this holds for the
    // nodes below too.
    body.Children.push_back(floor);
    if (withPropeller) {
        SNodeDesc propeller;
        // Behind the stern and under the floor: y from 200 to 215, z from -30 to 0.
        if (!DrawnNode(w, b, "propellor-mesh", collisionmesh::Box(quarra::box3d({-10, kHullBack, -30}, {10, kHullBack + 15, 0})),
                       parts, propeller))
            return fail();
        body.Children.push_back(propeller);
    }
    root.Children.push_back(body);
    // Just inside the hull's outline: the water is kept out of the hull from there down.
    SNodeDesc clip;
    // Five units in from the hull on every side: x from -85 to 85, y from -215 to 195, at height
    // 60.
    if (!DrawnNode(w, b, "water_clipping-mesh",
                   Plate(quarra::box3d({-kHullHalfWidth + 5, kHullFront + 5, kClipHeight},
                                       {kHullHalfWidth - 5, kHullBack - 5, kClipHeight})),
                   parts, clip))
        return fail();
    root.Children.push_back(clip);
    root.Children.push_back(Empty("wheel_front-node", 0, kFrontNodeY, 0));
    root.Children.push_back(Empty("wheel_back-node", 0, kBackNodeY, 0));
    root.Children.push_back(Empty("dummy_p_water_boat_00-node", 50, kBackNodeY, 0));
    root.Children.push_back(Empty("dummy_p_water_boat_01-node", -50, kBackNodeY, 0));
    SNodeDesc collision;
    if (!DrawnNode(w, b, "collision-mesh",
                   collisionmesh::Box(quarra::box3d({-kHullHalfWidth, kHullFront, -50}, {kHullHalfWidth, kHullBack, 100})),
                   parts, collision))
        return fail();
    // Has to be cleared before the push below, which copies the node.
    collision.Visible = 0;
    root.Children.push_back(collision);
    b.addVisualScene("model", "model", {root});
    // Refers to the scene added just above by its id, so both names have to change together.
    b.addSceneInstance(6, "#model");
    b.finish();
    return w.build(out, error);
}

// The file holds effects alone, with no materials, nodes or scene.
bool CustomNonTexturedFile(SSceneFile& out, std::string* error) {
    CSceneFileWriter w;
    CColladaFileBuilder b(w);
    b.setVersion("0,0,0,826");
    // Neither colour nor blending: the pass leaves the picture as it is and writes depth, which
    // then hides later, farther surfaces that test against it.
    b.addEffect(Effect(kClipEffect, {{"default", PassKind{false, false}}}));
    b.addEffect(Effect(kUnlitEffect, {{"other", PassKind{}}, {"default", PassKind{}}}));
    const std::vector<SEffectDesc> library = defaultEffectDescriptions();
    // Looked up by name, so renaming the effect in the default library makes this function fail
    // with the message below.
    auto route = std::find_if(library.begin(), library.end(),
                              [](const SEffectDesc& e) { return e.Name == "Unlit Non Textured Blend No Depth"; });
    if (route == library.end()) {
        if (error) *error = "the default effect library has no \"Unlit Non Textured Blend No Depth\"";
        return false;
    }
    // Works on a copy and changes just its id and name; passes and parameters stay those of the
    // library's effect.
    SEffectDesc routeEffect = *route;
    routeEffect.Id = routeEffect.Name = kRouteEffect;
    b.addEffect(routeEffect);
    b.finish();
    return w.build(out, error);
}

bool PlateFile(const std::string& name, const quarra::box3d& box, const float rgb[3], bool transparent, SSceneFile& out,
               std::string* error) {
    CSceneFileWriter w;
    CColladaFileBuilder b(w);
    b.setVersion("0,0,0,826");
    b.setUpAxis(2);
    // A transparent plate's effect has the alpha technique alone, while an opaque plate gets both
    // techniques of PartEffect.
    b.addEffect(transparent ? Effect("BoatPlate", {{kAlphaTechnique, PassKind{true, true}}}) : PartEffect());
    const uint32_t material = Material(b, (name + "_colour").c_str(), rgb);
    SNodeDesc node;
    if (!DrawnNode(w, b, name + "-node", Plate(box), material, node)) {
        if (error) *error = "the plate has no triangles";
        return false;
    }
    b.addVisualScene("model", "model", {node});
    b.addSceneInstance(6, "#model");
    b.finish();
    return w.build(out, error);
}

bool WriteBoats(const std::string& folder, std::string* error) {
    auto save = [&](const SSceneFile& file, const std::string& name) {
        if (file.save(folder + "/" + name)) return true;
        if (error) *error = "writing " + name + " failed: " + std::strerror(errno);
        return false;
    };
    SSceneFile boat, bare, custom;
    // Evaluation stops at the first failure, so a file is saved only once it was built, and files
    // saved earlier remain.
    return BoatFile(true, boat, error) && save(boat, kBoatFile) && BoatFile(false, bare, error) &&
           save(bare, kBoatWithoutPropellerFile) && CustomNonTexturedFile(custom, error) &&
           save(custom, kCustomNonTexturedFile);
}

} // namespace vehiclemodels
