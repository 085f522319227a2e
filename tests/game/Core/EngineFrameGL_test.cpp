// The engine's drawing on the headless context, end to end: one fixed frame drawn through the
// engine device's video driver, 2D helper and scene manager (checkers, a clipped checker, flat
// and four-colour rectangles, a texture the frame drew into, and a small 3D view of a cube from
// the mesh cache through a camera) matches the same frame drawn with Pillow by
// tools/frame_reference.py.
#include "Core/Application.h"
#include "kzf/app/AppPlatform.h"
#include "kzf/app/HeadlessShell.h"
#include "quarra/CKzfDevice.h"
#include "quarra/io/IWriteFile.h"
#include "quarra/video/IImageWriter.h"
#include "quarra/IDevice.h"
#include "quarra/scene/CCameraSceneNode.h"
#include "quarra/scene/CEmptySceneNode.h"
#include "quarra/scene/CMeshCache.h"
#include "quarra/scene/CMeshSceneNode.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/scene/GeometryCreator.h"
#include "quarra/video/C2DHelper.h"
#include "quarra/video/CImage.h"
#include "quarra/video/CMaterialRendererManager.h"
#include "quarra/video/CTextureManager.h"
#include "quarra/video/IVideoDriver.h"
#include "quarra/video/SVertexStreamMapping.h"
#include "quarra/scene/ISceneNode.h"

#include "../GLApplication.h"
#include "GLTestContext.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

using namespace quarra;

class EngineTestFrame {
public:
    // The frame's layout in screen pixels, from the top left. Everything lies within 128 x 96.
    static constexpr quarra::color kClearColour{64, 128, 191, 255};
    // An 8 x 8 checker of 4 x 4 texel cells, drawn texel for pixel with nearest sampling.
    static constexpr int kCheckerSize = 32;
    static constexpr int kCheckerCell = 4;
    static constexpr quarra::color kCheckerLight{240, 240, 240, 255};
    static constexpr quarra::color kCheckerDark{200, 40, 40, 255};
    static constexpr quarra::rect kCheckerQuad{8, 8, 40, 40};
    // The checker again, clipped.
    static constexpr quarra::rect kClippedQuad{48, 8, 80, 40};
    static constexpr quarra::rect kClip{54, 14, 70, 34};
    static constexpr quarra::color kFlatColour{60, 180, 90, 255};
    static constexpr quarra::rect kFlatRect{8, 48, 40, 80};
    // Top-left, bottom-left, top-right, bottom-right.
    static constexpr quarra::rect kGradientRect{48, 48, 80, 80};
    static constexpr quarra::color kGradient[4] = {
        {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 0, 255}};
    // A 16 x 16 texture render target cleared to one colour with a mark in its top-left part,
    // shown texel for pixel.
    static constexpr int kTargetSize = 16;
    static constexpr quarra::color kTargetColour{250, 160, 20, 255};
    static constexpr quarra::color kMarkColour{20, 40, 220, 255};
    static constexpr quarra::rect kMark{2, 2, 10, 6};
    static constexpr quarra::rect kTargetQuad{96, 8, 112, 24};
    // A small 3D view: the scene manager draws a cube from its mesh cache, one flat colour on
    // a clear square, through a camera into a texture target shown texel for pixel. The cube
    // has its edges along the axes around the origin; the camera looks at the origin with +y
    // up, its vertical field of view in radians, at the aspect ratio 1.
    static constexpr int kSceneSize = 40;
    static constexpr quarra::color kSceneClear{40, 40, 60, 255};
    static constexpr quarra::color kCubeColour{240, 200, 40, 255};
    static constexpr float kCubeSize = 1.0f;
    static constexpr float kEye[3] = {1.5f, 1.2f, 2.2f};
    static constexpr float kFieldOfView = 0.9f;
    static constexpr float kNear = 0.5f;
    static constexpr float kFar = 20.0f;
    static constexpr quarra::rect kSceneQuad{84, 32, 124, 72};
    static constexpr const char* kCubeName = "engine-test-cube";

    explicit EngineTestFrame(quarra::IDevice* device);
    ~EngineTestFrame();
    EngineTestFrame(const EngineTestFrame&) = delete;
    EngineTestFrame& operator=(const EngineTestFrame&) = delete;

    // Clears and draws the frame in 2D mode inside a scene. False without a video driver.
    bool draw();

private:
    bool makeResources();
    // The camera and the cube's node under a node of their own, hidden but while the frame draws
    // them, so that the game's own drawing of the scene leaves them out.
    bool makeScene();
    void drawScene();

    quarra::IDevice* device_;
    quarra::RefPtr<quarra::ITexture> checker_;
    quarra::RefPtr<quarra::ITexture> targetTexture_;
    quarra::RefPtr<quarra::IRenderTarget> target_;
    quarra::RefPtr<quarra::ITexture> sceneTexture_;
    quarra::RefPtr<quarra::IRenderTarget> sceneTarget_;
    quarra::RefPtr<quarra::ISceneNode> sceneRoot_;
    quarra::RefPtr<quarra::ICameraSceneNode> camera_;
    bool triedResources_ = false;
};


EngineTestFrame::EngineTestFrame(IDevice* device) : device_(device) {}

EngineTestFrame::~EngineTestFrame() {
    // The device outlives the frame: what the frame put into its scene goes again.
    if (sceneRoot_) sceneRoot_->remove();
    CSceneManager* scene = device_ ? device_->getSceneManager() : nullptr;
    CMeshCache* cache = scene ? scene->getMeshCache() : nullptr;
    if (cache) {
        if (RefPtr<IMesh> cube = cache->getMeshByName(kCubeName)) cache->removeMesh(cube.get());
    }
}

bool EngineTestFrame::makeResources() {
    IVideoDriver* driver = device_ ? device_->getVideoDriver() : nullptr;
    CTextureManager* textures = driver ? driver->getTextureManager() : nullptr;
    if (!textures) return false;

    RefPtr<CImage> image(new CImage(video::EPF_R8G8B8A8, kCheckerSize, kCheckerSize));
    auto* pixels = static_cast<uint8_t*>(image->getData());
    if (!pixels) return false;
    for (int y = 0; y < kCheckerSize; ++y)
        for (int x = 0; x < kCheckerSize; ++x) {
            const color c = ((x / kCheckerCell + y / kCheckerCell) & 1) ? kCheckerDark : kCheckerLight;
            std::memcpy(pixels + size_t(y) * image->getPitch() + size_t(x) * 4, &c, 4);
        }
    const uint32_t options = driver->getOptions();
    driver->setOption(EVDO_CREATE_MIPMAPS, false);
    checker_ = textures->addTextureFromImage("engine-test-checker", image.get());
    targetTexture_ = textures->addTexture(kTargetSize, kTargetSize, "engine-test-target", video::EPF_R8G8B8A8);
    sceneTexture_ = textures->addTexture(kSceneSize, kSceneSize, "engine-test-scene", video::EPF_R8G8B8A8);
    driver->setOption(EVDO_CREATE_MIPMAPS, (options & EVDO_CREATE_MIPMAPS) != 0);
    for (ITexture* t : {checker_.get(), targetTexture_.get(), sceneTexture_.get()}) {
        if (!t) continue;
        t->setMinFilter(ETFT_NEAREST);
        t->setMagFilter(ETFT_NEAREST);
        t->setWrap(0, ETW_CLAMP_TO_EDGE);
        t->setWrap(1, ETW_CLAMP_TO_EDGE);
    }
    if (targetTexture_) target_ = driver->createTextureRenderTarget(targetTexture_.get(), 0, 0);
    if (sceneTexture_) sceneTarget_ = driver->createTextureRenderTarget(sceneTexture_.get(), 0, 0);
    if (sceneTarget_) makeScene();
    return checker_ && target_;
}

bool EngineTestFrame::makeScene() {
    CSceneManager* scene = device_->getSceneManager();
    IVideoDriver* driver = device_->getVideoDriver();
    CMeshCache* cache = scene ? scene->getMeshCache() : nullptr;
    CMaterialRendererManager* renderers = driver->getMaterialRendererManager();
    if (!cache || !renderers) return false;

    RefPtr<IMesh> cube = cache->getMeshByName(kCubeName);
    if (!cube) {
        RefPtr<CMesh> built;
        GeometryCreator::createCubeMesh(built, 0x60003, driver, kCubeSize, EBU_CLIENT);
        RefPtr<CMeshBuffer> buffer = built ? built->getMeshBuffer(0) : nullptr;
        // "Unlit Non Textured": the vertex colour, which makes the cube one flat colour.
        RefPtr<CMaterial> material = renderers->createBuiltInMaterial(0);
        if (!buffer || !material) return false;
        {
            SVertexStreamMapping colours;
            GeometryCreator::mapGeometryStreams(buffer.get(), nullptr, nullptr, nullptr, &colours, EBA_READ_WRITE);
            if (!colours) return false;
            for (uint32_t i = 0; i < colours.getCount(); ++i) colours.set(i, kCubeColour);
        }
        RefPtr<CMaterialVertexAttributeMap> map =
            CMaterialVertexAttributeMap::allocateFromStreams(material->getRenderer(), *buffer->VertexStreams);
        built->setMaterial(0, material.get(), map.get());
        built->recalculateBoundingBox();
        cache->addMesh(kCubeName, built.get());
        cube = cache->getMeshByName(kCubeName);
        if (!cube) return false;
    }

    sceneRoot_ = RefPtr<ISceneNode>(new CEmptySceneNode(-1));
    sceneRoot_->setName("engine-test-view");
    scene->getRootSceneNode()->addChild(sceneRoot_.get());
    RefPtr<CMeshSceneNode> node(new CMeshSceneNode(cube.get(), -1, {0, 0, 0}, quaternion(), {1, 1, 1}));
    sceneRoot_->addChild(node.get());
    RefPtr<CCameraSceneNode> camera(new CCameraSceneNode(-1, {kEye[0], kEye[1], kEye[2]}, {0, 0, 0}, false));
    sceneRoot_->addChild(camera.get());
    // Set after joining the scene, which takes the screen's aspect ratio.
    camera->setFOV(kFieldOfView);
    camera->setAspectRatio(1.0f);
    camera->setNearValue(kNear);
    camera->setFarValue(kFar);
    camera_ = camera;
    sceneRoot_->setVisible(false);
    return true;
}

void EngineTestFrame::drawScene() {
    CSceneManager* scene = device_->getSceneManager();
    IVideoDriver* driver = device_->getVideoDriver();
    if (!scene || !sceneRoot_ || !sceneTarget_) return;
    // The scene's own camera, if the game set one, is given back afterwards.
    RefPtr<ICameraSceneNode> previous(scene->getActiveCamera());
    sceneRoot_->setVisible(true);
    sceneRoot_->updateAbsoluteTransformation(1);
    scene->setActiveCamera(camera_.get());
    driver->pushRenderTarget(sceneTarget_);
    driver->setColorMask(true, true, true, true);
    driver->setDepthMask(true);
    driver->setClearColor(kSceneClear);
    driver->clearBuffers(1 | 2);
    scene->drawAll(sceneRoot_, false, true);
    driver->popRenderTarget();
    scene->setActiveCamera(previous.get());
    sceneRoot_->setVisible(false);
}

bool EngineTestFrame::draw() {
    IVideoDriver* driver = device_ ? device_->getVideoDriver() : nullptr;
    C2DHelper* helper = device_ ? device_->get2DHelper() : nullptr;
    if (!driver || !helper) return false;
    if (!triedResources_) {
        triedResources_ = true;
        makeResources();
    }

    driver->beginScene();
    // Clears write what the masks let through, and the last material may have shut them.
    driver->setColorMask(true, true, true, true);
    driver->setDepthMask(true);
    driver->setClearColor(kClearColour);
    driver->clearBuffers(1 | 2);
    drawScene();
    driver->setClearColor(kClearColour);
    driver->begin2DMode();

    if (target_) {
        // Draw into the texture first; the screen gets it afterwards.
        driver->pushRenderTarget(target_);
        driver->setColorMask(true, true, true, true);
        driver->setClearColor(kTargetColour);
        driver->clearBuffers(1);
        helper->draw2DRectangle(kMarkColour, kMark, nullptr);
        driver->popRenderTarget();
        driver->setClearColor(kClearColour);
    }
    if (checker_) {
        const rect source(0, 0, kCheckerSize, kCheckerSize);
        helper->draw2DImage(checker_.get(), kCheckerQuad, source, nullptr, nullptr, false);
        helper->draw2DImage(checker_.get(), kClippedQuad, source, &kClip, nullptr, false);
    }
    helper->draw2DRectangle(kFlatColour, kFlatRect, nullptr);
    helper->draw2DRectangle(kGradientRect, kGradient[0], kGradient[1], kGradient[2], kGradient[3], nullptr);
    if (targetTexture_) {
        helper->draw2DImage(targetTexture_.get(), kTargetQuad, rect(0, 0, kTargetSize, kTargetSize), nullptr, nullptr,
                            false);
    }
    if (sceneTarget_ && sceneRoot_) {
        helper->draw2DImage(sceneTexture_.get(), kSceneQuad, rect(0, 0, kSceneSize, kSceneSize), nullptr, nullptr,
                            false);
    }

    driver->end2DMode();
    driver->endScene();
    // Nothing of the frame stays pinned in the driver's batch state: it lives in this thread's
    // scratch heap, and the device may go on another thread.
    driver->releaseBatchState();
    return true;
}

constexpr int kFrameWidth = 160;
constexpr int kFrameHeight = 120;

// The test context's thread has the context; screen 0 draws into the test's frame buffer.
class FrameShell : public kzf::HeadlessShell {
public:
    FrameShell() : HeadlessShell(kFrameWidth, kFrameHeight) {}
    kzf::GraphicsContext* GetCurrentContext() override {
        return static_cast<kzf::GraphicsContext*>(kztest::GLTestContext::currentContext());
    }
    bool Prepare(int screen) override { return screen == 0; }
    int GetFrameBuffer(int screen) override { return screen == 0 ? framebuffer : -1; }
    int framebuffer = 0;
};

class FrameApplication : public Application {
public:
    FrameApplication(const std::string& bundle, const std::string& folder) : Application(0, nullptr) {
        GetDataRoot().SetFolders(bundle.c_str(), folder.c_str(), folder.c_str());
        GetCreationSettings().driverType = 2;
        GetCreationSettings().windowWidth = kFrameWidth;
        GetCreationSettings().windowHeight = kFrameHeight;
        quarra::RefPtr<quarra::CKzfDevice> device(new quarra::CKzfDevice(this));
        SetDevice(device.get());
    }
};

std::string Json(const color& c) {
    return "[" + std::to_string(c.R) + "," + std::to_string(c.G) + "," + std::to_string(c.B) + "]";
}

std::string Json(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", double(v));
    return text;
}

std::string Json(const rect& r) {
    return "[" + std::to_string(r.UpperLeftCorner.X) + "," + std::to_string(r.UpperLeftCorner.Y) + "," +
           std::to_string(r.LowerRightCorner.X) + "," + std::to_string(r.LowerRightCorner.Y) + "]";
}

// The frame's layout for the reference drawing.
std::string FrameLayout() {
    using F = EngineTestFrame;
    return std::string("{") + "\"clear\":" + Json(F::kClearColour) + ",\"checkerCell\":" +
           std::to_string(F::kCheckerCell) + ",\"checkerLight\":" + Json(F::kCheckerLight) +
           ",\"checkerDark\":" + Json(F::kCheckerDark) + ",\"checkerQuad\":" + Json(F::kCheckerQuad) +
           ",\"clippedQuad\":" + Json(F::kClippedQuad) + ",\"clip\":" + Json(F::kClip) + ",\"flat\":" +
           Json(F::kFlatColour) + ",\"flatRect\":" + Json(F::kFlatRect) + ",\"gradientRect\":" +
           Json(F::kGradientRect) + ",\"gradient\":[" + Json(F::kGradient[0]) + "," + Json(F::kGradient[1]) + "," +
           Json(F::kGradient[2]) + "," + Json(F::kGradient[3]) + "],\"target\":" + Json(F::kTargetColour) +
           ",\"markColour\":" + Json(F::kMarkColour) + ",\"mark\":" + Json(F::kMark) + ",\"targetQuad\":" +
           Json(F::kTargetQuad) + ",\"sceneSize\":" + std::to_string(F::kSceneSize) + ",\"sceneQuad\":" +
           Json(F::kSceneQuad) + ",\"sceneClear\":" + Json(F::kSceneClear) + ",\"cubeColour\":" +
           Json(F::kCubeColour) + ",\"cubeSize\":" + Json(F::kCubeSize) + ",\"eye\":[" + Json(F::kEye[0]) + "," +
           Json(F::kEye[1]) + "," + Json(F::kEye[2]) + "],\"fieldOfView\":" + Json(F::kFieldOfView) +
           ",\"near\":" + Json(F::kNear) + ",\"far\":" + Json(F::kFar) + "}";
}

TEST(EngineFrameGL, TheFrameMatchesAnIndependentDrawing) {
    kztest::GLTestContext& gl = kztest::GLTestContext::get();
    ASSERT_TRUE(gl.ok()) << gl.error();
    ASSERT_TRUE(gl.makeCurrent());
    kztest::GLOffscreenTarget target(kFrameWidth, kFrameHeight);
    ASSERT_TRUE(target.ok());
    FrameShell shell;
    shell.framebuffer = int(target.framebuffer());
    kzf::AppPlatform::Get()->SetShell(&shell);
    kztest::TempDir dir;
    const std::string frame = dir.file("frame.png");
    // The application enters its bundle folder as it is made.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    {
        FrameApplication app(gametest::AbsoluteDataFolder(), dir.path());
        ASSERT_NE(Application::GetVideoDriver(), nullptr);
        {
            EngineTestFrame drawing(Application::GetDevice());
            ASSERT_TRUE(drawing.draw());
            // The engine keeps its 2D mode's target bound: the picture is in the test's target.
            CImage* image = Application::GetVideoDriver()->createScreenShot();
            ASSERT_NE(image, nullptr);
            RefPtr<IWriteFile> file = createWriteFile(frame.c_str(), false);
            const bool written = file && createImageWriterPNG()->writeImage(file.get(), image);
            image->drop();
            ASSERT_TRUE(written);
        }
    }
    kzf::AppPlatform::Get()->SetShell(nullptr);
    kztest::resetGLBindings();
    ASSERT_EQ(chdir(cwd), 0);

    const std::string layout = dir.file("layout.json");
    const std::string text = FrameLayout();
    ASSERT_TRUE(kztest::writeFile(layout, text.data(), text.size()));
    const std::string reference = dir.file("reference.png");
    int status = -1;
    const std::string drawn = kztest::runOutput(std::string(kztest::python3()) + " " +
                                                    kztest::shellQuote(kztest::sourceDir() + "/tools/frame_reference.py") +
                                                    " " + kztest::shellQuote(layout) + " " + kztest::shellQuote(frame) +
                                                    " " + kztest::shellQuote(reference) + " 2>&1",
                                                &status);
    ASSERT_EQ(status, 0) << drawn;
    // Pixels further apart than a rounding step of the gradient's interpolation.
    const std::string differing = kztest::runOutput("compare -metric AE -fuzz 2% " + kztest::shellQuote(frame) + " " +
                                                        kztest::shellQuote(reference) + " null: 2>&1",
                                                    &status);
    EXPECT_LE(std::atof(differing.c_str()), 8.0) << differing;
    EXPECT_NE(differing.find_first_of("0123456789"), std::string::npos) << differing;
}

} // namespace
