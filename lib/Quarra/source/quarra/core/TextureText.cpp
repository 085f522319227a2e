#include "quarra/core/TextureText.h"

#include "quarra/video/CTextureManager.h"
#include "quarra/video/ITexture.h"
#include "quarra/video/IVideoDriver.h"

#include <cstring>

namespace quarra {

EngineString textureToText(ITexture* texture, IVideoDriver* driver) {
    EngineString text;
    if (!texture || !driver) return text;
    const char* fileName = driver->getTextureManager()->getTextureFileName(texture->getId());
    text = fileName ? fileName : "<null>";
    text += ';';
    text += texture->getName();
    return text;
}

RefPtr<ITexture> textToTexture(const char* text, IVideoDriver* driver) {
    if (!text || !*text || !driver) return nullptr;
    const char* separator = std::strchr(text, ';');
    if (!separator) return driver->getTextureManager()->getTexture(text, text);
    EngineString fileName(text, static_cast<size_t>(separator - text));
    return driver->getTextureManager()->getTexture(fileName.c_str(), separator + 1);
}

} // namespace quarra
