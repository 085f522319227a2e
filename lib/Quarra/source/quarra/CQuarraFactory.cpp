/*
 * Creates the engine's main objects through one installed factory, kept in g_factory. Constructing
 * a factory installs it in place of any earlier one, and getInstance falls back to an engine-owned
 * factory when none is installed.
 */
#include "quarra/collada/IColladaSkinTechnique.h"
#include "quarra/CQuarraFactory.h"

#include "quarra/gui/CGUIEnvironment.h"
#include "quarra/io/CKzfFileSystem.h"
#include "quarra/scene/CDefaultCuller.h"
#include "quarra/scene/CSceneManager.h"

#include "kzf/memory/Memory.h"

#include <atomic>

namespace quarra {

namespace {
// Points at the installed factory without owning it.
std::atomic<CQuarraFactory*> g_factory{nullptr};
}

CQuarraFactory::CQuarraFactory() {
    g_factory.store(this, std::memory_order_release);
}

CQuarraFactory::~CQuarraFactory() {
    CQuarraFactory* self = this;
    // Empties the slot only if it still holds this factory. When a later factory has taken over,
    // the exchange fails and that one stays installed.
    g_factory.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

CQuarraFactory* CQuarraFactory::getInstance() {
    if (CQuarraFactory* f = g_factory.load(std::memory_order_acquire)) return f;
    // Constructing installs it; a game factory that has come and gone leaves it made but no
    // longer installed, so it is put back.
    static CQuarraFactory engineFactory;
    // On the first pass the constructor has normally filled the slot already, so this exchange
    // fails and changes nothing. The load that follows returns whatever is installed, which may be
    // a factory that another thread has just constructed.
    CQuarraFactory* expected = nullptr;
    g_factory.compare_exchange_strong(expected, &engineFactory, std::memory_order_acq_rel);
    return g_factory.load(std::memory_order_acquire);
}

RefPtr<IFileSystem> CQuarraFactory::createFileSystem(kzf::FileSystem* dataRoot) {
    return RefPtr<IFileSystem>(new CKzfFileSystem(dataRoot));
}

RefPtr<CSceneManager> CQuarraFactory::createSceneManager(IVideoDriver* driver, IFileSystem* fileSystem,
                                                         IPointerControl* pointerControl,
                                                         CGUIEnvironment* guiEnvironment) {
    // The scene manager takes its own reference to the culler; ours goes at the end of scope.
    RefPtr<ICuller> culler(new (0, 0, "scene/CDefaultCuller", __LINE__) CDefaultCuller());
    return RefPtr<CSceneManager>(
        new CSceneManager(driver, fileSystem, culler.get(), pointerControl, nullptr, guiEnvironment));
}

RefPtr<CGUIEnvironment> CQuarraFactory::createGUIEnvironment(IFileSystem* fileSystem, IVideoDriver* driver,
                                                             COSInfo* osInfo) {
    return RefPtr<CGUIEnvironment>(new CGUIEnvironment(fileSystem, driver, osInfo));
}

// Returns a bare new object rather than a RefPtr, so the caller takes charge of it. This one skins
// in software, createSkinTechniqueB in a shader.
IColladaSkinTechnique* CQuarraFactory::createSkinTechniqueA(SColladaSkinData* skin, SColladaBoneTable* bones) {
    return new CColladaSoftwareSkinTechnique(skin, bones);
}

IColladaSkinTechnique* CQuarraFactory::createSkinTechniqueB(SColladaSkinData* skin, SColladaBoneTable* bones) {
    return new CColladaShaderSkinTechnique(skin, bones);
}

} // namespace quarra
