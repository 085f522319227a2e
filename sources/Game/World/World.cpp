#include "Game/World/World.h"

#include "Batching/LODStreaming.h"
#include "Batching/SegmentExt.h"
#include "Batching/StreamedBatchMesh.h"
#include "Core/Application.h"
#include "Core/LaunchSettings.h"
#include "Core/PerformanceProfile.h"
#include "Core/SceneLoading.h"
#include "Game/Render/CCustomQuarraFactory.h"
#include "Game/Render/CStreamTextureManager.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/LevelObjectData.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"
#include "Game/World/WorldTweakPage.h"
#include "IO/DataStream/DataStream.h"
#include "IO/DataStream/FileBufferStream.h"
#include "kzf/console/Console.h"
#include "kzf/thread/Time.h"
#include "quarra/IDevice.h"
#include "quarra/collada/CColladaDatabase.h"
#include "quarra/collada/ColladaMaterialTable.h"
#include "quarra/io/CZipReader.h"
#include "quarra/io/IFileSystem.h"
#include "quarra/io/IReadFile.h"
#include "quarra/scene/CEmptySceneNode.h"
#include "quarra/scene/CRegularGridStreaming.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/scene/CStreamedBatchSceneNode.h"
#include "quarra/scene/SceneNodeWalk.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CMaterialRenderer.h"
#include "quarra/video/CMaterialRendererManager.h"
#include "quarra/video/EShaderParameterType.h"
#include "quarra/video/ITexture.h"
#include "quarra/video/IVideoDriver.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

namespace {

// The smallest record: key, mask, four string lengths and the ignored value.
constexpr int32_t kMinRecordSize = 4 * 7;

// A string whose length must lie within the bytes left; false (string empty) otherwise.
bool ReadBoundedString(DataStream& s, std::string& out) {
    out.clear();
    const int32_t length = s.PeekInt();
    if (length < 0 || int64_t(length) + 4 > BytesLeft(s)) return false;
    s.ReadString(out);
    return true;
}

// The page size of the batch meshes' vertex allocators: the profile's buffer size in KB is
// their page count.
constexpr uint32_t kSegmentBlockSize = 1024;
constexpr uint16_t kNoRenderer = 0xFFFF;
// Labels of materials the material pass leaves alone (alpha-tested and glowing ones, and two
// models drawn from both sides).
const char* const kUnculledLabels[] = {"alpha_atlas", "vegetation", "gloweffect", "fence02", "Tramcar_00"};

// The texture's file name: where it was loaded from, else its name.
std::string TextureFileName(const quarra::ITexture* texture) {
    const auto& source = texture->getSourceFileName();
    return std::string(source.empty() ? texture->getName().c_str() : source.c_str());
}

// The texture of the material's first texture parameter, or null.
quarra::RefPtr<quarra::ITexture> FirstTexture(const quarra::CMaterial* material) {
    const quarra::CMaterialRenderer* renderer = material ? material->getRenderer() : nullptr;
    if (!renderer) return nullptr;
    const uint16_t parameter = renderer->getParameterIDByType(quarra::ESPT_TEXTURE);
    if (parameter == kNoRenderer) return nullptr;
    return material->getParameterTexture(parameter, 0);
}

} // namespace

// STAND-IN for the in-game state's look-up: the id of the renderer of that name in the video
// driver's renderer manager, else the fallback id.
uint16_t GetMaterialRendererByName(const char* name, uint16_t fallback) {
    quarra::IDevice* device = Application::GetDevice();
    quarra::IVideoDriver* driver = device ? device->getVideoDriver() : nullptr;
    quarra::CMaterialRendererManager* manager = driver ? driver->getMaterialRendererManager() : nullptr;
    const uint16_t id = manager ? manager->getMaterialRendererID(name) : kNoRenderer;
    return id != kNoRenderer ? id : fallback;
}

void CityMaterialListener::onBatch(uint32_t, quarra::RefPtr<quarra::CMaterial>& material) {
    if (batches_) batches_->fetch_add(1, std::memory_order_relaxed);
    World::GetInstance()->OnCityMaterial(material.get(), kind_);
}

CityPart::CityPart() = default;

CityPart::CityPart(CityPart&& o) noexcept
    : mask(o.mask), objectsFile(std::move(o.objectsFile)), sceneName(std::move(o.sceneName)),
      ignoredName(std::move(o.ignoredName)), ignoredValue(o.ignoredValue), physicsFile(std::move(o.physicsFile)),
      resolvedSceneName(std::move(o.resolvedSceneName)) {
    // Parts move only while they are read, before any streaming object exists.
}

CityPart::~CityPart() {
    // What came back for removal is the part's to free; the rest belongs to the streaming objects.
    for (SegmentExt* ext : toRemove) delete ext;
    toRemove.clear();
    toAdd.clear();
    applyQueue.clear();
    billboards.clear();
    if (batchMesh) {
        // The processors answer the abort; they must outlive the pass.
        while (!batchMesh->isPassDone()) {
            batchMesh->requestAbort();
            kzf::Yield();
        }
    }
    lodStreaming.reset();
    gridStreaming.reset();
    if (sceneNode) sceneNode->remove();
    sceneNode = nullptr;
    lightNodes.clear();
    batchMesh = nullptr;
    materials.reset();
    archive = nullptr;
}

bool CityPart::Read(DataStream& s) {
    if (BytesLeft(s) < kMinRecordSize) return false;
    s.ReadInt();
    mask = uint32_t(s.ReadInt());
    if (!ReadBoundedString(s, objectsFile) || !ReadBoundedString(s, sceneName) || !ReadBoundedString(s, ignoredName))
        return false;
    if (BytesLeft(s) < 8) return false;
    ignoredValue = s.ReadInt();
    return ReadBoundedString(s, physicsFile);
}

std::string DesignSceneName(const std::string& sceneName, bool design) {
    if (!design || sceneName.empty()) return sceneName;
    const size_t at = sceneName.size() >= 5 ? sceneName.find(".bdae") : std::string::npos;
    if (at == std::string::npos) return sceneName + "_design";
    return sceneName.substr(0, at) + "_design.bdae";
}

std::string SceneArchiveName(const std::string& sceneName) {
    return sceneName.find(".bdae") != std::string::npos ? sceneName : sceneName + ".bdae";
}

World::World() : root_(new quarra::CEmptySceneNode(-1)) {}

World::~World() {
    tweakPage_.reset();
    lodGroups_.clear();
    DropParts();
}

void World::DropParts() {
    activePart_ = nullptr;
    parts_.clear();
    // The extensions the parts' streaming objects handed back on their way out belong to no
    // part now.
    HandOverSegmentExts();
}

void World::MakeRootNode() {
    // The first run's root leaves the scene with every node hung from it; only then is it
    // released, so that the scene holds one world root.
    if (root_) root_->remove();
    root_ = nullptr;
    quarra::IDevice* device = Application::GetDevice();
    if (quarra::CSceneManager* scene = device ? device->getSceneManager() : nullptr)
        root_ = scene->addSceneNode("empty", scene->getRootSceneNode());
    if (!root_) root_ = quarra::RefPtr<quarra::ISceneNode>(new quarra::CEmptySceneNode(-1));
}

namespace {
std::atomic<World*> g_madeWorld{nullptr};
} // namespace

World* World::GetIfMade() {
    return g_madeWorld.load(std::memory_order_acquire);
}

void World::ReleaseDeviceObjects() {
    tweakPage_.reset();
    lodGroups_.clear();
    DropParts();
    if (root_) root_->remove();
    root_ = quarra::RefPtr<quarra::ISceneNode>(new quarra::CEmptySceneNode(-1));
    streamingBuffer_ = nullptr;
    streamingDriver_ = nullptr;
}

World* World::GetInstance() {
    // The debugger's page table is made first so that it outlives the world, whose page leaves
    // it when the world is destroyed at exit.
    static const bool pagesFirst = quarra::Tweakable::find("") != nullptr;
    (void)pagesFirst;
    static World instance;
    g_madeWorld.store(&instance, std::memory_order_release);
    return &instance;
}

bool World::ReadParts(const char* fileName) {
    FileBufferStream buffer(fileName, 0);
    if (!buffer.IsOpen()) {
        kzf::Println("%s: cannot be read; the world has no city parts", fileName);
        return false;
    }
    DataStream s(&buffer, 0);
    const int32_t count = s.ReadInt();
    if (count < 0 || int64_t(count) * kMinRecordSize > BytesLeft(s)) {
        kzf::Println("%s: %d city parts do not fit the %lld bytes left; the world has no city parts", fileName,
                     int(count), static_cast<long long>(BytesLeft(s)));
        NoteLoadProblem(std::string(fileName) + ": " + std::to_string(count) + " city parts do not fit the file");
        return false;
    }
    parts_.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        CityPart part;
        if (!part.Read(s)) {
            kzf::Println("%s: city part %d of %d is damaged; %d parts kept", fileName, int(i), int(count), int(i));
            NoteLoadProblem(std::string(fileName) + ": city part " + std::to_string(i) + " of " + std::to_string(count) +
                            " is damaged");
            return false;
        }
        parts_.push_back(std::move(part));
    }
    return true;
}

void World::MakeStreamingBuffer() {
    quarra::IDevice* device = Application::GetDevice();
    quarra::IVideoDriver* driver = device ? device->getVideoDriver() : nullptr;
    if (streamingBuffer_ && streamingDriver_ == driver) return;
    if (!driver) return;
    // A buffer of another driver (a device made since) cannot serve this one's meshes.
    streamingBuffer_ = nullptr;
    streamingDriver_ = nullptr;
    // KB x 1024 in 64 bits: the driver takes 32-bit sizes, and a larger one is refused rather
    // than wrapped to a small buffer.
    const int64_t kb = GetPerformanceProfile()->worldBufferKb;
    const int64_t size = kb * 1024;
    if (kb <= 0 || size > int64_t(std::numeric_limits<uint32_t>::max())) {
        kzf::Println("world streaming buffer of %lld KB cannot be made; the city streams nothing", static_cast<long long>(kb));
        return;
    }
    auto* data = new (std::nothrow) uint8_t[size_t(size)];
    if (!data) {
        kzf::Println("world streaming buffer of %lld KB: no memory; the city streams nothing", static_cast<long long>(kb));
        return;
    }
    // The buffer owns the block from here on.
    streamingBuffer_ = driver->createBuffer(0, 1, uint32_t(size), data, true);
    if (streamingBuffer_) streamingDriver_ = driver;
    if (!streamingBuffer_) {
        delete[] data;
        kzf::Println("world streaming buffer of %lld KB: the video driver made none", static_cast<long long>(kb));
    }
}

void World::Init(const char* fileName) {
    // The old page goes first: the new one registers under the same name.
    tweakPage_.reset();
    lodGroups_.clear();
    DropParts();
    loadedMask_ = 0;
    physicsFile_.clear();
    loadProblem_.clear();
    insideCity_ = true;
    lodChanged_ = false;
    // Each level starts with the selectors as loaded, which count as the driving tables.
    appliedDrivingMode_ = true;
    lodWritePending_ = false;
    MakeRootNode();
    MakeStreamingBuffer();
    tweakPage_ = std::make_unique<WorldTweakPage>();

    ReadParts(fileName);
    // The streaming update takes the first part inside the city and the second outside it; with
    // one part that part streams everywhere, with none nothing streams.
    if (parts_.size() < 2)
        kzf::Println("%s: %zu city parts; the streaming switches between two", fileName, parts_.size());

    // From here on the city's atlas, light-map and reflection textures are streamed.
    CStreamTextureManager::GetInstance()->SetStreamCityTextures(true);
    for (CityPart& part : parts_) {
        LoadCityPart(part);
        // The level collision file is loaded once at most: the first part's that names one.
        if (physicsFile_.empty() && !part.physicsFile.empty()) {
            physicsFile_ = part.physicsFile;
            PhysicMgr& level = PhysicMgr::GetInstance();
            level.load(physicsFile_.c_str(), dataFiles_);
            if (!level.GetLoadError().empty()) NoteLoadProblem("the level collision file " + level.GetLoadError());
        }
    }
    activePart_ = parts_.empty() ? nullptr : &parts_[0];
    tweakPage_->BuildLodNames();
    GameObjectManager::GetInstance()->SetupGrid(-150206.08f, -156975.72f, 150206.08f, 150963.08f, 100, 100);
    // The level's physics world; an earlier run's goes first.
    CreatePhysicsWorld();
    for (const CityPart& part : parts_) {
        if (part.objectsFile.empty()) continue;
        loadedMask_ |= part.mask;
        GameObjectManager::GetInstance()->LoadSpawnObjects(part.objectsFile.c_str());
    }
}

void World::LoadCityPart(CityPart& part) {
    const PerformanceProfile* profile = GetPerformanceProfile();
    part.resolvedSceneName = DesignSceneName(part.sceneName, GetLaunchSettings().design);
    part.processedRadius = float(profile->streamingRadiusInner);
    part.processedSecondRadius = float(profile->streamingRadiusOuter);
    part.processedLodDistance = -1.f;

    quarra::IDevice* device = Application::GetDevice();
    quarra::IFileSystem* files = device ? device->getFileSystem() : nullptr;
    quarra::IVideoDriver* driver = device ? device->getVideoDriver() : nullptr;
    const std::string archiveName = SceneArchiveName(part.resolvedSceneName);
    quarra::RefPtr<quarra::IReadFile> file = files ? files->createAndOpenFile(archiveName.c_str()) : nullptr;
    if (!file || !quarra::CZipReader::isZipFile(file.get())) {
        kzf::Println("%s: the scene archive cannot be opened; its city part streams nothing", archiveName.c_str());
        NoteLoadProblem(archiveName + ": the scene archive cannot be opened");
        return;
    }
    file->seek(0);
    part.archive = new quarra::CZipReader(file.get(), false, false);
    // A cut archive still serves the entries before the cut: the part would stream a city
    // without the files that were lost.
    if (part.archive->isIncomplete()) {
        kzf::Println("%s: the scene archive is cut or damaged; entries are missing", archiveName.c_str());
        NoteLoadProblem(archiveName + ": the scene archive is cut or damaged");
    }
    // Files the archive lacks are handed over as absent; the streaming objects cope.
    auto open = [&](const std::string& name) -> quarra::RefPtr<quarra::IReadFile> {
        return part.archive->findFile(name.c_str()) >= 0 ? part.archive->createAndOpenFile(name.c_str()) : nullptr;
    };
    quarra::RefPtr<quarra::IReadFile> streamInfo = open("stream_info.bin");
    quarra::RefPtr<quarra::IReadFile> gridData = open("bih_data.bin");
    quarra::RefPtr<quarra::IReadFile> gridStructure = open("bih_struct.bin");
    quarra::RefPtr<quarra::IReadFile> batchInfo = open("batch_info.bin");
    quarra::RefPtr<quarra::IReadFile> materialsFile = open(part.resolvedSceneName + "_materials.bdae");
    quarra::RefPtr<quarra::IReadFile> lodData = open("lod_data.bin");
    quarra::RefPtr<quarra::IReadFile> lodSelector = open("lod_selector.bin");
    quarra::RefPtr<quarra::IReadFile> lodTable = open("lod_table.bin");

    part.gridStreaming = std::make_unique<quarra::CRegularGridStreaming>(gridStructure.get(), gridData.get(), false);
    // The city's atlases, lightmaps and reflections stream (the factory asks the texture
    // streaming for them while it is on).
    if (materialsFile)
        part.materials = std::make_unique<quarra::CColladaDatabase>(materialsFile.get(), CStreamingColladaFactory::GetInstance());
    // The buffer is made once, at the size of the profile current then: its own size counts.
    const uint32_t pages = streamingBuffer_ ? streamingBuffer_->Size / kSegmentBlockSize
                                            : uint32_t(std::max(profile->worldBufferKb, 0));
    part.batchMesh = new StreamedBatchMesh(driver, streamInfo.get(), batchInfo.get(), part.materials.get(),
                                           kSegmentBlockSize, pages, streamingBuffer_.get());
    part.batchMesh->setMirrorUploads(profile->streamingBufferMapping);
    part.sceneNode = new quarra::CStreamedBatchSceneNode(driver, part.batchMesh.get(), -1, true);

    part.batchMesh->setWorld(&part);
    part.batchMesh->setBatchAddedCallback(&part.materialAdded);
    part.batchMesh->setBatchRemovedCallback(&part.materialRemoved);
    part.gridStreaming->setLoadRadius(part.processedRadius);
    part.gridStreaming->setKeepRadius(part.processedSecondRadius);
    part.gridStreaming->setTarget(part.batchMesh.get());
    part.batchMesh->addProcessor(part.gridStreaming.get());
    part.batchMesh->addSegmentListener(&part.tally);

    // Only the selector file is tested: without selectors the part has no levels of detail.
    if (lodSelector && lodSelector->getSize() > 0) {
        quarra::CSceneManager* scene = device ? device->getSceneManager() : nullptr;
        part.lodStreaming = std::make_unique<LODStreaming>(lodSelector.get(), lodData.get(), lodTable.get(), scene);
        part.lodStreaming->setBatchMesh(part.batchMesh.get());
        part.lodStreaming->setOwner(&part);
        part.batchMesh->addProcessor(part.lodStreaming.get());
        part.batchMesh->addSegmentListener(part.lodStreaming.get());
        part.lodStreaming->setLevelCallback(&part.tally);
        part.ApplyLodTable();
        part.BuildLodGroups();
    }

    if (part.materials && driver) {
        quarra::CColladaDatabase& database = *part.materials;
        ApplyCityMaterialPass([&](uint32_t i) { return quarra::constructMaterial(database, driver, i); }, driver,
                              part.batchMesh.get());
    }

    quarra::walkSceneNodes(part.sceneNode.get(), [&part](quarra::ISceneNode* node) {
        if (node->getType() == quarra::ESNT_LIGHT) {
            node->setVisible(false);
            part.lightNodes.emplace_back(node);
        }
        return quarra::ESceneWalk::Descend;
    });
}

uint32_t ApplyCityMaterialPass(const std::function<quarra::RefPtr<quarra::CMaterial>(uint32_t)>& materialAt,
                               quarra::IVideoDriver* driver, quarra::IMesh* mesh) {
    quarra::CMaterialRendererManager* manager = driver ? driver->getMaterialRendererManager() : nullptr;
    if (!manager) return 0;
    const uint16_t id = GetMaterialRendererByName("LIT_TEXTURED_BACKFACE_CULLING", 25);
    quarra::RefPtr<quarra::CMaterialRenderer> lit = manager->getMaterialRenderer(id);
    uint32_t culled = 0;
    // The material table has no count of its own: the materials are taken until one is absent.
    for (uint32_t i = 0; i < 0xFFFF; ++i) {
        quarra::RefPtr<quarra::CMaterial> material = materialAt(i);
        if (!material) break;
        quarra::RefPtr<quarra::ITexture> texture = FirstTexture(material.get());
        if (!texture || !lit) continue;
        char label[512];
        std::snprintf(label, sizeof label, "%s_%u", TextureFileName(texture.get()).c_str(), i);
        quarra::RefPtr<quarra::CMaterial> made = quarra::CMaterial::allocate(lit.get(), label);
        if (!made) continue;
        const uint16_t diffuse = lit->getParameterIDByType(quarra::ESPT_DIFFUSE_COLOR);
        if (diffuse != kNoRenderer) made->setParameterColor(diffuse, 0, quarra::color::fromWord(0xFFFFFFFFu));
        const uint16_t ambient = lit->getParameterIDByType(quarra::ESPT_AMBIENT_COLOR);
        if (ambient != kNoRenderer) made->setParameterColor(ambient, 0, quarra::color::fromWord(0xFFFFFFFFu));
        const uint16_t textureParameter = lit->getParameterIDByType(quarra::ESPT_TEXTURE);
        if (textureParameter != kNoRenderer) made->setParameterTexture(textureParameter, 0, texture.get());
        bool excluded = false;
        for (const char* part : kUnculledLabels) excluded = excluded || std::strstr(label, part) != nullptr;
        if (excluded) continue;
        if (mesh) mesh->setMaterial(i, made.get(), nullptr);
        // The pass belongs to the renderer: one change serves every material of it.
        const uint8_t technique = made->getTechnique();
        if (const quarra::SRenderPass* pass = lit->getPass(technique, 0); pass && !pass->RenderState.CullFaceEnable) {
            quarra::SRenderState state = pass->RenderState;
            state.CullFaceEnable = 1;
            lit->setPassRenderState(technique, 0, state);
        }
        ++culled;
    }
    return culled;
}

void World::OnCityMaterial(quarra::CMaterial* material, int32_t kind) {
    quarra::RefPtr<quarra::ITexture> texture = FirstTexture(material);
    if (texture) {
        const std::string name = TextureFileName(texture.get());
        kzf::LockGuard<kzf::Mutex> guard(texturesMutex_);
        if (kind == 0)
            streamedTextures_.insert(name);
        else
            streamedTextures_.erase(name);
    }
    if (GetLaunchSettings().textureStreaming) CStreamTextureManager::GetInstance()->OnMaterial(material, kind);
}

bool World::IsStreamedTexture(const std::string& name) const {
    kzf::LockGuard<kzf::Mutex> guard(texturesMutex_);
    return streamedTextures_.count(name) != 0;
}

size_t World::GetStreamedTextureCount() const {
    kzf::LockGuard<kzf::Mutex> guard(texturesMutex_);
    return streamedTextures_.size();
}

void World::LoadLocations(const char* fileName) {
    // playerMode, anchor length, interior, four corners, texture length.
    constexpr int32_t kMinLocationSize = 1 + 4 + 1 + 16 + 4;
    locations_.clear();
    FileBufferStream buffer(fileName, 0);
    if (!buffer.IsOpen()) {
        kzf::Println("%s: cannot be read; there are no locations", fileName);
        return;
    }
    DataStream s(&buffer, 0);
    if (BytesLeft(s) < 4) {
        kzf::Println("%s: has no record count; there are no locations", fileName);
        return;
    }
    const int32_t count = s.ReadInt();
    if (count < 0) {
        kzf::Println("%s: a location count of %d; there are no locations", fileName, int(count));
        return;
    }
    // A count the bytes cannot hold is read as far as whole records go.
    locations_.reserve(size_t(std::min<int64_t>(count, BytesLeft(s) / kMinLocationSize)));
    for (int32_t i = 0; i < count; ++i) {
        LocationRecord r;
        bool whole = BytesLeft(s) >= kMinLocationSize;
        if (whole) {
            r.playerMode = s.ReadBool();
            whole = ReadBoundedString(s, r.anchorName) && BytesLeft(s) >= 1 + 16 + 4;
        }
        if (whole) {
            r.interior = s.ReadBool();
            for (int32_t& c : r.mapRect) c = s.ReadInt();
            whole = ReadBoundedString(s, r.mapTexture);
        }
        if (!whole) {
            kzf::Println("%s: location %d of %d is damaged; %d locations kept", fileName, int(i), int(count), int(i));
            return;
        }
        locations_.push_back(std::move(r));
    }
}

const LocationRecord* World::GetLocation(uint32_t n) const {
    if (n < locations_.size()) return &locations_[n];
    kzf::Println("location %u asked for: the table holds %zu", n, locations_.size());
    return nullptr;
}

void World::LoadGameplay() {
    for (const CityPart& part : parts_) {
        if (part.objectsFile.empty()) continue;
        loadedMask_ |= part.mask;
        GameObjectManager::GetInstance()->LoadLevelObjects(part.objectsFile.c_str());
    }
}
