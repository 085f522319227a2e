/*
 * Collects quads as plain triangles in a CPU-side array and hands them to the video driver in one
 * draw. The constructor ties a vertex buffer to that array, addQuad appends to it, and flush draws
 * what is there and rewinds the count. addQuad flushes by itself only when the array is full, so
 * the last quads of a pass need a flush from the caller.
 */
#include "Data/Flipsheet/SpriteBatch.h"

#include "Core/Application.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CMaterialRenderer.h"
#include "quarra/video/CMaterialRendererManager.h"
#include "quarra/video/CVertexStreams.h"
#include "quarra/video/ITexture.h"
#include "quarra/video/IVideoDriver.h"
#include "quarra/video/SPrimitiveDescription.h"

#include <cstring>
#include <memory>

namespace {

// Built-in material renderer 11: unlit, textured, blended by the texture's alpha (and the
// vertex colour's), no depth, no culling. Renderer 8 blends by the vertex alpha alone, which
// would draw the sheet's transparent texels as black.
constexpr uint32_t kSpriteRenderer = 11;
std::unique_ptr<SpriteBatch> g_spriteBatch;

} // namespace

SpriteBatch* SpriteBatch::create(quarra::ITexture* texture) {
    // The new batch is built before the assignment deletes the earlier one. Pointers to the
    // earlier batch end here, and quads it still held are dropped undrawn.
    g_spriteBatch = std::make_unique<SpriteBatch>(texture);
    return g_spriteBatch.get();
}

SpriteBatch* SpriteBatch::GetInstance() {
    return g_spriteBatch.get();
}

void SpriteBatch::destroy() {
    g_spriteBatch.reset();
}

SpriteBatch::SpriteBatch(quarra::ITexture* texture)
    : texture_(texture), vertices_(size_t(kVertexCount) * kVertexSize, 0) {
    // Without a usable size the scales stay 0, which avoids a division by zero and puts every
    // texture coordinate at 0.
    if (texture && texture->getWidth() > 0 && texture->getHeight() > 0) {
        inverseWidth_ = 1.0f / float(texture->getWidth());
        inverseHeight_ = 1.0f / float(texture->getHeight());
    }
    quarra::IVideoDriver* driver = Application::GetVideoDriver();
    quarra::CMaterialRendererManager* renderers = driver ? driver->getMaterialRendererManager() : nullptr;
    if (!renderers) return;
    material_ = renderers->createBuiltInMaterial(kSpriteRenderer);
    if (material_ && material_->getRenderer()) {
        const uint16_t parameter = material_->getRenderer()->getParameterIDByType(quarra::ESPT_TEXTURE, 0, true);
        material_->setParameterTexture(parameter, 0, texture);
    }
    // Position, texture coordinate 0 and colour 0 interleaved: 12 + 8 + 4 bytes.
    streams_ = quarra::CVertexStreams::allocateForAttributeCount(1, 1u << quarra::EVA_COLOR0);
    // The buffer gets the array's own address and flush passes no data later, so vertices_ must
    // not be resized after this.
    buffer_ = driver->createBuffer(quarra::EBT_VERTEX, quarra::EBU_CLIENT, uint32_t(vertices_.size()),
                                   vertices_.data(), false);
    // With either one missing streams_ ends up null, so flush can test streams_ alone before it
    // uses buffer_.
    if (streams_ && buffer_) streams_->setInterleavedStreams(buffer_.get(), 0xFFFFFFFFu, false, false);
    else streams_ = nullptr;
}

SpriteBatch::~SpriteBatch() {
    // Members are destroyed in reverse order of declaration, which would free vertices_ before
    // buffer_; dropping the references here comes before both.
    streams_ = nullptr;
    buffer_ = nullptr;
    material_ = nullptr;
}

void SpriteBatch::addQuad(const quarra::rect& destination, const quarra::rect& source, quarra::color colour) {
    // 170 quads fill 1020 vertices; the next would need 1026, so it goes to the start after a
    // flush.
    if (count_ + kQuadVertices > kVertexCount) flush();
    const float x0 = float(destination.UpperLeftCorner.X), y0 = float(destination.UpperLeftCorner.Y);
    const float x1 = float(destination.LowerRightCorner.X), y1 = float(destination.LowerRightCorner.Y);
    const float u0 = float(source.UpperLeftCorner.X) * inverseWidth_, v0 = float(source.UpperLeftCorner.Y) * inverseHeight_;
    const float u1 = float(source.LowerRightCorner.X) * inverseWidth_, v1 = float(source.LowerRightCorner.Y) * inverseHeight_;
    // Two triangles share the diagonal from lower left to upper right and wind the same way.
    const float corners[kQuadVertices][4] = {{x1, y1, u1, v1}, {x1, y0, u1, v0}, {x0, y1, u0, v1},
                                             {x0, y1, u0, v1}, {x1, y0, u1, v0}, {x0, y0, u0, v0}};
    uint8_t* out = vertices_.data() + size_t(count_) * kVertexSize;
    for (const auto& c : corners) {
        const float v[5] = {c[0], c[1], 0.0f, c[2], c[3]};
        std::memcpy(out, v, sizeof v);
        std::memcpy(out + 20, &colour, 4);
        out += kVertexSize;
    }
    count_ += kQuadVertices;
}

void SpriteBatch::flush() {
    if (count_ == 0) return;
    quarra::IVideoDriver* driver = Application::GetVideoDriver();
    if (driver && streams_ && material_) {
        if (buffer_->Usage != quarra::EBU_CLIENT) buffer_->markDirty();
        streams_->VertexCount = uint32_t(count_);
        driver->setMaterial(material_.get(), material_->getTechnique(), nullptr);
        driver->setDepthTestEnable(false);
        driver->setDepthMask(false);
        quarra::SPrimitiveDescription triangles;
        triangles.IndexCount = uint32_t(count_);
        triangles.FirstVertex = 0;
        triangles.EndVertex = uint32_t(count_);
        triangles.IndexType = 255;
        triangles.PrimitiveType = quarra::EPT_TRIANGLES;
        driver->drawPrimitives(streams_.get(), triangles);
        // The batcher copies what it takes; the buffer is written again from the start.
        driver->flushBatch();
        ++flushes_;
    }
    // Also reset when nothing could be drawn: addQuad counts on a flush to make room and does not
    // check again.
    count_ = 0;
}
