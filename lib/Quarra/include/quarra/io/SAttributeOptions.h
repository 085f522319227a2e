#pragma once
#include <cstdint>

namespace quarra {

// Options of an attribute exchange (scene nodes, animators, the scene manager). A null options
// pointer means the same as a mode other than EAM_EDITOR.
struct SAttributeOptions {
    enum EMode : int32_t { EAM_DEFAULT = 0, EAM_EDITOR = 2 };
    // EAM_EDITOR adds the entries only an editor shows.
    int32_t mode = EAM_DEFAULT;
};

} // namespace quarra
