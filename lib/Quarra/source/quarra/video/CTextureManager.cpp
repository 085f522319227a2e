#include "quarra/video/CTextureManager.h"

#include "quarra/core/Log.h"
#include "quarra/io/IFileSystem.h"
#include "quarra/video/IImageLoader.h"
#include "quarra/video/IImageWriter.h"
#include "quarra/video/CTextureMemoryPolicy.h"
#include "quarra/video/IVideoDriver.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace quarra {

namespace {

// Longest name that makeUniqueName builds.
constexpr size_t kMaxUniqueNameLength = 1015;

const char* const kBuiltInNames[EBIT_COUNT] = {"quarra::texture-not-found", "quarra::texture-bind-failed"};
// Bytes R, G, B, A.
const uint8_t kBuiltInColors[EBIT_COUNT][4] = {{255, 0, 128, 255}, {55, 215, 55, 255}};

// Sets the engine's log level for a scope and puts the old one back.
class ScopedLogLevel {
public:
    explicit ScopedLogLevel(int level) : old_(getLogLevel()) { setLogLevel(level); }
    ~ScopedLogLevel() { setLogLevel(old_); }
    ScopedLogLevel(const ScopedLogLevel&) = delete;
    ScopedLogLevel& operator=(const ScopedLogLevel&) = delete;

private:
    int old_;
};

} // namespace

CTextureManager::CTextureManager(IVideoDriver* driver, IFileSystem* fileSystem)
    : PolicyHolder(std::make_unique<CTextureMemoryPolicyHolder>(new CTextureMemoryPolicy(this))),
      Driver(driver),
      FileSystem(fileSystem) {
    createImageCodecs();
}

CTextureManager::~CTextureManager() {
    {
        kzf::LockGuard<kzf::Mutex> guard(Mutex);
        // Textures held elsewhere outlive the policy: they forget it now.
        for (SSlot& slot : Textures) {
            if (!slot.texture) continue;
            if (CTextureMemoryPolicy* policy = slot.texture->getMemoryPolicy()) {
                policy->remove(slot.texture.get());
                slot.texture->setMemoryPolicy(nullptr);
            }
        }
    }
    removeAllTextures();
    LowMemoryTextures.clear();
    PolicyHolder.reset();
    ImageLoaders.clear();
    ImageWriters.clear();
    FileSystem = nullptr;
}

uint32_t CTextureManager::usageFromFlags() const {
    if (Flags & ETMF_SYSTEM_USAGE) return ETU_SYSTEM;
    if (Flags & ETMF_DYNAMIC_USAGE) return ETU_DYNAMIC;
    return ETU_STATIC;
}

CTextureMemoryPolicy* CTextureManager::getMemoryPolicy(ITexture* texture) {
    return PolicyHolder ? PolicyHolder->getPolicy(texture) : nullptr;
}

// --- names -------------------------------------------------------------------------------------

bool CTextureManager::isRegisteredName(std::string_view name) {
    kzf::SpinLockGuard guard(TableLock);
    return Names.find(name) != Names.end();
}

bool CTextureManager::makeUniqueName(const char* name, bool mustBeNew, EngineString& out) {
    if (!name) name = "";
    kzf::LockGuard<kzf::Mutex> guard(Mutex);
    if (!isRegisteredName(name)) {
        out = name;
        return true;
    }
    if (mustBeNew) {
        printLogf(ELL_INFORMATION, "adding texture %s: name exists already", name);
        return false;
    }
    const size_t base = std::strlen(name);
    EngineString candidate(name);
    candidate += 'A';
    for (;;) {
        if (candidate.size() > kMaxUniqueNameLength) {
            printLogf(ELL_ERROR, "adding texture %s: Could not generate a unique name", name);
            return false;
        }
        if (!isRegisteredName(candidate)) break;
        if (candidate.back() != 'Z') {
            ++candidate.back();
            continue;
        }
        // Carry: a new last letter, and the Zs before it become As up to the first letter that
        // can still be incremented (never into the requested name itself).
        candidate += 'A';
        for (size_t i = candidate.size() - 1; i-- > base;) {
            if (candidate[i] == 'Z') {
                candidate[i] = 'A';
                continue;
            }
            ++candidate[i];
            break;
        }
    }
    out = candidate;
    return true;
}

// --- registration ------------------------------------------------------------------------------

bool CTextureManager::registerTexture(ITexture* texture, video::EPixelFormat sourceFormat) {
    if (!texture || texture->getId() != 0xFFFF) return false;
    kzf::LockGuard<kzf::Mutex> guard(Mutex);
    kzf::SpinLockGuard tables(TableLock);
    const std::string_view key(texture->getName().data(), texture->getName().size());
    if (Names.find(key) != Names.end()) return false;
    if (Count >= 0xFFFF || FreeIndexHint >= 0xFFFF) {
        printLogf(ELL_ERROR, "adding texture %s: too many textures", texture->getName().c_str());
        return false;
    }
    const uint16_t index = FreeIndexHint;
    ++Count;
    SRecord record;
    record.sourceFormat = sourceFormat;
    record.index = index;
    auto it = Names.emplace(key, std::move(record)).first;
    if (index >= Textures.size()) Textures.resize(size_t(index) + 1);
    Textures[index].texture = texture;
    Textures[index].record = it;
    size_t next = size_t(index) + 1;
    while (next < Textures.size() && Textures[next].texture) ++next;
    FreeIndexHint = uint16_t(std::min<size_t>(next, 0xFFFF));
    texture->setId(index);
    return true;
}

bool CTextureManager::registerLoadedTexture(ITexture* texture, video::EPixelFormat sourceFormat,
                                            const char* fileName) {
    if (!texture) return false;
    kzf::LockGuard<kzf::Mutex> guard(Mutex);
    const uint16_t id = texture->getId();
    bool registered;
    {
        kzf::SpinLockGuard tables(TableLock);
        registered = id < Textures.size() && Textures[id].texture.get() == texture;
    }
    if (!registered && !registerTexture(texture, sourceFormat)) return false;
    kzf::SpinLockGuard tables(TableLock);
    SRecord& record = Textures[texture->getId()].record->second;
    record.sourceFormat = sourceFormat;
    if (fileName) record.fileName = fileName;
    return true;
}

const char* CTextureManager::getTextureFileName(uint16_t index) {
    kzf::LockGuard<kzf::Mutex> guard(Mutex);
    kzf::SpinLockGuard tables(TableLock);
    if (index >= Textures.size() || !Textures[index].texture) return nullptr;
    const EngineString& name = Textures[index].record->second.fileName;
    return name.empty() ? nullptr : name.c_str();
}

video::EPixelFormat CTextureManager::getTextureSourcePixelFormat(uint16_t index) {
    kzf::LockGuard<kzf::Mutex> guard(Mutex);
    kzf::SpinLockGuard tables(TableLock);
    if (index >= Textures.size() || !Textures[index].texture) return video::EPF_UNKNOWN;
    return Textures[index].record->second.sourceFormat;
}

void CTextureManager::setTextureFileName(uint16_t index, const char* fileName) {
    kzf::LockGuard<kzf::Mutex> guard(Mutex);
    kzf::SpinLockGuard tables(TableLock);
    if (index >= Textures.size() || !Textures[index].texture) return;
    Textures[index].record->second.fileName = fileName ? fileName : "";
}

RefPtr<ITexture> CTextureManager::findTexture(std::string_view key) {
    kzf::LockGuard<kzf::Mutex> guard(Mutex);
    kzf::SpinLockGuard tables(TableLock);
    auto it = Names.find(key);
    if (it == Names.end()) return nullptr;
    return Textures[it->second.index].texture;
}

uint32_t CTextureManager::getTextureCount() {
    kzf::LockGuard<kzf::Mutex> guard(Mutex);
    return Count;
}

RefPtr<ITexture> CTextureManager::getTextureByIndex(uint16_t index) {
    kzf::LockGuard<kzf::Mutex> guard(Mutex);
    kzf::SpinLockGuard tables(TableLock);
    return index < Textures.size() ? Textures[index].texture : nullptr;
}

// --- textures ----------------------------------------------------------------------------------

RefPtr<ITexture> CTextureManager::addTexture(const char* name, const STextureDesc& desc, bool mustBeNew) {
    if (!Driver) return nullptr;
    kzf::LockGuard<kzf::Mutex> guard(Mutex);
    EngineString unique;
    if (!makeUniqueName(name, mustBeNew, unique)) return nullptr;
    RefPtr<ITexture> texture = Driver->createTexture(unique.c_str(), desc);
    if (!texture || !registerTexture(texture.get(), desc.PixelFormat)) return nullptr;
    if (desc.DiscardOnLowMemory) LowMemoryTextures.push_back(texture);
    return texture;
}

STextureDesc CTextureManager::plain2D(uint32_t width, uint32_t height, video::EPixelFormat format) const {
    STextureDesc desc;
    desc.Type = ETT_2D;
    desc.PixelFormat = format;
    desc.Width = width;
    desc.Height = height;
    desc.HasMipmaps = Driver && (Driver->getOptions() & EVDO_CREATE_MIPMAPS);
    desc.Usage = usageFromFlags();
    return desc;
}

RefPtr<ITexture> CTextureManager::addTexture(uint32_t width, uint32_t height, const char* name,
                                             video::EPixelFormat format, bool mustBeNew) {
    return addTexture(name, plain2D(width, height, format), mustBeNew);
}

RefPtr<ITexture> CTextureManager::addRenderTargetTexture(uint32_t width, uint32_t height, const char* name,
                                                        video::EPixelFormat format, bool mustBeNew) {
    STextureDesc desc = plain2D(width, height, format);
    desc.IsRenderTarget = true;
    return addTexture(name, desc, mustBeNew);
}

RefPtr<ITexture> CTextureManager::getBuiltInTexture(uint32_t kind, uint32_t type) {
    if (kind >= EBIT_COUNT || type >= ETT_COUNT) return nullptr;
    kzf::LockGuard<kzf::Mutex> guard(Mutex);
    if (BuiltIn[kind][type]) return BuiltIn[kind][type];

    char name[96];
    std::snprintf(name, sizeof name, "%s-%s", kBuiltInNames[kind], getTextureTypeDisplayName(type));
    for (char* c = name; *c; ++c) *c = *c == ' ' ? '-' : char(std::tolower(static_cast<unsigned char>(*c)));

    ScopedLogLevel quiet(ELL_NONE);
    STextureDesc desc;
    desc.Type = type;
    desc.PixelFormat = video::EPF_R8G8B8A8;
    RefPtr<ITexture> texture = addTexture(name, desc, false);
    if (!texture) return nullptr;
    for (uint32_t face = 0; face < texture->getFaceCount(); ++face) {
        auto* pixel = static_cast<uint8_t*>(texture->map(ETA_WRITE, face, 0));
        if (!pixel) continue;
        std::memcpy(pixel, kBuiltInColors[kind], 4);
        texture->unmap();
    }
    texture->setMinFilter(ETFT_NEAREST);
    texture->setMagFilter(ETFT_NEAREST);
    BuiltIn[kind][type] = texture;
    return texture;
}

// --- colour keys -------------------------------------------------------------------------------

bool CTextureManager::makeColorKeyTexture(ITexture* texture, color key) {
    return applyColorKey(texture, false, key, vector2di());
}

bool CTextureManager::makeColorKeyTexture(ITexture* texture, const vector2di& pixel) {
    return applyColorKey(texture, true, color(), pixel);
}

bool CTextureManager::applyColorKey(ITexture* texture, bool fromPixel, color key, const vector2di& pixel) {
    if (!texture) return false;
    const video::EPixelFormat format = texture->getPixelFormat();
    if (format != video::EPF_A1R5G5B5 && format != video::EPF_A8R8G8B8) {
        printLog("Error: Unsupported texture color format for making color key channel.", ELL_ERROR);
        return false;
    }
    const uint32_t width = texture->getWidth();
    const uint32_t height = texture->getHeight();
    if (fromPixel && (pixel.X < 0 || pixel.Y < 0 || uint32_t(pixel.X) >= width || uint32_t(pixel.Y) >= height))
        return false;
    auto* data = static_cast<uint8_t*>(texture->map(ETA_READ_WRITE, 0, 0));
    if (!data) {
        printLog("Could not lock texture for making color key channel.", ELL_ERROR);
        return false;
    }
    const uint32_t pitch = texture->getPitch(0);
    if (format == video::EPF_A8R8G8B8) {
        // Bytes A, R, G, B in memory.
        uint8_t keyBytes[4] = {0xFF, key.R, key.G, key.B};
        if (fromPixel) std::memcpy(keyBytes, data + size_t(pixel.Y) * pitch + size_t(pixel.X) * 4, 4);
        keyBytes[0] = 0xFF;
        for (uint32_t y = 0; y < height; ++y) {
            uint8_t* row = data + size_t(y) * pitch;
            for (uint32_t x = 0; x < width; ++x) {
                uint8_t* p = row + size_t(x) * 4;
                p[0] = 0xFF;
                if (std::memcmp(p, keyBytes, 4) == 0) std::memset(p, 0, 4);
            }
        }
    } else {
        uint16_t keyWord;
        if (fromPixel)
            std::memcpy(&keyWord, data + size_t(pixel.Y) * pitch + size_t(pixel.X) * 2, 2);
        else
            keyWord = uint16_t((key.R >> 3) << 10 | (key.G >> 3) << 5 | (key.B >> 3));
        keyWord = uint16_t(keyWord | 0x8000u);
        for (uint32_t y = 0; y < height; ++y) {
            uint8_t* row = data + size_t(y) * pitch;
            for (uint32_t x = 0; x < width; ++x) {
                uint16_t p;
                std::memcpy(&p, row + size_t(x) * 2, 2);
                p = uint16_t(p | 0x8000u);
                if (p == keyWord) p = 0;
                std::memcpy(row + size_t(x) * 2, &p, 2);
            }
        }
    }
    texture->unmap();
    return true;
}

// --- removal -----------------------------------------------------------------------------------

bool CTextureManager::removeEntry(uint16_t index, bool force) {
    kzf::LockGuard<kzf::Mutex> guard(Mutex);
    RefPtr<ITexture> released;
    {
        kzf::SpinLockGuard tables(TableLock);
        if (index >= Textures.size() || !Textures[index].texture) return false;
        if (!force && Textures[index].texture->getReferenceCount() != 1) return false;
        Names.erase(Textures[index].record);
        released = std::move(Textures[index].texture);
        Textures[index].record = Names.end();
        --Count;
        if (index < FreeIndexHint) FreeIndexHint = index;
        while (!Textures.empty() && !Textures.back().texture) Textures.pop_back();
    }
    released->setId(0xFFFF);
    // Outside the spin lock: the texture's destruction may release further textures.
    released = nullptr;
    return true;
}

bool CTextureManager::removeTexture(ITexture* texture) {
    if (!texture) return false;
    kzf::LockGuard<kzf::Mutex> guard(Mutex);
    const uint16_t id = texture->getId();
    auto holds = [&] {
        kzf::SpinLockGuard tables(TableLock);
        return id < Textures.size() && Textures[id].texture.get() == texture;
    };
    if (!holds()) return false;
    const uint32_t type = texture->getType();
    auto listed = std::find(LowMemoryTextures.begin(), LowMemoryTextures.end(), texture);
    if (listed != LowMemoryTextures.end()) {
        RefPtr<ITexture> reference = std::move(*listed);
        LowMemoryTextures.erase(listed);
        // Leaving the list may have been the last outside release: the texture is gone then.
        reference = nullptr;
        if (!holds()) return true;
    }
    if (!removeEntry(id, false)) return false;
    if (type < ETT_COUNT)
        for (auto& kind : BuiltIn)
            if (kind[type].get() == texture) kind[type] = nullptr;
    return true;
}

bool CTextureManager::dropTexture(RefPtr<ITexture>& texture) {
    if (!texture) return false;
    const int32_t before = texture->getReferenceCount();
    texture = nullptr;
    return before < 3;
}

uint32_t CTextureManager::purgeUnreferencedTextures(bool force) {
    kzf::LockGuard<kzf::Mutex> guard(Mutex);
    std::vector<uint16_t> order;
    {
        kzf::SpinLockGuard tables(TableLock);
        order.reserve(Names.size());
        for (const auto& entry : Names) order.push_back(entry.second.index);
    }
    uint32_t removed = 0;
    for (uint16_t index : order)
        if (removeEntry(index, force)) ++removed;
    return removed;
}

uint32_t CTextureManager::removeAllTextures() {
    kzf::LockGuard<kzf::Mutex> guard(Mutex);
    for (auto& kind : BuiltIn)
        for (RefPtr<ITexture>& texture : kind) texture = nullptr;
    std::vector<uint16_t> order;
    {
        kzf::SpinLockGuard tables(TableLock);
        order.reserve(Names.size());
        for (const auto& entry : Names) order.push_back(entry.second.index);
    }
    uint32_t removed = 0;
    for (uint16_t index : order) {
        bool companionGoes = false;
        {
            kzf::SpinLockGuard tables(TableLock);
            // A companion removed with its texture leaves an empty slot behind.
            if (index >= Textures.size() || !Textures[index].texture) continue;
            const ITexture* texture = Textures[index].texture.get();
            const ITexture* companion = texture->getAlphaTexture();
            companionGoes = texture->getReferenceCount() == 1 && companion && companion->getId() != 0xFFFF &&
                            companion->getReferenceCount() == 2;
        }
        if (removeEntry(index, true)) removed += companionGoes ? 2 : 1;
    }
    return removed;
}

// --- GPU copies --------------------------------------------------------------------------------

void CTextureManager::unbindAllTextures() {
    kzf::LockGuard<kzf::Mutex> guard(Mutex);
    // Plain pointers: a counted copy would remove a texture that only the table holds when it
    // goes, and nothing is removed without the mutex.
    std::vector<ITexture*> textures;
    {
        kzf::SpinLockGuard tables(TableLock);
        for (const SSlot& slot : Textures)
            if (slot.texture) textures.push_back(slot.texture.get());
    }
    for (ITexture* texture : textures) texture->unbind(ETBF_DRIVER | ETBF_RELEASE_SOURCE, 0);
}

void CTextureManager::discardLowMemoryTextures() {
    kzf::LockGuard<kzf::Mutex> guard(Mutex);
    for (const RefPtr<ITexture>& texture : LowMemoryTextures) texture->unbind(ETBF_DRIVER | ETBF_RELEASE_SOURCE, 0);
}

} // namespace quarra
