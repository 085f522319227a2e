// The tweak-page table: registrations kept in order and made in that order, destroying twice
// harmless, and a registration past the 64 entries refused with a line (it was written past the
// table's end).
#include "Core/tweak/TweakRegistry.h"

#include "quarra/debugger/Tweakable.h"

#include "../LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<std::string>& Made() {
    static std::vector<std::string> made;
    return made;
}

class NamedPage : public quarra::Tweakable {
public:
    explicit NamedPage(const char* name) : Tweakable(name) { Made().push_back(name); }
};

template <int N>
quarra::Tweakable* MakePage(void*) {
    static const std::string name = "page" + std::to_string(N);
    return new NamedPage(name.c_str());
}

} // namespace

TEST(TweakRegistry, PagesAreMadeInRegistrationOrderAndDestroyedOnce) {
    static const char* const kNames[] = {"PerfTweak",    "MenuTweak",    "GlobalTweaks", "SpawnDebugs", "Update2Debugs",
                                         "Cinematic",    "OptimTweaks",  "CameraDebugs", "HUDDebugs",   "PhysicTweaks",
                                         "ScriptTweaks", "WaterTweaks",  "CubeMapTweaks", "RoundRobinTweaks"};
    static_assert(sizeof kNames / sizeof kNames[0] == 14);
    auto table = std::make_unique<TweakTable>();
    const TweakTable::Creator makers[] = {&MakePage<0>, &MakePage<1>, &MakePage<2>,  &MakePage<3>,  &MakePage<4>,
                                          &MakePage<5>, &MakePage<6>, &MakePage<7>,  &MakePage<8>,  &MakePage<9>,
                                          &MakePage<10>, &MakePage<11>, &MakePage<12>, &MakePage<13>};
    for (int i = 0; i < 14; ++i) EXPECT_TRUE(table->Register(kNames[i], makers[i]));
    ASSERT_EQ(table->GetCount(), 14);
    for (int i = 0; i < 14; ++i) EXPECT_STREQ(table->GetName(i), kNames[i]);
    EXPECT_EQ(table->GetName(14), nullptr);
    EXPECT_EQ(table->GetPage("CameraDebugs"), nullptr) << "nothing made before CreateAll";
    Made().clear();
    table->CreateAll(nullptr);
    ASSERT_EQ(Made().size(), 14u);
    for (int i = 0; i < 14; ++i) EXPECT_EQ(Made()[size_t(i)], "page" + std::to_string(i));
    ASSERT_NE(table->GetPage("CameraDebugs"), nullptr);
    // A second CreateAll keeps the pages made.
    table->CreateAll(nullptr);
    EXPECT_EQ(Made().size(), 14u);
    table->DestroyAll();
    EXPECT_EQ(table->GetPage("CameraDebugs"), nullptr);
    table->DestroyAll();
    EXPECT_EQ(table->GetCount(), 14) << "the registrations stay";
}

TEST(TweakRegistry, ARegistrationPastTheTableIsRefused) {
    auto table = std::make_unique<TweakTable>();
    for (int i = 0; i < TweakTable::kMaxEntries; ++i) ASSERT_TRUE(table->Register("filler", &MakePage<0>));
    gametest::LogCapture log;
    EXPECT_FALSE(table->Register("one too many", &MakePage<1>));
    EXPECT_TRUE(log.contains("no room for the page one too many")) << log.text();
    EXPECT_EQ(table->GetCount(), TweakTable::kMaxEntries);
    EXPECT_EQ(table->GetName(TweakTable::kMaxEntries), nullptr);
    // The entries already there are untouched.
    EXPECT_STREQ(table->GetName(TweakTable::kMaxEntries - 1), "filler");
    // The program's table has room for the game's pages.
    EXPECT_LT(TweakRegistry::GetCount(), TweakRegistry::kMaxEntries);
    EXPECT_GE(TweakRegistry::GetCount(), 1);
}

// A value for a page its owner makes outside the table (the zones', the sound manager's) is
// given when the owner makes it; the table's CreateAll then says it waits for its owner only
// for a page no owner has made yet (it said so for every such page, even one that had taken the
// value). A page that refused the value has said so already.
TEST(TweakRegistry, OnlyAValueNoPageWasGivenWaitsForItsOwner) {
    struct OwnedPage : quarra::Tweakable {
        explicit OwnedPage(const char* name) : Tweakable(name) { AddInt("level", &level); }
        int32_t level = 0;
    };
    TweakRegistry::ClearOnCreation();
    TweakRegistry::SetOnCreation("Taken", "level", "7");
    TweakRegistry::SetOnCreation("Refused", "missing", "1");
    TweakRegistry::SetOnCreation("Unmade", "level", "3");
    auto table = std::make_unique<TweakTable>();
    ASSERT_TRUE(table->Register("page0", &MakePage<0>));
    gametest::LogCapture log;
    OwnedPage taken("Taken"), refused("Refused");
    TweakRegistry::ApplyOnCreation(taken);
    TweakRegistry::ApplyOnCreation(refused);
    EXPECT_EQ(taken.level, 7);
    EXPECT_TRUE(log.contains("TweakRegistry: Taken: level = 7")) << log.text();
    EXPECT_TRUE(log.contains("TweakRegistry: Refused: no variable missing that takes 1")) << log.text();
    table->CreateAll(nullptr);
    table->CreateAll(nullptr);
    EXPECT_FALSE(log.contains("Taken is not a registered page")) << log.text();
    EXPECT_FALSE(log.contains("Refused is not a registered page")) << log.text();
    EXPECT_TRUE(log.contains("TweakRegistry: Unmade is not a registered page: level = 3 waits for its owner to make it"))
        << log.text();
    // Made late, the page still takes its value.
    OwnedPage late("Unmade");
    TweakRegistry::ApplyOnCreation(late);
    EXPECT_EQ(late.level, 3);
    table->DestroyAll();
    TweakRegistry::ClearOnCreation();
}
