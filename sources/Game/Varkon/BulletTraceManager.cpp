/*
 * Collects gunshots in a small array and carries each through a fixed life. AddTrace appends a
 * shot, the next onAnimate brings its streak to full length for render to draw, and the onAnimate
 * after that plays the impact and removes it. Live traces fill slots 0 to traceCount_ - 1 without
 * gaps, and the loops here rely on that. Whatever changes the traces also calls UpdateBox, because
 * culling goes by that box. The constructor prepares the material, streams and models, and render
 * draws nothing if the material or the streams are missing.
 */
#include "Game/Varkon/BulletTraceManager.h"

#include "Core/Application.h"
#include "Game/World/PooledNode.h"
#include "Game/World/World.h"

#include "quarra/core/Log.h"
#include "quarra/gui/ITimelineController.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/scene/ICameraSceneNode.h"
#include "quarra/scene/ICuller.h"
#include "quarra/scene/ISceneNodeRegistrar.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CMaterialRenderer.h"
#include "quarra/video/CMaterialRendererManager.h"
#include "quarra/video/CVertexStreams.h"
#include "quarra/video/IVideoDriver.h"
#include "quarra/video/SPrimitiveDescription.h"

#include <cmath>
#include <cstring>

namespace {

using quarra::quaternion;
using quarra::vector3d;

// "Unlit Non Textured Blend", drawn additively: the streaks brighten what lies behind them.
constexpr uint32_t kTraceMaterial = 1;
constexpr const char* kTraceRenderer = "Bullet Trace";
// Blend factor 1 is ONE for source and destination: the low byte 17 of the pass's first word.
constexpr uint32_t kAdditiveFactor = 1;
// With both blend factors at ONE, alpha does not scale what is added, so the fade along the streak
// comes from the darker RGB at the tail.
const uint8_t kHeadColour[4] = {92, 59, 0, 255};
const uint8_t kTailColour[4] = {16, 8, 0, 255};

// A vector of length 0 comes back as zero, which avoids a division by zero. (0, 3, 4) has length 5
// and gives (0, 0.6, 0.8).
vector3d UnitOrZero(const vector3d& v) {
    const float length = v.getLength();
    return length > 0.0f ? v * (1.0f / length) : vector3d();
}

// The built-in material's shader with its passes drawn additively, as a renderer of its own: the
// built-in renderer is shared by every material made from it.
quarra::RefPtr<quarra::CMaterial> MakeTraceMaterial(quarra::IVideoDriver* driver) {
    quarra::CMaterialRendererManager* renderers = driver ? driver->getMaterialRendererManager() : nullptr;
    if (!renderers) return nullptr;
    // Loaded before the build begins: loading builds renderers of its own on this thread.
    quarra::RefPtr<quarra::CMaterialRenderer> base = renderers->getBuiltInRenderer(kTraceMaterial);
    const quarra::SRenderPass* pass = base ? base->getPass(0, 0) : nullptr;
    quarra::RefPtr<quarra::CMaterialRenderer> renderer;
    // The build runs only on a result of 1. Otherwise it is skipped, and the check further down
    // decides by whatever the call left in `renderer`.
    if (pass && pass->Shader && renderers->beginOrFindMaterialRenderer(kTraceRenderer, renderer) == 1) {
        // A copy of the state, so the blend changes do not reach the shared built-in pass.
        quarra::SRenderState state = pass->RenderState;
        state.BlendFactorSrc = kAdditiveFactor;
        state.BlendFactorDest = kAdditiveFactor;
        state.BlendEnable = 1;
        renderers->beginTechnique(base->getTechnique(0)->Name.c_str(), 1);
        renderers->addRenderPass(pass->Shader, state);
        renderers->endTechnique(true, 0);
        renderers->endMaterialRenderer(nullptr, nullptr, &renderer);
    }
    if (!renderer || renderer->getTechniqueCount() == 0) {
        quarra::printLog("BulletTraceManager: no trace material", quarra::ELL_ERROR);
        return nullptr;
    }
    return quarra::CMaterial::allocate(renderer.get(), nullptr);
}

// The model stays hidden until an impact plays it. Without a root it is still returned, held only
// by the caller's pointer. `logged` belongs to the caller, so repeated loads of one missing file
// report it once.
quarra::RefPtr<quarra::ISceneNode> LoadImpactModel(const char* file, quarra::ISceneNode* root, bool& logged) {
    quarra::RefPtr<quarra::ISceneNode> model = Application::LoadScene(file, true);
    if (!model) {
        if (!logged) quarra::printLog((std::string("BulletTraceManager: no impact model ") + file).c_str(), quarra::ELL_ERROR);
        logged = true;
        return nullptr;
    }
    model->setVisible(false);
    if (root) root->addChild(model.get());
    return model;
}

} // namespace

BulletTraceManager::BulletTraceManager() : ISceneNode(-1, vector3d(), quaternion(), vector3d(1.0f, 1.0f, 1.0f)) {
    box_ = quarra::box3d(vector3d(), vector3d());
    quarra::IVideoDriver* driver = Application::GetVideoDriver();
    if (driver) {
        material_ = MakeTraceMaterial(driver);
        // The buffer is created over vertices_, 3 * 8 * 16 = 384 bytes. render rewrites that same
        // array in place and then marks the buffer dirty, so the array must live as long as the
        // buffer is used.
        quarra::RefPtr<quarra::IBuffer> buffer =
            driver->createBuffer(quarra::EBT_VERTEX, quarra::EBU_DYNAMIC, sizeof vertices_, vertices_, false);
        constexpr uint32_t mask = (1u << quarra::EVA_POSITION) | (1u << quarra::EVA_COLOR0);
        quarra::RefPtr<quarra::CVertexStreams> streams = quarra::CVertexStreams::allocate(mask);
        // streams_ is set only when both objects exist; render takes a null streams_ as a reason
        // to draw nothing.
        if (buffer && streams) {
            quarra::SVertexStream layout[2];
            layout[0].Buffer = buffer;
            layout[0].Offset = 0;
            layout[0].ValueType = quarra::EVVT_FLOAT;
            layout[0].ComponentCount = 3;
            layout[1].Buffer = buffer;
            layout[1].Offset = kColourOffset;
            layout[1].ValueType = quarra::EVVT_UNSIGNED_BYTE;
            layout[1].ComponentCount = 4;
            // Both attributes are interleaved in one buffer, so they share the 16-byte stride and
            // differ only in offset, 0 and 12.
            for (quarra::SVertexStream& s : layout) s.Stride = kVertexSize;
            streams->setStreams(layout, mask, false);
            streams->VertexCount = 3 * kMaxTraces;
            streams->updateFlags(false);
            streams_ = streams;
        }
    }
    World* world = World::GetIfMade();
    quarra::ISceneNode* root = world ? world->GetRootNode() : nullptr;
    // One flag for each model file, kept across the eight slots.
    bool logged[2] = {false, false};
    for (auto& pair : impacts_) {
        pair[0] = LoadImpactModel(kImpactModel, root, logged[0]);
        pair[1] = LoadImpactModel(kLargeImpactModel, root, logged[1]);
    }
}

// The models hang under the world's root, not under this node, so they do not leave the scene with
// it and are handed to RemoveEffect one by one.
BulletTraceManager::~BulletTraceManager() {
    for (auto& pair : impacts_)
        for (quarra::RefPtr<quarra::ISceneNode>& model : pair) RemoveEffect(model.get());
}

quarra::ISceneNode* BulletTraceManager::GetImpactModel(int32_t slot, bool large) const {
    return slot >= 0 && slot < kMaxTraces ? impacts_[slot][large ? 1 : 0].get() : nullptr;
}

quarra::CMaterial* BulletTraceManager::GetMaterial() const {
    return material_.get();
}

void BulletTraceManager::AddTrace(const vector3d& from, const vector3d& to, bool hasImpact, const vector3d& normal,
                                  float width, int32_t large) {
    if (traceCount_ >= kMaxTraces) return;
    Trace& t = traces_[traceCount_++];
    t.large = large;
    t.from = from;
    t.to = to;
    t.hasImpact = hasImpact;
    // Without an impact the slot may keep an older normal. That does no harm, as PlayImpact runs
    // only for traces with hasImpact set.
    if (hasImpact) t.normal = normal;
    t.width = width;
    const vector3d d = to - from;
    const float length = d.getLength();
    // A point-blank hit has no direction to stretch along: its streak stays a point (nothing is
    // drawn) while its impact still plays.
    if (length > 0.0f && length < kMinStreakLength) t.to = from + d * (kMinStreakLength / length);
    t.step = 1.0f;
    t.length = 1.0f;
    // Starts at 1 - 1 - 0.001 = -0.001. The first animation pass gives 0.999, which is kept and
    // drawn; the second gives 1.999, which ends the trace.
    t.progress = t.length - t.step - 0.001f;
    UpdateBox();
}

// Builds the quaternion from the cross product and 1 + dot, then normalises it. For (1, 0, 0) the
// cross is (0, 0, 1) and the dot 0, so (0, 0, 1, 1) becomes about (0, 0, 0.707, 0.707), a quarter
// turn about Z. A zero vector gives the identity.
quaternion BulletTraceManager::ImpactRotation(const vector3d& to) {
    const vector3d from(0.0f, -1.0f, 0.0f);
    const float d = from.dotProduct(to);
    if (d >= 1.0f - 1e-6f) return quaternion(0.0f, 0.0f, 0.0f, 1.0f);
    // Near the opposite direction the cross product and 1 + d both approach zero, leaving no axis
    // to normalise, so a fixed one is used.
    if (d <= -1.0f + 1e-6f) return quaternion(0.0f, 0.0f, -1.0f, -4.371139e-8f);
    const vector3d axis = from.crossProduct(to);
    quaternion q(axis.X, axis.Y, axis.Z, 1.0f + d);
    const float n = std::sqrt(q.X * q.X + q.Y * q.Y + q.Z * q.Z + q.W * q.W);
    return quaternion(q.X / n, q.Y / n, q.Z / n, q.W / n);
}

void BulletTraceManager::PlayImpact(int32_t slot) {
    const Trace& t = traces_[slot];
    quarra::ISceneNode* model = impacts_[slot][t.large != 0 ? 1 : 0].get();
    if (!model) return;
    const quaternion rotation = ImpactRotation(UnitOrZero(t.normal));
    PlayEffectOnce(model, t.to, &rotation);
}

void BulletTraceManager::onAnimate(float timeMs) {
    // The index advances only past traces that stay, because a removal puts another trace into the
    // same slot.
    for (int32_t i = 0; i < traceCount_;) {
        Trace& t = traces_[i];
        t.progress += t.step;
        if (t.progress <= 1.0f) {
            ++i;
            continue;
        }
        // Must come before the slot is overwritten, since PlayImpact reads the trace by its index.
        if (t.hasImpact) PlayImpact(i);
        // The last trace takes the finished one's slot and is looked at again.
        traces_[i] = traces_[--traceCount_];
    }
    // Runs after the removals, so finished shots no longer widen the box.
    UpdateBox();
    ISceneNode::onAnimate(timeMs);
}

void BulletTraceManager::UpdateBox() {
    if (traceCount_ == 0) {
        box_ = quarra::box3d(vector3d(), vector3d());
    } else {
        // Seeded with a real point. Seeded with the origin, a shot from X 10 to X 410 would get a
        // box from 0 to 410.
        box_ = quarra::box3d(traces_[0].from, traces_[0].from);
        for (int32_t i = 0; i < traceCount_; ++i) {
            box_.addInternalPoint(traces_[i].from);
            box_.addInternalPoint(traces_[i].to);
        }
    }
    setFlag(EFlagBoundingBoxDirty, true);
}

void BulletTraceManager::getCullingData(quarra::ICullingVisitor* visitor) {
    if (visitor) visitor->visit(this, 0);
}

int32_t BulletTraceManager::onRegisterSceneNode(intptr_t context) {
    // With no traces the node is not registered, even if its empty box at the origin is in view.
    if (traceCount_ == 0) return 0;
    quarra::CSceneManager* manager = getSceneManager();
    if (quarra::ISceneNodeRegistrar* target = manager ? manager->getRegistrationTarget() : nullptr)
        target->registerNodeForRendering(this, context, material_.get(), 1, quarra::ESNRP_TRANSPARENT, nullptr,
                                         quarra::kNodeRenderingLayer);
    return 1;
}

void BulletTraceManager::render(uint32_t data) {
    quarra::CSceneManager* manager = getSceneManager();
    quarra::ICameraSceneNode* camera = manager ? manager->getActiveCamera() : nullptr;
    quarra::IVideoDriver* driver = manager ? manager->getVideoDriver() : nullptr;
    if (!camera || !driver || !streams_ || !material_ || data == 0 || traceCount_ == 0) return;
    const vector3d c = camera->getAbsolutePosition();
    // Writes one 16-byte vertex by memcpy, as the byte array is not declared as floats. Vertex 4
    // starts at byte 64 and has its colour at byte 76.
    auto write = [this](int32_t vertex, const vector3d& p, const uint8_t (&colour)[4]) {
        uint8_t* at = vertices_ + size_t(vertex) * kVertexSize;
        const float xyz[3] = {p.X, p.Y, p.Z};
        std::memcpy(at, xyz, sizeof xyz);
        std::memcpy(at + kColourOffset, colour, 4);
    };
    for (int32_t i = 0; i < traceCount_; ++i) {
        const Trace& t = traces_[i];
        const vector3d d = t.to - t.from;
        // At progress 0.999 the tail factor is -0.001, so the streak spans practically the whole
        // shot.
        const vector3d tail = t.from + d * (t.progress - t.length);
        const vector3d head = t.from + d * t.progress;
        // Perpendicular to both the view line and the streak, which turns the triangle's flat side
        // to the camera. If the camera is in line with the streak, or the streak is a point, this
        // is zero and the triangle has no area.
        const vector3d side = UnitOrZero((c - head).crossProduct(tail - head)) * t.width;
        write(3 * i, tail, kTailColour);
        write(3 * i + 1, head + side, kHeadColour);
        write(3 * i + 2, head, kHeadColour);
    }
    quarra::IBuffer* buffer = streams_->getStreams()[0].Buffer.get();
    // The end of the range is the last byte itself: three traces are 9 vertices, bytes 0 to 143.
    buffer->addDirtyRange(0, uint32_t(3 * traceCount_) * kVertexSize - 1);
    buffer->markDirty();
    driver->setMaterial(material_.get(), material_->getTechnique(), nullptr);
    // The vertices are computed in the same space as the camera's absolute position, so the node's
    // own transform is not applied.
    driver->setTransform(quarra::ETS_WORLD, quarra::matrix4());
    quarra::SPrimitiveDescription triangles;
    // Counts only the live traces; vertices beyond them may be left from earlier frames.
    triangles.IndexCount = uint32_t(3 * traceCount_);
    triangles.FirstVertex = 0;
    triangles.EndVertex = uint32_t(3 * traceCount_);
    triangles.IndexType = 255;
    triangles.PrimitiveType = quarra::EPT_TRIANGLES;
    driver->drawPrimitives(streams_.get(), triangles);
}
