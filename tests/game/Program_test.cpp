// The program as a process: a bounded headless run without a display, and the ends by
// signal and by option errors.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace {

std::string Program() {
    const char* dir = std::getenv("KZ_BINARY_DIR");
    return std::string(dir ? dir : ".") + "/varkon";
}

// The environment of a server: no display, no driver chosen.
std::string NoDisplay(const kztest::TempDir& dir) {
    return "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER KZF_USER_DIR=" + kztest::shellQuote(dir.file("user")) +
           " ";
}

} // namespace

TEST(Program, WithoutADisplayRunsHeadlessForABoundedNumberOfFramesAndExitsZero) {
    kztest::TempDir dir;
    int status = -1;
    std::string out = kztest::runOutput("cd " + kztest::shellQuote(dir.path()) + " && mkdir data && " + NoDisplay(dir) +
                                            "KZF_CONSOLE=1 timeout 120 " + kztest::shellQuote(Program()) + " 2>&1",
                                        &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("Start pump events"), std::string::npos) << out;
    // The game's delegate ran its first step: no notification service here, and no intro
    // movie in an empty data folder.
    EXPECT_NE(out.find("Notifications Register failed: "), std::string::npos) << out;
    EXPECT_NE(out.find("[Debug]initWithFile m_pMoviePlayer == nil"), std::string::npos) << out;
    // Its own folders are where the environment put them.
    EXPECT_EQ(kztest::run("test -d " + kztest::shellQuote(dir.file("user/Documents"))), 0);
}

TEST(Program, TerminationSignalEndsTheRunWithZero) {
    kztest::TempDir dir;
    // The user's folders are made as the application is made, after the signal handlers are
    // in place; the frames follow.
    std::string ready = kztest::shellQuote(dir.file("user/Documents"));
    std::string script = NoDisplay(dir) + kztest::shellQuote(Program()) + " --data " + kztest::shellQuote(dir.path()) +
                         " --frames 100000000 & pid=$!; "
                         "for i in $(seq 1 600); do test -d " +
                         ready + " && break; sleep 0.05; done; sleep 0.5; kill -TERM $pid; wait $pid";
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(kztest::run("bash -c " + kztest::shellQuote(script)), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

TEST(Program, BadOptionsEndWithTheUsage) {
    kztest::TempDir dir;
    int status = -1;
    std::string out = kztest::runOutput(NoDisplay(dir) + kztest::shellQuote(Program()) + " --frames many 2>&1", &status);
    EXPECT_EQ(status, 2);
    EXPECT_NE(out.find("--frames: not a frame count: many"), std::string::npos) << out;
    EXPECT_NE(out.find("usage:"), std::string::npos);
    out = kztest::runOutput(NoDisplay(dir) + kztest::shellQuote(Program()) + " --help", &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(out.find("--frames N"), std::string::npos);
}
