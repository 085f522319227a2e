/*
 * Plays labels through the sonra engine and keeps the radio, the menu music, the volumes and the
 * player's own music in step. init decides between three modes: a readable description drives all
 * sounds, an unreadable one leaves the game silent, and without one labels name loose files. Plays
 * end in startSound, which gets an emitter from emitterFor and starts it; emitters_ holds records
 * for end callbacks and for the loose-file mode. One recursive mutex guards the state, so methods
 * may call each other while holding it, and end callbacks run outside finished's lock. Update must
 * run regularly, as it chains radio items and reacts to music changes.
 */
#include "IO/Audio/SoundManager.h"

#include "Core/Application.h"
#include "Core/LaunchSettings.h"
#include "Core/PerformanceProfile.h"
#include "kzf/debugger/Profiler.h"
#include "Core/StandInCalls.h"
#include "Core/tweak/TweakRegistry.h"
#include "Game/Achievements/Achievements.h"
#include "Game/HUD/HudManager.h"
#include "Game/Menus/MenuStates.h"
#include "Game/States/GSMain.h"
#include "IO/Audio/RadioStationController.h"
#include "kzf/console/Console.h"
#include "kzf/debugger/PerfCounters.h"
#include "quarra/debugger/Tweakable.h"
#include "sonra/SonraEngine.h"
#include "sonra/events/SoundPack.h"
#include "sonra/io/SonraFileSystem.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace {
// Published with release and read with acquire, so a thread that sees the pointer also sees the
// finished manager. g_create is locked just while no manager is found.
std::atomic<SoundManager*> g_instance{nullptr};
std::mutex g_create;

// Silent emitters' keys lie in a serial the engine's counter never reaches.
constexpr int32_t kSilentSerial = -2;

// The remainder turns 0xFFFFFFFF into 0, so the all-ones id never comes out.
sonra::SonraKey SilentKey(uint32_t n) {
    // The all-ones id of this serial is left out with the empty key's pattern.
    return {n % 0xFFFFFFFFu, kSilentSerial};
}

// A handle of a silent emitter: the key alone, no engine and so nothing counted.
struct SilentHandle : sonra::EmitterHandle {
    explicit SilentHandle(const sonra::SonraKey& key) { key_ = key; }
};

// Each play logged with where it plays, how far from the listener, and the sound output's frame
// count at the time (the "Sound" page's "logPlays"), so that a recorded stream can be matched to
// what the game played. The listener's place is kept for it (under the manager's lock).
bool g_logPlays = false;
float g_listener[3] = {};
// The page lives as long as the process, as the manager does: destroyed among the statics at
// exit it would reach the page list after that list was gone.
quarra::Tweakable* g_page = nullptr;

// Must be called under the manager's lock, as it reads g_listener. A null position means that the
// sound plays at the listener, so no distance is given.
void LogPlay(const std::string& label, const float* position) {
    const long long output = static_cast<long long>(sonra::SonraEngine::GetInstance()->GetFramesOut());
    if (!position) {
        kzf::Println("Sound: %s plays at the listener, output frame %lld", label.c_str(), output);
        return;
    }
    // With the listener at the origin, a sound at (3, 4, 0) is logged as 5.0 units away.
    const double d[3] = {double(position[0]) - g_listener[0], double(position[1]) - g_listener[1],
                         double(position[2]) - g_listener[2]};
    kzf::Println("Sound: %s plays at (%.1f, %.1f, %.1f), %.1f units from the listener, output frame %lld", label.c_str(),
                 double(position[0]), double(position[1]), double(position[2]),
                 std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), output);
}

} // namespace

SoundManager* SoundManager::GetInstance() {
    SoundManager* made = g_instance.load(std::memory_order_acquire);
    if (made) return made;
    std::lock_guard<std::mutex> guard(g_create);
    // Looked at again under the lock: another thread may have made the manager between the first
    // look and the lock.
    made = g_instance.load(std::memory_order_acquire);
    if (!made) {
        // Lives as long as the process, as the sound manager does.
        made = new SoundManager;
        g_instance.store(made, std::memory_order_release);
    }
    return made;
}

// These two are static because the engine's user-music callback passes no object, and atomic
// because that callback takes no lock.
std::atomic<int32_t> SoundManager::userMusicState_{SoundManager::kMusicUnavailable};
std::atomic<bool> SoundManager::musicChanged_{false};

namespace {
// True for regular files; a folder of that name does not count.
bool FileExists(const char* name) {
    struct stat st;
    return stat(name, &st) == 0 && S_ISREG(st.st_mode);
}
} // namespace

// Makes a manager that can answer radio and vehicle pack queries at once. The description and its
// sounds are not read before init, which also sets the engine's distance and Doppler values again.
SoundManager::SoundManager() : radio_(std::make_unique<RadioStationController>("./RadioStation.gmap", "./RadioAds.array")) {
    sonra::SonraEngine* audio = sonra::SonraEngine::GetInstance();
    // The game's settings of the engine: linear distance clamped to the sounds' ranges, a
    // slightly stronger Doppler shift, the player's own music repeating its queue; -mute holds
    // everything silent.
    audio->SetDistanceModel(sonra::kParamDistanceModel, 4);
    audio->SetDoppler(sonra::kParamDopplerFactor, 1.1f);
    audio->SetUserMusicRepeatMode(3);
    if (GetLaunchSettings().mute) audio->SetMasterGain(0.0f, 0.0f);
    packs_.Load();
    // The page is made once and then reused, so a manager made later adds its switch to the same
    // page.
    if (!g_page) g_page = new quarra::Tweakable("Sound");
    g_page->AddBool("logPlays", &g_logPlays);
    TweakRegistry::ApplyOnCreation(*g_page);
}

SoundManager::~SoundManager() {
    // Stopping the groups looks their masks up in pack_, so it has to come before the pack is
    // deleted at the end.
    if (IsInitialised()) stopAllGroups();
    data_.clear();
    packs_.Free();
    radioEmitter_.Reset();
    menuMusicEmitter_.Reset();
    delete pack_;
}

// Asks without making the manager, unlike GetInstance.
bool SoundManager::Exists() {
    return g_instance.load(std::memory_order_acquire) != nullptr;
}

// Without a description there are no group names to look up, so all groups are paused by a mask of
// all ones. With one, the three named groups are paused and the player's own music is handled
// separately.
void SoundManager::pauseAll() {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    paused_ = true;
    flags_ |= kPaused;
    sonra::SonraEngine* audio = sonra::SonraEngine::GetInstance();
    if (!described_) {
        audio->PauseGroups(~0u, 0.0f);
        return;
    }
    audio->PauseGroups(maskOf("MUSIC") | maskOf("SFX") | maskOf("VFX"), 0.0f);
    // Both bits must be set: the radio is on and it is playing the player's own music.
    // kResumeUserMusic then records that the pause came from here and not from the player.
    if ((flags_ & (kRadioOn | kUserPlaylistMode)) == (kRadioOn | kUserPlaylistMode)) {
        audio->PauseUserMusic();
        userMusicState_ = kMusicPaused;
        flags_ |= kResumeUserMusic;
        musicChanged_ = true;
    }
}

void SoundManager::resumeAll() {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    paused_ = false;
    flags_ &= ~kPaused;
    sonra::SonraEngine* audio = sonra::SonraEngine::GetInstance();
    if (!described_) {
        audio->ResumeGroups(~0u, 0.0f);
        return;
    }
    audio->ResumeGroups(maskOf("MUSIC") | maskOf("SFX") | maskOf("VFX"), 0.0f);
    if (flags_ & kRadioOn) {
        if (flags_ & kUserPlaylistMode) {
            // In playlist mode a station item left over on the radio's emitter is stopped first,
            // so that it does not sound together with the player's music.
            if (audio->IsValid(radioEmitter_)) audio->Stop(radioEmitter_, 0.0f);
            audio->PlayUserMusic();
            userMusicState_ = kMusicPlaying;
            musicChanged_ = true;
        } else if (flags_ & kResumeUserMusic) {
            // The player's music was interrupted but playlist mode has been left since, so a
            // station takes over. The radio bit must be cleared first, because startRadioLocked
            // does nothing while it is set.
            flags_ &= ~kRadioOn;
            startRadioLocked(-1);
        }
    }
    flags_ &= ~kResumeUserMusic;
}

// Answers paused_, which pauseAll and resumeAll alone change in this code. The kPaused bit can
// differ, as stopAllGroups clears it too.
bool SoundManager::IsAllPaused() const {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return paused_;
}

void SoundManager::PlayMenuMusic() {
    PlayMenuMusic("menu", true);
}

// The name and the playing state are kept even if no sound could be started, so IsMenuMusicPlaying
// reports what was asked for and not what is heard.
void SoundManager::PlayMenuMusic(const std::string& name, bool loop) {
    {
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        menuMusic_ = true;
        menuMusicName_ = name;
        menuMusicEmitter_ = startSound(name, nullptr, loop, 0.0f, 1.0f, 1.0f);
    }
    RecordStandInCall("sound play menu music " + name + (loop ? " 1" : " 0"));
}

void SoundManager::StopMenuMusic() {
    {
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        menuMusic_ = false;
        sonra::SonraEngine* audio = sonra::SonraEngine::GetInstance();
        // The music may have ended by itself, so the handle is checked before the stop. It is
        // reset in either case.
        if (audio->IsValid(menuMusicEmitter_)) audio->Stop(menuMusicEmitter_, 0.0f);
        menuMusicEmitter_.Reset();
    }
    RecordStandInCall("sound stop menu music");
}

// Resumes the emitter that PlayMenuMusic started and does not start new music: with no valid
// emitter nothing happens.
void SoundManager::resumeMenuMusic() {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    sonra::SonraEngine* audio = sonra::SonraEngine::GetInstance();
    if (audio->IsValid(menuMusicEmitter_)) audio->Resume(menuMusicEmitter_, 0.0f);
}

std::string SoundManager::GetMenuMusicName() const {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return menuMusicName_;
}

void SoundManager::setListener(const float position[3], const float forward[3], const float up[3]) {
    {
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        // Kept for LogPlay's distances; the engine gets its own copy of the position below.
        for (int i = 0; i < 3; ++i) g_listener[i] = position[i];
    }
    // Twice a frame: the text (nine numbers) is made only for a record that keeps it.
    if (StandInCallsRecorded()) {
        char text[160];
        std::snprintf(text, sizeof text, "sound listener %g %g %g / %g %g %g / %g %g %g", position[0], position[1],
                      position[2], forward[0], forward[1], forward[2], up[0], up[1], up[2]);
        RecordStandInCall(text);
    }
    sonra::SonraEngine* audio = sonra::SonraEngine::GetInstance();
    audio->SetListenerPosition(position[0], position[1], position[2]);
    audio->SetListenerOrientation(forward[0], forward[1], forward[2], up[0], up[1], up[2]);
}

bool SoundManager::IsMenuMusicPlaying() const {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return menuMusic_;
}

// Remembers the name and loads nothing; the sounds are read by init.
void SoundManager::LoadSoundPack(const std::string& name) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    soundPack_ = name;
}

// Gives up far more than the name: release stops the groups, drops the sound data and resets the
// radio and playlist state, so init is needed before described sounds play again.
void SoundManager::UnloadSoundPack() {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    soundPack_.clear();
    release();
}

std::string SoundManager::GetLoadedSoundPack() const {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return soundPack_;
}

namespace {
// The indices into stored_, applied_, kVolumeNames and kVolumeMasks. The order must be the same in
// all of them.
enum { kSfx = 0, kVoice = 1, kMusic = 2 };
const char* const kVolumeNames[3] = {"sfx", "voice", "music"};
} // namespace

float SoundManager::getSfxVolume() const {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return stored_[kSfx];
}

float SoundManager::getVoiceVolume() const {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return stored_[kVoice];
}

float SoundManager::getMusicVolume() const {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return stored_[kMusic];
}

// The bits of the named group, or 0 when there is no description or no such group. Zero adds
// nothing when masks are joined with |, so callers need no check of their own.
uint32_t SoundManager::maskOf(const char* name) const {
    uint32_t mask = 0;
    if (pack_ && described_ && pack_->GetGroupMask(name, &mask)) return mask;
    return 0;
}

// Without a description there are no groups to set, so this does nothing; the setters have stored
// the value in applied_ by then, and applyVolumeSettings can send the stored ones after init.
void SoundManager::setVolume(const char* mask, float volume) {
    if (!described_) return;
    sonra::SonraEngine* audio = sonra::SonraEngine::GetInstance();
    // The player's music must not silence the group whose gain is being set.
    audio->SetUserMusicSilencedGroups(0);
    // The volume is limited to 0 to 1 here only, so applied_ keeps the value as it was given: 1.5
    // is applied as 1.0 but read back as 1.5.
    if (const uint32_t m = maskOf(mask)) audio->SetGroupGain(m, std::clamp(volume, 0.0f, 1.0f), 0.0f);
    // Puts the silencing that was lifted above back onto the music group.
    if (const uint32_t music = maskOf("MUSIC")) audio->SetUserMusicSilencedGroups(music);
}

namespace {
// In index order, so the voice volume (index 1) drives the group named "VFX".
const char* const kVolumeMasks[3] = {"SFX", "VFX", "MUSIC"};
} // namespace

// Makes three methods per volume. set... changes what is heard now and leaves the stored value
// alone; store... keeps a value without applying it and marks it as set, which protects it from
// applyDefaultVolumes; applied... reads back the last value set.
#define KZ_VOLUME_SETTERS(Name, index)                                                            \
    void SoundManager::set##Name##Volume(float volume) {                                          \
        RecordStandInCall(std::string("SoundManager::set ") + kVolumeNames[index] + " " + std::to_string(volume)); \
        std::lock_guard<std::recursive_mutex> guard(mutex_);                                      \
        applied_[index] = volume;                                                                 \
        setVolume(kVolumeMasks[index], volume);                                                   \
    }                                                                                             \
    void SoundManager::store##Name##Volume(float volume) {                                        \
        RecordStandInCall(std::string("SoundManager::store ") + kVolumeNames[index] + " " + std::to_string(volume)); \
        std::lock_guard<std::recursive_mutex> guard(mutex_);                                      \
        stored_[index] = volume;                                                                  \
        storedSet_[index] = true;                                                                 \
    }                                                                                             \
    float SoundManager::applied##Name##Volume() const {                                           \
        std::lock_guard<std::recursive_mutex> guard(mutex_);                                      \
        return applied_[index];                                                                   \
    }

KZ_VOLUME_SETTERS(Sfx, kSfx)
KZ_VOLUME_SETTERS(Voice, kVoice)
KZ_VOLUME_SETTERS(Music, kMusic)
#undef KZ_VOLUME_SETTERS

void SoundManager::applyDefaultVolumes() {
    RecordStandInCall("SoundManager::applyDefaultVolumes");
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    for (int i = 0; i < 3; ++i) {
        // A volume that was stored is left alone, so the default reaches just those without a
        // stored value.
        if (storedSet_[i]) continue;
        applied_[i] = kDefaultVolume;
        setVolume(kVolumeMasks[i], kDefaultVolume);
    }
}

// Makes the stored volumes the heard ones, whether or not they were ever stored explicitly.
// Calling it discards changes made with the set methods alone.
void SoundManager::applyVolumeSettings() {
    RecordStandInCall("SoundManager::applyVolumeSettings");
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    for (int i = 0; i < 3; ++i) {
        applied_[i] = stored_[i];
        setVolume(kVolumeMasks[i], stored_[i]);
    }
}

void SoundManager::applyVolumes() {
    applyVolumeSettings();
}

void SoundManager::playMusic(const std::string& label, bool loop) {
    RecordStandInCall("sound music " + label);
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    // Counted before the start, so that even an end reported at once finds the count raised and
    // can lower it again.
    beginMusic();
    startSound(label, nullptr, loop, 0.0f, 1.0f, 1.0f, false, &SoundManager::onMusicEnded);
}

// The engine hands the manager back as the user pointer. Other state codes are ignored, and the
// check of the count keeps an end that arrives after release has zeroed it from being counted.
void SoundManager::onMusicEnded(const sonra::EmitterHandle&, void* user, int32_t code) {
    SoundManager* self = static_cast<SoundManager*>(user);
    if (code == kSoundFinished && self->musicCount_.load() > 0) self->endMusic();
}

// Calls nest: the count rises each time, but only the first call interrupts the player's music.
// With two pieces playing, the count is 2; the first end leaves 1 and the second brings back the
// radio.
void SoundManager::beginMusic() {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    ++musicCount_;
    if (flags_ & kGameMusic) return;
    flags_ |= kGameMusic;
    if ((flags_ & (kRadioOn | kUserPlaylistMode)) == (kRadioOn | kUserPlaylistMode)) {
        sonra::SonraEngine::GetInstance()->PauseUserMusic();
        userMusicState_ = kMusicPaused;
        flags_ |= kResumeUserMusic;
        musicChanged_ = true;
    }
}

void SoundManager::endMusic() {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (!(flags_ & kGameMusic)) return;
    // Other game music is still playing, so the radio has to wait.
    if (--musicCount_ > 0) return;
    musicCount_ = 0;
    flags_ &= ~kGameMusic;
    sonra::SonraEngine* audio = sonra::SonraEngine::GetInstance();
    // If the radio is still switched on, its item gets full gain again. If it was switched off
    // meanwhile, the item is stopped.
    if (audio->IsValid(radioEmitter_)) {
        if (flags_ & kRadioOn)
            audio->SetGain(radioEmitter_, 1.0f, 0.0f);
        else
            audio->Stop(radioEmitter_, 0.0f);
    }
    if ((flags_ & (kRadioOn | kUserPlaylistMode)) == (kRadioOn | kUserPlaylistMode)) {
        // The resume mark is cleared along with this start, as the interruption it stood for is
        // over.
        audio->PlayUserMusic();
        userMusicState_ = kMusicPlaying;
        flags_ &= ~kResumeUserMusic;
        musicChanged_ = true;
    }
}

int SoundManager::getUserPlaylist() const {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return playlist_;
}

namespace {
// The names of two special playlist numbers: numbers below -1 mean no playlist, and -1 means all
// songs. findUserPlaylist turns them back into -2 and -1.
constexpr const char* kNoPlaylist = "VARKON_NONE";
constexpr const char* kAllSongs = "VARKON_ALL_SONGS";
// Leaves room for the closing zero in the 128-byte buffer.
constexpr size_t kPlaylistNameMax = 127;
} // namespace

// The buffer must hold 128 bytes. At most 127 are copied, so the closing zero always fits.
void SoundManager::getUserPlaylistName(int32_t playlist, char buffer[128]) const {
    const std::string name = getUserPlaylistName(playlist);
    const size_t n = std::min(name.size(), kPlaylistNameMax);
    std::memcpy(buffer, name.data(), n);
    buffer[n] = 0;
}

// Names handed in through setUserPlaylistNames win over the engine's whole list; the engine is
// asked just while there are none. A number past the end of the handed-in names gives an empty
// string.
std::string SoundManager::getUserPlaylistName(int playlist) const {
    if (playlist < -1) return kNoPlaylist;
    if (playlist == -1) return kAllSongs;
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    std::string name;
    if (!playlists_.empty()) {
        if (playlist < int(playlists_.size())) name = playlists_[size_t(playlist)];
    } else if (const char* library = sonra::SonraEngine::GetInstance()->GetUserPlaylistName(playlist)) {
        name = library;
    }
    if (name.size() > kPlaylistNameMax) name.resize(kPlaylistNameMax);
    return name;
}

int SoundManager::getUserPlaylistCount() const {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (!playlists_.empty()) return int(playlists_.size());
    return sonra::SonraEngine::GetInstance()->GetUserPlaylistCount();
}

// Names are compared as getUserPlaylistName cuts them, so a name of 130 characters is matched by
// its first 127. Of several equal names the lowest number is answered, and -2 when none fits.
int SoundManager::findUserPlaylist(const std::string& name) const {
    if (name == kNoPlaylist) return -2;
    if (name == kAllSongs) return -1;
    const std::string wanted = name.substr(0, kPlaylistNameMax);
    const int count = getUserPlaylistCount();
    for (int i = 0; i < count; ++i)
        if (getUserPlaylistName(i) == wanted) return i;
    return -2;
}

// Selects the playlist and switches the mode without starting music: that is left to startRadio or
// resumeAll. -1, all songs, counts as a choice; lower numbers leave playlist mode and are all kept
// as -2.
void SoundManager::setUserPlaylist(int playlist) {
    RecordStandInCall("SoundManager::setUserPlaylist " + std::to_string(playlist));
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (playlist >= -1) {
        flags_ |= kUserPlaylistMode;
        playlist_ = playlist;
        sonra::SonraEngine::GetInstance()->SelectUserPlaylist(playlist);
    } else {
        flags_ &= ~kUserPlaylistMode;
        playlist_ = -2;
    }
}

// The refresh happens in Update once more than 2000 ms have been counted from here, as the timer
// starts over.
void SoundManager::requestPlaylistRefresh() {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    refreshPlaylists_ = true;
    pollTimer_ = 0;
}

// The choice is dropped with the old names, because its number could mean another playlist in the
// new list.
void SoundManager::setUserPlaylistNames(std::vector<std::string> names) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    playlists_ = std::move(names);
    playlist_ = -2;
    flags_ &= ~kUserPlaylistMode;
}

// The returned number comes from a counter and rises even if nothing played. It is not an engine
// handle and cannot be used to stop the sound.
int SoundManager::playEx(const std::string& label, float volume, float pitch, bool loop) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (!described_)
        RecordStandInCall("SoundManager::playEx " + label + " " + std::to_string(volume) + " " + std::to_string(pitch) +
                          " " + std::to_string(loop) + " " + std::to_string(oneShot));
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
    // Accepts 1 to 128 characters. Forbidding a leading dot rules out "..", and the list of plain
    // characters below rules out slashes, so "a/b" is refused while "menu_1.a" passes.
    if (label.empty() || label.size() > 128 || label[0] == '.') return false;
    for (char c : label) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                           c == '-' || c == '.';
        if (!plain) return false;
    }
    return true;
}

} // namespace

// The cached sounds belong to the old folder, so they are dropped. The folder is joined to the
// label with nothing between, so it must end with its separator.
void SoundManager::SetSoundFolder(const std::string& folder) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    soundFolder_ = folder;
    sounds_.clear();
}

sonra::DataHandle SoundManager::GetSoundData(const std::string& label) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (described_) {
        // Looked up without events, because choosing an event's sound could answer another sound
        // on the next call.
        const int32_t uid = soundOf(label, false);
        return uid >= 0 && size_t(uid) < data_.size() ? data_[size_t(uid)] : sonra::DataHandle();
    }
    return soundData(label);
}

// Finds or loads a loose file and remembers the answer. A label without a file is kept as an empty
// handle, so the folder is not searched again at its next play; SetSoundFolder and a successful
// init clear these answers.
sonra::DataHandle SoundManager::soundData(const std::string& label) {
    if (broken_) return {};
    auto found = sounds_.find(label);
    if (found != sounds_.end()) return found->second;
    // Before the engine has its decoders nothing loads; a miss then is not remembered.
    if (!sonra::SonraEngine::GetInstance()->IsInitialized()) return {};
    sonra::DataHandle data;
    if (IsPlainLabel(label)) {
        // WAV sounds are short effects, read into memory and played where they lie; Vorbis
        // sounds are music and loops, streamed.
        const std::string base = soundFolder_ + label;
        // The label "menu" is tried as "menu.wav" first and as "menu.ogg" if that gives nothing.
        data = sonra::LoadSound((base + ".wav").c_str(), sonra::kDecoderWav, 1, 0);
        if (data.IsEmpty()) data = sonra::LoadSound((base + ".ogg").c_str(), sonra::kDecoderVorbis, 0, 0);
    }
    sounds_[label] = data;
    return data;
}

// Turns a label into the number of its sound, or -1. With selectEvent an event may name a
// different sound at each call, so a caller must use one answer throughout and not ask twice.
int32_t SoundManager::soundOf(const std::string& label, bool selectEvent) {
    if (!pack_ || !described_ || label.empty()) return -1;
    int32_t uid = -1;
    // An event first: it names the sound it gives now.
    if (selectEvent && pack_->SelectEventSound(label.c_str(), &uid)) return uid;
    sonra::SoundParams params;
    if (pack_->GetSoundParamsByLabel(label.c_str(), &params)) return params.uid;
    return -1;
}

// Loads one sound of the description, which must be read already. Empty when the description gives
// no file or the load fails.
sonra::DataHandle SoundManager::loadDescribed(int32_t uid) {
    const char* file = nullptr;
    int32_t format = 0, group = 0, bank = 0, flags = 0;
    if (!pack_->GetSoundData(uid, &file, &format, &group, &bank, &flags) || !file) return {};
    // The description's formats are the decoders' numbers.
    const std::string path = soundFolder_ + file;
    sonra::DataHandle data = sonra::LoadSound(path.c_str(), format, flags, group);
    if (data.IsEmpty()) return data;
    sonra::SonraEngine* audio = sonra::SonraEngine::GetInstance();
    // The bank ties the data to the limits that init set for that bank; the number lets the engine
    // know the sound by its uid.
    audio->SetDataHandleBank(data, bank);
    audio->SetDataHandleSound(data, uid);
    return data;
}

// Makes an emitter ready to play but does not start it. If the sound's data had to be loaded for
// this call, its number comes back in onDemandUid, and the caller must reset that entry of data_
// once the emitter has the data; otherwise it is -1. The result is empty when the sound is
// unknown, not loaded or refused by the engine.
sonra::EmitterHandle SoundManager::emitterFor(const std::string& label, const float* position, int32_t* onDemandUid,
                                              float gainFactor, float pitchFactor) {
    *onDemandUid = -1;
    sonra::SonraEngine* audio = sonra::SonraEngine::GetInstance();
    if (!useSounds) return {};
    if (!described_) {
        // The loose file of the sound folder, placed where asked or beside the listener.
        sonra::DataHandle data = soundData(label);
        if (data.IsEmpty()) return {};
        sonra::EmitterHandle emitter = audio->CreateEmitter(data, 0);
        if (emitter.IsEmpty()) return emitter;
        if (position)
            audio->SetPosition(emitter, position[0], position[1], position[2]);
        else
            audio->SetRelative(emitter, 0, 1);
        if (gainFactor != 1.0f) audio->SetGain(emitter, gainFactor, 0.0f);
        if (pitchFactor != 1.0f) audio->SetPitch(emitter, pitchFactor, 0.0f);
        return emitter;
    }
    kzf::ProfileScope scope("_getEmitterFromSoundpack");
    // Asked once, as an event may choose anew each time; the parameters and the data below must
    // belong to the same sound.
    const int32_t uid = soundOf(label, true);
    sonra::SoundParams params;
    if (uid < 0 || !pack_->GetSoundParams(uid, &params)) return {};
    if (uid >= int32_t(data_.size())) return {};
    sonra::DataHandle data = data_[size_t(uid)];
    if (data.IsEmpty()) {
        const sonra::SoundDesc* desc = pack_->GetSoundDesc(uid);
        // Whether init was to load this sound at start. An empty entry of such a bank is therefore
        // a failed load and is not tried again at each play.
        const bool preloads = desc && desc->bank >= 0 && size_t(desc->bank) < preload_.size() && preload_[size_t(desc->bank)];
        if (preloads) return {};   // its data failed to load at start
        data = loadDescribed(uid);
        if (data.IsEmpty()) return {};
        data_[size_t(uid)] = data;
        *onDemandUid = uid;
    }
    sonra::EmitterHandle emitter = audio->CreateEmitter(data, params.priority);
    if (emitter.IsEmpty()) {
        // The engine gave no emitter, so data loaded for this call is dropped here, and the caller
        // is told that nothing is left to reset.
        if (*onDemandUid >= 0) data_[size_t(uid)].Reset();
        *onDemandUid = -1;
        return emitter;
    }
    // Modes 1 and 2 use the caller's position and fall back to the listener without one. Mode 0
    // stays at the listener even when a position is given. Another mode leaves the emitter as the
    // engine made it.
    switch (params.positionMode) {
    case 2:
        audio->SetRelative(emitter, 0, 1);
        audio->SetPosition(emitter, 0.0f, 0.0f, 0.0f);
        if (position)
            audio->SetPosition(emitter, position[0], position[1], position[2]);
        else
            audio->SetRelative(emitter, 0, 1);
        break;
    case 1:
        if (position)
            audio->SetPosition(emitter, position[0], position[1], position[2]);
        else
            audio->SetRelative(emitter, 0, 1);
        break;
    case 0:
        audio->SetRelative(emitter, 0, 1);
        audio->SetPosition(emitter, 0.0f, 0.0f, 0.0f);
        break;
    default: break;
    }
    audio->Set3DParameter(emitter, 2, params.refDistance);
    audio->Set3DParameter(emitter, 1, params.maxDistance);
    audio->Set3DParameter(emitter, 3, params.rolloff);
    audio->SetBusName(emitter, 0, params.bus);
    float gain = params.baseGain;
    // The random part takes one of 101 steps from 0 to 1, both ends included. With modifiers 0.8
    // and 1.2, a draw of 50 gives 0.8 + 0.5 * 0.4 = 1.0. The pitch varies in the same way with a
    // draw of its own.
    if (params.gainVaries)
        gain *= params.minGainMod + float(std::rand() % 101) / 100.0f * (params.maxGainMod - params.minGainMod);
    float pitch = params.basePitch;
    if (params.pitchVaries)
        pitch *= params.minPitchMod + float(std::rand() % 101) / 100.0f * (params.maxPitchMod - params.minPitchMod);
    // The caller's factor multiplies the sound's own gain instead of replacing it, so 1 leaves the
    // sound as described.
    audio->SetGain(emitter, gain * gainFactor, 0.0f);
    audio->SetPitch(emitter, pitch * pitchFactor, 0.0f);
    return emitter;
}

// The way to a started sound that the other plays share. Returns an empty handle when nothing
// could be played. An engine callback given by the caller takes the place of the manager's own, so
// such a sound does not pass through finished.
sonra::EmitterHandle SoundManager::startSound(const std::string& label, const float* position, bool loop,
                                              float fadeIn, float gain, float pitch, bool withCallback,
                                              void (*engineCallback)(const sonra::EmitterHandle&, void*, int32_t)) {
    kzf::ProfileScope scope("playEx");
    int32_t onDemand = -1;
    // The callers' own factors on top of the sound's.
    sonra::EmitterHandle emitter = emitterFor(label, position, &onDemand, gain, pitch);
    if (emitter.IsEmpty()) return emitter;
    sonra::SonraEngine* audio = sonra::SonraEngine::GetInstance();
    // Before the play, so that not even the shortest sound ends unreported.
    if (engineCallback)
        audio->SetStateCallback(emitter, engineCallback, this);
    else if (withCallback)
        audio->SetStateCallback(emitter, &SoundManager::onEngineState, this);
    audio->Play(emitter, loop, fadeIn);
    if (g_logPlays) LogPlay(label, position);
    // A dialogue line or one-liner keeps its own data through its emitter; the next play loads
    // it afresh.
    if (onDemand >= 0) data_[size_t(onDemand)].Reset();
    return emitter;
}

void SoundManager::playEx(EmitterHandle* out, const std::string& label, const float* position, bool loop,
                          float fadeIn) {
    playAtGain(out, label, position, loop, fadeIn, 1.0f);
}

// The calls are recorded just without a description. The lock is taken here because playLocked
// expects its caller to hold it.
void SoundManager::playAtGain(EmitterHandle* out, const std::string& label, const float* position, bool loop,
                              float fadeIn, float gain) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (!described_) {
        char fade[32];
        std::snprintf(fade, sizeof fade, "%g", double(fadeIn));
        RecordStandInCall("sound play " + label + " " + std::to_string(int(loop)) + " " + fade + " " +
                          std::to_string(int(play3D)));
    }
    playLocked(out, label, position, loop, fadeIn, nullptr, gain);
}

void SoundManager::playEx(EmitterHandle* out, const std::string& label, const float* position, bool loop,
                          float fadeIn, SoundCallback callback) {
    char fade[32];
    std::snprintf(fade, sizeof fade, "%g", double(fadeIn));
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    const bool silent = std::find(silentSounds_.begin(), silentSounds_.end(), label) != silentSounds_.end();
    // A label with no file is reported as missing: the caller's handle is emptied and the callback
    // will not run. Labels marked silent go on, so that they get a handle and a record although
    // nothing is heard.
    if (!described_ && !broken_ && !silent && soundData(label).IsEmpty()) {
        RecordStandInCall("sound missing " + label);
        if (out) out->Reset();
        return;
    }
    if (!described_)
        RecordStandInCall("sound play " + label + " " + std::to_string(int(loop)) + " " + fade + " " +
                          std::to_string(int(play3D)));
    playLocked(out, label, position, loop, fadeIn, callback);
}

// Marking a label twice adds it once, and unmarking one that is not marked changes nothing.
void SoundManager::SetSilentSound(const std::string& label, bool inBank) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    auto at = std::find(silentSounds_.begin(), silentSounds_.end(), label);
    if (inBank && at == silentSounds_.end()) silentSounds_.push_back(label);
    if (!inBank && at != silentSounds_.end()) silentSounds_.erase(at);
}

// Called by the engine with the manager as the user pointer. Codes other than the end of the sound
// are ignored.
void SoundManager::onEngineState(const sonra::EmitterHandle& emitter, void* user, int32_t code) {
    if (code == kSoundFinished) static_cast<SoundManager*>(user)->finished(emitter.Key());
}

// Reports the end of a sound to the one who asked for it. The callback is taken out of the record
// under the lock, so it runs at most once even if both the engine and FinishEmitter report the
// end.
void SoundManager::finished(const sonra::SonraKey& key) {
    SoundCallback callback = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        auto it = emitters_.find(key);
        if (it == emitters_.end()) return;
        callback = it->second.callback;
        it->second.callback = nullptr;
        // With a description the record existed for the callback alone and is finished with.
        // Otherwise it stays, so that later questions about the handle still find an answer.
        if (described_) emitters_.erase(it);
    }
    if (!callback) return;
    const SilentHandle handle(key);
    // Called after the lock above is released, so the callback can start or stop sounds. Its
    // handle carries the key alone, which is enough to compare with a kept one.
    callback(handle, kSoundFinished);
}

// The caller must hold the lock. out may be null for a sound nobody wants to control, and callback
// null when the end does not matter.
void SoundManager::playLocked(EmitterHandle* out, const std::string& label, const float* position, bool loop,
                              float fadeIn, SoundCallback callback, float gain) {
    if (described_ || broken_) {
        // The engine's emitter is the game's: only an end callback needs a record, until it ran.
        sonra::EmitterHandle sound = startSound(label, position, loop, fadeIn, gain, 1.0f, callback != nullptr);
        if (callback && !sound.IsEmpty()) {
            // The lock is still held, so an end reported from another thread waits in finished
            // until this record is complete.
            Emitter& e = emitters_[sound.Key()];
            e.label = label;
            e.loop = loop;
            e.callback = callback;
        }
        if (out) *out = sound;
        return;
    }
    Emitter e;
    e.label = label;
    e.loop = loop;
    e.gain = gain;
    if (position) {
        e.positioned = true;
        for (int i = 0; i < 3; ++i) e.position[i] = position[i];
    }
    dropDoneSounds();
    // An emitter nobody names is let go of: the engine ends it with its sound.
    e.callback = callback;
    sonra::EmitterHandle sound = startSound(label, position, loop, fadeIn, gain, 1.0f, callback != nullptr);
    // When nothing could be played, a made-up key stands for the emitter, so the game can still
    // ask about it, move it and stop it as if it were heard.
    const sonra::SonraKey key = sound.IsEmpty() ? SilentKey(nextSilent_++) : sound.Key();
    // The engine's handle is kept in the record just when the caller takes one too. Such keys go
    // into heard_, the list dropDoneSounds looks through.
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

// Lets go of engine handles whose sounds have ended and marks their records as not playing. It
// runs before each new record is made without a description, so ended sounds do not pile up.
void SoundManager::dropDoneSounds() {
    sonra::SonraEngine* audio = sonra::SonraEngine::GetInstance();
    size_t kept = 0;
    for (const sonra::SonraKey& key : heard_) {
        auto it = emitters_.find(key);
        // The record was removed or has already let go of its sound, so the key leaves the list
        // too.
        if (it == emitters_.end() || it->second.sound.IsEmpty()) continue;
        if (audio->IsDone(it->second.sound)) {
            // Its sound ended (or was stopped): the emitter has finished.
            it->second.sound.Reset();
            it->second.playing = false;
            continue;
        }
        // Keys that stay move to the front in their order: from A, B, C with B done, A and C
        // remain. kept never passes the reading position, so no unread key is overwritten.
        heard_[kept++] = key;
    }
    heard_.resize(kept);
}

// Stops the sounds of one label, up to 64 at once. The fade is handed to the engine unchanged.
void SoundManager::stop(const std::string& label, float fade) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(fade));
    RecordStandInCall("sound stop " + label + " " + text);
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    sonra::SonraEngine* audio = sonra::SonraEngine::GetInstance();
    sonra::EmitterHandle playing[kMaxStoppedAtOnce];
    if (described_) {
        // Events are not resolved here, so an event's label counts as not found: which sound it
        // once chose cannot be told from the label.
        const int32_t uid = soundOf(label, false);
        if (uid < 0) {
            kzf::Println("SoundManager::stop label %s was not found", label.c_str());
            return;
        }
        const sonra::SoundDesc* desc = pack_->GetSoundDesc(uid);
        int32_t threshold = 0, maxPlaybacks = 0, behaviour = 0;
        if (!desc || !pack_->GetBank(desc->bank, &threshold, &maxPlaybacks, &behaviour) || maxPlaybacks <= 0) return;
        if (size_t(uid) >= data_.size()) return;
        // Asks for no more emitters than the bank lets play, nor more than the array holds: a bank
        // of 8 asks for 8, one of 200 for 64.
        const int32_t count = audio->GetEmittersOfData(data_[size_t(uid)], playing,
                                                       std::min<int32_t>(maxPlaybacks, kMaxStoppedAtOnce));
        for (int32_t i = 0; i < count; ++i)
            if (audio->IsValid(playing[i])) audio->Stop(playing[i], fade);
        return;
    }
    // The records are marked even if the engine has no sound for the label, so silent emitters
    // stop as well.
    for (auto& [key, e] : emitters_)
        if (e.label == label) e.playing = false;
    // Every emitter of the label's sound, also those nobody names any more.
    auto found = sounds_.find(label);
    if (found == sounds_.end() || found->second.IsEmpty()) return;
    const int32_t count = audio->GetEmittersOfData(found->second, playing, kMaxStoppedAtOnce);
    for (int32_t i = 0; i < count; ++i) audio->Stop(playing[i], fade);
}

// Stops one emitter. Without a record the handle is the engine's own and is stopped there
// directly.
void SoundManager::stopEmitter(const EmitterHandle& handle, float fade) {
    bool silent = false;
    {
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        auto it = emitters_.find(handle.Key());
        if (it == emitters_.end()) {
            sonra::SonraEngine* audio = sonra::SonraEngine::GetInstance();
            if (audio->IsValid(handle)) audio->Stop(handle, fade);
            return;
        }
        it->second.playing = false;
        it->second.stopFade = fade;
        // Noted while the record is certain to exist; after the lock is released it may be gone.
        silent = it->second.sound.IsEmpty();
        sonra::SonraEngine::GetInstance()->Stop(it->second.sound, fade);
    }
    // A heard sound's stop is reported by the engine as it ends; a silent one's at once.
    if (silent) finished(handle.Key());
}

uint32_t SoundManager::nowMs() const {
    return Application::GetDeviceTimeMs();
}

// Played once and not looped: Update notices that the emitter has fallen silent and draws the next
// item.
void SoundManager::playRadioItem(const std::string& label, float fade) {
    radioEmitter_ = startSound(label, nullptr, false, fade, 1.0f, 1.0f);
}

// -1 means the current station: it neither changes radioStation nor shows the station on the HUD.
void SoundManager::startRadio(int32_t station) {
    RecordStandInCall("sound radio start " + std::to_string(station));
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (station != -1) radioStation = station;
    startRadioLocked(station);
}

void SoundManager::startRadioLocked(int32_t station) {
    // Already on, or game music has the floor. In the second case the request is not kept, so the
    // radio must be started again afterwards.
    if (flags_ & (kRadioOn | kGameMusic)) return;
    // In playlist mode the player's music is the radio, so no station is touched and no listening
    // time is counted.
    if (flags_ & kUserPlaylistMode) {
        sonra::SonraEngine::GetInstance()->PlayUserMusic();
        userMusicState_ = kMusicPlaying;
        musicChanged_ = true;
        flags_ &= ~kResumeUserMusic;
        flags_ |= kRadioOn;
        return;
    }
    // The radio does not start over the player's own music.
    if (userMusicState_ == kMusicPlaying) return;
    listeningStart_ = nowMs();
    // A station outside the table is moved to the nearest one: with 12 stations, 20 becomes 11.
    // Without stations this is skipped, as the clamp would have no valid range.
    if (station != -1 && radio_->GetStationCount() > 0) {
        radio_->SetCurrentStation(std::clamp(station, 0, radio_->GetStationCount() - 1));
        CHudManager::GetInstance()->ShowRadioStation(radio_->GetCurrentStation());
    }
    const std::string label = radio_->nextItem();
    if (label.empty()) {
        // No station table or an empty list: nothing to play, the radio stays off.
        kzf::Println("SoundManager::startRadio: station %d has nothing to play", int(radio_->GetCurrentStation()));
        return;
    }
    playRadioItem(label, kRadioFade);
    // Set only once there is an item, since Update takes this bit as the order to keep items
    // coming.
    flags_ |= kRadioOn;
}

void SoundManager::stopRadio() {
    RecordStandInCall("sound radio stop");
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    // Forgotten even if the radio is already off, so this line stands before the early return.
    radioStation = -1;
    if (!(flags_ & kRadioOn)) return;
    sonra::SonraEngine* audio = sonra::SonraEngine::GetInstance();
    if (flags_ & kUserPlaylistMode) {
        audio->PauseUserMusic();
        userMusicState_ = kMusicPaused;
        flags_ |= kResumeUserMusic;
        musicChanged_ = true;
    } else {
        // The time since the last count is credited before the radio goes off. It is not done for
        // the player's own music, which belongs to no station.
        addRadioListening();
        audio->Stop(radioEmitter_, kRadioFade);
    }
    flags_ &= ~kRadioOn;
}

// Works with the radio on or off. While it is off, just the current station changes, and the next
// start plays it.
void SoundManager::setRadioStation(int32_t station, bool jingle) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    sonra::SonraEngine* audio = sonra::SonraEngine::GetInstance();
    if (flags_ & kRadioOn) {
        if (flags_ & kUserPlaylistMode) {
            // With the player's own music there are no stations to change, so the request moves to
            // the next song instead.
            audio->SkipUserMusicItem();
            return;
        }
        // Must come before the station changes below, as the time is credited to whichever station
        // is current.
        addRadioListening();
        audio->Stop(radioEmitter_, 0.0f);
        // With the jingle, Update draws the new station's first item when the jingle ends; without
        // it, as soon as it sees the stopped emitter.
        if (jingle) playRadioItem(kRadioTune, kRadioFade);
    }
    const int32_t count = radio_->GetStationCount();
    radio_->SetCurrentStation(count > 0 ? std::clamp(station, 0, count - 1) : 0);
    CHudManager::GetInstance()->ShowRadioStation(radio_->GetCurrentStation());
}

void SoundManager::resetRadioListening() {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    listeningStart_ = nowMs();
}

// Credits the whole seconds since the last count to the current station and starts counting anew.
// 2999 ms count as 2 seconds, and the rest is dropped. The unsigned difference stays right when
// the timer wraps round.
void SoundManager::addRadioListening() {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    const uint32_t now = nowMs();
    const uint32_t seconds = (now - listeningStart_) / 1000u;
    if (Achievements* achievements = Achievements::GetInstance())
        achievements->AddRadioTime(radio_->GetCurrentStation(), int32_t(seconds));
    listeningStart_ = now;
}

// -1 is answered with the name of station 0, not of the current one.
std::string SoundManager::getStationName(int32_t station) const {
    return radio_->getStationName(station == -1 ? 0 : station);
}

int32_t SoundManager::getStationCount() const {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return radio_ ? radio_->GetStationCount() : 0;
}

void SoundManager::nextRadioSong() {
    RecordStandInCall("sound radio next song");
}

// As in the setters below, an emitter with a record is reached through the record's engine handle,
// and one without through the handle itself.
void SoundManager::selectEventItem(const EmitterHandle& handle, const std::string& item) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (auto it = emitters_.find(handle.Key()); it != emitters_.end()) {
        it->second.item = item;
        // Only interactive-music sounds have entries; others refuse.
        sonra::SonraEngine::GetInstance()->SelectEventItem(it->second.sound, item.c_str());
    } else {
        sonra::SonraEngine::GetInstance()->SelectEventItem(handle, item.c_str());
    }
}

void SoundManager::resetEmitter(EmitterHandle& handle) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    // The engine's emitter lives on until its sound is done, as an emitter whose last handle
    // went does.
    if (auto it = emitters_.find(handle.Key()); it != emitters_.end()) it->second.sound.Reset();
    handle.Reset();
}

bool SoundManager::isEmitterPlaying(const EmitterHandle& handle) const {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    auto it = emitters_.find(handle.Key());
    if (it == emitters_.end()) return sonra::SonraEngine::GetInstance()->IsPlaying(handle);
    // The record's own state comes first. A silent emitter has no sound that could end, so it
    // counts as playing until it is stopped or finished.
    if (!it->second.playing || it->second.paused) return false;
    const sonra::EmitterHandle& sound = it->second.sound;
    return sound.IsEmpty() || sonra::SonraEngine::GetInstance()->IsPlaying(sound);
}

bool SoundManager::isEmitterPaused(const EmitterHandle& handle) const {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    auto it = emitters_.find(handle.Key());
    if (it == emitters_.end()) return sonra::SonraEngine::GetInstance()->GetState(handle) == sonra::kEmitterPaused;
    // A stopped emitter is not paused, even if its paused mark is still set.
    return it->second.playing && it->second.paused;
}

void SoundManager::setEmitterPosition(const EmitterHandle& handle, const float position[3]) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (auto it = emitters_.find(handle.Key()); it != emitters_.end()) {
        it->second.positioned = true;
        for (int i = 0; i < 3; ++i) it->second.position[i] = position[i];
        sonra::SonraEngine* audio = sonra::SonraEngine::GetInstance();
        // Emitters may start out relative to the listener, so this is switched off first;
        // otherwise the position would be taken as an offset from the listener and not as a place
        // in the world.
        audio->SetRelative(it->second.sound, 0, 0);
        audio->SetPosition(it->second.sound, position[0], position[1], position[2]);
    } else if (sonra::SonraEngine* audio = sonra::SonraEngine::GetInstance(); audio->IsValid(handle)) {
        audio->SetRelative(handle, 0, 0);
        audio->SetPosition(handle, position[0], position[1], position[2]);
    }
}

void SoundManager::setEmitterGain(const EmitterHandle& handle, float gain) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (auto it = emitters_.find(handle.Key()); it != emitters_.end()) {
        // Kept in the record, so getEmitterGain can answer exactly this value and a silent emitter
        // has one too.
        it->second.gain = gain;
        sonra::SonraEngine::GetInstance()->SetGain(it->second.sound, gain, 0.0f);
    } else {
        sonra::SonraEngine::GetInstance()->SetGain(handle, gain, 0.0f);
    }
}

// The lock ends with the call while the pointer leads into emitters_, so it must not be kept
// across calls that can remove the record, such as finished or ResetEmitters.
const SoundManager::Emitter* SoundManager::GetEmitter(const EmitterHandle& handle) const {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    auto it = emitters_.find(handle.Key());
    return it == emitters_.end() ? nullptr : &it->second;
}

// Counts records, not engine emitters. With a description, records exist just for sounds with an
// end callback, so others are not counted.
int32_t SoundManager::PlayingCount(const std::string& label) const {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    int32_t count = 0;
    for (const auto& [key, e] : emitters_) count += e.label == label && e.playing;
    return count;
}

// Ends an emitter from the manager's side as if its sound had run out, calling its callback. The
// engine's sound is not stopped. Looping emitters have no end of their own and are left alone.
void SoundManager::FinishEmitter(const EmitterHandle& handle) {
    {
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        auto it = emitters_.find(handle.Key());
        if (it == emitters_.end() || it->second.loop) return;
        it->second.playing = false;
    }
    finished(handle.Key());
}

int32_t SoundManager::FinishEmitters(const std::string& label) {
    // The keys are gathered first and reported after the lock is released, because finished can
    // erase records and callbacks can add some, which must not happen during the walk over
    // emitters_.
    std::vector<sonra::SonraKey> ended;
    {
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        for (auto& [key, e] : emitters_)
            if (e.label == label && e.playing && !e.loop) {
                e.playing = false;
                ended.push_back(key);
            }
    }
    for (const sonra::SonraKey& key : ended) finished(key);
    return int32_t(ended.size());
}

// Stops and forgets the recorded emitters. Once the records are gone, an end reported by the
// engine finds none, so its callback no longer runs.
void SoundManager::ResetEmitters() {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    for (auto& [key, e] : emitters_) sonra::SonraEngine::GetInstance()->Stop(e.sound, 0.0f);
    emitters_.clear();
    heard_.clear();
    silentSounds_.clear();
    interfaceGroupGain = 1.0f;
    play3D = false;
}

void SoundManager::loadVehicleSoundPacks() {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    packs_.Load();
}

void SoundManager::freeVehicleSoundPacks() {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    packs_.Free();
}

// Asks for the packs to be loaded before looking one up, so callers need no call to
// loadVehicleSoundPacks first. init and freeVehicleSoundPacks free the packs, so a result should
// not be kept across them.
const VehicleSoundPack* SoundManager::findVehicleSoundPack(int32_t id) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    packs_.Load();
    return packs_.Find(id);
}

const NpcVehicleSoundPack* SoundManager::findNpcVehicleSoundPack(int32_t id) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    packs_.Load();
    return packs_.FindNpc(id);
}

void SoundManager::setEmitterPitch(const EmitterHandle& handle, float pitch) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (auto it = emitters_.find(handle.Key()); it != emitters_.end()) {
        it->second.pitch = pitch;
        sonra::SonraEngine::GetInstance()->SetPitch(it->second.sound, pitch, 0.0f);
    } else {
        sonra::SonraEngine::GetInstance()->SetPitch(handle, pitch, 0.0f);
    }
}

// --- the description-driven manager ---------------------------------------------------------------

void SoundManager::init() {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    // A second call does nothing until shutdown or release has cleared the bit.
    if (flags_ & kInitialised) return;
    flags_ |= kInitialised;
    sonra::SonraEngine* audio = sonra::SonraEngine::GetInstance();
    userMusicState_ = audio->GetUserMusicState();
    audio->SetDistanceModel(sonra::kParamDistanceModel, 4);
    audio->SetDoppler(sonra::kParamDopplerFactor, 1.1f);
    // Read again now that the current folder is the pack's (the manager may have been made
    // before start-up entered it).
    radio_ = std::make_unique<RadioStationController>("./RadioStation.gmap", "./RadioAds.array");
    packs_.Free();
    packs_.Load();
    // Must come before the description is opened, as the description itself may lie in the archive
    // chosen here.
    chooseSource();
    if (!pack_) pack_ = new sonra::SoundPack;
    const std::string description = soundFolder_ + kDescription;
    sonra::SonraFileSystem* files = sonra::SonraFileSystem::GetInstance();
    // Opened once just to learn whether it exists. A missing description means loose files, while
    // one that is there but cannot be read sets broken_ and silences the game.
    sonra::SonraFile* file = files->Open(description.c_str(), sonra::kModeReadBinary);
    const bool present = file != nullptr;
    files->Close(file);
    described_ = present && pack_->Load(description.c_str());
    broken_ = present && !described_;
    if (described_) {
        // Starts at 1, so bank 0 keeps whatever limits the engine gives it.
        for (int32_t bank = 1; bank < pack_->GetBankCount(); ++bank) {
            int32_t threshold = 0, maxPlaybacks = 0, behaviour = 0;
            if (pack_->GetBank(bank, &threshold, &maxPlaybacks, &behaviour))
                audio->SetBankParameters(bank, threshold, maxPlaybacks, behaviour);
        }
        // One mark per bank, at first all set. The two banks of spoken lines are then cleared, so
        // their sounds are loaded when played and let go again.
        preload_.assign(size_t(std::max(pack_->GetBankCount(), 0)), 1);
        for (const char* onDemand : {"VFX_ONE_LINERS", "VFX_DIALOG"}) {
            const int32_t bank = pack_->FindBank(onDemand);
            if (bank >= 0 && size_t(bank) < preload_.size()) preload_[size_t(bank)] = 0;
        }
        // The index in data_ is the sound's uid, so there is an entry for sounds that are not
        // loaded as well; an empty handle marks those.
        data_.assign(size_t(std::max(pack_->GetSoundCount(), 0)), sonra::DataHandle());
        kzf::ProfileScope scope("CreateDataHandles");
        for (int32_t uid = 0; uid < pack_->GetSoundCount(); ++uid) {
            const sonra::SoundDesc* desc = pack_->GetSoundDesc(uid);
            if (!desc || desc->bank < 0 || size_t(desc->bank) >= preload_.size() || !preload_[size_t(desc->bank)])
                continue;
            data_[size_t(uid)] = loadDescribed(uid);
        }
        // Loose files cached before the description was read are no longer used, since labels now
        // lead to data_.
        sounds_.clear();
    } else if (broken_) {
        kzf::Println("SoundManager::init: %s could not be read; the game plays no sound", description.c_str());
    } else {
        kzf::Println("SoundManager::init: no %s; labels play the sound folder's files", description.c_str());
    }
    audio->SetUserMusicStateCallback(&SoundManager::onMusicState);
    uint32_t music = 0;
    if (described_ && pack_->GetGroupMask("MUSIC", &music)) audio->SetUserMusicSilencedGroups(music);
    audio->SetUserMusicRepeatMode(3);
    audio->GetUserPlaylistCount();
}

// The archive is used only if the performance profile asks for it, the launch settings allow it
// and the file exists. In other cases, or if the engine's answer is not 0, names are looked up in
// the folder.
void SoundManager::chooseSource() {
    const PerformanceProfile* profile = GetPerformanceProfile();
    const bool packed = profile && profile->usePackArchives;
    const bool archive = FileExists(kArchive);
    kzf::Println("sound pack existance %d %d", int(packed), int(archive));
    usesArchive_ = false;
    if (packed && GetLaunchSettings().useZip && archive) {
        // Names are looked up without their folder: "./_packRes/x.wav" is the archive's "x.wav".
        const int answer = sonra::SonraFileSystem::GetInstance()->SetArchive(kArchive, true, true, true);
        kzf::Println("setarchive %d", answer);
        usesArchive_ = answer == 0;
    }
}

// Returns the manager to the state before init, though the SoundPack object is kept for the next
// one. The stored volumes keep their values too; just their marks are cleared, so
// applyDefaultVolumes works on all three again.
void SoundManager::release() {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    // First of all, since stopping the groups needs their masks, and maskOf answers 0 once
    // described_ is false.
    shutdown();
    radioEmitter_.Reset();
    // The music goes with its emitter: kept "playing", it would never be started again.
    menuMusicEmitter_.Reset();
    menuMusic_ = false;
    data_.clear();
    preload_.clear();
    described_ = false;
    broken_ = false;
    // Clears the radio, playlist mode, game music and resume marks in one go.
    flags_ = 0;
    musicCount_ = 0;
    playlist_ = -2;
    // The next init asks the engine again.
    userMusicState_ = kMusicUnavailable;
    musicChanged_ = false;
    for (int i = 0; i < 3; ++i) storedSet_[i] = false;
    if (usesArchive_) {
        // A name no file has: the archive is dropped and the folder serves again.
        sonra::SonraFileSystem::GetInstance()->SetArchive("", true, true, true);
        usesArchive_ = false;
    }
}

// Called by the engine and takes no lock. Just a real change raises the flag; the reaction, which
// touches menus, is left to Update.
void SoundManager::onMusicState(int code) {
    if (code != userMusicState_.load()) {
        userMusicState_ = code;
        musicChanged_ = true;
    }
}

// Stops the sounds and allows a new init, but keeps the data and the description; release goes on
// to drop those.
void SoundManager::shutdown() {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (!(flags_ & kInitialised)) return;
    stopAllGroups();
    flags_ &= ~kInitialised;
}

void SoundManager::stopAllGroups() {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    sonra::SonraEngine::GetInstance()->StopGroups(maskOf("MUSIC") | maskOf("SFX") | maskOf("VFX"), 0.0f);
    // Playlist mode and the resume mark survive, so a later start of the radio still plays the
    // player's music.
    flags_ &= ~(kRadioOn | kPaused);
}

// Makes an emitter without starting it; playEmitter does that. No record is kept, so the other
// emitter methods reach it through the engine's handle.
EmitterHandle SoundManager::createEmitter(const std::string& label, const float* position) {
    kzf::ProfileScope scope("Create Emitter");
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    int32_t onDemand = -1;
    sonra::EmitterHandle emitter = emitterFor(label, position, &onDemand);
    // Data loaded just for this call stays with the emitter, so the table need not hold it as
    // well.
    if (onDemand >= 0) data_[size_t(onDemand)].Reset();
    return emitter;
}

void SoundManager::playEmitter(const EmitterHandle& handle, bool loop, float fadeIn) {
    sonra::SonraEngine::GetInstance()->Play(handle, loop, fadeIn);
}

void SoundManager::setEmitterVelocity(const EmitterHandle& handle, const float velocity[3]) {
    sonra::SonraEngine* audio = sonra::SonraEngine::GetInstance();
    if (audio->IsValid(handle)) audio->SetVelocity(handle, velocity[0], velocity[1], velocity[2]);
}

float SoundManager::getEmitterGain(const EmitterHandle& handle) const {
    {
        // An emitter of the manager's (heard or silent) answers the gain last set on it, as
        // setEmitterGain keeps it: the environment zones' cross-fade starts from it.
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        if (auto it = emitters_.find(handle.Key()); it != emitters_.end()) return it->second.gain;
    }
    // Before init and after shutdown the engine is not asked, and an emitter without a record
    // answers 0.
    if (!IsInitialised()) return 0.0f;
    // The engine's emitter answers its own gain, the one setEmitterGain replaces: the heard gain
    // (the group's and the play fade's on top) set back as its own would lower it at every
    // read and set, as the zones' cross-fade did at each crossing.
    return sonra::SonraEngine::GetInstance()->GetEmitterGain(handle);
}

// Touches the "SFX" group alone: music and the "VFX" group play on. The same holds for the pause
// and resume below, which leave paused_ and kPaused as they are.
void SoundManager::stopSfx() {
    sonra::SonraEngine::GetInstance()->StopGroups(maskOf("SFX"), 0.0f);
}

void SoundManager::pauseSfx() {
    sonra::SonraEngine::GetInstance()->PauseGroups(maskOf("SFX"), 0.0f);
}

void SoundManager::resumeSfx() {
    sonra::SonraEngine::GetInstance()->ResumeGroups(maskOf("SFX"), 0.0f);
}

// 1, meaning unchanged, when there is no description or it has no such group.
float SoundManager::getMIntGroupGain() const {
    const int32_t group = described_ ? pack_->FindGroup("m_int") : -1;
    return group >= 0 ? sonra::SonraEngine::GetInstance()->GetGroupGain(group) : 1.0f;
}

void SoundManager::Update(double elapsedMs) {
    sonra::SonraEngine* audio = sonra::SonraEngine::GetInstance();
    // Repeated at each update and before the check for init, so the sound stays off even if
    // something else has set the master gain.
    if (GetLaunchSettings().mute) audio->SetMasterGain(0.0f, 0.0f);
    kzf::ProfileScope scope("Sounds");
    if (!IsInitialised()) return;
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    kzf::ProfileScope update("sndmgr update");
    sonra::SonraCounters counters;
    audio->GetCounters(&counters);
    SetDebugCounter("Sound.Emitters", counters.emitters);
    SetDebugCounter("Sound.DataSources", counters.data);
    SetDebugCounter("Sound.Playing", counters.playing);
    // Reads and clears the flag in one step, so a change reported while this one is handled raises
    // it again and is seen at the next update.
    if (musicChanged_.exchange(false)) {
        // The menu on top plays its music only while the player's own does not.
        StateMachine* machine = StateMachine::GetInstance();
        if (machine->IsTopStateOfKind(GSMainRtti()))
            RefreshMenuMusic();
        else if (auto* menu = dynamic_cast<GSInGameMenu*>(machine->GetTopState()))
            menu->RefreshMapMusic();
        const int32_t state = userMusicState_.load();
        // Of these four bits exactly the first two may be set: the radio plays the player's music,
        // and neither a pause nor an interruption by the game explains the silence. The music
        // stopped by itself, so the next song is taken.
        if ((state == kMusicPaused || state == kMusicStopped) &&
            (flags_ & (kRadioOn | kUserPlaylistMode | kPaused | kResumeUserMusic)) == (kRadioOn | kUserPlaylistMode))
            audio->SkipUserMusicItem();
    }
    // Fractions are cut off: steps of 16.7 ms count as 16, so 1000 is passed at the 63rd step,
    // with 1008.
    pollTimer_ += int32_t(elapsedMs);
    if (pollTimer_ > (refreshPlaylists_ ? 2000 : 1000)) {
        const int32_t state = audio->GetUserMusicState();
        // A negative state is no answer and is ignored. The poll finds changes for which no
        // callback came.
        if (state >= 0 && state != userMusicState_.load()) {
            userMusicState_ = state;
            musicChanged_ = true;
        }
        pollTimer_ = 0;
        if (refreshPlaylists_) {
            audio->GetUserPlaylistCount();
            refreshPlaylists_ = false;
        }
    }
    // True for a radio that is on, not paused and playing stations rather than the player's own
    // music.
    if ((flags_ & (kRadioOn | kPaused | kUserPlaylistMode)) == kRadioOn) {
        if (!audio->IsPlaying(radioEmitter_)) {
            // The last item or jingle has ended or was stopped. If the draw gives no label, the
            // radio stays on and the next update draws again.
            const std::string label = radio_->nextItem();
            if (!label.empty()) playRadioItem(label, 0.0f);
        } else if (audio->GetState(radioEmitter_) == sonra::kEmitterPaused) {
            audio->Resume(radioEmitter_, 0.0f);
        }
    }
}
