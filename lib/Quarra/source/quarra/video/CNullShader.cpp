/*
 * Shader without a GPU program that answers from a cached copy of its ID, which refresh() renews
 * on demand before either getter replies.
 */
#include "quarra/video/CNullShader.h"

namespace quarra {

CNullShader::CNullShader(uint16_t id, const char* name, IVideoDriver* driver)
    : IShader(id, name, driver), CachedID(id) {
    VertexAttributeMask = 1u << EVA_POSITION;
}

CNullShader::CNullShader(IVideoDriver* driver) : IShader(0, nullptr, driver), CachedID(0) {}

void CNullShader::deserializeAttributes(CAttributes* attributes) {
    IShader::deserializeAttributes(attributes);
    CachedID = ID;
    // The ID was copied just above, so a pending refresh has nothing left to do.
    Refresh = 0;
}

void CNullShader::refresh() {
    if (!Refresh) return;
    CachedID = ID;
    Refresh = 0;
}

uint32_t CNullShader::getCurrentID() {
    refresh();
    return CachedID;
}

uint16_t CNullShader::getCurrentParameterCount() {
    refresh();
    return Stages[0].ParameterCount;
}

} // namespace quarra
