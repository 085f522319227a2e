/*
 * Plays interactive music by decoding playlist segments and cross-fading up to three voices: slot
 * 0 is current, slot 1 is on its way out, slot 2 is the oldest and is cut short. SetState requests
 * a state and Advance carries it out, at once or at a scheduled frame; Decode lets the voices
 * produce samples through the codec's Pull and SeekVoice and sums them in a shared accumulator.
 * The cursor on top queues state changes by name and keeps two snapshots of the player, from which
 * it can roll back and replay up to an earlier byte.
 */
#include "sonra/music/MusicPlayer.h"

#include "sonra/decoders/StreamSource.h"
#include "sonra/decoders/WavBlockCursors.h"

#include <algorithm>
#include <cstring>

namespace sonra {

namespace {

// The mixing accumulator all music cursors share. Cursors size it when they are made, for
// requests of up to kMixFrames frames, so that decoding does not allocate; since a cursor may be
// made (or a sound decoded at load) on the game thread while the update thread mixes, the
// accumulator is used under its mutex.
constexpr size_t kMixFrames = 16384;
// A resize can move the samples, so a pointer into the vector holds only while the mutex is held.
std::vector<int32_t>& Accumulator() {
    static std::vector<int32_t> acc;
    return acc;
}
std::mutex& AccumulatorMutex() {
    static std::mutex m;
    return m;
}

// Truncates toward zero and saturates, since converting an out-of-range double to int32_t is
// undefined. The lower bound is -INT32_MAX, so a result can be negated without overflow. 0.5 s at
// 44100 Hz gives 22050.
int32_t Frames(float seconds, int32_t rate) {
    const double f = double(seconds) * rate;
    return f >= 2147483647.0 ? INT32_MAX : f <= -2147483647.0 ? -INT32_MAX : int32_t(f);
}

} // namespace

// --- the player -----------------------------------------------------------------------------

MusicSegmentPlayer::MusicSegmentPlayer(const MusicStreamDecoderFactory* factory, StreamCursor* stream)
    : factory_(factory), stream_(stream), format_(factory->Format()) {
    frameBytes_ = format_.channels * 2;
    playlists_ = new MusicPlaylistSet(factory->Playlists());
    // Without a playlist set the player stays silent: SetState returns at once and Decode yields
    // 0.
    if (playlists_ && !playlists_->IsOk()) {
        delete playlists_;
        playlists_ = nullptr;
    }
}

MusicSegmentPlayer::~MusicSegmentPlayer() {
    delete playlists_;
}

bool MusicSegmentPlayer::ValidSegment(int32_t segment) const {
    return segment >= 0 && size_t(segment) < factory_->Segments().size() &&
           factory_->Segments()[size_t(segment)].frames > 0;
}

// The code treats cue 1 as the entry after a lead-in, cue 2 as the end of a pass and the last cue
// as the end of the tail. A segment with fewer cues yields its last one, so with cues 0 and 5000,
// index 2 gives 5000. A usable segment must have at least one cue.
int32_t MusicSegmentPlayer::Cue(int32_t segment, size_t index) const {
    if (!ValidSegment(segment)) return 0;
    const std::vector<int32_t>& cues = factory_->Segments()[size_t(segment)].cues;
    return index < cues.size() ? cues[index] : cues.back();
}

int32_t MusicSegmentPlayer::LastCue(int32_t segment) const {
    return ValidSegment(segment) ? factory_->Segments()[size_t(segment)].cues.back() : 0;
}

// The voices are dropped before the state is replaced, so that their buffers are released while
// their indices are still known. Slots 0 to 2 then get roles 1 to 3.
void MusicSegmentPlayer::Reset() {
    if (playlists_)
        for (int32_t p = 0; p < playlists_->Count(); ++p) playlists_->ResetPlaylist(p);
    for (int slot = 0; slot < 3; ++slot) Drop(slot);
    MusicPlayerState fresh;
    for (int slot = 0; slot < 3; ++slot) {
        fresh.voices[slot].role = slot + 1;
        fresh.bufferInUse[slot] = false;
    }
    s_ = fresh;
}

// Moving a voice to another slot copies its buffer index, so for a moment two slots name the same
// buffer. It is released only if no other slot uses it. The role belongs to the slot and survives.
void MusicSegmentPlayer::Drop(int slot) {
    MusicVoice& v = s_.voices[slot];
    if (v.buffer >= 0) {
        bool shared = false;
        for (int other = 0; other < 3; ++other)
            if (other != slot && s_.voices[other].buffer == v.buffer) shared = true;
        if (!shared) ReleaseBuffer(v.buffer);
    }
    const int32_t role = v.role;
    v = MusicVoice{};
    v.role = role;
}

void MusicSegmentPlayer::CountActive() {
    s_.activeCount = 0;
    for (const MusicVoice& v : s_.voices) s_.activeCount += v.Sounding() ? 1 : 0;
}

// Looks up the transition from the current state to the target. Before any state has been entered
// there is no rule and the target starts at once. A synchronised rule with music sounding only
// sets schedule, and Decode makes the switch when it gets there.
void MusicSegmentPlayer::SetState(int32_t target) {
    if (!playlists_ || target < 0 || size_t(target) >= factory_->StatePlaylists().size()) return;
    const int32_t oldRequest = s_.requestedState, oldPlaylist = s_.requestedPlaylist;
    s_.requestedState = target;
    if (s_.currentState >= 0) {
        const auto& targets = factory_->Transitions()[size_t(s_.currentState)];
        const MusicTransition t = size_t(target) < targets.size() ? targets[size_t(target)] : MusicTransition{};
        s_.currentRule = t.rule;
        s_.restart = t.restart != 0;
    }
    s_.requestedPlaylist = factory_->StatePlaylists()[size_t(target)];
    if (s_.currentRule < 0 && s_.currentState >= 0) {
        // No way from the current state to this one: the request is ignored.
        s_.requestedState = oldRequest;
        s_.requestedPlaylist = oldPlaylist;
        return;
    }
    const MusicRule* rule = s_.currentRule >= 0 ? &factory_->Rules()[size_t(s_.currentRule)] : nullptr;
    if (rule && rule->sync != 0 && s_.voices[0].Sounding()) {
        if (const MusicPlaylistEntry* next = playlists_->PeekEntry(s_.requestedPlaylist)) {
            // Places the switch so that the next segment's cue 1 falls on the current one's cue 2.
            // With cue 2 at 10000 and a lead-in of 400 frames, the next segment starts at 9600.
            s_.schedule = Cue(s_.voices[0].segment, 2) - (next->startSelector == 1 ? Cue(next->segment, 1) : 0);
            return;
        }
    }
    Advance();
}

// Kind 1 carries the place in the current playlist over to the requested one. If the current voice
// has hardly come in, still quieter than the previous voice or short of its cue 1, the two swap
// slots and the change starts from the older voice. Other kinds take an entry from the requested
// playlist, reset first if the transition asks for it. The result is a copy in entries[2], so the
// rule can overwrite its selectors.
const MusicPlaylistEntry* MusicSegmentPlayer::ChooseTarget(const MusicRule& rule) {
    const MusicPlaylistEntry* e = nullptr;
    if (rule.kind == 1) {
        bool back = false;
        MusicVoice& cur = s_.voices[0];
        MusicVoice& prev = s_.voices[1];
        if (s_.activeCount >= 2 && prev.Sounding()) {
            if (s_.entries[1].transition == 1)
                back = s_.requestedState != s_.currentState && cur.gain < prev.gain;
            else if (s_.entries[1].startSelector == 1)
                back = cur.currentFrame < Cue(cur.segment, 1);
        }
        if (!back) {
            playlists_->CopyPosition(s_.currentPlaylist, s_.requestedPlaylist);
        } else {
            if (s_.previousPlaylist == s_.currentPlaylist) playlists_->RestorePlaylist(s_.currentPlaylist);
            playlists_->CopyPosition(s_.previousPlaylist, s_.requestedPlaylist);
            std::swap(cur, prev);
            cur.role = 1;
            prev.role = 2;
        }
        e = playlists_->GetEntry(s_.requestedPlaylist, 1);
        if (rule.fadeOutLength <= 0.0f) {
            Drop(1);
            Drop(2);
            CountActive();
        }
    } else {
        if (s_.restart) {
            playlists_->ResetPlaylist(s_.requestedPlaylist);
            s_.restart = false;
        }
        e = playlists_->GetEntry(s_.requestedPlaylist, 0);
    }
    if (!e) return nullptr;
    s_.entries[2] = *e;
    s_.entries[2].transition = rule.kind;
    s_.entries[2].startSelector = rule.startSelector;
    return &s_.entries[2];
}

// Moves the music on by one entry; called from SetState, from a scheduled frame in Decode and from
// the end of a segment in DecodeVoice. Until the shift at the end, entries[1] is still the
// outgoing entry. An entry naming an unusable segment counts as no entry, and the current voice
// then plays out its last pass.
void MusicSegmentPlayer::Advance() {
    const MusicRule* rule = nullptr;
    const MusicPlaylistEntry* next = nullptr;
    if (s_.requestedState == s_.currentState || s_.currentState < 0 || s_.currentRule < 0) {
        if (const MusicPlaylistEntry* e = playlists_->GetEntry(s_.requestedPlaylist, 0)) {
            s_.entries[2] = *e;
            next = &s_.entries[2];
        }
    } else {
        rule = &factory_->Rules()[size_t(s_.currentRule)];
        next = ChooseTarget(*rule);
    }
    if (next && !ValidSegment(next->segment)) {
        Log("MusicStream: a playlist entry names segment %d, which holds nothing", next->segment);
        next = nullptr;
    }
    if (next) {
        int32_t n = s_.activeCount;
        // The old voice sounds on beside the new one if a rule synchronises or fades it or,
        // without a rule, if it has a tail after cue 2 or the new one has a lead-in. Otherwise a
        // lone voice is replaced in slot 0 and its buffer is reused.
        const bool stays = rule ? (rule->sync != 0 || rule->fadeOutLength > 0.0f)
                                : (s_.entries[1].endSelector == 1 || next->startSelector == 1);
        bool newBuffer = false;
        if (n == 0) {
            n = 1;
            newBuffer = true;
        } else if (stays) {
            n = std::min(n + 1, 3);
        }
        if (n >= 2) {
            // The current voice moves on: the new one needs a buffer of its own.
            if (n == 3) CutOldest(rule);
            // This must follow CutOldest, which copies slot 1 to slot 2 before slot 1 is
            // overwritten with slot 0 here.
            FadeOutPrevious(rule);
            // Slot 1 has taken over this buffer. If slot 0 kept the index, both voices would
            // decode into the same samples.
            s_.voices[0].buffer = -1;
            newBuffer = true;
        }
        s_.activeCount = n;
        StartCurrent(rule, next, newBuffer);
        MusicVoice& v = s_.voices[0];
        const MusicPlaylistEntry* after = playlists_->PeekEntry(s_.requestedPlaylist);
        // In the last pass, a following entry with a lead-in has to start before cue 2, and one
        // that follows a tail has to start at cue 2, while the tail goes on.
        if (v.loopCount != 0 && v.passesLeft == 1 && after) {
            if (after->startSelector == 1)
                s_.schedule = Cue(v.segment, 2) - Cue(after->segment, 1);
            else if (next->endSelector == 1)
                s_.schedule = Cue(v.segment, 2);
        } else {
            s_.schedule = -1;
        }
    } else {
        StartCurrent(rule, nullptr, false);
    }
    s_.previousState = s_.currentState;
    s_.currentState = s_.requestedState;
    s_.previousPlaylist = s_.currentPlaylist;
    s_.currentPlaylist = s_.requestedPlaylist;
    if (next) {
        s_.entries[0] = s_.entries[1];
        s_.entries[1] = s_.entries[2];
    }
    s_.previousRule = s_.currentRule;
}

// Fills slot 0 from the entry or, without one, lets the present voice play out. Under a rule of
// kind 1 the new segment continues at the old one's frame with the loop settings already in the
// slot; otherwise it starts at cue 0 or cue 1.
void MusicSegmentPlayer::StartCurrent(const MusicRule* rule, const MusicPlaylistEntry* e, bool newBuffer) {
    MusicVoice& v = s_.voices[0];
    v.role = 1;
    if (!e) {
        v.loopCount = 1;
        v.passesLeft = 1;
        v.status = kMusicVoiceLastPass;
        s_.schedule = -1;
        return;
    }
    const int32_t rate = format_.sampleRate;
    const bool keepFrame = rule && rule->kind == 1 && v.segment >= 0;
    v.segment = e->segment;
    if (newBuffer) v.buffer = AllocateBuffer();
    if (keepFrame) {
        // Continue the new segment at the same frame.
        if (v.currentFrame > LastCue(v.segment)) v.currentFrame = v.loopStart;
        v.bytePosition = FrameToByte(v.currentFrame);
    } else {
        v.loopStart = Cue(v.segment, e->startSelector == 1 ? 0 : 1);
        v.endFrame = Cue(v.segment, 2);
        v.loopCount = v.passesLeft = e->loopCount;
        v.endSelector = e->endSelector;
        // A negative pendingOffset means that the scheduled frame has already passed. With the
        // schedule at 9600 and the old voice at 9700 it is -100, and the new segment starts at
        // frame 100 to catch up.
        v.currentFrame = s_.pendingOffset < 0 ? std::min(-s_.pendingOffset, LastCue(v.segment)) : v.loopStart;
        v.bytePosition = FrameToByte(v.currentFrame);
        v.status = kMusicVoicePlaying;
    }
    ClearBuffer(v.buffer);
    // A start at frame 0 needs only the cleared buffer. Any other start can lie inside a
    // compressed block, which has to be decoded and partly skipped first.
    v.needsPriming = v.currentFrame != 0;
    v.fadeDelay = v.fadeLength = v.fadeLeft = v.gainStep = 0;
    v.gain = kUnity;
    if (!rule || Frames(rule->fadeInLength, rate) <= 0) return;
    int64_t length = Frames(rule->fadeInLength, rate);
    int64_t delay = 0;
    int32_t reference = 0;
    const int32_t entryCue = Cue(v.segment, 1);
    if (rule->sync == 6) {
        if (rule->kind == 0) {
            if (e->startSelector == 1) {
                delay = int64_t(Frames(rule->fadeInEnd, rate)) + entryCue - length + s_.pendingOffset;
            } else {
                delay = int64_t(Frames(rule->fadeInEnd, rate)) - length + s_.pendingOffset;
                reference = entryCue;
            }
        }
    } else if (rule->sync == 0) {
        delay = Frames(rule->fadeInEnd - rule->fadeInLength, rate);
        reference = rule->kind == 1 ? v.currentFrame : e->startSelector != 0 ? 0 : entryCue;
    }
    // A fade that should have begun earlier loses that part and still ends on time. For sync 0,
    // with fadeInEnd 0.125 s, a length of 0.25 s and 48000 Hz, the delay is -6000 and the length
    // drops from 12000 to 6000.
    if (delay < 0) {
        length = std::max<int64_t>(length + delay, 0);
        delay = 0;
    }
    if (v.passesLeft == 1) {
        const int32_t endCue = rule->endSelector == 1 ? LastCue(v.segment) : Cue(v.segment, 2);
        length = std::min<int64_t>(length, int64_t(endCue) - reference + 1);
    }
    // A fade that the adjustments left without length switches at once.
    if (length <= 0) return;
    v.fadeDelay = int32_t(std::min<int64_t>(delay, INT32_MAX));
    v.fadeLength = v.fadeLeft = int32_t(length);
    v.gain = 0;
    // A step of at least 1 keeps a very long fade moving. The remainder of the division is settled
    // by AddWithFade, which sets the exact gain at the end.
    v.gainStep = std::max<int32_t>(kUnity / v.fadeLength, 1);
}

// Copies slot 0 into slot 1 and works out when and how fast it fades. A voice still fading in
// starts from the gain it has reached, so the level does not jump. Without a fade-out length it
// plays its present pass to the end at full gain.
void MusicSegmentPlayer::FadeOutPrevious(const MusicRule* rule) {
    Drop(1);
    MusicVoice& p = s_.voices[1];
    p = s_.voices[0];
    p.role = 2;
    const bool wasFading = p.fadeLeft > 0;
    const int32_t startGain = wasFading ? p.gain : kUnity;
    const int32_t rate = format_.sampleRate;
    p.fadeDelay = p.fadeLength = p.fadeLeft = p.gainStep = 0;
    if (!rule || Frames(rule->fadeOutLength, rate) <= 0) {
        p.gain = kUnity;
        p.status = kMusicVoiceLastPass;
        p.passesLeft = 1;
        return;
    }
    p.endSelector = rule->endSelector;
    int64_t length = Frames(rule->fadeOutLength, rate);
    int32_t reference = p.currentFrame;
    if (rule->sync == 4 || rule->sync == 5) {
        // The first cue after the current frame (from index 3 for sync 5), else the last frame.
        const std::vector<int32_t>& cues = factory_->Segments()[size_t(p.segment)].cues;
        // Starting from the last cue, the loop keeps the smallest one that still lies ahead, so
        // the cues need not be in order.
        reference = cues.back();
        for (size_t i = rule->sync == 5 ? 3 : 1; i < cues.size(); ++i)
            if (cues[i] > p.currentFrame && cues[i] < reference) reference = cues[i];
    } else if (rule->sync != 0) {
        reference = Cue(p.segment, 2);
    }
    int64_t delay = int64_t(reference) + Frames(rule->fadeOutDelay, rate) - p.currentFrame;
    if (rule->sync == 0) delay = Frames(rule->fadeOutDelay, rate);
    if (delay < 0) {
        length = std::max<int64_t>(length + delay, 0);
        delay = 0;
    }
    // An unsynchronised fade with passes left may loop on underneath. In the other cases this pass
    // becomes the last and the fade must end with it: with reference 5000, an end cue of 8000 and
    // a length of 12000, 3001 frames remain.
    if (!(rule->sync == 0 && p.passesLeft > 1)) {
        const int32_t endCue = rule->endSelector == 1 ? LastCue(p.segment) : Cue(p.segment, 2);
        length = std::min<int64_t>(length, int64_t(endCue) - reference + 1);
        p.status = kMusicVoiceLastPass;
        p.passesLeft = 1;
    }
    if (length <= 0) {
        // Nothing left to fade over: the old music stops at once.
        p.status = kMusicVoiceEnded;
        return;
    }
    p.fadeDelay = int32_t(std::min<int64_t>(delay, INT32_MAX));
    p.fadeLength = p.fadeLeft = int32_t(length);
    p.gain = startGain;
    p.gainStep = -std::max<int32_t>(startGain / p.fadeLength, 1);
}

// Moves slot 1 to slot 2 with a short fade: the rule's fade-out length, else what is left of a
// running fade, else 256 frames. AddWithFade squeezes it into one call, because Decode drops a
// voice of role 3 afterwards.
void MusicSegmentPlayer::CutOldest(const MusicRule* rule) {
    Drop(2);
    MusicVoice& o = s_.voices[2];
    o = s_.voices[1];
    o.role = 3;
    o.status = kMusicVoiceLastPass;
    const bool fading = o.fadeLeft > 0;
    int64_t frames = fading ? o.fadeLeft : 256;
    const int32_t gain = fading ? o.gain : kUnity;
    const int32_t ruleFrames = rule ? Frames(rule->fadeOutLength, format_.sampleRate) : 0;
    if (ruleFrames > 0) frames = ruleFrames;
    frames = std::min<int64_t>(frames, int64_t(o.endFrame) - o.currentFrame + 1);
    if (frames <= 0) {
        o.status = kMusicVoiceEnded;
        return;
    }
    o.fadeDelay = 0;
    o.fadeLength = o.fadeLeft = int32_t(frames);
    o.gain = gain;
    o.gainStep = -std::max<int32_t>(gain / o.fadeLeft, 1);
}

// Delays the new voice to its scheduled frame. With the old voice at 9400 and the switch due at
// 9600, pendingOffset is 200 and the block opens with 200 silent frames. The offset is used once
// and cleared.
int32_t MusicSegmentPlayer::DecodeMain(int16_t* out, int32_t frames) {
    int32_t silent = 0;
    if (s_.pendingOffset > 0) {
        silent = std::min(s_.pendingOffset, frames);
        std::memset(out, 0, size_t(silent) * size_t(frameBytes_));
    }
    s_.pendingOffset = 0;
    return silent + DecodeVoice(out + size_t(silent) * size_t(format_.channels), frames - silent, s_.voices[0]);
}

// Fills out across pass ends and segment changes, so the music runs on without a gap inside a
// block. guard counts rounds without output; after 64 of them the loop gives up instead of
// hanging. A short result means that the voice ended or the guard ran out.
int32_t MusicSegmentPlayer::DecodeVoice(int16_t* out, int32_t frames, MusicVoice& v) {
    int32_t produced = 0;
    const bool current = &v == &s_.voices[0];
    for (int guard = 0; produced < frames && guard < 64; ++guard) {
        if (!v.Sounding()) break;
        if (v.needsPriming) {
            v.needsPriming = false;
            PrimeVoice(v);
        }
        // endFrame itself is still played: from frame 4990 to an end of 5000, 11 frames are
        // wanted.
        const int32_t want = std::min(frames - produced, v.endFrame - v.currentFrame + 1);
        if (want > 0) {
            const int32_t got = Pull(v, out + size_t(produced) * size_t(format_.channels), want);
            if (got <= 0) {
                v.status = kMusicVoiceEnded;
                break;
            }
            produced += got;
            v.currentFrame += got;
            guard = 0;
        }
        if (v.currentFrame <= v.endFrame) continue;
        // A pass ended.
        if (v.loopCount != 0) --v.passesLeft;
        // The lead-in before cue 1 plays in the first pass only.
        if (v.loopCount > 1 && v.passesLeft == v.loopCount - 1) v.loopStart = Cue(v.segment, 1);
        if (v.loopCount != 0 && v.passesLeft <= 0) {
            if (v.endSelector == 1) {
                v.endFrame = LastCue(v.segment);
                v.endSelector = 0;
            }
            // v is slot 0 itself, so after Advance it may describe a new segment, and the checks
            // below and the next round work on that one. Voices in the other slots just run out.
            if (current && v.role == 1) Advance();
        }
        if (v.status == kMusicVoiceLastPass && v.currentFrame > v.endFrame) {
            v.status = kMusicVoiceEnded;
            break;
        }
        if (v.status == kMusicVoicePlaying && v.passesLeft != 0 && v.currentFrame > v.endFrame) {
            if (SeekVoice(-1, v) < 0) {
                v.status = kMusicVoiceEnded;
                break;
            }
        }
    }
    return produced;
}

void MusicSegmentPlayer::AddWithFade(MusicVoice& v, const int16_t* samples, int32_t frames, int32_t callFrames,
                                     int32_t* acc) {
    const int32_t ch = format_.channels;
    // An oldest voice falls silent within this call.
    if (v.role == 3 && v.fadeLeft > callFrames && callFrames > 0) {
        v.fadeLeft = callFrames;
        v.gainStep = -std::max<int32_t>(v.gain / callFrames, 1);
    }
    int32_t i = 0;
    while (i < frames) {
        // While a fade waits, a voice due to fade out plays in full and one due to fade in is
        // silent, though its frames still pass.
        if (v.fadeDelay > 0 && v.fadeLeft > 0) {
            const int32_t k = std::min(v.fadeDelay, frames - i);
            if (v.gainStep < 0)
                for (int32_t j = i * ch; j < (i + k) * ch; ++j) acc[j] += samples[j];
            v.fadeDelay -= k;
            i += k;
            continue;
        }
        if (v.fadeLeft > 0) {
            for (; i < frames && v.fadeLeft > 0; ++i) {
                // Dropping the low 15 bits of the gain first keeps the product with a 16-bit
                // sample within 32 bits.
                const int32_t g = v.gain >> 15;
                for (int32_t c = 0; c < ch; ++c) acc[i * ch + c] += (int32_t(samples[i * ch + c]) * g) >> 15;
                v.gain = std::clamp<int64_t>(int64_t(v.gain) + v.gainStep, 0, kUnity);
                --v.fadeLeft;
            }
            if (v.fadeLeft == 0) {
                // A finished fade-out ends the voice and skips the rest of its block. A finished
                // fade-in is set to exact unity, which removes the rounding error of gainStep.
                if (v.gainStep < 0) {
                    v.gain = 0;
                    v.status = kMusicVoiceEnded;
                    return;
                }
                v.gain = kUnity;
                v.gainStep = 0;
            }
            continue;
        }
        for (int32_t j = i * ch; j < frames * ch; ++j) acc[j] += samples[j];
        i = frames;
    }
}

// Returns the bytes of the whole frames produced, possibly fewer than asked for. A switch that
// falls inside this block is made first, so that the new voice can start within it. A lone voice
// without a fade decodes straight into the output; otherwise the voices are summed and clamped to
// 16 bits.
int32_t MusicSegmentPlayer::Decode(void* buffer, int32_t bytes) {
    if (!playlists_ || !buffer || bytes <= 0) return 0;
    int16_t* out = static_cast<int16_t*>(buffer);
    const int32_t frames = bytes / frameBytes_;
    const int32_t ch = format_.channels;
    if (s_.schedule >= 0 && s_.voices[0].Sounding() && int64_t(s_.voices[0].currentFrame) + frames >= s_.schedule) {
        s_.pendingOffset = s_.schedule - s_.voices[0].currentFrame;
        // Cleared before Advance, which may schedule the next switch.
        s_.schedule = -1;
        Advance();
    }
    CountActive();
    int32_t produced = 0;
    if (s_.activeCount == 0) {
        produced = 0;
    } else if (s_.activeCount == 1 && s_.voices[0].Sounding() && s_.voices[0].fadeLeft == 0) {
        produced = DecodeVoice(out, frames, s_.voices[0]);
    } else {
        std::lock_guard<std::mutex> lock(AccumulatorMutex());
        std::vector<int32_t>& acc = Accumulator();
        if (acc.size() < size_t(frames) * size_t(ch) * 2) acc.resize(size_t(frames) * size_t(ch) * 2);
        std::fill(acc.begin(), acc.begin() + ptrdiff_t(frames) * ch, 0);
        // out serves as scratch for the voices in turn, and the sum overwrites it at the end. Slot
        // 0 comes last because only its decoding can call Advance, which moves voices between
        // slots; by then the other two have had their turn.
        for (int slot = 2; slot >= 0; --slot) {
            MusicVoice& v = s_.voices[slot];
            if (!v.Sounding()) continue;
            const int32_t n = slot == 0 ? DecodeMain(out, frames) : DecodeVoice(out, frames, v);
            AddWithFade(v, out, n, frames, acc.data());
            produced = std::max(produced, n);
        }
        for (int32_t j = 0; j < produced * ch; ++j) out[j] = int16_t(std::clamp(acc[size_t(j)], -32768, 32767));
    }
    // Ended voices go; an oldest voice sounds for one call only.
    const bool currentEnded = s_.voices[0].segment >= 0 && s_.voices[0].status <= kMusicVoiceEnded;
    // Drop wipes the segment and status that currentEnded depends on, so that value had to be read
    // before this loop.
    for (int slot = 0; slot < 3; ++slot) {
        MusicVoice& v = s_.voices[slot];
        if (v.segment >= 0 && (v.status <= kMusicVoiceEnded || v.role == 3)) Drop(slot);
    }
    CountActive();
    if (currentEnded) s_.active = false;
    return produced * frameBytes_;
}

// The snapshot keeps its own playlist set, which is filled here and not replaced; without one,
// only the voice state is saved.
void MusicSegmentPlayer::Save(MusicSnapshot* out) const {
    out->state = s_;
    if (out->playlists && playlists_) out->playlists->CopyAll(*playlists_);
}

void MusicSegmentPlayer::Restore(const MusicSnapshot& in) {
    s_ = in.state;
    if (in.playlists && playlists_) playlists_->CopyAll(*in.playlists);
    // Buffer contents are not kept: every sounding voice decodes its block again.
    for (MusicVoice& v : s_.voices)
        if (v.Sounding()) v.needsPriming = true;
}

// --- PCM ------------------------------------------------------------------------------------

int32_t PcmSegmentPlayer::Pull(MusicVoice& v, int16_t* out, int32_t frames) {
    const MusicSegment& seg = factory_->Segments()[size_t(v.segment)];
    const int32_t left = std::min(seg.bytes, seg.frames * format_.blockAlign) - v.bytePosition;
    const int32_t bytes = std::min(left, frames * format_.blockAlign);
    if (bytes <= 0) return 0;
    const int32_t at = factory_->AudioOffset() + seg.offset + v.bytePosition;
    // The voices share one stream, so another voice may have moved it since the last read;
    // bytePosition is this voice's own place. When the stream already stands there, the seek is
    // saved.
    if (stream_->Tell() != at && stream_->Seek(at, kFromStart) != 0) return 0;
    const int32_t got = stream_->Read(out, bytes) / format_.blockAlign;
    v.bytePosition += got * format_.blockAlign;
    return got;
}

int PcmSegmentPlayer::SeekVoice(int32_t frame, MusicVoice& v) {
    if (frame < 0) frame = v.loopStart;
    if (!ValidSegment(v.segment) || frame > factory_->Segments()[size_t(v.segment)].frames) return -1;
    v.bytePosition = frame * format_.blockAlign;
    v.currentFrame = frame;
    return 0;
}

// --- ADPCM ----------------------------------------------------------------------------------

AdpcmSegmentPlayer::AdpcmSegmentPlayer(const MusicStreamDecoderFactory* factory, StreamCursor* stream)
    : MusicSegmentPlayer(factory, stream) {
    block_ = static_cast<uint8_t*>(SonraAlloc(size_t(format_.blockAlign)));
    // The decoders write every frame a block's bytes hold, whatever the stream's samples per
    // block say: two a byte and channel, and the header's two.
    const size_t samples = (size_t(format_.blockAlign) * 2 / size_t(format_.channels) + 2) * size_t(format_.channels);
    // Three voices can each be partway through a different block, hence one buffer per voice. A
    // blockAlign of 1024 in stereo gives 1026 frames, or 2052 samples.
    for (int16_t*& s : samples_) s = static_cast<int16_t*>(SonraAlloc(samples * sizeof(int16_t)));
}

AdpcmSegmentPlayer::~AdpcmSegmentPlayer() {
    SonraFree(block_);
    for (int16_t* s : samples_) SonraFree(s);
}

// With all three taken, -1 is returned; Pull then yields nothing and the voice ends.
int32_t AdpcmSegmentPlayer::AllocateBuffer() {
    for (int32_t i = 0; i < 3; ++i) {
        if (!s_.bufferInUse[i]) {
            s_.bufferInUse[i] = true;
            frames_[i] = used_[i] = 0;
            return i;
        }
    }
    return -1;
}

void AdpcmSegmentPlayer::ReleaseBuffer(int32_t index) {
    if (index >= 0 && index < 3) s_.bufferInUse[index] = false;
}

void AdpcmSegmentPlayer::ClearBuffer(int32_t index) {
    if (index >= 0 && index < 3) frames_[index] = used_[index] = 0;
}

// Decodes one block into the voice's buffer and moves bytePosition past it. The last block may be
// short, and frames beyond the segment are cut: with 505 samples per block and 1200 frames, the
// third block starts at frame 1010 and keeps 190.
bool AdpcmSegmentPlayer::LoadBlock(MusicVoice& v) {
    const MusicSegment& seg = factory_->Segments()[size_t(v.segment)];
    const int32_t left = seg.bytes - v.bytePosition;
    if (v.buffer < 0 || left <= 0) return false;
    const int32_t b = std::min(left, format_.blockAlign);
    const int32_t at = factory_->AudioOffset() + seg.offset + v.bytePosition;
    if (stream_->Tell() != at && stream_->Seek(at, kFromStart) != 0) return false;
    if (stream_->Read(block_, b) != b) return false;
    const int32_t firstFrame = (v.bytePosition / format_.blockAlign) * format_.samplesPerBlock;
    int32_t frames = std::min(DecodeBlock(block_, b, samples_[v.buffer]), format_.samplesPerBlock);
    frames = std::min(frames, seg.frames - firstFrame);
    v.bytePosition += b;
    frames_[v.buffer] = std::max(frames, 0);
    used_[v.buffer] = 0;
    return frames > 0;
}

int32_t AdpcmSegmentPlayer::Pull(MusicVoice& v, int16_t* out, int32_t frames) {
    if (v.buffer < 0) return 0;
    const int32_t ch = format_.channels;
    int32_t got = 0;
    while (got < frames) {
        if (used_[v.buffer] >= frames_[v.buffer] && !LoadBlock(v)) break;
        const int32_t n = std::min(frames - got, frames_[v.buffer] - used_[v.buffer]);
        std::memcpy(out + size_t(got) * size_t(ch), samples_[v.buffer] + size_t(used_[v.buffer]) * size_t(ch),
                    size_t(n) * size_t(ch) * sizeof(int16_t));
        used_[v.buffer] += n;
        got += n;
    }
    return got;
}

// A block can only be decoded from its start, so the frames before the wanted one are marked as
// used: frame 1200 at 505 per block lies in block 2, with 190 skipped. A negative frame means the
// loop start. Seeking exactly to the segment's end succeeds with an empty buffer.
int AdpcmSegmentPlayer::SeekVoice(int32_t frame, MusicVoice& v) {
    if (frame < 0) frame = v.loopStart;
    if (!ValidSegment(v.segment) || frame > factory_->Segments()[size_t(v.segment)].frames || v.buffer < 0)
        return -1;
    const int32_t block = frame / format_.samplesPerBlock;
    v.bytePosition = block * format_.blockAlign;
    v.currentFrame = frame;
    if (!LoadBlock(v)) {
        frames_[v.buffer] = used_[v.buffer] = 0;
        return frame == factory_->Segments()[size_t(v.segment)].frames ? 0 : -1;
    }
    used_[v.buffer] = std::min(frame - block * format_.samplesPerBlock, frames_[v.buffer]);
    return 0;
}

void AdpcmSegmentPlayer::PrimeVoice(MusicVoice& v) {
    if (SeekVoice(v.currentFrame, v) < 0) v.status = kMusicVoiceEnded;
}

int32_t ImaSegmentPlayer::DecodeBlock(const uint8_t* block, int32_t bytes, int16_t* out) {
    return DecodeImaAdpcmBlock(block, bytes, format_.channels, out);
}

MsAdpcmSegmentPlayer::MsAdpcmSegmentPlayer(const MusicStreamDecoderFactory* factory, StreamCursor* stream)
    : AdpcmSegmentPlayer(factory, stream) {
    const std::vector<int16_t>& c = factory->Coefficients();
    // The list holds pairs. At most 256 are taken, as an MS ADPCM block header names its pair with
    // one byte; a leftover odd value is ignored.
    for (size_t i = 0; i + 1 < c.size() && i / 2 < 256; i += 2) {
        coefficients_[i / 2][0] = c[i];
        coefficients_[i / 2][1] = c[i + 1];
    }
}

int32_t MsAdpcmSegmentPlayer::DecodeBlock(const uint8_t* block, int32_t bytes, int16_t* out) {
    return DecodeMsAdpcmBlock(block, bytes, format_.channels, coefficients_, out);
}

// --- the cursor -----------------------------------------------------------------------------

MusicStreamCursor::MusicStreamCursor(MusicStreamDecoderFactory* factory, StreamCursor* stream)
    : DecoderCursor(factory, stream) {
    // A stream that cannot be read leaves the cursor without a player, and Decode then returns 0.
    if (!factory->Read(stream)) return;
    const MusicFormat& f = factory->Format();
    MusicSegmentPlayer* player = nullptr;
    switch (f.codec) {
    case 1: player = new PcmSegmentPlayer(factory, stream); break;
    case 2: player = new MsAdpcmSegmentPlayer(factory, stream); break;
    case 17: player = new ImaSegmentPlayer(factory, stream); break;
    default: break;
    }
    older_.playlists = new MusicPlaylistSet(factory->Playlists());
    newer_.playlists = new MusicPlaylistSet(factory->Playlists());
    scratch_ = static_cast<int16_t*>(SonraAlloc(4096));
    if (!player || !player->IsOk() || !older_.playlists || !newer_.playlists || !scratch_) {
        Log("MusicStream: no player for this stream (codec %d)", f.codec);
        delete player;
        return;
    }
    player_ = player;
    player_->Reset();
    {
        std::lock_guard<std::mutex> lock(AccumulatorMutex());
        std::vector<int32_t>& acc = Accumulator();
        if (acc.size() < kMixFrames * size_t(f.channels) * 2) acc.resize(kMixFrames * size_t(f.channels) * 2);
    }
    format_ = AudioFormat{f.channels, f.sampleRate, 16, 0};
    // Bytes between snapshots, worth 0.8 s of output: stereo at 48000 Hz gives 153600 of 192000
    // bytes per second.
    interval_ = int32_t(std::min<int64_t>(int64_t(f.channels) * f.sampleRate * 800 / 500, INT32_MAX));
}

MusicStreamCursor::~MusicStreamCursor() {
    delete player_;
    delete older_.playlists;
    delete newer_.playlists;
    SonraFree(scratch_);
}

// The snapshot is taken before a queued state is applied, so a change lies after the snapshot of
// the same call. Swapping turns newer_ into older_ and reuses the other's memory. The first call
// starts state 0 if nothing is queued. Its output is not counted, because the first snapshot is
// taken in the second call and rollback cannot reach behind it.
int32_t MusicStreamCursor::Decode(void* buffer, int32_t bytes) {
    if (!player_) return 0;
    if (calls_ == 1 || sinceNewer_ + bytes > interval_) {
        std::swap(older_, newer_);
        player_->Save(&newer_);
        sinceOlder_ = sinceNewer_;
        sinceNewer_ = 0;
    }
    int32_t state = -1;
    bool taken = false;
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        if (queueCount_ > 0) {
            state = queue_[queueHead_];
            queueHead_ = (queueHead_ + 1) % kQueueSize;
            --queueCount_;
            taken = true;
        }
    }
    if (taken && state >= 0) {
        player_->SetState(state);
        sinceChange_ = 0;
    } else if (calls_ == 0) {
        player_->SetState(0);
    }
    const int32_t n = player_->Decode(buffer, bytes);
    if (calls_ > 0) {
        sinceOlder_ += n;
        sinceNewer_ += n;
        sinceChange_ += n;
    }
    ++calls_;
    return n;
}

// A rollback must not cross the last state change, as its queue entry is used up and a replay
// would not repeat it. With 40000 bytes since the newer snapshot and 190000 since the older, a
// change 30000 bytes back allows 0, one 100000 back allows 40000 and one 300000 back allows
// 190000.
int32_t MusicStreamCursor::GetRollbackLimit() const {
    if (!player_ || sinceChange_ <= sinceNewer_) return 0;
    return int32_t(sinceChange_ <= sinceOlder_ ? sinceNewer_ : sinceOlder_);
}

// Restores a snapshot from before the wanted point and decodes forward to it. 40000 bytes after
// the newer snapshot, rolling back 10000 leaves 30000 to replay. A request beyond GetRollbackLimit
// is ignored.
void MusicStreamCursor::RollBack(int32_t bytes) {
    if (!player_ || bytes <= 0 || bytes > GetRollbackLimit()) return;
    int64_t skip = 0;
    if (bytes <= sinceNewer_) {
        player_->Restore(newer_);
        skip = sinceNewer_ - bytes;
        sinceNewer_ = skip;
        sinceOlder_ -= bytes;
    } else {
        player_->Restore(older_);
        skip = sinceOlder_ - bytes;
        sinceOlder_ = skip;
        sinceNewer_ = 0;
        // The newer snapshot lies ahead of this point: it is taken again.
        player_->Save(&newer_);
    }
    sinceChange_ -= bytes;
    // Play up to the point again without output.
    const int32_t frameBytes = format_.channels * 2;
    // The largest whole number of frames that fits the 4096-byte scratch: 4092 bytes for six
    // channels.
    const int32_t chunk = 4096 / frameBytes * frameBytes;
    while (skip > 0) {
        // Goes to the player directly, so the replay neither counts bytes nor takes states from
        // the queue.
        const int32_t n = player_->Decode(scratch_, int32_t(std::min<int64_t>(skip, chunk)));
        if (n <= 0) break;
        skip -= n;
    }
}

void MusicStreamCursor::Rewind() {
    if (player_) player_->Reset();
    calls_ = 0;
    sinceOlder_ = sinceNewer_ = 0;
    // After a rewind no state change limits rollback; half the maximum leaves room for Decode to
    // add to it. The zeroed counters put the old snapshots out of reach.
    sinceChange_ = INT64_MAX / 2;
    std::lock_guard<std::mutex> lock(queueMutex_);
    queueHead_ = queueCount_ = 0;
}

// The state only enters a queue under its mutex, so this may run on another thread than Decode,
// which takes one entry per call. An unknown name or a full queue returns false.
bool MusicStreamCursor::SetStateByName(const char* name) {
    const int32_t state = static_cast<MusicStreamDecoderFactory*>(factory_)->FindState(name);
    if (state < 0) return false;
    std::lock_guard<std::mutex> lock(queueMutex_);
    if (queueCount_ == kQueueSize) {
        Log("MusicStream: the state queue is full; %s is dropped", name);
        return false;
    }
    queue_[(queueHead_ + queueCount_) % kQueueSize] = state;
    ++queueCount_;
    return true;
}

// A cursor is returned even if the stream turns out to be unreadable.
DecoderCursor* MusicStreamDecoderFactory::CreateCursor(StreamCursor* stream) {
    return new MusicStreamCursor(this, stream);
}

DecoderFactory* MakeMusicStreamDecoder(const void*) {
    return new MusicStreamDecoderFactory();
}

} // namespace sonra
