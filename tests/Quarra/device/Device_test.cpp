/*
 * Takes a device through its life against a test application: reading creation settings, bringing
 * services up, resizing, sleeping, running a frame and going away. The Device fixture owns the
 * application; startTrace points two globals at its trace and application, and from then on the
 * recording subclasses and the engine hook append a line with the services alive at that moment.
 * The fixture gives up the GL context, so tests that need a working driver adopt a fake one
 * through DeviceWithDriver. A RecordingFactory has to be constructed before the device, or the
 * services are not the recording ones. Devices have to be gone before TearDown, which expects the
 * engine's device count to be back at zero.
 */
#include "quarra/CKzfDevice.h"

#include "quarra/CQuarraFactory.h"
#include "quarra/CKzfPointerControl.h"
#include "quarra/collada/CColladaAnimationStreamingManager.h"
#include "quarra/collada/CColladaResFileManager.h"
#include "quarra/core/COSInfo.h"
#include "quarra/core/EngineHooks.h"
#include "quarra/core/Timer.h"
#include "quarra/debugger/CDebugger.h"
#include "quarra/gui/CGUIEnvironment.h"
#include "quarra/io/CKzfFileSystem.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/scene/CDefaultCuller.h"
#include "quarra/task/CCpuTask.h"
#include "quarra/task/CCpuTaskConsumer.h"
#include "quarra/task/CCpuTaskQueue.h"
#include "quarra/video/CNullDriver.h"

#include "DeviceTestKit.h"
#include "GLTestContext.h"
#include "RecordingLogger.h"

#include "kzf/thread/ThreadRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <sys/utsname.h>
#include <vector>

using namespace quarra;
using devicetest::TestApp;

namespace {

// These texts are compared whole with the captured error lines, so a single changed letter on
// either side fails the mask test.
const char kGlesFailed[] = "Could not create OpenGL|ES 2.0 driver.";
const char kUnknownType[] = "Unable to create video driver of unknown type or type not cimpiled in.";
const char kDirect3D[] = "DIRECT3D9 Driver was not compiled into this dll. Try another one.";

// Keeps the logged order and drops other levels. Comparing the result with a one-element vector
// therefore also proves that no second message of that level was written.
std::vector<std::string> linesAtLevel(const kztest::RecordingLogger& logger, int level) {
    std::vector<std::string> out;
    for (const auto& l : logger.lines())
        if (l.level == level) out.push_back(l.text);
    return out;
}

// --- construction and release order ------------------------------------------------------
// Each recording point notes which of the device's process-wide services exist at that moment:
// F the frame consumer's id, R the scene-file manager, A the animation streaming manager,
// D the debugger, G the GUI environment registered for key events.

std::vector<std::string>* g_trace = nullptr;
// Null outside a trace; snapshot then reports no GUI listener and touches no application.
kzf::App* g_traceApp = nullptr;

// Yields five characters in fixed places, with '-' for what is absent. "FRAD-" means that all but
// the GUI listener exist, and "F--D-" that the two scene-file services are gone.
std::string snapshot() {
    std::string s;
    s += getFrameConsumerMask() ? 'F' : '-';
    s += CColladaResFileManager::getInstance() ? 'R' : '-';
    s += CColladaAnimationStreamingManager::getInstance() ? 'A' : '-';
    s += CDebugger::getInstance() ? 'D' : '-';
    bool guiListed = false;
    // The GUI environment has no global instance to ask for, so it is recognised by type among the
    // listeners for key presses.
    if (g_traceApp)
        for (kzf::EventListener* l : g_traceApp->GetEventManager().ListenersOf(kzf::IET_KEY_PRESSED))
            guiListed |= dynamic_cast<CGUIEnvironment*>(l) != nullptr;
    s += guiListed ? 'G' : '-';
    return s;
}

// Does nothing without a trace, so the recording classes also serve tests that never call
// startTrace. The snapshot is taken during the call, which makes the place of the call inside a
// constructor or destructor part of the result.
void record(const std::string& what) {
    if (g_trace) g_trace->push_back(what + " " + snapshot());
}

void traceHook(int start) {
    record(start ? "start" : "stop");
}

// A constructor body runs after the base is built and a destructor body before the base is torn
// down. Both records therefore describe a moment at which the whole base file system still exists.
class RecordingFileSystem : public CKzfFileSystem {
public:
    explicit RecordingFileSystem(kzf::FileSystem* root) : CKzfFileSystem(root) { record("fs+"); }
    ~RecordingFileSystem() override { record("fs-"); }
};

// The expected traces show no G at "gui+" nor at "gui-": the environment is registered for events
// after its construction and withdrawn before its destructor starts.
class RecordingGUI : public CGUIEnvironment {
public:
    RecordingGUI(IFileSystem* fs, IVideoDriver* driver, COSInfo* os) : CGUIEnvironment(fs, driver, os) {
        record("gui+");
    }
    ~RecordingGUI() override { record("gui-"); }
};

// Recorded with G at both ends in the driver trace, so the GUI environment is already listening
// when the scene manager is built and still is when it goes.
class RecordingSceneManager : public CSceneManager {
public:
    RecordingSceneManager(IVideoDriver* driver, IFileSystem* fs, ICuller* culler, IPointerControl* pc,
                          CGUIEnvironment* gui)
        : CSceneManager(driver, fs, culler, pc, nullptr, gui) {
        record("scene+");
    }
    ~RecordingSceneManager() override { record("scene-"); }
};

// The game's way of bringing its own objects: a factory subclass, installed while it lives.
class RecordingFactory : public CQuarraFactory {
public:
    RefPtr<IFileSystem> createFileSystem(kzf::FileSystem* root) override {
        return RefPtr<IFileSystem>(new RecordingFileSystem(root));
    }
    RefPtr<CSceneManager> createSceneManager(IVideoDriver* driver, IFileSystem* fs, IPointerControl* pc,
                                             CGUIEnvironment* gui) override {
        // This local reference ends on return and leaves the scene manager as the sole holder. The
        // reference count of 1 checked in the driver trace test depends on that.
        RefPtr<ICuller> culler(new CDefaultCuller());
        return RefPtr<CSceneManager>(new RecordingSceneManager(driver, fs, culler.get(), pc, gui));
    }
    RefPtr<CGUIEnvironment> createGUIEnvironment(IFileSystem* fs, IVideoDriver* driver, COSInfo* os) override {
        return RefPtr<CGUIEnvironment>(new RecordingGUI(fs, driver, os));
    }
};

// A video driver of any type that records the resizes the device passes on.
class FakeDriver : public CNullDriver {
public:
    // The base remains the null driver, so no GL context is needed whatever type is reported. The
    // type is stored as given, without a check.
    FakeDriver(IDevice* device, uint32_t type) : CNullDriver(device), type_(type) { record("drv+"); }
    ~FakeDriver() override { record("drv-"); }
    uint32_t getDriverType() const override { return type_; }
    // Recorded before forwarding, so a call counts even if the base does nothing with it.
    void onResize(uint32_t w, uint32_t h) override {
        resizes.push_back({w, h});
        CNullDriver::onResize(w, h);
    }

    std::vector<std::pair<uint32_t, uint32_t>> resizes;

private:
    uint32_t type_;
};

// The device as it will be once drivers exist: the driver is adopted where the device would
// have made it.
class DeviceWithDriver : public CKzfDevice {
public:
    // The base constructor has finished by now and, with the fixture's mask 1, made no driver.
    // Adopting one here is what leads to the GUI environment and the scene manager, in that order.
    // The local reference ends with the constructor and the device keeps its own.
    DeviceWithDriver(kzf::App* app, int32_t driverType) : CKzfDevice(app) {
        RefPtr<FakeDriver> driver(new FakeDriver(this, uint32_t(driverType)));
        adoptVideoDriver(driver.get());
    }
    // The unchecked cast holds because the constructor adopts a FakeDriver; it would be wrong
    // after adopting another kind of driver.
    FakeDriver* getFakeDriver() const { return static_cast<FakeDriver*>(getVideoDriver()); }
};

class Device : public testing::Test {
protected:
    void SetUp() override {
        // The static runs the registration once per process, however many tests use the fixture.
        // No test removes the hook; it stays quiet while g_trace is null.
        static const bool hooked = registerEngineInitCallback(&traceHook) > 0;
        ASSERT_TRUE(hooked);
        // A device left over from an earlier test would keep the engine started, and the start
        // hook would not run for this test's device.
        ASSERT_EQ(getEngineDeviceCount(), 0);
        // Mask 1 asks for no driver, silently.
        app.GetCreationSettings().driverType = 1;
        // Without a current context no OpenGL ES driver can start, whatever GL tests ran
        // before in this process.
        hadContext_ = kztest::GLTestContext::currentContext() != nullptr;
        if (hadContext_) kztest::GLTestContext::get().releaseCurrent();
    }
    void TearDown() override {
        // The trace and the application are members of the fixture and die after this. A record
        // made later would otherwise write through a dangling pointer.
        g_trace = nullptr;
        g_traceApp = nullptr;
        // An expectation and not an assertion, so that the GL context is given back below even
        // when a device was leaked.
        EXPECT_EQ(getEngineDeviceCount(), 0);
        if (hadContext_) kztest::GLTestContext::get().makeCurrent();
    }
    // Has to come before the device is constructed, or the "start" and "fs+" entries are missing.
    void startTrace() {
        trace.clear();
        g_trace = &trace;
        g_traceApp = &app;
    }

    // A member, so it outlives the devices that test bodies create and drop.
    TestApp app;
    std::vector<std::string> trace;
    // Remembers whether SetUp took a context away, so TearDown gives one back just in that case.
    bool hadContext_ = false;
};

} // namespace

TEST_F(Device, ApiMaskGivesDriverTypeAndItsMessage) {
    struct Case {
        int32_t mask;
        int32_t type;
        const char* message;   // null: nothing at level 3
    };
    // The low two bits decide first: both set give type 1, bit 2 alone 8, bit 1 alone 2. Hence 33,
    // which is 32 + 1, gives 2 although 32 alone gives 256, and 7 gives 1. A mask with no known
    // bit, such as 256, falls back to type 0 just as mask 0 does.
    const Case cases[] = {
        {3, 1, kGlesFailed},  {2, 8, kGlesFailed},     {1, 2, nullptr},     {8, 1, kGlesFailed},
        {4, 1, kGlesFailed},  {16, 1, kGlesFailed},    {128, 1, kGlesFailed}, {64, 1024, kUnknownType},
        {32, 256, kDirect3D}, {0, 0, nullptr},         {7, 1, kGlesFailed}, {33, 2, nullptr},
        {256, 0, nullptr},    {-1, 1, kGlesFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        // A fresh logger for each mask, so an error from the previous case cannot satisfy or spoil
        // this one.
        kztest::ScopedLogger logger;
        app.GetCreationSettings().driverType = c.mask;
        RefPtr<CKzfDevice> device(new CKzfDevice(&app));
        EXPECT_EQ(device->getCreationParameters().driverType, c.type);
        // The static mapping and the type stored by the constructor have to agree, since callers
        // may use either.
        EXPECT_EQ(CKzfDevice::driverTypeFromApiMask(c.mask), c.type);
        // Without a context only the null driver can be made; without a driver nothing that
        // needs one exists.
        const bool made = c.type == EDT_NULL;
        EXPECT_EQ(device->getVideoDriver() != nullptr, made);
        EXPECT_EQ(device->getGUIEnvironment() != nullptr, made);
        EXPECT_EQ(device->getSceneManager() != nullptr, made);
        std::vector<std::string> errors = linesAtLevel(logger.get(), 3);
        if (c.message) EXPECT_EQ(errors, std::vector<std::string>{c.message});
        else EXPECT_TRUE(errors.empty());
    }
}

TEST_F(Device, ParametersStartFromTheDefaultsAndTakeTheFrameworkSettings) {
    const SDeviceCreationParameters defaults;
    EXPECT_EQ(defaults.driverType, 1);
    EXPECT_EQ(defaults.windowSize.Width, 800u);
    EXPECT_EQ(defaults.windowSize.Height, 600u);
    EXPECT_EQ(defaults.poolSizeA, 262144u);
    EXPECT_EQ(defaults.poolSizeB, 128u);
    EXPECT_EQ(defaults.indices[0], -1);
    EXPECT_EQ(defaults.indices[1], -1);
    EXPECT_STREQ(defaults.versionText, "0.1.0.2");
    EXPECT_EQ(defaults.budgets[2], 131072u);
    EXPECT_EQ(defaults.budgets[3], 16384u);

    // A reference into the application: the writes take effect there, and the device reads them
    // during its construction, so they have to come first.
    kzf::CreationSettings& s = app.GetCreationSettings();
    s.driverType = 1;
    s.windowWidth = 1280;
    s.windowHeight = 720;
    s.pixelSize = 24;
    s.zBufferSize = 24;
    s.useStencilbuffer = true;
    s.isFullScreen = true;
    s.waitVSync = true;
    s.antiAliasSetting = 2;
    s.bufferingMode = 5;
    s.swapBuffersOnPresent = true;
    s.defaultOrientation = kzf::kLandscapeHomeRight;
    app.GetViewInfo().words[0] = 0xCAFE;
    RefPtr<CKzfDevice> device(new CKzfDevice(&app));
    const SDeviceCreationParameters& p = device->getCreationParameters();
    // The setting holds an API mask and the parameter a driver type, so 1 becomes 2.
    EXPECT_EQ(p.driverType, 2);
    EXPECT_EQ(p.windowSize.Width, 1280u);
    EXPECT_EQ(p.windowSize.Height, 720u);
    EXPECT_EQ(p.colorBits, 24);
    EXPECT_EQ(p.depthBits, 24);
    EXPECT_EQ(p.stencil, 1);
    EXPECT_EQ(p.optionA, 1);
    EXPECT_TRUE(device->getOptionA());
    EXPECT_EQ(p.optionB, 1);
    EXPECT_EQ(p.optionC, 1);
    EXPECT_TRUE(p.multisample);
    EXPECT_EQ(p.multisampleMode, 2);
    EXPECT_TRUE(p.flagC);
    // Taken from the first word of the application's view information, set just before the device
    // was made.
    EXPECT_EQ(p.viewHandle, 0xCAFEu);
    EXPECT_EQ(p.screenOrientation, 3);
    // Carried values keep their defaults.
    EXPECT_EQ(p.poolSizeA, defaults.poolSizeA);
    EXPECT_EQ(p.indices[0], -1);
    EXPECT_STREQ(p.versionText, "0.1.0.2");
    EXPECT_EQ(p.scale, 1.0f);
    // The pointer works in the window size.
    auto* pointer = static_cast<CKzfPointerControl*>(device->getPointerControl());
    // These sizes come from the creation settings; the test never sets a view size, which is what
    // the resize check follows.
    EXPECT_EQ(pointer->getWidth(), 1280u);
    EXPECT_EQ(pointer->getHeight(), 720u);
}

TEST_F(Device, OrientationBitAndMultisampleModeTables) {
    // The setting has to equal one of the four single bits. Combinations are not resolved to their
    // first bit: 3, which is 1 + 2, and 12, which is 4 + 8, both give code 0, as does the unknown
    // 16.
    const std::pair<int32_t, int32_t> orientations[] = {{1, 0}, {2, 2}, {4, 3}, {8, 1},
                                                        {0, 0}, {3, 0}, {12, 0}, {16, 0}};
    for (auto [bit, code] : orientations) {
        SCOPED_TRACE(bit);
        kzf::CreationSettings s;
        s.defaultOrientation = bit;
        SDeviceCreationParameters p;
        // The conversion is static and needs no device, so each row starts from fresh settings and
        // fresh parameters.
        CKzfDevice::applyCreationSettings(p, s, 0);
        EXPECT_EQ(p.screenOrientation, code);
    }
    struct Multisample {
        int32_t setting;
        bool on;
        int32_t mode;
    };
    // Any setting but 0 switches multisampling on, while the mode is carried over just for 1 to 3.
    // So 4 and -1 give on with mode 0.
    const Multisample modes[] = {{0, false, 0}, {1, true, 1}, {2, true, 2}, {3, true, 3}, {4, true, 0}, {-1, true, 0}};
    for (const Multisample& m : modes) {
        SCOPED_TRACE(m.setting);
        kzf::CreationSettings s;
        s.antiAliasSetting = m.setting;
        SDeviceCreationParameters p;
        CKzfDevice::applyCreationSettings(p, s, 0);
        EXPECT_EQ(p.multisample, m.on);
        EXPECT_EQ(p.multisampleMode, m.mode);
    }
}

TEST_F(Device, LogsItsVersionAndNamesTheSystemFromUname) {
    kztest::ScopedLogger logger;
    RefPtr<CKzfDevice> device(new CKzfDevice(&app));
    EXPECT_TRUE(logger->contains("Quarra Engine version 0.1.0.2", 1));

    utsname u{};
    ASSERT_EQ(uname(&u), 0);
    // The expected text is the system name, a space and the release, for example "Linux 6.1.0".
    const std::string expected = std::string(u.sysname) + " " + u.release;
    const EngineWString& text = device->getOSInfo()->getVersionText();
    // Narrows the wide text one character at a time, which is enough for the plain ASCII that
    // uname reports.
    EXPECT_EQ(std::string(text.begin(), text.end()), expected);

    EXPECT_EQ(device->getType(), 5);
    EXPECT_TRUE(device->isWindowActive());
    EXPECT_TRUE(device->isWindowFocused());
    EXPECT_FALSE(device->isWindowMinimized());
    EXPECT_EQ(device->getVideoModeList(), nullptr);
    EXPECT_NE(device->getFrameTaskConsumer(), nullptr);
    EXPECT_NE(device->getTimer(), nullptr);
    ASSERT_NE(device->getFileSystem(), nullptr);
    // Compares addresses: the file system works on the application's own data root, not on a copy.
    EXPECT_EQ(static_cast<CKzfFileSystem*>(device->getFileSystem())->getDataRoot(), &app.GetDataRoot());
    EXPECT_EQ(device->getDebugger(), CDebugger::getInstance());
    EXPECT_EQ(device->getColladaResFileManager()->getDevice(), device.get());
}

TEST_F(Device, BringsServicesUpAndDownInOrderWithoutADriver) {
    RecordingFactory factory;
    startTrace();
    { RefPtr<CKzfDevice> device(new CKzfDevice(&app)); }
    // The frame consumer is there before the start hook runs, and the scene-file services and the
    // debugger before the file system is made. On the way down R and A go first, while F and D
    // outlast the file system and are gone by the stop hook.
    EXPECT_EQ(trace, (std::vector<std::string>{"start F----", "fs+ FRAD-", "fs- F--D-", "stop -----"}));
}

TEST_F(Device, BringsServicesUpAndDownInOrderWithADriver) {
    RecordingFactory factory;
    app.GetCreationSettings().defaultOrientation = kzf::kLandscapeHomeLeft;
    startTrace();
    {
        RefPtr<DeviceWithDriver> device(new DeviceWithDriver(&app, 8));
        FakeDriver* fake = device->getFakeDriver();
        // The home-left setting becomes code 1, and the driver has it although it was adopted
        // after the settings were applied.
        EXPECT_EQ(fake->getScreenOrientation(), 1u);
        // Type 8 has none of the three low bits.
        EXPECT_FALSE(device->getColladaResFileManager()->getDriverFlag());

        // The GUI environment listens to keys and mouse, not to touches.
        CGUIEnvironment* gui = device->getGUIEnvironment();
        ASSERT_NE(gui, nullptr);
        // Relies on the mouse and key event types being consecutive numbers from the first to the
        // last named here.
        for (int32_t type = kzf::IET_MOUSE_BTN_DOWN; type <= kzf::IET_KEY_RELEASED; ++type) {
            auto listeners = app.GetEventManager().ListenersOf(type);
            EXPECT_NE(std::find(listeners.begin(), listeners.end(), gui), listeners.end()) << type;
        }
        auto touch = app.GetEventManager().ListenersOf(kzf::IET_TOUCHPAD_BEGAN);
        EXPECT_EQ(std::find(touch.begin(), touch.end(), gui), touch.end());

        // The scene manager keeps what the device made; its culler is its own alone.
        CSceneManager* scene = device->getSceneManager();
        ASSERT_NE(scene, nullptr);
        EXPECT_EQ(scene->getVideoDriver(), fake);
        EXPECT_EQ(scene->getFileSystem(), device->getFileSystem());
        EXPECT_EQ(scene->getPointerControl(), device->getPointerControl());
        EXPECT_EQ(scene->getGUIEnvironment(), gui);
        EXPECT_EQ(scene->getCuller()->getReferenceCount(), 1);
        EXPECT_EQ(gui->getOSInfo(), device->getOSInfo());
    }
    // The objects go in the reverse of the order they came: scene manager, GUI environment,
    // driver, file system. R, A and the GUI's registration disappear between "scene-" and "gui-",
    // so no key event can reach an environment that is being destroyed.
    EXPECT_EQ(trace, (std::vector<std::string>{"start F----", "fs+ FRAD-", "drv+ FRAD-", "gui+ FRAD-",
                                               "scene+ FRADG", "scene- FRADG", "gui- F--D-", "drv- F--D-",
                                               "fs- F--D-", "stop -----"}));
}

// Graphics work queued for the frame thread holds what it works on, the driver among it. On the
// context thread the device runs it as it goes, before the driver; left queued it would release
// the driver at process end, after what the driver uses.
TEST_F(Device, GoingOnTheContextThreadRunsTheQueuedFrameWorkBeforeTheDriver) {
    RecordingFactory factory;
    // Remembered because the thread registry outlives the test; the mark is removed afterwards
    // just when this test set it.
    const bool wasContextThread = kzf::App::IsContextThread();
    kzf::GetThreadRegistry()->SetContextThread();
    startTrace();
    {
        RefPtr<DeviceWithDriver> device(new DeviceWithDriver(&app, 8));
        // Each task copies this reference into its closure, so the driver cannot go until both
        // tasks have been run and dropped. The local itself is declared after the device and is
        // therefore released before it.
        RefPtr<IVideoDriver> held(device->getVideoDriver());
        for (int i = 0; i < 2; ++i) {
            auto* task = new CCpuFunctorTask(getFrameConsumerMask(), [held] { record("work"); }, true);
            ASSERT_TRUE(CCpuFunctorTask::enqueue(task));
        }
    }
    // Comes after the block on purpose: the device has to find itself on the context thread while
    // it is being destroyed.
    if (!wasContextThread) kzf::GetThreadRegistry()->ClearContextThread();
    // The queue is shared by the process, so work left in it would run in some later test.
    EXPECT_TRUE(CCpuTaskQueue::getFrameQueue().isEmpty());
    // The letters matter as well as the word: the work has to run while all five services are
    // still up.
    const auto work = std::find(trace.begin(), trace.end(), "work FRADG");
    const auto driverGone = std::find(trace.begin(), trace.end(), "drv- F--D-");
    ASSERT_NE(work, trace.end());
    // Needed before the order is compared. A missing driver entry would be end(), and anything
    // found comes before end(), so the comparison would pass for nothing.
    ASSERT_NE(driverGone, trace.end());
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "work FRADG"), 2);
    EXPECT_LT(work, driverGone);
}

TEST_F(Device, SceneFileManagerDriverFlagFollowsTheDriverType) {
    // Types 1 and 4 each have one of the three low bits set, while 0, 8 and 16 have none. The
    // manager exists before the driver does, as "drv+ FRAD-" shows, so its flag has to follow the
    // driver adopted later.
    for (auto [type, flag] : {std::pair{8, false}, {1, true}, {0, false}, {4, true}, {16, false}}) {
        SCOPED_TRACE(type);
        RefPtr<CKzfDevice> device(new DeviceWithDriver(&app, type));
        EXPECT_EQ(device->getColladaResFileManager()->getDriverFlag(), flag);
    }
}

TEST_F(Device, OnlyTheFirstStartAndTheLastEndRunTheEngineHooks) {
    startTrace();
    {
        RefPtr<CKzfDevice> first(new CKzfDevice(&app));
        RefPtr<CKzfDevice> second(new CKzfDevice(&app));
        EXPECT_EQ(getEngineDeviceCount(), 2);
        // Dropping the first device while the second lives lowers the count from 2 to 1 and must
        // not run the stop hook.
        first = nullptr;
        EXPECT_EQ(getEngineDeviceCount(), 1);
    }
    // A device made after the last one went starts the engine again.
    { RefPtr<CKzfDevice> again(new CKzfDevice(&app)); }
    std::vector<std::string> hooks;
    // Searching backwards from position 0 is a test for a prefix. Cutting at the space leaves
    // "start" from "start F----", so this test does not depend on the services.
    for (const auto& t : trace)
        if (t.rfind("start", 0) == 0 || t.rfind("stop", 0) == 0) hooks.push_back(t.substr(0, t.find(' ')));
    // Three devices but two pairs: the second device joined a running engine.
    EXPECT_EQ(hooks, (std::vector<std::string>{"start", "stop", "start", "stop"}));
}

TEST_F(Device, CreateGivesNullWhenNoDriverCanBeMade) {
    kztest::ScopedLogger logger;
    // Mask 1 fails silently, 2 and 3 fail for want of a GL context, and 64 names a type that is
    // not built in.
    for (int32_t mask : {1, 2, 3, 64}) {
        SCOPED_TRACE(mask);
        app.GetCreationSettings().driverType = mask;
        EXPECT_FALSE(createKzfDevice(&app));
        // The half-made device has to be released before null is returned, or it would still be
        // counted here.
        EXPECT_EQ(getEngineDeviceCount(), 0);
    }
    EXPECT_TRUE(logger->contains(kGlesFailed, 3));
    // Mask 0 asks for the null driver, which can always be made.
    app.GetCreationSettings().driverType = 0;
    {
        RefPtr<CKzfDevice> device = createKzfDevice(&app);
        ASSERT_TRUE(device);
        EXPECT_EQ(device->getVideoDriver()->getDriverType(), 0u);
    }
    EXPECT_EQ(getEngineDeviceCount(), 0);
}

namespace {
// Reports its own destruction through a flag owned by the test, which has to outlive the logger.
class CountedLogger : public kztest::RecordingLogger {
public:
    explicit CountedLogger(bool* gone) : gone_(gone) {}
    ~CountedLogger() override { *gone_ = true; }

private:
    bool* gone_;
};
} // namespace

TEST_F(Device, AdoptsTheInstalledLoggerAndLetsItGoWithTheLastHolder) {
    // Removes whatever an earlier test left installed, so the first block really starts without a
    // logger.
    setEngineLogger(nullptr);
    {
        RefPtr<CKzfDevice> device(new CKzfDevice(&app));
        EXPECT_EQ(device->getLogger(), nullptr);
        EXPECT_EQ(getLogLevel(), 4);
    }
    {
        // Also held by the test: it stays installed after the device.
        kztest::ScopedLogger logger;
        // Any non-null value will do as a marker: the check after the device has gone is that the
        // field was cleared.
        logger->device = &logger;
        {
            RefPtr<CKzfDevice> device(new CKzfDevice(&app));
            EXPECT_EQ(device->getLogger(), &logger.get());
            // The installation, the scoped logger and the device hold one reference each; without
            // the device 2 remain.
            EXPECT_EQ(logger->getReferenceCount(), 3);
        }
        EXPECT_EQ(getEngineLogger(), &logger.get());
        EXPECT_EQ(logger->device, nullptr);
        EXPECT_EQ(logger->getReferenceCount(), 2);
    }
    {
        // Held only by its installation: it goes with the device.
        bool gone = false;
        setEngineLogger(new CountedLogger(&gone));
        { RefPtr<CKzfDevice> device(new CKzfDevice(&app)); }
        // Here the installation was the sole holder besides the device, so the device's end
        // uninstalls the logger. Above, the test's own reference kept it installed.
        EXPECT_EQ(getEngineLogger(), nullptr);
        EXPECT_TRUE(gone);
    }
}

namespace {
class ResizeListener : public kzf::EventListener {
public:
    bool OnEvent(kzf::Event& event) override {
        // The id is given out at run time, so it is asked for at each event; the cast is valid
        // only after the ids match. Events are copied so that they can be examined after the
        // dispatch.
        if (event.type == CDeviceResizeEvent::getEventType()) seen.push_back(static_cast<CDeviceResizeEvent&>(event));
        return false;
    }
    std::vector<CDeviceResizeEvent> seen;
};

// The arguments are the old width and height, then the new width and height.
bool sameSizes(const CDeviceResizeEvent& e, int32_t ow, int32_t oh, int32_t nw, int32_t nh) {
    return e.OldWidth == ow && e.OldHeight == oh && e.NewWidth == nw && e.NewHeight == nh;
}
} // namespace

TEST_F(Device, ResizeFollowsTheViewAndQueuesTheOldAndNewSizes) {
    devicetest::setViewSize(app, 1024, 768);
    kztest::ScopedLogger logger;
    RefPtr<DeviceWithDriver> device(new DeviceWithDriver(&app, 8));
    FakeDriver* driver = device->getFakeDriver();
    ResizeListener listener;
    kzf::EventManager& events = app.GetEventManager();
    // The listener lives on the stack and the event manager in the fixture, so it has to be
    // removed again before the test ends.
    events.AddListener(&listener, 100);

    kzf::EventTypeInfo info;
    ASSERT_TRUE(events.GetEventType(CDeviceResizeEvent::getEventType(), &info));
    EXPECT_EQ(info.size, 20u);
    // Only the beginning of the name is fixed; what follows the '#' is left open.
    EXPECT_EQ(info.name.rfind("quarra::CDeviceResizeEvent#", 0), 0u);

    // The recorded size starts at 0 x 0: the first call resizes.
    EXPECT_EQ(device->checkWindowResize(), 1);
    // The resize event waits in the queue and reaches listeners here, whereas the driver was
    // already told during the check.
    events.DispatchQueued();
    ASSERT_EQ(listener.seen.size(), 1u);
    EXPECT_TRUE(sameSizes(listener.seen[0], 0, 0, 1024, 768));
    EXPECT_TRUE(logger->contains("Resizing window (1024 768)", 1));
    EXPECT_EQ(driver->resizes, (std::vector<std::pair<uint32_t, uint32_t>>{{1024, 768}}));

    // The same size again: nothing.
    logger->clear();
    // From here on the size check is reached through run, which makes it as part of a frame.
    EXPECT_EQ(device->run(), 1);
    EXPECT_EQ(events.QueuedCount(), 0u);
    EXPECT_TRUE(logger->lines().empty());

    // Too small on one side: ignored, said so, and the recorded size stays.
    for (auto [w, h] : {std::pair{1, 600}, {800, 1}, {0, 0}}) {
        // One side of 1 is enough to reject a size, even when the other side is usable, as in 1 x
        // 600.
        devicetest::setViewSize(app, w, h);
        logger->clear();
        EXPECT_EQ(device->run(), 1);
        EXPECT_TRUE(logger->contains("Ignoring resize operation to (" + std::to_string(w) + " " + std::to_string(h) + ")", 1));
        EXPECT_EQ(events.QueuedCount(), 0u);
        EXPECT_EQ(device->getRecordedWidth(), 1024);
        EXPECT_EQ(device->getRecordedHeight(), 768);
    }
    EXPECT_EQ(driver->resizes.size(), 1u);

    // A real change: the event carries the recorded size and the new one.
    devicetest::setViewSize(app, 800, 480);
    device->run();
    events.DispatchQueued();
    ASSERT_EQ(listener.seen.size(), 2u);
    // The old size is still 1024 x 768, since the three ignored sizes in between were not
    // recorded.
    EXPECT_TRUE(sameSizes(listener.seen[1], 1024, 768, 800, 480));
    EXPECT_EQ(driver->resizes.back(), (std::pair<uint32_t, uint32_t>{800, 480}));
    events.RemoveListener(&listener);
}

TEST_F(Device, ResizeEventIsRegisteredWithEachApplicationsEventManager) {
    devicetest::setViewSize(app, 320, 240);
    RefPtr<CKzfDevice> first(new CKzfDevice(&app));
    // Declared before the devices that use it, so it is destroyed after them.
    TestApp other;
    // SetUp prepares just the fixture's own application, so this one has to ask for the silent
    // mask itself.
    other.GetCreationSettings().driverType = 1;
    devicetest::setViewSize(other, 640, 480);
    RefPtr<CKzfDevice> second(new CKzfDevice(&other));
    kzf::EventTypeInfo info;
    ASSERT_TRUE(other.GetEventManager().GetEventType(CDeviceResizeEvent::getEventType(), &info));
    EXPECT_EQ(info.size, 20u);
    // Each device queues on its own application's manager, under the id known there.
    second->checkWindowResize();
    EXPECT_EQ(other.GetEventManager().QueuedCount(), 1u);
    first->checkWindowResize();
    EXPECT_EQ(app.GetEventManager().QueuedCount(), 1u);
    // A further device on the same application finds the type already there.
    const int32_t type = CDeviceResizeEvent::getEventType();
    RefPtr<CKzfDevice> third(new CKzfDevice(&other));
    // An unchanged id shows that the existing registration was reused and not replaced.
    EXPECT_EQ(CDeviceResizeEvent::getEventType(), type);
    third->checkWindowResize();
    // The event of the second device is still waiting, so the third one's makes two.
    EXPECT_EQ(other.GetEventManager().QueuedCount(), 2u);
    app.GetEventManager().DispatchQueued();
    other.GetEventManager().DispatchQueued();
}

TEST_F(Device, SleepWithThePauseFlagKeepsVirtualTime) {
    RefPtr<CKzfDevice> device(new CKzfDevice(&app));
    // The timer is static and shared by the process; a timer left stopped by another test would
    // make the measurements meaningless.
    ASSERT_FALSE(Timer::isStopped());
    // The time is read as of the last tick, so a tick is needed before each reading.
    Timer::tick();
    const uint32_t before = Timer::getTime();
    device->sleep(80, true);
    EXPECT_FALSE(Timer::isStopped());
    Timer::tick();
    // The 80 ms pause must not count. The limit of 40 leaves room for the real time that passes
    // around the call.
    EXPECT_LT(Timer::getTime() - before, 40u);

    const uint32_t paused = Timer::getTime();
    device->sleep(80, false);
    Timer::tick();
    // Without the flag the sleep counts in full; 75 instead of 80 allows for rounding of the two
    // readings.
    EXPECT_GE(Timer::getTime() - paused, 75u);

    // A timer stopped by someone else stays stopped.
    Timer::stop();
    // The timer was not running, so the sleep has nothing to pause and must not start it on the
    // way out.
    device->sleep(1, true);
    EXPECT_TRUE(Timer::isStopped());
    // Leaves the shared timer running for the tests that follow.
    Timer::start();
}

TEST_F(Device, RunTicksTheTimerAndRunsQueuedFrameTasks) {
    RefPtr<CKzfDevice> device(new CKzfDevice(&app));
    bool ran = false;
    // The task and the flag it writes are on the stack, so run has to finish the task before the
    // test returns.
    CCpuFunctorTask task(getFrameConsumerMask(), [&] { ran = true; });
    ASSERT_TRUE(CCpuFunctorTask::enqueue(&task));
    const uint32_t ticks = Timer::tick();
    EXPECT_EQ(device->run(), 1);
    EXPECT_TRUE(ran);
    EXPECT_TRUE(task.isDone());
    // The count rises by one inside run and by one more in this call, so a difference of 2 means
    // that run ticked exactly once.
    EXPECT_EQ(Timer::tick(), ticks + 2);
}
