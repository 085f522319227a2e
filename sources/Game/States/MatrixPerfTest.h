#pragma once
// The in-game update's optional matrix benchmark ("g_MatrixPerfTest" on the "InGame" page).
#include <cstdint>

// out = a x b for column-major 4x4 matrices: with index arithmetic in loops, and written out.
// out must not be a or b.
void MatrixProductIndexed(const float* a, const float* b, float* out);
void MatrixProductNoIndex(const float* a, const float* b, float* out);
// Each form count times on the fixed test matrices under its profiler label
// ("MatrixPerfTimeOriginal", "MatrixPerfTimeNoIndex", "MatrixPerfTimeNoIndexScoped" with a scope
// around every product, and the vectorised "multMatrixNEON").
void RunMatrixPerfTest(int32_t count);
