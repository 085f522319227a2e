/*
 * Holds the display names of light, buffer and texture settings as static lists indexed by enum
 * value and closed by null, so callers can index them or walk them to the end.
 */
#include "quarra/video/EVideoTypes.h"

namespace quarra {

const char* const* getLightTypeNames() {
    static const char* const names[] = {"Point", "Spot", "Directional", "Ambient", nullptr};
    return names;
}

const char* const* getBufferUsageNames() {
    // Usage 4 (client buffers) has no name.
    static const char* const names[] = {"Static", "Dynamic", "Stream", "System", nullptr};
    return names;
}

// The first five names follow the order of the sampler value types; the shadow and projection
// types come after them.
const char* const* getTextureTypeNames() {
    static const char* const names[] = {"1D",        "2D",          "3D",         "Cube Map", "Rectangle",
                                        "Shadow 2D", "Shadow Cube", "Projection", nullptr};
    return names;
}

const char* const* getTextureLayoutNames() {
    static const char* const names[] = {"Linear", "Linear Uniform Pitch", "Tiled 32", "Swizzled", "PSP2 Raw",
                                        nullptr};
    return names;
}

// Every texture usage listed here has the same position and text as in the buffer usage list.
const char* const* getTextureUsageNames() {
    static const char* const names[] = {"Static", "Dynamic", "Stream", "System", nullptr};
    return names;
}

// The first two filters use no mipmaps. In the other four the first word is the filter within a
// level, the last the one between levels.
const char* const* getTextureFilterNames() {
    static const char* const names[] = {"Nearest",
                                        "Linear",
                                        "Nearest Mipmap Nearest",
                                        "Linear Mipmap Nearest",
                                        "Nearest Mipmap Linear",
                                        "Linear Mipmap Linear",
                                        nullptr};
    return names;
}

const char* const* getTextureWrapNames() {
    static const char* const names[] = {"Repeat", "Clamp", "Clamp to Edge", "Clamp to Border", "Mirror", nullptr};
    return names;
}

// The range test keeps an invalid type from reading past the names or returning the closing null.
const char* getTextureTypeDisplayName(uint32_t type) {
    return type < ETT_COUNT ? getTextureTypeNames()[type] : "unknown";
}

} // namespace quarra
