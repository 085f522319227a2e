/*
 * Links a vertex and a fragment stage into a GL program and describes the result as lists of
 * vertex attributes and parameters. link() first checks the program, then asks GL for its active
 * attributes and uniforms and stores both lists in one memory block. The first list built is kept
 * when the shader links again, and later links put each uniform back at its old index, so indices
 * held elsewhere stay meaningful. Deserializing tries new stages in a separate program before
 * touching one that works. The GL calls need a current context.
 */
#include "quarra/video/CGLSLShader.h"

#include "quarra/core/Log.h"
#include "quarra/io/CAttributes.h"
#include "quarra/video/EShaderParameterType.h"
#include "quarra/video/EVertexAttribute.h"
#include "quarra/video/ShaderParameterSemantics.h"

#include "kzf/memory/Memory.h"

#include "GLSLPlatform.h"

#include <cstring>
#include <new>

namespace quarra {

namespace {

constexpr const char* kSourceTag = "video/CGLSLShader";

struct SAttributeFormat {
    uint8_t ValueType;
    uint16_t ArraySize;
};

// Booleans are described as integers. A type not listed, such as a matrix, gets EVVT_NONE with
// size 0.
SAttributeFormat getAttributeFormat(GLenum type) {
    switch (type) {
    case GL_FLOAT: return {EVVT_FLOAT, 1};
    case GL_FLOAT_VEC2: return {EVVT_FLOAT, 2};
    case GL_FLOAT_VEC3: return {EVVT_FLOAT, 3};
    case GL_FLOAT_VEC4: return {EVVT_FLOAT, 4};
    case GL_INT:
    case GL_BOOL: return {EVVT_INT, 1};
    case GL_INT_VEC2:
    case GL_BOOL_VEC2: return {EVVT_INT, 2};
    case GL_INT_VEC3:
    case GL_BOOL_VEC3: return {EVVT_INT, 3};
    case GL_INT_VEC4:
    case GL_BOOL_VEC4: return {EVVT_INT, 4};
    default: return {EVVT_NONE, 0};
    }
}

// Shadow samplers share the value type of the plain sampler, so the difference is not visible in
// the parameter list.
uint8_t getUniformValueType(GLenum type) {
    switch (type) {
    case GL_INT:
    case GL_BOOL: return ESPVT_INT;
    case GL_INT_VEC2:
    case GL_BOOL_VEC2: return ESPVT_INT2;
    case GL_INT_VEC3:
    case GL_BOOL_VEC3: return ESPVT_INT3;
    case GL_INT_VEC4:
    case GL_BOOL_VEC4: return ESPVT_INT4;
    case GL_FLOAT: return ESPVT_FLOAT;
    case GL_FLOAT_VEC2: return ESPVT_FLOAT2;
    case GL_FLOAT_VEC3: return ESPVT_FLOAT3;
    case GL_FLOAT_VEC4: return ESPVT_FLOAT4;
    case GL_FLOAT_MAT2: return ESPVT_FLOAT2X2;
    case GL_FLOAT_MAT3: return ESPVT_FLOAT3X3;
    case GL_FLOAT_MAT4: return ESPVT_FLOAT4X4;
    case GL_SAMPLER_1D:
    case GL_SAMPLER_1D_SHADOW: return ESPVT_SAMPLER1D;
    case GL_SAMPLER_2D:
    case GL_SAMPLER_2D_SHADOW: return ESPVT_SAMPLER2D;
    case GL_SAMPLER_3D: return ESPVT_SAMPLER3D;
    case GL_SAMPLER_CUBE: return ESPVT_SAMPLERCUBE;
    case GL_SAMPLER_2D_RECT: return ESPVT_SAMPLERRECT;
    default: return ESPVT_UNKNOWN;
    }
}

EngineString readProgramLog(GLuint program) {
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    EngineString log;
    // The reported length includes the terminating zero, so a length of 1 is an empty log.
    if (length > 1) {
        log.resize(size_t(length));
        GLsizei written = 0;
        glGetProgramInfoLog(program, length, &written, log.data());
        // Cuts the string to the text itself. If the driver's written count is missing or not
        // below the buffer length, the position of the terminating zero decides.
        log.resize(written > 0 && written < length ? size_t(written) : std::strlen(log.c_str()));
    }
    return log;
}

// The active attribute and uniform counts and longest names of a linked program.
struct SProgramInfo {
    GLint AttributeCount = 0, UniformCount = 0, AttributeNameLength = 0, UniformNameLength = 0;
};

// Links the program and checks that it can be described: false, logged as the shader's, when
// the link fails or the program has no attribute or no uniform information (or too many). The
// lists of the shader are not touched.
bool linkAndInspect(GLuint program, const char* name, SProgramInfo& info) {
    glLinkProgram(program);
    GLint status = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    if (status != GL_TRUE) {
        const EngineString log = readProgramLog(program);
        printLogf(ELL_ERROR, "%s : GLSL shader program failed to link\n%s", name, log.c_str());
        return false;
    }
    {
        // A program that linked may still have a log; it is shown as a warning and doesn't affect
        // the result.
        const EngineString log = readProgramLog(program);
        if (!log.empty()) printLogf(ELL_WARNING, "%s : GLSL shader program has warnings\n%s", name, log.c_str());
    }
    glGetProgramiv(program, GL_ACTIVE_ATTRIBUTES, &info.AttributeCount);
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &info.UniformCount);
    glGetProgramiv(program, GL_ACTIVE_ATTRIBUTE_MAX_LENGTH, &info.AttributeNameLength);
    glGetProgramiv(program, GL_ACTIVE_UNIFORM_MAX_LENGTH, &info.UniformNameLength);
    if (info.UniformCount > 0 && info.AttributeNameLength <= 0) {
        printLogWithHint(name, "failed to find attribute information", ELL_ERROR);
        return false;
    }
    if (info.UniformNameLength <= 0) {
        printLogWithHint(name, "failed to find uniform information", ELL_ERROR);
        return false;
    }
    // A vertex input is addressed by an 8-bit count and a parameter by a 16-bit index.
    if (info.AttributeCount < 0 || info.AttributeCount > 255 || info.UniformCount < 0 || info.UniformCount > 0xFFFF) {
        printLogWithHint(name, "too many attributes or uniforms", ELL_ERROR);
        return false;
    }
    return true;
}

// The lists are built by placement new in raw memory, so deleting the block runs no destructors;
// this has to be called before the block is freed.
template <class T>
void destroyRange(T* items, size_t count) {
    for (size_t i = 0; i < count; ++i) items[i].~T();
}

} // namespace

CGLSLShader::CGLSLShader(uint16_t id, const char* name, CGLSLShaderCode* vertexStage,
                         CGLSLShaderCode* fragmentStage, IVideoDriver* driver, bool linkNow)
    : IShader(id, name, driver), VertexStage(vertexStage), FragmentStage(fragmentStage) {
    Program = glCreateProgram();
    attachStages();
    UsesDiscard = FragmentStage && FragmentStage->usesDiscard() ? 1 : 0;
    // A program that fails to link here is deleted at once, leaving Program at 0. With linkNow
    // false it stays attached but unlinked until link() is called.
    if (linkNow && !link() && Program) {
        glDeleteProgram(Program);
        Program = 0;
    }
}

CGLSLShader::CGLSLShader(IVideoDriver* driver) : IShader(0, nullptr, driver) {}

CGLSLShader::~CGLSLShader() {
    if (Program) glDeleteProgram(Program);
    Program = 0;
    // Passing true frees the retained list as well, which link() would otherwise keep for the next
    // time.
    clearLists(true);
    FragmentStage = nullptr;
    VertexStage = nullptr;
}

void CGLSLShader::attachStages() {
    if (!Program) return;
    // A stage without a shader object is passed over; whether the program is usable is then
    // decided by the link.
    if (VertexStage && VertexStage->getShaderObject()) glAttachShader(Program, VertexStage->getShaderObject());
    if (FragmentStage && FragmentStage->getShaderObject()) glAttachShader(Program, FragmentStage->getShaderObject());
}

// Empties the current lists. The first block to be cleared is not freed but retained as the
// reference for later links; blocks cleared after that are destroyed. Over three successful links,
// the first block is retained at the second link and the second block freed at the third, so the
// reference is always the first. With final set, nothing is retained.
void CGLSLShader::clearLists(bool final) {
    SShaderStageParameters& stage = Stages[0];
    // Attributes are destroyed even when the block is retained: only its parameters are needed
    // later, and the retained pointers don't include the attributes.
    if (VertexAttributes) destroyRange(VertexAttributes, VertexAttributeCount);
    if (Block) {
        if (final || RetainedBlock) {
            destroyRange(stage.Parameters, stage.ParameterCount);
            ::operator delete[](Block);
        } else {
            RetainedBlock = Block;
            RetainedParameters = stage.Parameters;
            RetainedAutomaticCount = stage.AutomaticParameterCount;
            RetainedCount = stage.ParameterCount;
        }
    }
    Block = nullptr;
    VertexAttributes = nullptr;
    VertexAttributeCount = 0;
    stage.Parameters = nullptr;
    stage.AutomaticParameterCount = 0;
    stage.ParameterCount = 0;
    if (final && RetainedBlock) {
        destroyRange(RetainedParameters, RetainedCount);
        ::operator delete[](RetainedBlock);
        RetainedBlock = nullptr;
        RetainedParameters = nullptr;
        RetainedAutomaticCount = 0;
        RetainedCount = 0;
    }
    VertexAttributeMask = 0;
}

// Tells the caller whether a sampler uniform has to be set, and notes the unit as set when it
// does. The caller must then really set it: a second call with the same location and unit in the
// same generation returns false. A new generation number drops everything remembered.
bool CGLSLShader::takesSamplerUnit(int32_t location, int32_t unit, uint32_t generation) const {
    if (generation != SamplerGeneration) {
        forgetSamplerUnits();
        SamplerGeneration = generation;
    }
    // Locations outside the cache and units that don't fit an int8_t are not remembered, so they
    // are reported as needing to be set each time.
    if (location < 0 || location >= kSamplerLocations || unit < 0 || unit > 127) return true;
    if (SamplerUnits[location] == unit) return false;
    SamplerUnits[location] = int8_t(unit);
    return true;
}

void CGLSLShader::forgetSamplerUnits() const {
    SamplerUnits = kUnknownSamplerUnits;
}

bool CGLSLShader::link() {
    // Linking resets a program's uniforms to zero, so units remembered from before no longer match
    // what GL holds.
    forgetSamplerUnits();
    // Whatever way a link fails, the shader is not valid (its manager drops it and its users
    // draw the pink fallback) and not linked.
    SProgramInfo info;
    if (!Program) printLogf(ELL_ERROR, "%s : GLSL shader program failed to link\n%s", Name.c_str(), "no program");
    if (!Program || !linkAndInspect(Program, Name.c_str(), info)) {
        Valid = 0;
        Linked = false;
        clearLists(false);
        return false;
    }
    const GLint attributeCount = info.AttributeCount, uniformCount = info.UniformCount;
    const GLint attributeNameLength = info.AttributeNameLength, uniformNameLength = info.UniformNameLength;
    // Must come before the test of RetainedBlock, because on the second link this call is what
    // retains the first list.
    clearLists(false);

    const bool relink = RetainedBlock != nullptr;
    const size_t attributes = size_t(attributeCount);
    // A relink keeps the retained number of parameters, whatever the new program reports. With 6
    // retained and 4 active uniforms there are still 6 slots, and those without a match stay
    // default-constructed.
    const size_t parameters = relink ? RetainedCount : size_t(uniformCount);
    const size_t bytes = attributes * sizeof(SShaderVertexAttributeDef) + parameters * sizeof(SShaderParameterDef);
    static_assert(sizeof(SShaderVertexAttributeDef) % alignof(SShaderParameterDef) == 0,
                  "the parameters follow the attributes in one block");
    // A program without attributes and parameters gets no block; Block stays null and there is
    // nothing to retain later.
    Block = bytes ? ::operator new[](bytes, 0, 0, kSourceTag, __LINE__) : nullptr;
    if (bytes && !Block) {
        printLogWithHint(Name.c_str(), "out of memory for the shader's lists", ELL_ERROR);
        Valid = 0;
        Linked = false;
        return false;
    }
    auto* attributeList = static_cast<SShaderVertexAttributeDef*>(Block);
    auto* parameterList =
        reinterpret_cast<SShaderParameterDef*>(static_cast<uint8_t*>(Block) + attributes * sizeof(SShaderVertexAttributeDef));
    // Every entry is constructed up front, since some may be skipped below and destroyRange()
    // later runs over all of them.
    for (size_t i = 0; i < attributes; ++i) new (&attributeList[i]) SShaderVertexAttributeDef();
    for (size_t i = 0; i < parameters; ++i) new (&parameterList[i]) SShaderParameterDef();
    VertexAttributes = attributes ? attributeList : nullptr;
    VertexAttributeCount = uint8_t(attributes);

    // One buffer for every name; the longest is reported with its terminating zero.
    const GLint nameCapacity = (attributeNameLength > uniformNameLength ? attributeNameLength : uniformNameLength) + 1;
    EngineString nameBuffer(size_t(nameCapacity), '\0');
    char* name = nameBuffer.data();

    for (GLint i = 0; i < attributeCount; ++i) {
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        name[0] = 0;
        glGetActiveAttrib(Program, GLuint(i), nameCapacity, &length, &size, &type, name);
        const uint8_t code = getVertexAttributeFromName(name);
        // An attribute whose name the engine doesn't know leaves a default entry at its index and
        // no bit in the mask; the count still includes it.
        if (code > EVA_SKIN_INDICES) continue;
        const SAttributeFormat format = getAttributeFormat(type);
        const GLint location = glGetAttribLocation(Program, name);
        attributeList[i] = SShaderVertexAttributeDef(SSharedString(name), code, format.ValueType, format.ArraySize,
                                                     uint16_t(location), 0xFFFF);
        VertexAttributeMask |= 1u << code;
    }

    SShaderStageParameters& stage = Stages[0];
    stage.Parameters = parameters ? parameterList : nullptr;
    stage.ParameterCount = uint16_t(parameters);
    // 255 stands for no light-bound parameter found yet; the loop lowers it to the smallest light
    // number among the uniforms it stores.
    LowestLightNumber = 255;

    for (GLint j = 0; j < uniformCount; ++j) {
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        name[0] = 0;
        glGetActiveUniform(Program, GLuint(j), nameCapacity, &length, &size, &type, name);
        size_t nameLength = std::strlen(name);
        // Arrays are reported by their first element; the parameter is the whole array.
        if (size > 1 && nameLength >= 3 && std::strcmp(name + nameLength - 3, "[0]") == 0) {
            // A uniform reported as "bones[0]" with size 32 becomes "bones". GL accepts the short
            // name too and returns the location of the first element. An array of size 1 keeps its
            // suffix.
            nameLength -= 3;
            name[nameLength] = 0;
        }
        const uint8_t valueType = getUniformValueType(type);
        uint16_t parameterType = getShaderParameterTypeFromName(name, false);
        // A name the engine doesn't know is still usable: samplers become textures, the rest
        // constants.
        if (parameterType == ESPT_UNKNOWN) parameterType = isSamplerValueType(valueType) ? ESPT_TEXTURE : ESPT_CONSTANT;
        SSharedString interned(name);
        const uint16_t arraySize = uint16_t(size);

        size_t slot = size_t(j);
        if (relink) {
            slot = parameters;
            for (size_t k = 0; k < parameters; ++k) {
                const SShaderParameterDef& kept = RetainedParameters[k];
                // Name, value type and array size must all agree. A uniform that changed from vec3
                // to vec4 is no match, as code using the old index would write the wrong amount of
                // data.
                if (kept.Name == interned && kept.ValueType == valueType && kept.ArraySize == arraySize) {
                    slot = k;
                    break;
                }
            }
            // A uniform that was not in the first list has no slot and is left out of the
            // parameters.
            if (slot == parameters) continue;
        }
        const uint8_t subID = getShaderParameterSubID(name, parameterType);
        parameterList[slot] = SShaderParameterDef(static_cast<SSharedString&&>(interned), parameterType, valueType,
                                                  arraySize, glGetUniformLocation(Program, name), subID);
        if (isLightBoundShaderParameterType(parameterType) && subID < LowestLightNumber) LowestLightNumber = subID;
    }

    assignTextureUnits(stage.Parameters, stage.ParameterCount);
    stage.AutomaticParameterCount =
        relink ? RetainedAutomaticCount : moveAutomaticParametersFirst(stage.Parameters, stage.ParameterCount);
    linkTexCoordParameters(stage.Parameters, stage.ParameterCount, VertexAttributes, VertexAttributeCount);
    // Valid is not set here: link() only ever clears it, and deserializeAttributes() sets it again
    // after a successful link.
    Linked = true;
    return true;
}

// Drops the GL program and the stages but keeps the lists, so that a later link can retain them
// and restore the same parameter indices.
void CGLSLShader::releaseDeviceObjects() {
    forgetSamplerUnits();
    if (Program) glDeleteProgram(Program);
    Program = 0;
    VertexStage = nullptr;
    FragmentStage = nullptr;
}

void CGLSLShader::serializeAttributes(CAttributes* attributes) const {
    if (!attributes) return;
    IShader::serializeAttributes(attributes);
    // A missing stage writes no group at all. The group names have to be the same as those read in
    // deserializeAttributes().
    if (VertexStage) {
        attributes->beginGroup("VertexShader");
        VertexStage->serializeAttributes(attributes);
        attributes->endGroup();
    }
    if (FragmentStage) {
        attributes->beginGroup("FragmentShader");
        FragmentStage->serializeAttributes(attributes);
        attributes->endGroup();
    }
}

void CGLSLShader::deserializeAttributes(CAttributes* attributes) {
    if (!attributes) return;
    // The stages read go into stage objects of their own: the current ones may be shared with
    // other programs, and stay as they are until the new program is known to work.
    RefPtr<CGLSLShaderCode> vertex(new (0, 0, kSourceTag, __LINE__) CGLSLShaderCode(Driver));
    RefPtr<CGLSLShaderCode> fragment(new (0, 0, kSourceTag, __LINE__) CGLSLShaderCode(Driver));
    attributes->beginGroup("VertexShader");
    vertex->deserializeAttributes(attributes);
    attributes->endGroup();
    attributes->beginGroup("FragmentShader");
    fragment->deserializeAttributes(attributes);
    attributes->endGroup();
    vertex->compile(nullptr);
    fragment->compile(nullptr);

    if (Program && Linked) {
        // A working program is relinked only once the new stages are known to link: a failed
        // link of the program itself would lose the executable that draws now.
        const GLuint trial = glCreateProgram();
        if (vertex->getShaderObject()) glAttachShader(trial, vertex->getShaderObject());
        if (fragment->getShaderObject()) glAttachShader(trial, fragment->getShaderObject());
        SProgramInfo info;
        const bool works = trial && vertex->isCompiled() && fragment->isCompiled() &&
                           linkAndInspect(trial, Name.c_str(), info);
        // The trial program served only the check and is deleted whatever the result; the shader
        // objects belong to the stages and live on.
        if (trial) glDeleteProgram(trial);
        if (!works) {
            printLogf(ELL_ERROR, "%s : the new GLSL stages do not link; the program stays as it was", Name.c_str());
            // Program, stages and lists haven't been changed up to this point, so the shader goes
            // on drawing as before; the stages read are released with their pointers.
            return;
        }
        // The old stages must be detached while VertexStage and FragmentStage still name them.
        // Otherwise the program would keep both old and new shaders attached, and ES 2 allows one
        // of each kind.
        if (VertexStage && VertexStage->getShaderObject()) glDetachShader(Program, VertexStage->getShaderObject());
        if (FragmentStage && FragmentStage->getShaderObject()) glDetachShader(Program, FragmentStage->getShaderObject());
    } else {
        // No working program (an empty or released shader, or one whose link failed): a new
        // one takes the stages read.
        if (Program) glDeleteProgram(Program);
        Program = glCreateProgram();
    }
    VertexStage = vertex;
    FragmentStage = fragment;
    attachStages();
    // If this link fails, link() itself has already marked the shader as neither valid nor linked.
    if (link()) Valid = 1;
}

} // namespace quarra
