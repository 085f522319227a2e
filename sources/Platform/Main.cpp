#include "Core/Application.h"
#include "Core/SceneLoading.h"
#include "Core/StandInCalls.h"
#include "Core/tweak/TweakRegistry.h"
#include "Game/Camera/CameraManager.h"
#include "Game/ControlHandlers/VehicleControls.h"
#include "Game/Varkon/DayTime.h"
#include "Platform/GameDelegate.h"
#include "kzf/app/AppPlatform.h"
#include "kzf/app/HeadlessShell.h"
#include "kzf/platform/LinuxShell.h"
#include "quarra/collada/CColladaDatabase.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

kzf::AppDelegate* MakeGameDelegate() {
    return new GameDelegate;
}

kzf::App* CreateApplication(int argc, char** argv) {
    return Application::Create(argc, argv);
}

// The game's animation files (a car's doors, its tyres, a vehicle's explosion) as their
// animators, read through the mounted data: a file that is missing or holds no clips gives none.
quarra::RefPtr<quarra::ISceneNodeAnimator> LoadAnimationFile(const std::string& file) {
    if (file.empty()) return nullptr;
    quarra::CColladaDatabase database(file.c_str());
    if (!database.isLoaded()) return nullptr;
    return database.createAnimatorSet(file.c_str(), database.getFactory());
}

// The game's frames per second of a headless run (see main).
constexpr int32_t kHeadlessFramesPerSecond = 30;

constexpr const char* kProgramName = "varkon";

// The game's own options, which the shell's options do not know.
constexpr const char* kFlyCameraOption = "--fly-camera";
constexpr const char* kStartInOption = "--start-in";
constexpr const char* kClockOption = "--clock";

// "HH:MM" of a clock time (00:00 to 23:59) into hours and minutes; false for anything else.
bool ParseClock(const char* text, int32_t& hour, int32_t& minute) {
    if (!text || std::strlen(text) != 5 || text[2] != ':') return false;
    for (int k : {0, 1, 3, 4})
        if (text[k] < '0' || text[k] > '9') return false;
    hour = (text[0] - '0') * 10 + (text[1] - '0');
    minute = (text[3] - '0') * 10 + (text[4] - '0');
    return hour < 24 && minute < 60;
}
constexpr const char* kTweakOption = "--tweak";

// What every data folder holds: the shader configuration, without which nothing is drawn
// with its shaders.
constexpr const char* kDataMarker = "glsl.config";

bool IsFolder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsDataFolder(const std::string& path) {
    struct stat st;
    return IsFolder(path) && stat((path + "/" + kDataMarker).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The path without "." and ".." steps and doubled slashes, made absolute against the working
// directory.
std::string Absolute(const std::string& path) {
    std::string joined = path;
    if (joined.empty() || joined[0] != '/') {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd)) return path;
        joined = std::string(cwd) + "/" + path;
    }
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= joined.size()) {
        size_t slash = joined.find('/', at);
        if (slash == std::string::npos) slash = joined.size();
        std::string part = joined.substr(at, slash - at);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = slash + 1;
    }
    std::string out;
    for (const std::string& part : parts) out += "/" + part;
    return out.empty() ? "/" : out;
}

// The folder that holds the running program ("" when it cannot be told).
std::string ProgramFolder() {
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return std::string();
    std::string path(exe, size_t(n));
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Where a run without --data looks for its data folder, in order: "data" next to the program
// (the build's, where the build generates the default city), "data" in the working directory and
// the checkout's "data" of a program built in <checkout>/build/<configuration>.
std::vector<std::string> DataFolderPlaces() {
    std::vector<std::string> places;
    const std::string program = ProgramFolder();
    if (!program.empty()) places.push_back(Absolute(program + "/data"));
    places.push_back(Absolute("data"));
    if (!program.empty()) places.push_back(Absolute(program + "/../../data"));
    return places;
}

// The data folder of this run: the one "--data" names, else the first data folder among
// DataFolderPlaces. False with the message to print when there is none.
bool FindDataFolder(int argc, char** argv, std::string& folder, std::string& error) {
    bool given = false;
    for (int i = 1; i < argc; ++i)
        if (argv[i] && (std::strcmp(argv[i], "--data") == 0 || std::strncmp(argv[i], "--data=", 7) == 0)) given = true;
    if (given) {
        folder = Absolute(kzf::HeadlessShell::DataFolderFromArguments(argc, argv));
        if (IsDataFolder(folder)) return true;
        error = IsFolder(folder) ? "data folder " + folder + " holds no " + kDataMarker + ": it is not the game's data"
                                 : "data folder " + folder + " not found";
        error += "; give the game's data folder with --data DIR";
        return false;
    }
    std::string looked;
    for (const std::string& place : DataFolderPlaces()) {
        if (IsDataFolder(place)) {
            folder = place;
            return true;
        }
        if (looked.find(place) == std::string::npos) looked += (looked.empty() ? "" : ", ") + place;
    }
    error = "no data folder found (looked in " + looked + "); give the game's data folder with --data DIR";
    return false;
}

// --help: the options, then where the data and the player's own files are found.
std::string HelpText() {
    std::string text = "Varkon, a third-person open-world action game.\n" + kzf::LinuxShellUsage(kProgramName);
    text += std::string("  ") + kFlyCameraOption +
            "    the camera flies a fixed loop through the city instead of following\n"
            "                  the player\n";
    text += std::string("  ") + kStartInOption +
            " KIND  the player starts in the nearest vehicle of that kind: car, bike, boat,\n"
            "                  helicopter, airplane or jetpack\n";
    text += std::string("  ") + kClockOption +
            " HH:MM  the game's clock starts at that time of day instead of 07:30\n";
    text += std::string("  ") + kTweakOption +
            " PAGE:NAME=VALUE  sets a variable of a debugger page when the game makes its\n"
            "                  pages (for example Optims:useSpawn=false); repeatable\n";
    text += std::string("The data folder holds ") + kDataMarker + " and the game's packs (_pack/). Without --data DIR\n"
            "it is the first of these that holds one:\n";
    for (const std::string& place : DataFolderPlaces()) text += "  " + place + "\n";
    text += "The game keeps its own files in $XDG_DATA_HOME/varkon, else ~/.local/share/varkon;\n"
            "KZF_USER_DIR names another folder. KZF_CONSOLE=1 shows the log.\n";
    return text;
}

} // namespace

int main(int argc, char** argv) {
    // The log is read while the program runs (a terminal, or a file a test or tool watches):
    // each line goes out whole as it is written, not when a buffer happens to fill.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // The stand-ins' calls are for the tests that check them: the program keeps none.
    SetStandInCallsRecorded(false);
    kzf::AppPlatform platform(argc, argv);
    kzf::LinuxShellOptions options;
    std::string error;
    // The shell reads its options without the game's own.
    bool flyCamera = false;
    int32_t startKind = 0;
    int32_t clockHour = 7, clockMinute = 30;
    std::vector<char*> shellArguments;
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && argv[i] && std::strcmp(argv[i], kFlyCameraOption) == 0) {
            flyCamera = true;
            continue;
        }
        if (i > 0 && argv[i] && std::strcmp(argv[i], kStartInOption) == 0) {
            startKind = i + 1 < argc ? VehicleControls::KindOfName(argv[i + 1]) : 0;
            if (startKind == 0) {
                std::fprintf(stderr, "varkon: %s takes car, bike, boat, helicopter, airplane or jetpack\n", kStartInOption);
                return 2;
            }
            ++i;
            continue;
        }
        if (i > 0 && argv[i] && std::strcmp(argv[i], kClockOption) == 0) {
            if (i + 1 >= argc || !ParseClock(argv[i + 1], clockHour, clockMinute)) {
                std::fprintf(stderr, "varkon: %s takes a time of day HH:MM, 00:00 to 23:59\n", kClockOption);
                return 2;
            }
            ++i;
            continue;
        }
        if (i > 0 && argv[i] && std::strcmp(argv[i], kTweakOption) == 0) {
            const std::string setting = i + 1 < argc && argv[i + 1] ? argv[i + 1] : "";
            const size_t colon = setting.find(':');
            const size_t equals = colon == std::string::npos ? colon : setting.find('=', colon + 1);
            if (colon == 0 || equals == std::string::npos || equals == colon + 1) {
                std::fprintf(stderr, "varkon: %s takes PAGE:NAME=VALUE\n", kTweakOption);
                return 2;
            }
            TweakRegistry::SetOnCreation(setting.substr(0, colon), setting.substr(colon + 1, equals - colon - 1),
                                         setting.substr(equals + 1));
            ++i;
            continue;
        }
        shellArguments.push_back(argv[i]);
    }
    const int shellCount = int(shellArguments.size());
    shellArguments.push_back(nullptr);
    if (!kzf::ParseLinuxShellOptions(shellCount, shellArguments.data(), options, error)) {
        std::fprintf(stderr, "varkon: %s\n%s", error.c_str(), kzf::LinuxShellUsage(kProgramName).c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(HelpText().c_str(), stdout);
        return 0;
    }
    std::string data;
    if (!FindDataFolder(argc, argv, data, error)) {
        std::fprintf(stderr, "varkon: %s\n", error.c_str());
        return 1;
    }
    // Which of the places was taken: a folder of the same name elsewhere is easily mistaken.
    std::fprintf(stderr, "varkon: data folder %s\n", data.c_str());
    kzf::HeadlessShell::SetProgramDataFolder(data);
    // A run that ends after a given number of frames is a recording: headless, or in a window
    // with --frames. Its frames are written out, so that a run on a server shows something: the
    // first, every Nth with --png-every, and the last, which shows what the run came to.
    const bool recorded = options.headless || options.frameLimit > 0;
    Application::SetWriteLastFrame(recorded);
    // In a recording every clock of the game advances a fixed 1/30 s a frame, however long the
    // frame took, and streaming keeps step with the frames: the frames written show the same
    // moments of the game on every machine, in every run, with or without a window.
    if (recorded) {
        GetFrameTweaks().fixedStep = kHeadlessFramesPerSecond;
        Application::SetSteppedClock(kHeadlessFramesPerSecond);
    }
    Application::SetWriteDrawnFrames(recorded, options.pngEvery);
    Application::SetEndRunOnLoadFailure(options.headless);
    Application::SetFrameTimesFile(options.frameTimes, options.drawCallTimes);
    SetSceneAnimationMaker(&LoadAnimationFile);
    CameraManager::GetInstance()->SetFlyCamera(flyCamera);
    VehicleControls::GetInstance()->SetStartKind(startKind);
    DayTime::GetInstance()->SetTime(clockHour, clockMinute);
    const int status = kzf::ApplicationMain(options, &MakeGameDelegate, &CreateApplication);
    kzf::SdlWindowSystem::EndVideo();
    return status;
}
