/*
 * Describes a shader by its name, vertex inputs and the parameter lists of its stages, and finds
 * parameters by name or type. Lookups go through getStage, so a stage number out of range acts
 * like a stage without parameters. The state can be written to and read back from CAttributes,
 * where both directions must use the same group names and nesting.
 */
#include "quarra/video/IShader.h"

#include "quarra/io/CAttributes.h"
#include "quarra/video/EShaderParameterType.h"
#include "quarra/video/IVideoDriver.h"

#include <algorithm>

namespace quarra {

namespace {

// Indexed by stage number and used for both writing and reading; a changed name would no longer
// match dumps written before.
const char* const kStageGroups[IShader::STAGE_COUNT] = {"Stage 0", "Stage 1"};

} // namespace

IShader::IShader(uint16_t id, const char* name, IVideoDriver* driver)
    : Driver(driver), Name(name ? name : ""), ID(id) {}

IShader::~IShader() {
    // Runs in the base destructor, when the parts of a derived class are already gone, so the
    // driver must not rely on them through this pointer.
    if (Driver) Driver->onShaderDestroyed(this);
}

const SShaderStageParameters& IShader::getStage(uint32_t stage) const {
    // A static object, so the reference stays valid after the call.
    static const SShaderStageParameters empty;
    return stage < STAGE_COUNT ? Stages[stage] : empty;
}

// To go on after a match, pass its index plus one as start; INVALID_ID means there are no more.
uint16_t IShader::getParameterID(const char* name, uint32_t stage, uint16_t start) const {
    // A name nobody interned cannot be a parameter's, and looking must not intern it.
    const SSharedString key(name, false);
    if (!key) return INVALID_ID;
    const SShaderStageParameters& s = getStage(stage);
    for (uint32_t i = start; i < s.ParameterCount; ++i)
        if (s.Parameters[i].Name == key) return uint16_t(i);
    return INVALID_ID;
}

// Several parameters may share a type, so start lets a caller step through them as in
// getParameterID.
uint16_t IShader::getParameterIDByType(uint16_t type, uint32_t stage, uint16_t start) const {
    const SShaderStageParameters& s = getStage(stage);
    for (uint32_t i = start; i < s.ParameterCount; ++i)
        if (s.Parameters[i].Type == type) return uint16_t(i);
    return INVALID_ID;
}

void IShader::updateLowestLightNumber() {
    // 255 remains if no parameter is bound to a light. With light-bound SubIDs 2 and 1 the result
    // is 1; it is stored, so it has to be recomputed when the parameters change.
    uint8_t lowest = 255;
    for (const SShaderStageParameters& s : Stages)
        for (uint32_t i = 0; i < s.ParameterCount; ++i)
            if (isLightBoundShaderParameterType(s.Parameters[i].Type))
                lowest = std::min(lowest, s.Parameters[i].SubID);
    LowestLightNumber = lowest;
}

// Writes groups in a fixed order that deserializeAttributes follows. A null target is ignored.
void IShader::serializeAttributes(CAttributes* attributes) const {
    if (!attributes) return;
    attributes->addString("Name", Name.c_str(), true);

    attributes->beginGroup("Vertex Attributes");
    for (uint32_t i = 0; VertexAttributes && i < VertexAttributeCount; ++i)
        VertexAttributes[i].serializeAttributes(attributes);
    attributes->endGroup();

    attributes->addInt("VertexAttributeMask", int32_t(VertexAttributeMask), true);

    for (uint32_t stage = 0; stage < STAGE_COUNT; ++stage) {
        const SShaderStageParameters& s = Stages[stage];
        attributes->beginGroup(kStageGroups[stage]);
        attributes->addInt("ParameterCount", int32_t(s.ParameterCount), true);
        // The group is written even for an empty stage, so every dump has the same shape.
        attributes->beginGroup("Parameters");
        for (uint32_t i = 0; s.Parameters && i < s.ParameterCount; ++i)
            s.Parameters[i].serializeAttributes(attributes);
        attributes->endGroup();
        attributes->endGroup();
    }

    attributes->addBool("HasDiscard", UsesDiscard != 0, true);
}

// Fills the existing vertex attributes and parameters in place and allocates none, so the lists
// must be set up beforehand.
void IShader::deserializeAttributes(CAttributes* attributes) {
    if (!attributes) return;
    Name = attributes->getString("Name");

    attributes->beginGroup("Vertex Attributes");
    // Types 0 and 3 give 1 + 8 = 9. The test against 32 below also keeps the shift within the
    // width of the mask.
    uint32_t mask = 0;
    for (uint32_t i = 0; VertexAttributes && i < VertexAttributeCount; ++i) {
        VertexAttributes[i].deserializeAttributes(attributes);
        // An input whose type did not read back as a known attribute sets no bit.
        if (VertexAttributes[i].Type < 32) mask |= 1u << VertexAttributes[i].Type;
    }
    VertexAttributeMask = mask;
    attributes->endGroup();

    // ParameterCount is for readers of the dump; the lists keep their sizes.
    if (Stages[0].Parameters) {
        for (uint32_t stage = 0; stage < STAGE_COUNT; ++stage) {
            // The const covers the stage record, not the parameters it points to, which are
            // changed here.
            const SShaderStageParameters& s = Stages[stage];
            attributes->beginGroup(kStageGroups[stage]);
            attributes->beginGroup("Parameters");
            for (uint32_t i = 0; s.Parameters && i < s.ParameterCount; ++i)
                s.Parameters[i].deserializeAttributes(attributes);
            attributes->endGroup();
            attributes->endGroup();
        }
    }

    // Read after the groups are closed, because it was written outside them; the stored value
    // replaces the mask gathered above.
    VertexAttributeMask = uint32_t(attributes->getInt("VertexAttributeMask"));
    UsesDiscard = attributes->getBool("HasDiscard") ? 1 : 0;
}

} // namespace quarra
