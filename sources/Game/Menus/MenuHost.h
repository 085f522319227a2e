#pragma once
// STAND-IN: the menus' movie host as the test movie state needs it: a game host whose sounds
// play through the game's sound manager, whose strings are the localised texts of the text
// manager (the key is the second text; the first is not used) and whose language change
// switches the game's language. The rest keeps the game host's defaults. The menu bridge
// replaces it.
#include "swfplayer/host/FlashGameHost.h"

class MenuHost : public swfplayer::FlashGameHost {
public:
    // Plays the named sound with the request's volume and loop flag; true.
    bool playSound(const swfplayer::SoundRequest& request) override;
    // Stops the named sound; false.
    bool stopSound(const swfplayer::SoundRequest& request) override;
    // The text of the key in the first pack that has it; null without a key or a text.
    const char* getString(const char* first, const char* second) override;
    // Makes the named language (a code of the text manager's list) current when it is not;
    // true.
    bool setLanguage(const char* language) override;
    int32_t getKeyState(const swfplayer::KeyStateRequest&) override { return 0; }
    bool getGameData(const char*, const swfplayer::ASValue&) override { return false; }
    bool setGameData(const char*, const swfplayer::ASValue&) override { return false; }
};
