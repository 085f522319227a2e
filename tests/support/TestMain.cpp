// Every test executable starts like the program: the platform object first, then the main
// thread attached to its registry.
#include "kzf/app/AppPlatform.h"
#include "kzf/thread/ThreadRegistry.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    kzf::AppPlatform platform(argc, argv);
    platform.Threads().AttachMainThread();
    testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    platform.Threads().ReleaseMainThread();
    return rc;
}
