/*
 * Builds, shares and tears down lights, and reads and writes their settings as attributes. Both
 * allocation paths run through one factory, which decides whether the light owns a pooled matrix
 * or works on one supplied from outside through a pointer slot; that choice is remembered and
 * steers teardown and the two methods that switch between the states. The last release runs the
 * teardown by hand, because the memory comes from a tagged allocator. The attenuation look-up
 * table is fetched from the driver's table manager and shared with it by reference counting.
 */
#include "quarra/video/CLight.h"

#include "quarra/core/Log.h"
#include "quarra/core/Matrix4.h"
#include "quarra/core/RecordPools.h"
#include "quarra/io/CAttributes.h"
#include "quarra/video/CAttenuationTableGenerator.h"
#include "quarra/video/CLookUpTableManager.h"
#include "quarra/video/IVideoDriver.h"

#include "kzf/memory/Memory.h"

#include <new>

namespace quarra {

namespace {
constexpr const char* kTag = "quarra/video/CLight.cpp";
} // namespace

// Look-up tables and the matrix are not taken from the source, and of its flags just the shadow
// and reserved bits survive, so no stale-table bit is carried over.
CLight::CLight(CLight& source)
    : AmbientColor(source.AmbientColor), DiffuseColor(source.DiffuseColor), SpecularColor(source.SpecularColor),
      Radius(source.Radius), Type(source.Type), Attenuation(source.Attenuation),
      InnerConeAngle(source.InnerConeAngle), OuterConeAngle(source.OuterConeAngle),
      Falloff(source.getFalloffRef()),
      Flags(uint8_t(source.Flags & (ELF_CAST_SHADOWS | ELF_RESERVED))) {}

// With a slot pointer, the caller receives the address of the light's own matrix pointer and is
// expected to aim it at a matrix that it keeps alive. Without one, the light takes a matrix from
// the pool. On failure out is null.
void CLight::create(RefPtr<CLight>& out, CLight* source, matrix4*** transformationSlot) {
    void* block = MemAllocTagged(sizeof(CLight), kTag);
    if (!block) {
        printLog("CLight: out of memory", ELL_ERROR);
        out = nullptr;
        return;
    }
    CLight* light = source ? new (block) CLight(*source) : new (block) CLight();
    if (transformationSlot) {
        light->TransformationBorrowed = 1;
        *transformationSlot = &light->Transformation;
    } else {
        light->Transformation = allocPooledMatrix();
        if (!light->Transformation) {
            printLog("CLight: out of memory", ELL_ERROR);
            // No reference exists yet, so the half-built light is undone by hand: destructor
            // first, then the block.
            light->~CLight();
            MemFree(block);
            out = nullptr;
            return;
        }
    }
    out = light;
}

void CLight::allocate(RefPtr<CLight>& out, matrix4*** transformationSlot) {
    create(out, nullptr, transformationSlot);
}

void CLight::allocateCopy(RefPtr<CLight>& out, CLight& source, matrix4*** transformationSlot) {
    create(out, &source, transformationSlot);
}

bool CLight::drop() const {
    // fetch_sub returns the count before the decrement, so 1 means this was the last holder.
    if (UseCount.fetch_sub(1) != 1) return false;
    const_cast<CLight*>(this)->destroy();
    return true;
}

void CLight::destroy() {
    AttenuationTable = nullptr;
    SpotTable = nullptr;
    // A borrowed matrix belongs to someone else and must not go back to the pool.
    if (!TransformationBorrowed && Transformation) freePooledMatrix(Transformation);
    Transformation = nullptr;
    this->~CLight();
    MemFree(this);
}

vector3d CLight::getPosition() const {
    return Transformation ? Transformation->getTranslation() : vector3d(0, 0, 0);
}

// Elements 8 to 10 are returned without normalising: a matrix that scales by 2 gives (0, 0, 2),
// and a missing matrix gives (0, 0, 1) from the identity.
vector3d CLight::getDirection() const {
    const matrix4& m = Transformation ? *Transformation : IdentityMatrix;
    return {m[8], m[9], m[10]};
}

// An owned matrix is given up together with its values. Until the caller fills the returned slot,
// position and direction fall back to their defaults.
matrix4** CLight::borrowTransformation() {
    if (!TransformationBorrowed && Transformation) freePooledMatrix(Transformation);
    Transformation = nullptr;
    TransformationBorrowed = 1;
    return &Transformation;
}

// Copies the borrowed matrix into a pooled one; if the pool is empty, the light stays as it was.
// Earlier borrowers must stop writing through their slot, which is the same field that now holds
// the owned pointer.
bool CLight::ownTransformation() {
    if (!TransformationBorrowed) return true;
    matrix4* own = allocPooledMatrix();
    if (!own) return false;
    if (Transformation) *own = *Transformation;
    Transformation = own;
    TransformationBorrowed = 0;
    return true;
}

// --- attributes --------------------------------------------------------------------------------

void CLight::serializeAttributes(CAttributes* attributes) {
    if (!attributes) return;
    const char* const* types = getLightTypeNames();
    // Types past the last named one would index beyond the name list, so they are written as an
    // empty name.
    if (Type <= ELT_AMBIENT)
        attributes->addEnum("Type", int32_t(Type), types);
    else
        attributes->addEnum("Type", "", types);
    attributes->addColorf("AmbientColor", AmbientColor);
    attributes->addColorf("DiffuseColor", DiffuseColor);
    attributes->addColorf("SpecularColor", SpecularColor);
    attributes->addVector3d("Attenuation", Attenuation);
    attributes->addFloat("Radius", Radius);
    attributes->addFloat("InnerConeAngle", InnerConeAngle);
    attributes->addFloat("OuterConeAngle", OuterConeAngle);
    attributes->addFloat("Falloff", getFalloffRef());
    attributes->addBool("CastShadows", castsShadows());
}

void CLight::deserializeAttributes(CAttributes* attributes) {
    if (!attributes) return;
    const int32_t type = attributes->getEnumIndex("Type", getLightTypeNames());
    // An unknown type name gives a negative index and leaves the current type alone.
    if (type >= 0) Type = uint16_t(type);
    AmbientColor = attributes->getColorf("AmbientColor");
    DiffuseColor = attributes->getColorf("DiffuseColor");
    SpecularColor = attributes->getColorf("SpecularColor");
    Attenuation = attributes->getVector3d("Attenuation");
    Radius = attributes->getFloat("Radius");
    InnerConeAngle = attributes->getFloat("InnerConeAngle");
    OuterConeAngle = attributes->getFloat("OuterConeAngle");
    Falloff = attributes->getFloat("Falloff");
    Flags = uint8_t(attributes->getBool("CastShadows") ? Flags | ELF_CAST_SHADOWS : Flags & ~ELF_CAST_SHADOWS);
}

// --- look-up tables ----------------------------------------------------------------------------

void CLight::releaseIfUnshared(RefPtr<ITexture>& table) {
    // A count of 1 means the manager let go of the table as well; it is ours to drop.
    if (table && table->getReferenceCount() == 1) table = nullptr;
}

void CLight::updateAttenuationTable(IVideoDriver* driver) {
    releaseIfUnshared(AttenuationTable);
    CLookUpTableManager* manager = driver ? driver->getLookUpTableManager() : nullptr;
    if (!manager) return;
    RefPtr<CAttenuationTableGenerator> generator(
        new CAttenuationTableGenerator(0, Attenuation.X, Attenuation.Y, Attenuation.Z));
    RefPtr<ITexture> table;
    manager->getTable(table, generator.get());
    // On failure the stale flag stays set, so the table still counts as out of date.
    if (!table) return;
    // A previous table the manager still holds stays there until the driver prunes the tables.
    AttenuationTable = std::move(table);
    Flags &= uint8_t(~ELF_ATTENUATION_TABLE_STALE);
}

void CLight::updateSpotTable(IVideoDriver*) {
    releaseIfUnshared(SpotTable);
    Flags &= uint8_t(~ELF_SPOT_TABLE_STALE);
}

} // namespace quarra
