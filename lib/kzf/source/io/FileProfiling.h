#pragma once
#include "kzf/debugger/Profiler.h"

namespace kzf::detail {

// A profiler scope that opens only while the profiler's file-profiling switch is on.
class FileProfileScope {
public:
    explicit FileProfileScope(const char* name, const char* detail = nullptr) {
        profiler_ = getProfiler();
        if (profiler_ && !profiler_->fileProfiling) profiler_ = nullptr;
        if (profiler_) profiler_->Begin(ProfilerScopeRecord{name, detail});
    }
    ~FileProfileScope() {
        if (profiler_) profiler_->End();
    }
    FileProfileScope(const FileProfileScope&) = delete;
    FileProfileScope& operator=(const FileProfileScope&) = delete;

private:
    Profiler* profiler_;
};

} // namespace kzf::detail
