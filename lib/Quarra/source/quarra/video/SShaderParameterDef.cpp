/*
 * Saves and restores the definitions of shader parameters and vertex attributes as attribute
 * groups named after each definition. Enumerations travel as literals from name tables and return
 * through readEnumeration, which maps failures to 255. A parameter restores only part of what it
 * writes, a vertex attribute all of it.
 */
#include "quarra/video/SShaderParameterDef.h"

#include "quarra/io/CAttributes.h"

namespace quarra {

namespace {

// The position of the enumeration's literal in the list, or 255 when it is absent or not in it.
uint8_t readEnumeration(const CAttributes* attributes, const char* key, const char* const* names) {
    const int32_t index = attributes->getEnumIndex(key, names);
    // 255 is kept for failure, so 254 is the highest usable position. Without the range check, an
    // index of 300 would narrow to 44 and pass for a valid one.
    return index < 0 || index > 254 ? uint8_t(255) : uint8_t(index);
}

} // namespace

void SShaderParameterDef::serializeAttributes(CAttributes* attributes) const {
    if (!attributes || !Name) return;
    attributes->beginGroup(Name.c_str());
    attributes->addEnum("Type", int32_t(Type), getShaderParameterTypeNames(), false);
    // The last argument is true for just the entries that deserializeAttributes does not read
    // back.
    attributes->addEnum("ValueType", int32_t(ValueType), getShaderParameterValueTypeNames(), true);
    attributes->addInt("SubID", int32_t(SubID), false);
    attributes->addInt("ArraySize", int32_t(ArraySize), true);
    attributes->addInt("Index", Index, true);
    attributes->endGroup();
}

// ValueType, ArraySize and Index keep their current values.
void SShaderParameterDef::deserializeAttributes(CAttributes* attributes) {
    if (!attributes || !Name) return;
    attributes->beginGroup(Name.c_str());
    Type = readEnumeration(attributes, "Type", getShaderParameterTypeNames());
    // Narrowing wraps modulo 256, so a stored -1 becomes 255.
    SubID = uint8_t(attributes->getInt("SubID"));
    attributes->endGroup();
}

void SShaderVertexAttributeDef::serializeAttributes(CAttributes* attributes) const {
    if (!attributes) return;
    // Unlike a parameter, an unnamed attribute is still written; reading opens its group with the
    // same expression.
    attributes->beginGroup(Name ? Name.c_str() : "");
    attributes->addEnum("Type", int32_t(Type), getVertexAttributeNames(), false);
    attributes->addEnum("ValueType", int32_t(ValueType), getVertexAttributeValueTypeNames(), false);
    attributes->addInt("ArraySize", int32_t(ArraySize), false);
    attributes->addInt("Index", int32_t(Index), false);
    attributes->addInt("ParameterLink", int32_t(ParameterLink), false);
    attributes->endGroup();
}

void SShaderVertexAttributeDef::deserializeAttributes(CAttributes* attributes) {
    if (!attributes) return;
    attributes->beginGroup(Name ? Name.c_str() : "");
    Type = readEnumeration(attributes, "Type", getVertexAttributeNames());
    ValueType = readEnumeration(attributes, "ValueType", getVertexAttributeValueTypeNames());
    ArraySize = uint16_t(attributes->getInt("ArraySize"));
    Index = uint16_t(attributes->getInt("Index"));
    ParameterLink = uint16_t(attributes->getInt("ParameterLink"));
    attributes->endGroup();
}

} // namespace quarra
