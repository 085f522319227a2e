#include "Game/World/World.h"

#include "Core/Application.h"
#include "Core/LaunchSettings.h"
#include "Core/PerformanceProfile.h"
#include "Core/SceneLoading.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/LevelObjectData.h"
#include "Game/World/WorldTweakPage.h"
#include "IO/DataStream/DataStream.h"
#include "IO/DataStream/FileBufferStream.h"
#include "kzf/console/Console.h"
#include "quarra/IDevice.h"
#include "quarra/scene/CEmptySceneNode.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/video/IVideoDriver.h"

#include <cstdint>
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

} // namespace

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

World::~World() = default;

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

World* World::GetInstance() {
    // The debugger's page table is made first so that it outlives the world, whose page leaves
    // it when the world is destroyed at exit.
    static const bool pagesFirst = quarra::Tweakable::find("") != nullptr;
    (void)pagesFirst;
    static World instance;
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
        return false;
    }
    parts_.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        CityPart part;
        if (!part.Read(s)) {
            kzf::Println("%s: city part %d of %d is damaged; %d parts kept", fileName, int(i), int(count), int(i));
            return false;
        }
        parts_.push_back(std::move(part));
    }
    return true;
}

void World::MakeStreamingBuffer() {
    if (streamingBuffer_) return;
    quarra::IDevice* device = Application::GetDevice();
    quarra::IVideoDriver* driver = device ? device->getVideoDriver() : nullptr;
    if (!driver) return;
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
    if (!streamingBuffer_) {
        delete[] data;
        kzf::Println("world streaming buffer of %lld KB: the video driver made none", static_cast<long long>(kb));
    }
}

void World::Init(const char* fileName) {
    parts_.clear();
    activePart_ = nullptr;
    loadedMask_ = 0;
    physicsFile_.clear();
    // The old page goes first: the new one registers under the same name.
    tweakPage_.reset();
    MakeRootNode();
    MakeStreamingBuffer();
    tweakPage_ = std::make_unique<WorldTweakPage>();

    ReadParts(fileName);
    // The streaming update takes the first part inside the city and the second outside it; with
    // one part that part streams everywhere, with none nothing streams.
    if (parts_.size() < 2)
        kzf::Println("%s: %zu city parts; the streaming switches between two", fileName, parts_.size());

    const bool design = GetLaunchSettings().design;
    for (CityPart& part : parts_) {
        part.resolvedSceneName = DesignSceneName(part.sceneName, design);
        // The level collision file is loaded once at most: the first part's that names one.
        if (physicsFile_.empty() && !part.physicsFile.empty()) physicsFile_ = part.physicsFile;
    }
    activePart_ = parts_.empty() ? nullptr : &parts_[0];
    GameObjectManager::GetInstance()->SetupGrid(-150206.08f, -156975.72f, 150206.08f, 150963.08f, 100, 100);
    for (const CityPart& part : parts_) {
        if (part.objectsFile.empty()) continue;
        loadedMask_ |= part.mask;
        GameObjectManager::GetInstance()->LoadSpawnObjects(part.objectsFile.c_str());
    }
}

void World::LoadGameplay() {
    for (const CityPart& part : parts_) {
        if (part.objectsFile.empty()) continue;
        loadedMask_ |= part.mask;
        GameObjectManager::GetInstance()->LoadLevelObjects(part.objectsFile.c_str());
    }
}
