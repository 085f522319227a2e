/*
 * Draws images and rectangles in 2D through three built-in materials: flat, textured and textured
 * with alpha. Each draw call first runs selectMaterial, which creates the materials on first use,
 * puts the texture into the chosen one and passes it to the driver, and then sends one quad. A
 * material keeps its texture after the draw, until another replaces it or releaseTextures clears
 * it.
 */
#include "quarra/video/C2DHelper.h"

#include "quarra/video/CMaterial.h"
#include "quarra/video/CMaterialRendererManager.h"
#include "quarra/video/ITexture.h"
#include "quarra/video/IVideoDriver.h"

#include <cstdlib>

namespace quarra {

namespace {

constexpr uint32_t kFlatRenderer = 4;
constexpr uint32_t kTexturedRenderer = 8;
constexpr uint32_t kAlphaTexturedRenderer = 11;

// Gives 0xFFFF in place of a parameter id when there is no material or it has no renderer.
uint16_t firstTextureParameter(const CMaterial* material) {
    const CMaterialRenderer* renderer = material ? material->getRenderer() : nullptr;
    return renderer ? renderer->getParameterIDByType(ESPT_TEXTURE, 0, true) : 0xFFFF;
}

} // namespace

C2DHelper::C2DHelper(IVideoDriver* driver) : Driver(driver) {}

C2DHelper::~C2DHelper() {
    TexturedMaterial = nullptr;
    AlphaTexturedMaterial = nullptr;
    FlatMaterial = nullptr;
    Driver = nullptr;
}

CMaterial* C2DHelper::getFlatMaterial() const {
    return FlatMaterial.get();
}

CMaterial* C2DHelper::getTexturedMaterial() const {
    return TexturedMaterial.get();
}

CMaterial* C2DHelper::getAlphaTexturedMaterial() const {
    return AlphaTexturedMaterial.get();
}

void C2DHelper::initialize() {
    // Set before the manager is looked up, so a run without a driver or manager is not repeated by
    // selectMaterial; the materials then stay null unless initialize is called again.
    Initialized = 1;
    CMaterialRendererManager* renderers = Driver ? Driver->getMaterialRendererManager() : nullptr;
    if (!renderers) return;
    FlatMaterial = renderers->createBuiltInMaterial(kFlatRenderer, 0);
    AlphaTexturedMaterial = renderers->createBuiltInMaterial(kAlphaTexturedRenderer, 0);
    AlphaTextureParameter = firstTextureParameter(AlphaTexturedMaterial.get());
    TexturedMaterial = renderers->createBuiltInMaterial(kTexturedRenderer, 0);
    TextureParameter = firstTextureParameter(TexturedMaterial.get());
}

// A null texture selects the flat material whatever useAlpha says.
RefPtr<CMaterial> C2DHelper::selectMaterial(ITexture* texture, bool useAlpha) {
    if (!Initialized) initialize();
    RefPtr<CMaterial> material;
    if (!texture) {
        material = FlatMaterial;
    } else if (useAlpha) {
        material = AlphaTexturedMaterial;
        if (material) material->setParameterTexture(AlphaTextureParameter, 0, texture);
    } else {
        material = TexturedMaterial;
        if (material) material->setParameterTexture(TextureParameter, 0, texture);
    }
    // With no material the driver is still called, with null and 255 as the technique, instead of
    // the call being skipped.
    if (Driver) Driver->setMaterial(material.get(), material ? material->getTechnique() : 255, nullptr);
    if (material) material->setAlphaCompanion(texture && texture->getAlphaTexture());
    return material;
}

void C2DHelper::draw2DImage(ITexture* texture, const vector2di& position, const rect& source, const rect* clip,
                            color c, bool useAlpha) {
    selectMaterial(texture, useAlpha);
    // The size is taken from the source without its sign, so a mirrored source such as X from 64
    // to 0 still gives a destination 64 wide, while the source itself goes to the driver
    // unchanged.
    const rect destination(position.X, position.Y,
                           position.X + std::abs(source.LowerRightCorner.X - source.UpperLeftCorner.X),
                           position.Y + std::abs(source.LowerRightCorner.Y - source.UpperLeftCorner.Y));
    const color colors[4] = {c, c, c, c};
    if (Driver) Driver->draw2DTexturedQuad(destination, source, colors, clip);
}

void C2DHelper::draw2DImage(ITexture* texture, const rect& destination, const rect& source, const rect* clip,
                            const color* colors, bool useAlpha) {
    selectMaterial(texture, useAlpha);
    static const color white[4] = {color(), color(), color(), color()};
    if (Driver) Driver->draw2DTexturedQuad(destination, source, colors ? colors : white, clip);
}

void C2DHelper::draw2DRectangle(color c, const rect& area, const rect* clip) {
    selectMaterial(nullptr, false);
    const color colors[4] = {c, c, c, c};
    // The flat material was selected without a texture, so the source rectangle is left empty.
    if (Driver) Driver->draw2DTexturedQuad(area, rect(0, 0, 0, 0), colors, clip);
}

void C2DHelper::draw2DRectangle(const rect& area, color topLeft, color bottomLeft, color topRight, color bottomRight,
                                const rect* clip) {
    selectMaterial(nullptr, false);
    // The quad's corner order goes round: top-left, bottom-left, bottom-right, top-right.
    const color colors[4] = {topLeft, bottomLeft, bottomRight, topRight};
    if (Driver) Driver->draw2DTexturedQuad(area, rect(0, 0, 0, 0), colors, clip);
}

void C2DHelper::releaseTextures() {
    // Flushed before the textures are taken out, so quads still batched are drawn while their
    // material has its texture. This happens even if the materials were never created.
    if (Driver) Driver->flushBatch();
    if (!Initialized) return;
    if (TexturedMaterial) {
        TexturedMaterial->setParameterTexture(TextureParameter, 0, nullptr);
        TexturedMaterial->setAlphaCompanion(false);
    }
    if (AlphaTexturedMaterial) {
        AlphaTexturedMaterial->setParameterTexture(AlphaTextureParameter, 0, nullptr);
        AlphaTexturedMaterial->setAlphaCompanion(false);
    }
}

} // namespace quarra
