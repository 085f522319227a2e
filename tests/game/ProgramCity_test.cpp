// The program as a process on the generated city, headless: the city's load phases, the game
// started by the stand-in menu, the flying camera (--fly-camera) streaming both city parts, their
// batches and levels of detail in and out, and the frames the run writes; the player at its
// spawn with the camera behind it, walked by a key script.
#include "StreamingLogKit.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string Program() {
    const char* dir = std::getenv("KZ_BINARY_DIR");
    return std::string(dir ? dir : ".") + "/varkon";
}

// The command of a headless run on the generated city with its user folder in the folder (one
// simple command: the program's process is the one it starts).
std::string CityCommandOn(const std::string& data, const kztest::TempDir& dir, const std::string& options) {
    return "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER KZF_USER_DIR=" + kztest::shellQuote(dir.file("user")) +
           " KZF_CONSOLE=1 " + kztest::shellQuote(Program()) + " --data " + kztest::shellQuote(data) +
           " --window 240x160 " + options;
}
std::string CityCommand(const kztest::TempDir& dir, const std::string& options) {
    return CityCommandOn(KZ_CITY_DATA, dir, options);
}

// The same with the flying camera instead of the camera behind the player.
std::string FlyingCityCommand(const kztest::TempDir& dir, const std::string& options) {
    return CityCommand(dir, "--fly-camera " + options);
}

using gametest::Streamed;
Streamed StreamedOf(const std::string& log, const std::string& part) { return gametest::StreamedSince(log, 0, part); }

// What tools/frame_stats.py measured of a frame.
struct FrameStats {
    std::string file;
    double dark = 0, grey = 0, diff = 0, lowSky = 0;
    int colours = 0;
    std::array<int, 3> corner{};
};
std::vector<FrameStats> Measure(const std::vector<std::string>& files) {
    std::string command = std::string(kztest::python3()) + " " + kztest::shellQuote(kztest::sourceDir() + "/tools/frame_stats.py");
    for (const std::string& f : files) command += " " + kztest::shellQuote(f);
    int status = -1;
    std::istringstream lines(kztest::runOutput(command + " 2>&1", &status));
    std::vector<FrameStats> out;
    if (status != 0) return out;
    for (std::string line; std::getline(lines, line);) {
        FrameStats s;
        char file[4096];
        if (std::sscanf(line.c_str(), "%4095s dark=%lf colours=%d grey=%lf diff=%lf corner=%d,%d,%d lowsky=%lf", file, &s.dark,
                        &s.colours, &s.grey, &s.diff, &s.corner[0], &s.corner[1], &s.corner[2], &s.lowSky) == 9) {
            s.file = file;
            out.push_back(s);
        }
    }
    return out;
}

// A frame of the city seen from the flying camera: mostly lit geometry in many colours (the
// textures sampled), not the black of the fade, not the loading bar's picture.
bool ShowsGeometry(const FrameStats& s) {
    return s.dark < 0.6 && s.colours >= 200;
}
bool ShowsTheCity(const FrameStats& s) {
    return ShowsGeometry(s) && s.grey == 0.0;
}

// The frame times the run reported (--frame-times): a line per in-game frame of the city, none
// before the game started, each with the frame's CPU time, the part of it in the GL draw calls,
// draws and triangles, its wall time through the swap, and where the player stood; the first is
// the first city frame the log reports. The draw calls' part is 0 unless they were timed
// (--draw-call-times).
void ExpectFrameTimes(const std::string& out, const std::string& times, bool drawCallsTimed, int leastFrames = 50) {
    int firstCity = 0;
    unsigned firstDraws = 0, firstPrimitives = 0;
    const std::string marker = "Application: the first city frame (drawn frame ";
    const size_t at = out.find(marker);
    ASSERT_NE(at, std::string::npos) << out;
    long long ms = 0;
    ASSERT_EQ(std::sscanf(out.c_str() + at + marker.size(), "%d) %lld ms after the start: %u draws, %u primitives", &firstCity,
                          &ms, &firstDraws, &firstPrimitives),
              4);

    std::ifstream in(times);
    ASSERT_TRUE(in) << out;
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, "# drawn_frame cpu_us gl_draw_us draws triangles wall_us player_x player_y");
    int frames = 0, drawing = 0, last = 0;
    double firstX = 0, firstY = 0;
    while (std::getline(in, line)) {
        int drawn = 0;
        double cpuUs = 0, drawUs = 0, wallUs = 0, playerX = 0, playerY = 0;
        unsigned draws = 0, triangles = 0;
        char rest = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%d %lf %lf %u %u %lf %lf %lf%c", &drawn, &cpuUs, &drawUs, &draws, &triangles,
                              &wallUs, &playerX, &playerY, &rest),
                  8)
            << line;
        // The wall time runs through the swap, with the raster finished: at least the frame
        // thread's CPU time (a tenth of a millisecond of the two clocks' rounding aside).
        EXPECT_GE(wallUs + 100.0, cpuUs) << line;
        EXPECT_LT(wallUs, 1e7) << line;
        if (frames == 0) {
            EXPECT_EQ(drawn, firstCity);
            EXPECT_EQ(draws, firstDraws);
            EXPECT_EQ(triangles, firstPrimitives);
        }
        EXPECT_GT(drawn, last) << line;
        last = drawn;
        // The fly camera leaves the player standing at its spawn (settling there a little), away
        // from the origin.
        if (frames == 0) {
            firstX = playerX;
            firstY = playerY;
            EXPECT_GT(std::fabs(playerX) + std::fabs(playerY), 100.0) << line;
        }
        EXPECT_NEAR(playerX, firstX, 50.0) << line;
        EXPECT_NEAR(playerY, firstY, 50.0) << line;
        // A frame takes some CPU time, and not seconds: the load and the frames written are
        // not in it.
        EXPECT_GT(cpuUs, 0.0) << line;
        EXPECT_LT(cpuUs, 1e6) << line;
        // The draw calls are timed within the frame, and only they: none, no time.
        EXPECT_LE(drawUs, cpuUs) << line;
        if (draws > 0) {
            EXPECT_GT(triangles, 0u) << line;
            if (drawCallsTimed)
                EXPECT_GT(drawUs, 0.0) << line;
            else
                EXPECT_EQ(drawUs, 0.0) << line;
            ++drawing;
        } else {
            EXPECT_EQ(drawUs, 0.0) << line;
        }
        ++frames;
    }
    EXPECT_GE(frames, leastFrames) << out;
    EXPECT_GE(drawing, frames / 2) << out;
}

// What a run's log tells of the player: where the load placed it, the direction the camera
// behind it looks along, and each whole-body animation it took with where it stood then.
struct PlayerLog {
    struct Step {
        std::string name;
        int index = -1;
        double x = 0, y = 0, z = 0;
    };
    bool placed = false;
    double spawn[3] = {};
    bool followed = false;
    double forward[2] = {};
    int firstCityFrame = -1;
    std::vector<Step> steps;
};
PlayerLog ReadPlayerLog(const std::string& out) {
    PlayerLog log;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        PlayerLog::Step step;
        char name[64] = {};
        if (std::sscanf(line.c_str(), "GS3DStuff: the player stands at its placement (%lf, %lf, %lf) as the level's player character",
                        &log.spawn[0], &log.spawn[1], &log.spawn[2]) == 3 &&
            line.find("as the level's player character") != std::string::npos)
            log.placed = true;
        else if (std::sscanf(line.c_str(), "camera: follows the player from behind, looking along (%lf, %lf)", &log.forward[0],
                             &log.forward[1]) == 2)
            log.followed = true;
        else if (std::sscanf(line.c_str(), "Application: the first city frame (drawn frame %d)", &log.firstCityFrame) == 1)
            ;
        else if (std::sscanf(line.c_str(), "player: %63s (%d) at (%lf, %lf, %lf)", name, &step.index, &step.x, &step.y, &step.z) == 5) {
            step.name = name;
            log.steps.push_back(step);
        }
    }
    return log;
}

// The frame files a run wrote, in order.
std::vector<std::string> WrittenFrames(const std::string& out) {
    std::vector<std::string> frames;
    const std::string marker = "varkon: frame written to ";
    for (size_t m = out.find(marker); m != std::string::npos; m = out.find(marker, m + 1))
        frames.push_back(out.substr(m + marker.size(), out.find('\n', m) - m - marker.size()));
    return frames;
}

} // namespace

// A headless run without keys (120 frames) ends with 0: the level's player character stands
// idle at its spawn, the camera behind it, and the new game's story offers the first mission at
// its checkpoint a block away. Its frame times, without --draw-call-times, leave the draw calls
// untimed.
TEST(ProgramCity, WithoutKeysThePlayerStandsIdleAtItsSpawn) {
    kztest::TempDir dir;
    int status = -1;
    const std::string out = kztest::runOutput("cd " + kztest::shellQuote(dir.path()) + " && timeout -s KILL 300 " +
                                                  CityCommand(dir, "--frames 120 --frame-times " +
                                                                       kztest::shellQuote(dir.file("times.txt"))) +
                                                  " 2>&1",
                                              &status);
    ASSERT_EQ(status, 0) << out;
    ExpectFrameTimes(out, dir.file("times.txt"), false, 20);
    EXPECT_NE(out.find("StoryManager: a new game starts; story scripts running: StartUp"), std::string::npos) << out;
    const std::string offer = "Story: Mission1 offers mission 0 at city_in_checkpoint_1 (";
    const size_t offered = out.find(offer);
    ASSERT_NE(offered, std::string::npos) << out;
    double x = 0, y = 0, z = 0, away = -1;
    ASSERT_EQ(std::sscanf(out.c_str() + offered + offer.size(), "%lf, %lf, %lf), %lf units from the player", &x, &y, &z, &away),
              4);
    EXPECT_GT(away, 0.0);
    EXPECT_LT(away, 1500.0) << "a block from the spawn";
    const PlayerLog log = ReadPlayerLog(out);
    ASSERT_TRUE(log.placed) << out;
    EXPECT_TRUE(log.followed) << out;
    EXPECT_EQ(out.find("camera: flies the loop"), std::string::npos) << out;
    ASSERT_FALSE(log.steps.empty()) << out;
    for (const PlayerLog::Step& step : log.steps) {
        EXPECT_NEAR(step.x, log.spawn[0], 2.0) << step.name;
        EXPECT_NEAR(step.y, log.spawn[1], 2.0) << step.name;
    }
    EXPECT_EQ(log.steps.back().name, "Idle") << out;
    EXPECT_EQ(log.steps.back().index, 79) << out;
}

// The HUD over the city: a headless run's last frame against the same run on a copy of the data
// without the HUD's sheet (both runs draw the same frames, frame for frame). The buttons of the
// on-foot layout change a part of the picture, and only a part: the city shows around them. The
// HUD is laid out for 960 x 640 and not made smaller: at 480 x 320 the minimap's corner leaves the
// middle of the picture free (at 240 x 160 it covers it).
constexpr const char* kHudWindow = "--window 480x320";
TEST(ProgramCity, TheLastFrameShowsTheHudOverTheCity) {
    kztest::TempDir dir, bare;
    int status = -1;
    const std::string out = kztest::runOutput(
        "cd " + kztest::shellQuote(dir.path()) + " && timeout -s KILL 300 " + CityCommand(dir, kHudWindow) + " 2>&1", &status);
    ASSERT_EQ(status, 0) << out;
    const std::string data = bare.file("data");
    ASSERT_EQ(kztest::runOutput("cp -r " + kztest::shellQuote(KZ_CITY_DATA) + " " + kztest::shellQuote(data) + " && rm " +
                                    kztest::shellQuote(data + "/_pack/huds.sprite") + " " +
                                    kztest::shellQuote(data + "/_pack/huds_hi.sprite") + " 2>&1",
                                &status),
              "");
    ASSERT_EQ(status, 0);
    const std::string without = kztest::runOutput(
        "cd " + kztest::shellQuote(bare.path()) + " && timeout -s KILL 300 " + CityCommandOn(data, bare, kHudWindow) + " 2>&1", &status);
    ASSERT_EQ(status, 0) << without;
    EXPECT_NE(without.find("Flipsheet: neither"), std::string::npos) << without;
    ASSERT_TRUE(kztest::writeFile(bare.file("compare.py"), R"(import sys
from PIL import Image, ImageChops
a = Image.open(sys.argv[1]).convert("RGB")
b = Image.open(sys.argv[2]).convert("RGB")
d = ImageChops.difference(a, b).convert("L").point(lambda v: 255 if v > 8 else 0)
print("%.4f" % (d.histogram()[255] / (a.size[0] * a.size[1])))
)"));
    const std::string changed = kztest::runOutput(std::string(kztest::python3()) + " " + kztest::shellQuote(bare.file("compare.py")) +
                                                      " " + kztest::shellQuote(dir.file("user/tmp/frame.png")) + " " +
                                                      kztest::shellQuote(bare.file("user/tmp/frame.png")) + " 2>&1",
                                                  &status);
    ASSERT_EQ(status, 0) << changed;
    const double fraction = std::atof(changed.c_str());
    EXPECT_GT(fraction, 0.01) << "the HUD's buttons are drawn";
    EXPECT_LT(fraction, 0.6) << "the city shows around them";
}

// The played run: a key script holds W for two seconds (60 frames at 30 a second) once the game
// runs. The player runs away from the camera and stops: Run (146), then Idle (79), at least
// kRunDistance further along the camera's forward direction. The frames written show the city
// from behind the player, not what the flying camera shows at the same frame.
TEST(ProgramCity, KeysWalkThePlayerAlongTheCamerasViewAndItStops) {
    constexpr int kPress = 150, kRelease = kPress + 60, kFrames = kRelease + 45;
    constexpr double kRunDistance = 500.0;
    kztest::TempDir dir;
    ASSERT_TRUE(kztest::writeFile(dir.file("keys.txt"), "# W held for two seconds\n" + std::to_string(kPress) +
                                                            " W down\n" + std::to_string(kRelease) + " w up\n"));
    const std::string frames = " --frames " + std::to_string(kFrames) + " --png-every " + std::to_string(kRelease);
    int status = -1;
    const std::string out = kztest::runOutput("cd " + kztest::shellQuote(dir.path()) + " && timeout -s KILL 300 " +
                                                  CityCommand(dir, "--keys " + kztest::shellQuote(dir.file("keys.txt")) + frames) +
                                                  " 2>&1",
                                              &status);
    ASSERT_EQ(status, 0) << out;
    const PlayerLog log = ReadPlayerLog(out);
    ASSERT_TRUE(log.placed) << out;
    ASSERT_TRUE(log.followed) << out;
    ASSERT_GT(log.firstCityFrame, 0) << out;
    ASSERT_LT(log.firstCityFrame, kPress) << "the keys come before the game runs\n" << out;
    auto run = std::find_if(log.steps.begin(), log.steps.end(), [](const PlayerLog::Step& s) { return s.index == 146; });
    ASSERT_NE(run, log.steps.end()) << out;
    EXPECT_EQ(run->name, "Run");
    auto idle = std::find_if(run, log.steps.end(), [](const PlayerLog::Step& s) { return s.index == 79; });
    ASSERT_NE(idle, log.steps.end()) << "the player stops once W is let go\n" << out;
    EXPECT_EQ(idle->name, "Idle");
    EXPECT_EQ(log.steps.back().index, 79) << out;
    // Where it stopped, measured from the spawn: far along the camera's forward direction, and
    // little to the side of it.
    const double dx = idle->x - log.spawn[0], dy = idle->y - log.spawn[1];
    const double along = dx * log.forward[0] + dy * log.forward[1];
    const double aside = -dx * log.forward[1] + dy * log.forward[0];
    EXPECT_GE(along, kRunDistance) << out;
    EXPECT_LT(std::fabs(aside), 0.2 * along) << out;
    // At a run's pace: two seconds do not take it a whole block and a half (a speed that grew
    // frame by frame would).
    EXPECT_LT(along, 1.5 * 1024 + 160) << out;

    // The same frame with the flying camera.
    kztest::TempDir flying;
    const std::string flown = kztest::runOutput(
        "cd " + kztest::shellQuote(flying.path()) + " && timeout -s KILL 300 " + FlyingCityCommand(flying, frames) + " 2>&1", &status);
    ASSERT_EQ(status, 0) << flown;
    const std::string name = "frame_" + std::string(5 - std::to_string(kRelease).size(), '0') + std::to_string(kRelease) + ".png";
    const std::vector<std::string> written = WrittenFrames(out), other = WrittenFrames(flown);
    ASSERT_NE(std::find(written.begin(), written.end(), dir.file("user/tmp/" + name)), written.end()) << out;
    ASSERT_NE(std::find(other.begin(), other.end(), flying.file("user/tmp/" + name)), other.end()) << flown;
    const std::vector<FrameStats> stats =
        Measure({flying.file("user/tmp/" + name), dir.file("user/tmp/" + name), dir.file("user/tmp/frame.png")});
    ASSERT_EQ(stats.size(), 3u);
    EXPECT_TRUE(ShowsGeometry(stats[1])) << stats[1].file << " colours=" << stats[1].colours << " dark=" << stats[1].dark;
    EXPECT_GT(stats[1].diff, 4.0) << "the camera behind the player shows another picture than the flying camera";
    EXPECT_TRUE(ShowsGeometry(stats[2])) << stats[2].file;
}

// The mouse as a finger on the HUD's move stick (its base at (40, 440)-(200, 600) of the 960 x 640
// screen): pressed on it and dragged up beyond the stick's rim for two seconds, the player runs
// along the camera's view; let go, it stops.
TEST(ProgramCity, AMouseDragOnTheHudStickWalksThePlayer) {
    constexpr int kPress = 150, kRelease = kPress + 60, kFrames = kRelease + 45;
    kztest::TempDir dir;
    ASSERT_TRUE(kztest::writeFile(dir.file("keys.txt"),
                                  "# a finger on the stick, pushed up, held, lifted\n" + std::to_string(kPress - 1) +
                                      " Mouse to 120 520\n" + std::to_string(kPress) + " Mouse Left down\n" +
                                      std::to_string(kPress + 2) + " Mouse to 120 420\n" + std::to_string(kRelease) +
                                      " Mouse Left up\n"));
    int status = -1;
    const std::string out = kztest::runOutput(
        "cd " + kztest::shellQuote(dir.path()) + " && timeout -s KILL 300 " +
            CityCommand(dir, "--window 960x640 --frames " + std::to_string(kFrames) + " --keys " +
                                 kztest::shellQuote(dir.file("keys.txt"))) +
            " 2>&1",
        &status);
    ASSERT_EQ(status, 0) << out;
    const PlayerLog log = ReadPlayerLog(out);
    ASSERT_TRUE(log.placed) << out;
    ASSERT_TRUE(log.followed) << out;
    ASSERT_LT(log.firstCityFrame, kPress) << out;
    auto run = std::find_if(log.steps.begin(), log.steps.end(), [](const PlayerLog::Step& s) { return s.index == 146; });
    ASSERT_NE(run, log.steps.end()) << "the pushed stick runs the player\n" << out;
    auto idle = std::find_if(run, log.steps.end(), [](const PlayerLog::Step& s) { return s.index == 79; });
    ASSERT_NE(idle, log.steps.end()) << "the player stops once the finger lifts\n" << out;
    const double dx = idle->x - log.spawn[0], dy = idle->y - log.spawn[1];
    const double along = dx * log.forward[0] + dy * log.forward[1];
    const double aside = -dx * log.forward[1] + dy * log.forward[0];
    EXPECT_GE(along, 400.0) << out;
    EXPECT_LT(std::fabs(aside), 0.2 * along) << out;
}

namespace {

// The parked car in a copy of the generated data, painted in a colour nothing else in the city
// has: the generator's own model of it, its texture swapped for a magenta one. Run as
// `python3 SCRIPT TOOLS_DIR CITY_ASSETS PACK`.
const char* kMarkCarScript = R"(import os, subprocess, sys
from PIL import Image
sys.path.insert(0, sys.argv[1])
import city_generator
pack = sys.argv[3]
Image.new("RGB", (16, 16), (255, 0, 255)).save(os.path.join(pack, "car_marker.tga"))
lines = ["texture car_marker.tga" if line.startswith("texture ") else line for line in city_generator.job_car_model()]
subprocess.run([sys.argv[2], "model", os.path.join(pack, city_generator.JOB_CAR_MODEL), "-"],
               input=("\n".join(lines) + "\n").encode(), check=True)
)";

// Measures frames of the marked car (Pillow), one line each: the share of the frame in the car's
// magenta (whatever its shading), the share of those pixels right of the middle, the share of the
// frame's middle (where the camera looks) in it, and the count of the generated player's white
// pixels (its parts are drawn untextured) in the frame's lower middle.
const char* kCarFramesScript = R"(import sys
from PIL import Image
for path in sys.argv[1:]:
    image = Image.open(path).convert("RGB")
    w, h = image.size
    p = image.load()
    # Magenta in light and shade, also seen through the HUD's translucent buttons (which lift
    # its green).
    car = [(x, y) for y in range(h) for x in range(w)
           if p[x, y][0] > 90 and p[x, y][2] > 90 and p[x, y][1] < min(p[x, y][0], p[x, y][2]) - 60
           and abs(p[x, y][0] - p[x, y][2]) < 70]
    marked = set(car)
    middle = [(x, y) for y in range(h // 2 - 10, h // 2 + 30) for x in range(w // 2 - 20, w // 2 + 20)]
    white = sum(1 for y in range(h // 4, h) for x in range(w // 4, 3 * w // 4) if min(p[x, y]) >= 235)
    print("%.4f %.4f %.4f %d" % (len(car) / (w * h), sum(1 for x, y in car if x >= w // 2) / max(1, len(car)),
                                 sum(1 for q in middle if q in marked) / len(middle), white))
)";

// The frame file of a drawn frame number in a run's folder.
std::string FrameFile(const kztest::TempDir& dir, int frame) {
    const std::string number = std::to_string(frame);
    return dir.file("user/tmp/frame_" + std::string(5 - number.size(), '0') + number + ".png");
}


} // namespace

// The parked car: the key script runs the player right (D) for about half a second, to beside
// the taxi the city parks east of the spawn, and presses Right: the log shows the entry's steps in
// order, the seat the player took (the driver's), and after the second Right the exit's steps.
// The frames show the car (the same keys on the data with the car marked in magenta): beside
// it, the trailing camera shows it with the player; the player opening its door still shows;
// seated, the camera looks at it; out again, the player shows beside it.
TEST(ProgramCity, KeysWalkThePlayerToTheParkedCarAndRightGetsInAndOut) {
    constexpr int kPress = 150, kRelease = kPress + 14, kEnter = kRelease + 36, kLeave = kEnter + 130, kFrames = kLeave + 60;
    // The frames measured: beside the car; opening its door (the door and the entry take more
    // than a second together); seated; out again.
    constexpr int kEvery = 10, kBeside = kEnter - kEvery, kGettingIn = kEnter + kEvery, kSeated = kEnter + 9 * kEvery,
                  kOut = kLeave + 4 * kEvery;
    static_assert(kBeside % kEvery == 0 && kGettingIn % kEvery == 0 && kSeated % kEvery == 0 && kOut % kEvery == 0 &&
                  kSeated < kLeave && kOut < kFrames);
    kztest::TempDir dir, marked;
    ASSERT_TRUE(kztest::writeFile(dir.file("keys.txt"), "# to the car, in, out\n" + std::to_string(kPress) + " D down\n" +
                                                            std::to_string(kRelease) + " D up\n" + std::to_string(kEnter) +
                                                            " Right down\n" + std::to_string(kEnter + 2) + " Right up\n" +
                                                            std::to_string(kLeave) + " Right down\n" + std::to_string(kLeave + 2) +
                                                            " Right up\n"));
    const std::string frames = " --frames " + std::to_string(kFrames);
    int status = -1;
    const std::string out = kztest::runOutput("cd " + kztest::shellQuote(dir.path()) + " && timeout -s KILL 300 " +
                                                  CityCommand(dir, "--keys " + kztest::shellQuote(dir.file("keys.txt")) + frames) +
                                                  " 2>&1",
                                              &status);
    ASSERT_EQ(status, 0) << out;
    const PlayerLog log = ReadPlayerLog(out);
    ASSERT_TRUE(log.placed) << out;
    ASSERT_LT(log.firstCityFrame, kPress) << "the keys come before the game runs\n" << out;
    struct Step {
        int slot = 0, seat = 0;
        std::string vehicle;
    };
    std::vector<Step> steps;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        Step step;
        char vehicle[64] = {};
        if (std::sscanf(line.c_str(), "player: vehicle step %d %*[^,], %63[^,], seat %d", &step.slot, vehicle, &step.seat) == 3) {
            step.vehicle = vehicle;
            steps.push_back(step);
        }
    }
    // In: wanted, the door opens, in, sitting, the door closes, seated at the wheel. Out:
    // wanted, getting out, out, on foot.
    const std::vector<int> expected = {121, 103, 106, 107, 104, 124, 122, 108, 109};
    ASSERT_GE(steps.size(), expected.size() + 1) << out;
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(steps[i].slot, expected[i]) << i << "\n" << out;
        EXPECT_EQ(steps[i].vehicle, "Taxi_start") << i;
    }
    EXPECT_EQ(steps[5].seat, 0) << "the player takes the driver's seat\n" << out;
    EXPECT_EQ(steps.back().slot, 126) << out;
    EXPECT_EQ(steps.back().seat, -1) << out;

    // The same run on a copy of the data with the car marked.
    const std::string data = marked.file("data");
    ASSERT_EQ(kztest::runOutput("cp -r " + kztest::shellQuote(KZ_CITY_DATA) + " " + kztest::shellQuote(data) + " 2>&1", &status),
              "");
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(kztest::writeFile(marked.file("mark_car.py"), kMarkCarScript));
    const std::string marking = kztest::runOutput(std::string(kztest::python3()) + " " +
                                                      kztest::shellQuote(marked.file("mark_car.py")) + " " +
                                                      kztest::shellQuote(kztest::sourceDir() + "/tools") + " " +
                                                      kztest::shellQuote(KZ_CITY_ASSETS) + " " + kztest::shellQuote(data + "/_pack") +
                                                      " 2>&1",
                                                  &status);
    ASSERT_EQ(status, 0) << marking;
    const std::string again = kztest::runOutput(
        "cd " + kztest::shellQuote(marked.path()) + " && timeout -s KILL 300 " +
            CityCommandOn(data, marked,
                          "--keys " + kztest::shellQuote(dir.file("keys.txt")) + frames + " --png-every " + std::to_string(kEvery) +
                              " " + kHudWindow) +
            " 2>&1",
        &status);
    ASSERT_EQ(status, 0) << again;
    ASSERT_NE(again.find("player: vehicle step 124 seated, Taxi_start, seat 0"), std::string::npos) << again;
    ASSERT_NE(again.find("player: vehicle step 126 on foot"), std::string::npos) << again;
    ASSERT_TRUE(kztest::writeFile(marked.file("car_frames.py"), kCarFramesScript));
    std::istringstream stats(kztest::runOutput(std::string(kztest::python3()) + " " +
                                                   kztest::shellQuote(marked.file("car_frames.py")) + " " +
                                                   kztest::shellQuote(FrameFile(marked, kBeside)) + " " +
                                                   kztest::shellQuote(FrameFile(marked, kGettingIn)) + " " +
                                                   kztest::shellQuote(FrameFile(marked, kSeated)) + " " +
                                                   kztest::shellQuote(FrameFile(marked, kOut)) + " 2>&1",
                                               &status));
    ASSERT_EQ(status, 0) << stats.str();
    struct Measured {
        double car = 0, right = 0, middle = 0;
        int white = -1;
    } beside, gettingIn, seated, gotOut;
    for (Measured* m : {&beside, &gettingIn, &seated, &gotOut}) ASSERT_TRUE(stats >> m->car >> m->right >> m->middle >> m->white) << stats.str();
    // Beside the car: the follow camera trails the player, who ran east, so it looks along the
    // street past the player at the car ahead (drawn at 480 by 320, where the minimap leaves the
    // middle free): the car is drawn and the player shows.
    EXPECT_GT(beside.car, 0.04) << "the car is drawn where it stands" << "\n" << stats.str();
    EXPECT_GT(beside.white, 100) << "the player beside it";
    // Getting in takes its time: the player still shows at the door, in front of the car.
    EXPECT_GT(gettingIn.white, 100) << "the player opens the door\n" << stats.str();
    EXPECT_GT(gettingIn.car, 0.04);
    // Seated: the camera looks at the car.
    EXPECT_GT(seated.middle, 0.9) << "the car where the camera looks" << "\n" << stats.str();
    // Out: the player shows again beside the car.
    EXPECT_GT(gotOut.car, 0.08);
    EXPECT_LT(gotOut.middle, 0.5);
    EXPECT_GT(gotOut.white, 100) << "the player shows once out" << "\n" << stats.str();
}

TEST(ProgramCity, HeadlessTheFlyingCameraStreamsBothPartsAndTheFramesShowTheCity) {
    kztest::TempDir dir;
    int status = -1;
    const std::string out = kztest::runOutput(
        "cd " + kztest::shellQuote(dir.path()) + " && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER KZF_USER_DIR=" +
            kztest::shellQuote(dir.file("user")) + " KZF_CONSOLE=1 timeout 300 " + kztest::shellQuote(Program()) +
            " --data " + kztest::shellQuote(KZ_CITY_DATA) + " --fly-camera --frames 600 --png-every 1 --window 240x160 --draw-call-times --frame-times " +
            kztest::shellQuote(dir.file("times.txt")) + " 2>&1",
        &status);
    ASSERT_EQ(status, 0) << out;
    // Start-up finds the game's files in the pack folder, the device profiles and shader packs
    // in its _packRes.
    EXPECT_EQ(out.find("InitGame: the pack folder"), std::string::npos) << out;
    EXPECT_EQ(out.find("MountPackFolder: ./_packRes is missing"), std::string::npos) << out;
    EXPECT_EQ(out.find("is not mounted"), std::string::npos) << out;
    EXPECT_NE(out.find("chosen profile 0 -> mesa"), std::string::npos) << out;

    // The seventeen load phases in order, and the load's success: the menu starts the game.
    size_t at = 0;
    for (const char* label : {"SceneNodeManager", "Driver", "City1", "City2", "City3_0", "City3_1", "City3_2", "GameObjects",
                              "PhysicAttributes", "SkyBox", "SunGlow", "PlayerStep", "RegisterGameObjects", "Scripts",
                              "Managers", "Misc", "End"}) {
        at = out.find(std::string("\n") + label + " took ", at);
        ASSERT_NE(at, std::string::npos) << label << "\n" << out;
    }
    EXPECT_EQ(out.find("load failed"), std::string::npos) << out;
    EXPECT_EQ(out.find("loading failed"), std::string::npos) << out;
    EXPECT_NE(out.find("GS3DStuff: the player stands at its placement ("), std::string::npos) << out;
    const size_t started = out.find("MainMenu: the city has loaded; the game starts");
    ASSERT_NE(started, std::string::npos) << out;
    EXPECT_GT(started, at);
    EXPECT_NE(out.find("camera: flies the loop \"FlyLoop\" (4 corners"), std::string::npos) << out;

    // Round the loop: out of the city box into the outer part and back.
    const size_t outward = out.find("streaming switches from city part city_in to city_out");
    ASSERT_NE(outward, std::string::npos) << out;
    EXPECT_NE(out.find("streaming switches from city part city_out to city_in", outward), std::string::npos) << out;
    // Both parts' geometry came and went, batch by batch; finer levels of detail came near the
    // tall buildings and went again.
    const Streamed inner = StreamedOf(out, "city_in"), outer = StreamedOf(out, "city_out");
    for (const Streamed* s : {&inner, &outer}) {
        EXPECT_GT(s->segmentsIn, 0) << out;
        EXPECT_GT(s->segmentsOut, 0) << out;
        EXPECT_GT(s->batchesIn, 0) << out;
        EXPECT_GT(s->batchesOut, 0) << out;
    }
    EXPECT_GT(inner.finerIn + outer.finerIn, 0) << out;
    EXPECT_GT(inner.finerOut + outer.finerOut, 0) << out;

    // The frames: every one drawn, and the last again.
    std::vector<std::string> frames;
    const std::string marker = "varkon: frame written to ";
    for (size_t m = out.find(marker); m != std::string::npos; m = out.find(marker, m + 1))
        frames.push_back(out.substr(m + marker.size(), out.find('\n', m) - m - marker.size()));
    ASSERT_GE(frames.size(), 100u) << out;
    EXPECT_EQ(frames.front(), dir.file("user/tmp/frame_00001.png"));
    EXPECT_EQ(frames.back(), dir.file("user/tmp/frame.png"));
    const std::vector<FrameStats> stats = Measure(frames);
    ASSERT_EQ(stats.size(), frames.size());
    // The first is the main menu's loading bar.
    EXPECT_GT(stats.front().grey, 0.0);
    EXPECT_FALSE(ShowsTheCity(stats.front()));
    // From the first city frame on, every frame shows the city's geometry, also at the part
    // switches (where the part streamed in and what the camera looks at across the city box's
    // edge change places): never a frame of sky alone. (A city frame may hold a few pixels of
    // the loading bar's grey in its asphalt.)
    size_t first = 0;
    while (first < stats.size() && !ShowsTheCity(stats[first])) ++first;
    ASSERT_LT(first, stats.size()) << out;
    for (size_t i = first; i + 1 < stats.size(); ++i)
        EXPECT_TRUE(ShowsGeometry(stats[i])) << stats[i].file << " colours=" << stats[i].colours << " dark=" << stats[i].dark;
    // The loading screen's background keeps its colour while the bar shows, though a city part
    // streams before the load ends.
    for (size_t i = 0; i < first && stats[i].grey > 0.0; ++i) EXPECT_EQ(stats[i].corner, stats.front().corner) << stats[i].file;
    // The camera looks down, so its horizon lies above the frame's middle: no sky shows below it,
    // at the city box's edge neither (where the streamed part's ground ends), nor while the
    // ground near the camera still streams in.
    for (size_t i = first; i < stats.size(); ++i) EXPECT_EQ(stats[i].lowSky, 0.0) << stats[i].file;
    // The last, drawn again as the run ends, is the last drawn frame over again: the city, not
    // the sky alone.
    EXPECT_TRUE(ShowsGeometry(stats.back())) << stats.back().file << " colours=" << stats.back().colours
                                             << " dark=" << stats.back().dark;
    EXPECT_LT(stats.back().diff, 1.0) << stats[stats.size() - 2].file << " " << stats.back().file;
    // Along the loop the city frames (every tenth) differ from one another.
    std::vector<std::string> city;
    for (size_t i = first; i + 1 < stats.size(); i += 10) city.push_back(stats[i].file);
    ASSERT_GE(city.size(), 8u) << out;
    const std::vector<FrameStats> along = Measure(city);
    ASSERT_EQ(along.size(), city.size());
    for (size_t i = 1; i < along.size(); ++i) EXPECT_GT(along[i].diff, 4.0) << along[i - 1].file << " " << along[i].file;

    ExpectFrameTimes(out, dir.file("times.txt"), true);
}

// Runs of a few frames end at once: the last frame, drawn as the run ends, may need graphics work
// (a shader, an upload) that only the thread ending the run can do, while the city's streaming
// workers still wait for theirs. A run that hangs is killed by the bound and fails.
TEST(ProgramCity, HeadlessRunsOfAFewFramesEndWithZero) {
    for (int frames : {1, 2, 3, 8}) {
        SCOPED_TRACE(frames);
        kztest::TempDir dir;
        int status = -1;
        const auto start = std::chrono::steady_clock::now();
        const std::string out = kztest::runOutput(
            "cd " + kztest::shellQuote(dir.path()) + " && timeout -s KILL 120 " + CityCommand(dir, "--frames " + std::to_string(frames)) +
                " 2>&1",
            &status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(100));
        EXPECT_NE(out.find("varkon: frame written to " + dir.file("user/tmp/frame.png")), std::string::npos) << out;
    }
}

// SIGTERM and SIGINT end a run on the city promptly and cleanly with 0, while the city loads and
// while the camera streams it; the last frame is still written.
TEST(ProgramCity, TerminationSignalsEndTheRunOnTheCityWithZero) {
    struct Case {
        const char* signal;
        const char* after;   // the log line after which it comes
    };
    for (const Case& c : {Case{"TERM", "varkon: frame written to "}, Case{"TERM", "streaming switches from city part"},
                          Case{"INT", "streaming switches from city part"}}) {
        SCOPED_TRACE(std::string(c.signal) + " after " + c.after);
        kztest::TempDir dir;
        const std::string log = dir.file("log");
        // The program's own process gets the signal (not a shell around it); the wait is bounded,
        // and a run that does not end is killed so that the test fails instead of hanging.
        const std::string script =
            "cd " + kztest::shellQuote(dir.path()) + " || exit 1; " + FlyingCityCommand(dir, "--frames 100000000") + " > " +
            kztest::shellQuote(log) + " 2>&1 & pid=$!; for i in $(seq 1 1200); do grep -q " + kztest::shellQuote(c.after) + " " +
            kztest::shellQuote(log) + " && break; sleep 0.1; done; kill -" + c.signal +
            " $pid; for i in $(seq 1 600); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done; "
            "kill -0 $pid 2>/dev/null && { echo 'still running 60 s after the signal'; kill -KILL $pid; }; wait $pid";
        int status = -1;
        const std::string out = kztest::runOutput("bash -c " + kztest::shellQuote(script) + " 2>&1", &status);
        const std::vector<uint8_t> bytes = kztest::readFile(log);
        const std::string logged(bytes.begin(), bytes.end());
        EXPECT_EQ(status, 0) << out << logged;
        EXPECT_NE(logged.find(c.after), std::string::npos) << logged;
        EXPECT_NE(logged.find("varkon: frame written to " + dir.file("user/tmp/frame.png")), std::string::npos) << logged;
    }
}

// The player's files survive every way a run ends: quitting before the preferences were read
// (frame 0) or after only their early part (frame 3) leaves every setting as it was, and a run
// that starts the game does not replace a progress file it has not loaded.
TEST(ProgramCity, ThePlayersFilesSurviveEarlyQuitsAndAWholeRun) {
    kztest::TempDir dir;
    ASSERT_EQ(kztest::run("mkdir -p " + kztest::shellQuote(dir.file("user/Documents"))), 0);
    const std::string tool = std::string(kztest::python3()) + " " + kztest::shellQuote(kztest::sourceDir() + "/tools/save_file.py");
    const std::string preferences = kztest::shellQuote(dir.file("user/Documents/Varkon3.preferences"));
    const std::string progress = kztest::shellQuote(dir.file("user/Documents/Varkon3.sav"));
    // Every setting away from its default.
    const std::string settings = R"({"-1": [17039715], "0": [1], "1": [30], "2": [40], "3": [10], "4": [2], "5": [2],
        "6": [3], "7": [0.25], "14": [37], "10": ["Chill"], "8": [0, 1], "11": [true], "12": [true], "13": [true],
        "9": [false], "18": [0], "2989": [3]})";
    const std::string records = R"({"records": [{"tag": -1, "kind": "int", "value": 17039715},
        {"tag": 0, "kind": "int", "value": 1}, {"tag": 1, "kind": "int", "value": 30}, {"tag": 2, "kind": "int", "value": 40},
        {"tag": 3, "kind": "int", "value": 10}, {"tag": 4, "kind": "int", "value": 2}, {"tag": 5, "kind": "int", "value": 2},
        {"tag": 6, "kind": "int", "value": 3}, {"tag": 7, "kind": "float", "value": 0.25}, {"tag": 14, "kind": "int", "value": 37},
        {"tag": 10, "kind": "string", "value": "Chill"}, {"tag": 8, "kind": "int", "value": 0}, {"tag": 8, "kind": "int", "value": 1},
        {"tag": 11, "kind": "bool", "value": true}, {"tag": 12, "kind": "bool", "value": true},
        {"tag": 13, "kind": "bool", "value": true}, {"tag": 9, "kind": "bool", "value": false},
        {"tag": 18, "kind": "int", "value": 0}, {"tag": 2989, "kind": "int", "value": 3}]})";
    ASSERT_TRUE(kztest::writeFile(dir.file("preferences.json"), records));
    ASSERT_TRUE(kztest::writeFile(dir.file("settings.json"), settings));
    ASSERT_EQ(kztest::run(tool + " write-plain " + preferences + " " + kztest::shellQuote(dir.file("preferences.json"))), 0);
    ASSERT_TRUE(kztest::writeFile(dir.file("progress.json"), R"({"key": "00112233445566778899aabbccddeeff", "time": 1,
        "records": [{"tag": "FAOG", "kind": "string", "value": "saved-game"}, {"tag": "CASH", "kind": "int", "value": 5000},
                    {"tag": "LVL ", "kind": "int", "value": 3}]})"));
    ASSERT_EQ(kztest::run(tool + " write-progress " + progress + " " + kztest::shellQuote(dir.file("progress.json"))), 0);

    for (int frames : {0, 3}) {
        SCOPED_TRACE(frames);
        int status = -1;
        const std::string out = kztest::runOutput(
            "cd " + kztest::shellQuote(dir.path()) + " && timeout -s KILL 120 " + CityCommand(dir, "--frames " + std::to_string(frames)) +
                " 2>&1",
            &status);
        ASSERT_EQ(status, 0) << out;
        EXPECT_EQ(kztest::run(tool + " check-preferences " + preferences + " " + kztest::shellQuote(dir.file("settings.json")) +
                              " > " + kztest::shellQuote(dir.file("differences.txt")) + " 2>&1"),
                  0)
            << kztest::runOutput("cat " + kztest::shellQuote(dir.file("differences.txt")));
    }

    int status = -1;
    const std::string out = kztest::runOutput(
        "cd " + kztest::shellQuote(dir.path()) + " && timeout -s KILL 300 " + CityCommand(dir, "--frames 60") + " 2>&1", &status);
    ASSERT_EQ(status, 0) << out;
    ASSERT_NE(out.find("MainMenu: the city has loaded; the game starts"), std::string::npos) << out;
    EXPECT_NE(out.find("SaveFile::Save: Varkon3.sav holds a game this run has not loaded; it is left as it is"),
              std::string::npos)
        << out;
    ASSERT_TRUE(kztest::writeFile(dir.file("expected.json"), R"({"FAOG": ["saved-game"], "CASH": [5000], "LVL ": [3]})"));
    EXPECT_EQ(kztest::run(tool + " check-progress " + progress + " " + kztest::shellQuote(dir.file("expected.json"))), 0);
}

// The story on the city: a new game (no saved game) starts the story's startup script and ends
// with a progress file of its own; a continue (both saved files) runs the saved story scripts
// again and ends with the progress it loaded, written anew.
TEST(ProgramCity, ANewGameStartsTheStoryAndAContinueRestoresTheSavedGame) {
    kztest::TempDir dir;
    ASSERT_EQ(kztest::run("mkdir -p " + kztest::shellQuote(dir.file("user/Documents"))), 0);
    const std::string tool = std::string(kztest::python3()) + " " + kztest::shellQuote(kztest::sourceDir() + "/tools/save_file.py");
    const std::string progress = dir.file("user/Documents/Varkon3.sav");
    auto run = [&] {
        int status = -1;
        const std::string out = kztest::runOutput(
            "cd " + kztest::shellQuote(dir.path()) + " && timeout -s KILL 300 " + CityCommand(dir, "--frames 40") + " 2>&1", &status);
        EXPECT_EQ(status, 0) << out;
        return out;
    };
    auto check = [&](const std::string& expected) {
        EXPECT_TRUE(kztest::writeFile(dir.file("expected.json"), expected));
        EXPECT_EQ(kztest::run(tool + " check-progress " + kztest::shellQuote(progress) + " " +
                              kztest::shellQuote(dir.file("expected.json"))),
                  0);
    };

    std::string out = run();
    EXPECT_NE(out.find("StoryManager: a new game starts; story scripts running: StartUp\n"), std::string::npos) << out;
    check(R"({"CASH": [0]})");

    // The first mission's script (story script 1) saved while it ran, with a completed mission.
    ASSERT_TRUE(kztest::writeFile(dir.file("progress.json"), R"({"key": "00112233445566778899aabbccddeeff", "time": 1,
        "records": [{"tag": "FAOG", "kind": "string", "value": "saved-game"}, {"tag": "CASH", "kind": "int", "value": 5000}]})"));
    ASSERT_EQ(kztest::run(tool + " write-progress " + kztest::shellQuote(progress) + " " + kztest::shellQuote(dir.file("progress.json"))), 0);
    ASSERT_TRUE(kztest::writeFile(dir.file("missions.json"), R"({"records": [{"tag": "MMSK", "kind": "pair", "value": [0, 1]},
        {"tag": "RUSC", "kind": "pair", "value": [1, 0]}, {"tag": "MINT", "kind": "int", "value": 4}]})"));
    ASSERT_EQ(kztest::run(tool + " write-plain " + kztest::shellQuote(dir.file("user/Documents/Missions.sav")) + " " +
                          kztest::shellQuote(dir.file("missions.json"))),
              0);
    const std::vector<uint8_t> saved = kztest::readFile(progress);
    out = run();
    EXPECT_NE(out.find("StoryManager: the saved game continues; story scripts running: Mission1\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("holds a game this run has not loaded"), std::string::npos) << out;
    EXPECT_NE(kztest::readFile(progress), saved) << "written again as the run ended";
    check(R"({"FAOG": ["saved-game"], "CASH": [5000]})");
}

// A headless run brings the people placed by the spawn into the world near the player: the three
// pedestrians at their spots, on their paths, which they walk (each reports where it is every two
// seconds, somewhere else each time), and the guard at its post.
TEST(ProgramCity, ThePeopleByTheSpawnComeIntoTheWorldOnTheirPaths) {
    kztest::TempDir dir;
    int status = -1;
    // Ten seconds of the game's clock: a few reports of each walker.
    const std::string out = kztest::runOutput(
        "cd " + kztest::shellQuote(dir.path()) + " && timeout -s KILL 300 " + CityCommand(dir, "--frames 300") + " 2>&1",
        &status);
    ASSERT_EQ(status, 0) << out;
    const PlayerLog player = ReadPlayerLog(out);
    ASSERT_TRUE(player.placed) << out;
    struct Seen {
        bool placed = false;
        double at[3] = {};
        // Where it was, first in the world, then at each report on its path.
        std::vector<std::array<double, 3>> reports;
    };
    std::map<std::string, Seen> people;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        char name[64] = {};
        double x = 0, y = 0, z = 0;
        if (std::sscanf(line.c_str(), "NPC %63[^:]: in the world at (%lf, %lf, %lf)", name, &x, &y, &z) == 4) {
            Seen& s = people[name];
            s.placed = true;
            s.at[0] = x, s.at[1] = y, s.at[2] = z;
            s.reports.push_back({x, y, z});
        } else if (std::sscanf(line.c_str(), "NPC %63[^:]: walking at (%lf, %lf, %lf)", name, &x, &y, &z) == 4) {
            people[name].reports.push_back({x, y, z});
        }
    }
    for (const char* walker : {"Pedestrian_Male_walker_0", "Pedestrian_Female_walker_1", "Pedestrian_Male_walker_2"}) {
        SCOPED_TRACE(walker);
        const Seen& s = people[walker];
        ASSERT_TRUE(s.placed) << out;
        EXPECT_LT(std::hypot(s.at[0] - player.spawn[0], s.at[1] - player.spawn[1]), 1000.0) << "near the spawn";
        ASSERT_GE(s.reports.size(), 3u) << "on its path, reported at least twice\n" << out;
        for (size_t i = 1; i < s.reports.size(); ++i) {
            const auto& a = s.reports[i - 1];
            const auto& b = s.reports[i];
            EXPECT_GT(std::hypot(b[0] - a[0], b[1] - a[1]), 0.5) << "report " << i << " at (" << b[0] << ", " << b[1] << ")";
        }
    }
    const Seen& guard = people["Guard_spawn"];
    ASSERT_TRUE(guard.placed) << out;
    EXPECT_NEAR(guard.at[0], player.spawn[0] - 700, 1.0);
    EXPECT_NEAR(guard.at[1], player.spawn[1] - 40, 1.0);
}

// The played run picks up the cash ahead of the start (W held for two seconds): the frames show
// the gain beside the money total ("+R$250" in the gain's green), and 3 s after it the total
// rolls up in steps from R$0 to R$250 in its yellow, before it fades. Measured at the full
// screen size, where the digits are 12 pixels wide: the yellow and green digit pixels of the
// total's and the change's places (frames 206 and 205 of the sheet).
TEST(ProgramCity, KeysPickUpCashAndTheFramesShowTheMoneyRoll) {
    kztest::TempDir dir;
    ASSERT_TRUE(kztest::writeFile(dir.file("keys.txt"), "40 W down\n100 W up\n"));
    int status = -1;
    const std::string out = kztest::runOutput(
        "cd " + kztest::shellQuote(dir.path()) + " && timeout -s KILL 300 " +
            CityCommand(dir, "--window 960x640 --frames 200 --png-every 10 --keys " + kztest::shellQuote(dir.file("keys.txt"))) +
            " 2>&1",
        &status);
    ASSERT_EQ(status, 0) << out;
    ASSERT_TRUE(kztest::writeFile(dir.file("money.py"), R"(import sys
from PIL import Image
for path in sys.argv[1:]:
    im = Image.open(path).convert("RGB")
    total = im.crop((440, 120, 640, 148)).getdata()
    change = im.crop((444, 152, 634, 174)).getdata()
    yellow = sum(1 for r, g, b in total if r > 180 and g > 150 and b < 110)
    green = sum(1 for r, g, b in change if g > 180 and r < 170 and b < 170)
    print(yellow, green)
)"));
    std::string command = std::string(kztest::python3()) + " " + kztest::shellQuote(dir.file("money.py"));
    std::vector<int> frames;
    for (int f = 40; f <= 200; f += 10) {
        frames.push_back(f);
        char name[32];
        std::snprintf(name, sizeof name, "user/tmp/frame_%05d.png", f);
        command += " " + kztest::shellQuote(dir.file(name));
    }
    std::istringstream lines(kztest::runOutput(command + " 2>&1", &status));
    ASSERT_EQ(status, 0) << lines.str();
    std::map<int, std::pair<int, int>> counts;
    for (int f : frames) {
        int yellow = -1, green = -1;
        lines >> yellow >> green;
        counts[f] = {yellow, green};
    }
    ASSERT_GT(counts[40].first, 0) << "R$0 before the pickup\n" << lines.str();
    EXPECT_EQ(counts[40].second, 0) << "no change before the pickup";
    int shownChange = 0, totals = 0, lastYellow = counts[40].first;
    for (int f : frames) {
        shownChange += counts[f].second > 20;
        totals += counts[f].first != lastYellow;
        lastYellow = counts[f].first;
    }
    EXPECT_GE(shownChange, 3) << "the gain shows beside the total for a while";
    EXPECT_GE(totals, 3) << "the total rolls in steps";
    EXPECT_GT(counts[200].first, counts[40].first) << "R$250 has more digits than R$0";
}
// The first mission's target in the generated city, headless: the default story's own scripts
// (Mission1_Walk, Mission1_Getaway) on a copy of the data whose story starts them at once instead
// of after the mission's checkpoints. The target comes into the world at its spot, walks its
// path north along the avenue, then to its car's door, and sits down at the wheel.
TEST(ProgramCity, TheMissionsTargetWalksItsPathAndGetsIntoItsCar) {
    kztest::TempDir dir;
    const std::string data = dir.file("data");
    int status = -1;
    ASSERT_EQ(kztest::runOutput("cp -r " + kztest::shellQuote(KZ_CITY_DATA) + " " + kztest::shellQuote(data) + " 2>&1", &status), "");
    ASSERT_EQ(status, 0);
    const std::vector<uint8_t> text = kztest::readFile(kztest::sourceDir() + "/tools/default_story.txt");
    std::string story(text.begin(), text.end());
    const std::string unlock = "  ScriptUnlock script=@Mission1\n";
    const size_t at = story.find(unlock), ai = story.find("\ncategory ai");
    ASSERT_NE(at, std::string::npos);
    ASSERT_NE(ai, std::string::npos);
    story.insert(ai, "\nscript Mission1Headless\n"
                     "  ObjectSpawnFromList place=\"Spot_Mission1_Target\" metatypeNumbers=[640, 641] alias=\"Mission1_Target\"\n"
                     "  ScriptUnlock script=@Mission1_Walk\n"
                     "  StoryWait duration=2000\n"
                     "  ScriptUnlock script=@Mission1_Getaway\n"
                     "end\n");
    story.replace(at, unlock.size(), "  ScriptUnlock script=@Mission1Headless\n");
    ASSERT_TRUE(kztest::writeFile(dir.file("story.txt"), story));
    const std::string compiled = kztest::runOutput(kztest::shellQuote(KZ_SCRIPTC) + " " + kztest::shellQuote(dir.file("story.txt")) +
                                                       " " + kztest::shellQuote(data + "/_pack") + " 2>&1",
                                                   &status);
    ASSERT_EQ(status, 0) << compiled;

    const std::string out = kztest::runOutput(
        "cd " + kztest::shellQuote(dir.path()) + " && timeout -s KILL 300 " + CityCommandOn(data, dir, "--frames 600") + " 2>&1",
        &status);
    ASSERT_EQ(status, 0) << out;
    std::vector<std::array<double, 2>> walked;
    std::string seated;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        double x = 0, y = 0, z = 0;
        char vehicle[64] = {};
        int seat = -1;
        if (std::sscanf(line.c_str(), "NPC Mission1_Target: in the world at (%lf, %lf, %lf)", &x, &y, &z) == 3 ||
            std::sscanf(line.c_str(), "NPC Mission1_Target: walking at (%lf, %lf, %lf)", &x, &y, &z) == 3) {
            if (seated.empty()) walked.push_back({x, y});
        } else if (std::sscanf(line.c_str(), "NPC Mission1_Target: seated in %63[^,], seat %d", vehicle, &seat) == 2) {
            seated = std::string(vehicle) + " " + std::to_string(seat);
        }
    }
    ASSERT_GE(walked.size(), 2u) << out;
    // Where the generator put the walk: a block west of the spawn, 400 to 1000 north of it, and
    // the car 400 beyond its end.
    const PlayerLog player = ReadPlayerLog(out);
    ASSERT_TRUE(player.placed) << out;
    const double avenue = player.spawn[0] - 1024;
    EXPECT_NEAR(walked.front()[0], avenue, 1.0);
    EXPECT_NEAR(walked.front()[1], player.spawn[1] + 400, 1.0);
    for (size_t i = 1; i < walked.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GT(walked[i][1], walked[i - 1][1]) << "northwards, towards its car";
        EXPECT_LT(std::fabs(walked[i][0] - avenue), 200.0) << "along the avenue";
    }
    EXPECT_EQ(seated, "Mission1_Car 0") << "at the wheel\n" << out;
}

// What tools/frame_diff.py found between two frames of the same size.
struct FrameDiff {
    double changed = -1, largest = -1;
    int blobs = -1;
    std::array<int, 4> box{};
};
FrameDiff DiffFrames(const std::string& a, const std::string& b) {
    int status = -1;
    const std::string out =
        kztest::runOutput(std::string(kztest::python3()) + " " + kztest::shellQuote(kztest::sourceDir() + "/tools/frame_diff.py") +
                              " " + kztest::shellQuote(a) + " " + kztest::shellQuote(b) + " 2>&1",
                          &status);
    FrameDiff d;
    if (status != 0 || std::sscanf(out.c_str(), "changed=%lf box=%d,%d,%d,%d blobs=%d largest=%lf", &d.changed, &d.box[0],
                                   &d.box[1], &d.box[2], &d.box[3], &d.blobs, &d.largest) != 7)
        ADD_FAILURE() << out;
    return d;
}

// The flying camera over the default city brings its population: pedestrians, cars with their
// drivers and parked cars come around the camera within the device profile's budgets, and what
// it leaves behind is despawned, back into the pools or unloaded (the drivers of despawned cars
// with them). The spawn manager reports what lives every two seconds while it changes. The
// frames show them: the same flight with the debugger's "useSpawn" switched off (--tweak) draws
// the same frames, but for a few small places where the population stands.
TEST(ProgramCity, TheFlyingCameraBringsThePopulationWithinItsBudgets) {
    kztest::TempDir dir, empty;
    const std::string options = "--frames 300 --png-every 50 --window 960x640";
    int status = -1;
    const std::string out = kztest::runOutput(
        "cd " + kztest::shellQuote(dir.path()) + " && timeout -s KILL 600 " + FlyingCityCommand(dir, options) + " 2>&1",
        &status);
    ASSERT_EQ(status, 0) << out;
    struct Report {
        int civilians, vehicles, parked, copCiv, copVehicle, zones, pooled, unloaded, parkedByZones;
    };
    std::vector<Report> reports;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        Report r{};
        if (std::sscanf(line.c_str(),
                        "SpawnMgr: %d civilians, %d vehicles, %d parked, %d police on foot, %d police vehicles "
                        "alive; %d zones in range; %d despawned into pools, %d unloaded; %d parked by the zones",
                        &r.civilians, &r.vehicles, &r.parked, &r.copCiv, &r.copVehicle, &r.zones, &r.pooled,
                        &r.unloaded, &r.parkedByZones) == 9)
            reports.push_back(r);
    }
    ASSERT_GE(reports.size(), 2u) << out;
    // The vehicles the city places itself (six by the spawn and the corners, the taxi and the
    // mission's car) are counted with the population, parked while nobody drives them: the
    // budget stops the spawning of parked cars, but a placed one that becomes active later
    // may still take the count past it.
    constexpr int kPlacedVehicles = 8;
    int mostCivilians = 0, mostParked = 0, mostDriven = 0;
    for (const Report& r : reports) {
        // The generated profile: 40 in all (a car and its driver may pass it by one), 15
        // civilians (the drivers of cars come on top), 8 vehicles, 14 parked (the placed ones
        // among them); no wanted level.
        EXPECT_LE(r.civilians + r.vehicles + r.parked, 41 + kPlacedVehicles) << out;
        EXPECT_LE(r.civilians, 15 + r.vehicles) << out;
        EXPECT_LE(r.vehicles, 8) << out;
        EXPECT_LE(r.parked, 14 + kPlacedVehicles) << out;
        EXPECT_EQ(r.copCiv + r.copVehicle, 0) << out;
        EXPECT_GT(r.zones, 0) << out;
        mostCivilians = std::max(mostCivilians, r.civilians);
        mostParked = std::max(mostParked, r.parked);
        mostDriven = std::max(mostDriven, r.vehicles);
    }
    EXPECT_GE(mostCivilians, 3) << out;
    // The parked-car zones park cars of their own at the streets' parking spots, beside the
    // placed vehicles (their zones' limits once lay below the placed count, and the spots named
    // a metatype that lists no cars, so none was ever parked).
    EXPECT_GT(mostParked, kPlacedVehicles) << out;
    EXPECT_GE(reports.back().parkedByZones, 1) << out;
    EXPECT_GE(mostDriven, 1) << "cars with a driver at the wheel\n" << out;
    // Left behind by the camera: despawned, pedestrians and drivers unloaded, cars kept for reuse.
    EXPECT_GT(reports.back().unloaded, 0) << out;
    EXPECT_GT(reports.back().pooled, 0) << out;

    // The same flight without the population.
    const std::string flown = kztest::runOutput("cd " + kztest::shellQuote(empty.path()) + " && timeout -s KILL 600 " +
                                                    FlyingCityCommand(empty, options + " --tweak Optims:useSpawn=false") +
                                                    " 2>&1",
                                                &status);
    ASSERT_EQ(status, 0) << flown;
    EXPECT_NE(flown.find("TweakRegistry: Optims: useSpawn = false"), std::string::npos) << flown;
    EXPECT_EQ(flown.find("SpawnMgr: "), std::string::npos) << "nothing spawned\n" << flown;
    int differing = 0;
    for (int frame : {1, 50, 100, 150, 200, 250, 300}) {
        SCOPED_TRACE(frame);
        char name[32];
        std::snprintf(name, sizeof name, "user/tmp/frame_%05d.png", frame);
        const FrameDiff d = DiffFrames(dir.file(name), empty.file(name));
        // The first frame comes before anything spawned: the two runs draw it alike.
        if (frame == 1) { EXPECT_EQ(d.changed, 0.0); }
        if (d.changed > 0.0) ++differing;
        // Pedestrians and cars, near or far: a few places, a small part of the frame (a
        // pedestrian's head, torso and legs may show as places apart).
        EXPECT_LT(d.changed, 0.1);
        EXPECT_LE(d.blobs, 12);
        EXPECT_LT(d.largest, 0.1);
    }
    EXPECT_GE(differing, 2) << "the population drawn\n" << out;
}

// The default story's random encounter: once the spawn centres have followed the camera, a
// choice 20 s in finds the encounter markers 3500 to 6000 units from the player, Encounter1's
// script runs (its stranger comes into the world), and the cycle after its end takes the spot out
// of the world again.
TEST(ProgramCity, ARandomEncounterStartsInTheRingAndEnds) {
    kztest::TempDir dir;
    int status = -1;
    const std::string out = kztest::runOutput("cd " + kztest::shellQuote(dir.path()) + " && timeout -s KILL 600 " +
                                                  CityCommand(dir, "--headless --frames 1300") + " 2>&1",
                                              &status);
    ASSERT_EQ(status, 0) << out;
    std::istringstream lines(out);
    bool started = false, stranger = false, ended = false;
    for (std::string line; std::getline(lines, line);) {
        char script[64] = {}, marker[64] = {};
        double x = 0, y = 0, z = 0, distance = 0;
        if (std::sscanf(line.c_str(), "RandomEncounter: %63s started at %63s (%lf, %lf, %lf), %lf units from the player",
                        script, marker, &x, &y, &z, &distance) == 6) {
            EXPECT_FALSE(started) << "one encounter at a time: " << line;
            started = true;
            EXPECT_STREQ(script, "Encounter1");
            EXPECT_EQ(std::string(marker).rfind("EncounterMarker_", 0), 0u) << line;
            EXPECT_GE(distance, 3500.0) << line;
            EXPECT_LE(distance, 6000.0) << line;
        } else if (started && line.rfind("NPC Encounter1_Stranger: in the world", 0) == 0) {
            stranger = true;
        } else if (line == "RandomEncounter: Encounter1 ended, EncounterCamp_0 taken out of the world") {
            EXPECT_TRUE(stranger) << "ended after its script ran";
            ended = true;
        }
    }
    EXPECT_TRUE(started) << out;
    EXPECT_TRUE(stranger) << out;
    EXPECT_TRUE(ended) << out;
}

// The city lit under the clock: runs started at noon and at 22:00 (--clock) draw the same view
// of the city, the noon frame clearly brighter on the street and the sidewalks ahead (the sky
// left out: it follows the clock on its own); a clock the option cannot read ends the
// run with 2 before anything starts.
TEST(ProgramCity, TheCityIsBrighterUnderTheNoonClockThanAtNight) {
    for (const char* bad : {"--clock 24:00", "--clock 7:30", "--clock 12:60", "--clock noon", "--clock"}) {
        kztest::TempDir dir;
        int status = -1;
        const std::string out = kztest::runOutput(
            "cd " + kztest::shellQuote(dir.path()) + " && timeout -s KILL 60 " + CityCommand(dir, bad) + " 2>&1", &status);
        EXPECT_EQ(status, 2) << bad << "\n" << out;
        EXPECT_NE(out.find("--clock takes a time of day HH:MM"), std::string::npos) << out;
    }
    // Both runs at once: each loads the city for half a minute under the sanitizers.
    kztest::TempDir noon, night;
    // At the HUD's own size, so that its parts keep out of the band measured.
    auto run = [](const kztest::TempDir& dir, const char* clock) {
        return "(cd " + kztest::shellQuote(dir.path()) + " && timeout -s KILL 300 env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER KZF_USER_DIR=" +
               kztest::shellQuote(dir.file("user")) + " " + kztest::shellQuote(Program()) + " --data " + kztest::shellQuote(KZ_CITY_DATA) +
               " --window 960x640 --headless --frames 45 --clock " + clock + " > log.txt 2>&1; echo " + clock + "=$?)";
    };
    int status = -1;
    const std::string out = kztest::runOutput(run(noon, "12:00") + " & " + run(night, "22:00") + "; wait", &status);
    EXPECT_NE(out.find("12:00=0"), std::string::npos) << out;
    EXPECT_NE(out.find("22:00=0"), std::string::npos) << out;
    const std::string frames[2] = {noon.file("user/tmp/frame.png"), night.file("user/tmp/frame.png")};
    // The mean of the three channels over the street, its sidewalks and the foot of the facades
    // ahead, between the HUD's buttons and above the player.
    const char* script = R"(import sys
from PIL import Image
for path in sys.argv[1:]:
    image = Image.open(path).convert("RGB")
    w, h = image.size
    box = image.crop((w // 5, h * 21 // 50, w * 4 // 5, h * 31 // 50))
    pixels = list(box.getdata())
    print("%.2f" % (sum(sum(p) for p in pixels) / (3.0 * len(pixels))))
)";
    ASSERT_TRUE(kztest::writeFile(noon.file("brightness.py"), script));
    std::istringstream measured(kztest::runOutput(std::string(kztest::python3()) + " " + kztest::shellQuote(noon.file("brightness.py")) +
                                                      " " + kztest::shellQuote(frames[0]) + " " + kztest::shellQuote(frames[1]) + " 2>&1",
                                                  &status));
    ASSERT_EQ(status, 0) << measured.str();
    double day = -1, dark = -1;
    measured >> day >> dark;
    std::printf("city brightness: %.1f at noon, %.1f at 22:00\n", day, dark);
    EXPECT_GT(day, dark * 1.4) << "noon's city is brighter than the night's";
    EXPECT_GT(dark, 10.0) << "the night's city is dim, not black";
}

// Bloom in the program: the same headless frame without the HUD, once as the software profile
// draws it (no render targets, no post effects) and once with both asked for on the command
// line. The second is the first composited through the Bloom effect at the light zone's values
// the run logged, as tools/bloom_reference.py (numpy) works it out from the first.
TEST(ProgramCity, PostEffectsAskedForComposeTheFrameThroughTheBloom) {
    struct Run {
        const char* name;
        const char* options;
        std::string out;
    } runs[] = {{"plain", "", ""},
                {"bloom", " --tweak PerfTweak:useRenderTarget=true --tweak PerfTweak:usePostEffects=true", ""}};
    kztest::TempDir dir;
    for (Run& run : runs) {
        SCOPED_TRACE(run.name);
        const std::string command = "cd " + kztest::shellQuote(dir.path()) +
                                    " && timeout -s KILL 300 env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER KZF_USER_DIR=" +
                                    kztest::shellQuote(dir.file(std::string("user_") + run.name)) + " KZF_CONSOLE=1 " +
                                    kztest::shellQuote(Program()) + " --data " + kztest::shellQuote(KZ_CITY_DATA) +
                                    " --window 960x640 --frames 60 --tweak Frame:draw2D=false" + run.options + " 2>&1";
        int status = -1;
        run.out = kztest::runOutput(command, &status);
        ASSERT_EQ(status, 0) << run.out;
        ASSERT_NE(run.out.find("Application: the first city frame"), std::string::npos) << run.out;
    }
    EXPECT_EQ(runs[0].out.find("PostEffects: bloom threshold"), std::string::npos) << "the profile keeps the zone values away";
    // The values in force for the last frame: the last line before it.
    const std::string& bloomed = runs[1].out;
    const size_t values = bloomed.rfind("PostEffects: bloom threshold", bloomed.rfind("frame written to"));
    ASSERT_NE(values, std::string::npos) << bloomed;
    double v[9];
    ASSERT_EQ(std::sscanf(bloomed.c_str() + values,
                          "PostEffects: bloom threshold (%lf, %lf, %lf), factor (%lf, %lf, %lf), scene factor (%lf, %lf, %lf)", &v[0],
                          &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8]),
              9);
    std::string command = std::string(kztest::python3()) + " " + kztest::shellQuote(kztest::sourceDir() + "/tools/bloom_reference.py") +
                          " " + kztest::shellQuote(dir.file("user_plain/tmp/frame.png")) + " - bloom";
    for (double x : v) command += " " + std::to_string(x);
    command += " --against " + kztest::shellQuote(dir.file("user_bloom/tmp/frame.png")) + " 2>&1";
    int status = -1;
    const std::string measured = kztest::runOutput(command, &status);
    ASSERT_EQ(status, 0) << measured;
    double mean = -1, p99 = -1, largest = -1, sceneMean = -1;
    ASSERT_EQ(std::sscanf(measured.c_str(), "mean=%lf p99=%lf max=%lf scene_mean=%lf", &mean, &p99, &largest, &sceneMean), 4) << measured;
    std::printf("the bloomed frame against the reference: %s", measured.c_str());
    EXPECT_LT(mean, 2.0) << measured;
    EXPECT_LT(p99, 12.0) << measured;
    EXPECT_GT(sceneMean, 3.0 * mean) << "the bloom changed the frame more than the reference misses it by: " << measured;
}
