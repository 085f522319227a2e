// STAND-IN for the default scene node factory: see the header.
#include "quarra/scene/CDefaultSceneNodeFactory.h"

namespace quarra {

CDefaultSceneNodeFactory::CDefaultSceneNodeFactory(CSceneManager* manager, IPointerControl*, IFileSystem*)
    : Manager(manager) {
    (void)Manager;
}

} // namespace quarra
