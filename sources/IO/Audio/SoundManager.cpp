#include "IO/Audio/SoundManager.h"

#include "Core/StandInCalls.h"

#include <atomic>
#include <cstdio>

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
    PlayMenuMusic("menu", true);
}

void SoundManager::PlayMenuMusic(const std::string& name, bool loop) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        menuMusic_ = true;
        menuMusicName_ = name;
    }
    RecordStandInCall("sound play menu music " + name + (loop ? " 1" : " 0"));
}

void SoundManager::StopMenuMusic() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        menuMusic_ = false;
    }
    RecordStandInCall("sound stop menu music");
}

std::string SoundManager::GetMenuMusicName() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return menuMusicName_;
}

void SoundManager::setListener(const float position[3], const float forward[3], const float up[3]) {
    char text[160];
    std::snprintf(text, sizeof text, "sound listener %g %g %g / %g %g %g / %g %g %g", position[0], position[1],
                  position[2], forward[0], forward[1], forward[2], up[0], up[1], up[2]);
    RecordStandInCall(text);
}

bool SoundManager::IsMenuMusicPlaying() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return menuMusic_;
}

void SoundManager::LoadSoundPack(const std::string& name) {
    std::lock_guard<std::mutex> guard(mutex_);
    soundPack_ = name;
}

void SoundManager::UnloadSoundPack() {
    std::lock_guard<std::mutex> guard(mutex_);
    soundPack_.clear();
}

std::string SoundManager::GetLoadedSoundPack() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return soundPack_;
}

namespace {
enum { kSfx = 0, kVoice = 1, kMusic = 2 };
const char* const kVolumeNames[3] = {"sfx", "voice", "music"};
} // namespace

float SoundManager::getSfxVolume() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return stored_[kSfx];
}

float SoundManager::getVoiceVolume() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return stored_[kVoice];
}

float SoundManager::getMusicVolume() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return stored_[kMusic];
}

#define KZ_VOLUME_SETTERS(Name, index)                                                            \
    void SoundManager::set##Name##Volume(float volume) {                                          \
        RecordStandInCall(std::string("SoundManager::set ") + kVolumeNames[index] + " " + std::to_string(volume)); \
        std::lock_guard<std::mutex> guard(mutex_);                                                \
        applied_[index] = volume;                                                                 \
    }                                                                                             \
    void SoundManager::store##Name##Volume(float volume) {                                        \
        RecordStandInCall(std::string("SoundManager::store ") + kVolumeNames[index] + " " + std::to_string(volume)); \
        std::lock_guard<std::mutex> guard(mutex_);                                                \
        stored_[index] = volume;                                                                  \
    }                                                                                             \
    float SoundManager::applied##Name##Volume() const {                                           \
        std::lock_guard<std::mutex> guard(mutex_);                                                \
        return applied_[index];                                                                   \
    }

KZ_VOLUME_SETTERS(Sfx, kSfx)
KZ_VOLUME_SETTERS(Voice, kVoice)
KZ_VOLUME_SETTERS(Music, kMusic)
#undef KZ_VOLUME_SETTERS

void SoundManager::applyDefaultVolumes() {
    RecordStandInCall("SoundManager::applyDefaultVolumes");
    std::lock_guard<std::mutex> guard(mutex_);
    for (int i = 0; i < 3; ++i) stored_[i] = applied_[i] = 1.0f;
}

int SoundManager::getUserPlaylist() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return playlist_;
}

std::string SoundManager::getUserPlaylistName(int playlist) const {
    std::lock_guard<std::mutex> guard(mutex_);
    return playlist >= 0 && playlist < int(playlists_.size()) ? playlists_[size_t(playlist)] : std::string();
}

int SoundManager::findUserPlaylist(const std::string& name) const {
    std::lock_guard<std::mutex> guard(mutex_);
    for (size_t i = 0; i < playlists_.size(); ++i)
        if (playlists_[i] == name) return int(i);
    return -1;
}

void SoundManager::setUserPlaylist(int playlist) {
    RecordStandInCall("SoundManager::setUserPlaylist " + std::to_string(playlist));
    std::lock_guard<std::mutex> guard(mutex_);
    playlist_ = playlist;
}

void SoundManager::setUserPlaylistNames(std::vector<std::string> names) {
    std::lock_guard<std::mutex> guard(mutex_);
    playlists_ = std::move(names);
    playlist_ = -1;
}

int SoundManager::playEx(const std::string& label, float volume, float pitch, bool loop) {
    RecordStandInCall("SoundManager::playEx " + label + " " + std::to_string(volume) + " " + std::to_string(pitch) +
                      " " + std::to_string(loop) + " " + std::to_string(oneShot));
    return nextHandle_++;
}
