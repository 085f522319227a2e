/*
 * Computes the 2D and 4x4 transforms, colour changes and ray hits behind the display list.
 * Operations work in place on plain values with no shared state, and those that would overwrite
 * their own inputs build the result in a temporary first. Matrix and colour-transform results go
 * through finite() before they are stored, while points, vectors and the four-float blend are left
 * as computed. The plane test at the end joins the 4x4 pieces: it carries a plane out through the
 * matrix, intersects it, and brings the hit back through invert().
 */
#include "swfplayer/base/SwfGeometry.h"

#include <cmath>

namespace swfplayer {

namespace {

inline float finite(float v) {
    return std::isfinite(v) ? v : 0.0f;
}

constexpr float kPi = 3.14159265358979323846f;

} // namespace

void SwfColor::lerp(const SwfColor& from, const SwfColor& to, float t) {
    auto one = [t](uint8_t f, uint8_t g) {
        // The added 0.5 makes the later truncation round to nearest: 10 to 20 at t = 0.25 gives
        // 12.5 + 0.5, stored as 13.
        float v = float(f) + t * (float(g) - float(f)) + 0.5f;
        // Written as a negated comparison so that NaN also lands here. Converting NaN or an
        // out-of-range float to uint8_t is undefined, so both limits are tested before the cast.
        if (!(v > 0.0f)) return uint8_t(0);
        if (v >= 255.0f) return uint8_t(255);
        return uint8_t(v);
    };
    r = one(from.r, to.r);
    g = one(from.g, to.g);
    b = one(from.b, to.b);
    a = one(from.a, to.a);
}

// The angle is in radians. Scales 2 and 3 at a quarter turn give about a = 0, b = -3, c = 2, d =
// 0.
void SwfMatrix::setScaleRotation(float xScale, float yScale, float angle) {
    float cosA = std::cos(angle);
    float sinA = std::sin(angle);
    a = finite(xScale * cosA);
    b = finite(-yScale * sinA);
    c = finite(xScale * sinA);
    d = finite(yScale * cosA);
}

float SwfMatrix::getRotation() const {
    float determinant = a * d - b * c;
    // With a = -1 and d = 1 the determinant is -1, so x becomes 1 and the angle reads 0 instead of
    // pi.
    float x = determinant < 0 ? -a : a;
    return std::atan2(c, x);
}

void SwfMatrix::setInverse(const SwfMatrix& m) {
    float determinant = m.a * m.d - m.b * m.c;
    if (determinant == 0.0f) {
        // The translation is copied before setIdentity() clears it, since m may be this very
        // matrix.
        float x = m.tx;
        float y = m.ty;
        setIdentity();
        tx = finite(-x);
        ty = finite(-y);
        return;
    }
    float inv = 1.0f / determinant;
    SwfMatrix r;
    r.a = finite(m.d * inv);
    r.d = finite(m.a * inv);
    r.b = finite(-m.b * inv);
    r.c = finite(-m.c * inv);
    // Uses the already inverted r.a to r.d, so these two lines must come after them. Scale 2 with
    // tx = 10 inverts to scale 0.5 with tx = -5.
    r.tx = finite(-(r.a * m.tx + r.b * m.ty));
    r.ty = finite(-(r.c * m.tx + r.d * m.ty));
    *this = r;
}

void SwfMatrix::concatenate(const SwfMatrix& m) {
    // Built aside because later elements still read the old a to d, and m may be this matrix.
    // Scale 2 concatenated with a translation of 10 gives tx = 20.
    SwfMatrix r;
    r.a = finite(a * m.a + b * m.c);
    r.b = finite(a * m.b + b * m.d);
    r.tx = finite(a * m.tx + b * m.ty + tx);
    r.c = finite(c * m.a + d * m.c);
    r.d = finite(c * m.b + d * m.d);
    r.ty = finite(c * m.tx + d * m.ty + ty);
    *this = r;
}

void SwfMatrix::transformPoint(float x, float y, float* outX, float* outY) const {
    float nx = a * x + b * y + tx;
    float ny = c * x + d * y + ty;
    *outX = nx;
    *outY = ny;
}

void SwfMatrix::transformRect(SwfRect* rect) const {
    // All four corners are needed, because under rotation or skew a different corner can become
    // the extreme. A quarter turn (a = 0, b = -1, c = 1, d = 0) takes x 0..10, y 0..20 to x
    // -20..0, y 0..10.
    float xs[4], ys[4];
    transformPoint(rect->xmin, rect->ymin, &xs[0], &ys[0]);
    transformPoint(rect->xmax, rect->ymin, &xs[1], &ys[1]);
    transformPoint(rect->xmin, rect->ymax, &xs[2], &ys[2]);
    transformPoint(rect->xmax, rect->ymax, &xs[3], &ys[3]);
    float x0 = xs[0], x1 = xs[0], y0 = ys[0], y1 = ys[0];
    for (int i = 1; i < 4; ++i) {
        // fmin and fmax pass over a NaN operand.
        x0 = std::fmin(x0, xs[i]);
        x1 = std::fmax(x1, xs[i]);
        y0 = std::fmin(y0, ys[i]);
        y1 = std::fmax(y1, ys[i]);
    }
    rect->xmin = finite(x0);
    rect->xmax = finite(x1);
    rect->ymin = finite(y0);
    rect->ymax = finite(y1);
}

// Each element reads only its own counterparts, so from or to may be this matrix. t is not
// limited, and values outside 0..1 extrapolate.
void SwfMatrix::lerp(const SwfMatrix& from, const SwfMatrix& to, float t) {
    a = finite(from.a + t * (to.a - from.a));
    b = finite(from.b + t * (to.b - from.b));
    tx = finite(from.tx + t * (to.tx - from.tx));
    c = finite(from.c + t * (to.c - from.c));
    d = finite(from.d + t * (to.d - from.d));
    ty = finite(from.ty + t * (to.ty - from.ty));
}

void SwfCxform::concatenate(const SwfCxform& o) {
    for (int i = 0; i < 4; ++i) {
        // The add must be updated first, as it needs the old multiplier. With (0.5, 10) here and
        // (0.5, 20) in o the result is (0.25, 20): 100 becomes 45, the same as going through 70.
        m[i][1] = finite(m[i][1] + m[i][0] * o.m[i][1]);
        m[i][0] = finite(m[i][0] * o.m[i][0]);
    }
}

SwfColor SwfCxform::transformColor(const SwfColor& color) const {
    auto one = [](float mult, float add, uint8_t channel) {
        // No rounding here, unlike the colour lerp: 255 at a multiplier of 0.5 is 127.5 and
        // becomes 127.
        float v = add + mult * float(channel);
        if (!(v > 0.0f)) return uint8_t(0);
        if (v >= 255.0f) return uint8_t(255);
        return uint8_t(v);
    };
    SwfColor out;
    out.r = one(m[0][0], m[0][1], color.r);
    out.g = one(m[1][0], m[1][1], color.g);
    out.b = one(m[2][0], m[2][1], color.b);
    out.a = one(m[3][0], m[3][1], color.a);
    return out;
}

void SwfCxform::clamp() {
    for (int i = 0; i < 4; ++i) {
        m[i][0] = finite(std::fmin(std::fmax(m[i][0], 0.0f), 1.0f));
        m[i][1] = finite(std::fmin(std::fmax(m[i][1], -255.0f), 255.0f));
    }
}

void swf_lerp4(const float from[4], const float to[4], float t, float out[4]) {
    for (int i = 0; i < 4; ++i) out[i] = from[i] + (to[i] - from[i]) * t;
}

float swf_point_length(float x, float y) {
    return std::sqrt(x * x + y * y);
}

void SwfVec3::normalize() {
    float inv = 1.0f / std::sqrt(x * x + y * y + z * z);
    x *= inv;
    y *= inv;
    z *= inv;
}

void SwfQuat::fromAxisAngle(float degrees, float axisX, float axisY, float axisZ) {
    float lengthSquared = axisX * axisX + axisY * axisY + axisZ * axisZ;
    // The negated test also sends a NaN length to the identity, and keeps the division below away
    // from zero.
    if (!(lengthSquared > 1e-5f)) {
        x = y = z = 0;
        w = 1;
        return;
    }
    float half = degrees * 0.5f * kPi / 180.0f;
    // Dividing by the axis length lets callers pass an axis that is not unit length: 90 degrees
    // about (0, 0, 2) gives z and w of about 0.707.
    float s = std::sin(half) / std::sqrt(lengthSquared);
    x = axisX * s;
    y = axisY * s;
    z = axisZ * s;
    w = std::cos(half);
}

// The z row and column stay those of the identity, so z passes through unchanged, and the 2D
// translation moves to the fourth column.
void SwfMatrix4::fromMatrix(const SwfMatrix& matrix) {
    setIdentity();
    at(0, 0) = finite(matrix.a);
    at(0, 1) = finite(matrix.b);
    at(0, 3) = finite(matrix.tx);
    at(1, 0) = finite(matrix.c);
    at(1, 1) = finite(matrix.d);
    at(1, 3) = finite(matrix.ty);
}

void SwfMatrix4::translate(float x, float y, float z) {
    // Multiplying by a translation on the right changes only the fourth column, so this runs in
    // place. The offset is in the matrix's local axes: under a scale of 2, x = 10 moves by 20.
    for (int row = 0; row < 4; ++row)
        at(row, 3) = finite(at(row, 3) + x * at(row, 0) + y * at(row, 1) + z * at(row, 2));
}

void SwfMatrix4::rotate(float x, float y, float z, float w) {
    float lengthSquared = x * x + y * y + z * z + w * w;
    if (!(lengthSquared > 1e-5f)) {
        x = y = z = 0;
        w = 1;
    } else {
        float inv = 1.0f / std::sqrt(lengthSquared);
        x *= inv;
        y *= inv;
        z *= inv;
        w *= inv;
    }
    // The fourth row and column keep their identity defaults, so the product leaves this matrix's
    // translation as it was.
    SwfMatrix4 r;
    r.at(0, 0) = 1 - 2 * (y * y + z * z);
    r.at(0, 1) = 2 * (x * y - z * w);
    r.at(0, 2) = 2 * (x * z + y * w);
    r.at(1, 0) = 2 * (x * y + z * w);
    r.at(1, 1) = 1 - 2 * (x * x + z * z);
    r.at(1, 2) = 2 * (y * z - x * w);
    r.at(2, 0) = 2 * (x * z - y * w);
    r.at(2, 1) = 2 * (y * z + x * w);
    r.at(2, 2) = 1 - 2 * (x * x + y * y);
    multiply(r);
}

void SwfMatrix4::multiply(const SwfMatrix4& b) {
    // Collected aside since the sums still read this matrix, and b may be the same object.
    SwfMatrix4 out;
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) sum += at(row, k) * b.at(k, column);
            out.at(row, column) = finite(sum);
        }
    }
    *this = out;
}

void SwfMatrix4::invert() {
    // a points at this matrix's own elements, so the cofactors go to inv and m is overwritten only
    // in the last loop, after the determinant is taken.
    const float* a = m;
    float inv[16];
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] + a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] - a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] + a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] - a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] - a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] + a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] - a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] + a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] + a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] - a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] + a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] - a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] - a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] + a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] - a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] + a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
    // Expands along the first row, reusing the cofactors already in the first column of inv.
    float determinant = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    float scale = 1.0f / determinant;
    for (int i = 0; i < 16; ++i) m[i] = finite(inv[i] * scale);
}

namespace {

void transform4(const SwfMatrix4& m, const float in[4], float out[4]) {
    for (int row = 0; row < 4; ++row)
        out[row] = m.at(row, 0) * in[0] + m.at(row, 1) * in[1] + m.at(row, 2) * in[2] + m.at(row, 3) * in[3];
}

} // namespace

bool swf_ray_meets_plane(const SwfMatrix4& m, const float p0[3], const float p1[3], float* x, float* y) {
    // The fourth component decides whether translation applies: the origin is a point (1) and
    // picks it up, the axis is a direction (0) and does not.
    const float origin[4] = {0, 0, 0, 1};
    const float axis[4] = {0, 0, 1, 0};
    float o[4], n[4];
    transform4(m, origin, o);
    transform4(m, axis, n);
    // The image of the z axis serves as the plane's normal, which relies on m keeping that axis at
    // right angles to the plane, as rotations and 2D placements do.
    SwfVec3 normal{n[0], n[1], n[2]};
    normal.normalize();
    const float d[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
    const float denominator = normal.x * d[0] + normal.y * d[1] + normal.z * d[2];
    // t counts in steps of p1 - p0 and is not limited to 0..1 or to positive values. Under the
    // identity, p0 = (0, 0, -10) and p1 = (5, 0, -5) give t = 10 / 5 = 2 and a hit at (10, 0).
    const float t =
        (normal.x * (o[0] - p0[0]) + normal.y * (o[1] - p0[1]) + normal.z * (o[2] - p0[2])) / denominator;
    const float rayLength = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // The denominator is the ray length times the cosine of its angle to the normal, so scaling
    // the limit by that length makes the test independent of how far apart the points are.
    // Coinciding points and a NaN normal fail it too.
    if (!(std::fabs(denominator) > 1e-6f * rayLength) || !std::isfinite(t)) return false;
    const float hit[4] = {p0[0] + t * d[0], p0[1] + t * d[1], p0[2] + t * d[2], 1};
    SwfMatrix4 inverse = m;
    inverse.invert();
    float local[4];
    transform4(inverse, hit, local);
    // The outputs are written only after this check, so on false the caller's x and y keep their
    // values.
    if (!std::isfinite(local[0]) || !std::isfinite(local[1])) return false;
    *x = local[0];
    *y = local[1];
    return true;
}

} // namespace swfplayer
