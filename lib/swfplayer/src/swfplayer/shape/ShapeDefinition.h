#pragma once
// The character of the DefineShape tags: fill and line styles, the outline paths of straight and
// quadratic edges, a hit test against the outline, and drawing through cached triangle meshes.
#include "swfplayer/base/SwfArray.h"
#include "swfplayer/base/SwfGeometry.h"
#include "swfplayer/movie/CharacterDefinition.h"
#include "swfplayer/shape/ShapeStyles.h"

#include <cstdint>

namespace swfplayer {

class MeshSet;
class MovieDefinitionSub;

struct ShapeEdge {
    // Absolute twips; a straight edge has its control point at its anchor.
    float cx = 0, cy = 0, ax = 0, ay = 0;
    bool isStraight() const { return cx == ax && cy == ay; }
};

struct ShapePath {
    // 1-based style indices; 0 no style, -1 unset after a new-styles record.
    int32_t fill0 = 0, fill1 = 0, line = 0;
    float startX = 0, startY = 0;
    SwfArray<ShapeEdge> edges;
    // The empty marker a new-styles record leaves between layers.
    bool newShape = false;
};

class ShapeDefinition : public CharacterDefinition {
public:
    explicit ShapeDefinition(SwfPlayer* player);
    ~ShapeDefinition() override;

    void display(DisplayCharacter* instance) override;
    bool pointTestLocal(float x, float y) override;
    void getBound(SwfRect* out) override;

    // Reads a shape body after its character id: with styles for shape tags, without for glyph
    // outlines and morph shapes.
    void read(SwfStream* in, int tagType, bool withStyles, MovieDefinitionSub* definition);
    // Styles, paths, bounds and stroke flags; not the meshes.
    void copyFrom(const ShapeDefinition& other);
    void clearMeshCache();
    // Picks (or builds and caches) the shape's mesh set for the scale of the world matrix and
    // draws it with these styles (the shape's own, or a glyph's colour).
    static void drawMeshes(ShapeDefinition* shape, const SwfMatrix& world, const SwfCxform& cxform, float pixelScale,
                           const SwfArray<FillStyle>& fills, const SwfArray<LineStyle>& lines);
    // The mesh sets built so far, largest tolerance first.
    SwfArray<MeshSet*>& meshCache() { return meshCache_; }

    SwfArray<FillStyle> fillStyles;
    SwfArray<LineStyle> lineStyles;
    SwfArray<ShapePath> paths;
    SwfRect bounds;
    SwfRect edgeBounds;
    uint8_t usesNonScalingStrokes = 0;
    uint8_t usesScalingStrokes = 0;

protected:
    SwfArray<MeshSet*> meshCache_;

private:
    void readStyles(SwfStream* in, int tagType, MovieDefinitionSub* definition);
};

// Loader of DefineShape, DefineShape2, DefineShape3 and DefineShape4.
void defineShapeLoader(SwfStream* in, int tagCode, MovieDefinitionSub* definition);

} // namespace swfplayer
