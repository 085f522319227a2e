#pragma once
// The character of DefineMorphShape and DefineMorphShape2: a start and an end shape of the same
// structure, blended at the ratio of the instance being drawn into this definition's own styles
// and paths, which are tessellated again only when the ratio changes.
#include "swfplayer/shape/ShapeDefinition.h"

#include <cstdint>

namespace swfplayer {

class MorphShapeDefinition : public ShapeDefinition {
public:
    explicit MorphShapeDefinition(SwfPlayer* player);
    ~MorphShapeDefinition() override;

    void display(DisplayCharacter* instance) override;
    void readCsmTextSettings(SwfStream*, int) override {}
    ASObject* getBoundClass(ASObject*) override { return nullptr; }

    // The body after the character id. False (said in the log) when the end edges cannot be
    // walked alongside the start edges: such a morph is not added.
    bool read(SwfStream* in, int tagCode, bool withStyles, MovieDefinitionSub* definition);
    // The blend at ratio t into the own fields (the first steps of display).
    void blend(float t);

    ShapeDefinition* startShape() const { return startShape_; }
    ShapeDefinition* endShape() const { return endShape_; }
    const MeshSet* cachedMesh() const { return cachedMesh_; }

    uint32_t endEdgesOffset = 0;
    int32_t fillStyleCount = 0;
    int32_t lineStyleCount = 0;
    // Mesh sets built so far (each change of ratio builds one).
    int32_t meshBuilds = 0;

private:
    ShapeDefinition* startShape_;
    ShapeDefinition* endShape_;
    float cachedRatio_ = -1.0f;
    MeshSet* cachedMesh_ = nullptr;
};

// Loader of DefineMorphShape (46) and DefineMorphShape2 (84).
void defineMorphShapeLoader(SwfStream* in, int tagCode, MovieDefinitionSub* definition);

} // namespace swfplayer
