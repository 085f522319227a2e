#pragma once
// STAND-IN: the material renderer registry as far as the video driver uses it: registration,
// purge of renderers nobody uses, instance caches and the built-in renderer numbers. Built-in
// renderers load from the default effects file, which this stand-in does not read, so it
// makes no built-in material. The materials subsystem's registry replaces this file and its
// source.
#include "quarra/core/IRefCounted.h"

#include "kzf/thread/SpinLock.h"

#include <cstdint>
#include <vector>

namespace quarra {

class CMaterial;
class CMaterialRenderer;
class IVideoDriver;

class CMaterialRendererManager {
public:
    explicit CMaterialRendererManager(IVideoDriver* driver);
    // Releases every renderer.
    virtual ~CMaterialRendererManager();
    CMaterialRendererManager(const CMaterialRendererManager&) = delete;
    CMaterialRendererManager& operator=(const CMaterialRendererManager&) = delete;

    // Registers a renderer; returns its id (0xFFFF for null).
    uint16_t addRenderer(CMaterialRenderer* renderer);
    CMaterialRenderer* getRenderer(uint16_t id) const;
    uint32_t getRendererCount() const;

    // The id of built-in renderer `number` (0 to 17), 0xFFFF while it is not loaded.
    virtual uint16_t getBuiltInMaterialRendererID(uint32_t number, uint32_t options);
    // An instance of a built-in renderer; null while it is not loaded.
    virtual RefPtr<CMaterial> createBuiltInMaterial(uint32_t number, uint32_t options);
    // Removes the renderers that only the registry holds; returns how many went.
    uint32_t purge(uint32_t mode);
    // Drops the cached material instances of every renderer.
    void releaseInstanceCaches() {}

    // The 18 built-in renderer names by number, then null.
    static const char* const* getBuiltInMaterialRendererNames();

    IVideoDriver* getDriver() const { return Driver; }

private:
    IVideoDriver* Driver;
    mutable kzf::SpinLock Lock;
    std::vector<RefPtr<CMaterialRenderer>> Renderers;
};

} // namespace quarra
