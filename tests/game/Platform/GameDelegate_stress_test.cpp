#include "GameTestKit.h"
#include "PlatformDoubles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <vector>

using gametest::GameRig;

// Game code on the update thread asks for link-outs while the main thread steps the main
// loop: each request is taken by a main-thread frame and opens its link-out exactly once.
TEST(GameDelegateStress, RequestsFromTheUpdateThreadAreTakenByTheMainThread) {
    void (*const requests[])() = {&RequestTwitterLink, &RequestFacebookLink, &RequestReviewLink,
                                  &RequestAppStoreLink, &RequestSupportLink, &RequestPrivacyLink};
    const int kinds[] = {0, 1, 2, 4, 5, 6};
    constexpr int kRequests = 120;

    platformtest::RecordingLinks links;
    GameRig rig;
    rig.fill = [](kzf::CreationSettings& s) { s.updateMode = 0; };
    kzftest::RecordingApp* app = rig.Activate();
    ASSERT_NE(app, nullptr);
    rig.delegate.setMainLoopState(GameDelegate::kStateRunning);

    std::atomic<int> issued{0};
    std::vector<int> expected;   // written only on the update thread, read after it stopped
    app->onUpdate = [&] {
        int n = issued.load();
        // One request at a time: the next only once the main thread took the last one.
        if (n >= kRequests || rig.delegate.mainLoopState() != GameDelegate::kStateRunning ||
            int(links.calls().size()) != n)
            return;
        expected.push_back(kinds[n % 6]);
        requests[n % 6]();
        issued.store(n + 1);
    };
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (int(links.calls().size()) < kRequests && std::chrono::steady_clock::now() < end) rig.delegate.drawView();
    rig.delegate.StopFrames();

    std::vector<platformtest::RecordingLinks::Call> calls = links.calls();
    ASSERT_EQ(int(calls.size()), kRequests);
    for (int i = 0; i < kRequests; ++i) ASSERT_EQ(calls[size_t(i)].kind, expected[size_t(i)]) << i;
    EXPECT_EQ(rig.delegate.mainLoopState(), GameDelegate::kStateRunning);
}
