// Every test executable starts like the program: the platform object first, then the main
// thread attached to its registry.
#include "kzf/app/AppPlatform.h"
#include "kzf/platform/LinuxShell.h"
#include "kzf/thread/ThreadRegistry.h"
#include "TestSupport.h"

#include <cstdlib>
#include <sys/stat.h>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // The folders of this run, the user's among them, away from the real home; the tests' own
    // folders go inside it. A death test's child is this executable started again, and it dies
    // before any destructor runs: its run's folder goes inside its parent's, which the parent
    // removes.
    kztest::TempDir runDir;
    setenv("KZTEST_RUN_DIR", runDir.path().c_str(), 1);
    const std::string userDir = runDir.file("user");
    mkdir(userDir.c_str(), 0700);
    setenv("KZF_USER_DIR", userDir.c_str(), 1);
    kzf::AppPlatform platform(argc, argv);
    platform.Threads().AttachMainThread();
    testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    // Only this thread may run on into the exit: the GL driver's threads are ended with its
    // display, the libraries kept mapped so that what they still hold stays reachable.
    kzf::SdlWindowSystem::KeepLibrariesMapped();
    kztest::runEndOfTests();
    kzf::SdlWindowSystem::EndVideo();
    platform.Threads().ReleaseMainThread();
    return rc;
}
