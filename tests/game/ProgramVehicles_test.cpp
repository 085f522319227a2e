// The program as a process on the generated city, headless, with the player put into one of the
// city's vehicles at the start (--start-in) and a key script driving it: where the vehicle went
// by the controls' log, and what the frames show.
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

// A headless run on the generated city with its user folder in the folder; its log and status.
// The window is small where only the log is read; the frames measured are at the HUD's own
// 960 x 640, as in a smaller window its buttons (laid out for that size) cover the view.
std::string RunCity(const kztest::TempDir& dir, const std::string& options, int* status,
                    const std::string& window = "240x160") {
    return kztest::runOutput("cd " + kztest::shellQuote(dir.path()) + " && timeout -s KILL 300 env -u DISPLAY -u WAYLAND_DISPLAY " +
                                 "-u SDL_VIDEODRIVER KZF_USER_DIR=" + kztest::shellQuote(dir.file("user")) + " KZF_CONSOLE=1 " +
                                 kztest::shellQuote(Program()) + " --data " + kztest::shellQuote(KZ_CITY_DATA) +
                                 " --window " + window + " " + options + " 2>&1",
                             status);
}

// The controls' reports of the driven vehicle, in order.
struct Report {
    std::string name;
    double x = 0, y = 0, z = 0, kmh = 0;
};
std::vector<Report> Reports(const std::string& out) {
    std::vector<Report> reports;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        Report r;
        char name[64] = {};
        if (std::sscanf(line.c_str(), "controls: %63s at (%lf, %lf, %lf), %lf km/h", name, &r.x, &r.y, &r.z, &r.kmh) == 5) {
            r.name = name;
            reports.push_back(r);
        }
    }
    return reports;
}

// Measures frames (Pillow), one line each: the share of the frame's lower middle in the car's
// red, and the mean difference of each frame's grey from the one before it (0 for the first).
const char* kFramesScript = R"(import sys
from PIL import Image, ImageChops
last = None
for path in sys.argv[1:]:
    image = Image.open(path).convert("RGB")
    w, h = image.size
    p = image.load()
    box = [(x, y) for y in range(h // 2, h) for x in range(w // 4, 3 * w // 4)]
    red = sum(1 for x, y in box if p[x, y][0] > 120 and p[x, y][1] < 90 and p[x, y][2] < 90) / len(box)
    grey = image.convert("L")
    diff = sum(ImageChops.difference(grey, last).getdata()) / (w * h) if last else 0.0
    last = grey
    print("%.4f %.2f" % (red, diff))
)";

std::string FrameFile(const kztest::TempDir& dir, int frame) {
    const std::string number = std::to_string(frame);
    return dir.file("user/tmp/frame_" + std::string(5 - number.size(), '0') + number + ".png");
}

} // namespace

// The car parked south of the spawn: the player starts at its wheel. W for a second and a third
// (the last two thirds with D), then S: the car runs north along the avenue, bears right and
// comes to a stop; the frames show the car before the camera while the city moves past it.
TEST(ProgramVehicles, TheCarAcceleratesAlongTheAvenueTurnsAndBrakes) {
    constexpr int kGas = 60, kTurn = 80, kBrake = 100, kLetGo = 125, kFrames = 150;
    kztest::TempDir dir;
    ASSERT_TRUE(kztest::writeFile(dir.file("keys.txt"),
                                  "# gas, then right, then the brake\n" + std::to_string(kGas) + " W down\n" +
                                      std::to_string(kTurn) + " D down\n" + std::to_string(kBrake) + " D up\n" +
                                      std::to_string(kBrake) + " W up\n" + std::to_string(kBrake) + " S down\n" +
                                      std::to_string(kLetGo) + " S up\n"));
    int status = -1;
    const std::string out = RunCity(dir,
                                    "--start-in car --keys " + kztest::shellQuote(dir.file("keys.txt")) + " --frames " +
                                        std::to_string(kFrames) + " --png-every 10",
                                    &status, "960x640");
    ASSERT_EQ(status, 0) << out;
    double start[2] = {};
    ASSERT_EQ(std::sscanf(out.c_str() + out.find("controls: the player starts in "),
                          "controls: the player starts in Car_parked_spawn (kind 4) at (%lf, %lf", &start[0], &start[1]),
              2)
        << out;
    EXPECT_NE(out.find("Car_parked_spawn (kind 4) at (" + std::to_string(int(start[0]))), std::string::npos);
    EXPECT_NE(out.find(") at the wheel"), std::string::npos) << out;
    EXPECT_EQ(out.find("runtime error"), std::string::npos) << out;
    const std::vector<Report> reports = Reports(out);
    ASSERT_GE(reports.size(), 6u) << out;
    for (const Report& r : reports) EXPECT_EQ(r.name, "Car_parked_spawn");
    // Still before the gas.
    EXPECT_NEAR(reports.front().y, start[1], 5.0) << out;
    EXPECT_EQ(reports.front().kmh, 0.0) << out;
    // The fastest report: well along the avenue to the north, a little to the right.
    const auto fastest = std::max_element(reports.begin(), reports.end(), [](const Report& a, const Report& b) { return a.kmh < b.kmh; });
    EXPECT_GE(fastest->kmh, 12.0) << out;
    const auto furthest = std::max_element(reports.begin(), reports.end(), [](const Report& a, const Report& b) { return a.y < b.y; });
    EXPECT_GE(furthest->y - start[1], 400.0) << out;
    EXPECT_LT(furthest->y - start[1], 1600.0) << "at a city car's pace\n" << out;
    EXPECT_GT(furthest->x - start[0], 10.0) << "D bears right (east)\n" << out;
    EXPECT_LT(std::fabs(furthest->x - start[0]), 0.5 * (furthest->y - start[1])) << out;
    // The brake: a report after the fastest one at under a third of its speed, on the ground.
    EXPECT_TRUE(std::any_of(fastest + 1, reports.end(), [&](const Report& r) { return r.kmh < fastest->kmh / 3.0; })) << out;
    for (const Report& r : reports) EXPECT_LT(std::fabs(r.z), 50.0) << out;

    // The frames while it drives: the car's red before the camera, and each frame unlike the one
    // before (the city moves past).
    ASSERT_TRUE(kztest::writeFile(dir.file("frames.py"), kFramesScript));
    std::string command = std::string(kztest::python3()) + " " + kztest::shellQuote(dir.file("frames.py"));
    for (int frame : {kTurn - 10, kTurn, kTurn + 10, kBrake}) command += " " + kztest::shellQuote(FrameFile(dir, frame));
    std::istringstream stats(kztest::runOutput(command + " 2>&1", &status));
    ASSERT_EQ(status, 0) << stats.str();
    for (int i = 0; i < 4; ++i) {
        double red = 0, diff = 0;
        ASSERT_TRUE(stats >> red >> diff) << stats.str();
        EXPECT_GT(red, 0.1) << "the car before the camera, frame " << i << "\n" << stats.str();
        if (i > 0) {
            EXPECT_GT(diff, 2.0) << "the city moves, frame " << i << "\n" << stats.str();
        }
    }
}

// A name that is no kind, or none at all: the program refuses it before it starts.
TEST(ProgramVehicles, StartInRefusesUnknownNames) {
    for (const char* option : {"--start-in submarine", "--start-in 10", "--start-in"}) {
        SCOPED_TRACE(option);
        kztest::TempDir dir;
        int status = -1;
        const std::string out = RunCity(dir, std::string(option) + " --frames 2", &status);
        EXPECT_EQ(status, 2) << out;
        EXPECT_NE(out.find("--start-in takes car, bike, boat, helicopter, airplane or jetpack"), std::string::npos) << out;
    }
}

// The helicopter on its pad and the jetpack by the spawn: the player starts in each; the climb
// key lifts it well off the ground, and after it (the helicopter's descend key; the jetpack by
// itself) it comes back down to the ground, without a fault.
TEST(ProgramVehicles, TheHelicopterAndTheJetpackLiftOffAndLand) {
    struct Case {
        const char* kind;
        const char* name;
        const char* keys;
        int frames;
        const char* handler;
    } cases[] = {
        {"helicopter", "Helicopter_pad", "60 E down\n100 E up\n100 Q down\n250 Q up\n", 270,
         "controls: the flight handler takes the controls (layout flight, camera kind 2)"},
        {"jetpack", "Jetpack_pickup", "60 E down\n90 E up\n", 200,
         "controls: the jetpack handler takes the controls (layout jetpack, camera kind 7)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        kztest::TempDir dir;
        ASSERT_TRUE(kztest::writeFile(dir.file("keys.txt"), c.keys));
        int status = -1;
        const std::string out = RunCity(dir,
                                        std::string("--start-in ") + c.kind + " --keys " +
                                            kztest::shellQuote(dir.file("keys.txt")) + " --frames " + std::to_string(c.frames),
                                        &status);
        ASSERT_EQ(status, 0) << out;
        ASSERT_NE(out.find(std::string("controls: the player starts in ") + c.name), std::string::npos) << out;
        EXPECT_NE(out.find(") at the wheel"), std::string::npos) << out;
        EXPECT_EQ(out.find("runtime error"), std::string::npos) << out;
        // The vehicle's handler, layout and camera take over once the player sits.
        EXPECT_NE(out.find(c.handler), out.npos) << out;
        const std::vector<Report> reports = Reports(out);
        ASSERT_GE(reports.size(), 8u) << out;
        const auto highest = std::max_element(reports.begin(), reports.end(), [](const Report& a, const Report& b) { return a.z < b.z; });
        EXPECT_LT(reports.front().z, 100.0) << "on the ground before the key\n" << out;
        EXPECT_GT(highest->z, 500.0) << "lifted off\n" << out;
        EXPECT_LT(reports.back().z, 40.0) << "landed\n" << out;
        // Straight up and down: the keys gave no push sideways.
        for (const Report& r : reports) {
            EXPECT_NEAR(r.x, reports.front().x, 50.0) << out;
            EXPECT_NEAR(r.y, reports.front().y, 50.0) << out;
        }
    }
}

// Damaged vehicle data on a copy of the city: without the doors-and-seats table the vehicles
// have no seats (the log says so for each layout) and the player starts beside the car, not in
// it; without the engine sound packs the vehicles are silent (logged). The city runs to its end
// either way.
TEST(ProgramVehicles, MissingVehicleTablesAreLoggedAndTheCityRuns) {
    struct Case {
        const char* file;
        const char* logged;
        bool atTheWheel;
    } cases[] = {
        {"VehicleDoorsAndSeats.gmap", "./VehicleDoorsAndSeats.gmap: missing; no vehicle has doors or seats", false},
        {"VehicleSoundPacks.gmap", "./VehicleSoundPacks.gmap: missing; its vehicles have no engine sound from a pack", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        kztest::TempDir dir;
        const std::string data = dir.file("data");
        int status = -1;
        ASSERT_EQ(kztest::runOutput("cp -r " + kztest::shellQuote(KZ_CITY_DATA) + " " + kztest::shellQuote(data) + " && rm " +
                                        kztest::shellQuote(data + "/_pack/" + c.file) + " 2>&1",
                                    &status),
                  "");
        ASSERT_EQ(status, 0);
        ASSERT_TRUE(kztest::writeFile(dir.file("keys.txt"), "60 W down\n90 W up\n"));
        const std::string out = kztest::runOutput(
            "cd " + kztest::shellQuote(dir.path()) + " && timeout -s KILL 300 env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " +
                "KZF_USER_DIR=" + kztest::shellQuote(dir.file("user")) + " KZF_CONSOLE=1 " + kztest::shellQuote(Program()) +
                " --data " + kztest::shellQuote(data) + " --window 240x160 --start-in car --keys " +
                kztest::shellQuote(dir.file("keys.txt")) + " --frames 100 2>&1",
            &status);
        ASSERT_EQ(status, 0) << out;
        EXPECT_NE(out.find(c.logged), std::string::npos) << out;
        EXPECT_NE(out.find(c.atTheWheel ? ") at the wheel" : ", not at the wheel"), std::string::npos) << out;
        EXPECT_EQ(out.find("runtime error"), std::string::npos) << out;
        EXPECT_NE(out.find("varkon: frame written to"), std::string::npos) << out;
    }
}

// The player walks from its spawn to the driver's door of the car parked south of it (beside
// the body, east of it as the car faces north), presses Right and gets in through the door's clips:
// the door opens, the player gets in and sits, the door closes. A second Right while the entry runs
// leaves it be (it withdrew the entry half done and left the player held at the door for good).
// W drives the car north, S brakes it, Right gets the player out beside the car's driver's door
// and the player runs on foot again.
TEST(ProgramVehicles, ThePlayerWalksToTheCarGetsInDrivesAndGetsOut) {
    kztest::TempDir dir;
    // South towards the camera first, then east: a key steers by the camera as it stood when
    // the key went down, and the camera trails round a player running sideways, so a run east
    // first would turn the way south. The keys start once the city is drawn (frame 38): a walk
    // during the load's last frames went a third of the way when the city streamed in late.
    ASSERT_TRUE(kztest::writeFile(dir.file("keys.txt"), "# south, then east to the driver's door; Right; Right again at once\n"
                                                        "60 S down\n77 S up\n80 D down\n87 D up\n95 Right down\n97 Right up\n"
                                                        "100 Right down\n102 Right up\n"
                                                        "# drive north, brake to a stop (held on, S backs the car), get out, run\n"
                                                        "150 W down\n200 W up\n200 S down\n220 S up\n255 Right down\n257 Right up\n"
                                                        "310 A down\n315 A up\n"));
    int status = -1;
    const std::string out =
        RunCity(dir, "--keys " + kztest::shellQuote(dir.file("keys.txt")) + " --frames 330", &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(out.find("runtime error"), std::string::npos) << out;
    double spawn[2] = {};
    const size_t placed = out.find("the player stands at its placement (");
    ASSERT_NE(placed, std::string::npos) << out;
    ASSERT_EQ(std::sscanf(out.c_str() + placed, "the player stands at its placement (%lf, %lf", &spawn[0], &spawn[1]), 2);
    const double car[2] = {spawn[0], spawn[1] - 330.0};

    // The steps in their order, each once; the door's clips with them.
    size_t at = 0;
    for (const char* line : {"player: vehicle step 121 entry wanted, Car_parked_spawn",
                             "player: vehicle step 103 opening the door, Car_parked_spawn, seat -1",
                             "player: door 0 of Car_parked_spawn opens by its clip",
                             "player: vehicle step 106 getting in, Car_parked_spawn, seat 0",
                             "player: vehicle step 107 sitting, Car_parked_spawn, seat 0",
                             "player: door 0 of Car_parked_spawn closes by its clip",
                             "player: vehicle step 124 seated, Car_parked_spawn, seat 0",
                             // Seated, the driving handler takes the controls with its layout
                             // and the driving camera.
                             "controls: the driving handler takes the controls (layout driving, camera kind 1)",
                             "player: vehicle step 122 exit wanted, Car_parked_spawn, seat 0",
                             "player: vehicle step 108 getting out, Car_parked_spawn, seat 0",
                             "player: vehicle step 126 on foot"}) {
        SCOPED_TRACE(line);
        const size_t found = out.find(line, at);
        ASSERT_NE(found, std::string::npos) << out;
        EXPECT_EQ(out.find(line, found + 1), std::string::npos) << "once\n" << out;
        at = found;
    }
    // Getting out gives the controls back to the on-foot handler, its layout and the follow camera.
    EXPECT_NE(out.find("controls: the on-foot handler takes the controls (layout on-foot, camera kind 0)",
                       out.find("player: vehicle step 108 getting out")),
              out.npos)
        << out;
    // The door is beside the body on the driver's side (east as the car faces north): the
    // player opens it standing there, not inside the car.
    const size_t opening = out.find("player: VehicleUseDoor", out.find("vehicle step 103"));
    ASSERT_NE(opening, std::string::npos) << out;
    double door[3] = {};
    ASSERT_EQ(std::sscanf(out.c_str() + out.find(" at (", opening), " at (%lf, %lf, %lf", &door[0], &door[1], &door[2]), 3)
        << out;
    EXPECT_NEAR(door[0] - car[0], 130.0, 5.0) << out;
    EXPECT_NEAR(door[1], car[1], 5.0) << out;

    // Driven north along the avenue while seated, then slowed by the brake.
    const std::vector<Report> reports = Reports(out);
    ASSERT_GE(reports.size(), 4u) << out;
    for (const Report& r : reports) EXPECT_EQ(r.name, "Car_parked_spawn");
    const auto furthest = std::max_element(reports.begin(), reports.end(), [](const Report& a, const Report& b) { return a.y < b.y; });
    EXPECT_GE(furthest->y - car[1], 500.0) << out;
    // Within its lane's width: the car, let go straight, drifts a few degrees over the drive.
    EXPECT_NEAR(furthest->x, car[0], 100.0) << out;
    // Standing when the exit key comes: S held on after the stop backs the car, and the player
    // then got out of a car rolling back.
    EXPECT_LT(reports.back().kmh, 3.0) << out;
    // On foot again: the player runs on the ground, from beside the driver's door of the car
    // where it was driven (the car drove upright: under a car tilted on its tail the door's
    // place was the car's middle, up in the air).
    const size_t run = out.find("player: Run", out.find("vehicle step 126 on foot"));
    ASSERT_NE(run, std::string::npos) << out;
    double feet[3] = {};
    ASSERT_EQ(std::sscanf(out.c_str() + out.find(" at (", run), " at (%lf, %lf, %lf", &feet[0], &feet[1], &feet[2]), 3);
    EXPECT_NEAR(feet[2], 0.0, 20.0) << out;
    EXPECT_GE(feet[1] - car[1], 300.0) << "where the car was driven\n" << out;
    EXPECT_GE(feet[0] - car[0], 110.0) << "beside the body, not in it\n" << out;
    EXPECT_LE(feet[0] - car[0], 200.0) << out;
}

// The boat moored on the shore water south of the city and the bike on the street east of the
// spawn, both facing east: the player starts in each, W drives it east and (the bike) S brakes
// it. The boat floats on the level's water the whole way, near the surface and far above the
// bed 4 m down (without water under it, it sank to the bed); the bike stays on the street.
TEST(ProgramVehicles, TheBoatFloatsOnTheShoreWaterAndTheBikeRidesTheStreet) {
    struct Case {
        const char* kind;
        const char* name;
        const char* keys;
        int frames;
        double lowest, highest;  // heights every report stays between
        double lastKmhBelow;
    } cases[] = {
        {"boat", "Boat_moored", "60 W down\n150 W up\n", 200, -120.0, 40.0, 1000.0},
        {"bike", "Bike_parked_street", "60 W down\n120 W up\n120 S down\n150 S up\n", 180, -20.0, 20.0, 10.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        kztest::TempDir dir;
        ASSERT_TRUE(kztest::writeFile(dir.file("keys.txt"), c.keys));
        int status = -1;
        const std::string out = RunCity(dir,
                                        std::string("--start-in ") + c.kind + " --keys " +
                                            kztest::shellQuote(dir.file("keys.txt")) + " --frames " + std::to_string(c.frames),
                                        &status);
        ASSERT_EQ(status, 0) << out;
        ASSERT_NE(out.find(std::string("controls: the player starts in ") + c.name), std::string::npos) << out;
        EXPECT_NE(out.find(") at the wheel"), std::string::npos) << out;
        EXPECT_EQ(out.find("runtime error"), std::string::npos) << out;
        const std::vector<Report> reports = Reports(out);
        ASSERT_GE(reports.size(), 6u) << out;
        for (const Report& r : reports) {
            EXPECT_EQ(r.name, c.name);
            EXPECT_GE(r.z, c.lowest) << out;
            EXPECT_LE(r.z, c.highest) << out;
            EXPECT_NEAR(r.y, reports.front().y, 50.0) << "straight east\n" << out;
        }
        EXPECT_EQ(reports.front().kmh, 0.0) << "still before the key\n" << out;
        const auto fastest = std::max_element(reports.begin(), reports.end(), [](const Report& a, const Report& b) { return a.kmh < b.kmh; });
        EXPECT_GE(fastest->kmh, 30.0) << out;
        EXPECT_GE(reports.back().x - reports.front().x, 1000.0) << "east\n" << out;
        EXPECT_LT(reports.back().kmh, c.lastKmhBelow) << out;
    }
}

// The seaplane on the shore water, facing east: the player starts in it. It waits still until
// the throttle (started in the world's soft boundary, which pushes vehicles towards the world's
// centre, it rolled west at full speed before any key); W takes it east along the water, Up
// held from a little later raises its nose once it is past its take-off speed, and it lifts off
// within the water's reach and climbs on, straight ahead.
TEST(ProgramVehicles, TheSeaplaneTakesOffFromTheShoreWaterAndClimbs) {
    constexpr double kWaterEndX = 100192.0;  // the shore water's east edge
    kztest::TempDir dir;
    ASSERT_TRUE(kztest::writeFile(dir.file("keys.txt"), "70 W down\n80 Up down\n"));
    int status = -1;
    const std::string out =
        RunCity(dir, "--start-in airplane --keys " + kztest::shellQuote(dir.file("keys.txt")) + " --frames 180", &status);
    ASSERT_EQ(status, 0) << out;
    double start[2] = {};
    const size_t started = out.find("controls: the player starts in ");
    ASSERT_NE(started, std::string::npos) << out;
    ASSERT_EQ(std::sscanf(out.c_str() + started, "controls: the player starts in Airplane_shore (kind 8) at (%lf, %lf",
                          &start[0], &start[1]),
              2)
        << out;
    EXPECT_NE(out.find(") at the wheel"), std::string::npos) << out;
    EXPECT_EQ(out.find("runtime error"), std::string::npos) << out;
    const std::vector<Report> reports = Reports(out);
    ASSERT_GE(reports.size(), 8u) << out;
    EXPECT_EQ(reports.front().kmh, 0.0) << "still before the throttle\n" << out;
    EXPECT_NEAR(reports.front().x, start[0], 5.0) << out;
    // Every report on the water is east of the start (never back towards the boundary), and the
    // first one above it lies before the water ends.
    const auto aloft = std::find_if(reports.begin(), reports.end(), [](const Report& r) { return r.z > 50.0; });
    ASSERT_NE(aloft, reports.end()) << "lifted off\n" << out;
    EXPECT_LT(aloft->x, kWaterEndX + 500.0) << out;
    for (auto r = reports.begin(); r != aloft; ++r) {
        EXPECT_GE(r->x, start[0] - 5.0) << out;
        EXPECT_LT(std::fabs(r->z), 10.0) << "on the water\n" << out;
    }
    // On the water under its take-off speed (72 km/h) before it lifts, then climbing, each
    // report higher and further east than the one before.
    EXPECT_TRUE(std::any_of(reports.begin(), aloft, [](const Report& r) { return r.kmh > 0.0 && r.kmh < 72.0; })) << out;
    for (auto r = aloft + 1; r != reports.end(); ++r) {
        EXPECT_GT(r->z, (r - 1)->z + 50.0) << "climbs\n" << out;
        EXPECT_GT(r->x, (r - 1)->x) << out;
    }
    EXPECT_GT(reports.back().z, 1000.0) << out;
    for (const Report& r : reports) EXPECT_NEAR(r.y, start[1], 50.0) << "straight ahead\n" << out;
}
