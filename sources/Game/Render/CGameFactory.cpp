/*
 * Builds the textures, meshes and materials of Collada files by calling the stock factory and
 * adjusting what it returns or what it is given. A file name picks the actor factory or none, and
 * overrides then step in for car bodies, morphing meshes and water materials. The free functions
 * at the end change morph weights at run time. They share one rule with mesh creation: a changed
 * weight must set the mesh's dirty mask, and an unchanged one leaves it alone.
 */
#include "Game/Render/CGameFactory.h"

#include "Game/Render/CCustomQuarraFactory.h"

#include "quarra/collada/CColladaDatabase.h"
#include "quarra/collada/CColladaMesh.h"
#include "quarra/collada/CColladaMorphingMesh.h"
#include "quarra/collada/SColladaRoot.h"
#include "quarra/scene/CMeshBuffer.h"
#include "quarra/video/CVertexStreams.h"
#include "quarra/video/CMaterialRenderer.h"
#include "quarra/video/IBuffer.h"
#include "quarra/video/IVideoDriver.h"
#include "quarra/video/ITexture.h"

#include "kzf/console/Console.h"

#include <algorithm>
#include <cstring>
#include <new>

using namespace quarra;

namespace {

// Matched case-sensitively, and only where a path component starts: "models/car_01" matches
// "car_", while "oscar_01" does not. Entries without an underscore also match longer names, so
// "bus" accepts "business".
constexpr const char* kActorPatterns[] = {"car_", "char_", "boat_", "bike_", "heli_", "gun_",
                                          "metro_", "atv", "bus", "plane", "tank", "train_"};

void markChanged(CColladaMorphingMesh* mesh) {
    mesh->setDirtyMask(0xFFFFFFFFu);
}

// Caps the weight at 1 but sets no lower bound, so negative values pass through. A null mesh or a
// target past the last entry is ignored: with 3 entries the valid targets are 0 to 2. The
// comparison uses the capped value, so asking for 1.5 when the weight is already 1 does not dirty
// the mesh.
void setWeight(CColladaMorphingMesh* mesh, uint32_t target, float w) {
    if (!mesh || mesh->getMorphEntryCount() <= target) return;
    float& weight = mesh->getMorphEntry(target).Weight;
    const float next = std::min(w, 1.0f);
    if (weight == next) return;
    weight = next;
    markChanged(mesh);
}

// The cap applies to the sum: 0.8 plus 0.5 ends at 1, and a later -0.5 gives 0.5, not 0.8.
void addWeight(CColladaMorphingMesh* mesh, uint32_t target, float d) {
    if (!mesh || mesh->getMorphEntryCount() <= target) return;
    setWeight(mesh, target, mesh->getMorphEntry(target).Weight + d);
}

float getWeight(const CColladaMorphingMesh* mesh, uint32_t target) {
    if (!mesh || mesh->getMorphEntryCount() <= target) return 0.0f;
    return const_cast<CColladaMorphingMesh*>(mesh)->getMorphEntry(target).Weight;
}

// Stream 1 of the mesh's first buffer moves into a packed buffer of its own. Nothing changes
// when the stream has no buffer or type, or its vertices would be read past its buffer.
void privatizeSecondStream(IColladaMesh* mesh, IVideoDriver* driver) {
    RefPtr<CMeshBuffer> buffer = mesh->getMeshBufferCount() ? mesh->getMeshBuffer(0) : nullptr;
    if (!buffer || !buffer->VertexStreams || buffer->VertexStreams->StreamCount < 2) return;
    CVertexStreams& streams = *buffer->VertexStreams;
    SVertexStream& stream = streams.getStreams()[1];
    const uint32_t element = getVertexValueTypeSize(stream.ValueType) * stream.ComponentCount;
    const uint64_t count = streams.VertexCount;
    if (!stream.Buffer || element == 0 || count == 0) return;
    const uint64_t stride = stream.Stride ? stream.Stride : element;
    // One past the last byte read. The last vertex counts only its element, not a whole stride:
    // offset 12, stride 32, element 8 and 100 vertices give 12 + 99 * 32 + 8 = 3188. The 64-bit
    // count keeps the product from wrapping.
    const uint64_t end = stream.Offset + (count - 1) * stride + element;
    if (end > stream.Buffer->Size) {
        kzf::Println("CGameFactory: %s: its second stream reaches byte %llu of a %u-byte buffer; kept shared",
                     mesh->getId(), static_cast<unsigned long long>(end), stream.Buffer->Size);
        return;
    }
    const auto* from = static_cast<const uint8_t*>(stream.Buffer->map(EBA_READ));
    if (!from) return;
    auto* packed = new (std::nothrow) uint8_t[size_t(count * element)];
    if (!packed) {
        stream.Buffer->unmap();
        return;
    }
    // Gathers the interleaved elements tightly, so vertex v lands at v * element whatever the
    // source stride was.
    for (uint64_t v = 0; v < count; ++v)
        std::memcpy(packed + v * element, from + stream.Offset + v * stride, element);
    stream.Buffer->unmap();
    RefPtr<IBuffer> own = driver ? driver->createBuffer(EBT_VERTEX, stream.Buffer->Usage, uint32_t(count * element),
                                                        packed, true)
                                 : nullptr;
    // Without a new buffer the array still belongs to this function and is freed here; the stream
    // keeps its shared buffer, offset and stride. On success the array is not freed here.
    if (!own) {
        delete[] packed;
        return;
    }
    // Buffer, offset and stride must change together, because the old offset and stride describe
    // the interleaved layout and would read the wrong bytes from the packed copy.
    stream.Buffer = own;
    stream.Offset = 0;
    stream.Stride = uint16_t(element);
    streams.updateFlags(false);
}

} // namespace

CGameFactory* CGameFactory::GetInstance() {
    static CGameFactory instance;
    return &instance;
}

// Returns null when no pattern matches, so the caller must handle that case. All patterns share
// one actor factory, built on the first match; it is static and must not be deleted.
CGameFactory* CGameFactory::getFactoryForFile(const char* fileName) {
    if (!fileName) return nullptr;
    for (const char* pattern : kActorPatterns) {
        const char* at = std::strstr(fileName, pattern);
        if (at && (at == fileName || at[-1] == '/')) {
            static CGameActorFactory actors;
            return &actors;
        }
    }
    return nullptr;
}

RefPtr<ITexture> CGameFactory::getTexture(CColladaDatabase& db, IVideoDriver* driver, const SColladaImage* image) {
    RefPtr<ITexture> texture = CColladaFactory::getTexture(db, driver, image);
    ApplyMipSampling(texture.get());
    return texture;
}

// The name test accepts "car_body" anywhere in the geometry's name; unnamed geometry takes the
// stock path.
RefPtr<IColladaMesh> CGameFactory::createMesh(CColladaDatabase& db, IVideoDriver* driver,
                                              const SColladaGeometry* geometry) {
    if (!geometry || !geometry->Name || !std::strstr(geometry->Name, "car_body"))
        return CColladaFactory::createMesh(db, driver, geometry);
    // Unshared buffers: a body's stream copy must not reach the other instances of the file.
    RefPtr<IColladaMesh> mesh(new CColladaMesh(db, driver, geometry, getVertexBufferOptions(db, geometry, 0),
                                               getIndexBufferOptions(db, geometry), 0));
    privatizeSecondStream(mesh.get(), driver);
    return mesh;
}

RefPtr<IColladaMesh> CGameFactory::createMorphingMesh(CColladaDatabase& db, IVideoDriver* driver,
                                                      const SColladaController* controller, CRootSceneNode* root) {
    RefPtr<IColladaMesh> mesh = CColladaFactory::createMorphingMesh(db, driver, controller, root);
    // A new mesh starts with every dirty bit set, although no weight has been changed yet. The
    // cast gives null for a missing mesh or another mesh type, which is returned untouched.
    if (auto* morphing = dynamic_cast<CColladaMorphingMesh*>(mesh.get())) markChanged(morphing);
    return mesh;
}

// Swaps the effect of materials whose name contains "tarsa_water" for the one in the wave file. A
// file that fails to load and a file without the effect both leave `wave` null and fall back to
// the material's own effect.
RefPtr<CMaterialRenderer> CGameWaterFactory::createMaterialFromEffect(CColladaDatabase& db, IVideoDriver* driver,
                                                                      const SColladaEffect* effect, const char* name,
                                                                      const char* path, CRootSceneNode* root) {
    if (!name || !std::strstr(name, "tarsa_water"))
        return CGameActorFactory::createMaterialFromEffect(db, driver, effect, name, path, root);
    CColladaDatabase waves(kWaveEffectFile);
    const SColladaEffect* wave = waves.isLoaded() ? waves.getEffect("wave-fx") : nullptr;
    if (!wave) {
        kzf::Println("CGameWaterFactory: %s has no wave-fx effect; %s keeps its own", kWaveEffectFile, name);
        return CGameActorFactory::createMaterialFromEffect(db, driver, effect, name, path, root);
    }
    // The database passed on is the one that holds the effect, not the model's, and the material
    // is created under the name "wave-fx" instead of its own.
    return CGameActorFactory::createMaterialFromEffect(waves, driver, wave, "wave-fx", path, root);
}

// Special means absent from the ordinary list, compared as an exact string; with an empty list
// every file is special.
bool CGameFactory::IsSpecialModel(const std::string& file) const {
    return std::find(ordinaryModels.begin(), ordinaryModels.end(), file) == ordinaryModels.end();
}

void setMorphWeight1(CColladaMorphingMesh* mesh, float w) { setWeight(mesh, 1, w); }
void setMorphWeight2(CColladaMorphingMesh* mesh, float w) { setWeight(mesh, 2, w); }
void setMorphWeight3(CColladaMorphingMesh* mesh, float w) { setWeight(mesh, 3, w); }
void addMorphWeight1(CColladaMorphingMesh* mesh, float d) { addWeight(mesh, 1, d); }
void addMorphWeight2(CColladaMorphingMesh* mesh, float d) { addWeight(mesh, 2, d); }
void addMorphWeight3(CColladaMorphingMesh* mesh, float d) { addWeight(mesh, 3, d); }
float getMorphWeight1(const CColladaMorphingMesh* mesh) { return getWeight(mesh, 1); }
float getMorphWeight2(const CColladaMorphingMesh* mesh) { return getWeight(mesh, 2); }

// Entry 0 takes the weight as given, without the cap at 1 that the other setters apply.
void setMorphBaseWeight(CColladaMorphingMesh* mesh, float w) {
    if (!mesh || mesh->getMorphEntryCount() == 0 || mesh->getMorphEntry(0).Weight == w) return;
    mesh->getMorphEntry(0).Weight = w;
    markChanged(mesh);
}
