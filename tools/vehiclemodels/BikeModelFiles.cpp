// The motorbike's model files: see VehicleModelFiles.h.
#include "VehicleModelFiles.h"

#include "ColladaFileBuilder.h"

#include <cerrno>
#include <cstring>

namespace vehiclemodels {

namespace {

using namespace scenefile;
using quarra::box3d;
using quarra::vector3d;

// Leaves the box, material and position at ModelPart's defaults, which suits a node that only
// groups others.
ModelPart BikeNode(const std::string& name, std::vector<ModelPart> children = {}) {
    ModelPart p;
    p.name = name;
    p.children = std::move(children);
    return p;
}

// Takes the position directly, so a part needs no separate Placed call. Visibility stays at
// ModelPart's default.
ModelPart BikeDrawn(const std::string& name, const box3d& box, const char* material, const vector3d& at = {},
                    std::vector<ModelPart> children = {}) {
    ModelPart p = BikeNode(name, std::move(children));
    p.box = box;
    p.draws = true;
    p.material = material;
    p.position = at;
    return p;
}

// The wheels hang from the root beside the morpher: the suspension moves the body node, and the
// wheels are placed by their own depths.
ModelPart BikeTree() {
    // The wheel boxes reach r to both sides of the axle and their nodes stand at height r, so the
    // tyres span heights 0 to 2r and touch the ground.
    const float r = kBikeWheelRadius;
    ModelPart root = BikeNode("bike-node");
    ModelPart body =
        BikeNode("car_body-node", {BikeDrawn("car_body-mesh", box3d({-30, -90, 40}, {30, 90, 110}), "car_texture")});
    // The body node hangs under the drawn morpher part, so whatever moves or hides the morpher
    // also takes the body with it.
    root.children = {
        BikeDrawn("car_body-mesh-morpher", box3d({-40, -110, 0}, {40, 110, 120}), "car_texture", {}, {body}),
        BikeDrawn("wheel_front-node", box3d({-5, -r, -r}, {5, r, r}), "wheels", vector3d(0, -kBikeWheelY, r)),
        BikeDrawn("wheel_back-node", box3d({-5, -r, -r}, {5, r, r}), "wheels", vector3d(0, kBikeWheelY, r)),
        BikeDrawn("shadow-node", box3d({-40, -120, 1}, {40, 120, 1}), "shadows"),
    };
    return root;
}

// Has to name every material used in BikeTree, since ModelFile throws on a missing one.
const std::vector<ModelPaint>& BikePaints() {
    static const std::vector<ModelPaint> paints = {
        {"car_texture", {0.8f, 0.1f, 0.1f}}, {"wheels", {0.1f, 0.1f, 0.1f}}, {"shadows", {0, 0, 0}}};
    return paints;
}

} // namespace

const char* const kBikeExplodeAnimFile = "anim_bike_explode.bdae";

bool BikeFile(SSceneFile& out, std::string* error) {
    return ModelFile(BikeTree(), BikePaints(), out, error);
}

// Holds a track and a clip but no nodes of its own. The track names car_body-node, so that name
// must stay the same as in BikeTree.
bool BikeExplodeAnimationFile(SSceneFile& out, std::string* error) {
    CSceneFileWriter w;
    CColladaFileBuilder b(w);
    b.setVersion("0,0,0,826");
    b.setUpAxis(2);
    b.setDefaultRange(SRangeDesc{"all", 0, kBikeExplodeClipMs});
    b.setSharedKeyTimes(0);
    // Three values per key: the body is at 0 at the start, at height kBikeExplodeLift at the peak
    // time and back at 0 when the clip ends.
    b.addNodeVectorTrack("car_body-node-thrown", "car_body-node", 1, {0, kBikeExplodePeakMs, kBikeExplodeClipMs},
                         {0, 0, 0, 0, 0, kBikeExplodeLift, 0, 0, 0});
    b.addClip(SRangeDesc{"bike_explode", 0, kBikeExplodeClipMs});
    b.finish();
    return w.build(out, error);
}

bool WriteBikeFiles(const std::string& folder, std::string* error) {
    auto save = [&](const SSceneFile& file, const std::string& name) {
        if (file.save(folder + "/" + name)) return true;
        if (error) *error = "writing " + name + " failed: " + std::strerror(errno);
        return false;
    };
    SSceneFile bike, explode;
    // The chain runs left to right and stops at the first failure, so a file is saved only after
    // it was built, and the animation only after the bike.
    return BikeFile(bike, error) && save(bike, "bike_city.bdae") && BikeExplodeAnimationFile(explode, error) &&
           save(explode, kBikeExplodeAnimFile);
}

} // namespace vehiclemodels
