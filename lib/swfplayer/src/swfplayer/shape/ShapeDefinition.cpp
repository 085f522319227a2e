/*
 * Turns the bit-packed edge records of a shape into paths with absolute coordinates, then draws
 * and hit-tests them. read() keeps a pen position and one pending path; style changes and moves
 * flush that path into the list, so each stored path has a single set of styles. Style arrays
 * found in the middle of the records are appended to the earlier ones, and indices are shifted to
 * match. display() passes the result to drawMeshes(), while pointTestLocal() works on the paths
 * directly.
 */
#include "swfplayer/shape/ShapeDefinition.h"

#include "swfplayer/display/DisplayCharacter.h"
#include "swfplayer/movie/MovieDefinition.h"
#include "swfplayer/shape/MeshSet.h"
#include "swfplayer/movie/SwfStream.h"
#include "swfplayer/movie/TagLoaders.h"

#include <cmath>

namespace swfplayer {

namespace {

// A path is appended once it has edges; the pending one then starts empty at the pen.
void flush(SwfArray<ShapePath>& paths, ShapePath& pending, float penX, float penY) {
    // Without edges nothing is stored, so one record that changes several styles splits the path
    // just once.
    if (pending.edges.empty()) return;
    paths.pushBack(pending);
    // The style indices are left alone: a style the next record does not mention carries over to
    // the new path.
    pending.edges.resize(0);
    pending.startX = penX;
    pending.startY = penY;
}

// Crossings of the ray from (x, y) towards +x with one straight edge.
bool crossesStraight(float x0, float y0, float x1, float y1, float x, float y) {
    if (y0 < y1) {
        // Example: the edge (0,0) to (10,10) and the point (2,5) give -2 * 10 + 5 * 10 = 30 below,
        // so the crossing lies to the right.
        if (!(y0 < y && y <= y1)) return false;
        // x0 + (y - y0)(x1 - x0)/(y1 - y0) > x, multiplied out by the positive y1 - y0.
        return (x0 - x) * (y1 - y0) + (y - y0) * (x1 - x0) > 0;
    }
    if (y1 < y0) {
        if (!(y1 <= y && y < y0)) return false;
        // The same test for an edge of falling y, multiplied by the positive y0 - y1 so that the
        // comparison keeps its direction.
        return (x0 - x) * (y0 - y1) - (y - y0) * (x1 - x0) > 0;
    }
    // A horizontal edge is parallel to the ray and counts as no crossing.
    return false;
}

// Counts how often the ray towards +x meets a quadratic edge (0, 1 or 2), by solving the curve's y
// for the height of the ray and checking x at each root.
int crossingsCurved(float x0, float y0, float cx, float cy, float x2, float y2, float x, float y) {
    // The curve stays within the hull of its three points, so if all lie above, below or left of
    // the point it cannot meet the ray.
    if ((y0 < y && cy < y && y2 < y) || (y0 > y && cy > y && y2 > y) || (x0 < x && cx < x && x2 < x)) return 0;
    // Coefficients of a*t*t + b*t + c = 0. For y values 0, 10, 0 and a ray at 3.75 they are -20,
    // 20 and -3.75, with a discriminant of 100.
    const double a = double(y0) + y2 - 2.0 * cy, b = 2.0 * (double(cy) - y0), c = double(y0) - y;
    const double discriminant = b * b - 4 * a * c;
    if (discriminant < 0) return 0;
    // Adding the root with the sign of b avoids subtracting two nearly equal numbers. In the
    // example q is -15, and the roots are q / a = 0.75 and c / q = 0.25.
    const double q = -(b + (b < 0 ? -1.0 : 1.0) * std::sqrt(discriminant)) / 2;
    auto counts = [&](double t) {
        if (!(t >= 0 && t < 1)) return 0;
        const double px = x0 + 2 * t * (double(cx) - x0) + t * t * (double(x0) + x2 - 2.0 * cx);
        return px > x ? 1 : 0;
    };
    int n = 0;
    // With a = 0 the equation is linear, and c / q below gives its one root. The two checks also
    // keep zero out of the divisors.
    if (a != 0) n += counts(q / a);
    if (q != 0) n += counts(c / q);
    return n;
}

} // namespace

ShapeDefinition::ShapeDefinition(SwfPlayer* player) : CharacterDefinition(player) {}

ShapeDefinition::~ShapeDefinition() {
    clearMeshCache();
}

// Appends to the arrays and does not clear them, because read() calls this again for a new-styles
// record and earlier paths still index the older entries.
void ShapeDefinition::readStyles(SwfStream* in, int tagType, MovieDefinitionSub* definition) {
    int32_t fills = in->readU8();
    // For tag types up to 2 a fill count of 255 is taken as it stands; line counts use the 16-bit
    // form for any tag.
    if (fills == 0xFF && tagType > 2) fills = in->readU16();
    for (int32_t i = 0; i < fills && tagHasMore(in); ++i) {
        // Growing by one per style read keeps the array in step with the data present, not with
        // the stated count.
        fillStyles.resize(fillStyles.size() + 1);
        fillStyles[fillStyles.size() - 1].read(in, tagType, definition);
    }
    int32_t lines = in->readU8();
    if (lines == 0xFF) lines = in->readU16();
    for (int32_t i = 0; i < lines && tagHasMore(in); ++i) {
        lineStyles.resize(lineStyles.size() + 1);
        lineStyles[lineStyles.size() - 1].read(in, tagType, definition);
    }
}

void ShapeDefinition::read(SwfStream* in, int tagType, bool withStyles, MovieDefinitionSub* definition) {
    if (withStyles) {
        bounds.read(in);
        if (tagType == 83) {
            edgeBounds.read(in);
            const uint8_t flags = in->readU8();
            usesNonScalingStrokes = (flags >> 1) & 1;
            usesScalingStrokes = flags & 1;
        }
        readStyles(in, tagType, definition);
    }
    // A record is taken only when all of it lies inside the tag: one cut by the tag's end, and
    // whatever follows the tag, is not part of the shape (the tag loop puts the stream right).
    // The bits left are counted here, as the file's position stops at the file's end. The
    // records start on a byte (style arrays are whole bytes), and so they do again after a
    // new-styles record.
    const bool bounded = in->openTagCount() > 0;
    int64_t bitsLeft = 0;
    // Has to run after anything that reads the stream without going through bits(), or bitsLeft no
    // longer matches the position.
    auto startRecords = [&] {
        in->align();
        bitsLeft = int64_t(in->getTagEndPosition() - in->getPosition()) * 8;
    };
    auto bits = [&](int n) {
        bitsLeft -= n;
        return in->readUInt(n);
    };
    auto signedBits = [&](int n) {
        bitsLeft -= n;
        return in->readSInt(n);
    };
    // True once more bits were asked for than the tag had. Outside a tag nothing is counted as
    // cut, and just the end record stops the loop.
    auto cut = [&] { return bounded && bitsLeft < 0; };
    startRecords();
    int fillBits = int(bits(4));
    int lineBits = int(bits(4));
    float penX = 0, penY = 0;
    ShapePath pending;
    // Added to the indices read from the records. After 3 fills and a new-styles record, index 1
    // in the file becomes 4.
    int32_t fillBase = 0, lineBase = 0;
    while (!bounded || bitsLeft > 0) {
        if (bits(1)) {
            const bool straight = bits(1) != 0;
            // The stored width is two less than the real one, so 0 to 15 stands for 2 to 17 bits.
            const int n = int(bits(4)) + 2;
            float cdx = 0, cdy = 0, adx = 0, ady = 0;
            if (straight) {
                // The control point is the anchor.
                if (bits(1)) {
                    cdx = float(signedBits(n));
                    cdy = float(signedBits(n));
                } else if (bits(1)) {
                    cdy = float(signedBits(n));
                } else {
                    cdx = float(signedBits(n));
                }
            } else {
                cdx = float(signedBits(n));
                cdy = float(signedBits(n));
                adx = float(signedBits(n));
                ady = float(signedBits(n));
            }
            // Checked before the pen moves, so a truncated edge leaves both the path and the pen
            // untouched.
            if (cut()) break;
            ShapeEdge edge;
            // The control point is relative to the pen and the anchor to the control point. From
            // pen (100,100), deltas (20,0) and (0,30) give control (120,100) and anchor (120,130).
            edge.cx = penX + cdx;
            edge.cy = penY + cdy;
            edge.ax = penX = edge.cx + adx;
            edge.ay = penY = edge.cy + ady;
            pending.edges.pushBack(edge);
            continue;
        }
        const uint32_t flags = bits(5);
        if (flags == 0) break;
        // The whole record is read into locals first, so that one cut off by the tag's end changes
        // nothing.
        int32_t moveX = 0, moveY = 0, fill0 = 0, fill1 = 0, line = 0;
        if (flags & 0x01) {
            const int n = int(bits(5));
            moveX = signedBits(n);
            moveY = signedBits(n);
        }
        // With an index width of zero there are no bits to read, and the flag has no effect.
        const bool hasFill0 = (flags & 0x02) && fillBits > 0, hasFill1 = (flags & 0x04) && fillBits > 0;
        const bool hasLine = (flags & 0x08) && lineBits > 0;
        if (hasFill0) fill0 = int32_t(bits(fillBits));
        if (hasFill1) fill1 = int32_t(bits(fillBits));
        if (hasLine) line = int32_t(bits(lineBits));
        if (cut()) break;
        if (flags & 0x01) {
            // Edges already read belong to the path before the move, so they are stored before the
            // pen jumps. The new position is absolute.
            flush(paths, pending, penX, penY);
            penX = pending.startX = float(moveX);
            penY = pending.startY = float(moveY);
        }
        auto style = [&](int32_t v, int32_t base, int32_t* index) {
            // Edges read so far keep the old style, so they are stored before the index changes.
            // An index of 0 means no style and is not shifted.
            flush(paths, pending, penX, penY);
            *index = v > 0 ? v + base : v;
        };
        if (hasFill0) style(fill0, fillBase, &pending.fill0);
        if (hasFill1) style(fill1, fillBase, &pending.fill1);
        if (hasLine) style(line, lineBase, &pending.line);
        if (flags & 0x10) {
            if (!pending.edges.empty()) {
                flush(paths, pending, penX, penY);
                pending.fill0 = pending.fill1 = pending.line = -1;
            }
            ShapePath marker;
            marker.newShape = true;
            paths.pushBack(marker);
            // The bases are taken before readStyles() appends, so they equal the number of styles
            // already held.
            fillBase = fillStyles.size();
            lineBase = lineStyles.size();
            readStyles(in, tagType, definition);
            startRecords();
            // The new style arrays come with their own index widths.
            fillBits = int(bits(4));
            lineBits = int(bits(4));
        }
    }
    // No record follows to flush the last path. Edges completed before a cut are kept this way
    // too.
    if (!pending.edges.empty()) paths.pushBack(pending);
}

void ShapeDefinition::display(DisplayCharacter* instance) {
    if (!instance) return;
    // The pixel scale of characters inside a clip is the root movie's; an instance whose parent
    // is gone is not drawn.
    DisplayCharacter* parent = instance->getParent();
    if (!parent) return;
    drawMeshes(this, instance->getWorldMatrix(), instance->getWorldColorTransform(), parent->getRootScale(), fillStyles,
               lineStyles);
}

// Even-odd test, one path at a time: the point is a hit as soon as some path is crossed an odd
// number of times.
bool ShapeDefinition::pointTestLocal(float x, float y) {
    if (x < bounds.xmin || x > bounds.xmax || y < bounds.ymin || y > bounds.ymax) return false;
    for (const ShapePath& path : paths) {
        if (path.edges.empty() || path.fill0 < 0) continue;
        int crossings = 0;
        float px = path.startX, py = path.startY;
        for (const ShapeEdge& e : path.edges) {
            if (e.isStraight())
                crossings += crossesStraight(px, py, e.ax, e.ay, x, y) ? 1 : 0;
            else
                crossings += crossingsCurved(px, py, e.cx, e.cy, e.ax, e.ay, x, y);
            // An edge stores no start point, so the anchor of one becomes the start of the next.
            px = e.ax;
            py = e.ay;
        }
        if (crossings & 1) return true;
    }
    return false;
}

void ShapeDefinition::getBound(SwfRect* out) {
    if (out) *out = bounds;
}

// The mesh sets this object already holds stay in place until clearMeshCache() is called.
void ShapeDefinition::copyFrom(const ShapeDefinition& other) {
    fillStyles = other.fillStyles;
    lineStyles = other.lineStyles;
    paths = other.paths;
    bounds = other.bounds;
    edgeBounds = other.edgeBounds;
    usesNonScalingStrokes = other.usesNonScalingStrokes;
    usesScalingStrokes = other.usesScalingStrokes;
}

void ShapeDefinition::clearMeshCache() {
    // The cache owns its mesh sets through raw pointers. Emptying the array afterwards keeps a
    // later call, such as the destructor's, from deleting them twice.
    for (MeshSet* set : meshCache_) delete set;
    meshCache_.resize(0);
}

void defineShapeLoader(SwfStream* in, int tagCode, MovieDefinitionSub* definition) {
    const int id = in->readU16();
    SwfPtr<ShapeDefinition> shape(new ShapeDefinition(definition->getPlayer()));
    if (!shape) return;
    // read() reports no failure, so a shape cut short is still added with the paths it has.
    shape->read(in, tagCode, true, definition);
    definition->addCharacter(id, shape.get());
}

} // namespace swfplayer
