#pragma once
#include "quarra/core/IRefCounted.h"
#include "quarra/video/CGLSLShaderCode.h"
#include "quarra/video/IShader.h"

#include <array>
#include <cstdint>

namespace quarra {

// A linked GLSL ES program of a vertex and a fragment stage. Linking reads the program's
// active attributes and uniforms back and describes them to the material system: the
// attribute list and the stage-0 parameter list share one allocation, attributes first (a
// GLSL program declares every parameter in stage 0).
//
// Parameter indices stay valid across a relink: the list of the first successful link is set
// aside when the program is linked again, and the uniforms of later links land in its slots
// (matched by name, value type and array size); a slot whose uniform went away holds the
// default descriptor. Everything here runs on the thread that owns the OpenGL ES context.
class CGLSLShader : public IShader {
public:
    // Holds both stages, creates the program and attaches their shader objects; the uses-discard
    // flag is the fragment stage's. With linkNow a failed link deletes the program again (the
    // shader is then not valid).
    CGLSLShader(uint16_t id, const char* name, CGLSLShaderCode* vertexStage, CGLSLShaderCode* fragmentStage,
                IVideoDriver* driver, bool linkNow);
    // Id 0, no name, no stages, no program; made to receive deserializeAttributes.
    explicit CGLSLShader(IVideoDriver* driver);
    ~CGLSLShader() override;

    // Links the program and rebuilds the lists; false (logged at level 3, valid and linked flags
    // cleared) when linking fails or the program has no attribute or no uniform information.
    bool link();

    // The IShader dump, then groups "VertexShader" and "FragmentShader" with the stages.
    void serializeAttributes(CAttributes* attributes) const override;
    // Reads only the two stage groups into new stages and compiles them. A linked program is
    // relinked with them only when they link (tried on a program of their own first): else it
    // keeps its stages, lists and executable, and the failure is logged. A shader without a
    // working program gets a new one. The lists follow the new program.
    void deserializeAttributes(CAttributes* attributes) override;
    // Deletes the program and lets go of both stages; the lists stay readable.
    void releaseDeviceObjects() override;

    uint32_t getProgram() const { return Program; }
    bool isLinked() const { return Linked; }
    CGLSLShaderCode* getVertexStage() const { return VertexStage.get(); }
    CGLSLShaderCode* getFragmentStage() const { return FragmentStage.get(); }
    // The number of parameters of the first linked list, once a relink has set it aside.
    uint16_t getRetainedParameterCount() const { return RetainedCount; }

    // Whether the program's sampler uniform at the location must be set to the texture unit:
    // false when the program holds that unit there from an earlier call of the same generation
    // (setting a sampler to the unit it holds still costs the GL driver a new look at the
    // program's textures at the next draw). Remembers the unit for the location; locations past
    // the table always answer true. A new generation (the video driver's, after GL work behind
    // its back) or a new link forgets every unit.
    bool takesSamplerUnit(int32_t location, int32_t unit, uint32_t generation) const;
    void forgetSamplerUnits() const;

private:
    // Releases the current lists. Unless final, the first list is set aside instead of freed;
    // final frees a list set aside too.
    void clearLists(bool final);
    void attachStages();

    RefPtr<CGLSLShaderCode> VertexStage;
    RefPtr<CGLSLShaderCode> FragmentStage;
    uint32_t Program = 0;
    bool Linked = false;

    // The units the program's sampler uniforms hold, by location (-1 unknown).
    static constexpr int32_t kSamplerLocations = 256;
    static constexpr std::array<int8_t, kSamplerLocations> kUnknownSamplerUnits = [] {
        std::array<int8_t, kSamplerLocations> units{};
        units.fill(-1);
        return units;
    }();
    mutable std::array<int8_t, kSamplerLocations> SamplerUnits = kUnknownSamplerUnits;
    mutable uint32_t SamplerGeneration = 0;

    // The allocation behind the current lists.
    void* Block = nullptr;
    // The list set aside by a relink.
    void* RetainedBlock = nullptr;
    SShaderParameterDef* RetainedParameters = nullptr;
    uint16_t RetainedAutomaticCount = 0;
    uint16_t RetainedCount = 0;
};

} // namespace quarra
