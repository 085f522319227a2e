#include "quarra/core/Matrix4.h"

#include <cmath>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace quarra {

namespace {

void copyMatrix(const matrix4& from, matrix4& to) {
    if (&from != &to) to = from;
}

#if defined(__SSE2__)
// Column g of the result is sum_k b[4g+k] * (column k of a). Every column of `a` is loaded
// before anything is stored, and column g of `b` is read before column g of `c` is written,
// so `c` may be `a` or `b`.
inline void multiplyColumns(const float* a, const float* b, float* c) {
    __m128 a0 = _mm_loadu_ps(a), a1 = _mm_loadu_ps(a + 4), a2 = _mm_loadu_ps(a + 8), a3 = _mm_loadu_ps(a + 12);
    for (int g = 0; g < 4; ++g) {
        const float* bg = b + 4 * g;
        __m128 r = _mm_mul_ps(_mm_set1_ps(bg[0]), a0);
        r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(bg[1]), a1));
        r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(bg[2]), a2));
        r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(bg[3]), a3));
        _mm_storeu_ps(c + 4 * g, r);
    }
}

inline void multiplyAffineColumns(const float* a, const float* b, float* c) {
    const __m128 xyz = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    const __m128 w1 = _mm_set_ps(1.0f, 0, 0, 0);
    __m128 a0 = _mm_loadu_ps(a), a1 = _mm_loadu_ps(a + 4), a2 = _mm_loadu_ps(a + 8), a3 = _mm_loadu_ps(a + 12);
    for (int g = 0; g < 3; ++g) {
        const float* bg = b + 4 * g;
        __m128 r = _mm_mul_ps(_mm_set1_ps(bg[0]), a0);
        r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(bg[1]), a1));
        r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(bg[2]), a2));
        // The fourth element is exactly 0, whatever the inputs held there.
        _mm_storeu_ps(c + 4 * g, _mm_and_ps(r, xyz));
    }
    __m128 t = _mm_mul_ps(_mm_set1_ps(b[12]), a0);
    t = _mm_add_ps(t, _mm_mul_ps(_mm_set1_ps(b[13]), a1));
    t = _mm_add_ps(t, _mm_mul_ps(_mm_set1_ps(b[14]), a2));
    t = _mm_add_ps(t, a3);
    _mm_storeu_ps(c + 12, _mm_or_ps(_mm_and_ps(t, xyz), w1));
}
#else
inline void multiplyColumns(const float* a, const float* b, float* c) {
    float r[16];
    for (int g = 0; g < 4; ++g)
        for (int j = 0; j < 4; ++j)
            r[4 * g + j] = b[4 * g] * a[j] + b[4 * g + 1] * a[4 + j] + b[4 * g + 2] * a[8 + j] + b[4 * g + 3] * a[12 + j];
    std::memcpy(c, r, sizeof r);
}

inline void multiplyAffineColumns(const float* a, const float* b, float* c) {
    float r[16];
    for (int g = 0; g < 3; ++g) {
        for (int j = 0; j < 3; ++j)
            r[4 * g + j] = b[4 * g] * a[j] + b[4 * g + 1] * a[4 + j] + b[4 * g + 2] * a[8 + j];
        r[4 * g + 3] = 0;
    }
    for (int j = 0; j < 3; ++j) r[12 + j] = b[12] * a[j] + b[13] * a[4 + j] + b[14] * a[8 + j] + a[12 + j];
    r[15] = 1;
    std::memcpy(c, r, sizeof r);
}
#endif

} // namespace

matrix4 matrix4::translation(const vector3d& v) {
    matrix4 m;
    m.setTranslation(v);
    return m;
}

matrix4 matrix4::translation(const vector4d& v) {
    matrix4 m;
    m.M[12] = v.X;
    m.M[13] = v.Y;
    m.M[14] = v.Z;
    m.M[15] = v.W;
    m.definitelyIdentity = 0;
    return m;
}

void matrix4::multiply(const matrix4& a, const matrix4& b, matrix4& out) {
    if (a.definitelyIdentity) return copyMatrix(b, out);
    if (b.definitelyIdentity) return copyMatrix(a, out);
    multiplyColumns(a.M, b.M, out.M);
    out.definitelyIdentity = 0;
}

void matrix4::multiplyAffine(const matrix4& a, const matrix4& b, matrix4& out) {
    if (a.definitelyIdentity) return copyMatrix(b, out);
    if (b.definitelyIdentity) return copyMatrix(a, out);
    multiplyAffineColumns(a.M, b.M, out.M);
    out.definitelyIdentity = 0;
}

bool matrix4::getInverse(matrix4& out) const {
    if (definitelyIdentity) {
        copyMatrix(*this, out);
        return true;
    }
    double m[16];
    for (int i = 0; i < 16; ++i) m[i] = M[i];

    // Cofactors through the 2x2 minors of the first two and the last two groups.
    double s0 = m[0] * m[5] - m[4] * m[1];
    double s1 = m[0] * m[6] - m[4] * m[2];
    double s2 = m[0] * m[7] - m[4] * m[3];
    double s3 = m[1] * m[6] - m[5] * m[2];
    double s4 = m[1] * m[7] - m[5] * m[3];
    double s5 = m[2] * m[7] - m[6] * m[3];
    double c5 = m[10] * m[15] - m[14] * m[11];
    double c4 = m[9] * m[15] - m[13] * m[11];
    double c3 = m[9] * m[14] - m[13] * m[10];
    double c2 = m[8] * m[15] - m[12] * m[11];
    double c1 = m[8] * m[14] - m[12] * m[10];
    double c0 = m[8] * m[13] - m[12] * m[9];

    double det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    if (std::fabs(det) <= 1e-8) return false;
    double inv = 1.0 / det;

    double r[16];
    r[0] = (m[5] * c5 - m[6] * c4 + m[7] * c3) * inv;
    r[1] = (-m[1] * c5 + m[2] * c4 - m[3] * c3) * inv;
    r[2] = (m[13] * s5 - m[14] * s4 + m[15] * s3) * inv;
    r[3] = (-m[9] * s5 + m[10] * s4 - m[11] * s3) * inv;
    r[4] = (-m[4] * c5 + m[6] * c2 - m[7] * c1) * inv;
    r[5] = (m[0] * c5 - m[2] * c2 + m[3] * c1) * inv;
    r[6] = (-m[12] * s5 + m[14] * s2 - m[15] * s1) * inv;
    r[7] = (m[8] * s5 - m[10] * s2 + m[11] * s1) * inv;
    r[8] = (m[4] * c4 - m[5] * c2 + m[7] * c0) * inv;
    r[9] = (-m[0] * c4 + m[1] * c2 - m[3] * c0) * inv;
    r[10] = (m[12] * s4 - m[13] * s2 + m[15] * s0) * inv;
    r[11] = (-m[8] * s4 + m[9] * s2 - m[11] * s0) * inv;
    r[12] = (-m[4] * c3 + m[5] * c1 - m[6] * c0) * inv;
    r[13] = (m[0] * c3 - m[1] * c1 + m[2] * c0) * inv;
    r[14] = (-m[12] * s3 + m[13] * s1 - m[14] * s0) * inv;
    r[15] = (m[8] * s3 - m[9] * s1 + m[10] * s0) * inv;

    for (int i = 0; i < 16; ++i) out.M[i] = static_cast<float>(r[i]);
    out.definitelyIdentity = 0;
    return true;
}

} // namespace quarra
