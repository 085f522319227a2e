// The animation description and set tables written by tools/animation_tables.py, read by the
// animation manager, and the manager's lookups, overlays and queries.
#include "Game/Varkon/AnimationManager.h"

#include "Game/Weapon/WeaponManager.h"
#include "IO/FileSystem/FileSystemBase.h"

#include "../../DeviceApplication.h"
#include "../../GameDataKit.h"
#include "../../LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using Entries = std::map<int32_t, int32_t>;

// A set of one value with some entries set apart (all 236).
AnimationSet MakeSet(int32_t fill, const Entries& entries = {}) {
    // The fill comes first and the listed entries overwrite it: MakeSet(0, {{Anim::Idle, 1}})
    // holds 1 at index 79 and 0 elsewhere. The indices are used unchecked, so they must lie in
    // 0..235.
    AnimationSet set;
    for (int32_t& e : set.entries) e = fill;
    for (const auto& [index, value] : entries) set.entries[index] = value;
    return set;
}

// Copies the raw array into a vector so that EXPECT_EQ compares the entries by value and prints
// both sides when they differ.
std::vector<int32_t> EntriesOf(const AnimationSet& set) {
    return std::vector<int32_t>(std::begin(set.entries), std::end(set.entries));
}

// Each test here starts and ends without a manager, because the instance is shared by the whole
// process and keeps the tables it read when it was made. A test writes its files first and then
// calls reload(); files written after that have no effect until the next reload.
class AnimationTables : public ::testing::Test {
protected:
    void SetUp() override { AnimationManager::destroy(); }
    void TearDown() override { AnimationManager::destroy(); }

    // The JSON goes to the tool on its standard input, which the trailing "-" selects. ASSERT_TRUE
    // returns from this helper alone: the calling test goes on, with the failure recorded.
    void write(const std::string& json) {
        ASSERT_TRUE(gametest::RunTool("animation_tables.py", "write " + kztest::shellQuote(app_.data()) + " -", json))
            << json;
    }
    std::string path(const char* name) const { return app_.data() + "/" + name; }
    std::vector<uint8_t> bytes(const char* name) const { return kztest::readFile(path(name)); }
    // Puts raw bytes in place of a table, past the tool, which is how the tests below make files
    // the tool would not write.
    void writeBytes(const char* name, const std::vector<uint8_t>& data) {
        ASSERT_TRUE(kztest::writeFile(path(name), data.data(), data.size()));
    }
    // A manager that read the files as they are now.
    AnimationManager* reload() {
        // GetInstance hands back an existing manager as it is, so the old one has to go first. A
        // pointer, set or description taken from the earlier manager must not be used after this.
        AnimationManager::destroy();
        return AnimationManager::GetInstance();
    }

    // Declared before the file system, so the application is built first and outlives it. Both
    // exist before SetUp runs and until after TearDown.
    gametest::DeviceApplication app_;
    DataFileSystem fileSystem_;
};

constexpr const char* kDescriptionName = "anim_ingame.cst.desc.gmap";
constexpr const char* kSetName = "AnimationSets.gmap";

// Ten descriptions; base row 0 (Run inherits, so a reset keeps -4 there), an all-keep row 1, an
// all-inherit row 2, row 3 with a -5 entry, the weapon rows 4 .. 7 (each points Aim at its own
// description), the vehicle row 8, and the common row 57.
const char* kTables = R"({
  "descriptions": [
    {"clip": 10}, {"clip": 20, "kind": 1}, {"clip": 30, "kind": 4}, {"clip": 40, "kind": 3},
    {"clip": -1}, {"clip": 50, "kind": 2, "loop": true}, {"clip": 60}, {"clip": 70},
    {"clip": 80, "rootMotion": 7, "sound": 12}, {"clip": 90, "second": 5}],
  "sets": [
    {"fill": 0, "entries": {"Idle": 1, "Walk": 2, "Run": "inherit", "Shoot": 3}},
    {"fill": "keep"},
    {"fill": "inherit"},
    {"fill": "keep", "entries": {"Idle": -5, "Walk": 4}},
    {"fill": "keep", "entries": {"Aim": 5}},
    {"fill": "keep", "entries": {"Aim": 6}},
    {"fill": "keep", "entries": {"Aim": 7}},
    {"fill": "keep", "entries": {"Aim": 8}},
    {"fill": "keep", "entries": {"VehicleEnter": 9}}],
  "common": {"fill": "keep", "entries": {"Walk": 5, "Throw": 6, "Aim": "inherit"}}
})";

// The base row as the file holds it, and the set a reset makes of it.
const AnimationSet kBaseRow = MakeSet(0, {{Anim::Idle, 1}, {Anim::Walk, 2}, {Anim::Run, -4}, {Anim::Shoot, 3}});
// Works out by hand what a reset gives: Walk goes from the base row's 2 to row 57's 5, Throw from
// 0 to 6, Aim inherits the base row's 0, and Idle, Run and Shoot stay as the base row has them.
// The end marker keeps the -1 the set held before, although row 0 of the file has 0 there.
AnimationSet ResetSet() {
    AnimationSet set = MakeSet(0, {{Anim::Idle, 1}, {Anim::Walk, 5}, {Anim::Run, -4}, {Anim::Shoot, 3}, {Anim::Throw, 6}});
    // The end marker's entry is carried, never overlaid.
    set.entries[Anim::ZzGameLastAnimation] = -1;
    return set;
}

// Takes the tables round in both directions: JSON to files to manager, compared field by field,
// then files to JSON to files, compared byte by byte. The first half finds a layout on which tool
// and loader disagree, the second a field the dump loses.
TEST_F(AnimationTables, WrittenTablesLoadAndDumpBackEqual) {
    struct Case {
        const char* what;
        int descriptions, sets;
    };
    // The values below are taken modulo the number of descriptions, so a case with sets needs at
    // least one description. With none of either, neither loop runs and nothing is divided by
    // zero.
    const Case cases[] = {{"no records", 0, 0}, {"one record each", 1, 1}, {"many, row 57 among them", 40, 60}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every field of every record differs from its neighbours', negatives included.
        std::string json = "{\"descriptions\": [";
        // Record 5, for example, gets clip 14, second -5, loop true, rootMotion 5, sound 3 and
        // kind 0, so two fields read in swapped places would show.
        for (int k = 0; k < c.descriptions; ++k)
            json += std::string(k ? "," : "") + "{\"clip\": " + std::to_string(k * 3 - 1) + ", \"second\": " +
                    std::to_string(-k) + ", \"loop\": " + (k % 2 ? "true" : "false") + ", \"rootMotion\": " +
                    std::to_string(k % 10) + ", \"sound\": " + std::to_string(k - 2) + ", \"kind\": " +
                    std::to_string(k % 5) + "}";
        json += "], \"sets\": [";
        // Row 3 of the largest case has fill 3, end marker 3 % 7 - 5 = -2 and entry 3 set to 4.
        // The end marker runs through -5..1, which shows that its entry is read from the file like
        // the others, even though overlays pass it by.
        for (int s = 0; s < c.sets; ++s)
            json += std::string(s ? "," : "") + "{\"fill\": " + std::to_string(s % c.descriptions) +
                    ", \"entries\": {\"Idle\": \"keep\", \"Walk\": \"inherit\", \"ZzGameLastAnimation\": " +
                    std::to_string(s % 7 - 5) + ", \"" + std::to_string(s % 235) + "\": " +
                    std::to_string((s + 1) % c.descriptions) + "}}";
        json += "]}";
        write(json);

        AnimationManager* m = reload();
        EXPECT_EQ(m->GetCount(), 235);
        // The counts are asserted, not just expected, because the loops below rely on them: getSet
        // answers null past the table and its result is dereferenced.
        ASSERT_EQ(m->GetDescriptionCount(), size_t(c.descriptions));
        ASSERT_EQ(m->GetSetCount(), size_t(c.sets));
        for (int k = 0; k < c.descriptions; ++k) {
            const AnimationDescription& d = m->getDescription(k);
            EXPECT_EQ(d.clip, k * 3 - 1);
            EXPECT_EQ(d.second, -k);
            EXPECT_EQ(d.loop, k % 2 == 1);
            EXPECT_EQ(d.rootMotion, k % 10);
            EXPECT_EQ(d.sound, k - 2);
            EXPECT_EQ(d.kind, k % 5);
        }
        for (int s = 0; s < c.sets; ++s) {
            // "keep" is stored as -3 and "inherit" as -4. Loading leaves both in the row as they
            // are; they take effect when the row is laid over a set.
            AnimationSet expected = MakeSet(s % c.descriptions, {{Anim::Idle, -3}, {Anim::Walk, -4},
                                                                 {Anim::ZzGameLastAnimation, s % 7 - 5}});
            expected.entries[s % 235] = (s + 1) % c.descriptions;
            EXPECT_EQ(EntriesOf(*m->getSet(s)), EntriesOf(expected)) << "row " << s;
        }

        // The dump writes the same bytes again.
        kztest::TempDir again;
        // The dump is captured as text and written to a second directory, so the files the manager
        // read stay untouched for the comparison.
        std::string dumped;
        ASSERT_TRUE(gametest::RunTool("animation_tables.py", "dump " + kztest::shellQuote(app_.data()), "", &dumped));
        ASSERT_TRUE(gametest::RunTool("animation_tables.py", "write " + kztest::shellQuote(again.path()) + " -", dumped));
        EXPECT_EQ(kztest::readFile(again.file(kDescriptionName)), bytes(kDescriptionName));
        EXPECT_EQ(kztest::readFile(again.file(kSetName)), bytes(kSetName));
    }
    // The record layouts, byte for byte: 21 unpadded bytes a description, 944 a row.
    EXPECT_EQ(bytes(kDescriptionName).size(), 4u + 40 * 21);
    // The files still there are those of the loop's last case. A row is 236 entries of 4 bytes,
    // 944 in all, so the set file has 4 + 56640 = 56644 bytes, the first 4 being the count.
    EXPECT_EQ(bytes(kSetName).size(), 4u + 60 * 944);
}

// Each case starts from a known set, runs one operation and compares all 236 entries, so an entry
// changed by mistake is found as well as one left unchanged.
TEST_F(AnimationTables, LookupsAndOverlays) {
    write(kTables);
    AnimationManager* m = reload();
    // The JSON lists rows 0 to 8 and the common row, and the tool places the latter at 57. The
    // table therefore has 58 rows, and 58 is the first index outside it.
    ASSERT_EQ(m->GetSetCount(), 58u);

    // The lambdas below capture this set and the owner by reference, so they act on whatever the
    // loop has put there when it calls them. The expected sets are built at once, with the table
    // of cases.
    AnimationSet current;
    AnimationOwner owner;
    owner.currentSet = &current;
    struct Case {
        const char* what;
        std::function<void()> act;
        AnimationSet expected;
    };
    // The starting set of all cases but the first. Idle 9 and Run 7 differ from the base row's 1
    // and -4, so an entry that was kept can be told from one that was inherited.
    AnimationSet changed = ResetSet();
    changed.entries[Anim::Idle] = 9;
    changed.entries[Anim::Run] = 7;
    const Case cases[] = {
        {"a reset is the base row, then row 57 (whose inherit takes the base row's entry)",
         [&] { m->resetToBaseSet(owner); }, ResetSet()},
        {"an all-keep row leaves the set", [&] { m->applySet(owner, current, *m->getSet(1)); }, changed},
        {"an all-inherit row restores the base row",
         [&] { m->applySet(owner, current, *m->getSet(2)); },
         [&] {
             // Run ends as -4 because that is what the base row itself holds: an inherited entry
             // is copied once and not resolved again.
             AnimationSet s = kBaseRow;
             s.entries[Anim::ZzGameLastAnimation] = -1;
             return s;
         }()},
        {"-5 is copied as it stands",
         [&] { m->applySet(owner, current, *m->getSet(3)); },
         [&] {
             // Unlike -3 and -4, a -5 has no special meaning to the overlay: it replaces the 9
             // that Idle held. The row's Walk entry, 4, is copied in the same way.
             AnimationSet s = changed;
             s.entries[Anim::Idle] = -5;
             s.entries[Anim::Walk] = 4;
             return s;
         }()},
        {"the vehicle's row", [&] { m->applyVehicleSet(owner, 8); },
         [&] {
             AnimationSet s = changed;
             s.entries[Anim::VehicleEnter] = 9;
             return s;
         }()},
        {"a vehicle row the table does not hold acts on nothing", [&] { m->applyVehicleSet(owner, 58); }, changed},
        {"faction 6 keeps its set on a reset",
         [&] {
             // The loop sets the faction back to 0 before each case, so this does not reach the
             // cases after it.
             owner.faction = AnimationManager::kFixedSetFaction;
             m->resetToBaseSet(owner);
         },
         changed},
        {"faction 6 keeps its set on a weapon overlay",
         [&] {
             owner.faction = AnimationManager::kFixedSetFaction;
             Weapon weapon(false);
             // Rows 4 to 7 all exist and would change Aim, so an unchanged set can only come from
             // the faction.
             for (int k = 0; k < 4; ++k) weapon.animationSets[k] = 4 + k;
             m->applyWeaponSet(owner, &weapon);
         },
         changed},
        {"setEntry outside 0..234 takes entry 0",
         [&] {
             // The three values show where each index landed. Target 235 falls back to entry 0 and
             // receives Walk's 43; sources -1 and 1000 fall back to the source's entry 0, so Idle
             // and Run receive 42. The 44 at 235 must turn up nowhere.
             const AnimationSet source = MakeSet(0, {{0, 42}, {Anim::Walk, 43}, {235, 44}});
             m->setEntry(current, 235, source, Anim::Walk);
             m->setEntry(current, Anim::Idle, source, -1);
             m->setEntry(current, Anim::Run, source, 1000);
         },
         [&] {
             AnimationSet s = changed;
             s.entries[0] = 43;
             s.entries[Anim::Idle] = 42;
             s.entries[Anim::Run] = 42;
             return s;
         }()},
    };
    for (const Case& c : cases) {
        owner.faction = 0;
        // The first case is recognised by its label's pointer. It starts from -1 throughout, so an
        // entry the reset fails to write stays visible, and the end marker's -1 is the one
        // ResetSet expects.
        current = c.what == cases[0].what ? MakeSet(-1) : changed;
        c.act();
        EXPECT_EQ(EntriesOf(current), EntriesOf(c.expected)) << c.what;
    }

    // Lookups on the reset set.
    current = ResetSet();
    // Entry 0 of the reset set holds 0, and that is the answer for an index outside 0..234. The
    // end marker's own index, 235, counts as outside, so its -1 is not returned.
    for (int32_t index : {-1, 235, 1000}) EXPECT_EQ(m->getClip(current, index), 0) << index;
    EXPECT_EQ(m->getClip(current, Anim::Walk), 5);
    // Two steps: the set's Walk entry names description 5, and that description's clip is 50.
    // getClip stops after the first step, getClipId takes both.
    EXPECT_EQ(m->getClipId(current, Anim::Walk), 50);
    EXPECT_EQ(m->getClipId(current, Anim::Run), -1) << "a -4 that stayed is no clip";
    // Description 4 exists but its clip is -1, a different way to have no clip from the -4 above,
    // which names no description at all.
    current.entries[Anim::Idle] = 4;
    EXPECT_EQ(m->getClipId(current, Anim::Idle), -1) << "the description's clip is negative";
    EXPECT_EQ(m->getDescription(8).rootMotion, 7);
    EXPECT_EQ(m->getDescription(8).sound, 12);
    EXPECT_EQ(m->getDescription(10).clip, -1) << "past the table: an empty record";
    EXPECT_EQ(m->getDescription(-1).clip, -1);
    // The two lookups differ outside their tables: a missing description is an empty record that
    // can be read, a missing set is a null pointer the caller has to test.
    EXPECT_EQ(m->getSet(58), nullptr);
    EXPECT_EQ(m->getSet(-1), nullptr);

    // Kind tests: 1 and 4 are full body, 3 upper, the rest lower; no description is upper only.
    struct Kind {
        int32_t description;
        bool full, upper, lower;
    };
    // The first column is a description's index, not its kind: description 2 has kind 4 and
    // description 5 has kind 2. Full-body descriptions also count as lower body, so those two
    // answers are not exclusive.
    const Kind kinds[] = {{0, false, false, true}, {1, true, false, true},  {2, true, false, true},
                          {3, false, true, false}, {5, false, false, true}, {-1, false, true, false},
                          {10, false, true, false}};
    for (const Kind& k : kinds) {
        EXPECT_EQ(m->isFullBodyKind(k.description), k.full) << k.description;
        EXPECT_EQ(m->isUpperBodyKind(k.description), k.upper) << k.description;
        EXPECT_EQ(m->isLowerBodyKind(k.description), k.lower) << k.description;
    }
}

TEST_F(AnimationTables, TheWeaponSetFollowsCoverStoryTypeAndFactionGroup) {
    write(kTables);
    AnimationManager* m = reload();
    Weapon weapon(false);
    // Weapon row 4 + k points Aim at description 5 + k, so Aim tells afterwards which of the four
    // was chosen: the fourth, k = 3, gives 8.
    for (int k = 0; k < 4; ++k) weapon.animationSets[k] = 4 + k;
    Weapon noThird(false);
    // A -1 in the third place means the weapon has no set for the story type, and the choice falls
    // through to the faction group.
    for (int k = 0; k < 4; ++k) noThird.animationSets[k] = k == 2 ? -1 : 4 + k;
    struct Case {
        const char* what;
        bool inCover, storyType;
        int32_t group;
        const Weapon* weapon;
        int32_t aim;  // the description Aim points at afterwards: 5 + the set chosen
    };
    // The cases follow the order of precedence: cover, then story type, then faction group. The
    // first has all three set, so it fails if either later rule is asked before cover.
    const Case cases[] = {
        {"in cover: the fourth, before the story type", true, true, 1, &weapon, 8},
        {"story type with a third set", false, true, 1, &weapon, 7},
        {"story type without a third set, group 1: the group rule", false, true, 1, &noThird, 5},
        {"story type without a third set, another group", false, true, 0, &noThird, 6},
        {"faction group 1: the first", false, false, 1, &weapon, 5},
        {"otherwise the second", false, false, 2, &weapon, 6},
    };
    for (const Case& c : cases) {
        // A new reset set for each case, with Aim at 0. As the expected values run from 5 to 8, an
        // overlay that did nothing would fail too.
        AnimationSet current = ResetSet();
        AnimationOwner owner;
        owner.currentSet = &current;
        owner.inCover = c.inCover;
        owner.storyType = c.storyType;
        owner.factionGroup = c.group;
        m->applyWeaponSet(owner, c.weapon);
        AnimationSet expected = ResetSet();
        expected.entries[Anim::Aim] = c.aim;
        EXPECT_EQ(EntriesOf(current), EntriesOf(expected)) << c.what;
    }
}

TEST_F(AnimationTables, BlendModes) {
    write(kTables);
    AnimationManager* m = reload();
    Weapon wide(false), keepsMask(false), plain(false);
    // This weapon has both flags, so its moving shot, mode 16, shows that the second-model flag
    // wins over the hold mask, which alone gives 2.
    wide.weaponFlags = Weapon::kFlagSecondModel | Weapon::kFlagHoldMask;
    keepsMask.weaponFlags = Weapon::kFlagHoldMask;
    struct Case {
        const char* what;
        int32_t upper, whole;
        bool moving;
        const Weapon* weapon;
        int32_t mode;
    };
    // Here upper is an animation index and whole a description index: whole 1 is kind 1 and whole
    // 2 is kind 4, the two full-body kinds. The throw case also moves and carries the weapon with
    // both flags, so mode 4 must be decided before the rules for shots.
    const Case cases[] = {
        {"throw", Anim::Throw, 1, true, &wide, 4},
        {"moving shot, bit 5", Anim::Shoot, 1, true, &wide, 16},
        {"moving shot, bit 4 clear", Anim::Shoot, 1, true, &plain, 8},
        {"moving shot, bit 4 set", Anim::Shoot, 1, true, &keepsMask, 2},
        {"standing shot", Anim::Shoot, 1, false, &wide, 2},
        {"moving shot without a weapon", Anim::Shoot, 1, true, nullptr, 2},
        {"another upper clip over kind 1", Anim::Aim, 1, false, nullptr, 1},
        {"another upper clip over kind 4", Anim::Aim, 2, false, nullptr, 1},
        {"another upper clip over kind 0", Anim::Aim, 0, false, nullptr, 2},
        {"another upper clip over no whole-body clip", Anim::Aim, -1, false, nullptr, 2},
        {"reload over kind 1", Anim::Reload, 1, true, &plain, 2},
    };
    for (const Case& c : cases) {
        AnimationOwner owner;
        owner.moving = c.moving;
        owner.weapon = c.weapon;
        // The whole-body description is passed before the upper animation, the reverse of their
        // order in Case. Both are int32_t, so the compiler would not notice a swap.
        EXPECT_EQ(m->getBlendMode(owner, c.whole, c.upper), c.mode) << c.what;
    }
}

TEST_F(AnimationTables, InterruptSyncAndSeatedQueries) {
    write(kTables);
    AnimationManager* m = reload();
    // Entry WaterFlinch names description 7 and the others description 0. The loop below passes 3
    // as the playing description, which matches neither, so its answers depend on the animation
    // index alone.
    const AnimationSet set = MakeSet(0, {{Anim::WaterFlinch, 7}});
    const std::vector<int32_t> locking = {Anim::Die,        Anim::DownKicked,  Anim::CarHitBack01,
                                          Anim::CarHitBack02, Anim::CarHitFront, Anim::CarHitLeft,
                                          Anim::CarHitRight, Anim::VehicleDriverThrownOutLeft,
                                          Anim::VehicleDriverThrownOutRight, Anim::VehicleEnter, Anim::VehicleExit};
    // Walk belongs to this list although it is no vehicle animation.
    const std::vector<int32_t> seated = {Anim::VehicleDriver,  Anim::VehicleIdle,     Anim::VehicleMovingIdle,
                                         Anim::VehiclePassenger, Anim::VehicleReverse, Anim::VehicleTurnLeft,
                                         Anim::VehicleTurnRight, Anim::Walk};
    // Walks through all entries and not just those listed, so an animation wrongly added to one of
    // the groups fails as well as one left out.
    for (int32_t i = 0; i < Anim::kSetEntries; ++i) {
        const bool locks = std::find(locking.begin(), locking.end(), i) != locking.end();
        EXPECT_EQ(m->canInterrupt(i, 3, set), !locks) << Anim::kAnimationNames[i];
        EXPECT_EQ(AnimationManager::isSeatedIdle(i),
                  std::find(seated.begin(), seated.end(), i) != seated.end())
            << Anim::kAnimationNames[i];
        EXPECT_EQ(AnimationManager::hasMoveBlend(i), i != Anim::JetpackHorizontal) << Anim::kAnimationNames[i];
    }
    // Flinch is refused while the playing description is the one the set gives for WaterFlinch,
    // here 7. With 3 playing it is allowed.
    EXPECT_FALSE(m->canInterrupt(Anim::Flinch, 7, set)) << "the water flinch's description plays";
    EXPECT_TRUE(m->canInterrupt(Anim::Flinch, 3, set));

    // The order matters: the plain animation comes first and its _Sub partner second, and the same
    // two the other way round are no pair.
    const std::pair<int32_t, int32_t> pairs[] = {{Anim::Walk, Anim::Walk_Sub},
                                                 {Anim::Run, Anim::Run_Sub},
                                                 {Anim::Backwalk, Anim::Backwalk_Sub},
                                                 {Anim::Backrun, Anim::Backrun_Sub}};
    for (auto [a, b] : pairs) {
        EXPECT_TRUE(AnimationManager::isSyncPair(a, b)) << Anim::kAnimationNames[a];
        EXPECT_FALSE(AnimationManager::isSyncPair(b, a)) << "the other order: " << Anim::kAnimationNames[a];
    }
    // A plain animation with another one's partner, or with itself, is no pair either.
    EXPECT_FALSE(AnimationManager::isSyncPair(Anim::Walk, Anim::Run_Sub));
    EXPECT_FALSE(AnimationManager::isSyncPair(Anim::Walk, Anim::Walk));

    // The names the page prints, and the enumeration behind them.
    EXPECT_STREQ(Anim::kAnimationNames[Anim::AaGameFirstAnimation], "AaGameFirstAnimation =");
    EXPECT_STREQ(Anim::kAnimationNames[Anim::Idle], "Idle");
    // Pins the number as well as the name, since the set rows are stored by position: an animation
    // added or removed before Idle would shift the entries read from existing files.
    EXPECT_EQ(int(Anim::Idle), 79);
    EXPECT_STREQ(Anim::kAnimationNames[Anim::ZzGameLastAnimation], "ZzGameLastAnimation");
}

TEST_F(AnimationTables, DestroyLoadsAnewAndLeavesPrivateSets) {
    write(kTables);
    AnimationManager* m = reload();
    AnimationSet mine;
    AnimationOwner owner;
    owner.currentSet = &mine;
    m->resetToBaseSet(owner);

    // Much smaller tables than the first, so the counts below cannot come from data left over from
    // the old manager.
    write(R"({"descriptions": [{"clip": 1}], "sets": [{"fill": 0}]})");
    AnimationManager::destroy();
    // Checked while no manager exists: applying a set copies values into the character's set and
    // leaves no link to the manager's rows. After destroy, m must be fetched again before use.
    EXPECT_EQ(EntriesOf(mine), EntriesOf(ResetSet())) << "a character's copy is its own";
    m = AnimationManager::GetInstance();
    // This count stays at 235 whatever the files hold; the two below it follow the files.
    EXPECT_EQ(m->GetCount(), 235);
    EXPECT_EQ(m->GetDescriptionCount(), 1u);
    EXPECT_EQ(m->GetSetCount(), 1u);
}

// No file system at all, as before the game's data is reachable: empty tables.
TEST(AnimationManagerWithoutData, TheTablesAreEmptyAndLookupsAnswerNothing) {
    // A precondition: with a file system in place the manager might find tables to read. That is
    // why this test uses plain TEST and not the fixture above, which has one as a member.
    ASSERT_EQ(FileSystemBase::Get(), nullptr);
    AnimationManager::destroy();
    AnimationManager* m = AnimationManager::GetInstance();
    EXPECT_EQ(m->GetCount(), 235);
    EXPECT_EQ(m->GetDescriptionCount(), 0u);
    EXPECT_EQ(m->getSet(0), nullptr);
    EXPECT_EQ(m->getSet(AnimationManager::kCommonSet), nullptr);
    // Idle names description 0 and the rest description 2, plausible values that must neither be
    // changed by the reset nor answered with a clip when no description is loaded.
    AnimationSet mine = MakeSet(2, {{Anim::Idle, 0}});
    AnimationOwner owner;
    owner.currentSet = &mine;
    m->resetToBaseSet(owner);
    EXPECT_EQ(EntriesOf(mine), EntriesOf(MakeSet(2, {{Anim::Idle, 0}}))) << "no row: the set stays";
    EXPECT_EQ(m->getClipId(mine, Anim::Idle), -1);
    EXPECT_FALSE(m->isLowerBodyKind(0));
    // No TearDown does this here, and a manager left behind would hand its empty tables to the
    // next caller of GetInstance.
    AnimationManager::destroy();
}

// Damaged files, each read with one line naming the damaged file, nothing read past what was
// loaded (ASan), and lookups answering -1 or acting on nothing.
TEST_F(AnimationTables, DamagedFilesAreLoggedOnceAndReadNoFurther) {
    write(kTables);
    const std::vector<uint8_t> descriptions = bytes(kDescriptionName), sets = bytes(kSetName);
    // Returns a copy with the leading count replaced, lowest byte first: 1000 is written as e8 03
    // 00 00. The data needs at least its 4 count bytes.
    auto count = [](std::vector<uint8_t> data, int32_t n) {
        for (int k = 0; k < 4; ++k) data[size_t(k)] = uint8_t(uint32_t(n) >> (8 * k));
        return data;
    };
    AnimationSet current;
    AnimationOwner owner;
    owner.currentSet = &current;
    Weapon weapon(false);
    // 58 is one past the last row, in all four places, so whichever of them the rule picks is
    // outside the table.
    for (int32_t& s : weapon.animationSets) s = 58;
    struct Case {
        const char* what;
        const char* damaged;
        std::function<void()> damage;
        // Runs on the loaded manager; checks what the lookups answer.
        std::function<void(AnimationManager*)> check;
    };
    // Some cases damage nothing in the files and use an index outside the table instead. There the
    // line expected in the log comes from the operation, and it names the set file.
    const Case cases[] = {
        {"the description file missing", AnimationManager::kDescriptionFile,
         [&] { std::remove(path(kDescriptionName).c_str()); },
         [&](AnimationManager* m) {
             EXPECT_EQ(m->GetDescriptionCount(), 0u);
             m->resetToBaseSet(owner);
             // The reset still works, as the rows are in the other file, but with no descriptions
             // loaded no animation has a clip.
             for (int32_t i = 0; i < Anim::kCount; ++i) EXPECT_EQ(m->getClipId(current, i), -1) << i;
         }},
        {"the set file missing", AnimationManager::kSetFile, [&] { std::remove(path(kSetName).c_str()); },
         [&](AnimationManager* m) { EXPECT_EQ(m->GetSetCount(), 0u); }},
        {"a description count beyond the bytes", AnimationManager::kDescriptionFile,
         [&] { writeBytes(kDescriptionName, count(descriptions, 1000)); },
         [&](AnimationManager* m) { EXPECT_EQ(m->GetDescriptionCount(), 10u); }},
        {"a set count beyond the bytes", AnimationManager::kSetFile,
         [&] { writeBytes(kSetName, count(sets, 0x7fffffff)); },
         [&](AnimationManager* m) { EXPECT_EQ(m->GetSetCount(), 58u); }},
        {"a set entry naming a description not read", AnimationManager::kSetFile,
         [&] {
             std::vector<uint8_t> data = sets;
             // The byte lies at 4 + 4 * 79 = 320, past the count and 79 entries of row 0. It is
             // the low byte of a 1, so the entry becomes 10, while the descriptions end at 9. The
             // loader turns it into -1 and leaves Walk beside it as it was.
             data[4 + 4 * Anim::Idle] = 10;  // row 0's Idle: description 10 of 10
             writeBytes(kSetName, data);
         },
         [&](AnimationManager* m) {
             EXPECT_EQ(m->getSet(0)->entries[Anim::Idle], -1);
             EXPECT_EQ(m->getSet(0)->entries[Anim::Walk], 2);
         }},
        {"a base set outside the table", AnimationManager::kSetFile, [] {},
         [&](AnimationManager* m) {
             // Row 2 inherits throughout, so applying it has to consult the base row. The index is
             // put back afterwards because the owner is shared with the cases that follow.
             owner.baseSet = 58;
             m->applySet(owner, current, *m->getSet(2));
             owner.baseSet = 0;
             EXPECT_EQ(EntriesOf(current), EntriesOf(MakeSet(-1)));
         }},
        {"a vehicle set outside the table", AnimationManager::kSetFile, [] {},
         [&](AnimationManager* m) {
             m->applyVehicleSet(owner, 1000);
             EXPECT_EQ(EntriesOf(current), EntriesOf(MakeSet(-1)));
         }},
        {"a weapon set outside the table", AnimationManager::kSetFile, [] {},
         [&](AnimationManager* m) {
             m->applyWeaponSet(owner, &weapon);
             EXPECT_EQ(EntriesOf(current), EntriesOf(MakeSet(-1)));
         }},
        {"no row 57", AnimationManager::kSetFile,
         [&] { write(std::string(kTables).insert(1, "\"setCount\": 57, ")); },
         [&](AnimationManager* m) {
             m->resetToBaseSet(owner);
             // Without the common overlay Walk keeps the base row's 2 and Throw its 0, where
             // ResetSet would have 5 and 6.
             AnimationSet expected = kBaseRow;
             expected.entries[Anim::ZzGameLastAnimation] = -1;
             EXPECT_EQ(EntriesOf(current), EntriesOf(expected)) << "the base row alone";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Writes both files whole again, since the damage of the previous case is still on disk.
        write(kTables);
        current = MakeSet(-1);
        c.damage();
        // Opened after the damage and before the reload, so it takes in what is logged by the
        // loading and by the lookups in check.
        gametest::LogCapture log;
        c.check(reload());
        // Exactly one line: none would mean the damage passed in silence, more would mean a
        // message for each record or each lookup.
        EXPECT_EQ(log.count(c.damaged), 1u) << log.text();
    }
}

TEST_F(AnimationTables, ACutFileKeepsTheWholeRecordsBeforeTheCut) {
    write(R"({"descriptions": [{"clip": 1}, {"clip": 2, "kind": 3}, {"clip": 3}],
              "sets": [{"fill": 0, "entries": {"Walk": 2}}, {"fill": 1}]})");
    const std::vector<uint8_t> descriptions = bytes(kDescriptionName), sets = bytes(kSetName);
    struct File {
        const char* name;
        const char* logged;
        std::vector<uint8_t> bytes;
        int32_t recordBytes;
    };
    const File files[] = {{kDescriptionName, AnimationManager::kDescriptionFile, descriptions, 21},
                          {kSetName, AnimationManager::kSetFile, sets, 944}};
    for (const File& f : files) {
        // Tries each length from an empty file to one byte short. The full length is left out,
        // because a whole file gives no line to count.
        for (size_t cut = 0; cut < f.bytes.size(); ++cut) {
            writeBytes(f.name, std::vector<uint8_t>(f.bytes.begin(), f.bytes.begin() + cut));
            gametest::LogCapture log;
            AnimationManager* m = reload();
            // The count takes the first 4 bytes, and a record counts once it is complete:
            // descriptions cut at 45 give 41 / 21 = 1, at 46 they give 42 / 21 = 2. With fewer
            // than 4 bytes there is no count and so no record.
            const size_t whole = cut < 4 ? 0 : (cut - 4) / size_t(f.recordBytes);
            const bool isDescriptions = f.recordBytes == 21;
            ASSERT_EQ(isDescriptions ? m->GetDescriptionCount() : m->GetSetCount(), whole) << f.name << " cut at " << cut;
            // A cut between two records is reported too, as the count still promises more than
            // follows.
            ASSERT_EQ(log.count(f.logged), 1u) << f.name << " cut at " << cut << ": " << log.text();
            // Whatever was kept answers within the table.
            for (size_t s = 0; s < m->GetSetCount(); ++s)
                for (int32_t i = 0; i < Anim::kCount; ++i) ASSERT_GE(m->getClipId(*m->getSet(int32_t(s)), i), -1);
        }
        // Restores the file, so the set file is cut while the descriptions are whole.
        writeBytes(f.name, f.bytes);
    }
}

// Bounded mutation fuzz of both loaders: whatever the bytes, every set entry that names a
// description names one that was read, and every operation stays within the tables.
TEST_F(AnimationTables, MutatedFilesNeverLeadOutsideTheTables) {
    write(kTables);
    const std::vector<uint8_t> descriptions = bytes(kDescriptionName), sets = bytes(kSetName);
    // With a fixed seed a build makes the same edits in each run, so the round number in a failure
    // message is enough to find it again.
    std::mt19937 random(20261215);
    auto mutate = [&random](std::vector<uint8_t> data) {
        // One to eight edits on a copy. The loop stops once a cut has emptied the data, as the
        // choices below take a remainder by its size.
        const int edits = 1 + int(random() % 8);
        for (int e = 0; e < edits && !data.empty(); ++e) {
            switch (random() % 5) {
            case 0: data[random() % data.size()] = uint8_t(random()); break;
            // Aims at the count at the front of the file, which an edit placed at random would
            // seldom hit. A file shorter than 4 bytes uses what it has.
            case 1: data[random() % std::min<size_t>(data.size(), 4)] = uint8_t(random()); break;
            case 2: data.resize(random() % (data.size() + 1)); break;
            // An inserted byte shifts all that follows, so the later fields are read from the
            // wrong bytes.
            case 3: data.insert(data.begin() + long(random() % (data.size() + 1)), uint8_t(random())); break;
            default: {
                // A whole int32 set to an edge value.
                const int32_t edges[] = {-5, -4, -3, -1, 0, 9, 10, 235, 1 << 30, int32_t(0x80000000)};
                // Picks a multiple of 4, which in an unshifted set file is the count or the start
                // of an entry. Below 4 bytes the quotient is 0, and max keeps the remainder
                // defined; the write below stops at the end of the data.
                const size_t at = (random() % std::max<size_t>(data.size() / 4, 1)) * 4;
                const int32_t v = edges[random() % 10];
                for (int k = 0; k < 4 && at + size_t(k) < data.size(); ++k) data[at + size_t(k)] = uint8_t(uint32_t(v) >> (8 * k));
            }
            }
        }
        return data;
    };
    Weapon weapon(false);
    for (int round = 0; round < 150; ++round) {
        // In turn, a round damages both files, the sets alone, or the descriptions alone, so each
        // loader also meets damage beside a whole partner.
        writeBytes(kDescriptionName, round % 3 == 1 ? descriptions : mutate(descriptions));
        writeBytes(kSetName, round % 3 == 2 ? sets : mutate(sets));
        AnimationManager* m = reload();
        ASSERT_EQ(m->GetCount(), 235);
        // Kept signed for the comparison below: entries may be negative, and against an unsigned
        // count a -3 would become a huge number and fail.
        const int32_t described = int32_t(m->GetDescriptionCount());
        for (size_t s = 0; s < m->GetSetCount(); ++s)
            for (int32_t e : m->getSet(int32_t(s))->entries) ASSERT_LT(e, described) << "round " << round;
        AnimationSet current;
        AnimationOwner owner;
        owner.currentSet = &current;
        // Gives -5..64, so the index falls below the table, inside its 58 rows and past them. The
        // weapon's and the vehicle's rows are drawn in the same way.
        owner.baseSet = int32_t(random() % 70) - 5;
        for (int32_t& index : weapon.animationSets) index = int32_t(random() % 70) - 5;
        // The results of the calls from here on are not checked. They are made so that a read
        // outside the tables shows up as a crash or a sanitizer report.
        m->resetToBaseSet(owner);
        m->applyWeaponSet(owner, &weapon);
        m->applyVehicleSet(owner, int32_t(random() % 70) - 5);
        for (int32_t i = 0; i < Anim::kCount; ++i) {
            // The entry may be a marker or another negative number, and it goes on to the kind
            // tests and the blend mode as it is, so these must cope with values that name no
            // description.
            const int32_t entry = m->getClip(current, i);
            m->getClipId(current, i);
            m->isFullBodyKind(entry);
            m->isUpperBodyKind(entry);
            m->isLowerBodyKind(entry);
            m->getBlendMode(owner, entry, i);
        }
    }
}

} // namespace
