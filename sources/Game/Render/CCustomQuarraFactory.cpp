// STAND-IN for the game's engine object factory: see the header.
#include "Game/Render/CCustomQuarraFactory.h"

#include "Game/Render/CCustomSceneManager.h"

#include "quarra/scene/ISceneNode.h"
#include "quarra/video/CTextureManager.h"
#include "quarra/video/ITexture.h"
#include "quarra/video/STextureDesc.h"

std::recursive_mutex& CCustomQuarraFactory::GetGraphicsMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

quarra::RefPtr<quarra::ITexture> CCustomQuarraFactory::CreateTexture(quarra::CTextureManager* manager, const char* name,
                                                                     const quarra::STextureDesc& desc) {
    if (!manager) return nullptr;
    std::lock_guard<std::recursive_mutex> guard(GetGraphicsMutex());
    return manager->addTexture(name, desc);
}

quarra::RefPtr<quarra::CSceneManager> CCustomQuarraFactory::createSceneManager(quarra::IVideoDriver* driver,
                                                                           quarra::IFileSystem* fileSystem,
                                                                           quarra::IPointerControl* pointerControl,
                                                                           quarra::CGUIEnvironment* guiEnvironment) {
    quarra::RefPtr<quarra::CSceneManager> manager(
        new CCustomSceneManager(driver, fileSystem, pointerControl, nullptr, guiEnvironment));
    return manager;
}
