// STAND-IN: scene files described in code and the build of their effects' renderers (see
// CColladaDatabase.h). Goes when the default effect library is a real scene file.
#include "quarra/collada/CColladaDatabase.h"
#include "CodeSceneFiles.h"

#include "quarra/core/Log.h"
#include "quarra/io/IReadFile.h"
#include "quarra/video/CGLSLShaderManager.h"
#include "quarra/video/CMaterialRenderer.h"
#include "quarra/video/CMaterialRendererManager.h"
#include "quarra/video/CNullShader.h"
#include "quarra/video/IShaderManager.h"
#include "quarra/video/ShaderParameterSemantics.h"
#include "quarra/video/IShader.h"
#include "quarra/video/IVideoDriver.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace quarra {

namespace {

constexpr const char* kPinkRendererName = "Material PinkWireFrame";

// Registered files and open counts, both guarded by Mutex. Files does not own what it points to,
// so a registered file must outlive its entry; Opens keeps a name's count after the entry is
// erased.
struct SCodeFiles {
    std::mutex Mutex;
    std::map<std::string, const SColladaCodeSceneFile*> Files;
    std::map<std::string, uint32_t> Opens;
};

SCodeFiles& codeFiles() {
    // Built on the first call, so a registration from another file's static initialiser finds it
    // ready.
    static SCodeFiles files;
    return files;
}

// --- building renderers ------------------------------------------------------------------------

// A shader description for drivers that compile no GLSL: it declares the effect's parameters
// (texture units assigned as a compiled shader assigns them), so that the builder binds and keeps
// them.
class CEffectDescriptionShader : public CNullShader {
public:
    CEffectDescriptionShader(const char* name, IVideoDriver* driver, const std::vector<SCodeEffectParameter>& parameters)
        : CNullShader(IShader::INVALID_ID, name, driver) {
        for (const SCodeEffectParameter& p : parameters)
            if (p.Name)
                List.emplace_back(p.Name, p.Type, p.ValueType, p.ArraySize, -1, getShaderParameterSubID(p.Name, p.Type));
        assignTextureUnits(List.data(), uint16_t(List.size()));
        // Points into List's storage, so List must not grow after this. An empty list gives a null
        // pointer and a count of 0.
        Stages[0].Parameters = List.empty() ? nullptr : List.data();
        Stages[0].ParameterCount = uint16_t(List.size());
        updateLowestLightNumber();
    }

private:
    std::vector<SShaderParameterDef> List;
};

RefPtr<IShader> createPassShader(IVideoDriver* driver, const SCodeEffect& effect,
                                 const SCodeEffectTechnique& technique, size_t index, const char* path) {
    // Two routes follow: a GLSL manager compiles the pass, and any other manager gets a
    // description shader shared by name. The result can be null, which buildRegistered takes as an
    // incomplete technique.
    IShaderManager* manager = driver ? driver->getShaderManager() : nullptr;
    if (!manager) return nullptr;
    const SCodeEffectPass& pass = technique.Passes[index];
    if (auto* glsl = dynamic_cast<CGLSLShaderManager*>(manager)) {
        // The key is made of the source texts and defines alone, so passes with equal texts in
        // different effects have the same key.
        const std::string key =
            std::string(pass.VertexShader) + pass.VertexDefines + pass.FragmentShader + pass.FragmentDefines;
        RefPtr<IShader> shader(glsl->createShader(key.c_str(), pass.VertexShader, pass.VertexDefines,
                                                  pass.FragmentShader, pass.FragmentDefines)
                                   .get());
        if (!shader)
            printLogf(ELL_ERROR, "%s/%s/%s/pass_%i: shader creation failed", path, effect.Name, technique.Name, int(index));
        return shader;
    }
    // Effect "A", technique "B" and index 0 give "A/B/pass_0"; the same name finds the shader
    // again on a later build.
    const std::string name = std::string(effect.Name) + "/" + technique.Name + "/pass_" + std::to_string(index);
    if (RefPtr<IShader> known = manager->getShader(name.c_str())) return known;
    RefPtr<IShader> made(new CEffectDescriptionShader(name.c_str(), driver, effect.Parameters));
    if (manager->addShader(made.get())) return made;
    // Another thread registered it first.
    return manager->getShader(name.c_str());
}

void setDefaults(CMaterialRenderer& renderer, void* context) {
    // The context is the parameter list that buildRegistered hands to endMaterialRenderer; the
    // cast must match the type passed there.
    const auto& declared = *static_cast<const std::vector<SCodeEffectParameter>*>(context);
    for (const SCodeEffectParameter& p : declared) {
        if (!p.HasDefault) continue;
        const uint16_t id = renderer.getParameterID(p.Name);
        // 0xFFFF means the renderer has no such parameter, so there is nothing to set.
        if (id == 0xFFFF) continue;
        if (p.ValueType == ESPVT_COLOR) {
            // The conversion truncates, so 0.5 becomes 127. Components must lie between 0 and 1 to
            // fit a byte.
            const uint8_t rgba[4] = {uint8_t(p.Default[0] * 255), uint8_t(p.Default[1] * 255),
                                     uint8_t(p.Default[2] * 255), uint8_t(p.Default[3] * 255)};
            renderer.setParameterCvtColor(id, 0, rgba);
        } else {
            renderer.setParameterArray(id, p.ValueType, p.Default, 0);
        }
    }
}

RefPtr<CMaterialRenderer> findRegistered(IVideoDriver* driver, const char* name) {
    CMaterialRendererManager* manager = driver ? driver->getMaterialRendererManager() : nullptr;
    return manager ? manager->getMaterialRenderer(manager->getMaterialRendererID(name)) : nullptr;
}

RefPtr<CMaterialRenderer> makePinkRenderer(IVideoDriver* driver) {
    CMaterialRendererManager* manager = driver ? driver->getMaterialRendererManager() : nullptr;
    return manager ? manager->createInvalidMaterialRenderer(kPinkRendererName) : nullptr;
}

RefPtr<CMaterialRenderer> buildRegistered(CMaterialRendererManager& manager, IVideoDriver* driver,
                                          const SCodeEffect& effect, const char* path);

RefPtr<CMaterialRenderer> buildRenderer(IVideoDriver* driver, const SCodeEffect& effect, const char* name,
                                        const char* path) {
    CMaterialRendererManager* manager = driver ? driver->getMaterialRendererManager() : nullptr;
    if (!manager) return nullptr;
    // A name registered meanwhile refuses the begin; the end then gives that renderer, unless it
    // went again before (then the effect is built once more).
    for (int attempt = 0; attempt < 3; ++attempt) {
        // A successful begin must be matched by an end, which buildRegistered does. After a
        // refused begin the end is still called, to fetch the renderer that holds the name.
        if (manager->beginMaterialRenderer(name, 1)) return buildRegistered(*manager, driver, effect, path);
        RefPtr<CMaterialRenderer> existing;
        manager->endMaterialRenderer(nullptr, nullptr, &existing);
        // A renderer is accepted only under the wanted name; otherwise the next attempt starts
        // over, and after three the result is null.
        if (existing && std::strcmp(existing->getName(), name) == 0) return existing;
    }
    return nullptr;
}

// Builds the effect in the build begun on this thread.
RefPtr<CMaterialRenderer> buildRegistered(CMaterialRendererManager& m, IVideoDriver* driver,
                                          const SCodeEffect& effect, const char* path) {
    CMaterialRendererManager* manager = &m;

    // Keeps a finished technique with its source and its shaders until the binding loop. Shaders
    // has one entry per pass, nulls included, so an index means the same in Shaders and in Passes.
    struct SBuilt {
        CMaterialRendererManager::SBuildTechnique* Technique;
        const SCodeEffectTechnique* Source;
        std::vector<RefPtr<IShader>> Shaders;
    };
    std::vector<SBuilt> built;
    // Declared first, so that the techniques' bindings by name find them.
    for (const SCodeEffectParameter& p : effect.Parameters)
        manager->addMaterialParameter(SSharedString(p.Name), p.Type, p.ValueType, p.ArraySize, true);
    for (const SCodeEffectTechnique& technique : effect.Techniques) {
        // A refused technique is skipped and the others are still built.
        if (!manager->beginTechnique(technique.Name, 1)) continue;
        SBuilt b{nullptr, &technique, {}};
        for (size_t i = 0; i < technique.Passes.size(); ++i) {
            RefPtr<IShader> shader = createPassShader(driver, effect, technique, i, path);
            // The pass is added even when its shader is null; the null kept in Shaders makes the
            // binding loop pass over this technique.
            manager->addRenderPass(shader.get(), technique.Passes[i].RenderState);
            b.Shaders.push_back(std::move(shader));
        }
        b.Technique = manager->endTechnique(true, 0);
        if (b.Technique) built.push_back(std::move(b));
    }
    for (const SBuilt& b : built) {
        // Passes without a shader became pink passes (or none): the explicit bindings of such a
        // technique are left out, and the conventions bind what its shaders declare.
        bool complete = true;
        for (const RefPtr<IShader>& shader : b.Shaders) complete = complete && shader;
        if (!complete) continue;
        for (size_t i = 0; i < b.Shaders.size(); ++i) {
            IShader* shader = b.Shaders[i].get();
            for (const SCodeEffectBinding& binding : b.Source->Passes[i].Bindings) {
                CMaterialRendererManager::SBuildParameter* parameter =
                    manager->findMaterialParameter(SSharedString(binding.EffectParameter, false));
                // A binding whose effect parameter is unknown, or that names no shader parameter,
                // is passed over without stopping the others.
                if (!parameter || !binding.ShaderParameter) continue;
                for (uint32_t stage = 0; stage < IShader::STAGE_COUNT; ++stage) {
                    // Stages are tried in order and the first that declares the parameter gets the
                    // binding; later stages are not looked at.
                    const uint16_t index = shader->getParameterID(binding.ShaderParameter, stage);
                    if (index == IShader::INVALID_ID) continue;
                    manager->bindMaterialParameter(parameter, parameter->Def.Type, b.Technique, uint32_t(i), index,
                                                   stage);
                    break;
                }
            }
        }
    }
    // The callback takes a plain void pointer, so const is cast away here; setDefaults puts it
    // back and only reads the list.
    auto& declared = const_cast<std::vector<SCodeEffectParameter>&>(effect.Parameters);
    RefPtr<CMaterialRenderer> renderer;
    // The end comes after the bindings and hands over setDefaults together with the list it reads
    // as its context.
    manager->endMaterialRenderer(&setDefaults, &declared, &renderer);
    return renderer;
}

} // namespace

// --- code scene files --------------------------------------------------------------------------

void registerCodeSceneFile(const char* name, const SColladaCodeSceneFile* file) {
    if (!name) return;
    SCodeFiles& files = codeFiles();
    std::lock_guard<std::mutex> guard(files.Mutex);
    // Registering a name again replaces its file, and a null file removes the name.
    if (file) files.Files[name] = file;
    else files.Files.erase(name);
}

uint32_t getSceneFileOpenCount(const char* name) {
    if (!name) return 0;
    SCodeFiles& files = codeFiles();
    std::lock_guard<std::mutex> guard(files.Mutex);
    // A find is used rather than operator[], so asking for a name that was not opened adds no
    // entry.
    auto it = files.Opens.find(name);
    return it == files.Opens.end() ? 0 : it->second;
}

// --- factory -----------------------------------------------------------------------------------

RefPtr<CMaterialRenderer> CColladaFactory::createMaterialFromEffect(CColladaDatabase& database, IVideoDriver* driver,
                                                                   const SCodeEffect* effect, const char* name,
                                                                   const char* path) {
    // A null effect gets the pink renderer before a name is made or looked up.
    if (!effect) return makePinkRenderer(driver);
    const char* rendererName = getMaterialRendererName(database, name, path);
    if (!rendererName) return nullptr;
    // The build checks the name again, since another thread can register it between this lookup
    // and the begin.
    if (RefPtr<CMaterialRenderer> existing = findRegistered(driver, rendererName)) return existing;
    return buildRenderer(driver, *effect, rendererName, path);
}

const SColladaCodeSceneFile* openCodeSceneFile(const char* name) {
    if (!name) return nullptr;
    SCodeFiles& files = codeFiles();
    std::lock_guard<std::mutex> guard(files.Mutex);
    const SColladaCodeSceneFile* file = nullptr;
    // Registered files are looked up first, so a registration under the default library's name
    // takes its place.
    auto it = files.Files.find(name);
    if (it != files.Files.end()) file = it->second;
    else if (std::strcmp(name, CMaterialRendererManager::kDefaultEffectsFile) == 0) file = &getDefaultEffectLibrary();
    // Only successful opens count; a failed one leaves no entry.
    if (file) ++files.Opens[name];
    return file;
}

const SCodeEffect* findCodeEffect(const SColladaCodeSceneFile* file, const char* name) {
    if (!file || !name) return nullptr;
    // Names are compared case-sensitively and the first match wins; the result points into the
    // file's Effects.
    for (const SCodeEffect& effect : file->Effects)
        if (effect.Name && std::strcmp(effect.Name, name) == 0) return &effect;
    return nullptr;
}

} // namespace quarra
