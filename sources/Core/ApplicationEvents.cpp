// The framework's events as the game takes them: lifecycle (suspend, resume, background,
// foreground, memory warnings), orientation, the external display, and input routed to the
// game's input objects; and the touch transform the framework asks of the application.
//
// On this platform the lifecycle, orientation and display events come from the main thread
// while the frames run on the game update thread: the platform delegate hands them over inside
// the game view's context work, which holds the frame mutex, so they are handled between
// frames.
#include "Core/AccelerometerHandler.h"
#include "Core/Application.h"
#include "Core/EventDispatcher.h"
#include "Core/GameQueries.h"
#include "Core/StandInCalls.h"
#include "Core/TouchTracker.h"
#include "Game/ControlHandlers/ControlManager.h"
#include "Game/Menus/FlashMenuBridge.h"
#include "Game/Menus/GSBustedMenu.h"
#include "Game/Render/CCustomQuarraFactory.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/States/GS3DStuff.h"
#include "Game/States/GSMain.h"
#include "Game/States/GSMoviePlayer.h"
#include "Game/Varkon/Player.h"
#include "sonra/SonraEngine.h"
#include "IO/Audio/SoundManager.h"
#include "Platform/GameDelegate.h"
#include "StateMachine/StateMachine.h"
#include "Utils/DeviceUtils.h"
#include "kzf/console/Console.h"
#include "quarra/IDevice.h"
#include "quarra/video/CTextureManager.h"
#include "quarra/video/ITexture.h"
#include "quarra/video/IVideoDriver.h"

#include <algorithm>
#include <atomic>
#include <string>

namespace {

// OnSuspend clears this flag and OnResume sets it again. While it is false, OnEvent does not pass
// display events to OnDisplayEvent; they go through the listeners and end in the default case.
// OnResume makes up for what was passed over by asking for the display's status itself.
std::atomic<bool> g_displayEvents{true};
// Set by OnSuspend and cleared by OnResume, which does nothing unless it is set. A became-active
// event with no suspend before it therefore restarts neither sound nor scripts.
std::atomic<bool> g_suspended{false};
std::atomic<bool> g_portraitView{false};

// The driver's debug option that key 98 toggles.
constexpr uint32_t kDebugOption = 2;
// How the textures let go of their data on a memory warning.
constexpr uint32_t kReleaseFlags = 6;
// The background handler's wait between tries for the graphics mutex.
constexpr uint32_t kBackgroundRetryMs = 5;

// OnSuspend and OnResume both ask this, one to pause the scripts and one to resume them, so a
// change to the test moves both sides together.
bool CinematicRunning() {
    ScriptManager* scripts = ScriptManager::GetInstance();
    return scripts->IsCinematicPlaying() || scripts->HasCinematicScene();
}

// A match anywhere in the model name counts, and case matters: "iPad4,1" is a tablet, "ipad" is
// not.
bool ModelIsTablet() {
    return Application::GetDeviceModelName().find("iPad") != std::string::npos;
}

} // namespace

bool Application::IsSuspended() {
    return g_suspended.load(std::memory_order_acquire);
}

bool Application::AreDisplayEventsOn() {
    return g_displayEvents.load(std::memory_order_acquire);
}

void Application::SetPortraitView(bool portrait) {
    g_portraitView.store(portrait, std::memory_order_release);
}

void Application::AddEventListener(kzf::EventListener* listener) {
    // Null is dropped here because OnEvent calls each entry without a test. The list holds plain
    // pointers and does not own them, so a listener has to be removed before it is destroyed.
    if (listener) listeners_.push_back(listener);
}

void Application::RemoveEventListener(kzf::EventListener* listener) {
    // Takes out every entry equal to the pointer, so a listener added twice is gone after one
    // call. An unknown pointer changes nothing.
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

// Display events are taken before the device test and skip the listeners, so the second screen can
// be answered without a device. Other events need one. A listener cannot stop an event: its answer
// becomes the result only in the default case and for touches that arrive with no tracker.
bool Application::OnEvent(kzf::Event& event) {
    if (event.type == kzf::AET_DISPLAY && AreDisplayEventsOn()) return OnDisplayEvent(static_cast<kzf::DisplayEvent&>(event));
    if (!device_) return false;
    bool listened = false;
    // A copy: a listener may add or remove listeners while it is called.
    const std::vector<kzf::EventListener*> listeners = listeners_;
    // The loop runs over the copy, so a listener that another one removes during this event is
    // still called once more and must still exist then.
    for (kzf::EventListener* listener : listeners)
        if (listener->OnEvent(event)) listened = true;

    switch (event.type) {
    case kzf::AET_ORIENTATION: {
        const int32_t code = static_cast<kzf::SystemEvent&>(event).code;
        // ConvertTouchPosition tests for the same 4 and 8: 4 keeps a landscape touch as it is, 8
        // turns it by half. Other codes leave the orientation alone but still count as handled.
        if (code == kzf::kOrientationLandscapeRight) ApplyOrientation(8);
        else if (code == kzf::kOrientationLandscapeLeft) ApplyOrientation(4);
        return true;
    }
    case kzf::AET_SYSTEM:
        switch (static_cast<kzf::SystemEvent&>(event).code) {
        case kzf::kSystemBecameActive: OnResume(); break;
        case kzf::kSystemWillResignActive: OnSuspend(); break;
        case kzf::kSystemEnteredBackground: EnterBackground(); break;
        case kzf::kSystemMemoryWarning: ReleaseMemory(); break;
        case kzf::kSystemWillTerminate: WriteLastFrame(); break;
        case kzf::kSystemWillEnterForeground:
            // Only what the background handler took: a foreground without a background (the
            // first one of a run) must not unlock a mutex this thread does not hold.
            if (graphicsHeld_) {
                // A recursive mutex may be unlocked only by the thread that locked it, so the
                // foreground event has to come in on the thread that handled the background event.
                graphicsHeld_ = false;
                CCustomQuarraFactory::GetGraphicsMutex().unlock();
            }
            break;
        default: break;
        }
        return true;
    case kzf::IET_MOUSE_BTN_DOWN:
    case kzf::IET_MOUSE_BTN_UP: {
        const auto& mouse = static_cast<const kzf::MouseEvent&>(event);
        // Presses of any button go on to the game, releases only for buttons other than 1. Button
        // 0 gives a down and an up, button 1 just the down.
        if (event.type == kzf::IET_MOUSE_BTN_DOWN || mouse.button != 1) {
            PointerGameEvent pointer(1, event.type == kzf::IET_MOUSE_BTN_DOWN, mouse.x, mouse.y);
            // The application's own dispatcher goes before the shared one. The event lives on this
            // stack frame, so a receiver must copy what it wants to keep.
            if (EventDispatcher* dispatcher = eventDispatcher_ ? eventDispatcher_ : GetEventDispatcher()) dispatcher->Dispatch(&pointer);
        }
        return true;
    }
    case kzf::IET_MOUSE_MOVED: return true;
    case kzf::IET_MOUSE_WHEEL: {
        WheelGameEvent wheel(static_cast<const kzf::MouseEvent&>(event).wheel);
        if (EventDispatcher* dispatcher = eventDispatcher_ ? eventDispatcher_ : GetEventDispatcher()) dispatcher->Dispatch(&wheel);
        return true;
    }
    case kzf::IET_KEY_PRESSED:
    case kzf::IET_KEY_RELEASED: {
        const auto& key = static_cast<const kzf::KeyEvent&>(event);
        const bool pressed = event.type == kzf::IET_KEY_PRESSED;
        // Only the press toggles; acting on the release too would undo it at once. The key still
        // travels on to the game below.
        if (pressed && key.key == 98) {
            if (quarra::IVideoDriver* driver = GetVideoDriver())
                driver->setOption(kDebugOption, (driver->getOptions() & kDebugOption) == 0);
        }
        KeyGameEvent game;
        game.keyCode = key.key;
        game.character = key.value;
        game.down = pressed ? 1 : 0;
        // Two bits of the modifier word become 0 or 1 each: 5 gives modifier2 = 1 and modifier0 =
        // 1, 4 gives 1 and 0, 2 gives 0 and 0.
        game.modifier2 = (key.modifiers >> 2) & 1;
        game.modifier0 = key.modifiers & 1;
        if (EventDispatcher* dispatcher = eventDispatcher_ ? eventDispatcher_ : GetEventDispatcher()) dispatcher->Dispatch(&game);
        return true;
    }
    case kzf::IET_GAMEPAD_SENSOR_ACCELEROMETER_CHANGED:
        if (accelerometerHandler_) accelerometerHandler_->OnFrameworkEvent(event);
        return true;
    case kzf::IET_TOUCHPAD_BEGAN:
    case kzf::IET_TOUCHPAD_MOVED:
    case kzf::IET_TOUCHPAD_ENDED:
        if (!touchTracker_) return listened;
        touchTracker_->OnFrameworkTouch(static_cast<const kzf::TouchEvent&>(event));
        return true;
    default: return listened;
    }
}

// Takes the graphics mutex and keeps it after returning, until the foreground event lets it go.
// The flag makes a repeated background event skip the lock: the mutex is recursive, so a second
// lock would succeed, and the single unlock would then leave it held.
void Application::EnterBackground() {
    if (!graphicsHeld_) {
        // A texture upload of another thread may hold the mutex: keep the engine's frame work
        // going (the upload may wait for it) until it lets go.
        std::recursive_mutex& mutex = CCustomQuarraFactory::GetGraphicsMutex();
        while (!mutex.try_lock()) {
            if (device_) device_->run();
            SleepMs(kBackgroundRetryMs);
        }
        graphicsHeld_ = true;
    }
    // Runs with the mutex held, so no other thread that takes it can be in the middle of an upload
    // while textures are released.
    ReleaseMemory();
}

void Application::ReleaseMemory() {
    quarra::IVideoDriver* driver = GetVideoDriver();
    if (!driver) return;
    driver->releaseCachedResources();
    quarra::CTextureManager* textures = driver->getTextureManager();
    if (!textures) return;
    const uint32_t count = textures->getTextureCount();
    // The index is passed as 16 bits. Without the second bound, 65536 would wrap round to texture
    // 0.
    for (uint32_t i = 0; i < count && i <= 0xFFFFu; ++i) {
        quarra::RefPtr<quarra::ITexture> texture = textures->getTextureByIndex(uint16_t(i));
        if (texture && texture->getClientData()) texture->releaseGLTexture(kReleaseFlags, 0);
    }
}

// Quiets scripts and sound, stops the frames, and only then marks the game suspended and blanks
// the second screen. Before InitGame has begun it does nothing and returns false.
bool Application::OnSuspend() {
    if (!gameInitialised_) return false;
    ScriptManager* scripts = ScriptManager::GetInstance();
    if (CinematicRunning()) scripts->Pause();
    if (sonra::SonraEngine* audio = sonra::SonraEngine::GetInstance()) audio->SuspendEngine();
    SoundManager::GetInstance()->pauseAll();
    // An aim in progress is given up here, and OnResume does not bring it back.
    if (Player::GetInstance()->isAiming()) CControlManager::GetInstance()->SwitchToDefault(true);
    SetSkipFrames(true);
    g_suspended.store(true, std::memory_order_release);
    quarra::IVideoDriver* driver = GetVideoDriver();
    if (secondScreenTarget_ && driver) {
        // Frames are being skipped by now, so one empty picture is drawn and shown here in place
        // of the last game image. Prepare(1) and Prepare(0), like the push and pop of the target,
        // belong together: leaving out the second half would leave later drawing on the second
        // screen.
        Prepare(1);
        driver->pushRenderTarget(secondScreenTarget_);
        driver->setClearColor(quarra::color::fromWord(0xFF000000u));
        driver->beginScene();
        driver->clearBuffers(1 | 2 | 4);
        driver->endScene();
        driver->flushBatch();
        CallDisplay(1);
        driver->popRenderTarget();
        Prepare(0);
    }
    // Comes after the last use of the second screen's target, so that drawing is finished before
    // display events are shut out.
    g_displayEvents.store(false, std::memory_order_release);
    TrackSuspend();
    return true;
}

// Undoes OnSuspend, but only after one. The top state and the frame clock are dealt with while
// frames are still skipped, so no frame runs before both are ready.
bool Application::OnResume() {
    if (!gameInitialised_ || !IsSuspended()) return false;
    RecordStandInCall("sound reset interruption");
    StateMachine* machine = StateMachine::GetInstance();
    if (machine->IsTopStateOfKind(GS3DStuffRtti())) machine->GetTopState()->Resume(*machine);
    RestartFrameClock();
    SoundManager* sound = SoundManager::GetInstance();
    if (IsSocialServiceShowing()) {
        sound->pauseAll();
        sound->StopMenuMusic();
        // oneShot is a setting of the shared sound manager, not of this one sound, so it is put
        // back at once or later sounds would play under it.
        sound->oneShot = true;
        sound->playEx("menu_ok", 1.0f, 1.0f, false);
        sound->oneShot = false;
    }
    g_suspended.store(false, std::memory_order_release);
    SetSkipFrames(false);
    if (sonra::SonraEngine* audio = sonra::SonraEngine::GetInstance()) audio->ResumeEngine();
    bool cinematicResumed = false;
    if (CinematicRunning()) {
        ScriptManager::GetInstance()->Resume();
        cinematicResumed = true;
    }

    FlashMenuBridge* menus = FlashMenuBridge::GetInstance();
    bool soundCheck = false;
    // The first matching branch wins. The empty ones for the movie player and the busted menu have
    // a purpose: they keep those states from reaching the menu script or the sound check below.
    if (machine->IsTopStateOfKind(GSMoviePlayerRtti())) {
    } else if (machine->IsTopStateOfKind(GSMainRtti())) {
        StartMenuMusic();
    } else if (machine->IsTopStateOfKind(GSBustedMenuRtti())) {
    } else if (menus->GetMainHost() && !cinematicResumed) {
        if (menus->inGameMenuOpen) {
            soundCheck = true;
        } else if (!menus->weaponShopPreview && !menus->customShop && !menus->carRentalPreview && IsGameplayInteractive()) {
            // Plain interactive play comes back behind the in-game menu. The test keeps a second
            // resume from starting the script again while it runs.
            ScriptManager* scripts = ScriptManager::GetInstance();
            if (!scripts->IsScriptRunning("OpenInGameMenu")) scripts->RunScript("OpenInGameMenu");
        } else {
            machine->NotifyTopResume();
        }
    } else {
        soundCheck = true;
    }
    // Both flags are set together only in the last branch, so all sounds resume here only after a
    // resumed cinematic, with none of the three states above on top.
    if (soundCheck && cinematicResumed) sound->resumeAll();
    if (menus->inGameMenuOpen) {
        SleepMs(1);
        RecordStandInCall("in-game menu refresh");
    }

    g_displayEvents.store(true, std::memory_order_release);
    // Asked after the events are on again: a change before this point shows in the status, a later
    // one arrives as an event. The other order would leave a gap between them.
    switch (GetDisplayStatus(1)) {
    case 2:
        kzf::Println("DISPLAY CONNECTED ON RESUME");
        ConnectDisplay(1);
        break;
    case 1:
        kzf::Println("DISPLAY AVAILABLE ON RESUME");
        ConnectDisplay(1);
        break;
    case 0:
        kzf::Println("DISPLAY UNAVAILABLE ON RESUME");
        secondScreenActive_ = false;
        break;
    default: break;
    }
    TrackResume();
    return true;
}

// Answers for screen 1 only; other screens are acknowledged untouched. The event works both ways:
// for an offered display, the chosen mode is written back into it.
bool Application::OnDisplayEvent(kzf::DisplayEvent& event) {
    if (event.screenIndex != 1) return true;
    // A record never holds more than its table: a larger count is read as the table's size.
    const int count = std::min<int>(event.modeCount, kzf::DisplayEvent::kMaxModes);
    switch (event.status) {
    case kzf::kDisplayOffered: {
        kzf::Println("CONNECTING");
        int chosen = -1;
        // The first mode 720 high wins; failing that, the widest one at most 1080 high, the
        // earlier on a tie. From 640x480, 1920x1080 and 1280x720 index 2 is taken; with 3840x2160
        // in place of the last, index 1. If nothing fits, selectedMode stays as it came.
        for (int i = 0; i < count && chosen < 0; ++i)
            if (event.modes[i].height == 720) chosen = i;
        if (chosen < 0) {
            for (int i = 0; i < count; ++i)
                if (event.modes[i].height <= 1080 && (chosen < 0 || event.modes[i].width > event.modes[chosen].width)) chosen = i;
        }
        if (chosen >= 0) event.selectedMode = uint8_t(chosen);
        return true;
    }
    case kzf::kDisplayInUse: {
        kzf::Println("CONNECTED");
        // The index may lie outside the table, for instance when no mode was chosen, and would
        // then read past the filled entries.
        if (event.selectedMode >= count) {
            kzf::Println("CONNECTED without a chosen mode: the second screen is not sized");
            return true;
        }
        const kzf::ScreenMode& mode = event.modes[event.selectedMode];
        const StartUpValues& values = GetStartUpValues();
        // Only high-density tablets enlarge the second screen: a 1280x720 mode becomes 2560x1440
        // at scale 2 and stays 1280x720 elsewhere.
        const float scale = values.highDensityTablet ? values.contentScale : 1.0f;
        SetSecondScreen(true, int32_t(float(mode.width) * scale), int32_t(float(mode.height) * scale));
        TrackDisplayConnected();
        return true;
    }
    case kzf::kDisplayGoing:
        kzf::Println("DISCONNECTING");
        SetSecondScreen(false, 0, 0);
        TrackDisplayDisconnected();
        return true;
    case kzf::kDisplayReleased:
        kzf::Println("\n\n\n\n\n\nDISCONNECTED\n\n\n\n");
        TrackDisplayDisconnected();
        return true;
    case 4: return true;
    default: return false;
    }
}

// Turns a touch in view units into game pixels. The sources of the turn are asked in a fixed
// order: the orientation mode, then the screen's orientation during play, then the application's
// own, and last the framework's conversion.
uint32_t Application::ConvertTouchPosition(float x, float y) {
    const float scale = GetScreenInfo().contentScale > 0.0f ? GetScreenInfo().contentScale : 1.0f;
    int32_t width = 0, height = 0;
    GetWindowSize(0, width, height);
    const int32_t px = int32_t(scale * x);
    const int32_t py = int32_t(scale * y);
    const bool portrait = g_portraitView.load(std::memory_order_acquire);
    // The turns of the fixed orientations: a portrait view turns a quarter either way; this
    // platform's landscape window is orientation 4's shape, so 4 keeps its pixels and 8 is a
    // half turn.
    auto as4 = [&] { return portrait ? kzf::PackPosition(py, width - px) : kzf::PackPosition(px, py); };
    // With a 960x640 landscape window, pixel (100, 50) stays (100, 50) under as4 and becomes (860,
    // 590) under as8. In a 640x960 portrait view the same pixel gives (50, 540) and (910, 100).
    auto as8 = [&] { return portrait ? kzf::PackPosition(height - py, px) : kzf::PackPosition(width - px, height - py); };
    const int32_t mode = GetOrientationMode();
    if (mode == 0) return as4();
    if (mode == 2) return as8();
    StateMachine* machine = StateMachine::GetInstance();
    const bool play = GetStateStackFlags().mainMenuOverCity ||
                      (machine->IsTopStateOfKind(GS3DStuffRtti()) && IsGameplayInteractive()) ||
                      FlashMenuBridge::GetInstance()->inGameMenuOpen;
    if (play && !ModelIsTablet()) {
        const int32_t screen = GetScreenOrientation();
        if (screen == 1) return as8();
        if (screen == 3) return as4();
    }
    // A portrait view skips the application's orientation and goes straight to the framework.
    if (!portrait) {
        const int32_t orientation = GetOrientation();
        if (orientation == 4) return as4();
        if (orientation == 8) return as8();
    }
    // Gets the original x and y, not px and py, which already carry the content scale.
    return kzf::App::ConvertTouchPosition(x, y);
}
