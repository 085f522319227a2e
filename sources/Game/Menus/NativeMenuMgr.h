#pragma once
// STAND-IN: the bridge between the game and its Flash menus as the game's input, tweak and
// preferences code meet it: the tilt sensitivity the accelerometer handler reads, the
// preparation of its render-target resources, and the settings the preferences file keeps
// (control layout, a float setting, two flags, the automatic GPS flag) with the developer cheats
// switch; the menu map's point list with its running id, and the flag a full-screen menu sets
// while it hides the world; the main menu's side: the world-loaded, leave, splash and
// menu-ready flags, the main and secondary menu objects, the in-game text layout flag, the menus
// loaded by name and file, each played by a menu host (loaded, updated with the first touch
// as its cursor, and drawn), the texture release and the loading-progress query (other calls
// recorded as stand-in calls "menu ..."). The bridge itself (natives, layouts) replaces this
// file.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class LevelObject;
class MainMenu;
class MenuHost;

// A point the menu map shows for a level object.
struct MenuMapPoint {
    LevelObject* object = nullptr;
    uint8_t mapIcon = 0;
    int32_t id = 0;
    int32_t zero = 0;
};

// The developer cheats (cleared at start; nothing in the game sets them).
bool CheatsEnabled();
void SetCheatsEnabled(bool enabled);

class NativeMenuMgr {
public:
    static NativeMenuMgr* GetInstance();

    // Makes the menus' render-target resources once (here: marks them made and counts).
    void PrepareRenderTargetResources();
    bool HasRenderTargetResources() const { return renderTargetResources_; }
    int32_t GetRenderTargetPreparations() const { return preparations_; }

    // Multiplies the accelerometer's readings; 1.0 at construction.
    float tiltSensitivity = 1.0f;

    // The control layout choice 0..4 and the operation that applies it.
    int32_t controlLayout = 0;
    void ApplyControlLayout(int32_t layout);
    float floatSetting = 0.0f;
    bool flagA = false;      // kept under preferences tag 11
    bool flagB = false;      // kept under preferences tag 13
    bool autoGps = false;    // kept under preferences tag 12
    // The player's lean lifts the front of full-wheel vehicles (wheelies).
    bool liftInput = false;
    // Back to the settings of a first run.
    void ResetSettings();

    // The menu map's points, their next running id, and whether a full-screen menu hides the
    // world.
    std::vector<MenuMapPoint> mapPoints;
    int32_t nextMapPointId = 0;
    bool fullScreenMenu = false;
    bool HasMapPoint(const LevelObject* object) const;
    // Appends {object, icon, next id, 0} and counts the id.
    void AddMapPoint(LevelObject* object, uint8_t mapIcon);
    // Takes every point of the object out.
    void RemoveMapPoints(const LevelObject* object);
    // The position the menu map shows for the player instead of the player's own, once one is
    // recorded.
    bool fakePlayerPositionSet = false;
    float fakePlayerPosition[3] = {};
    void SetFakePlayerPosition(const float position[3]);

    // --- the main menu's side ---------------------------------------------------------------
    // The city has finished loading; the menu asks to leave the main menu; the splash shows;
    // the start-up loading has ended (read by the splash native).
    bool worldLoaded = false;
    bool leave = false;
    bool splash = false;
    bool menuReady = false;
    // The main menu object and a secondary menu object (owned; null while none).
    std::unique_ptr<MainMenu> mainMenu;
    std::unique_ptr<MainMenu> secondaryMenu;
    // Whether the in-game text layout is in use; ClearInGameTexts empties it (recorded).
    bool inGameTextLayout = false;
    void ClearInGameTexts();
    // Shows the text in the layout's in-game text slot (recorded "menu in-game text <slot>
    // <text>").
    void SetInGameText(int32_t slot, const std::string& text);
    // STAND-IN for the layout's mission results: slot 1's text id for so long ("menu in-game
    // text 1 <id> <ms>", -1 clears it), the survival mission's wave result ("menu wave result
    // <completed> <chapter> <number>") and the replayable mission's screen ("menu replayable
    // complete <title> <text>").
    void SetInGameText1(int32_t textId, int32_t ms);
    void ShowWaveResult(bool completed, int32_t chapter, int32_t number);
    void ShowReplayableMissionComplete(int32_t titleText, int32_t text);
    // The mission intro screen has run its course (its native sets this).
    bool missionIntroDone = false;
    // Lets go of the textures no menu holds (recorded).
    void ReleaseIdleTextures();
    // Makes a menu host per (name, file) pair and loads the file's movie into it (no host
    // while the movie player has no context).
    void LoadMenus(int32_t count, const char* const* namesAndFiles);
    struct LoadedMenu {
        std::string name;
        std::string file;
        std::shared_ptr<MenuHost> host;
    };
    std::vector<LoadedMenu> loadedMenus;
    // Every menu host hands its movie the first touch (the left mouse button on a desktop) as
    // cursor 0, in screen pixels, then advances it by the frame time.
    void Update(int32_t ms);
    // Draws the first loaded menu over the viewport, the movie fitted to cover the display
    // rectangle (x, y, width, height); nothing without a loaded menu.
    void DrawFirstMenu(const int32_t viewport[4], const float displayRect[4]);
    // Unloads and drops every menu host.
    void UnloadMenus();

    // STAND-IN for the in-game text layout's tutorials: one shown by its title and text ids in
    // a mode (0 does not block), and all closed; recorded "menu tutorial <title> <text> <mode>"
    // and "menu close tutorials". A tutorial with a text plays "tutorial_appear" (none when both
    // ids are -1).
    void ShowTutorial(int32_t title, int32_t text, int32_t mode);
    void CloseAllTutorials();

    // The in-game popup (the side-mission offer): shown, answered, and its answer (2: OK).
    bool popupShown = false;
    bool popupAnswered = false;
    int32_t popupAnswer = 0;
    // Keeps the current frame as a menu's blurred background (recorded "menu capture blurred
    // background").
    void CaptureBlurredBackground();

    // Set by the map and mission menus when they close over a hidden HUD: the scripts' HUD
    // switch shows it again only then.
    bool hudRestorePending = false;
    // STAND-IN for the shops menu movie: switched on (loaded the first time) and off; recorded
    // "menu shops active <0|1>".
    void SetShopsActive(bool on);
    bool shopsActive = false;

    // The city's load as the menus show it: the loader's counter, and whether the load failed.
    int32_t loadProgress = 0;
    bool loadFailed = false;
    // The loading bar's value: -1 after a failed load, 100 once the start-up loading has ended,
    // otherwise the counter capped at 100 (never below 0).
    int32_t GetMainLoadingProgress() const;
    // Back to the main menu's side of a fresh start (the menus deleted).
    void ResetMainMenuSide();

private:
    NativeMenuMgr() = default;

    bool renderTargetResources_ = false;
    int32_t preparations_ = 0;
    // Where the first touch was last seen: a touch that ended is reported up there.
    float cursorX_ = 0.0f;
    float cursorY_ = 0.0f;
};
