// STAND-IN for the global parameter registry: see the header.
#include "quarra/video/CGlobalMaterialParameterManager.h"

#include "quarra/core/Log.h"
#include "quarra/video/CLight.h"
#include "quarra/video/ITexture.h"

#include <cstring>

namespace quarra {

namespace {

bool isSampler(uint32_t valueType) {
    return valueType >= ESPVT_SAMPLER1D && valueType <= ESPVT_SAMPLERRECT;
}

const SShaderParameterDef& emptyDef() {
    static const SShaderParameterDef def;
    return def;
}

} // namespace

CGlobalMaterialParameterManager::CGlobalMaterialParameterManager(IVideoDriver* driver) : Driver(driver) {}

CGlobalMaterialParameterManager::~CGlobalMaterialParameterManager() = default;

CGlobalMaterialParameterManager::Entry* CGlobalMaterialParameterManager::find(uint16_t id) {
    return id < Entries.size() && Entries[id].used ? &Entries[id] : nullptr;
}

const CGlobalMaterialParameterManager::Entry* CGlobalMaterialParameterManager::find(uint16_t id) const {
    return id < Entries.size() && Entries[id].used ? &Entries[id] : nullptr;
}

uint16_t CGlobalMaterialParameterManager::addParameter(const char* name, uint16_t type, uint8_t valueType,
                                                       uint16_t arraySize, uint8_t subId) {
    if (!name || !*name) {
        printLogWithHint("addParameter", "invalid parameter name", ELL_ERROR);
        return 0xFFFF;
    }
    kzf::SpinLockGuard guard(Lock);
    auto it = Names.find(name);
    if (it != Names.end()) {
        printLogWithHint("Global parameter exists already", name, ELL_WARNING);
        return it->second;
    }
    if (type == ESPT_UNKNOWN) {
        printLogWithHint(name, "unknown parameter type", ELL_ERROR);
        return 0xFFFF;
    }
    if (valueType >= ESPVT_COUNT) {
        printLogWithHint(name, "unknown parameter value type", ELL_ERROR);
        return 0xFFFF;
    }
    if (arraySize == 0) {
        printLogWithHint(name, "null array size", ELL_ERROR);
        return 0xFFFF;
    }
    uint16_t id = 0;
    while (id < Entries.size() && Entries[id].used) ++id;
    if (id == 0xFFFF) return 0xFFFF;
    if (id == Entries.size()) Entries.emplace_back();
    Entry& e = Entries[id];
    e.used = true;
    e.def.Name = SSharedString(name);
    e.def.Type = type;
    e.def.ValueType = valueType;
    e.def.SubID = subId;
    e.def.ArraySize = arraySize;
    e.def.Index = 0;
    e.useCount = 1;
    if (isSampler(valueType))
        e.textures.assign(arraySize, nullptr);
    else if (valueType == ESPVT_LIGHT)
        e.lights.assign(arraySize, nullptr);
    else
        e.bytes.assign(size_t(arraySize) * (valueType == ESPVT_FLOAT4X4 ? 64 : getShaderParameterValueTypeSize(valueType)), 0);
    Names.emplace(name, id);
    return id;
}

uint16_t CGlobalMaterialParameterManager::getParameterID(const char* name) const {
    if (!name) return 0xFFFF;
    kzf::SpinLockGuard guard(Lock);
    auto it = Names.find(name);
    return it == Names.end() ? 0xFFFF : it->second;
}

const SShaderParameterDef& CGlobalMaterialParameterManager::getParameterDef(uint16_t id) const {
    const Entry* e = find(id);
    return e ? e->def : emptyDef();
}

uint32_t CGlobalMaterialParameterManager::getParameterCount() const {
    kzf::SpinLockGuard guard(Lock);
    return uint32_t(Names.size());
}

void CGlobalMaterialParameterManager::grab(uint16_t id) {
    kzf::SpinLockGuard guard(Lock);
    if (Entry* e = find(id)) ++e->useCount;
}

void CGlobalMaterialParameterManager::drop(uint16_t id) {
    kzf::SpinLockGuard guard(Lock);
    Entry* e = find(id);
    if (e && e->useCount) --e->useCount;
}

uint32_t CGlobalMaterialParameterManager::getUseCount(uint16_t id) const {
    const Entry* e = find(id);
    return e ? e->useCount : 0;
}

uint32_t CGlobalMaterialParameterManager::purge() {
    std::vector<Entry> gone;
    {
        kzf::SpinLockGuard guard(Lock);
        for (uint16_t id = 0; id < Entries.size(); ++id) {
            Entry& e = Entries[id];
            if (!e.used || e.useCount != 0) continue;
            for (auto it = Names.begin(); it != Names.end(); ++it)
                if (it->second == id) {
                    Names.erase(it);
                    break;
                }
            gone.push_back(std::move(e));
            e = Entry();
        }
        while (!Entries.empty() && !Entries.back().used) Entries.pop_back();
    }
    // The values (textures, lights) are released outside the lock.
    return uint32_t(gone.size());
}

bool CGlobalMaterialParameterManager::setParameterValue(uint16_t id, uint16_t element, uint8_t valueType,
                                                        const void* value) {
    Entry* e = find(id);
    if (!e || !value || e->def.ValueType != valueType || element >= e->def.ArraySize) return false;
    if (isSampler(valueType)) return setParameterTexture(id, element, *static_cast<ITexture* const*>(value));
    if (valueType == ESPVT_LIGHT) return setParameterLight(id, element, *static_cast<CLight* const*>(value));
    const size_t size = e->bytes.size() / e->def.ArraySize;
    std::memcpy(e->bytes.data() + size * element, value, size);
    return true;
}

bool CGlobalMaterialParameterManager::getParameterValue(uint16_t id, uint16_t element, uint8_t valueType,
                                                        void* out) const {
    const Entry* e = find(id);
    if (!e || !out || e->def.ValueType != valueType || element >= e->def.ArraySize || e->bytes.empty()) return false;
    const size_t size = e->bytes.size() / e->def.ArraySize;
    std::memcpy(out, e->bytes.data() + size * element, size);
    return true;
}

bool CGlobalMaterialParameterManager::setParameterLight(uint16_t id, uint16_t element, CLight* light) {
    Entry* e = find(id);
    if (!e || e->def.ValueType != ESPVT_LIGHT || element >= e->def.ArraySize) return false;
    e->lights[element] = light;
    return true;
}

CLight* CGlobalMaterialParameterManager::getParameterLight(uint16_t id, uint16_t element) const {
    const Entry* e = find(id);
    if (!e || e->def.ValueType != ESPVT_LIGHT || element >= e->def.ArraySize) return nullptr;
    return e->lights[element].get();
}

bool CGlobalMaterialParameterManager::setParameterTexture(uint16_t id, uint16_t element, ITexture* texture) {
    Entry* e = find(id);
    if (!e || !isSampler(e->def.ValueType) || element >= e->def.ArraySize) return false;
    if (texture && ESPVT_SAMPLER1D + (texture->getType() & 7) != e->def.ValueType) return false;
    e->textures[element] = texture;
    return true;
}

bool CGlobalMaterialParameterManager::getParameterTexture(uint16_t id, uint16_t element,
                                                          RefPtr<ITexture>& out) const {
    const Entry* e = find(id);
    if (!e || !isSampler(e->def.ValueType) || element >= e->def.ArraySize) return false;
    out = e->textures[element];
    return true;
}

void CGlobalMaterialParameterManager::clearValues(uint16_t id) {
    Entry* e = find(id);
    if (!e) return;
    for (auto& t : e->textures) t = nullptr;
    for (auto& l : e->lights) l = nullptr;
}

void CGlobalMaterialParameterManager::clearAllValues() {
    for (uint16_t id = 0; id < Entries.size(); ++id) clearValues(id);
}

} // namespace quarra
