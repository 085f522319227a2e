// The program as a player meets it, one run per row: first starts in languages the game's texts
// lack, user folders that cannot take the work files, what the help and the log say, the frames
// a run leaves behind.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string Program() {
    const char* dir = std::getenv("KZ_BINARY_DIR");
    return std::string(dir ? dir : ".") + "/varkon";
}

std::string Read(const std::string& path) {
    const std::vector<uint8_t> bytes = kztest::readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// What a run left: its exit status, what it printed on each stream.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// A headless run on the generated city from the folder, with its user folder there ("user"),
// the environment of a server (no display) and no language but the one a row gives. `wrap`
// runs the program's command inside another (a shell that sets up a mount first: it ends with
// "exec" and takes the command as its last argument).
Outcome RunCity(const kztest::TempDir& dir, const std::string& environment, const std::string& options,
                const std::string& wrap = "") {
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u LC_ALL -u LC_MESSAGES -u LANGUAGE "
                                "-u KZF_CONSOLE LANG=C.UTF-8 KZF_USER_DIR=" +
                                kztest::shellQuote(dir.file("user")) + " " + environment + " " +
                                kztest::shellQuote(Program()) + " --data " + kztest::shellQuote(KZ_CITY_DATA) +
                                " --window 240x160 " + options;
    const std::string run = wrap.empty() ? command : wrap + " " + kztest::shellQuote(command);
    Outcome o;
    kztest::runOutput("cd " + kztest::shellQuote(dir.path()) + " && timeout -s KILL 300 " + run + " >" +
                          kztest::shellQuote(dir.file("out.txt")) + " 2>" + kztest::shellQuote(dir.file("err.txt")),
                      &o.status);
    o.out = Read(dir.file("out.txt"));
    o.err = Read(dir.file("err.txt"));
    return o;
}

// A shell that runs its last argument in a mount namespace of its own (and a user namespace, so
// that it needs no privileges), after the mount commands given. Empty when this system allows
// no such namespace.
std::string InOwnMounts(const kztest::TempDir& dir, const std::string& mounts) {
    if (kztest::run("unshare -rm true 2>/dev/null") != 0) return std::string();
    return "unshare -rm sh -c " + kztest::shellQuote("cd " + kztest::shellQuote(dir.path()) + " && " + mounts + " && exec sh -c \"$0\"");
}

// A first start on a fresh user folder with the system language given: the city's texts come in
// English and French only, so the game reads English texts (and, for a language it does not
// know at all, takes the default without a menu to ask) and reaches the city. A recording's load
// keeps step with its frames, so the city's first frame is drawn frame 38 on any machine, as
// fast or loaded as it may be: 75 frames reach it with room (the frames after it showed nothing
// of the language and took four fifths of the run).
void FirstStartIn(const char* locale, bool knownToTheGame) {
    kztest::TempDir dir;
    const Outcome o = RunCity(dir, std::string("KZF_CONSOLE=1 LANG=") + locale, "--frames 75");
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_TRUE(Contains(o.out, "InitManagers: the texts are in \"en\" (language 0)")) << o.out;
    EXPECT_FALSE(Contains(o.out, "TextManager::SetLanguage: no language")) << o.out;
    EXPECT_EQ(Contains(o.out, "the language choice takes \"en\""), !knownToTheGame) << o.out;
    EXPECT_TRUE(Contains(o.out, "Application: the first city frame")) << o.out;
}

// A user folder that cannot take the 30 MB of work files: the run says what failed, where and
// how much room they need, and a headless run ends with a failed status.
void WorkFilesHaveNoRoom(const std::string& mounts) {
    kztest::TempDir dir;
    ASSERT_EQ(kztest::run("mkdir " + kztest::shellQuote(dir.file("user"))), 0);
    const std::string wrap = InOwnMounts(dir, mounts);
    if (wrap.empty()) GTEST_SKIP() << "no mount namespace to be had here";
    const Outcome o = RunCity(dir, "", "--frames 60", wrap);
    EXPECT_EQ(o.status, 1) << o.out << o.err;
    EXPECT_TRUE(Contains(o.err, "varkon: the work files cannot be made in " + dir.file("user/tmp") + ": ")) << o.err;
    EXPECT_TRUE(Contains(o.err, "; they need 30 MB of room there")) << o.err;
    EXPECT_TRUE(Contains(o.err, "varkon: the city could not be loaded (phase 6, City3_2): the irradiance work file is missing"))
        << o.err;
}

// Two headless runs with the same options: every clock steps 1/30 s a frame and streaming keeps
// step with the frames, so both draw the city from the same frame on and write the same bytes;
// the run draws exactly the frames asked (its last frame is the one numbered so).
void TwoRunsDrawTheSameFrames() {
    kztest::TempDir first, second;
    std::string firstCity;
    for (const kztest::TempDir* dir : {&first, &second}) {
        const Outcome o = RunCity(*dir, "KZF_CONSOLE=1", "--frames 75 --png-every 25");
        ASSERT_EQ(o.status, 0) << o.err;
        const size_t at = o.out.find("Application: the first city frame (drawn frame ");
        ASSERT_NE(at, std::string::npos) << o.out;
        const std::string city = o.out.substr(at, o.out.find(')', at) - at);
        if (dir == &first) firstCity = city;
        else EXPECT_EQ(city, firstCity);
        EXPECT_EQ(kztest::runOutput("cd " + kztest::shellQuote(dir->file("user/tmp")) + " && ls *.png"),
                  "frame.png\nframe_00001.png\nframe_00025.png\nframe_00050.png\nframe_00075.png\n");
        EXPECT_EQ(kztest::run("cmp " + kztest::shellQuote(dir->file("user/tmp/frame.png")) + " " +
                              kztest::shellQuote(dir->file("user/tmp/frame_00075.png"))),
                  0);
    }
    for (const char* frame : {"frame_00001.png", "frame_00025.png", "frame_00050.png", "frame_00075.png"})
        EXPECT_EQ(kztest::run("cmp " + kztest::shellQuote(first.file(std::string("user/tmp/") + frame)) + " " +
                              kztest::shellQuote(second.file(std::string("user/tmp/") + frame))),
                  0)
            << frame;
}

// The sample menu movie the build writes into the data, shown headless at its own size (the window
// is the movie's 240 x 181 pixels): the program's first and tenth frames are the movie's first
// and tenth (its clip moves a square 4 pixels a frame, its button symbol shows its up state and
// its morph shape goes from ratio 0 to 9/29), as tools/movie_reference.py draws them from the
// description tools/sample_menu.py wrote the movie from, and its text field shows its text. The
// game clears to black and the movie covers it all.
void SampleMenuFramesMatchTheReference() {
    kztest::TempDir dir;
    const Outcome o = RunCity(dir, "KZF_CONSOLE=1", "--window 240x181 --frames 10 --png-every 1 -swfFile menus/sample.swf");
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_FALSE(Contains(o.out, "can't open")) << o.out;
    const std::string tools = kztest::sourceDir() + "/tools/";
    ASSERT_EQ(kztest::run(std::string(kztest::python3()) + " " + tools + "sample_menu.py " + dir.file("sample.abc") + " " +
                          dir.file("sample.json")),
              0);
    const size_t pixels = 240 * 181;
    std::vector<uint8_t> references[2];
    for (int i = 0; i < 2; ++i) {
        const int frame = i == 0 ? 1 : 10;
        SCOPED_TRACE(frame);
        const std::string ref = dir.file("ref" + std::to_string(frame) + ".rgba");
        ASSERT_EQ(kztest::run(std::string(kztest::python3()) + " " + tools + "movie_reference.py " + dir.file("sample.json") +
                              " 240 181 0,0,0 " + ref + " " + std::to_string(frame)),
                  0);
        references[i] = kztest::readFile(ref);
        ASSERT_EQ(references[i].size(), pixels * 5);
        char name[32];
        std::snprintf(name, sizeof name, "user/tmp/frame_%05d.png", frame);
        const std::string rgb = dir.file("frame" + std::to_string(frame) + ".rgb");
        ASSERT_EQ(kztest::run("convert " + kztest::shellQuote(dir.file(name)) + " -depth 8 rgb:" + kztest::shellQuote(rgb)), 0);
        const std::vector<uint8_t> drawn = kztest::readFile(rgb);
        ASSERT_EQ(drawn.size(), pixels * 3);
        // Outline pixels (where rasterisers may differ) are left out; every other one matches.
        int compared = 0, wrong = 0;
        for (size_t p = 0; p < pixels; ++p) {
            if (references[i][5 * p + 4]) continue;
            ++compared;
            for (int c = 0; c < 3; ++c)
                if (std::abs(int(drawn[3 * p + c]) - int(references[i][5 * p + c])) > 8) {
                    if (++wrong <= 5)
                        ADD_FAILURE() << "pixel (" << p % 240 << ", " << p / 240 << "): drawn " << int(drawn[3 * p + c])
                                      << ", reference " << int(references[i][5 * p + c]);
                    break;
                }
        }
        EXPECT_EQ(wrong, 0) << "of " << compared;
        // The text field's box (below) is left out as well.
        EXPECT_GT(compared, int(pixels) * 8 / 10);
        // The text field "message" (200 x 24 pixels at (20, 88)) shows the HTML line the first
        // frame's script gives it in device glyphs, which the reference leaves out: white and
        // orange ink on the blue panel in its box.
        int ink = 0, orange = 0;
        for (size_t p = 0; p < pixels; ++p) {
            const size_t x = p % 240, y = p / 240;
            if (x < 20 || x >= 220 || y < 88 || y >= 112) continue;
            const uint8_t* px = &drawn[3 * p];
            if (px[0] > 200 && px[1] > 200 && px[2] > 200) ++ink;
            if (px[0] > 200 && px[1] > 120 && px[1] < 190 && px[2] < 100) ++orange;
        }
        EXPECT_GT(ink, 40);
        EXPECT_GT(orange, 10);
    }
    // The two references differ where the square moved: the comparison tells the frames apart.
    int moved = 0;
    for (size_t p = 0; p < pixels; ++p)
        if (references[0][5 * p] != references[1][5 * p]) ++moved;
    EXPECT_GT(moved, 400);
    // The button symbol's up state (green) and the morph shape's colour, which changes between them.
    const size_t button = 25 * 240 + 40, morph = 25 * 240 + 150;
    EXPECT_EQ(references[0][5 * button + 1], 170);
    EXPECT_EQ(references[0][5 * morph], 240);
    EXPECT_LT(references[1][5 * morph], 240);
}

struct ProgramRun {
    const char* name;
    std::function<void()> run;
};

void PrintTo(const ProgramRun& run, std::ostream* out) {
    *out << run.name;
}

std::vector<ProgramRun> Runs() {
    return {
        {"FirstStartInDutchReadsEnglish", [] { FirstStartIn("nl_NL.UTF-8", false); }},
        {"FirstStartInSwedishReadsEnglish", [] { FirstStartIn("sv_SE.UTF-8", false); }},
        {"FirstStartInPolishReadsEnglish", [] { FirstStartIn("pl_PL.UTF-8", false); }},
        {"FirstStartInGermanReadsEnglish", [] { FirstStartIn("de_DE.UTF-8", true); }},
        {"ReadOnlyUserFolderSaysWhyAndFails", [] { WorkFilesHaveNoRoom("mount --bind user user && mount -o remount,bind,ro user"); }},
        {"FullUserFolderSaysWhyAndFails", [] { WorkFilesHaveNoRoom("mount -t tmpfs -o size=64k tmpfs user"); }},
        {"TwoHeadlessRunsDrawTheSameFrames", [] { TwoRunsDrawTheSameFrames(); }},
        {"TheSampleMenuMovieDrawsItsFramesLikeTheReference", [] { SampleMenuFramesMatchTheReference(); }},
        {"TheLogIsQuietWithoutTheConsole",
         [] {
             kztest::TempDir dir;
             const Outcome o = RunCity(dir, "", "--frames 2");
             EXPECT_EQ(o.status, 0) << o.err;
             EXPECT_FALSE(Contains(o.out, "AutoReg")) << o.out;
             EXPECT_TRUE(Contains(o.out, "varkon: frame written to " + dir.file("user/tmp/frame.png"))) << o.out;
         }},
        {"TheTestMovieStateRunsOnWithoutItsFile",
         [] {
             // The game's own one-dash options reach it past the shell's; the test movie state
             // starts in place of the intro, and a missing movie is said and stops nothing.
             kztest::TempDir dir;
             const Outcome o = RunCity(dir, "KZF_CONSOLE=1", "--frames 3 -swfFile missing.swf");
             EXPECT_EQ(o.status, 0) << o.out << o.err;
             EXPECT_TRUE(Contains(o.out, "error: file opener can't open 'missing.swf'")) << o.out;
             EXPECT_TRUE(Contains(o.err, "error: can't create a movie from 'missing.swf'")) << o.err;
             EXPECT_TRUE(Contains(o.out, "varkon: frame written to " + dir.file("user/tmp/frame.png"))) << o.out;
         }},
        {"HelpNamesTheProgramAndWhereTheDataIs",
         [] {
             kztest::TempDir dir;
             int status = -1;
             const std::string out = kztest::runOutput("cd " + kztest::shellQuote(dir.path()) + " && env -u KZF_CONSOLE " +
                                                           kztest::shellQuote(Program()) + " --help",
                                                       &status);
             EXPECT_EQ(status, 0);
             EXPECT_TRUE(Contains(out, "usage: varkon [--data DIR]")) << out;
             const std::string programFolder = Program().substr(0, Program().rfind('/'));
             char real[4096];
             const std::string built = realpath(programFolder.c_str(), real) ? real : programFolder;
             char here[4096];
             ASSERT_NE(realpath(dir.path().c_str(), here), nullptr);
             // In the order they are tried.
             const size_t next = out.find("  " + built + "/data\n");
             const size_t cwd = out.find("  " + std::string(here) + "/data\n");
             ASSERT_NE(next, std::string::npos) << out;
             ASSERT_NE(cwd, std::string::npos) << out;
             EXPECT_LT(next, cwd) << out;
             EXPECT_TRUE(Contains(out, "KZF_USER_DIR")) << out;
             EXPECT_FALSE(Contains(out, "AutoReg")) << out;
         }},
        {"ARunThatDrawsNothingLeavesNoEarlierFrames",
         [] {
             kztest::TempDir dir;
             const std::string tmp = dir.file("user/tmp");
             ASSERT_EQ(kztest::run("mkdir -p " + kztest::shellQuote(tmp) + " && cd " + kztest::shellQuote(tmp) +
                                   " && echo old >frame.png && echo old >frame_00007.png && echo mine >notes.png"),
                       0);
             const Outcome o = RunCity(dir, "", "--frames 0");
             EXPECT_EQ(o.status, 0) << o.err;
             EXPECT_FALSE(Contains(o.out, "frame written")) << o.out;
             EXPECT_EQ(kztest::runOutput("ls " + kztest::shellQuote(tmp) + " | grep png"), "notes.png\n");
         }},
    };
}

class ProgramRuns : public testing::TestWithParam<ProgramRun> {};

TEST_P(ProgramRuns, AsAPlayerMeetsIt) {
    GetParam().run();
}

INSTANTIATE_TEST_SUITE_P(Table, ProgramRuns, testing::ValuesIn(Runs()),
                         [](const testing::TestParamInfo<ProgramRun>& info) { return std::string(info.param.name); });

} // namespace
