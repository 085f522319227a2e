#pragma once
// The GPS: while the player drives a car or a motorbike it guides him along the roads to a
// destination. Two routes: the mission route, whose destinations the story and the side
// missions add (mission waypoints), and the player's own route, picked on the menu's map. A
// route asks the navigation for a shortest path, turns the triangle path into a smoothed
// polyline (points from the destination end to the vehicle end), keeps it current while the
// vehicle moves (reattaching, cutting what was driven, recomputing now and then) and builds
// the ribbon the minimap draws: a soft-edged band in map pixels, turned and zoomed each frame
// with the minimap's window. Game thread only.
#include "quarra/core/Color.h"
#include "quarra/core/IRefCounted.h"
#include "quarra/core/Matrix4.h"
#include "quarra/core/Vector.h"

#include <cstdint>
#include <vector>

namespace quarra {
class CMaterial;
class CVertexStreams;
class IBuffer;
}
class LevelObject;
class MapTexture;
class PhysicAttributes;

class GPSRoute {
public:
    static constexpr float kNearUpdate2 = 360000.0f;      // 600 units
    static constexpr float kRecompute2 = 12250000.0f;     // 3500 units
    static constexpr float kArrival2 = 9000000.0f;        // 3000 units
    static constexpr uint32_t kRecomputePeriodMs = 1000;
    static constexpr int32_t kAttachesBeforeRecompute = 6;
    static constexpr float kLineWidth = 1.5f;

    explicit GPSRoute(uint32_t argb);
    ~GPSRoute();
    GPSRoute(const GPSRoute&) = delete;
    GPSRoute& operator=(const GPSRoute&) = delete;

    // Resets the route, then accepts the destination when the navigation has a triangle under
    // it outside the excluded layer (and updates at once); returns whether it is active.
    bool SetDestination(const quarra::vector3d& point, MapTexture* map);
    // Inactive, no destination, no points and no mesh; the minimap's destination marker goes.
    void Reset();
    void Update(bool force);
    // The route from the driving object to the destination as waypoints of the navigation,
    // trimmed to the road layers at both ends (destination end first).
    void RetrievePath(const quarra::vector3d& destination, std::vector<quarra::vector3d>& out);
    void AttachToPath(const quarra::vector3d& q);
    // False when the route was not cut.
    bool UpdatePath(const quarra::vector3d& q);
    // A new path: retrieved, filtered and meshed.
    void ComputeNewPath();
    // Rebuilds the mesh of the route's points.
    void CreateGeometry();
    // Draws the mesh with the current material and transform (more than one point, visible).
    void Draw();
    // Drops the buffers (the device goes away); the next draw makes new ones.
    void ReleaseBuffers();

    // --- the route's algorithms on plain data (also used by the tests) -----------------------
    // The path smoothed: close points merged, spikes, detours at both ends and the first loop
    // cut, trimmed at the point closest to the destination.
    static void FilterPath(const quarra::vector3d& destination, std::vector<quarra::vector3d>& points);
    // The segment (its first point's index) and the point of the polyline closest to p; the
    // index of the following segment when that point is a segment's end; -1 and the origin for
    // an empty path.
    static int32_t ClosestPointOnPath(const quarra::vector3d& p, const std::vector<quarra::vector3d>& points,
                                      quarra::vector3d& out);
    // The ribbon of the points in map pixels of the map: 6n - 4 vertices, 27n - 36 indices.
    static void CreateGeometry(const MapTexture* map, const std::vector<quarra::vector3d>& points, float width,
                               quarra::color colour, std::vector<quarra::vector3d>& vertices,
                               std::vector<quarra::color>& colours, std::vector<uint16_t>& indices);

    // --- state --------------------------------------------------------------------------------
    PhysicAttributes* pathOwner = nullptr;
    MapTexture* map = nullptr;
    quarra::vector3d destination;
    quarra::vector3d lastUpdate;
    quarra::vector3d lastCompute;
    uint8_t active = 0;
    uint8_t visible = 1;
    uint8_t automatic = 1;
    float width = kLineWidth;
    quarra::color colour;
    std::vector<quarra::vector3d> points;
    std::vector<quarra::vector3d> vertices;
    std::vector<quarra::color> colours;
    std::vector<uint16_t> indices;
    uint32_t nextRecompute = 0;
    int32_t attachCount = 0;
    // How often the mesh was built (tests: only on route changes).
    uint32_t geometryBuilds = 0;

private:
    quarra::RefPtr<quarra::IBuffer> positionBuffer_;
    quarra::RefPtr<quarra::IBuffer> colourBuffer_;
    quarra::RefPtr<quarra::IBuffer> indexBuffer_;
    quarra::RefPtr<quarra::CVertexStreams> streams_;
    std::vector<uint8_t> stagedPositions_, stagedColours_, stagedIndices_;
    uint32_t vertexCapacity_ = 0, indexCapacity_ = 0;
};

class GPS {
public:
    static constexpr uint32_t kMissionColour = 0xFFFFB41E;
    static constexpr uint32_t kPlayerColour = 0xFF37FF00;
    // A waypoint within this distance of a point is the waypoint of that point.
    static constexpr float kSamePlace = 100.0f;
    // The minimap's glyph of the destination marker.
    static constexpr int32_t kDestinationGlyph = 42;

    static GPS* GetInstance();

    bool AddMissionWaypoint(const quarra::vector3d& point);
    void RemoveMissionWaypoint(const quarra::vector3d& point);
    void ClearMissionRoute();
    void ClearPlayerRoute();
    // A map pixel of the map texture as the player's destination.
    bool SetWaypointFromMap(int32_t x, int32_t y);
    void ClearDestinationMarker();
    void Activate(int32_t setting);
    void Deactivate(int32_t setting);
    void Update(const quarra::vector3d& position, bool force);
    // The player route, then the mission route on top, with the drawing parameters.
    void Draw();
    // The world transform of the drawing parameters: map pixels of the routes to the screen.
    quarra::matrix4 DrawTransform() const;
    float GetMissionRouteLength() const;
    // The map texture of the world preset, for both routes.
    void SetMapTexture(MapTexture* map);
    MapTexture* GetMapTexture() const { return map_; }

    // --- the story's and side missions' names of the mission waypoint operations -------------
    // Also recorded ("GPS::AddDestination <x> <y> <z>", ...).
    void AddDestination(const quarra::vector3d& point);
    void RemoveDestination(const quarra::vector3d& point);
    // The destination marker, every waypoint and the mission route go.
    void ClearDestinations();
    const std::vector<quarra::vector3d>& GetDestinations() const { return waypoints_; }
    float GetRouteLength() const { return GetMissionRouteLength(); }
    // Whether the mission route is shown.
    bool IsActive() const { return mission_.visible != 0; }
    // A route waits for its destination (the mission's or the player's).
    bool HasDestination() const { return mission_.active || player_.active; }
    // Back to a fresh start (tests, world reload).
    void Reset();
    // The material and the routes' buffers go with the device they were made on.
    void ReleaseDeviceObjects();

    GPSRoute& MissionRoute() { return mission_; }
    GPSRoute& PlayerRoute() { return player_; }

    // The drawing parameters, written by the minimap every frame.
    float rotation = 0.0f;
    float centre[2] = {0.0f, 0.0f};
    float screenPosition[2] = {0.0f, 0.0f};
    float scale[2] = {1.0f, 1.0f};
    uint8_t clip = 0;
    int32_t clipRect[4] = {0, 0, 0, 0};

    // The routes' material: the effect "Custom Non Textured Blend No Depth" of
    // "./CustomNonTextured.bdae", else the engine's own blended vertex-colour material; made on
    // first use (null without a driver).
    quarra::CMaterial* RouteMaterial();

    // The device clock in milliseconds (tests set their own).
    using Clock = uint32_t (*)();
    static void SetClock(Clock clock);
    static uint32_t Now();

private:
    GPS();

    GPSRoute mission_;
    GPSRoute player_;
    MapTexture* map_ = nullptr;
    std::vector<quarra::vector3d> waypoints_;
    quarra::RefPtr<quarra::CMaterial> material_;
    bool materialTried_ = false;
};

// The driving object of the route: the player, or his vehicle while he sits in one.
LevelObject* GetGpsDrivingObject();
