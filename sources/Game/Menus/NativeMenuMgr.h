#pragma once
// STAND-IN: the bridge between the game and its Flash menus as the game's input, tweak and
// preferences code meet it: the tilt sensitivity the accelerometer handler reads, the
// preparation of its render-target resources, and the settings the preferences file keeps
// (control layout, a float setting, two flags, the automatic GPS flag) with the developer cheats
// switch; the menu map's point list with its running id, and the flag a full-screen menu sets
// while it hides the world. The bridge itself (menu hosts, natives, layouts) replaces this file.
#include <cstdint>
#include <vector>

class LevelObject;

// A point the menu map shows for a level object.
struct MenuMapPoint {
    LevelObject* object = nullptr;
    uint8_t mapIcon = 0;
    int32_t id = 0;
    int32_t zero = 0;
};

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

    // The menu map's points, their next running id, and whether a full-screen menu hides the
    // world.
    std::vector<MenuMapPoint> mapPoints;
    int32_t nextMapPointId = 0;
    bool fullScreenMenu = false;
    bool HasMapPoint(const LevelObject* object) const;
    // Appends {object, icon, next id, 0} and counts the id.
    void AddMapPoint(LevelObject* object, uint8_t mapIcon);
    // Takes every point of the object out.
    void RemoveMapPoints(const LevelObject* object);

private:
    NativeMenuMgr() = default;

    bool renderTargetResources_ = false;
    int32_t preparations_ = 0;
};
