// The airplanes' model files: see VehicleModelFiles.h.
#include "VehicleModelFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vehiclemodels {

namespace {

using namespace scenefile;
using quarra::box3d;
using quarra::vector3d;

// Builds the whole node tree by value. A finished group is copied into its parent's list, so
// anything added to a group after that copy would not reach the tree.
ModelPart AirplaneTree(AirplaneModel model) {
    const bool jet = model == AirplaneModel::kJet;
    // Indexed by int(model), so the order has to follow the enumerators' values, and a value
    // outside 0 to 3 would read past the end.
    const char* names[] = {"airplane-node", "airplane_single_wheel-node", "seaplane-node", "jet-node"};
    ModelPart root = Node(names[int(model)]);
    // The box starts at height 0 and is two radii high, so a wheel node at z 0 stands on the
    // ground with its origin under the tyre, not at the axle.
    auto wheel = [](const char* name, float x, float y) {
        return Placed(Drawn(name, box3d({-10, -kPlaneWheelRadius, 0}, {10, kPlaneWheelRadius, 2 * kPlaneWheelRadius}),
                            "wheels"),
                      vector3d(x, y, 0));
    };
    ModelPart body =
        Node("car_body-node", {Drawn("car_body-mesh-morpher-skin", box3d({-90, -450, 30}, {90, 350, 250}), "car_texture_alpha")});
    // The floats have to join the body before root.children is filled below, because that list
    // takes a copy of body.
    if (model == AirplaneModel::kSeaplane) {
        // The floats under the wheel points, part of the body (the far levels leave them out).
        for (const float x : {-kPlaneWheelX, kPlaneWheelX})
            body.children.push_back(Placed(Drawn(x < 0 ? "float_left-mesh" : "float_right-mesh",
                                                 box3d({-30, -300, 0}, {30, 250, 40}), "interior"),
                                           vector3d(x, 0, 0)));
    }
    // This assignment replaces the whole list, so the propeller, wheel groups and wing points are
    // appended after it. The collision mesh is passed as not visible.
    root.children = {
        body,
        Node("interior-node", {Drawn("interior-mesh", box3d({-70, -300, 60}, {70, 0, 220}), "interior")}),
        // A box from the ground for each far level: from the LOD switch on, the fuselage, its
        // interior, wheels and floats are one draw.
        Node("car_body_lod2-node",
             {Drawn("car_body_lod2-mesh", box3d({-90, -450, 0}, {90, 350, 250}), "car_texture_alpha")}),
        Node("car_body_lod3-node",
             {Drawn("car_body_lod3-mesh", box3d({-90, -450, 0}, {90, 350, 180}), "car_texture_alpha")}),
        Drawn("shadow-node", box3d({-kPlaneWingTip, -460, 1}, {kPlaneWingTip, 360, 1}), "shadows"),
        Drawn("collision-mesh", box3d({-90, -450, 0}, {90, 350, 250}), "wheels", false),
    };
    // Placed at y -460, the blades reach from -465 to -460 and the hub from -480 to -460, clear of
    // the fuselage, whose front is at -450. At height 140 the blades sweep from 20 to 260.
    if (!jet) {
        // The spinning propeller's look at the nose, with its hub.
        root.children.push_back(Placed(Drawn("Helis_00-node", box3d({-120, -5, -120}, {120, 0, 120}), "shadows_alpha", true,
                                             {Drawn("Helis_00-mesh", box3d({-15, -20, -15}, {15, 0, 15}), "car_texture_alpha")}),
                                       vector3d(0, -460, 140)));
    }
    // The wheels in the wheel groups.
    ModelPart front = Node("wheel_front-node"), back = Node("wheel_back-node");
    // A single front wheel sits on the centre line but keeps the left wheel's name. This model
    // therefore has no wheel_front_right-node, and code looking that name up must cope with its
    // absence.
    if (model == AirplaneModel::kSingleFrontWheel) {
        front.children.push_back(wheel("wheel_front_left-node", 0, -kPlaneWheelY));
    } else {
        front.children.push_back(wheel("wheel_front_left-node", -kPlaneWheelX, -kPlaneWheelY));
        front.children.push_back(wheel("wheel_front_right-node", kPlaneWheelX, -kPlaneWheelY));
    }
    back.children.push_back(wheel("wheel_back_left-node", -kPlaneWheelX, kPlaneWheelY));
    back.children.push_back(wheel("wheel_back_right-node", kPlaneWheelX, kPlaneWheelY));
    // The groups go in last because push_back copies them with the wheels they hold at that
    // moment.
    root.children.push_back(front);
    root.children.push_back(back);
    // The wings from the fuselage to the tips, a metre deep, at wing height.
    for (int side = 0; side < 2; ++side) {
        // The sign mirrors one outline to both sides, left at negative x. The points run round the
        // wing: inner front, tip front, tip rear, inner rear.
        const float s = side == 0 ? -1.0f : 1.0f;
        const vector3d points[4] = {{s * 90, -150, 150}, {s * kPlaneWingTip, -150, 150}, {s * kPlaneWingTip, -50, 150},
                                    {s * 90, -50, 150}};
        for (int i = 0; i < 4; ++i) {
            char name[40];
            // Gives names such as point_wingleft_00-node. The longest has 23 characters, well
            // within the buffer.
            std::snprintf(name, sizeof name, "point_wing%s_%02d-node", side == 0 ? "left" : "right", i);
            root.children.push_back(Placed(Node(name), points[i]));
        }
    }
    return root;
}

// Every material named in AirplaneTree needs an entry here: ModelFile looks it up with map::at,
// which throws for an unknown name.
const std::vector<ModelPaint>& AirplanePaints() {
    static const std::vector<ModelPaint> paints = {
        {"car_texture_alpha", {1, 1, 1}}, {"interior", {0.5f, 0.5f, 0.5f}}, {"wheels", {0.1f, 0.1f, 0.1f}},
        {"shadows", {0, 0, 0}},           {"shadows_alpha", {0.2f, 0.2f, 0.2f}},
    };
    return paints;
}

} // namespace

// Indexed by the same AirplaneModel values as the root names in AirplaneTree, so both lists have
// to keep one order.
const char* const kAirplaneFiles[4] = {"plane_prop.bdae", "plane_single_wheel.bdae", "plane_sea.bdae", "plane_jet.bdae"};

bool AirplaneFile(AirplaneModel model, SSceneFile& out, std::string* error) {
    return ModelFile(AirplaneTree(model), AirplanePaints(), out, error);
}

// Stops at the first file that can't be built or saved. Files written before that stay in the
// folder.
bool WriteAirplaneFiles(const std::string& folder, std::string* error) {
    for (int i = 0; i < 4; ++i) {
        SSceneFile file;
        if (!AirplaneFile(AirplaneModel(i), file, error)) return false;
        if (!file.save(folder + "/" + kAirplaneFiles[i])) {
            if (error) *error = std::string("writing ") + kAirplaneFiles[i] + " failed: " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

} // namespace vehiclemodels
