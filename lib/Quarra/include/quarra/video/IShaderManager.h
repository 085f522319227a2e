#pragma once
// STAND-IN: the shader manager base as far as the video driver uses it: attached once to its
// driver, told to release its shaders and to purge what nothing uses. Shader bindings and batch
// state come with the materials subsystem, whose base replaces this file.
#include <cstdint>

namespace quarra {

class IVideoDriver;

class IShaderManager {
public:
    virtual ~IShaderManager() = default;

    // Called once by the driver's constructor.
    virtual void attachDriver(IVideoDriver* driver) { Driver = driver; }
    IVideoDriver* getDriver() const { return Driver; }
    // Releases every shader's device objects.
    virtual void releaseAllShaders() = 0;
    // Removes the shaders nothing uses; returns how many went.
    virtual uint32_t purge(uint32_t mode) = 0;

protected:
    IVideoDriver* Driver = nullptr;
};

} // namespace quarra
