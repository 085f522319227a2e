// STAND-IN for the statue's far model: see the header.
#include "Game/States/StatueFarModel.h"

quarra::RefPtr<quarra::ISceneNode>& StatueFarModel() {
    static quarra::RefPtr<quarra::ISceneNode> node;
    return node;
}
