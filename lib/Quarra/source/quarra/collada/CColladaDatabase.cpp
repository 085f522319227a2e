// STAND-IN for the scene database: see the header.
#include "quarra/collada/CColladaDatabase.h"

#include "quarra/core/Log.h"
#include "quarra/io/IReadFile.h"
#include "quarra/video/CGLSLShaderManager.h"
#include "quarra/video/CMaterialRenderer.h"
#include "quarra/video/CMaterialRendererManager.h"
#include "quarra/video/IShader.h"
#include "quarra/video/IVideoDriver.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace quarra {

namespace {

constexpr const char* kPinkRendererName = "Material PinkWireFrame";

struct SCodeFiles {
    std::mutex Mutex;
    std::map<std::string, const SColladaCodeSceneFile*> Files;
    std::map<std::string, uint32_t> Opens;
};

SCodeFiles& codeFiles() {
    static SCodeFiles files;
    return files;
}

// --- laying renderers out ----------------------------------------------------------------------

// The pink wireframe pass: lines on both faces, depth test "Less or Equal" with writes, no
// culling, no blending, every channel written, line width and point size 1.
SRenderState pinkWireframeState() {
    SRenderState s;
    s.BlendFactorSrc = EBLF_ONE;
    s.BlendFactorDest = EBLF_ZERO;
    s.BlendEquation = EBE_ADD;
    s.RedMask = s.GreenMask = s.BlueMask = s.AlphaMask = 1;
    s.StencilFunc = ECF_ALWAYS;
    s.StencilFuncMask = 255;
    s.DepthFunc = ECF_LEQUAL;
    s.DepthTestEnable = 1;
    s.DepthMask = 1;
    s.CullFace = ECFACE_BACK;
    s.FrontFace = EFF_CCW;
    s.PolygonModeFront = s.PolygonModeBack = EPM_LINE;
    s.PolygonOffsetUnits = 1;
    s.SampleCoverageValue = 1;
    s.LineWidth = 1;
    s.PointSize = 1;
    return s;
}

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

CGLSLShaderManager* glslManagerOf(IVideoDriver* driver) {
    return driver ? dynamic_cast<CGLSLShaderManager*>(driver->getShaderManager()) : nullptr;
}

RefPtr<IShader> createPinkShader(IVideoDriver* driver) {
    CGLSLShaderManager* manager = glslManagerOf(driver);
    if (!manager) return nullptr;
    RefPtr<IReadFile> vertex = createMemoryReadFile(kPinkVertexSource, int32_t(std::strlen(kPinkVertexSource)),
                                                    "PinkBadShaderVS.glsl", false);
    RefPtr<IReadFile> fragment = createMemoryReadFile(
        kPinkFragmentSource, int32_t(std::strlen(kPinkFragmentSource)), "PinkBadShaderFS.glsl", false);
    return RefPtr<IShader>(manager->createShader("Pink Bad Shader", "PinkBadShaderVS.glsl", "", "PinkBadShaderFS.glsl",
                                                 "", vertex.get(), fragment.get())
                               .get());
}

// A renderer being laid out: its parameters and, per pass, its shader and map entries.
struct SLayout {
    std::vector<SShaderParameterDef> Parameters;
    std::vector<RefPtr<IShader>> Shaders;
    std::vector<CMaterialRenderer::SPassDesc> Passes;
    std::vector<uint16_t> Map;

    // The parameter the pass binds the shader parameter to, or the one of its (interned) name,
    // else a new one as the shader describes it.
    uint16_t bind(const SShaderParameterDef& shaderParameter, const std::vector<SColladaEffectBinding>& bindings) {
        SSharedString name = shaderParameter.Name;
        for (const SColladaEffectBinding& b : bindings)
            if (b.ShaderParameter && std::strcmp(b.ShaderParameter, shaderParameter.Name.c_str()) == 0)
                name = SSharedString(b.EffectParameter);
        for (size_t i = 0; i < Parameters.size(); ++i)
            if (Parameters[i].Name == name) {
                if (Parameters[i].SubID == 255) Parameters[i].SubID = shaderParameter.SubID;
                return uint16_t(i);
            }
        Parameters.emplace_back(shaderParameter.Name, shaderParameter.Type, shaderParameter.ValueType,
                                shaderParameter.ArraySize, -1, shaderParameter.SubID);
        return uint16_t(Parameters.size() - 1);
    }

    void addPass(RefPtr<IShader> shader, const SRenderState& state,
                 const std::vector<SColladaEffectBinding>& bindings = {}) {
        CMaterialRenderer::SPassDesc pass;
        pass.RenderState = state;
        pass.Shader = shader.get();
        for (uint32_t stage = 0; stage < 2 && shader; ++stage)
            for (uint16_t i = 0; i < shader->getParameterCount(stage); ++i)
                Map.push_back(bind(shader->getParameters(stage)[i], bindings));
        Passes.push_back(pass);
        Shaders.push_back(std::move(shader));
    }

    // Lays the renderer out, sets the defaults and registers it.
    RefPtr<CMaterialRenderer> finish(IVideoDriver* driver, const char* name,
                                     const std::vector<CMaterialRenderer::STechniqueDesc>& techniques,
                                     const std::vector<SColladaEffectParameter>& declared) {
        uint32_t offset = 0;
        for (SShaderParameterDef& p : Parameters) {
            p.Index = int32_t(offset);
            offset += uint32_t(p.ArraySize * getShaderParameterValueTypeSize(p.ValueType));
        }
        RefPtr<CMaterialRenderer> renderer = CMaterialRenderer::allocate(
            driver, 0xFFFF, name, techniques.data(), uint8_t(techniques.size()), uint16_t(Parameters.size()),
            Parameters.data(), offset, uint32_t(Map.size()), Map.data());
        if (!renderer) return nullptr;
        for (const SColladaEffectParameter& p : declared) {
            if (!p.HasDefault) continue;
            const uint16_t id = renderer->getParameterID(p.Name);
            if (id == 0xFFFF) continue;
            if (p.ValueType == ESPVT_COLOR) {
                const uint8_t rgba[4] = {uint8_t(p.Default[0] * 255), uint8_t(p.Default[1] * 255),
                                         uint8_t(p.Default[2] * 255), uint8_t(p.Default[3] * 255)};
                renderer->setParameterCvtColor(id, 0, rgba);
            } else {
                renderer->setParameterArray(id, p.ValueType, p.Default, 0);
            }
        }
        CMaterialRendererManager* manager = driver ? driver->getMaterialRendererManager() : nullptr;
        if (!manager) return renderer;
        const uint16_t id = manager->registerMaterialRenderer(renderer->getName(), renderer.get(), false);
        // Another thread that built the same effect registered first: its renderer is the one.
        if (id == 0xFFFF) return manager->getMaterialRenderer(manager->getMaterialRendererID(name));
        return renderer;
    }
};

RefPtr<CMaterialRenderer> findRegistered(IVideoDriver* driver, const char* name) {
    CMaterialRendererManager* manager = driver ? driver->getMaterialRendererManager() : nullptr;
    return manager ? manager->getMaterialRenderer(manager->getMaterialRendererID(name)) : nullptr;
}

RefPtr<CMaterialRenderer> makePinkRenderer(IVideoDriver* driver) {
    if (RefPtr<CMaterialRenderer> existing = findRegistered(driver, kPinkRendererName)) return existing;
    SLayout layout;
    layout.addPass(createPinkShader(driver), pinkWireframeState());
    std::vector<CMaterialRenderer::STechniqueDesc> techniques(1);
    techniques[0].Name = SSharedString("invalid");
    techniques[0].PassCount = 1;
    techniques[0].Passes = layout.Passes.data();
    return layout.finish(driver, kPinkRendererName, techniques, {});
}

RefPtr<CMaterialRenderer> buildRenderer(IVideoDriver* driver, const SColladaEffect& effect, const char* name,
                                        const char* path) {
    SLayout layout;
    for (const SColladaEffectParameter& p : effect.Parameters)
        layout.Parameters.emplace_back(p.Name, p.Type, p.ValueType, p.ArraySize, -1, uint8_t(255));
    CGLSLShaderManager* glsl = glslManagerOf(driver);
    std::vector<uint8_t> passCounts;
    for (const SColladaEffectTechnique& technique : effect.Techniques) {
        if (technique.Passes.empty() || technique.Passes.size() > 255) continue;
        for (size_t i = 0; i < technique.Passes.size(); ++i) {
            const SColladaEffectPass& pass = technique.Passes[i];
            RefPtr<IShader> shader;
            if (glsl) {
                const std::string key = std::string(pass.VertexShader) + pass.VertexDefines + pass.FragmentShader +
                                        pass.FragmentDefines;
                shader = glsl->createShader(key.c_str(), pass.VertexShader, pass.VertexDefines, pass.FragmentShader,
                                            pass.FragmentDefines)
                             .get();
                if (!shader)
                    printLogf(ELL_ERROR, "%s/%s/%s/pass_%i: shader creation failed", path, effect.Name, technique.Name,
                              int(i));
            }
            layout.addPass(std::move(shader), pass.RenderState, pass.Bindings);
        }
        passCounts.push_back(uint8_t(technique.Passes.size()));
    }
    // The pass array stays put from here on, so the techniques can point into it.
    std::vector<CMaterialRenderer::STechniqueDesc> techniques;
    size_t first = 0;
    size_t t = 0;
    for (const SColladaEffectTechnique& technique : effect.Techniques) {
        if (technique.Passes.empty() || technique.Passes.size() > 255) continue;
        CMaterialRenderer::STechniqueDesc desc;
        desc.Name = SSharedString(technique.Name);
        desc.PassCount = passCounts[t++];
        desc.Passes = layout.Passes.data() + first;
        first += desc.PassCount;
        techniques.push_back(desc);
    }
    if (techniques.empty() || techniques.size() > kMaxTechniqueCount) return makePinkRenderer(driver);
    return layout.finish(driver, name, techniques, effect.Parameters);
}

} // namespace

// --- code scene files --------------------------------------------------------------------------

void registerCodeSceneFile(const char* name, const SColladaCodeSceneFile* file) {
    if (!name) return;
    SCodeFiles& files = codeFiles();
    std::lock_guard<std::mutex> guard(files.Mutex);
    if (file) files.Files[name] = file;
    else files.Files.erase(name);
}

uint32_t getSceneFileOpenCount(const char* name) {
    if (!name) return 0;
    SCodeFiles& files = codeFiles();
    std::lock_guard<std::mutex> guard(files.Mutex);
    auto it = files.Opens.find(name);
    return it == files.Opens.end() ? 0 : it->second;
}

// --- factory -----------------------------------------------------------------------------------

CColladaFactory* CColladaFactory::getDefault() {
    static CColladaFactory factory;
    return &factory;
}

const char* CColladaFactory::getMaterialRendererName(CColladaDatabase&, const char* effectName, const char*) {
    return effectName;
}

RefPtr<CMaterialRenderer> CColladaFactory::createMaterialFromEffect(CColladaDatabase& database, IVideoDriver* driver,
                                                                   const SColladaEffect* effect, const char* name,
                                                                   const char* path) {
    if (!effect) return makePinkRenderer(driver);
    const char* rendererName = getMaterialRendererName(database, name, path);
    if (!rendererName) return nullptr;
    if (RefPtr<CMaterialRenderer> existing = findRegistered(driver, rendererName)) return existing;
    return buildRenderer(driver, *effect, rendererName, path);
}

// --- database ----------------------------------------------------------------------------------

CColladaDatabase::CColladaDatabase(const char* fileName, CColladaFactory* factory)
    : Factory(factory ? factory : CColladaFactory::getDefault()), File(nullptr) {
    const char* name = fileName ? fileName : "";
    FileName.assign(name, name + std::strlen(name) + 1);
    SCodeFiles& files = codeFiles();
    std::lock_guard<std::mutex> guard(files.Mutex);
    auto it = files.Files.find(name);
    if (it != files.Files.end()) File = it->second;
    else if (std::strcmp(name, CMaterialRendererManager::kDefaultEffectsFile) == 0) File = &getDefaultEffectLibrary();
    if (File) ++files.Opens[name];
}

CColladaDatabase::~CColladaDatabase() = default;

const SColladaEffect* CColladaDatabase::getEffect(const char* name) const {
    if (!File || !name) return nullptr;
    for (const SColladaEffect& effect : File->Effects)
        if (effect.Name && std::strcmp(effect.Name, name) == 0) return &effect;
    return nullptr;
}

void CColladaDatabase::createMaterialFromEffect(RefPtr<CMaterialRenderer>& out, IVideoDriver* driver,
                                                const char* effectName) {
    const SColladaEffect* effect = getEffect(effectName);
    if (!effect)
        printLogf(ELL_ERROR, "Effect \"%s\" not found in databease \"%s\", using pink wireframe.",
                  effectName ? effectName : "", getFileName());
    out = Factory->createMaterialFromEffect(*this, driver, effect, effect ? effectName : "", getFileName());
}

} // namespace quarra
