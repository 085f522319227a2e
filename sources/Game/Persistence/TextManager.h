#pragma once
// STAND-IN: the localised text manager. Only the current language index exists here (what the
// delegate, the link-outs and the senders read); the string packs, fonts and language table
// come with the text manager itself, which replaces this file.

#include <atomic>

// Language indices: 0 EN, 1 FR, 2 DE, 3 ES, 4 IT, 5 JA, 6 KO, 7 ZH, 8 PT, 9 RU.
class TextManager {
public:
    TextManager() = default;
    virtual ~TextManager() = default;
    TextManager(const TextManager&) = delete;
    TextManager& operator=(const TextManager&) = delete;

    int GetLanguageIndex() const;
    // Makes the index current. Returns 1.
    int SetLanguageIndex(int index);

private:
    // English until the start-up sequence chooses the language.
    // Read by the shell on the main thread while the game runs on its own.
    std::atomic<int> language_{0};
};
