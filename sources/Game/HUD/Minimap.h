#pragma once
// The minimap: the HUD element in the screen corner that shows the city map around the tracked
// object (the player on foot, or the vehicle he drives), turned so that the camera's view
// points up and zoomed out with speed, with the GPS route, a north marker on its rim, markers of
// objects and fixed points (on the map, or on the rim when they lie beyond it), and the player
// arrow at its centre. It drives the GPS update. Game thread only.
//
// `Minimap` (GetHudMinimap) is the level objects' way to it: the marker calls are recorded
// ("Minimap::Add <name> <kind>", "Minimap::Remove <name>") and reach the HUD's minimap when
// the HUD has one.
#include "Data/Flipsheet/SpriteAnimPlayer.h"
#include "Game/HUD/Elements/HudElement.h"
#include "quarra/core/Vector.h"

#include <cstdint>
#include <list>
#include <memory>

class LevelObject;
class MapTexture;

class MiniMap : public HudElement {
public:
    static constexpr int32_t kRimInset = 6;
    static constexpr int32_t kArrowAnimation = 9;

    struct Marker {
        int32_t position[3] = {0, 0, 0};
        LevelObject* object = nullptr;
        std::unique_ptr<SpriteAnimPlayer> animation;
        uint8_t animate = 0;
        int32_t Glyph() const { return animation ? animation->getAnim() : -1; }
    };

    // The element frame draws the rim; its first module is the map area. The fourth argument
    // is not used.
    MiniMap(Flipsheet* sheet, int32_t frame, int32_t arrowAnimation, int32_t unused, int32_t northFrame);
    ~MiniMap() override;

    void Update(double elapsedMs) override;
    void Draw() override;

    // Null (no marker) for an object without icon, off the map, or an icon-36 object no
    // mission-offering script waits at; the existing entry when it has one.
    Marker* AddMarker(LevelObject* object, int32_t animate);
    void AddMarkerAt(const int32_t position[3], int32_t glyph, int32_t animate);
    void RemoveMarker(LevelObject* object);
    void RemoveMarkerById(int32_t glyph);
    // The first marker of a vehicle that is not spawned goes.
    void PurgeStaleMarker();
    void SetMapTexture(MapTexture* map) { map_ = map; }
    MapTexture* GetMapTexture() const { return map_; }
    // The object the map centres on; null (the default) follows the current player, or the
    // vehicle he drives, frame by frame (so that no object that went away is kept).
    void SetTrackedObject(LevelObject* object) { tracked_ = object; }
    LevelObject* GetTrackedObject() const;
    void Forget(const LevelObject* object);
    const std::list<Marker>& GetMarkers() const { return markers_; }

    // The zoom the speed asks for (km/h).
    static float TargetZoom(float kmh);
    // The position of a point (or, in direction mode, a direction's place on the rim) in the
    // frame: (x, y) plus the map area's position, or false with (-1, -1) when a point outside the
    // window is to be hidden.
    bool CalculateXYOffset(const quarra::vector3d& point, bool directionMode, bool hideOutside, int32_t& x,
                           int32_t& y) const;
    // Whether a marker of an object is drawn this frame, and with which hide-outside flag.
    static bool MarkerVisible(const LevelObject* object, bool& hideOutside);
    // The map area: the first module of the element's frame (position in the frame, size).
    bool MapArea(int32_t& ax, int32_t& ay, int32_t& aw, int32_t& ah) const;
    // The camera's view direction in the plane, unit length (0, 1 when the camera looks down).
    static quarra::vector3d ViewDirection();

    float zoom = 1.0f;
    float lowSpeed = 20.0f, highSpeed = 100.0f;
    float zoomAtLowSpeed = 0.6f, zoomAtHighSpeed = 1.2f;
    int32_t northFrame = 40;
    int32_t rimInset = kRimInset;

private:
    std::list<Marker> markers_;
    LevelObject* tracked_ = nullptr;
    MapTexture* map_ = nullptr;
};

// The HUD's minimap, null while the HUD has none.
MiniMap* GetHudMiniMap();
// A level object going away: its markers go (none is left pointing at it).
void ForgetMiniMapObject(const LevelObject* object);

class Minimap {
public:
    void AddObjectMarker(LevelObject* object, int32_t kind);
    void RemoveObjectMarker(LevelObject* object);
};

// Always one (the calls are recorded even without a HUD).
Minimap* GetHudMinimap();
