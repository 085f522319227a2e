/*
 * Turns the current material, the transforms and a set of vertex streams into GL ES 2 state for a
 * draw. applyPass commits the render states, makes the pass's program current and sends the
 * material's plain values; uploadDrawState then adds textures, global parameters, automatic
 * uniforms and vertex attributes, and relies on that program being current. Matrices are derived
 * lazily: setters mark the dependents in DirtyMatrices and deriveMatrix rebuilds them on demand.
 * Cached knowledge of the program, sampler units and enabled arrays saves GL calls, and
 * restoreShadowState brings GL and these caches back in line.
 */
#include "quarra/video/CProgrammableGLDriver.h"

#include "MaterialValueBlock.h"
#include "quarra/IDevice.h"
#include "quarra/core/ProcessBufferHeap.h"
#include "quarra/core/Timer.h"
#include "quarra/debugger/CDebugger.h"
#include "quarra/irradiance/CIrradianceManager.h"
#include "quarra/video/CGLBuffer.h"
#include "quarra/video/CGLSLShader.h"
#include "quarra/video/CGLSLShaderManager.h"
#include "quarra/video/CGlobalMaterialParameterManager.h"
#include "quarra/video/CLight.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CMaterialRenderer.h"
#include "quarra/video/CTextureManager.h"
#include "quarra/video/CVertexStreams.h"
#include "quarra/video/detail/GLFunctions.h"

#include "kzf/debugger/Profiler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <typeinfo>
#include <utility>

namespace quarra {

namespace {

// Handed out by reference and sent in place of null matrix handles, hence an object that lives as
// long as the program and not a temporary.
const matrix4 kIdentity;

// --- vertex attributes --------------------------------------------------------------------------

// GL types and normalisation factors of the attribute value types; the 32-bit integers have no
// GL ES 2 attribute type.
constexpr GLenum kAttributeGLType[7] = {GL_BYTE, GL_UNSIGNED_BYTE, GL_SHORT, GL_UNSIGNED_SHORT, 0, 0, GL_FLOAT};
// Each factor brings the largest integer of its type to about 1: an unsigned byte of 255 times
// 1/255 gives 1.0. The index is the stream's value type, so the order has to match
// kAttributeGLType.
constexpr float kNormalizationFactor[7] = {1.0f / 127.0f,   1.0f / 255.0f, 1.0f / 32767.0f, 1.0f / 65535.0f,
                                           0x1.0p-31f, 0x1.0p-32f, 1.0f};

// Normals, colours, tangents, binormals, skin weights and the driver's own slots reach shaders
// in [0, 1] or [-1, 1] when they are stored as integers.
constexpr uint32_t kNormalizedAttributes = 0xDFFE0000u;

// A function cannot return a bare array, so the four floats are wrapped.
struct SDefaultValue {
    float V[4];
};

// Value a shader reads when no stream feeds the attribute: a mesh without colours reads opaque
// white, one without normals reads +Z. bindVertexAttributes sends it with glVertexAttrib4f.
constexpr SDefaultValue defaultAttributeValue(uint32_t attribute) {
    if (attribute == EVA_NORMAL) return {{0, 0, 1, 1}};
    if (attribute == EVA_COLOR0 || attribute == EVA_COLOR1) return {{1, 1, 1, 1}};
    if (attribute >= EVA_TANGENT0 && attribute <= EVA_TANGENT3) return {{1, 0, 0, 1}};
    if (attribute >= EVA_BINORMAL0 && attribute <= EVA_BINORMAL3) return {{0, 1, 0, 1}};
    return {{0, 0, 0, 1}};
}

// The attributes whose normalisation factors semantics 102 to 123 report, in order.
constexpr uint8_t kNormalizerAttributes[22] = {0, 17, 20, 21, 22, 23, 24, 25, 26, 27, 18,
                                               19, 1,  2,  3,  4,  5,  6,  7,  8,  28, 29};

// The stream of an attribute through the map, or null.
const SVertexStream* mappedStream(const CVertexStreams* streams, const int8_t* attributeMap, uint32_t attribute,
                                  int32_t* indexOut = nullptr) {
    // The attribute is checked before it indexes the map, so a map needs EVA_COUNT entries and no
    // more. Null streams or a null map are normal input: applyPass uploads without either.
    if (!streams || !attributeMap || attribute >= EVA_COUNT) return nullptr;
    const int32_t index = attributeMap[attribute];
    // A negative entry means the attribute has no stream. The upper check keeps a map made for a
    // layout with more streams from reading past the end of this one.
    if (index < 0 || index >= int32_t(streams->StreamCount)) return nullptr;
    if (indexOut) *indexOut = index;
    // indexOut is written only on success, so callers preset it to -1.
    return streams->getStreams() + index;
}

// The coordinate scale and offset stream `index` carries: the position normaliser for a
// position stream marked normalised, the normaliser of the i-th texture-coordinate stream
// (streams 1, 2, ... since position always comes first) when it is marked; else null.
const SVertexNormalizer* streamNormalizer(const CVertexStreams* streams, int32_t index) {
    const SVertexStream& s = streams->getStreams()[index];
    if (s.Attribute == EVA_POSITION) {
        return (streams->Flags & CVertexStreams::EVSF_NORMALIZED_POSITION) ? streams->getNormalizers() : nullptr;
    }
    // Attributes other than positions and texture coordinates have no normaliser. Index 0 is
    // refused as well, since the subtraction below would wrap around.
    if (s.Attribute < EVA_TEXCOORD0 || s.Attribute > EVA_TEXCOORD15 || index < 1) return nullptr;
    // Stream 2 gives i = 1: its flag is EVSF_NORMALIZED_TEXCOORD shifted left by 1, and its
    // normaliser is entry 2, because entry 0 belongs to the position.
    const uint32_t i = uint32_t(index - 1);
    if (i >= streams->NormalizerCount || !(streams->Flags & (CVertexStreams::EVSF_NORMALIZED_TEXCOORD << i)))
        return nullptr;
    return streams->getNormalizers() + 1 + i;
}

const SVertexNormalizer* attributeNormalizer(const CVertexStreams* streams, const int8_t* attributeMap,
                                             uint32_t attribute) {
    // The stream's index is needed besides the stream itself, as the normaliser is found by
    // position in the list and not by attribute.
    int32_t index = -1;
    if (!mappedStream(streams, attributeMap, attribute, &index)) return nullptr;
    return streamNormalizer(streams, index);
}

// --- matrices -------------------------------------------------------------------------------------

void transposeOf(const matrix4& source, matrix4& out) {
    // Built in a local matrix and copied at the end, so source and out may be the same object.
    matrix4 t(matrix4::EM4CONST_NOTHING);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) t[r * 4 + c] = source[c * 4 + r];
    // The transpose of an identity is an identity, so the source's flag holds for the result too.
    t.setDefinitelyIdentityMatrix(source.getDefinitelyIdentityMatrix());
    out = t;
}

void inverseOf(const matrix4& source, matrix4& out) {
    // A singular matrix has no inverse; the identity is the least surprising stand-in.
    if (!source.getInverse(out)) out.makeIdentity();
}

// m · translate(offset) · scale(scale), for `axes` axes: the offsets go into column 3 (axes 3)
// or column 2 (axes 2, a texture matrix of 2D coordinates), taken before the scaling.
void applyScaleOffset(float* m, const float* scale, const float* offset, int axes) {
    // Column `axes` of the column-major array: element 12 for three axes, element 8 for two.
    float* target = m + 4 * axes;
    for (int r = 0; r < 4; ++r) {
        float sum = target[r];
        // The offset is multiplied by the columns while they are still unscaled, so this loop must
        // stay ahead of the scaling. With an identity matrix, scale 2 and offset 5 on x, a stored
        // 3 decodes to 3 * 2 + 5 = 11; scaling first would add 10 instead of 5.
        for (int a = 0; a < axes; ++a) sum += m[4 * a + r] * offset[a];
        target[r] = sum;
    }
    for (int a = 0; a < axes; ++a)
        for (int r = 0; r < 4; ++r) m[4 * a + r] *= scale[a];
}

void transformPoint(const matrix4& m, const float in[4], float out[4]) {
    // Column vectors and column-major storage, so the translation sits in elements 12 to 14 and
    // counts only when in[3] is not 0. The arrays must not overlap, as out is written while in is
    // still being read.
    for (int r = 0; r < 4; ++r) out[r] = m[r] * in[0] + m[4 + r] * in[1] + m[8 + r] * in[2] + m[12 + r] * in[3];
}

// A float4 value sent as the uniform's vector: vec4 or vec3; other types take nothing.
bool vectorWidth(uint8_t valueType, int& width) {
    // On a false return the width is left untouched, so the caller has to test the result before
    // using it.
    if (valueType == ESPVT_FLOAT4 || valueType == ESPVT_COLORF) {
        width = 4;
        return true;
    }
    if (valueType == ESPVT_FLOAT3) {
        width = 3;
        return true;
    }
    return false;
}

// Any width other than 4 goes out as vec3, so the width must come from a successful vectorWidth
// call. The floats have to be packed without gaps.
void sendVectors(GLint location, int width, GLsizei count, const float* packed) {
    if (width == 4)
        gl.glUniform4fv(location, count, packed);
    else
        gl.glUniform3fv(location, count, packed);
}

// Scratch floats of the calling thread for one upload; small requests stay on the stack.
class ScratchFloats {
public:
    // Up to 64 floats stay inline, which is 16 vectors or 4 matrices; a fifth matrix (80 floats)
    // moves the request to the heap. The contents start out uninitialised in the inline case.
    explicit ScratchFloats(size_t count) {
        if (count <= kInline) {
            data_ = inline_;
        } else {
            data_ = static_cast<float*>(allocProcessBuffer(count * sizeof(float)));
            // A failed allocation leaves data_ null, and users of get() then skip their upload.
            // The flag records that the destructor has something to free.
            heap_ = data_ != nullptr;
        }
    }
    ~ScratchFloats() {
        if (heap_) freeProcessBuffer(data_);
    }
    // data_ may point into the object itself or at a heap block it owns; a copy would keep the
    // wrong address or free the block twice.
    ScratchFloats(const ScratchFloats&) = delete;
    ScratchFloats& operator=(const ScratchFloats&) = delete;
    float* get() const { return data_; }

private:
    static constexpr size_t kInline = 64;
    float inline_[kInline];
    float* data_ = nullptr;
    bool heap_ = false;
};

} // namespace

// --- construction ----------------------------------------------------------------------------------

CProgrammableGLDriver::CProgrammableGLDriver(IDevice* device)
    : CCommonGLDriver(device, new CGLSLShaderManager()), Irradiance(std::make_unique<CIrradianceManager>(device)) {
    // Transforms keeps what callers set, while Matrices holds the working copies that uniforms are
    // sent from, so both need a defined start before the first setTransform.
    for (matrix4& m : Transforms) m.makeIdentity();
    for (matrix4& m : Matrices) m.makeIdentity();
}

CProgrammableGLDriver::~CProgrammableGLDriver() {
    // Gives back the reference that updateIrradiance took on the last sampled node.
    releaseDrawnNode();
}

// --- transforms and matrices -----------------------------------------------------------------------

void CProgrammableGLDriver::setTransform(uint32_t state, const matrix4& matrix) {
    // Out-of-range states are dropped here, matching getTransform, which answers them with the
    // identity.
    if (state >= kTransformSlotCount) return;
    switch (state) {
    case ETS_WORLD:
        Transforms[ETS_WORLD] = matrix;
        // Slots 0, 1 and 2 of Matrices are the world, view and projection that deriveMatrix starts
        // from. The unmodified copy in Transforms is what uploadAutomaticUniforms restores slot 0
        // from after decoding scaled positions.
        Matrices[0] = matrix;
        DirtyMatrices |= kWorldDependents;
        break;
    case ETS_VIEW:
        // The flush comes before the store, so geometry already queued is not drawn with a view
        // set after it. The projection case follows the same order; a world change does not flush.
        flushBatch();
        Transforms[ETS_VIEW] = matrix;
        Matrices[1] = matrix;
        DirtyMatrices |= kViewDependents;
        break;
    case ETS_PROJECTION:
        flushBatch();
        Transforms[ETS_PROJECTION] = matrix;
        // Also copies the matrix into the working set and marks its dependents, so neither is
        // repeated here.
        storeProjectionMatrix();
        break;
    default:
        // The remaining slots feed no derived matrix, so nothing becomes dirty.
        Transforms[state] = matrix;
        break;
    }
}

void CProgrammableGLDriver::storeProjectionMatrix() {
    // Indexed by ETS_PROJECTION here but read as slot 2 in deriveMatrix, so the two must stay
    // equal.
    matrix4& p = Matrices[ETS_PROJECTION];
    p = Transforms[ETS_PROJECTION];
    if (Flipped) {
        // Elements 1, 5, 9 and 13 form the second row, so negating them turns clip-space y into -y
        // for each vertex. Transforms is left as it was, and getTransform returns the matrix the
        // caller set.
        p[1] = -p[1];
        p[5] = -p[5];
        p[9] = -p[9];
        p[13] = -p[13];
    }
    DirtyMatrices |= kProjectionDependents;
}

const matrix4& CProgrammableGLDriver::getTransform(uint32_t state) const {
    // The projection comes back without the flip that storeProjectionMatrix puts into the working
    // copy.
    return state < kTransformSlotCount ? Transforms[state] : kIdentity;
}

const matrix4& CProgrammableGLDriver::deriveMatrix(uint32_t semantic) {
    if (semantic < kFirstMatrix || semantic >= kFirstMatrix + kMatrixCount) return kIdentity;
    matrix4& out = Matrices[semantic - kFirstMatrix];
    // World, view and projection are inputs and have no dirty bit; the stored matrix is the
    // answer.
    if (semantic < kFirstDerivedMatrix) return out;
    const uint32_t bit = 1u << (semantic - kFirstDerivedMatrix);
    // A clean bit returns at once without a look at the inputs. The dependents masks therefore
    // have to name indirect users too: a world change must mark 84 as well as 71.
    if (!(DirtyMatrices & bit)) return out;
    const matrix4& w = Matrices[0];
    const matrix4& v = Matrices[1];
    const matrix4& p = Matrices[2];
    switch (semantic) {
    // Intermediate results come through getMatrix because they may be stale themselves. Number 84
    // is the transpose of 78, the inverse of 72, which is the projection times 71, which is view
    // times world. Each case uses lower numbers only, so the nested calls come to an end; a new
    // case has to keep to that.
    case 71: matrix4::multiply(v, w, out); break;
    case 72: matrix4::multiply(p, getMatrix(71), out); break;
    case 73: matrix4::multiply(p, v, out); break;
    case 74: inverseOf(w, out); break;
    case 75: inverseOf(v, out); break;
    case 76: inverseOf(getMatrix(73), out); break;
    case 77: inverseOf(getMatrix(71), out); break;
    case 78: inverseOf(getMatrix(72), out); break;
    case 79: transposeOf(getMatrix(74), out); break;
    case 80: transposeOf(getMatrix(75), out); break;
    case 81: transposeOf(getMatrix(76), out); break;
    case 82: transposeOf(getMatrix(73), out); break;
    case 83: transposeOf(getMatrix(77), out); break;
    case 84: transposeOf(getMatrix(78), out); break;
    case 85: transposeOf(w, out); break;
    case 86: transposeOf(v, out); break;
    case 87: transposeOf(getMatrix(71), out); break;
    case 88: transposeOf(getMatrix(72), out); break;
    case 89: inverseOf(p, out); break;
    case 90: transposeOf(p, out); break;
    case 91: transposeOf(getMatrix(89), out); break;
    default: break;
    }
    // Cleared after the computation, and only for this matrix; the intermediates clear their own
    // bits.
    DirtyMatrices &= ~bit;
    return out;
}

// --- passes ------------------------------------------------------------------------------------

uint32_t CProgrammableGLDriver::applyPass(uint32_t pass) {
    // Each link may be missing, and the result is then 0, the same as for a pass without a shader.
    // Otherwise the return value is the first texture unit left free.
    CMaterial* material = CurrentMaterial.get();
    CMaterialRenderer* renderer = material ? material->getRenderer() : nullptr;
    const STechnique* technique = renderer ? renderer->getTechnique(CurrentTechnique) : nullptr;
    if (!technique || pass >= technique->PassCount) return 0;
    SRenderPass& record = technique->Passes[pass];
    SRenderPass& first = technique->Passes[0];

    // The same one-pass technique of the same renderer has its render states in GL already.
    const bool statesInPlace = CommittedMaterial && CommittedMaterial->getRenderer() == renderer &&
                               technique->PassCount == 1 && !first.StateChanged && pass == 0 &&
                               CurrentTechnique == CommittedTechnique;
    if (!statesInPlace) {
        // Techniques with several passes commit on each call, because the pass before has left its
        // own states in GL.
        commitPassRenderStates(record);
        first.StateChanged = 0;
    }

    const auto* program = static_cast<const CGLSLShader*>(record.Shader);
    // An equal shader pointer alone does not prove that GL still has the program:
    // onShaderDestroyed marks the program unknown, and a new shader may be allocated at the old
    // address.
    if (record.Shader != CurrentShader || CurrentProgram == kUnknownProgram) {
        useProgram(program ? program->getProgram() : 0);
        CurrentShader = record.Shader;
    }
    if (!program) return 0;
    // Only the value bindings go out here, and with no streams, so matrices sent at this point are
    // not combined with a stream's normaliser. The resource and global bindings wait for
    // uploadDrawState.
    return uploadParameterUniforms(program, record.BindingList, record.ValueBindingCount, material, nullptr, nullptr,
                                   0);
}

void CProgrammableGLDriver::applyFirstPass() {
    applyPass(0);
}

uint32_t CProgrammableGLDriver::uploadDrawState(uint32_t pass, CVertexStreams* streams, const int8_t* attributeMap) {
    // glUniform calls write to the current program, so applyPass has to have run for the same pass
    // before this.
    CMaterial* material = CurrentMaterial.get();
    CMaterialRenderer* renderer = material ? material->getRenderer() : nullptr;
    const SRenderPass* record = renderer ? renderer->getPass(CurrentTechnique, uint8_t(pass)) : nullptr;
    if (!record || !record->Shader) return 0;
    const auto* program = static_cast<const CGLSLShader*>(record->Shader);
    // One array holds three lists in a row: values, resources, globals. With 3 values and 2
    // resources, the resources start at entry 3 and the globals at entry 5.
    const uint32_t* resources = record->BindingList ? record->BindingList + record->ValueBindingCount : nullptr;
    uint32_t unit = uploadParameterUniforms(program, resources, record->ResourceBindingCount, material, streams,
                                            attributeMap, 0);
    const uint32_t* globals = resources ? resources + record->ResourceBindingCount : nullptr;
    // Goes on from the unit the material's textures ended at, so the two sets do not overwrite
    // each other's bindings.
    unit = uploadGlobalParameterUniforms(program, globals, record->getGlobalBindingCount(), streams, attributeMap,
                                         unit);
    uploadAutomaticUniforms(program, streams, attributeMap);
    // The return value counts texture units only; neither the automatic uniforms nor the
    // attributes change it.
    bindVertexAttributes(program, streams, attributeMap);
    return unit;
}

// --- parameter uniforms ------------------------------------------------------------------------------

// Where one upload finds its parameters: a renderer's descriptors with a material's values, or
// the global parameters under one reader.
struct CProgrammableGLDriver::SParameterSource {
    // Either Globals is set, or Renderer and MaterialValues are. The struct owns none of them, so
    // it must not outlive the call that filled it.
    const CMaterialRenderer* Renderer = nullptr;
    const uint8_t* MaterialValues = nullptr;
    const CGlobalMaterialParameterManager::SValueReader* Globals = nullptr;

    // The descriptor and the address of its first element, or false for an empty parameter.
    bool find(uint16_t entry, const SShaderParameterDef*& def, const uint8_t*& values) const {
        if (Globals) {
            // An entry of the other kind is refused, so a global binding in a material list is
            // skipped and not looked up as a material parameter.
            if (!(entry & kGlobalParameterBit)) return false;
            def = &Globals->getParameterDef(uint16_t(entry & ~kGlobalParameterBit));
            values = Globals->getValues();
        } else {
            if (entry & kGlobalParameterBit) return false;
            def = Renderer->getParameter(entry);
            values = MaterialValues;
        }
        // Index is a byte offset into the value block, and a negative one means that the parameter
        // has no storage. The value type is checked because the callers dispatch on it.
        if (!def || !values || def->Index < 0 || def->ValueType >= ESPVT_COUNT) return false;
        values += def->Index;
        return true;
    }
};

uint32_t CProgrammableGLDriver::uploadParameterUniforms(const CGLSLShader* program, const uint32_t* bindings,
                                                        uint32_t count, const CMaterial* material,
                                                        CVertexStreams* streams, const int8_t* attributeMap,
                                                        uint32_t firstUnit) {
    // Each early return hands firstUnit back unchanged, so callers can chain the result without
    // testing whether anything was bound.
    if (!program || !bindings || !material || !count) return firstUnit;
    SParameterSource source;
    source.Renderer = material->getRenderer();
    source.MaterialValues = material->getValues();
    if (!source.Renderer) return firstUnit;
    return uploadBindings(program, bindings, count, source, streams, attributeMap, firstUnit);
}

uint32_t CProgrammableGLDriver::uploadGlobalParameterUniforms(const CGLSLShader* program, const uint32_t* bindings,
                                                              uint32_t count, CVertexStreams* streams,
                                                              const int8_t* attributeMap, uint32_t firstUnit) {
    if (!program || !bindings || !count || !GlobalParameters) return firstUnit;
    // Kept on the stack until the upload is done, because the source only points at it and the
    // values are read through it.
    const CGlobalMaterialParameterManager::SValueReader reader(*GlobalParameters);
    SParameterSource source;
    source.Globals = &reader;
    return uploadBindings(program, bindings, count, source, streams, attributeMap, firstUnit);
}

uint32_t CProgrammableGLDriver::uploadBindings(const CGLSLShader* program, const uint32_t* bindings, uint32_t count,
                                               const SParameterSource& source, CVertexStreams* streams,
                                               const int8_t* attributeMap, uint32_t unit) {
    // Every draw walks these lists: the stages are looked up once and the common single vectors
    // and samplers go out without the general dispatch.
    const SShaderStageParameters& vertexStage = program->getStage(0);
    const SShaderStageParameters& fragmentStage = program->getStage(1);
    for (uint32_t b = 0; b < count; ++b) {
        // The low 15 bits pick the uniform, bit 15 the fragment stage, the upper 16 bits the
        // parameter. 0x00058002 sends parameter 5 to uniform 2 of the fragment stage.
        const uint32_t binding = bindings[b];
        const SShaderStageParameters& stage = (binding & 0x8000u) ? fragmentStage : vertexStage;
        const uint32_t index = binding & 0x7FFFu;
        // Skips a binding whose uniform the program's stage does not have, instead of reading past
        // its table.
        if (index >= stage.ParameterCount) continue;
        const SShaderParameterDef& uniform = stage.Parameters[index];
        // Unused uniforms, and those the automatic upload of every draw sets anyway.
        if (uniform.ValueType == ESPVT_UNKNOWN || isAutomaticShaderParameterType(uniform.Type)) continue;
        const SShaderParameterDef* def = nullptr;
        const uint8_t* values = nullptr;
        if (!source.find(uint16_t(binding >> 16), def, values)) continue;
        // One element: the smaller of the two counts is 1 (0xFFFF stands for a plain value).
        const bool single = (uniform.ArraySize == 0xFFFF || uniform.ArraySize == 1)
                                ? def->ArraySize != 0
                                : uniform.ArraySize != 0 && (def->ArraySize == 0xFFFF || def->ArraySize == 1);
        // A uniform array of 4 fed by a plain value counts as single, and so does a plain uniform
        // fed by an array of 8. A count of 0 on either side does not, and uploadParameter then
        // returns without sending.
        if (single) {
            const uint8_t valueType = def->ValueType;
            if (valueType == ESPVT_FLOAT4 || valueType == ESPVT_COLORF) {
                gl.glUniform4fv(uniform.Index, 1, reinterpret_cast<const GLfloat*>(values));
                continue;
            }
            // Texture matrices are left to uploadMatrices, which may have to fold a stream's
            // decoding into them.
            if (valueType == ESPVT_FLOAT4X4 && uniform.Type != ESPT_TEXTURE_MATRIX) {
                const matrix4* m = valueblock::loadHandle<const matrix4>(values);
                gl.glUniformMatrix4fv(uniform.Index, 1, GL_FALSE, (m ? m : &kIdentity)->pointer());
                continue;
            }
            // Uniforms that describe a texture, such as its size, also carry a sampler value but
            // need uploadTexture. The subtraction turns the sampler's value type into a texture
            // type, so both enumerations have to run in the same order.
            if (isSamplerValueType(valueType) && !isTextureBoundShaderParameterType(uniform.Type)) {
                unit = bindTextureUniform(uniform, samplerTexture(values, valueType - ESPVT_SAMPLER1D), unit);
                continue;
            }
        }
        unit = uploadParameter(uniform, *def, values, streams, attributeMap, unit);
    }
    return unit;
}

uint32_t CProgrammableGLDriver::uploadParameter(const SShaderParameterDef& uniform, const SShaderParameterDef& def,
                                                const uint8_t* values, CVertexStreams* streams,
                                                const int8_t* attributeMap, uint32_t unit) {
    const GLint location = uniform.Index;
    // Never more elements than the parameter holds.
    const uint32_t elements = std::min<uint32_t>(uniform.ArraySize == 0xFFFF ? 1 : uniform.ArraySize,
                                                 def.ArraySize == 0xFFFF ? 1 : def.ArraySize);
    // Reached when either side is an array declared with no elements; sending nothing also keeps
    // the unit free.
    if (elements == 0) return unit;
    const GLsizei n = GLsizei(elements);
    const auto* ints = reinterpret_cast<const GLint*>(values);
    const auto* floats = reinterpret_cast<const GLfloat*>(values);
    // The parameter's own type chooses the GL call, not the uniform's, because it describes how
    // the stored bytes are laid out.
    switch (def.ValueType) {
    case ESPVT_INT: gl.glUniform1iv(location, n, ints); break;
    case ESPVT_INT2: gl.glUniform2iv(location, n, ints); break;
    case ESPVT_INT3: gl.glUniform3iv(location, n, ints); break;
    case ESPVT_INT4: gl.glUniform4iv(location, n, ints); break;
    case ESPVT_FLOAT: gl.glUniform1fv(location, n, floats); break;
    case ESPVT_FLOAT2: gl.glUniform2fv(location, n, floats); break;
    case ESPVT_FLOAT3: gl.glUniform3fv(location, n, floats); break;
    case ESPVT_FLOAT4:
    case ESPVT_COLORF: gl.glUniform4fv(location, n, floats); break;
    case ESPVT_FLOAT4X4: uploadMatrices(uniform, values, elements, streams, attributeMap); break;
    case ESPVT_COLOR: {
        // Colours are stored as four bytes each and widened here: 255 becomes 1.0 and 51 becomes
        // 0.2. Two colours need 8 floats.
        ScratchFloats scratch(size_t(elements) * 4);
        float* out = scratch.get();
        // Without scratch memory the uniform keeps its previous value.
        if (!out) break;
        for (uint32_t i = 0; i < elements * 4; ++i) out[i] = float(values[i]) / 255.0f;
        gl.glUniform4fv(location, n, out);
        break;
    }
    case ESPVT_LIGHT: uploadLight(uniform, values, elements); break;
    default:
        if (isSamplerValueType(def.ValueType))
            unit = uploadTexture(uniform, def.ValueType - ESPVT_SAMPLER1D, values, elements, unit);
        break;
    }
    return unit;
}

void CProgrammableGLDriver::uploadMatrices(const SShaderParameterDef& uniform, const uint8_t* values,
                                           uint32_t elements, CVertexStreams* streams, const int8_t* attributeMap) {
    const GLint location = uniform.Index;
    if (elements == 1) {
        // The value block holds a pointer to the matrix and not its 16 floats; a null pointer is
        // sent as the identity.
        const matrix4* m = valueblock::loadHandle<const matrix4>(values);
        if (!m) m = &kIdentity;
        if (uniform.Type == ESPT_TEXTURE_MATRIX) {
            // Texture coordinates stored scaled: the matrix decodes them first.
            if (const SVertexNormalizer* n = attributeNormalizer(streams, attributeMap, uniform.SubID)) {
                float decoded[16];
                // Decoded in a copy, because the material's matrix is shared by draws whose
                // streams may be scaled differently or not at all.
                std::memcpy(decoded, m->pointer(), sizeof decoded);
                const float scale[2] = {n->Scale.X, n->Scale.Y};
                const float offset[2] = {n->Offset.X, n->Offset.Y};
                applyScaleOffset(decoded, scale, offset, 2);
                gl.glUniformMatrix4fv(location, 1, GL_FALSE, decoded);
                return;
            }
        }
        gl.glUniformMatrix4fv(location, 1, GL_FALSE, m->pointer());
        return;
    }
    // GL wants the matrices of an array back to back, while the block holds pointers to matrices
    // that lie apart. Four fit into the inline scratch.
    ScratchFloats scratch(size_t(elements) * 16);
    float* out = scratch.get();
    if (!out) return;
    for (uint32_t i = 0; i < elements; ++i) {
        const matrix4* m = valueblock::loadHandle<const matrix4>(values + i * sizeof(void*));
        std::memcpy(out + 16 * i, (m ? m : &kIdentity)->pointer(), 16 * sizeof(float));
    }
    gl.glUniformMatrix4fv(location, GLsizei(elements), GL_FALSE, out);
}

ITexture* CProgrammableGLDriver::placeholderTexture(uint32_t kind, uint32_t textureType) {
    if (!TextureManager) return nullptr;
    // No reference is passed on, so the texture manager has to keep its built-in textures alive
    // while the caller uses the pointer.
    return TextureManager->getBuiltInTexture(kind, textureType).get();
}

ITexture* CProgrammableGLDriver::samplerTexture(const uint8_t* value, uint32_t textureType) {
    // A missing texture and one whose upload failed get different placeholders, which keeps the
    // two cases apart on screen. The result is still null without a texture manager, and
    // bindSampler copes with that.
    ITexture* t = valueblock::loadHandle<ITexture>(value);
    if (!t) return placeholderTexture(EBIT_NOT_FOUND, textureType);
    if (t->getFlags() & ETF_BIND_FAILED) return placeholderTexture(EBIT_BIND_FAILED, textureType);
    return t;
}

uint32_t CProgrammableGLDriver::uploadTexture(const SShaderParameterDef& uniform, uint32_t textureType,
                                              const uint8_t* values, uint32_t elements, uint32_t unit) {
    const GLint location = uniform.Index;
    // Each element is a texture pointer in the value block, resolved to a placeholder where
    // needed.
    auto elementTexture = [&](uint32_t i) { return samplerTexture(values + i * sizeof(void*), textureType); };

    if (!isTextureBoundShaderParameterType(uniform.Type)) {
        if (elements == 1) return bindTextureUniform(uniform, elementTexture(0), unit);
        GLint units[32];
        // Elements past the 32nd are not bound. Starting at unit 2, three elements take units 2, 3
        // and 4, and 5 is returned.
        const uint32_t n = std::min<uint32_t>(elements, 32);
        for (uint32_t i = 0; i < n; ++i) {
            units[i] = GLint(unit);
            unit = bindSampler(elementTexture(i), unit);
        }
        gl.glUniform1iv(location, GLsizei(n), units);
        // The elements' locations are the driver's to choose: none of the units is known now.
        if (CurrentShader) static_cast<const CGLSLShader*>(CurrentShader)->forgetSamplerUnits();
        return unit;
    }

    // The uniforms from here on describe a texture and look at the first element only.
    ITexture* texture = elementTexture(0);
    if (!texture) return unit;
    const float w = float(texture->getWidth());
    const float h = float(texture->getHeight());
    const float d = float(texture->getDepth());
    const bool is3D = texture->getType() == ETT_3D;
    // A dimension of 0 gives 0 and not infinity, so the shader receives a finite number.
    auto inverse = [](float v) { return v != 0.0f ? 1.0f / v : 0.0f; };
    switch (uniform.Type) {
    case ESPT_TEXTURE_BIAS: gl.glUniform1f(location, texture->getLODBias()); break;
    case ESPT_TEXTURE_SIZE:
        // The branch has to agree with the uniform's declaration in the shader: three components
        // for a 3D texture, two for the others.
        if (is3D)
            gl.glUniform3f(location, w, h, d);
        else
            gl.glUniform2f(location, w, h);
        break;
    case ESPT_TEXTURE_SIZE_INV:
        if (is3D)
            gl.glUniform3f(location, inverse(w), inverse(h), inverse(d));
        else
            gl.glUniform2f(location, inverse(w), inverse(h));
        break;
    case ESPT_TEXTURE_SIZE_PLUS_INV: gl.glUniform4f(location, w, h, inverse(w), inverse(h)); break;
    case ESPT_TEXTURE_WIDTH: gl.glUniform1f(location, w); break;
    case ESPT_TEXTURE_WIDTH_INV: gl.glUniform1f(location, inverse(w)); break;
    case ESPT_TEXTURE_HEIGHT: gl.glUniform1f(location, h); break;
    case ESPT_TEXTURE_HEIGHT_INV: gl.glUniform1f(location, inverse(h)); break;
    case ESPT_TEXTURE_DEPTH: gl.glUniform1f(location, d); break;
    case ESPT_TEXTURE_DEPTH_INV: gl.glUniform1f(location, inverse(d)); break;
    case ESPT_TEXTURE_ALPHA: {
        ITexture* alpha = texture->getAlphaTexture();
        // Takes a unit like an ordinary sampler. Without a separate alpha texture the texture
        // itself is bound, so the shader's second sampler still reads valid texels.
        return bindTextureUniform(uniform, alpha ? alpha : texture, unit);
    }
    case ESPT_TEXTURE_BLEND_PARTNER: {
        // Held while bound: a loading thread may relink the texture meanwhile.
        const RefPtr<ITexture> partner = texture->getBlendPartner();
        return bindTextureUniform(uniform, partner ? partner.get() : texture, unit);
    }
    case ESPT_TEXTURE_ALPHA_CHANNEL: gl.glUniform1i(location, GLint(texture->getAlphaChannel())); break;
    case ESPT_TEXTURE_ALPHA_CHANNEL_MASK: {
        float mask[4] = {0, 0, 0, 0};
        // Channel 3 gives (0, 0, 0, 1), so a dot product with the sampled colour picks that
        // channel. The mask with 3 keeps the index inside the array.
        mask[texture->getAlphaChannel() & 3] = 1.0f;
        gl.glUniform4fv(location, 1, mask);
        break;
    }
    default: break;
    }
    return unit;
}

uint32_t CProgrammableGLDriver::bindSampler(ITexture* texture, uint32_t unit) {
    if (!texture) {
        // Nothing to sample: the unit keeps whatever it had.
        return unit + 1;
    }
    // A debug texture, when switched on and available for this type, takes precedence over the
    // texture's own override.
    ITexture* replacement = texture->getOverride();
    if (getDebugRenderSettings()->debugTextures) {
        CDebugger* debugger = CDebugger::getInstance();
        if (ITexture* debug = debugger ? debugger->getDebugTexture(texture->getType()) : nullptr) replacement = debug;
    }
    if (replacement) replacement->copySamplerState(texture);
    ITexture* bound = replacement ? replacement : texture;
    // A texture still loading from its file may stand in for itself with a proxy; a complete
    // one (every texture once bound) is bound as it is, without a reference taken.
    RefPtr<ITexture> loading;
    if (!bound->isComplete() && TextureManager) {
        loading = bound;
        // Passed by reference and read back afterwards, as the call may exchange the texture or
        // leave none. The local reference keeps the result alive until the function ends.
        TextureManager->ensureLoaded(loading);
        bound = loading.get();
        if (!bound) return unit + 1;
    }
    bindTextureToUnit(unit, bound, bound->getType());
    if (!bound->isBound()) {
        // The upload failed just now: the unit samples the failure placeholder instead.
        if (ITexture* failed = placeholderTexture(EBIT_BIND_FAILED, bound->getType()); failed && failed != bound)
            bindTextureToUnit(unit, failed, failed->getType());
    }
    return unit + 1;
}

void CProgrammableGLDriver::setSamplerUniform(int32_t location, int32_t unit) {
    // Sampler units are stored in the program object, so a value sent once stays valid across
    // draws. The program remembers what it was given, and a changed SamplerGeneration makes those
    // memories void. With no current shader there is nothing to compare with, and the value is
    // sent each time.
    const auto* program = static_cast<const CGLSLShader*>(CurrentShader);
    if (!program || program->takesSamplerUnit(location, unit, SamplerGeneration)) gl.glUniform1i(location, unit);
}

uint32_t CProgrammableGLDriver::bindTextureUniform(const SShaderParameterDef& uniform, ITexture* texture,
                                                   uint32_t unit) {
    // The uniform receives the unit the texture was bound to, not the next one. It is set even
    // when there was no texture, since bindSampler uses the unit up in that case too.
    const uint32_t next = bindSampler(texture, unit);
    setSamplerUniform(uniform.Index, GLint(unit));
    return next;
}

// --- lights ---------------------------------------------------------------------------------------

void CProgrammableGLDriver::uploadLight(const SShaderParameterDef& uniform, const uint8_t* values,
                                        uint32_t elements) {
    const GLint location = uniform.Index;
    const uint32_t type = uniform.Type;
    // Other uniform types fed with a light send nothing and keep their value.
    if (!isLightBoundShaderParameterType(type)) return;
    auto lightAt = [&](uint32_t i) -> CLight* {
        // An element without a light reads as the driver's default light.
        CLight* light = valueblock::loadHandle<CLight>(values + i * sizeof(void*));
        return light ? light : getDefaultLight();
    };

    if (type == ESPT_LIGHT_ATTENUATION_LUT || type == ESPT_LIGHT_SPOTLIGHT_LUT) {
        CLight* light = lightAt(0);
        if (!light) return;
        ITexture* table;
        if (type == ESPT_LIGHT_ATTENUATION_LUT) {
            // The table is rebuilt before its pointer is fetched, so a changed light shows in this
            // very draw.
            if (light->isAttenuationTableStale()) light->updateAttenuationTable(this);
            table = light->getAttenuationTable();
        } else {
            if (light->isSpotTableStale()) light->updateSpotTable(this);
            table = light->getSpotTable();
        }
        // Light tables use the fixed unit in SubID and do not advance the running unit, which is
        // why this method returns none. That unit must lie clear of those counted up for ordinary
        // textures.
        const uint32_t tableUnit = uniform.SubID;
        if (table) bindTextureToUnit(tableUnit, table, table->getType());
        setSamplerUniform(location, GLint(tableUnit));
        return;
    }

    // Scalars and vectors of every element, packed four floats apart and sent at once.
    ScratchFloats scratch(size_t(elements) * 4);
    float* out = scratch.get();
    if (!out) return;
    int width = 0;
    const bool vector = vectorWidth(uniform.ValueType, width);
    // Follows from the uniform's type and is thus the same for each element. It stays NONE when no
    // element has a light, and nothing is sent.
    enum { NONE, SCALAR, ATTENUATION, VECTOR } kind = NONE;
    for (uint32_t i = 0; i < elements; ++i) {
        CLight* light = lightAt(i);
        float v[4] = {0, 0, 0, 0};
        if (light) {
            const bool directional = light->Type == ELT_DIRECTIONAL;
            auto objectSpace = [&](bool normalize) {
                const matrix4& worldInverse = getMatrix(ESPT_MODEL_MATRIX_INVERSE);
                // A direction is only rotated and gets w = 0, and the normalize argument has no
                // effect on it. A position takes the full transform with w = 1.
                if (directional) {
                    const vector3d d = worldInverse.rotateVect(light->getDirection());
                    v[0] = d.X, v[1] = d.Y, v[2] = d.Z, v[3] = 0;
                    return;
                }
                const vector3d p = light->getPosition();
                const float in[4] = {p.X, p.Y, p.Z, 1};
                transformPoint(worldInverse, in, v);
                if (normalize) {
                    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3]);
                    if (length != 0.0f)
                        for (float& c : v) c /= length;
                }
            };
            auto colour = [&](const colorf& c, float factor) {
                v[0] = c.R * factor, v[1] = c.G * factor, v[2] = c.B * factor, v[3] = c.A * factor;
            };
            switch (type) {
            case ESPT_LIGHT_POSITION: {
                const vector3d p = directional ? light->getDirection() : light->getPosition();
                // The fourth component tells the shader which kind it received: 0 for a direction,
                // 1 for a position.
                v[0] = p.X, v[1] = p.Y, v[2] = p.Z, v[3] = directional ? 0.0f : 1.0f;
                kind = VECTOR;
                break;
            }
            case ESPT_LIGHT_POSITION_OS:
                objectSpace(false);
                kind = VECTOR;
                break;
            case ESPT_LIGHT_DIRECTION: {
                const vector3d d = light->getDirection();
                v[0] = d.X, v[1] = d.Y, v[2] = d.Z, v[3] = 0;
                kind = VECTOR;
                break;
            }
            case ESPT_LIGHT_DIRECTION_OS:
                objectSpace(true);
                kind = VECTOR;
                break;
            case ESPT_LIGHT_ATTENUATION: {
                const vector3d& a = light->getAttenuation();
                v[0] = a.X, v[1] = a.Y, v[2] = a.Z;
                kind = ATTENUATION;
                break;
            }
            case ESPT_LIGHT_INTENSITY:
                v[0] = light->Intensity;
                kind = SCALAR;
                break;
            case ESPT_LIGHT_AMBIENT_COLOR: colour(light->AmbientColor, 1), kind = VECTOR; break;
            case ESPT_LIGHT_DIFFUSE_COLOR: colour(light->DiffuseColor, 1), kind = VECTOR; break;
            case ESPT_LIGHT_SPECULAR_COLOR: colour(light->SpecularColor, 1), kind = VECTOR; break;
            case ESPT_PREMULTIPLIED_LIGHT_AMBIENT_COLOR: colour(light->AmbientColor, light->Intensity), kind = VECTOR; break;
            case ESPT_PREMULTIPLIED_LIGHT_DIFFUSE_COLOR: colour(light->DiffuseColor, light->Intensity), kind = VECTOR; break;
            case ESPT_PREMULTIPLIED_LIGHT_SPECULAR_COLOR:
                colour(light->SpecularColor, light->Intensity), kind = VECTOR;
                break;
            case ESPT_LIGHT_SPOT_EXPONENT:
                // Read for writing: the spot table follows the exponent the shader received.
                v[0] = light->getFalloffRef();
                kind = SCALAR;
                break;
            case ESPT_LIGHT_SPOT_CUTOFF:
                v[0] = light->getOuterConeAngle();
                kind = SCALAR;
                break;
            default: return;
            }
        }
        std::memcpy(out + 4 * i, v, sizeof v);
    }
    const GLsizei n = GLsizei(elements);
    switch (kind) {
    case SCALAR:
        // Closes the gaps in place: for three lights, floats 0, 4 and 8 move to 0, 1 and 2. Going
        // upwards is right because each source lies at or beyond its target.
        for (uint32_t i = 1; i < elements; ++i) out[i] = out[4 * i];
        gl.glUniform1fv(location, n, out);
        break;
    case ATTENUATION:
        // For element 1, floats 4 to 6 move to 3 to 5; the ranges overlap, hence memmove.
        // Ascending order keeps later elements from being overwritten before they are read.
        for (uint32_t i = 0; i < elements; ++i) std::memmove(out + 3 * i, out + 4 * i, 3 * sizeof(float));
        gl.glUniform3fv(location, n, out);
        break;
    case VECTOR:
        // A uniform that is neither vec3 nor vec4 takes no vector and is left alone.
        if (!vector) break;
        if (width == 3)
            for (uint32_t i = 0; i < elements; ++i) std::memmove(out + 3 * i, out + 4 * i, 3 * sizeof(float));
        sendVectors(location, width, n, out);
        break;
    default: break;
    }
}

// --- automatic uniforms -------------------------------------------------------------------------------

void CProgrammableGLDriver::uploadAutomaticUniforms(const CGLSLShader* program, CVertexStreams* streams,
                                                    const int8_t* attributeMap) {
    if (!program) return;
    // Positions stored scaled: the world matrix decodes them for this draw.
    const SVertexNormalizer* positions = attributeNormalizer(streams, attributeMap, EVA_POSITION);
    // Folding the decoding into the world matrix means that each matrix derived from it decodes as
    // well, without the shader knowing. Marking the dependents makes getMatrix rebuild them with
    // the changed world matrix.
    if (positions) {
        const float scale[3] = {positions->Scale.X, positions->Scale.Y, positions->Scale.Z};
        const float offset[3] = {positions->Offset.X, positions->Offset.Y, positions->Offset.Z};
        applyScaleOffset(Matrices[0].pointer(), scale, offset, 3);
        DirtyMatrices |= kWorldDependents;
    }

    for (uint32_t stage = 0; stage < IShader::STAGE_COUNT; ++stage) {
        const SShaderStageParameters& parameters = program->getStage(stage);
        const SShaderParameterDef* uniforms = parameters.Parameters;
        // The automatic uniforms have to come first in the stage's table, as only this many
        // leading entries are visited. uploadBindings skips them for the same reason.
        const uint16_t count = parameters.AutomaticParameterCount;
        for (uint16_t i = 0; i < count; ++i) {
            const SShaderParameterDef& u = uniforms[i];
            if (u.ValueType == ESPVT_UNKNOWN) continue;
            // The matrices, by far the most common, without the general dispatch.
            if (u.Type >= kFirstMatrix && u.Type < kFirstMatrix + kMatrixCount)
                gl.glUniformMatrix4fv(u.Index, 1, GL_FALSE, getMatrix(u.Type).pointer());
            else
                uploadAutomatic(u, streams, attributeMap);
        }
    }

    // The undecoded matrix returns from Transforms, and its dependents are marked again: they were
    // derived with the decoding and would be wrong for the next draw.
    if (positions) {
        Matrices[0] = Transforms[ETS_WORLD];
        DirtyMatrices |= kWorldDependents;
    }
}

void CProgrammableGLDriver::uploadAutomatic(const SShaderParameterDef& u, CVertexStreams* streams,
                                            const int8_t* attributeMap) {
    const GLint location = u.Index;
    const uint32_t type = u.Type;
    const bool integer = u.ValueType >= ESPVT_INT && u.ValueType <= ESPVT_INT4;
    if (type >= kFirstMatrix && type < kFirstMatrix + kMatrixCount) {
        gl.glUniformMatrix4fv(location, 1, GL_FALSE, getMatrix(type).pointer());
        return;
    }
    if (type >= ESPT_POSITION_NORMALIZER && type <= ESPT_SKIN_INDICES_NORMALIZER) {
        const uint32_t attribute = kNormalizerAttributes[type - ESPT_POSITION_NORMALIZER];
        int32_t index = -1;
        float factor = 1.0f;
        // The factor differs from 1 only for a stream with an active normaliser. Positions and
        // texture coordinates are outside kNormalizedAttributes, so GL delivers their raw
        // integers: for shorts the shader receives 1/32767 to multiply with.
        if (const SVertexStream* s = mappedStream(streams, attributeMap, attribute, &index))
            if (s->ValueType < 7 && streamNormalizer(streams, index)) factor = kNormalizationFactor[s->ValueType];
        gl.glUniform1f(location, factor);
        return;
    }
    if (type >= ESPT_IRRADIANCE_CAR && type <= ESPT_IRRADIANCE_SPECULAR_INTENSITY) {
        // Costs little when several irradiance uniforms follow each other, as the values are kept
        // until the node changes.
        updateIrradiance();
        // The four-component constants fill floats 0 to 23 and the three-component ones follow
        // from float 24, so the second of those starts at 27.
        if (type < ESPT_IRRADIANCE_CC)
            gl.glUniform4fv(location, 1, IrradianceValues + 4 * (type - ESPT_IRRADIANCE_CAR));
        else
            gl.glUniform3fv(location, 1, IrradianceValues + 24 + 3 * (type - ESPT_IRRADIANCE_CC));
        return;
    }
    switch (type) {
    case ESPT_POINT_SIZE: gl.glUniform1f(location, State.PointSize); break;
    case ESPT_CAMERA_NEAR_FAR: {
        const matrix4& p = Transforms[ETS_PROJECTION];
        // Solves a perspective matrix with GL's depth range of -1 to 1 for its planes. With near 1
        // and far 3, p[10] is -2 and p[14] is -3, so -3 / -3 gives 1 and -3 / -1 gives 3.
        const float nearValue = p[14] / (p[10] - 1.0f);
        const float farValue = p[14] / (p[10] + 1.0f);
        if (integer)
            gl.glUniform2i(location, GLint(nearValue), GLint(farValue));
        else
            gl.glUniform2f(location, nearValue, farValue);
        break;
    }
    case ESPT_EYE_POSITION:
    case ESPT_EYE_POSITION_OS: {
        // The camera sits at the origin of view space, so the translation of the inverse view
        // matrix is its position.
        const vector3d eye = getMatrix(type == ESPT_EYE_POSITION ? ESPT_VIEW_MATRIX_INVERSE
                                                                  : ESPT_MODEL_VIEW_MATRIX_INVERSE)
                                 .getTranslation();
        if (u.ValueType == ESPVT_FLOAT3)
            gl.glUniform3f(location, eye.X, eye.Y, eye.Z);
        else
            gl.glUniform4f(location, eye.X, eye.Y, eye.Z, 1.0f);
        break;
    }
    case ESPT_VIEWPORT:
    case ESPT_VIEWPORT_DIMENSIONS:
    case ESPT_VIEWPORT_DIMENSIONS_INVERSE: {
        const IRenderTarget* target = getCurrentRenderTarget();
        const rect viewport = target ? target->getViewport() : rect();
        const int32_t x = viewport.UpperLeftCorner.X, y = viewport.UpperLeftCorner.Y;
        const int32_t w = viewport.getWidth(), h = viewport.getHeight();
        if (type == ESPT_VIEWPORT) {
            if (integer)
                gl.glUniform4i(location, x, y, w, h);
            else
                gl.glUniform4f(location, float(x), float(y), float(w), float(h));
        } else if (type == ESPT_VIEWPORT_DIMENSIONS) {
            if (integer)
                gl.glUniform2i(location, w, h);
            else
                gl.glUniform2f(location, float(w), float(h));
        } else {
            // A viewport without width or height gives 0 and avoids the division.
            gl.glUniform2f(location, w ? 1.0f / float(w) : 0.0f, h ? 1.0f / float(h) : 0.0f);
        }
        break;
    }
    case ESPT_TIME: {
        const CTimer* timer = Device ? Device->getTimer() : nullptr;
        const uint32_t now = timer ? timer->getTime() : Timer::getTime();
        // Integer uniforms take the timer's value as it is and float uniforms a thousandth of it:
        // 1500 is sent as 1500 or as 1.5.
        if (integer)
            gl.glUniform1i(location, GLint(now));
        else
            gl.glUniform1f(location, float(now) / 1000.0f);
        break;
    }
    case ESPT_TEXCOORD_SCALE_OFFSET:
    case ESPT_TEXCOORD_SCALE:
    case ESPT_TEXCOORD_OFFSET: {
        const SVertexNormalizer* n = attributeNormalizer(streams, attributeMap, u.SubID);
        // Without a normaliser the shader gets scale 1 and offset 0, so the same formula also fits
        // coordinates stored plainly.
        if (type == ESPT_TEXCOORD_SCALE_OFFSET) {
            if (n)
                gl.glUniform4f(location, n->Scale.X, n->Scale.Y, n->Offset.X, n->Offset.Y);
            else
                gl.glUniform4f(location, 1, 1, 0, 0);
        } else if (type == ESPT_TEXCOORD_SCALE) {
            if (n)
                gl.glUniform3f(location, n->Scale.X, n->Scale.Y, n->Scale.Z);
            else
                gl.glUniform3f(location, 1, 1, 1);
        } else {
            if (n)
                gl.glUniform3f(location, n->Offset.X, n->Offset.Y, n->Offset.Z);
            else
                gl.glUniform3f(location, 0, 0, 0);
        }
        break;
    }
    default: break;
    }
}

// --- irradiance ----------------------------------------------------------------------------------------

void CProgrammableGLDriver::updateIrradiance() {
    IDrawnNode* node = NodeSource ? NodeSource(NodeSourceContext) : nullptr;
    // While the same node is being drawn the constants are kept, even if its box has moved
    // meanwhile; releaseDrawnNode or a new source forces a fresh sample.
    if (node == SampledNode && IrradianceValid) return;
    // Taken before the old node is released, because both may be the same object and its last
    // reference could otherwise go.
    if (node) node->grab();
    releaseDrawnNode();
    SampledNode = node;
    IrradianceVector centre;
    if (node) {
        const box3d box = node->getDrawnBoundingBox();
        // An empty box has no meaningful middle, so the centre stays as constructed, just as
        // without a node.
        if (!box.isEmpty()) {
            centre.X = (box.MinEdge.X + box.MaxEdge.X) * 0.5f;
            centre.Y = (box.MinEdge.Y + box.MaxEdge.Y) * 0.5f;
            centre.Z = (box.MinEdge.Z + box.MaxEdge.Z) * 0.5f;
        }
    }
    Irradiance->computeShaderConstants(IrradianceValues, centre);
    // Set last, since releaseDrawnNode above clears the flag whenever a node was held.
    IrradianceValid = true;
}

void CProgrammableGLDriver::releaseDrawnNode() {
    if (SampledNode) {
        // The member is cleared before the drop, so code run by the node's destruction no longer
        // finds the pointer here.
        std::exchange(SampledNode, nullptr)->drop();
        // The values belong to the node let go of: the next draw samples afresh.
        IrradianceValid = false;
    }
}

void CProgrammableGLDriver::setDrawnNodeSource(DrawnNodeSource source, void* context) {
    // The context is stored as a plain pointer and passed back on each call, so it has to stay
    // valid until the source is replaced. The node already held is kept until the next update.
    NodeSource = source;
    NodeSourceContext = context;
    IrradianceValid = false;
}

// --- vertex attributes -------------------------------------------------------------------------------

void CProgrammableGLDriver::bindVertexAttributes(const CGLSLShader* program, CVertexStreams* streams,
                                                 const int8_t* attributeMap) {
    if (!program) return;
    const SShaderVertexAttributeDef* attributes = program->getVertexAttributes();
    const uint32_t count = program->getVertexAttributeCount();
    // Gathers the locations fed by a stream in this draw. It is compared with the previous draw's
    // set at the end, so arrays that stay on cost no call.
    uint32_t enabled = 0;
    const IBuffer* previous = nullptr;
    uintptr_t base = 0;
    const SVertexStream* mapped = streams && attributeMap ? streams->getStreams() : nullptr;
    const int32_t streamCount = mapped ? int32_t(streams->StreamCount) : 0;
    for (uint32_t a = 0; a < count; ++a) {
        const SShaderVertexAttributeDef& def = attributes[a];
        const GLuint location = def.Index;
        // 0xFFFF marks an attribute without a location, and the type is checked because it indexes
        // the attribute map.
        if (def.Index == 0xFFFF || def.Type >= EVA_COUNT) continue;
        const SVertexStream* s = nullptr;
        if (mapped) {
            const int32_t index = attributeMap[def.Type];
            if (index >= 0 && index < streamCount) s = mapped + index;
        }
        IBuffer* buffer = s ? s->Buffer.get() : nullptr;
        const GLenum glType = s && s->ValueType < 7 ? kAttributeGLType[s->ValueType] : 0;
        bool fed = false;
        if (buffer && glType && s->ComponentCount > 0) {
            // Attributes interleaved in one buffer share a single preparation and the same base.
            // After a failure `previous` is reset, so the next attribute does not take over a base
            // that was never set.
            if (buffer != previous) {
                fed = prepareVertexBuffer(buffer, base);
                previous = fed ? buffer : nullptr;
            } else {
                fed = true;
            }
        }
        if (fed) {
            // Bits 17 to 28, 30 and 31 of the mask ask GL to scale integers. Bit 29 is clear, so
            // that attribute's integers arrive as whole numbers.
            const bool normalized = (kNormalizedAttributes >> def.Type & 1u) && s->ValueType != EVVT_FLOAT;
            // The smaller of what the stream stores and what the shader declares, with 4 as the
            // limit: a stream of 4 for a declared 3 sends 3.
            const GLint components = GLint(std::min<uint32_t>(s->ComponentCount, std::max<uint16_t>(def.ArraySize, 1)));
            gl.glVertexAttribPointer(location, std::min(components, 4), glType, normalized ? GL_TRUE : GL_FALSE,
                                     s->Stride, reinterpret_cast<const void*>(base + s->Offset));
            if (location < 32) enabled |= 1u << location;
        } else {
            // GL uses this constant only while the location's array is disabled, which the loop
            // below sees to, as the bit stays unset.
            const SDefaultValue v = defaultAttributeValue(def.Type);
            gl.glVertexAttrib4f(location, v.V[0], v.V[1], v.V[2], v.V[3]);
        }
    }
    const uint32_t changed = enabled ^ EnabledAttributes;
    // With arrays 0 and 1 on and 0 and 2 wanted, the difference is binary 110: location 1 is
    // switched off and 2 on. Each round removes the lowest set bit, so __builtin_ctz never
    // receives 0.
    for (uint32_t bits = changed; bits; bits &= bits - 1) {
        const uint32_t location = uint32_t(__builtin_ctz(bits));
        if (enabled >> location & 1u)
            gl.glEnableVertexAttribArray(location);
        else
            gl.glDisableVertexAttribArray(location);
    }
    EnabledAttributes = enabled;
}

bool CProgrammableGLDriver::prepareVertexBuffer(IBuffer* buffer, uintptr_t& base) {
    // The driver's own buffers are CGLBuffers; the type check spares the cast its search.
    CGLBuffer* glBuffer = nullptr;
    if (buffer->Usage != EBU_CLIENT)
        glBuffer = typeid(*buffer) == typeid(CGLBuffer) ? static_cast<CGLBuffer*>(buffer) : dynamic_cast<CGLBuffer*>(buffer);
    if (glBuffer) {
        // Newer client data is sent before the draw. A buffer without a GL name goes through bind
        // and not upload, and the name is tested again below because creating it may have failed.
        if (buffer->Flags & (EBF_CLIENT_NEWER | EBF_RELOAD_GPU)) {
            if (glBuffer->getName())
                glBuffer->upload();
            else
                glBuffer->bind(6, 0);
        } else if (!glBuffer->getName() && buffer->Data) {
            glBuffer->bind(6, 0);
        }
    }
    // A buffer GL refused storage falls back to its client copy.
    if (glBuffer && glBuffer->getName() && buffer->Usage != EBU_CLIENT) {
        // With a buffer object bound, GL reads the attribute pointer as an offset into it, so the
        // base is 0.
        base = 0;
        bindBuffer(0, glBuffer->getName());
        return true;
    }
    if (!buffer->Data) return false;
    base = reinterpret_cast<uintptr_t>(buffer->Data);
    // Client memory needs buffer 0 bound, or GL would take the address for an offset into whatever
    // buffer was bound last.
    bindBuffer(0, 0);
    return true;
}

// --- state -------------------------------------------------------------------------------------

void CProgrammableGLDriver::restoreShadowState() {
    kzf::ProfileScope scope("[Quarra] CProgrammableGLDriver : restoreShadowState");
    restoreFixedFunctionState();
    // GL work behind the driver's back may have set any program's samplers.
    ++SamplerGeneration;
    if (CurrentShader) {
        const auto* program = static_cast<const CGLSLShader*>(CurrentShader);
        CurrentProgram = program->getProgram();
        // Called without comparing with the cached program, because the cache cannot be relied on
        // after GL work done elsewhere.
        gl.glUseProgram(CurrentProgram);
        // Asked for only when no limit is known yet, since this can run before the driver has
        // stored one.
        if (MaxVertexAttribs == 0) {
            GLint count = 0;
            gl.glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &count);
            MaxVertexAttribs = uint32_t(std::max(count, 0));
        }
        // EnabledAttributes has 32 bits, so only those locations can be restored; the ones above
        // are untracked and switched off.
        const uint32_t cached = std::min<uint32_t>(MaxVertexAttribs, 32);
        for (uint32_t location = 0; location < cached; ++location) {
            if (EnabledAttributes >> location & 1u)
                gl.glEnableVertexAttribArray(location);
            else
                gl.glDisableVertexAttribArray(location);
        }
        for (uint32_t location = 32; location < MaxVertexAttribs; ++location) gl.glDisableVertexAttribArray(location);
    }
    CMaterial* material = CurrentMaterial.get();
    CMaterialRenderer* renderer = material ? material->getRenderer() : nullptr;
    const SRenderPass* first = renderer ? renderer->getPass(CurrentTechnique, 0) : nullptr;
    // Uniform values live in their program: those of the first pass go to its program only,
    // which is the current one unless a later pass of the draw made another current.
    if (first && first->Shader && first->Shader == CurrentShader)
        uploadParameterUniforms(static_cast<const CGLSLShader*>(first->Shader), first->BindingList,
                                first->ValueBindingCount, material, nullptr, nullptr, 0);
}

void CProgrammableGLDriver::onMaterialDestroyed(CMaterial* material) {
    CCommonGLDriver::onMaterialDestroyed(material);
}

void CProgrammableGLDriver::onShaderDestroyed(IShader* shader) {
    // Tested before the base class handles the shader, while CurrentShader can still be compared
    // with it.
    if (shader && shader == CurrentShader) {
        // The program goes with the shader and a later one may get its GL name: what GL has
        // current is unknown until the next glUseProgram.
        CurrentProgram = kUnknownProgram;
    }
    CCommonGLDriver::onShaderDestroyed(shader);
}

bool CProgrammableGLDriver::presentAndClear(uint32_t clearFlags) {
    // Shows nothing by itself and only prepares the next frame; COpenGLES2Driver puts its display
    // call ahead of the same clear. Flags of 0 leave the buffers as they are.
    if (clearFlags) clearBuffers(clearFlags);
    return true;
}

} // namespace quarra
