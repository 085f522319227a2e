#include "VehicleModelFiles.h"

#include "CollisionMeshWriter.h"
#include "CollisionModelFile.h"
#include "ColladaFileBuilder.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>

namespace vehiclemodels {

namespace {

using namespace scenefile;

// A node of the car: its name, a box it draws (none when empty), hidden or shown, its children.
struct Part {
    std::string name;
    quarra::box3d box;
    bool draws = false;
    bool visible = true;
    std::vector<Part> children;
};

Part Node(const std::string& name, std::vector<Part> children = {}) {
    Part p;
    p.name = name;
    p.children = std::move(children);
    return p;
}

Part Drawn(const std::string& name, const quarra::box3d& box, bool visible = true) {
    Part p = Node(name);
    p.box = box;
    p.draws = true;
    p.visible = visible;
    return p;
}

// The car along y (its front at negative y), 400 long, 180 wide, its roof at 150.
const Part& CarTree() {
    static const Part car = [] {
        const quarra::box3d body({-90, -200, 30}, {90, 200, 110});
        const quarra::box3d cabin({-80, -60, 110}, {80, 100, 150});
        auto wheel = [](float x, float y) { return quarra::box3d({x - 15, y - 35, 0}, {x + 15, y + 35, 70}); };
        Part root = Node("car-node");
        root.children = {
            Node("car_body-node", {Drawn("car_body-mesh-morpher-skin", body)}),
            Node("interior-node", {Drawn("interior-mesh", quarra::box3d({-70, -50, 60}, {70, 90, 105}))}),
            Node("windows-node", {Drawn("windows-mesh", cabin)}),
            Node("windows1-node", {Drawn("windows1-mesh", quarra::box3d({-81, -61, 115}, {81, 101, 145}))}),
            Node("windows_lod1-node", {Drawn("windows_lod1-mesh", cabin)}),
            Node("car_body_lod2-node", {Drawn("car_body_lod2-mesh", quarra::box3d({-90, -200, 0}, {90, 200, 150}))}),
            Node("car_body_lod3-node", {Drawn("car_body_lod3-mesh", quarra::box3d({-90, -200, 0}, {90, 200, 120}))}),
            Node("wheel_back-node", {Drawn("wheel_rl-node", wheel(-80, 130)), Drawn("wheel_rr-node", wheel(80, 130))}),
            Node("wheel_front-node", {Drawn("wheel_fl-node", wheel(-80, -130)), Drawn("wheel_fr-node", wheel(80, -130))}),
            Node("door_fl-node", {Drawn("door_fl-mesh", quarra::box3d({-92, -40, 40}, {-90, 40, 110}))}),
            Node("door_fr-node", {Drawn("door_fr-mesh", quarra::box3d({90, -40, 40}, {92, 40, 110}))}),
            Node("seat_0-node"),
            Node("seat_1-node"),
            Node("dummy_light_01-node"),
            Node("dummy_light_02-node"),
            Node("dummy_headlight_01-node"),
            Node("dummy_headlight_02-node"),
            Node("dummy_p_smoke_00-node"),
            Node("dummy_weapon_00-node"),
            Drawn("shadow-node", quarra::box3d({-95, -205, 1}, {95, 205, 1})),
            Drawn("collision-mesh", quarra::box3d({-90, -200, 0}, {90, 200, 150}), false),
        };
        return root;
    }();
    return car;
}

} // namespace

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
    CSceneFileWriter w;
    CColladaFileBuilder b(w);
    b.setVersion("0,0,0,826");
    b.setUpAxis(2);
    std::function<bool(const Part&, SNodeDesc&)> describe = [&](const Part& p, SNodeDesc& d) {
        d.Id = d.Name = p.name;
        d.Visible = p.visible ? 1 : 0;
        if (p.draws) {
            SMeshDataDesc mesh;
            if (!collisionmesh::MeshData(collisionmesh::Box(p.box), mesh)) return false;
            const std::string geometry = p.name + "-geometry";
            b.addGeometry(SGeometryDesc{geometry, 0, b.writeMeshData(kResident, mesh)});
            d.Instances.push_back(SInstanceDesc{3, collisionmesh::GeometryInstance(w, b, geometry)});
        }
        for (const Part& c : p.children) {
            d.Children.emplace_back();
            if (!describe(c, d.Children.back())) return false;
        }
        return true;
    };
    SNodeDesc root;
    if (!describe(CarTree(), root)) {
        if (error) *error = "a part's box has no corners";
        return false;
    }
    b.addVisualScene("model", "model", {root});
    b.addSceneInstance(6, "#model");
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
    b.finish();
    return w.build(out, error);
}

bool WriteAll(const std::string& folder, std::string* error) {
    auto save = [&](const SSceneFile& file, const std::string& name) {
        if (file.save(folder + "/" + name)) return true;
        if (error) *error = "writing " + name + " failed: " + std::strerror(errno);
        return false;
    };
    SSceneFile car;
    if (!CarFile(car, error) || !save(car, "car.bdae")) return false;
    for (const std::string& name : PoolFiles()) {
        SSceneFile pool;
        if (!PoolFile(name, pool, error) || !save(pool, name)) return false;
    }
    return true;
}

} // namespace vehiclemodels
