#pragma once
// The game's single front to the audio engine: it reads the sound-pack description
// ("SONRA_SDD.xml", from "sounds.pak" or the folder "./_packRes/"), keeps one data handle per
// sound of the pack (dialogue and one-liner banks load on demand), turns a label into a placed,
// randomised emitter, drives the music, effect and voice volumes, the menu and game music around
// the player's own music, owns the in-car radio and the vehicle sound-pack tables, and publishes
// the engine's counters once a frame.
//
// Before a description is read (init not called, or no description in the sound folder, as in
// test rigs and data without sounds), a label plays the file "<label>.wav" (in memory) or "<label>.ogg" (streamed) of the sound
// folder, and labels without a file play silently on handles that name no engine object; the
// records of plays and stops ("sound play ...") and the emitter table below serve those rigs.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Core/Updatable.h"
#include "IO/Audio/VehicleSoundPacks.h"
#include "sonra/core/SonraHandles.h"

namespace sonra {
class SoundPack;
}
class RadioStationController;

// The game names its emitters with the audio engine's counted handle. A heard emitter's handle
// is the engine's own (copies count it, the last release lets the engine end it); an emitter
// whose label has no sound gets a key of the sound manager's own that names no engine object,
// so that every engine call on it does nothing.
using EmitterHandle = sonra::EmitterHandle;

class SoundManager : public Updatable {
public:
    // Flags word.
    static constexpr int32_t kRadioOn = 0x1;
    static constexpr int32_t kInitialised = 0x2;
    static constexpr int32_t kGameMusic = 0x10;
    static constexpr int32_t kUserPlaylistMode = 0x20;
    static constexpr int32_t kPaused = 0x80;
    static constexpr int32_t kResumeUserMusic = 0x100;
    // The player's own music: playing, paused, stopped, not available.
    static constexpr int32_t kMusicPlaying = 0, kMusicPaused = 1, kMusicStopped = 2, kMusicUnavailable = 3;
    static constexpr float kDefaultVolume = 0.8f;
    static constexpr float kRadioFade = 0.2f;
    static constexpr const char* kDescription = "SONRA_SDD.xml";
    static constexpr const char* kArchive = "sounds.pak";
    static constexpr const char* kRadioTune = "car_radio_tune";

    // The one instance, made when missing.
    static SoundManager* GetInstance();
    // Whether the instance has been made.
    static bool Exists();

    // Pause and resume the music, effect and voice groups and the user's music.
    void pauseAll();
    void resumeAll();
    bool IsAllPaused() const;
    // The menu music: "menu" looped when no name is given, on its own emitter. Starting and
    // stopping are also recorded ("sound play menu music <name> <loop>", "sound stop menu music").
    void PlayMenuMusic();
    void PlayMenuMusic(const std::string& name, bool loop);
    void StopMenuMusic();
    bool IsMenuMusicPlaying() const;
    std::string GetMenuMusicName() const;
    // Whether the player's own music plays: as the engine last reported it, or as a test says.
    bool isUserMusicPlaying() const { return userMusicPlaying.load() || userMusicState_.load() == kMusicPlaying; }
    std::atomic<bool> userMusicPlaying{false};
    // The listener's position, forward and up vectors, handed to the engine (and recorded,
    // "sound listener ...").
    void setListener(const float position[3], const float forward[3], const float up[3]);
    // The sound pack's name the start-up loads; unloading drops it and releases the manager
    // (its description and data: see release). Empty while none is loaded.
    void LoadSoundPack(const std::string& name);
    void UnloadSoundPack();
    std::string GetLoadedSoundPack() const;

    // Volume settings 0..1: the stored settings, what is applied, and the defaults that the
    // start-up uses when no preferences could be read.
    float getSfxVolume() const;
    float getVoiceVolume() const;
    float getMusicVolume() const;
    void setSfxVolume(float volume);
    void setVoiceVolume(float volume);
    void setMusicVolume(float volume);
    void storeSfxVolume(float volume);
    void storeVoiceVolume(float volume);
    void storeMusicVolume(float volume);
    void applyDefaultVolumes();
    // The stored settings applied again (recorded "SoundManager::applyVolumeSettings").
    void applyVolumeSettings();
    // A piece of music by its label, played once (recorded "sound music <label>").
    void playMusic(const std::string& label) { playMusic(label, false); }
    float appliedSfxVolume() const;
    float appliedVoiceVolume() const;
    float appliedMusicVolume() const;

    // The player's playlists: -2 none (the stations play), -1 all songs, else a playlist of the
    // library; the player's music then plays in the radio's place.
    int getUserPlaylist() const;
    std::string getUserPlaylistName(int playlist) const;
    int findUserPlaylist(const std::string& name) const;
    void setUserPlaylist(int playlist);
    void setUserPlaylistNames(std::vector<std::string> names);

    // A one-shot nobody stops, with a gain and pitch factor on the sound's own; returns a
    // serial (never 0). Without a description the call is recorded with the one-shot switch.
    int playEx(const std::string& label, float volume, float pitch, bool loop);
    bool oneShot = false;

    // A play of a label (at a 3D position or none, looping or once, with a fade-in); out, when
    // given, names its emitter. With a description: the label's sound (an event's current one)
    // placed by its group's 3-D mode, with its distances, bus and random gain and pitch; a label
    // the description lacks gives an empty handle. Without one: the sound folder's
    // "<label>.wav" or "<label>.ogg", else a silent emitter that plays until stopped or
    // finished by a test; plays are recorded "sound play <label> <loop> <fade-in> <3D flag>",
    // stops by label "sound stop <label> <fade>". The props raise the 3D-play flag.
    void playEx(EmitterHandle* out, const std::string& label, const float* position, bool loop, float fadeIn);
    // As playEx above, with a factor on the sound's gain from its start (recorded as playEx's
    // play). A sound that is to come in quietly plays at once at its gain: set after the play,
    // the gain could come too late for the first block the engine's thread mixes, heard at full.
    void playAtGain(EmitterHandle* out, const std::string& label, const float* position, bool loop, float fadeIn,
                    float gain);
    bool play3D = false;
    // A sound's end callback: the emitter's handle and the event kind (kSoundFinished when the
    // sound has ended or was stopped). It may run on any thread, the audio engine's among them.
    using SoundCallback = void (*)(const EmitterHandle& handle, int32_t kind);
    static constexpr int32_t kSoundFinished = 4;
    // As playEx above, with an end callback. Only a sound the pack has plays: without a
    // description, a label whose file the folder lacks and that is not among the silent sounds
    // leaves the handle empty. A silent sound ends through FinishEmitter, which calls the
    // callback on the caller's thread; a heard one calls it from the audio engine's thread.
    void playEx(EmitterHandle* out, const std::string& label, const float* position, bool loop, float fadeIn,
                SoundCallback callback);
    // For rigs without a description: sounds of the pack that have no file play silently.
    void SetSilentSound(const std::string& label, bool inBank);
    // Stops the label's emitters (with a description: up to its bank's maximum playbacks; a
    // label it lacks is logged).
    void stop(const std::string& label, float fade);
    void stopEmitter(const EmitterHandle& handle, float fade);
    // Lets go of the emitter (the handle becomes empty).
    void resetEmitter(EmitterHandle& handle);
    // Playing, not paused, and, when its sound is heard, the audio engine's emitter not done.
    bool isEmitterPlaying(const EmitterHandle& handle) const;
    bool isEmitterPaused(const EmitterHandle& handle) const;
    // Places the emitter at an absolute position.
    void setEmitterPosition(const EmitterHandle& handle, const float position[3]);
    void setEmitterGain(const EmitterHandle& handle, float gain);
    // Selects an entry of the sound event the emitter plays ("idle", "stop"); kept as the
    // emitter's item.
    void selectEventItem(const EmitterHandle& handle, const std::string& item);
    // The gain of the "interface" sound group.
    float getInterfaceGroupGain() const { return interfaceGroupGain; }
    float interfaceGroupGain = 1.0f;
    // Whether vehicles turn the in-car radio on (scripts and cinematics switch it), and the
    // move to the next song (recorded "sound radio next song").
    bool radioEnabled = true;
    void nextRadioSong();
    // Starts the in-car radio at the station, -1 the current one (recorded "sound radio start
    // <station>"): not over a game music or the player's own music, nor with nothing to play.
    void startRadio(int32_t station);
    // Stops the in-car radio with a short fade, counting the listening time (recorded "sound
    // radio stop").
    void stopRadio();
    // The station the last start asked for (-1 after a stop).
    int32_t radioStation = -1;

    struct Emitter {
        std::string label;
        bool loop = false;
        bool playing = true;
        bool paused = false;
        bool positioned = false;
        float position[3] = {};
        float gain = 1.0f;
        float pitch = 1.0f;
        // The fade of the last stop (-1: never stopped) and the event item last selected.
        float stopFade = -1.0f;
        std::string item;
        // The audio engine's emitter playing the label's sound; empty when nothing is heard.
        sonra::EmitterHandle sound;
        SoundCallback callback = nullptr;
    };
    // The emitter a handle names; null when none.
    const Emitter* GetEmitter(const EmitterHandle& handle) const;
    // The emitters of the label that are playing.
    int32_t PlayingCount(const std::string& label) const;
    // A once-played emitter reaches its end.
    void FinishEmitter(const EmitterHandle& handle);
    // Every playing once-played emitter of the label reaches its end; how many did.
    int32_t FinishEmitters(const std::string& label);
    // Forgets every emitter (stopping the sounds still heard) and the silent sounds.
    void ResetEmitters();
    // The folder the labels' sound files are read from ("./_packRes/" in the pack folder at
    // start); sounds already loaded are forgotten.
    void SetSoundFolder(const std::string& folder);
    // The loaded sound of a label: the description's data-handle table entry (empty for
    // dialogue and one-liners, loaded per play), else the folder's file; empty when none.
    sonra::DataHandle GetSoundData(const std::string& label);

    // The engine-sound pack tables, read when the manager is made and again by init, and kept;
    // free drops them, so that the next lookup reads the files again. A record stays valid
    // until then.
    void loadVehicleSoundPacks();
    void freeVehicleSoundPacks();
    const VehicleSoundPack* findVehicleSoundPack(int32_t id);
    const NpcVehicleSoundPack* findNpcVehicleSoundPack(int32_t id);
    // A label's loaded sound, as the engine sound takes it (empty without one).
    sonra::DataHandle getDataHandle(const std::string& label) { return GetSoundData(label); }
    // A pitch factor on the emitter (1 the recorded pitch), reached at once.
    void setEmitterPitch(const EmitterHandle& handle, float pitch);

    // --- the description-driven manager ------------------------------------------------------------
    // Once: engine settings, the description, banks, preloaded data handles, the music callback.
    void init();
    // Stops every group and clears the initialised flag.
    void shutdown();
    // Shuts down and forgets the description and its data: the next init reads it again.
    void release();
    void stopAllGroups();
    bool IsInitialised() const { return (flags_.load() & kInitialised) != 0; }
    // Whether init read a description.
    bool IsDescribed() const { return described_; }
    int32_t GetFlags() const { return flags_.load(); }
    // The sound source init chose: the archive "sounds.pak" (the profile's packed-data option,
    // -useZip and the file present) or the folder.
    bool UsesArchive() const { return usesArchive_; }
    // The switch that lets plays make emitters at all.
    bool useSounds = true;
    // An emitter for the label, placed and randomised as its sound says, not played.
    EmitterHandle createEmitter(const std::string& label, const float* position);
    void playEmitter(const EmitterHandle& handle, bool loop, float fadeIn);
    void setEmitterVelocity(const EmitterHandle& handle, const float velocity[3]);
    float getEmitterGain(const EmitterHandle& handle) const;
    void stopSfx();
    void pauseSfx();
    void resumeSfx();
    void applyVolumes();
    float getMIntGroupGain() const;
    void resumeMenuMusic();
    // Game music: beginMusic keeps the player's music paused until the last endMusic.
    void playMusic(const std::string& label, bool loop);
    void beginMusic();
    void endMusic();
    int32_t GetMusicCount() const { return musicCount_.load(); }
    // The playlists' names as the preferences store them: "VARKON_NONE", "VARKON_ALL_SONGS" or
    // the library's name, at most 127 characters.
    void getUserPlaylistName(int32_t playlist, char buffer[128]) const;
    int getUserPlaylistCount() const;
    void requestPlaylistRefresh();
    bool isUserPlaylistMode() const { return (flags_.load() & kUserPlaylistMode) != 0; }
    int32_t GetUserMusicState() const { return userMusicState_.load(); }
    // The radio: on at a station (-1 the current one), off, another station (with the tuning
    // jingle), the listening time counted for the achievements.
    void setRadioStation(int32_t station, bool jingle);
    void resetRadioListening();
    void addRadioListening();
    std::string getStationName(int32_t station) const;
    // The stations of the table read last (0 without one).
    int32_t getStationCount() const;
    RadioStationController* GetRadio() const { return radio_.get(); }
    const EmitterHandle& GetRadioEmitter() const { return radioEmitter_; }
    const sonra::SoundPack* GetDescription() const { return pack_; }
    // The player's music changed state (the engine's callback, any thread).
    static void onMusicState(int code);
    // The frame's update: -mute, counters, the player's music, the radio's next item.
    void Update(double elapsedMs) override;
    ~SoundManager() override;

private:
    SoundManager();
    // An emitter of the audio engine playing the label's sound (empty when none is heard),
    // under mutex_.
    sonra::EmitterHandle startSound(const std::string& label, const float* position, bool loop, float fadeIn,
                                    float gain, float pitch, bool withCallback = false,
                                    void (*engineCallback)(const sonra::EmitterHandle&, void*, int32_t) = nullptr);
    // Algorithm of a label's emitter: from the description when one was read, else the loose
    // file; onDemandUid is the sound whose data was made for this play (-1 none).
    sonra::EmitterHandle emitterFor(const std::string& label, const float* position, int32_t* onDemandUid,
                                    float gainFactor = 1.0f, float pitchFactor = 1.0f);
    // The description's sound of a label (an event gives its current sound); -1 when none.
    int32_t soundOf(const std::string& label, bool selectEvent);
    sonra::DataHandle loadDescribed(int32_t uid);
    uint32_t maskOf(const char* name) const;
    void setVolume(const char* mask, float volume);
    void startRadioLocked(int32_t station);
    // The archive when the profile packs its data, -useZip is given and "sounds.pak" is in the
    // current folder; else the sound folder.
    void chooseSource();
    void playRadioItem(const std::string& label, float fade);
    static void onMusicEnded(const sonra::EmitterHandle& emitter, void* user, int32_t code);
    uint32_t nowMs() const;
    // The emitter play of both playEx forms, under mutex_.
    void playLocked(EmitterHandle* out, const std::string& label, const float* position, bool loop, float fadeIn,
                    SoundCallback callback, float gain = 1.0f);
    // Takes the emitter's end callback (once) and calls it, outside mutex_.
    void finished(const sonra::SonraKey& key);
    sonra::DataHandle soundData(const std::string& label);
    std::string soundFolder_ = "./_packRes/";
    // Loaded sounds by label; a label without a file keeps an empty handle, so that the folder
    // is asked once.
    std::map<std::string, sonra::DataHandle> sounds_;
    // The emitters whose records hold an engine emitter: once its sound is done the record lets
    // go of it, so that the engine can end it while the game still names the record.
    std::vector<sonra::SonraKey> heard_;
    void dropDoneSounds();
    int nextHandle_ = 1;
    // The next key of a silent emitter.
    uint32_t nextSilent_ = 0;
    std::map<sonra::SonraKey, Emitter> emitters_;
    std::vector<std::string> silentSounds_;
    // The audio engine's state callback of a heard emitter with an end callback.
    static void onEngineState(const sonra::EmitterHandle& emitter, void* user, int32_t code);

    float stored_[3] = {1.0f, 1.0f, 1.0f};
    float applied_[3] = {1.0f, 1.0f, 1.0f};
    std::vector<std::string> playlists_;
    int playlist_ = -2;

    mutable std::recursive_mutex mutex_;
    bool paused_ = false;
    std::atomic<int32_t> flags_{0};
    bool described_ = false;
    // init found a description it could not read: every play is empty.
    bool broken_ = false;
    bool usesArchive_ = false;
    sonra::SoundPack* pack_ = nullptr;
    std::vector<sonra::DataHandle> data_;
    std::vector<uint8_t> preload_;
    EmitterHandle menuMusicEmitter_;
    EmitterHandle radioEmitter_;
    std::unique_ptr<RadioStationController> radio_;
    uint32_t listeningStart_ = 0;
    bool storedSet_[3] = {};
    static std::atomic<int32_t> userMusicState_;
    static std::atomic<bool> musicChanged_;
    std::atomic<int32_t> musicCount_{0};
    int32_t pollTimer_ = 0;
    bool refreshPlaylists_ = false;
    bool menuMusic_ = false;
    std::string menuMusicName_;
    std::string soundPack_;
    VehicleSoundPacks packs_;
};
