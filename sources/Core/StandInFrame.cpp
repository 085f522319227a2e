#include "Core/StandInFrame.h"

#include "quarra/IDevice.h"
#include "quarra/video/C2DHelper.h"
#include "quarra/video/CImage.h"
#include "quarra/video/CTextureManager.h"
#include "quarra/video/IVideoDriver.h"

#include <cstring>

using namespace quarra;

StandInFrame::StandInFrame(IDevice* device) : device_(device) {}

StandInFrame::~StandInFrame() = default;

bool StandInFrame::makeResources() {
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
    checker_ = textures->addTextureFromImage("standin-checker", image.get());
    targetTexture_ = textures->addTexture(kTargetSize, kTargetSize, "standin-target", video::EPF_R8G8B8A8);
    driver->setOption(EVDO_CREATE_MIPMAPS, (options & EVDO_CREATE_MIPMAPS) != 0);
    for (ITexture* t : {checker_.get(), targetTexture_.get()}) {
        if (!t) continue;
        t->setMinFilter(ETFT_NEAREST);
        t->setMagFilter(ETFT_NEAREST);
        t->setWrap(0, ETW_CLAMP_TO_EDGE);
        t->setWrap(1, ETW_CLAMP_TO_EDGE);
    }
    if (targetTexture_) target_ = driver->createTextureRenderTarget(targetTexture_.get(), 0, 0);
    return checker_ && target_;
}

bool StandInFrame::draw() {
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

    driver->end2DMode();
    driver->endScene();
    // Nothing of the frame stays pinned in the driver's batch state: it lives in this thread's
    // scratch heap, and the device may go on another thread.
    driver->releaseBatchState();
    return true;
}
