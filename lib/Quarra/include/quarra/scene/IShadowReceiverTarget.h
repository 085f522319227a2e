#pragma once
// A target the shadow receivers are drawn into: its camera and clear colour, and its passes
// (the scene manager draws the receivers once per pass).
#include "quarra/core/Color.h"
#include "quarra/core/IRefCounted.h"

#include <cstdint>

namespace quarra {

class ICameraSceneNode;
class IVideoDriver;

class IShadowReceiverTarget : public IRefCounted {
public:
    ~IShadowReceiverTarget() override;

    virtual int32_t getPassCount() const = 0;
    virtual void setPass(int32_t index) = 0;
    // Before the first pass, and before each pass after the camera is set up and the target
    // cleared.
    virtual void begin(IVideoDriver* driver) = 0;
    virtual void beginPass(IVideoDriver* driver) = 0;
    virtual void endPass(IVideoDriver* driver) = 0;

    // The camera the receivers are seen from (counted; set by the target's owner).
    void setCamera(ICameraSceneNode* camera);
    ICameraSceneNode* getCamera() const { return Camera; }
    color ClearColor{0, 0, 0, 0};

private:
    ICameraSceneNode* Camera = nullptr;
};

} // namespace quarra
