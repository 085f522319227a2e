#include "quarra/video/MaterialComparison.h"

#include "quarra/video/CMaterial.h"
#include "quarra/video/IShader.h"

namespace quarra {

namespace {

void refreshValueKey(CMaterial* material, uint8_t technique, uint64_t excludedTypes) {
    if (material->isValueKeyStale(technique)) material->updateValueKey(technique, excludedTypes);
}

} // namespace

void refreshTechniqueKey(CMaterialRenderer* renderer, uint8_t technique) {
    const SRenderPass* first = renderer->getPass(technique, 0);
    if (!first || !first->KeyChanged) return;
    renderer->updateTechniqueStateHash(technique);
    const uint32_t shader = first->Shader ? first->Shader->getID() : 0xFFFFu;
    renderer->setTechniqueKey(technique, shader << 16 | (renderer->getTechniqueKey(technique) & 0xFFFFu));
}

uint64_t getMaterialDrawKey(CMaterial* material) {
    const uint8_t technique = material->getTechnique();
    CMaterialRenderer* renderer = material->getRenderer();
    refreshTechniqueKey(renderer, technique);
    refreshValueKey(material, technique, kDefaultExcludedParameterTypes);
    const uint32_t t = renderer->getTechniqueKey(technique);
    const uint32_t v = material->getValueKey(technique);
    const uint32_t high = (t & 0xFFFF0000u) | v >> 16;
    const uint32_t low = (t & 0xFFFFu) << 16 | (v & 0xFFFFu);
    return uint64_t(high) << 32 | low;
}

bool compareMaterialsForSort(CMaterial* a, CMaterial* b) {
    const uint64_t ka = getMaterialDrawKey(a), kb = getMaterialDrawKey(b);
    if (ka != kb) return ka < kb;
    const uint8_t ta = a->getTechnique(), tb = b->getTechnique();
    const uint8_t passesA = a->getRenderer()->getPassCount(ta), passesB = b->getRenderer()->getPassCount(tb);
    if (passesA != passesB) return passesA < passesB;
    return a->isLess(ta, passesA, *b, tb);
}

bool materialPassesEqual(CMaterial* a, uint8_t techniqueA, CMaterial* b, uint8_t techniqueB, uint64_t excludedTypes) {
    CMaterialRenderer* ra = a->getRenderer();
    CMaterialRenderer* rb = b->getRenderer();
    // A technique the renderer does not have is drawn by nothing, so batches with nothing.
    if (!ra->getTechnique(techniqueA) || !rb->getTechnique(techniqueB)) return false;
    refreshTechniqueKey(ra, techniqueA);
    refreshTechniqueKey(rb, techniqueB);
    if (ra->getTechniqueKey(techniqueA) != rb->getTechniqueKey(techniqueB)) return false;
    refreshValueKey(a, techniqueA, excludedTypes);
    refreshValueKey(b, techniqueB, excludedTypes);
    if (a->getValueKey(techniqueA) != b->getValueKey(techniqueB)) return false;
    const uint8_t passes = ra->getPassCount(techniqueA);
    if (passes != rb->getPassCount(techniqueB)) return false;
    for (uint8_t p = 0; p < passes; ++p) {
        const SRenderPass* pa = ra->getPass(techniqueA, p);
        const SRenderPass* pb = rb->getPass(techniqueB, p);
        if (pa->Shader != pb->Shader || !(pa->RenderState == pb->RenderState)) return false;
    }
    return a->hasEqualValues(techniqueA, passes, *b, techniqueB, excludedTypes);
}

} // namespace quarra
