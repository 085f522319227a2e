// Emitters and handles over sounds written by sox and oggenc: handles and data objects, the
// play state machine with its fades and the per-update step, groups and priority banks. The
// device is paused and the tests mix its blocks themselves, so that playback moves in step with
// the update passes they run.
#include "sonra/SonraEngine.h"
#include "sonra/platform/SonraEngineInternalSDL.h"

#include "EngineTestKit.h"
#include "MixerTestKit.h"

#include <chrono>
#include <climits>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace sonratest;
using namespace sonra;

namespace {

// dir is declared first because the paths after it are built from it in declaration order, and it
// is therefore destroyed last. The sounds differ in length and kind: 0.5 s, 2 s and 50 ms of mono,
// 0.5 s of stereo, and the stereo sound again as Vorbis.
struct Sounds {
    kztest::TempDir dir;
    std::string mono = dir.file("mono.wav"), longMono = dir.file("long.wav"), shortMono = dir.file("short.wav");
    std::string stereo = dir.file("stereo.wav"), ogg = dir.file("tone.ogg");
    Sounds() {
        soxWrite(mono, 32000, 1, "signed-integer", 16, 0.5);
        soxWrite(longMono, 32000, 1, "signed-integer", 16, 2.0);
        soxWrite(shortMono, 32000, 1, "signed-integer", 16, 0.05);
        soxWrite(stereo, 32000, 2, "signed-integer", 16, 0.5);
        sh("oggenc -Q -q 4 " + shellQuote(stereo) + " -o " + shellQuote(ogg));
    }
};

// The engine with its device paused: the test mixes.
struct Playing : Engine {
    Playing() { driver()->Suspend(); }
    std::vector<int16_t> mix(int frames) {
        std::vector<int16_t> out(size_t(frames) * 2);
        // The qualified name calls this class's version directly and goes around any override.
        // Blocks are stereo, hence two samples a frame.
        driver()->SonraOutputDriver::FillBuffer(out.data(), frames);
        return out;
    }
    // A pass and a mixed block of the same length (32 frames a millisecond).
    std::vector<int16_t> step(float dt = 0.02f) {
        // The pass comes first, so what the test has just asked for is already in force in the
        // block mixed after it. With dt 0.02 that block has 640 frames.
        pass(dt);
        return mix(int(dt * 32000));
    }
    // By default the sound is streamed from its WAV file in group 0; flags 1 keeps it in memory.
    // The emptiness check reports the file but doesn't stop the test.
    DataHandle load(const std::string& file, int flags = 0, int group = 0, int decoder = kDecoderWav) {
        DataHandle data = LoadSound(file.c_str(), decoder, flags, group);
        EXPECT_FALSE(data.IsEmpty()) << file;
        return data;
    }
    // Runs read on the emitter and brings its result out by way of r. If WithEmitter doesn't call
    // the reader, the value-initialised r comes back, so a state or request reads as 0.
    template <class Result, class Read>
    Result peek(const EmitterHandle& h, Read read) {
        Result r{};
        core->WithEmitter(h, [&](SonraEmitter* e) { r = read(e); });
        return r;
    }
    // This is a copy, so a fade fetched before a step keeps its old numbers and can be compared
    // afterwards.
    SonraFade fade(const EmitterHandle& h) {
        return peek<SonraFade>(h, [](SonraEmitter* e) { return e->playFade; });
    }
    int32_t state(const EmitterHandle& h) {
        return peek<int32_t>(h, [](SonraEmitter* e) { return e->state; });
    }
    // The request changes inside the call that makes it, so the bank and group tests can check it
    // before any pass has run.
    int32_t request(const EmitterHandle& h) {
        return peek<int32_t>(h, [](SonraEmitter* e) { return e->request; });
    }
    int32_t emitters() {
        SonraCounters c;
        core->GetCounters(&c);
        return c.emitters;
    }
};

// Gathers what the callbacks saw, with playingSeen running parallel to codes. kept is a real
// handle and holds its emitter until it is reset. The engine gets a bare pointer to the log, so
// the log must still exist whenever a callback can come.
struct CallbackLog {
    std::vector<int32_t> codes;
    std::vector<bool> playingSeen;
    EmitterHandle kept;
    EmitterHandle* toPlay = nullptr;
};

void Record(const EmitterHandle& emitter, void* user, int32_t code) {
    auto* log = static_cast<CallbackLog*>(user);
    SonraEngine* engine = SonraEngine::GetInstance();
    log->codes.push_back(code);
    // The pass let go of every lock: the engine may be called, handles made and dropped.
    log->playingSeen.push_back(engine->IsPlaying(emitter));
    log->kept = emitter;
    if (log->toPlay && code == 4) engine->Play(*log->toPlay, false, 0.0f);
}

} // namespace

// --- handles and data objects -------------------------------------------------------------------

TEST(SonraHandles, HandlesAndDataObjects) {
    // The sounds come before the engine, so the engine is destroyed first and the files it streams
    // from are still there while it shuts down.
    Sounds s;
    Playing en;
    SonraEngine* f = en.facade;
    DataHandle data = en.load(s.mono);
    DataHandle memory = en.load(s.mono, 1);

    {
        SCOPED_TRACE("a handle copied before its emitter dies is stale afterwards");
        const std::string doomed = s.dir.file("doomed.wav");
        std::filesystem::copy_file(s.mono, doomed);
        DataHandle gone = en.load(doomed);
        EmitterHandle e = f->CreateEmitter(gone, 0);   // opened by the update thread: too late
        ASSERT_FALSE(e.IsEmpty());
        EmitterHandle copy = e;
        EXPECT_TRUE(copy == e);
        // Deleting the file between CreateEmitter and the first pass makes the opening fail after
        // the handle has been given out. The emitter dies in that pass, and the handle and its
        // copy must both answer as for no emitter.
        std::filesystem::remove(doomed);
        en.pass(0.01f);
        for (const EmitterHandle* h : {&e, &copy}) {
            EXPECT_FALSE(f->IsValid(*h));
            EXPECT_TRUE(f->IsDone(*h));
            EXPECT_FALSE(f->IsPlaying(*h));
            EXPECT_EQ(f->GetState(*h), 0);
            EXPECT_EQ(f->GetGain(*h), 0.0f);
            f->Play(*h, true, 0.0f);   // does nothing
        }
        EXPECT_EQ(en.emitters(), 0);
    }
    {
        SCOPED_TRACE("GetEmittersOfData writes at most its capacity");
        EmitterHandle a = f->CreateEmitterSync(data, 0), b = f->CreateEmitter(data, 0);
        EmitterHandle other = f->CreateEmitterSync(memory, 0);
        EmitterHandle found[3];
        // Capacity 0 must leave even the first slot alone. With capacity 1 the result is 1 though
        // a and b both exist, so the return value is the number written and not the number there
        // are.
        EXPECT_EQ(f->GetEmittersOfData(data, found, 0), 0);
        EXPECT_TRUE(found[0].IsEmpty());
        EXPECT_EQ(f->GetEmittersOfData(data, found, 1), 1);
        EXPECT_TRUE(found[1].IsEmpty());
        en.pass(0.01f);   // one of them in the emitter map, one made before: both found
        EmitterHandle c = f->CreateEmitter(data, 0);
        EXPECT_EQ(f->GetEmittersOfData(data, found, 3), 3);
        // other plays the same file from another data object and must not turn up: the search goes
        // by object, not by file.
        for (const EmitterHandle& h : found) EXPECT_TRUE(h == a || h == b || h == c);
        EXPECT_EQ(f->GetEmittersOfData(DataHandle(), found, 3), 0);
    }
    {
        SCOPED_TRACE("an asynchronous load makes no emitter until it is loaded");
        DataHandle later = f->LoadDataAsync(kStreamFile, s.mono.c_str(), kDecoderWav, nullptr, 0, kLoadToMemory);
        EXPECT_TRUE(f->CreateEmitter(later, 0).IsEmpty());
        EXPECT_TRUE(f->CreateEmitterSync(later, 0).IsEmpty());
        // The loading happens in this pass; before it both ways of making an emitter hand back an
        // empty handle, the synchronous one included.
        en.pass(0.01f);
        EXPECT_FALSE(f->CreateEmitter(later, 0).IsEmpty());
        EXPECT_FALSE(f->CreateEmitterSync(later, 0).IsEmpty());
    }
    {
        SCOPED_TRACE("a failed asynchronous load is destroyed at the next pre-update");
        const std::string junk = s.dir.file("junk.wav");
        // 4000 letters have no RIFF header, so they can't be opened as a WAV file. The load state
        // goes from waiting to failed in the first pass and to -2 in the second, which leaves one
        // pass in which a caller can still see the failure.
        kztest::writeFile(junk, std::string(4000, 'j'));
        DataHandle broken = f->LoadDataAsync(kStreamFile, junk.c_str(), kDecoderWav, nullptr, 0, kLoadStream);
        EXPECT_EQ(en.core->GetDataLoadState(broken), kDataWaiting);
        en.pass(0.01f);
        EXPECT_EQ(en.core->GetDataLoadState(broken), kDataFailed);
        en.pass(0.01f);
        EXPECT_EQ(en.core->GetDataLoadState(broken), -2);   // gone, though the handle still holds it
    }
    {
        SCOPED_TRACE("a handle searches the maps only after an object of its slot died");
        EmitterHandle e = f->CreateEmitterSync(data, 0);
        en.pass(0.01f);
        const int64_t start = en.core->GetHandleSearches();
        f->SetGain(e, 0.5f, 0.0f);
        EmitterHandle copy = e;
        EXPECT_TRUE(f->IsValid(copy));
        EXPECT_EQ(en.core->GetHandleSearches(), start);
        // Fifteen objects take the other slots and die.
        for (int i = 0; i < 15; ++i) en.load(s.mono);
        // Each load above returns a handle that is dropped at once, so its data object dies in
        // this pass. Fifteen objects miss the emitter's own slot, and its handle goes on without a
        // search.
        en.pass(0.01f);
        f->SetGain(e, 0.4f, 0.0f);
        EXPECT_EQ(en.core->GetHandleSearches(), start);
        // The sixteenth shares the emitter's slot.
        en.load(s.mono);
        en.pass(0.01f);
        // The stamp of the slot has changed, so this call has to search once to find that the
        // emitter itself is still alive.
        f->SetGain(e, 0.3f, 0.0f);
        EXPECT_EQ(en.core->GetHandleSearches(), start + 1);
        f->SetGain(e, 0.2f, 0.0f);
        EXPECT_EQ(en.core->GetHandleSearches(), start + 1);   // the handle took the new stamp
        EXPECT_EQ(f->GetGain(e), 0.4f);                        // the last update's value
    }
    {
        SCOPED_TRACE("DecodeData of a Vorbis file gives the cursor's samples");
        DataHandle vorbis = en.load(s.ogg, 0, 0, kDecoderVorbis);
        DataHandle pcm = f->DecodeData(vorbis);
        ASSERT_FALSE(pcm.IsEmpty());
        std::vector<uint8_t> streamed(1 << 20), decoded(1 << 20);
        AudioFormat fs, fd;
        const int32_t a = en.core->DecodeAll(vorbis, streamed.data(), int32_t(streamed.size()), &fs);
        const int32_t b = en.core->DecodeAll(pcm, decoded.data(), int32_t(decoded.size()), &fd);
        // Stopping here when nothing was decoded keeps the comparison below from passing on zero
        // bytes.
        ASSERT_GT(a, 0);
        EXPECT_EQ(a, b);
        EXPECT_EQ(fs.channels, fd.channels);
        EXPECT_EQ(fs.totalFrames, fd.totalFrames);
        EXPECT_EQ(std::memcmp(streamed.data(), decoded.data(), size_t(a)), 0);
    }
    {
        SCOPED_TRACE("entry names beyond 31 characters are refused");
        EmitterHandle e = f->CreateEmitterSync(data, 0);
        EXPECT_FALSE(f->SelectEventItem(e, std::string(32, 'x').c_str()));
        EXPECT_FALSE(f->SelectEventItem(e, "intro"));   // not an interactive-music sound
    }
}

TEST(SonraHandles, AHandleThatOutlivedItsEngineNamesNothingInTheNext) {
    Sounds s;
    DataHandle oldData;
    EmitterHandle oldEmitter;
    {
        Playing first;
        oldData = first.load(s.mono, 1);
        oldEmitter = first.facade->CreateEmitterSync(oldData, 0);
        ASSERT_FALSE(oldEmitter.IsEmpty());
    }
    // The next engine hands out the same keys again.
    Playing next;
    SonraEngine* f = next.facade;
    DataHandle data = next.load(s.mono, 1);
    EmitterHandle e = f->CreateEmitterSync(data, 0);
    // The test means something only if old and new keys are equal. They are, because both engines
    // made a data object and then an emitter in the same order.
    ASSERT_EQ(data.GetKey(), oldData.GetKey());
    ASSERT_EQ(e.GetKey(), oldEmitter.GetKey());
    next.pass(0.01f);
    EXPECT_FALSE(f->IsValid(oldEmitter));
    EXPECT_TRUE(f->IsDone(oldEmitter));
    // Were the old handle matched by key alone, this call would start the new emitter e.
    f->Play(oldEmitter, true, 0.0f);
    EXPECT_FALSE(f->IsPlaying(e));
    EXPECT_TRUE(f->CreateEmitterSync(oldData, 0).IsEmpty());
    EmitterHandle found[2];
    EXPECT_EQ(f->GetEmittersOfData(oldData, found, 2), 0);
    // Copying and dropping the old handles leaves the new objects' counts alone: with its handle
    // gone, the new emitter is destroyed once it is done.
    { EmitterHandle copy = oldEmitter; }
    oldEmitter.Reset();
    e.Reset();
    // e was never played and no handle names it any more, so one pass removes it. A count raised
    // by the old handles would leave it alive.
    next.pass(0.01f);
    EXPECT_EQ(next.emitters(), 0);
}

// --- playback -----------------------------------------------------------------------------------

TEST(SonraPlayback, StatesFadesAndTheUpdateStep) {
    Sounds s;
    Playing en;
    SonraEngine* f = en.facade;
    DataHandle memory = en.load(s.mono, 1);
    DataHandle streamed = en.load(s.longMono);

    {
        SCOPED_TRACE("stopping a never-played emitter");
        CallbackLog log;
        EmitterHandle e = f->CreateEmitterSync(memory, 0);
        f->SetStateCallback(e, &Record, &log);
        en.pass(0.01f);
        // Nothing is sounding that could fade, so state 4 shows before any pass. The emitter stays
        // valid while e holds it, and no callback is made for a sound that was never played.
        f->Stop(e, 1.0f);
        EXPECT_EQ(f->GetState(e), 4);   // at once, without the fade
        en.pass(0.01f);
        EXPECT_TRUE(f->IsDone(e));
        EXPECT_TRUE(f->IsValid(e));
        e.Reset();
        en.pass(0.01f);
        EXPECT_EQ(en.emitters(), 0);
        EXPECT_TRUE(log.codes.empty());
    }
    {
        SCOPED_TRACE("playing a playing emitter starts it again from the beginning");
        EmitterHandle e = f->CreateEmitterSync(streamed, 0);
        f->Play(e, false, 0.0f);
        const std::vector<int16_t> first = en.step(0.05f);
        for (int i = 0; i < 10; ++i) en.step(0.05f);
        f->Play(e, false, 0.0f);
        // This pass handles the restart without mixing, and the next step therefore delivers the
        // first block of the sound, like the one kept in first.
        en.pass(0.01f);   // the voice is flushed and the cursor rewound
        EXPECT_EQ(en.state(e), kEmitterPlaying);
        const std::vector<int16_t> again = en.step(0.05f);
        // std::equal takes its length from the first range, so the sizes have to match. The
        // comparison skips 400 samples, which is 200 frames or 6.25 ms.
        ASSERT_EQ(first.size(), again.size());
        // After the voice's 3 ms fade-in the sound is the same as at the first start.
        EXPECT_TRUE(std::equal(first.begin() + 400, first.end(), again.begin() + 400));
        f->Stop(e, 0.0f);
        en.pass(0.01f);
    }
    {
        SCOPED_TRACE("fades of pause, stop and resume");
        EmitterHandle e = f->CreateEmitterSync(memory, 0);
        f->Play(e, true, 0.0f);
        en.step(0.01f);
        f->Pause(e, 1.0f);
        // A tenth of the 1 s fade takes the gain from 1 to 0.9 and leaves 0.9 s. Asking for 5 s
        // then changes nothing, while 0.2 s is shorter than what is left and starts a new fade at
        // 0.9.
        en.step(0.1f);
        f->Pause(e, 5.0f);   // longer than the 0.9 s left: the first fade runs on
        EXPECT_FLOAT_EQ(en.fade(e).duration, 1.0f);
        f->Pause(e, 0.2f);   // shorter: from where it is
        SonraFade paused = en.fade(e);
        EXPECT_FLOAT_EQ(paused.duration, 0.2f);
        EXPECT_NEAR(paused.start, 0.9f, 1e-4f);
        // The low part stays 1 for playing while 0x20 marks a running pause fade. Below, 0x11 is
        // the same with 0x10 for a resume fade, and plain 1 follows once that has ended.
        EXPECT_EQ(f->GetState(e), 0x21);
        // Half of the 0.2 s fade brings 0.9 down to 0.45, which is where the resume must start.
        en.step(0.1f);
        f->Resume(e, 1.0f);   // from the current value, not from silence
        SonraFade resumed = en.fade(e);
        EXPECT_NEAR(resumed.start, 0.45f, 1e-4f);
        EXPECT_FLOAT_EQ(resumed.target, 1.0f);
        EXPECT_EQ(f->GetState(e), 0x11);
        for (int i = 0; i < 12; ++i) en.step(0.1f);
        EXPECT_EQ(f->GetState(e), 1);

        f->Stop(e, 0.3f);
        en.step(0.1f);
        f->Stop(e, 0.5f);   // the running fade has 0.2 s left: it stays
        SonraFade stopping = en.fade(e);
        EXPECT_FLOAT_EQ(stopping.duration, 0.3f);
        // An elapsed time of 0.1 s shows that the longer stop didn't restart the fade either.
        EXPECT_NEAR(stopping.elapsed, 0.1f, 1e-6f);
        f->Stop(e, 0.1f);   // a shorter one replaces it
        EXPECT_FLOAT_EQ(en.fade(e).duration, 0.1f);
        // Four steps of 0.05 s cover the 0.1 s fade and leave passes over for the emitter to reach
        // state 4.
        for (int i = 0; i < 4; ++i) en.step(0.05f);
        EXPECT_TRUE(f->IsDone(e));
        EXPECT_EQ(f->GetState(e), 4);
    }
    {
        SCOPED_TRACE("two-channel sounds ignore position and distance");
        DataHandle stereo = en.load(s.stereo, 1);
        EmitterHandle m = f->CreateEmitterSync(memory, 0), st = f->CreateEmitterSync(stereo, 0);
        for (const EmitterHandle* h : {&m, &st}) {
            f->SetPosition(*h, 100.0f, 0.0f, 0.0f);
            f->Set3DParameter(*h, 2, 0.5f);
        }
        en.pass(0.01f);
        // A pass clears these two dirty flags when it has handed the values on to the voice. For
        // the stereo sound they stay set, which shows that the values were held back.
        auto pushed = [&](const EmitterHandle& h) {
            return en.peek<bool>(h, [](SonraEmitter* e) { return !e->dirty[2] && !e->dirty[8]; });
        };
        EXPECT_TRUE(pushed(m));
        EXPECT_FALSE(pushed(st));
        // Heard: the stereo sound plays at full loudness on both sides.
        f->Play(st, false, 0.0f);
        en.pass(0.01f);
        std::vector<int16_t> out = en.mix(2000);
        std::vector<int16_t> pcm = asSamples(waveModuleBytes(s.stereo));
        // Samples equal to the file's own, with the sound placed 100 units to the side, leave no
        // room for panning or attenuation. The first 200 frames are skipped for the fade-in.
        EXPECT_TRUE(std::equal(out.begin() + 400, out.end(), pcm.begin() + 400));
        f->Stop(st, 0.0f);
        en.pass(0.01f);
    }
    {
        SCOPED_TRACE("a looping stream never reaches state 3; a single play does");
        DataHandle shortSound = en.load(s.shortMono);   // 50 ms, a quarter of one ring buffer
        EmitterHandle loop = f->CreateEmitterSync(shortSound, 0), once = f->CreateEmitterSync(shortSound, 0);
        f->Play(loop, true, 0.0f);
        f->Play(once, false, 0.0f);
        bool loopStopped = false;
        // 40 steps of 20 ms are 0.8 s, sixteen times the length of the sound. The loop is looked
        // at after each step, so a stop between two rounds would be caught.
        for (int i = 0; i < 40; ++i) {
            en.step(0.02f);
            loopStopped |= en.state(loop) == kEmitterStopped || !f->IsPlaying(loop);
        }
        EXPECT_FALSE(loopStopped);
        EXPECT_TRUE(f->IsDone(once));
        EXPECT_EQ(f->GetState(once), 4);
        f->Stop(loop, 0.0f);
        en.pass(0.01f);
    }
    {
        SCOPED_TRACE("a cursor that cannot supply a buffer ends its emitter in the same pass");
        const std::string cut = s.dir.file("cut.wav");
        std::filesystem::copy_file(s.longMono, cut);
        DataHandle cutData = en.load(cut);
        CallbackLog log;
        EmitterHandle e = f->CreateEmitterSync(cutData, 0);
        f->SetStateCallback(e, &Record, &log);
        // A second handle to the same emitter, used to see when it dies. Holding both doesn't keep
        // it alive here: after the failed read it is removed although handles still name it.
        EmitterHandle copy = e;
        f->Play(e, false, 0.0f);
        en.step(0.02f);
        // 20000 bytes hold about 0.3 s of the 2 s sound at 64000 bytes a second, so the cursor
        // runs dry while the header still promises more.
        std::filesystem::resize_file(cut, 20000);
        int passes = 0;
        // The count bounds the wait at 100 passes, 5 s of sound. If it is used up, passes has gone
        // beyond 100 and the check after the loop fails.
        while (f->IsValid(copy) && passes++ < 100) {
            en.step(0.05f);
            EXPECT_NE(en.state(copy), kEmitterError);   // never seen: gone in the pass it failed
        }
        EXPECT_FALSE(f->IsValid(e));
        EXPECT_LT(passes, 100);
        // 1 came when it started playing and 0 when it was removed on the error; an ordinary stop
        // gives 4, as the next block shows.
        EXPECT_EQ(log.codes, (std::vector<int32_t>{1, 0}));
    }
    {
        SCOPED_TRACE("callbacks get the state codes and may call the engine");
        CallbackLog log;
        EmitterHandle next = f->CreateEmitterSync(memory, 0);
        log.toPlay = &next;
        EmitterHandle e = f->CreateEmitterSync(memory, 0);
        f->SetStateCallback(e, &Record, &log);
        // With fade time 0 each request is carried out in the step after it, so every call gives
        // one code: play 1, pause 2, resume 1 and stop 4.
        f->Play(e, false, 0.0f);
        en.step(0.02f);
        f->Pause(e, 0.0f);
        en.step(0.02f);
        f->Resume(e, 0.0f);
        en.step(0.02f);
        f->Stop(e, 0.0f);
        en.step(0.02f);
        EXPECT_EQ(log.codes, (std::vector<int32_t>{1, 2, 1, 4}));
        EXPECT_EQ(log.playingSeen, (std::vector<bool>{true, false, true, false}));
        EXPECT_TRUE(log.kept == e);
        EXPECT_TRUE(f->IsPlaying(next));   // played from the last callback
        e.Reset();
        // Record kept a handle of its own to e, so both have to be dropped before the pass can
        // remove the emitter.
        log.kept.Reset();
        en.pass(0.01f);
        f->Stop(next, 0.0f);
        en.pass(0.01f);
    }
}

// --- groups and banks ---------------------------------------------------------------------------

TEST(SonraGroupsAndBanks, GainsGroupMasksAndPriorityBanks) {
    Sounds s;
    Playing en;
    SonraEngine* f = en.facade;
    DataHandle memory = en.load(s.mono, 1);
    auto emitter = [&](int bank, int32_t priority) {
        // The emitters of these cases share one data object, so the bank is set on it just before
        // each is made.
        f->SetDataHandleBank(memory, bank);
        return f->CreateEmitterSync(memory, priority);
    };
    // No pass runs between Play and the checks, so the bank's decision is read from the request
    // that Play left behind.
    auto stopped = [&](const EmitterHandle& h) { return en.request(h) == kRequestStop; };

    // A row plays the holders, then the newcomer, and names who must give way. In the third row a
    // bank of three holds priorities 4, 2, 2 and gets a 3: the lowest are the two 2s, the older of
    // them is index 1, and that one is stopped.
    struct BankCase {
        const char* name;
        int32_t threshold, maxPlaybacks, behaviour;
        std::vector<int32_t> holders;   // priorities admitted in this order
        int32_t newcomer;
        bool admitted;
        int stolen;   // index of the holder stopped, -1 none
    } cases[] = {
        {"behaviour 0 steals the oldest", -100, 2, 0, {5, 1}, 0, true, 0},
        {"behaviour 1 refuses an equal priority", -100, 2, 1, {3, 3}, 3, false, -1},
        {"behaviour 1 steals the lowest, the oldest of equals", -100, 3, 1, {4, 2, 2}, 3, true, 1},
        {"behaviour 2 takes an equal priority from the oldest", -100, 2, 2, {3, 3}, 3, true, 0},
        {"behaviour 2 refuses a lower priority", -100, 2, 2, {3, 3}, 2, false, -1},
        {"other behaviours refuse", -100, 1, 3, {3}, 9, false, -1},
        {"below the threshold is refused in an empty bank", 10, 4, 0, {}, 9, false, -1},
        {"maximum 0 admits one and then acts as a bank of one", -100, 0, 0, {1}, 1, true, 0},
    };
    // Each case has a bank of its own, numbered from 1, so entries of an earlier case can't count.
    int bank = 1;
    for (const BankCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(f->SetBankParameters(bank, c.threshold, c.maxPlaybacks, c.behaviour));
        std::vector<EmitterHandle> holders;
        for (int32_t p : c.holders) {
            holders.push_back(emitter(bank, p));
            // The order of these calls is the age order that the stealing rules go by.
            f->Play(holders.back(), true, 0.0f);
        }
        EmitterHandle newcomer = emitter(bank, c.newcomer);
        f->Play(newcomer, true, 0.0f);
        EXPECT_EQ(!stopped(newcomer), c.admitted);
        for (size_t i = 0; i < holders.size(); ++i) EXPECT_EQ(stopped(holders[i]), int(i) == c.stolen) << i;
        // A theft takes one entry away and an admission adds one. The first row gives 2 - 1 + 1 =
        // 2, a refusal leaves the number of holders, and the row with threshold 10 ends at 0.
        EXPECT_EQ(en.core->Banks().Entries(bank), int32_t(c.holders.size()) - (c.stolen >= 0) + c.admitted);
        f->StopGroups(~0u, 0.0f);
        en.pass(0.01f);
        ++bank;
    }
    {
        SCOPED_TRACE("a paused emitter loses its place and plays on without one");
        // One place and a behaviour that refuses, so b can only get in if a has given its place
        // up.
        ASSERT_TRUE(f->SetBankParameters(15, -100, 1, 3));
        EmitterHandle a = emitter(15, 1), b = emitter(15, 1);
        f->Play(a, true, 0.0f);
        en.pass(0.01f);
        f->Pause(a, 0.0f);
        en.pass(0.01f);
        EXPECT_EQ(en.core->Banks().Entries(15), 0);
        f->Resume(a, 0.0f);
        en.pass(0.01f);
        EXPECT_EQ(f->GetState(a), 1);
        f->Play(b, true, 0.0f);   // the place is free
        EXPECT_FALSE(stopped(b));
        en.pass(0.01f);
        // a and b now both play in a bank with one place: resuming took no entry, and admitting b
        // doesn't push a out.
        EXPECT_EQ(f->GetState(a), 1);
        f->StopGroups(~0u, 0.0f);
        en.pass(0.01f);
    }
    {
        SCOPED_TRACE("bank parameters out of range change nothing");
        const SonraBank before = en.core->GetBank(3);
        EXPECT_FALSE(f->SetBankParameters(20, 0, 4, 0));
        EXPECT_FALSE(f->SetBankParameters(-1, 0, 4, 0));
        // 536870912 is 2^29 and the first maximum refused; the last call below gives 2^29 - 1 and
        // is accepted.
        EXPECT_FALSE(f->SetBankParameters(3, 0, 536870912, 0));
        EXPECT_EQ(en.core->GetBank(3).maxPlaybacks, before.maxPlaybacks);
        EXPECT_TRUE(f->SetBankParameters(3, 0, 536870911, 0));
    }
    {
        SCOPED_TRACE("group and master gains");
        f->SetDataHandleBank(memory, 0);
        DataHandle music = en.load(s.mono, 1, 5);
        EmitterHandle e = f->CreateEmitterSync(music, 0);
        f->Play(e, true, 0.0f);
        en.pass(0.01f);
        // Gains are held to the range 0 to 1: here 1.5 becomes 1, and the master's -2 becomes 0.
        f->SetGroupGain(1u << 5, 1.5f, 0.0f);
        EXPECT_EQ(f->GetGroupGain(5), 1.0f);
        f->SetMasterGain(-2.0f, 0.0f);
        EXPECT_EQ(en.core->GetMasterGainValue(), 1.0f);   // the fade starts at the next update
        en.pass(0.01f);
        EXPECT_EQ(en.core->GetMasterGainValue(), 0.0f);
        // The master has to be back at 1, or the products checked below would come out as 0.
        f->SetMasterGain(1.0f, 0.0f);
        f->SetGroupGain(1u << 5, 0.25f, 0.0f);   // fade time 0: there at the next update
        en.pass(0.01f);
        EXPECT_FLOAT_EQ(en.core->GetEffectiveGroupGain(5), 0.25f);
        EXPECT_FLOAT_EQ(f->GetGain(e), 0.25f);
        EXPECT_FLOAT_EQ(f->GetEmitterGain(e), 1.0f) << "the emitter's own gain leaves the group's out";
        // GetEmitterGain gives the emitter's own 0.5 straight away. GetGain gives the product as
        // of the last pass, so after the next one it is 0.5 * 0.25 = 0.125.
        f->SetGain(e, 0.5f, 0.0f);
        EXPECT_FLOAT_EQ(f->GetEmitterGain(e), 0.5f) << "at once, before the update";
        en.pass(0.01f);
        EXPECT_FLOAT_EQ(f->GetGain(e), 0.125f);
        f->SetGain(e, 1.0f, 0.0f);
        en.pass(0.01f);
        // Group 32 has no bit in a 32-bit mask and reads as gain 0.
        EXPECT_EQ(f->GetGroupGain(32), 0.0f);
        f->SetGroupGain(0, 0.0f, 0.0f);   // no group: nothing
        EXPECT_FLOAT_EQ(f->GetGroupGain(5), 0.25f);
    }
    {
        SCOPED_TRACE("group masks reach emitters made in the same frame");
        DataHandle effects = en.load(s.mono, 1, 7);
        EmitterHandle fresh = f->CreateEmitterSync(effects, 0), other = f->CreateEmitterSync(memory, 0);
        f->Play(fresh, true, 0.0f);
        f->Play(other, true, 0.0f);
        f->PauseGroups(1u << 7, 0.0f);
        // Requests are checked before any pass, so the mask must have reached an emitter that no
        // pass has taken in yet. other is in group 0 and keeps its play request throughout.
        EXPECT_EQ(en.request(fresh), kRequestPause);
        f->ResumeGroups(1u << 7, 0.0f);
        EXPECT_EQ(en.request(fresh), kRequestPlay);
        f->StopGroups(1u << 7, 0.0f);
        EXPECT_EQ(en.request(fresh), kRequestStop);
        EXPECT_EQ(en.request(other), kRequestPlay);
        en.pass(0.01f);
        EXPECT_FALSE(f->IsPlaying(fresh));
        EXPECT_TRUE(f->IsPlaying(other));
    }
}

TEST(SonraGroupsAndBanks, AnUpdatePassWith64EmittersAllocatesNothing) {
    Sounds s;
    Playing en;
    DataHandle memory = en.load(s.mono, 1), streamed = en.load(s.longMono);
    std::vector<EmitterHandle> emitters;
    for (int i = 0; i < 64; ++i) {
        // Odd numbers play from memory and even ones stream. They loop, so all 64 are still
        // playing when the counters are read at the end.
        emitters.push_back(en.facade->CreateEmitterSync(i % 2 ? memory : streamed, 0));
        en.facade->Play(emitters.back(), true, 0.0f);
        en.facade->SetPosition(emitters.back(), float(i), 0.0f, -1.0f);
    }
    // These steps let the voices get going before the count is taken, so that it covers an engine
    // already running.
    for (int i = 0; i < 5; ++i) en.step(0.02f);
    std::vector<int16_t> out(640 * 2);   // the test's own buffer, made before counting
    const int32_t before = MemGetStats().numAllocs;
    for (int i = 0; i < 20; ++i) {
        en.facade->SetGain(emitters[size_t(i)], 0.5f, 0.1f);
        en.pass(0.02f);
        // step() would build a new vector for each block, so the pass and the mix are called
        // directly.
        en.driver()->SonraOutputDriver::FillBuffer(out.data(), 640);
    }
    EXPECT_EQ(MemGetStats().numAllocs, before);
    SonraCounters c;
    en.core->GetCounters(&c);
    EXPECT_EQ(c.emitters, 64);
    EXPECT_EQ(c.playing, 64);
    EXPECT_EQ(c.reserved, -1);
}

// --- heard ----------------------------------------------------------------------------------------

namespace {

// One step of a played program: the engine's call and the reference model's operation.
struct Move {
    // ModelOp uses this value as an index into its names, so the order here and there must be the
    // same.
    enum Kind { kUpdate, kPlay, kPause, kResume, kStop, kGain, kGroup, kMaster, kPosition } kind;
    // For kGroup this is a group number, not an emitter. kUpdate and kMaster leave it unused.
    int emitter;
    // The meaning depends on the kind: a is the time step of an update, the fade time of play,
    // pause, resume and stop, the x of a position, or the target of a gain, with b as that gain's
    // fade time.
    float a, b;
};

std::string ModelOp(const Move& m) {
    std::ostringstream j;
    // Nine significant digits carry a float through text unchanged; the default of six could give
    // the model slightly different times and gains.
    j.precision(9);
    static const char* names[] = {"update", "eplay", "epause", "eresume", "estop", "egain", "group", "master", "position"};
    j << "[\"" << names[m.kind] << "\",";
    switch (m.kind) {
    // An update gives two operations, as the test mixes a block after each pass: 0.02 becomes
    // ["update",0.0199999996],["mix",640]. The frame count uses the same expression as the test,
    // so both sides round alike.
    case Move::kUpdate: j << m.a << "],[\"mix\"," << int(m.a * 32000) << "]"; break;
    case Move::kGain: j << m.emitter << "," << m.a << "," << m.b << "]"; break;
    case Move::kGroup: j << (1u << m.emitter) << "," << m.a << "," << m.b << "]"; break;
    case Move::kMaster: j << m.a << "," << m.b << "]"; break;
    case Move::kPosition: j << m.emitter << ",[" << m.a << ",0,-2]]"; break;
    default: j << m.emitter << "," << m.a << "]"; break;
    }
    return j.str();
}

} // namespace

// One program of calls is played by the engine and written out as JSON for the reference mixer,
// once for each source, and the two mixes are compared over their whole length. The program lasts
// about 1 s, so the 2 s sounds don't run out before it ends.
TEST(SonraHeard, EmittersWithFadesGroupsAndAMovingPositionMatchTheModel) {
    kztest::TempDir dir;
    const std::string moving = dir.file("moving.wav"), pcm = dir.file("pcm22.wav"), adpcm = dir.file("adpcm.wav");
    const std::string ogg = dir.file("music.ogg"), oggWav = dir.file("music.wav");
    ASSERT_TRUE(soxWrite(moving, 32000, 1, "signed-integer", 16, 2.0));
    ASSERT_TRUE(soxWrite(pcm, 22050, 1, "signed-integer", 16, 2.0));
    ASSERT_TRUE(soxWrite(adpcm, 22050, 1, "ima-adpcm", 0, 2.0));
    ASSERT_TRUE(soxWrite(oggWav, 44100, 2, "signed-integer", 16, 2.0));
    ASSERT_TRUE(sh("oggenc -Q -q 4 " + shellQuote(oggWav) + " -o " + shellQuote(ogg)));
    ASSERT_TRUE(sh("oggdec -Q -o " + shellQuote(ogg + ".ref.wav") + " " + shellQuote(ogg)));

    struct Source {
        const char* name;
        std::string file;
        int decoder, flags, channels, rate;
        std::vector<int16_t> samples;   // an independent decoder's
        bool exact;                     // else compared by signal to noise
    } sources[] = {
        {"PCM in memory", moving, kDecoderWav, 1, 1, 32000, asSamples(waveModuleBytes(moving)), true},
        {"PCM streamed, 22050 Hz", pcm, kDecoderWav, 0, 1, 22050, asSamples(waveModuleBytes(pcm)), true},
        {"IMA ADPCM streamed", adpcm, kDecoderWav, 0, 1, 22050, sndfileSamplesToFact(adpcm, 1), true},
        {"IMA ADPCM in memory", adpcm, kDecoderWav, 1, 1, 22050, sndfileSamplesToFact(adpcm, 1), true},
        {"Vorbis streamed", ogg, kDecoderVorbis, 0, 2, 44100, asSamples(waveModuleBytes(ogg + ".ref.wav")), false},
    };
    // Emitter 0 plays the source in group 3, emitter 1 a mono sound in group 5 that moves.
    std::vector<Move> program = {{Move::kPlay, 0, 0.1f, 0}, {Move::kPlay, 1, 0.0f, 0}};
    // Adds passes to the program, each with a new x for emitter 1: -4, -3 and so on up to 4, then
    // from -4 again. A new run also starts over at -4.
    auto run = [&](int passes, float dt = 0.02f) {
        for (int i = 0; i < passes; ++i) {
            program.push_back({Move::kPosition, 1, float(i % 9) - 4.0f, 0});
            program.push_back({Move::kUpdate, 0, dt, 0});
        }
    };
    run(10);
    // The 0.05 s fade ends within the five passes of 0.1 s that follow, so emitter 0 is fully
    // paused before it resumes.
    program.push_back({Move::kPause, 0, 0.05f, 0});
    run(5);
    program.push_back({Move::kResume, 0, 0.1f, 0});
    run(8, 0.025f);
    program.push_back({Move::kGroup, 3, 0.5f, 0.2f});
    run(10);
    program.push_back({Move::kMaster, 0, 0.6f, 0.1f});
    program.push_back({Move::kGain, 1, 0.3f, 0.1f});
    run(8);
    // Ends the two emitters in different ways: a 0.1 s stop fade for emitter 0 and a group gain of
    // 0 for emitter 1. The eight passes last 0.16 s, which leaves the final block silent.
    program.push_back({Move::kStop, 0, 0.1f, 0});
    program.push_back({Move::kGroup, 5, 0.0f, 0.0f});
    run(8);

    for (Source& src : sources) {
        SCOPED_TRACE(src.name);
        ASSERT_FALSE(src.samples.empty());
        Playing en;
        en.facade->SetDistanceModel(kParamDistanceModel, 4);
        DataHandle played = LoadSound(src.file.c_str(), src.decoder, src.flags, 3);
        DataHandle mover = LoadSound(moving.c_str(), kDecoderWav, 1, 5);
        // The positions in e are the emitter numbers used by the program and by the model.
        EmitterHandle e[2] = {en.facade->CreateEmitterSync(played, 0), en.facade->CreateEmitterSync(mover, 0)};
        ASSERT_FALSE(e[0].IsEmpty());
        std::vector<int16_t> out;
        std::string ops;
        for (const Move& m : program) {
            switch (m.kind) {
            case Move::kUpdate: {
                en.pass(m.a);
                std::vector<int16_t> block = en.mix(int(m.a * 32000));
                out.insert(out.end(), block.begin(), block.end());
                break;
            }
            case Move::kPlay: en.facade->Play(e[m.emitter], false, m.a); break;
            case Move::kPause: en.facade->Pause(e[m.emitter], m.a); break;
            case Move::kResume: en.facade->Resume(e[m.emitter], m.a); break;
            case Move::kStop: en.facade->Stop(e[m.emitter], m.a); break;
            case Move::kGain: en.facade->SetGain(e[m.emitter], m.a, m.b); break;
            case Move::kGroup: en.facade->SetGroupGain(1u << m.emitter, m.a, m.b); break;
            case Move::kMaster: en.facade->SetMasterGain(m.a, m.b); break;
            case Move::kPosition: en.facade->SetPosition(e[m.emitter], m.a, 0.0f, -2.0f); break;
            }
            ops += (ops.empty() ? "" : ",") + ModelOp(m);
        }
        // The model: the same voices and the same program.
        const std::string played_raw = dir.file("played.raw"), mover_raw = dir.file("mover.raw");
        // The model gets samples from an independent decoder, so an error in the engine's decoding
        // shows as a difference. The length is in bytes, two a sample.
        kztest::writeFile(played_raw, src.samples.data(), src.samples.size() * 2);
        std::vector<int16_t> moverSamples = asSamples(waveModuleBytes(moving));
        kztest::writeFile(mover_raw, moverSamples.data(), moverSamples.size() * 2);
        std::ostringstream json;
        json << "{\"distanceModel\":4,\"voices\":[{\"channels\":" << src.channels << ",\"rate\":" << src.rate
             << ",\"data\":\"" << played_raw << "\"},{\"channels\":1,\"rate\":32000,\"data\":\"" << mover_raw
             << "\"}],\"emitters\":[{\"voice\":0,\"group\":3},{\"voice\":1,\"group\":5}],\"program\":[" << ops
             << "]}";
        std::vector<int16_t> expected = referenceMix(json.str(), dir.path());
        ASSERT_EQ(out.size(), expected.size());
        if (src.exact) {
            // A difference of one 16-bit step is allowed. at remembers the worst place and is
            // halved for the frame number, the samples being stereo.
            int worst = 0;
            size_t at = 0;
            for (size_t i = 0; i < out.size(); ++i)
                if (std::abs(out[i] - expected[i]) > worst) worst = std::abs(out[i] - expected[i]), at = i;
            EXPECT_LE(worst, 1) << "at sample " << at << " (frame " << at / 2 << ")";
        } else {
            // Vorbis decoders needn't agree to the bit, so here the noise against the reference
            // has to lie at least 40 dB below the signal.
            EXPECT_GE(SnrDb(expected, out), 40.0);
        }
        // Something was heard, and the stop and the silenced group end it.
        EXPECT_GT(*std::max_element(out.begin(), out.end()), 1000);
        EXPECT_TRUE(std::all_of(out.end() - 2 * 640, out.end(), [](int16_t v) { return v == 0; }));
    }
}

// The engine as the game runs it: its own update thread, and SDL's disk driver taking the mixed
// blocks at the device's pace. Gains of the emitter, its group and the master, and a place, are
// set before the sound starts, so the output does not depend on when the passes fall.
TEST(SonraHeard, OnSdlsDiskDriverEverySourceKindSoundsAsTheModelMixes) {
    kztest::TempDir dir;
    const std::string pcm = dir.file("pcm.wav"), adpcm = dir.file("adpcm.wav"), ogg = dir.file("music.ogg");
    const std::string oggWav = dir.file("music.wav");
    ASSERT_TRUE(soxWrite(pcm, 32000, 1, "signed-integer", 16, 0.4));
    ASSERT_TRUE(soxWrite(adpcm, 22050, 1, "ima-adpcm", 0, 0.4));
    ASSERT_TRUE(soxWrite(oggWav, 44100, 2, "signed-integer", 16, 0.4));
    ASSERT_TRUE(sh("oggenc -Q -q 4 " + shellQuote(oggWav) + " -o " + shellQuote(ogg)));
    ASSERT_TRUE(sh("oggdec -Q -o " + shellQuote(ogg + ".ref.wav") + " " + shellQuote(ogg)));
    // An interactive-music stream of one entry played twice, from cue 0 to the exit cue, then from
    // the entry cue to the exit cue: what it should sound like is the IMA ADPCM file's samples
    // between those cues.
    const std::string music = dir.file("music.srm");
    ASSERT_TRUE(kztest::writeFile(dir.file("music.json"), R"({"segments": [{"wav": "adpcm.wav", "cues": [3000, 6000]}],
        "playlists": [{"groups": [{"plays": 5, "entries": [{"segment": 0, "start": 1, "loops": 2}]}]}],
        "states": [{"name": "calm", "playlist": 0}], "transitions": [[{"rule": -1}]]})"));
    ASSERT_TRUE(sh("cd " + shellQuote(dir.path()) + " && " + kztest::python3() + " " +
                   shellQuote(kztest::sourceDir() + "/tools/music_stream_file.py") + " music.srm < music.json"));
    const std::vector<int16_t> adpcmSamples = sndfileSamplesToFact(adpcm, 1);
    ASSERT_GT(adpcmSamples.size(), 6001u);
    // The first time round takes samples 0 to 6000 and the second 3000 to 6000, both ends
    // included: 6001 + 3001 = 9002 samples.
    std::vector<int16_t> musicSamples(adpcmSamples.begin(), adpcmSamples.begin() + 6001);
    musicSamples.insert(musicSamples.end(), adpcmSamples.begin() + 3000, adpcmSamples.begin() + 6001);
    struct Source {
        const char* name;
        std::string file;
        int decoder, flags, channels, rate;
        std::vector<int16_t> samples;   // an independent decoder's
        bool exact;                     // else compared by signal to noise
    } sources[] = {
        {"PCM in memory", pcm, kDecoderWav, 1, 1, 32000, asSamples(waveModuleBytes(pcm)), true},
        {"IMA ADPCM streamed", adpcm, kDecoderWav, 0, 1, 22050, adpcmSamples, true},
        {"Vorbis streamed", ogg, kDecoderVorbis, 0, 2, 44100, asSamples(waveModuleBytes(ogg + ".ref.wav")), false},
        {"interactive music streamed", music, kDecoderMusicStream, 0, 1, 22050, musicSamples, true},
    };
    int run = 0;
    for (Source& src : sources) {
        SCOPED_TRACE(src.name);
        ASSERT_FALSE(src.samples.empty());
        const std::string capture = dir.file("device" + std::to_string(run++) + ".raw");
        // SDL reads these variables when it opens its audio driver, so they are set before the
        // engine is made. Each source gets a capture file of its own.
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
        int32_t block = 0;
        {
            // The inner scope destroys the engine before the capture is read. block is declared
            // outside it because the comparison still needs it afterwards.
            Engine en(false);
            ASSERT_NE(en.facade->GetUpdateThread(), nullptr);
            ASSERT_EQ(en.driver()->GetDeviceRate(), 32000);
            block = en.driver()->GetDeviceFrames();
            en.facade->SetDistanceModel(kParamDistanceModel, 4);
            DataHandle data = LoadSound(src.file.c_str(), src.decoder, src.flags, 3);
            EmitterHandle e = en.facade->CreateEmitterSync(data, 0);
            ASSERT_FALSE(e.IsEmpty());
            en.facade->SetGroupGain(1u << 3, 0.5f, 0.0f);
            en.facade->SetMasterGain(0.8f, 0.0f);
            en.facade->SetGain(e, 0.7f, 0.0f);
            en.facade->SetPosition(e, 3.0f, 0.0f, -2.0f);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));   // the group fades end
            en.facade->Play(e, false, 0.0f);
            EXPECT_TRUE(kztest::waitFor([&] { return en.facade->IsDone(e); }, std::chrono::seconds(20)));
            // The emitter may be done before the device has written its last blocks, so the test
            // waits a little longer for them.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // Puts the dummy driver back for whatever opens audio later in this process.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        std::vector<int16_t> captured = asSamples(kztest::readFile(capture));

        const std::string raw = dir.file("played.raw");
        kztest::writeFile(raw, src.samples.data(), src.samples.size() * 2);
        // The sound's length in frames of 32000 Hz, plus two blocks for the tail. 0.4 s of stereo
        // at 44100 Hz is 17640 frames, and 17640 * 32000 / 44100 = 12800.
        const long frames = long(src.samples.size() / size_t(src.channels)) * 32000 / src.rate + 2 * block;
        std::ostringstream json;
        // These operations mirror the calls above: group mask 8 is 1 << 3, and the gains, the
        // position and the play use the same numbers. Two updates go before the play, as the
        // engine's passes do during the first wait.
        json << "{\"distanceModel\":4,\"voices\":[{\"channels\":" << src.channels << ",\"rate\":" << src.rate
             << ",\"data\":\"" << raw << "\"}],\"emitters\":[{\"voice\":0,\"group\":3}],\"program\":["
             << "[\"group\",8,0.5,0],[\"master\",0.8,0],[\"update\",0.02],[\"update\",0.02],[\"egain\",0,0.7,0],"
             << "[\"position\",0,[3,0,-2]],[\"eplay\",0,0],[\"update\",0.02]],\"conversion\":{\"deviceRate\":32000,"
             << "\"block\":" << block << ",\"frames\":" << frames << "}}";
        const std::vector<int16_t> reference = referenceMix(json.str(), dir.path());
        ASSERT_EQ(reference.size(), size_t(frames) * 2);
        // The sound starts on one of the device's blocks: the block where the output is closest.
        long best = -1;
        int64_t bestError = INT64_MAX;
        // Tries each block boundary and adds up the absolute differences. A sum that has reached
        // the best so far is given up, since it can only grow; with equal sums the earlier block
        // stays.
        for (long offset = 0; size_t(offset + frames) * 2 <= captured.size(); offset += block) {
            int64_t error = 0;
            for (size_t i = 0; i < reference.size() && error < bestError; ++i)
                error += std::abs(int(captured[size_t(offset) * 2 + i]) - int(reference[i]));
            if (error < bestError) bestError = error, best = offset;
        }
        // best is still -1 when the capture is shorter than the expected sound, and the ranges
        // below would then be invalid.
        ASSERT_GE(best, 0) << "captured " << captured.size() / 2 << " frames";
        std::vector<int16_t> heard(captured.begin() + best * 2, captured.begin() + (best + frames) * 2);
        EXPECT_GT(*std::max_element(heard.begin(), heard.end()), 1000);
        if (src.exact) {
            int worst = 0;
            for (size_t i = 0; i < heard.size(); ++i) worst = std::max(worst, std::abs(heard[i] - reference[i]));
            EXPECT_LE(worst, 1);
        } else {
            EXPECT_GE(SnrDb(reference, heard), 40.0);
        }
    }
}

// --- voice limit, pitch ramps, emitter parameters and fade-outs -----------------------------------

TEST(SonraEmitterControls, VoiceLimitPitchRampsParametersAndFadeOut) {
    Sounds s;
    Playing en;
    SonraEngine* f = en.facade;
    DataHandle data = en.load(s.mono);
    {
        SCOPED_TRACE("the voice limit refuses emitters beyond it until voices end");
        // made is how many of the four attempts get an emitter. A negative limit counts as 0.
        struct Case {
            int32_t limit, made;
        } cases[] = {{0, 0}, {-3, 0}, {1, 1}, {3, 3}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.limit);
            f->SetVoiceLimit(c.limit);
            EXPECT_EQ(f->GetVoiceLimit(), std::max(c.limit, 0));
            std::vector<EmitterHandle> made;
            for (int i = 0; i < 4; ++i) {
                // Both creation calls are used in turn, so each has to count against the limit.
                EmitterHandle e = i % 2 ? f->CreatePositionalEmitter(data, 0) : f->CreateEmitter(data, 0);
                if (!e.IsEmpty()) made.push_back(e);
            }
            EXPECT_EQ(int32_t(made.size()), c.made);
            made.clear();
            en.pass(0.01f);   // never played and nobody names them: they end with their voices
            EXPECT_EQ(en.emitters(), 0);
        }
        f->SetVoiceLimit(1);
        EmitterHandle first = f->CreateEmitter(data, 0);
        EXPECT_TRUE(f->CreateEmitter(data, 0).IsEmpty());
        first.Reset();
        en.pass(0.01f);
        EXPECT_FALSE(f->CreateEmitter(data, 0).IsEmpty()) << "a voice came back";
        // The limit is lifted for the blocks that follow, and the pass removes the emitter whose
        // handle was dropped in the check above.
        f->SetVoiceLimit(2147483647);
        en.pass(0.01f);
    }
    {
        SCOPED_TRACE("a pitch reaches its new value linearly over its ramp");
        EmitterHandle e = f->CreateEmitter(data, 0);
        f->Play(e, true, 0.0f);
        en.pass(0.01f);
        EXPECT_FLOAT_EQ(f->GetPitch(e), 1.0f);
        // Going from 1 to 2 in 0.2 s adds 0.25 every 0.05 s: 1.25, then 1.5, then 2 after the 0.1
        // s step. The last step checks that the pitch stays there.
        f->SetPitch(e, 2.0f, 0.2f);
        struct Step {
            float dt, pitch;
        } steps[] = {{0.05f, 1.25f}, {0.05f, 1.5f}, {0.1f, 2.0f}, {0.1f, 2.0f}};
        for (const Step& st : steps) {
            en.pass(st.dt);
            EXPECT_NEAR(f->GetPitch(e), st.pitch, 1e-4f);
        }
        f->SetPitch(e, 0.5f, 0.0f);
        en.pass(0.01f);
        EXPECT_FLOAT_EQ(f->GetPitch(e), 0.5f);
        EXPECT_FLOAT_EQ(f->GetPitch(EmitterHandle()), 1.0f);
        f->Stop(e, 0.0f);
        e.Reset();
        en.pass(0.01f);
        en.pass(0.01f);
    }
    {
        SCOPED_TRACE("the seven emitter parameters land on the emitter; positional ones count from the origin");
        EmitterHandle e = f->CreateEmitter(data, 0);
        // Starting from relative 1 makes the change to 0 visible in the first check below.
        f->SetRelative(e, 0, 1);
        SonraEmitterParameters p;
        p.position[0] = 1.0f, p.position[1] = 2.0f, p.position[2] = 3.0f;
        p.referenceDistance = 50.0f, p.maxDistance = 900.0f, p.rolloff = 0.5f, p.relative = 0;
        // The values are read back without a pass, so the call must write them into the emitter
        // itself.
        f->SetEmitterParameters(e, p);
        EXPECT_EQ(en.peek<int32_t>(e, [](SonraEmitter* x) { return x->spatial.relative; }), 0);
        EXPECT_EQ(en.peek<float>(e, [](SonraEmitter* x) { return x->spatial.referenceDistance; }), 50.0f);
        EXPECT_EQ(en.peek<float>(e, [](SonraEmitter* x) { return x->spatial.maxDistance; }), 900.0f);
        EXPECT_EQ(en.peek<float>(e, [](SonraEmitter* x) { return x->spatial.rolloff; }), 0.5f);
        EXPECT_EQ(en.peek<float>(e, [](SonraEmitter* x) { return x->position[2]; }), 3.0f);
        p.relative = 7;   // any non-zero value keeps it by the listener
        f->SetEmitterParameters(e, p);
        EXPECT_EQ(en.peek<int32_t>(e, [](SonraEmitter* x) { return x->spatial.relative; }), 1);
        EmitterHandle placed = f->CreatePositionalEmitter(data, 0);
        EXPECT_EQ(en.peek<int32_t>(placed, [](SonraEmitter* x) { return x->spatial.relative; }), 0);
    }
    {
        SCOPED_TRACE("a fade-out lowers the gain over its time, then the emitter is done");
        EmitterHandle e = f->CreateEmitter(data, 0);
        f->Play(e, true, 0.0f);
        en.pass(0.01f);
        en.pass(0.01f);
        EXPECT_FLOAT_EQ(f->GetGain(e), 1.0f);
        f->FadeOut(e, 0.2f);
        // Half of the 0.2 s is over, so the gain is 0.5 and the emitter still plays.
        en.pass(0.1f);
        EXPECT_NEAR(f->GetGain(e), 0.5f, 1e-3f);
        EXPECT_TRUE(f->IsPlaying(e));
        en.pass(0.1f);
        // The fade's time ran out in the pass above; these two let the end of the emitter take
        // effect before it is checked.
        en.pass(0.01f);
        en.pass(0.01f);
        EXPECT_TRUE(f->IsDone(e));
        EXPECT_FALSE(f->IsPlaying(e));
    }
}
