// Every test executable starts like the program: the platform object first, then the main
// thread attached to its registry.
#include "kzf/app/AppPlatform.h"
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
    platform.Threads().ReleaseMainThread();
    return rc;
}
