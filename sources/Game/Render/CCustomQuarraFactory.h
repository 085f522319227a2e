#pragma once
// STAND-IN: the game's engine object factory as the start-up and the system events use it: it
// replaces the engine's factory, carries the texture memory budget the game asks for, and owns
// the process-wide recursive graphics mutex, which it takes around texture creation (as the
// streamed textures will around their uploads). The application holds the mutex while it is in
// the background, so that no texture reaches the graphics API then. The game's rendering
// extensions replace this file.
#include "quarra/CQuarraFactory.h"
#include "quarra/core/IRefCounted.h"

#include <cstdint>
#include <mutex>

namespace quarra {
class CTextureManager;
class ITexture;
struct STextureDesc;
}

class CCustomQuarraFactory : public quarra::CQuarraFactory {
public:
    // The game's texture budget: 64 MB.
    static constexpr uint32_t kTextureBudget = 67108864u;

    explicit CCustomQuarraFactory(uint32_t textureBudget = kTextureBudget) : textureBudget_(textureBudget) {}
    uint32_t GetTextureBudget() const { return textureBudget_; }

    // The game's scene manager (with the grid culler).
    quarra::RefPtr<quarra::CSceneManager> createSceneManager(quarra::IVideoDriver* driver, quarra::IFileSystem* fileSystem,
                                                             quarra::IPointerControl* pointerControl,
                                                             quarra::CGUIEnvironment* guiEnvironment) override;

    // The graphics mutex (any thread; recursive).
    static std::recursive_mutex& GetGraphicsMutex();

    // A texture of the manager made under the graphics mutex; null when the manager refuses it.
    static quarra::RefPtr<quarra::ITexture> CreateTexture(quarra::CTextureManager* manager, const char* name,
                                                          const quarra::STextureDesc& desc);

private:
    uint32_t textureBudget_;
};
