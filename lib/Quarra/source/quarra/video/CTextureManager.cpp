// STAND-IN for the texture manager: see the header.
#include "quarra/video/CTextureManager.h"

namespace quarra {

bool CTextureManager::addTexture(ITexture* texture, const char* fileName) {
    if (!texture) return false;
    kzf::LockGuard<kzf::Mutex> guard(mutex_);
    std::string key(texture->getName().c_str());
    if (names_.count(key) || textures_.size() >= 0xFFFF) return false;
    auto index = static_cast<uint16_t>(textures_.size());
    textures_.push_back(Entry{RefPtr<ITexture>(texture), EngineString(fileName ? fileName : "")});
    names_.emplace(std::move(key), index);
    texture->setId(index);
    return true;
}

RefPtr<ITexture> CTextureManager::getTexture(const char* fileName, const char* name) {
    const char* key = name ? name : fileName;
    if (!key) return nullptr;
    kzf::LockGuard<kzf::Mutex> guard(mutex_);
    auto it = names_.find(key);
    if (it == names_.end()) return nullptr;
    return textures_[it->second].texture;
}

const char* CTextureManager::getTextureFileName(uint16_t index) {
    kzf::LockGuard<kzf::Mutex> guard(mutex_);
    if (index >= textures_.size() || !textures_[index].texture || textures_[index].fileName.empty()) return nullptr;
    return textures_[index].fileName.c_str();
}

uint32_t CTextureManager::getTextureCount() {
    kzf::LockGuard<kzf::Mutex> guard(mutex_);
    return uint32_t(names_.size());
}

uint32_t CTextureManager::purgeUnreferencedTextures(bool force) {
    std::vector<RefPtr<ITexture>> gone;
    {
        kzf::LockGuard<kzf::Mutex> guard(mutex_);
        for (auto it = names_.begin(); it != names_.end();) {
            Entry& entry = textures_[it->second];
            if (!force && entry.texture->getReferenceCount() != 1) {
                ++it;
                continue;
            }
            entry.texture->setId(0xFFFF);
            gone.push_back(std::move(entry.texture));
            entry.fileName.clear();
            it = names_.erase(it);
        }
        while (!textures_.empty() && !textures_.back().texture) textures_.pop_back();
    }
    // Released outside the lock: a texture's destructor may come back to the manager.
    return uint32_t(gone.size());
}

uint32_t CTextureManager::removeAllTextures() {
    return purgeUnreferencedTextures(true);
}

} // namespace quarra
