// STAND-IN for the body deformation: see the header.
#include "Game/Render/BodyMorph.h"

#include "quarra/collada/CColladaMorphingMesh.h"

#include <algorithm>

namespace {

// The target indexes weights directly, so it must be 0 to 2. Only the top is clamped: 0.7 raised
// by 0.5 gives 1.0, while a negative amount lowers the weight with no floor.
void raise(BodyMorph* morph, int32_t target, float amount) {
    if (!morph) return;
    morph->weights[target] = std::min(morph->weights[target] + amount, 1.0f);
    morph->changed = true;
    // A mesh with fewer morph entries is left alone; the weight kept here still changes.
    if (morph->mesh && uint32_t(target) < morph->mesh->getMorphEntryCount()) {
        morph->mesh->getMorphEntry(uint32_t(target)).Weight = morph->weights[target];
        morph->mesh->setDirtyMask(0xFFFFFFFFu);
    }
}

} // namespace

float getMorphWeight1(const BodyMorph* morph) {
    return morph ? morph->weights[1] : 0.0f;
}

float getMorphWeight2(const BodyMorph* morph) {
    return morph ? morph->weights[2] : 0.0f;
}

void setMorphWeight1(BodyMorph* morph, float amount) {
    raise(morph, 1, amount);
}

void setMorphWeight2(BodyMorph* morph, float amount) {
    raise(morph, 2, amount);
}
