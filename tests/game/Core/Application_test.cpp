/*
 * Runs one update of a real application and checks that the memory counter it publishes has grown,
 * with the working directory and main thread restored afterwards.
 */
#include "Core/Application.h"
#include "kzf/debugger/PerfCounters.h"

#include "../../kzf/KzfTestKit.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

namespace {

// The application enters its bundle folder as it is made.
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

private:
    std::string cwd_;
};

TEST(Application, EveryFramePublishesTheMemoryCounters) {
    CwdRestore cwd;
    kzftest::MainThreadRestore mainThread;
    Application* app = Application::Create(0, nullptr);
    ASSERT_NE(app, nullptr);
    uint64_t before = 0, after = 0;
    // The result is ignored because the counter may not exist before the first update; before then
    // stays 0.
    kzf::PerfCounters::GetInstance()->Get("mem.numFreeThisFrame", nullptr, &before);
    app->Update();
    ASSERT_TRUE(kzf::PerfCounters::GetInstance()->Get("mem.numFreeThisFrame", nullptr, &after));
    EXPECT_GT(after, before);
    app->Destroy();
}

} // namespace
