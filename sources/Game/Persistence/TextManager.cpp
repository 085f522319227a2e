// STAND-IN for the text manager: see the header.
#include "Game/Persistence/TextManager.h"

namespace {
std::atomic<TextManager*> g_instance{nullptr};
}

TextManager::TextManager() {
    g_instance.store(this, std::memory_order_release);
}

TextManager::~TextManager() {
    TextManager* self = this;
    g_instance.compare_exchange_strong(self, nullptr);
}

TextManager* TextManager::GetInstance() {
    return g_instance.load(std::memory_order_acquire);
}

int TextManager::GetLanguageIndex() const {
    return language_.load(std::memory_order_acquire);
}

int TextManager::SetLanguageIndex(int index) {
    language_.store(index, std::memory_order_release);
    return 1;
}

std::string TextManager::GetString(int32_t id) const {
    auto at = texts_.find(id);
    return at == texts_.end() ? std::string() : at->second;
}

void TextManager::SetString(int32_t id, const std::string& text) {
    texts_[id] = text;
}
