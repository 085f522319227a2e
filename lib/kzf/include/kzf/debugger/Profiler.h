#pragma once
#include <atomic>
#include <cstdint>

namespace kzf {

// A named timing scope on the calling thread's profiler stack. The detail text may be null.
struct ProfilerScopeRecord {
    const char* name = nullptr;
    const char* detail = nullptr;
};

// The remote debugger's profiler. The framework opens scopes only when getProfiler() answers,
// and profiles locks and file operations only while the matching switch is on.
class Profiler {
public:
    uint8_t disabled = 0;
    uint8_t lockProfiling = 0;
    uint8_t fileProfiling = 0;

    virtual ~Profiler() = default;
    virtual void Begin(const ProfilerScopeRecord& scope) = 0;
    virtual void End() = 0;
};

namespace detail {
extern std::atomic<Profiler*> g_profiler;
}

// The process profiler, or null when profiling is off or disabled. Inline: every lock
// operation asks it.
inline Profiler* getProfiler() {
    Profiler* p = detail::g_profiler.load(std::memory_order_acquire);
    return (p && !p->disabled) ? p : nullptr;
}

// Installs (or removes, with null) the profiler that getProfiler() hands out.
void setProfiler(Profiler* profiler);

// Opens a scope for its lifetime when a profiler exists.
class ProfileScope {
public:
    explicit ProfileScope(const char* name, const char* detail = nullptr) {
        profiler_ = getProfiler();
        if (profiler_) profiler_->Begin(ProfilerScopeRecord{name, detail});
    }
    // With the profiler the caller read from getProfiler(): a function that opens many scopes
    // reads it once, so that its scopes cost nothing beyond a test while profiling is off (and
    // the function's run is profiled whole or not at all).
    ProfileScope(Profiler* profiler, const char* name, const char* detail = nullptr) : profiler_(profiler) {
        if (profiler_) profiler_->Begin(ProfilerScopeRecord{name, detail});
    }
    ~ProfileScope() {
        if (profiler_) profiler_->End();
    }
    ProfileScope(const ProfileScope&) = delete;
    ProfileScope& operator=(const ProfileScope&) = delete;

private:
    Profiler* profiler_;
};

} // namespace kzf
