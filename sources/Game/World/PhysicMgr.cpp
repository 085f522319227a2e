#include "Game/World/PhysicMgr.h"

#include "Game/World/PhysicAttributes.h"

#include "Core/Application.h"
#include "Core/LaunchSettings.h"
#include "Utils/GameDataFilesMgr.h"

#include "kzf/console/Console.h"
#include "kzf/debugger/Profiler.h"
#include "kzf/memory/MappedFile.h"
#include "kzf/memory/Memory.h"
#include "physics/World.h"
#include "quarra/IDevice.h"
#include "quarra/io/IFileSystem.h"
#include "quarra/io/IReadFile.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace {

std::atomic<ph::phWorld*> g_world{nullptr};

// --- arrays --------------------------------------------------------------------------------

template <typename T>
bool Allocate(NavArray<T>& array, uint32_t count) {
    array.data = nullptr;
    array.count = 0;
    if (count == 0) return true;
    void* block = MemAllocDefault(size_t(count) * sizeof(T));
    if (!block) return false;
    array.data = static_cast<T*>(block);
    for (uint32_t i = 0; i < count; ++i) new (&array.data[i]) T();
    array.count = count;
    return true;
}

template <typename T>
void Free(NavArray<T>& array) {
    MemFree(array.data);
    array.data = nullptr;
    array.count = 0;
}

void FreeSectors(NavArray<NavSector>& sectors) {
    for (NavSector& sector : sectors) {
        for (NavLayer& layer : sector.layers) {
            Free(layer.triangles);
            Free(layer.areaIndex);
        }
        Free(sector.layers);
        Free(sector.vertices);
    }
    Free(sectors);
}

// --- the file ------------------------------------------------------------------------------

// Little-endian reads of the level file through a buffer, with the bytes left known at every
// point: a read beyond the end fails, and so does every read after a failure.
class LevelReader {
public:
    explicit LevelReader(quarra::IReadFile* file) : file_(file) {
        const int32_t size = file->getSize(), at = file->getPos();
        left_ = size > at && at >= 0 ? uint64_t(size - at) : 0;
    }

    // Bytes not read yet.
    uint64_t Left() const { return left_ + (length_ - position_); }
    bool Failed() const { return failed_; }

    bool Bytes(void* out, size_t count) {
        if (failed_ || count > Left()) return failed_ = true, false;
        uint8_t* to = static_cast<uint8_t*>(out);
        while (count > 0) {
            if (position_ == length_ && !Refill()) return false;
            const size_t n = std::min(count, length_ - position_);
            std::memcpy(to, buffer_ + position_, n);
            position_ += n;
            to += n;
            count -= n;
        }
        return true;
    }
    bool U8(uint8_t& v) { return Bytes(&v, 1); }
    bool U16(uint16_t& v) { return Bytes(&v, 2); }
    bool I16(int16_t& v) { return Bytes(&v, 2); }
    bool I32(int32_t& v) { return Bytes(&v, 4); }
    bool U32(uint32_t& v) { return Bytes(&v, 4); }
    bool F32(float& v) { return Bytes(&v, 4); }
    bool Skip32() {
        uint32_t ignored;
        return U32(ignored);
    }

private:
    bool Refill() {
        const uint32_t want = uint32_t(std::min<uint64_t>(sizeof buffer_, left_));
        const int32_t got = want ? file_->read(buffer_, want) : 0;
        if (got <= 0 || uint32_t(got) > want) return failed_ = true, false;
        left_ -= uint32_t(got);
        position_ = 0;
        length_ = size_t(got);
        return true;
    }

    quarra::IReadFile* file_;
    uint64_t left_ = 0;
    size_t position_ = 0, length_ = 0;
    bool failed_ = false;
    uint8_t buffer_[16384];
};

// Smallest byte counts of the file's repeated records, to test counts against the bytes left
// before anything is allocated from them.
constexpr uint64_t kMinSectorBytes = 4 + 4 + 4 + 4 + 4 + 8 + 8 + 4 + 2 + 4;
constexpr uint64_t kMinTriangleBytes = 12 + 2 + 2 + 6;   // neighbours, state, link count, indices
constexpr uint64_t kMinKdNodeBytes = 1 + 4 + 1 + 4 + 2;

} // namespace

// What a read builds before it is published.
struct PhysicMgr::Data {
    NavArray<NavArea> areas;
    NavArray<NavSector> sectors;
    NavArray<uint32_t> links;        // capacity; linkCount are used
    uint32_t linkCount = 0;
    NavArray<NavKdNode> kdNodes;
    NavArray<uint32_t> kdIds;        // capacity; idCount are used
    NavArray<NavKdEntry> kdEntries; // idCount
    uint32_t idCount = 0;
    NavArray<uint16_t> states;       // a new state table when the present one is too small
    NavArray<KdWalkEntry> kdStack;
    NavKdGrid kdGrid;
    uint32_t kdDepth = 0;
    uint32_t triangles = 0;

    void Free() {
        ::Free(areas);
        FreeSectors(sectors);
        ::Free(links);
        ::Free(kdNodes);
        ::Free(kdIds);
        ::Free(kdEntries);
        ::Free(states);
        ::Free(kdStack);
        ::Free(kdGrid.start);
    }
};

namespace {

class LevelParser {
public:
    LevelParser(LevelReader& in, PhysicMgr::Data& d, char* cause, size_t causeSize)
        : in_(in), d_(d), cause_(cause), causeSize_(causeSize) {}

    bool Run(uint32_t presentStates) {
        int32_t sectorCount = 0, linkCapacity = 0;
        uint16_t areaCount = 0;
        if (!in_.I32(sectorCount) || !in_.I32(linkCapacity) || !in_.U16(areaCount)) return Short("the header");
        if (sectorCount < 0 || uint32_t(sectorCount) > PhysicMgr::kMaxSectors)
            return Fail("has %d sectors (at most %u)", sectorCount, PhysicMgr::kMaxSectors);
        if (uint64_t(areaCount) * 16 > in_.Left()) return Fail("has %u areas in %llu bytes", areaCount, Left());
        if (uint64_t(sectorCount) * kMinSectorBytes > in_.Left())
            return Fail("has %d sectors in %llu bytes", sectorCount, Left());
        if (!Allocate(d_.areas, areaCount) || !Allocate(d_.sectors, uint32_t(sectorCount))) return NoMemory();
        // The capacity is a hint: no more links than the bytes left can hold.
        const uint64_t links = std::min<uint64_t>(uint64_t(std::max(linkCapacity, 0)), in_.Left() / 4);
        if (!Allocate(d_.links, uint32_t(links))) return NoMemory();
        for (NavArea& area : d_.areas)
            if (!in_.F32(area.point[0]) || !in_.F32(area.point[1]) || !in_.F32(area.point[2])) return Short("the areas");
        for (NavArea& area : d_.areas)
            if (!in_.I32(area.value)) return Short("the area values");
        for (uint32_t s = 0; s < d_.sectors.size(); ++s)
            if (!Sector(s)) return false;
        if (!Tree()) return false;
        return Check(presentStates);
    }

private:
    unsigned long long Left() const { return (unsigned long long)in_.Left(); }

    [[gnu::format(printf, 2, 3)]] bool Fail(const char* format, ...) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(cause_, causeSize_, format, args);
        va_end(args);
        return false;
    }
    bool Short(const char* what) { return Fail("is cut short in %s", what); }
    bool NoMemory() { return Fail("does not fit in memory"); }

    bool Sector(uint32_t s) {
        NavSector& sector = d_.sectors[s];
        int32_t layerCount = 0;
        if (!in_.I32(layerCount)) return Short("a sector");
        if (layerCount < 0 || uint32_t(layerCount) > PhysicMgr::kMaxLayers)
            return Fail("sector %u has %d layers (at most %u)", s, layerCount, PhysicMgr::kMaxLayers);
        if (!Allocate(sector.layers, uint32_t(layerCount))) return NoMemory();
        uint64_t sectorTriangles = 0;
        for (uint32_t l = 0; l < sector.layers.size(); ++l) {
            uint16_t count = 0;
            if (!in_.U16(count)) return Short("the triangle counts");
            if (count > PhysicMgr::kMaxLayerTriangles)
                return Fail("sector %u layer %u has %u triangles (at most %u)", s, l, count,
                            PhysicMgr::kMaxLayerTriangles);
            sectorTriangles += count;
            if (sectorTriangles * kMinTriangleBytes > in_.Left())
                return Fail("sector %u has %llu triangles in %llu bytes", s, (unsigned long long)sectorTriangles, Left());
            if (!Allocate(sector.layers[l].triangles, count)) return NoMemory();
        }
        if (uint64_t(d_.triangles) + sectorTriangles > 0x7FFFFFFF) return Fail("has too many triangles");

        if (!in_.Skip32()) return Short("a sector");
        for (NavLayer& layer : sector.layers) {
            for (NavTriangle& t : layer.triangles) {
                if (!in_.I32(t.neighbour[0]) || !in_.I32(t.neighbour[1]) || !in_.I32(t.neighbour[2]))
                    return Short("the neighbours");
            }
            for (NavTriangle& t : layer.triangles) {
                if (!in_.U16(t.fileState)) return Short("the state words");
                t.stateIndex = int32_t(d_.triangles++);
            }
        }

        if (!in_.Skip32()) return Short("a sector");
        for (NavLayer& layer : sector.layers) {
            uint8_t has = 0;
            if (!in_.U8(has)) return Short("the edge bytes");
            layer.hasEdgeBytes = has != 0;
            if (has)
                for (NavTriangle& t : layer.triangles)
                    if (!in_.U8(t.edgeByte)) return Short("the edge bytes");
        }

        if (!in_.Skip32()) return Short("a sector");
        for (uint32_t l = 0; l < sector.layers.size(); ++l) {
            NavLayer& layer = sector.layers[l];
            uint8_t has = 0;
            if (!in_.U8(has)) return Short("the area indices");
            if (!has) continue;
            if (uint64_t(layer.triangles.size()) * 2 > in_.Left())
                return Fail("sector %u layer %u has area indices beyond the end", s, l);
            if (!Allocate(layer.areaIndex, layer.triangles.size())) return NoMemory();
            for (uint16_t& a : layer.areaIndex)
                if (!in_.U16(a)) return Short("the area indices");
        }

        if (!in_.Skip32() || !in_.Bytes(sector.categoryLayer, 8) || !in_.Skip32() || !in_.Skip32())
            return Short("a sector");

        for (NavLayer& layer : sector.layers)
            for (NavTriangle& t : layer.triangles) {
                if (!in_.U16(t.linkCount)) return Short("the links");
                if (uint64_t(t.linkCount) * 4 > in_.Left()) return Fail("sector %u has links beyond the end", s);
                t.firstLink = int32_t(d_.linkCount);
                if (uint64_t(d_.linkCount) + t.linkCount > d_.links.size() && !GrowLinks(t.linkCount)) return NoMemory();
                for (uint32_t i = 0; i < t.linkCount; ++i)
                    if (!in_.U32(d_.links[d_.linkCount++])) return Short("the links");
            }

        uint16_t vertexCount = 0;
        if (!in_.Skip32() || !in_.U16(vertexCount)) return Short("the vertices");
        if (uint64_t(vertexCount) * 6 > in_.Left())
            return Fail("sector %u has %u vertices in %llu bytes", s, vertexCount, Left());
        if (!Allocate(sector.vertices, vertexCount)) return NoMemory();
        for (NavVertex& v : sector.vertices)
            if (!in_.I16(v.x) || !in_.I16(v.y) || !in_.I16(v.z)) return Short("the vertices");

        if (!in_.Skip32()) return Short("the vertex indices");
        for (uint32_t l = 0; l < sector.layers.size(); ++l)
            for (uint32_t i = 0; i < sector.layers[l].triangles.size(); ++i) {
                NavTriangle& t = sector.layers[l].triangles[i];
                for (uint16_t& v : t.vertex) {
                    if (!in_.U16(v)) return Short("the vertex indices");
                    if (v >= vertexCount)
                        return Fail("sector %u layer %u triangle %u uses vertex %u of %u", s, l, i, v, vertexCount);
                }
            }
        return true;
    }

    // A capacity hint that was too small: the links grow (inside an arena the old block is
    // left behind, which is why the file names the capacity).
    bool GrowLinks(uint32_t more) {
        const uint64_t need = uint64_t(d_.linkCount) + more;
        const uint64_t capacity = std::min<uint64_t>(std::max<uint64_t>(need, uint64_t(d_.links.size()) * 2),
                                                     need + in_.Left() / 4);
        NavArray<uint32_t> grown;
        if (capacity > 0xFFFFFFFFull || !Allocate(grown, uint32_t(capacity))) return false;
        if (d_.linkCount) std::memcpy(grown.data, d_.links.data, size_t(d_.linkCount) * 4);
        Free(d_.links);
        d_.links = grown;
        return true;
    }

    bool Tree() {
        int32_t nodeCount = 0, idCapacity = 0;
        if (!in_.I32(nodeCount) || !in_.I32(idCapacity)) return Short("the kd tree");
        if (nodeCount < 0 || uint64_t(nodeCount) * kMinKdNodeBytes > in_.Left())
            return Fail("has %d kd nodes in %llu bytes", nodeCount, Left());
        const uint64_t ids = std::min<uint64_t>(uint64_t(std::max(idCapacity, 0)), in_.Left() / 4);
        if (!Allocate(d_.kdNodes, uint32_t(nodeCount)) || !Allocate(d_.kdIds, uint32_t(ids))) return NoMemory();
        for (uint32_t i = 0; i < d_.kdNodes.size(); ++i) {
            NavKdNode& node = d_.kdNodes[i];
            uint8_t axis = 0, side = 0;
            int32_t parent = -1;
            uint16_t idCount = 0;
            if (!in_.U8(axis) || !in_.F32(node.split) || !in_.U8(side) || !in_.I32(parent) || !in_.U16(idCount))
                return Short("the kd tree");
            if (axis > 2) return Fail("kd node %u has axis %u", i, axis);
            node.axis = axis;
            node.low = -1;
            node.high = 0;
            if (idCount > 0) {
                if (uint64_t(idCount) * 4 > in_.Left()) return Fail("kd node %u has ids beyond the end", i);
                if (uint64_t(d_.idCount) + idCount > d_.kdIds.size() && !GrowIds(idCount)) return NoMemory();
                node.low = int32_t(d_.idCount);
                node.high = idCount;
                for (uint32_t k = 0; k < idCount; ++k)
                    if (!in_.U32(d_.kdIds[d_.idCount++])) return Short("the kd ids");
            }
            if (parent == -1) continue;
            if (parent < 0 || uint32_t(parent) >= i) return Fail("kd node %u names parent %d, not before it", i, parent);
            NavKdNode& up = d_.kdNodes[uint32_t(parent)];
            // The walks keep one entry per level on a stack sized to the depth.
            if (up.depth >= PhysicMgr::kMaxKdDepth)
                return Fail("kd node %u lies deeper than %u levels", i, PhysicMgr::kMaxKdDepth);
            node.depth = uint16_t(up.depth + 1);
            if (!up.isInner) {
                // The parent's leaf range gives way to its children.
                up.isInner = 1;
                up.low = up.high = -1;
            }
            (side ? up.low : up.high) = int32_t(i);
        }
        return true;
    }

    bool GrowIds(uint32_t more) {
        const uint64_t need = uint64_t(d_.idCount) + more;
        const uint64_t capacity = std::min<uint64_t>(std::max<uint64_t>(need, uint64_t(d_.kdIds.size()) * 2),
                                                     need + in_.Left() / 4);
        NavArray<uint32_t> grown;
        if (capacity > 0xFFFFFFFFull || !Allocate(grown, uint32_t(capacity))) return false;
        if (d_.idCount) std::memcpy(grown.data, d_.kdIds.data, size_t(d_.idCount) * 4);
        Free(d_.kdIds);
        d_.kdIds = grown;
        return true;
    }

    bool Names(uint32_t id) const {
        const uint32_t s = NavSectorOf(id), l = NavLayerOf(id), t = NavTriangleOf(id);
        return s < d_.sectors.size() && l < d_.sectors[s].layers.size() && t < d_.sectors[s].layers[l].triangles.size();
    }

    bool Check(uint32_t presentStates) {
        for (uint32_t s = 0; s < d_.sectors.size(); ++s)
            for (uint32_t l = 0; l < d_.sectors[s].layers.size(); ++l)
                for (uint32_t i = 0; i < d_.sectors[s].layers[l].triangles.size(); ++i) {
                    const NavTriangle& t = d_.sectors[s].layers[l].triangles[i];
                    for (int32_t n : t.neighbour)
                        if (uint32_t(n) != kNoTriangle && !Names(uint32_t(n)))
                            return Fail("sector %u layer %u triangle %u has neighbour 0x%08x, which names no triangle",
                                        s, l, i, uint32_t(n));
                    for (uint32_t k = 0; k < t.linkCount; ++k) {
                        const uint32_t id = d_.links[uint32_t(t.firstLink) + k];
                        if (id != kNoTriangle && !Names(id))
                            return Fail("sector %u layer %u triangle %u links 0x%08x, which names no triangle", s, l,
                                        i, id);
                    }
                }
        for (uint32_t i = 0; i < d_.idCount; ++i)
            if (!Names(d_.kdIds[i])) return Fail("a kd leaf lists 0x%08x, which names no triangle", d_.kdIds[i]);
        if (!Allocate(d_.kdEntries, d_.idCount)) return NoMemory();
        for (uint32_t i = 0; i < d_.idCount; ++i) {
            const uint32_t id = d_.kdIds[i];
            const NavSector& sector = d_.sectors[NavSectorOf(id)];
            const NavTriangle& t = sector.layers[NavLayerOf(id)].triangles[NavTriangleOf(id)];
            NavKdEntry& entry = d_.kdEntries[i];
            for (int k = 0; k < 3; ++k) entry.corner[k] = sector.vertices[t.vertex[k]];
            entry.kind = uint16_t(PhysicMgr::SurfaceKind(t.fileState));
        }
        // The walk stack needs one entry per inner level. Leaves get their height range.
        uint32_t depth = 0;
        for (uint32_t i = 0; i < d_.kdNodes.size(); ++i) {
            NavKdNode& node = d_.kdNodes[i];
            depth = std::max<uint32_t>(depth, node.depth);
            if (node.isInner) {
                if (node.low < 0 || node.high < 0)
                    return Fail("kd node %u is an inner node without its %s child", i, node.low < 0 ? "low" : "high");
                continue;
            }
            node.zMin = INT16_MAX;
            node.zMax = INT16_MIN;
            for (int32_t k = 0; k < (node.low < 0 ? 0 : node.high); ++k) {
                for (const NavVertex& v : d_.kdEntries[uint32_t(node.low + k)].corner) {
                    node.zMin = std::min(node.zMin, v.z);
                    node.zMax = std::max(node.zMax, v.z);
                }
            }
        }
        d_.kdDepth = depth;
        if (!Allocate(d_.kdStack, depth + 1)) return NoMemory();
        if (!BuildGrid()) return NoMemory();
        if (presentStates < d_.triangles && !Allocate(d_.states, d_.triangles)) return NoMemory();
        return true;
    }

    // The start grid of the ground lookup: about one cell per two leaves over the x-y bounds
    // of the vertices, at most 1024 a side.
    bool BuildGrid() {
        uint32_t leaves = 0;
        for (const NavKdNode& node : d_.kdNodes) leaves += !node.isInner;
        if (leaves < 2) return true;
        float lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
        for (const NavSector& sector : d_.sectors)
            for (const NavVertex& v : sector.vertices) {
                const quarra::vector3d w = PhysicMgr::WorldPosition(v);
                lo[0] = std::min(lo[0], w.X), hi[0] = std::max(hi[0], w.X);
                lo[1] = std::min(lo[1], w.Y), hi[1] = std::max(hi[1], w.Y);
            }
        if (!(lo[0] < hi[0] && lo[1] < hi[1])) return true;
        const double width = double(hi[0]) - lo[0], height = double(hi[1]) - lo[1];
        const double cell = std::sqrt(width * height / (leaves / 2.0));
        NavKdGrid& grid = d_.kdGrid;
        grid.columns = uint32_t(std::clamp(std::ceil(width / cell), 1.0, 1024.0));
        grid.rows = uint32_t(std::clamp(std::ceil(height / cell), 1.0, 1024.0));
        grid.originX = lo[0];
        grid.originY = lo[1];
        const double cellX = width / grid.columns, cellY = height / grid.rows;
        grid.cellsPerUnitX = float(1.0 / cellX);
        grid.cellsPerUnitY = float(1.0 / cellY);
        if (!Allocate(grid.start, grid.columns * grid.rows)) return false;
        for (uint32_t r = 0; r < grid.rows; ++r)
            for (uint32_t c = 0; c < grid.columns; ++c) {
                // The cell with a margin for the rounding of the lookup's cell index.
                const double x0 = lo[0] + c * cellX, y0 = lo[1] + r * cellY;
                const double mx = cellX * 1e-3 + 1e-3 * (std::fabs(x0) + cellX);
                const double my = cellY * 1e-3 + 1e-3 * (std::fabs(y0) + cellY);
                const double cellLo[2] = {x0 - mx, y0 - my}, cellHi[2] = {x0 + cellX + mx, y0 + cellY + my};
                int32_t node = 0;
                for (;;) {
                    const NavKdNode& n = d_.kdNodes[uint32_t(node)];
                    if (!n.isInner || n.axis > 1) break;
                    if (cellHi[n.axis] <= n.split) {
                        node = n.low;
                    } else if (cellLo[n.axis] > n.split) {
                        node = n.high;
                    } else {
                        break;
                    }
                }
                grid.start[r * grid.columns + c] = node;
            }
        return true;
    }

    LevelReader& in_;
    PhysicMgr::Data& d_;
    char* cause_;
    size_t causeSize_;
};

} // namespace

// --- PhysicMgr -----------------------------------------------------------------------------

PhysicMgr& PhysicMgr::Process() {
    static PhysicMgr process;
    return process;
}

void PhysicMgr::SetInstance(PhysicMgr* instance) {
    s_override = instance;
}

PhysicMgr::~PhysicMgr() {
    // Data in the work file's region is never freed, and not even read here: at exit the
    // region may be unmapped before the process instance goes.
    if (!dataInRegion_) Release();
    if (!statesInRegion_) Free(states_);
}

uint64_t PhysicMgr::NextDataGeneration() {
    static std::atomic<uint64_t> next{0};
    return ++next;
}

void PhysicMgr::Release() {
    dataGeneration_ = NextDataGeneration();
    Free(areas_);
    FreeSectors(sectors_);
    Free(links_);
    Free(kdNodes_);
    Free(kdIds_);
    Free(kdEntries_);
    Free(kdStack_);
    Free(kdGrid_.start);
    kdGrid_ = NavKdGrid{};
    kdDepth_ = 0;
    triangleCount_ = 0;
}

std::string PhysicMgr::LevelFileName(const char* name, bool design) {
    std::string result = name ? name : "";
    const size_t at = result.find(".bin");
    if (design && at != std::string::npos) result = result.substr(0, at) + "_design.bin";
    return result;
}

void PhysicMgr::load(const char* name, GameDataFilesMgr* files) {
    if (IsLoaded()) return;
    loadError_.clear();
    const std::string fileName = LevelFileName(name, GetLaunchSettings().design);
    quarra::IDevice* device = Application::GetDevice();
    quarra::IFileSystem* fileSystem = device ? device->getFileSystem() : nullptr;
    quarra::RefPtr<quarra::IReadFile> file;
    if (fileSystem) file = fileSystem->createAndOpenFile(fileName.c_str());
    if (!file) {
        kzf::ReportError("PhysicMgr: level file %s does not open\n", fileName.c_str());
        return;
    }
    GameDataFilesMgr& manager = files ? *files : GameDataFilesMgr::GetInstance();
    MappedFile* region = manager.Find(GameDataFilesMgr::kPhysicsFile);
    if (!region) {
        kzf::ReportError("PhysicMgr: no physics work file, %s not loaded\n", fileName.c_str());
        return;
    }
    // The state table stays on the heap; it only grows into the region for a level of more
    // triangles than it holds.
    if (states_.count < kDefaultStateCount) {
        NavArray<uint16_t> states;
        if (!Allocate(states, kDefaultStateCount)) {
            kzf::ReportError("PhysicMgr: no memory for the state table, %s not loaded\n", fileName.c_str());
            return;
        }
        std::fill(states.begin(), states.end(), uint16_t(1));
        Free(states_);
        states_ = states;
    }
    mappedRegion_ = region;
    const uint16_t* heapStates = states_.data;
    bool loaded;
    {
        MemArenaScope arena("PhysicMgr::load", region);
        loaded = ReadLevelData(file.get());
        MemSyncMappedFile(region);
    }
    if (!loaded) {
        mappedRegion_ = nullptr;
        return;
    }
    dataInRegion_ = true;
    statesInRegion_ = states_.data != heapStates;
}

bool PhysicMgr::ReadLevelData(quarra::IReadFile* file) {
    if (!file) {
        kzf::ReportError("PhysicMgr: no level file to read\n");
        return false;
    }
    Data data;
    char cause[256] = "";
    bool ok;
    {
        LevelReader in(file);
        LevelParser parser(in, data, cause, sizeof cause);
        ok = parser.Run(states_.count);
    }
    if (!ok) {
        kzf::ReportError("PhysicMgr: level file %s %s; nothing loaded\n", file->getFileName(), cause);
        loadError_ = std::string(file->getFileName()) + " " + cause;
        data.Free();
        return false;
    }
    Publish(data);
    kzf::Println("numTri %d", int(triangleCount_));
    return true;
}

void PhysicMgr::Publish(Data& d) {
    Release();
    dataInRegion_ = false;
    if (d.states.data) {
        if (!statesInRegion_) Free(states_);
        statesInRegion_ = false;
        states_ = d.states;
        d.states = {};
    }
    std::fill(states_.begin(), states_.end(), uint16_t(1));
    for (NavSector& sector : d.sectors)
        for (NavLayer& layer : sector.layers)
            for (NavTriangle& t : layer.triangles)
                states_[uint32_t(t.stateIndex)] = uint16_t(t.fileState & kStateFileBits);
    areas_ = d.areas;
    sectors_ = d.sectors;
    links_ = d.links;
    links_.count = d.linkCount;
    kdNodes_ = d.kdNodes;
    kdIds_ = d.kdIds;
    kdIds_.count = d.idCount;
    kdEntries_ = d.kdEntries;
    kdStack_ = d.kdStack;
    kdGrid_ = d.kdGrid;
    kdDepth_ = d.kdDepth;
    triangleCount_ = d.triangles;
    visitStamp_ = 0;
    d = Data{};
    FillPathCosts();
    MarkQuietTriangles();
    dataGeneration_ = NextDataGeneration();
}

void PhysicMgr::MarkQuietTriangles() {
    for (NavSector& sector : sectors_)
        for (NavLayer& layer : sector.layers)
            for (NavTriangle& t : layer.triangles) t.scanQuiet = ScansNothing(t) ? 1 : 0;
}

bool PhysicMgr::ScansNothing(const NavTriangle& t) const {
    if (t.firstLink >= 0 && t.linkCount > 0) return false;
    for (int k = 0; k < 3; ++k) {
        if (t.neighbour[k] == -1) continue;
        const NavTriangle* n = GetTriangle(uint32_t(t.neighbour[k]));
        if (n && SurfaceKind(n->fileState) != 0) return false;
    }
    return true;
}

void PhysicMgr::FillPathCosts() {
    constexpr float kNo = 500.0f, kSide = 0.3f;
    static constexpr float kCosts[4][9] = {
        {1.0f, kSide, kSide, kNo, 1.0f, 1.0f, kNo, kNo, kNo},
        {1.0f, kNo, kNo, kNo, 1.0f, 1.0f, kNo, kNo, kNo},
        {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f},
        {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, kNo, 1.0f, kNo},
    };
    std::memcpy(pathCosts_, kCosts, sizeof kCosts);
}

// --- accessors -----------------------------------------------------------------------------

const NavSector* PhysicMgr::GetSector(uint32_t id) const {
    if (id == kNoTriangle) return nullptr;
    const uint32_t s = NavSectorOf(id);
    return s < sectors_.size() ? &sectors_[s] : nullptr;
}

const NavLayer* PhysicMgr::GetLayer(uint32_t id) const {
    const NavSector* sector = GetSector(id);
    const uint32_t l = NavLayerOf(id);
    return sector && l < sector->layers.size() ? &sector->layers[l] : nullptr;
}

const NavTriangle* PhysicMgr::GetTriangle(uint32_t id) const {
    const NavLayer* layer = GetLayer(id);
    const uint32_t t = NavTriangleOf(id);
    return layer && t < layer->triangles.size() ? &layer->triangles[t] : nullptr;
}

bool PhysicMgr::GetCorners(uint32_t id, quarra::vector3d out[3]) const {
    const NavTriangle* t = GetTriangle(id);
    if (!t) return false;
    const NavSector& sector = sectors_[NavSectorOf(id)];
    for (int i = 0; i < 3; ++i) out[i] = WorldPosition(sector.vertices[t->vertex[i]]);
    return true;
}

uint16_t* PhysicMgr::StateOf(uint32_t id) {
    const NavTriangle* t = GetTriangle(id);
    return t ? &states_[uint32_t(t->stateIndex)] : nullptr;
}

int PhysicMgr::LayerOfCategory(uint32_t sector, int category) const {
    if (sector >= sectors_.size() || category < 0 || category >= 8) return -1;
    const NavSector& s = sectors_[sector];
    const uint8_t layer = s.categoryLayer[category];
    if (layer >= s.layers.size() || s.layers[layer].triangles.empty()) return -1;
    return layer;
}

bool PhysicMgr::IsTriangleInLayer(uint32_t id, int category) const {
    if (!GetSector(id)) return false;
    const int layer = LayerOfCategory(NavSectorOf(id), category);
    return layer >= 0 && uint32_t(layer) == NavLayerOf(id);
}

int PhysicMgr::CategoryOfTriangle(uint32_t id) const {
    if (!GetLayer(id)) return kNavNoCategory;
    for (int c = 0; c < 8; ++c)
        if (IsTriangleInLayer(id, c)) return c;
    return kNavNoCategory;
}

uint16_t PhysicMgr::AdvanceVisitStamp() {
    if (visitStamp_ >= kStampMax) {
        // Marks written 1023 advances ago would pass for current ones.
        constexpr uint16_t keep = uint16_t(~(kStateSearchMask | (kStampMax << kStampShift)));
        for (uint16_t& word : states_) word &= keep;
        visitStamp_ = 1;
    } else {
        ++visitStamp_;
    }
    return visitStamp_;
}

void PhysicMgr::DestroyBody(ph::phWorld* world, ph::phBody** holder, int32_t deleteUserData) {
    if (!holder || !*holder) return;
    if (!world) {
        // A body without its world went with the world.
        *holder = nullptr;
        return;
    }
    if (world->IsLocked()) return;
    void* userData = (*holder)->userData;
    world->DestroyBody(*holder);
    *holder = nullptr;
    if (deleteUserData == 1 && userData) delete static_cast<BodyUserRecord*>(userData);
}

ph::phWorld* PhysicMgr::GetWorld() {
    return g_world.load(std::memory_order_acquire);
}

void PhysicMgr::SetWorld(ph::phWorld* world) {
    g_world.store(world, std::memory_order_release);
}

void DestroyPhysicAttributes(PhysicAttributes* attributes) {
    delete attributes;
}

// --- areas ---------------------------------------------------------------------------------

void NavArea::AddOccupant(NavAreaOccupant* node) {
    node->prev = last;
    node->next = nullptr;
    (last ? last->next : first) = node;
    last = node;
}

void NavArea::RemoveOccupant(NavAreaOccupant* node) {
    (node->prev ? node->prev->next : first) = node->next;
    (node->next ? node->next->prev : last) = node->prev;
    node->prev = node->next = nullptr;
}

// --- the triangle under a position ---------------------------------------------------------

void PhysicMgr::GetTriangleFromPos(uint32_t& outId, const quarra::vector3d& position, float& inOutHeight) {
    kzf::ProfileScope profile("GetTriangleFromPos");
    outId = kNoTriangle;
    if (kdNodes_.empty()) {
        inOutHeight = kNoGround;
        return;
    }
    const float p[3] = {position.X, position.Y, position.Z};
    const NavKdNode* node = kdNodes_.data;
    if (kdGrid_.start.data) {
        // Negative and NaN offsets fail the bounds tests as well.
        const float cx = (p[0] - kdGrid_.originX) * kdGrid_.cellsPerUnitX;
        const float cy = (p[1] - kdGrid_.originY) * kdGrid_.cellsPerUnitY;
        if (cx >= 0.0f && cy >= 0.0f && cx < float(kdGrid_.columns) && cy < float(kdGrid_.rows))
            node = &kdNodes_.data[kdGrid_.start.data[uint32_t(cy) * kdGrid_.columns + uint32_t(cx)]];
    }
    while (node->isInner) node = &kdNodes_.data[p[node->axis] <= node->split ? node->low : node->high];
    const float top = p[2] + 150.0f;
    float best = inOutHeight;
    const NavKdEntry* found = nullptr;
    if (node->low >= 0) {
        // Only the winner's id is read, after the walk; its line loads meanwhile.
        __builtin_prefetch(kdIds_.data + node->low);
        const NavKdEntry* entry = kdEntries_.data + node->low;
        const NavKdEntry* end = entry + node->high;
        for (; entry != end; ++entry) {
            // The bounds of the corners' x and y, inclusive, in the file's units: p lies
            // outside them exactly when its world coordinate does.
            const NavVertex& va = entry->corner[0];
            const NavVertex& vb = entry->corner[1];
            const NavVertex& vc = entry->corner[2];
            const float ax = float(va.x) * 4.0f, ay = float(va.y) * 4.0f;
            const float bx = float(vb.x) * 4.0f, by = float(vb.y) * 4.0f;
            const float cx = float(vc.x) * 4.0f, cy = float(vc.y) * 4.0f;
            if (p[0] < std::min({ax, bx, cx}) || p[0] > std::max({ax, bx, cx}) || p[1] < std::min({ay, by, cy}) ||
                p[1] > std::max({ay, by, cy}))
                continue;
            // The loaded bits of the state word never change: the entry's copy of them saves
            // a read of the triangle.
            if (entry->kind == 2) continue;
            const float wc = (bx - ax) * (p[1] - ay) - (by - ay) * (p[0] - ax);
            const float wa = (cx - bx) * (p[1] - by) - (cy - by) * (p[0] - bx);
            const float wb = (ax - cx) * (p[1] - cy) - (ay - cy) * (p[0] - cx);
            if (wc < 0.0f || wa < 0.0f || wb < 0.0f) continue;
            const float area = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
            if (area == 0.0f) continue;
            const float h = (wa * float(va.z) + wb * float(vb.z) + wc * float(vc.z)) / area;
            if ((top - h > 0.0f && (top - h < top - best || top - best < 0.0f)) || best == kNoHeightYet) {
                best = h;
                found = entry;
            }
        }
    }
    if (!found) {
        inOutHeight = kNoGround;
        return;
    }
    inOutHeight = best;
    outId = kdIds_.data[found - kdEntries_.data];
}

void GetTriangleFromPos(uint32_t& outId, const quarra::vector3d& position, float& inOutHeight) {
    PhysicMgr::GetInstance().GetTriangleFromPos(outId, position, inOutHeight);
}
