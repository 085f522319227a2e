#pragma once
// STAND-IN: the statue's far-distance model as the props meet it: the process-wide counted node
// that the in-game state loads from the statue's far model file and adds to its custom scene
// (null until then). The statue prop shows and hides it with its state. The in-game state's
// loading of the far model replaces this file.
#include "quarra/core/IRefCounted.h"
#include "quarra/scene/ISceneNode.h"

quarra::RefPtr<quarra::ISceneNode>& StatueFarModel();
