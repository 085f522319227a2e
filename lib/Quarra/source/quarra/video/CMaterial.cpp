// STAND-IN for material renderers and instances: see the header.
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

// The kind of a value type: int vectors, float vectors, matrices, textures, colours, light.
uint32_t valueKind(uint32_t valueType) {
    if (valueType == ESPVT_UBYTE) return 0;
    if (valueType <= ESPVT_INT4) return 1;
    if (valueType <= ESPVT_FLOAT4) return 2;
    if (valueType <= ESPVT_FLOAT4X4) return 3;
    if (valueType <= ESPVT_SAMPLERRECT) return 4;
    if (valueType <= ESPVT_COLORF) return 5;
    if (valueType == ESPVT_LIGHT) return 6;
    return 7;
}

// Bytes of one element of a plain value type in the value block.
uint32_t elementBytes(uint32_t valueType) {
    return valueType == ESPVT_FLOAT4X4 ? 64 : getShaderParameterValueTypeSize(valueType);
}

uint32_t techniqueMask(uint32_t techniqueCount) {
    return techniqueCount >= kMarkedTechniqueCount ? (1u << kMarkedTechniqueCount) - 1 : (1u << techniqueCount) - 1;
}

} // namespace

// --- renderer ----------------------------------------------------------------------------------

CMaterialRenderer::CMaterialRenderer(const char* name) : Name(name ? name : "") {}

CMaterialRenderer::~CMaterialRenderer() = default;

uint16_t CMaterialRenderer::addParameter(const char* name, uint8_t valueType, uint16_t arraySize, uint16_t type) {
    if (arraySize == 0 || valueType >= ESPVT_COUNT || valueType == ESPVT_LIGHT || Parameters.size() >= 0x7FFF)
        return 0xFFFF;
    SMaterialParameter p;
    p.Name = name ? name : "";
    p.Type = type;
    p.ValueType = valueType;
    p.ArraySize = arraySize;
    if (isTextureValueType(valueType)) {
        p.Offset = TextureSlotCount;
        TextureSlotCount += arraySize;
    } else {
        p.Offset = ValueBlockSize;
        ValueBlockSize += elementBytes(valueType) * arraySize;
    }
    Parameters.push_back(std::move(p));
    return uint16_t(Parameters.size() - 1);
}

uint8_t CMaterialRenderer::addTechnique(const char* name, uint32_t passCount, IShader* shader) {
    if (Techniques.size() >= 255) return 255;
    SMaterialTechnique t;
    t.Name = name ? name : "";
    t.Passes.resize(passCount);
    for (SMaterialPass& pass : t.Passes) pass.Shader = shader;
    Techniques.push_back(std::move(t));
    return uint8_t(Techniques.size() - 1);
}

SMaterialTechnique* CMaterialRenderer::getTechnique(uint32_t technique) {
    return technique < Techniques.size() ? &Techniques[technique] : nullptr;
}

const SMaterialTechnique* CMaterialRenderer::getTechnique(uint32_t technique) const {
    return technique < Techniques.size() ? &Techniques[technique] : nullptr;
}

SMaterialPass* CMaterialRenderer::getPass(uint32_t technique, uint32_t pass) {
    SMaterialTechnique* t = getTechnique(technique);
    return t && pass < t->Passes.size() ? &t->Passes[pass] : nullptr;
}

const SMaterialPass* CMaterialRenderer::getPass(uint32_t technique, uint32_t pass) const {
    const SMaterialTechnique* t = getTechnique(technique);
    return t && pass < t->Passes.size() ? &t->Passes[pass] : nullptr;
}

uint32_t CMaterialRenderer::getPassCount(uint32_t technique) const {
    const SMaterialTechnique* t = getTechnique(technique);
    return t ? uint32_t(t->Passes.size()) : 0;
}

uint16_t CMaterialRenderer::getParameterID(const char* name, uint16_t start) const {
    if (!name) return 0xFFFF;
    for (size_t i = start; i < Parameters.size(); ++i)
        if (Parameters[i].Name == name) return uint16_t(i);
    return 0xFFFF;
}

uint16_t CMaterialRenderer::getParameterIDByType(uint32_t valueType, uint16_t start, uint32_t match) const {
    for (size_t i = start; i < Parameters.size(); ++i) {
        const uint32_t t = Parameters[i].ValueType;
        if (match == EPTM_KIND ? valueKind(t) == valueKind(valueType) : t == valueType) return uint16_t(i);
    }
    return 0xFFFF;
}

const SMaterialParameter* CMaterialRenderer::getParameter(uint16_t id) const {
    return id < Parameters.size() ? &Parameters[id] : nullptr;
}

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
        Values.Textures.resize(renderer->getTextureSlotCount());
        ReapplyMask = BindingMask = techniqueMask(renderer->getTechniqueCount());
    }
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
    return Renderer ? Renderer->getName().c_str() : "";
}

uint8_t CMaterial::getTechnique() const {
    return Renderer ? Renderer->mapTechnique(Technique) : Technique;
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

bool CMaterial::setParameterTexture(uint16_t id, uint16_t element, ITexture* texture) {
    const SMaterialParameter* p = Renderer ? Renderer->getParameter(id) : nullptr;
    if (!p || !isTextureValueType(p->ValueType) || element >= p->ArraySize) return false;
    if (texture && ESPVT_SAMPLER1D + texture->getType() != p->ValueType) return false;
    RefPtr<ITexture>& slot = Values.Textures[p->Offset + element];
    if (slot.get() == texture) return true;
    slot = texture;
    markChanged();
    return true;
}

RefPtr<ITexture> CMaterial::getParameterTexture(uint16_t id, uint16_t element) const {
    const SMaterialParameter* p = Renderer ? Renderer->getParameter(id) : nullptr;
    if (!p || !isTextureValueType(p->ValueType) || element >= p->ArraySize) return nullptr;
    return Values.Textures[p->Offset + element];
}

bool CMaterial::setParameterValue(uint16_t id, uint16_t element, uint8_t valueType, const void* value) {
    const SMaterialParameter* p = Renderer ? Renderer->getParameter(id) : nullptr;
    if (!p || !value || p->ValueType != valueType || isTextureValueType(valueType) || element >= p->ArraySize)
        return false;
    const uint32_t size = elementBytes(valueType);
    uint8_t* at = Values.Bytes.data() + p->Offset + size_t(size) * element;
    if (std::memcmp(at, value, size) == 0) return true;
    std::memcpy(at, value, size);
    markChanged();
    return true;
}

bool CMaterial::getParameterValue(uint16_t id, uint16_t element, uint8_t valueType, void* out) const {
    const SMaterialParameter* p = Renderer ? Renderer->getParameter(id) : nullptr;
    if (!p || !out || p->ValueType != valueType || isTextureValueType(valueType) || element >= p->ArraySize)
        return false;
    const uint32_t size = elementBytes(valueType);
    std::memcpy(out, Values.Bytes.data() + p->Offset + size_t(size) * element, size);
    return true;
}

} // namespace quarra
