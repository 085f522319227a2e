#pragma once
// The engine core's two kinds of counted objects. A data object is one loaded sound (a stream
// source and a decoder over it); an emitter plays one instance of it through its own voice,
// with its own decoder cursor, ring of buffers, gains, fades and play state. The game only holds
// handles; the update thread decides when an object dies.
#include "sonra/SonraObject.h"
#include "sonra/core/SonraHandles.h"
#include "sonra/core/SonraThread.h"
#include "sonra/decoders/CodecRegistry.h"
#include "sonra/mixer/SonraVoice.h"

#include <cstdint>
#include <vector>

namespace sonra {

class SonraOutputDriver;

// A value that moves linearly from start to target over duration seconds.
struct SonraFade {
    float start = 0.0f;
    float target = 1.0f;
    float elapsed = 0.0f;
    float duration = 0.0f;
    bool done = false;

    float Value() const {
        if (elapsed < duration) return duration > 0.0f ? start + (target - start) * elapsed / duration : start;
        return target;
    }
    float TimeLeft() const { return duration - elapsed; }
    void Restart(float to, float seconds) {
        start = Value();
        target = to;
        elapsed = 0.0f;
        duration = seconds;
        done = false;
    }
    void Restart(float from, float to, float seconds) {
        start = from;
        target = to;
        elapsed = 0.0f;
        duration = seconds;
        done = false;
    }
    // At its end at once (value 1).
    void Finish() {
        *this = SonraFade();
        done = true;
    }
    // Done is set one advance after the end was reached.
    void Advance(float dt) {
        if (elapsed < duration)
            elapsed += dt;
        else
            done = true;
    }
};

// The counted object base: the key, the handles' reference count, the generation slot.
class SonraCounted : public SonraObject {
public:
    virtual ~SonraCounted() = default;
    virtual void AddRef() {
        SonraLockGuard guard(mutex);
        ++references;
    }
    // Never destroys: the update passes decide that.
    virtual void Release() {
        SonraLockGuard guard(mutex);
        --references;
    }

    SonraKey key;
    int32_t references = 0;
    int32_t slot = 0;
    SonraMutex mutex;
};

// Data-object load states.
enum DataLoadState : int32_t { kDataReady = 0, kDataWaiting = 3, kDataFailed = -1 };

class DataObject : public SonraCounted {
public:
    ~DataObject() override {
        delete decoder;
        delete source;
    }

    int32_t group = 0;
    int32_t bank = 0;
    int32_t uid = -1;
    AudioFormat format;
    StreamSource* source = nullptr;
    DecoderFactory* decoder = nullptr;
    std::vector<SonraKey> emitters;   // made from this object and not destroyed yet
    bool queued = false;
    int32_t loadState = kDataReady;   // read under the second mutex when emitters are made
    int32_t loadingMode = 0;
    SonraMutex loadMutex;
    DataObject* nextQueued = nullptr;   // in the load-and-release queue
};

// Emitter states (as the voice reports them) and requests.
enum EmitterState : int32_t { kEmitterError = -1, kEmitterInitial = 0, kEmitterPlaying = 1, kEmitterPaused = 2, kEmitterStopped = 3 };
enum EmitterRequest : int32_t { kRequestError = -1, kRequestNone = 0, kRequestPlay = 1, kRequestPause = 2, kRequestStop = 3 };

// The eight spatial values of an emitter.
struct SonraSpatialParams {
    int32_t relative = 0;
    float maxDistance = 3.40282347e38f;
    float referenceDistance = 1.0f;
    float rolloff = 1.0f;
    float coneInner = 360.0f;
    float coneOuter = 360.0f;
    float coneOuterGain = 0.0f;
    float eighth = 3.40282347e38f;   // kept, never given to the voice
};

// The seven values a game object gives every emitter it makes: its position, how its sound
// falls off with distance (reference and maximum distance, roll-off) and whether the position
// is taken from the listener (relative, non-zero) rather than from the world's origin.
struct SonraEmitterParameters {
    float position[3] = {0.0f, 0.0f, 0.0f};
    float referenceDistance = 1.0f;
    float maxDistance = 3.40282347e38f;
    float rolloff = 1.0f;
    int32_t relative = 0;
};

inline constexpr int kSelectedEntrySize = 32;

class SonraEmitter : public SonraCounted {
public:
    // The ring is built at once when the cursor is given, else by Prepare on the update thread.
    SonraEmitter(SonraKey key, int32_t priority, DataObject* data, SonraVoice* voice, DecoderCursor* cursor,
                 int32_t bufferSize);
    ~SonraEmitter() override;

    // Opens the cursors and builds the ring (update thread); false kills the emitter.
    bool Prepare();
    // The per-update step with the group's gain (the emitter's mutex taken inside); true when
    // a callback is due.
    bool Step(float dt, float groupGain);
    // The play state machine (emitter mutex held by the caller).
    void StopLocked(float fadeOut);
    void PauseLocked(float fadeOut);
    void ResumeLocked(float fadeIn);
    // Gives the ring, cursors and voice back (C held as writer, A as reader).
    void ReleaseResources(SonraOutputDriver* driver);

    bool needsPreparation = false;
    int32_t bytesPerSecond = 0;
    int32_t totalBytes = 0;
    int32_t group = 0;
    int32_t priority = 0;
    int32_t bank = 0;
    bool inBank = false;   // under the bank mutex
    float appliedGain = 1.0f;
    float targetGain = 1.0f;
    float groupGain = 1.0f;
    SonraFade userGain;
    SonraFade playFade;
    float appliedPitch = 1.0f;
    float targetPitch = 1.0f;
    SonraFade pitchFade;
    bool appliedLoop = false;
    bool requestedLoop = false;
    int32_t state = kEmitterInitial;
    int32_t request = kRequestNone;
    bool callbackPending = false;
    bool restart = false;
    float position[3] = {0, 0, 0};
    float direction[3] = {0, 0, 0};
    float velocity[3] = {0, 0, 0};
    SonraSpatialParams spatial;
    // One per spatial value (0 to 7), then position, velocity and direction.
    bool dirty[11];
    char* busName = nullptr;
    char* pendingBusName = nullptr;
    void** ring = nullptr;
    int32_t ringIndex = 0;
    int32_t ringCount = 0;
    int32_t bufferSize = 0;
    SonraVoice* voice = nullptr;
    DecoderCursor* cursor = nullptr;
    DataObject* data = nullptr;
    bool kill = false;
    void (*stateCallback)(const EmitterHandle&, void*, int32_t) = nullptr;
    void* callbackUser = nullptr;
    int32_t decoderType = 0;
    bool selectionPending = false;
    bool restartSelection = false;
    char selectedEntry[kSelectedEntrySize] = {};

private:
    void BuildRing();
    void Stream();
    void PushSpatial();
};

// Bytes of one ring buffer for a voice and cursor: the whole sound when it is played where it
// lies, else 200 ms; whole frames.
int32_t RingBufferSize(SonraVoice* voice, DecoderCursor* cursor);

// The state code a callback gets for an emitter state.
int32_t CallbackCode(int32_t state);

} // namespace sonra
