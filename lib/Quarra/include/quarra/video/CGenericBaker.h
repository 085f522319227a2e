#pragma once
// STAND-IN: the shader binding as far as the shader manager makes and caches one: a counted
// object over its shader, which it does not hold (the shader's table node holds the binding).
// The material baking subsystem's baker replaces this file and its source.
#include "quarra/core/IRefCounted.h"

namespace quarra {

class IShader;

class CGenericBaker : public IRefCounted {
public:
    explicit CGenericBaker(IShader* shader);

    IShader* getShader() const { return Shader; }

protected:
    IShader* Shader;
};

} // namespace quarra
