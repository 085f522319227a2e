#pragma once
// Watches the engine's GL function table: while a recorder lives, every call through the table
// is recorded (name, arguments, calling thread) before it reaches GL, and chosen calls can be
// made to fail instead: they are skipped and the next glGetError reports the error given.
// Calls made straight to libGLESv2 (test set-up, read-back) are neither recorded nor steered.
//
// Install the recorder on the test's main thread before starting threads that use GL and let
// those threads end before it goes.
#include "quarra/video/detail/GLFunctions.h"

#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace gltest {

struct GLArg {
    bool isFloat = false;
    int64_t i = 0;
    double f = 0;
};

struct GLCall {
    const char* name;
    std::vector<GLArg> args;
    std::thread::id thread;

    int64_t arg(size_t n) const { return n < args.size() ? (args[n].isFloat ? int64_t(args[n].f) : args[n].i) : -1; }
    double farg(size_t n) const { return n < args.size() ? (args[n].isFloat ? args[n].f : double(args[n].i)) : -1; }
};

class GLCallRecorder;

namespace detail {

inline GLCallRecorder*& activeRecorder() {
    static GLCallRecorder* active = nullptr;
    return active;
}

template <class T>
GLArg toArg(T v) {
    GLArg a;
    if constexpr (std::is_floating_point_v<T>) {
        a.isFloat = true;
        a.f = v;
    } else if constexpr (std::is_pointer_v<T>) {
        a.i = int64_t(reinterpret_cast<uintptr_t>(v));
    } else {
        a.i = int64_t(v);
    }
    return a;
}

template <class Tag, class F>
struct Thunk;

} // namespace detail

class GLCallRecorder {
public:
    GLCallRecorder();
    ~GLCallRecorder();
    GLCallRecorder(const GLCallRecorder&) = delete;
    GLCallRecorder& operator=(const GLCallRecorder&) = delete;

    // Records a call; true when it is to fail (the call is then skipped).
    bool record(const char* name, std::vector<GLArg> args) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(GLCall{name, std::move(args), std::this_thread::get_id()});
        auto it = failures_.find(name);
        if (it == failures_.end() || it->second.empty()) return false;
        errors_.push_back(it->second.front());
        it->second.pop_front();
        return true;
    }
    // The error a failed call left, taken by the next glGetError through the table.
    bool takeInjectedError(GLenum& error) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (errors_.empty()) return false;
        error = errors_.front();
        errors_.pop_front();
        return true;
    }

    // The next call of that name fails with the error.
    void failNext(const char* name, GLenum error) {
        std::lock_guard<std::mutex> lock(mutex_);
        failures_[name].push_back(error);
    }

    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.clear();
    }
    std::vector<GLCall> calls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::vector<GLCall>(calls_.begin(), calls_.end());
    }
    std::vector<GLCall> calls(const char* name) const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<GLCall> out;
        for (const GLCall& c : calls_)
            if (std::strcmp(c.name, name) == 0) out.push_back(c);
        return out;
    }
    size_t count(const char* name) const { return calls(name).size(); }
    size_t total() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_.size();
    }
    // The names in call order, for messages.
    std::string names() const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::string out;
        for (const GLCall& c : calls_) {
            if (!out.empty()) out += ' ';
            out += c.name;
        }
        return out;
    }

private:
    quarra::SGLFunctions saved_;
    mutable std::mutex mutex_;
    std::deque<GLCall> calls_;
    std::map<std::string, std::deque<GLenum>> failures_;
    std::deque<GLenum> errors_;
};

namespace detail {

template <class Tag, class R, class... A>
struct Thunk<Tag, R (*)(A...)> {
    static R call(A... a) {
        GLCallRecorder* recorder = activeRecorder();
        if (recorder) {
            if constexpr (std::is_same_v<R, GLenum> && sizeof...(A) == 0) {
                // glGetError: an injected error comes first.
                recorder->record(Tag::name, {});
                GLenum error;
                if (recorder->takeInjectedError(error)) return error;
                return Tag::original(a...);
            } else {
                if (recorder->record(Tag::name, {toArg(a)...})) {
                    if constexpr (std::is_void_v<R>)
                        return;
                    else
                        return R{};
                }
            }
        }
        return Tag::original(a...);
    }
};

#define GLTEST_TAG(fn, FN)                                \
    struct Tag_##fn {                                     \
        static constexpr const char* name = "gl" #fn;     \
        static inline PFNGL##FN##PROC original = nullptr; \
    };
QUARRA_GL_ALL_FUNCTIONS(GLTEST_TAG)
#undef GLTEST_TAG

} // namespace detail

inline GLCallRecorder::GLCallRecorder() {
    quarra::loadGLFunctions();
    saved_ = quarra::gl;
#define GLTEST_INSTALL(fn, FN)                  \
    detail::Tag_##fn::original = saved_.gl##fn; \
    if (saved_.gl##fn) quarra::gl.gl##fn = &detail::Thunk<detail::Tag_##fn, PFNGL##FN##PROC>::call;
    QUARRA_GL_ALL_FUNCTIONS(GLTEST_INSTALL)
#undef GLTEST_INSTALL
    detail::activeRecorder() = this;
}

inline GLCallRecorder::~GLCallRecorder() {
    detail::activeRecorder() = nullptr;
    quarra::gl = saved_;
}

} // namespace gltest
