#pragma once
#include "quarra/core/Color.h"
#include "quarra/core/Geometry.h"
#include "quarra/core/IRefCounted.h"

#include <cstdint>

namespace quarra {

class CMaterial;
class ITexture;
class IVideoDriver;

// Draws screen-space rectangles and images through the driver's textured quad, with one of
// three materials of built-in renderers made at the first draw: flat (number 4), textured (8)
// and alpha-textured (11). Graphics-context thread only.
class C2DHelper : public virtual IRefCounted {
public:
    explicit C2DHelper(IVideoDriver* driver);
    // Releases the textured, alpha-textured and flat materials, then the driver.
    ~C2DHelper() override;

    // The material for a texture (flat without one), holding the texture, made current.
    RefPtr<CMaterial> selectMaterial(ITexture* texture, bool useAlpha);
    // The source rectangle's size at the position, all four corners in one colour.
    void draw2DImage(ITexture* texture, const vector2di& position, const rect& source, const rect* clip, color c,
                     bool useAlpha);
    // The source into the destination; corner colours in the quad's order (top-left,
    // bottom-left, bottom-right, top-right), white without them.
    void draw2DImage(ITexture* texture, const rect& destination, const rect& source, const rect* clip,
                     const color* colors, bool useAlpha);
    void draw2DRectangle(color c, const rect& area, const rect* clip);
    void draw2DRectangle(const rect& area, color topLeft, color bottomLeft, color topRight, color bottomRight,
                         const rect* clip);
    // Flushes the driver's batch, then lets both textured materials drop their textures.
    void releaseTextures();

    IVideoDriver* getDriver() const { return Driver.get(); }
    bool isInitialized() const { return Initialized != 0; }
    CMaterial* getFlatMaterial() const;
    CMaterial* getTexturedMaterial() const;
    CMaterial* getAlphaTexturedMaterial() const;
    uint16_t getTextureParameter() const { return TextureParameter; }
    uint16_t getAlphaTextureParameter() const { return AlphaTextureParameter; }

private:
    void initialize();

    RefPtr<IVideoDriver> Driver;
    RefPtr<CMaterial> FlatMaterial;
    RefPtr<CMaterial> AlphaTexturedMaterial;
    uint16_t AlphaTextureParameter = 0xFFFF;
    RefPtr<CMaterial> TexturedMaterial;
    uint16_t TextureParameter = 0xFFFF;
    uint8_t Initialized = 0;
};

} // namespace quarra
