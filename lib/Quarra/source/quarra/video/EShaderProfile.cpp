/*
 * Lists the shader profile names in a static table closed by null, vertex profiles before pixel
 * and fragment ones, indexed by profile value.
 */
#include "quarra/video/EShaderProfile.h"

namespace quarra {

const char* const* getShaderProfileNames() {
    static const char* const names[ESP_COUNT + 1] = {
        "vs_1_1", "vs_2_0", "vs_2_a", "vs_3_0", "GLSL ES Vertex", "CG Vertex",        "3DS Vertex",
        "ps_1_1", "ps_1_2", "ps_1_3", "ps_1_4", "ps_2_0",         "ps_2_a",           "ps_2_b",
        "ps_3_0", "GLSL ES Fragment", "CG Fragment", nullptr};
    return names;
}

} // namespace quarra
