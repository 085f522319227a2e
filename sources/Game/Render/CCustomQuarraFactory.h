#pragma once
// The game's engine object factory and its hooks into the engine:
// - CCustomQuarraFactory replaces the engine's factory, so that the device comes up with the
//   game file system (archive and URL-style names) and the game scene manager. It carries the
//   texture budget and owns the process-wide recursive graphics mutex, taken around texture
//   creation and uploads; the application holds it while in the background, so that no texture
//   reaches the graphics API then.
// - CGameFileSystem: "file://" names by their last part, names inside "rest.pak/" opened from
//   the archive, and a retry with a lower-case file name.
// - CGameTextureMemoryPolicy: mip levels dropped per texture by the device profile's patterns.
// - CStreamingColladaFactory: the scene-file factory whose textures named as atlases, lightmaps
//   or reflections are handed to texture streaming, with trilinear sampling on mip-mapped
//   results.
#include "quarra/CQuarraFactory.h"
#include "quarra/collada/CColladaFactory.h"
#include "quarra/core/IRefCounted.h"
#include "quarra/io/CKzfFileSystem.h"
#include "quarra/video/CTextureMemoryPolicy.h"

#include "kzf/thread/Mutex.h"

#include <cstdint>
#include <mutex>
#include <string>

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

    // The game file system over the framework root.
    quarra::RefPtr<quarra::IFileSystem> createFileSystem(kzf::FileSystem* dataRoot) override;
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

class CGameFileSystem : public quarra::CKzfFileSystem {
public:
    using quarra::CKzfFileSystem::CKzfFileSystem;

    // Opens the name (inside "rest.pak/" from the archive's own names), and once more with its
    // file name in lower case. Null, logged, for a name of 256 characters or more.
    quarra::RefPtr<quarra::IReadFile> createAndOpenFile(const char* name) override;
    // A name containing "file://" gives the part after its last '/'; others are the framework's.
    quarra::EngineString getAbsolutePath(const char* name) const override;

    // The longest name createAndOpenFile takes.
    static constexpr size_t kMaxName = 255;
};

// Adds "rest.pak" as a zip archive (letter case ignored, paths kept). False when it does not
// open.
bool addRestArchive(quarra::IFileSystem* fileSystem);

// Drops mip levels of textures whose name matches the device profile's patterns (the first
// matching pattern's count, else the profile's default): the texture stays reduced to the
// levels that remain. No texture is drawn through a loading proxy.
class CGameTextureMemoryPolicy : public quarra::CTextureMemoryPolicy {
public:
    explicit CGameTextureMemoryPolicy(quarra::CTextureManager* owner,
                                      uint32_t limit = CCustomQuarraFactory::kTextureBudget)
        : CTextureMemoryPolicy(owner, limit) {}

    // True when levels are to be skipped and the texture has at least two.
    bool keepReduced(quarra::ITexture* texture) override;
    bool useProxy(quarra::ITexture*) override { return false; }
    // The texture's levels less the skip (the matched pattern's when the texture is the one
    // keepReduced last matched, else the profile's default), at least 1.
    uint32_t getProxyLevelCount(quarra::ITexture* texture) override;
};

// Puts the game's policy in the texture manager, before any texture is loaded from a file.
void InstallGameTexturePolicy(quarra::CTextureManager* textures);

// Trilinear filtering and anisotropy 4 on a texture with two or more mip levels; one level keeps
// the engine's filtering. The anisotropy is set (and the sampler marked changed) only when it
// differs.
void ApplyMipSampling(quarra::ITexture* texture);

class CStreamingColladaFactory : public quarra::CColladaFactory {
public:
    // How a texture of that file name is obtained.
    enum ETextureRoute { LoadAtOnce = 0, Stream = 1, StreamLightmap = 2 };
    static ETextureRoute RouteFor(const char* fileName, bool streamingEnabled);
    // The instance the world loads the city's scene files with.
    static CStreamingColladaFactory* GetInstance();

    quarra::RefPtr<quarra::ITexture> getTexture(quarra::CColladaDatabase& db, quarra::IVideoDriver* driver,
                                                const quarra::SColladaImage* image) override;

    // ApplyMipSampling, and clamped edges on cube maps.
    static void ApplySamplerDefaults(quarra::ITexture* texture);
};
