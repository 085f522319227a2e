#pragma once
// The streaks of gunshots and the small flashes where they hit. Each shot is drawn in exactly one
// frame as a thin camera-facing triangle from the muzzle to the end point; on the next frame the
// impact flash of its slot plays at the end point. At most eight shots a frame share one
// 24-vertex buffer drawn in one call, and the sixteen flash models are loaded once, so a shot
// allocates nothing. One node of the world, made by the in-game state when it loads the city.
// Game thread only.
#include "quarra/core/Geometry.h"
#include "quarra/core/IRefCounted.h"
#include "quarra/core/Vector.h"
#include "quarra/scene/ISceneNode.h"

#include <cstdint>

namespace quarra {
class CMaterial;
class CVertexStreams;
class ICullingVisitor;
} // namespace quarra

class BulletTraceManager : public quarra::ISceneNode {
public:
    static constexpr int32_t kMaxTraces = 8;
    // Vertex layout: position (3 floats) at 0, colour (4 bytes, R G B A) at 12.
    static constexpr uint32_t kVertexSize = 16;
    static constexpr uint32_t kColourOffset = 12;
    // Streaks shorter than this are stretched to it along their direction.
    static constexpr float kMinStreakLength = 400.0f;
    static constexpr const char* kImpactModel = "./sfx_muzzle_flash.bdae";
    static constexpr const char* kLargeImpactModel = "./sfx_muzzle_flash_large.bdae";

    struct Trace {
        int32_t large = 0;
        quarra::vector3d from;
        quarra::vector3d to;
        quarra::vector3d normal;
        bool hasImpact = false;
        // Where the streak's head is along the shot, in shot lengths; it passes 1 at the
        // second animation pass after the shot, which ends the trace.
        float progress = 0.0f;
        float step = 1.0f;
        float length = 1.0f;
        float width = 0.0f;
    };

    // Builds the material, the vertex buffer and the impact models (under the world's root when
    // there is a world). Without a video driver nothing is drawn; a model file that does not
    // load is logged once and its impacts are not shown.
    BulletTraceManager();
    ~BulletTraceManager() override;

    // A shot; ignored when eight traces wait for this frame already. `normal` is the hit
    // surface's, used only with an impact.
    void AddTrace(const quarra::vector3d& from, const quarra::vector3d& to, bool hasImpact,
                  const quarra::vector3d& normal, float width, int32_t large);

    void onAnimate(float timeMs) override;
    // The culler hands the node itself to be registered (when its box is in view).
    void getCullingData(quarra::ICullingVisitor* visitor) override;
    int32_t onRegisterSceneNode(intptr_t context) override;
    void render(uint32_t data) override;
    // The box of the traces waiting to be drawn, so that culling keeps them when any is in view.
    const quarra::box3d& getBoundingBox() const override { return box_; }
    // One manager a world: never copied.
    quarra::RefPtr<quarra::ISceneNode> clone() override { return nullptr; }

    int32_t GetTraceCount() const { return traceCount_; }
    const Trace& GetTrace(int32_t slot) const { return traces_[slot]; }
    // The impact model of a slot (null when its file did not load).
    quarra::ISceneNode* GetImpactModel(int32_t slot, bool large) const;
    // The vertex bytes of the last render (three vertices a trace).
    const uint8_t* GetVertexBytes() const { return vertices_; }
    quarra::CMaterial* GetMaterial() const;

    // The shortest-arc rotation that turns (0, -1, 0) onto the unit vector `to`; the half turn
    // about Z when they are opposite.
    static quarra::quaternion ImpactRotation(const quarra::vector3d& to);

private:
    void PlayImpact(int32_t slot);
    void UpdateBox();

    Trace traces_[kMaxTraces];
    int32_t traceCount_ = 0;
    uint8_t vertices_[3 * kMaxTraces * kVertexSize] = {};
    quarra::box3d box_;
    quarra::RefPtr<quarra::CMaterial> material_;
    quarra::RefPtr<quarra::CVertexStreams> streams_;
    // Pair i: the regular and the large model of slot i.
    quarra::RefPtr<quarra::ISceneNode> impacts_[kMaxTraces][2];
};
