#pragma once
// Morphing meshes for tests: a scene file with one morph controller over a triangle, and the
// engine's morphing mesh made from it, for code that deforms meshes through their weights.
#include "TestSupport.h"
#include "../../../Quarra/core/EngineTestSupport.h"

#include "quarra/collada/CColladaDatabase.h"
#include "quarra/collada/CColladaMorphingMesh.h"
#include "quarra/collada/CColladaResFileManager.h"
#include "quarra/collada/SResFile.h"
#include "quarra/io/CKzfFileSystem.h"
#include "quarra/video/CNullDriver.h"

#include "ColladaFileBuilder.h"
#include "SceneFileWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace morphkit {

// A scene file with one morph controller "morph" over a triangle and `targets` targets.
inline std::string MorphFile(const std::string& path, uint32_t targets) {
    using namespace scenefile;
    CSceneFileWriter w;
    CColladaFileBuilder b(w);
    b.setVersion("0,0,0,826");
    auto triangle = [](float z) {
        SMeshDataDesc d;
        d.VertexCount = 3;
        d.Arrays = {SVertexArrayDesc()};
        const float p[9] = {0, 0, z, 1, 0, z, 0, 1, z};
        d.VertexData.resize(sizeof p);
        std::memcpy(d.VertexData.data(), p, sizeof p);
        SPrimitiveGroupDesc g;
        g.LastVertex = 2;
        g.IndexCount = 3;
        g.Indices = indices16({0, 1, 2});
        d.Groups = {g};
        d.Box = {0, 0, z, 1, 1, z};
        return d;
    };
    b.addGeometry(SGeometryDesc{"base", 0, b.writeMeshData(kResident, triangle(0))});
    std::vector<uint32_t> ids;
    for (uint32_t t = 0; t < targets; ++t) {
        b.addGeometry(SGeometryDesc{"t" + std::to_string(t), 0, b.writeMeshData(kResident, triangle(-1.0f - float(t)))});
        ids.push_back(t + 1);
    }
    const std::vector<float> weights(targets, 0.0f);
    const SPlace data = w.addRecord(kResident, 32);
    w.setPointer(data, b.text("#base"));
    w.setU32(data + 4, 0);
    w.setU32(data + 16, targets);
    w.setPointer(data + 20, w.addBytes(kResident, ids.data(), 4 * targets));
    w.setPointer(data + 28, w.addBytes(kResident, weights.data(), 4 * targets));
    b.addController(SControllerDesc{1, "morph", data});
    b.finish();
    SSceneFile file;
    std::string error;
    EXPECT_TRUE(w.build(file, &error)) << error;
    EXPECT_TRUE(file.save(path)) << path;
    return path;
}

// The engine's morphing mesh of `targets` deformations (targets + 1 pairs, every weight 0),
// with the engine, file cache and driver it is made with.
class MorphingMesh {
public:
    explicit MorphingMesh(uint32_t targets)
        : files_(new quarra::CKzfFileSystem(nullptr)), cache_(new quarra::CColladaResFileManager(nullptr, files_.get())),
          driver_(new quarra::CNullDriver(nullptr)), db_(MorphFile(dir_.file("morph.bdae"), targets).c_str()) {
        quarra::RefPtr<quarra::IColladaMesh> made = db_.createControllerMesh(driver_.get(), "morph", nullptr);
        mesh_ = quarra::RefPtr<quarra::CColladaMorphingMesh>(dynamic_cast<quarra::CColladaMorphingMesh*>(made.get()));
        EXPECT_TRUE(mesh_ && mesh_->getMorphEntryCount() == targets + 1);
    }
    ~MorphingMesh() {
        mesh_ = nullptr;
        db_ = quarra::CColladaDatabase();
        cache_ = nullptr;
        quarra::SResFile::clearBankRegistry();
    }
    MorphingMesh(const MorphingMesh&) = delete;
    MorphingMesh& operator=(const MorphingMesh&) = delete;

    quarra::CColladaMorphingMesh* get() const { return mesh_.get(); }
    // The pair's weight (0 for a pair the mesh does not have).
    float weight(uint32_t pair) const {
        return mesh_ && pair < mesh_->getMorphEntryCount() ? mesh_->getMorphEntry(pair).Weight : 0.0f;
    }
    void setWeight(uint32_t pair, float w) {
        if (mesh_ && pair < mesh_->getMorphEntryCount()) mesh_->getMorphEntry(pair).Weight = w;
    }

private:
    kztest::ScopedEngine engine_;
    kztest::TempDir dir_;
    quarra::RefPtr<quarra::CKzfFileSystem> files_;
    quarra::RefPtr<quarra::CColladaResFileManager> cache_;
    quarra::RefPtr<quarra::IVideoDriver> driver_;
    quarra::CColladaDatabase db_;
    quarra::RefPtr<quarra::CColladaMorphingMesh> mesh_;
};

} // namespace morphkit
