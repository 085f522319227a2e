/*
 * Switches drawing between the screen and two off-screen targets and composites the finished
 * target with one quad. BeginFrame flips a file-wide index, pushes that target and publishes the
 * other one's texture; EndFrame pops it and draws its texture through the bloom or blit material.
 * Both read the same index, so it must not change between them. Zone values are stored in the
 * bloom object and reach its material only when EndFrame calls Apply.
 */
#include "Game/PostEffects/PostEffects.h"

#include "Core/Application.h"
#include "Core/PerformanceProfile.h"
#include "Core/tweak/TweakRegistry.h"
#include "kzf/console/Console.h"
#include "quarra/collada/CColladaDatabase.h"
#include "quarra/debugger/Tweakable.h"
#include "quarra/video/CGlobalMaterialParameterManager.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CMaterialRenderer.h"
#include "quarra/video/IRenderTarget.h"
#include "quarra/video/ITexture.h"
#include "quarra/video/IVideoDriver.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

PostEffects* g_postEffects = nullptr;
// The target the current frame draws into; it alternates with every BeginFrame.
int32_t g_frameBufferIndex = 0;
int32_t g_copyRequests = 0;

// The stand-in page binds no vectors: a vector is its three floats ("<name>.x", ".y", ".z").
void AddVector3(quarra::Tweakable* page, const char* name, float* values) {
    static const char* const kAxes[3] = {".x", ".y", ".z"};
    for (int i = 0; i < 3; ++i) page->AddFloat((std::string(name) + kAxes[i]).c_str(), &values[i]);
}

quarra::rect RectOf(const int32_t r[4]) {
    return quarra::rect(r[0], r[1], r[2], r[3]);
}

// Draws the source rectangle of the current material's texture into the destination with
// dynamic batching off (the quad must not wait in a batch past the target's change).
void DrawQuad(quarra::IVideoDriver* driver, quarra::CMaterial* material, const quarra::rect& destination,
              const quarra::rect& source) {
    driver->begin2DMode();
    // Remembers the option as the caller had it, so that it can be put back after the quad instead
    // of being switched on regardless.
    const bool batching = (driver->getOptions() & quarra::EVDO_DYNAMIC_BATCHING) != 0;
    driver->setOption(quarra::EVDO_DYNAMIC_BATCHING, false);
    driver->setMaterial(material, material ? material->getTechnique() : uint8_t(255), nullptr);
    static const quarra::color kWhite[4] = {quarra::color(255, 255, 255, 255), quarra::color(255, 255, 255, 255),
                                            quarra::color(255, 255, 255, 255), quarra::color(255, 255, 255, 255)};
    driver->draw2DTexturedQuad(destination, source, kWhite, nullptr);
    driver->setOption(quarra::EVDO_DYNAMIC_BATCHING, batching);
    driver->end2DMode();
}

// Leaves render-target drawing when one of the application's targets is the current one.
void LeaveTarget(Application* app, quarra::IVideoDriver* driver) {
    // Pops one target at most, and only one of the application's own. A target pushed by other
    // code stays, and a frame that never pushed one pops nothing. The null test matters because
    // GetRenderTarget may give null too, and null would then equal null.
    quarra::IRenderTarget* current = driver->getCurrentRenderTarget();
    if (current && (current == app->GetRenderTarget(0) || current == app->GetRenderTarget(1))) driver->popRenderTarget();
}

} // namespace

// --- bloom ---------------------------------------------------------------------------------------

void BloomEffect::SetMaterial(const quarra::RefPtr<quarra::CMaterial>& material) {
    material_ = material;
    // The parameter ids are looked up once per material. 0xFFFF stands for a parameter the
    // material lacks, or for no material at all, and Apply skips those.
    const quarra::CMaterialRenderer* renderer = material ? material->getRenderer() : nullptr;
    thresholdId = renderer ? renderer->getParameterID("bloomThreshold") : 0xFFFF;
    factorId = renderer ? renderer->getParameterID("bloomFactor") : 0xFFFF;
    sceneId = renderer ? renderer->getParameterID("sceneFactor") : 0xFFFF;
    textureId = renderer ? renderer->getParameterID("texture0") : 0xFFFF;
    // Setting a material also puts the three vectors back to their defaults, so zone values set
    // earlier are lost until the next SetZoneValues.
    const float threshold[3] = {0.05f, 0.05f, 0.05f}, factor[3] = {0.7f, 0.55f, 0.5f}, scene[3] = {0.8f, 0.8f, 0.8f};
    for (int i = 0; i < 3; ++i) {
        bloomThreshold[i] = threshold[i];
        bloomFactor[i] = factor[i];
        sceneFactor[i] = scene[i];
    }
    // The page has to exist by now, which is why the constructor makes it before it calls this. It
    // receives pointers into this object's own arrays.
    if (quarra::Tweakable* page = quarra::Tweakable::find(PostEffects::kPageName)) {
        AddVector3(page, "Bloom_bloomThreshold", bloomThreshold);
        AddVector3(page, "Bloom_bloomFactor", bloomFactor);
        AddVector3(page, "Bloom_sceneFactor", sceneFactor);
    }
}

void BloomEffect::Apply() {
    quarra::CMaterial* material = material_.get();
    if (!material) return;
    auto vector = [](const float v[3]) { return quarra::vector3d(v[0], v[1], v[2]); };
    if (thresholdId != 0xFFFF) material->setParameterFloat3(thresholdId, 0, vector(bloomThreshold));
    if (factorId != 0xFFFF) material->setParameterFloat3(factorId, 0, vector(bloomFactor));
    if (sceneId != 0xFFFF) material->setParameterFloat3(sceneId, 0, vector(sceneFactor));
    Application* app = Application::GetInstance();
    // The texture is asked for at each call because the index alternates between frames; an id
    // kept from one frame would show the other target in the next.
    if (textureId != 0xFFFF && app)
        material->setParameterTexture(textureId, 0, app->GetRenderTargetTexture(g_frameBufferIndex));
}

// --- the effects ---------------------------------------------------------------------------------

PostEffects::PostEffects(quarra::CSceneManager* scene, int32_t height, const char* effectsFile)
    : sceneManager(scene), screenHeight(height), ActiveEffect(kBloom) {
    g_postEffects = this;
    Application* app = Application::GetInstance();
    quarra::IVideoDriver* driver = Application::GetVideoDriver();
    // Without an application or a main target the composite rectangle stays all zero until SetSize
    // is called.
    if (app)
        if (quarra::IRenderTarget* screen = driver ? driver->getMainRenderTarget() : nullptr)
            SetSize(screen->getWidth(), screen->getHeight());
    // When a page of this name is already registered it is left alone: page_ stays null, GetPage
    // returns null and this object's ActiveEffect is not bound to it.
    if (!quarra::Tweakable::find(kPageName)) {
        page_ = std::make_unique<quarra::Tweakable>(kPageName);
        page_->AddInt("ActiveEffect", &ActiveEffect);
        page_->SetRangeAndDesc("ActiveEffect", "-1=None;0=Bloom;1=BloomHD;", "");
        TweakRegistry::ApplyOnCreation(*page_);
    }
    bloom_ = std::make_unique<BloomEffect>();
    // Stays null without a driver, when the file or the effect is missing, or when no renderer can
    // be made. EndFrame then finds no material on the bloom effect and falls back to the blit.
    quarra::RefPtr<quarra::CMaterial> material;
    if (driver) {
        // The car effects' file is opened and let go again as the game does before its own.
        { quarra::CColladaDatabase cars("./CarEffects.bdae"); }
        quarra::CColladaDatabase database(effectsFile);
        if (!database.isLoaded())
            kzf::Println("PostEffects: %s does not open; the frame is composited without an effect", effectsFile);
        else if (!database.getEffect(BloomEffect::kEffectName))
            kzf::Println("PostEffects: %s holds no effect %s", effectsFile, BloomEffect::kEffectName);
        else if (quarra::RefPtr<quarra::CMaterialRenderer> renderer =
                     database.createMaterialFromEffect(driver, BloomEffect::kEffectName))
            material = quarra::CMaterial::allocate(renderer.get(), BloomEffect::kEffectName);
    }
    // Called with a null material too, so that the ids are reset and the bloom values still appear
    // on the page.
    bloom_->SetMaterial(material);
}

PostEffects::~PostEffects() {
    // Only the registered instance clears the pointer. If A is made, then B, and A is destroyed,
    // GetInstance still returns B.
    if (g_postEffects == this) g_postEffects = nullptr;
}

PostEffects* PostEffects::GetInstance() {
    return g_postEffects;
}

int32_t PostEffects::GetFrameBufferIndex() {
    return g_frameBufferIndex;
}

void PostEffects::SetFrameBufferIndex(int32_t index) {
    // Anything but 1 becomes 0, so both the index and 1 - index name one of the two targets.
    g_frameBufferIndex = index == 1 ? 1 : 0;
}

int32_t PostEffects::GetCopyRequests() {
    return g_copyRequests;
}

PostEffect* PostEffects::GetEffect(int32_t index) const {
    // Index 1 (the HD bloom) and -1 both give null, which EndFrame takes as a plain blit.
    return index == kBloom ? bloom_.get() : nullptr;
}

BloomEffect* PostEffects::GetBloom() const {
    return bloom_.get();
}

void PostEffects::SetSize(int32_t width, int32_t height) {
    destination_[0] = destination_[1] = 0;
    destination_[2] = width;
    destination_[3] = height;
}

void PostEffects::SetZoneValues(const float (&values)[10]) {
    const PerformanceProfile* profile = GetPerformanceProfile();
    if (!profile || !profile->usePostEffects || !bloom_) return;
    bool moved = false;
    for (int i = 0; i < 3; ++i) {
        // values[0], the extra factor, is not used here. For i = 1 the three vectors take
        // values[2], values[5] and values[8].
        bloom_->bloomThreshold[i] = values[1 + i];
        bloom_->bloomFactor[i] = values[4 + i];
        bloom_->sceneFactor[i] = values[7 + i];
        // k picks the vector and i the axis. The comparison is with the values last logged, not
        // last received, so slow drift adds up: with steps of 0.0004 the third one, 0.0012 away,
        // passes kLogStep.
        for (int k = 0; k < 3; ++k) moved = moved || std::fabs(values[1 + 3 * k + i] - loggedValues_[3 * k + i]) > kLogStep;
    }
    // The values follow the clock: a line when they have moved by a step (a picture's worth of
    // change), not every frame.
    if (!moved) return;
    std::copy(values + 1, values + 10, loggedValues_);
    kzf::Println("PostEffects: bloom threshold (%.4f, %.4f, %.4f), factor (%.4f, %.4f, %.4f), scene factor (%.4f, %.4f, %.4f)",
                 values[1], values[2], values[3], values[4], values[5], values[6], values[7], values[8], values[9]);
}

void PostEffects::BeginFrame() {
    const PerformanceProfile* profile = GetPerformanceProfile();
    Application* app = Application::GetInstance();
    quarra::IVideoDriver* driver = Application::GetVideoDriver();
    // Returns before the flip, so without render targets the index keeps its value.
    if (!profile || !profile->useRenderTarget || !app || !driver) return;
    g_frameBufferIndex = 1 - g_frameBufferIndex;
    quarra::IRenderTarget* target = app->GetRenderTarget(g_frameBufferIndex);
    if (!target) return;
    driver->pushRenderTarget(quarra::RefPtr<quarra::IRenderTarget>(target));
    quarra::CGlobalMaterialParameterManager* globals = driver->getGlobalMaterialParameterManager();
    if (globals) {
        const uint16_t scale = globals->getParameterID("FrameBufferScale");
        if (scale != 0xFFFF) globals->setParameterFloat(scale, 0, profile->frameBufferScale);
    }
    // This is the application's own rectangle, changed in place; EndFrame and CopyFrameBuffer read
    // the used height from it later. A screen height of 640 at scale 0.5 gives 320, and fractions
    // are cut off.
    int32_t* source = app->GetFrameBufferRect();
    source[3] = int32_t(float(screenHeight) * profile->frameBufferScale);
    target->setViewport(RectOf(source));
    // Has to follow the push, or it would clear the screen instead of the target.
    driver->clearBuffers(1 | 2 | 4);
    if (globals) {
        const uint16_t previous = globals->getParameterID("FrameBuffer");
        // 1 - index is the target of the frame before, never the one being drawn into, so the
        // scene does not sample the texture it is writing.
        if (previous != 0xFFFF) globals->setParameterTexture(previous, 0, app->GetRenderTargetTexture(1 - g_frameBufferIndex));
    }
}

void PostEffects::EndFrame() {
    Application* app = Application::GetInstance();
    quarra::IVideoDriver* driver = Application::GetVideoDriver();
    if (!app || !driver) return;
    // Comes before the clear and the quad below, so that both go to the screen and not into the
    // target being shown.
    LeaveTarget(app, driver);
    const PerformanceProfile* profile = GetPerformanceProfile();
    quarra::CMaterial* material = nullptr;
    // An effect is used only when the profile allows it, the choice is not kNone and GetEffect
    // knows the index; it must then also have a material.
    PostEffect* effect = profile && profile->usePostEffects && ActiveEffect != kNone ? GetEffect(ActiveEffect) : nullptr;
    if (effect && effect->GetMaterial()) {
        effect->Apply();
        material = effect->GetMaterial();
    } else {
        material = app->GetRenderTargetMaterial(g_frameBufferIndex);
    }
    quarra::ITexture* texture = app->GetRenderTargetTexture(g_frameBufferIndex);
    // Without the targets there is no frame to composite.
    if (!material || !texture) return;
    {
        // Linear filtering is for the stretch from the used rectangle to the whole screen. The
        // early return lies above, so the switch back to nearest after the quad is reached each
        // time.
        texture->setMinFilter(quarra::ETFT_LINEAR);
        texture->setMagFilter(quarra::ETFT_LINEAR);
    }
    driver->clearBuffers(1 | 2 | 4);
    DrawQuad(driver, material, RectOf(destination_), RectOf(app->GetFrameBufferRect()));
    {
        texture->setMinFilter(quarra::ETFT_NEAREST);
        texture->setMagFilter(quarra::ETFT_NEAREST);
    }
}

void PostEffects::LeaveFrame() {
    Application* app = Application::GetInstance();
    quarra::IVideoDriver* driver = Application::GetVideoDriver();
    if (app && driver) LeaveTarget(app, driver);
}

void PostEffects::CopyFrameBuffer() {
    // Counted before the checks, so requests that draw nothing count as well.
    ++g_copyRequests;
    Application* app = Application::GetInstance();
    quarra::IVideoDriver* driver = Application::GetVideoDriver();
    quarra::IRenderTarget* target = app ? app->GetRenderTarget(1 - g_frameBufferIndex) : nullptr;
    if (!driver || !target) return;
    // Source and destination are the same rectangle, so the copy is made without scaling and lands
    // where the composite would read it.
    const quarra::rect source = RectOf(app->GetFrameBufferRect());
    driver->pushRenderTarget(quarra::RefPtr<quarra::IRenderTarget>(target));
    driver->clearBuffers(1 | 2 | 4);
    target->setViewport(source);
    // The material is that of the current target, the one copied from. The pop afterwards brings
    // that target back, so the scene goes on drawing where it was.
    DrawQuad(driver, app->GetRenderTargetMaterial(g_frameBufferIndex), source, source);
    driver->popRenderTarget();
}
