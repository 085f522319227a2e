/*
 * Draws the sky behind the city: a vertex-coloured sky mesh, the sun or the moon, cloud layers and
 * a skyline. The constructor finds the meshes in the sky scene and saves what later changes start
 * from: the sky vertices grouped by height and the skyline's original texture coordinates. The
 * setters for colours and night then rewrite the vertex buffers from that saved data, through
 * Stream objects that keep a buffer mapped while they live. render draws it all itself, with its
 * own far plane and its own part of the depth range, and gives both back to the world at the end.
 */
#include "Game/Render/CustomSkyBoxSceneNode.h"

#include "Core/Application.h"
#include "Game/Camera/CameraManager.h"
#include "Game/Render/CCustomSceneManager.h"
#include "Game/States/GS3DStuff.h"

#include "quarra/IDevice.h"
#include "quarra/collada/CColladaDatabase.h"
#include "quarra/gui/ITimelineController.h"
#include "quarra/scene/ICameraSceneNode.h"
#include "quarra/video/IVideoDriver.h"
#include "quarra/scene/CMeshBuffer.h"
#include "quarra/scene/IMesh.h"
#include "quarra/scene/IMeshSceneNode.h"
#include "quarra/video/EVertexAttribute.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CMaterialRenderer.h"
#include "quarra/video/CTextureManager.h"
#include "quarra/video/EShaderParameterType.h"
#include "quarra/video/IBuffer.h"
#include "quarra/video/ITexture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>

using quarra::CMeshBuffer;
using quarra::color;

namespace skybox {

namespace {

// One vertex stream's bytes while mapped: the address of vertex i, or null past the stream.
class Stream {
public:
    // The buffer stays mapped for the life of the object, so a Stream belongs in a short scope. A
    // missing stream, a missing buffer or a failed map ends with a count of 0, and at() then gives
    // null for every index.
    Stream(const CMeshBuffer& buffer, uint32_t attribute, uint32_t access) {
        if (!buffer.VertexStreams) return;
        stream_ = buffer.VertexStreams->findStream(attribute);
        if (!stream_ || !stream_->Buffer) {
            stream_ = nullptr;
            return;
        }
        base_ = static_cast<uint8_t*>(stream_->Buffer->map(access));
        count_ = buffer.VertexStreams->VertexCount;
        // No vertex may lie past the buffer's bytes.
        const uint32_t stride = stride_();
        // With offset 0 and 12-byte vertices, a count of 10 needs 120 bytes; if Size is 100 the
        // count falls to 8, since 7 * 12 + 12 = 96 fits. The 64-bit sum keeps large counts from
        // wrapping.
        const uint32_t size = stream_->Buffer->Size;
        while (count_ > 0 && uint64_t(stream_->Offset) + uint64_t(count_ - 1) * stride + width_() > size) --count_;
        if (!base_) count_ = 0;
    }
    // base_ is set only by a successful map, so map and unmap stay paired.
    ~Stream() {
        if (base_) stream_->Buffer->unmap();
    }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    uint32_t count() const { return count_; }
    // count_ is 0 whenever stream_ or base_ is null, so the index test alone guards both pointers.
    uint8_t* at(uint32_t i) const { return i < count_ ? base_ + stream_->Offset + size_t(i) * stride_() : nullptr; }
    // at() gives a bare address, so callers check the format first. Extra components are accepted:
    // three-float coordinates also pass floats(2).
    bool floats(uint32_t n) const {
        return stream_ && stream_->ValueType == quarra::EVVT_FLOAT && stream_->ComponentCount >= n;
    }
    bool bytes4() const {
        return stream_ && stream_->ValueType == quarra::EVVT_UNSIGNED_BYTE && stream_->ComponentCount == 4;
    }

private:
    uint32_t width_() const {
        // Any value type other than unsigned byte is counted as four bytes per component.
        return stream_->ValueType == quarra::EVVT_UNSIGNED_BYTE ? stream_->ComponentCount : 4u * stream_->ComponentCount;
    }
    // A Stride of 0 means tightly packed: three floats then step by 12 bytes.
    uint32_t stride_() const { return stream_->Stride ? stream_->Stride : width_(); }

    const quarra::SVertexStream* stream_ = nullptr;
    uint8_t* base_ = nullptr;
    uint32_t count_ = 0;
};

// Copied byte by byte, because a vertex address need not be aligned for a float.
float FloatAt(const uint8_t* p, int i) {
    float v;
    std::memcpy(&v, p + 4 * i, 4);
    return v;
}

color Lerp(const color& a, const color& b, float t) {
    // The result is cut, not rounded: from 10 to 20 at 0.25 gives 12. t is not clamped; only
    // values from 0 to 1 keep the result between the two ends.
    auto channel = [t](uint8_t x, uint8_t y) { return uint8_t(int(float(x) + t * (float(y) - float(x)))); };
    return color(channel(a.R, b.R), channel(a.G, b.G), channel(a.B, b.B), channel(a.A, b.A));
}

void WriteColor(uint8_t* p, const color& c) {
    p[0] = c.R;
    p[1] = c.G;
    p[2] = c.B;
    p[3] = c.A;
}

} // namespace

// Sorts vertex indices into rings of equal height, group 0 the lowest. The groups stay empty when
// the positions are not at least three floats.
void HeightGroups(const CMeshBuffer& buffer, std::vector<uint32_t> (&groups)[8]) {
    for (auto& g : groups) g.clear();
    Stream positions(buffer, quarra::EVA_POSITION, quarra::EBA_READ);
    if (!positions.floats(3)) return;
    std::map<uint32_t, std::vector<uint32_t>> byKey;
    for (uint32_t i = 0; i < positions.count(); ++i) {
        const float z = FloatAt(positions.at(i), 2);
        const float scaled = z * 255.0f;
        // Heights are compared in steps of 1/255, so 0.5 (127.5) and 0.501 (127.8) share key 127.
        // Zero and everything below it falls into key 0, which also keeps a negative float from
        // being converted to unsigned.
        const uint32_t key = scaled > 0.0f ? uint32_t(scaled) : 0u;
        byKey[key].push_back(i);
    }
    size_t k = 0;
    for (auto& [key, indices] : byKey) {
        // The map runs in ascending key order, so with more than eight heights the highest ones
        // get no group and are not recoloured through the groups.
        if (k == 8) break;
        groups[k++] = std::move(indices);
    }
}

// Copies the coordinates out while the buffer is mapped; the result is empty when they are not at
// least two floats.
std::vector<std::pair<float, float>> TexCoords(const CMeshBuffer& buffer) {
    std::vector<std::pair<float, float>> out;
    Stream uv(buffer, quarra::EVA_TEXCOORD0, quarra::EBA_READ);
    if (!uv.floats(2)) return out;
    out.reserve(uv.count());
    for (uint32_t i = 0; i < uv.count(); ++i) out.emplace_back(FloatAt(uv.at(i), 0), FloatAt(uv.at(i), 1));
    return out;
}

// Works from the saved coordinates, not from the buffer, so repeated calls don't add up and day
// restores the original values exactly.
void WriteNightTexCoords(CMeshBuffer& buffer, const std::vector<std::pair<float, float>>& saved, bool night) {
    Stream uv(buffer, quarra::EVA_TEXCOORD0, quarra::EBA_READ_WRITE);
    if (!uv.floats(2)) return;
    const uint32_t n = std::min<uint32_t>(uv.count(), uint32_t(saved.size()));
    for (uint32_t i = 0; i < n; ++i) {
        // A saved v of 0.25 becomes 0.375 at night and 0.25 again by day. Only v, four bytes into
        // the vertex's coordinates, is written; u stays.
        const float v = saved[i].second + (night ? 0.125f : 0.0f);
        std::memcpy(uv.at(i) + 4, &v, 4);
    }
}

// Fills the colours for the height groups from both ends inwards: 7 down to 4 and 0 up to 3. Each
// step blends the record's colour towards the neighbour already computed, so the order of the
// lines matters. With a = 0 the record's colours come out unblended, in reverse order.
void SkyGroupColors(const SkyColorRecord& r, float a, float mt, float mb, float b, color (&out)[8]) {
    out[7] = r.colors[0];
    // With a = 1, mt = 0.5 and reds of 200 in colors[0] and 100 in colors[1], out[6] gets 150, and
    // out[5] then blends towards that 150, not towards the record's 100.
    out[6] = Lerp(r.colors[1], out[7], a * mt);
    out[5] = Lerp(r.colors[2], out[6], a * mb);
    out[4] = Lerp(r.colors[3], out[5], a * b);
    out[0] = r.colors[7];
    out[1] = Lerp(r.colors[6], out[0], a * mt);
    out[2] = Lerp(r.colors[5], out[1], a * mb);
    // The lowest ring takes the middle factor like the one above it.
    out[3] = Lerp(r.colors[4], out[2], a * mb);
}

// The groups index the position stream, while this writes the colour stream; an index past its end
// gives null and is skipped. An empty group writes nothing.
void WriteGroupColors(CMeshBuffer& buffer, const std::vector<uint32_t> (&groups)[8], const color (&colors)[8]) {
    Stream c(buffer, quarra::EVA_COLOR0, quarra::EBA_READ_WRITE);
    if (!c.bytes4()) return;
    for (int g = 0; g < 8; ++g)
        for (uint32_t i : groups[g])
            if (uint8_t* p = c.at(i)) WriteColor(p, colors[g]);
}

void FillColor(CMeshBuffer& buffer, const color& value) {
    Stream c(buffer, quarra::EVA_COLOR0, quarra::EBA_READ_WRITE);
    if (!c.bytes4()) return;
    for (uint32_t i = 0; i < c.count(); ++i) WriteColor(c.at(i), value);
}

// Splits the mesh at height 0, which itself counts as upper. Only vertices present in both streams
// are coloured.
void WriteHeightColors(CMeshBuffer& buffer, const color& upper, const color& lower) {
    Stream positions(buffer, quarra::EVA_POSITION, quarra::EBA_READ);
    Stream c(buffer, quarra::EVA_COLOR0, quarra::EBA_READ_WRITE);
    if (!positions.floats(3) || !c.bytes4()) return;
    const uint32_t n = std::min(positions.count(), c.count());
    for (uint32_t i = 0; i < n; ++i) WriteColor(c.at(i), FloatAt(positions.at(i), 2) >= 0.0f ? upper : lower);
}

} // namespace skybox

// While false, render skips all drawing but still sets the camera and depth range for the world.
bool gDrawSkybox = true;

namespace {

// A null node, or one that is not a mesh node, fails the cast and is left alone.
void ColorMesh(quarra::ISceneNode* node, const color& c) {
    auto* meshNode = dynamic_cast<quarra::IMeshSceneNode*>(node);
    quarra::RefPtr<quarra::IMesh> mesh = meshNode ? meshNode->getMesh() : nullptr;
    if (!mesh) return;
    for (uint32_t i = 0; i < mesh->getMeshBufferCount(); ++i)
        if (quarra::RefPtr<CMeshBuffer> buffer = mesh->getMeshBuffer(i)) skybox::FillColor(*buffer, c);
}

// Goes on into the children even below a match, so the whole subtree is covered.
void ColorAllOfType(quarra::ISceneNode* node, uint32_t type, const color& c) {
    if (node->getType() == type) ColorMesh(node, c);
    for (quarra::ISceneNode* child : node->getChildren()) ColorAllOfType(child, type, c);
}

} // namespace

void SetNodeVertexColor(quarra::ISceneNode* node, const color& c) {
    if (!node) return;
    using quarra::makeSceneNodeType;
    // Mesh types are coloured directly. The two container types colour only the 'daem' nodes in
    // their subtree, so a 'daes' node below them keeps its colours, and any other type is ignored.
    const uint32_t type = node->getType();
    if (type == makeSceneNodeType('d', 'a', 'e', 'M') || type == makeSceneNodeType('d', 'a', 'e', 'm') ||
        type == makeSceneNodeType('d', 'a', 'e', 's'))
        ColorMesh(node, c);
    else if (type == makeSceneNodeType('d', 'a', 'e', 'n') || type == makeSceneNodeType('d', 'a', 'e', 'r'))
        ColorAllOfType(node, makeSceneNodeType('d', 'a', 'e', 'm'), c);
}

// Starts hidden; the sky's render shows a body just for its own drawing and hides it again.
SkyBodyNode::SkyBodyNode(quarra::IVideoDriver* driver, bool moon)
    : CBillboardSceneNode(driver, -1, {0, 0, 0}, quarra::dimension2df(256.0f, 256.0f), color(), color()), isMoon(moon) {
    setVisible(false);
    setRenderingLayer(100);
}

// Null when the driver, the effect file, the effect, its renderer or the technique is missing. A
// texture that can't be had is no failure: the material is returned without it.
quarra::RefPtr<quarra::CMaterial> CreateSkyMaterial(quarra::IVideoDriver* driver, const char* technique,
                                                    const char* textureName) {
    if (!driver) return nullptr;
    quarra::CColladaDatabase database("./CustomEffects.bdae");
    if (!database.isLoaded() || !database.getEffect(kSkyEffect)) return nullptr;
    quarra::RefPtr<quarra::CMaterialRenderer> renderer = database.createMaterialFromEffect(driver, kSkyEffect);
    if (!renderer) return nullptr;
    // 255 is the answer for an unknown technique, as 0xFFFF is for an unknown parameter below.
    const uint8_t id = renderer->getTechniqueID(technique);
    if (id == 255) return nullptr;
    quarra::RefPtr<quarra::CMaterial> material = quarra::CMaterial::allocate(renderer.get(), kSkyEffect);
    if (!material) return nullptr;
    material->setTechnique(id);
    const uint16_t diffuse = renderer->getParameterID("Diffuse");
    if (diffuse != 0xFFFF && textureName)
        if (quarra::RefPtr<quarra::ITexture> texture = driver->getTextureManager()->getTexture(textureName))
            material->setParameterTexture(diffuse, 0, texture.get());
    return material;
}

// Covers the node's own materials, not its children's. A material without an Object_Alpha
// parameter is skipped.
void SetObjectAlpha(quarra::ISceneNode* node, float alpha) {
    if (!node) return;
    for (uint32_t i = 0; i < node->getMaterialCount(); ++i) {
        quarra::RefPtr<quarra::CMaterial> material = node->getMaterial(i);
        const quarra::CMaterialRenderer* renderer = material ? material->getRenderer() : nullptr;
        const uint16_t id = renderer ? renderer->getParameterID("Object_Alpha") : 0xFFFF;
        if (id != 0xFFFF) material->setParameterFloat(id, 0, alpha);
    }
}

// The body is returned even when its material could not be made, so the result is never null.
quarra::RefPtr<SkyBodyNode> createSkyBody(quarra::IVideoDriver* driver, const char* textureName, bool isMoon) {
    quarra::RefPtr<SkyBodyNode> body(new SkyBodyNode(driver, isMoon));
    if (quarra::RefPtr<quarra::CMaterial> material =
            CreateSkyMaterial(driver, isMoon ? "L0_----_Al_----_----_----_----" : "L0_----_Ad_----_----_----_----", textureName))
        body->setMaterial(material.get());
    return body;
}

namespace {

// Null when the root, the node, its mesh or the first buffer is missing; callers test the pointer
// before each use.
CMeshBuffer* FirstBuffer(quarra::ISceneNode* root, const char* uid) {
    if (!root) return nullptr;
    quarra::RefPtr<quarra::ISceneNode> node = root->findNodeByUID(uid);
    auto* meshNode = dynamic_cast<quarra::IMeshSceneNode*>(node.get());
    if (!meshNode) return nullptr;
    quarra::RefPtr<quarra::IMesh> mesh = meshNode->getMesh();
    if (!mesh || mesh->getMeshBufferCount() == 0) return nullptr;
    // The mesh keeps its buffers while the sky scene holds the mesh.
    return mesh->getMeshBuffer(0).get();
}

// The material's first diffuse and first ambient colour parameter, each grey v.
void SetColorDefaults(quarra::CMaterial* material, float v) {
    const quarra::CMaterialRenderer* renderer = material ? material->getRenderer() : nullptr;
    if (!renderer) return;
    for (uint16_t kind : {uint16_t(quarra::ESPT_DIFFUSE_COLOR), uint16_t(quarra::ESPT_AMBIENT_COLOR)}) {
        const uint16_t id = renderer->getParameterIDByType(kind);
        if (id != 0xFFFF) material->setParameterCvtColorf(id, 0, quarra::colorf(v, v, v, 1.0f));
    }
}

} // namespace

// The order matters: the meshes are looked up first, their heights and coordinates are saved
// before any setter changes the buffers, and the background texture comes after farCity_, which it
// needs.
CustomSkyBoxSceneNode::CustomSkyBoxSceneNode(quarra::ISceneNode* skyScene, quarra::IClipTimelineController* timeline,
                                             const char* backgroundTexture)
    : CEmptySceneNode(-1), skyScene_(skyScene) {
    setAutomaticCulling(0);
    if (skyScene) addChild(skyScene);
    // With this switch off only the sky mesh is kept: no timeline, skyline or clouds, and the
    // calls that need them do nothing.
    const bool texture = GetSceneRenderSwitches().drawSkyboxTexture;
    if (texture) timeline_ = quarra::RefPtr<quarra::IClipTimelineController>(timeline);
    skyBuffer_ = FirstBuffer(skyScene, "sky-mesh");
    if (texture) {
        farCityBuffers_[0] = FirstBuffer(skyScene, "farcity-mesh");
        farCityBuffers_[1] = FirstBuffer(skyScene, "farcity2-mesh");
    }
    if (skyScene) {
        skyMesh_ = skyScene->findNodeByUID("sky-mesh").get();
        farCity_ = texture ? skyScene->findNodeByUID("farcity-mesh").get() : nullptr;
        // render draws in this order, so farcity-mesh comes after farcity2-mesh.
        for (const char* uid : {"farcity2-mesh", "farcity-mesh"})
            if (quarra::ISceneNode* node = texture ? skyScene->findNodeByUID(uid).get() : nullptr) farCityNodes_.push_back(node);
        // Cloud layers are numbered from clouds_00-mesh without gaps: if 00, 01 and 03 exist, the
        // search stops at 02 and keeps two. Each number is tried plain first, then with the skin
        // suffix.
        for (int i = 0; texture; ++i) {
            char name[40];
            std::snprintf(name, sizeof name, "clouds_%2.2d-mesh", i);
            quarra::ISceneNode* node = skyScene->findNodeByUID(name).get();
            if (!node) {
                std::snprintf(name, sizeof name, "clouds_%2.2d-mesh-skin", i);
                node = skyScene->findNodeByUID(name).get();
            }
            if (!node) break;
            clouds_.push_back(node);
        }
        // Layers that share a material follow each other, so that batching joins them.
        std::sort(clouds_.begin(), clouds_.end(), [](quarra::ISceneNode* a, quarra::ISceneNode* b) {
            // std::less gives pointers a defined total order, which a plain < does not promise for
            // unrelated objects. A node without materials sorts by null.
            auto first = [](quarra::ISceneNode* n) { return n->getMaterialCount() ? n->getMaterial(0).get() : nullptr; };
            return std::less<const void*>()(first(a), first(b));
        });
    }
    if (skyBuffer_) skybox::HeightGroups(*skyBuffer_, heightGroups_);
    if (farCityBuffers_[0]) farCityTexCoords_ = skybox::TexCoords(*farCityBuffers_[0]);
    if (farCityBuffers_[1]) farCity2TexCoords_ = skybox::TexCoords(*farCityBuffers_[1]);
    if (backgroundTexture && *backgroundTexture && farCity_) setBackgroundTexture(backgroundTexture);
    // The skyline a little darker than its texture, the clouds a little less.
    if (farCity_) {
        if (farCity_->getMaterialCount() > 0) farCityMaterial_ = farCity_->getMaterial(0);
        SetColorDefaults(farCityMaterial_.get(), 0.8f);
        if (!clouds_.empty() && clouds_[0]->getMaterialCount() > 0) SetColorDefaults(clouds_[0]->getMaterial(0).get(), 0.9f);
    }
    // Registration never draws the sky: the game scene manager renders it.
    setVisible(false);
}

quarra::RefPtr<quarra::CMaterial> CustomSkyBoxSceneNode::getMaterial(uint32_t index) const {
    return index == 0 ? farCityMaterial_ : nullptr;
}

// Does nothing without a skyline mesh or when the name is already the current one.
void CustomSkyBoxSceneNode::setBackgroundTexture(const char* name) {
    if (!name || !farCity_ || backgroundTextureName_ == name) return;
    backgroundTextureName_ = name;
    quarra::IVideoDriver* driver = Application::GetVideoDriver();
    quarra::RefPtr<quarra::ITexture> texture = driver ? driver->getTextureManager()->getTexture(name) : nullptr;
    // Fetched again before the texture is checked, so farCityMaterial_ follows the node even when
    // no texture was found.
    farCityMaterial_ = farCity_->getMaterialCount() > 0 ? farCity_->getMaterial(0) : nullptr;
    if (!farCityMaterial_ || !texture) return;
    const quarra::CMaterialRenderer* renderer = farCityMaterial_->getRenderer();
    if (!renderer) return;
    const uint16_t sampler = renderer->getParameterIDByType(quarra::ESPT_TEXTURE);
    if (sampler != 0xFFFF) farCityMaterial_->setParameterTexture(sampler, 0, texture.get());
    const uint16_t alphaRef = renderer->getParameterIDByType(quarra::ESPT_ALPHA_REF);
    if (alphaRef != 0xFFFF) farCityMaterial_->setParameterFloat(alphaRef, 0, 0.5f);
    for (uint32_t axis = 0; axis < 3; ++axis) texture->setWrap(axis, 0);
}

CustomSkyBoxSceneNode::~CustomSkyBoxSceneNode() = default;

uint32_t CustomSkyBoxSceneNode::getType() const {
    return kType;
}

// Returns early when the state is unchanged, which saves mapping and rewriting the buffer on every
// call.
void CustomSkyBoxSceneNode::setNight(bool night) {
    if (!farCityBuffers_[0] || uint8_t(night) == night_) return;
    night_ = night ? 1 : 0;
    skybox::WriteNightTexCoords(*farCityBuffers_[0], farCityTexCoords_, night);
}

void CustomSkyBoxSceneNode::setTimeOfDay(int64_t ms) {
    // There is no timeline when the constructor found the sky texture switch off or was given
    // none.
    if (!timeline_) return;
    // The first clip's length, read once, spans the day.
    if (dayClipDuration_ < 0.0f) dayClipDuration_ = timeline_->getClipLength(0);
    timeline_->setClip(0);
    // 86400000 is the number of milliseconds in a day. With a clip 10000 long, noon (43200000)
    // sets time 5000; fractions are dropped.
    timeline_->setTime(float(int64_t(dayClipDuration_ * (float(ms) / 86400000.0f))));
}

// Uses the height groups saved by the constructor, so the positions are not read again. The
// factors pass unchanged to SkyGroupColors.
void CustomSkyBoxSceneNode::setSkyColors(const SkyColorRecord& record, float a, float mt, float mb, float b) {
    if (!skyBuffer_) return;
    color colors[8];
    skybox::SkyGroupColors(record, a, mt, mb, b, colors);
    skybox::WriteGroupColors(*skyBuffer_, heightGroups_, colors);
    ++colorWrites_;
}

// colors must hold two entries: the first for vertices at height 0 and above, the second for those
// below.
void CustomSkyBoxSceneNode::setFarCityColors(const color* colors) {
    for (CMeshBuffer* buffer : farCityBuffers_)
        if (buffer) skybox::WriteHeightColors(*buffer, colors[0], colors[1]);
}

void CustomSkyBoxSceneNode::render(uint32_t) {
    bodiesDrawn_ = 0;
    quarra::IVideoDriver* driver = Application::GetVideoDriver();
    // Batching is off on every return from here on; only the cloud loop turns it on.
    if (driver) driver->setOption(quarra::EVDO_DYNAMIC_BATCHING, false);
    quarra::ICameraSceneNode* c = CameraManager::GetInstance()->GetActiveCameraNode();
    if (!c || !driver) return;
    // The world's scene manager (the device's) holds the split of the depth range.
    quarra::IDevice* device = Application::GetDevice();
    auto* scene = dynamic_cast<CCustomSceneManager*>(device ? device->getSceneManager() : nullptr);
    // Splits the depth range between sky and world: with a slice of 0.9 the sky gets 0.9 to 1 and
    // the world 0 to 0.9. Without the custom scene manager the slice is 1 and the world has the
    // full range.
    const float s = scene ? scene->GetNearSlice() : 1.0f;
    const float renderDistance = GetRenderDistanceSetting();
    // Puts back the world's far value and depth range. Both the skipped and the full path must
    // call it, or the world would be drawn with the sky's settings.
    auto restore = [&] {
        c->setFarValue(renderDistance);
        c->onRegisterSceneNode(0);
        c->render(0);
        driver->setDepthRange(0.0f, s);
    };
    if (!gDrawSkybox) {
        restore();
        return;
    }
    driver->setDepthRange(s, 1.0f);
    setVisible(true);
    c->setFarValue(306000.0f);
    c->onRegisterSceneNode(0);
    c->render(0);
    // The sky follows the camera horizontally at height 0 and turns with its heading.
    quarra::vector3d p = c->getAbsolutePosition();
    p.Z = 0.0f;
    // Only the horizontal direction counts. A camera looking straight down leaves d at zero, is
    // not divided by its length, and gets yaw 0.
    quarra::vector3d d = c->getTarget() - p;
    d.Z = 0.0f;
    const float length = std::sqrt(d.X * d.X + d.Y * d.Y);
    if (length != 0.0f) {
        d.X /= length;
        d.Y /= length;
    }
    const float yaw = std::atan2(d.Y, d.X);
    if (skyMesh_) {
        // Only the sky mesh turns with the camera; clouds and skyline follow its position but keep
        // their own rotation. A heading along +Y gives a yaw of 90 degrees, so z and w are both
        // about 0.707.
        skyMesh_->setRotation(quarra::quaternion(0.0f, 0.0f, std::sin(yaw / 2.0f), std::cos(yaw / 2.0f)));
        skyMesh_->setScale({1.0f, 2.0f, 1.0f});
    }
    setPosition(p);
    setScale({120000.0f, 120000.0f, 120000.0f * c->getAspectRatio()});
    const quarra::vector3d eye = c->getAbsolutePosition();
    if (sunBody) {
        // direction is an offset from the eye, taken at its real height, unlike the sky's own
        // position. A Z of -49 still shows the sun; -50 and lower hide it.
        sunBody->setVisible(sunBody->direction.Z > -50.0f);
        sunBody->setPosition(eye + sunBody->direction);
        sunBody->updateAbsoluteTransformation(0);
    }
    // The moon gets its turn only when the sun is not visible, so at most one of the two is placed
    // and shown here. It passes the same height test as the sun.
    if (moonBody && !(sunBody && sunBody->isTrulyVisible())) {
        moonBody->setVisible(true);
        moonBody->setPosition(eye + moonBody->direction);
        moonBody->updateAbsoluteTransformation(0);
        moonBody->setVisible(moonBody->direction.Z > -50.0f);
    }
    // Must follow the position, scale and rotation changes above and come before the first draw,
    // so that the meshes are drawn where the camera is now.
    updateAbsoluteTransformation(1);
    // From here on the draw order runs from back to front: sky, sun or moon, clouds, skyline.
    if (skyMesh_) skyMesh_->render(1);
    if (sunBody && sunBody->isTrulyVisible()) {
        sunBody->render(1);
        // Bit 1 stands for the sun and bit 2 for the moon; the field was cleared at the start, so
        // it describes this call alone.
        bodiesDrawn_ |= 1;
    }
    if (moonBody && moonBody->isTrulyVisible()) {
        moonBody->render(1);
        bodiesDrawn_ |= 2;
    }
    // The constructor sorted the layers by material, so neighbours in this loop can be joined into
    // one batch.
    driver->setOption(quarra::EVDO_DYNAMIC_BATCHING, true);
    for (quarra::ISceneNode* cloud : clouds_) {
        const quarra::RefPtr<quarra::IMesh> mesh =
            dynamic_cast<quarra::IMeshSceneNode*>(cloud) ? static_cast<quarra::IMeshSceneNode*>(cloud)->getMesh() : nullptr;
        const uint32_t buffers = mesh ? mesh->getMeshBufferCount() : 1u;
        // Mesh buffers are passed to render counted from 1, so a mesh with three gets 1, 2 and 3.
        // A cloud node without a mesh is still rendered once.
        for (uint32_t i = 1; i <= buffers; ++i) cloud->render(i);
    }
    driver->setOption(quarra::EVDO_DYNAMIC_BATCHING, false);
    for (quarra::ISceneNode* city : farCityNodes_) city->render(1);
    // Comes after the last sky draw. The sky and its bodies are then hidden again, so that the
    // normal scene pass does not draw them a second time.
    restore();
    setVisible(false);
    if (sunBody) sunBody->setVisible(false);
    if (moonBody) moonBody->setVisible(false);
}
