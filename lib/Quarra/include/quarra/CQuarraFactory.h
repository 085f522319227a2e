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
class IColladaSkinTechnique;
class IVideoDriver;
struct SColladaBoneTable;
struct SColladaSkinData;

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
    // The two skin techniques of a skinned mesh over its skin data and bone table (owned by the
    // mesh, which outlives them): A makes the software technique, B the shader technique.
    virtual IColladaSkinTechnique* createSkinTechniqueA(SColladaSkinData* skin, SColladaBoneTable* bones);
    virtual IColladaSkinTechnique* createSkinTechniqueB(SColladaSkinData* skin, SColladaBoneTable* bones);
};

} // namespace quarra
