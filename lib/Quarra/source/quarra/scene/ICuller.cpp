/*
 * Default culler callbacks that do nothing with their arguments; animate, the one with a result,
 * returns 0.
 */
#include "quarra/scene/ICuller.h"

namespace quarra {

int32_t ICuller::animate(CSceneManager*, int32_t) {
    return 0;
}

void ICuller::onNodeChanged(ISceneNode*, ISceneNode*) {}

void ICuller::onVisibilityChanged(ISceneNode*) {}

void ICuller::onActiveCameraChanged(CSceneManager*) {}

void ICuller::onNodeSceneManagerChanged(CSceneManager*, ISceneNode*) {}

} // namespace quarra
