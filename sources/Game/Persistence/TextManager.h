#pragma once
// STAND-IN: the localised text manager. The current language index exists here (what the
// delegate, the link-outs and the senders read) and a table of texts by id (what the save code
// looks names up with); the string packs, fonts and language table come with the text manager
// itself, which replaces this file.

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

// Language indices: 0 EN, 1 FR, 2 DE, 3 ES, 4 IT, 5 JA, 6 KO, 7 ZH, 8 PT, 9 RU.
class TextManager {
public:
    // The text manager made last becomes the process's until it goes.
    TextManager();
    virtual ~TextManager();
    TextManager(const TextManager&) = delete;
    TextManager& operator=(const TextManager&) = delete;

    static TextManager* GetInstance();

    int GetLanguageIndex() const;
    // Makes the index current. Returns 1.
    int SetLanguageIndex(int index);

    // The text of an id; "" for an id without one.
    std::string GetString(int32_t id) const;
    void SetString(int32_t id, const std::string& text);

private:
    // English until the start-up sequence chooses the language.
    // Read by the shell on the main thread while the game runs on its own.
    std::atomic<int> language_{0};
    std::map<int32_t, std::string> texts_;
};
