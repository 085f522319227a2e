#pragma once
// Extension records of streamed geometry: a kind, flags, an optional physics body description
// and small entries, read from the extension data of a grid segment, a level-of-detail object or
// one of its levels. An extension is read on the streaming task, handed to the world
// (World::AddSegmentExt) when its kind is not -1, gets its body or billboard role when the
// world's streaming update gives it to its city part, and is handed back for removal
// (World::RemoveSegmentExt; the world destroys and frees it) when its geometry goes.
//
// Extension block (little-endian): present (1; 0 = nothing follows), kind (int16), flags
// (uint16), id (int32), has body (1) [body], has entries (1) [count (uint16), count x {four
// uint16, flag byte}].
// Body: angle, x, y (floats), has user data (1) [three uint32], fixture count (uint32), fixtures.
// Fixture: shape kind (1): 1 circle {radius, centre x, centre y, bottom, top}; 2 polygon
// {vertex count n (uint32, 2 to 4), n x {x, y, upper height, lower height}}; other kinds no
// shape. Then density, restitution (floats), category bits, mask bits (uint16).
#include "Game/World/PhysicMgr.h"
#include "physics/Body.h"
#include "physics/Fixture.h"
#include "physics/Shape.h"
#include "quarra/core/IRefCounted.h"
#include "quarra/scene/ISceneNode.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace quarra {
class IReadFile;
class IStreamedBatchMesh;
}
class ReadWriteStream;
class PhysicAttributes;
class KnockedProp;

struct SSegmentExtEntry {
    uint16_t values[4];
    uint8_t flag;
};

class SegmentExt;

// What a body's user data points to: the game's one body record, with the three words read
// with the body and the extension as its segment.
using SSegmentExtUserData = BodyUserRecord;

// A fixture definition with the shape it owns.
struct SFixtureRecord {
    ph::FixtureDef def;
    std::unique_ptr<ph::Shape> shape;
};

// A body definition with its fixtures; the user data record is owned here.
struct SBodyRecord {
    ph::BodyDef def;
    float inertiaScale = 1.0f;
    std::unique_ptr<SSegmentExtUserData> userData;
    std::vector<std::unique_ptr<SFixtureRecord>> fixtures;
};

class SegmentExt {
public:
    static constexpr uint32_t kAliveTag = 0x53454745;
    static constexpr uint32_t kDestroyedTag = 0x44454C53;
    // Set while a physics body exists.
    static constexpr uint16_t kFlagBody = 0x80;
    static constexpr uint16_t kFlagKind5 = 0x10;
    // The segment's parts live in the world's batch mesh (street props).
    static constexpr uint16_t kFlagBatchParts = 0x20;
    // Street-prop kinds: knocked over by vehicles, cover wall, not an obstacle for the camera.
    static constexpr int16_t kKindKnockOver = 2;
    static constexpr int16_t kKindCoverWall = 3;
    static constexpr int16_t kKindNoCameraObstacle = 1;
    // A billboard whose quad has not been turned towards the camera since it came.
    static constexpr uint16_t kFlagNeedsOrientation = 0x100;

    // Live extensions of grid segments, level-of-detail objects and their levels (the
    // application publishes them as "seg.gNum", "seg.gNumGroup" and "seg.gNumGroupLod"), and
    // the batched instances the streamed batch nodes keep ("seg.gNumInst").
    static std::atomic<int32_t> gNumInst;
    static std::atomic<int32_t> gNum;
    static std::atomic<int32_t> gNumGroup;
    static std::atomic<int32_t> gNumGroupLod;
    // Records made and not yet freed, whatever their state.
    static std::atomic<int32_t> gAllocated;

    SegmentExt(quarra::IStreamedBatchMesh* owner, int32_t id, int32_t groupId);
    // Destroys the record (see destroy) unless that was done already.
    ~SegmentExt();
    SegmentExt(const SegmentExt&) = delete;
    SegmentExt& operator=(const SegmentExt&) = delete;

    // What the world does before freeing the record: returns a knocked-over prop record to its
    // pool (restoring nothing), destroys the further physics object, the body when one exists
    // (clearing bit 7), the body description with its fixtures, shapes
    // and user data, and the entries, and marks the record destroyed.
    void destroy();
    // Creates the body in the physics world from the description and every fixture with a shape
    // on it; the fixture records go, bit 7 is set. Nothing without a description or a world, or
    // when the record already has a body.
    void createBody();
    // For kind 5: clears bit 4 and makes sure the day-and-night object exists.
    void prepareKind5();

    int16_t kind = -1;
    uint16_t flags = 0;
    std::vector<SSegmentExtEntry> entries;
    quarra::IStreamedBatchMesh* owner;
    int32_t id;
    ph::phBody* body = nullptr;
    std::unique_ptr<SBodyRecord> bodyDef;
    PhysicAttributes* attributes = nullptr;
    int32_t groupId;
    uint32_t tag = kAliveTag;
    // Street props: the scene node drawing the segment's parts, the single part id of a segment
    // whose parts are not in the batch mesh, and the knocked-over prop record while it flies.
    quarra::RefPtr<quarra::ISceneNode> node;
    int32_t partId = -1;
    KnockedProp* knocked = nullptr;
};

// Reads a grid segment's extension from its extension data (extraBytes bytes; null or 0 read as
// no extension). The slot is cleared first and receives the new record, counted in gNum and, when
// its kind is not -1, registered with the world. A block that is cut short, a polygon of more
// than 4 (or fewer than 2) vertices, or counts that run past the data drop the extension with a
// log line.
void readSegmentExt(SegmentExt*& slot, int32_t segmentId, quarra::IStreamedBatchMesh* owner, const uint8_t* extra,
                    uint32_t extraBytes);
// The same from a stream, for a level-of-detail object (counted in gNumGroup, keeping the id
// read; groupId = the object index, which the levels read next take over).
void readObjectExt(SegmentExt*& slot, quarra::IStreamedBatchMesh* owner, ReadWriteStream& source,
                   int32_t objectIndex);
// The same for a level of the object read last (counted in gNumGroupLod); its id is the level's
// first segment id, or (for -1, a level without segments) the id read.
void readLevelExt(SegmentExt*& slot, quarra::IStreamedBatchMesh* owner, ReadWriteStream& source,
                  int32_t firstSegmentId);
// Hand the slot's extension to the world for removal (it is not freed here), lower the matching
// count and clear the slot.
void releaseSegmentExt(SegmentExt*& slot);
void releaseObjectExt(SegmentExt*& slot);
void releaseLevelExt(SegmentExt*& slot);

// The first occurrence of part in text, letters compared without case; text itself for an
// empty part, null when absent (or for null arguments).
const char* findNoCase(const char* text, const char* part);
