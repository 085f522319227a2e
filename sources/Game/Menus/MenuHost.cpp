// STAND-IN for the menus' movie host: see the header.
#include "Game/Menus/MenuHost.h"

#include "Game/Persistence/TextManager.h"
#include "IO/Audio/SoundManager.h"

bool MenuHost::playSound(const swfplayer::SoundRequest& request) {
    // A null or empty name plays nothing but still returns true, so the result does not tell
    // whether a sound started.
    if (request.name && *request.name)
        SoundManager::GetInstance()->playEx(request.name, request.volume, 1.0f, request.loop != 0);
    return true;
}

bool MenuHost::stopSound(const swfplayer::SoundRequest& request) {
    if (request.name && *request.name) SoundManager::GetInstance()->stop(request.name, 0.0f);
    return false;
}

const char* MenuHost::getString(const char*, const char* second) {
    TextManager* texts = TextManager::GetInstance();
    if (!texts || !second || !*second) return nullptr;
    // Packs are tried in list order. An id of 0 counts as found, since only negative ids mean the
    // pack lacks the key.
    for (const TextManager::TextPack& pack : texts->GetPacks()) {
        const int32_t id = texts->FindStringId(pack.name.c_str(), second);
        if (id >= 0) return texts->GetString(id);
    }
    return nullptr;
}

bool MenuHost::setLanguage(const char* language) {
    TextManager* texts = TextManager::GetInstance();
    if (!texts || !language) return true;
    const int32_t index = texts->FindLanguage(language);
    // An unknown code leaves the language as it is, and asking for the current one does not call
    // SetLanguage again.
    if (index != kNoLanguage && index != texts->GetCurrentLanguage()) texts->SetLanguage(index);
    return true;
}
