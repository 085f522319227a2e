#pragma once
// STAND-IN: the particle system as far as the scene factory and the particle system scene node
// use it: named parameter storage, the orientation settings the factory writes, sizing, the
// per-frame update, the particle list, render mesh and index buffer generation, baking into its
// vertex streams and the transformation it follows. It emits, ages and bakes nothing itself:
// the particle system of the particle library (emission, life, sizing and rendering) replaces
// this file and PSManager.h. Its operations are virtual so that tests can watch them.
#include "quarra/core/Color.h"
#include "quarra/core/IRefCounted.h"
#include "quarra/core/Matrix4.h"
#include "quarra/core/Vector.h"
#include "quarra/video/SPrimitiveDescription.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace quarra {

class CMeshBuffer;
class CVertexStreams;
class IBuffer;
class IVideoDriver;

struct SParticleOrientation {
    bool FirstAxis = false;
    vector3d FirstHalfAxis{0, 0, 0};
    bool SecondAxis = false;
    vector3d SecondHalfAxis{0, 0, 0};
    bool FlagA = false;
    bool FlagB = false;
    // Extended systems only.
    bool FlagC = false;
    bool FlagD = false;

    bool operator==(const SParticleOrientation&) const = default;
};

// One live particle (what the node needs: that it exists).
struct SParticle {
    vector3d Position{0, 0, 0};
    float Age = 0;
};

class CParticleSystem : public IRefCounted {
public:
    // The kinds of storage a named parameter has.
    enum EParameterKind : uint8_t {
        EPK_FLOATS,  // up to sixteen floats (a value, a vector, a box, a matrix)
        EPK_INT,     // a 32-bit integer (a kind, a count)
        EPK_OBJECT,  // a counted engine object (RefPtr<IRefCounted>)
        EPK_DATA,    // a plain pointer to data owned elsewhere (const void*)
    };

    // Every parameter the scene node reads or writes, with the particle library's defaults.
    explicit CParticleSystem(IVideoDriver* driver = nullptr, uint32_t options = 0);
    ~CParticleSystem() override;

    IVideoDriver* getDriver() const { return Driver; }
    uint32_t getOptions() const { return Options; }

    // --- parameters ---------------------------------------------------------------------------
    // The storage of a named parameter (floats, int32_t, RefPtr<IRefCounted> or const void* by
    // its kind),
    // null when the system has none.
    void* getParameter(const char* name);
    // The kind of a parameter the system has.
    EParameterKind getParameterKind(const char* name) const;
    // The float storage of a float parameter, null otherwise; the same for integers.
    float* getFloatParameter(const char* name);
    int32_t* getIntParameter(const char* name);
    // Counted-object and data parameters; false when the system has no such parameter.
    bool setObjectParameter(const char* name, IRefCounted* object);
    IRefCounted* getObjectParameter(const char* name) const;
    bool setDataParameter(const char* name, const void* data);
    const void* getDataParameter(const char* name) const;

    // Whether the six scale-like parameters ("SizeScale", "SpeedScale", "SpinScale",
    // "MotionRandomScale", "MotionRandomChangeTime", "MotionRandomRandomness") are driven
    // otherwise; then no animation track is bound to them.
    bool isDrivenOtherwise(uint32_t which) const { return which < 6 && DrivenOtherwise[which]; }
    void setDrivenOtherwise(uint32_t which, bool driven) {
        if (which < 6) DrivenOtherwise[which] = driven;
    }

    SParticleOrientation& getOrientation() { return Orientation; }
    const SParticleOrientation& getOrientation() const { return Orientation; }

    // --- life ---------------------------------------------------------------------------------
    // Room for `maxParticles` particles.
    virtual void reserve(uint32_t maxParticles);
    uint32_t getCapacity() const { return Capacity; }
    // Advances the system by `seconds`, particles taking `colour`.
    virtual void update(float seconds, color colour);
    // Ends the set-up once the render mesh, index buffer, material and tracks are in place.
    virtual void finishSetup();
    std::vector<SParticle>& getParticles() { return Particles; }
    const std::vector<SParticle>& getParticles() const { return Particles; }

    // The transformation the system follows (the owning node's absolute transformation), null
    // for none; the translation of it (the origin without one).
    void setTransformation(const matrix4* transformation) { Transformation = transformation; }
    const matrix4* getTransformation() const { return Transformation; }
    vector3d getTranslation() const;

    // --- drawing ------------------------------------------------------------------------------
    // A camera-facing quad of the vertex attributes of `format` (four vertices, two triangles).
    virtual RefPtr<CMeshBuffer> generateRenderMesh(IVideoDriver* driver, uint32_t format);
    // 16-bit indices repeating the mesh's once per particle slot (the capacity), each copy's
    // indices moved on by the mesh's vertex count.
    virtual RefPtr<IBuffer> createIndexBuffer(IVideoDriver* driver, const CMeshBuffer* mesh);
    // The streams the system bakes its particles into (made by finishSetup from "RenderMesh").
    CVertexStreams* getVertexStreams() const { return Streams.get(); }
    // Bakes the live particles into the render buffers: the streams and the primitives (the
    // mesh's indices once per live particle, from "OutIndexBuffer") to draw. False when there is
    // nothing to draw.
    virtual bool bake(CVertexStreams*& streams, SPrimitiveDescription& primitives);
    // Whether the baked vertices carry colours of their own.
    virtual bool writesVertexColors() const { return false; }

protected:
    // For systems of other kinds, which lack some parameters.
    void removeParameter(const char* name);
    void addParameter(const char* name, EParameterKind kind, std::initializer_list<float> values = {});

private:
    struct SParameter {
        EParameterKind Kind = EPK_FLOATS;
        float Floats[16] = {};
        int32_t Int = 0;
        RefPtr<IRefCounted> Object;
        const void* Data = nullptr;
    };
    SParameter* find(const char* name);
    const SParameter* find(const char* name) const;

    IVideoDriver* Driver;
    uint32_t Options;
    std::map<std::string, SParameter, std::less<>> Parameters;
    bool DrivenOtherwise[6] = {};
    SParticleOrientation Orientation;
    uint32_t Capacity = 0;
    std::vector<SParticle> Particles;
    const matrix4* Transformation = nullptr;
    RefPtr<CVertexStreams> Streams;
};

} // namespace quarra
