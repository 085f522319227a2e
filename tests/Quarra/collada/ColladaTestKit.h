/*
 * Builds small scene files from test code, opens them through a cache, and gives the scene
 * database a factory whose answers a test can inspect. A fill callback writes records through a
 * writer and a builder, writeFile closes the result, and CacheFixture::save puts it on disk under
 * a path that a database can be opened with. The record helpers return the place of what they
 * wrote, so a caller can set further fields before the fill callback ends. When the database later
 * asks RecordingFactory for an object, the factory logs one line of text and, for most kinds,
 * hands back one of the small test classes, which keep what was passed to them. Tests then compare
 * the log's lines, their order and the state of those objects.
 */
#pragma once
// Scene files for the scene file cache and scene database tests: written by the writer of
// tools/scenefile into a folder of the test's own and opened through a cache over a file system
// of its own; instance records of every kind; and a factory that records what the database asks
// of it.
#include "SceneFileTestKit.h"

#include "RecordingLogger.h"
#include "../core/EngineTestSupport.h"
#include "TestSupport.h"

#include "quarra/collada/CColladaDatabase.h"
#include "quarra/collada/CColladaResFileManager.h"
#include "quarra/collada/IColladaMaterialHolder.h"
#include "quarra/collada/IColladaMesh.h"
#include "quarra/collada/IColladaParticleSystemSceneNode.h"
#include "quarra/io/CKzfFileSystem.h"
#include "quarra/particlesystem/IParticleForceSceneNode.h"
#include "quarra/scene/CRootSceneNode.h"
#include "quarra/scene/ILODSelector.h"
#include "quarra/scene/ISceneNodeAnimator.h"
#include "quarra/io/CAttributes.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/ITexture.h"

#include "../video/MaterialRendererTestKit.h"

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace coltest {

using namespace quarra;
using namespace scenefile;

// A folder of scene files and a cache over a file system of its own.
struct CacheFixture {
    // Stands first among the members and so is destroyed last, after the cache, the file system
    // and the folder.
    kztest::ScopedEngine Engine; // material names are shared strings
    kztest::TempDir Dir;
    RefPtr<CKzfFileSystem> FileSystem{new CKzfFileSystem(nullptr)};
    // Takes the raw pointer of FileSystem, so it has to stay declared below it.
    RefPtr<CColladaResFileManager> Cache{new CColladaResFileManager(nullptr, FileSystem.get())};

    // The body runs before the members are destroyed: the cache goes first, then the bank registry
    // is emptied, while the file system, the folder and the engine still exist. This keeps one
    // test's banks from reaching the next.
    ~CacheFixture() {
        Cache = nullptr;
        SResFile::clearBankRegistry();
    }
    std::string path(const std::string& name) const { return Dir.file(name); }
    // Writes the file and answers its path.
    std::string save(const std::string& name, const SSceneFile& file) const {
        // A failed write is reported with its path but the path is still returned; ASSERT_TRUE
        // cannot be used in a function that returns a value.
        const std::string p = path(name);
        EXPECT_TRUE(file.save(p)) << p;
        return p;
    }
};

// A file written by `fill` through a builder (version "0,0,0,826" unless fill changes it).
inline SSceneFile writeFile(const std::function<void(CSceneFileWriter&, CColladaFileBuilder&)>& fill,
                            uint32_t base = 0) {
    // The base is set before anything is added. The version is written before fill runs, so fill
    // can replace it, and finish comes after fill, so the builder closes over everything fill
    // added.
    CSceneFileWriter w;
    w.setBase(base);
    CColladaFileBuilder b(w);
    b.setVersion("0,0,0,826");
    fill(w, b);
    b.finish();
    return sftest::build(w);
}

// --- records ---------------------------------------------------------------------------------

inline void setText(CSceneFileWriter& w, CColladaFileBuilder& b, SPlace slot, const std::string& text) {
    // When the builder gives no place for the text, the slot is left as it was and no pointer is
    // written.
    const SPlace t = b.text(text);
    if (t.isSet()) w.setPointer(slot, t);
}

// A table of `count` records of `stride` bytes at a root field whose first word is a name.
inline SPlace namedTable(CSceneFileWriter& w, CColladaFileBuilder& b, uint32_t rootField, uint32_t stride,
                         const std::vector<std::string>& names) {
    // The records lie in one block, so record i starts at first + stride * i: with a stride of 144
    // the third one is at +288. Only the name word is filled here; the caller sets the other
    // fields from the returned place.
    const SPlace first = w.addRecord(kResident, stride * uint32_t(names.size()));
    for (size_t i = 0; i < names.size(); ++i) setText(w, b, first + stride * uint32_t(i), names[i]);
    b.setTable(rootField, uint32_t(names.size()), first);
    return first;
}

// One entry of an instance's binding list: File goes to +0, Reference to +4 and Index to +8 of its
// 68 bytes.
struct SBinding {
    std::string File;      // external file, or "" for this one
    std::string Reference; // '#' and the material's name (external bindings)
    uint32_t Index = 0;    // the local material's index
};

// An instance record of `size` bytes: +0 external file, +4 reference text; for the types that
// have them, the material bindings at +12/+16 (68 bytes each).
inline SPlace instanceRecord(CSceneFileWriter& w, CColladaFileBuilder& b, uint32_t size, const std::string& file,
                             const std::string& reference, const std::vector<SBinding>& bindings = {}) {
    // The size must cover what is written: 8 bytes for the two texts, and at least 20 when there
    // are bindings, because the list pointer takes +16 to +19.
    const SPlace r = w.addRecord(kResident, size);
    setText(w, b, r, file);
    setText(w, b, r + 4, reference);
    if (!bindings.empty()) {
        // Skipped for an empty list, so record types that use +12 and +16 for something else, or
        // are shorter, are not written over.
        w.setU32(r + 12, uint32_t(bindings.size()));
        const SPlace list = w.addRecord(kResident, 68 * uint32_t(bindings.size()));
        w.setPointer(r + 16, list);
        for (size_t i = 0; i < bindings.size(); ++i) {
            const SPlace e = list + 68 * uint32_t(i);
            setText(w, b, e, bindings[i].File);
            setText(w, b, e + 4, bindings[i].Reference);
            w.setU32(e + 8, bindings[i].Index);
        }
    }
    return r;
}

// A mesh instance (geometry or controller) with its rendering layer at +20.
inline SPlace meshInstance(CSceneFileWriter& w, CColladaFileBuilder& b, const std::string& reference,
                           const std::vector<SBinding>& bindings, int32_t layer, const std::string& file = "") {
    // 24 bytes are the 20 that instanceRecord may fill plus the four of the layer.
    const SPlace r = instanceRecord(w, b, 24, file, reference, bindings);
    w.setI32(r + 20, layer);
    return r;
}

// --- recorded objects --------------------------------------------------------------------------

// What a recording factory was asked, in order.
struct CallLog {
    // One line per call in the order made, so comparing the whole vector checks order as well as
    // content, while has and count look for a line by its full text.
    std::vector<std::string> Calls;
    void add(const std::string& call) { Calls.push_back(call); }
    bool has(const std::string& call) const {
        for (const std::string& c : Calls)
            if (c == call) return true;
        return false;
    }
    size_t count(const std::string& call) const {
        size_t n = 0;
        // The comparison yields 0 or 1, which is added to the sum.
        for (const std::string& c : Calls) n += c == call;
        return n;
    }
};

// Names read from a record can be null, and building a std::string from a null pointer is
// undefined; here null becomes the empty string.
inline std::string str(const char* text) {
    return text ? text : "";
}

// A node whose type and id the test chooses. It sits at the origin with unit scale, draws nothing,
// and cannot be cloned: clone answers null.
class TestNode : public ISceneNode {
public:
    // The id is copied, so getUID stays valid after the file it came from is gone; a null id reads
    // back as "" and not as null.
    TestNode(uint32_t type, const char* uid)
        : ISceneNode(-1, vector3d(0, 0, 0), quaternion(), vector3d(1, 1, 1)), Type(type), UID(str(uid)) {}
    void render(uint32_t) override {}
    const box3d& getBoundingBox() const override { return Box; }
    uint32_t getType() const override { return Type; }
    const char* getUID() const override { return UID.c_str(); }
    RefPtr<ISceneNode> clone() override { return nullptr; }

    uint32_t Type;
    std::string UID;
    box3d Box{vector3d(-1, -1, -1), vector3d(1, 1, 1)};
};

// Reports four buffers but answers null for each of them; only the four material slots hold
// anything. It shows which material went to which slot, how it was bound and which skeleton root
// it got.
class TestMesh : public IColladaMesh {
public:
    TestMesh(uint32_t type, std::string name) : Type(type), Name(std::move(name)) {}
    RefPtr<IMesh> clone() override { return nullptr; }
    uint32_t getMeshBufferCount() const override { return 4; }
    RefPtr<CMeshBuffer> getMeshBuffer(uint32_t) const override { return nullptr; }
    RefPtr<CMaterial> getMaterial(uint32_t i) const override { return i < 4 ? Materials[i] : nullptr; }
    RefPtr<CMaterialVertexAttributeMap> getMaterialVertexAttributeMap(uint32_t) const override { return nullptr; }
    void setMaterial(uint32_t i, CMaterial* material, CMaterialVertexAttributeMap*) override {
        // An index past 3 is not stored but still counted below, so SetMaterialCalls tells the
        // number of calls, not of filled slots.
        if (i < 4) Materials[i] = material;
        ++SetMaterialCalls;
    }
    const box3d& getBoundingBox() const override { return Box; }
    void setBoundingBox(const box3d& box) override { Box = box; }
    uint32_t getMeshType() const override { return Type; }
    void bindToDriver(IVideoDriver*, int32_t option) override { BoundOption = option; }
    void setSkeletonRoot(ISceneNode* root) override { SkeletonRoot = root; }

    uint32_t Type;
    std::string Name;
    RefPtr<CMaterial> Materials[4];
    int SetMaterialCalls = 0;
    // Stays -1 until bindToDriver is called, and then holds the option of the latest call.
    int32_t BoundOption = -1;
    // A plain pointer that keeps nothing alive: compare it only while the node still exists.
    ISceneNode* SkeletonRoot = nullptr;
    box3d Box;
};

// Answers the level count it was built with; RecordingFactory passes its SelectorLevels, so a test
// sets the count there before the selector is made.
class TestSelector : public ILODSelector {
public:
    explicit TestSelector(uint32_t levels) : Levels(levels) {}
    uint32_t getLevelCount() const override { return Levels; }
    uint32_t Levels;
};

// Replaces the linking of forces with a note of the root it was asked to link with; LinkedWith
// stays null until then.
class TestParticleNode : public IColladaParticleSystemSceneNode {
public:
    TestParticleNode(CRootSceneNode* root, const char* name) : IColladaParticleSystemSceneNode(root, name) {}
    void attachForces(CRootSceneNode* root) override { LinkedWith = root; }
    CRootSceneNode* LinkedWith = nullptr;
};

// Both a node and a material holder, so code that holds it as one can reach the other by a dynamic
// cast. Materials are kept in the order they were added, repeats included.
class TestBillboard : public TestNode, public IColladaMaterialHolder {
public:
    explicit TestBillboard(const char* uid) : TestNode(makeSceneNodeType('b', 'i', 'l', 'l'), uid) {}
    void addMaterial(CMaterial* material) override { Materials.emplace_back(material); }
    std::vector<RefPtr<CMaterial>> Materials;
};

// Notes the node it was attached to and ignores the particle system it is linked with. Owner is a
// plain pointer and does not keep the node alive.
class TestForce : public IParticleForceSceneNode {
public:
    void attach(ISceneNode* owner) override { Owner = owner; }
    void link(CParticleSystem*) override {}
    RefPtr<ISceneNode> clone() override { return nullptr; }
    ISceneNode* Owner = nullptr;
};

// Carries the name of the file it was made for, so a test holding several animators can tell their
// files apart.
class TestAnimator : public ISceneNodeAnimator {
public:
    explicit TestAnimator(std::string file) : File(std::move(file)) {}
    void animateNode(ISceneNode*, float) override {}
    RefPtr<ISceneNodeAnimator> createClone() override { return nullptr; }
    std::string File;
};

// The last element of a path.
inline std::string baseName(const std::string& path) {
    // Only '/' separates: "a/b.bdae" gives "b.bdae", a name without a slash comes back whole, and
    // a path ending in a slash gives "". The log lines use it so that they do not depend on the
    // temporary folder.
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A factory that records every call with the name of the record it was given and builds test
// objects; materials come from one renderer without a driver.
class RecordingFactory : public CColladaFactory {
public:
    // One technique with a single pass, built once; each material this factory makes is allocated
    // from this renderer.
    RecordingFactory() {
        mrtest::RendererBuilder builder;
        builder.beginTechnique("t");
        builder.addPass(nullptr);
        Renderer = builder.build(nullptr, "recording");
    }

    CallLog Log;
    RefPtr<CMaterialRenderer> Renderer;
    uint32_t SelectorLevels = 2;
    // The skin and morph options differ, so a value seen later tells which of the two getters it
    // came from.
    int32_t SkinOption = 7;
    int32_t MorphOption = 5;

    RefPtr<ISceneNodeAnimator> createAnimatorSet(CColladaDatabase& db) override {
        Log.add("animator set " + baseName(db.getFileName()));
        return RefPtr<ISceneNodeAnimator>(new TestAnimator(baseName(db.getFileName())));
    }
    RefPtr<ISceneNode> createLightSceneNode(CColladaDatabase& db, SResView light) override {
        // The first word of the record is its name, which may be null; str covers that in the log
        // and TestNode in the id.
        const char* name = db.text(light.at(0));
        Log.add("light " + str(name));
        return RefPtr<ISceneNode>(new TestNode(makeSceneNodeType('l', 'g', 'h', 't'), name));
    }
    // The request is logged and answered with no texture, so no image has to exist on disk.
    RefPtr<ITexture> getTexture(CColladaDatabase&, IVideoDriver*, const SColladaImage* image) override {
        Log.add("texture " + str(image->Name));
        return nullptr;
    }
    RefPtr<CMaterial> createMaterial(CColladaDatabase&, IVideoDriver*, const SColladaMaterial* material,
                                     CRootSceneNode*) override {
        Log.add("material " + str(material->Name));
        // The material carries the name from the file, which getVertexAttributeMap later reads
        // back for its own log line.
        return CMaterial::allocate(Renderer.get(), material->Name);
    }
    RefPtr<CMaterialVertexAttributeMap> getVertexAttributeMap(CColladaDatabase&, SResView, IColladaMesh*,
                                                               CMaterial* material, uint32_t i, int32_t) override {
        // Reads "map 0 steel" for slot 0 with a material named steel, and "map 0 -" when there is
        // no material.
        Log.add("map " + std::to_string(i) + " " + (material ? str(material->getName()) : "-"));
        return nullptr;
    }
    int32_t getSkinOption(CColladaDatabase&, const SColladaController*) override { return SkinOption; }
    int32_t getMorphOption(CColladaDatabase&, const SColladaController*) override { return MorphOption; }
    // The number given to TestMesh tells which maker built it: 0 here, 1 for morphing, 2 for
    // skinned and 3 for modular meshes. getMeshType answers it.
    RefPtr<IColladaMesh> createMesh(CColladaDatabase&, IVideoDriver*, const SColladaGeometry* geometry) override {
        Log.add("mesh " + str(geometry->Name));
        return remember(new TestMesh(0, str(geometry->Name)));
    }
    RefPtr<IColladaMesh> createMorphingMesh(CColladaDatabase&, IVideoDriver*, const SColladaController* c,
                                            CRootSceneNode*) override {
        Log.add("morph " + str(c->Name));
        return remember(new TestMesh(1, str(c->Name)));
    }
    RefPtr<IColladaMesh> createSkinnedMesh(CColladaDatabase&, IVideoDriver*, const SColladaController* c,
                                           CRootSceneNode*) override {
        Log.add("skin " + str(c->Name));
        return remember(new TestMesh(2, str(c->Name)));
    }
    RefPtr<ILODSelector> createLODSelector(CColladaDatabase&, const SColladaController* c) override {
        Log.add("selector " + str(c->Name));
        return RefPtr<ILODSelector>(new TestSelector(SelectorLevels));
    }
    RefPtr<IColladaMesh> createModularSkinnedMesh(CColladaDatabase&, SResView, CRootSceneNode*) override {
        Log.add("modular mesh");
        return remember(new TestMesh(3, "modular"));
    }
    RefPtr<ISceneNode> createNode(CColladaDatabase&, const SColladaNode* node) override {
        Log.add("node " + str(node->Id));
        return RefPtr<ISceneNode>(new TestNode(makeSceneNodeType('d', 'a', 'e', 'n'), node->Id));
    }
    // Differs from createNode in the log word and in the last letter of the node type, so a test
    // can check the choice by either.
    RefPtr<ISceneNode> createCameraFacingNode(CColladaDatabase&, const SColladaNode* node) override {
        Log.add("facing " + str(node->Id));
        return RefPtr<ISceneNode>(new TestNode(makeSceneNodeType('d', 'a', 'e', 'b'), node->Id));
    }
    RefPtr<ISceneNode> createCameraSceneNode(CColladaDatabase& db, SResView camera) override {
        const char* name = db.text(camera.at(0));
        Log.add("camera " + str(name));
        return RefPtr<ISceneNode>(new TestNode(makeSceneNodeType('d', 'a', 'e', 'C'), name));
    }
    // The cast holds only for meshes this factory made itself, all of which are TestMesh objects.
    // The node gets no id, so its getUID answers "".
    RefPtr<ISceneNode> createMeshSceneNode(CColladaDatabase&, IColladaMesh* mesh, SResView, int32_t) override {
        Log.add("mesh node " + static_cast<TestMesh*>(mesh)->Name);
        return RefPtr<ISceneNode>(new TestNode(makeSceneNodeType('d', 'a', 'e', 'm'), nullptr));
    }
    RefPtr<ISceneNode> createSkinnedMeshSceneNode(CColladaDatabase&, IColladaMesh* mesh, SResView, int32_t) override {
        Log.add("skinned node " + static_cast<TestMesh*>(mesh)->Name);
        return RefPtr<ISceneNode>(new TestNode(makeSceneNodeType('d', 'a', 'e', 's'), nullptr));
    }
    RefPtr<ISceneNode> createModularSkinnedMeshSceneNode(CColladaDatabase&, IColladaMesh*, SResView) override {
        Log.add("modular node");
        return RefPtr<ISceneNode>(new TestNode(makeSceneNodeType('d', 'a', 'e', 'M'), nullptr));
    }
    // Logs and then lets the base class build a real root, because tests need its lists and its
    // child handling to work.
    RefPtr<CRootSceneNode> createRootSceneNode(CColladaDatabase& db) override {
        Log.add("root " + baseName(db.getFileName()));
        return CColladaFactory::createRootSceneNode(db);
    }
    RefPtr<ISceneNode> createBillboardSceneNode(CColladaDatabase& db, SResView billboard, SResView,
                                                CRootSceneNode*) override {
        const char* name = db.text(billboard.at(0));
        Log.add("billboard " + str(name));
        return RefPtr<ISceneNode>(new TestBillboard(name));
    }
    RefPtr<IColladaParticleSystemSceneNode> createParticleSystemSceneNode(CColladaDatabase& db, IVideoDriver*,
                                                                          SResView record, SResView,
                                                                          CRootSceneNode* root) override {
        const char* name = db.text(record.at(0));
        Log.add("particles " + str(name));
        return RefPtr<IColladaParticleSystemSceneNode>(new TestParticleNode(root, name));
    }
    // Builds the same class as the plain particle maker; only the log word tells the two apart.
    RefPtr<IColladaParticleSystemSceneNode> createExtendedParticleSystemSceneNode(CColladaDatabase& db,
                                                                                  IVideoDriver*, SResView record,
                                                                                  SResView,
                                                                                  CRootSceneNode* root) override {
        const char* name = db.text(record.at(0));
        Log.add("extended " + str(name));
        return RefPtr<IColladaParticleSystemSceneNode>(new TestParticleNode(root, name));
    }
    // The four force makers differ just in the digit they pass on, giving lines such as "force2
    // wind".
    RefPtr<IParticleForceSceneNode> createParticleForce0(CColladaDatabase& db, SResView f) override {
        return force(db, f, 0);
    }
    RefPtr<IParticleForceSceneNode> createParticleForce1(CColladaDatabase& db, SResView f) override {
        return force(db, f, 1);
    }
    RefPtr<IParticleForceSceneNode> createParticleForce2(CColladaDatabase& db, SResView f) override {
        return force(db, f, 2);
    }
    RefPtr<IParticleForceSceneNode> createParticleForce3(CColladaDatabase& db, SResView f) override {
        return force(db, f, 3);
    }

    // The meshes made, by name.
    std::map<std::string, RefPtr<TestMesh>> Meshes;

private:
    // The map keeps its own reference, so a test can inspect a mesh after the database has let it
    // go. A second mesh of the same name takes the first one's entry, and modular meshes share the
    // key "modular".
    RefPtr<IColladaMesh> remember(TestMesh* mesh) {
        RefPtr<TestMesh> held(mesh);
        Meshes[mesh->Name] = held;
        return RefPtr<IColladaMesh>(mesh);
    }
    // The kind is found only in the log line; the four kinds return the same class.
    RefPtr<IParticleForceSceneNode> force(CColladaDatabase& db, SResView record, int kind) {
        Log.add("force" + std::to_string(kind) + " " + str(db.text(record.at(0))));
        return RefPtr<IParticleForceSceneNode>(new TestForce);
    }
};

// The children of a node, in order.
inline std::vector<ISceneNode*> children(const ISceneNode* node) {
    // The pointers are plain, so the list is good only while the node keeps these children.
    std::vector<ISceneNode*> out;
    for (ISceneNode* child : node->getChildren()) out.push_back(child);
    return out;
}

} // namespace coltest
