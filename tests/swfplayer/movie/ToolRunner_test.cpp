// The tools run through the test executable's one python3 (kztest::runTool): the same files,
// status and messages as a python3 of their own, for requests from several threads at once, a
// failing script among them, the folder each request is made from, and a file as the script's
// standard input with its standard output kept apart from its errors.
#include "SwfTestKit.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct Outcome {
    int status = -1;
    std::string output;
    std::vector<uint8_t> bytes;
};

// movie_file.py writing description number k (or, for a negative k, failing on a missing one)
// through the shared runner or through a python3 of its own.
Outcome writeMovie(const kztest::TempDir& dir, int k, bool own) {
    const std::string name = k < 0 ? "missing" : "m" + std::to_string(k) + (own ? "own" : "shared");
    const std::string spec = dir.file(name + ".json"), out = dir.file(name + ".swf");
    if (k >= 0) {
        std::string tags;
        for (int i = 0; i <= k % 7; ++i)
            tags += R"({"tag": "SetBackgroundColor", "r": )" + std::to_string(k) + R"(, "g": )" + std::to_string(i) + R"(, "b": 0}, )";
        kztest::writeFile(spec, R"({"version": 10, "rect": [0, 2000, 0, )" + std::to_string(100 * (k + 1)) +
                                    R"(], "tags": [)" + tags + R"({"tag": "ShowFrame"}, {"tag": "End"}]})");
    }
    Outcome o;
    if (own)
        o.output = kztest::runOutput(std::string(kztest::python3()) + " " + kztest::shellQuote(swftest::toolPath("movie_file.py")) +
                                         " write " + kztest::shellQuote(spec) + " " + kztest::shellQuote(out) + " 2>&1",
                                     &o.status);
    else
        o.output = kztest::runTool("movie_file.py", {"write", spec, out}, &o.status);
    o.bytes = kztest::readFile(out);
    return o;
}

TEST(ToolRunner, RunsAsAPython3OfItsOwnWouldFromManyThreads) {
    kztest::TempDir dir;
    constexpr int kThreads = 4, kEach = 4;
    std::vector<std::vector<Outcome>> shared(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Thread 2's third request fails: the runner goes on serving the others.
            for (int i = 0; i < kEach; ++i) shared[t].push_back(writeMovie(dir, (t == 2 && i == 2 ? -1 : 1) * (t * kEach + i), false));
        });
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kEach; ++i) {
            const int k = t * kEach + i;
            SCOPED_TRACE("request " + std::to_string(k));
            const Outcome own = writeMovie(dir, (t == 2 && i == 2 ? -1 : 1) * k, true);
            const Outcome& o = shared[t][size_t(i)];
            EXPECT_EQ(o.status, own.status);
            EXPECT_EQ(o.bytes, own.bytes);
            if (t == 2 && i == 2) {
                EXPECT_NE(o.status, 0);
                EXPECT_NE(o.output.find("FileNotFoundError"), std::string::npos) << o.output;
                EXPECT_EQ(o.output, own.output) << "the traceback as python3 prints it";
            } else {
                EXPECT_EQ(o.status, 0) << o.output;
                EXPECT_FALSE(o.bytes.empty());
                EXPECT_EQ(o.output, "");
            }
        }
    }
    // A usage message on standard error and status 2, as the script's main returns it.
    int status = -1;
    const std::string usage = kztest::runTool("movie_file.py", {"read"}, &status);
    EXPECT_EQ(status, 2);
    EXPECT_NE(usage.find("From a shell: python3 tools/movie_file.py write"), std::string::npos) << usage;
    // Relative paths are the caller's folder's, whichever folder it is in.
    char* before = getcwd(nullptr, 0);
    ASSERT_NE(before, nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    writeMovie(dir, 3, false);
    const std::string out = kztest::runTool("movie_file.py", {"write", "m3shared.json", "relative.swf"}, &status);
    EXPECT_EQ(chdir(before), 0);
    free(before);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(kztest::readFile(dir.file("relative.swf")), kztest::readFile(dir.file("m3shared.swf")));
}

TEST(ToolRunner, StandardInputFromAFileAndOutputApartFromErrors) {
    kztest::TempDir dir;
    const std::string table = dir.file("t.gmap");
    kztest::writeFile(dir.file("values.json"), R"([{"int": 7}, {"string": "seven"}, {"floats": [1.5, -2]}])");
    kztest::writeFile(dir.file("schema.json"), R"(["int", "string", {"list": "float"}])");
    kztest::writeFile(dir.file("broken.json"), "[{");
    int status = -1;
    EXPECT_EQ(kztest::runTool("table_file.py", {"write", table, "-"}, &status, dir.file("values.json"), false), "");
    EXPECT_EQ(status, 0);
    const std::string shared = kztest::runTool("table_file.py", {"dump", table, "-"}, &status, dir.file("schema.json"), false);
    EXPECT_EQ(status, 0);
    const std::string tool = std::string(kztest::python3()) + " " + kztest::shellQuote(swftest::toolPath("table_file.py"));
    int ownStatus = -1;
    const std::string own = kztest::runOutput(tool + " dump " + kztest::shellQuote(table) + " - < " +
                                                  kztest::shellQuote(dir.file("schema.json")), &ownStatus);
    EXPECT_EQ(ownStatus, 0);
    EXPECT_EQ(shared, own);
    EXPECT_EQ(shared, "[7, \"seven\", [1.5, -2.0]]\n");
    // The traceback goes to the test's standard error, not into the output.
    EXPECT_EQ(kztest::runTool("table_file.py", {"write", table, "-"}, &status, dir.file("broken.json"), false), "");
    EXPECT_NE(status, 0);
    EXPECT_NE(kztest::runTool("table_file.py", {"write", table, "-"}, &status, dir.file("broken.json"))
                  .find("Expecting property name"),
              std::string::npos);
    EXPECT_NE(kztest::runTool("table_file.py", {"write", table, "-"}, &status, dir.file("absent.json")).find("absent.json"),
              std::string::npos);
    EXPECT_NE(status, 0) << "an input that cannot be opened";
    // The runner still serves the next request.
    EXPECT_EQ(kztest::runTool("table_file.py", {"dump", table, "-"}, &status, dir.file("schema.json"), false), own);
    EXPECT_EQ(status, 0);
}

} // namespace
