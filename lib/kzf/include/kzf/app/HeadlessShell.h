#pragma once
#include "kzf/app/PlatformShell.h"

#include <mutex>

namespace kzf {

// The shell of a process without a window system: one main screen of a fixed size, no
// external screen (status 0), no graphics context (only "no context" can be made current),
// no accelerometer. It answers the device questions portably (uname, the folders of the
// desktop platform), so window-system shells may derive from it.
//
// Folders: the bundle is the data folder the program settled on (SetProgramDataFolder), else
// the one given on the command line ("--data DIR" or "--data=DIR", default "data"), made
// absolute; "" when it is not a folder. The user's folders live in one base folder,
// $KZF_USER_DIR when set, else $XDG_DATA_HOME/varkon, else ~/.local/share/varkon: documents
// = <base>/Documents and temporary = <base>/tmp, so that "../tmp/..." from the documents
// stays inside the game's own folder. Both are made (mode 0700) when first asked for; a
// folder that cannot be made is answered as "" (none).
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

    // Replaces the three folder answers as given (nothing is made; "" answers "none"). Tests
    // use it to keep the process away from the user's folders.
    void SetFolders(const std::string& bundle, const std::string& documents, const std::string& temporary);
    // The data folder of a command line: the value of "--data DIR" or "--data=DIR" (the last
    // one wins), else "data".
    static std::string DataFolderFromArguments(int argc, char** argv);
    // The data folder the program settled on at start-up (an absolute path); from then on
    // every headless shell answers it as the bundle in place of the command line's. An empty
    // text goes back to the command line.
    static void SetProgramDataFolder(const std::string& folder);
    // The base of the user's folders by the rule above ("" when no home is known).
    static std::string UserBaseFolder();
    // The receiver the reports would go to, and its interval.
    AccelerometerReceiver* GetAccelerometerReceiver();
    double GetAccelerometerInterval();

private:
    int width_;
    int height_;
    float scale_;
    std::mutex mutex_;
    // Each folder is worked out on first use, unless SetFolders gave it.
    bool bundleKnown_ = false;
    bool documentsKnown_ = false;
    bool temporaryKnown_ = false;
    std::string bundle_;
    std::string documents_;
    std::string temporary_;
    AccelerometerReceiver* receiver_ = nullptr;
    double interval_ = 0.0;
};

} // namespace kzf
