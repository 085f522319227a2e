#pragma once
#include "quarra/core/IRefCounted.h"

#include <cstdint>

namespace kzf {
class FileSystem;
}

namespace quarra {

class CGUIEnvironment;
class COSInfo;
class CSceneManager;
class CTextureMemoryPolicy;
class IFileSystem;
class IPointerControl;
class ISkinTechnique;
class IVideoDriver;
struct SSkinMeshData;

// Makes the engine objects that a game may want to replace with its own: the game derives
// from this factory and constructs its factory once, which installs it. Every operation
// returns a new object holding one reference for the caller (or null).
class CQuarraFactory {
public:
    // Becomes the installed factory.
    CQuarraFactory();
    // Uninstalls itself when it is still installed.
    virtual ~CQuarraFactory();
    CQuarraFactory(const CQuarraFactory&) = delete;
    CQuarraFactory& operator=(const CQuarraFactory&) = delete;

    // The installed factory; without one, the engine's own (made once, then installed).
    static CQuarraFactory* getInstance();

    // The engine file system over the framework's file-system root (may be null).
    virtual RefPtr<IFileSystem> createFileSystem(kzf::FileSystem* dataRoot);
    // A scene manager with a new default culler.
    virtual RefPtr<CSceneManager> createSceneManager(IVideoDriver* driver, IFileSystem* fileSystem,
                                                     IPointerControl* pointerControl, CGUIEnvironment* guiEnvironment);
    virtual RefPtr<CGUIEnvironment> createGUIEnvironment(IFileSystem* fileSystem, IVideoDriver* driver,
                                                         COSInfo* osInfo);
    // The texture memory policy a game brings; the engine has none.
    virtual CTextureMemoryPolicy* createTextureMemoryPolicy() { return nullptr; }
    // The two skinning techniques of a skinned mesh; none until skinned meshes exist.
    virtual ISkinTechnique* createSkinTechniqueA(SSkinMeshData* meshData, int32_t count);
    virtual ISkinTechnique* createSkinTechniqueB(SSkinMeshData* meshData, int32_t count);
};

} // namespace quarra
