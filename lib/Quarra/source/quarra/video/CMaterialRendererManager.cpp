// STAND-IN for the material renderer registry: see the header.
#include "quarra/video/CMaterialRendererManager.h"

#include "quarra/video/CMaterial.h"
#include "quarra/video/ITexture.h"

#include <algorithm>

namespace quarra {

namespace {

// The built-in renderers made in code: the 2D helper's flat, textured and alpha-textured ones,
// one technique of one shaderless pass each.
RefPtr<CMaterialRenderer> makeBuiltInRenderer(IVideoDriver* driver, uint32_t number) {
    const bool textured = number == 8 || number == 11;
    if (number != 4 && !textured) return nullptr;
    const SShaderParameterDef texture("texture", ESPT_TEXTURE, ESPVT_SAMPLER2D, 1, 0, 255);
    const CMaterialRenderer::SPassDesc pass;
    CMaterialRenderer::STechniqueDesc technique;
    technique.Name = SSharedString("default");
    technique.PassCount = 1;
    technique.Passes = &pass;
    return CMaterialRenderer::allocate(driver, 0xFFFF, CMaterialRendererManager::getBuiltInMaterialRendererNames()[number],
                                      &technique, 1, textured ? 1 : 0, &texture,
                                      textured ? uint32_t(sizeof(ITexture*)) : 0, 0, nullptr);
}

} // namespace

CMaterialRendererManager::CMaterialRendererManager(IVideoDriver* driver) : Driver(driver) {
    std::fill(std::begin(BuiltInIds), std::end(BuiltInIds), uint16_t(0xFFFF));
}

CMaterialRendererManager::~CMaterialRendererManager() {
    for (auto& r : Renderers)
        if (r) r->setDriver(nullptr);
}

uint16_t CMaterialRendererManager::addRenderer(CMaterialRenderer* renderer) {
    if (!renderer) return 0xFFFF;
    kzf::SpinLockGuard guard(Lock);
    if (!renderer->getDriver()) renderer->setDriver(Driver);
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

uint16_t CMaterialRendererManager::getBuiltInMaterialRendererID(uint32_t number, uint32_t) {
    if (number >= kBuiltInCount) return 0xFFFF;
    {
        kzf::SpinLockGuard guard(Lock);
        const uint16_t id = BuiltInIds[number];
        if (id != 0xFFFF && id < Renderers.size() && Renderers[id]) return id;
    }
    RefPtr<CMaterialRenderer> renderer = makeBuiltInRenderer(Driver, number);
    if (!renderer) return 0xFFFF;
    const uint16_t id = addRenderer(renderer.get());
    kzf::SpinLockGuard guard(Lock);
    BuiltInIds[number] = id;
    return id;
}

RefPtr<CMaterial> CMaterialRendererManager::createBuiltInMaterial(uint32_t number, uint32_t options) {
    return createMaterialInstance(getBuiltInMaterialRendererID(number, options), false);
}

RefPtr<CMaterial> CMaterialRendererManager::createMaterialInstance(uint16_t rendererId, bool) {
    RefPtr<CMaterialRenderer> renderer;
    {
        kzf::SpinLockGuard guard(Lock);
        if (rendererId < Renderers.size()) renderer = Renderers[rendererId];
    }
    return renderer ? RefPtr<CMaterial>(new CMaterial(renderer.get())) : nullptr;
}

uint32_t CMaterialRendererManager::purge(uint32_t) {
    std::vector<RefPtr<CMaterialRenderer>> gone;
    {
        kzf::SpinLockGuard guard(Lock);
        for (auto& r : Renderers)
            if (r && r->getReferenceCount() == 1) {
                r->setDriver(nullptr);
                gone.push_back(std::move(r));
            }
        while (!Renderers.empty() && !Renderers.back()) Renderers.pop_back();
        for (uint16_t& id : BuiltInIds)
            if (id != 0xFFFF && (id >= Renderers.size() || !Renderers[id])) id = 0xFFFF;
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
