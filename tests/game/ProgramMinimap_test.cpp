// The program's minimap on the generated city, headless: with the flying camera going round the
// city the minimap turns with the camera's view, its north marker moving round the rim, over the
// city's map texture; driving with a destination the story set, the route's ribbon shows on it.
// At the HUD's own 960 x 640: in a smaller window the bottom-anchored power selector lies over
// the top-left minimap.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string Program() {
    const char* dir = std::getenv("KZ_BINARY_DIR");
    return std::string(dir ? dir : ".") + "/varkon";
}

// Per frame: whether the map shows (its roads' colour in the map area), and the north marker's
// place (the centre of its red pixels) relative to the map area's centre, or "none".
const char* kMinimapScript = R"(import math, sys
from PIL import Image
for path in sys.argv[1:]:
    p = Image.open(path).convert("RGB").load()
    # The rim frame's map area: 180 x 180 at (20, 20); the map inside it less the inset of 6.
    roads = sum(1 for y in range(30, 190) for x in range(30, 190)
                if abs(p[x, y][0] - 60) < 8 and abs(p[x, y][1] - 60) < 8 and abs(p[x, y][2] - 66) < 8)
    red = [(x, y) for y in range(10, 210) for x in range(10, 210)
           if p[x, y][0] > 180 and p[x, y][1] < 90 and p[x, y][2] < 90]
    if red:
        cx = sum(x for x, _ in red) / len(red) - 110
        cy = sum(y for _, y in red) / len(red) - 110
        print("%d %.1f %.1f" % (roads, cx, cy))
    else:
        print("%d none none" % roads)
)";

// Per frame: the pixels of the route's ribbon in the mission route's orange (255, 180, 30), and
// those in the pink the engine draws for a material whose effect is missing, inside the
// minimap's round window less a margin (the north marker's red dot sits on the rim). The map's
// roads are grey, its blocks sand, its parks green; the markers yellow, green, blue and white.
const char* kRibbonScript = R"(import sys
from PIL import Image
for path in sys.argv[1:]:
    p = Image.open(path).convert("RGB").load()
    inside = [p[x, y] for y in range(35, 186) for x in range(35, 186) if (x - 110) ** 2 + (y - 110) ** 2 < 75 * 75]
    orange = sum(1 for r, g, b in inside if abs(r - 255) <= 10 and abs(g - 180) <= 14 and abs(b - 30) <= 14)
    pink = sum(1 for r, g, b in inside if abs(r - 204) <= 4 and abs(g - 76) <= 4 and abs(b - 127) <= 4)
    print(orange, pink)
)";

} // namespace

// The player starts at the wheel of the car at the spawn, which nothing has driven yet, and the
// story sets a destination at once (the outer part's second checkpoint, 3300 units east along
// the streets: the first mission's checkpoints lie within the 3000 at which a route counts as
// arrived), on a copy of the data with that story. The route is worked out over the navigation
// and its ribbon shows on the minimap in the mission's orange before the car moves, and still
// after a short drive toward the crossing where it turns.
TEST(ProgramMinimap, DrivingToTheStorysDestinationShowsTheRoute) {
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
    story.insert(ai, "\nscript RouteHeadless\n"
                     "  StoryWaitCheckpoint checkpoint=\"city_out_checkpoint_1\" radius=300 show=1 showOnMinimap=1\n"
                     "end\n");
    story.replace(at, unlock.size(), "  ScriptUnlock script=@RouteHeadless\n");
    ASSERT_TRUE(kztest::writeFile(dir.file("story.txt"), story));
    const std::string compiled = kztest::runOutput(kztest::shellQuote(KZ_SCRIPTC) + " " + kztest::shellQuote(dir.file("story.txt")) +
                                                       " " + kztest::shellQuote(data + "/_pack") + " 2>&1",
                                                   &status);
    ASSERT_EQ(status, 0) << compiled;
    ASSERT_TRUE(kztest::writeFile(dir.file("keys.txt"), "50 W down\n60 W up\n"));
    const std::string out = kztest::runOutput(
        "cd " + kztest::shellQuote(dir.path()) + " && timeout -s KILL 300 env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER" +
            " KZF_USER_DIR=" + kztest::shellQuote(dir.file("user")) + " KZF_CONSOLE=1 " + kztest::shellQuote(Program()) +
            " --data " + kztest::shellQuote(data) + " --window 960x640 --start-in car --keys " +
            kztest::shellQuote(dir.file("keys.txt")) + " --frames 100 --png-every 20 2>&1",
        &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(out.find("runtime error"), std::string::npos) << out;
    // The route: from the car's avenue along the spawn's street to the outer part's checkpoint.
    const size_t route = out.find("GPS: route to (");
    ASSERT_NE(route, std::string::npos) << out;
    double to[2] = {}, length = 0;
    int points = 0;
    ASSERT_EQ(std::sscanf(out.c_str() + route, "GPS: route to (%lf, %lf) of %d points, %lf units", &to[0], &to[1], &points, &length),
              4)
        << out;
    EXPECT_GE(points, 2) << out;
    EXPECT_GT(length, 1500.0) << out;
    EXPECT_EQ(out.find("GPS: no route"), std::string::npos) << "the destination was refused\n" << out;

    ASSERT_TRUE(kztest::writeFile(dir.file("ribbon.py"), kRibbonScript));
    std::string frames;
    const int shown[4] = {1, 40, 80, 100};
    for (int n : shown) {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%05d.png", n);
        frames += " " + kztest::shellQuote(dir.file("user/tmp/" + std::string(name)));
    }
    std::istringstream measured(
        kztest::runOutput(std::string(kztest::python3()) + " " + kztest::shellQuote(dir.file("ribbon.py")) + frames + " 2>&1", &status));
    ASSERT_EQ(status, 0) << measured.str();
    int orange[4] = {}, pink[4] = {};
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(measured >> orange[i] >> pink[i]) << measured.str();
    // Before the story has run nothing of the kind is on the map; then a band of the route (two
    // pixels wide, along the street east out of the map: 80 to 90 pixels before the drive, fewer
    // after it, the more the slower the machine runs its frames, since the drive goes by time),
    // at frame 40 before any key (a car not driven yet is routed from) and after the drive.
    EXPECT_LT(orange[0], 10) << measured.str();
    for (int i = 1; i < 4; ++i) EXPECT_GT(orange[i], 20) << "the route's ribbon in frame " << shown[i] << "\n" << measured.str();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(pink[i], 0) << "drawn with the stand-in for a missing effect\n" << measured.str();
}

TEST(ProgramMinimap, TheMinimapTurnsWithTheFlyingCamera) {
    kztest::TempDir dir;
    int status = -1;
    const std::string out = kztest::runOutput(
        "cd " + kztest::shellQuote(dir.path()) + " && timeout -s KILL 300 env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER" +
            " KZF_USER_DIR=" + kztest::shellQuote(dir.file("user")) + " KZF_CONSOLE=1 " + kztest::shellQuote(Program()) +
            " --data " + kztest::shellQuote(kztest::binaryPath("data")) +
            " --window 960x640 --fly-camera --frames 240 --png-every 60 2>&1",
        &status);
    ASSERT_EQ(status, 0) << out;
    ASSERT_TRUE(kztest::writeFile(dir.file("minimap.py"), kMinimapScript));
    std::string frames;
    for (int n = 60; n <= 240; n += 60) {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%05d.png", n);
        frames += " " + kztest::shellQuote(dir.file("user/tmp/" + std::string(name)));
    }
    const std::string measured =
        kztest::runOutput(std::string(kztest::python3()) + " " + kztest::shellQuote(dir.file("minimap.py")) + frames + " 2>&1",
                          &status);
    ASSERT_EQ(status, 0) << measured;
    std::istringstream lines(measured);
    std::vector<double> angles;
    for (int i = 0; i < 4; ++i) {
        int roads = 0;
        std::string x, y;
        ASSERT_TRUE(lines >> roads >> x >> y) << measured;
        EXPECT_GT(roads, 1000) << "the city's map shows in the minimap\n" << measured;
        ASSERT_NE(x, "none") << "the north marker is drawn\n" << measured;
        const double dx = std::atof(x.c_str()), dy = std::atof(y.c_str());
        // On the rim: the inset square's edge, 84 from the centre at its middles.
        EXPECT_GT(std::max(std::abs(dx), std::abs(dy)), 78.0) << measured;
        EXPECT_LT(std::max(std::abs(dx), std::abs(dy)), 90.0) << measured;
        angles.push_back(std::atan2(dy, dx));
    }
    // The camera turns round the city: north is not where it was.
    double widest = 0;
    for (double a : angles)
        for (double b : angles) {
            double d = std::abs(a - b);
            if (d > M_PI) d = 2 * M_PI - d;
            widest = std::max(widest, d);
        }
    EXPECT_GT(widest, 1.2) << measured;
}
