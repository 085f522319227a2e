#pragma once
// STAND-IN: the global shader parameter registry as far as the video driver uses it: names and
// 16-bit ids, use counts with purge, values of the plain types, lights and textures. The
// materials subsystem's manager (one value block, matrix handles, the converting setters)
// replaces this file and its source.
#include "quarra/core/IRefCounted.h"
#include "quarra/video/SShaderParameterDef.h"

#include "kzf/thread/SpinLock.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace quarra {

class CLight;
class ITexture;
class IVideoDriver;

class CGlobalMaterialParameterManager {
public:
    explicit CGlobalMaterialParameterManager(IVideoDriver* driver);
    ~CGlobalMaterialParameterManager();
    CGlobalMaterialParameterManager(const CGlobalMaterialParameterManager&) = delete;
    CGlobalMaterialParameterManager& operator=(const CGlobalMaterialParameterManager&) = delete;

    // Registers a parameter with one use and zeroed values; the lowest free id is taken. A
    // taken name logs "Global parameter exists already" and gives the existing id; a missing
    // name, type, value type or array size logs and gives 0xFFFF.
    uint16_t addParameter(const char* name, uint16_t type, uint8_t valueType, uint16_t arraySize, uint8_t subId);
    // 0xFFFF when absent.
    uint16_t getParameterID(const char* name) const;
    // The empty descriptor for ids without a parameter.
    const SShaderParameterDef& getParameterDef(uint16_t id) const;
    uint32_t getParameterCount() const;

    void grab(uint16_t id);
    void drop(uint16_t id);
    // The names material renderers use for one use of a parameter.
    void grabParameter(uint16_t id) { grab(id); }
    void dropParameter(uint16_t id) { drop(id); }
    // 0 for ids without a parameter.
    uint32_t getUseCount(uint16_t id) const;
    // Removes the parameters that nobody uses; returns how many went.
    uint32_t purge();

    // Setters store a value when the parameter has exactly that value type and the element
    // exists; they change nothing and return false otherwise. Samplers take ITexture* const*
    // values and lights CLight* const* values.
    bool setParameterValue(uint16_t id, uint16_t element, uint8_t valueType, const void* value);
    // Copies a plain value (not a sampler or light) out; false as for the setters.
    bool getParameterValue(uint16_t id, uint16_t element, uint8_t valueType, void* out) const;
    bool setParameterLight(uint16_t id, uint16_t element, CLight* light);
    CLight* getParameterLight(uint16_t id, uint16_t element) const;
    // A texture fits the sampler type of its kind; null fits every sampler type.
    bool setParameterTexture(uint16_t id, uint16_t element, ITexture* texture);
    // True for a sampler parameter with the element in range; out gets the stored texture.
    bool getParameterTexture(uint16_t id, uint16_t element, RefPtr<ITexture>& out) const;

    // Releases the textures and lights a parameter (or every parameter) holds.
    void clearValues(uint16_t id);
    void clearAllValues();

    IVideoDriver* getDriver() const { return Driver; }

private:
    struct Entry {
        bool used = false;
        SShaderParameterDef def;
        uint32_t useCount = 0;
        std::vector<uint8_t> bytes;
        std::vector<RefPtr<ITexture>> textures;
        std::vector<RefPtr<CLight>> lights;
    };
    Entry* find(uint16_t id);
    const Entry* find(uint16_t id) const;

    IVideoDriver* Driver;
    mutable kzf::SpinLock Lock;
    std::map<std::string, uint16_t> Names;
    std::vector<Entry> Entries;
};

} // namespace quarra
