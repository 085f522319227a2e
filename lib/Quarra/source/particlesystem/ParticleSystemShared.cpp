/*
 * Defines the shared particle-system release, which does nothing when called.
 */
#include "quarra/particlesystem/ParticleSystemShared.h"

namespace quarra {

void releaseParticleSystemShared() {}

} // namespace quarra
