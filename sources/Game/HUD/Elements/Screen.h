#pragma once
// The HUD element under every touch that no button or stick takes: a drag turns the camera
// (free look), a single tap locks on to the object under the finger or lets go of the lock, and
// a double tap recentres the camera behind the player or the vehicle. It also keeps two
// centred screen zones that the player's targeting asks about. The HUD manager makes the one
// element, routes the unclaimed touches to it and switches it on and off. Game thread only.
#include "Game/HUD/Elements/HudElement.h"
#include "quarra/core/Geometry.h"

#include <cstdint>
#include <vector>

class LevelObject;

class Screen : public HudElement {
public:
    // A tap sequence ends this long after its first touch.
    static constexpr uint32_t kTapWindowMs = 225;
    // The zones are tested grown by this many pixels on every side.
    static constexpr int32_t kZoneMargin = 10;

    struct Point16 {
        int16_t x = 0, y = 0;
        bool operator==(const Point16&) const = default;
    };
    struct Zone {
        int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    };

    Screen();
    ~Screen() override;

    void Update(double elapsedMs) override;
    void TouchDown(int32_t touch) override;
    void TouchUp() override;
    bool IsPressed() const override { return touched != 0; }
    void Draw() override;

    void RecomputeZones();
    // The zones of a render target of that size.
    static void ComputeZones(int32_t width, int32_t height, Zone& inner, Zone& outer);
    // Closes the open target's debug page and opens one for the target (none: only closes).
    void SelectPage(LevelObject* target);
    // Whether the screen point lies in the zone grown by the margin (strictly).
    static bool ZoneContains(const Zone& zone, int32_t x, int32_t y);
    bool IsInInnerZone(const LevelObject* object) const;
    bool IsInOuterZone(const LevelObject* object) const;
    // The first object in list order under the screen point that passes the picking rules
    // (non-player characters first), or null.
    LevelObject* PickObject(Point16 point);
    // The same along a world ray from the eye.
    LevelObject* PickAlong(const quarra::line3d& ray);
    // Where the world ray through a screen point comes from: the scene's collision manager and
    // the active camera node; tests without a device put their own in its place (null: back to
    // the scene's).
    using RaySource = bool (*)(Point16 point, quarra::line3d& out);
    static void SetRaySource(RaySource source);

    // The drag in progress, which the cameras and the camera manager read; a camera switch
    // clears it. One flag for the process, as there is one element.
    static bool IsDragging();
    static void SetDragging(bool on);
    static void ClearDrag();
    // An object going away: the debug page's target forgotten.
    static void ForgetObject(const LevelObject* object);
    // The element the HUD manager made (null before Build or after Clear).
    static Screen* GetInstance();

    // Draws the last picking ray and the tested boxes (the character page's "On screen target
    // debug").
    static bool s_targetDebug;

    uint8_t enabled = 0;
    uint8_t touched = 0;
    int32_t tapCount = 0;
    uint32_t firstTapTime = 0;
    // The taps of the last sequence that ended (1 a single tap, 2 or more a double tap).
    int32_t lastTaps = 0;
    Point16 position;
    Point16 previous;
    Point16 delta;
    Zone innerZone;
    Zone outerZone;
    // The target whose debug page is open.
    LevelObject* pageTarget = nullptr;
    // The last picking ray and the boxes it was tested against (the debug drawing).
    quarra::line3d lastRay;
    std::vector<quarra::box3d> testedBoxes;

private:
    void SingleTap();
    void DoubleTap();
    bool InZone(const LevelObject* object, const Zone& zone) const;
};
