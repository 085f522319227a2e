#include "quarra/scene/CSceneManager.h"

#include "quarra/IPointerControl.h"
#include "quarra/core/ObjectTracking.h"
#include "quarra/gui/CGUIEnvironment.h"
#include "quarra/io/IFileSystem.h"
#include "quarra/scene/ICuller.h"
#include "quarra/video/IVideoDriver.h"

namespace quarra {

namespace {
void grabIf(const IRefCounted* object) {
    if (object) object->grab();
}
void dropIf(const IRefCounted* object) {
    if (object) object->drop();
}
} // namespace

CSceneManager::CSceneManager(IVideoDriver* driver, IFileSystem* fileSystem, ICuller* culler,
                             IPointerControl* pointerControl, IRefCounted* reserved, CGUIEnvironment* guiEnvironment)
    : Driver(driver),
      FileSystem(fileSystem),
      Culler(culler),
      PointerControl(pointerControl),
      Reserved(reserved),
      GUIEnvironment(guiEnvironment) {
    grabIf(Driver);
    grabIf(FileSystem);
    grabIf(Culler);
    grabIf(PointerControl);
    grabIf(Reserved);
    grabIf(GUIEnvironment);
    markObjectCreated(this);
}

CSceneManager::~CSceneManager() {
    markObjectDestroyed(this);
    dropIf(GUIEnvironment);
    dropIf(Reserved);
    dropIf(PointerControl);
    dropIf(Culler);
    dropIf(FileSystem);
    dropIf(Driver);
}

} // namespace quarra
