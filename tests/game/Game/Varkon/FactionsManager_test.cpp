// The faction relations: the table read from a "./Factions.array" written by tools/table_file.py
// (the lower triangle wins, the diagonal is always friendly), the queries and changes, indices
// out of range, and damaged or missing files.
#include "Game/Varkon/FactionsManager.h"

#include "../../DeviceApplication.h"
#include "../../GameDataKit.h"
#include "../../LogCapture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using Table = std::vector<std::vector<int32_t>>;

Table Zeros() {
    return Table(7, std::vector<int32_t>(7, 0));
}

// Rows of {0, 1} and {2, 0} come out as {"reserved": 0, "relations": [[0, 1], [2, 0]]}. The
// separator goes before every item but the first, so an empty row gives a plain [].
std::string Json(const Table& rows, int32_t reserved = 0) {
    std::string out = R"({"reserved": )" + std::to_string(reserved) + R"(, "relations": [)";
    for (size_t r = 0; r < rows.size(); ++r) {
        out += r ? ", [" : "[";
        for (size_t c = 0; c < rows[r].size(); ++c) out += (c ? ", " : "") + std::to_string(rows[r][c]);
        out += "]";
    }
    return out + "]}";
}

class Factions : public ::testing::Test {
protected:
    Factions() : path_(app_.data() + "/Factions.array") {}
    // The manager is one instance shared by all tests, so its table is put back here; otherwise
    // the cells a test wrote would reach the next one.
    ~Factions() override { f()->SetDefaults(); }

    static FactionsManager* f() { return FactionsManager::GetInstance(); }

    // A failed ASSERT returns from this helper only; the calling test still goes on and would then
    // load whatever is at the path.
    void Write(const Table& rows, int32_t reserved = 0) {
        ASSERT_TRUE(gametest::RunTool("table_file.py", "factions " + kztest::shellQuote(path_) + " -",
                                      Json(rows, reserved)));
    }
    // A file that cannot be opened gives an empty vector, not an error, so callers check the size
    // where it matters.
    std::vector<char> Bytes() const {
        std::ifstream in(path_, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), {});
    }
    void WriteBytes(const std::vector<char>& bytes) const {
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }
    // Every cell at its neutral default.
    static void ExpectDefaults(const char* what) {
        // The cells are compared directly, in hundredths. Through GetRelation a stray 50 would
        // read as 0 and go unnoticed.
        for (int a = 0; a < 7; ++a)
            for (int b = 0; b < 7; ++b) EXPECT_EQ(f()->relations[a][b], a == b ? 100 : 0) << what << " " << a << "," << b;
    }

    gametest::DeviceApplication app_;
    std::string path_;
};

TEST_F(Factions, TheLowerTriangleWinsAndEachFactionLikesItself) {
    Table rows = Zeros();
    rows[0][2] = 5;     // player -> police, overwritten by the later row
    rows[2][0] = -1;    // police -> player
    rows[4][3] = 2;
    rows[3][4] = -7;
    // The diagonal gets -3 to 3, so a loader that took it from the file could not give 100 in
    // every cell.
    for (int i = 0; i < 7; ++i) rows[size_t(i)][size_t(i)] = i - 3;   // never read
    Write(rows, 12345);
    // The switches are turned off first, otherwise the check that loading turns them on could not
    // fail.
    for (int i = 0; i < 7; ++i) f()->SetEnabled(i, false);
    f()->Load();

    EXPECT_EQ(f()->relations[0][2], -100);
    EXPECT_EQ(f()->relations[2][0], -100);
    EXPECT_TRUE(f()->IsHostile(FactionsManager::kPlayer, FactionsManager::kPolice));
    EXPECT_TRUE(f()->IsHostile(FactionsManager::kPolice, FactionsManager::kPlayer));
    // The file's 2 at [4][3] becomes 200 in both cells; the -7 at [3][4] would have given -700.
    EXPECT_EQ(f()->relations[3][4], 200);
    EXPECT_EQ(f()->relations[4][3], 200);
    EXPECT_TRUE(f()->IsFriendly(3, 4));
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(f()->relations[i][i], 100) << i;
        EXPECT_TRUE(f()->IsEnabled(i)) << "every switch is on after loading";
    }
    EXPECT_EQ(f()->GetRelation(1, 5), 0);
    EXPECT_FALSE(f()->IsFriendly(1, 5));
    EXPECT_FALSE(f()->IsHostile(1, 5));
}

TEST_F(Factions, RelationsAreReadAndChangedInWholeUnits) {
    // Reading divides by 100 and drops the fraction towards zero: -150 gives -1 and -99 gives 0,
    // where rounding down would give -2 and -1.
    const struct {
        int32_t cell;
        int32_t relation;
    } reads[] = {{-150, -1}, {250, 2}, {-99, 0}, {99, 0}, {100, 1}};
    for (const auto& c : reads) {
        f()->relations[1][3] = c.cell;
        EXPECT_EQ(f()->GetRelation(1, 3), c.relation) << c.cell;
    }

    // One step takes 100 off and stops at -100: 100 becomes 0, 0 becomes -100, 250 becomes 150.
    // The floor also lifts a cell already below it, so -300 becomes -100. A faction's relation to
    // itself stays at 100.
    const struct {
        int32_t a, b, before, after;
    } worse[] = {{1, 3, 100, 0}, {1, 3, 0, -100}, {1, 3, -300, -100}, {1, 3, 250, 150}, {4, 4, 100, 100}};
    for (const auto& c : worse) {
        f()->SetDefaults();
        f()->relations[c.a][c.b] = c.before;
        // The reverse cell starts from an unrelated value, which shows that it is given the result
        // of [a][b]. Lowered on its own, 42 would become -58. On the diagonal this line would
        // overwrite the starting value.
        if (c.a != c.b) f()->relations[c.b][c.a] = 42;
        f()->WorsenRelation(c.a, c.b);
        EXPECT_EQ(f()->relations[c.a][c.b], c.after) << c.before;
        EXPECT_EQ(f()->relations[c.b][c.a], c.after) << "both ways " << c.before;
    }
    f()->SetDefaults();
    f()->relations[1][3] = 100;
    f()->WorsenRelation(1, 3);
    EXPECT_FALSE(f()->IsFriendly(1, 3));
    EXPECT_FALSE(f()->IsHostile(1, 3));

    f()->SetDefaults();
    // Unlike WorsenRelation, SetRelation writes one direction only, so the table may be lopsided
    // after it.
    f()->relations[2][1] = 700;
    f()->SetRelation(1, 2, 3);
    EXPECT_EQ(f()->relations[1][2], 300);
    EXPECT_EQ(f()->relations[2][1], 700) << "the reverse cell stays";
    // Values too wide for hundredths keep their sign.
    f()->SetRelation(1, 2, INT32_MIN);
    // INT32_MIN times 100 wrapped to 32 bits would be 0 and answer neutral.
    EXPECT_TRUE(f()->IsHostile(1, 2));
    f()->SetRelation(1, 2, INT32_MAX);
    // INT32_MAX times 100 wrapped to 32 bits would be -100 and turn a friend into an enemy.
    EXPECT_TRUE(f()->IsFriendly(1, 2));

    const char* names[] = {"Player", "Civilian", "Police", "Assassinos", "Disciples", "Syndicate", "Zombies"};
    for (int i = 0; i < 7; ++i) EXPECT_STREQ(FactionsManager::GetFactionName(i), names[i]);
}

TEST_F(Factions, IndicesOutsideTheTableAnswerNeutralAndChangeNothing) {
    f()->SetDefaults();
    for (int32_t bad : {-1, 7, 1 << 30}) {
        gametest::LogCapture log;
        // Equal indices are friendly inside the table, so this pair shows that the range is
        // checked before that rule is applied.
        EXPECT_FALSE(f()->IsFriendly(bad, bad));
        EXPECT_FALSE(f()->IsHostile(0, bad));
        EXPECT_EQ(f()->GetRelation(bad, 0), 0);
        // A -5 that landed in some cell would show as -500 in the check of the whole table after
        // the loop.
        f()->SetRelation(bad, 0, -5);
        f()->SetRelation(0, bad, -5);
        f()->WorsenRelation(bad, 2);
        f()->SetEnabled(bad, false);
        EXPECT_FALSE(f()->IsEnabled(bad));
        EXPECT_STREQ(FactionsManager::GetFactionName(bad), "");
        EXPECT_TRUE(log.contains("faction " + std::to_string(bad))) << log.text();
    }
    ExpectDefaults("after bad indices");
    for (int i = 0; i < 7; ++i) EXPECT_TRUE(f()->IsEnabled(i));
}

TEST_F(Factions, MissingShortOrDamagedFilesGiveTheNeutralTable) {
    Table rows = Zeros();
    // Every cell below the diagonal is hostile, so whatever part of a cut file was kept would
    // differ from the neutral table.
    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < r; ++c) rows[size_t(r)][size_t(c)] = -1;
    Write(rows);
    const std::vector<char> whole = Bytes();
    // The 49 cells of four bytes take 196 bytes, and four more make 200.
    ASSERT_EQ(whole.size(), 200u);

    // Cut at every offset: nothing of a short table is kept.
    for (size_t size = 0; size < whole.size(); ++size) {
        WriteBytes(std::vector<char>(whole.begin(), whole.begin() + std::ptrdiff_t(size)));
        // A stale value is planted before each load, so a loader that merely gave up without
        // resetting the table would be caught.
        f()->relations[0][1] = 555;
        gametest::LogCapture log;
        f()->Load();
        ExpectDefaults("cut");
        EXPECT_TRUE(log.contains("Factions.array: too short")) << size << ": " << log.text();
    }

    // Bytes after the table are named and left alone.
    std::vector<char> longer = whole;
    // The file grows from 200 to 230 bytes, which gives the 30 in the message; the table before
    // them must still load.
    longer.resize(230, 'x');
    WriteBytes(longer);
    {
        gametest::LogCapture log;
        f()->Load();
        EXPECT_TRUE(log.contains("Factions.array: 30 bytes after the table")) << log.text();
        EXPECT_EQ(f()->GetRelation(6, 0), -1);
    }

    ASSERT_EQ(::unlink(path_.c_str()), 0);
    gametest::LogCapture log;
    // The hostile table of the longer file is still in memory here, so neutral cells can only come
    // from this load.
    f()->Load();
    ExpectDefaults("missing");
    EXPECT_TRUE(log.contains("Factions.array: missing")) << log.text();
}

TEST_F(Factions, MutatedFilesKeepASymmetricTableOfWholeUnits) {
    Table rows = Zeros();
    // The values run from -2 to 2 and are not symmetric: [0][1] is -1 and [1][0] is 0. Symmetry
    // after loading is therefore the loader's work.
    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 7; ++c) rows[size_t(r)][size_t(c)] = (r * 7 + c) % 5 - 2;
    Write(rows);
    const std::vector<char> original = Bytes();
    std::mt19937 rng(123);
    for (int round = 0; round < 100; ++round) {
        std::vector<char> bytes = original;
        // At least one byte is written, as the first check always passes; the limit is drawn anew
        // at each check. About a third of the written bytes are 0xff, which makes large and
        // negative numbers likelier.
        for (int k = 0; k < 1 + int(rng() % 8); ++k) bytes[rng() % bytes.size()] = char(rng() % 3 ? rng() : 0xff);
        // About one file in four loses up to 39 bytes. At least 161 of the 200 remain, so the size
        // cannot wrap below zero.
        if (rng() % 4 == 0) bytes.resize(bytes.size() - rng() % 40);
        WriteBytes(bytes);
        gametest::LogCapture quiet;
        f()->Load();
        for (int a = 0; a < 7; ++a) {
            EXPECT_EQ(f()->relations[a][a], 100);
            for (int b = 0; b < 7; ++b) {
                EXPECT_EQ(f()->relations[a][b], f()->relations[b][a]);
                // This holds for a loaded table and for the neutral one, so the test need not know
                // which of the two a damaged file gave.
                EXPECT_EQ(f()->relations[a][b] % 100, 0);
            }
        }
    }
}

} // namespace
