/*
 * Stores the parameter values of a material, tells when they change, and derives keys and an
 * ordering from them. A material is one memory block: the object, then a value key per technique,
 * then the value block, whose layout the renderer's parameter definitions describe. Setters check
 * a parameter against its definition, compare with the stored bytes and mark the material changed
 * when the value differs, which lets keys be recomputed on demand. The renderer must therefore
 * outlive the values, and creation, copying and destruction follow a fixed order around it.
 */
#include "quarra/video/CMaterial.h"

#include "quarra/collada/CColladaResFileManager.h"
#include "quarra/core/Log.h"
#include "quarra/core/Matrix4.h"
#include "quarra/core/ProcessBufferHeap.h"
#include "quarra/io/CAttributes.h"
#include "quarra/scene/CRootSceneNode.h"
#include "quarra/video/CLight.h"
#include "quarra/video/CMaterialRendererManager.h"
#include "quarra/video/IShader.h"
#include "quarra/video/ITexture.h"
#include "quarra/video/IVideoDriver.h"
#include "quarra/video/MaterialComparison.h"

#include "kzf/memory/Memory.h"

#include "MaterialValueBlock.h"

#include <cmath>
#include <cstring>
#include <new>
#include <utility>

namespace quarra {

namespace detail {
uint32_t g_techniqueMapDriverCount = 0;
} // namespace detail

namespace {

constexpr const char* kTag = "quarra/video/CMaterial.cpp";
// Colour floats closer than this count as unchanged.
constexpr float kColorTolerance = 0.000001f;
// A matrix element as keys and orderings see it: sixteen floats and the identity flag.
constexpr size_t kMatrixKeyBytes = 65;

using valueblock::loadHandle;


// Bit n of the mask excludes parameter type n: type 3 is excluded by a mask of 8. Types from 64 on
// are never excluded, as shifting a 64-bit value that far is undefined.
bool isExcluded(uint32_t type, uint64_t excludedTypes) {
    return type < 64 && (excludedTypes >> type & 1u);
}

// The bytes keys hash and orderings compare for a matrix element.
void matrixKeyBytes(const uint8_t* slot, uint8_t (&out)[kMatrixKeyBytes]) {
    const matrix4& m = valueblock::matrixAt(slot);
    std::memcpy(out, m.pointer(), 64);
    out[64] = m.getDefinitelyIdentityMatrix() ? 1 : 0;
}

// Each step multiplies by 13 and adds a byte, wrapping at 16 bits, so order matters: from 0, the
// bytes 1, 2 give 15 and 2, 1 give 27. The result can be passed back in to continue over further
// data.
uint16_t hashBytes(uint16_t h, const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) h = uint16_t(h * 13u + bytes[i]);
    return h;
}

// Each channel is judged alone: going from 0.5 to 0.5000005 is no move, going to 0.50001 is one.
bool colorfMoved(const colorf& a, const colorf& b) {
    // A NaN channel counts as moved.
    return !(std::fabs(a.R - b.R) <= kColorTolerance && std::fabs(a.G - b.G) <= kColorTolerance &&
             std::fabs(a.B - b.B) <= kColorTolerance && std::fabs(a.A - b.A) <= kColorTolerance);
}

// Float components compare as floats (0 equals -0, NaN never equals).
bool floatsDiffer(const uint8_t* a, const uint8_t* b, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        float x, y;
        // The slots are plain bytes, so they are copied out rather than read through a float
        // pointer, which could break alignment and aliasing rules.
        std::memcpy(&x, a + 4 * i, 4);
        std::memcpy(&y, b + 4 * i, 4);
        if (x != y) return true;
    }
    return false;
}

// Whether a new element value differs from the stored one, by the rules of its value type.
bool valueMoved(uint32_t valueType, const uint8_t* stored, const uint8_t* value) {
    switch (valueType) {
    case ESPVT_FLOAT:
    case ESPVT_FLOAT2:
    case ESPVT_FLOAT3:
    case ESPVT_FLOAT4: return floatsDiffer(stored, value, getShaderParameterValueTypeSize(valueType) / 4);
    case ESPVT_COLORF: {
        colorf a, b;
        std::memcpy(&a, stored, sizeof a);
        std::memcpy(&b, value, sizeof b);
        return colorfMoved(a, b);
    }
    // Integer and packed colour types have no tolerance; any differing byte counts.
    default: return std::memcmp(stored, value, getShaderParameterValueTypeSize(valueType)) != 0;
    }
}

// A pass without a shader gets the highest 16-bit number and so sorts behind lower shader ids.
uint16_t shaderIdOf(const SRenderPass* pass) {
    return pass->Shader ? pass->Shader->getID() : 0xFFFF;
}

} // namespace

// --- creation ------------------------------------------------------------------------------------

namespace {

// The value keys right after the fields, then the value block.
constexpr size_t kKeysOffset = (sizeof(CMaterial) + alignof(uint32_t) - 1) / alignof(uint32_t) * alignof(uint32_t);
static_assert(kKeysOffset == sizeof(CMaterial), "the keys follow the fields");

} // namespace

// Every block passed to create must have at least this size, since the keys and values are written
// behind the object.
size_t CMaterial::allocationSize(const CMaterialRenderer* renderer) {
    return valuesOffset(renderer->getTechniqueCount()) + renderer->getValueBlockSize();
}

// Constructs the object in the given block and zeroes its keys, but leaves the value block unset.
// copyValuesFrom has to run before anything reads or releases values. The reference taken on the
// renderer is given back in destroy.
CMaterial* CMaterial::create(void* block, CMaterialRenderer* renderer, SSharedString name, bool scratch) {
    auto* m = new (block) CMaterial();
    renderer->grab();
    m->Renderer = renderer;
    m->Name = static_cast<SSharedString&&>(name);
    m->Scratch = scratch ? 1 : 0;
    m->ValueKeys = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(block) + kKeysOffset);
    for (uint8_t t = 0; t < renderer->getTechniqueCount(); ++t) m->ValueKeys[t] = 0;
    return m;
}

RefPtr<CMaterial> CMaterial::allocate(CMaterialRenderer* renderer, const char* name) {
    return allocate(renderer, name, 0, kAllTechniquesMask, kAllTechniquesMask, 0, nullptr);
}

// Values must be laid out like the renderer's own value block; null selects the renderer's
// defaults. A null or empty name leaves the material unnamed. Returns null without a renderer or
// without memory.
RefPtr<CMaterial> CMaterial::allocate(CMaterialRenderer* renderer, const char* name, uint8_t technique,
                                      uint32_t commitMask, uint32_t keyMask, uint8_t techniqueSelector,
                                      const uint8_t* values) {
    if (!renderer) return nullptr;
    void* block = MemAllocTagged(allocationSize(renderer), kTag);
    if (!block) {
        printLogf(ELL_ERROR, "material of renderer %s: out of memory", renderer->getName());
        return nullptr;
    }
    CMaterial* m = create(block, renderer, SSharedString(name && *name ? name : nullptr), false);
    m->Technique = technique;
    // Bits that stand for no technique are dropped from both masks.
    m->CommitMask = commitMask & kAllTechniquesMask;
    m->KeyMask = keyMask & kAllTechniquesMask;
    m->TechniqueSelector = techniqueSelector;
    m->copyValuesFrom(values ? values : renderer->getDefaultValues());
    return RefPtr<CMaterial>(m);
}

CMaterial* CMaterial::cloneToScratch(const char* name) const {
    return cloneInto(allocProcessBuffer(allocationSize(Renderer)), name);
}

CMaterial* CMaterial::cloneToHeap(const char* name) const {
    // A general block: freeProcessBuffer takes any pointer outside the calling thread's own
    // block for one and frees it as such, whichever thread that is.
    return cloneInto(MemAllocTagged(allocationSize(Renderer), kTag), name);
}

// Shared by both clone methods, which differ in where the block comes from. A null name keeps the
// source's name, while an empty one makes the clone unnamed. Both kinds are flagged as scratch,
// which makes destroy hand the block to freeProcessBuffer.
CMaterial* CMaterial::cloneInto(void* block, const char* name) const {
    if (!block) return nullptr;
    CMaterial* m = create(block, Renderer, name ? SSharedString(*name ? name : nullptr) : Name, true);
    m->Technique = Technique;
    m->CommitMask = CommitMask;
    m->KeyMask = KeyMask;
    m->TechniqueSelector = TechniqueSelector;
    m->AlphaCompanion = AlphaCompanion;
    m->copyValuesFrom(values());
    // The keys go along with KeyMask, so a key that was current in the source is current in the
    // clone and need not be hashed again.
    std::memcpy(m->ValueKeys, ValueKeys, size_t(Renderer->getTechniqueCount()) * sizeof(uint32_t));
    // The clone leaves as a raw pointer, with no RefPtr to count it, so its reference is taken
    // here.
    m->grab();
    return m;
}

void CMaterial::destroyScratchCopy(CMaterial* copy) {
    // Destroys the copy whatever its use count says, so nobody else may still hold it. Null and
    // ordinary materials are ignored.
    if (copy && copy->Scratch) copy->destroy();
}

// Copies the block as raw bytes, then visits each parameter for values that refer to something
// outside the block. Whatever this material held before is overwritten without being released, so
// a material that already has values must call releaseValues first.
void CMaterial::copyValuesFrom(const uint8_t* source) {
    const uint16_t count = Renderer->getParameterCount();
    if (!count) return;
    uint8_t* v = values();
    if (v != source) std::memcpy(v, source, Renderer->getValueBlockSize());
    for (uint16_t i = 0; i < count; ++i)
        if (!valueblock::copyReferencedValues(v, *Renderer->getParameter(i)))
            printLogf(ELL_ERROR, "material %s: no memory for a matrix of parameter %u, left as the identity",
                      getName(), unsigned(i));
}

void CMaterial::releaseValues() {
    // The definitions say which slots hold references, so this needs Renderer to be still set.
    for (uint16_t i = 0; i < Renderer->getParameterCount(); ++i)
        valueblock::releaseParameterValues(values(), *Renderer->getParameter(i));
}

void CMaterial::resetToDefaults() {
    Technique = 0;
    TechniqueSelector = 0;
    markChanged();
    // The old references must go before the defaults are copied over them, or they would never be
    // released.
    releaseValues();
    copyValuesFrom(Renderer->getDefaultValues());
}

// Null and the empty string both remove the name.
void CMaterial::setName(const char* name) {
    Name = SSharedString(name && *name ? name : nullptr);
}

// --- release -----------------------------------------------------------------------------------

bool CMaterial::drop() const {
    auto* self = const_cast<CMaterial*>(this);
    // Held by the root's list and one other holder: leave the list now, so that this release
    // is the last. The owner's removal releases the list's reference through this very
    // operation, after unhooking, so that it does not come back here.
    if (UseCount.load(std::memory_order_acquire) == 2) self->detachFromRootSceneNode();
    if (UseCount.fetch_sub(1) != 1) return false;
    self->destroy();
    return true;
}

void CMaterial::detachFromRootSceneNode() {
    if (RootSceneNode) RootSceneNode->removeMaterial(this);
}

// The order matters. Releasing the values and reaching the driver both need the renderer, so its
// reference is moved to a local and dropped after the destructor has run. The scratch flag is read
// beforehand too, because no field may be touched after that; the address alone is then used to
// free the block.
void CMaterial::destroy() {
    releaseValues();
    if (IVideoDriver* driver = Renderer->getDriver()) driver->onMaterialDestroyed(this);
    // The field is cleared before the release, so code called from it finds no attachment to
    // release again.
    if (IMaterialDriverAttachment* attachment = std::exchange(DriverAttachment, nullptr)) attachment->release();
    Name = SSharedString();
    CMaterialRenderer* renderer = std::exchange(Renderer, nullptr);
    const bool scratch = Scratch != 0;
    this->~CMaterial();
    renderer->drop();
    if (scratch)
        freeProcessBuffer(this);
    else
        MemFree(this);
}

// The material takes the attachment over without adding a reference and releases the one it
// replaces. Passing the current attachment again changes nothing.
void CMaterial::setDriverAttachment(IMaterialDriverAttachment* attachment) {
    IMaterialDriverAttachment* old = std::exchange(DriverAttachment, attachment);
    if (old && old != attachment) old->release();
}

// --- technique ---------------------------------------------------------------------------------

uint8_t CMaterial::lookUpTechnique() const {
    IVideoDriver* driver = Renderer->getDriver();
    uint32_t offset = 0;
    // The driver's table first: without one there is nothing to look up under the lock.
    if (!driver || !driver->getTechniqueMapOffset(TechniqueSelector, offset)) return Technique;
    CMaterialRendererManager* manager = driver->getMaterialRendererManager();
    uint8_t mapped = Technique;
    if (manager && manager->lookUpTechniqueMap(Renderer->getID(), uint32_t(Technique) + offset, mapped)) return mapped;
    return Technique;
}

// --- value access ------------------------------------------------------------------------------

const SShaderParameterDef* CMaterial::element(uint16_t parameter, uint16_t element, uint32_t valueType) const {
    const SShaderParameterDef* def = Renderer->getParameter(parameter);
    return def && def->ValueType == valueType && element < def->ArraySize ? def : nullptr;
}

uint8_t* CMaterial::slot(const SShaderParameterDef& def, uint16_t element) const {
    return valueblock::elementAddress(values(), def, element);
}

// The result says whether the parameter accepted the value, not whether it changed: writing an
// equal value returns true but neither stores nor marks. Zero over a stored -0 is equal, so the
// sign stays; a NaN counts as a change on every write.
bool CMaterial::storePlain(uint16_t parameter, uint16_t e, uint32_t valueType, const void* value, size_t size) {
    const SShaderParameterDef* def = element(parameter, e, valueType);
    if (!def) return false;
    uint8_t* at = slot(*def, e);
    if (!valueMoved(valueType, at, static_cast<const uint8_t*>(value))) return true;
    std::memcpy(at, value, size);
    markChanged();
    return true;
}

// Leaves out untouched when it returns false.
bool CMaterial::loadPlain(uint16_t parameter, uint16_t e, uint32_t valueType, void* out, size_t size) const {
    const SShaderParameterDef* def = element(parameter, e, valueType);
    if (!def) return false;
    std::memcpy(out, slot(*def, e), size);
    return true;
}

// The typed setters demand the exact value type. An int parameter refuses setParameterFloat; the
// converting setters further down are the ones that translate.
bool CMaterial::setParameterInt(uint16_t parameter, uint16_t element, int32_t value) {
    return storePlain(parameter, element, ESPVT_INT, &value, sizeof value);
}

bool CMaterial::setParameterInt2(uint16_t parameter, uint16_t element, const vector2di& value) {
    return storePlain(parameter, element, ESPVT_INT2, &value, sizeof value);
}

bool CMaterial::setParameterInt3(uint16_t parameter, uint16_t element, const vector3di& value) {
    return storePlain(parameter, element, ESPVT_INT3, &value, sizeof value);
}

bool CMaterial::setParameterInt4(uint16_t parameter, uint16_t element, const vector4di& value) {
    return storePlain(parameter, element, ESPVT_INT4, &value, sizeof value);
}

bool CMaterial::setParameterFloat(uint16_t parameter, uint16_t element, float value) {
    return storePlain(parameter, element, ESPVT_FLOAT, &value, sizeof value);
}

bool CMaterial::setParameterFloat2(uint16_t parameter, uint16_t element, const vector2d& value) {
    return storePlain(parameter, element, ESPVT_FLOAT2, &value, sizeof value);
}

bool CMaterial::setParameterFloat3(uint16_t parameter, uint16_t element, const vector3d& value) {
    return storePlain(parameter, element, ESPVT_FLOAT3, &value, sizeof value);
}

bool CMaterial::setParameterFloat4(uint16_t parameter, uint16_t element, const vector4d& value) {
    return storePlain(parameter, element, ESPVT_FLOAT4, &value, sizeof value);
}

bool CMaterial::setParameterColor(uint16_t parameter, uint16_t element, color value) {
    return storePlain(parameter, element, ESPVT_COLOR, &value, sizeof value);
}

// Writes the new colour in any case but marks the material only if a channel moved beyond the
// tolerance, so getters see the exact value while tiny changes leave the keys alone. Returns
// whether it marked.
bool CMaterial::storeColorf(uint8_t* at, const colorf& value) {
    colorf stored;
    std::memcpy(&stored, at, sizeof stored);
    std::memcpy(at, &value, sizeof value);
    if (!colorfMoved(stored, value)) return false;
    markChanged();
    return true;
}

bool CMaterial::setParameterColorf(uint16_t parameter, uint16_t e, const colorf& value) {
    const SShaderParameterDef* def = element(parameter, e, ESPVT_COLORF);
    if (!def) return false;
    // The result of storeColorf is dropped, since true here means accepted, as in the other
    // setters.
    storeColorf(slot(*def, e), value);
    return true;
}

bool CMaterial::setParameterTexture(uint16_t parameter, uint16_t e, ITexture* texture) {
    const SShaderParameterDef* def = Renderer->getParameter(parameter);
    if (!def || e >= def->ArraySize || !isSamplerValueType(def->ValueType)) return false;
    // Null skips the fit test, so it can empty a slot of whichever sampler type.
    if (texture && !doesTextureFitValueType(texture->getType(), def->ValueType)) return false;
    uint8_t* at = slot(*def, e);
    // Textures are compared by identity. Setting the same object again marks nothing, even if its
    // contents have changed since.
    if (loadHandle<ITexture>(at) == texture) return true;
    valueblock::storeTexture(at, texture);
    markChanged();
    return true;
}

// Like textures, lights are compared by pointer: edits to a light that is already set do not mark
// the material through this method.
bool CMaterial::setParameterLight(uint16_t parameter, uint16_t e, CLight* light) {
    const SShaderParameterDef* def = element(parameter, e, ESPVT_LIGHT);
    if (!def) return false;
    uint8_t* at = slot(*def, e);
    if (loadHandle<CLight>(at) == light) return true;
    valueblock::storeLight(at, light);
    markChanged();
    return true;
}

// There is no comparison with the stored matrix, so each successful call marks the material
// changed. If storeMatrix fails, the material is not marked.
bool CMaterial::setParameterMatrix(uint16_t parameter, uint16_t e, const matrix4& matrix) {
    const SShaderParameterDef* def = element(parameter, e, ESPVT_FLOAT4X4);
    if (!def) return false;
    if (!valueblock::storeMatrix(slot(*def, e), matrix)) return false;
    markChanged();
    return true;
}

// --- converting setters ------------------------------------------------------------------------

namespace {

// Converts a source element into the parameter's value type; false when not accepted.
bool convertInto(const SShaderParameterDef& def, uint8_t (&out)[16], uint32_t sourceValueType, const void* source) {
    // The size is tested first, so conversion never runs for a type that would overrun the 16
    // bytes, which hold four floats.
    return getShaderParameterValueTypeSize(def.ValueType) <= sizeof out &&
           convertShaderParameterValue(def.ValueType, out, sourceValueType, source);
}

} // namespace

// The converting setters share one path: convert, compare by the target's rules, store.
#define QUARRA_CONVERTING_SETTER(Name, Param, SourceType)                                             \
    bool CMaterial::Name(uint16_t parameter, uint16_t e, Param value) {                                \
        const SShaderParameterDef* def = Renderer->getParameter(parameter);                            \
        uint8_t converted[16];                                                                         \
        if (!def || e >= def->ArraySize || !convertInto(*def, converted, SourceType, &value)) return false; \
        uint8_t* at = slot(*def, e);                                                                   \
        if (def->ValueType == ESPVT_COLORF) {                                                          \
            colorf c;                                                                                  \
            std::memcpy(&c, converted, sizeof c);                                                      \
            storeColorf(at, c);                                                                        \
            return true;                                                                               \
        }                                                                                              \
        if (!valueMoved(def->ValueType, at, converted)) return true;                                   \
        std::memcpy(at, converted, getShaderParameterValueTypeSize(def->ValueType));                   \
        markChanged();                                                                                 \
        return true;                                                                                   \
    }

// Each expansion differs in its argument and the source type it announces; convertInto decides
// which targets are accepted. Colour targets go through storeColorf to get its tolerance, while
// other types are compared by valueMoved and left alone if equal.
QUARRA_CONVERTING_SETTER(setParameterCvtFloat, float, ESPVT_FLOAT)
QUARRA_CONVERTING_SETTER(setParameterCvtVector2, const vector2d&, ESPVT_FLOAT2)
QUARRA_CONVERTING_SETTER(setParameterCvtVector3, const vector3d&, ESPVT_FLOAT3)
QUARRA_CONVERTING_SETTER(setParameterCvtFloat4, const vector4d&, ESPVT_FLOAT4)
QUARRA_CONVERTING_SETTER(setParameterCvtColorf, const colorf&, ESPVT_COLORF)
QUARRA_CONVERTING_SETTER(setParameterCvtColor, color, ESPVT_COLOR)

#undef QUARRA_CONVERTING_SETTER

bool CMaterial::setParameterCvtTexture(uint16_t parameter, uint16_t element, ITexture* texture) {
    // There is nothing to convert for a texture, so the strict sampler checks apply.
    return setParameterTexture(parameter, element, texture);
}

bool CMaterial::setParameterArray(uint16_t parameter, uint8_t sourceValueType, const void* data, uint32_t stride) {
    const SShaderParameterDef* def = Renderer->getParameter(parameter);
    if (!def || !valueblock::acceptsArraySource(*def, sourceValueType, data)) return false;
    // Marked before writing, so that a write which stops part way still counts as a change. A
    // refused source has returned by now and marks nothing.
    markChanged();
    return valueblock::writeArray(values(), *def, sourceValueType, data, stride);
}

// --- getters -----------------------------------------------------------------------------------

bool CMaterial::getParameterInt(uint16_t parameter, uint16_t element, int32_t& out) const {
    return loadPlain(parameter, element, ESPVT_INT, &out, sizeof out);
}

bool CMaterial::getParameterInt2(uint16_t parameter, uint16_t element, vector2di& out) const {
    return loadPlain(parameter, element, ESPVT_INT2, &out, sizeof out);
}

bool CMaterial::getParameterInt3(uint16_t parameter, uint16_t element, vector3di& out) const {
    return loadPlain(parameter, element, ESPVT_INT3, &out, sizeof out);
}

bool CMaterial::getParameterInt4(uint16_t parameter, uint16_t element, vector4di& out) const {
    return loadPlain(parameter, element, ESPVT_INT4, &out, sizeof out);
}

bool CMaterial::getParameterFloat(uint16_t parameter, uint16_t element, float& out) const {
    return loadPlain(parameter, element, ESPVT_FLOAT, &out, sizeof out);
}

bool CMaterial::getParameterFloat2(uint16_t parameter, uint16_t element, vector2d& out) const {
    return loadPlain(parameter, element, ESPVT_FLOAT2, &out, sizeof out);
}

bool CMaterial::getParameterFloat3(uint16_t parameter, uint16_t element, vector3d& out) const {
    return loadPlain(parameter, element, ESPVT_FLOAT3, &out, sizeof out);
}

bool CMaterial::getParameterFloat4(uint16_t parameter, uint16_t element, vector4d& out) const {
    return loadPlain(parameter, element, ESPVT_FLOAT4, &out, sizeof out);
}

bool CMaterial::getParameterColor(uint16_t parameter, uint16_t element, color& out) const {
    return loadPlain(parameter, element, ESPVT_COLOR, &out, sizeof out);
}

bool CMaterial::getParameterColorf(uint16_t parameter, uint16_t element, colorf& out) const {
    return loadPlain(parameter, element, ESPVT_COLORF, &out, sizeof out);
}

bool CMaterial::getParameterMatrix(uint16_t parameter, uint16_t e, matrix4& out) const {
    const SShaderParameterDef* def = element(parameter, e, ESPVT_FLOAT4X4);
    if (!def) return false;
    // Goes through matrixAt, since a matrix cannot be copied from its slot like the plain types in
    // loadPlain.
    out = valueblock::matrixAt(slot(*def, e));
    return true;
}

bool CMaterial::getParameterTexture(uint16_t parameter, uint16_t e, RefPtr<ITexture>& out) const {
    const SShaderParameterDef* def = Renderer->getParameter(parameter);
    if (!def || e >= def->ArraySize || !isSamplerValueType(def->ValueType)) return false;
    // True with a null out means that the parameter exists but holds no texture; false means that
    // it was refused.
    out = loadHandle<ITexture>(slot(*def, e));
    return true;
}

// Null stands for both an empty slot and a refused parameter here; use the other overload to tell
// them apart.
RefPtr<ITexture> CMaterial::getParameterTexture(uint16_t parameter, uint16_t element) const {
    RefPtr<ITexture> texture;
    getParameterTexture(parameter, element, texture);
    return texture;
}

bool CMaterial::getParameterLight(uint16_t parameter, uint16_t e, RefPtr<CLight>& out) const {
    const SShaderParameterDef* def = element(parameter, e, ESPVT_LIGHT);
    if (!def) return false;
    out = loadHandle<CLight>(slot(*def, e));
    return true;
}

bool CMaterial::getParameterCvtColor(uint16_t parameter, uint16_t e, color& out) const {
    const SShaderParameterDef* def = Renderer->getParameter(parameter);
    if (!def || e >= def->ArraySize) return false;
    const uint32_t valueType = def->ValueType;
    // Only types with four colour-like components are turned into a colour; a float3, for example,
    // is refused.
    if (valueType != ESPVT_FLOAT4 && valueType != ESPVT_COLORF && valueType != ESPVT_COLOR) return false;
    return convertShaderParameterValue(ESPVT_COLOR, &out, valueType, slot(*def, e));
}

// --- keys and ordering -------------------------------------------------------------------------

uint32_t CMaterial::computeValueKey(uint8_t technique, uint64_t excludedTypes) const {
    const SRenderPass* pass = Renderer->getPass(technique, 0);
    if (!pass) return 0;
    uint16_t t = 0, v = 0;
    for (uint16_t k = 0; k < pass->MapEntryCount; ++k) {
        const uint16_t entry = pass->ParameterMap[k];
        // Entries with the global bit do not index this renderer's parameters, so they are
        // skipped.
        const SShaderParameterDef* def = entry & kGlobalParameterBit ? nullptr : Renderer->getParameter(entry);
        if (!def) continue;
        const size_t size = valueblock::elementSize(*def);
        const uint8_t* first = slot(*def, 0);
        if (isTextureLikeShaderParameterType(def->Type)) {
            // The slot bytes are hashed, so the key reflects which textures are set and not what
            // they contain. The exclusion mask is not consulted for these.
            t = hashBytes(t, first, size * def->ArraySize);
        } else if (!isExcluded(def->Type, excludedTypes)) {
            if (def->ValueType != ESPVT_FLOAT4X4) {
                v = hashBytes(v, first, size * def->ArraySize);
                continue;
            }
            // Matrices are hashed by their contents, one at a time, so that equal matrices in two
            // materials add the same to their keys.
            for (uint16_t e = 0; e < def->ArraySize; ++e) {
                uint8_t bytes[kMatrixKeyBytes];
                matrixKeyBytes(slot(*def, e), bytes);
                v = hashBytes(v, bytes, sizeof bytes);
            }
        }
    }
    return uint32_t(t) << 16 | v;
}

// Brings the technique's key and the value key up to date, then joins them. The technique and the
// renderer's key generation are stored beside the result, recording what it was made from.
uint64_t CMaterial::makeDrawKey(uint8_t technique) {
    refreshTechniqueKey(Renderer, technique);
    if (isValueKeyStale(technique)) updateValueKey(technique, kDefaultExcludedParameterTypes);
    DrawKey = composeDrawKey(Renderer->getTechniqueKey(technique), getValueKey(technique));
    // Has to follow updateValueKey, which resets this field to 255.
    DrawKeyTechnique = technique;
    DrawKeyGeneration = Renderer->getTechniqueKeyGeneration();
    return DrawKey;
}

void CMaterial::updateValueKey(uint8_t technique, uint64_t excludedTypes) {
    // The stored draw key was built from the old value key, so it is detached from its technique
    // until makeDrawKey composes a new one.
    DrawKeyTechnique = 255;
    if (technique < Renderer->getTechniqueCount()) {
        if (Renderer->getPassCount(getTechnique()) > 1)
            ValueKeys[technique] = 0xFFFFFFFFu;
        else if (isCommitPending(technique))
            ValueKeys[technique] = computeValueKey(technique, excludedTypes);
    }
    if (technique < 30) KeyMask &= ~(1u << technique);
}

// Compares the values of two materials pass by pass, pairing parameters by their position in the
// pass maps and not by name. Shaders and render states are not looked at. Zero passes compare
// equal, and a missing pass or maps of different length compare unequal.
bool CMaterial::hasEqualValues(uint8_t technique, uint8_t passCount, const CMaterial& other, uint8_t otherTechnique,
                               uint64_t excludedTypes) const {
    for (uint8_t p = 0; p < passCount; ++p) {
        const SRenderPass* a = Renderer->getPass(technique, p);
        const SRenderPass* b = other.Renderer->getPass(otherTechnique, p);
        if (!a || !b || a->MapEntryCount != b->MapEntryCount) return false;
        for (uint16_t k = 0; k < a->MapEntryCount; ++k) {
            const uint16_t ea = a->ParameterMap[k], eb = b->ParameterMap[k];
            if ((ea | eb) & kGlobalParameterBit) continue;
            const SShaderParameterDef* da = Renderer->getParameter(ea);
            const SShaderParameterDef* db = other.Renderer->getParameter(eb);
            // Unlike in computeValueKey, the mask also applies to textures here.
            if (!da || !db || isExcluded(da->Type, excludedTypes)) continue;
            if (da->ValueType != db->ValueType || da->ArraySize != db->ArraySize) return false;
            if (da->ValueType != ESPVT_FLOAT4X4) {
                // This is a byte comparison, so 0 and -0 differ here although they are equal for a
                // setter.
                if (std::memcmp(slot(*da, 0), other.slot(*db, 0), valueblock::elementSize(*da) * da->ArraySize) != 0)
                    return false;
                continue;
            }
            for (uint16_t e = 0; e < da->ArraySize; ++e) {
                const matrix4& ma = valueblock::matrixAt(slot(*da, e));
                const matrix4& mb = valueblock::matrixAt(other.slot(*db, e));
                // Two matrices flagged as identity are equal without reading their floats.
                // Otherwise floats are compared by value, so 0 equals -0, and a NaN makes even a
                // matrix with the same bytes unequal.
                if (ma.getDefinitelyIdentityMatrix() && mb.getDefinitelyIdentityMatrix()) continue;
                if (floatsDiffer(reinterpret_cast<const uint8_t*>(ma.pointer()),
                                 reinterpret_cast<const uint8_t*>(mb.pointer()), 16))
                    return false;
            }
        }
    }
    return true;
}

// Orders materials so that those sharing costly state end up together. Within a pass the shader id
// decides first, then the textures, then the render state, and last the first difference among the
// other values. Later passes are consulted only if the earlier ones tie.
bool CMaterial::isLess(uint8_t technique, uint8_t passCount, const CMaterial& other, uint8_t otherTechnique) const {
    for (uint8_t p = 0; p < passCount; ++p) {
        const SRenderPass* a = Renderer->getPass(technique, p);
        const SRenderPass* b = other.Renderer->getPass(otherTechnique, p);
        // A missing pass sorts first, so that the order stays strict.
        if (!a || !b) {
            if (a || b) return !a;
            continue;
        }
        const uint16_t shaderA = shaderIdOf(a), shaderB = shaderIdOf(b);
        if (shaderA != shaderB) return shaderA < shaderB;

        // Holds the first non-texture difference as -1 or 1. It must not decide at once, because a
        // texture further along the map or the render state takes precedence.
        int remembered = 0;
        const uint16_t n = a->MapEntryCount < b->MapEntryCount ? a->MapEntryCount : b->MapEntryCount;
        for (uint16_t k = 0; k < n; ++k) {
            const uint16_t ea = a->ParameterMap[k], eb = b->ParameterMap[k];
            if ((ea | eb) & kGlobalParameterBit) continue;
            const SShaderParameterDef* da = Renderer->getParameter(ea);
            const SShaderParameterDef* db = other.Renderer->getParameter(eb);
            if (!da || !db) continue;
            const uint16_t elements = da->ArraySize < db->ArraySize ? da->ArraySize : db->ArraySize;
            if (isTextureLikeShaderParameterType(da->Type)) {
                // Both slots must be samplers before their bytes may be read as texture pointers.
                if (!isSamplerValueType(da->ValueType) || !isSamplerValueType(db->ValueType)) continue;
                for (uint16_t e = 0; e < elements; ++e) {
                    const auto ta = reinterpret_cast<uintptr_t>(loadHandle<ITexture>(slot(*da, e)));
                    const auto tb = reinterpret_cast<uintptr_t>(loadHandle<ITexture>(other.slot(*db, e)));
                    // The order follows memory addresses: it groups equal textures, but can differ
                    // from one run to the next.
                    if (ta != tb) return ta < tb;
                }
                continue;
            }
            if (remembered) continue;
            if (da->ValueType != db->ValueType) {
                remembered = da->ValueType < db->ValueType ? -1 : 1;
                continue;
            }
            for (uint16_t e = 0; e < elements && !remembered; ++e) {
                int c;
                if (da->ValueType == ESPVT_FLOAT4X4) {
                    uint8_t x[kMatrixKeyBytes], y[kMatrixKeyBytes];
                    matrixKeyBytes(slot(*da, e), x);
                    matrixKeyBytes(other.slot(*db, e), y);
                    // Byte order is not numeric order; it is enough here that equal bytes tie and
                    // others always fall the same way round.
                    c = std::memcmp(x, y, sizeof x);
                } else {
                    c = std::memcmp(slot(*da, e), other.slot(*db, e), valueblock::elementSize(*da));
                }
                remembered = c < 0 ? -1 : c > 0 ? 1 : 0;
            }
            // If the shared elements are equal, the shorter array sorts first.
            if (!remembered && da->ArraySize != db->ArraySize) remembered = da->ArraySize < db->ArraySize ? -1 : 1;
        }
        uint8_t stateA, stateB;
        // Just the first byte of the render state takes part in the ordering.
        std::memcpy(&stateA, &a->RenderState, 1);
        std::memcpy(&stateB, &b->RenderState, 1);
        if (stateA != stateB) return stateA < stateB;
        // Reached when shader, textures and state tie. With states 3 and 5 the first material
        // would already have been less, even with a remembered value of 1.
        if (remembered) return remembered < 0;
    }
    // Equal materials are not less than each other, which sorting requires.
    return false;
}

// --- attributes --------------------------------------------------------------------------------

void CMaterial::serializeAttributes(CAttributes* attributes) const {
    if (!attributes) return;
    attributes->addString("Name", getName());
    attributes->addString("Material Renderer", Renderer->getName());
    EngineString file;
    // Without a file manager the name stays empty, but the attribute is still written.
    if (CColladaResFileManager* files = CColladaResFileManager::getInstance())
        file = files->findFileDefiningEffect(Renderer->getName());
    attributes->addString("BDAE File", file.c_str());

    // One slot more than the technique limit, for the null that ends the list.
    const char* names[kMaxTechniqueCount + 1];
    const uint8_t count = Renderer->getTechniqueCount();
    for (uint8_t t = 0; t < count; ++t) {
        const STechnique* technique = Renderer->getTechnique(t);
        // An unnamed technique becomes an empty string, because a null here would look like the
        // end of the list and hide the names after it.
        names[t] = technique->Name ? technique->Name.c_str() : "";
    }
    names[count] = nullptr;
    // Writes the base technique as set, not the one lookUpTechnique would map it to for the
    // current driver.
    attributes->addEnum("BaseTechnique", int32_t(Technique), names);

    attributes->beginGroup("Parameters");
    valueblock::serializeParameterValues(attributes, Renderer->getParameters(), Renderer->getParameterCount(),
                                         values());
    attributes->endGroup();
}

} // namespace quarra
