#include "IO/Audio/SoundManager.h"

#include <atomic>

namespace {
std::atomic<SoundManager*> g_instance{nullptr};
std::mutex g_create;
} // namespace

SoundManager* SoundManager::GetInstance() {
    SoundManager* made = g_instance.load(std::memory_order_acquire);
    if (made) return made;
    std::lock_guard<std::mutex> guard(g_create);
    made = g_instance.load(std::memory_order_acquire);
    if (!made) {
        // Lives as long as the process, as the sound manager does.
        made = new SoundManager;
        g_instance.store(made, std::memory_order_release);
    }
    return made;
}

bool SoundManager::Exists() {
    return g_instance.load(std::memory_order_acquire) != nullptr;
}

void SoundManager::pauseAll() {
    std::lock_guard<std::mutex> guard(mutex_);
    paused_ = true;
}

void SoundManager::resumeAll() {
    std::lock_guard<std::mutex> guard(mutex_);
    paused_ = false;
}

bool SoundManager::IsAllPaused() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return paused_;
}

void SoundManager::PlayMenuMusic() {
    std::lock_guard<std::mutex> guard(mutex_);
    menuMusic_ = true;
}

void SoundManager::StopMenuMusic() {
    std::lock_guard<std::mutex> guard(mutex_);
    menuMusic_ = false;
}

bool SoundManager::IsMenuMusicPlaying() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return menuMusic_;
}
