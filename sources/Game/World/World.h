#pragma once
// The streamed city: the city parts listed in "world.gmap" (their objects files, scene archives
// and level collision files), the mask of the parts whose objects are loaded, and the world root
// node that active objects' nodes hang from.
//
// Each part's scene archive holds the streaming files of its geometry: the part gets a batch
// mesh over the shared streaming buffer, the scene node that draws it, the grid streaming and,
// when the archive has level-of-detail selectors, the level-of-detail streaming.
#include "quarra/collada/CLODSelectors.h"
#include "quarra/core/IRefCounted.h"
#include "quarra/scene/CLODStreaming.h"
#include "quarra/scene/CStreamedBatchMesh.h"
#include "quarra/scene/ISceneNode.h"
#include "quarra/video/IBuffer.h"

#include "kzf/thread/Mutex.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class GameDataFilesMgr;
class DataStream;
class LODStreaming;
class SegmentExt;
class StreamedBatchMesh;
class WorldTweakPage;
namespace quarra {
class CColladaDatabase;
class CMaterial;
class CRegularGridStreaming;
class CStreamedBatchSceneNode;
class CZipReader;
class ICameraSceneNode;
class IVideoDriver;
}

// Tells the world which textures the part's resident materials use: kind 0 for materials
// that came, 1 for those that went. The batch mesh calls it from its own threads.
class CityMaterialListener : public quarra::IStreamedBatchCallback {
public:
    // Counts into *batches when given.
    explicit CityMaterialListener(int32_t kind, std::atomic<int32_t>* batches = nullptr) : kind_(kind), batches_(batches) {}
    void onBatch(uint32_t batchId, quarra::RefPtr<quarra::CMaterial>& material) override;

private:
    int32_t kind_;
    std::atomic<int32_t>* batches_;
};

// One record of "world.gmap".
struct CityPart {
    CityPart();
    // Ends a running streaming pass, then drops the streaming objects (processors before the
    // mesh they feed).
    ~CityPart();
    CityPart(CityPart&&) noexcept;
    CityPart& operator=(CityPart&&) = delete;

    // What streamed in and out of the part since it was last reported: segments the grid
    // added and removed, batches that came and went, and levels of detail switched to a finer
    // level (in) or back to a coarser one (out). The streaming threads count; the game thread
    // reports (World::UpdateStreaming).
    struct StreamingTally : quarra::IStreamedSegmentListener, quarra::CLODStreaming::ILevelCallback {
        std::atomic<int32_t> segmentsIn{0}, segmentsOut{0}, batchesIn{0}, batchesOut{0}, finerIn{0}, finerOut{0};
        // The finer steps in place now (one per step of an object below its base).
        std::atomic<int32_t> finerResident{0};
        void segmentAdded(uint32_t) override { segmentsIn.fetch_add(1, std::memory_order_relaxed); }
        void segmentRemoved(uint32_t) override { segmentsOut.fetch_add(1, std::memory_order_relaxed); }
        // Level 0 is the finest; the object's last level is its base.
        void onLevelChanged(uint32_t, uint32_t newLevel, uint32_t oldLevel) override {
            const bool finer = newLevel < oldLevel;
            (finer ? finerIn : finerOut).fetch_add(1, std::memory_order_relaxed);
            finerResident.fetch_add(finer ? 1 : -1, std::memory_order_relaxed);
        }
        // The part let go of all its geometry: its finer levels went with it.
        void DropFinerLevels() { finerOut.fetch_add(finerResident.exchange(0), std::memory_order_relaxed); }
    };
    // Declared before the streaming objects, so that it outlives them.
    StreamingTally tally;

    uint32_t mask = 0;
    // The part's level-object file; empty: the part has no objects.
    std::string objectsFile;
    // The base name of the part's scene archive.
    std::string sceneName;
    std::string ignoredName;
    int32_t ignoredValue = 0;
    // The level collision file; empty: none.
    std::string physicsFile;
    // The scene name after the design option.
    std::string resolvedSceneName;
    // The part's streaming objects; null when its scene archive did not open.
    quarra::RefPtr<quarra::CZipReader> archive;
    std::unique_ptr<quarra::CColladaDatabase> materials;
    quarra::RefPtr<StreamedBatchMesh> batchMesh;
    quarra::RefPtr<quarra::CStreamedBatchSceneNode> sceneNode;
    std::unique_ptr<quarra::CRegularGridStreaming> gridStreaming;
    // Null when the archive has no level-of-detail selectors.
    std::unique_ptr<LODStreaming> lodStreaming;
    // The part's light nodes, hidden at load.
    std::vector<quarra::RefPtr<quarra::ISceneNode>> lightNodes;
    CityMaterialListener materialAdded{0, &tally.batchesIn};
    CityMaterialListener materialRemoved{1, &tally.batchesOut};
    // The parameters of the last streaming pass: the profile's radii and -1 after loading.
    float processedRadius = 0.f;
    float processedSecondRadius = 0.f;
    float processedLodDistance = -1.f;

    // Streaming bookkeeping, on the game thread under the batch mesh's mutex (getBaseMutex):
    // resident billboards, extensions waiting to be applied, and what the world handed over.
    std::set<SegmentExt*> billboards;
    std::vector<SegmentExt*> applyQueue;
    std::vector<SegmentExt*> toAdd;
    std::vector<SegmentExt*> toRemove;
    // The centre last given to the part, and that of its last streaming pass.
    quarra::vector3d requestedCentre;
    quarra::vector3d processedCentre;
    // Makes the next streaming update start a pass.
    bool forceProcess = false;
    // The vertex ranges the billboards changed this frame (kept for its capacity).
    std::vector<quarra::CStreamedBatchMesh::SVertexRange> billboardUploads;

    // The part's streaming this frame (the world calls it for the active part): the LOD
    // streaming's camera and force-lowest distance, removals and additions applied, the node's
    // visibility, then a pass started when the centre moved 200 units horizontally or the
    // parameters changed, a running pass aborted beyond 500, or the mesh's pre-clean.
    void UpdateStreaming(const quarra::vector3d& centre, float radius, float secondRadius, float lodDistance);
    // After a switch to this part: waits for the pass the switch started (running the frame
    // thread's tasks meanwhile) and applies what it queued, so that the frame drawn next
    // already shows the part's geometry instead of an empty city.
    void AwaitFirstPass();
    // Waits for a running pass, as AwaitFirstPass does but without its report and sleeping
    // between looks (the wait is not the frame's work).
    void AwaitPass();
    // Destroys and frees what came back for removal (out of toAdd and the billboards first).
    void ProcessRemovals();
    // Billboards to the set, needing orientation; extensions with a collision description to
    // the apply queue; kind 5 prepared; anything else dropped.
    void ProcessAdditions();
    // Logs what the tally counted since the last report (one line; nothing when nothing came or
    // went) and starts it again. Game thread, between passes.
    void ReportStreaming();
    // Turns the resident billboards about their vertical axes towards the camera (see
    // World::UpdateBillboards).
    void UpdateBillboards(const quarra::ICameraSceneNode* camera);
    // Rotates the segment's vertices about the vertical axis through centre by angle radians:
    // positions' x and y, normals in the stream's own encoding; the ranges are queued for upload.
    // False when the segment is absent.
    bool RotateBillboard(uint32_t segmentId, float centreX, float centreY, float angle);
    // The LOD classes' distances into the part's range selectors (world units: 100 x the
    // tables); driving distances a class lacks take the on-foot ones.
    void ApplyLodTable();
    // Adds the part's selectors to the world's groups, raising the groups' tables to the
    // selectors' distances (hundreds of units).
    void BuildLodGroups();

    // Reads one record (its leading key is read and ignored). False, with what came kept, when a
    // string's length is negative or reaches past the bytes left, or the record is cut.
    bool Read(DataStream& stream);
};

// One record of "./Locations.gmap": what a world preset of the in-game state uses.
struct LocationRecord {
    bool playerMode = false;
    // The level object whose position is the preset's fixed point when interior is set.
    std::string anchorName;
    bool interior = false;
    // Map corners: (c2, c3) the origin, c0 - c2 the extent across the map texture's width.
    int32_t mapRect[4] = {0, 0, 0, 0};
    std::string mapTexture;
};

// The selectors of all city parts that share a group name (a selector's name up to its first
// '#'), and the group's switch distances on foot and driving, in hundreds of world units.
struct LodGroup {
    struct Member {
        quarra::RefPtr<quarra::CDistanceLODSelector> selector;
        // The part whose LOD streaming reads it.
        CityPart* part = nullptr;
        // Its part ran a pass when the table was to be written: written when the pass is over,
        // with the driving or on-foot table as it is then.
        bool pending = false;
        bool pendingDriving = false;
    };
    std::string name;
    std::vector<Member> selectors;
    float normal[10] = {};
    float driving[10] = {};
};

// The scene name with the design option: "_design" before a ".bdae" it contains, else appended;
// unchanged without the option or for an empty name.
std::string DesignSceneName(const std::string& sceneName, bool design);
// The archive of a scene name: the name itself when it contains ".bdae", else "<name>.bdae".
std::string SceneArchiveName(const std::string& sceneName);

// The material pass over a part's materials (materialAt(i) for i = 0, 1, ... until null): for
// each material whose first texture parameter holds a texture, a material of the renderer
// "LIT_TEXTURED_BACKFACE_CULLING" with that texture and white colours is made; unless the label
// "<texture file>_<i>" names an excluded kind ("alpha_atlas", "vegetation", "gloweffect",
// "fence02", "Tramcar_00") it goes to the mesh's set-material (which keeps its own material)
// and the renderer's shared pass gets back-face culling. Returns how many materials did.
uint32_t ApplyCityMaterialPass(const std::function<quarra::RefPtr<quarra::CMaterial>(uint32_t)>& materialAt,
                               quarra::IVideoDriver* driver, quarra::IMesh* mesh);

class World {
    // The parts' streaming and billboards keep the world's streaming values.
    friend struct CityPart;

public:
    static World* GetInstance();
    // The node active objects hang their nodes from: an "empty" node under the scene's root,
    // made by each Init (before the first, and without a scene manager, one in no scene).
    quarra::ISceneNode* GetRootNode() const { return root_.get(); }
    // The "World" page; null before the first Init.
    WorldTweakPage* GetTweakPage() const { return tweakPage_.get(); }

    // Drops what an earlier run built (its parts with their streaming objects, its tweak page,
    // its root node taken out of the scene), makes the root node and the tweak page, reads the
    // parts of the world file, switches texture streaming to the city's textures, loads every
    // part's scene archive and the collision file once, and loads the spawn points and zones of
    // every part with an objects file, ORing its mask into loadedMask. A file of fewer than two
    // parts is used as it is, with a line; a damaged one keeps its whole records, with a line
    // naming the file.
    void Init(const char* fileName);
    // What the last Init found damaged, first of all (a world file cut inside a part's record,
    // a part whose scene archive does not open or is cut, a level collision file that opens but
    // is refused); empty when nothing was. The city then cannot be what its data describes: the
    // in-game load fails on it. An archive without streaming files is no damage: its part
    // streams nothing.
    const std::string& GetLoadProblem() const { return loadProblem_; }
    // The work files the level collision file is loaded into (null: the process's).
    void SetLoadDataFiles(GameDataFilesMgr* files) { dataFiles_ = files; }
    // Lets go of everything made with the device's video driver and scene manager (the parts,
    // the tweak page, the root node, the streaming buffer): called before the device goes, since
    // the world outlives it (the buffer otherwise freed its storage through a destroyed driver
    // at exit). The next Init makes them anew with the device current then.
    void ReleaseDeviceObjects();
    // The world when it has been made (GetInstance makes it), else null.
    static World* GetIfMade();
    // The level objects of every part with an objects file, its mask ORed into loadedMask.
    void LoadGameplay();

    const std::vector<CityPart>& GetParts() const { return parts_; }
    // The part streamed now (the first one after Init); null without parts.
    CityPart* GetActivePart() { return activePart_; }
    // The active part's streaming objects; null without an active part or before its scene
    // archive is loaded.
    StreamedBatchMesh* GetActiveBatchMesh() const { return activePart_ ? activePart_->batchMesh.get() : nullptr; }
    quarra::CStreamedBatchSceneNode* GetActiveSceneNode() const {
        return activePart_ ? activePart_->sceneNode.get() : nullptr;
    }
    quarra::CRegularGridStreaming* GetActiveGridStreaming() const {
        return activePart_ ? activePart_->gridStreaming.get() : nullptr;
    }
    LODStreaming* GetActiveLodStreaming() const { return activePart_ ? activePart_->lodStreaming.get() : nullptr; }
    // Loads one part's scene archive and streaming objects (Init does it for every part).
    void LoadCityPart(CityPart& part);

    // Reads "./Locations.gmap" into the locations table (replacing it). Counts and string
    // lengths are bounded by the bytes left: a damaged file keeps its whole records, with a line
    // naming the file.
    void LoadLocations(const char* fileName = "./Locations.gmap");
    // Record n; null, with a line, beyond the table.
    const LocationRecord* GetLocation(uint32_t n) const;
    size_t GetLocationCount() const { return locations_.size(); }

    // The textures the resident city materials use: a material that comes adds its first
    // texture's file name, one that goes takes it out; texture streaming hears of both while
    // it is enabled. Any thread.
    void OnCityMaterial(quarra::CMaterial* material, int32_t kind);
    bool IsStreamedTexture(const std::string& name) const;
    size_t GetStreamedTextureCount() const;
    uint32_t GetLoadedMask() const { return loadedMask_; }
    // The collision file Init chose (the first part's non-empty physics name); empty when none.
    const std::string& GetPhysicsFile() const { return physicsFile_; }
    // The buffer every part's batch mesh takes its resident geometry from: the device profile's
    // world buffer size in KB, made by the first Init that finds a video driver and a size the
    // driver can make, and kept until the program ends or an Init finds another driver. Null
    // before.
    quarra::IBuffer* GetStreamingBuffer() const { return streamingBuffer_.get(); }

    // --- streaming (game thread unless said) -------------------------------------------
    // From any thread (the streaming task): an extension to hand to its part, unless it is
    // already queued for removal.
    void AddSegmentExt(SegmentExt* ext);
    // From any thread: the extension leaves the add queue; a live one is queued for removal
    // (the world destroys and frees it).
    void RemoveSegmentExt(SegmentExt* ext);
    size_t GetQueuedAddCount() const;
    size_t GetQueuedRemoveCount() const;
    // Hands the queued extensions to their parts; those of no part (their mesh gone or never
    // a part's) are dropped from the add queue and destroyed and freed from the remove queue.
    void HandOverSegmentExts();
    // Once a frame: the streaming centre (looked ahead while aiming), the queues handed over,
    // the active part chosen by the city box, the counters, the inactive part's removals (and,
    // on a switch, its wait for a running pass, its node out of the scene and its geometry
    // cleared), the driving look-ahead and radius reduction, the active part's node into the
    // scene and its streaming (on a switch, its first pass waited for), then texture
    // streaming's update.
    void UpdateStreaming(quarra::vector3d centre, float radius, float secondRadius);
    // Textures, collision extensions and geometry are all in (each unless its tweak override is
    // on).
    bool IsReady() const;
    // Once a rendered frame: the active part's billboards turn towards the active camera.
    void UpdateBillboards();
    // Whether the last streaming centre lay inside the city box.
    bool IsInsideCity() const { return insideCity_; }
    const quarra::vector3d& GetLastStreamingCentre() const { return lastStreamingCentre_; }
    int32_t GetStreamingUsed() const { return streamingUsed_; }
    int32_t GetStreamingOverflow() const { return streamingOverflow_; }
    // Whether every pass is waited for in the update that starts it, as the first pass after a
    // switch is: what a frame shows then does not depend on how fast the worker thread was (a
    // headless run does so, for frames that are the same from run to run).
    void SetAwaitsEveryPass(bool await) { awaitsEveryPass_ = await; }
    bool AwaitsEveryPass() const { return awaitsEveryPass_; }
    // Set by the tweak page when LOD distances changed: the next update starts a pass.
    void SetLodChanged() { lodChanged_ = true; }
    bool GetLodChanged() const { return lodChanged_; }
    // The horizontal view direction of the last billboard turn.
    const quarra::vector3d& GetBillboardDirection() const { return billboardDirection_; }

    // Set when the city's own map preset (2) must come back: the in-game update selects it as
    // soon as the player may act again.
    bool cityPresetFlag = false;

    // --- levels of detail -------------------------------------------------------------------
    // Once a frame before UpdateStreaming: when the mode differs from the one applied last
    // (driving at the start of each level), every group's driving or on-foot table goes into
    // its selectors of more than one level.
    void SetDrivingMode(bool driving);
    bool GetDrivingMode() const { return drivingMode_; }
    // The group's current table (by the driving mode) into its selectors (100 x the values).
    // A selector whose part runs a pass is written when the pass is over.
    void ApplyLodGroup(LodGroup& group);
    std::map<std::string, LodGroup>& GetLodGroups() { return lodGroups_; }

private:
    World();
    ~World();
    void MakeRootNode();
    // The part whose batch mesh is the extension's owner; null when none is.
    CityPart* OwnerPart(const SegmentExt* ext);
    // Rewrites every group's selectors for the mode; those of parts with a running pass stay
    // pending.
    void ApplyLodTables(bool driving);
    // 100 x the group's table of the mode into the member's switch distances, or pending while
    // its part runs a pass.
    void WriteLodMember(const LodGroup& group, LodGroup::Member& member, bool driving);
    void WritePendingLodMembers();
    // Drops the parts with what they hold, and frees the extensions they handed back.
    void DropParts();
    // Reads the records of the file into parts_; false when the file was damaged.
    bool ReadParts(const char* fileName);
    void MakeStreamingBuffer();

    quarra::RefPtr<quarra::ISceneNode> root_;
    std::unique_ptr<WorldTweakPage> tweakPage_;
    std::vector<CityPart> parts_;
    CityPart* activePart_ = nullptr;
    uint32_t loadedMask_ = 0;
    std::string physicsFile_;
    // The driver that made the buffer (compared only: it may be gone).
    const quarra::IVideoDriver* streamingDriver_ = nullptr;
    std::string loadProblem_;
    GameDataFilesMgr* dataFiles_ = nullptr;
    // Notes a problem of this Init (the first one is kept).
    void NoteLoadProblem(const std::string& problem) {
        if (loadProblem_.empty()) loadProblem_ = problem;
    }
    quarra::RefPtr<quarra::IBuffer> streamingBuffer_;
    std::vector<LocationRecord> locations_;
    mutable kzf::Mutex texturesMutex_;
    std::set<std::string> streamedTextures_;

    mutable kzf::Mutex queueMutex_;
    std::vector<SegmentExt*> addQueue_;
    std::vector<SegmentExt*> removeQueue_;
    bool insideCity_ = true;
    bool lodChanged_ = false;
    quarra::vector3d lastStreamingCentre_;
    int32_t streamingUsed_ = 0;
    int32_t streamingOverflow_ = 0;
    quarra::vector3d billboardDirection_{1.f, 0.f, 0.f};

    bool drivingMode_ = false;
    // The mode whose tables the selectors hold: driving at the start of each level, so that
    // a level started in a vehicle keeps the loaded distances until the first walk.
    bool appliedDrivingMode_ = true;
    // Some selector could not be written because its part ran a pass.
    bool lodWritePending_ = false;
    bool awaitsEveryPass_ = false;
    std::map<std::string, LodGroup> lodGroups_;
};
