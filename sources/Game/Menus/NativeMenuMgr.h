#pragma once
// STAND-IN: the bridge between the game and its Flash menus as the game's input, tweak and
// preferences code meet it: the tilt sensitivity the accelerometer handler reads, the
// preparation of its render-target resources, and the settings the preferences file keeps
// (control layout, a float setting, two flags, the automatic GPS flag) with the developer cheats
// switch. The bridge itself (menu hosts, natives, layouts) replaces this file.
#include <cstdint>

// The developer cheats (cleared at start; nothing in the game sets them).
bool CheatsEnabled();
void SetCheatsEnabled(bool enabled);

class NativeMenuMgr {
public:
    static NativeMenuMgr* GetInstance();

    // Makes the menus' render-target resources once (here: marks them made and counts).
    void PrepareRenderTargetResources();
    bool HasRenderTargetResources() const { return renderTargetResources_; }
    int32_t GetRenderTargetPreparations() const { return preparations_; }

    // Multiplies the accelerometer's readings; 1.0 at construction.
    float tiltSensitivity = 1.0f;

    // The control layout choice 0..4 and the operation that applies it.
    int32_t controlLayout = 0;
    void ApplyControlLayout(int32_t layout);
    float floatSetting = 0.0f;
    bool flagA = false;      // kept under preferences tag 11
    bool flagB = false;      // kept under preferences tag 13
    bool autoGps = false;    // kept under preferences tag 12
    // Back to the settings of a first run.
    void ResetSettings();

private:
    NativeMenuMgr() = default;

    bool renderTargetResources_ = false;
    int32_t preparations_ = 0;
};
