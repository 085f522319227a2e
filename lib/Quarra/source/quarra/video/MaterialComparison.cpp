#include "quarra/video/MaterialComparison.h"

#include "quarra/video/CMaterial.h"
#include "quarra/video/IShader.h"

#include <cstring>

namespace quarra {

namespace {

// Byte blocks of a value block's size: word by word, without a call.
bool sameBytes(const uint8_t* a, const uint8_t* b, size_t size) {
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y) return false;
    }
    for (; i < size; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

void refreshValueKey(CMaterial* material, uint8_t technique, uint64_t excludedTypes) {
    if (material->isValueKeyStale(technique)) material->updateValueKey(technique, excludedTypes);
}

} // namespace

void refreshTechniqueKey(CMaterialRenderer* renderer, uint8_t technique) {
    const SRenderPass* first = renderer->getPass(technique, 0);
    if (!first || (!first->KeyChanged && !renderer->isTechniqueKeyStale(technique))) return;
    renderer->updateTechniqueStateHash(technique);
    const uint32_t shader = first->Shader ? first->Shader->getID() : 0xFFFFu;
    renderer->setTechniqueKey(technique, shader << 16 | (renderer->getTechniqueKey(technique) & 0xFFFFu));
}

bool compareMaterialsWithEqualKeys(CMaterial* a, CMaterial* b) {
    const uint8_t ta = a->getTechnique(), tb = b->getTechnique();
    CMaterialRenderer* renderer = a->getRenderer();
    // Equal keys mostly mean equal values: one renderer, one technique and the same bytes
    // (handles included) compare equal in every step of isLess, so that walk can be skipped.
    if (renderer == b->getRenderer() && ta == tb &&
        sameBytes(a->getValues(), b->getValues(), renderer->getValueBlockSize()))
        return false;
    const uint8_t passesA = renderer->getPassCount(ta), passesB = b->getRenderer()->getPassCount(tb);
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
