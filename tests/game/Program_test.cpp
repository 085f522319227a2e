// The program as a process: a bounded headless run without a display, and the ends by
// signal and by option errors.
#include "Game/Menus/MainMenu.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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

// A data folder with nothing in it but the shader configuration every data folder holds.
std::string MinimalData(const kztest::TempDir& dir) {
    return "mkdir -p " + kztest::shellQuote(dir.file("data")) + " && touch " + kztest::shellQuote(dir.file("data/glsl.config"));
}

TEST(Program, WithoutADisplayRunsHeadlessForABoundedNumberOfFramesAndExitsZero) {
    kztest::TempDir dir;
    int status = -1;
    // On the generated city, whose load succeeds (a headless run whose load fails ends with 1).
    std::string out = kztest::runOutput("cd " + kztest::shellQuote(dir.path()) + " && " + NoDisplay(dir) +
                                            "KZF_CONSOLE=1 timeout 120 " + kztest::shellQuote(Program()) + " --data " +
                                            kztest::shellQuote(KZ_CITY_DATA) + " --window 240x160 2>&1",
                                        &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("Start pump events"), std::string::npos) << out;
    // The game's delegate ran its first step: no notification service here, and no intro
    // movie in the city's data folder.
    EXPECT_NE(out.find("Notifications Register failed: "), std::string::npos) << out;
    EXPECT_NE(out.find("[Debug]initWithFile m_pMoviePlayer == nil"), std::string::npos) << out;
    // Its own folders are where the environment put them.
    EXPECT_EQ(kztest::run("test -d " + kztest::shellQuote(dir.file("user/Documents"))), 0);
}

// With no user folder to be had (no HOME, XDG_DATA_HOME or KZF_USER_DIR) the run has no
// documents or temporary folder; its working directory is the data folder, which must come out
// of the run as it went in (no preferences, no frame).
TEST(Program, WithoutAUserFolderTheDataFolderStaysUntouched) {
    kztest::TempDir dir;
    int status = -1;
    std::string out = kztest::runOutput("cd " + kztest::shellQuote(dir.path()) + " && mkdir data && env -u DISPLAY " +
                                            "-u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u HOME -u XDG_DATA_HOME -u "
                                            "KZF_USER_DIR KZF_CONSOLE=1 timeout 120 " +
                                            kztest::shellQuote(Program()) + " --frames 3 2>&1",
                                        &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("no documents folder; Varkon3.preferences is not written"), std::string::npos) << out;
    EXPECT_EQ(kztest::runOutput("ls -A " + kztest::shellQuote(dir.file("data"))), "") << out;
}

TEST(Program, TerminationSignalEndsTheRunWithZero) {
    kztest::TempDir dir;
    // The user's folders are made as the application is made, after the signal handlers are
    // in place; the frames follow (on the city, whose load does not end the run).
    std::string ready = kztest::shellQuote(dir.file("user/Documents"));
    std::string script = NoDisplay(dir) + kztest::shellQuote(Program()) + " --data " + kztest::shellQuote(KZ_CITY_DATA) +
                         " --window 240x160 --frames 100000000 & pid=$!; "
                         "for i in $(seq 1 600); do test -d " +
                         ready + " && break; sleep 0.05; done; sleep 0.5; kill -TERM $pid; wait $pid";
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(kztest::run("bash -c " + kztest::shellQuote(script)), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

// Two copies on one user folder: the second must not recreate the work files the first has
// mapped (the first would die of SIGBUS). It says why and ends with 1, writing no frames into
// the shared temporary folder and nothing into the documents folder; the first runs on and
// ends normally.
TEST(Program, ASecondCopyOnTheSameUserFolderEndsWithoutDisturbingTheFirst) {
    kztest::TempDir dir;
    const std::string physics = kztest::shellQuote(dir.file("user/tmp/physic.bin"));
    // On the city: the first copy's load succeeds, so nothing but the signal ends it. The second
    // starts once the first has started its game and written its preferences (its log comes a
    // line at a time, so the line alone can come before the file).
    const std::string run = NoDisplay(dir) + kztest::shellQuote(Program()) + " --data " + kztest::shellQuote(KZ_CITY_DATA) +
                            " --window 240x160";
    const std::string script = "KZF_CONSOLE=1 " + run + " --frames 100000000 >" + kztest::shellQuote(dir.file("first.txt")) +
                               " 2>&1 & pid=$!; "
                               "for i in $(seq 1 1200); do test \"$(stat -c %s " + physics +
                               " 2>/dev/null)\" = 18874368 && grep -q 'the game starts' " + kztest::shellQuote(dir.file("first.txt")) +
                               " && test -e " + kztest::shellQuote(dir.file("user/Documents/Varkon3.preferences")) +
                               " && break; sleep 0.05; done; ls -A " + kztest::shellQuote(dir.file("user/Documents")) +
                               " >" + kztest::shellQuote(dir.file("documents_before")) + "; timeout 120 " + run +
                               " --frames 3 >" + kztest::shellQuote(dir.file("second.txt")) +
                               " 2>&1; echo $? >" + kztest::shellQuote(dir.file("second_status")) +
                               "; ls -A " + kztest::shellQuote(dir.file("user/Documents")) + " >" + kztest::shellQuote(dir.file("documents_after")) +
                               "; stat -c %s " + physics + " >" + kztest::shellQuote(dir.file("size")) +
                               "; kill -TERM $pid; wait $pid";
    auto start = std::chrono::steady_clock::now();
    const int status = kztest::run("bash -c " + kztest::shellQuote(script));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(120));
    const std::string first = kztest::runOutput("cat " + kztest::shellQuote(dir.file("first.txt")));
    const std::string second = kztest::runOutput("cat " + kztest::shellQuote(dir.file("second.txt")));
    EXPECT_EQ(status, 0) << first;
    EXPECT_EQ(kztest::runOutput("cat " + kztest::shellQuote(dir.file("second_status"))), "1\n") << second;
    EXPECT_NE(second.find("varkon: another copy of the game is running with the work files in " + dir.file("user/tmp")),
              std::string::npos)
        << second;
    EXPECT_EQ(second.find("frame written"), std::string::npos) << second;
    EXPECT_EQ(kztest::runOutput("cat " + kztest::shellQuote(dir.file("size"))), "18874368\n");
    // Nor its preferences, save or tracking files into the documents folder.
    EXPECT_EQ(kztest::run("cmp -s " + kztest::shellQuote(dir.file("documents_before")) + " " +
                          kztest::shellQuote(dir.file("documents_after"))),
              0)
        << kztest::runOutput("cat " + kztest::shellQuote(dir.file("documents_after")));
    // Only the first wrote its frames.
    EXPECT_NE(first.find("frame written to " + dir.file("user/tmp/frame.png")), std::string::npos) << first;
}

TEST(Program, BadOptionsEndWithTheUsage) {
    kztest::TempDir dir;
    int status = -1;
    std::string out = kztest::runOutput(NoDisplay(dir) + kztest::shellQuote(Program()) + " --frames many 2>&1", &status);
    EXPECT_EQ(status, 2);
    EXPECT_NE(out.find("--frames: not a frame count: many"), std::string::npos) << out;
    EXPECT_NE(out.find("usage:"), std::string::npos);
    // A debugger setting without its page, its name or its value.
    for (const char* setting : {"", "useSpawn=false", "Optims:=false", "Optims:useSpawn", ":useSpawn=false"}) {
        out = kztest::runOutput(NoDisplay(dir) + kztest::shellQuote(Program()) + " --tweak '" + setting + "' 2>&1", &status);
        EXPECT_EQ(status, 2) << setting;
        EXPECT_NE(out.find("--tweak takes PAGE:NAME=VALUE"), std::string::npos) << out;
    }
    out = kztest::runOutput(NoDisplay(dir) + kztest::shellQuote(Program()) + " --help", &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(out.find("--frames N"), std::string::npos);
    EXPECT_NE(out.find("--tweak PAGE:NAME=VALUE"), std::string::npos);
}

TEST(Program, EveryLevelObjectClassRegistersOnceAtStartUp) {
    kztest::TempDir dir;
    int status = -1;
    // The lines are the log's: KZF_CONSOLE=1 shows them (without it they are quiet).
    const std::string out = kztest::runOutput(NoDisplay(dir) + "KZF_CONSOLE=1 " + kztest::shellQuote(Program()) + " --help", &status);
    EXPECT_EQ(status, 0);
    for (const char* name : {"LevelObject", "Transformation", "RandomEncounterMarker", "Path"}) {
        const std::string line = std::string("AutoReg ") + name + "\n";
        size_t count = 0;
        for (size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1))
            if (at == 0 || out[at - 1] == '\n') ++count;
        EXPECT_EQ(count, 1u) << name << "\n" << out;
    }
    EXPECT_LT(out.find("AutoReg Transformation\n"), out.find("AutoReg RandomEncounterMarker\n"));
}

// A data folder that is missing or is not the game's ends the run with status 1 and one line
// naming it and the option that names another; nothing is written where the program started.
TEST(Program, MissingOrWrongDataFolderIsAnError) {
    kztest::TempDir dir;
    ASSERT_EQ(kztest::run("mkdir -p " + kztest::shellQuote(dir.file("run")) + " " + kztest::shellQuote(dir.file("empty"))), 0);
    struct Case {
        std::string option;
        std::string message;
    } cases[] = {
        {"--data " + kztest::shellQuote(dir.file("nowhere")), "data folder " + dir.file("nowhere") + " not found"},
        {"--data=" + kztest::shellQuote(dir.file("empty")), "data folder " + dir.file("empty") + " holds no glsl.config"},
    };
    for (const Case& c : cases) {
        int status = -1;
        const std::string err = kztest::runOutput("cd " + kztest::shellQuote(dir.file("run")) + " && " + NoDisplay(dir) +
                                                      "timeout 120 " + kztest::shellQuote(Program()) + " " + c.option +
                                                      " --frames 2 2>&1 >/dev/null",
                                                  &status);
        EXPECT_EQ(status, 1) << c.option << ": " << err;
        EXPECT_NE(err.find("varkon: " + c.message), std::string::npos) << err;
        EXPECT_NE(err.find("--data DIR"), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(kztest::runOutput("ls -A " + kztest::shellQuote(dir.file("run")), &status), "") << c.option;
        EXPECT_NE(kztest::run("test -e " + kztest::shellQuote(dir.file("user/tmp/frame.png"))), 0) << c.option;
    }
}

// Started from another directory without --data, the program finds the data folder of the
// checkout it was built in and writes its frame only into its own temporary folder.
TEST(Program, StartedElsewhereFindsTheBundledData) {
    kztest::TempDir dir;
    int status = -1;
    const std::string out =
        kztest::runOutput("cd " + kztest::shellQuote(dir.path()) + " && " + NoDisplay(dir) + "timeout 120 " +
                              kztest::shellQuote(Program()) + " --frames 2 --window 64x48 2>&1",
                          &status);
    // The test program sits in <checkout>/build/<configuration> like the release program.
    ASSERT_EQ(status, 0) << out;
    EXPECT_NE(out.find("varkon: frame written to " + dir.file("user/tmp/frame.png")), std::string::npos) << out;
    EXPECT_EQ(kztest::runOutput("ls -A " + kztest::shellQuote(dir.path()), &status), "user\n");
}

// The build generates the default city into the data folder next to the program: started in a
// folder with a data folder of its own (the checkout's, without the city), the program still
// takes the one next to it; --data overrides both. (One frame: the load of a folder without a city
// fails a few frames on, which ends a headless run with 1.)
TEST(Program, TheDataFolderNextToTheProgramComesBeforeTheWorkingDirectorys) {
    kztest::TempDir dir;
    const std::string programData = std::string(std::getenv("KZ_BINARY_DIR") ? std::getenv("KZ_BINARY_DIR") : ".") + "/data";
    ASSERT_EQ(kztest::run("test -f " + kztest::shellQuote(programData + "/_pack/world.gmap")), 0) << "the build's city";
    struct Case {
        std::string option;
        std::string folder;
    };
    const Case cases[] = {{"", programData}, {" --data " + kztest::shellQuote(dir.file("data")), dir.file("data")}};
    for (const Case& c : cases) {
        int status = -1;
        const std::string out =
            kztest::runOutput("cd " + kztest::shellQuote(dir.path()) + " && " + MinimalData(dir) + " && " + NoDisplay(dir) +
                                  "timeout 120 " + kztest::shellQuote(Program()) + c.option + " --frames 1 --window 64x48 2>&1",
                              &status);
        EXPECT_EQ(status, 0) << out;
        char real[4096];
        const std::string expected = realpath(c.folder.c_str(), real) ? real : c.folder;
        EXPECT_NE(out.find("varkon: data folder " + expected + "\n"), std::string::npos) << c.option << "\n" << out;
    }
}

// On the checkout's data folder (no city in it), headless: the start-up runs, the intro (none
// there) gives way to the main menu over the loading city, whose load fails for want of a city:
// the log and standard error name the cause, the run ends with 1 once the failure is drawn, and
// the last frame, written out, is the failed (red) loading bar over black, as Pillow draws it.
TEST(Program, OnTheDefaultDataTheLastFrameShowsTheFailedLoadingBar) {
    kztest::TempDir dir;
    ASSERT_EQ(kztest::run("cp -r " + kztest::shellQuote(kztest::sourceDir() + "/data") + " " +
                          kztest::shellQuote(dir.file("data"))),
              0);
    constexpr int kWidth = 160, kHeight = 120;
    int status = -1;
    const std::string out =
        kztest::runOutput("cd " + kztest::shellQuote(dir.path()) + " && " + NoDisplay(dir) + "KZF_CONSOLE=1 timeout 120 " +
                              kztest::shellQuote(Program()) + " --data " + kztest::shellQuote(dir.file("data")) +
                              " --frames 12 --window 160x120 2>&1",
                          &status);
    ASSERT_EQ(status, 1) << out;
    EXPECT_NE(out.find("varkon: the city could not be loaded (phase 2, City1): the world holds no city part\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("profile name 3gs"), std::string::npos) << out;
    EXPECT_NE(out.find("MainMenuLoader: the city's load failed in phase 2 (City1): the world holds no city part"),
              std::string::npos)
        << out;
    // Two frames: the first drawn and the last (no --png-every).
    const std::string marker = "varkon: frame written to ";
    const std::string frame = dir.file("user/tmp/frame.png");
    EXPECT_NE(out.find(marker + dir.file("user/tmp/frame_00001.png") + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find(marker + frame + "\n"), std::string::npos) << out;
    size_t written = 0;
    for (size_t m = out.find(marker); m != std::string::npos; m = out.find(marker, m + 1)) ++written;
    EXPECT_EQ(written, 2u) << out;

    const MainMenu::Bar bar = MainMenu::LayoutBar(kWidth, kHeight, -1, true);
    auto rect = [](const int32_t* r) {
        return "[" + std::to_string(r[0]) + "," + std::to_string(r[1]) + "," + std::to_string(r[2]) + "," +
               std::to_string(r[3]) + "]";
    };
    const std::string screen = "{\"size\":[" + std::to_string(kWidth) + "," + std::to_string(kHeight) +
                               "],\"background\":[0,0,0],\"rects\":[{\"rect\":" + rect(bar.frame) +
                               ",\"colour\":[96,96,96]},{\"rect\":" + rect(bar.fill) + ",\"colour\":[220,24,24]}]}";
    const std::string json = dir.file("screen.json");
    ASSERT_TRUE(kztest::writeFile(json, screen.data(), screen.size()));
    const std::string reference = dir.file("reference.png");
    ASSERT_EQ(kztest::run(std::string(kztest::python3()) + " " +
                          kztest::shellQuote(kztest::sourceDir() + "/tools/screen_reference.py") + " " +
                          kztest::shellQuote(json) + " " + kztest::shellQuote(reference)),
              0);
    const std::string differing = kztest::runOutput(
        "compare -metric AE " + kztest::shellQuote(frame) + " " + kztest::shellQuote(reference) + " null: 2>&1", &status);
    EXPECT_EQ(differing, "0") << differing;
}
