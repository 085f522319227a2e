#include "IO/Audio/SoundManager.h"

#include "Core/LaunchSettings.h"
#include "Core/StandInCalls.h"
#include "sonra/SonraEngine.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace {
std::atomic<SoundManager*> g_instance{nullptr};
std::mutex g_create;

// Silent emitters' keys lie in a serial the engine's counter never reaches.
constexpr int32_t kSilentSerial = -2;

sonra::SonraKey SilentKey(uint32_t n) {
    // The all-ones id of this serial is left out with the empty key's pattern.
    return {n % 0xFFFFFFFFu, kSilentSerial};
}

// A handle of a silent emitter: the key alone, no engine and so nothing counted.
struct SilentHandle : sonra::EmitterHandle {
    explicit SilentHandle(const sonra::SonraKey& key) { key_ = key; }
};
} // namespace

SoundManager* SoundManager::GetInstance() {
    SoundManager* made = g_instance.load(std::memory_order_acquire);
    if (made) return made;
    std::lock_guard<std::mutex> guard(g_create);
    made = g_instance.load(std::memory_order_acquire);
    if (!made) {
        // Lives as long as the process, as the sound manager does.
        made = new SoundManager;
        // The game's settings of the engine: linear distance clamped to the sounds' ranges, a
        // slightly stronger Doppler shift, the player's own music repeating its queue; -mute
        // holds everything silent.
        sonra::SonraEngine* audio = sonra::SonraEngine::GetInstance();
        audio->SetDistanceModel(sonra::kParamDistanceModel, 4);
        audio->SetDoppler(sonra::kParamDopplerFactor, 1.1f);
        audio->SetUserMusicRepeatMode(3);
        if (GetLaunchSettings().mute) audio->SetMasterGain(0.0f, 0.0f);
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
    sonra::SonraEngine::GetInstance()->PauseGroups(~0u, 0.0f);
}

void SoundManager::resumeAll() {
    std::lock_guard<std::mutex> guard(mutex_);
    paused_ = false;
    sonra::SonraEngine::GetInstance()->ResumeGroups(~0u, 0.0f);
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
    sonra::SonraEngine* audio = sonra::SonraEngine::GetInstance();
    audio->SetListenerPosition(position[0], position[1], position[2]);
    audio->SetListenerOrientation(forward[0], forward[1], forward[2], up[0], up[1], up[2]);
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

void SoundManager::applyVolumeSettings() {
    RecordStandInCall("SoundManager::applyVolumeSettings");
    std::lock_guard<std::mutex> guard(mutex_);
    for (int i = 0; i < 3; ++i) applied_[i] = stored_[i];
}

void SoundManager::playMusic(const std::string& label) {
    RecordStandInCall("sound music " + label);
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
    std::lock_guard<std::mutex> guard(mutex_);
    // Nobody can stop it: the engine lets the emitter go once its sound has ended.
    startSound(label, nullptr, loop, 0.0f, volume, pitch);
    return nextHandle_++;
}

// --- STAND-IN emitters ----------------------------------------------------------------------------

namespace {

// A label's emitters stopped by one stop; more of one label never play at once in the game.
constexpr int32_t kMaxStoppedAtOnce = 64;

// Labels come from the game's tables: only plain names become file names, so that none reaches
// outside the sound folder.
bool IsPlainLabel(const std::string& label) {
    if (label.empty() || label.size() > 128 || label[0] == '.') return false;
    for (char c : label) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                           c == '-' || c == '.';
        if (!plain) return false;
    }
    return true;
}

} // namespace

void SoundManager::SetSoundFolder(const std::string& folder) {
    std::lock_guard<std::mutex> guard(mutex_);
    soundFolder_ = folder;
    sounds_.clear();
}

sonra::DataHandle SoundManager::GetSoundData(const std::string& label) {
    std::lock_guard<std::mutex> guard(mutex_);
    return soundData(label);
}

sonra::DataHandle SoundManager::soundData(const std::string& label) {
    auto found = sounds_.find(label);
    if (found != sounds_.end()) return found->second;
    // Before the engine has its decoders nothing loads; a miss then is not remembered.
    if (!sonra::SonraEngine::GetInstance()->IsInitialized()) return {};
    sonra::DataHandle data;
    if (IsPlainLabel(label)) {
        // WAV sounds are short effects, read into memory and played where they lie; Vorbis
        // sounds are music and loops, streamed.
        const std::string base = soundFolder_ + label;
        data = sonra::LoadSound((base + ".wav").c_str(), sonra::kDecoderWav, 1, 0);
        if (data.IsEmpty()) data = sonra::LoadSound((base + ".ogg").c_str(), sonra::kDecoderVorbis, 0, 0);
    }
    sounds_[label] = data;
    return data;
}

sonra::EmitterHandle SoundManager::startSound(const std::string& label, const float* position, bool loop,
                                              float fadeIn, float gain, float pitch, bool withCallback) {
    sonra::DataHandle data = soundData(label);
    if (data.IsEmpty()) return {};
    sonra::SonraEngine* audio = sonra::SonraEngine::GetInstance();
    // Empty when the output has no voice for it: the label is then not heard.
    sonra::EmitterHandle emitter = audio->CreateEmitter(data, 0);
    if (emitter.IsEmpty()) return emitter;
    if (position) {
        audio->SetPosition(emitter, position[0], position[1], position[2]);
    } else {
        // Beside the listener wherever it goes.
        audio->SetRelative(emitter, 0, 1);
    }
    if (gain != 1.0f) audio->SetGain(emitter, gain, 0.0f);
    if (pitch != 1.0f) audio->SetPitch(emitter, pitch, 0.0f);
    // Before the play, so that not even the shortest sound ends unreported.
    if (withCallback) audio->SetStateCallback(emitter, &SoundManager::onEngineState, this);
    audio->Play(emitter, loop, fadeIn);
    return emitter;
}

void SoundManager::playEx(EmitterHandle* out, const std::string& label, const float* position, bool loop,
                          float fadeIn) {
    char fade[32];
    std::snprintf(fade, sizeof fade, "%g", double(fadeIn));
    RecordStandInCall("sound play " + label + " " + std::to_string(int(loop)) + " " + fade + " " +
                      std::to_string(int(play3D)));
    std::lock_guard<std::mutex> guard(mutex_);
    playLocked(out, label, position, loop, fadeIn, nullptr);
}

void SoundManager::playEx(EmitterHandle* out, const std::string& label, const float* position, bool loop,
                          float fadeIn, SoundCallback callback) {
    char fade[32];
    std::snprintf(fade, sizeof fade, "%g", double(fadeIn));
    std::lock_guard<std::mutex> guard(mutex_);
    const bool silent = std::find(silentSounds_.begin(), silentSounds_.end(), label) != silentSounds_.end();
    if (!silent && soundData(label).IsEmpty()) {
        RecordStandInCall("sound missing " + label);
        if (out) out->Reset();
        return;
    }
    RecordStandInCall("sound play " + label + " " + std::to_string(int(loop)) + " " + fade + " " +
                      std::to_string(int(play3D)));
    playLocked(out, label, position, loop, fadeIn, callback);
}

void SoundManager::SetSilentSound(const std::string& label, bool inBank) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto at = std::find(silentSounds_.begin(), silentSounds_.end(), label);
    if (inBank && at == silentSounds_.end()) silentSounds_.push_back(label);
    if (!inBank && at != silentSounds_.end()) silentSounds_.erase(at);
}

void SoundManager::onEngineState(const sonra::EmitterHandle& emitter, void* user, int32_t code) {
    if (code == kSoundFinished) static_cast<SoundManager*>(user)->finished(emitter.Key());
}

void SoundManager::finished(const sonra::SonraKey& key) {
    SoundCallback callback = nullptr;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        auto it = emitters_.find(key);
        if (it == emitters_.end()) return;
        callback = it->second.callback;
        it->second.callback = nullptr;
    }
    if (!callback) return;
    const SilentHandle handle(key);
    callback(handle, kSoundFinished);
}

void SoundManager::playLocked(EmitterHandle* out, const std::string& label, const float* position, bool loop,
                              float fadeIn, SoundCallback callback) {
    Emitter e;
    e.label = label;
    e.loop = loop;
    if (position) {
        e.positioned = true;
        for (int i = 0; i < 3; ++i) e.position[i] = position[i];
    }
    dropDoneSounds();
    // An emitter nobody names is let go of: the engine ends it with its sound.
    e.callback = callback;
    sonra::EmitterHandle sound = startSound(label, position, loop, fadeIn, 1.0f, 1.0f, callback != nullptr);
    const sonra::SonraKey key = sound.IsEmpty() ? SilentKey(nextSilent_++) : sound.Key();
    if (out && !sound.IsEmpty()) {
        e.sound = sound;
        heard_.push_back(key);
    }
    emitters_[key] = e;
    if (!out) return;
    if (sound.IsEmpty())
        *out = SilentHandle(key);
    else
        *out = sound;
}

void SoundManager::dropDoneSounds() {
    sonra::SonraEngine* audio = sonra::SonraEngine::GetInstance();
    size_t kept = 0;
    for (const sonra::SonraKey& key : heard_) {
        auto it = emitters_.find(key);
        if (it == emitters_.end() || it->second.sound.IsEmpty()) continue;
        if (audio->IsDone(it->second.sound)) {
            // Its sound ended (or was stopped): the emitter has finished.
            it->second.sound.Reset();
            it->second.playing = false;
            continue;
        }
        heard_[kept++] = key;
    }
    heard_.resize(kept);
}

void SoundManager::stop(const std::string& label, float fade) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(fade));
    RecordStandInCall("sound stop " + label + " " + text);
    std::lock_guard<std::mutex> guard(mutex_);
    for (auto& [key, e] : emitters_)
        if (e.label == label) e.playing = false;
    // Every emitter of the label's sound, also those nobody names any more.
    auto found = sounds_.find(label);
    if (found == sounds_.end() || found->second.IsEmpty()) return;
    sonra::SonraEngine* audio = sonra::SonraEngine::GetInstance();
    sonra::EmitterHandle playing[kMaxStoppedAtOnce];
    const int32_t count = audio->GetEmittersOfData(found->second, playing, kMaxStoppedAtOnce);
    for (int32_t i = 0; i < count; ++i) audio->Stop(playing[i], fade);
}

void SoundManager::stopEmitter(const EmitterHandle& handle, float fade) {
    bool silent = false;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        auto it = emitters_.find(handle.Key());
        if (it == emitters_.end()) return;
        it->second.playing = false;
        it->second.stopFade = fade;
        silent = it->second.sound.IsEmpty();
        sonra::SonraEngine::GetInstance()->Stop(it->second.sound, fade);
    }
    // A heard sound's stop is reported by the engine as it ends; a silent one's at once.
    if (silent) finished(handle.Key());
}

void SoundManager::startRadio(int32_t station) {
    RecordStandInCall("sound radio start " + std::to_string(station));
    radioStation = station;
}

void SoundManager::stopRadio() {
    RecordStandInCall("sound radio stop");
    radioStation = -1;
}

void SoundManager::nextRadioSong() {
    RecordStandInCall("sound radio next song");
}

void SoundManager::selectEventItem(const EmitterHandle& handle, const std::string& item) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (auto it = emitters_.find(handle.Key()); it != emitters_.end()) {
        it->second.item = item;
        // Only interactive-music sounds have entries; others refuse.
        sonra::SonraEngine::GetInstance()->SelectEventItem(it->second.sound, item.c_str());
    }
}

void SoundManager::resetEmitter(EmitterHandle& handle) {
    std::lock_guard<std::mutex> guard(mutex_);
    // The engine's emitter lives on until its sound is done, as an emitter whose last handle
    // went does.
    if (auto it = emitters_.find(handle.Key()); it != emitters_.end()) it->second.sound.Reset();
    handle.Reset();
}

bool SoundManager::isEmitterPlaying(const EmitterHandle& handle) const {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = emitters_.find(handle.Key());
    if (it == emitters_.end() || !it->second.playing || it->second.paused) return false;
    const sonra::EmitterHandle& sound = it->second.sound;
    return sound.IsEmpty() || sonra::SonraEngine::GetInstance()->IsPlaying(sound);
}

bool SoundManager::isEmitterPaused(const EmitterHandle& handle) const {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = emitters_.find(handle.Key());
    return it != emitters_.end() && it->second.playing && it->second.paused;
}

void SoundManager::setEmitterPosition(const EmitterHandle& handle, const float position[3]) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (auto it = emitters_.find(handle.Key()); it != emitters_.end()) {
        it->second.positioned = true;
        for (int i = 0; i < 3; ++i) it->second.position[i] = position[i];
        sonra::SonraEngine* audio = sonra::SonraEngine::GetInstance();
        audio->SetRelative(it->second.sound, 0, 0);
        audio->SetPosition(it->second.sound, position[0], position[1], position[2]);
    }
}

void SoundManager::setEmitterGain(const EmitterHandle& handle, float gain) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (auto it = emitters_.find(handle.Key()); it != emitters_.end()) {
        it->second.gain = gain;
        sonra::SonraEngine::GetInstance()->SetGain(it->second.sound, gain, 0.0f);
    }
}

const SoundManager::Emitter* SoundManager::GetEmitter(const EmitterHandle& handle) const {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = emitters_.find(handle.Key());
    return it == emitters_.end() ? nullptr : &it->second;
}

int32_t SoundManager::PlayingCount(const std::string& label) const {
    std::lock_guard<std::mutex> guard(mutex_);
    int32_t count = 0;
    for (const auto& [key, e] : emitters_) count += e.label == label && e.playing;
    return count;
}

void SoundManager::FinishEmitter(const EmitterHandle& handle) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        auto it = emitters_.find(handle.Key());
        if (it == emitters_.end() || it->second.loop) return;
        it->second.playing = false;
    }
    finished(handle.Key());
}

int32_t SoundManager::FinishEmitters(const std::string& label) {
    std::vector<sonra::SonraKey> ended;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        for (auto& [key, e] : emitters_)
            if (e.label == label && e.playing && !e.loop) {
                e.playing = false;
                ended.push_back(key);
            }
    }
    for (const sonra::SonraKey& key : ended) finished(key);
    return int32_t(ended.size());
}

void SoundManager::ResetEmitters() {
    std::lock_guard<std::mutex> guard(mutex_);
    for (auto& [key, e] : emitters_) sonra::SonraEngine::GetInstance()->Stop(e.sound, 0.0f);
    emitters_.clear();
    heard_.clear();
    silentSounds_.clear();
    interfaceGroupGain = 1.0f;
    play3D = false;
}

void SoundManager::playAnimationSound(const void*, int32_t sound, float position, float length, bool wrapped) {
    char line[96];
    std::snprintf(line, sizeof line, "sound animation %d %g %g %d", int(sound), double(position), double(length),
                  int(wrapped));
    RecordStandInCall(line);
}

void SoundManager::loadVehicleSoundPacks() {
    std::lock_guard<std::mutex> guard(mutex_);
    packs_.Load();
}

void SoundManager::freeVehicleSoundPacks() {
    std::lock_guard<std::mutex> guard(mutex_);
    packs_.Free();
}

const VehicleSoundPack* SoundManager::findVehicleSoundPack(int32_t id) {
    std::lock_guard<std::mutex> guard(mutex_);
    packs_.Load();
    return packs_.Find(id);
}

const NpcVehicleSoundPack* SoundManager::findNpcVehicleSoundPack(int32_t id) {
    std::lock_guard<std::mutex> guard(mutex_);
    packs_.Load();
    return packs_.FindNpc(id);
}

void SoundManager::setEmitterPitch(const EmitterHandle& handle, float pitch) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (auto it = emitters_.find(handle.Key()); it != emitters_.end()) {
        it->second.pitch = pitch;
        sonra::SonraEngine::GetInstance()->SetPitch(it->second.sound, pitch, 0.0f);
    }
}
