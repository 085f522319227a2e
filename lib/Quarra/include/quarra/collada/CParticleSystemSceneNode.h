#pragma once
// The scene node of one particle system record of a scene file ("daep"): it makes the particle
// system, copies the record's emission values into the system's named parameters, connects the
// system to the materials and animation tracks that colour and animate its particles, advances
// it every frame and registers and draws it through the driver's per-frame vertex data.
//
// Particle system record (144 bytes): +0 name; +8 emitter type; +12 a pointer to the shape
// values; +24 maximum particles; +32 birth rate; +40 to +68 life, size and speed values; +72
// direction kind, +76 a pointer to the direction values; +92 to +132 animation offset, colour
// animation and spin values; +136 spin axis kind, +140 a pointer to the axis values; +80 kind
// and +84 the emitter (read by the scene factory).
#include "quarra/collada/IColladaParticleSystemSceneNode.h"
#include "quarra/particlesystem/CParticleSystem.h"

namespace quarra {

class CColladaDatabase;
class IBuffer;

class CParticleSystemSceneNode : public IColladaParticleSystemSceneNode {
public:
    static constexpr uint32_t kRecordSize = 144;

    // Whether the record and the values its pointers designate lie within the file: the shape
    // values of its emitter type, the direction values of its direction kind and the axis
    // values of its spin axis kind. False with `what` naming the first that does not.
    static bool checkRecord(const CColladaDatabase& database, SResView record, const char*& what);

    // Joins the root's particle system list; `record` must pass checkRecord.
    CParticleSystemSceneNode(const CColladaDatabase* database, SResView record, SResView instance,
                             CRootSceneNode* root);
    // Takes the system off the particle system manager's live list.
    ~CParticleSystemSceneNode() override;

    // Makes the system (option bit 17 of the format word) and copies the record into it, sizes
    // it for "MaxParticles" and keeps the "ViewMatrix" and "BBox" storage.
    void createSystem(IVideoDriver* driver, bool generatedMesh, uint32_t vertexFormat, CMeshBuffer* mesh) override;
    // "RenderMesh" (generated, or the prototype) and "OutIndexBuffer".
    void setupRenderBuffers(IVideoDriver* driver) override;
    // Per material: the animation data of a file keeping its animations, the diffuse colour
    // track ("DiffuseColorTrack") and a texture transform track; then the render material.
    void bindAnimation() override;
    // Links the "daef" children of the nodes named by the instance's force list.
    void attachForces(CRootSceneNode* root) override;
    uint32_t getParticleCount() const override;
    void* getSystemParameter(const char* name) override;

    // Advances the system by the time in seconds, coloured by the first material's diffuse
    // colour (white when it has none).
    void onAnimate(float timeMs) override;
    // Registered for drawing (transparent pass) while the system has particles.
    int32_t onRegisterSceneNode(intptr_t context) override;
    // Bakes and draws the particles through the driver's per-frame vertex data.
    void render(uint32_t data) override;

    CParticleSystem* getParticleSystem() const override { return System.get(); }
    SResView getRecord() const { return Record; }
    bool usesGeneratedMesh() const { return GeneratedMesh; }
    uint32_t getVertexFormat() const { return VertexFormat; }

private:
    void copyRecord();
    void setInt(const char* name, int32_t value);
    void setFloat(const char* name, float value, uint32_t index = 0);

    RefPtr<CParticleSystem> System;
    SResView Record;
    bool GeneratedMesh = false;
    IVideoDriver* Driver = nullptr;
    uint32_t VertexFormat = 0;
};

} // namespace quarra
