// STAND-IN for the shader binding: see the header.
#include "quarra/video/CGenericBaker.h"

namespace quarra {

CGenericBaker::CGenericBaker(IShader* shader) : Shader(shader) {}

} // namespace quarra
