/*
 * Creates shaders without GPU programs and registers them by name, so that asking again for a
 * known name gives back the registered object.
 */
#include "quarra/video/CNullShaderManager.h"

namespace quarra {

RefPtr<IShader> CNullShaderManager::createEmptyShader() {
    return RefPtr<IShader>(new CNullShader(Driver));
}

RefPtr<CNullShader> CNullShaderManager::createShader(const char* name) {
    if (!name) return nullptr;
    // The cast yields null when the name belongs to a shader of another class.
    if (RefPtr<IShader> known = Shaders.find(name)) return RefPtr<CNullShader>(dynamic_cast<CNullShader*>(known.get()));
    Shaders.getLock().Lock();
    const uint16_t id = Shaders.getNextFreeID();
    Shaders.getLock().Unlock();
    RefPtr<CNullShader> shader(new CNullShader(id, name, Driver));
    if (addShader(shader.get())) return shader;
    // Another thread registered the name first (or the table is full).
    RefPtr<IShader> known = Shaders.find(name);
    return RefPtr<CNullShader>(dynamic_cast<CNullShader*>(known.get()));
}

} // namespace quarra
