#pragma once
// STAND-IN: the null driver's shader manager, which compiles no shaders. The materials
// subsystem's null shader manager replaces this file.
#include "quarra/video/IShaderManager.h"

namespace quarra {

class CNullShaderManager : public IShaderManager {
public:
    void releaseAllShaders() override {}
    uint32_t purge(uint32_t) override { return 0; }
};

} // namespace quarra
