#pragma once
// The null driver's shader manager: its shaders are descriptions with no program.
#include "quarra/video/CNullShader.h"
#include "quarra/video/IShaderManager.h"

namespace quarra {

class CNullShaderManager : public IShaderManager {
public:
    RefPtr<IShader> createEmptyShader() override;
    // The shader registered under the name, or a new one registered with the next free id.
    // Null for a null name.
    RefPtr<CNullShader> createShader(const char* name);
};

} // namespace quarra
