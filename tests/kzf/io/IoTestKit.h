#pragma once
// Helpers shared by the file-layer tests.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace kziotest {

// Puts the working directory back when the scope ends.
class CwdRestore {
public:
    CwdRestore() {
        char buf[4096];
        if (getcwd(buf, sizeof buf)) cwd_ = buf;
    }
    ~CwdRestore() {
        if (!cwd_.empty()) {
            EXPECT_EQ(chdir(cwd_.c_str()), 0);
        }
    }
    const std::string& path() const { return cwd_; }

private:
    std::string cwd_;
};

// Sets (or, with null, removes) an environment variable for the scope.
class EnvGuard {
public:
    EnvGuard(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~EnvGuard() {
        if (old_) setenv(name_.c_str(), old_->c_str(), 1);
        else unsetenv(name_.c_str());
    }

private:
    std::string name_;
    std::optional<std::string> old_;
};

inline std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes) b = uint8_t(rng());
    return bytes;
}

using kztest::sourceDir;

} // namespace kziotest
