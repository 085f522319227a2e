#include "kzf/app/App.h"
#include "kzf/console/Console.h"
#include "kzf/io/FileStream.h"
#include "kzf/thread/Mutex.h"
#include "kzf/thread/Thread.h"
#include "kzf/thread/Time.h"

#include "FileProfiling.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

namespace kzf {

namespace {

constexpr uint32_t kChunk = 16384;
constexpr int kWakeUpMs = 1000;
constexpr int32_t kReaderPriority = 32;
constexpr uint32_t kReaderStack = 4096;

std::atomic<bool> g_profileReads{false};

struct ReadRequest {
    IOStream* stream;
    std::atomic<int32_t>* pending;
    ReadASyncCallback callback;
    uint8_t* buffer;
    uint32_t offset;
    uint32_t size;
    void* userData;
};

} // namespace

// The one reader thread and its queue. A request stays at the front of the queue until its
// callback has returned, so a stream whose requests are all gone from the queue has no read
// in flight. The stream's pending count is lowered before the callback runs, and nothing of
// the stream is touched after it: a callback may destroy its own stream.
class AsyncReader : public Thread {
public:
    AsyncReader() : Thread("kzf::AsyncReader", kReaderStack), wake_(&mutex_) {}
    ~AsyncReader() override {
        Stop();
        Join();
    }

    void Queue(ReadRequest* request) {
        mutex_.Lock();
        queue_.push_back(request);
        bool inline_ = false;
        if (stopping_) {
            // Stop serves whatever is left once the thread has gone.
        } else if (!GetBackend()->HasHandle() || GetState() == NotRunning) {
            Start(kReaderPriority);
            inline_ = !GetBackend()->HasHandle();
        } else {
            // Waiting happens under this same mutex, so the reader cannot miss this.
            wake_.Signal();
        }
        mutex_.Unlock();
        if (inline_) {
            ReportError("asynchronous reader thread could not start; reading on the caller\n");
            Drain();
        }
    }

    bool HasRequestsOf(const IOStream* stream) {
        // A callback that closes a stream (its own or another) must not wait for itself: the
        // stream's queued requests are dropped instead (without their callbacks), since the
        // stream may be gone by the time they would be served.
        if (IsCurrent() || serving_.load(std::memory_order_acquire) == std::this_thread::get_id()) {
            DropQueued(stream);
            return false;
        }
        mutex_.Lock();
        bool found = false;
        for (const ReadRequest* r : queue_) {
            if (r->stream == stream) {
                found = true;
                break;
            }
        }
        mutex_.Unlock();
        return found;
    }

    void Stop() {
        std::lock_guard<std::mutex> one(stopMutex_);
        mutex_.Lock();
        if (!GetBackend()->HasHandle()) {
            mutex_.Unlock();
            return;
        }
        stopping_ = true;
        wake_.Signal();
        mutex_.Unlock();
        Join();
        Drain();
    }

    void Run() override {
        for (;;) {
            mutex_.Lock();
            while (queue_.empty() && !stopping_) wake_.Wait(kWakeUpMs);
            if (queue_.empty()) {
                mutex_.Unlock();
                return;
            }
            ReadRequest* request = queue_.front();
            mutex_.Unlock();
            Serve(request);
        }
    }

private:
    // Removes the stream's requests behind the one being served (the front).
    void DropQueued(const IOStream* stream) {
        mutex_.Lock();
        for (size_t i = queue_.size(); i-- > 1;) {
            ReadRequest* r = queue_[i];
            if (r->stream != stream) continue;
            r->pending->fetch_sub(1, std::memory_order_acq_rel);
            queue_.erase(queue_.begin() + std::ptrdiff_t(i));
            delete r;
        }
        mutex_.Unlock();
    }

    // Serves the queue on the calling thread until it is empty, then lets Queue start the
    // thread again.
    void Drain() {
        for (;;) {
            mutex_.Lock();
            if (queue_.empty()) {
                stopping_ = false;
                mutex_.Unlock();
                return;
            }
            ReadRequest* request = queue_.front();
            mutex_.Unlock();
            Serve(request);
        }
    }

    // Serves one request on the calling thread (the reader thread, or a thread draining the
    // queue when the reader is gone).
    void Serve(ReadRequest* request) {
        serving_.store(std::this_thread::get_id(), std::memory_order_release);
        App* app = g_profileReads.load(std::memory_order_relaxed) ? App::GetInstance() : nullptr;
        if (app) app->ProfileBegin("read");
        int32_t result = 0;
        uint32_t done = 0;
        while (done < request->size) {
            uint32_t want = request->size - done < kChunk ? request->size - done : kChunk;
            uint64_t at = uint64_t(request->offset) + done;
            int32_t n = at + want <= uint64_t(UINT32_MAX) + 1
                            ? request->stream->ReadAt(request->buffer + done, want, uint32_t(at))
                            : -1;
            if (n < 1) {
                result = -1;
                break;
            }
            done += uint32_t(n);
            if (done < request->size) Yield();
        }
        if (result == 0) result = int32_t(done);
        if (app) app->ProfileEnd();

        request->pending->fetch_sub(1, std::memory_order_acq_rel);
        if (request->callback) {
            if (app) app->ProfileBegin("callback");
            request->callback(result, request->stream, request->userData);
            if (app) app->ProfileEnd();
        }
        serving_.store(std::thread::id(), std::memory_order_release);
        mutex_.Lock();
        queue_.pop_front();
        mutex_.Unlock();
        delete request;
    }

    Mutex mutex_;
    Condition wake_;
    std::deque<ReadRequest*> queue_;
    bool stopping_ = false;
    std::mutex stopMutex_;
    // The thread running a request's callback, if any.
    std::atomic<std::thread::id> serving_{};
};

namespace {

AsyncReader& Reader() {
    static AsyncReader reader;
    return reader;
}

} // namespace

int FileStream::ReadASync(void* buffer, uint32_t size, uint32_t offset, ReadASyncCallback callback, void* userData) {
    pending_.fetch_add(1, std::memory_order_acq_rel);
    detail::FileProfileScope scope("[kzf] FileStream::ReadASync");
    if (size > uint32_t(INT32_MAX)) size = uint32_t(INT32_MAX);
    Reader().Queue(new ReadRequest{this, &pending_, callback, static_cast<uint8_t*>(buffer), offset, size, userData});
    return 1;
}

int WaitForPendingReads(const IOStream* stream, int timeoutMs) {
    int64_t start = GetTimeMs();
    AsyncReader& reader = Reader();
    while (reader.HasRequestsOf(stream)) {
        if (timeoutMs >= 0 && GetTimeMs() - start >= timeoutMs) return 0;
        Sleep(5);
    }
    return 1;
}

void StopAsyncReader() {
    Reader().Stop();
}

void SetAsyncReadProfiling(bool on) {
    g_profileReads.store(on, std::memory_order_relaxed);
}

} // namespace kzf
