/*
 * Plays one sound: a cursor decodes it into a ring of buffers, which are queued in turn on a voice
 * of the output driver. Step does the work under the emitter's mutex, pass by pass: it prepares
 * late sources, advances the fades, sends changed values to the voice, refills its queue and then
 * carries out the request. Stop, pause and resume just set the request and a fade, which a later
 * Step completes. ReleaseResources has to run before the emitter is deleted, as the destructor
 * frees no more than the bus names.
 */
#include "sonra/core/SonraEmitter.h"

#include "sonra/mixer/SonraOutputDriver.h"

#include <algorithm>
#include <cstring>

namespace sonra {

// Initial and stopped share code 4, so a listener cannot tell them apart; an error or an unknown
// state gives 0.
int32_t CallbackCode(int32_t state) {
    switch (state) {
    case kEmitterInitial: return 4;
    case kEmitterPlaying: return 1;
    case kEmitterPaused: return 2;
    case kEmitterStopped: return 4;
    default: return 0;
    }
}

// Bytes per ring buffer, cut to whole frames; 0 for a format without a frame size. 44100 Hz 16-bit
// stereo has 4-byte frames, so 200 ms take 44100 * 4 * 200 / 1000 = 35280 bytes.
int32_t RingBufferSize(SonraVoice* voice, DecoderCursor* cursor) {
    const AudioFormat& f = cursor->GetFormat();
    const int32_t frame = f.FrameBytes();
    if (frame <= 0) return 0;
    int64_t bytes;
    if (voice->SupportsQueueing() && cursor->SourceReadsInPlace())
        bytes = int64_t(f.totalFrames) * frame;   // the whole sound, played where it lies
    else
        bytes = int64_t(f.sampleRate) * frame * 200 / 1000;   // 200 ms
    bytes = std::min<int64_t>(bytes, INT32_MAX);
    return int32_t(bytes - bytes % frame);
}

SonraEmitter::SonraEmitter(SonraKey k, int32_t prio, DataObject* d, SonraVoice* v, DecoderCursor* c, int32_t size)
    : priority(prio), bufferSize(size), voice(v), cursor(c), data(d) {
    key = k;
    // Everything starts dirty, so the first PushSpatial sends the full set to the voice.
    std::fill(dirty, dirty + 11, true);
    const AudioFormat& f = d->format;
    bytesPerSecond = f.sampleRate * f.bitsPerSample / 8 * f.channels;
    totalBytes = f.bitsPerSample / 8 * f.totalFrames * f.channels;
    bank = d->bank;
    decoderType = d->decoder ? d->decoder->Type() : 0;
    if (cursor)
        BuildRing();
    else
        needsPreparation = true;
}

SonraEmitter::~SonraEmitter() {
    SonraFree(busName);
    SonraFree(pendingBusName);
}

void SonraEmitter::BuildRing() {
    const bool inPlace = cursor->SourceReadsInPlace();
    int32_t wanted = 1;
    // One buffer more than the voice's count: with a count of 3 the ring has 4. A voice without
    // queueing, or a source read in place, gets a single entry.
    if (!inPlace && voice->SupportsQueueing()) wanted = voice->GetBufferCount() + 1;
    ring = static_cast<void**>(SonraAlloc(sizeof(void*) * size_t(wanted)));
    if (!ring) {
        kill = true;
        return;
    }
    std::fill(ring, ring + wanted, nullptr);
    ringCount = wanted;
    if (inPlace) return;   // one entry that the cursor points into the source
    for (int32_t i = 0; i < wanted; ++i) {
        if (!(ring[i] = SonraAlloc(size_t(bufferSize)))) {
            // If the third of four allocations fails, i is 2 and the ring goes on with entries 0
            // and 1.
            ringCount = i;   // a shorter ring still plays
            break;
        }
    }
    if (ringCount == 0) kill = true;
}

// Opens stream, decoder and ring in that order. On failure the decoder's cursor is destroyed
// before the stream cursor it reads from, and kill marks the emitter for removal.
bool SonraEmitter::Prepare() {
    StreamCursor* stream = data->source ? data->source->CreateCursor() : nullptr;
    DecoderCursor* decoding = stream ? data->decoder->CreateCursor(stream) : nullptr;
    if (!decoding || decoding->GetFormat().channels < 1) {
        if (decoding) data->decoder->DestroyCursor(decoding);
        if (stream) data->source->DestroyCursor(stream);
        state = kEmitterError;
        kill = true;
        return false;
    }
    cursor = decoding;
    bufferSize = RingBufferSize(voice, cursor);
    if (bufferSize < 1) {
        kill = true;
        return false;
    }
    BuildRing();
    return !kill;
}

void SonraEmitter::ReleaseResources(SonraOutputDriver* driver) {
    if (driver && voice) driver->DestroyVoice(voice);
    voice = nullptr;
    if (ring) {
        // An in-place entry points into the source and is not ours to free. The cursor answers
        // this question, so the ring must go before the cursor does.
        if (!(cursor && cursor->SourceReadsInPlace()))
            for (int32_t i = 0; i < ringCount; ++i) SonraFree(ring[i]);
        SonraFree(ring);
        ring = nullptr;
    }
    if (cursor) {
        // Fetched first, because the decoder's cursor is gone after the next line.
        StreamCursor* stream = cursor->GetStreamCursor();
        data->decoder->DestroyCursor(cursor);
        if (data->source)
            data->source->DestroyCursor(stream);
        else
            delete stream;
        cursor = nullptr;
    }
}

// Slots 0 to 6 of dirty are the scalar parameters and double as the voice's parameter ids; slots 8
// to 10 are position, velocity and direction.
void SonraEmitter::PushSpatial() {
    for (int i = 0; i < 7; ++i) {
        if (!dirty[i]) continue;
        dirty[i] = false;
        if (i == 0) {
            voice->SetParam(kVoiceRelative, &spatial.relative);
            continue;
        }
        const float values[7] = {0.0f,           spatial.maxDistance, spatial.referenceDistance, spatial.rolloff,
                                 spatial.coneInner, spatial.coneOuter,   spatial.coneOuterGain};
        voice->SetParam(i, &values[i]);
    }
    const float* vectors[3] = {position, velocity, direction};
    const int ids[3] = {kVoicePosition, kVoiceVelocity, kVoiceDirection};
    for (int v = 0; v < 3; ++v) {
        if (!dirty[8 + v]) continue;
        dirty[8 + v] = false;
        voice->SetParam(ids[v], vectors[v]);
    }
}

// Queues at most one buffer per call, so a queue fills up over several passes.
void SonraEmitter::Stream() {
    if (decoderType == kDecoderMusicStream && selectionPending) {
        if (restartSelection) {
            cursor->Rewind();
            cursor->SetStateByName(selectedEntry);
            voice->Flush();
            ringIndex = 0;
            selectionPending = false;
        } else {
            int32_t droppedBuffers = 0, droppedBytes = 0;
            voice->TrimQueue(cursor->GetRollbackLimit(), &droppedBuffers, &droppedBytes);
            selectionPending = false;
            if (droppedBytes > 0) {
                // Steps back over the dropped buffers. The added ringCount keeps the index from
                // going negative: index 1 less 2 dropped in a ring of 4 gives -1, then 3.
                ringIndex = ((ringIndex - droppedBuffers) % ringCount + ringCount) % ringCount;
                cursor->RollBack(droppedBytes);
                if (ring[ringIndex] && voice->NeedsData()) {
                    const int32_t got = cursor->DecodeInPlace(&ring[ringIndex], bufferSize);
                    if (got > 0) {
                        voice->QueueBuffer(ring[ringIndex], got);
                        ringIndex = (ringIndex + 1) % ringCount;
                    }
                }
                return;
            }
        }
    }
    if (!voice->NeedsData() || !cursor->HasData()) return;
    const bool inPlace = cursor->SourceReadsInPlace();
    if (!ring[ringIndex] && (!inPlace || decoderType == kDecoderMusicStream)) {
        // Step turns this request into the error state later in the same pass.
        request = kRequestError;
        return;
    }
    if (inPlace) ring[ringIndex] = nullptr;   // the cursor points it into the source
    const int32_t got = cursor->DecodeInPlace(&ring[ringIndex], bufferSize);
    if (got <= 0) {
        // Data promised and none came (a file cut short or gone): the emitter cannot go on.
        if (cursor->HasData()) request = kRequestError;
        return;
    }
    voice->QueueBuffer(ring[ringIndex], got);
    ringIndex = (ringIndex + 1) % ringCount;
}

// Returns whether a state callback is due. The early exits return false, even where the state was
// just read anew.
bool SonraEmitter::Step(float dt, float gain) {
    SonraLockGuard guard(mutex);
    groupGain = gain;
    const int32_t before = state;
    if (needsPreparation && state != kEmitterError) {
        if (!Prepare()) return false;
        needsPreparation = false;
    }
    if (needsPreparation || !cursor || !voice) return false;
    if (restart) {
        restart = false;
        cursor->Rewind();
        state = voice->GetState();
        // A voice that has played before is flushed and the pass ends; the pending request is
        // carried out by the next Step, from the rewound cursor.
        if (state != kVoiceInitial) {
            voice->Flush();
            return false;
        }
    }
    if (requestedLoop != appliedLoop) {
        cursor->SetLoop(requestedLoop);
        appliedLoop = requestedLoop;
    }
    // Two-channel sounds are never placed in space.
    if (cursor->GetFormat().channels == 1) PushSpatial();
    if (pendingBusName) {
        SonraFree(busName);
        // Ownership of the string moves over, hence the null that follows: otherwise the
        // destructor would free it twice.
        busName = pendingBusName;
        pendingBusName = nullptr;
        voice->SetBus(busName);
    }
    voice->Update(dt);

    // The fades advance before the requests are handled, so a fade that ends in this pass lets its
    // pause or stop happen at once. Gains multiply: group 0.5, fade 1.0 and user 0.8 give 0.4.
    userGain.Advance(dt);
    playFade.Advance(dt);
    targetGain = groupGain * playFade.Value() * userGain.Value();
    if (targetGain != appliedGain) {
        voice->SetGain(targetGain);
        appliedGain = targetGain;
    }
    pitchFade.Advance(dt);
    targetPitch = pitchFade.Value();
    if (targetPitch != appliedPitch) {
        voice->SetPitch(targetPitch);
        appliedPitch = targetPitch;
    }

    state = voice->GetState();
    if (state == kVoiceStopped && request != kRequestStop && !cursor->HasData()) {
        // The sound came to its end: the next play starts it again.
        request = kRequestStop;
        restart = true;
        restartSelection = true;
    }
    if (state != kVoiceError) Stream();

    // A failed voice ends the emitter: no request is carried out on it.
    if (state != kVoiceError && request != state) {
        switch (request) {
        case kRequestPlay:
            restartSelection = false;
            voice->Play();
            state = voice->GetState();
            break;
        case kRequestPause:
            if (playFade.done) {
                voice->SetGain(0.0f);
                // Recorded so that the first nonzero target after a resume differs and reaches the
                // voice.
                appliedGain = 0.0f;
                voice->Pause();
                state = voice->GetState();
            }
            break;
        case kRequestStop:
            if (state == kEmitterInitial) {
                request = kRequestNone;   // never played: nothing to report
                return false;
            }
            if (playFade.done) {
                voice->Stop();
                state = voice->GetState();
                // The callback test below ignores the initial state, so a voice that falls back to
                // it is reported as stopped.
                if (state == kVoiceInitial) state = kEmitterStopped;
                restart = true;
                restartSelection = true;
            }
            break;
        case kRequestNone: request = state; break;
        default:
            state = kEmitterError;
            request = kRequestError;
            break;
        }
    }
    if ((state != before && state != kEmitterInitial) || (state == kEmitterError && before != kEmitterError))
        callbackPending = true;
    return callbackPending;
}

void SonraEmitter::StopLocked(float fadeOut) {
    if (state != kEmitterPlaying) {
        request = kRequestStop;
        playFade.Finish();
        return;
    }
    // With 0.3 s left, a stop over 0.5 s changes nothing, while one over 0.1 s restarts the fade.
    if (request == kRequestStop && playFade.TimeLeft() <= fadeOut) return;   // the running fade ends sooner
    request = kRequestStop;
    playFade.Restart(0.0f, fadeOut);
}

void SonraEmitter::PauseLocked(float fadeOut) {
    if (request == kRequestPlay) {
        request = kRequestPause;
        if (state != kEmitterPlaying)
            playFade.Finish();
        else
            playFade.Restart(0.0f, fadeOut);
    } else if (request == kRequestPause || request == kRequestStop) {
        // A pause on top of a pause or stop can shorten the fade but leaves the request, so a stop
        // stays a stop.
        if (fadeOut < playFade.TimeLeft()) playFade.Restart(0.0f, fadeOut);
    }
}

void SonraEmitter::ResumeLocked(float fadeIn) {
    // Also catches a pause whose fade is still running; a requested stop is not undone.
    if (request == kRequestPause || (state == kEmitterPaused && request != kRequestStop)) {
        request = kRequestPlay;
        playFade.Restart(1.0f, fadeIn);
    }
}

} // namespace sonra
