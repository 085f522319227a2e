// The texture manager's file side: textures loaded from image files and from the SPLIT and
// MULTI containers, low-resolution proxies drawn while a loading task fills the texture, and
// reloads.
#include "quarra/video/CTextureManager.h"

#include "quarra/core/Log.h"
#include "quarra/io/CZipReader.h"
#include "quarra/io/IFileSystem.h"
#include "quarra/io/IReadFile.h"
#include "quarra/task/CCpuTask.h"
#include "quarra/task/CCpuTaskConsumer.h"
#include "quarra/task/CCpuTaskHandler.h"
#include "quarra/video/CImage.h"
#include "quarra/video/CTextureMemoryPolicy.h"
#include "quarra/video/IImageLoader.h"
#include "quarra/video/IVideoDriver.h"

#include "kzf/app/App.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

namespace quarra {

namespace {

// loadTextureFromFile appends this to the container's key to name the alpha companion, and
// reloadTexture strips it again to find the main texture, so both must keep using the same text.
constexpr std::string_view kAlphaSuffix = "-alpha";

// The result is one less than the bit width, so 1024 (11 bits) gives 10. Zero is caught first,
// since its width of 0 minus 1 would wrap to a huge level number.
uint32_t floorLog2(uint32_t v) {
    return v ? uint32_t(std::bit_width(v)) - 1 : 0;
}

bool isPowerOfTwo(uint32_t v) {
    return v && (v & (v - 1)) == 0;
}

bool startsWith(const EngineString& text, std::string_view prefix) {
    // substr clamps to the text's length, so a text shorter than the prefix compares unequal and
    // is not read past its end. The comparison is case-sensitive.
    return std::string_view(text.data(), text.size()).substr(0, prefix.size()) == prefix;
}

// Level 0 of the description becomes its level n, raised level by level while either side is
// below the format's block; never above the original size. Returns the level taken.
int32_t reduceToLevel(STextureDesc& desc, int32_t n) {
    const video::SPixelFormatDesc& format = video::getPixelFormatDesc(desc.PixelFormat);
    const uint32_t blockWidth = std::max<uint32_t>(1, format.blockWidth);
    const uint32_t blockHeight = std::max<uint32_t>(1, format.blockHeight);
    // Shifting a 32-bit side by 32 or more is undefined, so the level is capped before the loop. A
    // zero or negative level skips the loop and leaves the description as it is.
    n = std::min(n, 31);
    // For a 256 x 16 texture with 4 x 4 blocks and n = 5, levels 5, 4 and 3 give 8 x 1, 16 x 1 and
    // 32 x 2, all too low. Level 2 gives 64 x 4, so that size is stored and 2 is returned.
    for (; n > 0; --n) {
        const uint32_t w = std::max(1u, desc.Width >> n), h = std::max(1u, desc.Height >> n);
        if (w >= blockWidth && h >= blockHeight) {
            desc.Width = w;
            desc.Height = h;
            return n;
        }
    }
    // Also reached when even level 1 is smaller than a block: the description is then unchanged,
    // and callers can tell from the 0 that nothing was reduced.
    return 0;
}

// The work of one loading task: the full data of a texture from its file, within the memory
// policy's budget, then the upload. It keeps everything it needs from the manager, so that it
// runs on a worker without touching the manager's state.
class CTextureLoadingJob final : public CCpuFunctorTask::IFunctor {
public:
    CTextureLoadingJob(ITexture* texture, const STextureDesc& desc, bool releaseClientData, bool uploadNow,
                       std::vector<RefPtr<IImageLoader>> loaders, IFileSystem* fileSystem)
        : Texture(texture),
          Desc(desc),
          ReleaseClientData(releaseClientData),
          UploadNow(uploadNow),
          Loaders(std::move(loaders)),
          FileSystem(fileSystem),
          Policy(texture->getMemoryPolicy()),
          SourceName(texture->getSourceFileName()) {
        // A private handle on the source: the thread that started the task may read the
        // texture's own file meanwhile (to rebuild the proxy).
        if (RefPtr<IReadFile> source = texture->getSourceFile()) File = source->clone(false);
    }

    // Runs once per job, on a worker or directly on the starting thread. It reserves memory, finds
    // a file and loader, fills the texture and then uploads it. Each early return clears
    // ETD_TASK_PENDING, so that ensureLoaded can start another task later.
    void invoke() override {
        ITexture* texture = Texture.get();
        const char* name = SourceName.c_str();
        // Room is made before the texture is added to the policy. When either step refuses, the
        // texture has not been added, so this path clears the pending bit itself and does not go
        // through fail(), which would also remove it.
        if (Policy && (!Policy->makeRoom(texture->getSize()) || !Policy->add(texture))) {
            printLogf(ELL_PROGRESS, "- TASK: not enough memory to load texture: %s", name);
            texture->clearDirtyBits(ETD_TASK_PENDING);
            return;
        }
        // A texture whose data went (evicted, or completed and released) opens its file again.
        if (!File && FileSystem) File = FileSystem->createAndOpenFile(name);
        // The loader is picked from the job's own list through the manager's static function, so a
        // change to the manager's list does not affect a job already created.
        IImageLoader* loader = File ? CTextureManager::chooseLoaderFrom(Loaders, File.get(), false) : nullptr;
        STextureDesc header;
        // The header serves as a check on the file here, and its values are not used afterwards.
        // The data are loaded with Desc, which matches the texture's real size even when its top
        // levels were dropped.
        if (!loader || !loader->readHeader(File.get(), header)) {
            printLogf(ELL_ERROR, "loading %s: corrupt header", name);
            fail();
            return;
        }
        printLogf(ELL_PROGRESS, "- TASK: loading texture: %s", name);
        if (!loader->loadData(File.get(), texture, Desc)) {
            printLogf(ELL_ERROR, "loading %s: failed to load data", name);
            fail();
            return;
        }
        // 0x4 releases the source file and marks the texture complete.
        const uint32_t keep = ReleaseClientData ? uint32_t(ETBF_RELEASE_CLIENT_DATA) : 0u;
        // An unbound texture gets its first driver bind here, if uploading on load was asked for.
        // One that was bound early already has its driver side, so it is bound again without
        // ETBF_DRIVER, and only when client data are waiting for upload.
        if (!texture->isBound()) {
            if (UploadNow) texture->bind(keep | ETBF_DRIVER | ETBF_RELEASE_SOURCE, 0);
        } else if (texture->getClientData() && (texture->getDirtyBits() & ETD_UPLOAD)) {
            texture->bind(keep | ETBF_RELEASE_SOURCE, 0);
        }
    }

private:
    // The texture keeps its proxy; the next use starts a new task.
    void fail() {
        // Takes back the add() made in invoke(). fail() is called only after that step has
        // succeeded or when there is no policy, so the removal matches an earlier add.
        if (Policy) Policy->remove(Texture.get());
        Texture->clearDirtyBits(ETD_TASK_PENDING);
    }

    // A counted reference: the texture stays alive until the job is deleted, even if its other
    // holders let go of it while the data are loading.
    RefPtr<ITexture> Texture;
    STextureDesc Desc;
    bool ReleaseClientData;
    bool UploadNow;
    std::vector<RefPtr<IImageLoader>> Loaders;
    RefPtr<IFileSystem> FileSystem;
    // A plain pointer, not a counted one, so the policy must outlive the jobs that use it.
    CTextureMemoryPolicy* Policy;
    // Copied at construction, so reopening the file and writing log messages do not have to ask
    // the texture for its name on the worker.
    EngineString SourceName;
    // Null when the texture had no source file at construction. invoke() then opens one by
    // SourceName.
    RefPtr<IReadFile> File;
};

} // namespace

void CTextureManager::setFileSystem(IFileSystem* fileSystem) {
    kzf::LockGuard<kzf::Mutex> guard(Mutex);
    // Jobs already created hold their own reference to the earlier file system and go on using it.
    FileSystem = fileSystem;
}

// --- lookup ------------------------------------------------------------------------------------

EngineString CTextureManager::textureKeyOf(const char* fileName, RefPtr<IReadFile>& opened) {
    // This flag takes precedence over the absolute path. The file may have to be opened just to
    // learn its name, so it is handed back in opened and the caller need not open it twice. If
    // opening fails, the given name is the key.
    if (Flags & ETMF_OPENED_FILE_NAMES) {
        if (FileSystem) opened = FileSystem->createAndOpenFile(fileName);
        return EngineString(opened ? opened->getFileName() : fileName);
    }
    if ((Flags & ETMF_ABSOLUTE_PATH_NAMES) && FileSystem) {
        EngineString path = FileSystem->getAbsolutePath(fileName);
        if (!path.empty()) return path;
    }
    return EngineString(fileName);
}

RefPtr<ITexture> CTextureManager::getTexture(const char* fileName, const char* name) {
    if (!fileName && !name) return nullptr;
    // loadTextureFromFile and createTextureFromFile lock the same mutex again further down this
    // call, so it must allow recursive locking. Holding it from lookup to registration keeps two
    // callers from loading one key twice.
    kzf::LockGuard<kzf::Mutex> guard(Mutex);
    RefPtr<IReadFile> file;
    // An explicit name is used as the key unchanged, and the file is then not opened unless the
    // lookup misses.
    const EngineString key = name ? EngineString(name) : textureKeyOf(fileName, file);
    if (RefPtr<ITexture> texture = findTexture(key)) return texture;
    // With a name alone the call is a pure lookup: there is nothing to load from.
    if (!fileName) return nullptr;
    if (!file && FileSystem) file = FileSystem->createAndOpenFile(fileName);
    if (!file) return nullptr;
    return loadTextureFromFile(file.get(), key.c_str());
}

RefPtr<ITexture> CTextureManager::getTexture(IReadFile* file, const char* name) {
    if (!file) return name ? findTexture(name) : nullptr;
    kzf::LockGuard<kzf::Mutex> guard(Mutex);
    EngineString key;
    if (name) {
        key = name;
    } else {
        const char* fileName = file->getFileName();
        // The file is open already: its own name is the opened file's name.
        if (!(Flags & ETMF_OPENED_FILE_NAMES) && (Flags & ETMF_ABSOLUTE_PATH_NAMES) && FileSystem)
            key = FileSystem->getAbsolutePath(fileName);
        // The key is still empty when the absolute path was not wanted or could not be found. The
        // file's own name then stands in.
        if (key.empty()) key = fileName;
    }
    if (RefPtr<ITexture> texture = findTexture(key)) return texture;
    return loadTextureFromFile(file, key.c_str());
}

RefPtr<ITexture> CTextureManager::getTextureFromReadFile(IReadFile* file) {
    if (!file || !file->getFileName()) return nullptr;
    // Passing the file's name as the explicit name makes it the key as it stands, so
    // ETMF_ABSOLUTE_PATH_NAMES has no effect on this route.
    return getTexture(file, file->getFileName());
}

// --- containers --------------------------------------------------------------------------------

RefPtr<ITexture> CTextureManager::loadTextureFromFile(IReadFile* file, const char* key, ITexture* reloadMain,
                                                      ITexture* reloadAlpha) {
    // Handles a plain file and both containers. With reloadMain or reloadAlpha set, the data go
    // into those existing textures and no new ones are made. The result follows the main texture:
    // a failed alpha half is logged, but the main texture is still returned.
    if (!file || !key) return nullptr;
    kzf::LockGuard<kzf::Mutex> guard(Mutex);
    const char* fileName = file->getFileName();
    RefPtr<IReadFile> mainFile(file);
    RefPtr<CZipReader> zip;
    bool split = false;
    int32_t channel = 3;
    int32_t alphaEntry = -1;
    EngineString colourName, alphaName;

    if ((Flags & ETMF_CONTAINERS) && CZipReader::isZipFile(file)) {
        // The reader is kept until the end of the function, because the alpha entry of a split
        // container is opened only after the main texture has been loaded and registered.
        zip = RefPtr<CZipReader>(new CZipReader(file, true, true));
        if (const int32_t splitEntry = zip->findFile("SPLIT"); splitEntry >= 0) {
            RefPtr<IReadFile> entry = zip->openFile(splitEntry);
            uint8_t bytes[4];
            // The SPLIT entry must be exactly four bytes long. Both the stated size and the number
            // of bytes actually read are checked before they are used.
            if (!entry || entry->getSize() != 4 || entry->read(bytes, 4) != 4) {
                printLogf(ELL_ERROR, "loading %s: corrupt SPLIT file", key);
                return nullptr;
            }
            // Assembled byte by byte as little-endian, whatever the machine's own order: 02 00 00
            // 00 gives channel 2. A set top bit gives a negative number, which the range check
            // below rejects.
            channel = int32_t(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                              uint32_t(bytes[3]) << 24);
            if (channel < 0 || channel > 3) {
                printLogf(ELL_ERROR, "loading %s: invalid alpha channel: %d", key, channel);
                return nullptr;
            }
            int32_t colourEntry = -1;
            // The first entry with each prefix wins and later ones are ignored, so the archive's
            // order matters if there are several.
            for (int32_t i = 0; i < zip->getFileCount(); ++i) {
                const EngineString& entryName = zip->getFileInfo(i)->key;
                if (colourEntry < 0 && startsWith(entryName, "rgb")) colourEntry = i;
                if (alphaEntry < 0 && startsWith(entryName, "alpha")) alphaEntry = i;
            }
            if (colourEntry < 0 || alphaEntry < 0) {
                printLogf(ELL_ERROR, "loading %s: incomplete split texture (no %s)", key,
                          colourEntry >= 0 ? "alpha" : (alphaEntry >= 0 ? "rgb" : "rgb and no alpha"));
                return nullptr;
            }
            colourName = zip->getFileInfo(colourEntry)->key;
            alphaName = zip->getFileInfo(alphaEntry)->key;
            // This may yield no file. The main texture then stays null and the failure is reported
            // below with the entry's name.
            mainFile = zip->openFile(colourEntry);
            split = true;
        } else if (zip->findFile("MULTI") >= 0) {
            // The archive ignores paths and case: the entry named like the container itself.
            mainFile = zip->createAndOpenFile(fileName);
            if (!mainFile) {
                printLogf(ELL_ERROR, "loading %s: incomplete multi texture (no %s)", key, fileName);
                return nullptr;
            }
        }
    }

    video::EPixelFormat sourceFormat = video::EPF_UNKNOWN;
    // sourceFormat receives the format found in the file, which can differ from the texture's own
    // format. It is passed on to the registration.
    RefPtr<ITexture> main = mainFile ? createTextureFromFile(mainFile.get(), key, reloadMain, &sourceFormat) : nullptr;
    if (!main) {
        printLogf(ELL_ERROR, "Could not load texture: %s%s%s", fileName, split ? "/" : "", colourName.c_str());
        return nullptr;
    }
    printLogf(ELL_INFORMATION, "Loaded texture: %s%s%s", fileName, split ? "/" : "", colourName.c_str());
    if (!registerLoadedTexture(main.get(), sourceFormat, fileName)) {
        printLogf(ELL_ERROR, "loading %s: could not register the texture", key);
        return nullptr;
    }
    if (!split) return main;

    EngineString alphaKey(key);
    alphaKey.append(kAlphaSuffix.data(), kAlphaSuffix.size());
    RefPtr<ITexture> alpha = findTexture(alphaKey);
    if (alpha && !reloadAlpha) {
        // The companion of this very container is registered already (the main texture went
        // while something else held it): it is linked rather than loaded a second time.
        main->setAlphaTexture(alpha.get(), uint32_t(channel));
        return main;
    }
    // Reached when no companion is registered under this key, or when a reload names the one to
    // refill. In the second case a registered companion must not be taken as it is, since it holds
    // the old data.
    RefPtr<IReadFile> alphaFile = zip->openFile(alphaEntry);
    video::EPixelFormat alphaFormat = video::EPF_UNKNOWN;
    alpha = alphaFile ? createTextureFromFile(alphaFile.get(), alphaKey.c_str(), reloadAlpha, &alphaFormat) : nullptr;
    if (alpha && registerLoadedTexture(alpha.get(), alphaFormat, fileName)) {
        printLogf(ELL_INFORMATION, "Loaded texture: %s/%s", fileName, alphaName.c_str());
        main->setAlphaTexture(alpha.get(), uint32_t(channel));
    } else {
        printLogf(ELL_ERROR, "Could not load texture: %s/%s", fileName, alphaName.c_str());
    }
    return main;
}

// --- one file into one texture -----------------------------------------------------------------

void CTextureManager::bindLoaded(ITexture* texture) {
    // Two cases need a bind: a texture not yet bound that should be uploaded on load, and one
    // bound early whose client data should not be kept. Otherwise the texture is left as it is.
    if (!((!texture->isBound() && (Flags & ETMF_UPLOAD_ON_LOAD)) ||
          (texture->isBound() && texture->getClientData() && !(Flags & ETMF_KEEP_CLIENT_DATA))))
        return;
    // The manager's flag is used by value as a bind flag: with ETMF_KEEP_CLIENT_DATA clear the
    // result is 0x3, with it set that bit is flipped. Renumbering either set of flags would change
    // what is asked of bind().
    const uint32_t flags = (Flags & ETMF_KEEP_CLIENT_DATA) ^ 0x3u;
    if (kzf::App::IsContextThread() || !Driver || !Driver->queryFeature(EVDF_FORCE_TEXTURE_COMMIT)) {
        texture->bind(flags, 0);
        return;
    }
    // Off the context thread the forced upload is queued for the frame thread, not waited for:
    // the load holds the manager's mutex, which the frame thread takes to release any texture,
    // so waiting for it here could wait for ever.
    if (texture->bind(flags | ETBF_NO_FORCED_UPLOAD, 0)) Driver->forceTextureUpload(texture, flags & ~uint32_t(ETBF_DRIVER));
}

// For 1024 x 512 and proxyLevels 5, the chain has 11 levels, so level 10 + 1 - 5 = 6 becomes level
// 0: 16 x 8, with 5 levels down to 1 x 1. Block-compressed formats may stop at a larger size. desc
// is a copy, so the caller's description keeps its full size.
RefPtr<ITexture> CTextureManager::buildProxy(IImageLoader* loader, IReadFile* file, const char* name,
                                             STextureDesc desc, uint32_t proxyLevels) {
    // The smallest proxyLevels levels of the chain.
    reduceToLevel(desc, int32_t(floorLog2(std::max(desc.Width, desc.Height))) + 1 - int32_t(proxyLevels));
    RefPtr<ITexture> proxy = Driver->createTexture(name, desc);
    // The loader gets the reduced description, so it fills the proxy at the proxy's size and not
    // at the file's full size.
    if (!proxy || !loader->loadData(file, proxy.get(), desc)) {
        printLogf(ELL_ERROR, "loading %s: failed to load data", file->getFileName());
        return nullptr;
    }
    bindLoaded(proxy.get());
    return proxy;
}

// Makes one texture from one file, without registering it. There are four ways out: through a
// decoded image, directly for GPU-ready layouts, through a proxy with the full data to follow, or
// with the full data loaded now. Null means failure; a texture returned with a proxy may still be
// incomplete.
RefPtr<ITexture> CTextureManager::createTextureFromFile(IReadFile* file, const char* name, ITexture* reload,
                                                        video::EPixelFormat* sourceFormat) {
    if (!file || !Driver) return nullptr;
    if (!name) name = "";
    kzf::LockGuard<kzf::Mutex> guard(Mutex);
    const char* fileName = file->getFileName();
    IImageLoader* loader = chooseLoader(file, false);
    if (!loader) return nullptr;

    // Loaders that only decode images go through CImage. The texture keeps the file's name but no
    // source file, and the proxy and memory policy steps below do not apply to it.
    if (!loader->loadsTexturesDirectly() && loader->canLoadImages()) {
        RefPtr<CImage> image = loader->loadImage(file);
        if (!image) return nullptr;
        RefPtr<ITexture> texture = createTextureFromImage(name, image.get(), 0, reload);
        if (!texture) return nullptr;
        texture->setSourceFileName(fileName);
        texture->setSourceFile(nullptr);
        if (sourceFormat) *sourceFormat = image->getPixelFormat();
        return texture;
    }

    // The load description: 2D, A8R8G8B8, Linear, Static, 1 x 1 x 1, no mip levels, until the
    // header says otherwise.
    STextureDesc desc;
    if (!loader->readHeader(file, desc)) {
        printLogf(ELL_ERROR, "loading %s: corrupt header", fileName);
        return nullptr;
    }
    // Recorded before the driver creates the texture, so the caller learns the format stored in
    // the file.
    if (sourceFormat) *sourceFormat = desc.PixelFormat;
    desc.Usage = usageFromFlags();
    // On a reload the given texture is initialised again in place, so those who hold a pointer to
    // it see the new data. Otherwise a new texture is created under the name.
    auto make = [&](const STextureDesc& d) {
        return reload ? (Driver->initTexture(reload, d) ? RefPtr<ITexture>(reload) : nullptr)
                      : Driver->createTexture(name, d);
    };

    if (desc.Layout == ETL_PSP2_RAW) {
        // Data laid out for the GPU as they are: loaded now, never through a proxy or a task.
        RefPtr<ITexture> texture = make(desc);
        if (!texture) return nullptr;
        texture->setSourceFileName(fileName);
        if (!loader->loadData(file, texture.get(), desc)) {
            printLogf(ELL_ERROR, "loading %s: failed to load data", fileName);
            return nullptr;
        }
        texture->setComplete(true);
        return texture;
    }

    const bool fileHasMips = desc.HasMipmaps;
    const bool useFileMips = (Flags & ETMF_USE_STORED_MIPMAPS) && fileHasMips;
    const bool driverMakesMips = (Driver->getOptions() & EVDO_CREATE_MIPMAPS) != 0;
    // A file's stored levels count only with ETMF_USE_STORED_MIPMAPS. Without that flag, and with
    // a driver that does not make mipmaps, a file that has them still gives a texture with level 0
    // alone.
    desc.HasMipmaps = driverMakesMips || useFileMips;
    RefPtr<ITexture> texture = make(desc);
    if (!texture) return nullptr;
    // The policy is chosen from the texture itself, so it can be asked only after creation.
    CTextureMemoryPolicy* policy = getMemoryPolicy(texture.get());
    texture->setMemoryPolicy(policy);

    // The policy may have the top levels dropped: level 0 becomes a smaller level of the file.
    bool reduced = false;
    // Levels can be dropped only if the file stores smaller ones to take their place.
    if (policy && fileHasMips) {
        if (const uint32_t skip = policy->getLevelSkipCount(texture.get())) {
            const int32_t kept = std::max<int32_t>(1, int32_t(texture->getMipCount()) - int32_t(skip));
            STextureDesc smaller = desc;
            if (reduceToLevel(smaller, int32_t(floorLog2(std::max(desc.Width, desc.Height))) - kept) > 0) {
                if (!Driver->initTexture(texture.get(), smaller)) return nullptr;
                texture->setMemoryPolicy(policy);
                // desc must follow the texture's new size, because the proxy and the data loading
                // below both work from it.
                desc = smaller;
                reduced = true;
            }
        }
    }

    texture->setSourceFileName(fileName);
    texture->setSourceFile(file);
    texture->setClientData(nullptr, true, !(useFileMips || reduced));

    // Both flags are masked so that the comparison below holds only when upload on load is set and
    // keeping client data is not.
    const uint32_t upload = Flags & (ETMF_KEEP_CLIENT_DATA | ETMF_UPLOAD_ON_LOAD);
    // Binds before the data arrive, if the driver supports it. A compressed texture qualifies only
    // with a single level, a power-of-two size, or a uniform pitch layout that the driver can bind
    // early.
    if (Driver->queryFeature(EVDF_TEXTURE_EARLY_BIND) && upload == ETMF_UPLOAD_ON_LOAD &&
        (!video::isCompressedPixelFormat(texture->getPixelFormat()) || texture->hasOnlyLevel0() ||
         (Driver->queryFeature(EVDF_UNIFORM_PITCH_EARLY_BIND) && texture->getLayout() == ETL_LINEAR_UNIFORM_PITCH) ||
         texture->isPowerOfTwo()))
        texture->bind(ETBF_DRIVER | ETBF_NO_FORCED_UPLOAD, 0);

    // A proxy is drawn while a worker loads the data, or stands for a texture kept reduced.
    ITexture* readyProxy = nullptr;
    bool withProxy = false;
    if (policy) {
        // Without workers a loading task would run at once on the starting thread, so a proxy to
        // bridge the wait is not considered here.
        if (policy->useProxy(texture.get()) && CCpuTaskHandler::getWorkerCount() > 0) {
            // A proxy supplied by the policy is taken as it is. Building one instead needs stored
            // levels in the file to read from, a driver that makes mipmaps, and power-of-two
            // sides.
            readyProxy = policy->getProxyTexture(texture.get());
            withProxy = readyProxy || (fileHasMips && driverMakesMips && isPowerOfTwo(texture->getWidth()) &&
                                       isPowerOfTwo(texture->getHeight()));
        }
        // The second reason for a proxy does not depend on workers: a texture the policy keeps
        // reduced is drawn from its proxy, and no task is started for it.
        if (!withProxy) withProxy = fileHasMips && policy->keepReduced(texture.get());
    }

    if (withProxy) {
        RefPtr<ITexture> proxy(readyProxy);
        if (!proxy) proxy = buildProxy(loader, file, name, desc, policy->getProxyLevelCount(texture.get()));
        if (!proxy) return nullptr;
        texture->setProxy(proxy.get());
        // When deferLoading says no, the texture is returned with its proxy and no task.
        // ensureLoaded then starts the task at a later use.
        if (!policy->keepReduced(texture.get()) && policy->deferLoading(texture.get())) {
            STextureDesc full;
            texture->getDescription(full);
            startLoadingTask(texture.get(), full);
        }
        return texture;
    }

    // A reloaded texture may still carry the proxy of its earlier load, which must not stand in
    // for the new data.
    texture->setProxy(nullptr);
    if (!loader->loadData(file, texture.get(), desc)) {
        printLogf(ELL_ERROR, "loading %s: failed to load data", fileName);
        return nullptr;
    }
    texture->setComplete(true);
    bindLoaded(texture.get());
    return texture;
}

// --- loading tasks and proxies -----------------------------------------------------------------

void CTextureManager::startLoadingTask(ITexture* texture, const STextureDesc& desc) {
    printLogf(ELL_PROGRESS, "- TASK: creating loading task for texture: %s", texture->getSourceFileName().c_str());
    // Set before the job can run: a job run on this thread clears the bit when it fails, and
    // setting it afterwards would leave the texture pending with no task, so ensureLoaded would
    // not try again.
    texture->setDirtyBits(ETD_TASK_PENDING);
    auto* job = new CTextureLoadingJob(texture, desc, !(Flags & ETMF_KEEP_CLIENT_DATA),
                                       (Flags & ETMF_UPLOAD_ON_LOAD) != 0, ImageLoaders, FileSystem.get());
    // Off the context thread the load is done here and now, so the data have been loaded, or the
    // load has failed, on return. No task owns the job in this case, so it is deleted by hand.
    if (!kzf::App::IsContextThread()) {
        job->invoke();
        delete job;
        return;
    }
    // Without workers the mask is empty and the task runs here at start; either way whoever
    // runs it deletes it.
    (new CCpuFunctorTask(getWorkerConsumerMask(), job, true))->start();
}

// Swaps the caller's reference for the proxy while the texture is incomplete. The texture itself
// is not replaced, so a caller should start from it again at the next use. Where no proxy can be
// had, the reference is left unchanged.
void CTextureManager::ensureLoaded(RefPtr<ITexture>& reference) {
    ITexture* texture = reference.get();
    if (!texture || texture->isComplete()) return;
    CTextureMemoryPolicy* policy = texture->getMemoryPolicy();
    if (!policy) return;
    // The pending bit keeps repeated calls from starting a second task for the same texture. A
    // failed task clears it, so the next call tries again.
    if (!policy->keepReduced(texture) && !(texture->getDirtyBits() & ETD_TASK_PENDING)) {
        STextureDesc full;
        texture->getDescription(full);
        startLoadingTask(texture, full);
        // Started off the context thread, the task has run already.
        if (texture->isComplete()) return;
    }

    RefPtr<ITexture> proxy(texture->getProxy());
    // The proxy is built again from the source file if it is missing or no longer bound, in the
    // same way as at first load.
    if (!proxy || !proxy->isBound()) {
        RefPtr<IReadFile> file = texture->getSourceFile();
        if (!file) return;
        IImageLoader* loader = chooseLoader(file.get(), false);
        if (!loader) return;
        STextureDesc desc;
        if (!loader->readHeader(file.get(), desc)) {
            printLogf(ELL_ERROR, "loading %s: corrupt header", file->getFileName());
            return;
        }
        desc.Usage = usageFromFlags();
        // The header describes the file, while the proxy should have mipmaps just when the full
        // texture has them.
        desc.HasMipmaps = texture->getMipCount() > 1;
        proxy = buildProxy(loader, file.get(), texture->getName().c_str(), desc, policy->getProxyLevelCount(texture));
        if (!proxy) return;
        texture->setProxy(proxy.get());
    }
    // Copied at each call, so that the proxy is drawn with the sampler settings the texture has
    // now, not those it had when the proxy was made.
    proxy->copySamplerState(texture);
    reference = proxy;
}

// --- reloads -----------------------------------------------------------------------------------

bool CTextureManager::reloadTexture(ITexture* texture, const char* fileName) {
    // Accepts either half of a split texture and reloads the container into both. True means the
    // main texture was loaded; a failure of the alpha half shows only in the log.
    if (!texture || !fileName) return false;
    kzf::LockGuard<kzf::Mutex> guard(Mutex);
    // view points into this copy, so name must stay unchanged as long as view is used.
    const EngineString name = texture->getName();
    const std::string_view view(name.data(), name.size());
    RefPtr<ITexture> main, alpha;
    // The length is tested first, because the unsigned subtraction would wrap for a name shorter
    // than the suffix.
    if (view.size() < kAlphaSuffix.size() || view.substr(view.size() - kAlphaSuffix.size()) != kAlphaSuffix) {
        main = texture;
        ITexture* companion = texture->getAlphaTexture();
        EngineString companionName(name);
        companionName.append(kAlphaSuffix.data(), kAlphaSuffix.size());
        // Only a companion named after this texture is refilled: for "wall" that is "wall-alpha".
        // A texture linked under another name is detached, not overwritten with this container's
        // alpha.
        if (companion && companion->getName() == companionName)
            alpha = companion;
        else
            texture->setAlphaTexture(nullptr, 3);
    } else {
        alpha = texture;
        // Given "wall-alpha", this looks up "wall". Without the main texture there is nothing to
        // link the alpha to, so the reload stops here.
        main = findTexture(view.substr(0, view.size() - kAlphaSuffix.size()));
        if (!main) {
            printLogf(ELL_ERROR, "Could not load texture: %s (no texture %.*s)", fileName,
                      int(view.size() - kAlphaSuffix.size()), view.data());
            return false;
        }
    }
    RefPtr<IReadFile> file = FileSystem ? FileSystem->createAndOpenFile(fileName) : nullptr;
    if (!file) {
        printLogf(ELL_ERROR, "Could not load texture: %s%s%s", fileName, "", "");
        return false;
    }
    // The key comes from the main texture even when the alpha half was passed in, because
    // loadTextureFromFile derives the companion's key from it. It is copied, since main is
    // initialised again during the load.
    const EngineString key = main->getName();
    return loadTextureFromFile(file.get(), key.c_str(), main.get(), alpha.get()) != nullptr;
}

} // namespace quarra
