#pragma once
// STAND-IN: the bridge between the game and its Flash menus as the game's input and tweak
// code meet it: the tilt sensitivity the accelerometer handler reads and the preparation of its
// render-target resources. The bridge itself (menu hosts, natives, layouts) replaces this file.
#include <cstdint>

class NativeMenuMgr {
public:
    static NativeMenuMgr* GetInstance();

    // Makes the menus' render-target resources once (here: marks them made and counts).
    void PrepareRenderTargetResources();
    bool HasRenderTargetResources() const { return renderTargetResources_; }
    int32_t GetRenderTargetPreparations() const { return preparations_; }

    // Multiplies the accelerometer's readings; 1.0 at construction.
    float tiltSensitivity = 1.0f;

private:
    NativeMenuMgr() = default;

    bool renderTargetResources_ = false;
    int32_t preparations_ = 0;
};
