#pragma once
// Tyre marks and other ribbons drawn along the recent positions of a moving point. A trail keeps
// its N points newest first together with their vertex pairs, so that a push moves both blocks by
// one place and the fade rewrites only alpha bytes: nothing is allocated after Init. The pool
// lends its four trails to vehicles; a lent trail is given back with its marks still fading.
// Game thread only.
#include "quarra/core/Color.h"
#include "quarra/core/IRefCounted.h"
#include "quarra/core/Vector.h"
#include "quarra/scene/CMeshBuffer.h"
#include "quarra/scene/CMeshSceneNode.h"

#include <cstdint>
#include <vector>

class Trail {
public:
    // Vertex layout: position (3 floats) at 0, colour (4 bytes, R G B A) at 24, texture
    // coordinate (2 floats) at 28; bytes 12 to 23 stay 0.
    static constexpr uint32_t kVertexSize = 36;
    static constexpr uint32_t kColourOffset = 24;
    static constexpr uint32_t kTexCoordOffset = 28;
    // 16-bit indices reach 65,536 vertices: two per point.
    static constexpr int32_t kMaxCapacity = 32768;

    struct Point {
        quarra::vector3d position;
        quarra::vector3d normal;
        int32_t life = 0;
    };

    Trail() = default;
    ~Trail();
    Trail(const Trail&) = delete;
    Trail& operator=(const Trail&) = delete;

    // Keeps `capacity` points (2 to 32768) that live `lifetime` frames (at least 1) in texture
    // band `style` (0 to 2); points closer than minDistance horizontally are merged. Builds the
    // ribbon's mesh node "TrailMesh" (hidden, under the world's root when there is a world) when
    // there is a video driver. Other settings are refused with false and a log line, leaving the
    // trail as it was. A second Init replaces the points and the mesh.
    bool Init(int32_t capacity, int32_t style, int32_t lifetime, float width, float minDistance);
    // Adds a sample; false when it only moved the newest point (closer than the minimum
    // distance, measured in x and y only, to the last pushed point, without force).
    bool AddPoint(const quarra::vector3d& position, const quarra::vector3d& normal, bool force);
    // The frame's fade: each live point loses one frame from the newest on, the ribbon is cut at
    // the first point without life and its alpha follows each point's life left.
    void Update();
    void SetWidth(float width) { width_ = width; }

    // Colour of new vertices; its alpha is the alpha of a fresh point.
    quarra::color colour{255, 255, 255, 255};

    int32_t GetCapacity() const { return int32_t(points_.size()); }
    int32_t GetActiveCount() const { return activeCount_; }
    int32_t GetLifetime() const { return lifetime_; }
    float GetWidth() const { return width_; }
    // Point 0 is the newest; null past the capacity.
    const Point* GetPoint(int32_t index) const;
    // Whether the newest point has no life left (also before any push).
    bool HasFaded() const { return points_.empty() || points_[0].life <= 0; }
    // The ribbon's vertex bytes (2 × capacity vertices) and 16-bit indices, as drawn.
    const uint8_t* GetVertexBytes() const { return vertices_.data(); }
    const uint16_t* GetIndices() const;
    // Indices the ribbon draws (6 per live segment).
    uint32_t GetDrawnIndexCount() const { return drawnIndices_; }
    quarra::ISceneNode* GetNode() const;
    // Whether the material has the ribbon's texture ("./trail.tga"); without it the ribbon would
    // be a white smear, so it is never shown.
    bool HasTexture() const;
    // Whether the ribbon's node is shown.
    bool IsShown() const;

private:
    void Push(const quarra::vector3d& position, const quarra::vector3d& normal);
    void RebuildPair(int32_t k);
    void MarkVertices(uint32_t firstByte, uint32_t endByte);
    void ReleaseMesh();
    bool BuildMesh(int32_t capacity);

    std::vector<Point> points_;
    // The vertex buffer's client copy, lent to the buffer (the trail outlives its mesh).
    std::vector<uint8_t> vertices_;
    int32_t lifetime_ = 600;
    float width_ = 25.0f;
    int32_t style_ = 0;
    int32_t activeCount_ = 0;
    quarra::vector3d lastPosition_;
    float minDistanceSq_ = 0.0f;
    uint32_t drawnIndices_ = 0;
    bool textured_ = false;
    quarra::RefPtr<quarra::CMeshBuffer> buffer_;
    quarra::RefPtr<quarra::CMeshSceneNode> node_;
};

// The four trails that vehicles borrow for their wheels' marks.
class TrailPool {
public:
    static constexpr int32_t kTrailCount = 4;

    // Frees every trail and initialises each with the settings; true when all took them.
    bool Init(int32_t pointCount, int32_t style, int32_t lifetime, float width, float minDistance);
    // The first free trail whose marks have faded completely, then in use; null when none.
    Trail* Acquire();
    // Frees the trail (its marks keep fading); a trail not of this pool is ignored.
    void Release(Trail* trail);
    void UpdateAll();
    void SetWidthAll(float width);

    Trail& GetTrail(int32_t index) { return trails_[index]; }
    bool IsInUse(int32_t index) const { return inUse_[index]; }

private:
    Trail trails_[kTrailCount];
    bool inUse_[kTrailCount] = {};
};
