#pragma once
// Helpers shared by the allocator tests.
#include "TestSupport.h"
#include "kzf/console/Console.h"
#include "kzf/io/FileSystem.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <sys/stat.h>

namespace kzmemtest {

// Captures the console's output in fixed storage (the capture must not allocate: it runs
// while arenas are current) and switches the console on for its lifetime.
class ConsoleCapture {
public:
    ConsoleCapture() : wasOn_(kzf::IsConsoleOutputOn()) {
        Clear();
        previous_ = kzf::SetConsoleWriter(&Write);
        kzf::SetConsoleOutput(true);
    }
    ~ConsoleCapture() {
        kzf::SetConsoleOutput(wasOn_);
        kzf::SetConsoleWriter(previous_);
    }
    std::string Text() const {
        std::lock_guard<std::mutex> guard(Lock());
        return std::string(Buffer(), Length());
    }
    bool Contains(const std::string& text) const { return Text().find(text) != std::string::npos; }
    static void Clear() {
        std::lock_guard<std::mutex> guard(Lock());
        Length() = 0;
    }

private:
    static constexpr size_t kCapacity = 1 << 16;
    static char* Buffer() {
        static char buffer[kCapacity];
        return buffer;
    }
    static size_t& Length() {
        static size_t length = 0;
        return length;
    }
    static std::mutex& Lock() {
        static std::mutex lock;
        return lock;
    }
    static void Write(const char* chunk) {
        std::lock_guard<std::mutex> guard(Lock());
        size_t n = std::strlen(chunk);
        if (n > kCapacity - Length()) n = kCapacity - Length();
        std::memcpy(Buffer() + Length(), chunk, n);
        Length() += n;
    }

    bool wasOn_;
    kzf::ConsoleWriter previous_ = nullptr;
};

// A documents folder and its sibling temporary folder below a fresh folder, installed as the
// file-system root's folders, so that "../tmp/x" names land in the temporary folder.
class WorkFolders {
public:
    WorkFolders() {
        documents_ = dir_.file("Documents");
        temporary_ = dir_.file("tmp");
        mkdir(documents_.c_str(), 0755);
        mkdir(temporary_.c_str(), 0755);
        root_.SetFolders(dir_.path().c_str(), documents_.c_str(), temporary_.c_str());
    }
    const std::string& Documents() const { return documents_; }
    std::string Temporary(const std::string& name) const { return temporary_ + "/" + name; }
    const kztest::TempDir& Dir() const { return dir_; }

private:
    kztest::TempDir dir_;
    std::string documents_;
    std::string temporary_;
    kzf::FileSystem root_;
};

inline bool Aligned16(const void* p) {
    return (reinterpret_cast<uintptr_t>(p) & 15u) == 0;
}

// Arena records are handed out once per run, so every test that pushes arenas runs its body
// in a process of its own (a re-executed copy of the test binary). The child collects its
// failed assertions itself, prints them to standard error (which the parent shows) and exits
// with 1 when there were any.
inline void InChildProcess(const std::function<void()>& body) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            testing::TestPartResultArray results;
            {
                testing::ScopedFakeTestPartResultReporter reporter(
                    testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
                body();
            }
            int failed = 0;
            for (int i = 0; i < results.size(); ++i) {
                const testing::TestPartResult& r = results.GetTestPartResult(i);
                if (!r.failed()) continue;
                ++failed;
                std::fprintf(stderr, "%s:%d: Failure\n%s\n", r.file_name() ? r.file_name() : "?", r.line_number(),
                             r.message());
            }
            std::exit(failed ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace kzmemtest
