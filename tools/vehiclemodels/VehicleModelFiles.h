#pragma once
// Model scene files of the vehicles for the tests and the default data, written through the
// scene file writer: a car whose node tree holds every node the vehicle looks up by name (the
// LOD groups, wheels, dummies of lights, particles and weapon, doors, seats, shadow and
// "collision-mesh"), each node drawing a box (the body a morph of its box with a front and a
// rear target; the interior, inside the closed body, and the second window box, inside the
// cabin's, hidden; the four tyres one skinned mesh, "wheels-mesh" under the front left wheel,
// each tyre moving with its wheel's node), and the small scenes of the vehicles' shared pools
// (one named node each). The car's parts are painted by unlit materials of one effect,
// "CarShader" (twelve techniques: the plain and alpha ones, "Body", "BodyFade", "Interior",
// "InteriorFade", then the same six without the window shading). Every part samples the paint
// image "car_paint.tga" (three texels in a row: white, the body's first colour, its second),
// which the caller provides: the body's drawn UV set and set 2 hold the first texel's centre,
// set 3 the second's, the far levels' bodies (a box each from the ground, level 2's up to the
// roof, without wheels or windows) the first's, the other parts the white one.
#include "SceneFileWriter.h"

#include "quarra/core/Geometry.h"

#include <functional>
#include <string>
#include <vector>

namespace scenefile {
class CColladaFileBuilder;
}

namespace vehiclemodels {

// A box of a skinned part: drawn in the frame of a joint (a node of the same tree, by name),
// moving as the joint moves.
struct SkinBox {
    std::string joint;
    quarra::box3d box;
};
// A node of a model: its name, a box it draws (none when empty) in a material, or boxes skinned
// to joints in one draw, hidden or shown, its children, and its place under its parent.
struct ModelPart {
    std::string name;
    quarra::box3d box;
    bool draws = false;
    bool visible = true;
    std::string material;
    std::vector<SkinBox> skin;
    std::vector<ModelPart> children;
    quarra::vector3d position;
};
// The tree builders of the model writers: a node with its children and nothing drawn; a node
// drawing a box in a material (hidden unless visible); the part moved to its place under its
// parent.
ModelPart Node(const std::string& name, std::vector<ModelPart> children = {});
ModelPart Drawn(const std::string& name, const quarra::box3d& box, const char* material, bool visible = true,
                std::vector<ModelPart> children = {});
ModelPart Placed(ModelPart part, const quarra::vector3d& at);
// A node drawing the boxes, each moved by its joint, in one draw of the material. The skin's box
// is a box of the model, which the nodes above take as their own: placed where its parents'
// places add up to the model's origin, it counts right in their boxes.
ModelPart Skinned(const std::string& name, std::vector<SkinBox> boxes, const char* material);
// A model's material: name and colour. Every material draws with the car shader: the parts
// other than the body sample the paint's white texel, so that a vehicle's parts share one GL
// program (a software rasteriser rebuilds its draw state at every change of program).
struct ModelPaint {
    const char* name;
    float rgb[3];
};
// The file of a model tree painted by those materials (each part's material among them); the
// part named "car_body-mesh-morpher-skin" deforms as the car's body does.
// `animate`, when given, adds the model's animation tracks and clips before the file closes.
bool ModelFile(const ModelPart& tree, const std::vector<ModelPaint>& paints, scenefile::SSceneFile& out,
               std::string* error = nullptr,
               const std::function<void(scenefile::CColladaFileBuilder&)>& animate = {});

// The car's file. False, with the writer's message in `error`, when it cannot be laid out.
bool CarFile(scenefile::SSceneFile& out, std::string* error = nullptr);
// The names of the car's nodes, in tree order.
const std::vector<std::string>& CarNodeNames();

// The files of the vehicles' shared pools, as the level registers them.
const std::vector<std::string>& PoolFiles();
// A pool file's scene: one node named after the file ("<stem>-node"). The crushed-car dust
// ("p_crushed_car_00.bdae") also holds the clip "crush": its node grows from scale 1 to
// kCrushDustScale over kCrushClipMs.
bool PoolFile(const std::string& file, scenefile::SSceneFile& out, std::string* error = nullptr);
constexpr int32_t kCrushClipMs = 1000;
constexpr float kCrushDustScale = 3.0f;

// The car's explode animation, "anim_car_explode.bdae": the clip "car_explode" throws the
// body node ("car_body-node") up by kExplodeLift at kExplodePeakMs and lets it fall back to
// its place by kExplodeClipMs.
extern const char* const kExplodeAnimFile;
constexpr int32_t kExplodeClipMs = 800;
constexpr int32_t kExplodePeakMs = 300;
constexpr float kExplodeLift = 120.0f;
bool ExplodeAnimationFile(scenefile::SSceneFile& out, std::string* error = nullptr);

// The flat-tire animation of a wheel of the car (a crushed car plays the four): the clip
// "flat_tire" squashes the wheel node to kFlatTireScale of its height over kTireClipMs.
struct TireAnimation {
    std::string node;
    std::string file;
};
constexpr int32_t kTireClipMs = 300;
constexpr float kFlatTireScale = 0.6f;
const std::vector<TireAnimation>& TireAnimations();
bool TireAnimationFile(const TireAnimation& tire, scenefile::SSceneFile& out, std::string* error = nullptr);

// The animation of a door of the car: its node, its file and the side it swings out to (-1 the
// left, +1 the right). Each file holds the clips "car_open_door" (the node moving out from its
// place by kDoorSwing along x over kDoorClipMs) and "car_close_door" (back over as long).
struct DoorAnimation {
    std::string node;
    std::string file;
    float side;
};
constexpr int32_t kDoorClipMs = 500;
constexpr float kDoorSwing = 40.0f;
// How far from the car's middle its door nodes stand, along x on their side: beside the body
// (90 wide each way), where a character stands to get in.
constexpr float kDoorNodeX = 130.0f;
const std::vector<DoorAnimation>& DoorAnimations();
bool DoorAnimationFile(const DoorAnimation& door, scenefile::SSceneFile& out, std::string* error = nullptr);

// The unlit shaders the effects name: file names and texts.
extern const char* const kPaintImage;
extern const char* const kVertexShaderFile;
extern const char* const kFragmentShaderFile;
extern const char* const kVertexShader;
extern const char* const kFragmentShader;

// The helicopter's files: "heli_city.bdae" (a body in "car_texture_alpha" with the interior,
// the main rotor "Helis_00-node" of radius kHeliRotorRadius kHeliRotorHeight above the origin
// drawn in "shadows_alpha" with its hub "Helis_00-mesh", the tail rotor "Helis_01-node" with
// "Helis_01-mesh", the four skid nodes "wheel_front_left-node" .. "wheel_back_right-node" at
// (±kHeliSkidX, ±kHeliSkidY, 0) in the wheel groups "wheel_front-node" and "wheel_back-node"
// (each side's skid one bar from its front node to past its back node, the two bars one
// skinned draw, "skids-mesh" under the front left node),
// the far levels' bodies "car_body_lod2-node" and "car_body_lod3-node" (a box each from the
// ground, the skids inside), the shadow and a hidden "collision-mesh"), "heli_winged.bdae"
// (the same with the eight wing points "point_wingleft_00-node" .. "point_wingright_03-node")
// and the explode animation "anim_heli_explode.bdae" (the clip "heli_explode" throws the body
// node up by kHeliExplodeLift at kHeliExplodePeakMs and lets it fall back by kHeliExplodeClipMs).
constexpr float kHeliRotorRadius = 500.0f;
constexpr float kHeliRotorHeight = 300.0f;
constexpr float kHeliSkidX = 80.0f, kHeliSkidY = 150.0f;
constexpr int32_t kHeliExplodeClipMs = 1000;
constexpr int32_t kHeliExplodePeakMs = 300;
constexpr float kHeliExplodeLift = 200.0f;
extern const char* const kHeliExplodeAnimFile;
bool HelicopterFile(bool winged, scenefile::SSceneFile& out, std::string* error = nullptr);
bool HeliExplodeAnimationFile(scenefile::SSceneFile& out, std::string* error = nullptr);
bool WriteHelicopterFiles(const std::string& folder, std::string* error = nullptr);

// The airplanes' files, in the order of AirplaneModel: "plane_prop.bdae" (a propeller plane: a body
// in "car_texture_alpha" with the interior, the propeller "Helis_00-node" at the nose drawn in
// "shadows_alpha" with its hub, the wheels "wheel_front_left-node" .. "wheel_back_right-node" of
// radius kPlaneWheelRadius at (±kPlaneWheelX, ±kPlaneWheelY, 0) in the wheel groups
// "wheel_front-node" and "wheel_back-node", the far levels' bodies "car_body_lod2-node" and
// "car_body_lod3-node" (a box each from the ground), the eight wing points
// "point_wingleft_00-node" .. "point_wingright_03-node" out to ±kPlaneWingTip, the shadow and a
// hidden "collision-mesh"), "plane_single_wheel.bdae" (one front wheel
// "wheel_front_left-node" on the middle line), "plane_sea.bdae" (with two floats under the body
// node) and "plane_jet.bdae" (no propeller).
enum class AirplaneModel { kPropeller, kSingleFrontWheel, kSeaplane, kJet };
constexpr float kPlaneWheelRadius = 25.0f;
constexpr float kPlaneWheelX = 120.0f, kPlaneWheelY = 200.0f;
constexpr float kPlaneWingTip = 700.0f;
extern const char* const kAirplaneFiles[4];
bool AirplaneFile(AirplaneModel model, scenefile::SSceneFile& out, std::string* error = nullptr);
bool WriteAirplaneFiles(const std::string& folder, std::string* error = nullptr);

// The motorbike's files: "bike_city.bdae" (the root "bike-node" holding the morpher
// "car_body-mesh-morpher" with the body node "car_body-node" under it, the wheels
// "wheel_front-node" and "wheel_back-node" of radius kBikeWheelRadius at (0, ∓kBikeWheelY,
// kBikeWheelRadius) beside it, and the shadow) and the explode animation "anim_bike_explode.bdae"
// (the clip "bike_explode" throws the body node up by kBikeExplodeLift at kBikeExplodePeakMs and
// lets it fall back by kBikeExplodeClipMs).
constexpr float kBikeWheelRadius = 30.0f;
constexpr float kBikeWheelY = 70.0f;
constexpr int32_t kBikeExplodeClipMs = 800;
constexpr int32_t kBikeExplodePeakMs = 250;
constexpr float kBikeExplodeLift = 80.0f;
extern const char* const kBikeExplodeAnimFile;
bool BikeFile(scenefile::SSceneFile& out, std::string* error = nullptr);
bool BikeExplodeAnimationFile(scenefile::SSceneFile& out, std::string* error = nullptr);
bool WriteBikeFiles(const std::string& folder, std::string* error = nullptr);

// The jetpack's files: "jetpack.bdae" (the pack's body "car_body-mesh-morpher-skin" in
// "car_texture_alpha" under "car_body-node", the point's hidden "wheel-node" at the origin, the
// nozzles "p_firejetpack_00-node" and "p_firejetpack_01-node" at (±kJetpackNozzleX,
// kJetpackNozzleY, kJetpackNozzleZ), the engine-light dummies "dummy_enginelight_01-node" and
// "dummy_enginelight_02-node", the shadow and a hidden "collision-mesh"; the clip "pickup" bobs
// the body node up by kJetpackBob and back over kJetpackPickupMs, the clip "idle" holds it
// still for kJetpackIdleMs after that) and its engine light "light_jetpack_engine_00.bdae" (a
// pool file's scene). The three flame files are among the pool files.
constexpr float kJetpackNozzleX = 15.0f, kJetpackNozzleY = 15.0f, kJetpackNozzleZ = -40.0f;
constexpr float kJetpackBob = 10.0f;
constexpr int32_t kJetpackPickupMs = 1000;
constexpr int32_t kJetpackIdleMs = 500;
extern const char* const kJetpackEngineLightFile;
bool JetpackFile(scenefile::SSceneFile& out, std::string* error = nullptr);
bool WriteJetpackFiles(const std::string& folder, std::string* error = nullptr);

// Writes "car_sedan.bdae" with its shaders, its doors' and explode animations, the helicopter's, the bike's and the jetpack's files and every pool file into the folder; false
// with a message when one fails.
bool WriteAll(const std::string& folder, std::string* error = nullptr);

} // namespace vehiclemodels
