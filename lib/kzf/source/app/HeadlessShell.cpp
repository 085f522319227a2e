/*
 * Stands in for a device shell where there is no graphics: screen 0 is the one screen it reports,
 * contexts are null and presenting does nothing. Its folders are looked up on first request, under
 * mutex_, and the answer is kept, failures included, so whatever steers a lookup has to be in
 * place before the first getter runs. SetFolders replaces the three folders at once and ends the
 * lookups. The accelerometer receiver and its interval share the same mutex and change together.
 */
#include "kzf/app/HeadlessShell.h"

#include "kzf/app/AppPlatform.h"
#include "kzf/console/Console.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace kzf {

namespace {

// The folder below $XDG_DATA_HOME that holds the game's own files.
constexpr const char* kUserFolderName = "varkon";

// With a working directory of /srv/game, "./data" becomes "/srv/game/data" and "../x" becomes
// "/srv/game/../x", since ".." is not resolved. An empty path stays empty, and a path stays
// relative when getcwd fails.
std::string AbsoluteFolder(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return path;
    std::string joined = cwd;
    if (joined.back() != '/') joined += '/';
    return joined + (path.compare(0, 2, "./") == 0 ? path.substr(2) : path);
}

// Makes the folder and its missing parents; true when it exists as a folder afterwards.
bool MakeFolders(const std::string& path) {
    if (path.empty()) return false;
    // Starting at 1 skips a leading slash. "/a/b" makes "/a" at index 2, then "/a/b" when the
    // index reaches the length.
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '/') continue;
        std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat st;
    // EEXIST is also what mkdir gives for a plain file of that name, so the type is checked here.
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// GetBundleFolder takes this while holding mutex_, so code that holds this one must not go on to
// take a shell's mutex_.
std::mutex g_programDataMutex;
std::string g_programData;

std::string UserFolder(const char* name) {
    std::string base = HeadlessShell::UserBaseFolder();
    if (base.empty()) return std::string();
    std::string folder = base + "/" + name;
    return MakeFolders(folder) ? folder : std::string();
}

} // namespace

// The last option wins: "--data a --data=b" gives "b". A "--data" with nothing after it is
// ignored, and the word after "--data" is taken as its value even if it looks like an option.
std::string HeadlessShell::DataFolderFromArguments(int argc, char** argv) {
    std::string folder = "data";
    for (int i = 1; argv && i < argc; ++i) {
        const char* a = argv[i];
        if (!a) continue;
        if (std::strcmp(a, "--data") == 0 && i + 1 < argc && argv[i + 1]) folder = argv[++i];
        else if (std::strncmp(a, "--data=", 7) == 0) folder = a + 7;
    }
    return folder;
}

// Works only before the first GetBundleFolder of a shell, which keeps its answer. The path is
// stored as given, so pass an absolute one.
void HeadlessShell::SetProgramDataFolder(const std::string& folder) {
    std::lock_guard<std::mutex> guard(g_programDataMutex);
    g_programData = folder;
}

std::string HeadlessShell::UserBaseFolder() {
    const char* own = std::getenv("KZF_USER_DIR");
    // This folder is used as it is, with no subfolder added, and may be relative, unlike the two
    // below.
    if (own && *own) return AbsoluteFolder(own);
    // Relative values are invalid for the XDG variables and are ignored.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/" + kUserFolderName;
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.local/share/" + kUserFolderName;
    return std::string();
}

HeadlessShell::HeadlessShell(int width, int height, float scale)
    : width_(width), height_(height), scale_(scale < 1.0f ? 1.0f : scale) {}

void HeadlessShell::InitView(CreationSettings& settings, AppViewInfo&) {
    settings.screenScale = scale_;
    // The view is told scaled pixels while GetWindowSize reports unscaled units: width 480 at
    // scale 2 gives 960 here and 480 there.
    settings.windowWidth = int32_t(float(width_) * scale_);
    settings.windowHeight = int32_t(float(height_) * scale_);
    if ((settings.driverType & 3) == 0) settings.driverType = 3;
}

GraphicsContext* HeadlessShell::GetMainContext() {
    return nullptr;
}

bool HeadlessShell::Prepare(int screen) {
    return screen == 0;
}

void HeadlessShell::Present(int) {}

int HeadlessShell::GetFrameBuffer(int screen) {
    return screen == 0 ? 0 : -1;
}

void HeadlessShell::GetWindowSize(int screen, int& width, int& height) {
    width = screen == 0 ? width_ : 0;
    height = screen == 0 ? height_ : 0;
}

bool HeadlessShell::ConnectDisplay(int) {
    return false;
}

bool HeadlessShell::DisconnectDisplay(int) {
    return false;
}

int HeadlessShell::GetDisplayStatus(int screen) {
    return screen == 0 ? kScreenInUse : kScreenAbsent;
}

// Only "no context" can be made current, which agrees with GetCurrentContext.
bool HeadlessShell::SetCurrentContext(GraphicsContext* context) {
    return context == nullptr;
}

GraphicsContext* HeadlessShell::GetCurrentContext() {
    return nullptr;
}

std::optional<bool> HeadlessShell::IsMultitaskingSupported() {
    // A desktop process goes on running in the background.
    return true;
}

std::string HeadlessShell::GetMachineName() {
    utsname names;
    if (uname(&names) != 0) return std::string();
    return names.machine;
}

std::string HeadlessShell::GetBundleFolder() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!bundleKnown_) {
        AppPlatform* platform = AppPlatform::Get();
        // Made absolute once, before anyone changes the working directory. A missing folder is
        // no bundle at all.
        std::string folder;
        {
            std::lock_guard<std::mutex> programGuard(g_programDataMutex);
            folder = g_programData;
        }
        if (folder.empty())
            folder = AbsoluteFolder(platform ? DataFolderFromArguments(platform->argc, platform->argv) : "data");
        struct stat st;
        if (stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) bundle_ = folder;
        else ReportError("data folder %s not found\n", folder.c_str());
        // Set after a failure too, so the error is reported once and a folder that appears later
        // goes unnoticed.
        bundleKnown_ = true;
    }
    return bundle_;
}

std::string HeadlessShell::GetDocumentsFolder() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!documentsKnown_) {
        documents_ = UserFolder("Documents");
        documentsKnown_ = true;
    }
    return documents_;
}

std::string HeadlessShell::GetTemporaryFolder() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!temporaryKnown_) {
        temporary_ = UserFolder("tmp");
        temporaryKnown_ = true;
    }
    return temporary_;
}

// Empty strings count as known folders as well: the getters then return them and look nothing up.
void HeadlessShell::SetFolders(const std::string& bundle, const std::string& documents, const std::string& temporary) {
    std::lock_guard<std::mutex> guard(mutex_);
    bundle_ = bundle;
    documents_ = documents;
    temporary_ = temporary;
    bundleKnown_ = documentsKnown_ = temporaryKnown_ = true;
}

void HeadlessShell::SetAccelerometerReceiver(AccelerometerReceiver* receiver, double interval) {
    std::lock_guard<std::mutex> guard(mutex_);
    receiver_ = receiver;
    interval_ = receiver ? interval : 0.0;
}

void HeadlessShell::RemoveAccelerometerReceiver(AccelerometerReceiver* receiver) {
    std::lock_guard<std::mutex> guard(mutex_);
    // A late removal by a former receiver must not unhook the one that has replaced it.
    if (receiver_ == receiver) {
        receiver_ = nullptr;
        interval_ = 0.0;
    }
}

AccelerometerReceiver* HeadlessShell::GetAccelerometerReceiver() {
    std::lock_guard<std::mutex> guard(mutex_);
    return receiver_;
}

double HeadlessShell::GetAccelerometerInterval() {
    std::lock_guard<std::mutex> guard(mutex_);
    return interval_;
}

} // namespace kzf
