#pragma once
// STAND-IN: the game sound manager as the application shell and the preferences use it: made
// on first use, everything paused and resumed around the social screens, the menu music, the
// three volume settings (applied, stored, defaults) and the user playlists by name. Sound
// banks, groups and playback come with the sound manager itself, which replaces this file.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "IO/Audio/VehicleSoundPacks.h"
#include "sonra/core/SonraHandles.h"

// The game names its emitters with the audio engine's counted handle. A heard emitter's handle
// is the engine's own (copies count it, the last release lets the engine end it); an emitter
// whose label has no sound gets a key of the sound manager's own that names no engine object,
// so that every engine call on it does nothing.
using EmitterHandle = sonra::EmitterHandle;

class SoundManager {
public:
    // The one instance, made when missing.
    static SoundManager* GetInstance();
    // Whether the instance has been made.
    static bool Exists();

    // Pause and resume the music, effect and voice groups and the user's music.
    void pauseAll();
    void resumeAll();
    bool IsAllPaused() const;
    // The menu music: "menu" looped when no name is given. Starting and stopping are recorded
    // as stand-in calls ("sound play menu music <name> <loop>", "sound stop menu music").
    void PlayMenuMusic();
    void PlayMenuMusic(const std::string& name, bool loop);
    void StopMenuMusic();
    bool IsMenuMusicPlaying() const;
    std::string GetMenuMusicName() const;
    // Whether the player's own music plays (set by whoever drives the stand-in).
    bool isUserMusicPlaying() const { return userMusicPlaying.load(); }
    std::atomic<bool> userMusicPlaying{false};
    // The listener's position, forward and up vectors, recorded ("sound listener ...").
    void setListener(const float position[3], const float forward[3], const float up[3]);
    // The sound pack the start-up loads (its banks); unloading drops it. Empty while none is
    // loaded.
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
    void playMusic(const std::string& label);
    float appliedSfxVolume() const;
    float appliedVoiceVolume() const;
    float appliedMusicVolume() const;

    // The player's playlists; -1 is none chosen.
    int getUserPlaylist() const;
    std::string getUserPlaylistName(int playlist) const;
    int findUserPlaylist(const std::string& name) const;
    void setUserPlaylist(int playlist);
    void setUserPlaylistNames(std::vector<std::string> names);

    // STAND-IN for one-shot effects: records the label, volume, pitch, loop flag and whether
    // the one-shot switch was on; returns a handle (never 0).
    int playEx(const std::string& label, float volume, float pitch, bool loop);
    bool oneShot = false;

    // STAND-IN for emitters: a play of a label (at a 3D position or none, looping or once, with
    // a fade-in) makes an emitter that plays until it is stopped (or, once, until the test
    // finishes it, or its sound ends); out, when given, names it. The label is heard when the
    // sound folder holds "<label>.wav" or "<label>.ogg": it plays on an emitter of the audio
    // engine, placed at the position (else beside the listener). Plays are recorded "sound play <label> <loop>
    // <fade-in> <3D flag>", stops by label "sound stop <label> <fade>". The props raise the
    // 3D-play flag around their plays.
    void playEx(EmitterHandle* out, const std::string& label, const float* position, bool loop, float fadeIn);
    bool play3D = false;
    // A sound's end callback: the emitter's handle and the event kind (kSoundFinished when the
    // sound has ended or was stopped). It may run on any thread, the audio engine's among them.
    using SoundCallback = void (*)(const EmitterHandle& handle, int32_t kind);
    static constexpr int32_t kSoundFinished = 4;
    // As playEx above, with an end callback. Only a sound the bank has plays: a label whose file
    // the folder lacks and that is not among the silent sounds, or an empty one, leaves the
    // handle empty. A silent sound ends through FinishEmitter, which calls the callback on the
    // caller's thread; a heard one calls it from the audio engine's thread.
    void playEx(EmitterHandle* out, const std::string& label, const float* position, bool loop, float fadeIn,
                SoundCallback callback);
    // STAND-IN for the bank's sounds that have no file to hear: they play silently.
    void SetSilentSound(const std::string& label, bool inBank);
    // Stops every emitter of the label.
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
    // STAND-IN for the in-car radio: its enabled flag and its move to the next song (recorded
    // "sound radio next song").
    bool radioEnabled = true;
    void nextRadioSong();
    // Starts the in-car radio at the station (recorded "sound radio start <station>"); the
    // station playing now, -1 before the first start.
    void startRadio(int32_t station);
    // Stops the in-car radio (recorded "sound radio stop").
    void stopRadio();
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
    // The loaded sound of a label; empty when the folder has no file of that name.
    sonra::DataHandle GetSoundData(const std::string& label);

    // The engine-sound pack tables, read on the first lookup (or load) and kept; free drops
    // them, so that the next lookup reads the files again. A record stays valid until then.
    void loadVehicleSoundPacks();
    void freeVehicleSoundPacks();
    const VehicleSoundPack* findVehicleSoundPack(int32_t id);
    const NpcVehicleSoundPack* findNpcVehicleSoundPack(int32_t id);
    // A label's loaded sound, as the engine sound takes it (empty without a file).
    sonra::DataHandle getDataHandle(const std::string& label) { return GetSoundData(label); }
    // A pitch factor on the emitter (1 the recorded pitch), reached at once.
    void setEmitterPitch(const EmitterHandle& handle, float pitch);

    // STAND-IN for the character sound manager's animation sounds: a character's clip with a
    // sound event reached a position (ms from the clip's start) of its length, wrapping or not.
    // Recorded "sound animation <sound> <position> <length> <wrapped>".
    void playAnimationSound(const void* character, int32_t sound, float position, float length, bool wrapped);

private:
    SoundManager() = default;
    // An emitter of the audio engine playing the label's sound (empty when none is heard),
    // under mutex_.
    sonra::EmitterHandle startSound(const std::string& label, const float* position, bool loop, float fadeIn,
                                    float gain, float pitch, bool withCallback = false);
    // The emitter play of both playEx forms, under mutex_.
    void playLocked(EmitterHandle* out, const std::string& label, const float* position, bool loop, float fadeIn,
                    SoundCallback callback);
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
    int playlist_ = -1;

    mutable std::mutex mutex_;
    bool paused_ = false;
    bool menuMusic_ = false;
    std::string menuMusicName_;
    std::string soundPack_;
    VehicleSoundPacks packs_;
};
