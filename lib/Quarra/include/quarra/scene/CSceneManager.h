#pragma once
// STAND-IN: the scene manager as far as the engine device and factory make and keep one: it
// holds its own references to what it was made with. The scene graph replaces this file and
// its source.
#include "quarra/core/IRefCounted.h"

namespace quarra {

class CGUIEnvironment;
class ICuller;
class IFileSystem;
class IPointerControl;
class IVideoDriver;

class CSceneManager : public IRefCounted {
public:
    // Any of the arguments may be null; `reserved` is kept for a later use and passed null.
    CSceneManager(IVideoDriver* driver, IFileSystem* fileSystem, ICuller* culler, IPointerControl* pointerControl,
                  IRefCounted* reserved, CGUIEnvironment* guiEnvironment);
    ~CSceneManager() override;

    IVideoDriver* getVideoDriver() const { return Driver; }
    IFileSystem* getFileSystem() const { return FileSystem; }
    ICuller* getCuller() const { return Culler; }
    IPointerControl* getPointerControl() const { return PointerControl; }
    CGUIEnvironment* getGUIEnvironment() const { return GUIEnvironment; }

private:
    IVideoDriver* Driver;
    IFileSystem* FileSystem;
    ICuller* Culler;
    IPointerControl* PointerControl;
    IRefCounted* Reserved;
    CGUIEnvironment* GUIEnvironment;
};

} // namespace quarra
