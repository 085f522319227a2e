#pragma once
// STAND-IN: the least of the texture base that the engine core's texture texts need (a counted
// object with its name and its index in the texture manager). The texture base replaces this
// file.
#include "quarra/core/EngineString.h"
#include "quarra/core/IRefCounted.h"

#include <cstdint>

namespace quarra {

class ITexture : public IRefCounted {
public:
    explicit ITexture(const char* name) : Name(name ? name : "") {}

    const EngineString& getName() const { return Name; }
    // The texture's index in its manager's table; 0xFFFF while unregistered.
    uint16_t getId() const { return Id; }
    void setId(uint16_t id) { Id = id; }

private:
    EngineString Name;
    uint16_t Id = 0xFFFF;
};

} // namespace quarra
