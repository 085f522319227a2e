/*
 * Draws the same picture on each call of draw, from plain rectangles, textures and a small 3D
 * view. The first call builds the textures, render targets and scene nodes; later calls reuse
 * them. Within a frame the 3D view goes into its own texture first, then 2D mode fills the second
 * target and puts the pieces on the screen. The device's scene and driver are shared, so the
 * mipmap option and the active camera are put back after use, and the destructor takes the nodes
 * and the cached cube out.
 */
#include "Core/StandInFrame.h"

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

#include <cstring>

using namespace quarra;

StandInFrame::StandInFrame(IDevice* device) : device_(device) {}

StandInFrame::~StandInFrame() {
    // The device outlives the frame: what the frame put into its scene goes again.
    if (sceneRoot_) sceneRoot_->remove();
    CSceneManager* scene = device_ ? device_->getSceneManager() : nullptr;
    CMeshCache* cache = scene ? scene->getMeshCache() : nullptr;
    // The cube sits in the device's cache under its name and no member holds it, so it is looked
    // up again here; nothing is removed when it was never built.
    if (cache) {
        if (RefPtr<IMesh> cube = cache->getMeshByName(kCubeName)) cache->removeMesh(cube.get());
    }
}

// The answer covers the checker and the 2D target; a failed 3D view does not make it false. draw
// ignores the answer and tests the members themselves, so a member must stay null when its step
// fails.
bool StandInFrame::makeResources() {
    IVideoDriver* driver = device_ ? device_->getVideoDriver() : nullptr;
    CTextureManager* textures = driver ? driver->getTextureManager() : nullptr;
    if (!textures) return false;

    RefPtr<CImage> image(new CImage(video::EPF_R8G8B8A8, kCheckerSize, kCheckerSize));
    auto* pixels = static_cast<uint8_t*>(image->getData());
    if (!pixels) return false;
    for (int y = 0; y < kCheckerSize; ++y)
        for (int x = 0; x < kCheckerSize; ++x) {
            // An odd sum of cell indices is dark: texel (5, 0) gives 1 + 0 and is dark, texel (5,
            // 5) gives 1 + 1 and is light.
            const color c = ((x / kCheckerCell + y / kCheckerCell) & 1) ? kCheckerDark : kCheckerLight;
            // Rows are stepped by the image's pitch, which may differ from 32 * 4 bytes. The copy
            // relies on color being four bytes in the texture format's channel order.
            std::memcpy(pixels + size_t(y) * image->getPitch() + size_t(x) * 4, &c, 4);
        }
    // The option belongs to the shared driver: it is off just while the three textures are made,
    // then gets its former value back.
    const uint32_t options = driver->getOptions();
    driver->setOption(EVDO_CREATE_MIPMAPS, false);
    checker_ = textures->addTextureFromImage("standin-checker", image.get());
    targetTexture_ = textures->addTexture(kTargetSize, kTargetSize, "standin-target", video::EPF_R8G8B8A8);
    sceneTexture_ = textures->addTexture(kSceneSize, kSceneSize, "standin-scene", video::EPF_R8G8B8A8);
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

// Each failure returns before sceneRoot_ is set, so a non-null sceneRoot_ means that the cube, its
// node and the camera are all in place. drawScene and draw rely on this.
bool StandInFrame::makeScene() {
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
            // This block ends the mapping's lifetime before the buffer's streams are read for the
            // attribute map below.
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
    sceneRoot_->setName("standin-view");
    scene->getRootSceneNode()->addChild(sceneRoot_.get());
    RefPtr<CMeshSceneNode> node(new CMeshSceneNode(cube.get(), -1, {0, 0, 0}, quaternion(), {1, 1, 1}));
    sceneRoot_->addChild(node.get());
    RefPtr<CCameraSceneNode> camera(new CCameraSceneNode(-1, {kEye[0], kEye[1], kEye[2]}, {0, 0, 0}, false));
    sceneRoot_->addChild(camera.get());
    // Set after joining the scene, which takes the screen's aspect ratio.
    camera->setFOV(kFieldOfView);
    // Matches the square target; another ratio would stretch the cube.
    camera->setAspectRatio(1.0f);
    camera->setNearValue(kNear);
    camera->setFarValue(kFar);
    camera_ = camera;
    sceneRoot_->setVisible(false);
    return true;
}

// Needs a device with a video driver, which draw has checked. It leaves its own clear colour set
// in the driver, so the caller must set the colour again.
void StandInFrame::drawScene() {
    CSceneManager* scene = device_->getSceneManager();
    IVideoDriver* driver = device_->getVideoDriver();
    if (!scene || !sceneRoot_ || !sceneTarget_) return;
    // The scene's own camera, if the game set one, is given back afterwards.
    RefPtr<ICameraSceneNode> previous(scene->getActiveCamera());
    // The nodes are visible just between here and the end of the function, so an early return
    // added in between would leave them in the game's scene.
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

bool StandInFrame::draw() {
    IVideoDriver* driver = device_ ? device_->getVideoDriver() : nullptr;
    C2DHelper* helper = device_ ? device_->get2DHelper() : nullptr;
    if (!driver || !helper) return false;
    // The flag is set before the attempt, so a failed build is not repeated each frame; the
    // missing pieces simply stay out of the picture.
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
    // Runs before 2D mode begins, because it draws through the scene manager into a target of its
    // own.
    drawScene();
    driver->setClearColor(kClearColour);
    driver->begin2DMode();

    if (target_) {
        // Draw into the texture first; the screen gets it afterwards.
        driver->pushRenderTarget(target_);
        driver->setColorMask(true, true, true, true);
        driver->setClearColor(kTargetColour);
        driver->clearBuffers(1);
        // In target coordinates: the mark's corner (2, 2) appears on the screen at (98, 10), since
        // the target is shown from (96, 8).
        helper->draw2DRectangle(kMarkColour, kMark, nullptr);
        driver->popRenderTarget();
        driver->setClearColor(kClearColour);
    }
    if (checker_) {
        const rect source(0, 0, kCheckerSize, kCheckerSize);
        helper->draw2DImage(checker_.get(), kCheckerQuad, source, nullptr, nullptr, false);
        // The clip cuts the quad without shifting the image: of the 32 x 32 pixels, 16 x 20
        // remain, showing texels 6 to 21 across and 6 to 25 down.
        helper->draw2DImage(checker_.get(), kClippedQuad, source, &kClip, nullptr, false);
    }
    helper->draw2DRectangle(kFlatColour, kFlatRect, nullptr);
    helper->draw2DRectangle(kGradientRect, kGradient[0], kGradient[1], kGradient[2], kGradient[3], nullptr);
    if (targetTexture_) {
        helper->draw2DImage(targetTexture_.get(), kTargetQuad, rect(0, 0, kTargetSize, kTargetSize), nullptr, nullptr,
                            false);
    }
    // Both are needed for drawScene to have filled the texture; otherwise its contents would be
    // undefined on the screen.
    if (sceneTarget_ && sceneRoot_) {
        helper->draw2DImage(sceneTexture_.get(), kSceneQuad, rect(0, 0, kSceneSize, kSceneSize), nullptr, nullptr,
                            false);
    }

    driver->end2DMode();
    driver->endScene();
    // Nothing of the frame stays pinned in the driver's batch state: it lives in this thread's
    // scratch heap, and the device may go on another thread.
    driver->releaseBatchState();
    // True says that the driver and the 2D helper were there, not that every piece was drawn.
    return true;
}
