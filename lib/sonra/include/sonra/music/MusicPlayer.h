#pragma once
// Playing an interactive-music stream: the segment player keeps up to three sounding voices
// (current, previous, oldest) while a transition cross-fades, asks its own copy of the stream's
// playlists for the next entry whenever a segment ends, and mixes the voices into one 16-bit
// output. The stream cursor runs it like any decoder cursor, takes state changes from the game
// through a small queue and keeps two snapshots so that the engine can take back audio it has
// decoded ahead but not played.
#include "sonra/decoders/Decoder.h"
#include "sonra/music/MusicStream.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace sonra {

enum MusicVoiceStatus : int32_t { kMusicVoiceEnded = 1, kMusicVoiceIdle = 2, kMusicVoicePlaying = 3, kMusicVoiceLastPass = 4 };

struct MusicVoice {
    int32_t segment = -1;
    int32_t role = 1;   // 1 current, 2 previous, 3 oldest
    int32_t bytePosition = 0;
    int32_t currentFrame = 0;
    int32_t loopStart = 0;
    int32_t endFrame = 0;
    int32_t loopCount = 1;
    int32_t passesLeft = 1;
    int32_t endSelector = 0;
    int32_t status = kMusicVoiceIdle;
    int32_t fadeDelay = 0;    // frames
    int32_t fadeLength = 0;   // frames
    int32_t fadeLeft = 0;
    int32_t gainStep = 0;     // per frame, Q30
    int32_t gain = 0x40000000;
    int32_t buffer = -1;      // decode buffer of an ADPCM player
    bool needsPriming = false;

    bool Sounding() const { return segment >= 0 && status >= kMusicVoicePlaying; }
};

// Everything of a player that a snapshot keeps.
struct MusicPlayerState {
    int32_t previousState = -1, currentState = -1, requestedState = -1;
    int32_t previousPlaylist = -1, currentPlaylist = -1, requestedPlaylist = -1;
    bool restart = true;
    MusicPlaylistEntry entries[3];   // oldest, previous, next request
    int32_t previousRule = -1, currentRule = -1;
    int32_t activeCount = 0;
    MusicVoice voices[3];
    int32_t schedule = -1;   // frame of the current voice, -1 none
    int32_t pendingOffset = 0;
    bool active = true;
    bool bufferInUse[3] = {false, false, false};
};

struct MusicSnapshot {
    MusicPlayerState state;
    MusicPlaylistSet* playlists = nullptr;
};

class MusicSegmentPlayer : public SonraObject {
public:
    static constexpr int32_t kUnity = 0x40000000;

    MusicSegmentPlayer(const MusicStreamDecoderFactory* factory, StreamCursor* stream);
    virtual ~MusicSegmentPlayer();
    MusicSegmentPlayer(const MusicSegmentPlayer&) = delete;
    MusicSegmentPlayer& operator=(const MusicSegmentPlayer&) = delete;

    // False when memory ran out while it was made.
    virtual bool IsOk() const { return playlists_ != nullptr; }
    bool IsActive() const { return s_.active; }
    virtual int Seek() { return 0; }
    virtual void Reset();
    // Bytes produced (whole frames), the largest any voice produced.
    int32_t Decode(void* buffer, int32_t bytes);
    void SetState(int32_t target);
    void Save(MusicSnapshot* out) const;
    void Restore(const MusicSnapshot& in);

    const MusicPlayerState& State() const { return s_; }
    const MusicPlaylistSet& Playlists() const { return *playlists_; }

protected:
    virtual int32_t FrameToByte(int32_t frame) const = 0;
    virtual int32_t AllocateBuffer() { return -1; }
    virtual void ReleaseBuffer(int32_t) {}
    // Up to `frames` frames of the voice from its position into out; 0 at the end of its data.
    virtual int32_t Pull(MusicVoice& v, int16_t* out, int32_t frames) = 0;
    // A negative frame means the loop start; -1 for a frame past the segment.
    virtual int SeekVoice(int32_t frame, MusicVoice& v) = 0;
    virtual void PrimeVoice(MusicVoice&) {}
    virtual void ClearBuffer(int32_t) {}

    int32_t DecodeMain(int16_t* out, int32_t frames);
    int32_t DecodeVoice(int16_t* out, int32_t frames, MusicVoice& v);
    void AddWithFade(MusicVoice& v, const int16_t* samples, int32_t frames, int32_t callFrames, int32_t* acc);
    void Advance();
    const MusicPlaylistEntry* ChooseTarget(const MusicRule& rule);
    void StartCurrent(const MusicRule* rule, const MusicPlaylistEntry* entry, bool newBuffer);
    void FadeOutPrevious(const MusicRule* rule);
    void CutOldest(const MusicRule* rule);
    // Empties a slot, giving its buffer back unless another slot holds the same one.
    void Drop(int slot);
    void CountActive();
    int32_t Cue(int32_t segment, size_t index) const;
    int32_t LastCue(int32_t segment) const;
    bool ValidSegment(int32_t segment) const;

    const MusicStreamDecoderFactory* factory_;
    StreamCursor* stream_;
    MusicFormat format_;
    int32_t frameBytes_ = 0;
    MusicPlaylistSet* playlists_ = nullptr;
    MusicPlayerState s_;
};

class PcmSegmentPlayer : public MusicSegmentPlayer {
public:
    using MusicSegmentPlayer::MusicSegmentPlayer;

protected:
    int32_t FrameToByte(int32_t frame) const override { return frame * format_.blockAlign; }
    int32_t Pull(MusicVoice& v, int16_t* out, int32_t frames) override;
    int SeekVoice(int32_t frame, MusicVoice& v) override;
};

// What the two ADPCM players share: a decode buffer per sounding voice and the block reading.
class AdpcmSegmentPlayer : public MusicSegmentPlayer {
public:
    AdpcmSegmentPlayer(const MusicStreamDecoderFactory* factory, StreamCursor* stream);
    ~AdpcmSegmentPlayer() override;
    bool IsOk() const override { return MusicSegmentPlayer::IsOk() && block_ && samples_[2]; }

protected:
    int32_t FrameToByte(int32_t frame) const override {
        return (frame / format_.samplesPerBlock) * format_.blockAlign;
    }
    int32_t AllocateBuffer() override;
    void ReleaseBuffer(int32_t index) override;
    void ClearBuffer(int32_t index) override;
    int32_t Pull(MusicVoice& v, int16_t* out, int32_t frames) override;
    int SeekVoice(int32_t frame, MusicVoice& v) override;
    void PrimeVoice(MusicVoice& v) override;
    virtual int32_t DecodeBlock(const uint8_t* block, int32_t bytes, int16_t* out) = 0;
    // Reads and decodes the voice's block at its byte position; false at the segment's end.
    bool LoadBlock(MusicVoice& v);

    uint8_t* block_ = nullptr;
    int16_t* samples_[3] = {nullptr, nullptr, nullptr};
    int32_t frames_[3] = {0, 0, 0};
    int32_t used_[3] = {0, 0, 0};
};

class ImaSegmentPlayer : public AdpcmSegmentPlayer {
public:
    using AdpcmSegmentPlayer::AdpcmSegmentPlayer;

protected:
    int32_t DecodeBlock(const uint8_t* block, int32_t bytes, int16_t* out) override;
};

class MsAdpcmSegmentPlayer : public AdpcmSegmentPlayer {
public:
    MsAdpcmSegmentPlayer(const MusicStreamDecoderFactory* factory, StreamCursor* stream);

protected:
    int32_t DecodeBlock(const uint8_t* block, int32_t bytes, int16_t* out) override;

private:
    int16_t coefficients_[256][2] = {};
};

class MusicStreamCursor : public DecoderCursor {
public:
    static constexpr int32_t kQueueSize = 32;

    MusicStreamCursor(MusicStreamDecoderFactory* factory, StreamCursor* stream);
    ~MusicStreamCursor() override;

    int32_t Decode(void* buffer, int32_t bytes) override;
    bool HasData() override { return player_ && player_->IsActive(); }
    void Rewind() override;
    int32_t GetRollbackLimit() const override;
    void RollBack(int32_t bytes) override;
    int Seek(int32_t) override { return player_ ? player_->Seek() : 0; }
    // Looping is the playlists' business.
    void SetLoop(bool) override {}
    // Queues the named state for the next decode call; false for a name that is no state.
    bool SetStateByName(const char* name) override;

    MusicSegmentPlayer* Player() const { return player_; }

private:
    MusicSegmentPlayer* player_ = nullptr;
    MusicSnapshot older_, newer_;
    std::mutex queueMutex_;
    int32_t queue_[kQueueSize] = {};
    int32_t queueHead_ = 0, queueCount_ = 0;
    int32_t calls_ = 0;
    int64_t sinceOlder_ = 0, sinceNewer_ = 0, sinceChange_ = INT64_MAX / 2;
    int32_t interval_ = 0;
    int16_t* scratch_ = nullptr;
};

DecoderFactory* MakeMusicStreamDecoder(const void* params);

} // namespace sonra
