#pragma once
// The base of the meshes built from scene files (static, morphing, skinned, modular skinned):
// the engine mesh interface plus the hooks through which a mesh takes part in registration and
// drawing of the node that draws it. A mesh keeps a handle on the scene database that made it,
// so the file it reads from lives as long as the mesh.
#include "quarra/core/Matrix4.h"
#include "quarra/scene/IMesh.h"

#include <cstdint>
#include <memory>

namespace quarra {

class CColladaDatabase;
class ISceneNode;
class IVideoDriver;
struct SColladaMeshData;

// Answers of onPrepareBufferForRendering.
enum E_COLLADA_PREPARE : uint32_t {
    // Bit of a pass-1 answer: call onBufferRendered after the draw.
    ECP_FINISH_AFTER_DRAW = 4,
    // Pass 0: register the buffer (4 or 16).
    ECP_REGISTER = 16,
    // Pass 0: do not register; read the mesh's box (a lazily kept box refreshes).
    ECP_READ_BOX = 5,
};

class IColladaMesh : public IMesh {
public:
    // No database, the empty id.
    IColladaMesh();
    // Takes a handle of its own on the database (null: none).
    explicit IColladaMesh(const CColladaDatabase* database);
    ~IColladaMesh() override;

    // The per-frame hook of the drawing node's animation step.
    virtual void onAnimate(float timeMs) { (void)timeMs; }
    // False for a mesh whose hook does nothing: its node then leaves the call out (every frame,
    // for every node drawing it, a read of the mesh that is seldom in cache). Asked once, when a
    // node takes the mesh.
    virtual bool animatesEachFrame() const { return true; }
    // Asked with pass 0 when a node registers buffer `index`, with pass 1 right before it is
    // drawn; see E_COLLADA_PREPARE. The base answers 16.
    virtual uint32_t onPrepareBufferForRendering(uint32_t pass, IVideoDriver* driver, uint32_t index);
    // After a draw whose pass-1 answer had bit 2 set.
    virtual void onBufferRendered(IVideoDriver* driver, uint32_t index) {
        (void)driver;
        (void)index;
    }
    // Readies a skinned or morphing mesh for the driver (`lazy` 1: storage is asked for at draw
    // time); nothing for other meshes.
    virtual void bindToDriver(IVideoDriver* driver, int32_t lazy) {
        (void)driver;
        (void)lazy;
    }
    // Makes the matrix the driver's world transformation for the following draws.
    virtual void setWorldTransform(IVideoDriver* driver, const matrix4& matrix);
    // The geometry's native mesh data record, or null.
    virtual SColladaMeshData* getMeshData() const { return nullptr; }
    // Skinned meshes find their joints below this node; nothing for other meshes.
    virtual void setSkeletonRoot(ISceneNode* root) { (void)root; }

    // The geometry's or controller's id ("" until set).
    const char* getId() const { return Id; }
    void setId(const char* id) { Id = id ? id : ""; }
    const CColladaDatabase* getDatabase() const { return Database.get(); }
    // Bit i (i modulo 32): buffer i needs no preparation before it is drawn.
    uint32_t getPreparedBufferMask() const { return PreparedBufferMask; }
    bool isBufferPrepared(uint32_t index) const { return (PreparedBufferMask >> (index & 31)) & 1; }

protected:
    void setBufferPrepared(uint32_t index, bool prepared) {
        const uint32_t bit = 1u << (index & 31);
        PreparedBufferMask = prepared ? (PreparedBufferMask | bit) : (PreparedBufferMask & ~bit);
    }

    const char* Id = "";
    std::unique_ptr<CColladaDatabase> Database;
    uint32_t PreparedBufferMask = 0;
};

} // namespace quarra
