#pragma once
// What the material system knows of one linked shader program: its name, the vertex inputs it
// reads, the parameters each stage declares (types and sub-ids resolved), whether its fragment
// stage may discard, and its id in the shader manager's table. Renderer passes hold shaders by
// counted reference and address their parameters by index.
#include "quarra/core/EngineString.h"
#include "quarra/core/IRefCounted.h"
#include "quarra/video/EShaderProfile.h"
#include "quarra/video/SShaderParameterDef.h"

#include <cstdint>

namespace quarra {

class CAttributes;
class IShaderManager;
class IVideoDriver;

// The parameters one stage declares. The automatic ones (supplied by the driver at every draw)
// lead the list.
struct SShaderStageParameters {
    SShaderParameterDef* Parameters = nullptr;
    uint16_t AutomaticParameterCount = 0;
    uint16_t ParameterCount = 0;
};

class IShader : public IRefCounted {
public:
    static constexpr uint16_t INVALID_ID = 0xFFFF;
    static constexpr uint32_t STAGE_COUNT = 2;

    // Copies the name (null gives the empty name). No lists, nothing read, lowest light 255,
    // valid, no discard.
    IShader(uint16_t id, const char* name, IVideoDriver* driver);
    // Tells the driver, which forgets the shader when it is its current one.
    ~IShader() override;

    // "Name", group "Vertex Attributes", "VertexAttributeMask", groups "Stage 0" and "Stage 1"
    // (each "ParameterCount" and group "Parameters"), "HasDiscard".
    virtual void serializeAttributes(CAttributes* attributes) const;
    // Reads a dump back into this shader in place: the name, the existing attributes, the
    // existing parameters' Type and SubID (only when stage 0 has a list), the mask and the
    // discard flag. The lists keep their sizes.
    virtual void deserializeAttributes(CAttributes* attributes);
    // Frees the device program and the stage objects; the description stays readable.
    virtual void releaseDeviceObjects() = 0;

    // The index of the first parameter at or after `start` in the stage's list whose name is
    // `name`; INVALID_ID when the name is not interned (it is not interned by this call), when
    // no parameter has it, or when start is past the list.
    uint16_t getParameterID(const char* name, uint32_t stage, uint16_t start = 0) const;
    // The same by parameter type (EShaderParameterType).
    uint16_t getParameterIDByType(uint16_t type, uint32_t stage, uint16_t start = 0) const;

    IVideoDriver* getDriver() const { return Driver; }
    const EngineString& getName() const { return Name; }
    const SShaderVertexAttributeDef* getVertexAttributes() const { return VertexAttributes; }
    uint8_t getVertexAttributeCount() const { return VertexAttributeCount; }
    // Bit (1 << EVertexAttribute) per input read.
    uint32_t getVertexAttributeMask() const { return VertexAttributeMask; }
    // Stage 0 is the vertex stage, 1 the fragment stage; other numbers read as an empty stage.
    const SShaderStageParameters& getStage(uint32_t stage) const;
    const SShaderParameterDef* getParameters(uint32_t stage) const { return getStage(stage).Parameters; }
    uint16_t getParameterCount(uint32_t stage) const { return getStage(stage).ParameterCount; }
    uint16_t getAutomaticParameterCount(uint32_t stage) const { return getStage(stage).AutomaticParameterCount; }
    // The smallest SubID among the light-bound parameters, 255 when there are none.
    uint8_t getLowestLightNumber() const { return LowestLightNumber; }
    bool isValid() const { return Valid != 0; }
    bool usesDiscard() const { return UsesDiscard != 0; }
    // The id in the shader manager's table; INVALID_ID when none.
    uint16_t getID() const { return ID; }

protected:
    // Sets LowestLightNumber from the parameters of both stages.
    void updateLowestLightNumber();

    IVideoDriver* Driver;
    EngineString Name;
    // The lists belong to the concrete shader, which allocates and frees them.
    SShaderVertexAttributeDef* VertexAttributes = nullptr;
    SShaderStageParameters Stages[STAGE_COUNT];
    uint32_t VertexAttributeMask = 0;
    uint8_t VertexAttributeCount = 0;
    uint8_t LowestLightNumber = 255;
    uint8_t Valid = 1;
    uint8_t UsesDiscard = 0;
    uint16_t ID;

private:
    friend class IShaderManager;
    // The renderer builder narrows a parameter's type to the type it binds.
    friend class CMaterialRendererManager;
};

} // namespace quarra
