// STAND-IN for the particle system: see the header.
#include "quarra/particlesystem/CParticleSystem.h"

#include "quarra/scene/CMeshBuffer.h"
#include "quarra/video/CVertexStreams.h"
#include "quarra/video/IBuffer.h"
#include "quarra/video/IVideoDriver.h"

#include <algorithm>
#include <cstring>

namespace quarra {

namespace {

// Buffers own their data and free it with delete[]; nothing for no bytes.
uint8_t* ownedCopy(const void* data, size_t bytes) {
    if (!bytes) return nullptr;
    auto* copy = new uint8_t[bytes];
    std::memcpy(copy, data, bytes);
    return copy;
}

} // namespace

// The names registered here are the ones the getters and setters below can find; any other name is
// unknown to them until addParameter adds it.
CParticleSystem::CParticleSystem(IVideoDriver* driver, uint32_t options) : Driver(driver), Options(options) {
    for (const char* name : {"EmitterType", "MaxParticles", "DiffuseColorAnimKeyMappingType", "SpinAxisType"})
        addParameter(name, EPK_INT);
    for (const char* name : {"RadiusLength", "Width", "Height", "BirthRate", "Life",
                             "LifeVariation", "TargetSize", "SizeVariation", "SizeGrowthTime", "SizeFadeTime",
                             "Speed", "SpeedVariation", "DirectionVariation", "AnimOffset", "AnimOffsetVariation",
                             "DiffuseColorAnimLength",
                             "DiffuseColorAnimLengthVariation", "DiffuseColorAnimScaleMultiplierVariation", "SpinTime",
                             "SpinVariation", "SpinPhase", "SpinPhaseVariation", "SpinAxisVariation",
                             "SizeScale", "SpeedScale", "SpinScale", "MotionRandomScale", "MotionRandomChangeTime",
                             "MotionRandomRandomness"})
        addParameter(name, EPK_FLOATS);
    // The listed floats fill the first elements; the rest keep the defaults of SParameter.
    addParameter("DiffuseColorAnimScaleMultiplier", EPK_FLOATS, {1});
    addParameter("Direction", EPK_FLOATS, {0, 1, 0});
    addParameter("SpinAxis", EPK_FLOATS, {0, 1, 0});
    addParameter("SpinPivotPoint", EPK_FLOATS, {0, 0, 0});
    // An identity matrix, whose 16 values are as many as addParameter copies at most.
    addParameter("ViewMatrix", EPK_FLOATS, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    addParameter("BBox", EPK_FLOATS, {-1, -1, -1, 1, 1, 1});
    for (const char* name : {"RenderMesh", "OutIndexBuffer"}) addParameter(name, EPK_OBJECT);
    // The render material is the owning node's, which keeps it.
    for (const char* name : {"RenderMaterial", "AnimationDatabase", "DiffuseColorTrack", "TextureTransformTrack"})
        addParameter(name, EPK_DATA);
}

CParticleSystem::~CParticleSystem() = default;

// Adding a name again resets its entry: the old kind and values are gone, and an object it held is
// let go.
void CParticleSystem::addParameter(const char* name, EParameterKind kind, std::initializer_list<float> values) {
    SParameter& p = Parameters[name];
    p = SParameter{};
    p.Kind = kind;
    // The count is the smaller of the list's length and 16, so {0, 1, 0} writes three floats and
    // an empty list none.
    std::copy_n(values.begin(), std::min<size_t>(values.size(), 16), p.Floats);
}

// An unknown name changes nothing. Pointers handed out earlier by getParameter, getFloatParameter
// or getIntParameter for this name are invalid afterwards.
void CParticleSystem::removeParameter(const char* name) {
    auto it = Parameters.find(name);
    if (it != Parameters.end()) Parameters.erase(it);
}

// A null name counts as not found; the test has to come first because a string_view cannot be
// built from null.
CParticleSystem::SParameter* CParticleSystem::find(const char* name) {
    if (!name) return nullptr;
    auto it = Parameters.find(std::string_view(name));
    return it == Parameters.end() ? nullptr : &it->second;
}

const CParticleSystem::SParameter* CParticleSystem::find(const char* name) const {
    return const_cast<CParticleSystem*>(this)->find(name);
}

// Returns the address of the entry's storage, so the caller must read it according to
// getParameterKind: for an object it is the address of the handle, not the object, and for data
// the address of the stored pointer. Null when the name is unknown.
void* CParticleSystem::getParameter(const char* name) {
    SParameter* p = find(name);
    if (!p) return nullptr;
    switch (p->Kind) {
    case EPK_OBJECT: return &p->Object;
    case EPK_DATA: return &p->Data;
    case EPK_INT: return &p->Int;
    default: return p->Floats;
    }
}

// An unknown name also answers EPK_FLOATS; only a null from getParameter tells that the entry does
// not exist.
CParticleSystem::EParameterKind CParticleSystem::getParameterKind(const char* name) const {
    const SParameter* p = find(name);
    return p ? p->Kind : EPK_FLOATS;
}

// Null for an unknown name and for a parameter of another kind. The pointer leads into the entry
// itself, so writing through it changes the parameter.
float* CParticleSystem::getFloatParameter(const char* name) {
    SParameter* p = find(name);
    return p && p->Kind == EPK_FLOATS ? p->Floats : nullptr;
}

int32_t* CParticleSystem::getIntParameter(const char* name) {
    SParameter* p = find(name);
    return p && p->Kind == EPK_INT ? &p->Int : nullptr;
}

// Returns false and leaves the table alone when the name is unknown or not an object parameter.
// Otherwise the new handle replaces the one held before.
bool CParticleSystem::setObjectParameter(const char* name, IRefCounted* object) {
    SParameter* p = find(name);
    if (!p || p->Kind != EPK_OBJECT) return false;
    p->Object = RefPtr<IRefCounted>(object);
    return true;
}

IRefCounted* CParticleSystem::getObjectParameter(const char* name) const {
    const SParameter* p = find(name);
    return p && p->Kind == EPK_OBJECT ? p->Object.get() : nullptr;
}

// Stores the bare pointer without copying what it points to, so the caller keeps the data alive
// for as long as the parameter is used.
bool CParticleSystem::setDataParameter(const char* name, const void* data) {
    SParameter* p = find(name);
    if (!p || p->Kind != EPK_DATA) return false;
    p->Data = data;
    return true;
}

const void* CParticleSystem::getDataParameter(const char* name) const {
    const SParameter* p = find(name);
    return p && p->Kind == EPK_DATA ? p->Data : nullptr;
}

// Makes room without adding particles. Call it before createIndexBuffer, which writes indices for
// exactly Capacity particles.
void CParticleSystem::reserve(uint32_t maxParticles) {
    Capacity = maxParticles;
    Particles.reserve(maxParticles);
}

void CParticleSystem::update(float, color) {}

// Needs RenderMesh to be set already, as the streams take over that mesh's attribute mask; without
// a mesh or its streams the mask is 1. Until this has allocated the streams, bake returns false.
void CParticleSystem::finishSetup() {
    const auto* mesh = dynamic_cast<const CMeshBuffer*>(getObjectParameter("RenderMesh"));
    const uint32_t mask = mesh && mesh->VertexStreams ? mesh->VertexStreams->AttributeMask : 1u;
    Streams = CVertexStreams::allocate(mask);
}

vector3d CParticleSystem::getTranslation() const {
    return Transformation ? Transformation->getTranslation() : vector3d(0, 0, 0);
}

// Builds a single quad of 4 vertices and 6 indices with the attributes in `format`. Without a
// driver the counts are still set but no buffers are attached; null when the streams cannot be
// allocated.
RefPtr<CMeshBuffer> CParticleSystem::generateRenderMesh(IVideoDriver* driver, uint32_t format) {
    RefPtr<CMeshBuffer> mesh(new CMeshBuffer());
    mesh->VertexStreams = CVertexStreams::allocate(format);
    if (!mesh->VertexStreams) return nullptr;
    mesh->VertexStreams->VertexCount = 4;
    if (driver) {
        RefPtr<IBuffer> vertices = driver->createBuffer(EBT_VERTEX, EBU_STATIC, 0, nullptr, false);
        if (vertices) {
            // The buffer starts empty because its size is known only once the layout is: the
            // returned bytes per vertex times 4 vertices, so 20 bytes would give 80. The zeroed
            // array then belongs to the buffer.
            const uint32_t size = mesh->VertexStreams->setInterleavedStreams(vertices.get(), format, true, false) * 4;
            if (size) vertices->setData(size, new uint8_t[size](), true);
        }
        // Two triangles that share the edge from vertex 0 to vertex 2. The buffer gets a heap
        // copy, since it could not free a static array.
        static const uint16_t quad[6] = {0, 1, 2, 0, 2, 3};
        mesh->PrimitiveStream.IndexBuffer = driver->createBuffer(EBT_INDEX, EBU_STATIC, sizeof quad, ownedCopy(quad, sizeof quad), true);
    }
    mesh->PrimitiveStream.IndexCount = 6;
    mesh->PrimitiveStream.FirstVertex = 0;
    mesh->PrimitiveStream.EndVertex = 4;
    mesh->PrimitiveStream.IndexType = EIT_16BIT;
    mesh->PrimitiveStream.PrimitiveType = EPT_TRIANGLES;
    return mesh;
}

// Repeats the mesh's indices once per particle, shifted by the vertices of the particles before
// it: with 4 vertices, index 3 of particle 2 becomes 3 + 2 * 4 = 11.
RefPtr<IBuffer> CParticleSystem::createIndexBuffer(IVideoDriver* driver, const CMeshBuffer* mesh) {
    if (!driver || !mesh) return nullptr;
    const uint32_t perParticle = mesh->PrimitiveStream.IndexCount;
    const uint32_t vertices = mesh->VertexStreams ? mesh->VertexStreams->VertexCount : 0;
    std::vector<uint16_t> indices;
    const IBuffer* source = mesh->PrimitiveStream.IndexBuffer.get();
    // The indices are read only from a client copy of 16-bit indices that holds the whole range: 6
    // indices at offset 0 need 12 bytes. The 2ull makes the sum 64-bit so that it cannot wrap. In
    // any other case the pointer is null, the loop is skipped and the new buffer has 0 bytes.
    const auto* meshIndices = source && source->Data && mesh->PrimitiveStream.IndexType == EIT_16BIT &&
                                      source->Size >= mesh->PrimitiveStream.IndexOffset + 2ull * perParticle
                                  ? reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(source->Data) +
                                                                      mesh->PrimitiveStream.IndexOffset)
                                  : nullptr;
    indices.reserve(size_t(Capacity) * perParticle);
    for (uint32_t k = 0; k < Capacity && meshIndices; ++k)
        for (uint32_t i = 0; i < perParticle; ++i) indices.push_back(uint16_t(meshIndices[i] + k * vertices));
    const uint32_t bytes = uint32_t(indices.size() * 2);
    return driver->createBuffer(EBT_INDEX, EBU_STATIC, bytes, ownedCopy(indices.data(), bytes), true);
}

// Describes one draw covering the particles. On false neither output is touched; on true `streams`
// points to streams this system still owns.
bool CParticleSystem::bake(CVertexStreams*& streams, SPrimitiveDescription& primitives) {
    const auto* mesh = dynamic_cast<const CMeshBuffer*>(getObjectParameter("RenderMesh"));
    if (!Streams || !mesh || Particles.empty()) return false;
    // Limited to Capacity, which is what the index buffer was built for: 10 particles with a
    // capacity of 8 draw 8. A capacity of 0 sets no limit.
    const uint32_t count = uint32_t(std::min<size_t>(Particles.size(), Capacity ? Capacity : Particles.size()));
    const uint32_t vertices = mesh->VertexStreams ? mesh->VertexStreams->VertexCount : 0;
    Streams->VertexCount = vertices * count;
    streams = Streams.get();
    primitives = SPrimitiveDescription();
    // Set beforehand through setObjectParameter, for example with the result of createIndexBuffer;
    // when it is unset the handle is null and bake still returns true.
    primitives.IndexBuffer = RefPtr<IBuffer>(dynamic_cast<IBuffer*>(getObjectParameter("OutIndexBuffer")));
    primitives.IndexCount = mesh->PrimitiveStream.IndexCount * count;
    primitives.FirstVertex = 0;
    primitives.EndVertex = vertices * count;
    // Matches the 16-bit indices createIndexBuffer writes.
    primitives.IndexType = EIT_16BIT;
    primitives.PrimitiveType = mesh->PrimitiveStream.PrimitiveType;
    return true;
}

} // namespace quarra
