// The start-up sequence that the first frame runs: input objects, engine device and factory,
// data folders, device profile, tracking, managers, the first state and the render targets.
#include "Core/AccelerometerHandler.h"
#include "Core/Application.h"
#include "Core/EventDispatcher.h"
#include "Core/FrameEffects.h"
#include "Game/PostEffects/PostEffects.h"
#include "Core/LaunchSettings.h"
#include "Core/PerformanceProfile.h"
#include "Core/StandInCalls.h"
#include "Core/TouchTracker.h"
#include "Game/Achievements/Achievements.h"
#include "Data/Flipsheet/Flipsheet.h"
#include "Game/HUD/HudManager.h"
#include "Game/HUD/HudSprites.h"
#include "Game/Render/CCustomQuarraFactory.h"
#include "Game/Render/CStreamTextureManager.h"
#include "Game/Persistence/TextManager.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/States/GSMoviePlayer.h"
#include "Game/States/GSTestSwf.h"
#include "Game/States/GS3DStuff.h"
#include "sonra/SonraEngine.h"
#include "IO/Audio/SoundManager.h"
#include "IO/FileSystem/FileSystemBase.h"
#include "Platform/GameDelegate.h"
#include "Platform/ProcessExit.h"
#include "StateMachine/StateMachine.h"
#include "Utils/DeviceUtils.h"
#include "Utils/GameDataFilesMgr.h"
#include "kzf/console/Console.h"
#include "kzf/io/FileSystem.h"
#include "kzot/TrackingManager.h"
#include "quarra/CKzfDevice.h"
#include "quarra/IDevice.h"
#include "quarra/collada/CColladaAnimationStreamingManager.h"
#include "quarra/core/Log.h"
#include "quarra/core/Timer.h"
#include "quarra/io/IFileSystem.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/scene/CCameraSceneNode.h"
#include "quarra/video/CMaterialRenderer.h"
#include "quarra/video/EShaderParameterType.h"
#include "quarra/task/CCpuTaskHandler.h"
#include "quarra/video/CGLRenderTarget.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CMaterialRendererManager.h"
#include "quarra/video/CTextureManager.h"
#include "quarra/video/ITexture.h"
#include "quarra/video/IVideoDriver.h"
#include "quarra/video/STextureDesc.h"

#include "kzf/thread/ThreadRegistry.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// One record for the whole start-up, filled in steps: ChooseDeviceProfile writes the screen's
// values, InitSubsystems the version text and the sprite transform. GetStartUpValues hands out a
// reference to it, so a reader that comes early sees defaults, and one that keeps the reference
// sees later changes.
StartUpValues g_startUp;

// Bytes of animation key data the streaming cache keeps.
constexpr int32_t kAnimationCacheLimit = 1310720;
// The video driver's option the start-up turns off (and asks for again, where it stays off)
// and the one it marks unsupported.
constexpr uint32_t kDriverOption1 = 1;
constexpr uint32_t kDriverOption2 = 2;
// The engine log level after start-up.
constexpr int kEngineLogLevel = 2;
// The engine's worker for the start-up's tasks.
constexpr uint32_t kWorkerHeap = 65536;
// The profile table, tried at four places.
constexpr const char* kProfileTable = "_packRes/PhonePerformanceProfiles.gmap";
// The driver capability bits that allow post effects.
constexpr uint32_t kPostEffectBits = 0xF8;
// The copy materials' built-in kind.
constexpr uint32_t kCopyMaterialKind = 6;

// The screen's longer side to its profile name.
struct ProfileRow {
    int32_t longSide;
    const char* name;
    bool highDensity;
    float scale;
};
// The longer side has to match exactly; there is no nearest match. Each length appears once, so
// the order of the rows does not matter.
constexpr ProfileRow kProfileRows[] = {
    {2048, "ipad", true, 2.0f},          {1443, "ipad", true, 1.41f},         {1280, "androidWXGA", false, 1.0f},
    {1136, "iphone4", false, 1.0f},      {1024, "ipad", false, 1.0f},         {960, "iphone4", false, 1.0f},
    {854, "androidWVGA854", false, 1.0f}, {800, "androidWVGA800", false, 1.0f}, {432, "androidWQVGA432", false, 1.0f},
    {400, "androidWQVGA400", false, 1.0f}, {320, "androidQVGA", false, 1.0f},
};

// Adds a slash only where one is missing: "./_packRes" and "lowmem" give "./_packRes/lowmem", and
// "data/" gets no second slash. A null or empty folder returns the name alone, which stays
// relative instead of starting at the root.
std::string JoinFolder(const char* folder, const char* name) {
    std::string out = folder ? folder : "";
    if (!out.empty() && out.back() != '/') out += '/';
    return out + (name ? name : "");
}

bool IsFolder(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

// The driver's capability word: one bit per supported feature below 32.
uint32_t CapabilityWord(quarra::IVideoDriver* driver) {
    // Features 3 to 7 land in the bits of 0xF8, the mask InitRenderTargets tests. The loop has to
    // stop below 32, because shifting a 32-bit value by 32 is undefined.
    uint32_t word = 0;
    for (uint32_t feature = 0; feature < 32; ++feature)
        if (driver->queryFeature(feature)) word |= 1u << feature;
    return word;
}

} // namespace

const StartUpValues& Application::GetStartUpValues() {
    return g_startUp;
}

// An unknown family gives an empty string, not null, because ChooseDeviceProfile reads its first
// character to choose between a family folder and ".".
const char* Application::TextureFamilyFolder(int32_t family) {
    switch (family) {
    case 0: return "_packPc";
    case 1: return "_packIos";
    case 2: return "_packDxt";
    case 3: return "_packEtc";
    default: return "";
    }
}

std::string Application::VersionTextOf(const std::string& bytes) {
    std::string out;
    int dots = 0;
    for (char c : bytes) {
        if (out.size() >= StartUpValues::kVersionTextMax) break;
        if (c == '.' && ++dots == 3) continue;
        out += c;
    }
    return out;
}

// Sets the defaults first and lets a matching row replace them, so every field it sets is fresh
// even when values was used before. Turning the screen makes no difference: 1536x2048 and
// 2048x1536 both give "ipad" at scale 2. An unlisted 1334x750 stays "3gs" at scale 1.
void Application::ClassifyScreen(int32_t width, int32_t height, StartUpValues& values) {
    values.longSide = std::max(width, height);
    values.shortSide = std::min(width, height);
    values.profileName = "3gs";
    values.highDensityTablet = false;
    values.contentScale = 1.0f;
    for (const ProfileRow& row : kProfileRows) {
        if (row.longSide != values.longSide) continue;
        values.profileName = row.name;
        values.highDensityTablet = row.highDensity;
        values.contentScale = row.scale;
        break;
    }
    values.tallPhone = values.longSide == 1136;
}

// Builds things in the order they depend on each other: input, context, factory, device, pack
// folder, file system, then the subsystems. A missing device or pack folder is reported and
// start-up goes on, so the later steps test for both.
void Application::InitGame() {
    // From here on OnSuspend and OnResume act instead of returning false. Events are handled
    // between frames and this runs inside one, so they find the start-up finished.
    gameInitialised_ = true;
    // The input objects, updated in this order every frame.
    kzf::InputManager* input = &GetInputManager();
    // An object that already exists is kept. The update list gets plain pointers while these
    // members own the objects, so replacing one later would leave a dead pointer in the list.
    if (!accelerometerHandler_) accelerometerHandler_ = std::make_unique<InvertedAccelerometerHandler>(input);
    if (!touchTracker_) touchTracker_ = std::make_unique<TouchTracker>();
    if (!motionListener_) motionListener_ = std::make_unique<MotionSensorListener>(input);
    AddUpdatable(accelerometerHandler_.get());
    AddUpdatable(motionListener_.get());
    AddUpdatable(touchTracker_.get());

    // The frames own the context from here on.
    if (!HasCurrentContext()) MakeMainContextCurrent();
    else if (kzf::ThreadRegistry* registry = kzf::GetThreadRegistry()) registry->SetContextThread();
    if (!factory_) factory_ = std::make_unique<CCustomQuarraFactory>();
    quarra::RefPtr<quarra::IDevice> device(device_);
    if (!device) {
        // made gives up its reference at the end of this block; device holds its own, which keeps
        // the engine device alive until InitSubsystems has passed it to SetDevice.
        quarra::RefPtr<quarra::CKzfDevice> made = quarra::createKzfDevice(this);
        if (!made) kzf::Println("InitGame: no engine device could be made; the game runs without drawing");
        device = quarra::RefPtr<quarra::IDevice>(made.get());
    }
    if (quarra::IVideoDriver* driver = device ? device->getVideoDriver() : nullptr) {
        // Off only for the time being: InitSubsystems asks for the option again once the device
        // profile is known.
        driver->setOption(kDriverOption1, false);
        // The profile's mip-level skips, before the first texture is loaded from a file.
        InstallGameTexturePolicy(driver->getTextureManager());
        // The window already has the screen's shape: the engine draws unturned.
        driver->setScreenOrientation(0);
    }
    // The movie player is the delegate's (it played the intro before the frames began).
    GetLaunchSettings().rotate = true;

    // Has to come before anything that opens a game file, since later paths such as "version.txt"
    // and "./_packRes/shaders.pak" are relative to the folder entered here.
    EnterPackFolder(device.get());
    // The game's file system opens the game's files through this device's file system.
    if (!gameFileSystem_) gameFileSystem_ = std::make_unique<DataFileSystem>();
    // Slot 0 first names the documents folder (the mounting replaces it).
    if (const char* documents = GetDataRoot().GetDocumentsPath(); documents && *documents) kzf::SetAlternateFolder(0, documents);

    sonra::SonraEngine::GetInstance();
    InitSubsystems(device.get());
    if (quarra::CColladaAnimationStreamingManager* streaming = quarra::CColladaAnimationStreamingManager::getInstance()) {
        // The limit, 1.25 MB, is set before the trim so that the trim works to the new size.
        streaming->setMaximumCacheSize(kAnimationCacheLimit);
        streaming->trimCache();
    }
}

// Returns true only if the pack folder exists and was entered. The data folder is mounted in
// either case.
bool Application::EnterPackFolder(quarra::IDevice* device) {
    // The pack folder under the data folder becomes the current folder; the data folder itself
    // stays reachable for the shader configuration.
    const std::string data = GetDataRoot().GetDataPath();
    // The path is made absolute before the current folder changes. A relative one would point
    // somewhere else by the time the data folder is mounted below. An empty path stands for ".",
    // and if realpath fails the path is used as given.
    char absolute[PATH_MAX];
    const std::string dataFolder = realpath(data.empty() ? "." : data.c_str(), absolute) ? absolute : data;
    const std::string pack = JoinFolder(dataFolder.c_str(), kPackFolder);
    const bool found = IsFolder(pack);
    if (!found) kzf::Println("InitGame: the pack folder %s is missing; start-up goes on in %s", pack.c_str(), dataFolder.c_str());
    // A folder that cannot be entered is reported by the file system.
    const bool entered = found && GetDataRoot().SetDataFolder(pack.c_str());
    if (device && device->getFileSystem()) device->getFileSystem()->addFolderFileArchive(dataFolder.c_str(), false, false);
    return entered;
}

// Each step uses the ones before it: the profile decides the folders, the folders hold the version
// file, tracking takes the version text, and the managers need texts and sound. The first state is
// switched to last, when all of these exist.
void Application::InitSubsystems(quarra::IDevice* device) {
    if (device != device_) SetDevice(device);
    if (device_) device_->run();
    ChooseDeviceProfile();
    if (quarra::IVideoDriver* driver = GetVideoDriver()) {
        // The driver may not accept option 1. InitManagers reads the options back and makes render
        // targets only if it really is on.
        driver->disallowOption(kDriverOption2);
        driver->setOption(kDriverOption1, true);
    }

    // The version text.
    std::string bytes;
    if (quarra::IFileSystem* files = device_ ? device_->getFileSystem() : nullptr) {
        if (quarra::RefPtr<quarra::IReadFile> file = files->createAndOpenFile("version.txt")) {
            const int32_t size = file->getSize();
            if (size > 0) {
                bytes.resize(size_t(size));
                const int32_t read = file->read(bytes.data(), uint32_t(size));
                // Cuts the buffer to what was actually read. A short read would otherwise leave
                // zero bytes at the end of the version text, and a failed one gives an empty text.
                bytes.resize(read > 0 ? size_t(read) : 0);
            }
        }
    }
    g_startUp.versionText = VersionTextOf(bytes);

    // Must follow the reading of version.txt, because the text is handed over when the tracking
    // manager is created.
    kzot::TrackingManager::Create(g_startUp.versionText, kTrackingGameId, 1);
    TrackLaunch();
    RecordStandInCall("control manager create");
    StateMachine* machine = StateMachine::GetInstance();
    // Stored with release order, so a thread that loads the pointer with acquire also sees the
    // finished object. GetTextManager is used without a null test just below, which relies on this
    // line.
    if (!GetTextManager()) textManager_.store(new TextManager, std::memory_order_release);
    RecordStandInCall("shop manager create");
    RecordStandInCall("menus small buffer create");
    // A language given at launch is put in place before InitManagers asks for the preferred one
    // and sets the texts.
    if (GetLaunchSettings().language) {
        const int32_t index = GetTextManager()->LanguageFromCode(GetLaunchSettings().language->c_str(), false);
        SetForcedLanguageIndex(index);
    }
    if (sonra::SonraEngine* audio = sonra::SonraEngine::GetInstance()) audio->Initialize();
    InitSound();
    GameDataFilesMgr& workFiles = GameDataFilesMgr::GetInstance();
    workFilesReady_ = workFiles.Init();
    if (workFiles.IsHeldElsewhere()) {
        // Another copy of the game runs on the same user folder and has its work files mapped:
        // this copy ends at once, writing nothing into the folders they share.
        std::fprintf(stderr, "varkon: another copy of the game is running with the work files in %s; this one ends\n",
                     workFiles.GetWorkFolder().c_str());
        anotherCopyRuns_ = true;
        SetWriteLastFrame(false);
        SetWriteDrawnFrames(false, 0);
        ProcessExit::Quit(1);
    } else if (!workFiles.GetProblem().empty()) {
        // Without them the city cannot load: the player learns why, and where, at once (the log
        // is quiet unless asked for).
        const std::string folder = workFiles.GetWorkFolder();
        // Shifting right by 20 turns bytes into whole megabytes, rounded down: 157286400 is shown
        // as 150.
        std::fprintf(stderr, "varkon: the work files cannot be made in %s: %s; they need %llu MB of room there\n",
                     folder.empty() ? "the user folder" : folder.c_str(), workFiles.GetProblem().c_str(),
                     static_cast<unsigned long long>(workFiles.GetWorkFilesSize() >> 20));
    }
    InitManagers();

    // The first state.
    GameState* first = nullptr;
    if (!GetLaunchSettings().flashTestFile.empty()) {
        first = new GSTestSwf;
    } else {
        int32_t orientation = GetOrientation();
        const std::string model = GetDeviceModelName();
        // Only an iPad that reports no orientation needs a choice here, and the side of the status
        // bar makes it. Any other model passes its value on unchanged, even 0.
        if (model.find("iPad") != std::string::npos && orientation == 0) orientation = IsStatusBarLandscapeRight() ? 4 : 8;
        ApplyOrientation(orientation);
        first = new GSMoviePlayer;
    }
    machine->SwitchState(first);

    quarra::setLogLevel(kEngineLogLevel);
    // Starts from the identity and moves by -0.375 in x and y: as the fourth row of a 4x4 matrix,
    // elements 12 and 13 are the shift, so (10, 20) lands on (9.625, 19.625). The identity flag
    // must be false, or a reader could skip the shift.
    std::fill(std::begin(g_startUp.spriteTransform), std::end(g_startUp.spriteTransform), 0.0f);
    g_startUp.spriteTransform[0] = g_startUp.spriteTransform[5] = g_startUp.spriteTransform[10] = g_startUp.spriteTransform[15] = 1.0f;
    g_startUp.spriteTransform[12] = g_startUp.spriteTransform[13] = -0.375f;
    g_startUp.spriteTransformIdentity = false;
    // A worker is started only if there is none. startedWorker_ records that this application was
    // the one to start it.
    if (quarra::CCpuTaskHandler::getWorkerCount() < 1) {
        quarra::CCpuTaskHandler::setWorkerCount(1, kWorkerHeap);
        startedWorker_ = true;
    }
}

// The order matters: the screen's size gives the profile name, the table gives the performance
// profile, and the two together decide which folders are mounted and in which slots.
void Application::ChooseDeviceProfile() {
    char cwd[512];
    // The current folder is noted before the file system moves to the data folder, so the table
    // search can still look there. An empty cwd marks a failed call and makes the search leave
    // that place out.
    if (getcwd(cwd, sizeof cwd)) {
        if (chdir(cwd) != 0) kzf::Println("ChooseDeviceProfile: cannot enter %s", cwd);
    } else {
        cwd[0] = 0;
    }
    quarra::IFileSystem* files = device_ ? device_->getFileSystem() : nullptr;
    if (files) files->changeWorkingDirectory(GetDataRoot().GetDataPath());

    int32_t width = 0, height = 0;
    GetRenderTargetSize(width, height);
    // Works on a copy of the whole record and writes it back, so fields that ClassifyScreen does
    // not set keep their values.
    StartUpValues values = g_startUp;
    ClassifyScreen(width, height, values);
    g_startUp = values;
    kzf::Println("screen width,height %d,%d", values.longSide, values.shortSide);
    kzf::Println("profile name %s", values.profileName.c_str());

    const char* family = TextureFamilyFolder(CStreamTextureManager::GetInstance()->GetTextureFamilyIndex());

    // The profile table: as named, then from ".", from the current folder, from the documents
    // folder.
    bool loaded = LoadPerformanceProfiles(kProfileTable);
    if (!loaded) loaded = LoadPerformanceProfiles(JoinFolder(".", kProfileTable).c_str());
    if (!loaded && cwd[0]) loaded = LoadPerformanceProfiles(JoinFolder(cwd, kProfileTable).c_str());
    const char* documents = GetDataRoot().GetDocumentsPath();
    if (!loaded && documents && *documents) loaded = LoadPerformanceProfiles(JoinFolder(documents, kProfileTable).c_str());
    if (!loaded) kzf::Println("ChooseDeviceProfile: no profile table; the built-in profile is used");
    // Has to come after the loading and before the mounting: the chosen profile decides about the
    // low-memory folder and rest.pak here, and about shaders and render targets in InitManagers.
    ChoosePerformanceProfile(-1);
    const PerformanceProfile* profile = GetPerformanceProfile();

    const std::string packFolder = *family ? JoinFolder(".", family) : std::string(".");
    // The returned slot carries the numbering into the second call. With family 1, profile
    // "iphone4" and low memory, "./_packIos/iphone4", "./_packIos/lowmem" and "./_packIos" take
    // slots 0 to 2, and the _packRes folders take 3 to 5.
    int32_t slot = MountPackFolder(packFolder.c_str(), 0, values.profileName.c_str(), profile->useLowMemFolder);
    MountPackFolder("./_packRes", slot, values.profileName.c_str(), profile->useLowMemFolder);
    if (profile->usePackArchives && GetLaunchSettings().useZip && files && !files->addPakFileArchive("rest.pak", true, true))
        kzf::Println("ChooseDeviceProfile: rest.pak is not mounted");

    if (values.tallPhone) RecordStandInCall("menus tall layout");
}

// Mounts from the most specific folder to the most general: the profile's, the low-memory one,
// then the folder itself. Returns the first slot not used, which is slot plus one to three.
int32_t Application::MountPackFolder(const char* folder, int32_t slot, const char* profileName, bool lowMemory) {
    quarra::IFileSystem* files = device_ ? device_->getFileSystem() : nullptr;
    // A missing folder is logged but still gets its slot and its mount, so the numbering depends
    // on the arguments and not on what is on disk. The slot is captured by reference, so each call
    // moves it on.
    auto mount = [&](const std::string& path) {
        if (!kzf::SetAlternateFolder(slot, path.c_str())) kzf::Println("MountPackFolder: %s does not fit data folder %d", path.c_str(), slot);
        if (!IsFolder(path)) kzf::Println("MountPackFolder: %s is missing", path.c_str());
        if (files) files->addFolderFileArchive(path.c_str(), true, true);
        ++slot;
    };
    if (profileName && *profileName) mount(JoinFolder(folder, profileName));
    if (lowMemory) mount(JoinFolder(folder, "lowmem"));
    mount(folder ? folder : ".");
    return slot;
}

void Application::InitManagers() {
    TextManager* text = GetTextManager();
    if (text) {
        // Zeroed, so the code reads as an empty text if nothing is written into it.
        char code[16] = {};
        GetPreferredLanguage(code, sizeof code);
        int32_t language = text->LanguageFromCode(code, false);
        // The texts may come in fewer languages than the game knows (the generated city's come in
        // two): a system language they lack reads the default language, not empty texts.
        if (language >= int32_t(text->GetLanguages().size())) {
            kzf::Println("InitManagers: the texts have no language %d (%s); language 0 is taken", language, code);
            language = 0;
        }
        text->SetLanguage(language);
        kzf::Println("InitManagers: the texts are in \"%s\" (language %d)", text->GetLanguageCode(), text->GetCurrentLanguage());
    }

    quarra::IFileSystem* files = device_ ? device_->getFileSystem() : nullptr;
    const char* shaders = nullptr;
    // A quality outside 0 to 2 leaves the pointer null, and no shader pack is mounted.
    switch (GetPerformanceProfile()->shaderQuality) {
    case 2: shaders = "./_packRes/shaders.pak"; break;
    case 1: shaders = "./_packRes/shadersMid.pak"; break;
    case 0: shaders = "./_packRes/shadersLow.pak"; break;
    default: break;
    }
    if (shaders && files && !files->addPakFileArchive(shaders, true, true))
        kzf::Println("InitManagers: the shader pack %s is not mounted", shaders);
    // The rest of the game's files come in one zip archive when the data has one.
    if (files && files->existFile("rest.pak") && !addRestArchive(files))
        kzf::Println("InitManagers: rest.pak is not mounted");
    // The HUD: its sheet and elements, once per application; updated every frame.
    CHudManager* hud = CHudManager::GetInstance();
    // The HUD manager is a shared instance and may still hold what another application built. That
    // is cleared before building again for this one.
    if (hud->IsBuilt() && hud->GetOwner() != this) hud->Clear();
    hud->Build();
    hud->SetOwner(this);
    AddUpdatable(hud);
    // The sprite font counts as present only if the sheet is loaded and has frame 75; otherwise
    // the flag is left as it was.
    if (hud->sheet && hud->sheet->isLoaded() && hud->sheet->getFrame(75)) HudSprites::GetInstance()->hasSpriteFont = true;
    ScriptManager::GetInstance()->Init();

    // The same choice as in OnEvent, so the dispatcher that is updated each frame is the one that
    // receives the input.
    AddUpdatable(eventDispatcher_ ? eventDispatcher_ : GetEventDispatcher());
    AddSceneDrawable(StateMachine::GetInstance());

    frameStart_ = FrameNow();
    // The start time is the seed, so the sequence from rand differs between runs that start at
    // different times.
    std::srand(frameStart_);

    startStage_ = 20;
    // Linked, the statistics reach their conditions and the conditions their achievements:
    // without it no event could unlock one.
    Achievements::GetInstance()->Load("./Achievements.gmap");
    Achievements::GetInstance()->Link();
    ScriptManager::GetInstance()->LoadChapterStartupScripts();
    RecordStandInCall("story manager create");
    RecordStandInCall("game info query");

    quarra::IVideoDriver* driver = GetVideoDriver();
    // Targets need both the profile's wish and a driver that kept option 1 on. Otherwise any left
    // from before are released, so the getters return null.
    if (GetPerformanceProfile()->useRenderTarget && driver && (driver->getOptions() & kDriverOption1)) InitRenderTargets();
    else ReleaseRenderTargets();

    if (!gameSceneManager_ && driver && device_) {
        quarra::RefPtr<quarra::CSceneManager> scene =
            quarra::CQuarraFactory::getInstance()->createSceneManager(driver, files, nullptr, nullptr);
        if (scene) {
            quarra::RefPtr<quarra::CCameraSceneNode> camera(
                new quarra::CCameraSceneNode(-1, quarra::vector3d(0, 0, 0), quarra::vector3d(0, 0, 100), false));
            scene->getRootSceneNode()->addChild(camera.get());
            scene->setActiveCamera(camera.get());
            // Stored only once the camera is in the scene and active, so a scene manager made here
            // does not appear without one.
            gameSceneManager_ = scene;
        }
    }
}

// All or nothing: both targets are complete and true is returned, or none remain and the result is
// false. Each has a colour texture and a 16-bit depth buffer of the render target's size.
bool Application::InitRenderTargets() {
    quarra::IVideoDriver* driver = GetVideoDriver();
    if (!driver) return false;
    // The new textures use the same two names, so the old ones have to leave the texture manager
    // first. It also means that an empty size, tested next, leaves no outdated targets behind.
    ReleaseRenderTargets();
    int32_t width = 0, height = 0;
    GetRenderTargetSize(width, height);
    if (width <= 0 || height <= 0) return false;
    // Remembers whether option 1 was on, because it is turned off while the textures are made. It
    // is put back before the result is checked, so a failure restores it too.
    const uint32_t options = driver->getOptions();
    driver->setOption(kDriverOption1, false);

    quarra::CTextureManager* textures = driver->getTextureManager();
    bool made = true;
    for (int i = 0; i < 2; ++i) {
        quarra::STextureDesc desc;
        desc.Type = quarra::ETT_2D;
        desc.PixelFormat = quarra::video::EPF_A8R8G8B8;
        desc.Width = uint32_t(width);
        desc.Height = uint32_t(height);
        desc.HasMipmaps = false;
        desc.IsRenderTarget = true;
        desc.Usage = quarra::ETU_STATIC;
        const std::string name = "MRTColorTarget" + std::to_string(i);
        renderTargetTextures_[i] = CCustomQuarraFactory::CreateTexture(textures, name.c_str(), desc);
        // Nearest filtering and clamped edges keep a copy at the same size exact: no blending
        // between pixels, and no wrapping round at the border.
        if (renderTargetTextures_[i]) {
            renderTargetTextures_[i]->setMinFilter(quarra::ETFT_NEAREST);
            renderTargetTextures_[i]->setMagFilter(quarra::ETFT_NEAREST);
            for (uint32_t axis = 0; axis < 3; ++axis) renderTargetTextures_[i]->setWrap(axis, quarra::ETW_CLAMP_TO_EDGE);
        }
        renderTargetDepth_[i] = driver->createRenderBuffer(uint32_t(width), uint32_t(height), quarra::video::EPF_DEPTH16);
        renderTargets_[i] = driver->createRenderTarget(0);
        // Attaching needs the frame buffer type. A target of another kind, or none at all, gives
        // null here and counts as a failure below.
        auto* target = dynamic_cast<quarra::CFrameBufferRenderTarget*>(renderTargets_[i].get());
        // The null tests stand before the attach calls, so those run only with all three parts
        // present. A failure does not leave the loop; the clean-up afterwards handles whatever was
        // made.
        if (!renderTargetTextures_[i] || !target || !renderTargetDepth_[i] ||
            !target->attachTexture(quarra::EAK_COLOR, renderTargetTextures_[i].get(), 0, 0) ||
            !target->attachRenderBuffer(quarra::EAK_DEPTH, renderTargetDepth_[i].get()))
            made = false;
    }
    if (options & kDriverOption1) driver->setOption(kDriverOption1, true);
    if (!made) {
        kzf::Println("InitRenderTargets: the render targets could not be made (%dx%d)", width, height);
        ReleaseRenderTargets();
        return false;
    }
    postEffectsViewport_[0] = postEffectsViewport_[1] = 0;
    postEffectsViewport_[2] = width;
    postEffectsViewport_[3] = height;
    if (quarra::CMaterialRendererManager* renderers = driver->getMaterialRendererManager()) {
        for (int i = 0; i < 2; ++i) {
            // Material i draws texture i. One that could not be made, or has no renderer, simply
            // gets no texture and does not make the whole call fail.
            renderTargetMaterials_[i] = renderers->createBuiltInMaterial(kCopyMaterialKind);
            quarra::CMaterial* material = renderTargetMaterials_[i].get();
            if (material && material->getRenderer())
                material->setParameterTexture(material->getRenderer()->getParameterIDByType(quarra::ESPT_TEXTURE), 0,
                                              renderTargetTextures_[i].get());
        }
    }
    // Any single one of the features 3 to 7 is enough, as the test is for a nonzero result and not
    // for the full mask.
    if (CapabilityWord(driver) & kPostEffectBits) {
        // The old effects go first: the new ones take over the instance and the page.
        postEffects_.reset();
        postEffects_ = std::make_unique<PostEffects>(GetGameSceneManager(), height);
        postEffects_->SetSize(width, height);
    }
    return true;
}

// Works on a half-made set and can be called again, since each part may already be null. The
// materials go first because they refer to the textures, which go last.
void Application::ReleaseRenderTargets() {
    for (int i = 0; i < 2; ++i) {
        renderTargetMaterials_[i] = nullptr;
        renderTargets_[i] = nullptr;
        renderTargetDepth_[i] = nullptr;
        if (renderTargetTextures_[i]) {
            // Clearing the member alone would not take the texture out of the manager's list. It
            // is removed there while the member still points to it.
            quarra::CTextureManager* textures = GetTextureManager();
            if (textures) textures->removeTexture(renderTargetTextures_[i].get());
        }
        renderTargetTextures_[i] = nullptr;
    }
}

// Null for an index other than 0 or 1, and also while no targets exist. The pointer is borrowed
// and should not be kept across ReleaseRenderTargets, which InitRenderTargets calls as well; the
// same goes for the two getters below.
quarra::IRenderTarget* Application::GetRenderTarget(int index) const {
    return index >= 0 && index < 2 ? renderTargets_[index].get() : nullptr;
}

quarra::ITexture* Application::GetRenderTargetTexture(int index) const {
    return index >= 0 && index < 2 ? renderTargetTextures_[index].get() : nullptr;
}

quarra::CMaterial* Application::GetRenderTargetMaterial(int index) const {
    return index >= 0 && index < 2 ? renderTargetMaterials_[index].get() : nullptr;
}
