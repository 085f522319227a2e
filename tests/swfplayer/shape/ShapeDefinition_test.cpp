// Shape definitions read from shape tags that tools/movie_file.py writes: paths, style arrays,
// edges, gradients and the hit test against the outline.
#include "swfplayer/base/SwfImage.h"
#include "swfplayer/host/SwfPlayer.h"
#include "swfplayer/movie/MovieDefImpl.h"
#include "swfplayer/shape/ShapeDefinition.h"
#include "swfplayer/swf/BitmapInfo.h"
#include "swfplayer/swf/RenderHandler.h"

#include "SwfTestKit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace swfplayer;

namespace {

// Keeps the pixels of every RGBA image it is asked to make a handle of (gradient ramps), and
// the line colours set.
class RampKeeper : public RenderHandler {
public:
    // previous_ is initialised before the body installs this object, so the destructor puts back
    // the handler that was active before the test.
    RampKeeper() : previous_(swf_get_render_handler()) { swf_set_render_handler(this); }
    ~RampKeeper() override { swf_set_render_handler(previous_); }
    BitmapInfo* createBitmapInfo(const BitmapInfoDesc& desc) override {
        if (desc.kind == BitmapInfoDesc::Rgba && desc.rgbaImage) {
            const SwfImageRgba* image = desc.rgbaImage;
            // The pixels are copied because the tests look at them after this call has returned.
            // The length is pitch times height, so padding at the end of a row would be kept as
            // well.
            ramps.emplace_back(image->data, image->data + int64_t(image->pitch) * image->height);
        }
        return new BitmapInfo(desc.kind, desc.width, desc.height);
    }
    void setLineColor(const SwfColor& color) override { lineColors.push_back(color); }
    std::vector<std::vector<uint8_t>> ramps;
    std::vector<SwfColor> lineColors;

private:
    RenderHandler* previous_;
};

class ShapeReading : public testing::Test {
protected:
    // The shape of id 1 of a movie of the given DefineShape arguments (JSON, without the tag
    // name and id).
    ShapeDefinition* shape(const std::string& arguments, const std::string& moreTags = "") {
        // moreTags has to bring its own leading comma. The assignment releases the movie of an
        // earlier call, so finish with a returned shape before calling shape() again.
        played = std::make_unique<swftest::PlayedMovie>(
            swftest::writeMovie(R"({"tags": [{"tag": "DefineShape", "id": 1, )" + arguments + "}" + moreTags + "]}"));
        return static_cast<ShapeDefinition*>(played->definition->getCharacterDef(1));
    }
    // Declared first and so destroyed last: the movie in played is made and released while this
    // handler is in place.
    RampKeeper ramps;
    swftest::RecordingHost host;
    std::unique_ptr<swftest::PlayedMovie> played;
};

// A comma-separated list without a trailing comma. The counts 255 and 300 used below lie on either
// side of the one-byte limit: in DefineShape a count byte of 255 is the count itself, while from
// DefineShape2 on it announces a 16-bit count.
std::string solids(int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += std::string(i ? ", " : "") + R"({"color": [1, 2, 3]})";
    return s;
}

// Edges are steps from the pen, so the four of them lead from (0, 0) round the square and back.
const char* kSquare = R"("bounds": [0, 10, 0, 10], "fills": [{"color": [255, 0, 0]}], "records": [
    {"move": [0, 0], "fill0": 1}, {"edge": [10, 0]}, {"edge": [0, 10]}, {"edge": [-10, 0]}, {"edge": [0, -10]}])";

TEST_F(ShapeReading, PathsStylesAndEdges) {
    struct Case {
        const char* name;
        std::string arguments;
        std::function<void(ShapeDefinition*)> check;
    };
    const Case cases[] = {
        {"a fill0 flag with fill bits 0 reads no bits and keeps fill0",
         R"("code": 22, "fills": [{"color": [1, 2, 3]}], "records": [{"move": [0, 0], "fill0": 1}, {"edge": [5, 0]},
            {"new_styles": {"fills": []}}, {"fill0": 0}, {"edge": [0, 7]}])",
         [](ShapeDefinition* s) {
             // The edge after the new styles is in paths[2]. Had the flag taken a bit from the
             // stream, the edge record would be read out of step and ay would not be 7. The fill
             // is -1, so the index 1 from before the new styles is not carried over.
             ASSERT_EQ(s->paths.size(), 3);
             EXPECT_EQ(s->paths[2].fill0, -1);
             EXPECT_EQ(s->paths[2].edges[0].ay, 7);
         }},
        {"new styles after edges: a marker path and offset indices",
         R"("code": 22, "fills": [{"color": [1, 2, 3]}], "records": [{"move": [0, 0], "fill0": 1}, {"edge": [5, 0]},
            {"new_styles": {"fills": [{"color": [4, 5, 6]}, {"color": [7, 8, 9]}]}}, {"fill0": 2}, {"edge": [0, 5]}])",
         [](ShapeDefinition* s) {
             ASSERT_EQ(s->paths.size(), 3);
             EXPECT_EQ(s->paths[0].fill0, 1);
             EXPECT_TRUE(s->paths[1].newShape);
             EXPECT_TRUE(s->paths[1].edges.empty());
             // Indices in the records count from 1 within the newest list: one style came before,
             // so index 2 becomes 1 + 2 = 3, which is fillStyles[2]. No move follows the new
             // styles, so the path starts where the first edge ended, at x = 5.
             EXPECT_EQ(s->paths[2].fill0, 3);
             EXPECT_EQ(s->paths[2].startX, 5);
             ASSERT_EQ(s->fillStyles.size(), 3);
             EXPECT_EQ(s->fillStyles[2].color.r, 7);
         }},
        {"255 fill styles in DefineShape", R"("code": 2, "fills": [)" + solids(255) + "]",
         [](ShapeDefinition* s) { EXPECT_EQ(s->fillStyles.size(), 255); }},
        {"300 fill styles in DefineShape2", R"("code": 22, "fills": [)" + solids(300) + "]",
         [](ShapeDefinition* s) { EXPECT_EQ(s->fillStyles.size(), 300); }},
        {"a curve of control (10, 0) and anchor delta (0, 10)", R"("records": [{"move": [0, 0]}, {"curve": [10, 0, 0, 10]}])",
         [](ShapeDefinition* s) {
             ASSERT_EQ(s->paths.size(), 1);
             const ShapeEdge& e = s->paths[0].edges[0];
             // The anchor's step counts from the control point, not from the start: control (0 +
             // 10, 0 + 0), anchor (10 + 0, 0 + 10). Edges hold absolute positions.
             EXPECT_EQ(std::vector<float>({e.cx, e.cy, e.ax, e.ay}), std::vector<float>({10, 0, 10, 10}));
         }},
        {"a focal gradient's data is consumed",
         R"("code": 32, "fills": [{"type": "focal", "gradients": [[0, [1, 1, 1, 1]], [255, [2, 2, 2, 2]]], "focal": 64},
            {"color": [200, 10, 20, 255]}])",
         [](ShapeDefinition* s) {
             // The focal fill keeps no stops, but its bytes still have to be read to the last one,
             // or the solid colour after it would start at the wrong place.
             ASSERT_EQ(s->fillStyles.size(), 2);
             EXPECT_EQ(s->fillStyles[0].gradients.size(), 0);
             EXPECT_EQ(s->fillStyles[1].color.r, 200);
             EXPECT_EQ(s->fillStyles[1].color.b, 20);
         }},
        {"a DefineShape4 line with a fill is opaque white",
         R"("code": 83, "lines": [{"width": 40, "fill": {"color": [10, 20, 30, 40]}}, {"width": 20, "color": [9, 8, 7, 6]}])",
         [](ShapeDefinition* s) {
             // The fill's colour stays in the nested fill while the line's own colour becomes
             // white. The second line is right only if the nested fill was read to its end.
             ASSERT_EQ(s->lineStyles.size(), 2);
             EXPECT_EQ(s->lineStyles[0].fill.color.g, 20);
             EXPECT_EQ(s->lineStyles[0].color.r, 255);
             EXPECT_EQ(s->lineStyles[0].color.a, 255);
             EXPECT_EQ(s->lineStyles[1].color.r, 9);
             EXPECT_EQ(s->lineStyles[1].width, 20);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShapeDefinition* s = shape(c.arguments);
        ASSERT_NE(s, nullptr);
        // A failed ASSERT inside check leaves only that lambda, so the cases after it still run.
        c.check(s);
    }
}

TEST_F(ShapeReading, GradientRamps) {
    ShapeDefinition* s = shape(R"("code": 32, "fills": [
        {"type": "radial", "gradients": [[0, [250, 0, 0, 255]], [255, [0, 0, 250, 255]]]},
        {"type": "linear", "gradients": [[100, [10, 20, 30, 255]], [100, [200, 210, 220, 255]]]}])");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(ramps.ramps.size(), 2u);
    const std::vector<uint8_t>& radial = ramps.ramps[0];
    // The exact size also shows that rows have no padding, which texel relies on when it steps 64
    // texels a row.
    ASSERT_EQ(radial.size(), 64u * 64 * 4);
    auto texel = [&](int x, int y) { return std::vector<uint8_t>(&radial[(y * 64 + x) * 4], &radial[(y * 64 + x) * 4 + 4]); };
    // The corners lie about 44 texels from the middle, beyond the radius of 32, and so take the
    // last stop's colour.
    for (auto [x, y] : {std::pair{0, 0}, {63, 0}, {0, 63}, {63, 63}})
        EXPECT_EQ(texel(x, y), (std::vector<uint8_t>{0, 0, 250, 255})) << x << "," << y;
    EXPECT_GT(texel(31, 31)[0], 240);

    const FillStyle& linear = s->fillStyles[1];
    // Both stops sit at ratio 100, so there is no span to blend over: 100 itself gives the first
    // colour and 101 already the second.
    EXPECT_EQ(linear.sampleGradient(100).r, 10);
    EXPECT_EQ(linear.sampleGradient(101).r, 200);
    EXPECT_EQ(ramps.ramps[1].size(), 256u * 8 * 4);
}

TEST_F(ShapeReading, PointsAreInsideByTheEvenOddRule) {
    ShapeDefinition* s = shape(kSquare);
    ASSERT_NE(s, nullptr);
    // Points on the outline count on two sides only: x = 0 and y = 10 are inside, x = 10 and y = 0
    // outside. Squares laid side by side therefore do not both claim a point of their common edge.
    const std::pair<float, float> inside[] = {{5, 10}, {5, 5}, {0, 5}};
    const std::pair<float, float> outside[] = {{5, 0}, {10, 5}, {11, 5}, {-1, 5}};
    for (auto [x, y] : inside) EXPECT_TRUE(s->pointTestLocal(x, y)) << x << "," << y;
    for (auto [x, y] : outside) EXPECT_FALSE(s->pointTestLocal(x, y)) << x << "," << y;
}

TEST_F(ShapeReading, ARecordCutByTheTagsEndIsNotTaken) {
    // A tag of ones after the shape would read as edges; at the file's end the reader gets zeros.
    const std::string records = R"("fills": [{"color": [9, 9, 9]}], "records": [{"move": [0, 0], "fill0": 1},
        {"edge": [100, 0]}, {"edge": [0, 100]}, {"edge": [-100, 0]}, {"edge": [0, -100]}, {"curve": [50, 50, -50, 50]}])";
    auto edgesOf = [](ShapeDefinition* s) {
        // The numbers are copied out, since the next shape() call replaces the movie they come
        // from.
        std::vector<std::vector<float>> edges;
        for (const ShapePath& p : s->paths)
            for (const ShapeEdge& e : p.edges) edges.push_back({e.cx, e.cy, e.ax, e.ay});
        return edges;
    };
    ShapeDefinition* whole = shape(records);
    ASSERT_NE(whole, nullptr);
    const std::vector<std::vector<float>> all = edgesOf(whole);
    ASSERT_EQ(all.size(), 5u);
    for (const char* after : {"", R"(, {"code": 1000, "body": "ffffffffffffffffffffffffffffffff"})"}) {
        for (int cut = 1; cut <= 12; ++cut) {
            SCOPED_TRACE(std::string("cut ") + std::to_string(cut) + (*after ? " before a tag of ones" : " at the file's end"));
            ShapeDefinition* s = shape(records + R"(, "cut": )" + std::to_string(cut), after);
            ASSERT_NE(s, nullptr);
            const std::vector<std::vector<float>> edges = edgesOf(s);
            // This must hold before the loop below may index all with i.
            ASSERT_LE(edges.size(), all.size());
            // Smaller cuts may leave all five edges whole; from 3 on at least one has to be
            // missing.
            if (cut >= 3) {
                EXPECT_LT(edges.size(), all.size());
            }
            // What is left must be the beginning of the full list, so an edge completed with bits
            // from beyond the tag fails here.
            for (size_t i = 0; i < edges.size(); ++i) EXPECT_EQ(edges[i], all[i]) << i;
        }
    }
}

} // namespace
