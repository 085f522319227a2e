/*
 * Builds and owns a finished material renderer, which lies with all its arrays and its name in a
 * single memory block. allocate checks the caller's lists, lets SLayout compute the offsets and
 * copies everything in; drop hands the last use to destroy, which undoes the same steps. In
 * between, map entries tie shader parameters to this renderer's parameters or, with
 * kGlobalParameterBit set, to the driver's globals. Access to the default values goes through
 * checkElement and then elementAddress. A changed render state of a first pass marks the
 * technique's key stale until updateTechniqueStateHash recomputes it.
 */
#include "quarra/video/CMaterialRenderer.h"

#include "quarra/core/Log.h"
#include "quarra/core/Matrix4.h"
#include "quarra/core/RecordPools.h"
#include "quarra/io/CAttributes.h"
#include "quarra/video/CGlobalMaterialParameterManager.h"
#include "quarra/video/CLight.h"
#include "quarra/video/IShader.h"
#include "quarra/video/ITexture.h"
#include "quarra/video/IVideoDriver.h"

#include "MaterialValueBlock.h"

#include "kzf/memory/Memory.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace quarra {

namespace {

constexpr const char* kTag = "quarra/video/CMaterialRenderer.cpp";

// --- the shader's side of a pass --------------------------------------------------------------

uint16_t stageParameterCount(const IShader* shader, uint32_t stage) {
    return shader ? shader->getParameterCount(stage) : 0;
}

const SShaderParameterDef* stageParameters(const IShader* shader, uint32_t stage) {
    return shader ? shader->getParameters(stage) : nullptr;
}

uint16_t shaderParameterCount(const IShader* shader) {
    // The map of a pass holds one entry for each parameter of stage 0, then of stage 1, so this
    // sum is the map's length: 4 and 3 parameters give 7 entries.
    return uint16_t(stageParameterCount(shader, 0) + stageParameterCount(shader, 1));
}

void writeShaderAttributes(const void* shader, CAttributes* attributes) {
    static_cast<const IShader*>(shader)->serializeAttributes(attributes);
}

using valueblock::loadHandle;

size_t alignUp(size_t value, size_t alignment) {
    // Rounds up by integer division, so the alignment need not be a power of two but must not be
    // zero. For 50 and 16: 65 / 16 is 4, times 16 is 64; 48 stays 48.
    return (value + alignment - 1) / alignment * alignment;
}

bool isResourceType(uint32_t type) {
    return type == ESPT_TEXTURE || type == ESPT_LIGHT || type == ESPT_FRAMEBUFFER_COLOR ||
           type == ESPT_FRAMEBUFFER_DEPTH || isTextureBoundShaderParameterType(type);
}

enum EBindingGroup { EBG_VALUE, EBG_RESOURCE, EBG_GLOBAL };

// Decides in which part of a pass's binding list a shader parameter goes. The global bit is tested
// first because such an entry is an id of another table and must not index parameters.
EBindingGroup bindingGroup(uint16_t entry, const SShaderParameterDef& shaderParameter,
                           const SShaderParameterDef* parameters, uint16_t parameterCount) {
    if (entry & kGlobalParameterBit) return EBG_GLOBAL;
    // An entry beyond the parameter list counts as a value; the test also keeps the access below
    // inside the array.
    if (entry >= parameterCount) return EBG_VALUE;
    const uint32_t type = parameters[entry].Type;
    if (isResourceType(type)) return EBG_RESOURCE;
    // A texture matrix joins the resources only when the shader parameter carries a SubID; with
    // 255, the mark for none, it is an ordinary value.
    if (type == ESPT_TEXTURE_MATRIX && shaderParameter.SubID != 255) return EBG_RESOURCE;
    return EBG_VALUE;
}

CGlobalMaterialParameterManager* globalsOf(IVideoDriver* driver) {
    return driver ? driver->getGlobalMaterialParameterManager() : nullptr;
}

// The layout of a renderer block: offsets of every array after the header.
struct SLayout {
    size_t techniques, parameters, values, keys, passes, bindings, maps, name, size;

    // Walks one running offset through the arrays in the order in which they lie in the block,
    // rounding up where an element type needs it. allocate reads the offsets back by name, so a
    // new array needs a step here and a pointer there.
    SLayout(uint8_t techniqueCount, uint32_t passCount, uint16_t parameterCount, uint32_t valueBlockSize,
            uint32_t mapEntryCount, size_t nameLength) {
        size_t at = sizeof(CMaterialRenderer);
        techniques = at = alignUp(at, alignof(STechnique));
        at += techniqueCount * sizeof(STechnique);
        parameters = at = alignUp(at, alignof(SShaderParameterDef));
        at += parameterCount * sizeof(SShaderParameterDef);
        values = at = alignUp(at, 16);
        at += valueBlockSize;
        keys = at = alignUp(at, alignof(uint32_t));
        at += techniqueCount * sizeof(uint32_t);
        passes = at = alignUp(at, alignof(SRenderPass));
        at += passCount * sizeof(SRenderPass);
        bindings = at = alignUp(at, alignof(uint32_t));
        at += size_t(mapEntryCount) * sizeof(uint32_t);
        // No rounding is needed here: bindings start aligned for uint32_t and fill whole uint32_t
        // elements, so the uint16_t maps that follow are aligned too. With 5 entries, bindings
        // take 20 bytes and maps 10.
        maps = at;
        at += size_t(mapEntryCount) * sizeof(uint16_t);
        name = at;
        size = at + nameLength + 1;
    }
};

} // namespace

// --- building ----------------------------------------------------------------------------------

RefPtr<CMaterialRenderer> CMaterialRenderer::allocate(IVideoDriver* driver, uint16_t id, const char* name,
                                                      const STechniqueDesc* techniques, uint8_t techniqueCount,
                                                      uint16_t parameterCount, const SShaderParameterDef* parameters,
                                                      uint32_t valueBlockSize, uint32_t mapEntryCount,
                                                      const uint16_t* mapEntries) {
    if (!name) name = "";
    // All checks come before the memory is taken and before any shader or global parameter is
    // grabbed, so a refused call has nothing to undo.
    if (techniqueCount > kMaxTechniqueCount || (techniqueCount && !techniques) || (parameterCount && !parameters)) {
        printLogf(ELL_ERROR, "laying out material renderer %s: bad technique or parameter list", name);
        return nullptr;
    }
    uint32_t passCount = 0;
    uint32_t shaderParameters = 0;
    for (uint8_t t = 0; t < techniqueCount; ++t) {
        const STechniqueDesc& technique = techniques[t];
        if (technique.PassCount && !technique.Passes) {
            printLogf(ELL_ERROR, "laying out material renderer %s: technique %u has no pass list", name, t);
            return nullptr;
        }
        passCount += technique.PassCount;
        for (uint8_t p = 0; p < technique.PassCount; ++p) shaderParameters += shaderParameterCount(technique.Passes[p].Shader);
    }
    // The map must have exactly one entry per shader parameter over all passes, since the copying
    // below cuts it up by the shaders' own counts and would otherwise read past its end.
    if (shaderParameters != mapEntryCount || (mapEntryCount && !mapEntries)) {
        printLogf(ELL_ERROR, "laying out material renderer %s: %u map entries for %u shader parameters", name,
                  mapEntryCount, shaderParameters);
        return nullptr;
    }
    for (uint16_t i = 0; i < parameterCount; ++i) {
        const SShaderParameterDef& def = parameters[i];
        // 64-bit arithmetic keeps size times count, and the sum with Index, from wrapping. 16
        // bytes at Index 16 just fit a block of 32; at Index 20 they would end at 36 and are
        // refused. Parameters without storage (0 bytes) may have any Index.
        const uint64_t bytes = uint64_t(getShaderParameterValueTypeSize(def.ValueType)) * def.ArraySize;
        if (bytes && (def.Index < 0 || uint64_t(def.Index) + bytes > valueBlockSize)) {
            printLogf(ELL_ERROR, "laying out material renderer %s: parameter %u lies outside the value block", name,
                      i);
            return nullptr;
        }
    }

    const size_t nameLength = std::strlen(name);
    const SLayout layout(techniqueCount, passCount, parameterCount, valueBlockSize, mapEntryCount, nameLength);
    auto* block = static_cast<uint8_t*>(MemAllocTagged(layout.size, kTag));
    if (!block) {
        printLogf(ELL_ERROR, "laying out material renderer %s: out of memory", name);
        return nullptr;
    }
    auto* r = new (block) CMaterialRenderer();
    r->Driver = driver;
    r->Id = id;
    r->ParameterCount = parameterCount;
    r->TechniqueCount = techniqueCount;
    r->ValueBlockSize = valueBlockSize;
    r->AllocationSize = layout.size;
    r->Techniques = techniqueCount ? reinterpret_cast<STechnique*>(block + layout.techniques) : nullptr;
    r->Parameters = parameterCount ? reinterpret_cast<SShaderParameterDef*>(block + layout.parameters) : nullptr;
    r->Values = block + layout.values;
    r->TechniqueKeys = techniqueCount ? reinterpret_cast<uint32_t*>(block + layout.keys) : nullptr;
    // One bit per technique: all keys start stale. The shift is done in 64 bits so that 32
    // techniques would give 0xFFFFFFFF instead of an undefined shift; 3 techniques give 7.
    r->StaleTechniqueKeys = techniqueCount ? uint32_t((uint64_t(1) << techniqueCount) - 1) : 0;
    r->Passes = passCount ? reinterpret_cast<SRenderPass*>(block + layout.passes) : nullptr;
    auto* bindings = reinterpret_cast<uint32_t*>(block + layout.bindings);
    auto* maps = reinterpret_cast<uint16_t*>(block + layout.maps);
    char* ownName = reinterpret_cast<char*>(block + layout.name);

    // Parameters first: binding lists are grouped by the parameters' types.
    for (uint16_t i = 0; i < parameterCount; ++i) new (&r->Parameters[i]) SShaderParameterDef(parameters[i]);
    // Slots of handle types are later loaded as pointers, so they must begin as zeros, not as
    // leftover memory.
    std::memset(r->Values, 0, valueBlockSize);

    CGlobalMaterialParameterManager* globals = globalsOf(driver);
    SRenderPass* pass = r->Passes;
    for (uint8_t t = 0; t < techniqueCount; ++t) {
        const STechniqueDesc& source = techniques[t];
        // All passes lie in one array, technique after technique, and each technique points at its
        // first. destroy relies on this when it walks the passes by one running index. A technique
        // without passes gets null.
        new (&r->Techniques[t]) STechnique{source.Name, source.PassCount, source.PassCount ? pass : nullptr};
        r->TechniqueKeys[t] = 0;
        for (uint8_t p = 0; p < source.PassCount; ++p, ++pass) {
            const SPassDesc& desc = source.Passes[p];
            new (pass) SRenderPass();
            pass->RenderState = desc.RenderState;
            pass->Shader = desc.Shader;
            if (!desc.Shader) continue;
            // The renderer holds its own count on the shader and gives it back in destroy, so the
            // caller may drop its own after the call.
            desc.Shader->grab();
            const uint16_t count = shaderParameterCount(desc.Shader);
            if (!count) continue;
            pass->MapEntryCount = count;
            pass->ParameterMap = maps;
            pass->BindingList = bindings;
            // The caller's entries are consumed in pass order, while maps and bindings move on by
            // the same count; the totals were checked against mapEntryCount above.
            std::memcpy(maps, mapEntries, count * sizeof(uint16_t));
            mapEntries += count;
            maps += count;
            bindings += count;
            // Counted once per entry, not once per parameter: a global used by three shader
            // parameters is grabbed three times here and dropped three times in destroy.
            for (uint16_t k = 0; k < count; ++k)
                if ((pass->ParameterMap[k] & kGlobalParameterBit) && globals)
                    globals->grabParameter(uint16_t(pass->ParameterMap[k] & ~kGlobalParameterBit));

            // One walk per group keeps each group in shader order.
            uint32_t* out = pass->BindingList;
            // The list is filled with values, then resources, then globals. An element holds the
            // map entry in the upper 16 bits and the shader parameter below, with 0x8000 set for
            // stage 1: entry 3 bound to parameter 2 of stage 1 becomes 0x00038002.
            for (int group = EBG_VALUE; group <= EBG_GLOBAL; ++group) {
                uint32_t* groupStart = out;
                uint16_t k = 0;
                for (uint32_t stage = 0; stage < 2; ++stage) {
                    const SShaderParameterDef* list = stageParameters(desc.Shader, stage);
                    const uint16_t n = stageParameterCount(desc.Shader, stage);
                    for (uint16_t i = 0; i < n; ++i, ++k) {
                        const uint16_t entry = pass->ParameterMap[k];
                        if (bindingGroup(entry, list[i], r->Parameters, parameterCount) != group) continue;
                        *out++ = uint32_t(entry) << 16 | uint32_t(i + (stage ? 0x8000u : 0u));
                    }
                }
                // Only two counts are stored; the globals are what remains of MapEntryCount. With
                // 7 entries, 4 values and 2 resources leave 1 global.
                if (group == EBG_VALUE) pass->ValueBindingCount = uint16_t(out - groupStart);
                if (group == EBG_RESOURCE) pass->ResourceBindingCount = uint16_t(out - groupStart);
            }
        }
    }

    std::memcpy(ownName, name, nameLength + 1);
    r->Name = ownName;
    return RefPtr<CMaterialRenderer>(r);
}

// --- release -----------------------------------------------------------------------------------

bool CMaterialRenderer::drop() const {
    // fetch_sub returns the count before the subtraction, so 1 means that this call gave up the
    // last use.
    if (UseCount.fetch_sub(1) != 1) return false;
    const_cast<CMaterialRenderer*>(this)->destroy();
    return true;
}

// Order matters: values are released while the parameter definitions still describe them, and the
// passes are counted while the techniques still exist. Since everything lies in one block, the
// members need destructor calls by hand and then a single MemFree.
void CMaterialRenderer::destroy() {
    for (uint16_t i = 0; i < ParameterCount; ++i) releaseParameterValues(i);
    CGlobalMaterialParameterManager* globals = globalsOf(Driver);
    const uint32_t passCount = getTotalPassCount();
    for (uint32_t p = 0; p < passCount; ++p) {
        SRenderPass& pass = Passes[p];
        if (globals)
            for (uint16_t k = 0; k < pass.MapEntryCount; ++k)
                if (pass.ParameterMap[k] & kGlobalParameterBit)
                    globals->dropParameter(uint16_t(pass.ParameterMap[k] & ~kGlobalParameterBit));
        if (pass.Shader) pass.Shader->drop();
        pass.~SRenderPass();
    }
    for (uint8_t t = 0; t < TechniqueCount; ++t) Techniques[t].~STechnique();
    for (uint16_t i = 0; i < ParameterCount; ++i) Parameters[i].~SShaderParameterDef();
    this->~CMaterialRenderer();
    MemFree(this);
}

void CMaterialRenderer::releaseParameterValues(uint16_t parameter) {
    valueblock::releaseParameterValues(Values, Parameters[parameter]);
}

// --- shape -------------------------------------------------------------------------------------

uint32_t CMaterialRenderer::getTotalPassCount() const {
    if (!TechniqueCount) return 0;
    const STechnique& last = Techniques[TechniqueCount - 1];
    uint32_t before = 0;
    for (uint8_t t = 0; t + 1 < TechniqueCount; ++t) before += Techniques[t].PassCount;
    return before + last.PassCount;
}

// --- lookups -----------------------------------------------------------------------------------

uint8_t CMaterialRenderer::getTechniqueID(const char* name) const {
    // Techniques are compared by shared-string handle, not by text. An empty handle is answered
    // before the loop, so it cannot match an unnamed technique; 255 means not found.
    const SSharedString handle(name, false);
    if (!handle) return 255;
    for (uint8_t t = 0; t < TechniqueCount; ++t)
        if (Techniques[t].Name == handle) return t;
    return 255;
}

// first lets a caller go on after an earlier hit by passing that id plus one. The loop index is 32
// bits wide, so it cannot wrap at 0xFFFF, the value that means not found.
uint16_t CMaterialRenderer::getParameterID(const char* name, uint16_t first) const {
    const SSharedString handle(name, false);
    if (!handle) return 0xFFFF;
    for (uint32_t i = first; i < ParameterCount; ++i)
        if (Parameters[i].Name == handle) return uint16_t(i);
    return 0xFFFF;
}

uint16_t CMaterialRenderer::getParameterIDByType(uint16_t type, uint16_t first, bool alike) const {
    for (uint32_t i = first; i < ParameterCount; ++i)
        if (shaderParameterTypesMatch(type, Parameters[i].Type, alike)) return uint16_t(i);
    return 0xFFFF;
}

// Resolves a map entry to its definition, in this renderer's list or, with the global bit set, in
// the driver's. Null stands for an entry without a parameter, so callers must test the result.
const SShaderParameterDef* CMaterialRenderer::getMapDescriptor(uint16_t entry) const {
    if (!(entry & kGlobalParameterBit)) return entry < ParameterCount ? &Parameters[entry] : nullptr;
    CGlobalMaterialParameterManager* globals = globalsOf(Driver);
    if (!globals) return nullptr;
    // The empty descriptor (no name) stands for an id without a parameter.
    const SShaderParameterDef& def = globals->getParameterDef(uint16_t(entry & ~kGlobalParameterBit));
    return def.Name ? &def : nullptr;
}

// Searches the stages from firstStage up to but not including endStage and returns the map entry,
// which may carry the global bit. The map runs through stage 0 first, so the entries of skipped
// stages are passed over: with 4 parameters in stage 0, a search of stage 1 begins at entry 4.
uint16_t CMaterialRenderer::getPassParameterByType(uint8_t technique, uint8_t pass, uint32_t firstStage,
                                                   uint32_t endStage, uint16_t type, bool alike) const {
    const SRenderPass* p = getPass(technique, pass);
    if (!p || !p->Shader || endStage > 2 || firstStage >= endStage) return 0xFFFF;
    uint32_t k = 0;
    for (uint32_t stage = 0; stage < firstStage; ++stage) k += stageParameterCount(p->Shader, stage);
    for (uint32_t stage = firstStage; stage < endStage; ++stage) {
        const uint16_t n = stageParameterCount(p->Shader, stage);
        for (uint16_t i = 0; i < n; ++i, ++k) {
            const SShaderParameterDef* def = getMapDescriptor(p->ParameterMap[k]);
            if (def && shaderParameterTypesMatch(type, def->Type, alike)) return p->ParameterMap[k];
        }
    }
    return 0xFFFF;
}

// Counts different lights, not entries: several quantities of one light can share its parameter,
// so an entry seen earlier in the map is skipped. If 2 and 5 are light parameters, the entries 2,
// 5, 2 count as 2.
uint32_t CMaterialRenderer::getPassLightCount(uint8_t technique, uint8_t pass) const {
    const SRenderPass* p = getPass(technique, pass);
    if (!p) return 0;
    uint32_t count = 0;
    for (uint16_t k = 0; k < p->MapEntryCount; ++k) {
        const uint16_t entry = p->ParameterMap[k];
        if (entry >= ParameterCount || Parameters[entry].Type != ESPT_LIGHT) continue;
        bool seen = false;
        for (uint16_t j = 0; j < k && !seen; ++j) seen = p->ParameterMap[j] == entry;
        if (!seen) ++count;
    }
    return count;
}

// --- render states and keys --------------------------------------------------------------------

bool CMaterialRenderer::setPassRenderState(uint8_t technique, uint8_t pass, const SRenderState& state) {
    SRenderPass* p = getPass(technique, pass);
    if (!p) return false;
    // Setting an equal state changes nothing and marks nothing, yet counts as success. The state
    // hash is taken from pass 0, so only a change there sets the technique's stale bit.
    if (p->RenderState == state) return true;
    p->RenderState = state;
    p->StateChanged = 1;
    p->KeyChanged = 1;
    if (pass == 0) StaleTechniqueKeys |= 1u << technique;
    return true;
}

// Hashes the bytes of the first pass's render state into the low 16 bits of the key and keeps the
// upper half. Each step multiplies by 13, adds a byte and keeps 16 bits: bytes 1 and 2 give 1,
// then 15.
bool CMaterialRenderer::updateTechniqueStateHash(uint8_t technique) {
    SRenderPass* first = getPass(technique, 0);
    if (!first) return false;
    uint8_t bytes[sizeof(SRenderState)];
    std::memcpy(bytes, &first->RenderState, sizeof bytes);
    uint16_t h = 0;
    for (uint8_t b : bytes) h = uint16_t(h * 13u + b);
    TechniqueKeys[technique] = (TechniqueKeys[technique] & 0xFFFF0000u) | h;
    first->KeyChanged = 0;
    StaleTechniqueKeys &= ~(1u << technique);
    ++KeyGeneration;
    return true;
}

void CMaterialRenderer::setTechniqueKey(uint8_t technique, uint32_t key) {
    if (technique >= TechniqueCount) return;
    TechniqueKeys[technique] = key;
    ++KeyGeneration;
}

// --- default values ----------------------------------------------------------------------------

uint8_t* CMaterialRenderer::elementAddress(uint16_t parameter, uint16_t element) const {
    // Checks nothing: callers pass a parameter and element that checkElement accepted or that a
    // loop keeps in range. With Index 16 and 16-byte elements, element 2 lies at 48.
    const SShaderParameterDef& def = Parameters[parameter];
    return Values + def.Index + size_t(element) * getShaderParameterValueTypeSize(def.ValueType);
}

// The gate in front of elementAddress: null for an id or element out of range and for value types
// without storage.
const SShaderParameterDef* CMaterialRenderer::checkElement(uint16_t parameter, uint16_t element) const {
    if (parameter >= ParameterCount) return nullptr;
    const SShaderParameterDef& def = Parameters[parameter];
    return element < def.ArraySize && getShaderParameterValueTypeSize(def.ValueType) ? &def : nullptr;
}

bool CMaterialRenderer::storeMatrix(uint8_t* slot, const matrix4& matrix) {
    return valueblock::storeMatrix(slot, matrix);
}

void CMaterialRenderer::storeTexture(uint8_t* slot, ITexture* texture) {
    valueblock::storeTexture(slot, texture);
}

void CMaterialRenderer::storeLight(uint8_t* slot, CLight* light) {
    valueblock::storeLight(slot, light);
}

bool CMaterialRenderer::setParameterMatrix(uint16_t parameter, uint16_t element, const matrix4& matrix) {
    const SShaderParameterDef* def = checkElement(parameter, element);
    if (!def || def->ValueType != ESPVT_FLOAT4X4) return false;
    return storeMatrix(elementAddress(parameter, element), matrix);
}

bool CMaterialRenderer::setParameterTexture(uint16_t parameter, uint16_t element, ITexture* texture) {
    const SShaderParameterDef* def = checkElement(parameter, element);
    if (!def || !isSamplerValueType(def->ValueType)) return false;
    // A null texture skips the type test and is handed on as it is; a given one must suit the
    // sampler's value type.
    if (texture && !doesTextureFitValueType(texture->getType(), def->ValueType)) return false;
    storeTexture(elementAddress(parameter, element), texture);
    return true;
}

bool CMaterialRenderer::setParameterLight(uint16_t parameter, uint16_t element, CLight* light) {
    const SShaderParameterDef* def = checkElement(parameter, element);
    if (!def || def->ValueType != ESPVT_LIGHT) return false;
    storeLight(elementAddress(parameter, element), light);
    return true;
}

bool CMaterialRenderer::setParameterCvtColor(uint16_t parameter, uint16_t element, const uint8_t rgba[4]) {
    const SShaderParameterDef* def = checkElement(parameter, element);
    if (!def || !rgba) return false;
    const uint32_t valueType = def->ValueType;
    if (valueType != ESPVT_FLOAT4 && valueType != ESPVT_COLOR && valueType != ESPVT_COLORF) return false;
    const color packed(rgba[0], rgba[1], rgba[2], rgba[3]);
    return convertShaderParameterValue(valueType, elementAddress(parameter, element), ESPVT_COLOR, &packed);
}

// The rules of strides, conversions and handle sources are valueblock::writeArray's.
bool CMaterialRenderer::setParameterArray(uint16_t parameter, uint8_t sourceValueType, const void* data,
                                          uint32_t stride) {
    const SShaderParameterDef* def = getParameter(parameter);
    if (!def || !valueblock::acceptsArraySource(*def, sourceValueType, data)) return false;
    return valueblock::writeArray(Values, *def, sourceValueType, data, stride);
}

void CMaterialRenderer::resetParameterDefaults() {
    static const colorf kWhite(1, 1, 1, 1);
    static const uint32_t kWhiteColor = 0xFFFFFFFFu;
    for (uint16_t i = 0; i < ParameterCount; ++i) {
        const SShaderParameterDef& def = Parameters[i];
        const size_t size = getShaderParameterValueTypeSize(def.ValueType);
        // Handle types go through releaseParameterValues instead of being overwritten, as their
        // slots hold pointers. White is the default for colours and four-component floats, 2x2 and
        // 3x3 matrices keep their values, and the other types with storage become zero.
        switch (def.ValueType) {
        case ESPVT_FLOAT2X2:
        case ESPVT_FLOAT3X3: break;
        case ESPVT_FLOAT4:
        case ESPVT_COLORF:
            for (uint16_t e = 0; e < def.ArraySize; ++e) std::memcpy(elementAddress(i, e), &kWhite, size);
            break;
        case ESPVT_COLOR:
            for (uint16_t e = 0; e < def.ArraySize; ++e) std::memcpy(elementAddress(i, e), &kWhiteColor, size);
            break;
        case ESPVT_FLOAT4X4:
        case ESPVT_LIGHT: releaseParameterValues(i); break;
        default:
            if (isSamplerValueType(def.ValueType))
                releaseParameterValues(i);
            else if (size)
                std::memset(elementAddress(i, 0), 0, size * def.ArraySize);
            break;
        }
    }
}

bool CMaterialRenderer::getParameterMatrix(uint16_t parameter, uint16_t element, matrix4& out) const {
    const SShaderParameterDef* def = checkElement(parameter, element);
    if (!def || def->ValueType != ESPVT_FLOAT4X4) return false;
    out = valueblock::matrixAt(elementAddress(parameter, element));
    return true;
}

const matrix4* CMaterialRenderer::getParameterMatrixHandle(uint16_t parameter, uint16_t element) const {
    const SShaderParameterDef* def = checkElement(parameter, element);
    if (!def || def->ValueType != ESPVT_FLOAT4X4) return nullptr;
    return loadHandle<matrix4>(elementAddress(parameter, element));
}

ITexture* CMaterialRenderer::getParameterTexture(uint16_t parameter, uint16_t element) const {
    const SShaderParameterDef* def = checkElement(parameter, element);
    if (!def || !isSamplerValueType(def->ValueType)) return nullptr;
    return loadHandle<ITexture>(elementAddress(parameter, element));
}

CLight* CMaterialRenderer::getParameterLight(uint16_t parameter, uint16_t element) const {
    const SShaderParameterDef* def = checkElement(parameter, element);
    if (!def || def->ValueType != ESPVT_LIGHT) return nullptr;
    return loadHandle<CLight>(elementAddress(parameter, element));
}

bool CMaterialRenderer::getParameterValue(uint16_t parameter, uint16_t element, uint8_t valueType, void* out) const {
    const SShaderParameterDef* def = checkElement(parameter, element);
    // Handle types are refused because their bytes are a pointer, not a value; getParameterMatrix,
    // getParameterTexture and getParameterLight serve them. The type must match exactly, as
    // nothing is converted and out receives the full size of valueType.
    if (!def || !out || def->ValueType != valueType || valueType == ESPVT_FLOAT4X4 || valueType == ESPVT_LIGHT ||
        isSamplerValueType(valueType))
        return false;
    std::memcpy(out, elementAddress(parameter, element), getShaderParameterValueTypeSize(valueType));
    return true;
}

// --- attributes --------------------------------------------------------------------------------

void CMaterialRenderer::serializeAttributes(CAttributes* attributes, const uint32_t* options) const {
    if (!attributes) return;
    attributes->addString("Name", Name);

    attributes->beginGroup("Parameter Defaults");
    valueblock::serializeParameterValues(attributes, Parameters, ParameterCount, Values);
    attributes->endGroup();

    attributes->beginGroup("Techniques");
    for (uint8_t t = 0; t < TechniqueCount; ++t) {
        const STechnique& technique = Techniques[t];
        attributes->beginGroup(technique.Name ? technique.Name.c_str() : "");
        for (uint8_t p = 0; p < technique.PassCount; ++p) {
            char name[16];
            std::snprintf(name, sizeof name, "Pass %u", unsigned(p));
            attributes->beginGroup(name);
            const SRenderPass& pass = technique.Passes[p];
            serializeRenderPassAttributes(pass.RenderState, attributes, options, pass.Shader, writeShaderAttributes);
            attributes->endGroup();
        }
        attributes->endGroup();
    }
    attributes->endGroup();
}

} // namespace quarra
