// Filter lists read from place tags that tools/movie_file.py writes, against what Debian's
// python3-yaswfp reads from the same bytes; and the software blur against its own kernel and
// against scipy's gaussian_filter1d (a Gaussian of sigma r / 2 cut at 2 sigma, zeros outside).
#include "swfplayer/display/FilterList.h"

#include "swfplayer/display/DisplayCharacter.h"
#include "swfplayer/host/SwfPlayer.h"
#include "swfplayer/movie/DisplayListTags.h"
#include "swfplayer/movie/MovieDefImpl.h"
#include "swfplayer/movie/TagLoaders.h"

#include "SwfTestKit.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

using namespace swfplayer;

namespace {

// Per place tag of the file, one line: "place DEPTH BLEND CACHE NAME", then a line per filter:
// "filter ID" and, for blurs, "blur X Y PASSES", for colour matrices "matrix V0 ... V19".
// yaswfp reads the list but does not hand it back, so its own filter readers are called here.
const char* const kFilters = R"PY(
import sys
from yaswfp import swfparser
from yaswfp.helpers import unpack_ui8
readers = ["dropshadowfilter", "blurfilter", "glowfilter", "bevelfilter", "gradientglowfilter",
           "convolutionfilter", "colormatrixfilter", "gradientbevelfilter"]
def filter_list(self):
    out = []
    for _ in range(unpack_ui8(self._src)):
        kind = unpack_ui8(self._src)
        out.append((kind, getattr(self, "_get_struct_" + readers[kind])()))
    return out
swfparser.SWFParser._get_struct_filterlist = filter_list
swf = swfparser.parsefile(sys.argv[1])
for t in swf.tags:
    if t.name != "PlaceObject3":
        continue
    print("place", t.Depth, getattr(t, "BlendMode", 0), getattr(t, "BitmapCache", -1), getattr(t, "Name", "-"))
    for kind, f in getattr(t, "SurfaceFilterList", None) or []:
        print("filter", kind)
        if kind == 1:
            print("blur", f.BlurX, f.BlurY, f.Passes)
        elif kind == 6:
            print("matrix", " ".join(repr(v) for v in f.Matrix))
)PY";

// One filter as the script printed it. Only the fields of its own kind are filled in: a blur
// leaves matrix empty, a colour matrix leaves the blur fields at zero, and other kinds carry
// nothing but kind. The 20 matrix values run row by row, five to a row, the fifth being the value
// added.
struct FileFilter {
    int kind = -1;
    float blurX = 0, blurY = 0;
    int passes = 0;
    std::vector<float> matrix;
};

// A cache of -1 means the tag had no cache byte, and a name of "-" that it had no name, since
// those are the script's fallbacks.
struct FilePlacement {
    int depth = 0, blend = 0, cache = -1;
    std::string name;
    std::vector<FileFilter> filters;
};

// Runs kFilters on the file and parses what it prints. The script's stderr is merged into the
// output, so a Python traceback appears in the failure message. A bad exit status does not stop
// the parsing, so callers must check the number of placements before they index it.
std::vector<FilePlacement> yaswfpPlacements(const std::string& path) {
    kztest::TempDir dir;
    kztest::writeFile(dir.file("filters.py"), std::string(kFilters));
    int status = -1;
    const std::string out = kztest::runOutput(std::string(kztest::python3()) + " " + dir.file("filters.py") + " " +
                                                  kztest::shellQuote(path) + " 2>&1",
                                              &status);
    EXPECT_EQ(status, 0) << out;
    std::vector<FilePlacement> placements;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::string word;
        in >> word;
        if (word == "place") {
            // Lines that come before the first placement are dropped. The name is read with >>, so
            // it must hold no spaces.
            placements.emplace_back();
            in >> placements.back().depth >> placements.back().blend >> placements.back().cache >>
                placements.back().name;
        } else if (!placements.empty() && word == "filter") {
            // A "filter" line opens a new record and the "blur" or "matrix" line after it fills
            // the last one, so the script must keep printing them in that order.
            placements.back().filters.emplace_back();
            in >> placements.back().filters.back().kind;
        } else if (!placements.empty() && !placements.back().filters.empty()) {
            FileFilter& f = placements.back().filters.back();
            if (word == "blur") in >> f.blurX >> f.blurY >> f.passes;
            float v;
            // Reads until the stream runs out, so a matrix of the wrong length is accepted here
            // and caught later by the comparison with 20.
            if (word == "matrix")
                while (in >> v) f.matrix.push_back(v);
        }
    }
    return placements;
}

// The place tags of a movie's first frame.
struct PlacedMovie {
    // The loaders are registered before read() goes through the tags. The members are declared so
    // that the definition goes first on destruction, before the source it read from and the player
    // it was given.
    explicit PlacedMovie(const std::vector<uint8_t>& bytes) : player(new SwfPlayer()), source(bytes) {
        registerTagLoaders();
        definition = new MovieDefImpl(player.get(), 0, 0);
        definition->read(source.open());
    }
    // Returns plain pointers into the first frame's playlist, so the PlacedMovie must stay alive
    // while they are used. A movie without a complete frame gives an empty list rather than a
    // request for playlist 0.
    std::vector<PlaceObjectTag*> places() {
        std::vector<PlaceObjectTag*> out;
        if (definition->getFrameCount() < 1) return out;
        for (ExecuteTag* tag : definition->getPlaylist(0))
            if (tag->isPlaceTag()) out.push_back(static_cast<PlaceObjectTag*>(tag));
        return out;
    }
    SwfPtr<SwfPlayer> player;
    swftest::MemorySource source;
    SwfPtr<MovieDefImpl> definition;
};

TEST(FilterList, PlaceTagsKeepTheirBlursAndColourMatricesAndReadOnPastTheOthers) {
    // Created before the movie is read so that it is there for whatever the reading logs; the last
    // check of the test wants that to be nothing.
    swftest::RecordingHost host;
    // After each list: the blend mode, the cache byte and a clip action, which must still read
    // from the right bytes.
    struct Case {
        const char* what;
        const char* filters;
        // An ASSERT that fails in here leaves only the lambda, so the checks that follow the call
        // in the loop still run for that case.
        std::function<void(const CharacterEffect&)> check;
    };
    const Case cases[] = {
        {"one blur", R"([{"type": "blur", "blur": [4.0, 4.0], "passes": 1}])",
         [](const CharacterEffect& e) {
             // Fixes the count before indexing. The general comparison further down only walks
             // yaswfp's filters, so the exact number of records kept is settled here.
             ASSERT_EQ(e.filters.size(), 1);
             EXPECT_EQ(e.filters[0].type, FilterRecord::BLUR);
             EXPECT_EQ(e.filters[0].blurX, 4.0f);
             EXPECT_EQ(e.filters[0].blurY, 4.0f);
             EXPECT_EQ(e.filters[0].blurPasses, 1);
         }},
        {"a colour matrix whose red row is 1 0.25 0 0 255",
         R"([{"type": "color_matrix", "matrix": [1, 0.25, 0, 0, 255, 0, 1, 0, 0, -128, 0.5, 0, 1, 0, 0, 0, 0, 0, 0.75, 12]}])",
         [](const CharacterEffect& e) {
             ASSERT_EQ(e.filters.size(), 1);
             const FilterRecord& f = e.filters[0];
             EXPECT_EQ(f.type, FilterRecord::COLOR_MATRIX);
             // The file stores the matrix by rows of five, the record keeps the 4 x 4 part by
             // columns and the fifth values apart in adders. File value 1 (row 0, column 1)
             // therefore lands in matrix[4], and file value 10 (row 2, column 0) in matrix[2].
             EXPECT_EQ(f.matrix[0], 1.0f);
             // The added values are scaled from 0..255 levels by 1/256, not 1/255: 255 / 256 =
             // 0.99609375, and -128 gives exactly -0.5.
             EXPECT_EQ(f.adders[0], 0.99609375f);
             // The red row's green multiplier is column 1 of row 0.
             EXPECT_EQ(f.matrix[4], 0.25f);
             EXPECT_EQ(f.adders[1], -0.5f);
             EXPECT_EQ(f.matrix[2], 0.5f);      // blue row, red column
             EXPECT_EQ(f.matrix[15], 0.75f);    // alpha row, alpha column
             EXPECT_EQ(f.adders[3], 12.0f / 256);
         }},
        {"a bevel, a gradient glow and a convolution between two blurs",
         R"([{"type": "blur", "blur": [2.5, 8.0], "passes": 3}, {"type": "bevel"},
             {"type": "gradient_glow", "colors": [[1, 2, 3, 4], [5, 6, 7, 8], [9, 9, 9, 9]], "ratios": [0, 100, 255]},
             {"type": "convolution", "columns": 3, "rows": 2, "matrix": [1, 2, 3, 4, 5, 6]},
             {"type": "gradient_bevel", "colors": [[1, 2, 3, 4]], "ratios": [7]},
             {"type": "blur", "blur": [0.5, 200.0], "passes": 2}])",
         [](const CharacterEffect& e) {
             // Six filters go in and two come out. The four between the blurs are not kept, but
             // each has to be passed over by its exact length, or the second blur would be read
             // from the wrong bytes.
             ASSERT_EQ(e.filters.size(), 2);
             EXPECT_EQ(e.filters[0].blurX, 2.5f);
             EXPECT_EQ(e.filters[0].blurPasses, 3);
             EXPECT_EQ(e.filters[1].blurX, 0.5f);
             // The list keeps the radius as the file gives it; cutting it down to the largest
             // kernel is left to the blur itself.
             EXPECT_EQ(e.filters[1].blurY, 200.0f);
             EXPECT_EQ(e.filters[1].blurPasses, 2);
         }},
        {"a drop shadow and a glow are kept with their colours blue first",
         R"([{"type": "drop_shadow", "color": [10, 20, 30, 40], "blur": [3, 5], "angle": 0.5, "distance": 6,
              "strength": 1.5, "inner": true, "passes": 2},
             {"type": "glow", "color": [200, 100, 50, 255], "blur": [6, 7], "strength": 2, "knockout": true, "passes": 3}])",
         [](const CharacterEffect& e) {
             ASSERT_EQ(e.filters.size(), 2);
             const FilterRecord& s = e.filters[0];
             EXPECT_EQ(s.type, FilterRecord::DROP_SHADOW);
             // Only the three colours change places, 10 20 30 becoming 30 20 10; alpha stays last.
             EXPECT_EQ(std::vector<int>(s.color, s.color + 4), (std::vector<int>{30, 20, 10, 40}));
             EXPECT_EQ(s.blurX, 3.0f);
             EXPECT_EQ(s.blurY, 5.0f);
             EXPECT_NEAR(s.angle, 0.5f, 1e-4f);
             EXPECT_EQ(s.distance, 6.0f);
             EXPECT_EQ(s.strength, 1.5f);
             EXPECT_EQ(s.inner, 1);
             // The JSON names neither knockout nor compositeSource for this shadow, so these two
             // lines pin what arrives when they are left out: 0 and 1.
             EXPECT_EQ(s.knockout, 0);
             EXPECT_EQ(s.compositeSource, 1);
             EXPECT_EQ(s.passes, 2);
             const FilterRecord& g = e.filters[1];
             EXPECT_EQ(g.type, FilterRecord::GLOW);
             EXPECT_EQ(std::vector<int>(g.color, g.color + 4), (std::vector<int>{50, 100, 200, 255}));
             EXPECT_EQ(g.strength, 2.0f);
             EXPECT_EQ(g.knockout, 1);
             EXPECT_EQ(g.passes, 3);
             // The glow's three passes go to passes. blurPasses belongs to blur records and reads
             // 1 here.
             EXPECT_EQ(g.blurPasses, 1);
         }},
        {"an empty list", "[]", [](const CharacterEffect& e) { EXPECT_EQ(e.filters.size(), 0); }},
    };
    std::string tags;
    // One place tag per case, all in the same frame, with depth i + 1 and name "n" plus i, so that
    // the order of places() and of yaswfp's list both match the order of cases. The comma each tag
    // ends with is followed by ShowFrame below, which keeps the JSON valid.
    for (size_t i = 0; i < std::size(cases); ++i)
        tags += R"({"tag": "PlaceObject3", "depth": )" + std::to_string(i + 1) + R"(, "character": 1, "name": "n)" +
                std::to_string(i) + R"(", "filters": )" + cases[i].filters + R"(, "blend_mode": 3, "cache_as_bitmap": 1,
                   "events": [{"flags": 4, "code": "0700"}]},)";
    const std::vector<uint8_t> bytes =
        swftest::writeMovie(R"({"tags": [)" + tags + R"({"tag": "ShowFrame"}, {"tag": "End"}]})");
    kztest::TempDir dir;
    // yaswfp needs a file while the player reads from memory; both get the same bytes, so a
    // difference can only come from the reading.
    kztest::writeFile(dir.file("filters.swf"), bytes.data(), bytes.size());
    const std::vector<FilePlacement> file = yaswfpPlacements(dir.file("filters.swf"));
    PlacedMovie movie(bytes);
    const std::vector<PlaceObjectTag*> places = movie.places();
    // Both sizes are asserted before the loop, which uses one index for the cases, the tags and
    // yaswfp's placements.
    ASSERT_EQ(places.size(), std::size(cases));
    ASSERT_EQ(file.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        PlaceObjectTag* tag = places[i];
        // The empty list needs an effect as well, since its tag still carries a blend mode.
        ASSERT_NE(tag->effect(), nullptr);
        const CharacterEffect& effect = *tag->effect();
        cases[i].check(effect);
        // The fields after the list, as yaswfp read them too.
        EXPECT_EQ(file[i].blend, 3);
        EXPECT_EQ(file[i].cache, 1);
        EXPECT_EQ(int(effect.blendMode), file[i].blend);
        EXPECT_EQ((*tag->name())->c_str(), file[i].name);
        ASSERT_NE(tag->clipActions(), nullptr);
        // The clip actions are the last thing in the tag, so finding the one event shows that the
        // list before them was consumed to the byte.
        EXPECT_EQ(tag->clipActions()->size(), 1);
        // The records kept are yaswfp's blurs and colour matrices, in order.
        size_t kept = 0;
        for (const FileFilter& f : file[i].filters) {
            // yaswfp reports every filter in the file, including the kinds the player passes over,
            // so only blurs (1) and colour matrices (6) are compared.
            if (f.kind != 1 && f.kind != 6) continue;
            // The player also keeps drop shadows and glows, which have no counterpart in this
            // comparison; step over them to the next blur or matrix.
            while (kept < size_t(effect.filters.size()) && effect.filters[int32_t(kept)].type != 1 &&
                   effect.filters[int32_t(kept)].type != 6)
                ++kept;
            // Stops the test if the player kept fewer records than yaswfp found, before the index
            // below could run past the end.
            ASSERT_LT(kept, size_t(effect.filters.size()));
            const FilterRecord& r = effect.filters[int32_t(kept++)];
            EXPECT_EQ(r.type, f.kind);
            if (f.kind == 1) {
                EXPECT_EQ(r.blurX, f.blurX);
                EXPECT_EQ(r.blurY, f.blurY);
                EXPECT_EQ(r.blurPasses, f.passes);
            } else {
                ASSERT_EQ(f.matrix.size(), 20u);
                for (int row = 0; row < 4; ++row) {
                    // Turns the file's rows into the record's columns: row 1, column 3 is file
                    // value 5 * 1 + 3 = 8 and matrix[1 + 4 * 3] = matrix[13].
                    for (int column = 0; column < 4; ++column)
                        EXPECT_EQ(r.matrix[row + 4 * column], f.matrix[size_t(5 * row + column)]);
                    // Dividing by 256 only changes a float's exponent, so exact equality is fair
                    // here.
                    EXPECT_EQ(r.adders[row], f.matrix[size_t(5 * row + 4)] / 256);
                }
            }
        }
    }
    // Passing over a well-formed bevel, gradient or convolution must not be reported as an error.
    EXPECT_TRUE(host.lines.empty()) << host.text();
}

TEST(FilterList, ListsCutShortOrOfUnknownKindsAreLoggedAndKeepWhatWasRead) {
    struct Case {
        const char* what;
        // Given as raw hex because the counts and lengths in it have to disagree with what is
        // there.
        std::string body;   // the tag body after the place fields
        // Filters read whole before the trouble are kept, so this is 1 where a good blur comes
        // first and 0 where the list goes wrong at its first entry.
        int kept;
        const char* logged;
    };
    // Place flags: character; PlaceObject3 flags: filter list; depth 1; character 1.
    const std::string head = "02" "01" "0100" "0100";
    const Case cases[] = {
        // A blur, then a colour matrix of which only 8 bytes are there.
        {"a colour matrix past the tag's end", head + "02" "01" "00000400" "00000400" "08" "06" "0000803f00000000",
         1, "runs past its tag"},
        // Three filters announced, one there.
        {"fewer filters than counted", head + "03" "01" "00000200" "00000200" "08", 1, "ends after 1 of its 3"},
        // A gradient glow of 200 colours in a short tag.
        {"a gradient glow past the tag's end", head + "02" "01" "00000200" "00000200" "08" "04" "c8" "0102", 1,
         "gradient filter 1 runs past"},
        // A convolution whose sizes are cut off, and a gradient bevel without its colour count.
        {"a convolution cut in its sizes", head + "02" "01" "00000200" "00000200" "08" "05" "03", 1,
         "convolution filter 1 runs past"},
        {"a gradient bevel without its count", head + "02" "01" "00000200" "00000200" "08" "07", 1,
         "gradient filter 1 runs past"},
        // Kind 9 is unknown, and so is its length: its values (here ones that would read as a
        // blur of 32767 pixels) must not be taken for filters, so the list stops at it.
        {"an unknown kind", head + "02" "09" "01" "ffff7f7f" "ffff7f7f" "08" "01" "00000300" "00000300" "08", 0,
         "unknown filter type 9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new host for each case, so that a message logged by an earlier case cannot satisfy a
        // later one.
        swftest::RecordingHost host;
        PlacedMovie movie(swftest::writeMovie(R"({"tags": [{"code": 70, "body": ")" + c.body +
                                              R"("}, {"tag": "ShowFrame"}, {"tag": "End"}]})"));
        const std::vector<PlaceObjectTag*> places = movie.places();
        // The damaged tag still reaches the playlist, and with an effect, even when no filter was
        // kept.
        ASSERT_EQ(places.size(), 1u);
        ASSERT_NE(places[0]->effect(), nullptr);
        EXPECT_EQ(places[0]->effect()->filters.size(), c.kept);
        EXPECT_TRUE(host.logged(c.logged)) << host.text();
        // The ShowFrame after the damaged tag is still counted, so reading went on at the next tag
        // instead of running on from where the list broke off.
        EXPECT_EQ(movie.definition->getFrameCount(), 1);
    }
}

TEST(FilterList, CopiesAreWholeAndTheDefaultEffectIsEmpty) {
    SwfArray<FilterRecord> source, destination;
    FilterRecord blur;
    blur.blurX = 3;
    blur.blurY = 9;
    blur.blurPasses = 2;
    FilterRecord matrix;
    matrix.type = FilterRecord::COLOR_MATRIX;
    for (int i = 0; i < 16; ++i) matrix.matrix[i] = float(i);
    matrix.adders[2] = 0.5f;
    source.pushBack(blur);
    source.pushBack(matrix);
    // The destination starts out longer than the source and with other contents, so a copy that
    // appended, or that overwrote without shrinking, would leave the wrong size.
    destination.pushBack(matrix);
    destination.pushBack(matrix);
    destination.pushBack(matrix);
    copyFilterList(destination, source);
    ASSERT_EQ(destination.size(), 2);
    EXPECT_EQ(destination[0].blurY, 9.0f);
    EXPECT_EQ(destination[0].blurPasses, 2);
    EXPECT_EQ(destination[1].matrix[15], 15.0f);
    EXPECT_EQ(destination[1].adders[2], 0.5f);
    // Copying an empty list must clear the two records left from the copy above.
    copyFilterList(destination, SwfArray<FilterRecord>());
    EXPECT_EQ(destination.size(), 0);
    EXPECT_EQ(sharedDefaultEffect().blendMode, 0u);
    EXPECT_EQ(sharedDefaultEffect().filters.size(), 0);
    // Compares addresses, not contents: both names must give the one shared object.
    EXPECT_EQ(&DisplayCharacter::defaultEffect(), &sharedDefaultEffect());
}

// --- the software blur ----------------------------------------------------------------------

ImageView view(std::vector<uint8_t>& pixels, int width, int height, int bytesPerPixel) {
    // The view borrows the vector's memory. It must be made again after anything that may
    // reallocate the vector, and the rows follow one another without padding.
    ImageView v;
    v.data = pixels.data();
    v.width = width;
    v.height = height;
    v.stride = width * bytesPerPixel;
    v.bytesPerPixel = bytesPerPixel;
    return v;
}

// x is the radius blurHorizontal uses and y the one for blurVertical, so a test of one direction
// can leave the other at 0.
FilterRecord blurRecord(float x, float y) {
    FilterRecord f;
    f.type = FilterRecord::BLUR;
    f.blurX = x;
    f.blurY = y;
    f.blurPasses = 1;
    return f;
}

// scipy's gaussian_filter1d of each row (axis 1) or column (axis 0) of a width x height image
// of 1 or 4 bytes a pixel, four-byte colour taken times alpha / 255; truncated to bytes.
std::vector<uint8_t> scipyBlur(const std::vector<uint8_t>& pixels, int width, int height, int bytes, int radius,
                               int axis) {
    kztest::TempDir dir;
    kztest::writeFile(dir.file("in.raw"), pixels.data(), pixels.size());
    // With sigma r / 2 and a cut at 2 sigma, scipy reaches int(2 * sigma + 0.5) = r pixels to each
    // side: r = 6 gives sigma 3 and 13 weights. The floor before the conversion gives the same
    // truncation as the software blur.
    const std::string script = R"PY(
import sys
import numpy as np
from scipy.ndimage import gaussian_filter1d
w, h, n, r, axis = (int(v) for v in sys.argv[3:8])
img = np.fromfile(sys.argv[1], np.uint8).reshape(h, w, n).astype(np.float64)
if n == 4:
    img[..., :3] *= img[..., 3:4] / 255.0
out = gaussian_filter1d(img, r / 2.0, axis=axis, mode="constant", cval=0.0, truncate=2.0)
np.clip(np.floor(out), 0, 255).astype(np.uint8).tofile(sys.argv[2])
)PY";
    kztest::writeFile(dir.file("blur.py"), script);
    int status = -1;
    const std::string out = kztest::runOutput(std::string(kztest::python3()) + " " + dir.file("blur.py") + " " +
                                                  dir.file("in.raw") + " " + dir.file("out.raw") + " " +
                                                  std::to_string(width) + " " + std::to_string(height) + " " +
                                                  std::to_string(bytes) + " " + std::to_string(radius) + " " +
                                                  std::to_string(axis) + " 2>&1",
                                              &status);
    EXPECT_EQ(status, 0) << out;
    // If the script failed this is not a usable image; the caller checks its size before
    // comparing.
    return kztest::readFile(dir.file("out.raw"));
}

TEST(SoftwareBlur, KernelEdgesAlphaAndScipy) {
    // One bright pixel of 200 at x = 5 of a row of 11, and at the row's first pixel.
    {
        // The output starts at 7, more than the tolerance of 1 away from 0, so a pixel that the
        // blur never writes is noticed.
        std::vector<uint8_t> in(11 * 2, 0), out(11 * 2, 7);
        in[5] = 200;
        // Index 11 is the first pixel of the second row.
        in[11] = 200;
        // A radius of 2.9 is cut to 2, not rounded to 3: five weights with sigma 1. With 3 the
        // spot would also spread to x = 2 and x = 8, where 0 is expected.
        const FilterRecord f = blurRecord(2.9f, 0);
        blurHorizontal({&f, view(in, 11, 2, 1), view(out, 11, 2, 1)});
        // exp(-k * k / 2) for k = -2..2, divided by the sum 2.484: 1 / 2.484 = 0.403 in the
        // centre, then 0.244 and 0.054.
        const float weights[5] = {0.054f, 0.244f, 0.403f, 0.244f, 0.054f};
        for (int x = 0; x < 11; ++x) {
            const float expected = x >= 3 && x <= 7 ? 200 * weights[x - 3] : 0;
            EXPECT_NEAR(out[size_t(x)], expected, 1.0f) << "x " << x;
        }
        // At the start of the row only the three weights from the centre on apply.
        for (int x = 0; x < 11; ++x) EXPECT_NEAR(out[size_t(11 + x)], x < 3 ? 200 * weights[x + 2] : 0, 1.0f) << x;
        EXPECT_EQ(out[5], 80);   // truncated: 200 x 0.4026
    }
    // Four-byte pixels: a transparent pixel's colour does not show, its alpha weight does.
    {
        // Opaque black, fully transparent white, opaque black.
        std::vector<uint8_t> in = {0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0, 255};
        std::vector<uint8_t> out(in.size(), 9);
        const FilterRecord f = blurRecord(1, 0);
        blurHorizontal({&f, view(in, 3, 1, 4), view(out, 3, 1, 4)});
        // The middle pixel's white is multiplied by its alpha of 0 before it is weighted, so no
        // white leaks into the result.
        for (int c = 0; c < 3; ++c) EXPECT_EQ(out[4 + size_t(c)], 0) << c;
        // Its own alpha of 0 takes the centre weight, the black neighbours' the side ones.
        EXPECT_NEAR(out[7], 2 * 255 * 0.1065f, 1.0f);
        // A half-transparent grey pixel comes out premultiplied.
        in = {200, 100, 50, 128};
        // The output shrinks to a single pixel, and the views below are taken after both vectors
        // have changed.
        out.assign(4, 0);
        const FilterRecord one = blurRecord(1, 1);
        blurVertical({&one, view(in, 1, 1, 4), view(out, 1, 1, 4)});
        // One pixel alone keeps only the centre weight.
        float w[3];
        const float s = 0.5f;
        for (int k = -1; k <= 1; ++k) w[k + 1] = std::exp(-float(k * k) / (2 * s * s));
        // The weights are not scaled up again at the image's edge. With radius 1 the centre weight
        // is 1 / 1.2707 = 0.787, so alpha 128 comes out as 100 and red as about 200 * 128 / 255 *
        // 0.787 = 79.
        const float centre = w[1] / (w[0] + w[1] + w[2]);
        EXPECT_EQ(out[3], uint8_t(128 * centre));
        EXPECT_NEAR(out[0], 200 * 128 / 255.0f * centre, 1.0f);
    }
    // Whole images of both kinds, along rows and columns, against scipy within one level.
    struct Case {
        const char* what;
        int width, height, bytes;
        float radius;
        bool vertical;
    };
    // The radius of 3.7 checks again that the fraction is dropped, as scipy is given 3. The last
    // case has a kernel of 25 weights over a row of 9, so some weights fall outside at every
    // pixel.
    const Case cases[] = {
        {"A8 rows radius 4", 37, 23, 1, 4.0f, false},
        {"A8 columns radius 3.7", 19, 41, 1, 3.7f, true},
        {"RGBA rows radius 6", 29, 17, 4, 6.0f, false},
        {"RGBA columns radius 1", 13, 31, 4, 1.0f, true},
        {"A8 rows radius wider than the row", 9, 5, 1, 12.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> in(size_t(c.width) * c.height * c.bytes);
        // A fixed seed makes the noise the same on each run. The unsigned arithmetic wraps by
        // design, and the top byte is used because the low bits of such a generator repeat
        // quickly.
        uint32_t seed = 99u + uint32_t(c.width);
        for (uint8_t& b : in) {
            seed = seed * 1664525u + 1013904223u;
            b = uint8_t(seed >> 24);
        }
        std::vector<uint8_t> out(in.size(), 0);
        const FilterRecord f = blurRecord(c.radius, c.radius);
        // The context holds the address of the record, so f has to outlive it.
        const FilterContext context{&f, view(in, c.width, c.height, c.bytes), view(out, c.width, c.height, c.bytes)};
        if (c.vertical)
            blurVertical(context);
        else
            blurHorizontal(context);
        // Axis 0 runs down the columns and axis 1 along the rows. The radius is truncated just as
        // the blur truncates it.
        const std::vector<uint8_t> reference =
            scipyBlur(in, c.width, c.height, c.bytes, int(c.radius), c.vertical ? 0 : 1);
        ASSERT_EQ(reference.size(), out.size());
        int worst = 0;
        for (size_t i = 0; i < out.size(); ++i) worst = std::max(worst, std::abs(int(out[i]) - int(reference[i])));
        // Both sides truncate, so a tiny difference between float and double sums near a whole
        // number can move a byte by one level.
        EXPECT_LE(worst, 1);
    }
}

TEST(SoftwareBlur, RadiiBelowOneCopyAndAboveTheKernelAreCut) {
    // The same 900 bytes are seen below as 300 x 3 for rows and as 100 x 9 for columns, which
    // gives each direction some length to work on.
    std::vector<uint8_t> in(300 * 3), out(in.size()), clamped(in.size());
    for (size_t i = 0; i < in.size(); ++i) in[i] = uint8_t(i * 37);
    // Below one (and not a number) there is no kernel: the image is copied.
    for (float r : {0.0f, 0.5f, -3.0f, std::nanf("")}) {
        // Filled with a value that differs from the input, so that a blur which returned without
        // copying would fail the comparison.
        std::fill(out.begin(), out.end(), 1);
        const FilterRecord f = blurRecord(r, r);
        blurHorizontal({&f, view(in, 300, 3, 1), view(out, 300, 3, 1)});
        EXPECT_EQ(out, in) << r;
        std::fill(out.begin(), out.end(), 1);
        blurVertical({&f, view(in, 100, 9, 1), view(out, 100, 9, 1)});
        EXPECT_EQ(out, in) << r;
    }
    // 400 takes the 255 taps of 127.
    const FilterRecord wide = blurRecord(400, 400), limit = blurRecord(127, 127);
    blurHorizontal({&wide, view(in, 300, 3, 1), view(out, 300, 3, 1)});
    blurHorizontal({&limit, view(in, 300, 3, 1), view(clamped, 300, 3, 1)});
    EXPECT_EQ(out, clamped);
    // Without this, two plain copies of the input would pass the comparison above.
    EXPECT_NE(out, in);
}

TEST(SoftwareBlur, ApplyingAFilterLeavesTheResultInTheDestination) {
    const int w = 12, h = 8;
    std::vector<uint8_t> image(size_t(w) * h), other(image.size(), 0);
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 13 + 5);
    std::vector<uint8_t> expected(image.size()), step(image.size());
    struct Case {
        const char* what;
        FilterRecord filter;
        // Which passes the filter is expected to run; the loop builds the expected image from
        // them.
        bool horizontal, vertical;
    };
    // The radii are set, so only the type can keep this record from being blurred.
    FilterRecord shadow = blurRecord(2, 2);
    shadow.type = FilterRecord::DROP_SHADOW;
    const Case cases[] = {{"both passes", blurRecord(2, 3), true, true},
                          {"horizontal only", blurRecord(3, 0), true, false},
                          {"vertical only", blurRecord(0, 2), false, true},
                          {"no pass", blurRecord(0, 0), false, false},
                          {"a drop shadow copies", shadow, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> a = image, b(image.size(), 0);
        // Not const, because applyFilterToImage may exchange the two views while it works.
        FilterContext context{&c.filter, view(a, w, h, 1), view(b, w, h, 1)};
        applyFilterToImage(&context);
        // Repeats the work with the single passes, rows first and then columns. The order counts,
        // since each pass truncates to bytes before the next one reads them.
        expected = image;
        if (c.horizontal) {
            blurHorizontal({&c.filter, view(expected, w, h, 1), view(step, w, h, 1)});
            expected = step;
        }
        if (c.vertical) {
            blurVertical({&c.filter, view(expected, w, h, 1), view(step, w, h, 1)});
            expected = step;
        }
        // The result is read through the context and not from b, because it can end up in either
        // vector.
        const std::vector<uint8_t> result(context.destination.data, context.destination.data + image.size());
        EXPECT_EQ(result, expected);
    }
    // A glow clears what becomes the destination: the source's rows.
    FilterRecord glow = blurRecord(2, 2);
    glow.type = FilterRecord::GLOW;
    std::vector<uint8_t> a = image, b(image.size(), 3);
    FilterContext context{&glow, view(a, w, h, 1), view(b, w, h, 1)};
    applyFilterToImage(&context);
    // The views have changed places: the destination now points at the memory that was the source.
    EXPECT_EQ(context.destination.data, a.data());
    // The image started with nonzero bytes such as 5 and 18, so all zeros here means the rows were
    // really cleared.
    EXPECT_EQ(a, std::vector<uint8_t>(image.size(), 0));
}

} // namespace
