#pragma once
#include "kzf/app/PlatformShell.h"

#include <mutex>

namespace kzf {

// The shell of a process without a window system: one main screen of a fixed size, no
// external screen (status 0), no graphics context (only "no context" can be made current),
// no accelerometer. It answers the device questions portably (uname, settable folders), so
// window-system shells may derive from it.
class HeadlessShell : public PlatformShell {
public:
    // The main screen in points and its scale.
    HeadlessShell(int width = 1024, int height = 768, float scale = 1.0f);

    void InitView(CreationSettings& settings, AppViewInfo& viewInfo) override;
    GraphicsContext* GetMainContext() override;
    bool Prepare(int screen) override;
    void Present(int screen) override;
    int GetFrameBuffer(int screen) override;
    void GetWindowSize(int screen, int& width, int& height) override;
    bool ConnectDisplay(int screen) override;
    bool DisconnectDisplay(int screen) override;
    int GetDisplayStatus(int screen) override;

    bool SetCurrentContext(GraphicsContext* context) override;
    GraphicsContext* GetCurrentContext() override;

    std::optional<bool> IsMultitaskingSupported() override;
    std::string GetMachineName() override;
    std::string GetBundleFolder() override;
    std::string GetDocumentsFolder() override;
    std::string GetTemporaryFolder() override;
    void SetAccelerometerReceiver(AccelerometerReceiver* receiver, double interval) override;
    void RemoveAccelerometerReceiver(AccelerometerReceiver* receiver) override;

    // The folders answered above: "data" for the bundle, empty for the others until set.
    void SetFolders(const std::string& bundle, const std::string& documents, const std::string& temporary);
    // The receiver the reports would go to, and its interval.
    AccelerometerReceiver* GetAccelerometerReceiver();
    double GetAccelerometerInterval();

private:
    int width_;
    int height_;
    float scale_;
    std::mutex mutex_;
    std::string bundle_ = "data";
    std::string documents_;
    std::string temporary_;
    AccelerometerReceiver* receiver_ = nullptr;
    double interval_ = 0.0;
};

} // namespace kzf
