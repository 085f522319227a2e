#pragma once
// STAND-IN: material renderers and material instances as far as the video driver's
// force-commit draw uses them: a renderer with named texture parameters and a technique count,
// and an instance that holds a texture per parameter and a technique. The materials subsystem
// (renderer records, techniques and passes, value blocks, pooled instances) replaces this file
// and its source.
#include "quarra/core/EngineString.h"
#include "quarra/core/IRefCounted.h"

#include <cstdint>
#include <vector>

namespace quarra {

class ITexture;

class CMaterialRenderer : public IRefCounted {
public:
    CMaterialRenderer(const char* name, uint8_t techniqueCount, std::vector<EngineString> textureParameters);

    const EngineString& getName() const { return Name; }
    uint8_t getTechniqueCount() const { return TechniqueCount; }
    // The id of the parameter named so, searched from `start`; 0xFFFF when absent.
    uint16_t getParameterID(const char* name, uint16_t start = 0) const;
    uint16_t getParameterCount() const { return uint16_t(TextureParameters.size()); }

private:
    EngineString Name;
    uint8_t TechniqueCount;
    std::vector<EngineString> TextureParameters;
};

class CMaterial : public IRefCounted {
public:
    explicit CMaterial(CMaterialRenderer* renderer);
    ~CMaterial() override;

    CMaterialRenderer* getRenderer() const { return Renderer.get(); }
    // The technique the material is drawn with.
    uint8_t getTechnique() const { return Technique; }
    void setTechnique(uint8_t technique) { Technique = technique; }
    // Puts a texture (or null) into element 0 of a parameter; false for unknown parameters.
    bool setParameterTexture(uint16_t id, uint16_t element, ITexture* texture);
    ITexture* getParameterTexture(uint16_t id, uint16_t element) const;

private:
    RefPtr<CMaterialRenderer> Renderer;
    uint8_t Technique = 0;
    std::vector<RefPtr<ITexture>> Textures;
};

} // namespace quarra
