#pragma once
// STAND-IN: the scene database and its factory as far as the material renderer registry uses
// them to make the built-in renderers: a database opened by file name with a factory (or the
// default one), its effects looked up by name, and createMaterialFromEffect, which finds or
// builds the renderer of a named effect, or logs and gives the pink wireframe renderer when the
// effect is missing. No binary scene file is read: the files this stand-in opens are described
// in code (registerCodeSceneFile), and "./DefaultEffects.bdae" is the project's default effect
// library (DefaultEffects.cpp). Renderers are built through the renderer manager's builder:
// techniques and passes as the effect lists them, the effect's parameters declared, the pass's
// explicit bindings made, everything else bound by the builder's conventions at the end, and
// the defaults set before the renderer is registered. A pass's shader comes from the GLSL shader
// manager when the driver has one; on other drivers it is a shader description registered in the
// driver's shader manager that declares the effect's parameters, as a compiled shader would, so
// that their renderers keep those parameters. The scene database replaces this file and its
// source.
#include "quarra/core/IRefCounted.h"
#include "quarra/video/SRenderState.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace quarra {

class CColladaDatabase;
class CMaterialRenderer;
class IVideoDriver;

// Effects described in code (SCodeEffect and its parts); a scene file's own effect record is
// SColladaEffect (quarra/collada/SColladaRoot.h).

// One parameter an effect declares: its renderer parameter, with a default for the plain value
// types (four floats read as the parameter's value type: float, float2..float4, colorf; a color
// takes them as channels times 255).
struct SCodeEffectParameter {
    const char* Name = nullptr;
    uint16_t Type = 0;
    uint8_t ValueType = 0;
    uint16_t ArraySize = 1;
    bool HasDefault = false;
    float Default[4] = {0, 0, 0, 0};
};

// An explicit binding of a pass: the shader parameter of that name feeds from the effect
// parameter of the other (shader parameters without one bind by their own name).
struct SCodeEffectBinding {
    const char* ShaderParameter = nullptr;
    const char* EffectParameter = nullptr;
};

// A pass: its shader's two sources with their define texts, its render state and its explicit
// bindings.
struct SCodeEffectPass {
    const char* VertexShader = nullptr;
    const char* VertexDefines = "";
    const char* FragmentShader = nullptr;
    const char* FragmentDefines = "";
    SRenderState RenderState;
    std::vector<SCodeEffectBinding> Bindings;
};

struct SCodeEffectTechnique {
    const char* Name = nullptr;
    std::vector<SCodeEffectPass> Passes;
};

struct SCodeEffect {
    const char* Name = nullptr;
    std::vector<SCodeEffectTechnique> Techniques;
    std::vector<SCodeEffectParameter> Parameters;
};

// What a scene file holds here: its effects.
struct SColladaCodeSceneFile {
    std::vector<SCodeEffect> Effects;
};

// Makes (file != null) or removes the scene file that opening `name` finds; the file must live
// until it is removed again. A name with no file of its own that is "./DefaultEffects.bdae"
// finds the project's default effect library.
void registerCodeSceneFile(const char* name, const SColladaCodeSceneFile* file);
// How many databases have opened the file of that name so far in the process.
uint32_t getSceneFileOpenCount(const char* name);
// The project's default effect library.
const SColladaCodeSceneFile& getDefaultEffectLibrary();

// The object factory through which a database makes engine objects; a game replaces what it
// makes by deriving from it.
class CColladaFactory {
public:
    virtual ~CColladaFactory() = default;

    // The process-wide factory of databases opened without one.
    static CColladaFactory* getDefault();

    // The renderer of an effect: none given, the pink wireframe renderer ("Material
    // PinkWireFrame"); otherwise the registered renderer of the effect's name, or one built from
    // the effect and registered. Null when it cannot be made.
    virtual RefPtr<CMaterialRenderer> createMaterialFromEffect(CColladaDatabase& database, IVideoDriver* driver,
                                                               const SCodeEffect* effect, const char* name,
                                                               const char* path);
    // The renderer name of an effect: the effect name.
    virtual const char* getMaterialRendererName(CColladaDatabase& database, const char* effectName,
                                                const char* path);
};

class CColladaDatabase {
public:
    // Opens the file of that name (counted in getSceneFileOpenCount); a name with no file gives
    // a database without effects.
    explicit CColladaDatabase(const char* fileName, CColladaFactory* factory = nullptr);
    ~CColladaDatabase();
    CColladaDatabase(const CColladaDatabase&) = delete;
    CColladaDatabase& operator=(const CColladaDatabase&) = delete;

    bool isLoaded() const { return File != nullptr; }
    const char* getFileName() const { return FileName.data(); }
    CColladaFactory* getFactory() const { return Factory; }

    // The effect of that name, or null.
    const SCodeEffect* getEffect(const char* name) const;
    // The renderer of the named effect, through the factory; a missing effect logs "Effect \"%s\"
    // not found in databease \"%s\", using pink wireframe." and gives the pink renderer.
    void createMaterialFromEffect(RefPtr<CMaterialRenderer>& out, IVideoDriver* driver, const char* effectName);

private:
    std::vector<char> FileName;
    CColladaFactory* Factory;
    const SColladaCodeSceneFile* File;
};

} // namespace quarra
