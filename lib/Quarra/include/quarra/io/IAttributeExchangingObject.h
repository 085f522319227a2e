#pragma once
// Something whose state goes to and comes from an attribute container.

namespace quarra {

class CAttributes;

class IAttributeExchangingObject {
public:
    virtual void serializeAttributes(CAttributes* attributes) const = 0;
    virtual void deserializeAttributes(CAttributes* attributes) = 0;
    virtual ~IAttributeExchangingObject() = default;
};

} // namespace quarra
