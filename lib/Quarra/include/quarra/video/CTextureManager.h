#pragma once
#include "quarra/core/Color.h"
#include "quarra/core/EngineString.h"
#include "quarra/core/IRefCounted.h"
#include "quarra/core/Vector.h"
#include "quarra/video/EPixelFormat.h"
#include "quarra/video/ITexture.h"
#include "quarra/video/STextureDesc.h"

#include "kzf/thread/Mutex.h"
#include "kzf/thread/SpinLock.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

namespace quarra {

class CImage;
class CTextureMemoryPolicy;
class CTextureMemoryPolicyHolder;
class IFileSystem;
class IImageLoader;
class IImageWriter;
class IReadFile;
class IVideoDriver;

// Bits of CTextureManager::Flags.
enum ETextureManagerFlag : uint32_t {
    // Textures keep their client data after upload.
    ETMF_KEEP_CLIENT_DATA = 0x01,
    // Textures are uploaded as soon as their data are loaded.
    ETMF_UPLOAD_ON_LOAD = 0x02,
    // Registered under the file system's absolute path of the requested name.
    ETMF_ABSOLUTE_PATH_NAMES = 0x04,
    // Registered under the name of the opened file.
    ETMF_OPENED_FILE_NAMES = 0x08,
    ETMF_DYNAMIC_USAGE = 0x10,
    // Takes precedence over ETMF_DYNAMIC_USAGE.
    ETMF_SYSTEM_USAGE = 0x20,
    // Mip levels stored in files and images are used.
    ETMF_USE_STORED_MIPMAPS = 0x40,
    // SPLIT and MULTI containers are recognised.
    ETMF_CONTAINERS = 0x80,
};

// Kinds of built-in placeholder textures.
enum EBuiltInTexture : uint32_t { EBIT_NOT_FOUND = 0, EBIT_BIND_FAILED = 1, EBIT_COUNT = 2 };

// The video driver's registry of textures by name: makes textures from descriptions and
// images under unique names, registers and removes them, hands out placeholders, decodes image
// files with its loaders and holds the texture memory policy.
//
// Lookups, registrations and removals take the recursive mutex; the two tables are
// additionally guarded by a spin lock so that index reads stay short. Textures may be released
// on any thread: the last outside release removes the texture under the mutex.
class CTextureManager {
public:
    // The manager keeps a counted reference to the file system (which may be null).
    CTextureManager(IVideoDriver* driver, IFileSystem* fileSystem);
    ~CTextureManager();
    CTextureManager(const CTextureManager&) = delete;
    CTextureManager& operator=(const CTextureManager&) = delete;

    // --- textures -------------------------------------------------------------------------
    // A new registered texture under a unique form of the name; null when the name is taken
    // and must be new, or the driver refuses the description.
    RefPtr<ITexture> addTexture(const char* name, const STextureDesc& desc, bool mustBeNew = false);
    // A 2D texture of that size and format; mip levels when the driver creates mipmaps.
    RefPtr<ITexture> addTexture(uint32_t width, uint32_t height, const char* name, video::EPixelFormat format,
                                bool mustBeNew = false);
    // An empty registered texture that can be drawn into (a render target's colour buffer).
    RefPtr<ITexture> addRenderTargetTexture(uint32_t width, uint32_t height, const char* name,
                                            video::EPixelFormat format, bool mustBeNew = false);
    // A registered texture made from the image (null for a null image).
    RefPtr<ITexture> addTextureFromImage(const char* name, CImage* image, bool mustBeNew = false,
                                         uint32_t layoutOverride = 0);
    // The texture made from the image (recreated in place when `reload` is given), not
    // registered; null on failure. Layout overrides other than Linear Uniform Pitch (for
    // images without mip levels) and Swizzled (for PVRTC images) are refused with a message.
    RefPtr<ITexture> createTextureFromImage(const char* name, CImage* image, uint32_t layoutOverride,
                                            ITexture* reload = nullptr);
    // The placeholder of a kind (EBuiltInTexture) and texture type, made once and cached.
    RefPtr<ITexture> getBuiltInTexture(uint32_t kind, uint32_t type);
    uint32_t getTextureCount();
    // The texture registered at an index, or null.
    RefPtr<ITexture> getTextureByIndex(uint16_t index);

    // Pixels equal to the colour (bytes R, G, B, A) become transparent black, all others
    // opaque; A1R5G5B5 and A8R8G8B8 textures only.
    bool makeColorKeyTexture(ITexture* texture, color key);
    // The same with the colour of a pixel of level 0.
    bool makeColorKeyTexture(ITexture* texture, const vector2di& pixel);

    // --- images ---------------------------------------------------------------------------
    RefPtr<CImage> createImageFromFile(const char* fileName);
    RefPtr<CImage> createImageFromReadFile(IReadFile* file);
    RefPtr<CImage> createImage(video::EPixelFormat format, uint32_t width, uint32_t height);
    RefPtr<CImage> createImage(video::EPixelFormat format, uint32_t width, uint32_t height, void* data,
                               bool ownForeignMemory, bool deleteMemory);
    // The loader for the file: the first (in list order) that recognises the content, else
    // the first that accepts the name; with `needImages`, only loaders that produce images.
    // The file's read position is kept. Null (with a log line) when none fits.
    IImageLoader* chooseLoader(IReadFile* file, bool needImages);
    // The same choice over a given list (a loading task keeps its own copy of the list).
    static IImageLoader* chooseLoaderFrom(const std::vector<RefPtr<IImageLoader>>& loaders, IReadFile* file,
                                          bool needImages);
    // PVR, DDS, BMP, JPEG, TGA, PNG; the order in which loaders are asked.
    std::vector<RefPtr<IImageLoader>>& getImageLoaders() { return ImageLoaders; }
    // JPEG, TGA, PNG, DDS, PVR.
    std::vector<RefPtr<IImageWriter>>& getImageWriters() { return ImageWriters; }

    // --- textures from files --------------------------------------------------------------
    // The texture registered under the key: `name` when given, else the file name under the
    // naming flags (ETMF_OPENED_FILE_NAMES: the name of the opened file; ETMF_ABSOLUTE_PATH_NAMES:
    // the file system's absolute path; else the file name itself). Without one, the file is
    // opened through the file system, loaded (loadTextureFromFile) and registered under the
    // key. Null when the file does not open (without a message) or does not load.
    RefPtr<ITexture> getTexture(const char* fileName, const char* name = nullptr);
    // The same for a file already opened; the key comes from `name` or the file's name.
    RefPtr<ITexture> getTexture(IReadFile* file, const char* name = nullptr);
    // An opened image file decoded by the loaders and registered under the file's own name
    // (as given, whatever the naming flags); null when no loader accepts it.
    RefPtr<ITexture> getTextureFromReadFile(IReadFile* file);
    // Only the registered texture under `name`.
    RefPtr<ITexture> getTexture(std::nullptr_t, const char* name) {
        return getTexture(static_cast<const char*>(nullptr), name);
    }

    // Loads a file (under ETMF_CONTAINERS also the SPLIT and MULTI containers) into a texture
    // registered under the key, with the "-alpha" companion of a SPLIT container. Reload
    // textures, when given, are recreated in place instead of new ones being made. Null when
    // the main texture does not load.
    RefPtr<ITexture> loadTextureFromFile(IReadFile* file, const char* key, ITexture* reloadMain = nullptr,
                                         ITexture* reloadAlpha = nullptr);
    // One image file into one (unregistered) texture named `name`, or into `reload`: directly
    // through the loader, or through a decoded image; with a low-resolution proxy and a
    // loading task when the memory policy asks for them. The file's pixel format goes to
    // sourceFormat. Null on failure.
    RefPtr<ITexture> createTextureFromFile(IReadFile* file, const char* name, ITexture* reload = nullptr,
                                           video::EPixelFormat* sourceFormat = nullptr);
    // Loads the file again into the texture and its "-alpha" companion (or, for an "-alpha"
    // texture, into it and its main texture); whether the main texture loaded.
    bool reloadTexture(ITexture* texture, const char* fileName);
    // Called before a texture is made current: an incomplete texture loaded from a file starts
    // its loading task when none is pending and the reference becomes its (rebuilt when not
    // bound) proxy, carrying the texture's sampler state.
    void ensureLoaded(RefPtr<ITexture>& texture);

    // --- registry -------------------------------------------------------------------------
    // The name itself when free; otherwise (unless it must be new) the name with letters
    // appended: nameA..nameZ, nameAA..nameAZ, nameBAA... False when no name results.
    bool makeUniqueName(const char* name, bool mustBeNew, EngineString& out);
    // Registers under the texture's own name, which must be free; false when it is taken,
    // the texture is already registered or the table is full.
    bool registerTexture(ITexture* texture, video::EPixelFormat sourceFormat = video::EPF_UNKNOWN);
    // Registers a texture loaded from a file (an already registered texture keeps its index),
    // with its source pixel format and, when given, its file name.
    bool registerLoadedTexture(ITexture* texture, video::EPixelFormat sourceFormat, const char* fileName);
    // Null when the slot is empty or has no file name.
    const char* getTextureFileName(uint16_t index);
    video::EPixelFormat getTextureSourcePixelFormat(uint16_t index);
    void setTextureFileName(uint16_t index, const char* fileName);

    // --- removal --------------------------------------------------------------------------
    // Unregisters the texture at the index when only the table holds it (any with force).
    bool removeEntry(uint16_t index, bool force);
    // Unregisters a registered texture that only the table holds.
    bool removeTexture(ITexture* texture);
    // Releases the caller's reference; true when at most the table and the caller held it.
    bool dropTexture(RefPtr<ITexture>& texture);
    // removeEntry for every texture in name order; how many went.
    uint32_t purgeUnreferencedTextures(bool force);
    // Empties the tables and the placeholder cache; how many went (an alpha companion that
    // goes with its texture counts as well).
    uint32_t removeAllTextures();

    // --- GPU copies -----------------------------------------------------------------------
    void unbindAllTextures();
    // The GPU copies of textures made with DiscardOnLowMemory go (memory warnings, background).
    void discardLowMemoryTextures();

    // --- policy ---------------------------------------------------------------------------
    CTextureMemoryPolicy* getMemoryPolicy(ITexture* texture);

    IVideoDriver* getDriver() const { return Driver; }
    IFileSystem* getFileSystem() const { return FileSystem.get(); }
    // Replaces the file system the manager opens files through (the driver gives its device's).
    void setFileSystem(IFileSystem* fileSystem);
    kzf::Mutex& getMutex() { return Mutex; }

    // ETextureManagerFlag bits, read and changed by the manager's users directly.
    uint32_t Flags = ETMF_UPLOAD_ON_LOAD | ETMF_USE_STORED_MIPMAPS;
    // Replaced by the game at start-up, before the first texture is loaded from a file.
    std::unique_ptr<CTextureMemoryPolicyHolder> PolicyHolder;

private:
    struct SRecord {
        EngineString fileName;
        video::EPixelFormat sourceFormat = video::EPF_UNKNOWN;
        uint16_t index = 0xFFFF;
    };
    // Keys view the registered texture's own name, which lives as long as the table holds it.
    using NameTable = std::map<std::string_view, SRecord>;
    struct SSlot {
        RefPtr<ITexture> texture;
        NameTable::iterator record;
    };

    // The loaders and writers of the image formats, in the order they are asked.
    void createImageCodecs();
    bool isRegisteredName(std::string_view name);
    uint32_t usageFromFlags() const;
    // A 2D description with mip levels and usage as the options and flags say.
    STextureDesc plain2D(uint32_t width, uint32_t height, video::EPixelFormat format) const;
    bool applyColorKey(ITexture* texture, bool fromPixel, color key, const vector2di& pixel);
    // The registered texture under the key, or null.
    RefPtr<ITexture> findTexture(std::string_view key);
    // The key of a file name under the naming flags; `opened` receives the file when the rule
    // opened it.
    EngineString textureKeyOf(const char* fileName, RefPtr<IReadFile>& opened);
    // A proxy of the texture's file of policy-given levels, loaded and bound; null on failure.
    RefPtr<ITexture> buildProxy(IImageLoader* loader, IReadFile* file, const char* name, STextureDesc desc,
                                uint32_t proxyLevels);
    // Binds a texture whose data were just loaded, under the upload flags.
    void bindLoaded(ITexture* texture);
    // Marks the task pending and runs the loading task: on a worker from the context thread,
    // here from any other thread.
    void startLoadingTask(ITexture* texture, const STextureDesc& desc);

    IVideoDriver* Driver;
    RefPtr<IFileSystem> FileSystem;
    std::vector<RefPtr<IImageLoader>> ImageLoaders;
    std::vector<RefPtr<IImageWriter>> ImageWriters;
    kzf::Mutex Mutex{kzf::Mutex::Recursive};
    kzf::SpinLock TableLock;
    NameTable Names;
    std::vector<SSlot> Textures;
    uint16_t FreeIndexHint = 0;
    uint16_t Count = 0;
    std::vector<RefPtr<ITexture>> LowMemoryTextures;
    RefPtr<ITexture> BuiltIn[EBIT_COUNT][ETT_COUNT];
};

} // namespace quarra
