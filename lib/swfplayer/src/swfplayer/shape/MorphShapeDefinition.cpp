/*
 * Builds a morph character from its tag and draws it at any point between its two outlines. The
 * loader reads the id and hands the body to read(), which fills two plain ShapeDefinitions in step
 * and then sizes the inherited arrays of this object from the start shape. On a draw, display()
 * has blend() write the in-between styles, paths and bounds into those arrays, and tessellates
 * them into a mesh set kept together with the ratio it was built for. blend() relies on a
 * successful read(), since it indexes both shapes by the sizes fixed there.
 */
#include "swfplayer/shape/MorphShapeDefinition.h"

#include "swfplayer/base/SwfLog.h"
#include "swfplayer/display/DisplayCharacter.h"
#include "swfplayer/movie/BitmapCharacter.h"
#include "swfplayer/movie/MovieDefinition.h"
#include "swfplayer/movie/SwfStream.h"
#include "swfplayer/movie/TagLoaders.h"
#include "swfplayer/shape/MeshSet.h"

#include <algorithm>
#include <cmath>

namespace swfplayer {

namespace {

float lerp(float a, float b, float t) {
    return a + (b - a) * t;
}

// One MORPHFILLSTYLE into its start and end styles.
void readMorphFill(SwfStream* in, MovieDefinitionSub* definition, FillStyle* start, FillStyle* end) {
    const int32_t type = in->readU8();
    start->type = end->type = type;
    if (type == FILL_SOLID) {
        start->color.readRgba(in);
        end->color.readRgba(in);
    } else if (type == FILL_LINEAR_GRADIENT || type == FILL_RADIAL_GRADIENT) {
        SwfMatrix m;
        m.read(in);
        start->gradientMatrix = gradientTexelMatrix(type, m);
        // The matrix is reset so that nothing of the start matrix can carry over into the end one.
        m = SwfMatrix();
        m.read(in);
        end->gradientMatrix = gradientTexelMatrix(type, m);
        // Ten bytes a record pair: the count is held to what the tag still has.
        int32_t count = in->readU8();
        // A pair is two records of a ratio byte and four colour bytes. With 35 bytes left, a
        // stated count of 8 becomes 3.
        count = std::min(count, std::max(in->bytesLeftInTag(), 0) / 10);
        start->gradients.resize(count);
        end->gradients.resize(count);
        for (int32_t i = 0; i < count; ++i) {
            start->gradients[i].ratio = in->readU8();
            start->gradients[i].color.readRgba(in);
            end->gradients[i].ratio = in->readU8();
            end->gradients[i].color.readRgba(in);
        }
        // The plain colour mirrors the first record; with no records it stays the default opaque
        // white.
        if (count > 0) {
            start->color = start->gradients[0].color;
            end->color = end->gradients[0].color;
        }
    } else if (type >= FILL_TILED_BITMAP && type <= FILL_CLIPPED_BITMAP_HARD) {
        const int id = in->readU16();
        // Both ends share one bitmap, as the tag stores one id with two matrices. Without a
        // definition there is nothing to look it up in and the fill stays without a bitmap.
        BitmapCharacter* bitmap = definition ? definition->getBitmapCharacter(id) : nullptr;
        start->bitmapCharacter = bitmap;
        end->bitmapCharacter = bitmap;
        SwfMatrix m;
        m.read(in);
        start->bitmapMatrix.setInverse(m);
        m = SwfMatrix();
        m.read(in);
        end->bitmapMatrix.setInverse(m);
    }
}

// Counts up to 254 take one byte; 0xFF announces a 16-bit count behind it, so 0xFF followed by 300
// gives 300.
int32_t readStyleCount(SwfStream* in) {
    int32_t count = in->readU8();
    if (count == 0xFF) count = in->readU16();
    return count;
}

int32_t edgeTotal(const ShapeDefinition& shape) {
    int32_t total = 0;
    for (const ShapePath& path : shape.paths) total += path.edges.size();
    return total;
}

} // namespace

MorphShapeDefinition::MorphShapeDefinition(SwfPlayer* player)
    : ShapeDefinition(player), startShape_(new ShapeDefinition(player)), endShape_(new ShapeDefinition(player)) {
    // One reference on each shape is held for the lifetime of this object and given back in the
    // destructor.
    if (startShape_) startShape_->addRef();
    if (endShape_) endShape_->addRef();
}

MorphShapeDefinition::~MorphShapeDefinition() {
    if (endShape_) endShape_->dropRef();
    if (startShape_) startShape_->dropRef();
    // This mesh set is separate from the inherited cache, which the base destructor clears.
    delete cachedMesh_;
}

// The order of the reads is the layout of the tag: bounds, the extra fields of tag 84, the offset,
// fills, lines, then the two edge lists. The unnamed flag is ignored, since the styles here come
// in pairs and are read by this method itself.
bool MorphShapeDefinition::read(SwfStream* in, int tagCode, bool, MovieDefinitionSub* definition) {
    if (!startShape_ || !endShape_) return false;
    startShape_->bounds.read(in);
    endShape_->bounds.read(in);
    if (tagCode == 84) {
        // Tag 84 carries two more rectangles, read just to move the stream past them.
        SwfRect dropped;
        dropped.read(in);
        dropped.read(in);
        const uint8_t flags = in->readU8();
        // Bit 1 is the non-scaling flag and bit 0 the scaling one: a byte of 2 sets the first and
        // clears the second.
        usesNonScalingStrokes = (flags >> 1) & 1;
        usesScalingStrokes = flags & 1;
    }
    endEdgesOffset = in->readU32();

    fillStyleCount = readStyleCount(in);
    // The loop also ends when the tag runs out, so fillStyleCount keeps the stated number while
    // the arrays may hold fewer. Later code must go by the array sizes.
    for (int32_t i = 0; i < fillStyleCount && tagHasMore(in); ++i) {
        FillStyle start, end;
        readMorphFill(in, definition, &start, &end);
        // Start and end are pushed together, so one index names the same style in both shapes.
        startShape_->fillStyles.pushBack(start);
        endShape_->fillStyles.pushBack(end);
    }
    lineStyleCount = readStyleCount(in);
    for (int32_t i = 0; i < lineStyleCount && tagHasMore(in); ++i) {
        LineStyle start, end;
        start.width = float(in->readU16());
        end.width = float(in->readU16());
        if (tagCode == 84) {
            in->readUInt(2);   // start cap
            const uint32_t join = in->readUInt(2);
            const bool hasFill = in->readUInt(1) != 0;
            // The fields so far make 2 + 2 + 1 + 11 = 16 bits, so what follows starts on a whole
            // byte again.
            in->readUInt(11);   // scaling, hinting, closing and end-cap flags
            if (join == 2) in->readU16();   // miter limit
            if (hasFill) {
                // A line drawn with a fill is not drawn with it: both ends stay opaque white.
                FillStyle s, e;
                // The fill takes the place of the two colours in the stream, so it has to be read
                // through for the next line style to start in the right place.
                readMorphFill(in, definition, &s, &e);
            } else {
                start.color.readRgba(in);
                end.color.readRgba(in);
            }
        } else {
            start.color.readRgba(in);
            end.color.readRgba(in);
        }
        startShape_->lineStyles.pushBack(start);
        endShape_->lineStyles.pushBack(end);
    }

    // The end edges start at the byte after the start edges, whatever the offset says.
    startShape_->read(in, tagCode, false, definition);
    in->align();
    endShape_->read(in, tagCode, false, definition);

    // The blend walks the end edges alongside the start edges, across path boundaries: there
    // must be as many.
    const int32_t startEdges = edgeTotal(*startShape_), endEdges = edgeTotal(*endShape_);
    // Surplus end edges are accepted: with 10 start and 12 end edges the last two are not walked,
    // while 9 end edges refuse the morph.
    if (endEdges < startEdges) {
        swf_log("DefineMorphShape: %d end edges for %d start edges; the morph shape is refused\n", endEdges,
                startEdges);
        return false;
    }

    // The own arrays take the start shape's structure once, so that a display allocates nothing.
    fillStyles.resize(startShape_->fillStyles.size());
    // setLerp() loops over the records of the receiving style, so without this resize no gradient
    // record would be blended.
    for (int32_t i = 0; i < fillStyles.size(); ++i) fillStyles[i].gradients.resize(startShape_->fillStyles[i].gradients.size());
    lineStyles.resize(startShape_->lineStyles.size());
    paths = startShape_->paths;
    bounds = startShape_->bounds;
    return true;
}

// Reads from the two end shapes and writes to the own fields, so repeating a ratio gives the same
// result and no error builds up from draw to draw.
void MorphShapeDefinition::blend(float t) {
    bounds.xmin = lerp(startShape_->bounds.xmin, endShape_->bounds.xmin, t);
    bounds.xmax = lerp(startShape_->bounds.xmax, endShape_->bounds.xmax, t);
    bounds.ymin = lerp(startShape_->bounds.ymin, endShape_->bounds.ymin, t);
    bounds.ymax = lerp(startShape_->bounds.ymax, endShape_->bounds.ymax, t);
    for (int32_t i = 0; i < fillStyles.size(); ++i)
        fillStyles[i].setLerp(startShape_->fillStyles[i], endShape_->fillStyles[i], t);
    for (int32_t i = 0; i < lineStyles.size(); ++i) {
        const LineStyle& a = startShape_->lineStyles[i];
        const LineStyle& b = endShape_->lineStyles[i];
        // Widths are whole twips, rounded and kept to 16 bits as the file holds them.
        const int32_t width = int32_t(a.width + (b.width - a.width) * t + 0.5f);
        lineStyles[i].width = float(uint16_t(width));
        lineStyles[i].color.lerp(a.color, b.color, t);
    }
    const SwfArray<ShapePath>& endPaths = endShape_->paths;
    // e is the current end path and k the next edge in it. They run on across the start paths and
    // are not reset for each one.
    int32_t e = 0, k = 0;
    // Moves the cursor past used-up and empty paths, so that it names a real edge or e equals the
    // path count. With end paths of 3, 0 and 2 edges, the step after the third edge goes from path
    // 0 straight to path 2.
    auto skipEmpty = [&] {
        while (e < endPaths.size() && k >= endPaths[e].edges.size()) {
            ++e;
            k = 0;
        }
    };
    // The first end path may itself be empty, so the cursor is settled before its first use.
    skipEmpty();
    for (int32_t i = 0; i < paths.size() && i < startShape_->paths.size(); ++i) {
        const ShapePath& s = startShape_->paths[i];
        ShapePath& own = paths[i];
        // The two fill sides are exchanged. They are taken from the start shape and not from the
        // own path, so a second blend does not swap them back.
        own.fill0 = s.fill1;
        own.fill1 = s.fill0;
        own.line = s.line;
        // The end path under the cursor gives the point to blend towards; once none is left, the
        // start point is used unchanged.
        const ShapePath* end = e < endPaths.size() ? &endPaths[e] : nullptr;
        own.startX = lerp(s.startX, end ? end->startX : s.startX, t);
        own.startY = lerp(s.startY, end ? end->startY : s.startY, t);
        own.edges.resize(s.edges.size());
        for (int32_t j = 0; j < s.edges.size(); ++j) {
            const ShapeEdge& a = s.edges[j];
            // The reader refused a morph whose end edges run out; the start edge stands in
            // should one run out all the same.
            const ShapeEdge& b = e < endPaths.size() ? endPaths[e].edges[k] : a;
            ShapeEdge& out = own.edges[j];
            out.cx = lerp(a.cx, b.cx, t);
            out.cy = lerp(a.cy, b.cy, t);
            out.ax = lerp(a.ax, b.ax, t);
            out.ay = lerp(a.ay, b.ay, t);
            ++k;
            skipEmpty();
        }
    }
}

void MorphShapeDefinition::display(DisplayCharacter* instance) {
    if (!instance || !startShape_ || !endShape_) return;
    // The tolerance needs the root's scale, which the parent answers: without one, no draw.
    DisplayCharacter* parent = instance->getParent();
    if (!parent) return;
    const float t = instance->ratio;
    // Must come before the mesh is built, as MeshSet takes its outline from this object. It runs
    // on each draw, since another instance may have left the fields at a different ratio.
    blend(t);
    const SwfMatrix& world = instance->getWorldMatrix();
    const SwfCxform& cxform = instance->getWorldColorTransform();
    // The longer of the two transformed axes decides. With a = 2, d = 1 and no rotation this is 4,
    // a scale of 2, so at a root scale of 1 the tolerance is 15 / 2 = 7.5 twips.
    const float scaleSquared = std::max(world.a * world.a + world.b * world.b, world.c * world.c + world.d * world.d);
    const float rootScale = parent->getRootScale();
    // One mesh set is kept, so two instances drawn in turn at different ratios rebuild it on each
    // draw.
    if (t != cachedRatio_ || !cachedMesh_) {
        const float tolerance = 0.75f * 20.0f / (std::sqrt(scaleSquared) * rootScale);
        // A scale of zero makes the tolerance infinite. Leaving here keeps cachedRatio_ unchanged,
        // so a later draw at the new ratio still builds its mesh.
        if (!std::isfinite(tolerance) || !(tolerance > 0)) return;
        delete cachedMesh_;
        cachedMesh_ = new MeshSet(*this, tolerance);
        ++meshBuilds;
        cachedRatio_ = t;
    }
    if (cachedMesh_) cachedMesh_->display(world, cxform, fillStyles, lineStyles, 1.0f);
}

void defineMorphShapeLoader(SwfStream* in, int tagCode, MovieDefinitionSub* definition) {
    const int id = in->readU16();
    SwfPtr<MorphShapeDefinition> morph(new MorphShapeDefinition(definition->getPlayer()));
    if (!morph) return;
    // After a failed read the id is left without a character from this tag.
    if (!morph->read(in, tagCode, true, definition)) return;
    definition->addCharacter(id, morph.get());
}

} // namespace swfplayer
