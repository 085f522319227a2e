// The helicopter's model files: see VehicleModelFiles.h.
#include "VehicleModelFiles.h"

#include "ColladaFileBuilder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vehiclemodels {

namespace {

using namespace scenefile;
using quarra::box3d;
using quarra::vector3d;

ModelPart HelicopterTree(bool winged) {
    const float r = kHeliRotorRadius, h = kHeliRotorHeight;
    ModelPart root = Node(winged ? "helicopter_winged-node" : "helicopter-node");
    // A side's skid is one bar from its front node to past its back node, both bars one skinned
    // draw, each with its side's front node. It hangs under the front left node, whose box (the
    // two bars') still gives the skids' depth, its own node back at the model's origin (a skin's
    // box is a box of the model).
    const box3d bar({-5, -20, 0}, {5, 2 * kHeliSkidY + 20, 10});
    const ModelPart bars =
        Placed(Skinned("skids-mesh", {{"wheel_front_left-node", bar}, {"wheel_front_right-node", bar}}, "wheels"),
               vector3d(kHeliSkidX, kHeliSkidY, 0));
    auto skid = [](const char* name, float x, float y, std::vector<ModelPart> children = {}) {
        return Placed(Node(name, std::move(children)), vector3d(x, y, 0));
    };
    root.children = {
        Node("car_body-node", {Drawn("car_body-mesh-morpher-skin", box3d({-100, -400, 20}, {100, 200, 280}), "car_texture_alpha")}),
        Node("interior-node", {Drawn("interior-mesh", box3d({-80, -350, 60}, {80, 100, 240}), "interior")}),
        // The spinning blades' look round the mast, with the hub under it.
        Placed(Drawn("Helis_00-node", box3d({-r, -r, 0}, {r, r, 5}), "shadows_alpha", true,
                     {Drawn("Helis_00-mesh", box3d({-20, -20, -20}, {20, 20, 0}), "car_texture_alpha")}),
               vector3d(0, 0, h)),
        Placed(Drawn("Helis_01-node", box3d({-3, -60, -60}, {3, 60, 60}), "shadows_alpha", true,
                     {Drawn("Helis_01-mesh", box3d({-8, -5, -5}, {0, 5, 5}), "car_texture_alpha")}),
               vector3d(20, 380, 200)),
        // The skids in the wheel groups and a box from the ground for each far level: from the
        // LOD switch on, the body, its interior and the skids are one draw.
        Node("wheel_front-node", {skid("wheel_front_left-node", -kHeliSkidX, -kHeliSkidY, {bars}),
                                  skid("wheel_front_right-node", kHeliSkidX, -kHeliSkidY)}),
        Node("wheel_back-node", {skid("wheel_back_left-node", -kHeliSkidX, kHeliSkidY),
                                 skid("wheel_back_right-node", kHeliSkidX, kHeliSkidY)}),
        Node("car_body_lod2-node",
             {Drawn("car_body_lod2-mesh", box3d({-100, -400, 0}, {100, 200, 280}), "car_texture_alpha")}),
        Node("car_body_lod3-node",
             {Drawn("car_body_lod3-mesh", box3d({-100, -400, 0}, {100, 200, 200}), "car_texture_alpha")}),
        Drawn("shadow-node", box3d({-110, -410, 1}, {110, 410, 1}), "shadows"),
        Drawn("collision-mesh", box3d({-100, -400, 0}, {100, 400, 300}), "wheels", false),
    };
    if (winged) {
        // Two wings from x ±100 to ±600 between y -50 and 50, at height 150.
        for (int side = 0; side < 2; ++side) {
            const float s = side == 0 ? -1.0f : 1.0f;
            const vector3d points[4] = {{s * 100, -50, 150}, {s * 600, -50, 150}, {s * 600, 50, 150}, {s * 100, 50, 150}};
            for (int i = 0; i < 4; ++i) {
                char name[40];
                std::snprintf(name, sizeof name, "point_wing%s_%02d-node", side == 0 ? "left" : "right", i);
                root.children.push_back(Placed(Node(name), points[i]));
            }
        }
    }
    return root;
}

const std::vector<ModelPaint>& HelicopterPaints() {
    static const std::vector<ModelPaint> paints = {
        {"car_texture_alpha", {1, 1, 0}}, {"interior", {0.5f, 0.5f, 0.5f}}, {"wheels", {0.1f, 0.1f, 0.1f}},
        {"shadows", {0, 0, 0}},           {"shadows_alpha", {0.2f, 0.2f, 0.2f}},
    };
    return paints;
}

} // namespace

const char* const kHeliExplodeAnimFile = "anim_heli_explode.bdae";

bool HelicopterFile(bool winged, SSceneFile& out, std::string* error) {
    return ModelFile(HelicopterTree(winged), HelicopterPaints(), out, error);
}

bool HeliExplodeAnimationFile(SSceneFile& out, std::string* error) {
    CSceneFileWriter w;
    CColladaFileBuilder b(w);
    b.setVersion("0,0,0,826");
    b.setUpAxis(2);
    b.setDefaultRange(SRangeDesc{"all", 0, kHeliExplodeClipMs});
    b.setSharedKeyTimes(0);
    b.addNodeVectorTrack("car_body-node-thrown", "car_body-node", 1, {0, kHeliExplodePeakMs, kHeliExplodeClipMs},
                         {0, 0, 0, 0, 0, kHeliExplodeLift, 0, 0, 0});
    b.addClip(SRangeDesc{"heli_explode", 0, kHeliExplodeClipMs});
    b.finish();
    return w.build(out, error);
}

bool WriteHelicopterFiles(const std::string& folder, std::string* error) {
    auto save = [&](const SSceneFile& file, const std::string& name) {
        if (file.save(folder + "/" + name)) return true;
        if (error) *error = "writing " + name + " failed: " + std::strerror(errno);
        return false;
    };
    SSceneFile plain, winged, explode;
    return HelicopterFile(false, plain, error) && save(plain, "heli_city.bdae") && HelicopterFile(true, winged, error) &&
           save(winged, "heli_winged.bdae") && HeliExplodeAnimationFile(explode, error) &&
           save(explode, kHeliExplodeAnimFile);
}

} // namespace vehiclemodels
