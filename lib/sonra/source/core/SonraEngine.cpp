/*
 * Gives the game one object whose calls go to the engine core, and runs the thread that updates
 * that core. Facade and core are set up together under a lock; Initialize then readies the core
 * and starts the thread, whose passes measure the time since the one before. Each forwarded call
 * reads the core pointer afresh and, when there is none, does nothing or returns a fallback value.
 * Teardown stops the thread, then destroys the core, then the facade's mutex. LoadSound sits on
 * top and picks one of four ways of loading from its flags.
 */
#include "sonra/SonraEngine.h"

#include "sonra/io/SonraFileSystem.h"
#include "sonra/platform/SonraEngineInternalSDL.h"

#include <mutex>

namespace sonra {

namespace {

// Atomic so that GetInstance can read it without the lock once the facade exists; the mutex below
// covers creation and deletion.
std::atomic<SonraEngine*> g_facade{nullptr};
std::mutex g_facadeCreation;

// Null while no core exists. Callers keep the result in a local, so the pointer they test is the
// one they use.
SonraEngineInternal* Core() {
    return CorePointerAddress()->load(std::memory_order_acquire);
}

// The core of this platform (the only variant the facade makes).
SonraEngineInternalSDL* Platform() {
    // The cast keeps null as null, so callers can test the result as they do with Core. It holds
    // only while the core really is the SDL variant.
    return static_cast<SonraEngineInternalSDL*>(Core());
}

} // namespace

// --- singleton and thread -----------------------------------------------------------------------

SonraEngine* SonraEngine::GetInstance() {
    if (SonraEngine* facade = g_facade.load(std::memory_order_acquire)) return facade;
    std::lock_guard<std::mutex> lock(g_facadeCreation);
    // Read again under the lock: another thread may have finished creating the facade while this
    // one waited.
    SonraEngine* facade = g_facade.load(std::memory_order_acquire);
    if (!facade) {
        facade = new SonraEngine();
        // The core is requested before the facade is published, so a thread that takes the fast
        // path does not see the facade ahead of this step.
        SonraEngineInternal::GetInstance();
        g_facade.store(facade, std::memory_order_release);
    }
    return facade;
}

void SonraEngine::DestroyInstance() {
    // The update thread first, while the facade is still published: its state callbacks may
    // ask for it, and would wait for the creation lock forever.
    if (SonraEngine* facade = g_facade.load(std::memory_order_acquire)) facade->StopUpdateThread();
    std::lock_guard<std::mutex> lock(g_facadeCreation);
    // The pointer is cleared before the delete runs. A GetInstance call that then finds null waits
    // for the lock and makes a new facade after the old one is gone.
    delete g_facade.exchange(nullptr, std::memory_order_acq_rel);
}

SonraEngine::SonraEngine() : mutex_(new SonraMutex()) {}

SonraEngine::~SonraEngine() {
    // The thread first: its passes use the core.
    StopUpdateThread();
    // Only now, with no pass running, can the core go. After DestroyInstance the stop above finds
    // a null thread and does nothing.
    SonraEngineInternal::DestroyInstance();
    delete mutex_;
}

void SonraEngine::Initialize() {
    SonraEngineInternal* core = Core();
    // The core is tested first, so a call without one leaves the flag unset and a later call can
    // still succeed. With a core, the exchange lets a single caller through, even if two arrive
    // together.
    if (!core || initialised_.exchange(true)) return;
    core->Init();
    // Sources and decoders are registered before the thread starts, so the first pass already
    // finds them.
    RegisterDefaultSources(core->Sources());
    RegisterDefaultDecoders(core->Decoders());
    // Set before the thread exists; otherwise the first pass would measure its time from an old
    // value and make fades jump.
    lastUpdate_ = SonraClock();
    thread_ = new SonraThread(&SonraEngine::UpdateBody, this, 0, "SonraEngine::Update");
}

void SonraEngine::StopUpdateThread() {
    // Deleting null is harmless, and the reset makes a second call do nothing; DestroyInstance and
    // the destructor both rely on that.
    delete thread_;
    thread_ = nullptr;
}

void SonraEngine::UpdateBody(void* self, int) {
    static_cast<SonraEngine*>(self)->UpdatePass();
}

// One pass, run on the update thread. PreUpdate comes before the clock is read, so time spent in
// it counts towards this pass.
void SonraEngine::UpdatePass() {
    SonraEngineInternal* core = Core();
    if (!core) return;
    core->PreUpdate();
    // Read again, since the core may have changed or gone during PreUpdate.
    if (!(core = Core())) return;
    const double now = SonraClock();
    const double dt = now - lastUpdate_;
    lastUpdate_ = now;
    // A clock that steps back gives 0, not a negative step: from 10.0 to 9.5 the difference is
    // -0.5, passed on as 0. lastUpdate_ is already 9.5, so the next pass measures from there.
    const float seconds = dt < 0.0 ? 0.0f : float(dt);
    core->Update(seconds);
    // Outside Update on purpose of order: on SDL this is where a lost device is noticed and
    // retried, between two passes and with the same time step.
    core->AfterUpdate(seconds);
}

void SonraEngine::SuspendEngine() {
    // Runs on the caller's thread, not on the update thread.
    if (SonraEngineInternal* core = Core()) core->Suspend();
}

void SonraEngine::ResumeEngine() {
    if (SonraEngineInternal* core = Core()) core->Resume();
}

bool SonraEngine::IsSuspended() {
    SonraEngineInternal* core = Core();
    return core ? core->IsSuspended() : false;
}

// --- forwarding ---------------------------------------------------------------------------------

bool SonraEngine::SetBankParameters(int bank, int32_t threshold, int32_t maxPlaybacks, int32_t behaviour) {
    SonraEngineInternal* core = Core();
    return core ? core->SetBankParameters(bank, threshold, maxPlaybacks, behaviour) : false;
}

DataHandle SonraEngine::LoadData(int streamType, const void* streamParams, int decoderType,
                                 const void* decoderParams, int group) {
    SonraEngineInternal* core = Core();
    // An empty handle stands for the missing core here and in the other calls that return handles.
    return core ? core->LoadData(streamType, streamParams, decoderType, decoderParams, group) : DataHandle();
}

DataHandle SonraEngine::LoadDataAsync(int streamType, const void* streamParams, int decoderType,
                                      const void* decoderParams, int group, int loadingMode) {
    SonraEngineInternal* core = Core();
    return core ? core->LoadDataAsync(streamType, streamParams, decoderType, decoderParams, group, loadingMode)
                : DataHandle();
}

DataHandle SonraEngine::DecodeData(const DataHandle& data) {
    SonraEngineInternal* core = Core();
    return core ? core->DecodeData(data) : DataHandle();
}

void SonraEngine::SetDataHandleBank(const DataHandle& data, int bank) {
    if (SonraEngineInternal* core = Core()) core->SetDataHandleBank(data, bank);
}

void SonraEngine::SetDataHandleSound(const DataHandle& data, int uid) {
    if (SonraEngineInternal* core = Core()) core->SetDataHandleSound(data, uid);
}

int32_t SonraEngine::GetEmittersOfData(const DataHandle& data, EmitterHandle* out, int32_t capacity) {
    SonraEngineInternal* core = Core();
    // Without a core the count is 0 and out is not written.
    return core ? core->GetEmittersOfData(data, out, capacity) : 0;
}

EmitterHandle SonraEngine::CreateEmitter(const DataHandle& data, int32_t priority, const int32_t* bufferCount) {
    SonraEngineInternal* core = Core();
    return core ? core->CreateEmitter(data, priority, bufferCount) : EmitterHandle();
}

EmitterHandle SonraEngine::CreateEmitterSync(const DataHandle& data, int32_t priority, const int32_t* bufferCount) {
    SonraEngineInternal* core = Core();
    return core ? core->CreateEmitterSync(data, priority, bufferCount) : EmitterHandle();
}

EmitterHandle SonraEngine::CreatePositionalEmitter(const DataHandle& data, int32_t priority) {
    SonraEngineInternal* core = Core();
    if (!core) return EmitterHandle();
    EmitterHandle made = core->CreateEmitter(data, priority, nullptr);
    // Called whether or not an emitter was made, so the core may get an empty handle here.
    // Parameter 0 is set to 0 before the caller can place the emitter. Spatial values reach the
    // voice just for one-channel sounds, so a stereo sound stays unplaced.
    core->SetRelative(made, 0, 0);
    return made;
}

void SonraEngine::SetVoiceLimit(int32_t limit) {
    SonraEngineInternal* core = Core();
    // The core can exist without a driver, so both are tested. A limit set before there is a
    // driver is dropped, not kept for later.
    if (SonraOutputDriver* driver = core ? core->GetDriver() : nullptr) driver->SetVoiceLimit(limit);
}

int32_t SonraEngine::GetVoiceLimit() {
    SonraEngineInternal* core = Core();
    SonraOutputDriver* driver = core ? core->GetDriver() : nullptr;
    // 0 can also mean that there is no driver yet.
    return driver ? driver->GetVoiceLimit() : 0;
}

float SonraEngine::GetEmitterGain(const EmitterHandle& emitter) {
    SonraEngineInternal* core = Core();
    return core ? core->GetEmitterGain(emitter) : 0.0f;
}

int64_t SonraEngine::GetFramesOut() {
    SonraEngineInternal* core = Core();
    SonraOutputDriver* driver = core ? core->GetDriver() : nullptr;
    return driver ? driver->GetFramesOut() : 0;
}

float SonraEngine::GetPitch(const EmitterHandle& emitter) {
    SonraEngineInternal* core = Core();
    // The fallback is 1, the pitch that leaves a sound unchanged, whereas the gain getters fall
    // back to 0.
    return core ? core->GetPitch(emitter) : 1.0f;
}

void SonraEngine::FadeOut(const EmitterHandle& emitter, float seconds) {
    // The same call as Stop, under another name: the emitter ends when the fade does, it is not
    // left playing silently.
    if (SonraEngineInternal* core = Core()) core->Stop(emitter, seconds);
}

void SonraEngine::SetEmitterParameters(const EmitterHandle& emitter, const SonraEmitterParameters& params) {
    if (SonraEngineInternal* core = Core()) core->SetEmitterParameters(emitter, params);
}

void SonraEngine::SetGain(const EmitterHandle& emitter, float gain, float fade) {
    if (SonraEngineInternal* core = Core()) core->SetGain(emitter, gain, fade);
}

float SonraEngine::GetGain(const EmitterHandle& emitter) {
    SonraEngineInternal* core = Core();
    return core ? core->GetGain(emitter) : 0.0f;
}

void SonraEngine::SetPitch(const EmitterHandle& emitter, float pitch, float fade) {
    if (SonraEngineInternal* core = Core()) core->SetPitch(emitter, pitch, fade);
}

void SonraEngine::Play(const EmitterHandle& emitter, bool loop, float fadeIn) {
    if (SonraEngineInternal* core = Core()) core->Play(emitter, loop, fadeIn);
}

void SonraEngine::Stop(const EmitterHandle& emitter, float fadeOut) {
    if (SonraEngineInternal* core = Core()) core->Stop(emitter, fadeOut);
}

void SonraEngine::Pause(const EmitterHandle& emitter, float fadeOut) {
    if (SonraEngineInternal* core = Core()) core->Pause(emitter, fadeOut);
}

void SonraEngine::Resume(const EmitterHandle& emitter, float fadeIn) {
    if (SonraEngineInternal* core = Core()) core->Resume(emitter, fadeIn);
}

void SonraEngine::StopGroups(uint32_t mask, float fadeOut) {
    if (SonraEngineInternal* core = Core()) core->StopGroups(mask, fadeOut);
}

void SonraEngine::PauseGroups(uint32_t mask, float fadeOut) {
    if (SonraEngineInternal* core = Core()) core->PauseGroups(mask, fadeOut);
}

void SonraEngine::ResumeGroups(uint32_t mask, float fadeIn) {
    if (SonraEngineInternal* core = Core()) core->ResumeGroups(mask, fadeIn);
}

bool SonraEngine::IsValid(const EmitterHandle& emitter) {
    SonraEngineInternal* core = Core();
    return core ? core->IsValid(emitter) : false;
}

bool SonraEngine::IsPlaying(const EmitterHandle& emitter) {
    SonraEngineInternal* core = Core();
    return core ? core->IsPlaying(emitter) : false;
}

bool SonraEngine::IsDone(const EmitterHandle& emitter) {
    SonraEngineInternal* core = Core();
    // True without a core, so a caller that waits for a sound to end does not wait forever.
    return core ? core->IsDone(emitter) : true;
}

int32_t SonraEngine::GetState(const EmitterHandle& emitter) {
    SonraEngineInternal* core = Core();
    return core ? core->GetState(emitter) : 0;
}

void SonraEngine::SetMasterGain(float gain, float fade) {
    if (SonraEngineInternal* core = Core()) core->SetMasterGain(gain, fade);
}

void SonraEngine::SetGroupGain(uint32_t mask, float gain, float fade) {
    if (SonraEngineInternal* core = Core()) core->SetGroupGain(mask, gain, fade);
}

float SonraEngine::GetGroupGain(int group) {
    SonraEngineInternal* core = Core();
    return core ? core->GetGroupGain(group) : 0.0f;
}

void SonraEngine::SetPosition(const EmitterHandle& emitter, float x, float y, float z) {
    // Position and velocity share one core call and differ by the voice parameter id, the same ids
    // PushSpatial uses for its vectors.
    if (SonraEngineInternal* core = Core()) core->SetEmitterVector(emitter, kVoicePosition, x, y, z);
}

void SonraEngine::SetVelocity(const EmitterHandle& emitter, float x, float y, float z) {
    if (SonraEngineInternal* core = Core()) core->SetEmitterVector(emitter, kVoiceVelocity, x, y, z);
}

void SonraEngine::SetSpatialParams(const EmitterHandle& emitter, const SonraSpatialParams& params) {
    if (SonraEngineInternal* core = Core()) core->SetSpatialParams(emitter, params);
}

void SonraEngine::Set3DParameter(const EmitterHandle& emitter, int parameter, float value) {
    if (SonraEngineInternal* core = Core()) core->Set3DParameter(emitter, parameter, value);
}

void SonraEngine::SetRelative(const EmitterHandle& emitter, int parameter, int32_t value) {
    if (SonraEngineInternal* core = Core()) core->SetRelative(emitter, parameter, value);
}

void SonraEngine::SetListenerPosition(float x, float y, float z) {
    if (SonraEngineInternal* core = Core()) core->SetListenerPosition(x, y, z);
}

void SonraEngine::SetListenerOrientation(float fx, float fy, float fz, float ux, float uy, float uz) {
    if (SonraEngineInternal* core = Core()) core->SetListenerOrientation(fx, fy, fz, ux, uy, uz);
}

void SonraEngine::SetDoppler(int parameter, float value) {
    if (SonraEngineInternal* core = Core()) core->SetDoppler(parameter, value);
}

void SonraEngine::SetDistanceModel(int parameter, int32_t value) {
    if (SonraEngineInternal* core = Core()) core->SetDistanceModel(parameter, value);
}

void SonraEngine::SetBusName(const EmitterHandle& emitter, int slot, const char* bus) {
    if (SonraEngineInternal* core = Core()) core->SetBusName(emitter, slot, bus);
}

bool SonraEngine::SelectEventItem(const EmitterHandle& emitter, const char* entry) {
    SonraEngineInternal* core = Core();
    return core ? core->SelectEventItem(emitter, entry) : false;
}

void SonraEngine::SetStateCallback(const EmitterHandle& emitter, EmitterStateCallback callback, void* user) {
    // The update thread may run the callback, so it must not wait for whoever is stopping that
    // thread.
    if (SonraEngineInternal* core = Core()) core->SetStateCallback(emitter, callback, user);
}

void SonraEngine::GetCounters(SonraCounters* counters) {
    // Without a core the structure is left as it was, so fill it beforehand if the values are read
    // regardless.
    if (SonraEngineInternal* core = Core()) core->GetCounters(counters);
}

void SonraEngine::PlayUserMusic() {
    // The music calls from here on need the SDL core, as the base class does not offer them in
    // this form; hence Platform instead of Core.
    if (SonraEngineInternalSDL* core = Platform()) core->PlayUserMusic();
}

void SonraEngine::PauseUserMusic() {
    if (SonraEngineInternalSDL* core = Platform()) core->PauseUserMusic();
}

void SonraEngine::SkipUserMusicItem() {
    if (SonraEngineInternalSDL* core = Platform()) core->SkipUserMusicItem();
}

void SonraEngine::SetUserMusicStateCallback(UserMusicStateCallback callback) {
    if (SonraEngineInternalSDL* core = Platform()) core->SetUserMusicStateCallback(callback);
}

void SonraEngine::SetUserMusicSilencedGroups(uint32_t mask) {
    if (SonraEngineInternalSDL* core = Platform()) core->SetUserMusicSilencedGroups(mask);
}

int32_t SonraEngine::GetUserPlaylistCount() {
    SonraEngineInternalSDL* core = Platform();
    return core ? core->GetUserPlaylistCount() : 0;
}

const char* SonraEngine::GetUserPlaylistName(int32_t index) {
    SonraEngineInternalSDL* core = Platform();
    // An empty string, not null, so the result can be printed without a test.
    return core ? core->GetUserPlaylistName(index) : "";
}

void SonraEngine::SelectUserPlaylist(int32_t index) {
    if (SonraEngineInternalSDL* core = Platform()) core->SelectUserPlaylist(index);
}

int32_t SonraEngine::GetUserMusicState() {
    SonraEngineInternalSDL* core = Platform();
    // 3 is the state for unavailable, the same answer a platform without a music player gives.
    return core ? core->GetUserMusicState() : 3;
}

void SonraEngine::SetUserMusicRepeatMode(int32_t mode) {
    if (SonraEngineInternalSDL* core = Platform()) core->SetUserMusicRepeatMode(mode);
}

// --- the sound manager's loader -----------------------------------------------------------------

DataHandle LoadSound(const char* file, int decoderType, int flags, int group) {
    // The flags are tested in a fixed order: asynchronous first, then bit 0 for reading the whole
    // file into memory, then exactly 2 for decoding up front. Any other value streams from the
    // file; 3 has bit 0 set and so counts as a memory load.
    SonraEngine* engine = SonraEngine::GetInstance();
    // The low 16 bits are then the loading mode, not the flags below: 0x10002 loads asynchronously
    // with mode 2.
    if (flags & 0x10000)
        return engine->LoadDataAsync(kStreamFile, file, decoderType, nullptr, group, flags & 0xFFFF);
    if (flags & 1) {
        SonraFileSystem* files = SonraFileSystem::GetInstance();
        SonraFile* f = files ? files->Open(file, kModeReadBinary) : nullptr;
        if (!f) return DataHandle();
        f->Seek(0, kSeekEnd);
        // The position at the end is the size. A failed or empty result is not above 0, so no
        // buffer is made and the load ends with an empty handle.
        const long size = f->Tell();
        f->Seek(0, kSeekSet);
        // The format keeps sizes in 32 bits.
        void* buffer = size > 0 && size <= INT32_MAX ? SonraAlloc(size_t(size)) : nullptr;
        int32_t filled = 0;
        if (buffer) {
            // Reads in pieces of at most 65536 bytes: a file of 150000 takes 65536, 65536 and
            // 18928. A read that gives nothing ends the loop early.
            while (filled < size) {
                const int32_t got = f->Read(static_cast<uint8_t*>(buffer) + filled, 1,
                                            int32_t(std::min<long>(65536, size - filled)));
                if (got <= 0) break;
                filled += got;
            }
        }
        // Closed before the buffer is tested, so the file is released on the failing path as well.
        files->Close(f);
        if (!buffer) return DataHandle();
        MemoryStreamDesc desc;
        desc.data = buffer;
        // The bytes really read, not the file's size, so a short read does not expose the unfilled
        // rest of the buffer.
        desc.size = filled;
        // Hands the buffer over to the stream, which is why it is not freed here.
        desc.adopt = true;
        return engine->LoadData(kStreamMemory, &desc, decoderType, nullptr, group);
    }
    // An exact match, not a bit test: 6 falls through to plain streaming. The file is opened as a
    // stream first and DecodeData works from that handle.
    if (flags == 2) {
        DataHandle streamed = engine->LoadData(kStreamFile, file, decoderType, nullptr, group);
        return engine->DecodeData(streamed);
    }
    return engine->LoadData(kStreamFile, file, decoderType, nullptr, group);
}

} // namespace sonra
