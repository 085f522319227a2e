/*
 * Reads the header of a chunked music stream into the tables that playback needs: format, segments
 * with cue frames, playlists, states, rules and transitions. Read checks the fixed header, loads
 * the area between it and the audio data and hands that to ReadChunks, which fills the tables
 * chunk by chunk and then checks them against each other. FixCues completes the cue lists last. A
 * broken layout or format fails the whole file, while a bad segment, cue or reference is logged
 * and then silenced, skipped or cleared.
 */
#include "sonra/music/MusicStream.h"

#include "sonra/decoders/StreamSource.h"
#include "../util/LittleEndian.h"

#include <cstring>

namespace sonra {

namespace {

// Copies the bits, because reading them through a cast pointer would break the aliasing rules.
float LoadF32(const uint8_t* p) {
    const uint32_t bits = LoadU32(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

int32_t LoadI32(const uint8_t* p) {
    return int32_t(LoadU32(p));
}

// A chunk of records: an int32 count and that many records of equal size, each at least
// `least` and at most `most` bytes. False (a log line) when they do not fit the chunk.
bool Records(const char* tag, const uint8_t* payload, uint32_t size, int32_t least, int32_t most, int32_t* count,
             int32_t* recordSize) {
    *count = 0;
    *recordSize = 0;
    if (size < 4) {
        Log("MusicStream: chunk %.4s of %u bytes holds no count", tag, size);
        return false;
    }
    const int32_t c = LoadI32(payload);
    // An empty chunk is valid. Count and size stay 0, so the callers' loops do not run and the
    // division below never sees a zero.
    if (c == 0) return true;
    const uint32_t room = size - 4;
    // The record size is not stored but derived: 100 bytes after the count and 8 records give 12
    // bytes each, with the 4 left over ignored. Callers step by this size, so records longer than
    // the fields they read still work. Testing c against room first keeps the quotient at 1 or
    // more.
    if (c < 0 || uint32_t(c) > room || int64_t(room / uint32_t(c)) < least || int64_t(room / uint32_t(c)) > most) {
        Log("MusicStream: chunk %.4s counts %d records, which do not fit its %u bytes", tag, c, room);
        return false;
    }
    *count = c;
    *recordSize = int32_t(room / uint32_t(c));
    return true;
}

} // namespace

// Takes no lock, so call it after Read has returned. It gives -1 for null, for an unknown name and
// for a state whose name had no terminator.
int32_t MusicStreamDecoderFactory::FindState(const char* name) const {
    if (!name) return -1;
    auto it = stateNames_.find(name);
    return it == stateNames_.end() ? -1 : it->second;
}

// Does the work once and then repeats its answer: later calls return valid_ without touching their
// stream, so a failure is final for this object. The tables can be partly filled after a failure;
// use them only when this returned true.
bool MusicStreamDecoderFactory::Read(StreamCursor* stream) {
    // Cursors may be made on the game thread and the update thread at once.
    std::lock_guard<std::mutex> lock(readMutex_);
    if (read_) return valid_;
    // Set before the checks, so each early return below counts as the one attempt, a null stream
    // included.
    read_ = true;
    if (!stream) return false;
    const int32_t size = stream->Size();
    if (stream->Tell() != 0 && stream->Seek(0, kFromStart) != 0) {
        Log("MusicStream: cannot seek to the start");
        return false;
    }
    uint8_t head[8];
    if (stream->Read(head, 8) != 8 || std::memcmp(head, "SrmF", 4) != 0) {
        Log("MusicStream: no SrmF magic");
        return false;
    }
    const uint32_t headerLength = LoadU32(head + 4);
    // The audio offset sits in header bytes 12 to 15, hence the least length of 16. The 8 bytes
    // already read come off the file size.
    if (headerLength < 16 || headerLength > uint32_t(size) - 8) {
        Log("MusicStream: header of %u bytes in a file of %d", headerLength, size);
        return false;
    }
    headerLength_ = int32_t(headerLength);
    std::vector<uint8_t> header(headerLength);
    if (stream->Read(header.data(), headerLength_) != headerLength_) {
        Log("MusicStream: short header");
        return false;
    }
    audioOffset_ = LoadI32(header.data() + 12);
    // The chunk area starts after the first 8 bytes and the header, and ends 8 bytes before the
    // audio. A header of 24 bytes and an audio offset of 1000 give 960 bytes, from 32 to 992.
    const int64_t area = int64_t(audioOffset_) - headerLength_ - 16;
    if (audioOffset_ < 0 || audioOffset_ > size || area < 0) {
        Log("MusicStream: audio data offset %d outside the file of %d bytes", audioOffset_, size);
        return false;
    }
    // The spare byte keeps data() a real pointer when the area is empty.
    std::vector<uint8_t> chunks(size_t(area) + 1);
    if (stream->Read(chunks.data(), int32_t(area)) != int32_t(area)) {
        Log("MusicStream: the chunk area of %lld bytes is cut short", static_cast<long long>(area));
        return false;
    }
    if (!ReadChunks(chunks.data(), int32_t(area), size)) return false;
    // Needs the frame counts that ReadChunks has trimmed, and must run only once, since it appends
    // to the cue lists.
    FixCues();
    valid_ = true;
    return true;
}

// Walks the chunks by tag and size, then settles what depends on more than one of them. Cues has
// to follow Segm, because its records are checked against the segments read so far; references
// from Stat and Trsn are checked after the loop, so those may come before the chunks they refer
// to. A repeated Segm, Stat or Rule chunk replaces the earlier one, while Cues and Trsn chunks add
// up.
bool MusicStreamDecoderFactory::ReadChunks(const uint8_t* area, int32_t areaSize, int32_t streamSize) {
    bool haveFormat = false;
    // Cue frames wait here, one list per segment, until the format is known and the frame counts
    // are trimmed.
    std::vector<std::vector<int32_t>> cues;
    // Source state and transition. They wait here because the number of states may not be known
    // yet.
    std::vector<std::pair<int32_t, MusicTransition>> transitions;
    int32_t pos = 0;
    // A tail of fewer than 8 bytes holds no tag and size and is ignored.
    while (areaSize - pos >= 8) {
        const char* tag = reinterpret_cast<const char*>(area + pos);
        const uint32_t size = LoadU32(area + pos + 4);
        const uint8_t* p = area + pos + 8;
        // Comparing with what is left, rather than adding to pos, keeps a huge size from wrapping.
        // It also makes the cast to int32_t below fit.
        if (size > uint32_t(areaSize - pos - 8)) {
            Log("MusicStream: chunk %.4s of %u bytes runs past the chunk area", tag, size);
            return false;
        }
        pos += 8 + int32_t(size);
        int32_t count = 0, width = 0;
        if (!std::memcmp(tag, "Afmt", 4)) {
            if (size < 12) {
                Log("MusicStream: format chunk of %u bytes", size);
                return false;
            }
            format_.codec = LoadU16(p);
            format_.channels = LoadU16(p + 2);
            format_.sampleRate = LoadI32(p + 4);
            format_.blockAlign = LoadU16(p + 8);
            haveFormat = true;
        } else if (!std::memcmp(tag, "Msae", 4)) {
            // Under 4 bytes there is no count to read, and -1 fails the check below. A pair takes
            // 4 bytes, so 7 pairs need a chunk of at least 32.
            const int32_t k = size >= 4 ? LoadI16(p + 2) : -1;
            if (k < 0 || k > kMaxCoefficients || size < 4 + 4 * uint32_t(k)) {
                Log("MusicStream: coefficient chunk of %u bytes names %d pairs", size, k);
                return false;
            }
            format_.samplesPerBlock = LoadI16(p);
            coefficients_.resize(size_t(2 * k));
            for (int32_t i = 0; i < 2 * k; ++i) coefficients_[size_t(i)] = LoadI16(p + 4 + 2 * i);
        } else if (!std::memcmp(tag, "Segm", 4)) {
            if (!Records(tag, p, size, 12, INT32_MAX, &count, &width)) return false;
            segments_.assign(size_t(count), MusicSegment{});
            cues.assign(size_t(count), {});
            for (int32_t i = 0; i < count; ++i) {
                const uint8_t* r = p + 4 + int64_t(i) * width;
                MusicSegment& s = segments_[size_t(i)];
                s.offset = LoadI32(r);
                s.bytes = LoadI32(r + 4);
                s.frames = LoadI32(r + 8);
                // The sum is 64-bit, so large offsets cannot wrap past the check. A bad segment is
                // zeroed rather than removed, which keeps the indices of the later ones that cues
                // refer to.
                if (s.offset < 0 || s.bytes < 0 || s.frames < 0 ||
                    int64_t(audioOffset_) + s.offset + s.bytes > streamSize) {
                    Log("MusicStream: segment %d (%d bytes at %d) lies outside the file; it stays silent", i, s.bytes,
                        s.offset);
                    s.offset = s.bytes = s.frames = 0;
                }
            }
        } else if (!std::memcmp(tag, "Cues", 4)) {
            if (!Records(tag, p, size, 12, INT32_MAX, &count, &width)) return false;
            for (int32_t i = 0; i < count; ++i) {
                const uint8_t* r = p + 4 + int64_t(i) * width;
                const int32_t segment = LoadI32(r + 4), frame = LoadI32(r + 8);
                // The frame count may still shrink once the format is known, so cues are checked a
                // second time after that.
                if (segment < 0 || size_t(segment) >= segments_.size() || frame < 0 ||
                    frame >= segments_[size_t(segment)].frames) {
                    Log("MusicStream: cue %d (segment %d, frame %d) names no frame of a segment; skipped", i, segment,
                        frame);
                    continue;
                }
                cues[size_t(segment)].push_back(frame);
            }
        } else if (!std::memcmp(tag, "Plst", 4)) {
            if (!Records(tag, p, size, 8, INT32_MAX, &count, &width)) return false;
            playlists_.Allocate(count);
            // Stops once the playlists report a failure; the IsOk check after the tag chain then
            // fails the file.
            for (int32_t i = 0; i < count && playlists_.IsOk(); ++i) {
                const uint8_t* r = p + 4 + int64_t(i) * width;
                MusicPlaylistRecord record;
                record.mode = LoadI32(r);
                record.loopCount = LoadI32(r + 4);
                playlists_.SetPlaylist(i, record);
            }
        } else if (!std::memcmp(tag, "Grps", 4)) {
            if (!Records(tag, p, size, 24, INT32_MAX, &count, &width)) return false;
            for (int32_t i = 0; i < count && playlists_.IsOk(); ++i) {
                const uint8_t* r = p + 4 + int64_t(i) * width;
                MusicGroupRecord record;
                record.playlist = LoadI32(r);
                record.unused = LoadI32(r + 4);
                record.kind = LoadI32(r + 8);
                record.history = LoadI32(r + 12);
                record.loops = LoadI32(r + 16);
                record.plays = LoadI32(r + 20);
                playlists_.AddGroup(record);
            }
        } else if (!std::memcmp(tag, "Grpe", 4)) {
            if (!Records(tag, p, size, 32, INT32_MAX, &count, &width)) return false;
            for (int32_t i = 0; i < count && playlists_.IsOk(); ++i) {
                const uint8_t* r = p + 4 + int64_t(i) * width;
                MusicEntryRecord record;
                record.playlist = LoadI32(r);
                record.entry = LoadI32(r + 4);
                record.group = LoadI32(r + 8);
                record.segment = LoadI32(r + 12);
                record.startSelector = LoadI32(r + 16);
                record.endSelector = LoadI32(r + 20);
                record.loopCount = LoadI32(r + 24);
                record.weight = LoadI32(r + 28);
                playlists_.AddEntry(record);
            }
        } else if (!std::memcmp(tag, "Stat", 4)) {
            // Four bytes of playlist index and at least one for the terminator of the name.
            if (!Records(tag, p, size, 5, INT32_MAX, &count, &width)) return false;
            states_.assign(size_t(count), -1);
            stateNames_.clear();
            for (int32_t i = 0; i < count; ++i) {
                const uint8_t* r = p + 4 + int64_t(i) * width;
                states_[size_t(i)] = LoadI32(r);
                const char* name = reinterpret_cast<const char*>(r + 4);
                const size_t room = size_t(width - 4);
                const size_t length = strnlen(name, room);
                // No zero byte was found within the record. The state keeps its index and
                // playlist, but FindState cannot reach it.
                if (length == room) {
                    Log("MusicStream: the name of state %d has no terminator; the state has no name", i);
                    continue;
                }
                // If two states share a name, the later index wins.
                stateNames_[std::string(name, length)] = i;
            }
        } else if (!std::memcmp(tag, "Rule", 4)) {
            if (!Records(tag, p, size, 32, kMaxRuleBytes, &count, &width)) return false;
            rules_.assign(size_t(count), MusicRule{});
            for (int32_t i = 0; i < count; ++i) {
                const uint8_t* r = p + 4 + int64_t(i) * width;
                MusicRule& rule = rules_[size_t(i)];
                rule.kind = LoadI32(r);
                rule.sync = LoadI32(r + 4);
                rule.startSelector = LoadI32(r + 8);
                rule.endSelector = LoadI32(r + 12);
                rule.fadeInLength = LoadF32(r + 16);
                rule.fadeInEnd = LoadF32(r + 20);
                rule.fadeOutLength = LoadF32(r + 24);
                rule.fadeOutDelay = LoadF32(r + 28);
            }
        } else if (!std::memcmp(tag, "Trsn", 4)) {
            if (!Records(tag, p, size, 16, INT32_MAX, &count, &width)) return false;
            for (int32_t i = 0; i < count; ++i) {
                // The four bytes at r + 4 are not used: the target follows from the order of a
                // source's records.
                const uint8_t* r = p + 4 + int64_t(i) * width;
                MusicTransition t;
                t.rule = LoadI32(r + 8);
                t.restart = LoadI32(r + 12);
                transitions.emplace_back(LoadI32(r), t);
            }
        }
        // Other tags are stepped over by their size.
        if (!playlists_.IsOk()) {
            Log("MusicStream: the playlists cannot be built from chunk %.4s", tag);
            return false;
        }
    }

    // The format: 16-bit output of one to eight channels from PCM or one of the two ADPCM codings.
    MusicFormat& f = format_;
    const bool known = f.codec == 1 || f.codec == 2 || f.codec == 17;
    // A PCM block must be exactly one 16-bit frame, 4 bytes for stereo. An ADPCM block must exceed
    // 7 bytes per channel, so blockAlign is never zero in the divisions below.
    if (!haveFormat || !known || f.channels < 1 || f.channels > kMaxChannels || f.sampleRate <= 0 || f.sampleRate > kMaxSampleRate ||
        (f.codec == 1 && f.blockAlign != 2 * f.channels) || (f.codec != 1 && f.blockAlign <= 7 * f.channels) ||
        (f.codec == 2 && f.channels > 2)) {
        Log("MusicStream: no usable format (codec %d, %d channels, %d Hz, blocks of %d bytes)", f.codec, f.channels,
            f.sampleRate, f.blockAlign);
        return false;
    }
    // IMA ADPCM: each channel's 4-byte block header carries one sample and each further byte two.
    // A stereo block of 2048 bytes gives (2048 - 8) * 2 / 2 + 1 = 2041 samples per channel. This
    // replaces any value from an Msae chunk.
    if (f.codec == 17) f.samplesPerBlock = (f.blockAlign - 4 * f.channels) * 2 / f.channels + 1;
    if (f.codec == 2) {
        // Here the 7-byte header of each channel carries two samples, so a mono block of 256 bytes
        // holds at most 249 * 2 + 2 = 500. The file may name fewer, down to those two.
        const int32_t most = (f.blockAlign - 7 * f.channels) * 2 / f.channels + 2;
        if (f.samplesPerBlock < 2 || f.samplesPerBlock > most || coefficients_.empty()) {
            Log("MusicStream: Microsoft ADPCM with %d samples per block and %zu coefficient pairs", f.samplesPerBlock,
                coefficients_.size() / 2);
            return false;
        }
    }
    // A segment names no more frames than its bytes hold.
    for (size_t i = 0; i < segments_.size(); ++i) {
        MusicSegment& s = segments_[i];
        // For ADPCM a last block cut short counts in full: 1500 bytes in blocks of 1024 with 2041
        // samples each allow 4082 frames. PCM drops a partial frame instead.
        const int64_t blocks = (int64_t(s.bytes) + f.blockAlign - 1) / f.blockAlign;
        const int64_t most = f.codec == 1 ? s.bytes / f.blockAlign : blocks * f.samplesPerBlock;
        if (s.frames > most) {
            Log("MusicStream: segment %zu names %d frames but holds %lld", i, s.frames, static_cast<long long>(most));
            s.frames = int32_t(most);
        }
        s.cues.clear();
        // Frame 0 leads each list, which FixCues relies on. The file's cues follow in file order,
        // without those past the trimmed end.
        s.cues.push_back(0);
        for (int32_t frame : cues[i])
            if (frame < s.frames) s.cues.push_back(frame);
    }
    // Checked only now, because the playlists may come after the states. -1 stands for no
    // playlist.
    for (int32_t& playlist : states_) {
        if (playlist < -1 || playlist >= playlists_.Count()) {
            Log("MusicStream: a state names playlist %d of %d; it plays nothing", playlist, playlists_.Count());
            playlist = -1;
        }
    }
    // Each source's transitions in target order, as many as there are states.
    transitions_.assign(states_.size(), {});
    for (auto& [source, t] : transitions) {
        // With three states, a fourth transition from the same source is skipped.
        if (source < 0 || size_t(source) >= states_.size() || transitions_[size_t(source)].size() >= states_.size()) {
            Log("MusicStream: a transition from state %d has no place; skipped", source);
            continue;
        }
        // -1 stands for no rule and passes unchanged.
        if (t.rule < -1 || t.rule >= int32_t(rules_.size())) {
            Log("MusicStream: a transition from state %d names rule %d of %zu; none", source, t.rule, rules_.size());
            t.rule = -1;
        }
        transitions_[size_t(source)].push_back(t);
    }
    return true;
}

// Brings each list to at least four entries, the last being the final frame. In a segment of 1000
// frames, no cue from the file gives 0, 0, 999, 999; one at 500 gives 0, 500, 999, 999; cues at
// 200 and 500 give 0, 200, 500, 999.
void MusicStreamDecoderFactory::FixCues() {
    for (MusicSegment& s : segments_) {
        const int32_t last = s.frames - 1;
        if (s.cues.size() == 1) s.cues.push_back(0);
        if (s.cues.size() < 3) s.cues.push_back(last);
        s.cues.push_back(last);
    }
}

} // namespace sonra
