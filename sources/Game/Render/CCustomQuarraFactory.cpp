/*
 * Supplies the game's versions of the engine's services and decides how textures are obtained. The
 * factory hands out a file system that rewrites names before the framework opens them, and a scene
 * manager of the game's own class. When a scene file asks for an image, the image's name picks
 * between an immediate load and the stream manager, and sampler settings are then applied to
 * whatever came back. The texture policy answers how many mip levels stay, remembering its last
 * pattern match from one call to the next. That memory and the scene-file path share one recursive
 * mutex; the graphics mutex is separate.
 */
#include "Game/Render/CCustomQuarraFactory.h"

#include "Core/PerformanceProfile.h"
#include "Game/Render/CCustomSceneManager.h"
#include "Game/Render/CStreamTextureManager.h"

#include "kzf/console/Console.h"
#include "kzf/io/FileSystem.h"
#include "quarra/collada/CColladaDatabase.h"
#include "quarra/io/IReadFile.h"
#include "quarra/scene/ISceneNode.h"
#include "quarra/video/CTextureManager.h"
#include "quarra/video/IVideoDriver.h"
#include "quarra/video/ITexture.h"
#include "quarra/video/STextureDesc.h"

#include <cctype>
#include <cstring>
#include <string>

using namespace quarra;

namespace {

// Scene files load on the game thread and on loading threads: the texture hook runs under it.
kzf::Mutex& moduleMutex() {
    // Recursive because getTexture keeps it for the whole load, and the texture policy, which may
    // be asked during that load on the same thread, locks it too.
    static kzf::Mutex mutex(kzf::Mutex::Recursive);
    return mutex;
}

bool equalsNoCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
    // The loop ends when at least one string has ended, so this is true only if both have: "ab"
    // against "abc" compares the terminator with 'c' and fails.
    return *a == *b;
}

} // namespace

std::recursive_mutex& CCustomQuarraFactory::GetGraphicsMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

RefPtr<ITexture> CCustomQuarraFactory::CreateTexture(CTextureManager* manager, const char* name,
                                                     const STextureDesc& desc) {
    if (!manager) return nullptr;
    // Held until addTexture has returned. A thread that already owns the mutex passes straight
    // through; any other waits here until it is released.
    std::lock_guard<std::recursive_mutex> guard(GetGraphicsMutex());
    return manager->addTexture(name, desc);
}

RefPtr<IFileSystem> CCustomQuarraFactory::createFileSystem(kzf::FileSystem* dataRoot) {
    return RefPtr<IFileSystem>(new CGameFileSystem(dataRoot));
}

RefPtr<CSceneManager> CCustomQuarraFactory::createSceneManager(IVideoDriver* driver, IFileSystem* fileSystem,
                                                              IPointerControl* pointerControl,
                                                              CGUIEnvironment* guiEnvironment) {
    RefPtr<CSceneManager> manager(new CCustomSceneManager(driver, fileSystem, pointerControl, nullptr, guiEnvironment));
    return manager;
}

// --- game file system ---------------------------------------------------------------------

RefPtr<IReadFile> CGameFileSystem::createAndOpenFile(const char* name) {
    if (!name) return nullptr;
    const size_t length = std::strlen(name);
    // The length is checked before the copy, so the name and its terminator always fit the
    // 256-byte buffer.
    if (length > kMaxName) {
        kzf::Println("CGameFileSystem: a file name of %zu characters is refused (at most %zu)", length, kMaxName);
        return nullptr;
    }
    char buffer[kMaxName + 1];
    std::memcpy(buffer, name, length + 1);
    // Example for the step below: "data/rest.pak/Tex/A.tga" is found at "rest.pak/Tex/A.tga";
    // skipping the eight characters and the separator leaves "Tex/A.tga". When nothing follows the
    // archive name, inside[8] is the terminator and is not skipped.
    const char* path = buffer;
    // Names inside the rest archive are the archive's own: the archive name and the separator
    // after it go. The archive itself opens under its name.
    if (!equalsNoCase(buffer, "rest.pak"))
        if (const char* inside = std::strstr(buffer, "rest.pak")) path = inside + std::strlen("rest.pak") + (inside[8] ? 1 : 0);
    char normal[kMaxName + 2];
    if (kzf::NormalizePath(normal, sizeof normal, path) <= 0) return nullptr;
    if (RefPtr<IReadFile> file = CKzfFileSystem::createAndOpenFile(normal)) return file;
    char* base = std::strrchr(normal, '/');
    base = base ? base + 1 : normal;
    // The second attempt is made only if lowering changed a character; otherwise it would repeat
    // the open that has just failed. Folders keep their case: "Tex/A.TGA" is retried as
    // "Tex/a.tga".
    bool changed = false;
    for (char* c = base; *c; ++c) {
        const char lower = char(std::tolower(static_cast<unsigned char>(*c)));
        changed |= lower != *c;
        *c = lower;
    }
    return changed ? CKzfFileSystem::createAndOpenFile(normal) : nullptr;
}

EngineString CGameFileSystem::getAbsolutePath(const char* name) const {
    if (name && std::strstr(name, "file://")) return EngineString(std::strrchr(name, '/') + 1);
    return CKzfFileSystem::getAbsolutePath(name);
}

bool addRestArchive(IFileSystem* fileSystem) {
    return fileSystem && fileSystem->addZipFileArchive("rest.pak", true, false, 1);
}

// --- texture policy -----------------------------------------------------------------------

namespace {

// The texture whose name last matched a pattern, and the pattern's count: the manager asks
// levelsToKeep right after shouldReduce for the same texture.
const ITexture* g_matchedTexture = nullptr;
int32_t g_matchedSkip = 0;

} // namespace

bool CGameTextureMemoryPolicy::keepReduced(ITexture* texture) {
    kzf::LockGuard<kzf::Mutex> guard(moduleMutex());
    // Forgotten first, so that a texture matching no pattern is not given the count of the one
    // before it. The pointer is only ever compared, not dereferenced, so it need not keep the
    // texture alive.
    g_matchedTexture = nullptr;
    g_matchedSkip = 0;
    if (!texture) return false;
    const PerformanceProfile* profile = GetPerformanceProfile();
    const char* name = texture->getName().c_str();
    int32_t skip = profile->textureMipMapToSkipDefault;
    // The first matching rule wins, so the profile's order matters. Empty patterns are passed over
    // because strstr finds an empty string in every name. A rule with 0 levels exempts its
    // textures from a non-zero default.
    for (const MipMapSkipRule& rule : profile->textureMipMapToSkipRules)
        if (!rule.pattern.empty() && std::strstr(name, rule.pattern.c_str())) {
            g_matchedTexture = texture;
            g_matchedSkip = rule.levels;
            skip = rule.levels;
            break;
        }
    return skip != 0 && texture->getMipCount() >= 2;
}

uint32_t CGameTextureMemoryPolicy::getProxyLevelCount(ITexture* texture) {
    if (!texture) return 0;
    kzf::LockGuard<kzf::Mutex> guard(moduleMutex());
    const int32_t skip = texture == g_matchedTexture ? g_matchedSkip : GetPerformanceProfile()->textureMipMapToSkipDefault;
    // Signed, so that a skip larger than the level count does not wrap: 10 levels less 2 leave 8,
    // while 2 levels less 3 give -1, which is raised to 1.
    const int32_t levels = int32_t(texture->getMipCount()) - skip;
    return uint32_t(std::max(levels, 1));
}

void InstallGameTexturePolicy(CTextureManager* textures) {
    if (!textures) return;
    textures->PolicyHolder = std::make_unique<CTextureMemoryPolicyHolder>(new CGameTextureMemoryPolicy(textures));
}

// --- streaming scene-file factory ---------------------------------------------------------

CStreamingColladaFactory::ETextureRoute CStreamingColladaFactory::RouteFor(const char* n, bool streamingEnabled) {
    // The order of the tests matters: "Bitmaptexture" wins over the other words, and a name with
    // both "lightmap" and "atlas" is streamed as a lightmap. The tests respect letter case.
    if (!n || !streamingEnabled || std::strstr(n, "Bitmaptexture")) return LoadAtOnce;
    if (std::strstr(n, "lightmap")) return StreamLightmap;
    if (std::strstr(n, "atlas") || std::strstr(n, "reflection")) return Stream;
    return LoadAtOnce;
}

CStreamingColladaFactory* CStreamingColladaFactory::GetInstance() {
    static CStreamingColladaFactory factory;
    return &factory;
}

void ApplyMipSampling(ITexture* texture) {
    if (!texture || texture->getMipCount() < 2) return;
    texture->setMagFilter(ETFT_LINEAR);
    texture->setMinFilter(ETFT_LINEAR_MIPMAP_LINEAR);
    if (texture->getAnisotropy() != 4.0f) texture->setAnisotropy(4.0f);
}

void CStreamingColladaFactory::ApplySamplerDefaults(ITexture* texture) {
    if (!texture) return;
    if (texture->getType() == ETT_CUBE_MAP)
        for (uint32_t axis = 0; axis < 3; ++axis) texture->setWrap(axis, ETW_CLAMP_TO_EDGE);
    ApplyMipSampling(texture);
}

RefPtr<ITexture> CStreamingColladaFactory::getTexture(CColladaDatabase& db, IVideoDriver* driver,
                                                      const SColladaImage* image) {
    kzf::LockGuard<kzf::Mutex> guard(moduleMutex());
    if (!image || !image->FileName) return nullptr;
    CStreamTextureManager* streams = CStreamTextureManager::GetInstance();
    const ETextureRoute route = RouteFor(image->FileName, streams->IsEnabled());
    RefPtr<ITexture> texture = route == LoadAtOnce
                                   ? CColladaFactory::getTexture(db, driver, image)
                                   : streams->request(".", driver, image->FileName, route == StreamLightmap);
    ApplySamplerDefaults(texture.get());
    return texture;
}
