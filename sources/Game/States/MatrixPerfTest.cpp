// The in-game update's optional matrix benchmark: four forms of the same 4x4 product on fixed
// matrices, each under its profiler label, so that a profile of a device shows what each costs
// there. The results are only kept from being optimised away.
#include "Game/States/MatrixPerfTest.h"

#include "Game/States/SceneUtilities.h"
#include "kzf/debugger/Profiler.h"

namespace {

// The test matrices: a turn with a translation and a scaled shear, nothing special about either.
const quarra::matrix4& MatrixA() {
    static const quarra::matrix4 m = [] {
        quarra::matrix4 r;
        const float v[16] = {0.8f, 0.6f, 0.0f, 0.0f, -0.6f, 0.8f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 10.0f, -4.0f, 2.5f, 1.0f};
        for (int i = 0; i < 16; ++i) r.pointer()[i] = v[i];
        return r;
    }();
    return m;
}

const quarra::matrix4& MatrixB() {
    static const quarra::matrix4 m = [] {
        quarra::matrix4 r;
        const float v[16] = {2.0f, 0.0f, 0.5f, 0.0f, 0.25f, 1.5f, 0.0f, 0.0f, 0.0f, -0.5f, 3.0f, 0.0f, -1.0f, 7.0f, 0.0f, 1.0f};
        for (int i = 0; i < 16; ++i) r.pointer()[i] = v[i];
        return r;
    }();
    return m;
}

volatile float g_sink = 0.0f;

} // namespace

void MatrixProductIndexed(const float* a, const float* b, float* out) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += a[k * 4 + r] * b[c * 4 + k];
            out[c * 4 + r] = sum;
        }
}

void MatrixProductNoIndex(const float* a, const float* b, float* out) {
#define KZ_ELEMENT(c, r) \
    out[c * 4 + r] = a[r] * b[c * 4] + a[4 + r] * b[c * 4 + 1] + a[8 + r] * b[c * 4 + 2] + a[12 + r] * b[c * 4 + 3]
#define KZ_COLUMN(c) \
    KZ_ELEMENT(c, 0); \
    KZ_ELEMENT(c, 1); \
    KZ_ELEMENT(c, 2); \
    KZ_ELEMENT(c, 3)
    KZ_COLUMN(0);
    KZ_COLUMN(1);
    KZ_COLUMN(2);
    KZ_COLUMN(3);
#undef KZ_COLUMN
#undef KZ_ELEMENT
}

void RunMatrixPerfTest(int32_t count) {
    const quarra::matrix4& a = MatrixA();
    const quarra::matrix4& b = MatrixB();
    float out[16];
    {
        kzf::ProfileScope scope("MatrixPerfTimeOriginal");
        for (int32_t i = 0; i < count; ++i) {
            MatrixProductIndexed(a.pointer(), b.pointer(), out);
            g_sink = out[i & 15];
        }
    }
    {
        kzf::ProfileScope scope("MatrixPerfTimeNoIndex");
        for (int32_t i = 0; i < count; ++i) {
            MatrixProductNoIndex(a.pointer(), b.pointer(), out);
            g_sink = out[i & 15];
        }
    }
    {
        kzf::ProfileScope scope("MatrixPerfTimeNoIndexScoped");
        for (int32_t i = 0; i < count; ++i) {
            kzf::ProfileScope inner("MatrixPerfTimeNoIndexScoped");
            MatrixProductNoIndex(a.pointer(), b.pointer(), out);
            g_sink = out[i & 15];
        }
    }
    {
        // The vectorised product (SSE on x86-64).
        kzf::ProfileScope scope("multMatrixNEON");
        quarra::matrix4 product;
        for (int32_t i = 0; i < count; ++i) {
            Matrix4Multiply(a, b, product);
            g_sink = product.pointer()[i & 15];
        }
    }
}
