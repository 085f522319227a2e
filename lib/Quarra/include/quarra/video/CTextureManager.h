#pragma once
// STAND-IN: the registry calls of the texture manager that the engine core's texture texts and
// the video driver use, over a plain name table. The texture manager (textures from
// descriptions and images, loading files, placeholders) replaces this file and its source.
#include "quarra/core/EngineString.h"
#include "quarra/core/IRefCounted.h"
#include "quarra/video/ITexture.h"

#include "kzf/thread/Mutex.h"
#include "kzf/thread/SpinLock.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace quarra {

class CTextureManager {
public:
    CTextureManager() : mutex_(kzf::Mutex::Recursive) {}

    // Registers the texture under its own name with the file it came from (may be null or
    // empty); gives it its index. False when the name is taken or the texture is null.
    bool addTexture(ITexture* texture, const char* fileName);

    // The registered texture under `name`, or, without a name, under `fileName`; null when none
    // is registered (loading from files comes with the real manager).
    RefPtr<ITexture> getTexture(const char* fileName, const char* name = nullptr);
    // The file name of the texture at `index`; null when the slot is empty or has no file name.
    const char* getTextureFileName(uint16_t index);
    uint32_t getTextureCount();

    // Unregisters the textures that only the table holds (any texture with force); returns how
    // many went.
    uint32_t purgeUnreferencedTextures(bool force);
    // Unregisters every texture; returns how many went.
    uint32_t removeAllTextures();

private:
    struct Entry {
        RefPtr<ITexture> texture;
        EngineString fileName;
    };

    kzf::Mutex mutex_;
    std::map<std::string, uint16_t> names_;
    std::vector<Entry> textures_;
};

} // namespace quarra
