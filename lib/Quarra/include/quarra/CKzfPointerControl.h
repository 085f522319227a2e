#pragma once
#include "quarra/IPointerControl.h"

#include <cstdint>

namespace kzf {
class Mouse;
}

namespace quarra {

class IDevice;

// The pointer over the framework's mouse device. It reads where the pointer is; it cannot move
// it.
class CKzfPointerControl : public IPointerControl {
public:
    // The mouse may be null (the pointer then stays at 0, 0).
    CKzfPointerControl(kzf::Mouse* mouse, IDevice* device, uint32_t width, uint32_t height);

    // The flag is set at construction and stays set.
    void setFlag(bool) override {}
    bool getFlag() const override { return Flag; }
    void setPosition(const vector2d& position) override { setPosition(position.X, position.Y); }
    void setPosition(float x, float y) override;
    void setPosition(const vector2di& position) override { setPosition(position.X, position.Y); }
    void setPosition(int32_t, int32_t) override {}
    vector2di getPosition() const override;
    // The position divided by the window size; 0 on a side of size 0.
    vector2d getRelativePosition() const override;
    void setReferenceRect(const rect*) override {}

    uint32_t getWidth() const { return Width; }
    uint32_t getHeight() const { return Height; }
    IDevice* getDevice() const { return Device; }

private:
    kzf::Mouse* Mouse;
    IDevice* Device;
    uint32_t Width;
    uint32_t Height;
    bool Flag = true;
};

} // namespace quarra
