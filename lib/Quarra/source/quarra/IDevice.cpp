#include "quarra/IDevice.h"

#include "quarra/CQuarraFactory.h"
#include "quarra/collada/CColladaAnimationStreamingManager.h"
#include "quarra/collada/CColladaResFileManager.h"
#include "quarra/core/COSInfo.h"
#include "quarra/core/EngineHooks.h"
#include "quarra/core/Log.h"
#include "quarra/core/Timer.h"
#include "quarra/debugger/CDebugger.h"
#include "quarra/gui/CGUIEnvironment.h"
#include "quarra/IPointerControl.h"
#include "quarra/io/IFileSystem.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/task/CCpuTaskConsumer.h"
#include "quarra/video/C2DHelper.h"
#include "quarra/video/IVideoDriver.h"

#include "kzf/app/App.h"
#include "kzf/event/EventManager.h"

namespace quarra {

namespace {

constexpr int32_t kMaxTasksRunAtEnd = 100000;

template <class T>
void dropAndClear(T*& object) {
    if (object) object->drop();
    object = nullptr;
}

} // namespace

IDevice::IDevice(const SDeviceCreationParameters& params) : CreationParams(params) {
    FrameTaskConsumer = new CFrameTaskConsumer();
    engineDeviceStarted();
    ColladaResFileManager = new CColladaResFileManager(this);
    ColladaResFileManager->grab();
    AnimationStreamingManager = new CColladaAnimationStreamingManager();
    Timer = new CTimer();
    Timer->grab();
    ::quarra::Timer::initVirtualTimer();
    // Without a logger installed before the device, the device has none.
    Logger = getEngineLogger();
    if (Logger) Logger->grab();
    Debugger = new CDebugger();
    Debugger->start(this);
    printLogf(ELL_INFORMATION, "Quarra Engine version %s", CreationParams.versionText ? CreationParams.versionText : "");
}

IDevice::~IDevice() {
    // Graphics work still queued for the frame thread holds what it works on (the driver among
    // them): left queued, it would be released at process end, after what those objects use.
    // On the context thread it runs now, as the frame would have run it; a bound guards against
    // work that queues itself again.
    if (FrameTaskConsumer && kzf::App::IsContextThread()) FrameTaskConsumer->runPending(kMaxTasksRunAtEnd);
    dropAndClear(SceneManager);
    dropAndClear(ColladaResFileManager);
    delete AnimationStreamingManager;
    AnimationStreamingManager = nullptr;
    if (GUIEnvironment && GUIEventManager) GUIEventManager->RemoveListener(GUIEnvironment);
    GUIEventManager = nullptr;
    dropAndClear(GUIEnvironment);
    dropAndClear(Helper2D);
    // What the releases above queued goes before the driver.
    if (FrameTaskConsumer && kzf::App::IsContextThread()) FrameTaskConsumer->runPending(kMaxTasksRunAtEnd);
    dropAndClear(VideoDriver);
    dropAndClear(PointerControl);
    dropAndClear(OSInfo);
    dropAndClear(Timer);
    dropAndClear(FileSystem);
    delete FrameTaskConsumer;
    FrameTaskConsumer = nullptr;
    delete Debugger;
    Debugger = nullptr;
    if (Logger) {
        Logger->device = nullptr;
        // Held only by the installation and by this device: nobody else wants its messages,
        // so it goes with the device.
        if (getEngineLogger() == Logger && Logger->getReferenceCount() == 2) setEngineLogger(nullptr);
        dropAndClear(Logger);
    }
    engineDeviceEnded();
}

int32_t IDevice::run() {
    if (Debugger) Debugger->beginEvent(CDebugger::EEK_FRAME_STEP);
    ::quarra::Timer::tick();
    if (FrameTaskConsumer) FrameTaskConsumer->consume(false);
    int32_t result = checkWindowResize();
    if (Debugger) Debugger->endEvent();
    return result;
}

void IDevice::createGUIAndScene(kzf::EventManager* events) {
    dropAndClear(Helper2D);
    Helper2D = new C2DHelper(VideoDriver);
    Helper2D->grab();
    CQuarraFactory* factory = CQuarraFactory::getInstance();
    GUIEnvironment = factory->createGUIEnvironment(FileSystem, VideoDriver, OSInfo).release();
    if (GUIEnvironment && events) {
        events->AddListener(GUIEnvironment, 200,
                            {kzf::IET_KEY_PRESSED, kzf::IET_KEY_RELEASED, kzf::IET_MOUSE_BTN_DOWN,
                             kzf::IET_MOUSE_BTN_UP, kzf::IET_MOUSE_MOVED, kzf::IET_MOUSE_WHEEL});
        GUIEventManager = events;
    }
    SceneManager = factory->createSceneManager(VideoDriver, FileSystem, PointerControl, GUIEnvironment).release();
}

} // namespace quarra
