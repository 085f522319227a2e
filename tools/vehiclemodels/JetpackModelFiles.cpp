// The jetpack's model files: see VehicleModelFiles.h.
#include "VehicleModelFiles.h"

#include "ColladaFileBuilder.h"

#include <cerrno>
#include <cstring>

namespace vehiclemodels {

namespace {

using namespace scenefile;
using quarra::box3d;
using quarra::vector3d;

// The pack is centred on its origin, from -40 to 40 in height, instead of standing on the ground.
ModelPart JetpackTree() {
    ModelPart root = Node("jetpack-node");
    // The left of each pair is at negative x. Fire nodes count from 00 and engine light nodes from
    // 01, so 00 and 01 share a side. The wheel is a tiny hidden cube.
    root.children = {
        Node("car_body-node", {Drawn("car_body-mesh-morpher-skin", box3d({-30, -20, -40}, {30, 20, 40}), "car_texture_alpha")}),
        Drawn("wheel-node", box3d({-2, -2, -2}, {2, 2, 2}), "wheels", false),
        Placed(Node("p_firejetpack_00-node"), vector3d(-kJetpackNozzleX, kJetpackNozzleY, kJetpackNozzleZ)),
        Placed(Node("p_firejetpack_01-node"), vector3d(kJetpackNozzleX, kJetpackNozzleY, kJetpackNozzleZ)),
        Placed(Node("dummy_enginelight_01-node"), vector3d(-kJetpackNozzleX, 20, 0)),
        Placed(Node("dummy_enginelight_02-node"), vector3d(kJetpackNozzleX, 20, 0)),
        Drawn("shadow-node", box3d({-35, -25, 1}, {35, 25, 1}), "shadows"),
        Drawn("collision-mesh", box3d({-30, -20, -40}, {30, 20, 40}), "wheels", false),
    };
    return root;
}

// Has to cover the hidden parts' material as well, since ModelFile looks up materials for them
// too.
const std::vector<ModelPaint>& JetpackPaints() {
    static const std::vector<ModelPaint> paints = {
        {"car_texture_alpha", {0.6f, 0.6f, 0.7f}}, {"wheels", {0.1f, 0.1f, 0.1f}}, {"shadows", {0, 0, 0}}};
    return paints;
}

} // namespace

// PoolFiles doesn't list this name, so WriteJetpackFiles writes the file itself.
const char* const kJetpackEngineLightFile = "light_jetpack_engine_00.bdae";

bool JetpackFile(SSceneFile& out, std::string* error) {
    const int32_t end = kJetpackPickupMs + kJetpackIdleMs;
    // ModelFile calls this after adding the scene and before finishing the file, so the references
    // it captures are still valid.
    return ModelFile(JetpackTree(), JetpackPaints(), out, error, [&](CColladaFileBuilder& b) {
        b.setDefaultRange(SRangeDesc{"all", 0, end});
        b.setSharedKeyTimes(0);
        // The body rises to kJetpackBob halfway through the pickup, is back at 0 when it ends and
        // stays there through the idle part.
        b.addNodeVectorTrack("car_body-node-bob", "car_body-node", 1, {0, kJetpackPickupMs / 2, kJetpackPickupMs, end},
                             {0, 0, 0, 0, 0, kJetpackBob, 0, 0, 0, 0, 0, 0});
        b.addClip(SRangeDesc{"pickup", 0, kJetpackPickupMs});
        // Starts on the pickup's last key, where the offset is 0, so going from one clip to the
        // other causes no jump.
        b.addClip(SRangeDesc{"idle", kJetpackPickupMs, end});
    });
}

bool WriteJetpackFiles(const std::string& folder, std::string* error) {
    auto save = [&](const SSceneFile& file, const std::string& name) {
        if (file.save(folder + "/" + name)) return true;
        if (error) *error = "writing " + name + " failed: " + std::strerror(errno);
        return false;
    };
    SSceneFile pack, light;
    // PoolFile takes the node's name from the file name, giving one empty node called
    // light_jetpack_engine_00-node.
    return JetpackFile(pack, error) && save(pack, "jetpack.bdae") && PoolFile(kJetpackEngineLightFile, light, error) &&
           save(light, kJetpackEngineLightFile);
}

} // namespace vehiclemodels
