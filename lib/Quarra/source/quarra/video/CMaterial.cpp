// STAND-IN for material instances: see the header.
#include "quarra/video/CMaterial.h"

#include "quarra/core/Log.h"
#include "quarra/core/ProcessBufferHeap.h"
#include "quarra/video/ITexture.h"
#include "quarra/video/IShader.h"
#include "quarra/video/SShaderParameterDef.h"
#include "quarra/video/IVideoDriver.h"

#include <cstring>
#include <new>

namespace quarra {

namespace {

uint32_t techniqueMask(uint32_t techniqueCount) {
    return techniqueCount >= kMarkedTechniqueCount ? (1u << kMarkedTechniqueCount) - 1 : (1u << techniqueCount) - 1;
}

// Sampler elements of a renderer, one texture slot each.
uint32_t textureSlotCount(const CMaterialRenderer* renderer) {
    uint32_t slots = 0;
    for (uint16_t i = 0; i < renderer->getParameterCount(); ++i) {
        const SShaderParameterDef* def = renderer->getParameter(i);
        if (isSamplerValueType(def->ValueType)) slots += def->ArraySize;
    }
    return slots;
}

// Plain value types: the ones kept as bytes (not handles).
bool isPlainValueType(uint32_t valueType) {
    return valueType < ESPVT_COUNT && valueType != ESPVT_FLOAT4X4 && valueType != ESPVT_LIGHT &&
           !isSamplerValueType(valueType);
}

} // namespace

// --- values ------------------------------------------------------------------------------------

bool SMaterialValues::operator==(const SMaterialValues& other) const {
    if (Bytes != other.Bytes || Textures.size() != other.Textures.size()) return false;
    for (size_t i = 0; i < Textures.size(); ++i)
        if (Textures[i].get() != other.Textures[i].get()) return false;
    return true;
}

// --- material ----------------------------------------------------------------------------------

CMaterial::CMaterial(CMaterialRenderer* renderer) : Renderer(renderer) {
    if (renderer) {
        Values.Bytes.assign(renderer->getValueBlockSize(), 0);
        Values.Textures.resize(textureSlotCount(renderer));
        ReapplyMask = BindingMask = techniqueMask(renderer->getTechniqueCount());
    }
}

RefPtr<CMaterial> CMaterial::allocate(CMaterialRenderer* renderer, const char* name) {
    RefPtr<CMaterial> material(new CMaterial(renderer));
    if (name) material->setName(name);
    return material;
}

void CMaterial::resetToDefaults() {
    Technique = 0;
    if (!Renderer) return;
    Values.Bytes.assign(Renderer->getValueBlockSize(), 0);
    Values.Textures.assign(textureSlotCount(Renderer.get()), nullptr);
    ReapplyMask = BindingMask = techniqueMask(Renderer->getTechniqueCount());
}

CMaterial::CMaterial(const CMaterial& source, bool batchCopy)
    : IRefCounted(), Renderer(source.Renderer), Name(source.Name), Values(source.Values),
      ReapplyMask(source.ReapplyMask), BindingMask(source.BindingMask), Technique(source.Technique),
      AlphaCompanion(source.AlphaCompanion), BatchCopy(batchCopy) {
    std::memcpy(BindingValues, source.BindingValues, sizeof BindingValues);
}

CMaterial::~CMaterial() {
    if (Renderer && Renderer->getDriver()) Renderer->getDriver()->onMaterialDestroyed(this);
}

CMaterial* CMaterial::copyForBatch(const CMaterial* material) {
    if (!material) return nullptr;
    void* block = allocProcessBuffer(sizeof(CMaterial));
    if (!block) return nullptr;
    CMaterial* copy = new (block) CMaterial(*material, true);
    copy->grab();
    return copy;
}

void CMaterial::destroyBatchCopy(CMaterial* copy) {
    if (!copy || !copy->BatchCopy) return;
    copy->~CMaterial();
    freeProcessBuffer(copy);
}

RefPtr<CMaterial> CMaterial::clone() const {
    return RefPtr<CMaterial>(new CMaterial(*this, false));
}

const char* CMaterial::getName() const {
    if (!Name.empty()) return Name.c_str();
    return Renderer ? Renderer->getName() : "";
}

uint8_t CMaterial::getTechnique() const {
    return Technique;
}

bool CMaterial::inMasks(uint32_t technique) const {
    if (technique < kMarkedTechniqueCount) return true;
    printLogf(ELL_ERROR, "material %s: technique %u is beyond the %u techniques that can be marked", getName(),
              technique, kMarkedTechniqueCount);
    return false;
}

bool CMaterial::isMarkedForReapply(uint32_t technique) const {
    return inMasks(technique) && (ReapplyMask >> technique & 1u) != 0;
}

void CMaterial::markForReapply(uint32_t technique) {
    if (technique < kMarkedTechniqueCount) ReapplyMask |= 1u << technique;
}

void CMaterial::clearReapplyMark(uint32_t technique) {
    if (technique < kMarkedTechniqueCount) ReapplyMask &= ~(1u << technique);
}

void CMaterial::markChanged() {
    const uint32_t all = techniqueMask(Renderer ? Renderer->getTechniqueCount() : 0);
    ReapplyMask |= all;
    BindingMask |= all;
}

bool CMaterial::isBindingMarked(uint32_t technique) const {
    return inMasks(technique) && (BindingMask >> technique & 1u) != 0;
}

void CMaterial::markBinding(uint32_t technique) {
    if (technique < kMarkedTechniqueCount) BindingMask |= 1u << technique;
}

void CMaterial::clearBindingMark(uint32_t technique) {
    if (technique < kMarkedTechniqueCount) BindingMask &= ~(1u << technique);
}

void CMaterial::setBindingValue(uint32_t technique, uint64_t value) {
    if (technique < kMarkedTechniqueCount) BindingValues[technique] = value;
}

uint64_t CMaterial::getBindingValue(uint32_t technique) const {
    return technique < kMarkedTechniqueCount ? BindingValues[technique] : 0;
}

int32_t CMaterial::textureSlot(uint16_t id, uint16_t element) const {
    if (!Renderer || id >= Renderer->getParameterCount()) return -1;
    const SShaderParameterDef* p = Renderer->getParameter(id);
    if (!isSamplerValueType(p->ValueType) || element >= p->ArraySize) return -1;
    int32_t slot = element;
    for (uint16_t i = 0; i < id; ++i) {
        const SShaderParameterDef* before = Renderer->getParameter(i);
        if (isSamplerValueType(before->ValueType)) slot += before->ArraySize;
    }
    return slot;
}

bool CMaterial::setParameterTexture(uint16_t id, uint16_t element, ITexture* texture) {
    const int32_t slot = textureSlot(id, element);
    if (slot < 0) return false;
    if (texture && !doesTextureFitValueType(texture->getType(), Renderer->getParameter(id)->ValueType)) return false;
    RefPtr<ITexture>& held = Values.Textures[size_t(slot)];
    if (held.get() == texture) return true;
    held = texture;
    markChanged();
    return true;
}

RefPtr<ITexture> CMaterial::getParameterTexture(uint16_t id, uint16_t element) const {
    const int32_t slot = textureSlot(id, element);
    return slot < 0 ? nullptr : Values.Textures[size_t(slot)];
}

bool CMaterial::setParameterValue(uint16_t id, uint16_t element, uint8_t valueType, const void* value) {
    const SShaderParameterDef* p = Renderer ? Renderer->getParameter(id) : nullptr;
    if (!p || !value || p->ValueType != valueType || !isPlainValueType(valueType) || element >= p->ArraySize)
        return false;
    const size_t size = getShaderParameterValueTypeSize(valueType);
    uint8_t* at = Values.Bytes.data() + p->Index + size * element;
    if (std::memcmp(at, value, size) == 0) return true;
    std::memcpy(at, value, size);
    markChanged();
    return true;
}

bool CMaterial::getParameterValue(uint16_t id, uint16_t element, uint8_t valueType, void* out) const {
    const SShaderParameterDef* p = Renderer ? Renderer->getParameter(id) : nullptr;
    if (!p || !out || p->ValueType != valueType || !isPlainValueType(valueType) || element >= p->ArraySize)
        return false;
    const size_t size = getShaderParameterValueTypeSize(valueType);
    std::memcpy(out, Values.Bytes.data() + p->Index + size * element, size);
    return true;
}

} // namespace quarra
