#pragma once
// The full-screen effects: on a profile with render targets the scene is drawn into one of the
// application's two frame-buffer targets, a different one each frame, and at the end of the
// frame a full-screen quad composites it to the screen through the active effect's material
// (bloom) or through the plain blit material of that target. The previous frame's target is the
// global texture "FrameBuffer" while the scene draws; the HD sea copies the frame so far into it.
#include "quarra/core/IRefCounted.h"

#include <cstdint>
#include <memory>

namespace quarra {
class CMaterial;
class CSceneManager;
class ITexture;
class Tweakable;
} // namespace quarra

// One effect: a composite material and what it sets on it before the composite.
class PostEffect {
public:
    virtual ~PostEffect() = default;
    virtual void SetMaterial(const quarra::RefPtr<quarra::CMaterial>& material) = 0;
    virtual void Apply() = 0;
    quarra::CMaterial* GetMaterial() const { return material_.get(); }

protected:
    quarra::RefPtr<quarra::CMaterial> material_;
};

// The bloom composite: the material's "bloomThreshold", "bloomFactor" and "sceneFactor" take the
// three vectors, "texture0" the current frame-buffer texture. It keeps no reference to a
// frame-buffer texture: the application's release of its targets must free them, or the next
// targets of the same names would find the old ones registered.
class BloomEffect : public PostEffect {
public:
    static constexpr const char* kEffectName = "Bloom";

    void SetMaterial(const quarra::RefPtr<quarra::CMaterial>& material) override;
    void Apply() override;

    float bloomThreshold[3] = {0.05f, 0.05f, 0.05f};
    float bloomFactor[3] = {0.7f, 0.55f, 0.5f};
    float sceneFactor[3] = {0.8f, 0.8f, 0.8f};
    uint16_t thresholdId = 0xFFFF, factorId = 0xFFFF, sceneId = 0xFFFF, textureId = 0xFFFF;
};

class PostEffects {
public:
    static constexpr int32_t kNone = -1, kBloom = 0, kBloomHD = 1;
    static constexpr const char* kEffectsFile = "./PostEffects.bdae";
    static constexpr const char* kPageName = "PostEffects";

    // Keeps the scene manager and the screen height, makes the "PostEffects" page (unless one
    // exists) and the bloom effect with the "Bloom" material of the effects file (none, with a
    // line, when the file or the effect is missing: the composite then blits). Becomes the
    // process-wide instance.
    PostEffects(quarra::CSceneManager* sceneManager, int32_t screenHeight, const char* effectsFile = kEffectsFile);
    ~PostEffects();
    PostEffects(const PostEffects&) = delete;
    PostEffects& operator=(const PostEffects&) = delete;

    // The instance made last and not yet destroyed, or null.
    static PostEffects* GetInstance();

    // With the profile's useRenderTarget: the other target becomes the one drawn into (cleared,
    // its view port the used part), "FrameBufferScale" the profile's scale and "FrameBuffer" the
    // previous frame's texture. Without it nothing changes.
    void BeginFrame();
    // Back to the screen and the frame-buffer texture drawn over it: through the active effect
    // with usePostEffects (an index without an effect blits), else through the blit material.
    void EndFrame();
    // Back to the screen without drawing the frame (a menu that draws its own background).
    void LeaveFrame();
    // The frame so far into the other target (what "FrameBuffer" shows while the scene draws).
    // Nothing without the application's targets.
    static void CopyFrameBuffer();
    // The light zone's ten values (extra factor, bloom threshold, bloom factor, scene factor):
    // the bloom settings take values 1 to 9 with the profile's usePostEffects, else keep theirs.
    void SetZoneValues(const float (&values)[10]);
    // The screen's size: the rectangle the composite covers.
    void SetSize(int32_t width, int32_t height);

    // The target the current frame draws into (0 or 1).
    static int32_t GetFrameBufferIndex();
    static void SetFrameBufferIndex(int32_t index);
    // Calls of CopyFrameBuffer since the start, drawn or not.
    static int32_t GetCopyRequests();

    PostEffect* GetEffect(int32_t index) const;
    BloomEffect* GetBloom() const;
    quarra::Tweakable* GetPage() const { return page_.get(); }

    quarra::CSceneManager* sceneManager = nullptr;
    int32_t screenHeight = 0;
    // -1 none, 0 bloom, 1 the HD bloom the page offers (no effect: composites as -1).
    int32_t ActiveEffect = kBloom;

private:
    std::unique_ptr<quarra::Tweakable> page_;
    std::unique_ptr<BloomEffect> bloom_;
    int32_t destination_[4] = {};
    // The bloom values last logged, and how far they move before the next line.
    static constexpr float kLogStep = 0.001f;
    float loggedValues_[9] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
};
