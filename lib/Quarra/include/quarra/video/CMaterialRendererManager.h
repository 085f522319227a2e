#pragma once
// STAND-IN: the material renderer registry as far as the video driver uses it: registration,
// purge of renderers nobody uses, instance caches and the built-in renderer numbers. Built-in
// renderers load from the default effects file, which this stand-in does not read; it makes
// the three that the 2D helper draws with (4, 8 and 11) in code, one technique of one pass
// without a shader each, and no others. The materials subsystem's registry replaces this file
// and its source.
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
    // Releases every renderer; renderers that live on through their materials forget the
    // driver.
    virtual ~CMaterialRendererManager();
    CMaterialRendererManager(const CMaterialRendererManager&) = delete;
    CMaterialRendererManager& operator=(const CMaterialRendererManager&) = delete;

    // Registers a renderer (which takes the manager's driver when it has none); returns its id
    // (0xFFFF for null).
    uint16_t addRenderer(CMaterialRenderer* renderer);
    CMaterialRenderer* getRenderer(uint16_t id) const;
    uint32_t getRendererCount() const;

    // The id of built-in renderer `number` (0 to 17), made on first use; 0xFFFF for those that
    // cannot be made.
    virtual uint16_t getBuiltInMaterialRendererID(uint32_t number, uint32_t options);
    // A new instance of a built-in renderer; null for those that cannot be made.
    virtual RefPtr<CMaterial> createBuiltInMaterial(uint32_t number, uint32_t options);
    // Removes the renderers that only the registry holds; returns how many went.
    uint32_t purge(uint32_t mode);
    // Drops the cached material instances of every renderer.
    void releaseInstanceCaches() {}

    // A new instance of a registered renderer. Instances are not shared: `shared` is ignored.
    RefPtr<CMaterial> createMaterialInstance(uint16_t rendererId, bool shared);

    // The 18 built-in renderer names by number, then null.
    static const char* const* getBuiltInMaterialRendererNames();
    static constexpr uint32_t kBuiltInCount = 18;

    IVideoDriver* getDriver() const { return Driver; }

private:
    IVideoDriver* Driver;
    mutable kzf::SpinLock Lock;
    std::vector<RefPtr<CMaterialRenderer>> Renderers;
    uint16_t BuiltInIds[kBuiltInCount];
};

} // namespace quarra
