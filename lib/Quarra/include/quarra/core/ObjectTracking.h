#pragma once

namespace quarra {

// Called by the constructors and destructors of long-lived engine objects (the scene manager,
// scene nodes, animators) so that a build with an object tracker has one place to hook in.
// They do nothing in the engine.
inline void markObjectCreated(const void*) {}
inline void markObjectDestroyed(const void*) {}

} // namespace quarra
