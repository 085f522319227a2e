#pragma once
// STAND-IN: the least main menu until the Flash menus land: it is made from its movie file
// and name, counts its updates, keeps the alerts and confirmations asked of it (a shown alert
// or confirmation stays up until the player's answer, AnswerPopup, takes it down), and draws
// the program's picture meanwhile: a loading bar filled by the menus' loading progress, red
// once the city's load has failed. Once the city has loaded it starts the game at once, as the
// player's choice of "continue" (with a saved game) or "new game" would. The main menu movie
// over the Flash player replaces it.
#include <cstdint>
#include <string>
#include <vector>

class MainMenu {
public:
    MainMenu(std::string file, std::string name);

    const std::string& GetFile() const { return file_; }
    const std::string& GetName() const { return name_; }

    // The frame's update in whole milliseconds. When the main menu state above the city has
    // finished loading it (its loader is done) the menu starts the game: it activates the main
    // menu proper (the reentry controller takes the loader's place) and leaves it, so that the
    // main menu state goes and the in-game state beneath runs. Not while a pop-up is shown, and
    // not when the menu was told to stay (SetStartsGame).
    void Update(int32_t ms);
    // Whether the menu starts the game once the city has loaded (true unless told otherwise:
    // tests of the menu itself keep it up).
    static void SetStartsGame(bool starts);
    static bool StartsGame();
    // Whether this menu started the game.
    bool HasStartedGame() const { return startedGame_; }
    int32_t updateCount = 0;
    int32_t lastUpdateMs = 0;

    // The loading bar (nothing without a 2D helper).
    void Draw();
    // The bar's rectangles for a screen: the frame, and the part the progress fills (empty at
    // 0, the frame's inside at 100); the fill colour is red after a failed load.
    struct Bar {
        int32_t frame[4];   // left, top, right, bottom
        int32_t fill[4];
        bool failed;
    };
    static Bar LayoutBar(int32_t screenWidth, int32_t screenHeight, int32_t progress, bool failed);

    void ShowAlert(int32_t textId);
    void ShowConfirm(int32_t textId);
    bool IsPopupShown() const { return popupShown_; }
    bool IsConfirmShown() const { return confirmShown_; }
    // The player answered: the alert or confirmation goes.
    void AnswerPopup();
    // Every alert and confirmation asked, oldest first.
    std::vector<int32_t> alerts;
    std::vector<int32_t> confirms;

private:
    std::string file_;
    std::string name_;
    bool popupShown_ = false;
    bool confirmShown_ = false;
    bool startedGame_ = false;
};
