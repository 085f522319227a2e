// STAND-IN for the light record: see the header.
#include "quarra/video/CLight.h"

#include "quarra/core/RecordPools.h"

namespace quarra {

void CLight::allocate(RefPtr<CLight>& out, matrix4*** transformationSlot) {
    CLight* light = new CLight();
    if (transformationSlot) {
        light->TransformationBorrowed = true;
        *transformationSlot = &light->Transformation;
    } else {
        light->Transformation = allocPooledMatrix();
    }
    out = light;
}

CLight::~CLight() {
    if (!TransformationBorrowed && Transformation) freePooledMatrix(Transformation);
}

bool CLight::drop() const {
    if (UseCount.fetch_sub(1) != 1) return false;
    delete this;
    return true;
}

} // namespace quarra
