// STAND-IN for material renderers and instances: see the header.
#include "quarra/video/CMaterial.h"

#include "quarra/video/ITexture.h"

namespace quarra {

CMaterialRenderer::CMaterialRenderer(const char* name, uint8_t techniqueCount,
                                     std::vector<EngineString> textureParameters)
    : Name(name ? name : ""), TechniqueCount(techniqueCount), TextureParameters(std::move(textureParameters)) {}

uint16_t CMaterialRenderer::getParameterID(const char* name, uint16_t start) const {
    if (!name) return 0xFFFF;
    for (size_t i = start; i < TextureParameters.size(); ++i)
        if (TextureParameters[i] == name) return uint16_t(i);
    return 0xFFFF;
}

CMaterial::CMaterial(CMaterialRenderer* renderer) : Renderer(renderer) {
    if (renderer) Textures.resize(renderer->getParameterCount());
}

CMaterial::~CMaterial() = default;

bool CMaterial::setParameterTexture(uint16_t id, uint16_t element, ITexture* texture) {
    if (id >= Textures.size() || element != 0) return false;
    Textures[id] = texture;
    return true;
}

ITexture* CMaterial::getParameterTexture(uint16_t id, uint16_t element) const {
    return id < Textures.size() && element == 0 ? Textures[id].get() : nullptr;
}

} // namespace quarra
