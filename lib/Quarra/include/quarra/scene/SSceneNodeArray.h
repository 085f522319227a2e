#pragma once
#include "quarra/core/EngineString.h"
#include "quarra/core/IRefCounted.h"

#include <vector>

namespace quarra {

class ISceneNode;

// An array of counted node references: start nodes handed to the registration and drawing
// operations that take several, and the result of the type searches.
using SSceneNodeArray = std::vector<RefPtr<ISceneNode>, EngineAllocator<RefPtr<ISceneNode>>>;

} // namespace quarra
