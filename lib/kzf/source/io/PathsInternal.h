#pragma once
// Shared by the file layer's sources only.
#include <cstddef>

namespace kzf::detail {

// The replacement of a redirected path, copied into out; false when the path has none (or the
// replacement does not fit).
bool LookUpPathRedirection(const char* path, char* out, size_t outSize);

// Copies a whole path; false (out empty, logged with what) when it does not fit.
bool CopyPath(char* out, size_t outSize, const char* path, const char* what);

} // namespace kzf::detail
