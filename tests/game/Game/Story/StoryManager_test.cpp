// The story manager's reputation table and level queries, the protect and target lists and the
// kill streak.
#include "Game/Story/StoryManager.h"

#include "Core/StandInCalls.h"
#include "Game/Varkon/Player.h"
#include "Game/World/LevelObject.h"
#include "IO/FileSystem/FileSystemBase.h"

#include "../../DeviceApplication.h"
#include "../../LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void Put(Bytes& b, int32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
}

void PutRows(Bytes& b, const std::vector<std::vector<int32_t>>& rows) {
    Put(b, int32_t(rows.size()));
    for (const auto& row : rows) {
        Put(b, int32_t(row.size()));
        for (int32_t v : row) Put(b, v);
    }
}

// Three levels: thresholds 0, 100, 250; items that tell their table and level apart.
Bytes Reputation() {
    Bytes b;
    Put(b, 0);
    Put(b, 3);
    for (int32_t t : {0, 100, 250}) Put(b, t);
    PutRows(b, {{0, 1}, {2}, {}});
    PutRows(b, {{10}, {11, 12}, {13}});
    PutRows(b, {{20}, {}, {21, 12}});
    PutRows(b, {{}, {30}, {31}});
    Put(b, 3);
    const std::vector<std::vector<std::string>> names = {{"kiosk"}, {}, {"bridge", "tunnel"}};
    for (const auto& row : names) {
        Put(b, int32_t(row.size()));
        for (const std::string& s : row) {
            Put(b, int32_t(s.size()));
            b.insert(b.end(), s.begin(), s.end());
        }
    }
    return b;
}

class Story : public ::testing::Test {
protected:
    Story() { Reset(); }
    ~Story() override { Reset(); }
    static void Reset() {
        StoryManager::GetInstance()->Reset();
        Player::GetInstance()->Reset();
        TakeStandInCalls();
    }
    void Write(const Bytes& bytes) {
        ASSERT_TRUE(kztest::writeFile(app_.data() + "/ReputationLevels.array", std::string(bytes.begin(), bytes.end())));
    }
    static StoryManager* s() { return StoryManager::GetInstance(); }
    gametest::DeviceApplication app_;
    DataFileSystem fileSystem_;
};

TEST_F(Story, TheReputationTableGivesLevelsAndUnlocks) {
    Write(Reputation());
    ASSERT_TRUE(s()->LoadReputationLevels("./ReputationLevels.array"));
    EXPECT_EQ(TakeStandInCalls(),
              (std::vector<std::string>{"StoryManager::UnlockLevelItems 0 1", "StoryManager::RevealLevelObjects 0"}));
    ASSERT_EQ(s()->GetLevelCount(), 3);
    const struct {
        int32_t respect, level;
    } levels[] = {{100, 1}, {99, 0}, {250, 2}, {1000000, 2}, {0, 0}, {-1, 0}, {INT32_MIN, 0}};
    for (const auto& c : levels) EXPECT_EQ(s()->LevelForRespect(c.respect), c.level) << c.respect;
    EXPECT_EQ(s()->GetLevelValue(3 + 5), 250);
    EXPECT_EQ(s()->GetLevelValue(-1), 0);
    EXPECT_EQ(s()->GetLevelValue(1), 100);
    EXPECT_EQ(s()->GetLevelSlotGrants(0), (std::vector<int32_t>{0, 1}));
    EXPECT_TRUE(s()->GetLevelSlotGrants(3).empty());
    EXPECT_EQ(s()->FindUnlockLevel1(12), 1);
    EXPECT_EQ(s()->FindUnlockLevel2(12), 2);
    EXPECT_EQ(s()->FindUnlockLevel3(31), 2);
    EXPECT_EQ(s()->FindUnlockLevel1(99), -1);
    EXPECT_EQ(s()->GetLevelRevealNames(2), (std::vector<std::string>{"bridge", "tunnel"}));
    EXPECT_TRUE(s()->GetLevelRevealNames(-1).empty());
}

TEST_F(Story, DamagedReputationFilesGiveFewerLevels) {
    Bytes cut = Reputation();
    cut.resize(cut.size() - 9);
    Bytes noLevels;
    Put(noLevels, 0);
    Put(noLevels, 0);
    const struct {
        const char* name;
        Bytes bytes;
        int32_t levels;
        const char* log;
    } cases[] = {
        {"negative level count", [] { Bytes b; Put(b, 0); Put(b, -3); Put(b, 5); return b; }(), 0,
         "level count -3 is negative"},
        // What is left after the count, at 24 bytes a level at least.
        {"huge level count", [] { Bytes b = Reputation(); b[4] = 0xff; b[5] = 0xff; b[6] = 0xff; b[7] = 0x7f; return b; }(),
         int32_t((Reputation().size() - 8) / 24), "level count 2147483647 cut to"},
        {"a row past the end", [] {
             Bytes b;
             for (int32_t v : {0, 1, 0, 1, 1000, 0, 0, 0, 0}) Put(b, v);
             return b;
         }(), 1, "slot count 1000 cut to 4"},
        {"cut short", cut, 3, "string count 6 cut to 0"},
        {"zero levels", noLevels, 0, "has no levels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        Write(c.bytes);
        gametest::LogCapture log;
        EXPECT_TRUE(s()->LoadReputationLevels("./ReputationLevels.array"));
        EXPECT_EQ(s()->GetLevelCount(), c.levels);
        EXPECT_TRUE(log.contains(std::string("ReputationLevels.array: ") + c.log) || log.contains(c.log)) << log.text();
    }
    // Without levels every query has an answer.
    EXPECT_EQ(s()->LevelForRespect(500), 0);
    EXPECT_EQ(s()->GetLevelValue(2), 0);
    EXPECT_TRUE(s()->GetLevelSlotGrants(0).empty());

    std::mt19937 rng(1510);
    const Bytes original = Reputation();
    for (int round = 0; round < 80; ++round) {
        Bytes bytes = original;
        for (int k = 0; k < 1 + int(rng() % 5); ++k) bytes[rng() % bytes.size()] = uint8_t(rng() % 2 ? rng() : 0xff);
        bytes.resize(bytes.size() - rng() % 24);
        Write(bytes);
        gametest::LogCapture quiet;
        s()->LoadReputationLevels("./ReputationLevels.array");
        EXPECT_LE(s()->GetLevelCount(), int32_t(bytes.size() / 24));
    }
}

TEST_F(Story, ProtectedAndTargetLists) {
    std::deque<LevelObject> objects;
    auto add = [&](bool inWorld) {
        objects.emplace_back(false);
        if (inWorld) objects.back().flags |= LevelObject::kFlagActive;
        return &objects.back();
    };
    LevelObject* a = add(true);
    LevelObject* lost1 = add(false);
    LevelObject* lost2 = add(false);
    s()->AddProtectedObject(a, 1);
    EXPECT_FALSE(s()->CheckProtected());
    s()->AddProtectedObject(lost1, 2);
    s()->AddProtectedObject(lost2, 3);
    s()->AddProtectedObject(lost1, 4);
    EXPECT_TRUE(s()->CheckProtected());
    EXPECT_EQ(s()->GetFailText(), 2) << "the first lost object's text";
    s()->RemoveProtectedObject(lost1);
    EXPECT_TRUE(s()->IsProtected(lost1)) << "only the first entry goes";
    EXPECT_TRUE(s()->CheckProtected());
    EXPECT_EQ(s()->GetFailText(), 3);
    s()->ClearFailConditions();
    EXPECT_FALSE(s()->CheckProtected());

    std::vector<LevelObject*> targets;
    StoryManager::AddTarget(targets, a);
    StoryManager::AddTarget(targets, lost1);
    StoryManager::AddTarget(targets, a);
    StoryManager::RemoveTarget(targets, a);
    EXPECT_EQ(targets, (std::vector<LevelObject*>{lost1, a}));
    StoryManager::RemoveTarget(targets, lost2);
    EXPECT_EQ(StoryManager::CountTargets(targets), 2);
}

// Kills at most 4999 ms apart make a streak; from its second kill each gives 7 respect.
TEST_F(Story, TheKillStreakCountsKillsCloseTogether) {
    uint32_t now = 0;
    s()->SetClock([&] { return now; });
    s()->streakTime = uint32_t(-10000);
    const struct {
        uint32_t at;
        int32_t count, respect;
        bool cleared;
    } kills[] = {{0, 1, 0, true}, {3000, 2, 7, false}, {7999, 3, 14, false}, {12999, 1, 14, true}, {17998, 2, 21, false}};
    for (const auto& k : kills) {
        SCOPED_TRACE(k.at);
        now = k.at;
        s()->CountKillStreak();
        EXPECT_EQ(s()->streakCount, k.count);
        EXPECT_EQ(Player::GetInstance()->respectPoints, k.respect);
        const std::vector<std::string> calls = TakeStandInCalls();
        // A new streak clears the text; a longer one shows it (empty here: no texts are loaded).
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "InGameTextLayout::SetInGameText11 "), k.cleared || k.count > 1);
        const bool recorded = std::find(calls.begin(), calls.end(), "Achievements::RecordKillStreak " +
                                                                        std::to_string(k.count)) != calls.end();
        EXPECT_EQ(recorded, k.count > 1);
    }
}

// The streak text is a localised format: only integer conversions take the two values.
TEST(StreakText, OnlyIntegerConversionsAreFilled) {
    const struct {
        const char* format;
        std::string text;
    } cases[] = {
        {"%d KILLS +%d", "3 KILLS +21"},
        {"x%i %u%%", "x3 21%"},
        {"%s %n %p %d", "%s %n %p 3"},
        {"%d %d %d", "3 21 %d"},
        {"%5d|%-3d|", "    3|21 |"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatStreakText(c.format, 3, 21), c.text) << c.format;
    EXPECT_EQ(FormatStreakText(nullptr, 3, 21), "");
    EXPECT_EQ(FormatStreakText("%999999999d", 3, 21).size(), 255u);
    EXPECT_EQ(FormatStreakText(std::string(1000, 'k').c_str(), 3, 21).size(), 255u);
}

} // namespace
