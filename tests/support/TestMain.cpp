// Every test executable starts like the program: the platform object first, then the main
// thread attached to its registry.
#include "kzf/app/AppPlatform.h"
#include "kzf/platform/LinuxShell.h"
#include "kzf/thread/ThreadRegistry.h"
#include "TestSupport.h"

#include <cstdlib>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // The user's folders of this run, away from the real home.
    kztest::TempDir userDir;
    setenv("KZF_USER_DIR", userDir.path().c_str(), 1);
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
