#pragma once
// STAND-IN for the Flash-menu bridge and its hosts: the flags and hosts the application's frame
// reads, and the calls it makes, recorded as stand-in calls ("menu ..."). The menu system's
// issue replaces it with the bridge over the Flash player.
#include <cstdint>
#include <string>

class FlashMenuHost {
public:
    explicit FlashMenuHost(std::string name) : name_(std::move(name)) {}
    void Update(int32_t frameMs);
    void Draw();
    void SendEvent(const char* event);
    void SetDebugText(const char* text);
    // The map of the in-game menu: a zoom step, then its translation update.
    void ZoomMap(int32_t amount);
    const std::string& GetName() const { return name_; }

private:
    std::string name_;
};

class FlashMenuBridge {
public:
    // Built on first use.
    static FlashMenuBridge* GetInstance();

    // Counted (every frame).
    void Update(int32_t frameMs);
    int32_t updateCount = 0;
    int32_t lastUpdateTime = 0;
    // The overlay, main and in-game menu hosts; null while that menu is not loaded.
    FlashMenuHost* GetOverlayHost() { return hasOverlay ? &overlay_ : nullptr; }
    FlashMenuHost* GetMainHost() { return hasMain ? &main_ : nullptr; }
    FlashMenuHost* GetInGameHost() { return hasInGame ? &inGame_ : nullptr; }
    // Draws the blurred background of a full-screen menu from the post effects' target.
    void DrawBlurredBackground();
    // Puts every flag and host back as at start.
    void Reset();

    bool hasOverlay = false;
    bool hasMain = false;
    bool hasInGame = false;
    bool inGameMenuOpen = false;
    // The full-screen menu (NativeMenuMgr's flag) draws a blurred background of the scene.
    bool blurredBackground = false;
    bool shopPreviewShown = false;
    bool pendingBack = false;
    // A request of the cash-shop state to clear in-game text slot 9.
    bool clearTextSlot9Request = false;
    // The shop previews.
    bool weaponShopPreview = false;
    bool shopActive = false;
    bool customShop = false;
    bool shopPreviewRequest = false;
    bool carRentalPreview = false;
    // The area map of an enclosed world preset: its two flags and its centre.
    bool areaMap[2] = {};
    float areaMapCentre[3] = {};

private:
    FlashMenuHost overlay_{"overlay"};
    FlashMenuHost main_{"main"};
    FlashMenuHost inGame_{"ingame"};
};
