#pragma once
#include "quarra/core/IRefCounted.h"

#include <cstdint>

namespace kzf {
class EventManager;
}

namespace quarra {

class C2DHelper;
class CColladaAnimationStreamingManager;
class CColladaResFileManager;
class CDebugger;
class CFrameTaskConsumer;
class CGUIEnvironment;
class COSInfo;
class CSceneManager;
class CTimer;
class IEngineLogger;
class IFileSystem;
class IPointerControl;
class IVideoDriver;

// Video driver types.
enum E_DRIVER_TYPE : int32_t {
    EDT_NULL = 0,
    EDT_OGLES1 = 1,
    EDT_NONE = 2,
    EDT_OGLES2 = 8,
    EDT_DIRECT3D9 = 256,
};

// How the engine device is to be made. The device only carries most of these; the parts that
// read them give them their meaning.
struct SDeviceCreationParameters {
    struct SWindowSize {
        uint32_t Width;
        uint32_t Height;
    };

    int32_t driverType = EDT_OGLES1;
    SWindowSize windowSize{800, 600};
    uint8_t colorBits = 16;
    uint8_t depthBits = 16;
    uint8_t optionA = 0;
    uint8_t stencil = 0;
    uint8_t optionB = 0;
    bool multisample = false;
    // 1, 2 or 3; 0 without multisampling.
    int32_t multisampleMode = 0;
    bool flagC = false;
    int32_t reservedWord0 = 0;
    uint32_t poolSizeA = 262144;
    uint32_t poolSizeB = 128;
    uint8_t reservedBytes[3] = {};
    uintptr_t viewHandle = 0;
    uint8_t reservedByte = 0;
    int32_t indices[2] = {-1, -1};
    const char* versionText = "0.1.0.2";
    // The last two are the vertex-data and index-data bytes of each dynamic batch record.
    uint32_t budgets[4] = {5242880, 655360, 131072, 16384};
    float scale = 1.0f;
    int32_t reservedWord1 = 0;
    uint8_t optionC = 0;
    // Screen orientation code for the video driver.
    int32_t screenOrientation = 0;
};

// The root object of the engine: owns the video driver, the GUI environment, the scene
// manager, the timer, the pointer control, the file system, the scene-file and animation
// streaming managers, the frame thread's task consumer and the engine debugger, and brings the
// engine up and down in a fixed order. Made, run and destroyed on the thread that owns the
// main graphics context.
class IDevice : public IRefCounted {
public:
    ~IDevice() override;

    virtual void yield() = 0;
    // Sleeps; with pauseTimer the virtual time stands still meanwhile.
    virtual void sleep(uint32_t milliseconds, bool pauseTimer) = 0;
    virtual void setWindowCaption(const wchar_t* text) = 0;
    virtual bool isWindowActive() const = 0;
    virtual bool isWindowFocused() const = 0;
    virtual bool isWindowMinimized() const = 0;
    virtual bool getOptionA() const { return CreationParams.optionA != 0; }
    virtual int32_t getType() const { return 5; }
    virtual void close() = 0;
    virtual void setResizable(bool resizable) = 0;
    virtual void clearSystemMessages() {}
    virtual CFrameTaskConsumer* getFrameTaskConsumer() const { return FrameTaskConsumer; }
    virtual void* getVideoModeList() const { return nullptr; }
    // Follows the view's size; returns 1.
    virtual int32_t checkWindowResize() = 0;

    // One engine frame step: ticks the timer, runs queued frame tasks for up to a millisecond
    // and follows the view's size. Returns checkWindowResize's result.
    int32_t run();

    IVideoDriver* getVideoDriver() const { return VideoDriver; }
    C2DHelper* get2DHelper() const { return Helper2D; }
    CGUIEnvironment* getGUIEnvironment() const { return GUIEnvironment; }
    CSceneManager* getSceneManager() const { return SceneManager; }
    CTimer* getTimer() const { return Timer; }
    IPointerControl* getPointerControl() const { return PointerControl; }
    IEngineLogger* getLogger() const { return Logger; }
    COSInfo* getOSInfo() const { return OSInfo; }
    IFileSystem* getFileSystem() const { return FileSystem; }
    CColladaResFileManager* getColladaResFileManager() const { return ColladaResFileManager; }
    CColladaAnimationStreamingManager* getAnimationStreamingManager() const { return AnimationStreamingManager; }
    const SDeviceCreationParameters& getCreationParameters() const { return CreationParams; }
    CDebugger* getDebugger() const { return Debugger; }

protected:
    // Starts the engine (the first live device runs the start hooks) and makes the services
    // that do not need a video driver.
    explicit IDevice(const SDeviceCreationParameters& params);

    // With a video driver: the 2D helper, the GUI environment (registered for key and mouse
    // events on the event manager given) and the scene manager.
    void createGUIAndScene(kzf::EventManager* events);

    // Counted references, except where noted.
    IVideoDriver* VideoDriver = nullptr;
    C2DHelper* Helper2D = nullptr;
    CGUIEnvironment* GUIEnvironment = nullptr;
    CSceneManager* SceneManager = nullptr;
    CTimer* Timer = nullptr;
    IPointerControl* PointerControl = nullptr;
    IEngineLogger* Logger = nullptr;
    COSInfo* OSInfo = nullptr;
    IFileSystem* FileSystem = nullptr;
    CColladaResFileManager* ColladaResFileManager = nullptr;
    CColladaAnimationStreamingManager* AnimationStreamingManager = nullptr;   // owned
    SDeviceCreationParameters CreationParams;
    CFrameTaskConsumer* FrameTaskConsumer = nullptr;   // owned
    CDebugger* Debugger = nullptr;                      // owned
    // Where the GUI environment is registered, so that it can leave before it goes.
    kzf::EventManager* GUIEventManager = nullptr;
};

} // namespace quarra
