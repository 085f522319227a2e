// The music playlists of an interactive-music stream, built from the stream's records as its
// reader hands them over: ordered and weighted groups with their budgets, sequential and rotating
// playlists, peeking, restoring, copying positions and bad records.
#include "sonra/music/MusicPlaylist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

using namespace sonra;

namespace {

// A group of a playlist: ordered or weighted, with its budgets, and its items as (segment, weight).
struct GroupSpec {
    int32_t kind, loops, plays, history;
    std::vector<std::pair<int32_t, int32_t>> items;
};

// One playlist (mode, loop count) of the given groups, as records in the stream's order.
void Build(MusicPlaylistSet& set, int32_t playlist, int32_t mode, int32_t loops, const std::vector<GroupSpec>& groups) {
    set.SetPlaylist(playlist, {mode, loops});
    for (const GroupSpec& g : groups) set.AddGroup({playlist, 0, g.kind, g.history, g.loops, g.plays});
    int32_t entry = 0;
    for (size_t g = 0; g < groups.size(); ++g)
        for (auto [segment, weight] : groups[g].items)
            set.AddEntry({playlist, entry++, int32_t(g), segment, 0, 0, 1, weight});
}

// The segments a playlist hands out, -1 for none.
std::vector<int32_t> Draw(MusicPlaylistSet& set, int32_t playlist, int count) {
    std::vector<int32_t> out;
    for (int i = 0; i < count; ++i) {
        const MusicPlaylistEntry* e = set.GetEntry(playlist, 0);
        out.push_back(e ? e->segment : -1);
    }
    return out;
}

constexpr int32_t A = 10, B = 11, C = 12, D = 13;

} // namespace

TEST(MusicPlaylists, GroupsAndPlaylistsHandOutTheirEntriesInOrder) {
    struct Case {
        const char* name;
        int32_t mode, loops;
        std::vector<GroupSpec> groups;
        std::vector<int32_t> expected;
        bool peekSeesIt = true;   // a peek does not reset the groups it looks past
    } cases[] = {
        {"an ordered group's loops", 0, 1, {{0, 2, 10, 0, {{A, 1}, {B, 1}}}}, {A, B, A, B, -1, -1}},
        {"an ordered group's plays", 0, 1, {{0, 5, 3, 0, {{A, 1}, {B, 1}}}}, {A, B, A, -1}},
        {"a sequential playlist moves group by group and loses a loop a round",
         0,
         2,
         {{0, 1, 10, 0, {{A, 1}, {B, 1}}}, {0, 1, 10, 0, {{C, 1}}}},
         {A, B, C, A, B, C, -1}},
        {"plays are kept across the rounds of a sequential playlist",
         0,
         3,
         {{0, 1, 3, 0, {{A, 1}, {B, 1}}}, {0, 1, 10, 0, {{C, 1}}}},
         // A round that starts at the first group, its plays spent, answers none.
         {A, B, C, A, C, -1, C, -1},
         false},
        {"a rotating playlist asks its groups in turn", 1, 2, {{0, 7, 10, 0, {{A, 1}, {B, 1}}}, {0, 7, 10, 0, {{C, 1}, {D, 1}}}},
         {A, C, B, D, A, C, B, D, -1}},
        {"no loops: nothing", 0, 0, {{0, 1, 1, 0, {{A, 1}}}}, {-1}},
        {"no groups: nothing", 1, 3, {}, {-1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MusicPlaylistSet built;
        built.Allocate(1);
        Build(built, 0, c.mode, c.loops, c.groups);
        ASSERT_TRUE(built.IsOk());
        MusicPlaylistSet set(built);   // as a cursor plays it
        // Peeking tells the next entry and changes nothing.
        std::vector<int32_t> peeked, got;
        for (size_t i = 0; i < c.expected.size(); ++i) {
            const MusicPlaylistEntry* p = set.PeekEntry(0);
            peeked.push_back(p ? p->segment : -1);
            const MusicPlaylistEntry* e = set.GetEntry(0, 0);
            got.push_back(e ? e->segment : -1);
        }
        EXPECT_EQ(got, c.expected);
        if (c.peekSeesIt) {
            EXPECT_EQ(peeked, c.expected);
        }
        // The set the stream built is untouched.
        EXPECT_EQ(Draw(built, 0, 1)[0], c.expected[0]);
    }
}

TEST(MusicPlaylists, WeightedGroupsDrawByWeightAndKeepTheirHistory) {
    {
        SCOPED_TRACE("weights 1 and 3 without history");
        std::srand(4321);
        MusicPlaylistSet built;
        built.Allocate(1);
        Build(built, 0, 0, 1, {{1, 100000, 100000, 0, {{A, 1}, {B, 3}}}});
        MusicPlaylistSet set(built);
        int second = 0;
        const int draws = 4000;
        for (int32_t s : Draw(set, 0, draws)) second += s == B;
        // Four standard deviations of the binomial count around 3000.
        EXPECT_NEAR(second, 3000, 4.0 * std::sqrt(draws * 0.75 * 0.25));
    }
    {
        SCOPED_TRACE("a history as long as the group deals every item once a pass");
        std::srand(99);
        MusicPlaylistSet built;
        built.Allocate(1);
        Build(built, 0, 0, 3, {{1, 1, 100, -1, {{A, 1}, {B, 1}, {C, 1}}}});
        MusicPlaylistSet set(built);
        std::vector<int32_t> got = Draw(set, 0, 10);
        for (int pass = 0; pass < 3; ++pass) {
            std::vector<int32_t> part(got.begin() + pass * 3, got.begin() + pass * 3 + 3);
            std::sort(part.begin(), part.end());
            EXPECT_EQ(part, (std::vector<int32_t>{A, B, C})) << "pass " << pass;
        }
        EXPECT_EQ(got[9], -1);
    }
    {
        SCOPED_TRACE("a history of 1 never repeats the last answer");
        std::srand(7);
        MusicPlaylistSet built;
        built.Allocate(1);
        Build(built, 0, 0, 1, {{1, 1000, 1000, 1, {{A, 1}, {B, 1}, {C, 1}}}});
        MusicPlaylistSet set(built);
        std::vector<int32_t> got = Draw(set, 0, 200);
        for (size_t i = 1; i < got.size(); ++i) ASSERT_NE(got[i], got[i - 1]) << i;
    }
    {
        SCOPED_TRACE("weights that sum to nothing draw evenly");
        std::srand(5);
        MusicPlaylistSet built;
        built.Allocate(1);
        Build(built, 0, 0, 1, {{1, 1000, 1000, 0, {{A, 0}, {B, 0}}}});
        MusicPlaylistSet set(built);
        int first = 0;
        for (int32_t s : Draw(set, 0, 400)) first += s == A;
        EXPECT_GT(first, 120);
        EXPECT_LT(first, 280);
    }
}

TEST(MusicPlaylists, EntriesRestoreCopiesAndBadRecords) {
    MusicPlaylistSet built;
    built.Allocate(2);
    const std::vector<GroupSpec> layout = {{0, 2, 10, 0, {{A, 1}, {B, 1}}}, {0, 1, 10, 0, {{C, 1}}}};
    Build(built, 0, 0, 2, layout);
    Build(built, 1, 0, 2, layout);
    ASSERT_TRUE(built.IsOk());
    MusicPlaylistSet set(built);
    EXPECT_EQ(set.Count(), 2);

    EXPECT_EQ(Draw(set, 0, 2), (std::vector<int32_t>{A, B}));
    EXPECT_EQ(set.GetEntry(0, 1)->segment, B);   // the current entry
    EXPECT_EQ(set.GetEntry(0, 2, 2)->segment, C);
    EXPECT_EQ(set.GetEntry(0, 2, 3), nullptr);
    EXPECT_EQ(set.GetEntry(0, 7), nullptr);
    EXPECT_EQ(set.GetEntry(5, 0), nullptr);

    // The last answer is taken back and comes again.
    set.RestorePlaylist(0);
    EXPECT_EQ(Draw(set, 0, 1)[0], B);

    // Playlist 1 goes on from where playlist 0 is.
    set.CopyPosition(0, 1);
    EXPECT_EQ(Draw(set, 1, 3), (std::vector<int32_t>{A, B, C}));
    EXPECT_EQ(Draw(set, 0, 3), (std::vector<int32_t>{A, B, C}));

    set.ResetPlaylist(0);
    EXPECT_EQ(Draw(set, 0, 2), (std::vector<int32_t>{A, B}));

    // A copy of the whole set takes every position over.
    MusicPlaylistSet other(built);
    other.CopyAll(set);
    EXPECT_EQ(Draw(other, 0, 2), Draw(set, 0, 2));

    struct Bad {
        const char* name;
        void (*build)(MusicPlaylistSet&);
    } bad[] = {
        {"a negative count", [](MusicPlaylistSet& s) { s.Allocate(-1); }},
        {"a playlist past the count", [](MusicPlaylistSet& s) { s.SetPlaylist(1, {0, 1}); }},
        {"a group of no playlist", [](MusicPlaylistSet& s) { s.AddGroup({3, 0, 0, 0, 1, 1}); }},
        {"an entry of no group", [](MusicPlaylistSet& s) {
             s.SetPlaylist(0, {0, 1});
             s.AddEntry({0, 0, 0, A, 0, 0, 1, 1});
         }},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        MusicPlaylistSet s;
        s.Allocate(1);
        b.build(s);
        EXPECT_FALSE(s.IsOk());
    }
}
