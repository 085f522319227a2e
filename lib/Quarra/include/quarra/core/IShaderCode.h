#pragma once
#include "quarra/core/EngineString.h"
#include "quarra/core/IRefCounted.h"

namespace quarra {

class CAttributes;

// The base of shader stage objects: a counted object with a name. The shader code supplies
// how it is written to and read from an attribute container.
class IShaderCode : public IRefCounted {
public:
    // Copies the name; null gives the empty name.
    explicit IShaderCode(const char* name) : Name(name ? name : "") {}

    virtual void serializeAttributes(CAttributes* attributes) const = 0;
    virtual void deserializeAttributes(CAttributes* attributes) = 0;

    const EngineString& getName() const { return Name; }

protected:
    EngineString Name;
};

} // namespace quarra
