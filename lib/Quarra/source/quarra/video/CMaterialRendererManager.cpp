// STAND-IN for the material renderer registry: see the header.
#include "quarra/video/CMaterialRendererManager.h"

#include "quarra/video/CMaterial.h"

namespace quarra {

CMaterialRendererManager::CMaterialRendererManager(IVideoDriver* driver) : Driver(driver) {}

CMaterialRendererManager::~CMaterialRendererManager() = default;

uint16_t CMaterialRendererManager::addRenderer(CMaterialRenderer* renderer) {
    if (!renderer) return 0xFFFF;
    kzf::SpinLockGuard guard(Lock);
    for (size_t i = 0; i < Renderers.size(); ++i)
        if (!Renderers[i]) {
            Renderers[i] = renderer;
            return uint16_t(i);
        }
    if (Renderers.size() >= 0xFFFF) return 0xFFFF;
    Renderers.emplace_back(renderer);
    return uint16_t(Renderers.size() - 1);
}

CMaterialRenderer* CMaterialRendererManager::getRenderer(uint16_t id) const {
    kzf::SpinLockGuard guard(Lock);
    return id < Renderers.size() ? Renderers[id].get() : nullptr;
}

uint32_t CMaterialRendererManager::getRendererCount() const {
    kzf::SpinLockGuard guard(Lock);
    uint32_t count = 0;
    for (const auto& r : Renderers) count += r ? 1 : 0;
    return count;
}

uint16_t CMaterialRendererManager::getBuiltInMaterialRendererID(uint32_t, uint32_t) {
    return 0xFFFF;
}

RefPtr<CMaterial> CMaterialRendererManager::createBuiltInMaterial(uint32_t, uint32_t) {
    return nullptr;
}

uint32_t CMaterialRendererManager::purge(uint32_t) {
    std::vector<RefPtr<CMaterialRenderer>> gone;
    {
        kzf::SpinLockGuard guard(Lock);
        for (auto& r : Renderers)
            if (r && r->getReferenceCount() == 1) gone.push_back(std::move(r));
        while (!Renderers.empty() && !Renderers.back()) Renderers.pop_back();
    }
    return uint32_t(gone.size());
}

const char* const* CMaterialRendererManager::getBuiltInMaterialRendererNames() {
    static const char* const names[] = {"Unlit Non Textured",
                                        "Unlit Non Textured Blend",
                                        "Unlit Non Textured Blend Material Color",
                                        "Unlit Non Textured No Depth",
                                        "Unlit Non Textured Blend No Depth",
                                        "",
                                        "Unlit Textured",
                                        "Unlit Textured Blend",
                                        "Unlit Textured Blend No Depth",
                                        "Unlit Textured Additive Blend No Depth No Culling",
                                        "Unlit Textured Blend Texture Alpha No Culling",
                                        "Unlit Textured Blend Texture Alpha No Culling No Depth",
                                        "Unlit Textured No Depth",
                                        "Unlit Cube Map No Depth",
                                        "Unlit Textured Blend Color Filter",
                                        "Unlit Multi Textured Blend",
                                        "Unlit Two Texture Lerp No Matrices",
                                        "Force Commit Texture",
                                        nullptr};
    return names;
}

} // namespace quarra
