#include "Game/Persistence/TextManager.h"

int TextManager::GetLanguageIndex() const {
    return language_.load(std::memory_order_acquire);
}

int TextManager::SetLanguageIndex(int index) {
    language_.store(index, std::memory_order_release);
    return 1;
}
