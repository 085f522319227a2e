#pragma once
// The level's static collision and navigation data: a mesh of triangles cut into sectors and
// layers over packed vertices, a kd tree over all triangles, one state word per triangle, the
// areas and the table of path costs. It is loaded once from the level collision file into the
// physics work file's mapped region and answers the triangle under a position and layer tests;
// the path search, the static collisions and the level ray cast walk the same data.
//
// Triangle ids pack sector (bits 19-31), layer (16-18) and triangle (1-15); bit 0 is a marker
// that decoding ignores; all bits set (kNoTriangle) means none.
//
// Everything the loader publishes has been checked: every id it holds (neighbours, links, kd
// leaves) names an existing triangle, every vertex index an existing vertex, every kd inner
// node has both children. Ids handed in by callers are checked by the accessors that take them.
#include "quarra/core/Vector.h"

#include <cstdint>
#include <string>

namespace ph {
class phBody;
class phWorld;
}
namespace quarra {
class IReadFile;
}
class MappedFile;
class GameDataFilesMgr;
class LevelObject;
class Character;
class SegmentExt;

inline constexpr uint32_t kNoTriangle = 0xFFFFFFFFu;
inline constexpr float kNoHeightYet = -999999.0f;   // best height before anything was found
inline constexpr float kNoGround = 999999.0f;       // no ground found

// Layer categories: the columns of the path cost table and the index into a sector's
// category-to-layer table.
enum NavCategory : int {
    kNavRoad = 0,
    kNavSidewalk = 1,
    kNavPark = 2,
    kNavBuildingBase = 3,
    kNavIntersection = 4,
    kNavCliff = 5,
    kNavWater = 6,
    kNavDeathWater = 7,
    kNavNoCategory = 8,
};

inline constexpr uint32_t NavSectorOf(uint32_t id) { return id >> 19; }
inline constexpr uint32_t NavLayerOf(uint32_t id) { return (id >> 16) & 7; }
inline constexpr uint32_t NavTriangleOf(uint32_t id) { return (id >> 1) & 0x7FFF; }
inline constexpr uint32_t NavMakeId(uint32_t sector, uint32_t layer, uint32_t triangle) {
    return (sector << 19) | (layer << 16) | (triangle << 1);
}

// A fixed-size array sized once from a count before it is filled. Its block comes from the
// allocator (inside the loader's arena while one is active: MemFree ignores such blocks).
template <typename T>
struct NavArray {
    T* data = nullptr;
    uint32_t count = 0;

    T& operator[](uint32_t i) { return data[i]; }
    const T& operator[](uint32_t i) const { return data[i]; }
    T* begin() { return data; }
    T* end() { return data + count; }
    const T* begin() const { return data; }
    const T* end() const { return data + count; }
    uint32_t size() const { return count; }
    bool empty() const { return count == 0; }
};

struct NavVertex {
    int16_t x, y, z;   // x and y in units of 4 world units, z in world units
};

struct NavTriangle {
    int32_t neighbour[3];   // across v0v1, v1v2, v2v0; -1 where there is none
    uint16_t vertex[3];     // into the sector's vertices, counter-clockwise from above
    uint8_t edgeByte;       // 0 when the layer has no edge bytes
    // 1: no neighbour has a special surface and there is no link, so a ground walk that ends
    // here has nothing to scan. Worked out when the level is published; 0 is "not known".
    uint8_t scanQuiet;
    uint16_t fileState;     // the state word as the file gave it
    uint16_t linkCount;
    int32_t stateIndex;     // running number over the level; index of its state word
    int32_t firstLink;      // index of its first entry in the links
};

struct NavLayer {
    NavArray<NavTriangle> triangles;
    NavArray<uint16_t> areaIndex;   // empty, or one per triangle (>= area count: none)
    bool hasEdgeBytes = false;
};

struct NavSector {
    uint8_t categoryLayer[8];   // use PhysicMgr::LayerOfCategory, which checks the value
    NavArray<NavLayer> layers;
    NavArray<NavVertex> vertices;
};

// A character registered in an area; characters own their nodes and link them in and out.
struct NavAreaOccupant {
    Character* character = nullptr;
    NavAreaOccupant* prev = nullptr;
    NavAreaOccupant* next = nullptr;
};

struct NavArea {
    NavAreaOccupant* first = nullptr;
    NavAreaOccupant* last = nullptr;
    float point[3] = {0, 0, 0};
    int32_t value = 0;

    // Appends a node that is in no list.
    void AddOccupant(NavAreaOccupant* node);
    // Unlinks a node of this list.
    void RemoveOccupant(NavAreaOccupant* node);
};

// A kd node. Inner: low and high are node indices (the low child takes positions whose
// coordinate on the axis is at most the split). Leaf: low is the first id's index in the id
// list (-1 when it has none) and high the id count, and zMin and zMax the lowest and highest
// corner of its triangles (zMin > zMax when it has none), so that a segment passing above or
// below all of them skips the leaf.
struct NavKdNode {
    float split;
    int32_t low;
    int32_t high;
    uint8_t axis;
    uint8_t isInner;
    uint16_t depth;   // the root's is 0
    int16_t zMin;
    int16_t zMax;
};

// A kd leaf entry's triangle, beside the entry: its corners as the sector stores them and
// whether the ground lookup takes it. The leaf walks read these in a row and load the
// triangle itself only when it can matter (a ray's state word, the lookup's winner), which
// saves the id, triangle and vertex reads of every other entry.
struct NavKdEntry {
    NavVertex corner[3];
    // The triangle's loaded surface kind (PhysicMgr::SurfaceKind of its file state: 1 a wall,
    // which the static collisions are made for, 2 never ground). It never changes at run time:
    // the ground and wall lookups read it here, beside the entry's corners, instead of through
    // each triangle's sector, layer and state word.
    uint16_t kind;
};

// Where a ground lookup starts its descent: a grid over the level's x-y bounds whose cells
// name the deepest kd node that every position of the cell reaches from the root, so that a
// lookup skips the levels above it and finds the same leaf.
struct NavKdGrid {
    NavArray<int32_t> start;   // per cell, row by row; empty: start at the root
    float originX = 0.0f, originY = 0.0f;
    float cellsPerUnitX = 0.0f, cellsPerUnitY = 0.0f;
    uint32_t columns = 0, rows = 0;
};

// What a physics body's user data points to, for every body of the game: a level object's
// body (owner), a wall of a level triangle (no owner; its words hold the wall's bottom and top
// heights) and a streamed segment's body (no owner; the three words read with the body, and
// segment = the extension). No pointer comes from a file.
struct BodyUserRecord {
    LevelObject* owner = nullptr;
    uint32_t words[3] = {0, 0, 0};
    LevelObject* coverCharacter = nullptr;   // the character in cover against the body
    SegmentExt* segment = nullptr;
};

class PhysicAttributes;

// Deletes the attributes (PhysicAttributes.h).
void DestroyPhysicAttributes(PhysicAttributes* attributes);

class PhysicMgr {
public:
    static constexpr uint32_t kDefaultStateCount = 200000;
    static constexpr uint32_t kMaxSectors = 8192;
    static constexpr uint32_t kMaxLayers = 8;
    static constexpr uint32_t kMaxLayerTriangles = 32768;
    static constexpr uint32_t kMaxKdDepth = 65535;
    static constexpr uint16_t kStampMax = 1023;

    // State word bits.
    static constexpr uint16_t kStateFileBits = 0x0007;     // bit 0 and the surface kind
    static constexpr uint16_t kStateSearchMask = 0x0018;   // open 1, closed 2
    static constexpr uint16_t kStateCollisionBit = 0x0020;
    static constexpr int kStampShift = 6;

    // The process instance, or the one a test put in its place. Inline: the ground walks ask
    // for it several times per lookup.
    static PhysicMgr& GetInstance() { return s_override ? *s_override : Process(); }
    // Points GetInstance at another instance (null: back to the process instance).
    static void SetInstance(PhysicMgr* instance);

private:
    static PhysicMgr& Process();
    static inline PhysicMgr* s_override = nullptr;

public:

    PhysicMgr() = default;
    // Frees what lies outside a mapped region (arena blocks are never freed).
    ~PhysicMgr();
    PhysicMgr(const PhysicMgr&) = delete;
    PhysicMgr& operator=(const PhysicMgr&) = delete;

    // Loads the level collision file once: with the design option a name containing ".bin"
    // becomes its part before the first ".bin" followed by "_design.bin". Reads into the
    // physics work file's region (region 0 of the process GameDataFilesMgr, or of files when
    // given) through a scoped arena, then synchronises the region. Without a region, or when
    // the file does not open or does not read, nothing is loaded (a later call tries again).
    void load(const char* name, GameDataFilesMgr* files = nullptr);
    // The file name load reads.
    static std::string LevelFileName(const char* name, bool design);

    // Reads the whole level file. Publishes nothing and logs the file and the cause when the
    // file is cut short or inconsistent; true when the data was read and published (replacing
    // what the instance held).
    bool ReadLevelData(quarra::IReadFile* file);

    bool IsLoaded() const { return !sectors_.empty(); }
    // Why the last load refused a level file it could open (its name and the cause), else
    // empty: a damaged file, as against one that is missing or has no work file to go to.
    const std::string& GetLoadError() const { return loadError_; }
    MappedFile* GetMappedRegion() const { return mappedRegion_; }

    // The triangle under a position: the highest triangle whose plane passes under
    // position.z + 150 at (x, y), or, while inOutHeight is still kNoHeightYet, the first one
    // over it. inOutHeight is read as the best height so far and written with the height
    // found (kNoGround with kNoTriangle when nothing was accepted).
    void GetTriangleFromPos(uint32_t& outId, const quarra::vector3d& position, float& inOutHeight);

    // True when id names a triangle of the layer that has the category in the id's sector.
    bool IsTriangleInLayer(uint32_t id, int category) const;
    // The sector's layer of a category, or -1: a value at or beyond the layer count, or a
    // layer without triangles, names none.
    int LayerOfCategory(uint32_t sector, int category) const;
    // The category of the id's layer (kNavNoCategory when no category names it).
    int CategoryOfTriangle(uint32_t id) const;

    // When *holder is a body: takes its user data, destroys the body in world, clears the
    // holder and with deleteUserData 1 deletes the user data (a BodyUserRecord). While world
    // is inside its step nothing happens (the world would refuse, and the record must stay
    // with its body); without a world the holder is only cleared.
    static void DestroyBody(ph::phWorld* world, ph::phBody** holder, int32_t deleteUserData);

    // The level's physics world that bodies are created in, or null; not owned.
    static ph::phWorld* GetWorld();
    static void SetWorld(ph::phWorld* world);

    // Advances the shared visit stamp (1..1023). At the wrap the search state and stamp bits
    // of every state word are cleared and the stamp starts again at 1, so a stale mark is
    // never taken for a current one.
    uint16_t AdvanceVisitStamp();
    uint16_t GetVisitStamp() const { return visitStamp_; }
    // Names the published data: a new one with every publish and release, unique over every
    // instance of the process, so that what was found in one level's kd tree (and its surface
    // kinds, which only a publish writes) is never taken for another's.
    uint64_t GetDataGeneration() const { return dataGeneration_; }
    static uint16_t StampOf(uint16_t word) { return uint16_t(word >> kStampShift); }
    static uint16_t WithStamp(uint16_t word, uint16_t stamp) {
        return uint16_t((word & ((1u << kStampShift) - 1)) | (stamp << kStampShift));
    }

    // Accessors. The id forms return null (or false) for ids that name nothing.
    const NavArray<NavSector>& GetSectors() const { return sectors_; }
    const NavArray<NavArea>& GetAreas() const { return areas_; }
    NavArray<NavArea>& GetAreas() { return areas_; }
    const NavArray<uint32_t>& GetLinks() const { return links_; }
    const NavArray<NavKdNode>& GetKdNodes() const { return kdNodes_; }
    const NavArray<uint32_t>& GetKdTriangleIds() const { return kdIds_; }
    // One per entry of GetKdTriangleIds.
    const NavArray<NavKdEntry>& GetKdEntries() const { return kdEntries_; }
    const NavKdNode* GetKdRoot() const { return kdNodes_.empty() ? nullptr : &kdNodes_[0]; }
    const NavKdGrid& GetKdGrid() const { return kdGrid_; }
    uint32_t GetKdDepth() const { return kdDepth_; }
    uint32_t GetTriangleCount() const { return triangleCount_; }
    const float (&GetPathCosts() const)[4][9] { return pathCosts_; }

    const NavTriangle* GetTriangle(uint32_t id) const;
    const NavLayer* GetLayer(uint32_t id) const;
    const NavSector* GetSector(uint32_t id) const;
    // World positions of the triangle's three corners; false for an id that names nothing.
    bool GetCorners(uint32_t id, quarra::vector3d out[3]) const;
    static quarra::vector3d WorldPosition(const NavVertex& v) {
        return {float(v.x) * 4.0f, float(v.y) * 4.0f, float(v.z)};
    }
    // The state words: one per triangle (at least kDefaultStateCount once load ran).
    uint16_t* GetStates() { return states_.data; }
    uint32_t GetStateCount() const { return states_.count; }
    uint16_t* StateOf(uint32_t id);
    // Surface kind (bits 1-2) of a triangle's state word.
    static int SurfaceKind(uint16_t word) { return (word >> 1) & 3; }
    // Whether the scan after a ground walk that ends in the triangle has nothing to look at: no
    // neighbour of a special surface and no link (what scanQuiet records once published).
    bool ScansNothing(const NavTriangle& t) const;

    // The traversal stack of the kd walks, sized to the tree's depth when the data was
    // published; one walk at a time.
    struct KdWalkEntry {
        int32_t node;
        float t0, t1;
    };
    KdWalkEntry* GetKdWalkStack() { return kdStack_.data; }

    // What a read builds before it is published (the reader's own).
    struct Data;

private:
    void Publish(Data& data);
    void Release();
    void FillPathCosts();
    // Sets every triangle's scanQuiet.
    void MarkQuietTriangles();

    NavArray<NavArea> areas_;
    NavArray<NavSector> sectors_;
    NavArray<uint32_t> links_;
    NavArray<uint16_t> states_;
    MappedFile* mappedRegion_ = nullptr;
    std::string loadError_;
    bool dataInRegion_ = false;     // the published arrays lie in mappedRegion_
    bool statesInRegion_ = false;   // so does the state table (grown for a large level)
    NavArray<NavKdNode> kdNodes_;
    NavArray<uint32_t> kdIds_;
    NavArray<NavKdEntry> kdEntries_;
    NavArray<KdWalkEntry> kdStack_;
    NavKdGrid kdGrid_;
    uint32_t kdDepth_ = 0;
    uint32_t triangleCount_ = 0;
    uint16_t visitStamp_ = 0;
    uint64_t dataGeneration_ = NextDataGeneration();
    static uint64_t NextDataGeneration();
    float pathCosts_[4][9] = {};
};

// The process instance's triangle lookup (PhysicMgr::GetTriangleFromPos).
void GetTriangleFromPos(uint32_t& outId, const quarra::vector3d& position, float& inOutHeight);
