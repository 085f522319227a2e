/*
 * Builds small sprite sheets from a JSON description, loads them through Flipsheet and compares
 * what is drawn with positions worked out by hand. The path is BaseSpec or a spec of the test's
 * own, then WriteSheet for the bytes, SheetFiles to serve them from memory, the Flipsheet
 * constructor, and drawFrame or drawAnimFrame, whose output lands in a SheetRecorder instead of a
 * driver. The recorder is the single draw target shared by the sheets of a test, so its list has
 * to be cleared between draws that are counted. The last test leaves sheets aside and checks the
 * vertex bytes and the early flush of SpriteBatch.
 */
#include "Data/Flipsheet/Flipsheet.h"
#include "Data/Flipsheet/SpriteAnimPlayer.h"
#include "Data/Flipsheet/SpriteBatch.h"

#include "../../LogCapture.h"
#include "SheetKit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using sheettest::SheetFiles;
using sheettest::SheetRecorder;
using sheettest::WriteSheet;

// Module 0 a 30 x 40 rectangle at (10, 20) of the texture, module 1 never drawn; frame 0 places
// module 0 flipped in x, frame 1 unflipped, frame 2 nests frame 1 at (100, 200), frame 3 holds
// the undrawn module. "blink" shows frames 0 and 1 for 4 and 6 ticks, "still" frame 1 flipped.
std::string BaseSpec(const std::string& extra = "", const std::string& frame2 = R"({"module": 1, "x": 100, "y": 200, "flags": 8})",
                     const std::string& frame3 = R"({"module": 1})") {
    // The extra text goes in after "anims", so a key repeated there replaces the one above it: a
    // second "header", "frames" or "anims" lets a test swap one part and keep the rest. In a
    // frame's entry, flag 8 makes "module" the number of a frame to nest, and flag 1 flips in x.
    return R"({"images": [{"width": 128, "height": 64}],
      "modules": [{"x": 10, "y": 20, "w": 30, "h": 40}, {"kind": 5, "w": 8, "h": 8}],
      "rectangles": [[1, 2, 3, 4]],
      "frames": [{"rect": [0, 0, 30, 40], "modules": [{"module": 0, "x": 5, "y": 6, "flags": 1}]},
                 {"modules": [{"module": 0, "x": 5, "y": 6}]},
                 {"modules": [)" + frame2 + R"(]},
                 {"modules": [)" + frame3 + R"(]}],
      "anims": [{"name": "blink", "frames": [{"frame": 0, "ticks": 4}, {"frame": 1, "ticks": 6}]},
                {"name": "still", "frames": [{"frame": 1, "ticks": 10, "flags": 1}]}])" +
           extra + "}";
}

// Holds the in-memory files and the recorder for one test. Tests that need several sets of files
// make their own SheetFiles and still draw into this recorder.
class SheetTest : public testing::Test {
protected:
    // Serves the bytes under the name, with a texture of the size the image in BaseSpec states, so
    // that nothing is scaled. The right shift is switched off because it would move x by 120 and
    // upset the expected positions.
    std::unique_ptr<Flipsheet> Load(const std::vector<uint8_t>& bytes, const std::string& name = "./test.sprite") {
        files_.AddFile(name, bytes);
        files_.AddTexture("./test.png", 128, 64);
        auto sheet = std::make_unique<Flipsheet>(name, files_.Source());
        sheet->setRightShift(false);
        return sheet;
    }
    // The functions Source() hands out point back to this object, so it has to outlive the loading
    // done with them; as a member of the fixture it outlives the sheets local to a test.
    SheetFiles files_;
    // Becomes the draw target when constructed and resets the target to null when destroyed, so a
    // second recorder alive at the same time would take the draws away from this one.
    SheetRecorder recorder_;
};

// A caller's flip (0x10 in x, 0x20 in y) mirrors the offset and exchanges the source corners; an
// entry's own flip exchanges the corners but leaves its place. Frame 0 drawn at 300 with 0x10
// lands at 300 - 5 - 30 = 265, and the two x flips cancel, so the source reads 10 to 40 again.
TEST_F(SheetTest, FlipsOfFramesAndEntriesCombineByXor) {
    auto sheet = Load(WriteSheet(BaseSpec()));
    ASSERT_TRUE(sheet->isLoaded());
    ASSERT_NE(sheet->getTexture(), nullptr);
    EXPECT_EQ(sheet->getTextureName(), "./test.png");
    const int blink = sheet->findAnim("blink"), still = sheet->findAnim("still");
    ASSERT_EQ(blink, 0);
    ASSERT_EQ(still, 1);
    // In the nested case the offset of the nested frame is not mirrored: 300 + 100 = 400 is the
    // new origin, and the flip then mirrors the inner offset, giving 400 - 5 - 30 = 365.
    struct Case {
        const char* what;
        int frame, anim;   // anim >= 0: animation frame 0 of it instead of the frame
        uint32_t flags;
        bool rightShift;
        int x, y;
        quarra::rect source;
    } cases[] = {
        {"flipped entry in a flipped frame draws unflipped", 0, -1, 0x10, false, 300 - 5 - 30, 206, {10, 20, 40, 60}},
        {"flipped entry alone", 0, -1, 0, false, 305, 206, {40, 20, 10, 60}},
        {"vertical flip mirrors the offset", 1, -1, 0x20, false, 305, 200 - 6 - 40, {10, 60, 40, 20}},
        {"nested frame at its offset, flip passed on", 2, -1, 0x10, false, 400 - 5 - 30, 406, {40, 20, 10, 60}},
        {"animation frame's flip", -1, 1, 0, false, 300 - 5 - 30, 206, {40, 20, 10, 60}},
        {"right shift moves by 120", 1, -1, 0, true, 425, 206, {10, 20, 40, 60}},
    };
    for (const Case& c : cases) {
        // Without this the count of one below would include the draws of earlier cases.
        recorder_.draws.clear();
        sheet->setRightShift(c.rightShift);
        if (c.anim >= 0) sheet->drawAnimFrame(c.anim, 0, 300, 200, c.flags);
        else sheet->drawFrame(c.frame, 300, 200, c.flags);
        // Has to stop the test on failure, since the next line indexes the first draw.
        ASSERT_EQ(recorder_.draws.size(), 1u) << c.what;
        const sheettest::SheetDraw& d = recorder_.draws[0];
        EXPECT_EQ(d.x, c.x) << c.what;
        EXPECT_EQ(d.y, c.y) << c.what;
        EXPECT_EQ(d.source, c.source) << c.what;
        // The clip is the module's box on the screen, with left below right even where flips
        // exchange the corners of the source.
        EXPECT_EQ(d.clip, quarra::rect(c.x, c.y, c.x + 30, c.y + 40)) << c.what;
    }
    sheet->setRightShift(false);
    recorder_.draws.clear();
    sheet->drawFrame(3, 0, 0, 0);
    EXPECT_TRUE(recorder_.draws.empty()) << "a module of kind 5 is never drawn";

    // The clip cuts rather than stretches: the position stays, the clip starts at the offset.
    sheet->setClip(0, 10, -1, 5);
    // The module starts at y 200 + 6 = 206; the clip offset 10 and height 5 give 216 to 221. The
    // width of -1 leaves the full 30 pixels, 305 to 335.
    sheet->drawFrame(1, 300, 200, 0);
    sheet->clearClip();
    ASSERT_EQ(recorder_.draws.size(), 1u);
    EXPECT_EQ(recorder_.draws[0].x, 305);
    EXPECT_EQ(recorder_.draws[0].clip, quarra::rect(305, 216, 335, 221));

    // The measure switch widens its box and draws nothing.
    recorder_.draws.clear();
    sheet->setMeasure(true);
    sheet->drawFrame(1, 0, 0, 0);
    sheet->drawFrame(2, 0, 0, 0);
    sheet->setMeasure(false);
    EXPECT_TRUE(recorder_.draws.empty());
    // The box is least x, greatest x, least y, greatest y, and stays readable after measuring is
    // switched off. Frame 1 covers 5 to 35 and 6 to 46; frame 2 puts the same module 100 right and
    // 200 down, 105 to 135 and 206 to 246. Together they span 5 to 135 and 6 to 246.
    const int32_t* box = sheet->getMeasuredBox();
    EXPECT_EQ(box[0], 5);
    EXPECT_EQ(box[1], 135);
    EXPECT_EQ(box[2], 6);
    EXPECT_EQ(box[3], 246);
}

TEST_F(SheetTest, AnimationQueriesAndThePlayer) {
    // This "anims" replaces the one in BaseSpec, so "ten" is animation 0, "none" is 1 and the
    // second "ten" is 2.
    auto sheet = Load(WriteSheet(BaseSpec(R"(, "anims": [{"name": "ten", "frames": [{"frame": 0, "ticks": 4}, {"frame": 1, "ticks": 6}]}, {"name": "none", "frames": []}, {"name": "ten", "frames": []}])")));
    ASSERT_TRUE(sheet->isLoaded());
    EXPECT_EQ(sheet->findAnim("missing"), -1);
    // A prefix of a name must not match.
    EXPECT_EQ(sheet->findAnim("te"), -1);
    EXPECT_EQ(sheet->findAnim("ten"), 0) << "the first of a name";
    EXPECT_EQ(sheet->findAnim("none"), 1);
    EXPECT_EQ(sheet->getAnimDuration(0), 10);
    EXPECT_EQ(sheet->getAnimDuration(1), 0);
    // The first frame lasts 4 ticks and so covers 0 to 3, the second 4 to 9. Times past the end
    // stay on the last frame, while an animation without frames and a number out of range give -1.
    struct { int anim, ticks, frame; } times[] = {{0, 0, 0}, {0, 3, 0}, {0, 4, 1}, {0, 9, 1}, {0, 10, 1}, {0, 500, 1}, {1, 0, -1}, {7, 0, -1}};
    for (auto t : times) EXPECT_EQ(sheet->getAnimFrameAtTime(t.anim, t.ticks), t.frame) << t.anim << " at " << t.ticks;
    EXPECT_EQ(sheet->getAnimFrame(0, 1), 1);
    EXPECT_EQ(sheet->getAnimFrame(0, 2), -1);

    // 50 ms at speed 1 is one tick. From 9.5 that reaches 10.5, which wraps to 0.5 when looping
    // and otherwise stops at 9, the last tick, not at the duration of 10. In the last row 100 ms
    // at speed 2 is 4 ticks, so 2 becomes 6.
    struct { bool loop; float start, speed; int ms; float expect; } plays[] = {
        {true, 9.5f, 1.0f, 50, 0.5f},   // wraps round the 10 ticks
        {false, 9.5f, 1.0f, 50, 9.0f},  // stops on the last tick
        {true, 0.5f, -1.0f, 50, 9.5f},  // backwards wraps from the end
        {false, 0.5f, -1.0f, 50, 0.0f}, // backwards stops at the start
        {true, 2.0f, 2.0f, 100, 6.0f},
    };
    for (auto p : plays) {
        SpriteAnimPlayer player;
        player.setSheet(sheet.get());
        player.setAnim(0);
        player.setLoop(p.loop);
        player.setSpeed(p.speed);
        player.setTime(p.start);
        player.Update(p.ms);
        EXPECT_FLOAT_EQ(player.getTime(), p.expect) << p.loop << " from " << p.start << " speed " << p.speed;
    }
    // The player draws the animation frame at its time: tick 5 of "ten" is frame 1, unflipped.
    SpriteAnimPlayer player;
    player.setSheet(sheet.get());
    player.setAnim(0);
    player.setTime(5.0f);
    // The fraction is dropped, not rounded: 300.7 draws from 300, and the offset 5 gives 305,
    // where rounding would give 306.
    player.setPosition(300.7f, 200.2f, 0.0f);
    player.draw();
    ASSERT_EQ(recorder_.draws.size(), 1u);
    EXPECT_EQ(recorder_.draws[0].x, 305);
    EXPECT_EQ(recorder_.draws[0].source, quarra::rect(10, 20, 40, 60));
}

// The plain file wins when both exist, and the variant is taken when it alone is there. Textures
// are looked up under the base name without "_hi", in the order bmp, png, tga, psd, stopping at
// the first one found.
TEST_F(SheetTest, HighResolutionVariantAndTextureLookUp) {
    const std::vector<uint8_t> bytes = WriteSheet(BaseSpec());
    struct Case {
        const char* what;
        bool plain, high;
        const char* texture;   // the one that exists, or ""
        const char* loaded;
        std::vector<std::string> texturesAsked;
    } cases[] = {
        {"plain sheet, png texture", true, false, "./huds.png", "./huds.sprite", {"./huds.bmp", "./huds.png"}},
        {"only the variant, tga texture under the base name", false, true, "./huds.tga", "./huds_hi.sprite",
         {"./huds.bmp", "./huds.png", "./huds.tga"}},
        {"no texture: every extension tried", true, true, "", "./huds.sprite", {"./huds.bmp", "./huds.png", "./huds.tga", "./huds.psd"}},
    };
    for (const Case& c : cases) {
        // New for each case, because the lists of names asked for keep growing and are compared
        // whole.
        SheetFiles files;
        if (c.plain) files.AddFile("./huds.sprite", bytes);
        if (c.high) files.AddFile("./huds_hi.sprite", bytes);
        if (*c.texture) files.AddTexture(c.texture, 128, 64);
        // Must exist before the sheet, as the line about the texture is written while the sheet
        // loads.
        gametest::LogCapture log;
        Flipsheet sheet("./huds.sprite", files.Source());
        EXPECT_TRUE(sheet.isLoaded()) << c.what;
        EXPECT_EQ(sheet.getLoadedFile(), c.loaded) << c.what;
        EXPECT_EQ(files.texturesAsked, c.texturesAsked) << c.what;
        EXPECT_EQ(sheet.getTexture() != nullptr, *c.texture != 0) << c.what;
        // A missing texture does not make the load fail: the sheet counts as loaded and its data
        // can be queried, but its frames draw nothing.
        if (!*c.texture) {
            EXPECT_TRUE(log.contains("has no texture")) << log.text();
            sheet.setRightShift(false);
            sheet.drawFrame(1, 0, 0, 0);
            EXPECT_TRUE(recorder_.draws.empty()) << "a sheet without a texture draws nothing";
        }
    }
}

// No file is added, so both names are asked for, the plain one first, and the search for a texture
// does not start.
TEST_F(SheetTest, NeitherSheetNorVariantGivesAnEmptySheet) {
    gametest::LogCapture log;
    Flipsheet sheet("./huds.sprite", files_.Source());
    EXPECT_FALSE(sheet.isLoaded());
    EXPECT_EQ(files_.filesAsked, (std::vector<std::string>{"./huds.sprite", "./huds_hi.sprite"}));
    EXPECT_TRUE(files_.texturesAsked.empty());
    EXPECT_TRUE(log.contains("Flipsheet: neither ./huds.sprite nor ./huds_hi.sprite")) << log.text();
    // Numbers below zero and past the end have to be harmless too, since an empty sheet has no
    // frames.
    for (int f = -1; f < 5; ++f) sheet.drawFrame(f, 0, 0, 0);
    sheet.drawAnimFrame(0, 0, 0, 0, 0);
    EXPECT_TRUE(recorder_.draws.empty());
    EXPECT_EQ(sheet.getModule(0), nullptr);
    EXPECT_EQ(sheet.getFrameRect(0), nullptr);
    EXPECT_EQ(sheet.findAnim("blink"), -1);
    EXPECT_EQ(sheet.getAnimFrameAtTime(0, 3), -1);
}

// Sheets whose texture is twice the size the sheet was made for scale by 2; the device's
// profile scale and the display scale take precedence.
TEST_F(SheetTest, ScaleFromTextureProfileAndDisplay) {
    const std::vector<uint8_t> bytes = WriteSheet(BaseSpec());
    // A profile scale of 1 and a display scale of 0 leave the choice to the texture: 256 texels
    // for an image of 128 give 2. Another profile scale replaces that, and a display scale above 0
    // replaces it as well.
    struct { float profile, display, scale; } cases[] = {{1.0f, 0.0f, 2.0f}, {1.5f, 0.0f, 1.5f}, {1.0f, 1.41f, 1.41f}};
    for (auto c : cases) {
        SheetFiles files;
        files.AddFile("./x.sprite", bytes);
        files.AddTexture("./x.bmp", 256, 128);
        FlipsheetSource source = files.Source();
        source.profileScale = c.profile;
        source.displayScale = c.display;
        Flipsheet sheet("./x.sprite", source);
        EXPECT_FLOAT_EQ(sheet.getScale(), c.scale);
        EXPECT_EQ(sheet.getModule(0)->width, int16_t(30 * c.scale));
        EXPECT_EQ(sheet.getModule(0)->x, int16_t(10 * c.scale));
        EXPECT_EQ(sheet.getModule(1)->x, 0) << "kind 5 keeps its texture position";
        EXPECT_EQ(sheet.getFrameModule(0)->x, int16_t(5 * c.scale));
        EXPECT_EQ(sheet.getFrameRect(0)[2], int32_t(30 * c.scale));
        // Scaled values are cut to whole numbers: 4 * 1.41 = 5.64 becomes 5, where rounding would
        // give 6.
        EXPECT_EQ(sheet.getRect(0)[3], int32_t(4 * c.scale));
        EXPECT_EQ(sheet.getImage(0)->width, uint32_t(128 * c.scale));
    }
}

// Frame modules right of or below the centre of the 960 x 640 layout keep their distance to
// the screen's right or bottom edge; the HUD sheet's frames 151 and 152 are centred.
TEST_F(SheetTest, ScreenAdaptation) {
    std::string frames;
    // Empty frames fill the numbers 0 to 150, so that the next two get the numbers 151 and 152.
    // They add no entries, which is why getFrameModule counts from 0 at frame 151.
    for (int i = 0; i < 151; ++i) frames += R"({"modules": []},)";
    frames += R"({"modules": [{"module": 0, "x": -20, "y": -10}]}, {"modules": [{"module": 0, "x": 1, "y": 2}]},)";
    frames += R"({"modules": [{"module": 0, "x": 900, "y": 10}, {"module": 0, "x": 100, "y": 10},
                              {"module": 0, "x": 100, "y": 600}, {"module": 0, "x": 450, "y": 300}]})";
    const std::string spec = R"({"images": [{"width": 64, "height": 64}], "modules": [{"w": 40, "h": 20}], "frames": [)" + frames + "]}";
    const std::vector<uint8_t> bytes = WriteSheet(spec);
    // At 1136 x 640 the centred frames move by half the screen: -20 + 568 = 548 and -10 + 320 =
    // 310. The entry at x 900 lies right of 480 and moves by 1136 - 960 to 1076, while 100 and 450
    // stay. At 1024 x 768 the entry at y 600 lies below 320 and moves by 128 to 728. A screen of
    // 640 x 1136 gives the landscape result, and a sheet of another name is not centred.
    struct Case {
        const char* name;
        int width, height;
        int expect[6][2];   // entries 0..5: frame 151, 152, then the four of frame 153
    } cases[] = {
        {"./huds.sprite", 1136, 640, {{548, 310}, {569, 322}, {1076, 10}, {100, 10}, {100, 600}, {450, 300}}},
        {"./huds.sprite", 640, 1136, {{548, 310}, {569, 322}, {1076, 10}, {100, 10}, {100, 600}, {450, 300}}},
        {"./huds.sprite", 1024, 768, {{492, 374}, {513, 386}, {964, 10}, {100, 10}, {100, 728}, {450, 300}}},
        {"./map.sprite", 1136, 640, {{-20, -10}, {1, 2}, {1076, 10}, {100, 10}, {100, 600}, {450, 300}}},
    };
    for (const Case& c : cases) {
        SheetFiles files;
        files.AddFile(c.name, bytes);
        // The search starts at 1 to pass over the dot of "./", so "./huds.sprite" becomes
        // "./huds.png".
        files.AddTexture(std::string(c.name).substr(0, std::string(c.name).find('.', 1) + 1) + "png", 64, 64);
        Flipsheet sheet(c.name, files.Source(c.width, c.height));
        ASSERT_TRUE(sheet.isLoaded());
        // Loaded at another size and adapted again (a resized window): the same places.
        Flipsheet resized(c.name, files.Source(800, 480));
        // Adapting has to start from the positions in the file. Starting from those already
        // adapted would shift twice: 900 becomes 740 at a width of 800, and adding 176 would give
        // 916 instead of 1076.
        resized.adaptToScreen(c.width, c.height);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(sheet.getFrameModule(i)->x, c.expect[i][0]) << c.name << " " << c.width << " entry " << i;
            EXPECT_EQ(sheet.getFrameModule(i)->y, c.expect[i][1]) << c.name << " " << c.width << " entry " << i;
            EXPECT_EQ(resized.getFrameModule(i)->x, c.expect[i][0]) << c.name << " " << c.width << " resized " << i;
            EXPECT_EQ(resized.getFrameModule(i)->y, c.expect[i][1]) << c.name << " " << c.width << " resized " << i;
        }
    }
}

// Broken sheets: a log line naming the file and the fault, an empty sheet that draws nothing.
TEST_F(SheetTest, BadSheetsLoadEmpty) {
    const std::vector<uint8_t> good = WriteSheet(BaseSpec());
    // Returns the first n bytes of the good sheet, or the whole of it when n is larger.
    auto cut = [&](size_t n) { return std::vector<uint8_t>(good.begin(), good.begin() + std::min(n, good.size())); };
    // The names "blink" and "still" with their zero bytes are the last 12 bytes, so cutting 12 + 5
    // reaches into the animation-frame table and cutting 3 takes the end of "still". The "header"
    // keys are positions of 32-bit words. An offset of 2147483600 is 47 below the largest int32_t,
    // so adding the size of 100 entries overflows; a check done in 32 bits could wrap round to a
    // negative end and accept the table.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* reason;
    } cases[] = {
        {"cut inside the header", cut(30), "shorter than its header"},
        {"cut inside the animation-frame table", cut(good.size() - 12 - 5), "animation-frame table lies outside"},
        {"cut inside the names", cut(good.size() - 3), "does not end inside the file"},
        {"module table offset past the end", WriteSheet(BaseSpec(R"(, "header": {"8": 100000})")), "module table lies outside"},
        {"module count past the end", WriteSheet(BaseSpec(R"(, "header": {"1": 1000})")), "module table lies outside"},
        {"negative frame count", WriteSheet(BaseSpec(R"(, "header": {"3": -1})")), "frame table lies outside"},
        {"offset overflowing with the count", WriteSheet(BaseSpec(R"(, "header": {"9": 2147483600, "2": 100})")), "rectangle table lies outside"},
        {"frame modules past the table",
         WriteSheet(BaseSpec(R"(, "frames": [{"count": 40, "modules": [{"module": 0}]}])")), "takes frame modules outside"},
        {"frame module naming a missing module", WriteSheet(BaseSpec("", R"({"module": 9})")), "names module 9"},
        {"frame nesting itself", WriteSheet(BaseSpec("", R"({"module": 2, "flags": 8})")), "nests itself"},
        {"two frames nesting each other",
         WriteSheet(BaseSpec("", R"({"module": 3, "flags": 8})", R"({"module": 2, "flags": 8})")), "nests itself"},
        {"nested frame missing", WriteSheet(BaseSpec("", R"({"module": 4, "flags": 8})")), "names frame 4"},
        {"animation name outside the file", WriteSheet(BaseSpec(R"(, "anims": [{"name": "a", "name_offset": 99999, "frames": []}])")),
         "does not end inside the file"},
        {"animation frame naming a missing frame", WriteSheet(BaseSpec(R"(, "anims": [{"name": "a", "frames": [{"frame": 9}]}])")),
         "names frame 9"},
        {"animation frames past the table", WriteSheet(BaseSpec(R"(, "anims": [{"name": "a", "count": 5, "frames": [{"frame": 0}]}])")),
         "takes animation frames outside"},
    };
    for (Case& c : cases) {
        SheetFiles files;
        gametest::LogCapture log;
        files.AddFile("./bad.sprite", c.bytes);
        // The texture is there, so the null texture expected below comes from the sheet being
        // refused, not from a failed look-up.
        files.AddTexture("./bad.png", 128, 64);
        Flipsheet sheet("./bad.sprite", files.Source());
        sheet.setRightShift(false);
        EXPECT_FALSE(sheet.isLoaded()) << c.what;
        EXPECT_TRUE(log.contains("Flipsheet: ./bad.sprite is not a usable sheet")) << c.what << ": " << log.text();
        EXPECT_TRUE(log.contains(c.reason)) << c.what << ": " << log.text();
        for (int f = 0; f < 5; ++f) sheet.drawFrame(f, 0, 0, 0);
        for (int a = 0; a < 3; ++a) sheet.drawAnimFrame(a, 0, 0, 0, 0);
        EXPECT_TRUE(recorder_.draws.empty()) << c.what;
        // Refusal is complete: tables that passed their checks before the fault was found must not
        // remain.
        EXPECT_EQ(sheet.getModuleCount(), 0) << c.what;
        EXPECT_EQ(sheet.getTexture(), nullptr) << c.what;
    }
}

// Random damage to a good sheet never reads outside the file (the sanitizers watch) and a
// sheet that loads draws only modules it holds.
TEST_F(SheetTest, DamagedSheetsNeverReadOutsideTheFile) {
    const std::vector<uint8_t> good = WriteSheet(BaseSpec());
    // A fixed seed gives the same damage in each run, so a failing round can be repeated.
    std::mt19937 rng(172);
    int loaded = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> bytes = good;
        // Three kinds of damage: a cut to a shorter length, possibly zero; one to four random
        // bytes; or one of the first 14 words of the header replaced.
        switch (rng() % 3) {
        case 0: bytes.resize(rng() % good.size()); break;
        case 1:
            for (int k = 0, n = 1 + int(rng() % 4); k < n; ++k) bytes[rng() % bytes.size()] = uint8_t(rng());
            break;
        default: {
            // From -20 to 19 past the file's size, so that offsets and counts fall close to the
            // limits the loader has to check; random 32-bit values would mostly be far outside.
            const int32_t value = int32_t(rng() % (good.size() + 40)) - 20;
            std::memcpy(bytes.data() + 4 * (rng() % 14), &value, 4);
        }
        }
        SheetFiles files;
        files.AddFile("./f.sprite", bytes);
        files.AddTexture("./f.png", 128, 64);
        gametest::LogCapture quiet;
        Flipsheet sheet("./f.sprite", files.Source());
        loaded += sheet.isLoaded();
        // Both flips are on, and the loops run up to the sheet's own counts, so a refused sheet
        // passes through without a draw.
        for (int f = 0; f < sheet.getFrameCount(); ++f) sheet.drawFrame(f, 0, 0, 0x30);
        for (int a = 0; a < sheet.getAnimCount(); ++a)
            for (int n = 0; n < sheet.getAnimFrameCount(a); ++n) sheet.drawAnimFrame(a, n, 0, 0, 0);
    }
    // Both outcomes have to occur: with no sheet loaded the draw loops would test nothing, and
    // with all loaded the damage would have missed the checks.
    EXPECT_GT(loaded, 0);
    EXPECT_LT(loaded, 3000);
}

// More quads than the buffer holds between a clear and a flush: the batch flushes early
// instead of writing past its 1024 vertices.
TEST(SpriteBatchTest, QuadsBeyondTheBufferFlushFirst) {
    quarra::RefPtr<sheettest::SheetDriver> driver(new sheettest::SheetDriver());
    quarra::RefPtr<quarra::ITexture> texture = sheettest::MakeTexture(*driver, "batch.png", 128, 64);
    ASSERT_TRUE(texture);
    SpriteBatch* batch = SpriteBatch::create(texture.get());
    ASSERT_EQ(SpriteBatch::GetInstance(), batch);
    batch->clear();
    batch->addQuad(quarra::rect(10, 20, 50, 60), quarra::rect(0, 0, 64, 32), quarra::color(1, 2, 3, 4));
    // Two triangles of three corners each. The texture is 128 x 64, so the source corner (64, 32)
    // becomes 0.5 and 0.5.
    struct { int vertex; float x, y, u, v; } corners[] = {
        {0, 50, 60, 0.5f, 0.5f}, {1, 50, 20, 0.5f, 0}, {2, 10, 60, 0, 0.5f},
        {3, 10, 60, 0, 0.5f},    {4, 50, 20, 0.5f, 0}, {5, 10, 20, 0, 0}};
    for (auto c : corners) {
        float v[5];
        // A vertex takes 24 bytes: three floats of position, two of texture coordinates, then four
        // colour bytes at offset 20. They are copied out because the buffer is handled as bytes.
        std::memcpy(v, batch->getVertexData() + 24 * c.vertex, sizeof v);
        EXPECT_EQ(v[0], c.x) << c.vertex;
        EXPECT_EQ(v[1], c.y) << c.vertex;
        EXPECT_EQ(v[2], 0.0f) << c.vertex;
        EXPECT_FLOAT_EQ(v[3], c.u) << c.vertex;
        EXPECT_FLOAT_EQ(v[4], c.v) << c.vertex;
        EXPECT_EQ(0, std::memcmp(batch->getVertexData() + 24 * c.vertex + 20, "\x01\x02\x03\x04", 4)) << c.vertex;
    }
    for (int i = 1; i < 200; ++i) batch->addQuad(quarra::rect(0, 0, 1, 1), quarra::rect(0, 0, 1, 1), quarra::color());
    // 170 quads take 1020 of the 1024 vertices and the next would need 1026, so it flushes first.
    // Of the 200 quads, counting the one added above, 30 remain, which is 180 vertices.
    EXPECT_EQ(batch->getVertexCount(), (200 - 170) * 6);
    batch->flush();
    EXPECT_EQ(batch->getVertexCount(), 0);
    SpriteBatch::destroy();
    EXPECT_EQ(SpriteBatch::GetInstance(), nullptr);
}

} // namespace
