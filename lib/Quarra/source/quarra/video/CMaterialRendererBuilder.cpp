// The renderer builder of the material renderer manager: the per-thread construction state,
// the validated calls that fill it, binding by convention, deduction of what the calls left open,
// the layout and registration of the result, and the pink wireframe fallback.
#include "quarra/video/CMaterialRendererManager.h"

#include "quarra/core/Log.h"
#include "quarra/core/ProcessBufferHeap.h"
#include "quarra/io/IReadFile.h"
#include "quarra/video/CGLSLShaderManager.h"
#include "quarra/video/CGlobalMaterialParameterManager.h"
#include "quarra/video/CMaterialRenderer.h"
#include "quarra/video/CNullShaderManager.h"
#include "quarra/video/IShader.h"
#include "quarra/video/IVideoDriver.h"
#include "quarra/video/SRenderState.h"
#include "quarra/video/ShaderParameterSemantics.h"

#include "kzf/memory/Memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory_resource>
#include <new>
#include <vector>

namespace quarra {

namespace {

constexpr const char* kTag = "quarra/video/CMaterialRendererBuilder";
// Stands for no id; as an array size it means that the size is still open and to be taken from the
// shader.
constexpr uint16_t kNone = 0xFFFF;
// finishBuild looks for this name in each renderer it lays out and paints the parameter pink, so
// addPinkWireframePass, layOutInvalidRenderer and finishBuild must agree on it.
constexpr const char* kPinkParameterName = "invalid pink stuff";
// The same pink as in the fragment source, as bytes: 204 / 255 is 0.8, 76 / 255 about 0.3 and 127
// / 255 about 0.5.
constexpr uint8_t kPinkColor[4] = {204, 76, 127, 255};
constexpr const char* kPinkShaderName = "Pink Bad Shader";

const char* const kPinkVertexSource = "attribute highp   vec4 Vertex;\n"
                                      "uniform   mediump mat4 WorldViewProjectionMatrix;\n"
                                      "void main(void)\n"
                                      "{\n"
                                      "    gl_Position = WorldViewProjectionMatrix * Vertex;\n"
                                      "}\n";
const char* const kPinkFragmentSource = "void main(void)\n"
                                        "{\n"
                                        "    gl_FragColor = vec4(0.8, 0.3, 0.5, 1.0);\n"
                                        "}\n";

// Memory of a build: buffers of the building thread's scratch heap, or of the general heap when
// the scratch heap has no room; freeProcessBuffer tells the two apart.
class ScratchResource final : public std::pmr::memory_resource {
    void* do_allocate(size_t bytes, size_t) override {
        void* p = allocProcessBuffer(bytes);
        if (!p) p = MemAllocTagged(bytes, kTag);
        // A memory_resource may not answer with null, because the containers use the pointer
        // untested; failure of both heaps has to be thrown.
        if (!p) throw std::bad_alloc();
        return p;
    }
    void do_deallocate(void* p, size_t, size_t) override { freeProcessBuffer(p); }
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }
};

ScratchResource g_scratch;

bool inRange(uint32_t value, uint32_t first, uint32_t last) {
    return value >= first && value <= last;
}

bool bothTextureLike(uint32_t a, uint32_t b) {
    return isTextureLikeShaderParameterType(a) && isTextureLikeShaderParameterType(b);
}

// Texture-bound (54..66, 133) and automatic (67..132) parameters: the driver feeds them.
bool isFedByDriver(uint32_t type) {
    return inRange(type, ESPT_TEXTURE_BIAS, ESPT_COUNT - 1);
}

const char* typeName(uint32_t type) {
    return type < ESPT_COUNT ? getShaderParameterTypeNames()[type] : "unknown";
}

const char* valueTypeName(uint32_t valueType) {
    return valueType < ESPVT_COUNT ? getShaderParameterValueTypeNames()[valueType] : "unknown";
}

const char* textOf(const SSharedString& s) {
    return s.c_str() ? s.c_str() : "";
}

// ParameterIndex has const char* keys; without this order the map would compare addresses and miss
// equal names held in different places.
struct SNameLess {
    bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
};

enum ESlotKind : uint8_t { ESK_EMPTY, ESK_MATERIAL, ESK_GLOBAL };

// Says what feeds one shader parameter. Kind decides which of the other members counts: GlobalID
// for ESK_GLOBAL, Parameter for ESK_MATERIAL, neither for ESK_EMPTY.
struct SSlot {
    uint8_t Kind = ESK_EMPTY;
    uint16_t GlobalID = kNone;
    CMaterialRendererManager::SBuildParameter* Parameter = nullptr;
};

// A plain record whose copies leave the shader's count alone. One count goes with the pass as it
// moves from OpenPasses into its technique, so after such a copy the source must be forgotten and
// not dropped.
struct SPass {
    SRenderState State;
    // Counted.
    IShader* Shader = nullptr;
    // Stage 0's parameters, then stage 1's.
    SSlot* Slots = nullptr;
    uint16_t SlotCount = 0;
    uint16_t Stage0Count = 0;

    // Both stages share one array. With 4 parameters in stage 0, parameter 2 of stage 1 is slot 6.
    SSlot* slot(uint32_t stage, uint16_t index) { return &Slots[stage ? Stage0Count + index : index]; }
};

// The colour binding of a pink pass, kept until endTechnique, because bindParameter needs the
// SBuildTechnique that does not exist while the technique is open. ShaderParameter refers to stage
// 0.
struct SPendingColor {
    CMaterialRendererManager::SBuildParameter* Parameter;
    uint32_t Pass;
    uint16_t ShaderParameter;
};

} // namespace

// Passes points into the build's arena. PassCount has 8 bits, which is why a technique is limited
// to 255 passes.
struct CMaterialRendererManager::SBuildTechnique {
    SSharedString Name;
    uint8_t PassCount = 0;
    SPass* Passes = nullptr;
};

struct CMaterialRendererManager::SBuildState {
    // Declared first so that it is destroyed last: every container below takes its memory from
    // here. The arena does not reuse freed memory before the build ends, so growing containers
    // leave their old storage behind.
    std::pmr::monotonic_buffer_resource Arena{2048, &g_scratch};
    std::pmr::string Name{&Arena};
    SSharedString OpenTechnique;
    std::pmr::vector<SBuildTechnique*> Techniques{&Arena};
    // Reused from one technique to the next.
    std::pmr::vector<SPass> OpenPasses{&Arena};
    std::pmr::map<const char*, SBuildParameter*, SNameLess> ParameterIndex{&Arena};
    std::pmr::vector<SBuildParameter*> Parameters{&Arena};
    std::pmr::vector<SPendingColor> PendingColors{&Arena};
    // The slots of all ended techniques, so that finishBuild can reserve the map in one step.
    uint32_t SlotCount = 0;

    // The arena frees memory without running destructors, so an object made here that has one must
    // also go into Techniques or Parameters, where ~SBuildState finds it.
    template <class T, class... Args>
    T* make(Args&&... args) {
        void* p = Arena.allocate(sizeof(T), alignof(T));
        return new (p) T(static_cast<Args&&>(args)...);
    }

    // Gives back the shader counts of ended techniques and of one still open, and destroys the
    // arena's objects by hand. It runs before the members' destructors, so the arena and the lists
    // are still whole.
    ~SBuildState() {
        for (SBuildTechnique* t : Techniques) {
            for (uint8_t p = 0; p < t->PassCount; ++p)
                if (t->Passes[p].Shader) t->Passes[p].Shader->drop();
            t->~SBuildTechnique();
        }
        for (SPass& pass : OpenPasses)
            if (pass.Shader) pass.Shader->drop();
        for (SBuildParameter* p : Parameters) p->~SBuildParameter();
    }
};

// --- construction state ------------------------------------------------------------------------

CMaterialRendererManager::SBuildState* CMaterialRendererManager::getBuildState() const {
    // The build in progress hangs on the calling thread's heap; null means that there is none. The
    // calls that fill a build find it here and need no state argument.
    return static_cast<SBuildState*>(getProcessBufferHeap()->rendererInConstruction);
}

void CMaterialRendererManager::destroyBuildState() {
    // The heap's pointer is cleared before the destructor runs, so getBuildState no longer offers
    // a state that is being torn down. The destructor is called by hand because the memory came
    // from one of two heaps, which freeProcessBuffer tells apart. Without a build the call does
    // nothing.
    ProcessBufferHeap* heap = getProcessBufferHeap();
    auto* state = static_cast<SBuildState*>(heap->rendererInConstruction);
    if (!state) return;
    heap->rendererInConstruction = nullptr;
    state->~SBuildState();
    freeProcessBuffer(state);
}

// --- names -------------------------------------------------------------------------------------

namespace {

// The next suffix: the last letter advances; past Z it restarts at A, an A is appended and the
// letter before it advances, carrying to the left over Zs.
void advanceSuffix(EngineString& name, size_t suffixStart) {
    // The first call adds the A. Later on Z becomes AA, AZ becomes BAA and BAZ becomes BBAA, so
    // the suffix gains a letter after each run to Z.
    if (name.size() == suffixStart) {
        name.push_back('A');
        return;
    }
    char& last = name.back();
    if (last != 'Z') {
        ++last;
        return;
    }
    last = 'A';
    name.push_back('A');
    // Starts left of the two letters just set to A; with a one-letter suffix there is nothing
    // there and the loop does not run. Letters before suffixStart belong to the base and stay as
    // they are.
    for (size_t i = name.size() - 2; i > suffixStart;) {
        --i;
        if (name[i] != 'Z') {
            ++name[i];
            return;
        }
        name[i] = 'A';
    }
}

template <class Taken>
bool makeUniqueName(const char* base, uint32_t limit, EngineString& out, Taken taken) {
    // The base is tried unchanged first, then with suffixes: if Wood and WoodA are taken, the
    // result is WoodB. Since suffixes grow longer, the limit ends the search even when taken keeps
    // answering yes.
    out.assign(base ? base : "");
    const size_t suffixStart = out.size();
    if (out.size() > limit) return false;
    while (taken(out.c_str())) {
        advanceSuffix(out, suffixStart);
        if (out.size() > limit) return false;
    }
    return true;
}

} // namespace

// The name is free at the moment of the test but not reserved. Another thread may register it
// before this build ends, which registerOrFind deals with.
bool CMaterialRendererManager::makeUniqueRendererName(const char* base, uint32_t limit, EngineString& out) const {
    return makeUniqueName(base, limit, out,
                          [this](const char* name) { return getMaterialRendererID(name) != INVALID_ID; });
}

// Compares with the techniques already ended, which suffices because beginTechnique refuses to
// start while another is open. Without a build every name is free.
bool CMaterialRendererManager::makeUniqueTechniqueName(const char* base, uint32_t limit, EngineString& out) const {
    const SBuildState* state = getBuildState();
    return makeUniqueName(base, limit, out, [state](const char* name) {
        if (!state) return false;
        const SSharedString handle(name, false);
        if (!handle) return false;
        for (const SBuildTechnique* t : state->Techniques)
            if (t->Name == handle) return true;
        return false;
    });
}

EngineString CMaterialRendererManager::makeRandomUniqueName(const char* base) const {
    static const char kCharacters[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    EngineString name;
    // The registry test is what makes the name unique; the ten characters out of 62 only make a
    // second round unlikely.
    do {
        name.assign(base ? base : "");
        name.push_back('_');
        for (int i = 0; i < 10; ++i) name.push_back(kCharacters[std::rand() % 62]);
    } while (getMaterialRendererID(name.c_str()) != INVALID_ID);
    return name;
}

// --- renderers and techniques ------------------------------------------------------------------

uint32_t CMaterialRendererManager::beginMaterialRenderer(const char* name, uint32_t uniqueMode) {
    // Returns 1 when a build has begun. With uniqueMode 1 the name is taken as it is: if it is
    // registered, no build begins, the call returns 0 and the id is left in pendingRendererID,
    // from where endMaterialRenderer returns that renderer. Any other mode makes the name unique
    // with a suffix.
    ProcessBufferHeap* heap = getProcessBufferHeap();
    // Cleared first, so a failed call cannot leave an id from an earlier one for
    // endMaterialRenderer to pick up.
    heap->pendingRendererID = INVALID_ID;
    if (heap->rendererInConstruction) {
        printLog("Trying to create a newly material renderer while already creating one", ELL_ERROR);
        return 0;
    }
    EngineString unique;
    if (uniqueMode == 1) {
        if (!name) name = "MaterialRenderer";
        const uint16_t existing = getMaterialRendererID(name);
        if (existing != INVALID_ID) {
            heap->pendingRendererID = existing;
            printLogWithHint("Material renderer name exists already", name, ELL_INFORMATION);
            return 0;
        }
        unique.assign(name);
    } else if (!makeUniqueRendererName(name ? name : "MaterialRenderer", 1015, unique)) {
        printLog("Could not generate a unique material name", ELL_ERROR);
        return 0;
    }
    void* memory = allocProcessBuffer(sizeof(SBuildState));
    if (!memory) memory = MemAllocTagged(sizeof(SBuildState), kTag);
    if (!memory) return 0;
    auto* state = new (memory) SBuildState();
    state->Name.assign(unique.data(), unique.size());
    heap->rendererInConstruction = state;
    return 1;
}

// Three outcomes: 1 means that a build has begun and the caller must end it; 0 with existing set
// means that the name was registered; 0 with null is a failure.
uint32_t CMaterialRendererManager::beginOrFindMaterialRenderer(const char* name, RefPtr<CMaterialRenderer>& existing) {
    existing = nullptr;
    if (getBuildState()) {
        printLog("Trying to create a newly material renderer while already creating one", ELL_ERROR);
        return 0;
    }
    if (!name) name = "MaterialRenderer";
    // Each round either begins the build or finds the name registered; only a removal racing
    // between the two sends it round again, so the bound is never reached in practice.
    for (int attempt = 0; attempt < kRegistrationAttempts; ++attempt) {
        if ((existing = findRenderer(name))) return 0;
        if (beginMaterialRenderer(name, 1)) return 1;
        RefPtr<CMaterialRenderer> found;
        endMaterialRenderer(nullptr, nullptr, &found);
        // By now the id may have passed to a renderer of another name, hence the comparison.
        if (found && std::strcmp(found->getName(), name) == 0) {
            existing = std::move(found);
            return 0;
        }
    }
    printLogWithHint("Material renderer kept being removed while it was looked up", name, ELL_ERROR);
    return 0;
}

uint32_t CMaterialRendererManager::beginTechnique(const char* name, uint32_t uniqueMode) {
    SBuildState* state = getBuildState();
    if (!state) {
        printLog("Trying to create a technique with no renderer in construction", ELL_ERROR);
        return 0;
    }
    // A filled OpenTechnique is the mark of an open technique; the passes added from then on
    // belong to it until endTechnique.
    if (state->OpenTechnique) {
        printLog("Trying to create a technique while already creating one", ELL_ERROR);
        return 0;
    }
    if (state->Techniques.size() >= kMaxTechniqueCount) {
        printLogf(5, "creating material renderer %s: can not add technique %s, maximum number of techniques reached (%d)",
                  state->Name.c_str(), name ? name : "", int(kMaxTechniqueCount));
        return 0;
    }
    // A null name is allowed only where a unique one can be made from "Technique"; an empty text
    // is refused in both modes.
    if ((name && !*name) || (!name && uniqueMode == 1)) {
        printLog("Empty technique name", ELL_ERROR);
        return 0;
    }
    if (uniqueMode == 1) {
        const SSharedString handle(name, false);
        for (const SBuildTechnique* t : state->Techniques)
            if (handle && t->Name == handle) {
                printLog("Technique name exists already in material renderer under construction", ELL_ERROR);
                return 0;
            }
        state->OpenTechnique = SSharedString(name);
        return 1;
    }
    EngineString unique;
    if (!makeUniqueTechniqueName(name ? name : "Technique", 1015, unique)) {
        printLog("Could not generate a unique technique name within material renderer under construction", ELL_ERROR);
        return 0;
    }
    state->OpenTechnique = SSharedString(unique.c_str());
    return 1;
}

// The count taken here belongs to the pass and is given back by ~SBuildState. Slots start empty
// and come from the arena, so they need no release. A null shader gives a pass without slots.
void CMaterialRendererManager::addPass(SBuildState& state, IShader* shader, const SRenderState& renderState) {
    SPass pass;
    pass.State = renderState;
    pass.Shader = shader;
    if (shader) {
        shader->grab();
        pass.Stage0Count = shader->getParameterCount(0);
        pass.SlotCount = uint16_t(pass.Stage0Count + shader->getParameterCount(1));
        if (pass.SlotCount) {
            void* slots = state.Arena.allocate(sizeof(SSlot) * pass.SlotCount, alignof(SSlot));
            pass.Slots = static_cast<SSlot*>(slots);
            for (uint16_t i = 0; i < pass.SlotCount; ++i) new (&pass.Slots[i]) SSlot();
        }
    }
    state.OpenPasses.push_back(pass);
}

// A missing shader is replaced by a pink pass where one can be made, but the call still returns 0,
// so 0 does not mean that no pass was added.
uint32_t CMaterialRendererManager::addRenderPass(IShader* shader, const SRenderState& state) {
    SBuildState* build = getBuildState();
    if (!build) return 0;
    if (!build->OpenTechnique) {
        printLog("Adding a renderpass outside of technique definition", ELL_ERROR);
        return 0;
    }
    if (!shader) {
        printLog("Could not find shader, using pink wireframe...", ELL_ERROR);
        addPinkWireframePass();
        return 0;
    }
    if (build->OpenPasses.size() >= 255) {
        printLogf(ELL_ERROR, "creating material renderer %s: too many passes in technique %s", build->Name.c_str(),
                  textOf(build->OpenTechnique));
        return 0;
    }
    addPass(*build, shader, state);
    return 1;
}

uint32_t CMaterialRendererManager::addPinkWireframePass() {
    SBuildState* build = getBuildState();
    if (!build) return 0;
    if (!build->OpenTechnique) {
        printLog("Adding a renderpass outside of technique definition", ELL_ERROR);
        return 0;
    }
    // Driver types without a pink shader get no pass: a technique left without passes is
    // dropped, and a renderer left without techniques ends as one whose single pass has the
    // pink state and no shader, which draws nothing.
    RefPtr<IShader> shader = createPinkShader();
    if (!shader || build->OpenPasses.size() >= 255) return 0;
    const uint32_t passNumber = uint32_t(build->OpenPasses.size());
    addPass(*build, shader.get(), getPinkWireframeState());
    const uint16_t colour = shader->getParameterIDByType(ESPT_DIFFUSE_COLOR, 0);
    if (colour != IShader::INVALID_ID) {
        // Both types and the array size are left open; finishBuild takes them from the shader
        // parameter that the colour is bound to.
        SBuildParameter* parameter =
            addMaterialParameter(SSharedString(kPinkParameterName), ESPT_UNKNOWN, ESPVT_UNKNOWN, kNone, true);
        if (parameter) build->PendingColors.push_back(SPendingColor{parameter, passNumber, colour});
    }
    return 1;
}

CMaterialRendererManager::SBuildTechnique* CMaterialRendererManager::endTechnique(bool automaticBinding,
                                                                                  uint32_t materialLightCount) {
    // Turns the open passes into a finished technique, then binds. Automatic binding covers the
    // parameters that the driver does not feed itself; what remains unbound, or everything but
    // pink colours when automaticBinding is false, waits for explicit bind calls on the returned
    // technique or for finishBuild.
    SBuildState* state = getBuildState();
    if (!state) return nullptr;
    if (!state->OpenTechnique) {
        printLog("Ending a technique when none is begun", ELL_ERROR);
        return nullptr;
    }
    // A technique without passes is dropped: its name is free again and the caller gets null.
    if (state->OpenPasses.empty()) {
        state->OpenTechnique = SSharedString();
        state->PendingColors.clear();
        return nullptr;
    }
    SBuildTechnique* technique = state->make<SBuildTechnique>();
    technique->Name = std::move(state->OpenTechnique);
    technique->PassCount = uint8_t(state->OpenPasses.size());
    technique->Passes = static_cast<SPass*>(state->Arena.allocate(sizeof(SPass) * technique->PassCount, alignof(SPass)));
    for (uint8_t p = 0; p < technique->PassCount; ++p) {
        // The copy takes over the shader's count. OpenPasses is then cleared without a drop,
        // otherwise the shader would lose a count that the technique still needs.
        new (&technique->Passes[p]) SPass(state->OpenPasses[p]);
        state->SlotCount += technique->Passes[p].SlotCount;
    }
    state->OpenPasses.clear();
    state->Techniques.push_back(technique);

    if (automaticBinding) {
        // The number of material lights made so far runs through all passes of the technique, so
        // materialLightCount limits the technique and not a pass.
        uint32_t counter = 0;
        for (uint8_t p = 0; p < technique->PassCount; ++p) {
            IShader* shader = technique->Passes[p].Shader;
            if (!shader) continue;
            for (uint32_t stage = 0; stage < IShader::STAGE_COUNT; ++stage)
                for (uint16_t i = 0; i < shader->getParameterCount(stage); ++i)
                    if (!isFedByDriver(shader->getParameters(stage)[i].Type))
                        counter = bindAutomatically(technique, p, i, stage, counter, materialLightCount);
        }
    }
    // Last, so that pink wins over a parameter that automatic binding put in the same slot; the
    // replaced parameter, if bound nowhere else, is left out of the layout.
    for (const SPendingColor& pending : state->PendingColors) {
        if (!pending.Parameter) continue;
        if (pending.Pass >= technique->PassCount) {
            printLog("invalid pass", ELL_ERROR);
            continue;
        }
        bindParameter(pending.Parameter, kNone, pending.Parameter->Def.Type, technique, pending.Pass,
                      pending.ShaderParameter, 0);
    }
    state->PendingColors.clear();
    return technique;
}

CMaterialRendererManager::SBuildTechnique* CMaterialRendererManager::findTechnique(const char* name) {
    SBuildState* state = getBuildState();
    if (!state || !name) return nullptr;
    const SSharedString handle(name, false);
    if (!handle) return nullptr;
    for (SBuildTechnique* t : state->Techniques)
        if (t->Name == handle) return t;
    return nullptr;
}

CMaterialRendererManager::SBuildTechnique* CMaterialRendererManager::checkTechnique(SBuildTechnique* technique) {
    return getBuildState() ? technique : nullptr;
}

CMaterialRendererManager::SBuildParameter* CMaterialRendererManager::checkParameter(SBuildParameter* parameter) {
    return getBuildState() ? parameter : nullptr;
}

// --- parameters --------------------------------------------------------------------------------

CMaterialRendererManager::SBuildParameter* CMaterialRendererManager::addMaterialParameter(const SSharedString& name,
                                                                                         uint16_t type,
                                                                                         uint8_t valueType,
                                                                                         uint16_t arraySize,
                                                                                         bool reportDuplicate) {
    // Finds or creates a parameter. If the name exists, reportDuplicate decides: false returns the
    // existing parameter and ignores the types passed in, true logs an error and returns null.
    // Binding by convention passes false, which is how shader parameters of one name come to share
    // a material parameter.
    SBuildState* state = getBuildState();
    if (!state || !name) return nullptr;
    if (type != ESPT_UNKNOWN) {
        if (valueType != ESPVT_UNKNOWN && isSamplerValueType(valueType) != isTextureLikeShaderParameterType(type)) {
            printLog("texture parameter type and value type mismatch", ELL_ERROR);
            return nullptr;
        }
        if (isLightBoundShaderParameterType(type)) {
            printLog("Light parameter subtypes not allowed in materials, only in shaders.", ELL_ERROR);
            return nullptr;
        }
        if (isAutomaticShaderParameterType(type)) {
            printLog("Can not add automatic parameters to materials.", ELL_ERROR);
            return nullptr;
        }
        if (isTextureBoundShaderParameterType(type)) {
            printLog("Can not add automatically bound parameters to materials.", ELL_ERROR);
            return nullptr;
        }
    }
    auto it = state->ParameterIndex.find(name.c_str());
    if (it != state->ParameterIndex.end()) {
        if (!reportDuplicate) return it->second;
        printLogf(ELL_ERROR, "Duplicate parameter name : %s", name.c_str());
        return nullptr;
    }
    SBuildParameter* parameter = state->make<SBuildParameter>();
    // The -1 and 255 are placeholders: bindParameter fills in the SubID, and finishBuild sets the
    // offset in the copy that it lays out.
    parameter->Def = SShaderParameterDef(name, type, valueType, arraySize, -1, 255);
    // The flags keep what was left open, because deduction overwrites the open fields: they let
    // finishBuild tell a deduced type, where a later mismatch earns a warning, from one the caller
    // fixed.
    parameter->DeduceType = type == ESPT_UNKNOWN;
    parameter->DeduceValueType = valueType == ESPVT_UNKNOWN;
    parameter->DeduceArraySize = arraySize == kNone;
    // The key is the text of the parameter's own name, which lasts as long as the parameter, and
    // not that of the caller's argument.
    state->ParameterIndex.emplace(parameter->Def.Name.c_str(), parameter);
    state->Parameters.push_back(parameter);
    return parameter;
}

CMaterialRendererManager::SBuildParameter* CMaterialRendererManager::findMaterialParameter(const SSharedString& name) {
    SBuildState* state = getBuildState();
    if (!state || !name) return nullptr;
    auto it = state->ParameterIndex.find(name.c_str());
    return it == state->ParameterIndex.end() ? nullptr : it->second;
}

// --- binding -----------------------------------------------------------------------------------

uint32_t CMaterialRendererManager::bindMaterialParameter(SBuildParameter* parameter, uint16_t bindType,
                                                         SBuildTechnique* technique, uint32_t pass,
                                                         uint16_t shaderParameter, uint32_t stage) {
    if (!getBuildState() || !parameter || !technique) return 0;
    if (pass >= technique->PassCount) {
        printLog("invalid pass", ELL_ERROR);
        return 0;
    }
    return bindParameter(parameter, kNone, bindType, technique, pass, shaderParameter, stage);
}

uint32_t CMaterialRendererManager::bindGlobalParameter(uint16_t globalID, SBuildTechnique* technique, uint32_t pass,
                                                       uint16_t shaderParameter, uint32_t stage) {
    if (!getBuildState()) return 0;
    CGlobalMaterialParameterManager* globals = Driver ? Driver->getGlobalMaterialParameterManager() : nullptr;
    const SShaderParameterDef* global = globals ? &globals->getParameterDef(globalID) : nullptr;
    // A definition without a name means that the id belongs to no global.
    if (!global || !global->Name) {
        printLog("invalid global parameter", ELL_ERROR);
        return 0;
    }
    if (global->Type != ESPT_LIGHT) return bindGlobalParameterAs(globalID, global->Type, technique, pass, shaderParameter, stage);
    // One light global serves every light quantity: it is bound as the shader parameter's type.
    if (!technique) {
        printLog("invalid technique", ELL_ERROR);
        return 0;
    }
    IShader* shader = pass < technique->PassCount ? technique->Passes[pass].Shader : nullptr;
    // Tested here although bindParameter tests it too, because the shader parameter's type is read
    // before that call.
    if (!shader || stage >= IShader::STAGE_COUNT || shaderParameter >= shader->getParameterCount(stage)) {
        printLog("invalib global bind parameters", ELL_ERROR);
        return 0;
    }
    return bindParameter(nullptr, globalID, shader->getParameters(stage)[shaderParameter].Type, technique, pass,
                         shaderParameter, stage);
}

// The caller chooses the bind type, so a light global can be bound as one of its quantities;
// bindParameter refuses a type that is not part of the global's own.
uint32_t CMaterialRendererManager::bindGlobalParameterAs(uint16_t globalID, uint16_t bindType,
                                                         SBuildTechnique* technique, uint32_t pass,
                                                         uint16_t shaderParameter, uint32_t stage) {
    if (!getBuildState()) return 0;
    CGlobalMaterialParameterManager* globals = Driver ? Driver->getGlobalMaterialParameterManager() : nullptr;
    if (!globals || !globals->getParameterDef(globalID).Name) {
        printLog("invalid global parameter", ELL_ERROR);
        return 0;
    }
    if (!technique) {
        printLog("invalid technique", ELL_ERROR);
        return 0;
    }
    if (pass >= technique->PassCount) {
        printLog("invalid pass", ELL_ERROR);
        return 0;
    }
    if (!technique->Passes[pass].Shader) {
        printLog("no shader in render pass", ELL_ERROR);
        return 0;
    }
    return bindParameter(nullptr, globalID, bindType, technique, pass, shaderParameter, stage);
}

// The bind calls and binding by convention end here. The source is parameter or, when that is
// null, the global with globalID. Steps 1 to 7 return before the slot is touched, so a refused
// call keeps the earlier binding.
uint32_t CMaterialRendererManager::bindParameter(SBuildParameter* parameter, uint16_t globalID, uint16_t bindType,
                                                 SBuildTechnique* technique, uint32_t passNumber,
                                                 uint16_t shaderParameter, uint32_t stage) {
    SBuildState* state = getBuildState();
    if (!state || !technique || (!parameter && globalID == kNone)) return 0;
    if (passNumber >= technique->PassCount) {
        printLog("invalid pass", ELL_ERROR);
        return 0;
    }
    SShaderParameterDef global;
    if (!parameter) {
        CGlobalMaterialParameterManager* globals = Driver ? Driver->getGlobalMaterialParameterManager() : nullptr;
        if (!globals || !globals->getParameterDef(globalID).Name) {
            printLog("invalid global parameter", ELL_ERROR);
            return 0;
        }
        global = globals->getParameterDef(globalID);
    }
    const SShaderParameterDef& p = parameter ? parameter->Def : global;
    SPass& pass = technique->Passes[passNumber];
    IShader* shader = pass.Shader;
    const char* rendererName = state->Name.c_str();
    const char* techniqueName = textOf(technique->Name);
    const char* name = textOf(p.Name);
    const uint16_t t = bindType;

    // 1. The shader parameter exists.
    if (!shader || stage >= IShader::STAGE_COUNT || shaderParameter >= shader->getParameterCount(stage)) {
        printLogf(ELL_ERROR, "%s/%s: binding parameter \"%s\": invalid shader parameter id (%u)", rendererName,
                  techniqueName, name, unsigned(shaderParameter));
        return 0;
    }
    // A reference into the shader's own list, not a copy: the type narrowed in step 5 is written
    // to the shader and seen by later bindings to it.
    SShaderParameterDef& s = shader->Stages[stage].Parameters[shaderParameter];
    const char* shaderName = textOf(s.Name);
    // 2. Textures feed from textures.
    if (isTextureLikeShaderParameterType(s.Type) && !isTextureLikeShaderParameterType(p.Type) &&
        p.Type != ESPT_UNKNOWN) {
        printLogf(ELL_ERROR, "%s/%s: binding parameter \"%s\": texture parameter type mismatch with shader parameter \"%s\"",
                  rendererName, techniqueName, name, shaderName);
        return 0;
    }
    // 3. The bind type is the parameter's own, or a part of a light.
    if (!((p.Type == ESPT_LIGHT && isLightBoundShaderParameterType(t)) || p.Type == t || bothTextureLike(p.Type, t))) {
        printLogf(ELL_ERROR, "%s/%s: binding parameter \"%s\": type '%s' is not a subtype of '%s'", rendererName,
                  techniqueName, name, typeName(t), typeName(p.Type));
        return 0;
    }
    // 4. The driver feeds texture-bound and automatic parameters.
    if (isFedByDriver(t) || (p.Type == ESPT_UNKNOWN && isFedByDriver(s.Type))) {
        printLogf(ELL_ERROR, "%s/%s: binding parameter \"%s\": shader parameter \"%s\" is not bindable (type is '%s')",
                  rendererName, techniqueName, name, shaderName, typeName(s.Type));
        return 0;
    }
    // 5. A shader parameter typed by its name alone may be narrowed to the bind type.
    if (t != ESPT_UNKNOWN && t != s.Type && !bothTextureLike(t, s.Type)) {
        // If the name alone yields the present type, nothing more definite was known and t may
        // replace it; otherwise the type came from elsewhere and the mismatch is an error.
        const uint16_t implied = getShaderParameterTypeFromName(s.Name.c_str(), false);
        if (implied != s.Type && !bothTextureLike(implied, s.Type)) {
            printLogf(ELL_ERROR, "%s/%s: binding parameter \"%s\": subtype '%s' mismatches shader parameter \"%s\"'s type ('%s')",
                      rendererName, techniqueName, name, typeName(t), shaderName, typeName(s.Type));
            return 0;
        }
        s.Type = t;
    }
    // 6. Value types.
    if (!(p.ValueType == ESPVT_UNKNOWN || isLightBoundShaderParameterType(s.Type) ||
          (s.Type == ESPT_LIGHT && p.ValueType == ESPVT_LIGHT) || isShaderParameterValueAccepted(s.ValueType, p.ValueType))) {
        printLogf(ELL_ERROR, "%s/%s: binding parameter \"%s\": value type '%s' mismatches shader parameter \"%s\"'s value type ('%s')",
                  rendererName, techniqueName, name, valueTypeName(p.ValueType), shaderName, valueTypeName(s.ValueType));
        return 0;
    }
    // 7. Array sizes.
    if (p.ArraySize != kNone && p.ArraySize != s.ArraySize) {
        printLogf(ELL_ERROR, "%s/%s: binding parameter \"%s\": array size %u mismatches shader parameter \"%s\"'s array size (%u)",
                  rendererName, techniqueName, name, unsigned(p.ArraySize), shaderName, unsigned(s.ArraySize));
        return 0;
    }
    // 8. The slot changes hands.
    SSlot* slot = pass.slot(stage, shaderParameter);
    // The parameter that leaves the slot loses a binding; at 0 it also loses its SubID, and
    // finishBuild leaves it out. Rebinding the same parameter goes from 1 to 0 and back to 1, with
    // the SubID set again below.
    if (slot->Kind == ESK_MATERIAL && slot->Parameter && --slot->Parameter->BindingCount == 0)
        slot->Parameter->Def.SubID = 255;
    if (!parameter) {
        *slot = SSlot{ESK_GLOBAL, globalID, nullptr};
    } else {
        *slot = SSlot{ESK_MATERIAL, kNone, parameter};
        ++parameter->BindingCount;
        // With several bindings, the SubID of the last one made stands.
        parameter->Def.SubID = s.SubID;
    }
    return 1;
}

uint32_t CMaterialRendererManager::bindAutomatically(SBuildTechnique* technique, uint32_t passNumber,
                                                     uint16_t shaderParameter, uint32_t stage, uint32_t counter,
                                                     uint32_t materialLightCount) {
    // Applies the type and naming conventions in order and stops at the first that fits. The
    // result is the number of material lights so far, raised by one only when a light parameter is
    // created here, and passed on unchanged when the arguments do not fit.
    if (!getBuildState() || !technique || passNumber >= technique->PassCount) return counter;
    IShader* shader = technique->Passes[passNumber].Shader;
    if (!shader || stage >= IShader::STAGE_COUNT || shaderParameter >= shader->getParameterCount(stage)) return counter;
    // A copy, so a type that bindParameter changes in the shader's list does not alter s during
    // this call.
    const SShaderParameterDef s = shader->getParameters(stage)[shaderParameter];
    const char* shaderName = textOf(s.Name);
    CGlobalMaterialParameterManager* globals = Driver ? Driver->getGlobalMaterialParameterManager() : nullptr;
    auto bindGlobal = [&](uint16_t id) {
        if (id != kNone) bindGlobalParameter(id, technique, passNumber, shaderParameter, stage);
    };

    // 1. Lights: the material's own first, then the driver's dynamic lights.
    if (inRange(s.Type, ESPT_LIGHT, ESPT_LIGHT_SPOTLIGHT_LUT)) {
        // Quantities of one light share a group name, and the group is the name of the material's
        // light parameter. A name without a group stands for itself.
        SSharedString group = getLightGroupName(shaderName);
        if (!group) group = s.Name;
        SBuildParameter* light = findMaterialParameter(group);
        // Every quantity of a light group the material owns reads that group's parameter, also
        // once the count of material lights is reached.
        if (counter < materialLightCount || (materialLightCount > 0 && light && light->Def.Type == ESPT_LIGHT)) {
            // With materialLightCount 1, the first group creates a light and raises counter to 1;
            // further quantities of that group find it and do not count; the next group goes on to
            // the dynamic lights.
            if (!light) {
                light = addMaterialParameter(group, ESPT_LIGHT, ESPVT_LIGHT, kNone, false);
                if (light) ++counter;
            }
            if (light) bindParameter(light, kNone, s.Type, technique, passNumber, shaderParameter, stage);
            return counter;
        }
        // Numbers count from the shader's lowest light, and the material's lights come first. With
        // lowest number 1, SubID 3 and one material light, 3 - 1 is 2, less 1 gives DynamicLight1.
        // Signed 64-bit arithmetic keeps a SubID below the lowest number negative, so the next
        // test catches it.
        int64_t n = int64_t(s.SubID) - int64_t(shader->getLowestLightNumber());
        if (n < int64_t(materialLightCount)) {
            printLogWithHint("binding dynamic light with ID value less than IDs of lights in material instance",
                             shaderName, ELL_WARNING);
            n = 0;
        } else {
            n -= materialLightCount;
        }
        const uint32_t dynamicLights = Driver ? Driver->getMaxDynamicLightCount() : 0;
        // Beyond the last dynamic light the number is held at the last: with 4 lights, 6 becomes
        // 3. A maximum of 0 skips the limit.
        if (dynamicLights && n >= int64_t(dynamicLights)) {
            printLogWithHint("light ID exceeds max dynamic light count", shaderName, ELL_WARNING);
            n = dynamicLights - 1;
        }
        if (globals) {
            char name[32];
            std::snprintf(name, sizeof name, "%s%u", "DynamicLight", unsigned(n));
            bindGlobal(globals->getParameterID(name));
        }
        return counter;
    }
    // 2. The scene's ambient light.
    if (s.Type == ESPT_SCENE_AMBIENT_LIGHT) {
        if (Driver) bindGlobal(Driver->getSceneAmbientLightId());
        return counter;
    }
    // 3. Fog: colour, density and range of four fogs, registered in that order.
    if (isFogShaderParameterType(s.Type)) {
        if (s.SubID >= 4) {
            printLogWithHint("fog ID exceeds fog parameter count", shaderName, ELL_WARNING);
            return counter;
        }
        // Three ids per fog: the density of fog 2 is the first id + 1 + 6.
        if (Driver && Driver->getFirstFogColorId() != kNone)
            bindGlobal(uint16_t(Driver->getFirstFogColorId() + (s.Type - ESPT_FOG_COLOR) + 3 * s.SubID));
        return counter;
    }
    // 4. Frame buffer colour and depth, registered in pairs.
    if (s.Type == ESPT_FRAMEBUFFER_COLOR || s.Type == ESPT_FRAMEBUFFER_DEPTH) {
        if (!Driver || s.SubID >= Driver->getFramebufferTextureCount()) {
            printLogWithHint("framebuffer ID exceeds framebuffer texture count", shaderName, ELL_WARNING);
            return counter;
        }
        // Two ids per buffer: the depth of buffer 3 is the first id + 1 + 6.
        if (Driver->getFirstFramebufferColorId() != kNone)
            bindGlobal(uint16_t(Driver->getFirstFramebufferColorId() + (s.Type - ESPT_FRAMEBUFFER_COLOR) + 2 * s.SubID));
        return counter;
    }
    // 5. "global_" names a global parameter, made on first use.
    if (std::strncmp(shaderName, "global_", 7) == 0) {
        if (!globals) return counter;
        // The prefix is not part of the global's name: global_Wind looks for Wind. A missing
        // global is created with the shader parameter's type, value type and array size.
        const char* rest = shaderName + 7;
        uint16_t id = globals->getParameterID(rest);
        if (id == kNone) {
            const bool light = inRange(s.Type, ESPT_LIGHT, ESPT_LIGHT_SPOTLIGHT_LUT);
            id = globals->addParameter(rest, light ? uint16_t(ESPT_LIGHT) : s.Type,
                                       light ? uint8_t(ESPVT_LIGHT) : s.ValueType, s.ArraySize, s.SubID);
        }
        bindGlobal(id);
        return counter;
    }
    // 6. Clip planes stay unbound; anything else feeds from a material parameter of its name.
    if (inRange(s.Type, ESPT_LIGHT, ESPT_CLIP_PLANE)) return counter;
    // A parameter that exists already is reused. Its own type serves as bind type, so step 3 of
    // bindParameter holds; ESPT_UNKNOWN there is settled in finishBuild.
    SBuildParameter* parameter = addMaterialParameter(s.Name, ESPT_UNKNOWN, ESPVT_UNKNOWN, kNone, false);
    if (parameter) bindParameter(parameter, kNone, parameter->Def.Type, technique, passNumber, shaderParameter, stage);
    return counter;
}

// --- finishing ---------------------------------------------------------------------------------

RefPtr<CMaterialRenderer> CMaterialRendererManager::findRenderer(const char* name) const {
    CMaterialRenderer* renderer = nullptr;
    {
        // Lookup and grab are under one lock, so the renderer cannot leave the registry between
        // being found and being counted.
        kzf::SpinLockGuard guard(Lock);
        auto it = Names.find(name);
        if (it != Names.end())
            if (const Slot* slot = findSlot(it->second.ID)) {
                renderer = slot->first;
                renderer->grab();
            }
    }
    RefPtr<CMaterialRenderer> out(renderer);
    if (renderer) renderer->drop();
    return out;
}

uint16_t CMaterialRendererManager::endMaterialRenderer(SetUpFunction setUp, void* context,
                                                       RefPtr<CMaterialRenderer>* out) {
    ProcessBufferHeap* heap = getProcessBufferHeap();
    // The pending id is read and cleared, so it serves one call. If its renderer is gone meanwhile
    // and no build is open, the result is INVALID_ID.
    const uint16_t pending = heap->pendingRendererID;
    heap->pendingRendererID = INVALID_ID;
    RefPtr<CMaterialRenderer> renderer;
    uint16_t id = INVALID_ID;
    if (pending != INVALID_ID && (renderer = getMaterialRenderer(pending))) {
        id = pending;
    } else if (SBuildState* state = getBuildState()) {
        const bool fallback = getProcessBufferHeapFallback();
        setProcessBufferHeapFallback(true);
        // finishBuild destroys the build state itself, so state must not be used after this line.
        id = finishBuild(*state, setUp, context, renderer);
        setProcessBufferHeapFallback(fallback);
    }
    if (out) *out = std::move(renderer);
    return id;
}

uint16_t CMaterialRendererManager::finishBuild(SBuildState& state, SetUpFunction setUp, void* context,
                                               RefPtr<CMaterialRenderer>& out) {
    // A technique still open ends with what it has.
    if (state.OpenTechnique) endTechnique(false, 0);
    // Without a usable technique the renderer gets a pink one. If no pink shader can be made,
    // endTechnique drops it again and the list stays empty, which the test of getTechniqueCount
    // below catches.
    if (state.Techniques.empty()) {
        printLogf(ELL_ERROR, "finalizing renderer %s: empty technique list", state.Name.c_str());
        if (beginTechnique("**invalid**", 1)) {
            addPinkWireframePass();
            endTechnique(false, 0);
        }
    }
    const char* rendererName = state.Name.c_str();

    // Whatever the calls left unbound is bound by convention, and deduction fills in what the
    // parameters left open.
    for (SBuildTechnique* technique : state.Techniques) {
        uint32_t lights = 0;
        for (uint8_t p = 0; p < technique->PassCount; ++p) {
            SPass& pass = technique->Passes[p];
            if (!pass.Shader) continue;
            for (uint32_t stage = 0; stage < IShader::STAGE_COUNT; ++stage) {
                for (uint16_t i = 0; i < pass.Shader->getParameterCount(stage); ++i) {
                    const SShaderParameterDef& s = pass.Shader->getParameters(stage)[i];
                    if (isFedByDriver(s.Type)) continue;
                    SSlot* slot = pass.slot(stage, i);
                    if (slot->Kind == ESK_GLOBAL) continue;
                    if (slot->Kind == ESK_EMPTY) {
                        if (!inRange(s.Type, ESPT_LIGHT, ESPT_CLIP_PLANE))
                            printLogf(ELL_WARNING,
                                      "finalizing renderer %s: unbound parameter \"%s\" for shader \"%s\" in technique \"%s\"",
                                      rendererName, textOf(s.Name), pass.Shader->getName().c_str(),
                                      textOf(technique->Name));
                        // With 0 material lights, a light found unbound goes to the driver's
                        // dynamic lights and gets no material parameter.
                        lights = bindAutomatically(technique, p, i, stage, lights, 0);
                        // The slot may now hold a global or still be empty; only a material
                        // parameter goes on to deduction.
                        if (slot->Kind != ESK_MATERIAL) continue;
                    }
                    SShaderParameterDef& def = slot->Parameter->Def;
                    const char* name = textOf(def.Name);
                    if (slot->Parameter->DeduceType) {
                        // The first binding in technique, pass and stage order settles the type;
                        // later ones that differ only draw a warning. Two texture types do not
                        // count as different.
                        if (def.Type == ESPT_UNKNOWN) {
                            def.Type = s.Type;
                        } else if (def.Type != s.Type && !bothTextureLike(def.Type, s.Type)) {
                            printLogf(ELL_WARNING,
                                      "finalizing renderer %s: type deduction ambiguous for parameter \"%s\" (was assigned '%s', now want '%s')",
                                      rendererName, name, typeName(def.Type), typeName(s.Type));
                        }
                    }
                    if (def.Type == ESPT_LIGHT) ++lights;
                    if (slot->Parameter->DeduceValueType) {
                        // A light is stored as a light whatever quantity is read from it: a shader
                        // parameter that takes its colour may be a FLOAT4, the material's value is
                        // still ESPVT_LIGHT.
                        if (def.Type == ESPT_LIGHT) {
                            def.ValueType = ESPVT_LIGHT;
                        } else if (def.ValueType == ESPVT_UNKNOWN) {
                            def.ValueType = s.ValueType;
                        } else if (def.ValueType != s.ValueType) {
                            printLogf(ELL_WARNING,
                                      "finalizing renderer %s: value type deduction ambiguous for parameter \"%s\" (was assigned '%s', now want '%s')",
                                      rendererName, name, valueTypeName(def.ValueType), valueTypeName(s.ValueType));
                        }
                    }
                    if (slot->Parameter->DeduceArraySize) {
                        // Same rule as for the types: sizes 4 and then 8 keep 4 and log a warning.
                        if (def.ArraySize == kNone) {
                            def.ArraySize = s.ArraySize;
                        } else if (def.ArraySize != s.ArraySize) {
                            printLogf(ELL_WARNING,
                                      "finalizing renderer %s: parameter %s array size deduction ambiguous (was assigned %u, now want %u)",
                                      rendererName, name, unsigned(def.ArraySize), unsigned(s.ArraySize));
                        }
                    }
                }
            }
        }
    }

    // The block below must close before destroyBuildState, because its vectors take their memory
    // from the build's arena.
    RefPtr<CMaterialRenderer>& renderer = out;
    {
    // Bound parameters in creation order, each right behind the previous one in the value block.
    std::pmr::vector<SShaderParameterDef> parameters(&state.Arena);
    uint32_t offset = 0;
    for (SBuildParameter* parameter : state.Parameters) {
        // A parameter whose bindings were all replaced or never made takes no id and no storage.
        // FinalIndex is thus set for each parameter that a slot refers to.
        if (parameter->BindingCount == 0) continue;
        parameter->FinalIndex = uint16_t(parameters.size());
        parameters.push_back(parameter->Def);
        // Offsets add up: 2 elements of 16 bytes at 0 put the next parameter at 32. An array size
        // still open takes no bytes.
        parameters.back().Index = int32_t(offset);
        offset += uint32_t(parameters.back().ArraySize == kNone ? 0 : parameters.back().ArraySize) *
                  uint32_t(getShaderParameterValueTypeSize(parameters.back().ValueType));
    }

    // Map entries: global and material bindings, texture-bound values through their texture;
    // anything else (an unbound clip plane, a texture-bound value without its texture, an
    // automatic parameter) names no parameter.
    std::pmr::vector<uint16_t> map(&state.Arena);
    // One entry per slot, so the vector need not grow in an arena that does not take old storage
    // back.
    map.reserve(state.SlotCount);
    std::pmr::vector<CMaterialRenderer::SPassDesc> passes(&state.Arena);
    std::pmr::vector<CMaterialRenderer::STechniqueDesc> techniques(&state.Arena);
    size_t passTotal = 0;
    for (SBuildTechnique* technique : state.Techniques) passTotal += technique->PassCount;
    // Needed for more than speed: the technique descriptions point into passes, and growing the
    // vector would move the elements and leave those pointers dangling.
    passes.reserve(passTotal);
    auto entryOf = [](const SSlot& slot) -> uint16_t {
        if (slot.Kind == ESK_GLOBAL) return uint16_t(kGlobalParameterBit | slot.GlobalID);
        if (slot.Kind == ESK_MATERIAL) return slot.Parameter->FinalIndex;
        return kUnboundParameterEntry;
    };
    for (SBuildTechnique* technique : state.Techniques) {
        const size_t first = passes.size();
        for (uint8_t p = 0; p < technique->PassCount; ++p) {
            SPass& pass = technique->Passes[p];
            CMaterialRenderer::SPassDesc desc;
            desc.RenderState = pass.State;
            desc.Shader = pass.Shader;
            passes.push_back(desc);
            if (!pass.Shader) continue;
            for (uint32_t stage = 0; stage < IShader::STAGE_COUNT; ++stage) {
                for (uint16_t i = 0; i < pass.Shader->getParameterCount(stage); ++i) {
                    const SShaderParameterDef& s = pass.Shader->getParameters(stage)[i];
                    if (!isTextureBoundShaderParameterType(s.Type)) {
                        map.push_back(entryOf(*pass.slot(stage, i)));
                        continue;
                    }
                    // The value follows its texture: a texture bias with SubID 2 gets the entry of
                    // the first bound texture with SubID 2, searched in both stages. The break
                    // leaves the inner loop, and the changed entry ends the outer one.
                    uint16_t entry = kUnboundParameterEntry;
                    for (uint32_t st = 0; st < IShader::STAGE_COUNT && entry == kUnboundParameterEntry; ++st)
                        for (uint16_t k = 0; k < pass.Shader->getParameterCount(st); ++k) {
                            const SShaderParameterDef& texture = pass.Shader->getParameters(st)[k];
                            const SSlot& slot = *pass.slot(st, k);
                            if (isTextureLikeShaderParameterType(texture.Type) && texture.SubID == s.SubID &&
                                slot.Kind != ESK_EMPTY) {
                                entry = entryOf(slot);
                                break;
                            }
                        }
                    map.push_back(entry);
                }
            }
        }
        CMaterialRenderer::STechniqueDesc desc;
        desc.Name = technique->Name;
        desc.PassCount = technique->PassCount;
        desc.Passes = passes.data() + first;
        techniques.push_back(desc);
    }

    // allocate copies the name, the lists and the map and takes its own counts on the shaders,
    // which is what allows the build to be destroyed next.
    renderer = CMaterialRenderer::allocate(Driver, INVALID_ID, rendererName, techniques.data(),
                                           uint8_t(techniques.size()), uint16_t(parameters.size()), parameters.data(),
                                           offset, uint32_t(map.size()), map.data());
    }
    // The thread is free to build again from here on.
    destroyBuildState();
    // rendererName, the techniques and the slots are gone now; from here on only the renderer may
    // be used.
    if (!renderer) return INVALID_ID;

    // Values are set before registration: from then on other threads may copy them.
    const uint16_t pink = renderer->getParameterID(kPinkParameterName);
    if (pink != kNone) renderer->setParameterCvtColor(pink, 0, kPinkColor);
    // Called for a renderer laid out here, not for one that endMaterialRenderer finds by its
    // pending id.
    if (setUp) setUp(*renderer, context);

    if (renderer->getTechniqueCount() == 0) {
        printLog("MaterialRenderer is not valid, using pink wireframe.", ELL_ERROR);
        // Replaced before it is registered: registered first, another thread could find and
        // hold the empty renderer before its forced removal took it from under that thread.
        // The replacement is laid out directly: without a pink shader a build would end empty
        // again.
        EngineString name(renderer->getName());
        // The name was copied because it lies in the renderer's own block, which is freed when the
        // last count goes.
        renderer = nullptr;
        return layOutInvalidRenderer(name.c_str(), renderer);
    }
    return registerOrFind(renderer);
}

// Lays out one technique with one pink pass without using the build state. A missing shader is
// accepted: the pass then has the pink state, no parameters and an empty map.
uint16_t CMaterialRendererManager::layOutInvalidRenderer(const char* name, RefPtr<CMaterialRenderer>& renderer) {
    RefPtr<IShader> shader = createPinkShader();
    CMaterialRenderer::SPassDesc pass;
    pass.RenderState = getPinkWireframeState();
    pass.Shader = shader.get();
    CMaterialRenderer::STechniqueDesc technique;
    technique.Name = SSharedString("invalid");
    technique.PassCount = 1;
    technique.Passes = &pass;
    std::vector<uint16_t> map;
    SShaderParameterDef colour;
    uint16_t parameterCount = 0;
    if (shader) {
        const uint16_t diffuse = shader->getParameterIDByType(ESPT_DIFFUSE_COLOR, 0);
        // Parameter 0 is the colour and the one parameter there is; the other shader parameters
        // are left unbound. If the colour is the second of two parameters in stage 0, the map
        // starts with kUnboundParameterEntry, 0.
        for (uint32_t stage = 0; stage < IShader::STAGE_COUNT; ++stage)
            for (uint16_t i = 0; i < shader->getParameterCount(stage); ++i)
                map.push_back(stage == 0 && i == diffuse ? 0 : kUnboundParameterEntry);
        if (diffuse != IShader::INVALID_ID) {
            const SShaderParameterDef& s = shader->getParameters(0)[diffuse];
            colour = SShaderParameterDef(kPinkParameterName, ESPT_DIFFUSE_COLOR, s.ValueType, s.ArraySize, 0, s.SubID);
            parameterCount = 1;
        }
    }
    // The colour lies at offset 0, so the block is exactly its size, which passes allocate's
    // bounds test.
    const uint32_t valueBlockSize =
        parameterCount ? uint32_t(colour.ArraySize * getShaderParameterValueTypeSize(colour.ValueType)) : 0;
    renderer = CMaterialRenderer::allocate(Driver, INVALID_ID, name, &technique, 1, parameterCount, &colour,
                                           valueBlockSize, uint32_t(map.size()), map.data());
    if (!renderer) return INVALID_ID;
    if (parameterCount) renderer->setParameterCvtColor(0, 0, kPinkColor);
    return registerOrFind(renderer);
}

// renderer is input and output: on return it may be another thread's renderer of the same name,
// and it is null when INVALID_ID is returned.
uint16_t CMaterialRendererManager::registerOrFind(RefPtr<CMaterialRenderer>& renderer) {
    // The name may be taken by another thread's renderer of that name, which is then the one;
    // that renderer may in turn be removed as unused before it is found, and the name is free
    // again for this one. The registry keys on the renderer's own name, so that is what goes in.
    for (int attempt = 0; attempt < kRegistrationAttempts; ++attempt) {
        const uint16_t id = registerMaterialRenderer(renderer->getName(), renderer.get(), false);
        if (id != INVALID_ID) return id;
        if (getNextFreeID() == INVALID_ID) break;  // full, not taken
        if (RefPtr<CMaterialRenderer> registered = findRenderer(renderer->getName())) {
            // The renderer laid out here is given up in favour of the registered one; the callers
            // go on with that.
            renderer = std::move(registered);
            return renderer->getID();
        }
    }
    renderer = nullptr;
    return INVALID_ID;
}

RefPtr<CMaterialRenderer> CMaterialRendererManager::createInvalidMaterialRenderer(const char* name) {
    if (getBuildState()) {
        printLog("Trying to create a newly material renderer while already creating one", ELL_ERROR);
        return nullptr;
    }
    RefPtr<CMaterialRenderer> renderer;
    // A renderer registered under this name is returned as it is, pink or not; after a failure the
    // result is null.
    if (!beginOrFindMaterialRenderer(name, renderer)) return renderer;
    if (beginTechnique("invalid", 1)) {
        addPinkWireframePass();
        endTechnique(false, 0);
    }
    endMaterialRenderer(nullptr, nullptr, &renderer);
    return renderer;
}

// --- the pink wireframe ------------------------------------------------------------------------

RefPtr<IShader> CMaterialRendererManager::createPinkShader() {
    if (!Driver) return nullptr;
    const uint32_t type = Driver->getDriverType();
    IShaderManager* manager = Driver->getShaderManager();
    // The low three bits are tested first, so a type with any of them gets no pink shader even if
    // a bit of 0x18 is set too; a type of 0 uses the null manager. The casts yield null when the
    // manager is of another kind, and then no shader is made.
    if (type & 0x7) return nullptr;
    if (type & 0x18) {
        auto* glsl = dynamic_cast<CGLSLShaderManager*>(manager);
        if (!glsl) return nullptr;
        RefPtr<IReadFile> vertex = createMemoryReadFile(kPinkVertexSource, int32_t(std::strlen(kPinkVertexSource)),
                                                        "PinkBadShaderVS.glsl", false);
        RefPtr<IReadFile> fragment = createMemoryReadFile(
            kPinkFragmentSource, int32_t(std::strlen(kPinkFragmentSource)), "PinkBadShaderFS.glsl", false);
        return RefPtr<IShader>(glsl->createShader(kPinkShaderName, "PinkBadShaderVS.glsl", "", "PinkBadShaderFS.glsl",
                                                  "", vertex.get(), fragment.get())
                                   .get());
    }
    if (type == 0) {
        auto* null = dynamic_cast<CNullShaderManager*>(manager);
        return null ? RefPtr<IShader>(null->createShader(kPinkShaderName).get()) : nullptr;
    }
    return nullptr;
}

void CMaterialRendererManager::packRenderState(const SRenderStateDescription& description, SRenderState& state) {
    // The qualified name calls the free function; the bare name would find this method and recurse
    // without end.
    quarra::packRenderState(description, state);
}

SRenderState CMaterialRendererManager::getPinkWireframeState() {
    // Wireframe on both faces, depth tested "Less or Equal" and written, no culling (cull face
    // Back, counter-clockwise front), no blending (One, Zero, Add, colour 0), every channel
    // written, no stencil test (Always, reference 0, mask 255, Keep), no polygon offset (factor
    // 0, units 1), no coverage (value 1), line width and point size 1.
    SRenderStateDescription d{};
    d.BlendFactors = uint8_t(EBLF_ONE | EBLF_ZERO << 4);
    d.StencilRef = 0;
    d.StencilMask = 255;
    // The mask 0xF fills bits 8 to 11, one per colour channel; the three stencil operations start
    // at bits 21, 24 and 27, and the cull face at bit 30. The fields must not overlap, as they are
    // joined by bitwise or.
    d.Flags8 = 0xFu << 8 | uint32_t(EBE_ADD) << 12 | uint32_t(ECF_ALWAYS) << 18 | uint32_t(ESO_KEEP) << 21 |
               uint32_t(ESO_KEEP) << 24 | uint32_t(ESO_KEEP) << 27 | uint32_t(ECFACE_BACK) << 30;
    // EPM_LINE stands twice, at bits 15 and 17, so both faces are drawn as lines.
    d.Flags12 = uint32_t(ECF_LEQUAL) << 12 | uint32_t(EPM_LINE) << 15 | uint32_t(EPM_LINE) << 17 |
                uint32_t(EFF_CCW) << 21 | 1u << 22 | 1u << 23;
    d.Flags16 = 0;
    d.BlendColor = 0;
    d.LineWidth = 1;
    d.PointSize = 1;
    d.PolygonOffsetFactor = 0;
    d.PolygonOffsetUnits = 1;
    d.SampleCoverageValue = 1;
    SRenderState state;
    quarra::packRenderState(d, state);
    return state;
}

} // namespace quarra
