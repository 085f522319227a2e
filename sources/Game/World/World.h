#pragma once
// The streamed city: the city parts listed in "world.gmap" (their objects files, scene archives
// and level collision files), the mask of the parts whose objects are loaded, and the world root
// node that active objects' nodes hang from.
//
// Each part's scene archive holds the streaming files of its geometry: the part gets a batch
// mesh over the shared streaming buffer, the scene node that draws it, the grid streaming and,
// when the archive has level-of-detail selectors, the level-of-detail streaming.
#include "quarra/core/IRefCounted.h"
#include "quarra/scene/CStreamedBatchMesh.h"
#include "quarra/scene/ISceneNode.h"
#include "quarra/video/IBuffer.h"

#include "kzf/thread/Mutex.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

class DataStream;
class LODStreaming;
class StreamedBatchMesh;
class WorldTweakPage;
namespace quarra {
class CColladaDatabase;
class CMaterial;
class CRegularGridStreaming;
class CStreamedBatchSceneNode;
class CZipReader;
class IVideoDriver;
}

// Tells the world which textures the part's resident materials use: kind 0 for materials
// that came, 1 for those that went. The batch mesh calls it from its own threads.
class CityMaterialListener : public quarra::IStreamedBatchCallback {
public:
    explicit CityMaterialListener(int32_t kind) : kind_(kind) {}
    void onBatch(uint32_t batchId, quarra::RefPtr<quarra::CMaterial>& material) override;

private:
    int32_t kind_;
};

// One record of "world.gmap".
struct CityPart {
    CityPart();
    // Ends a running streaming pass, then drops the streaming objects (processors before the
    // mesh they feed).
    ~CityPart();
    CityPart(CityPart&&) noexcept;
    CityPart& operator=(CityPart&&) = delete;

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
    CityMaterialListener materialAdded{0};
    CityMaterialListener materialRemoved{1};
    // The parameters of the last streaming pass: the profile's radii and -1 after loading.
    float processedRadius = 0.f;
    float processedSecondRadius = 0.f;
    float processedLodDistance = -1.f;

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
    // driver can make, and kept until the program ends. Null before.
    quarra::IBuffer* GetStreamingBuffer() const { return streamingBuffer_.get(); }

private:
    World();
    ~World();
    void MakeRootNode();
    // Reads the records of the file into parts_; false when the file was damaged.
    bool ReadParts(const char* fileName);
    void MakeStreamingBuffer();

    quarra::RefPtr<quarra::ISceneNode> root_;
    std::unique_ptr<WorldTweakPage> tweakPage_;
    std::vector<CityPart> parts_;
    CityPart* activePart_ = nullptr;
    uint32_t loadedMask_ = 0;
    std::string physicsFile_;
    quarra::RefPtr<quarra::IBuffer> streamingBuffer_;
    std::vector<LocationRecord> locations_;
    mutable kzf::Mutex texturesMutex_;
    std::set<std::string> streamedTextures_;
};
