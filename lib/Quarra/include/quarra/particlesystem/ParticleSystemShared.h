#pragma once

namespace quarra {

// Releases the process-wide objects the particle system scene nodes share; the scene manager's
// destructor calls it. There are none until particle systems exist.
void releaseParticleSystemShared();

} // namespace quarra
