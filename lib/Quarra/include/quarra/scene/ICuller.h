#pragma once
// STAND-IN: the culler base as far as the engine factory makes one: a counted object the scene
// manager keeps. The scene graph's culler (visibility tests) replaces this file.
#include "quarra/core/IRefCounted.h"

namespace quarra {

class ICuller : public IRefCounted {
public:
    ICuller() = default;
};

} // namespace quarra
