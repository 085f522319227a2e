#pragma once
// The streamed city: the city parts listed in "world.gmap" (their objects files, scene archives
// and level collision files), the mask of the parts whose objects are loaded, and the world root
// node that active objects' nodes hang from.
//
// STAND-IN part, until the streaming objects land (batch mesh, grid and LOD streaming): Init
// reads the parts, makes the shared streaming buffer, the root node and the "World" tweak page
// and loads the parts' spawn objects and gameplay objects; no part gets streaming objects yet.
#include "quarra/core/IRefCounted.h"
#include "quarra/scene/ISceneNode.h"
#include "quarra/video/IBuffer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class DataStream;
class StreamedBatchMesh;
class WorldTweakPage;
namespace quarra {
class CRegularGridStreaming;
}

// One record of "world.gmap".
struct CityPart {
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
    // The part's streaming objects; null while its scene archive is not loaded.
    StreamedBatchMesh* batchMesh = nullptr;
    quarra::CRegularGridStreaming* gridStreaming = nullptr;

    // Reads one record (its leading key is read and ignored). False, with what came kept, when a
    // string's length is negative or reaches past the bytes left, or the record is cut.
    bool Read(DataStream& stream);
};

// The scene name with the design option: "_design" before a ".bdae" it contains, else appended;
// unchanged without the option or for an empty name.
std::string DesignSceneName(const std::string& sceneName, bool design);
// The archive of a scene name: the name itself when it contains ".bdae", else "<name>.bdae".
std::string SceneArchiveName(const std::string& sceneName);

class World {
public:
    static World* GetInstance();
    // The node active objects hang their nodes from: an "empty" node under the scene's root,
    // made by each Init (before the first, and without a scene manager, one in no scene).
    quarra::ISceneNode* GetRootNode() const { return root_.get(); }
    // The "World" page; null before the first Init.
    WorldTweakPage* GetTweakPage() const { return tweakPage_.get(); }

    // Drops what an earlier run built (its parts, its tweak page, its root node taken out of the
    // scene), makes the root node and the tweak page, reads the parts of the world file and loads the spawn
    // points and zones of every part with an objects file, ORing its mask into loadedMask. A
    // file of fewer than two parts is used as it is, with a line; a damaged one keeps its whole
    // records, with a line naming the file.
    void Init(const char* fileName);
    // The level objects of every part with an objects file, its mask ORed into loadedMask.
    void LoadGameplay();

    const std::vector<CityPart>& GetParts() const { return parts_; }
    // The part streamed now (the first one after Init); null without parts.
    CityPart* GetActivePart() { return activePart_; }
    // The active part's streaming objects; null without an active part or before its scene
    // archive is loaded.
    StreamedBatchMesh* GetActiveBatchMesh() const { return activePart_ ? activePart_->batchMesh : nullptr; }
    quarra::CRegularGridStreaming* GetActiveGridStreaming() const {
        return activePart_ ? activePart_->gridStreaming : nullptr;
    }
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
};
