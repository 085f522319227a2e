#pragma once
// The interactive-music stream ("SrmF" file): one file holding many short music segments with
// their cue points, playlists that order them, named states (moods) bound to playlists, and the
// rules of passing from one state to another. The factory reads the file once, on the first
// cursor; everything it reads is checked against the bytes the file holds.
#include "sonra/decoders/Decoder.h"
#include "sonra/music/MusicPlaylist.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace sonra {

// How the music passes from one state to another.
struct MusicRule {
    int32_t kind = 0;            // 1 continue the target's current entry at the same frame, else its next entry
    int32_t sync = 0;            // 0 at once; else at the exit cue, the old music fading from 4 the next
                                 // cue, 5 the next cue from index 3, 6 the exit cue
    int32_t startSelector = 0;   // for the new entry: 1 its first cue, else its entry cue
    int32_t endSelector = 0;     // for the old music: 1 its last cue, else its exit cue
    float fadeInLength = 0.0f;   // seconds
    float fadeInEnd = 0.0f;
    float fadeOutLength = 0.0f;
    float fadeOutDelay = 0.0f;
    int32_t unused = 0;
};

struct MusicTransition {
    int32_t rule = -1;   // -1: no transition
    int32_t restart = 0; // non-zero: the target playlist starts again when entered
};

struct MusicSegment {
    int32_t offset = 0;   // from the audio data offset
    int32_t bytes = 0;
    int32_t frames = 0;
    // 0 the start, 1 the entry cue, 2 the exit cue, last the segment's last frame, 3 and up
    // further cues.
    std::vector<int32_t> cues;
};

// The stream's sample format ("Afmt").
struct MusicFormat {
    int32_t codec = 0;   // 1 PCM, 2 Microsoft ADPCM, 17 IMA ADPCM
    int32_t channels = 0;
    int32_t sampleRate = 0;
    int32_t blockAlign = 0;
    int32_t samplesPerBlock = 0;   // ADPCM
};

// Everything the file describes, read once and shared by every cursor that plays the stream.
class MusicStreamDecoderFactory : public DecoderFactory {
public:
    static constexpr int32_t kMaxChannels = 8;
    static constexpr int32_t kMaxRuleBytes = 36;
    static constexpr int32_t kMaxCoefficients = 256;
    static constexpr int32_t kMaxSampleRate = 768000;

    MusicStreamDecoderFactory() = default;
    MusicStreamDecoderFactory(const MusicStreamDecoderFactory&) = delete;
    MusicStreamDecoderFactory& operator=(const MusicStreamDecoderFactory&) = delete;

    // Reads the stream on first use; a cursor over a stream that could not be read, or of a
    // coding without a player, reports zero channels.
    DecoderCursor* CreateCursor(StreamCursor* stream) override;
    int Type() const override { return kDecoderMusicStream; }

    // Reads the whole description from the stream (once; later calls answer the first result).
    // False, with a log line, for a file without the magic, a chunk area shorter than the header
    // promises, records that do not fit their chunk, or playlists that cannot be built.
    bool Read(StreamCursor* stream);
    bool IsRead() const { return read_; }
    bool IsValid() const { return valid_; }

    const MusicFormat& Format() const { return format_; }
    int32_t AudioOffset() const { return audioOffset_; }
    const std::vector<MusicSegment>& Segments() const { return segments_; }
    const MusicPlaylistSet& Playlists() const { return playlists_; }
    const std::vector<int32_t>& StatePlaylists() const { return states_; }
    // -1 for a name that is no state (names compare exactly).
    int32_t FindState(const char* name) const;
    const std::vector<MusicRule>& Rules() const { return rules_; }
    // Per source state, one transition per target state in state order.
    const std::vector<std::vector<MusicTransition>>& Transitions() const { return transitions_; }
    const std::vector<int16_t>& Coefficients() const { return coefficients_; }

private:
    bool ReadChunks(const uint8_t* area, int32_t size, int32_t streamSize);
    void FixCues();

    std::mutex readMutex_;
    bool read_ = false;
    bool valid_ = false;
    int32_t headerLength_ = 0;
    int32_t audioOffset_ = 0;
    MusicFormat format_;
    std::vector<MusicSegment> segments_;
    MusicPlaylistSet playlists_;
    std::vector<int32_t> states_;
    std::map<std::string, int32_t> stateNames_;
    std::vector<MusicRule> rules_;
    std::vector<std::vector<MusicTransition>> transitions_;
    std::vector<int16_t> coefficients_;   // pairs
};

} // namespace sonra
