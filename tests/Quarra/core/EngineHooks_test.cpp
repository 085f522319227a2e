#include "quarra/core/EngineHooks.h"

#include "kzf/thread/Thread.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quarra;

namespace {

// Hooks stay registered for the whole process, so they record only while a test listens.
bool g_listening = false;
std::vector<std::string> g_calls;

void HookA(int start) {
    if (g_listening) g_calls.push_back(std::string("A") + char('0' + start));
}
void HookB(int start) {
    if (g_listening) g_calls.push_back(std::string("B") + char('0' + start));
}
void HookTwice(int start) {
    if (g_listening) g_calls.push_back(std::string("T") + char('0' + start));
}

// The recorded calls of the hooks whose letters are given (other tests' hooks may be in the list).
std::vector<std::string> callsOf(const std::string& letters) {
    std::vector<std::string> out;
    for (const auto& c : g_calls)
        if (letters.find(c[0]) != std::string::npos) out.push_back(c);
    return out;
}

class Hooks : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(getEngineDeviceCount(), 0);
        g_calls.clear();
        g_listening = true;
    }
    void TearDown() override {
        g_listening = false;
        while (getEngineDeviceCount() > 0) engineDeviceEnded();
    }
};

void noThreadHook(void*) {}

} // namespace

TEST_F(Hooks, FirstDeviceStartsAndLastDeviceEndsInReverseOrder) {
    static const bool registered = [] {
        int before = registerEngineInitCallback(&HookA);
        EXPECT_EQ(registerEngineInitCallback(&HookB), before + 1);
        return true;
    }();
    ASSERT_TRUE(registered);

    EXPECT_TRUE(engineDeviceStarted());
    EXPECT_EQ(callsOf("AB"), (std::vector<std::string>{"A1", "B1"}));
    EXPECT_FALSE(engineDeviceStarted());
    EXPECT_EQ(callsOf("AB").size(), 2u);
    EXPECT_EQ(getEngineDeviceCount(), 2);

    EXPECT_FALSE(engineDeviceEnded());
    EXPECT_EQ(callsOf("AB").size(), 2u);
    EXPECT_TRUE(engineDeviceEnded());
    EXPECT_EQ(callsOf("AB"), (std::vector<std::string>{"A1", "B1", "B0", "A0"}));

    // A start after a full stop runs them again.
    g_calls.clear();
    EXPECT_TRUE(engineDeviceStarted());
    EXPECT_TRUE(engineDeviceEnded());
    EXPECT_EQ(callsOf("AB"), (std::vector<std::string>{"A1", "B1", "B0", "A0"}));

    // An end without a live device changes nothing.
    g_calls.clear();
    EXPECT_FALSE(engineDeviceEnded());
    EXPECT_EQ(getEngineDeviceCount(), 0);
    EXPECT_TRUE(callsOf("AB").empty());
}

TEST_F(Hooks, HookRegisteredTwiceRunsTwice) {
    static const bool registered = [] {
        int before = registerEngineInitCallback(&HookTwice);
        EXPECT_EQ(registerEngineInitCallback(&HookTwice), before + 1);
        return true;
    }();
    ASSERT_TRUE(registered);
    engineDeviceStarted();
    engineDeviceEnded();
    int starts = 0, ends = 0;
    for (const auto& c : g_calls) {
        if (c == "T1") ++starts;
        if (c == "T0") ++ends;
    }
    EXPECT_EQ(starts, 2);
    EXPECT_EQ(ends, 2);
}

TEST_F(Hooks, ThreadHookPairIsAddedOncePerProcess) {
    // Make sure the pair is in, then see how many slots later first starts take.
    engineDeviceStarted();
    engineDeviceEnded();
    int before = kzf::AddThreadHooks(&noThreadHook, &noThreadHook, nullptr);
    ASSERT_GE(before, 0) << "the framework's thread-hook table is full";
    for (int i = 0; i < 3; ++i) {
        engineDeviceStarted();
        engineDeviceEnded();
    }
    int after = kzf::AddThreadHooks(&noThreadHook, &noThreadHook, nullptr);
    EXPECT_EQ(after, before + 1);
}
