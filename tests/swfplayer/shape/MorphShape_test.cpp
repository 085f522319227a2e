// Morph shapes as movies hold them: both shapes read from DefineMorphShape and
// DefineMorphShape2, blended at an instance's ratio into the definition's own styles and paths,
// the end edges walked across path boundaries, the mesh built once a ratio, and the files whose
// end edges cannot be walked refused.
#include "swfplayer/shape/MeshSet.h"
#include "swfplayer/shape/MorphShapeDefinition.h"

#include "SwfTestKit.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace swfplayer;

namespace {

// Start: a path of three edges from (0, 0), then one of two from (2000, 0). End: a path of two
// edges from (100, 100), then one of three from (3000, 0).
const char* const kMorphStart = R"([{"move": [0, 0], "fill0": 1, "line": 1}, {"edge": [1000, 0]}, {"edge": [0, 1000]},
    {"edge": [-1000, 0]}, {"move": [2000, 0]}, {"edge": [500, 0]}, {"edge": [0, 500]}])";
// Each edge is relative to the point before it, so [2000, 0] after the move to (100, 100) ends at
// (2100, 100). Both shapes have five edges, split 3 + 2 at the start and 2 + 3 at the end, so the
// first start path has to borrow an edge from the second end path.
const char* const kMorphEnd = R"([{"move": [100, 100]}, {"edge": [2000, 0]}, {"edge": [0, 2000]},
    {"move": [3000, 0]}, {"edge": [100, 0]}, {"edge": [0, 100]}, {"edge": [-100, 0]}])";

// Builds the JSON of a morph with id 1. The start records are fixed, while the end records can be
// exchanged. extra is put in right after them, so it has to be empty or begin with a comma.
std::string morphTag(const std::string& extra, const char* tag = "DefineMorphShape",
                     const std::string& endRecords = kMorphEnd) {
    return std::string(R"({"tag": ")") + tag + R"(", "id": 1, "start_bounds": [0, 2500, 0, 1000],
        "end_bounds": [100, 3100, 0, 2100], "fills": [{"type": "solid", "start": [200, 0, 0, 255], "end": [0, 0, 200, 55]}],
        "start_records": )" + kMorphStart + R"(, "end_records": )" + endRecords + extra + "}";
}

// Starts with a comma so that it can be passed to morphTag as extra.
std::string morphLines(int startWidth, int endWidth) {
    return R"(, "lines": [{"start_width": )" + std::to_string(startWidth) + R"(, "end_width": )" +
           std::to_string(endWidth) + R"(, "start_color": [0, 255, 0, 255], "end_color": [0, 0, 255, 255]}])";
}

// A one-frame movie around a morph tag. morph stays null if the definition was refused, and
// instance then stays null too, so a test has to check morph before it uses anything else.
struct MorphMovie {
    explicit MorphMovie(const std::string& tag)
        : played(swftest::writeMovie(R"({"version": 8, "rect": [0, 9600, 0, 6400], "frames": 1, "tags": [)" + tag +
                                     R"(, {"tag": "PlaceObject2", "depth": 1, "character": 1, "ratio": 0}, )"
                                     R"({"tag": "ShowFrame"}, {"tag": "End"}]})")) {
        morph = dynamic_cast<MorphShapeDefinition*>(played.definition->getCharacterDef(1));
        // A separate instance with the movie's top clip as its parent; it is not the one the
        // PlaceObject2 tag puts on the stage.
        if (morph) instance = morph->createCharacterInstance(played.top.get(), 1);
    }
    // The own path i's anchors, "x,y x,y ...", after its start point.
    std::string anchors(int32_t i) const {
        // Reads the definition's own paths, which hold the result of the latest blend, so blend()
        // has to come first. The cast to int drops any fraction.
        const ShapePath& p = morph->paths[i];
        std::string out = std::to_string(int(p.startX)) + "," + std::to_string(int(p.startY)) + ":";
        for (const ShapeEdge& e : p.edges) out += " " + std::to_string(int(e.ax)) + "," + std::to_string(int(e.ay));
        return out;
    }
    // Declared first and so destroyed last: morph points to a character of this movie, and
    // instance was created under its top clip.
    swftest::PlayedMovie played;
    MorphShapeDefinition* morph = nullptr;
    SwfPtr<DisplayCharacter> instance;
};

} // namespace

TEST(MorphShape, BlendsBothShapesAtTheInstanceRatio) {
    struct Case {
        const char* name;
        std::string tag;
        std::function<void(MorphMovie&)> check;
    };
    const std::vector<Case> cases = {
        {"ratio 0 is the start shape with the fill sides exchanged", morphTag(morphLines(20, 40)),
         [](MorphMovie& m) {
             m.morph->blend(0.0f);
             ASSERT_EQ(m.morph->paths.size(), 2);
             EXPECT_EQ(m.anchors(0), "0,0: 1000,0 1000,1000 0,1000");
             EXPECT_EQ(m.anchors(1), "2000,0: 2500,0 2500,500");
             // The records put the style on fill0, while the blended paths carry it on fill1. The
             // second path's move names no styles, so it keeps those of the first.
             for (const ShapePath& p : m.morph->paths) {
                 EXPECT_EQ(p.fill0, 0);
                 EXPECT_EQ(p.fill1, 1);
                 EXPECT_EQ(p.line, 1);
             }
             EXPECT_EQ(m.morph->fillStyles[0].color.r, 200);
             EXPECT_EQ(m.morph->bounds.xmax, 2500);
         }},
        {"ratio 1 is the end geometry, the end edges taken in order across paths, with the start styles",
         morphTag(morphLines(20, 40)),
         [](MorphMovie& m) {
             m.morph->blend(1.0f);
             // The end edges reach (2100, 100), (2100, 2100), (3100, 0), (3100, 100) and (3000,
             // 100) in turn. The first path has three edges and takes the first three, so its last
             // anchor comes from the second end path; the other two are left for the second path.
             EXPECT_EQ(m.anchors(0), "100,100: 2100,100 2100,2100 3100,0");
             EXPECT_EQ(m.anchors(1), "3000,0: 3100,100 3000,100");
             // The end records name no styles, so these indices can only come from the start
             // shape.
             EXPECT_EQ(m.morph->paths[1].fill1, 1);
             EXPECT_EQ(m.morph->paths[1].line, 1);
             const SwfColor c = m.morph->fillStyles[0].color;
             EXPECT_EQ((std::vector<int>{c.r, c.g, c.b, c.a}), (std::vector<int>{0, 0, 200, 55}));
             EXPECT_EQ(m.morph->lineStyles[0].width, 40.0f);
             EXPECT_EQ(m.morph->bounds.ymax, 2100);
         }},
        {"widths 20 and 41 at 0.5 give 31; colours meet half way", morphTag(morphLines(20, 41)),
         [](MorphMovie& m) {
             m.morph->blend(0.5f);
             // Halves round up: the middle of 20 and 41 is 30.5 and gives 31, and green going from
             // 255 to 0 passes 127.5 and gives 128.
             EXPECT_EQ(m.morph->lineStyles[0].width, 31.0f);
             EXPECT_EQ(m.morph->lineStyles[0].color.g, 128);
             // The third edge blends (0, 1000) with the borrowed end anchor (3100, 0) into (1550,
             // 500).
             EXPECT_EQ(m.anchors(0), "50,50: 1550,50 1550,1550 1550,500");
         }},
        {"version-2 lines: one with a fill is opaque white, one without keeps its colours",
         morphTag(R"(, "lines": [{"start_width": 40, "end_width": 40, "join": 2, "fill": {"type": "solid",
              "start": [1, 2, 3, 4], "end": [5, 6, 7, 8]}}, {"start_width": 10, "end_width": 30,
              "start_color": [0, 255, 0, 255], "end_color": [0, 255, 0, 255]}])",
                  "DefineMorphShape2"),
         [](MorphMovie& m) {
             ASSERT_EQ(m.morph->lineStyles.size(), 2);
             m.morph->blend(0.5f);
             const SwfColor white = m.morph->lineStyles[0].color;
             EXPECT_EQ((std::vector<int>{white.r, white.g, white.b, white.a}), (std::vector<int>{255, 255, 255, 255}));
             EXPECT_EQ(m.morph->lineStyles[1].color.r, 0);
             EXPECT_EQ(m.morph->lineStyles[1].width, 20.0f);
             // The records after the styles were read where they start.
             EXPECT_EQ(m.anchors(1), "2500,0: 2800,50 2750,300");
         }},
        {"the end edges are read after the start edges whatever the offset says",
         morphTag(morphLines(20, 40) + R"(, "offset": 3)"),
         [](MorphMovie& m) {
             m.morph->blend(1.0f);
             // Both end paths are there and the anchors equal those of the ratio 1 case, although
             // the tag gives an offset of 3.
             EXPECT_EQ(m.morph->endShape()->paths.size(), 2);
             EXPECT_EQ(m.anchors(0), "100,100: 2100,100 2100,2100 3100,0");
         }},
        {"gradient fills: both sides' records, each side's colour its first record's",
         std::string(R"({"tag": "DefineMorphShape", "id": 1, "start_bounds": [0, 1000, 0, 1000], "end_bounds": [0, 1000, 0, 1000],
             "fills": [{"type": "linear", "gradients": [[0, [255, 0, 0, 255], 10, [0, 0, 255, 255]], [255, [0, 255, 0, 255], 245, [9, 9, 9, 9]]]}],
             "start_records": [{"move": [0, 0], "fill0": 1}, {"edge": [1000, 0]}, {"edge": [0, 1000]}],
             "end_records": [{"move": [0, 0]}, {"edge": [1000, 0]}, {"edge": [0, 1000]}]})"),
         [](MorphMovie& m) {
             // Each gradient entry gives the start ratio and colour, then the end ratio and
             // colour. The first one therefore puts red at 0 in the start shape and blue at 10 in
             // the end shape.
             const FillStyle& s = m.morph->startShape()->fillStyles[0];
             const FillStyle& e = m.morph->endShape()->fillStyles[0];
             ASSERT_EQ(s.gradients.size(), 2);
             ASSERT_EQ(e.gradients.size(), 2);
             EXPECT_EQ(s.gradients[1].ratio, 255);
             EXPECT_EQ(e.gradients[1].ratio, 245);
             EXPECT_EQ(s.color.r, 255);
             EXPECT_EQ(e.color.b, 255);
             // The definition's own style has its two gradient records before the first blend;
             // blending then sets their ratios, 0 and 10 giving 5 half way.
             ASSERT_EQ(m.morph->fillStyles[0].gradients.size(), 2);
             m.morph->blend(0.5f);
             EXPECT_EQ(m.morph->fillStyles[0].gradients[0].ratio, 5);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Has to exist before the movie is loaded, so that a failed check for the morph can print
        // what the loader reported.
        swftest::RecordingHost log;
        MorphMovie movie(c.tag);
        ASSERT_NE(movie.morph, nullptr) << log.text();
        c.check(movie);
    }
}

TEST(MorphShape, BuildsTheMeshOnceARatioAndDrawsOnlyWithAParent) {
    swftest::RecordingHost log;
    MorphMovie movie(morphTag(morphLines(20, 40)));
    ASSERT_NE(movie.morph, nullptr);
    ASSERT_NE(movie.instance, nullptr);
    const struct {
        float ratio;
        // The total number of builds after the step, not the builds of that step.
        int32_t builds;
    } steps[] = {{0.5f, 1}, {0.5f, 1}, {0.25f, 2}, {0.25f, 2}, {0.5f, 3}};
    for (const auto& step : steps) {
        movie.instance->ratio = step.ratio;
        movie.morph->display(movie.instance.get());
        EXPECT_EQ(movie.morph->meshBuilds, step.builds) << step.ratio;
        ASSERT_NE(movie.morph->cachedMesh(), nullptr);
    }
    // An instance whose parent has gone has no root scale to ask: it is not drawn.
    SwfPtr<DisplayCharacter> orphan(movie.morph->createCharacterInstance(nullptr, 1));
    // A ratio not drawn before would need a new mesh, so a count that stays at 3 shows that
    // display() stopped before building one.
    orphan->ratio = 0.75f;
    movie.morph->display(orphan.get());
    EXPECT_EQ(movie.morph->meshBuilds, 3);
}

TEST(MorphShape, EndEdgesFewerThanTheStartEdgesRefuseTheMorph) {
    const struct {
        const char* name;
        const char* endRecords;
        // Whether the definition survives loading. The start shape has five edges, and what
        // matters is the total number of end edges, not how they are split into paths.
        bool kept;
    } cases[] = {
        {"four end edges for five start edges", R"([{"move": [0, 0]}, {"edge": [10, 0]}, {"edge": [0, 10]},
            {"move": [50, 0]}, {"edge": [10, 0]}, {"edge": [0, 10]}])", false},
        {"no end edges", "[]", false},
        {"five end edges in one path", R"([{"move": [0, 0]}, {"edge": [10, 0]}, {"edge": [0, 10]}, {"edge": [10, 0]},
            {"edge": [0, 10]}, {"edge": [-10, 0]}])", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        swftest::RecordingHost log;
        MorphMovie movie(morphTag(morphLines(20, 40), "DefineMorphShape", c.endRecords));
        EXPECT_EQ(movie.morph != nullptr, c.kept);
        // The same text is looked for in both refused cases, one with four end edges and one with
        // none, and it must be absent when the morph is kept.
        EXPECT_EQ(log.logged("end edges for 5 start edges; the morph shape is refused"), !c.kept) << log.text();
        if (movie.morph) {
            movie.morph->blend(1.0f);
            // The second path starts where the end path it meets starts, and takes its last edges.
            EXPECT_EQ(movie.anchors(1), "0,0: 20,20 10,20");
        }
    }
}

TEST(MorphShape, FreeHepMorphShapeReadsAndBlends) {
    // tools/movies/MovieWriter.java's morph.swf, written by Debian's FreeHEP library: a
    // 2000-twip square to a 3000-twip one at (400, 400), widths 20 to 100, red to blue; FreeHEP
    // takes the bounds in pixels (the same squares' bounds come out twenty times larger).
    kztest::TempDir dir;
    const std::string cp = swftest::freehepClasspath();
    // The movie is made anew on each run, so the test needs a Java compiler and runtime as well as
    // the library. Both commands have to exit with 0 before the file can be read.
    ASSERT_EQ(kztest::run("javac -cp " + cp + " -d " + dir.path() + " " + swftest::toolPath("movies/MovieWriter.java")), 0);
    ASSERT_EQ(kztest::run("cd " + dir.path() + " && java -cp " + dir.path() + ":" + cp + " MovieWriter " + dir.path()), 0);
    swftest::RecordingHost log;
    swftest::PlayedMovie played(kztest::readFile(dir.file("morph.swf")));
    auto* morph = dynamic_cast<MorphShapeDefinition*>(played.definition->getCharacterDef(1));
    ASSERT_NE(morph, nullptr) << log.text();
    const struct {
        float t;
        // cornerY is the corner opposite the start: 2000 at first and 400 + 3000 = 3400 at the
        // end, with 2700 half way. xmax is twenty times the right edge of the square, so 40000,
        // 54000 and 68000.
        float startX, cornerY, width, xmax;
        int blue;
    } steps[] = {{0.0f, 0, 2000, 20, 40000, 30}, {0.5f, 200, 2700, 60, 54000, 130}, {1.0f, 400, 3400, 100, 68000, 230}};
    for (const auto& s : steps) {
        morph->blend(s.t);
        ASSERT_EQ(morph->paths.size(), 1);
        ASSERT_EQ(morph->paths[0].edges.size(), 4);
        // Exact comparison works here because the ratios 0, 0.5 and 1 and the blended values can
        // all be held by a float without rounding.
        EXPECT_EQ(morph->paths[0].startX, s.startX) << s.t;
        EXPECT_EQ(morph->paths[0].edges[1].ay, s.cornerY) << s.t;
        ASSERT_EQ(morph->lineStyles.size(), 1);
        EXPECT_EQ(morph->lineStyles[0].width, s.width) << s.t;
        EXPECT_EQ(morph->bounds.xmax, s.xmax) << s.t;
        EXPECT_EQ(morph->fillStyles[0].color.b, s.blue) << s.t;
    }
}
